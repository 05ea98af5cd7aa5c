// Closing the window, the web view's storage, and how the process starts and ends.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  automationBinary, launchApp, makeAppFolder, runWithoutDriver, shippedBinary, testPage, waitFor,
} from './harness.mjs';
import { appPid } from './process_memory.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Asks the window to close the way the user's close button does.
async function requestClose(app) {
  assert.deepEqual(await app.invoke('__test_request_close', { delay: 0 }), { value: null });
}

const windowGone = (app) => waitFor(async () => !(await app.alive()), 10000, 'the window to close');
const destroyedOnce = async (app) => {
  await waitFor(() => app.events().length > 0, 10000, 'the window-destroyed hook');
  await pause(300);
  assert.deepEqual(app.events(), [{ event: 'window-destroyed' }]);
};

describe('the close guard', () => {
  test('without a handler the window closes at once, and the hook runs once', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await requestClose(app);
      await windowGone(app);
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('a held close keeps the window until the page destroys it', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await app.runAsync(async () => {
        window.closeAsked = 0;
        await window.__LEDGERWICK__.window.current().onCloseRequested((event) => {
          window.closeAsked += 1;
          event.preventDefault();
        });
      });
      await requestClose(app);
      await pause(3000);  // well past the wait for an answer
      assert.equal(await app.alive(), true);
      assert.equal(await app.run(() => window.closeAsked), 1);
      await requestClose(app);  // asked again while the page's question would be open
      await pause(500);
      assert.equal(await app.run(() => window.closeAsked), 2);
      assert.deepEqual(app.events(), []);
      await app.runAsync(() => { window.__LEDGERWICK__.window.current().destroy(); });
      await windowGone(app);
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('a removed handler no longer holds the window', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await app.runAsync(async () => {
        const unlisten = await window.__LEDGERWICK__.window.current().onCloseRequested((e) => e.preventDefault());
        unlisten();
      });
      await requestClose(app);
      await windowGone(app);
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('a page that never answers cannot trap the user', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await app.runAsync(async () => {
        // Kept reachable: WebKit gives up at once on a promise nothing can ever settle.
        window.neverSettles = new Promise(() => {});
        await window.__LEDGERWICK__.window.current().onCloseRequested(() => window.neverSettles);
      });
      const asked = Date.now();
      await requestClose(app);
      await windowGone(app);
      const waited = Date.now() - asked;
      assert.ok(waited >= 1500 && waited < 8000, `closed after ${waited} ms`);
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('a busy page (its script never yields) cannot trap the user', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await app.runAsync(async () => {
        await window.__LEDGERWICK__.window.current().onCloseRequested((e) => e.preventDefault());
        // The close request arrives while the page's script is stuck in a loop.
        await window.__LEDGERWICK__.invoke('__test_request_close', { delay: 800 });
        setTimeout(() => { for (;;) {} }, 0);
      });
      await waitFor(() => app.events().length > 0, 15000, 'the window to close');
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('when the page\'s web process is gone the window closes', async () => {
    const app = await launchApp();
    try {
      await app.navigate(testPage);
      await app.runAsync(async () => {
        await window.__LEDGERWICK__.window.current().onCloseRequested((e) => e.preventDefault());
        await window.__LEDGERWICK__.invoke('__test_crash_then_close', { delay: 500 });
      });
      await waitFor(() => app.events().length > 0, 10000, 'the window to close');
      await destroyedOnce(app);
    } finally {
      await app.quit();
    }
  });

  test('ending the WebDriver session closes the window through the same hook', async () => {
    const app = await launchApp();
    await app.quit();
    await destroyedOnce(app);
  });
});

describe('the web view\'s own data folder', () => {
  // WebKit gives a view under WebDriver control an ephemeral session, so these two runs are
  // made without WebDriver: the test build then keeps its storage exactly like the shipped app.
  test('localStorage survives a restart, and webview-data ignores data-location.txt', async () => {
    const folder = makeAppFolder();
    const elsewhere = path.join(folder, 'elsewhere');
    fs.mkdirSync(elsewhere);
    fs.writeFileSync(path.join(folder, 'data-location.txt'), `  "${elsewhere}"\n`);
    const page = 'app://localhost/__test/storage.html';

    const first = await runWithoutDriver(folder, page);
    assert.equal(first.status, 0);
    assert.deepEqual(first.events, [{ note: 'kept=null' }, { note: 'stored' }, { event: 'window-destroyed' }]);
    fs.rmSync(path.join(folder, 'events.log'));
    const second = await runWithoutDriver(folder, page);
    assert.equal(second.status, 0);
    assert.deepEqual(second.events[0], { note: 'kept=still here' });

    assert.ok(fs.statSync(path.join(folder, 'webview-data', 'data')).isDirectory());
    assert.equal(fs.existsSync(path.join(elsewhere, 'webview-data')), false);
  });
});

// The processes whose parent chain leads to `root`, with their command names.
function descendants(root) {
  const parent = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parent.set(Number(entry), { ppid, name });
    } catch {
      // a process that ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; hops++) {
      const info = parent.get(p);
      if (!info) return false;
      if (info.ppid === root) return true;
      p = info.ppid;
    }
    return false;
  };
  return [...parent].filter(([pid]) => below(pid)).map(([pid, info]) => ({ pid, name: info.name }));
}


describe('a web process that dies', () => {
  test('is replaced: the page comes back in the same window and is told so', async () => {
    const folder = makeAppFolder();
    const events = path.join(folder, 'events.log');
    const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', path.join(folder, 'ledgerwick-automation')], {
      detached: true,
      stdio: 'ignore',
      env: { ...process.env, LEDGERWICK_TEST_START_PAGE: 'app://localhost/__test/crash.html', LEDGERWICK_TEST_EVENT_LOG: events },
    });
    const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
    const logged = () => (fs.existsSync(events)
      ? fs.readFileSync(events, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
    try {
      await waitFor(() => logged().length > 0, 30000, 'the first load');
      let pid = 0;
      try { pid = appPid(folder); } catch { /* ended already: see below */ }
      if (!pid) {
        // On a busy machine the first web process can die on its own right after its first
        // load; the app has then already brought the page back, which closed the window.
        assert.equal(await Promise.race([exited, pause(30000).then(() => 'timeout')]), 0);
        assert.deepEqual(logged(), [{ note: 'first load' }, { note: 'came back after first load' }, { event: 'window-destroyed' }]);
        return;
      }
      const web = descendants(pid).filter((p) => p.name.startsWith('WebKitWebProces'));
      assert.ok(web.length > 0, 'a web process of the app');
      for (const p of web) process.kill(p.pid, 'SIGKILL');
      // The same app process brings the page back in its window (the page then closes it at once,
      // so the process is judged by its log and its exit rather than looked up again).
      await waitFor(() => logged().length > 1, 30000, 'the page to come back');
      assert.equal(await Promise.race([exited, pause(30000).then(() => 'timeout')]), 0);
      assert.deepEqual(logged(), [{ note: 'first load' }, { note: 'came back after first load' }, { event: 'window-destroyed' }]);
    } finally {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already ended */ }
    }
  });
});

describe('the process', () => {
  test('without a display it says why and exits with 101', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(shippedBinary, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /^error while running Ledgerwick: /m);
  });

  test('the shipped binary carries neither automation nor the test commands and pages', () => {
    const shipped = fs.readFileSync(shippedBinary);
    for (const marker of ['webkit_web_context_set_automation_allowed', '__test_touch', '/__test/']) {
      assert.equal(shipped.includes(marker), false, marker);
    }
    const automation = fs.readFileSync(automationBinary);
    for (const marker of ['webkit_web_context_set_automation_allowed', '__test_touch', '/__test/']) {
      assert.equal(automation.includes(marker), true, marker);
    }
  });
});
