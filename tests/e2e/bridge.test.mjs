// The command bridge, the page's files and the window's rules, in the real app's web view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, launchApp, testPage, waitFor } from './harness.mjs';

let app;

before(async () => {
  app = await launchApp();
});

after(async () => {
  if (app) await app.quit();
});

describe('the main window', () => {
  test('shows the embedded index.html with the bridge, at 1320 × 900', async () => {
    assert.equal(await app.url(), 'app://localhost/index.html');
    const page = await app.run(() => ({
      bridge: typeof window.__LEDGERWICK__,
      width: window.innerWidth,
      height: window.innerHeight,
    }));
    assert.deepEqual(page, { bridge: 'object', width: 1320, height: 900 });
    // Give the page a moment to draw its first screen, then keep a picture of it.
    await new Promise((r) => setTimeout(r, 1500));
    await app.screenshot(path.join(buildDir, 'e2e', 'main-window.png'));
  });

  test('cannot be made smaller than 820 × 600', async () => {
    await app.command('POST', '/window/rect', { width: 500, height: 300 });
    const size = await app.run(() => [window.innerWidth, window.innerHeight]);
    assert.ok(size[0] >= 820 && size[1] >= 600, `inner size ${size}`);
    await app.command('POST', '/window/rect', { width: 1320, height: 900 });
  });
});

describe('command answers through the bridge', () => {
  before(async () => {
    await app.navigate(testPage);
  });

  test('JSON, text, bytes and empty bytes arrive in their own forms', async () => {
    assert.deepEqual(await app.invoke('__test_json', { a: 1, nested: { b: [true, null] } }), {
      value: { echo: { a: 1, nested: { b: [true, null] } }, text: 'Café ✓', list: [1, 'two', null] },
    });
    assert.deepEqual(await app.invoke('__test_text'), { value: 'A plain text answer.' });
    const bytes = await app.invoke('__test_bytes');
    assert.deepEqual(bytes.value.bytes, Array.from({ length: 256 }, (_, i) => i));
    assert.deepEqual(await app.invoke('__test_empty_bytes'), { value: { bytes: [] } });
  });

  test('a failure rejects with the exact sentence', async () => {
    assert.deepEqual(await app.invoke('__test_fail'), {
      rejected: 'The test command failed on purpose: "quotes" & ünïcode.',
    });
  });

  test('an unknown name, in any letter case or with extra characters, is not found', async () => {
    for (const name of ['no_such_command', '__TEST_TEXT', '__test_text ', 'Load_data']) {
      assert.deepEqual(await app.invoke(name), { rejected: `Command ${name} not found` }, name);
    }
  });

  test('raw bodies: zero bytes are a body, a JSON body is not file contents', async () => {
    assert.deepEqual(await app.invoke('__test_raw_info', { __bytes: [] }), {
      value: { length: 0, sum: 0, name: null },
    });
    assert.deepEqual(await app.invoke('__test_raw_info', { __bytes: [1, 2, 250] }), {
      value: { length: 3, sum: 253, name: null },
    });
    assert.deepEqual(await app.invoke('__test_raw_info', {}), { rejected: 'Expected file contents.' });
  });

  test('a percent-encoded header arrives decoded', async () => {
    const answer = await app.invoke('__test_raw_info', { __bytes: [7] }, { headers: { 'x-name': 'Caf%C3%A9' } });
    assert.equal(answer.value.name, 'Café');
  });

  test('a task command is answered from the pool, off the main thread', async () => {
    assert.deepEqual(await app.invoke('__test_task', { value: 'from the page' }), {
      value: { onMainThread: false, value: 'from the page' },
    });
    assert.match((await app.invoke('__test_task', { value: 5 })).rejected, /^invalid args `value` for command `__test_task`: /);
  });

  test('many calls at once each get their own answer', async () => {
    const answers = await app.runAsync(async () => {
      const bridge = window.__LEDGERWICK__;
      const calls = [];
      for (let i = 0; i < 40; i++) calls.push(bridge.invoke(i % 2 ? '__test_task' : '__test_json', { value: `v${i}`, i }));
      return (await Promise.all(calls)).map((a, i) => (i % 2 ? a.value : a.echo.i));
    });
    assert.deepEqual(answers, Array.from({ length: 40 }, (_, i) => (i % 2 ? `v${i}` : i)));
  });
});

describe('requests that must run nothing', () => {
  before(async () => {
    await app.navigate(testPage);
  });

  const touches = async () => (await app.invoke('__test_touches')).value;
  // What the test build's opener recorded instead of opening (one JSON line per call).
  const opened = () => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '')
    .split('\n').filter(Boolean);

  test('the page itself can run the side effects', async () => {
    const start = await touches();
    assert.equal((await app.invoke('__test_touch')).value, start + 1);
    const before = opened().length;
    assert.deepEqual(await app.invoke('show_data_folder'), { value: null });
    assert.equal(opened().length, before + 1);
  });

  test('a sandboxed srcdoc frame has no bridge and its calls are refused', async () => {
    const start = await touches();
    const openedBefore = opened().length;
    const seen = await app.runAsync(() => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = `<script>
        (async () => {
          const out = { bridge: typeof window.__LEDGERWICK__ };
          try { out.parent = typeof parent.__LEDGERWICK__; } catch (e) { out.parent = 'blocked'; }
          out.status = [];
          for (const name of ['__test_touch', 'show_data_folder']) {
            try {
              const res = await fetch('app://localhost/__ipc/' + name, {
                method: 'POST', headers: { 'x-ipc-body': 'json', 'x-ipc-token': 'guess' }, body: '{}' });
              out.status.push(res.status);
            } catch (e) { out.status.push('failed'); }
          }
          parent.postMessage(out, '*');
        })();
      </` + 'script>';
      window.addEventListener('message', (e) => resolve(e.data), { once: true });
      document.body.appendChild(frame);
    }));
    assert.equal(seen.bridge, 'undefined');
    assert.equal(seen.parent, 'blocked');
    for (const status of seen.status) assert.ok(status === 403 || status === 'failed', `status ${status}`);
    assert.equal(await touches(), start);
    assert.equal(opened().length, openedBefore);
  });

  test('a GET, even with the token, and a POST without the token are refused', async () => {
    const start = await touches();
    const openedBefore = opened().length;
    const results = await app.runAsync(async () => {
      // Learn the token the way only the page's own realm could: watch the bridge set it.
      let token = '';
      const set = Headers.prototype.set;
      Headers.prototype.set = function (name, value) {
        if (name === 'x-ipc-token') token = value;
        return set.call(this, name, value);
      };
      await window.__LEDGERWICK__.invoke('__test_touches');
      Headers.prototype.set = set;
      const url = 'app://localhost/__ipc/__test_touch';
      const get = await fetch(url, { headers: { 'x-ipc-body': 'json', 'x-ipc-token': token } });
      const getOpener = await fetch('app://localhost/__ipc/show_data_folder', {
        headers: { 'x-ipc-body': 'json', 'x-ipc-token': token } });
      const noToken = await fetch(url, { method: 'POST', headers: { 'x-ipc-body': 'json' }, body: '{}' });
      const wrong = await fetch(url, {
        method: 'POST', headers: { 'x-ipc-body': 'json', 'x-ipc-token': token.replace(/.$/, 'x') }, body: '{}' });
      return {
        tokenLength: token.length,
        codes: [get.status, getOpener.status, noToken.status, wrong.status],
        text: await get.text(),
      };
    });
    assert.equal(results.tokenLength, 64);
    assert.deepEqual(results.codes, [403, 403, 403, 403]);
    assert.equal(results.text, 'This request is not allowed.');
    assert.equal(await touches(), start);
    assert.equal(opened().length, openedBefore);
  });
});

describe('page files and the extras scheme', () => {
  before(async () => {
    await app.navigate(testPage);
  });

  test('files are served with their content types; other paths are 404', async () => {
    const seen = await app.runAsync(async () => {
      const out = {};
      for (const p of ['index.html', 'page.js', 'style.css', 'data.json', 'missing.js', '../index.html']) {
        const res = await fetch(p);
        out[p] = [res.status, res.headers.get('content-type')];
      }
      const data = await (await fetch('data.json')).json();
      return { out, data, status: document.getElementById('status').textContent };
    });
    assert.deepEqual(seen.out['index.html'], [200, 'text/html; charset=utf-8']);
    assert.deepEqual(seen.out['page.js'], [200, 'text/javascript; charset=utf-8']);
    assert.deepEqual(seen.out['style.css'], [200, 'text/css; charset=utf-8']);
    assert.deepEqual(seen.out['data.json'], [200, 'application/json']);
    assert.equal(seen.out['missing.js'][0], 404);
    assert.equal(seen.out['../index.html'][0], 200);  // the URL resolves to /index.html
    assert.deepEqual(seen.data, { kind: 'test data', text: 'Café' });
    assert.equal(seen.status, 'The bridge is here.');
  });

  // The page's origin is app://localhost, so this is a cross-origin fetch: it can only be
  // read at all because the answer allows any origin (a header the page itself cannot see).
  test('extras:// answers 404 "Not in the extras." readable from the page', async () => {
    const seen = await app.runAsync(async () => {
      const base = window.__LEDGERWICK__.convertFileSrc('', 'extras');
      const res = await fetch(base + 'extras.json?x=1');
      return {
        base,
        status: res.status,
        text: await res.text(),
        cache: res.headers.get('cache-control'),
      };
    });
    assert.deepEqual(seen, {
      base: 'extras://localhost/',
      status: 404,
      text: 'Not in the extras.',
      cache: 'no-cache',
    });
  });
});

describe('navigation', () => {
  before(async () => {
    await app.navigate(testPage);
  });

  test('the main frame never leaves app://localhost/ and new windows are refused', async () => {
    await app.run(() => document.getElementById('away').click());
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.url(), testPage);
    await app.run(() => document.getElementById('new-window').click());
    const opened = await app.run(() => window.open('app://localhost/__test/index.html') === null);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(opened, true);
    assert.equal((await app.command('GET', '/window/handles')).length, 1);
    assert.equal(await app.url(), testPage);
  });

  test('a page script sending the main frame to a blank or blob document gets the app back', async () => {
    const away = [
      () => { location.href = 'about:blank'; },
      () => { location.href = URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' })); },
    ];
    for (const go of away) {
      await app.navigate(testPage);
      await app.run(go);
      await waitFor(async () => {
        const url = await app.url().catch(() => '');
        return url.startsWith('app://localhost/') &&
          (await app.run(() => typeof window.__LEDGERWICK__ === 'object').catch(() => false));
      }, 10000, 'the app page to come back');
    }
  });
});

describe('window look', () => {
  test('setTheme switches the light or dark look and null follows the system', async () => {
    const dark = () => app.run(() => window.matchMedia('(prefers-color-scheme: dark)').matches);
    const system = await dark();
    const setTheme = (t) => app.runAsync((theme) => window.__LEDGERWICK__.window.current().setTheme(theme), t);
    assert.equal(await setTheme('dark'), null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await dark(), true);
    await setTheme('light');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await dark(), false);
    await setTheme(null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await dark(), system);
    assert.deepEqual(await setTheme('purple'), { rejected: 'The theme must be light, dark or null.' });
    // Resizing and theme changes never reach the window-destroyed hook.
    assert.deepEqual(app.events(), []);
  });
});
