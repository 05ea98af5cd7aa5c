// Helpers for the layout engine's browser tests: a loopback server for ui/ that counts every
// request, Debian's chromium through playwright-core, and a small template-module double so the
// engine is tested on its own.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
const uiDir = path.join(repo, 'ui');

const TYPES = { '.js': 'text/javascript', '.html': 'text/html', '.css': 'text/css', '.ttf': 'font/ttf', '.png': 'image/png' };

// The stand-in for the template module: fills nothing (test pages are plain HTML) and gives the
// engine the few values it asks for.
const TEMPLATES_DOUBLE = `
window.InvoiceTemplates = {
  normPath(p) {
    if (typeof p !== 'string') return null;
    const out = [];
    for (const s of p.replace(/\\\\/g, '/').split('/')) {
      if (s === '' || s === '.') continue;
      if (s === '..') { if (!out.length) return null; out.pop(); continue; }
      out.push(s);
    }
    return out.length ? out.join('/') : null;
  },
  isDocument: (m) => !!m && m.kind === 'document',
  context: () => ({ colors: { accent: '#2F8DE4', accentSoft: '#EAF4FC' }, settings: {} }),
  docContext: () => ({ colors: { accent: '#2F8DE4' }, settings: {} }),
  markEditable: (t) => t,
  fill: (t) => ({ html: t, errors: window.__fillErrors || [], warnings: window.__fillWarnings || [] }),
  cssVars: (c) => ':root{--accent:' + c.accent + ';--accent-soft:' + (c.accentSoft || c.accent) + '}',
  settingsCss: () => '',
  DOC_BODY_CSS: '',
};`;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>render test</title>
<script>${TEMPLATES_DOUBLE}</script><script src="/render.js"></script>
<script>
  window.b64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  // A template from {path: text | {b64}} with a manifest.
  window.tpl = (meta, files) => {
    const f = Object.create(null);
    for (const [p, v] of Object.entries(files)) f[p] = typeof v === 'string' ? v : b64(v.b64);
    return { id: 'tpl-test', builtin: false, meta: Object.assign({ entry: 'invoice.html', styles: ['style.css'], page: { size: 'A4', margin: '15mm' } }, meta), files: f, stamp: '1' };
  };
</script></head><body></body></html>`;

// Starts the loopback server; `requests` lists every path asked for.
export async function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/test.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(PAGE);
      return;
    }
    const file = path.join(uiDir, path.normalize(url.pathname).replace(/^(\.\.[/\\])+/, ''));
    if (file.startsWith(uiDir) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(fs.readFileSync(file));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Chromium with a fresh profile and a page on the test document.
export async function openBrowser(origin) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-render-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(origin + '/test.html');
  return {
    context, page, errors,
    close: async () => { await context.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// A font bundle built from the machine's DejaVu faces (the engine only needs four files).
export function fontBundleB64() {
  const dir = '/usr/share/fonts/truetype/dejavu/';
  const read = (f) => (fs.existsSync(dir + f) ? fs.readFileSync(dir + f).toString('base64') : null);
  return { regular: read('DejaVuSans.ttf'), bold: read('DejaVuSans-Bold.ttf'), italic: read('DejaVuSans-Oblique.ttf'), boldItalic: read('DejaVuSans-BoldOblique.ttf') };
}
