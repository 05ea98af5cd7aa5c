// A stranger's block template in the real app: "Edit in builder" opens a zip whose block is
// named with markup and whose files point at the web. The name stays text in the layers and
// the hover badge, and neither the canvas nor the page reaches a server outside the app.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';

import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');

let app;
let outside;
const hits = [];

const NAME = '<img src=x onerror="window.__named = 1">';

function hostileZip(w) {
  const project = {
    nodes: [
      { layout: 'blk-box', name: NAME, opts: {}, children: [
        { layout: 'blk-text', content: `<img src="${w}/img.png" srcset="${w}/set.png 2x">Hello<style>@import url(${w}/text.css);</style>` },
        { layout: 'blk-shape', id: 'sh', style: { 'background-image': `url(${w}/shape.png)` } },
      ] },
      { kind: 'title', name: NAME },
    ],
    rules: [{ selector: '.b-title', style: { 'background-image': `image-set("${w}/rule.png" 1x)` } }],
  };
  const custom = `@import "${w}/custom.css";\n@font-face{font-family:Far;src:url(${w}/far.woff2)}\n.b-title{font-family:Far;background:url(${w}/bg.png)}\n`;
  const files = {
    'template.json': JSON.stringify({ name: 'Stranger', entry: 'invoice.html', styles: ['style.css', 'custom.css'] }),
    'invoice.html': '<p>x</p>',
    'style.css': '',
    'custom.css': custom,
    'builder.json': JSON.stringify({ project, page: {} }),
  };
  return fflate.zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, fflate.strToU8(v)])));
}

before(async () => {
  // A server on loopback stands for the web: it counts every request it gets.
  outside = http.createServer((req, res) => { hits.push(req.url); res.writeHead(200, { 'access-control-allow-origin': '*' }); res.end('x'); });
  await new Promise((ok) => outside.listen(0, '127.0.0.1', ok));
  const folder = makeAppFolder();
  fs.mkdirSync(path.join(folder, 'templates'));
  fs.writeFileSync(path.join(folder, 'templates', 'tpl-stranger.zip'), hostileZip(`http://127.0.0.1:${outside.address().port}`));
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the page to load');
});

after(async () => {
  if (app) await app.quit();
  await new Promise((ok) => outside.close(ok));
});

const globals = () => app.run(() => {
  const frame = document.querySelector('.lwb iframe.gjs-frame');
  const w = frame ? frame.contentWindow : {};
  return [window.__named, w.__named].map(String);
});

test('Edit in builder on a stranger\'s zip: the block\'s name is text in the layers and the hover badge, and no request leaves', async () => {
  await app.run(() => { S.tkind = 'blocks'; go('templates'); });
  await waitFor(() => app.run(() => !!document.querySelector('[data-act="tpl-build-edit"][data-id="tpl-stranger"]')), 15000, 'its card');
  await app.run(() => { document.querySelector('[data-act="tpl-build-edit"][data-id="tpl-stranger"]').click(); });
  // Its files differ from what the builder would write, so the builder asks first.
  await waitFor(() => app.run(() => !!document.querySelector('.lwb[data-ready="true"]') ||
    Array.from(document.querySelectorAll('#dlg button')).some((b) => b.textContent === 'Open in the builder')), 30000, 'the builder or its question');
  await app.run(() => {
    const yes = Array.from(document.querySelectorAll('#dlg button')).find((b) => b.textContent === 'Open in the builder');
    if (yes) yes.click();
  });
  await waitFor(() => app.run(() => !!document.querySelector('.lwb[data-ready="true"]')), 30000, 'the builder');

  await app.run(() => { document.querySelector('.lwb [data-left="layers"]').click(); });
  await waitFor(() => app.run(() => document.querySelectorAll('.lwb-layers .gjs-layer-name').length >= 2), 10000, 'the layers');
  // WebDriver's pointer actions are not offered by this host: the pointer's events are sent in the canvas.
  const badges = [];
  for (const css of ['.blk-box', 'section.b-title']) {
    await app.run((sel) => {
      const el = document.querySelector('.lwb iframe.gjs-frame').contentDocument.querySelector(sel);
      const r = el.getBoundingClientRect();
      for (const type of ['mouseover', 'mousemove']) el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: r.left + 2, clientY: r.top + 2 }));
    }, css);
    await new Promise((ok) => setTimeout(ok, 200));
    badges.push(await app.run(() => {
      const b = Array.from(document.querySelectorAll('.gjs-badge')).find((x) => x.firstElementChild);
      return b ? [b.textContent.trim(), b.querySelectorAll('img').length] : null;
    }));
  }
  await new Promise((ok) => setTimeout(ok, 500));
  assert.deepEqual(await globals(), ['undefined', 'undefined'], 'no script of the name ran');
  assert.deepEqual(badges, [[NAME, 0], [NAME, 0]]);
  const layers = await app.run(() => Array.from(document.querySelectorAll('.lwb-layers .gjs-layer-name')).map((e) => e.textContent.trim()));
  assert.ok(layers.filter((t) => t === NAME).length >= 2, 'the layers show the name as written: ' + JSON.stringify(layers));
  assert.equal(await app.run(() => document.querySelectorAll('.lwb-layers img, .gjs-badge img').length), 0);
  assert.ok(await app.run(() => /Hello/.test(document.querySelector('.lwb iframe.gjs-frame').contentDocument.body.textContent)), 'the text is drawn');
  assert.deepEqual(hits, [], 'the canvas asked the web for nothing');
});

test('a fetch, an image and a web socket of the page to a loopback server all fail without reaching it', async () => {
  hits.length = 0;
  const w = `127.0.0.1:${outside.address().port}`;
  const r = await app.runAsync(async (host) => {
    const out = [];
    try { await fetch(`http://${host}/fetch`); out.push('fetched'); } catch (e) { out.push('refused'); }
    out.push(await new Promise((ok) => { const i = new Image(); i.onload = () => ok('loaded'); i.onerror = () => ok('refused'); i.src = `http://${host}/img.png`; }));
    out.push(await new Promise((ok) => {
      try {
        const s = new WebSocket(`ws://${host}/ws`);
        s.onopen = () => ok('open'); s.onerror = () => ok('refused');
      } catch (e) { ok('refused'); }
    }));
    return out;
  }, w);
  assert.deepEqual(r, ['refused', 'refused', 'refused']);
  await new Promise((ok) => setTimeout(ok, 300));
  assert.deepEqual(hits, []);
});

test('below any page policy, the engine itself stops loads to the web: a test page without one reaches nothing', async () => {
  hits.length = 0;
  await app.navigate('app://localhost/__test/index.html');
  await waitFor(() => app.run(() => document.title === 'Bridge test page'), 15000, 'the test page');
  assert.equal(await app.run(() => document.querySelectorAll('meta[http-equiv="Content-Security-Policy"]').length), 0, 'the test page carries no policy');
  const host = `127.0.0.1:${outside.address().port}`;
  const r = await app.runAsync(async (h) => {
    const out = [];
    for (const u of [`http://${h}/wall-fetch`, `https://${h}/wall-tls`]) {
      try { await fetch(u); out.push('fetched'); } catch (e) { out.push('refused'); }
    }
    out.push(await new Promise((ok) => { const i = new Image(); i.onload = () => ok('loaded'); i.onerror = () => ok('refused'); i.src = `http://${h}/wall.png`; }));
    out.push(await new Promise((ok) => {
      const f = document.createElement('iframe');
      f.srcdoc = `<link rel="stylesheet" href="http://${h}/wall.css"><img src="http://${h}/wall-frame.png">`;
      f.onload = () => setTimeout(() => ok('framed'), 300);
      document.body.append(f);
    }));
    return out;
  }, host);
  assert.deepEqual(r, ['refused', 'refused', 'refused', 'framed']);
  await new Promise((ok) => setTimeout(ok, 300));
  assert.deepEqual(hits, [], 'nothing reached the server');
});
