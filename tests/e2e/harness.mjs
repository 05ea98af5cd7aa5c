// Drives the real app (the `ledgerwick-automation` build) through WebKitWebDriver under
// Xvfb, over plain HTTP/JSON WebDriver with fetch.
//
// Each launch copies the test build into a folder of its own, so the app finds its data
// folder beside itself (or through a "data-location.txt" the test writes there), starts
// a virtual screen with WebKitWebDriver on it, and opens a WebDriver session, which starts
// the app and hands WebDriver the app's own main window.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.join(repoRoot, 'build');
export const automationBinary = path.join(buildDir, 'ledgerwick-automation');
export const shippedBinary = path.join(buildDir, 'ledgerwick');
export const testPage = 'app://localhost/__test/index.html';

// Folders made for test runs; removed when the test process ends.
const madeFolders = [];
process.on('exit', () => {
  for (const folder of madeFolders) fs.rmSync(folder, { recursive: true, force: true });
});

// A fresh folder holding a copy of the test build.
export function makeAppFolder(prefix = 'ledgerwick-e2e-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeFolders.push(folder);
  fs.copyFileSync(automationBinary, path.join(folder, 'ledgerwick-automation'));
  fs.chmodSync(path.join(folder, 'ledgerwick-automation'), 0o755);
  return folder;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

class WebDriverError extends Error {
  constructor(value) {
    super(`${value.error}: ${value.message}`);
    this.webdriverError = value.error;
  }
}

// One running app with its WebDriver session.
export class App {
  constructor(folder, driver, base, sessionId, logs) {
    this.folder = folder;
    this.driver = driver;
    this.base = base;
    this.sessionId = sessionId;
    this.logs = logs;
  }

  async command(method, route, body) {
    const res = await fetch(`${this.base}/session/${this.sessionId}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (json.value && json.value.error) throw new WebDriverError(json.value);
    return json.value;
  }

  // Runs `fn` (a function's source, its arguments after) in the page and returns its value.
  async run(fn, ...args) {
    return this.command('POST', '/execute/sync', {
      script: `return (${fn}).apply(null, arguments);`,
      args,
    });
  }

  // Like run, for an async function: its promise's value, or {rejected: reason} when it fails.
  async runAsync(fn, ...args) {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
          .then((value) => done({ value }), (reason) => done({ rejected: typeof reason === 'string' ? reason : String(reason) }));`,
      args,
    }).then((r) => (r && 'rejected' in r ? r : r && r.value));
  }

  // Calls a command through the page's bridge; {value} or {rejected: sentence}.
  async invoke(cmd, args, options) {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[3];
        let body = arguments[1];
        if (body && body.__bytes) body = new Uint8Array(body.__bytes);
        window.__LEDGERWICK__.invoke(arguments[0], body, arguments[2] || undefined).then(
          (v) => done({ value: v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v }),
          (e) => done({ rejected: e }));`,
      args: [cmd, args === undefined ? null : args, options || null],
    });
  }

  async navigate(url) {
    await this.command('POST', '/url', { url });
  }

  async url() {
    return this.command('GET', '/url');
  }

  async screenshot(file) {
    const b64 = await this.command('GET', '/screenshot');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(b64, 'base64'));
  }

  // Whether the session still has its window (false once the app closed it).
  async alive() {
    try {
      await this.command('GET', '/window');
      return true;
    } catch {
      return false;
    }
  }

  // Lines recorded by the test build's window-destroyed hook.
  events() {
    if (!fs.existsSync(this.logs.events)) return [];
    return fs.readFileSync(this.logs.events, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Ends the session (the app closes its window and exits) and stops the driver and screen.
  async quit() {
    try {
      await fetch(`${this.base}/session/${this.sessionId}`, { method: 'DELETE' });
    } catch {
      // The driver may be gone already.
    }
    await stopDriver(this.driver);
  }
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  try {
    process.kill(-driver.pid, 'SIGTERM');  // xvfb-run, Xvfb and the driver: our own group
  } catch {
    return;
  }
  await Promise.race([exited, sleep(5000)]);
}

// Runs the test build from `folder` without WebDriver (so its web view keeps its storage like
// the shipped app), showing `startPage`, until it exits. Returns its exit status and the
// lines of its event log.
export async function runWithoutDriver(folder, startPage, { timeoutMs = 30000 } = {}) {
  const events = path.join(folder, 'events.log');
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1400x1000x24', path.join(folder, 'ledgerwick-automation')],
    {
      detached: true,
      stdio: 'ignore',
      env: { ...process.env, LEDGERWICK_TEST_START_PAGE: startPage, LEDGERWICK_TEST_EVENT_LOG: events },
    },
  );
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const status = await Promise.race([exited, sleep(timeoutMs).then(() => 'timeout')]);
  if (status === 'timeout') await stopDriver(child);
  const lines = fs.existsSync(events)
    ? fs.readFileSync(events, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    : [];
  return { status, events: lines };
}

// Reloads the app's page and waits until the new page answers: the old one is marked, since it
// goes on answering while the reload starts.
export async function reloadPage(app) {
  await app.run(() => { window.__before = true; location.reload(); });
  await waitFor(() => app.run(() => !window.__before).catch(() => false), 20000, 'the reload');
}

// Waits until `check()` is truthy, polling; returns its value or throws after `ms`.
export async function waitFor(check, ms = 10000, what = 'condition') {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Starts the test build from `folder` (a makeAppFolder) under a fresh virtual screen and
// opens a WebDriver session on its main window.
export async function launchApp(folder = makeAppFolder(), { env = {} } = {}) {
  const logs = {
    opener: path.join(folder, 'opener.log'),
    events: path.join(folder, 'events.log'),
    driver: path.join(folder, 'driver.log'),
  };
  const port = await freePort();
  const out = fs.openSync(logs.driver, 'a');
  const driver = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1400x1000x24', 'WebKitWebDriver', `--port=${port}`],
    {
      detached: true,
      stdio: ['ignore', out, out],
      env: {
        ...process.env,
        LEDGERWICK_TEST_OPENER_LOG: logs.opener,
        LEDGERWICK_TEST_EVENT_LOG: logs.events,
        ...env,
      },
    },
  );
  fs.closeSync(out);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(async () => {
      try {
        const res = await fetch(`${base}/status`);
        return (await res.json()).value.ready;
      } catch {
        return false;
      }
    }, 20000, 'WebKitWebDriver');
    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            browserName: 'Ledgerwick',
            'webkitgtk:browserOptions': {
              binary: path.join(folder, 'ledgerwick-automation'),
              args: [],
            },
          },
        },
      }),
    });
    const json = await res.json();
    if (!json.value || !json.value.sessionId)
      throw new Error(`no WebDriver session: ${JSON.stringify(json.value)}`);
    return new App(folder, driver, base, json.value.sessionId, logs);
  } catch (e) {
    await stopDriver(driver);
    throw new Error(`${e.message}\n--- driver log ---\n${fs.readFileSync(logs.driver, 'utf8')}`);
  }
}
