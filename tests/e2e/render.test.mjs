// The layout engine in the real web view (WebKitGTK, whose geometry becomes the PDF), run in the
// app's own page with the real template module.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchApp, makeAppFolder } from './harness.mjs';

let app;
before(async () => { app = await launchApp(makeAppFolder()); });
after(async () => { if (app) await app.quit(); });

// A table invoice with fixed row heights, so page counts follow from the geometry alone.
const INVOICE = `<div data-page="header" class="hd"><b>{{issuer.name}}</b> invoice {{invoice.number}}</div>
<table class="t"><thead><tr><th>Description</th><th>Amount</th></tr></thead>
<tbody>{{#each items}}<tr><td>{{desc}}</td><td class="n">{{qtyText}}</td></tr>{{/each}}</tbody></table>
<p class="end">Thank you</p>
<div data-page="footer" class="ft">Page <span data-page-number></span> of <span data-page-count></span><span data-hide-single-page> continued</span></div>`;
const CSS = '.hd,.ft{height:40px}.t{width:100%;border-collapse:collapse;background:#EDF5FE}' +
  'th,td{height:30px;padding:0 4px;border-bottom:1px solid #D3DEEC;box-sizing:border-box;text-align:left}.n{text-align:right}';

// Renders in the app's page; returns the result without picture bytes.
async function renderInApp(files, record, issuer, meta = {}) {
  const r = await app.runAsync(async (files, record, issuer, meta) => {
    const T = InvoiceTemplates;
    const m = T.normMeta(Object.assign({ name: 'Test', page: { size: 'A4', margin: '15mm' } }, meta));
    const tpl = { id: 'tpl-e2e', builtin: false, meta: m, files: Object.assign(Object.create(null), files), stamp: String(Math.random()) };
    const t0 = performance.now();
    const res = await InvoiceRender.render(tpl, record, issuer, {});
    return Object.assign({}, res, { images: Object.keys(res.images), ms: performance.now() - t0 });
  }, files, record, issuer, meta);
  if (r && r.rejected) throw new Error(r.rejected);
  return r;
}

const record = (n) => ({ number: '2026-007', date: '2026-03-01', due: '2026-03-31', language: 'en', currency: 'EUR',
  items: Array.from({ length: n }, (_, i) => ({ desc: 'Item' + (i + 1), qty: i + 1, rate: 10 })), client: { name: 'Client Ltd' } });
const issuer = { name: 'Acme' };
const words = (p) => p.fg.filter((i) => i.t === 'text').map((i) => i.s);

function assertInside(res) {
  for (const p of res.pages) {
    for (const it of p.fg) {
      const ys = it.t === 'line' ? [it.y1, it.y2] : [it.y, it.y + (it.h || 0)];
      const xs = it.t === 'line' ? [it.x1, it.x2] : [it.x, it.x + (it.w || 0)];
      assert.ok(ys.every((y) => y >= -0.01 && y <= p.h + 0.01) && xs.every((x) => x >= -0.01 && x <= p.w + 0.01),
        'outside the page: ' + JSON.stringify(it));
    }
  }
}

test('a one-page invoice is one page, 1 of 1, with the single-page line hidden', async () => {
  const res = await renderInApp({ 'invoice.html': INVOICE, 'style.css': CSS }, record(3), issuer);
  assert.deepEqual(res.errors, []);
  assert.equal(res.pages.length, 1);
  const w = words(res.pages[0]);
  assert.deepEqual(w.slice(0, 3), ['Acme', 'invoice', '2026-007']);
  assert.deepEqual(w.filter((s) => /^Item\d+$/.test(s)), ['Item1', 'Item2', 'Item3']);
  assert.deepEqual(w.slice(-4), ['Page', '1', 'of', '1']);
  assertInside(res);
});

test('a 60-line invoice: three pages, every word once and in order, heads repeated, Page n of 3', async () => {
  const res = await renderInApp({ 'invoice.html': INVOICE, 'style.css': CSS }, record(60), issuer);
  assert.deepEqual(res.errors, []);
  // A4 at 15 mm: 1122.5 - 2 x 56.69 - 40 - 40 = 929.1 px per page; 30 px rows after a 30 px head.
  assert.equal(res.pages.length, 3);
  const items = res.pages.flatMap((p) => words(p).filter((s) => /^Item\d+$/.test(s)));
  assert.deepEqual(items, Array.from({ length: 60 }, (_, i) => 'Item' + (i + 1)));
  assert.equal(res.pages.flatMap(words).filter((s) => s === 'Thank').length, 1);
  res.pages.forEach((p, i) => {
    const w = words(p);
    assert.equal(w.filter((s) => s === 'Description').length, 1, 'table head on page ' + (i + 1));
    assert.deepEqual(w.slice(-5), ['Page', String(i + 1), 'of', '3', 'continued']);
    assert.deepEqual(w.slice(0, 3), ['Acme', 'invoice', '2026-007']);
  });
  // Rows are never cut: the table background is cut per page and rows follow the repeated head.
  const head2 = res.pages[1].fg.find((i) => i.t === 'text' && i.s === 'Description');
  const row2 = res.pages[1].fg.find((i) => i.t === 'text' && /^Item/.test(i.s));
  assert.ok(row2.y > head2.y);
  assert.equal(res.pages[0].fg.filter((i) => i.t === 'rect' && i.fill === '#EDF5FE').length, 1);
  assertInside(res);
});

test('a hostile template runs nothing and makes no request', async () => {
  const requests = [];
  const server = http.createServer((req, res) => { requests.push(req.url); res.writeHead(200); res.end('x'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const o = 'http://127.0.0.1:' + server.address().port;
  try {
    const hostile = `<p>visible</p>
      <script>window.parent.__pwned = 'script'; new Image().src = '${o}/script';</script>
      <img src="missing.png" onerror="window.parent.__pwned = 'onerror'">
      <a href="javascript:window.parent.__pwned = 'js'">link</a>
      <meta http-equiv="refresh" content="0;url=${o}/refresh">
      <base href="${o}/base/"><img src="relative.png">
      <div style="background-image:url(${o}/inline.png);height:10px"></div>
      <svg width="10" height="10"><script>window.parent.__pwned = 'svg'</script><image href="${o}/svg.png" width="5" height="5"/></svg>
      <img srcset="${o}/srcset.png 1x">
      <iframe srcdoc="&lt;img src='${o}/srcdoc.png'&gt;&lt;script&gt;window.parent.parent.__pwned = 'srcdoc'&lt;/script&gt;"></iframe>
      <style>@import url(${o}/style-import.css); .x{background:url(${o}/style-url.png)}</style><div class="x">x</div>`;
    const res = await renderInApp({
      'invoice.html': hostile,
      'style.css': `@import "${o}/import.css";\nbody{background-image:url('${o}/sheet.png')}\n@font-face{font-family:X;src:url(${o}/font.ttf)}p{font-family:X}`,
    }, record(1), issuer);
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(requests, []);
    assert.equal(await app.run(() => window.__pwned), null);
    assert.deepEqual(res.errors, []);
    assert.ok(words(res.pages[0]).includes('visible'));
    for (const w of ['Removed a <script> element: templates cannot contain scripts.',
      'Removed a <meta> element: templates cannot contain embedded pages, forms or media.',
      'Removed a <base> element: templates cannot contain embedded pages, forms or media.',
      'Removed a <iframe> element: templates cannot contain embedded pages, forms or media.']) {
      assert.ok(res.warnings.includes(w), w);
    }
    const frame = await app.run(() => {
      const f = [...document.querySelectorAll('iframe')].find((x) => x.contentDocument && x.contentDocument.getElementById('__c'));
      return f && f.getAttribute('sandbox');
    });
    assert.equal(frame, 'allow-same-origin');
  } finally {
    await new Promise((r) => server.close(r));
  }
});
