// A runaway template in the real app: six nested loops over a 51-line invoice are saved into the
// template library through the bridge, read back as the library reads templates, and shown in a
// preview through the page's own preview glue. The page keeps answering and shows the error.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeAppFolder } from './harness.mjs';

let app;
before(async () => { app = await launchApp(makeAppFolder()); });
after(async () => { if (app) await app.quit(); });

const NESTED = ['<table>',
  '{{#each items}}', '{{#each ../items}}', '{{#each ../../items}}', '{{#each ../../../items}}',
  '{{#each ../../../../items}}', '{{#each ../../../../../items}}<tr><td>{{desc}}</td></tr>',
  '{{/each}}{{/each}}{{/each}}{{/each}}{{/each}}{{/each}}', '</table>'].join('\n');

test('choosing a nested-loop template keeps the page answering and shows the error in the preview', async () => {
  // Import: packed as the page packs an imported zip, saved through the bridge, read back.
  const saved = await app.runAsync(async (html) => {
    const T = InvoiceTemplates;
    const files = Object.assign(Object.create(null), {
      'template.json': T.metaJson({ name: 'Runaway', page: { size: 'A4', margin: '15mm' } }),
      'invoice.html': html, 'style.css': 'td{padding:2px}',
    });
    const id = 'tpl-runaway';
    const zip = T.pack({ id, builtin: false, meta: T.normMeta({ name: 'Runaway' }), files }, fflate);
    await window.__LEDGERWICK__.invoke('save_template', zip, { headers: { 'x-template-id': id, 'x-day': '2026-03-14' } });
    const ids = await window.__LEDGERWICK__.invoke('list_templates', {});
    const bytes = new Uint8Array(await window.__LEDGERWICK__.invoke('read_template', { id }));
    const un = T.unpack(bytes, fflate);
    window.__runaway = { id, builtin: false, meta: un.meta, files: un.files, stamp: 'e2e' };
    return { listed: JSON.stringify(ids).includes(id), errors: un.errors };
  }, NESTED);
  assert.deepEqual(saved, { listed: true, errors: [] });

  // Choose it: the preview glue renders the invoice with it into an element of the page.
  const started = await app.run(() => {
    const E = InvoiceEngine;
    const el = document.createElement('div');
    el.id = 'runaway-preview';
    document.body.appendChild(el);
    const cache = E.makeRenderCache(60);
    const renderInvoice = E.makeRenderInvoice({
      cache, fontsReady: () => undefined, tplOf: () => window.__runaway,
      render: (t, r, i, o) => InvoiceRender.render(t, r, i, o), mediaReady: () => undefined,
    });
    const show = E.makeShowRender({ renderInvoice, find: (t) => document.getElementById(t) });
    const invoice = { number: 'INV-51', date: '2026-03-14', language: 'en', currency: 'EUR', client: { name: 'Client' },
      items: Array.from({ length: 51 }, (_, i) => ({ desc: 'Line ' + (i + 1), qty: 1, rate: 10 })) };
    window.__runawayDone = null;
    window.__runawayStart = performance.now();
    show('runaway-preview', invoice, { name: 'Acme' }, 'Invoice', { delay: 0, tpl: window.__runaway,
      done: (r) => { window.__runawayDone = { errors: r.errors, ms: performance.now() - window.__runawayStart }; } });
    return true;
  });
  assert.equal(started, true);

  // The page answers a command while the preview is being made.
  const t0 = performance.now();
  const path = await app.invoke('data_path', {});
  const answeredMs = performance.now() - t0;
  assert.ok(path && typeof path.value === 'string' && path.value.length > 0, JSON.stringify(path));
  assert.ok(answeredMs < 2000, `data_path answered in ${answeredMs.toFixed(0)} ms`);

  let done = null;
  for (let i = 0; i < 100 && !done; i++) {
    done = await app.run(() => window.__runawayDone);
    if (!done) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(done, 'the preview was drawn');
  assert.equal(done.errors.length, 1);
  assert.match(done.errors[0], /^invoice\.html, Line [2-7]: the (filled page passes 8 MiB here|template takes more than 2,000,000 steps to fill), so it was stopped\./);
  assert.ok(done.ms < 2000, `the error came after ${done.ms.toFixed(0)} ms`);
  const shown = await app.run(() => {
    const el = document.getElementById('runaway-preview');
    return { note: !!el.querySelector('.note'), text: el.textContent };
  });
  assert.equal(shown.note, true);
  assert.ok(shown.text.includes('so it was stopped'), shown.text);

  // A normal render after it is not held up.
  const next = await app.runAsync(async () => {
    const T = InvoiceTemplates;
    const tpl = { id: 'tpl-ok', builtin: false, meta: T.normMeta({ name: 'OK' }),
      files: Object.assign(Object.create(null), { 'invoice.html': '<p>{{invoice.number}}</p>', 'style.css': '' }), stamp: '1' };
    const r = await InvoiceRender.render(tpl, { number: 'N-1', items: [] }, {}, {});
    return r.pages.length ? r.pages[0].fg.filter((x) => x.t === 'text').map((x) => x.s) : r.errors;
  });
  assert.deepEqual(next, ['N-1']);
});

// A template of a few hundred bytes whose nested loops make 100,000 paragraphs: more than the
// most pages a render makes. It answers with an error naming the loop's line instead of
// drawing a thousand pages; a long real invoice still draws all its pages.
const FLOOD = ['<h1>Floods</h1>',
  '{{#each items}}{{#each ../items}}{{#each ../../items}}',
  '{{#each ../../../items}}{{#each ../../../../items}}<p><br></p>{{/each}}{{/each}}',
  '{{/each}}{{/each}}{{/each}}', '<p>end</p>'].join('\n');

test('100,000 paragraphs from a short template stop at the page cap with a line-numbered error', async () => {
  const started = await app.run((html) => {
    const E = InvoiceEngine;
    const T = InvoiceTemplates;
    const files = Object.assign(Object.create(null), { 'template.json': T.metaJson({ name: 'Flood' }), 'invoice.html': html, 'style.css': 'p{margin:0 0 4px}' });
    const tpl = { id: 'tpl-flood', builtin: false, meta: T.normMeta({ name: 'Flood' }), files, stamp: 'flood' };
    const el = document.createElement('div');
    el.id = 'flood-preview';
    document.body.appendChild(el);
    const renderInvoice = E.makeRenderInvoice({
      cache: E.makeRenderCache(60), fontsReady: () => undefined, tplOf: () => tpl,
      render: (t, r, i, o) => InvoiceRender.render(t, r, i, o), mediaReady: () => undefined,
    });
    const show = E.makeShowRender({ renderInvoice, find: (t) => document.getElementById(t) });
    const invoice = { number: 'INV-10', date: '2026-03-14', language: 'en', currency: 'EUR', client: { name: 'Client' },
      items: Array.from({ length: 10 }, (_, i) => ({ desc: 'Line ' + (i + 1), qty: 1, rate: 10 })) };
    window.__floodDone = null;
    const t0 = performance.now();
    show('flood-preview', invoice, { name: 'Acme' }, 'Invoice', { delay: 0, tpl,
      done: (r) => { window.__floodDone = { errors: r.errors, pages: r.pages.length, ms: performance.now() - t0 }; } });
    return html.length;
  }, FLOOD);
  assert.ok(started < 1024, `the template is ${started} bytes`);
  let done = null;
  for (let i = 0; i < 300 && !done; i++) {
    done = await app.run(() => window.__floodDone);
    if (!done) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(done, 'the preview answered');
  assert.deepEqual(done.errors, ['invoice.html, Line 3: the page runs past 200 pages here, so it was stopped. Check the {{#each}} blocks around this line.']);
  assert.equal(done.pages, 0);
  // Generous: laying out 100,000 paragraphs takes the web view a second or two here; drawing
  // the thousand pages they made took minutes.
  assert.ok(done.ms < 10000, `the error came after ${done.ms.toFixed(0)} ms`);
  const shown = await app.run(() => document.getElementById('flood-preview').textContent);
  assert.ok(shown.includes('runs past 200 pages'), shown);
});

test('an invoice of 1,500 items draws its tens of pages', async () => {
  const res = await app.runAsync(async () => {
    const T = InvoiceTemplates;
    const files = Object.assign(Object.create(null), { 'template.json': T.metaJson({ name: 'Long' }), 'style.css': 'td{padding:2px}',
      'invoice.html': '<table><thead><tr><th>Item</th></tr></thead>{{#each items}}<tr><td>{{desc}}</td></tr>{{/each}}</table><p>Total</p>' });
    const tpl = { id: 'tpl-long', builtin: false, meta: T.normMeta({ name: 'Long' }), files, stamp: 'long' };
    const invoice = { number: 'INV-1500', date: '2026-03-14', language: 'en', currency: 'EUR', client: { name: 'Client' },
      items: Array.from({ length: 1500 }, (_, i) => ({ desc: 'Line ' + (i + 1), qty: 1, rate: 10 })) };
    const r = await InvoiceRender.render(tpl, invoice, { name: 'Acme' }, {});
    const words = r.pages.flatMap((p) => p.fg.filter((x) => x.t === 'text').map((x) => x.s));
    return { errors: r.errors, pages: r.pages.length, last: words.includes('1500') && words.includes('Total') };
  });
  assert.deepEqual(res.errors, []);
  assert.ok(res.pages >= 10 && res.pages < 200, `${res.pages} pages`);
  assert.equal(res.last, true);
});
