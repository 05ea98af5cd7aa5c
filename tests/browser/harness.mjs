// Shared pieces of the browser tests: a small static server for the page's assets, Debian's
// chromium through playwright-core, and a scripted stand-in for the window's page bridge.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The page as the build ships it: the shell and ui/app/ joined by the build's own step, afresh
// for each server, so a test never sees a stale page.
const { joinPage } = createRequire(import.meta.url)(path.join(ROOT, 'scripts', 'join-page'));

const TYPES = new Map([
  ['.html', 'text/html; charset=utf-8'], ['.js', 'text/javascript; charset=utf-8'], ['.css', 'text/css; charset=utf-8'],
  ['.json', 'application/json'], ['.zip', 'application/zip'], ['.ttf', 'font/ttf'], ['.svg', 'image/svg+xml'],
  ['.png', 'image/png'], ['.txt', 'text/plain; charset=utf-8'], ['.LICENSE', 'text/plain; charset=utf-8'],
]);

let vendorDir = null;

// The folders the page's other files are served from, first match wins: the page's sources
// (never the shell or ui/app/, which only the joined page carries), then the built asset set,
// then (when the build has not made them) the vendored libraries and icons made here.
export function assetRoots() {
  const roots = [path.join(ROOT, 'ui')];
  const built = path.join(ROOT, 'build', 'assets');
  if (fs.existsSync(built)) roots.push(built);
  const need = ['icons.js', 'pdf-lib.min.js', 'fflate.min.js', 'fontkit.umd.min.js', 'codemirror.min.js', 'imgedit-libs.min.js', 'grapes.min.js'];
  if (!need.every((f) => roots.some((r) => fs.existsSync(path.join(r, f))))) {
    if (!vendorDir) {
      vendorDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-vendor-'));
      for (const s of ['vendor-libs', 'vendor-icons', 'vendor-codemirror', 'vendor-grapes']) execFileSync(path.join(ROOT, 'scripts', s), [vendorDir]);
    }
    roots.push(vendorDir);
  }
  return roots;
}

// Serves the assets on 127.0.0.1; `overrides` maps a path ("/templates/index.json") to
// { status, body, type } so a test can stand in for files the build has not made yet.
export async function startServer(overrides = new Map()) {
  const roots = assetRoots();
  const joined = joinPage(path.join(ROOT, 'ui'));
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let p;
    try { p = decodeURIComponent(url.pathname); } catch { p = ''; }
    if (p === '/') p = '/index.html';
    if (overrides.has(p)) {
      const o = overrides.get(p);
      res.writeHead(o.status ?? 200, { 'content-type': o.type ?? TYPES.get(path.extname(p)) ?? 'application/octet-stream' });
      res.end(o.body ?? '');
      return;
    }
    const rel = path.normalize(p).replace(/^([/\\])+/, '');
    if (req.method !== 'GET' || !p.startsWith('/') || rel.startsWith('..')) { res.writeHead(404); res.end(); return; }
    if (rel === 'index.html') {
      res.writeHead(200, { 'content-type': TYPES.get('.html') });
      res.end(joined);
      return;
    }
    for (const r of roots) {
      const f = path.join(r, rel);
      if (r === roots[0] && (rel === 'app' || rel.startsWith('app' + path.sep))) continue;
      if (f.startsWith(r + path.sep) && fs.existsSync(f) && fs.statSync(f).isFile()) {
        res.writeHead(200, { 'content-type': TYPES.get(path.extname(f)) ?? 'application/octet-stream' });
        res.end(fs.readFileSync(f));
        return;
      }
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launch() {
  // playwright-core gives every launch a fresh, temporary --user-data-dir of its own.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync'],
  });
}

// The stand-in for window.__LEDGERWICK__, run in the page before its scripts. Each command
// answers from cfg.answers: {value}, {error} (rejects with that sentence), {hold: true} (the
// test settles it through __fake.settle), optionally after {delay} milliseconds.
function fakeBridge(cfg) {
  // save_data carries the workspace text as its raw body and the day in a header; the call
  // is kept in the form of the arguments the native side reads from it, {json, day}.
  const recorded = (cmd, args, opts) => {
    if (cmd !== 'save_data' || !(args instanceof Uint8Array || args instanceof ArrayBuffer)) return args;
    const day = opts && opts.headers && opts.headers['x-day'] != null ? decodeURIComponent(opts.headers['x-day']) : undefined;
    return { json: new TextDecoder('utf-8', { fatal: true }).decode(args), day };
  };
  const fake = { calls: [], themes: [], destroyed: 0, closed: 0, handlers: [], held: [], cfg };
  window.__fake = fake;
  fake.settle = (i, ok, v) => { const h = fake.held[i]; if (h) (ok ? h.resolve : h.reject)(v); };
  fake.requestClose = () => {
    let prevented = false;
    const event = { preventDefault() { prevented = true; } };
    for (const h of fake.handlers) h(event);
    if (!prevented) fake.closed++;
    return prevented;
  };
  const win = {
    onCloseRequested(fn) { fake.handlers.push(fn); return Promise.resolve(() => {}); },
    setTheme(t) { fake.themes.push(t); return cfg.themeFails ? Promise.reject(new Error('refused')) : Promise.resolve(); },
    destroy() { fake.destroyed++; return Promise.resolve(); },
  };
  window.__LEDGERWICK__ = {
    invoke(cmd, args, opts) {
      fake.calls.push({ cmd, args: args === undefined ? null : recorded(cmd, args, opts), opts: opts ?? null });
      const a = Object.prototype.hasOwnProperty.call(fake.cfg.answers, cmd) ? fake.cfg.answers[cmd] : null;
      if (!a) return Promise.reject(`Command ${cmd} not found`);
      return new Promise((resolve, reject) => {
        const go = () => {
          if (a.hold) fake.held.push({ cmd, resolve, reject });
          else if ('error' in a) reject(a.error);
          else resolve(typeof a.value === 'object' && a.value !== null ? JSON.parse(JSON.stringify(a.value)) : a.value);
        };
        if (a.delay) setTimeout(go, a.delay); else go();
      });
    },
    convertFileSrc(p, scheme) { return `${scheme || 'extras'}://localhost/${encodeURIComponent(p)}`; },
    window: { current() { return cfg.noWindow ? null : win; } },
  };
}

export const PLAIN = { protected: false, signedIn: null };

// Answers of a plain data folder holding the given workspace text.
export function answers(over = {}) {
  return { data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: PLAIN }, load_data: { value: '' }, list_templates: { value: [] }, ...over };
}

// Opens the page in a fresh context. opts.bridge: the fake bridge's config, or null for none;
// opts.storage: local storage to start with; opts.init: a further script run before the page;
// opts.scale: the screen's pixel ratio (1 unless given).
export async function openPage(browser, server, opts = {}) {
  const context = await browser.newContext({ viewport: { width: opts.width ?? 1320, height: opts.height ?? 900 }, deviceScaleFactor: opts.scale ?? 1 });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  if (opts.storage) {
    await page.addInitScript((items) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, opts.storage);
  }
  if (opts.bridge !== null) await page.addInitScript(fakeBridge, { answers: answers(), ...(opts.bridge ?? {}) });
  if (opts.init) await page.addInitScript(opts.init, opts.initArg);
  await page.goto(server.url + 'index.html' + (opts.hash ? '#' + opts.hash : ''));
  if (opts.wait !== false) await settled(page);
  return page;
}

// Waits until the start-up has finished one way or another.
export async function settled(page) {
  await page.waitForFunction(() => typeof S === 'object' && (S.loaded || !document.getElementById('lock').hidden));
}

export async function closePage(page) { await page.context().close(); }

// Runs `shoot` once for each window size the app is looked at in (its first size and its least)
// and each theme, with one server and browser for the run: for the screenshot scripts.
export async function eachWindow(shoot) {
  const server = await startServer();
  const browser = await launch();
  try {
    for (const [width, height] of [[1320, 900], [820, 600]]) {
      for (const theme of ['light', 'dark']) await shoot({ browser, server, width, height, theme });
    }
  } finally {
    await browser.close();
    await server.close();
  }
}
