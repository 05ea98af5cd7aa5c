// The block builder from the page: what buildTemplate hands the builder, what it stores from the
// builder's result (names, versions, manifests, files, images), the questions and messages on the
// way, a copied document type taken over by its document, and the standard-text editor. The
// builder itself is a stand-in here (served as /builder.js), so these steps are tested on their own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage, answers, ROOT } from './harness.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require('../../ui/templates.js');

const glue = vm.createContext({ ACTS: new Map() });
vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui', 'app', 'builder-page.js'), 'utf8'), glue);
const NOTE = vm.runInContext('BUILT_NOTE', glue);
const NEW_DOC = JSON.parse(JSON.stringify(vm.runInContext('NEW_DOC', glue)));

const zipOf = (files) => Buffer.from(T.pack({ files }, fflate));
const json = (o) => JSON.stringify(o, null, 2);
const HTML = '<section class="blk b-title" id="n1">{{upper.invoice}}</section>\n';
const CSS = '/* style */\n.blk{margin:0}\n';
const PROJECT = { format: 1, nodes: [{ kind: 'title', id: 'n1' }], rules: [] };
const built = (page, html = HTML, css = CSS) => JSON.stringify({ format: 1, project: PROJECT, html, css, page });
const FONT = { id: 'font', type: 'choice', label: 'Font', options: [{ value: 'Invoice Sans', label: 'Invoice Sans' }, { value: 'Inter', label: 'Inter' }], default: 'Invoice Sans' };
const STAMP = { id: 'stamp', type: 'image', label: 'Stamp', hint: 'A company stamp from the media library, best with a transparent background.' };
const SIGN = { id: 'signatureImage', type: 'image', label: 'Handwritten signature', hint: 'A scan of the signature from the media library, best with a transparent background.' };
const TITLE = { id: 'title', type: 'text', label: 'Title', default: 'INVOICE' };
const LOGO = png(8, 8);

const TWIN = {
  'template.json': json({ name: 'Mosaic (blocks)', version: '2.1', author: 'Ledgerwick', description: 'Tiles.', category: 'business',
    page: { size: 'A4', margin: '12mm' }, entry: 'invoice.html', styles: ['style.css', 'custom.css'], settings: [FONT, STAMP] }),
  'invoice.html': NOTE + HTML, 'style.css': CSS, 'custom.css': '/* mine */\n.x{color:red}\n',
  'builder.json': built({ size: 'A4', margin: 12 }), 'assets/logo.png': LOGO,
};
const MEMO_DOC = { type: 'Memo', language: 'en', title: 'MEMO', numberFormat: 'M-{n}', group: 'letters',
  fields: [{ id: 'to', type: 'client', label: 'To', required: true }], body: '<p>Dear {{fields.to.name}},</p>' };
const MEMO = {
  'template.json': json({ name: 'Memo', version: '1.0', author: 'Ledgerwick', kind: 'document', document: MEMO_DOC,
    page: { size: 'A4', margin: '15mm' }, entry: 'document.html', styles: ['style.css', 'custom.css'] }),
  'document.html': NOTE + '<section class="blk b-docbody">{{{document.body}}}</section>\n', 'style.css': CSS, 'custom.css': '',
  'builder.json': JSON.stringify({ format: 1, project: PROJECT, html: '<section class="blk b-docbody">{{{document.body}}}</section>\n', css: CSS }),
};
const USER = {
  // a user template whose entry page was edited in the code editor since the builder saved it
  'tpl-u': zipOf({ 'template.json': json({ name: 'Ledger blocks', version: '1.4', author: 'Ann', entry: 'invoice.html', styles: ['style.css', 'custom.css'] }),
    'invoice.html': NOTE + HTML + '<p>by hand</p>\n', 'style.css': CSS, 'custom.css': '', 'builder.json': built({ size: 'Letter' }) }),
  // unchanged since the builder saved it, version "2"
  'tpl-w': zipOf({ 'template.json': json({ name: 'Wide blocks', version: '2', entry: 'invoice.html', styles: ['style.css', 'custom.css'] }),
    'invoice.html': NOTE + HTML, 'style.css': CSS, 'custom.css': '', 'builder.json': built({ size: 'A4' }) }),
  // made of blocks with a signature, and settings of its own beside the image the block declares
  'tpl-s': zipOf((() => {
    const project = { format: 1, nodes: [{ kind: 'title', id: 'n1' }, { kind: 'signature', id: 'n2' }], rules: [] };
    const html = '<section class="blk b-title" id="n1">{{upper.invoice}}</section>\n';
    return { 'template.json': json({ name: 'Signed blocks', version: '1.0', entry: 'invoice.html', styles: ['style.css', 'custom.css'], settings: [FONT, TITLE, SIGN] }),
      'invoice.html': NOTE + html, 'style.css': CSS, 'custom.css': '', 'builder.json': JSON.stringify({ format: 1, project, html, css: CSS, page: { size: 'A4' } }) };
  })()),
  // has a builder file, but not one the builder wrote
  'tpl-h': zipOf({ 'template.json': json({ name: 'Hand made', version: '1.0' }), 'invoice.html': '<p>x</p>', 'style.css': '', 'builder.json': '{"blocks":[]}' }),
};

const WS = {
  version: 2,
  issuers: [
    { id: 'a', name: 'Alpha', city: 'Skopje', template: { id: 'builtin:classic', custom: { 'builtin:memo': { font: 'Inter' } } }, docNumbers: { 'builtin:memo': 'M-{n}' } },
    { id: 'b', name: 'Beta', template: { id: 'builtin:modern' } },
    { id: 'c', name: 'Gamma', template: { id: 'builtin:classic', custom: { 'builtin:memo': { font: 'Roboto' } } } },
  ],
  clients: [{ id: 'c1', name: 'Northwind', city: 'Bitola' }], invoices: [], persons: [],
  documents: [{ id: 'm1', issuerId: 'a', typeId: 'builtin:memo', language: 'en', title: 'MEMO', number: 'M-1', date: '2026-03-01', place: 'Skopje',
    status: 'draft', currency: 'EUR', taxRate: 0, body: '<p>Dear {{fields.to.name}},</p>', fields: { to: { kind: 'client', ref: 'c1', snap: { name: 'Northwind', city: 'Bitola' } } } }],
  languages: [{ format: 'ledgerwick-language', code: 'de', name: 'Deutsch', templates: { memo: { name: 'Notiz', title: 'NOTIZ' } } }],
};

// The builder as a stand-in: open() keeps its options and waits for the test to settle it.
const STAND_IN = `window.InvoiceBuilder = {
  CUSTOM_HEAD: '/* CSS of your own. */\\n',
  cleanPage: (p) => Object.assign({ size: 'A4', margin: 15 }, p),
  open(opts) { window.__bldCount = (window.__bldCount || 0) + 1; return new Promise((resolve, reject) => { window.__bld = { opts, resolve, reject }; }); },
};`;

// server: the stand-in builder; realServer: the real one.
let server, realServer, browser;
before(async () => {
  const index = JSON.parse(fs.readFileSync(path.join(ROOT, 'build', 'assets', 'templates', 'index.json'), 'utf8'));
  index.templates.push({ id: 'builtin:mosaic-blocks', zip: 'mosaic-blocks.zip' }, { id: 'builtin:memo', zip: 'memo.zip' });
  const builtins = [['/templates/index.json', { body: JSON.stringify(index) }],
    ['/templates/mosaic-blocks.zip', { body: zipOf(TWIN) }], ['/templates/memo.zip', { body: zipOf(MEMO) }]];
  server = await startServer(new Map([
    ['/builder.js', { body: STAND_IN }], ['/builder-editor.js', { body: '' }], ['/grapes.min.js', { body: '' }], ['/grapes.min.css', { body: '' }],
    ...builtins,
  ]));
  realServer = await startServer(new Map(builtins));
  browser = await launch();
});
after(async () => { await browser?.close(); await server?.close(); await realServer?.close(); });

const hex = (n) => n.toString(16).padStart(32, '0');

// The user templates from the bridge, and the media library (its code sent as text).
function setup(arg) {
  const lw = window.__LEDGERWICK__;
  const invoke = lw.invoke;
  lw.invoke = (cmd, args, opts) => {
    if (cmd === 'read_template' && args && Object.prototype.hasOwnProperty.call(arg.zips, args.id)) return Promise.resolve(new Uint8Array(arg.zips[args.id]).buffer);
    return invoke(cmd, args, opts);
  };
  (0, eval)('(' + arg.media + ')')(arg.mediaCfg);
}

async function app(hash, over = {}, srv = server) {
  const zips = Object.fromEntries(Object.entries(USER).map(([k, v]) => [k, Array.from(v)]));
  const images = [image(1, png(20, 10), { name: 'Badge' }), image(2, svg(30, 30), { name: 'Seal' })];
  const page = await openPage(browser, srv, {
    hash,
    bridge: { answers: answers({ load_data: { value: JSON.stringify(WS) }, list_templates: { value: Object.keys(USER) },
      save_template: { value: null }, save_data: { value: null }, ...over }) },
    init: setup, initArg: { zips, media: fakeMedia.toString(), mediaCfg: { images } },
  });
  await page.waitForFunction(() => ['tpl-u', 'builtin:mosaic-blocks', 'builtin:memo'].every((id) => S.templates.some((t) => t.id === id)));
  return page;
}

// The options the builder was opened with (functions by their kind).
async function opened(page) {
  await page.waitForFunction(() => window.__bld);
  return page.evaluate(() => {
    const o = window.__bld.opts;
    const out = {};
    for (const [k, v] of Object.entries(o)) out[k] = typeof v === 'function' ? 'function' : v;
    out.fontCss = typeof o.fontCss === 'string' && o.fontCss.includes('@font-face{font-family:"Invoice Sans"');
    out.context = o.context ? { number: o.context.invoice && o.context.invoice.number, issuer: o.context.issuer.name, document: o.context.document, fields: o.context.fields } : null;
    return out;
  });
}

// Settles the builder with a result (assets as lists of bytes) and waits for the message.
async function saveWith(page, result, message) {
  await page.evaluate((r) => {
    if (r) r.assets = Object.fromEntries(Object.entries(r.assets || {}).map(([k, v]) => [k, new Uint8Array(v)]));
    const b = window.__bld;
    window.__bld = null;
    b.resolve(r);
  }, result);
  if (message) await toastIs(page, message);
}
const toastIs = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 5000 })
  .catch(async () => { assert.equal(await page.evaluate(() => document.getElementById('toast').textContent), text); });

// A library entry's manifest and files (bytes by their length).
const stored = (page, id) => page.evaluate((tid) => {
  const t = tplById(tid);
  return t && { builtin: t.builtin, meta: t.meta, files: Object.fromEntries(Object.entries(t.files).map(([k, v]) => [k, typeof v === 'string' ? v : 'bytes:' + v.length])) };
}, id);
// The files of the last zip handed to save_template, and its id.
const lastSaved = (page) => page.evaluate(() => {
  const c = window.__fake.calls.filter((x) => x.cmd === 'save_template').pop();
  const pkg = InvoiceTemplates.unpack(c.args, fflate);
  return { id: c.opts.headers['x-template-id'], paths: Object.keys(pkg.files).sort(), errors: pkg.errors };
});

const result = (over) => ({ html: HTML, css: CSS, customCss: '/* mine */\n', page: { size: 'A4', margin: 15 }, pageMeta: { size: 'A4', margin: '15mm' },
  settings: [], assets: {}, project: PROJECT, ...over });

test('a built-in twin saved from the builder: "(mine)", version 1.0, forkedFrom, only the images still used packed; the built-in stays', async () => {
  const page = await app('templates');
  await page.evaluate(() => { S.tkind = 'blocks'; render(); });
  await page.click('.tpl-card[data-tpl="builtin:mosaic-blocks"] [data-act="tpl-build-edit"]');
  const o = await opened(page);
  assert.equal(o.name, 'Mosaic (mine)');
  assert.equal(o.kind, 'invoice');
  assert.deepEqual(o.project, PROJECT);
  assert.deepEqual(o.page, { size: 'A4', margin: 12 });
  assert.equal(o.customCss, '/* mine */\n.x{color:red}\n');
  assert.deepEqual(o.settings, T.normMeta({ settings: [FONT, STAMP] }).settings);
  assert.equal(o.families[0], 'Invoice Sans');
  assert.ok(o.fontCss);
  assert.ok(/^:root\{--accent:#/.test(o.varsCss));
  assert.deepEqual([o.fill, o.colors, o.pickImage, o.bodyEditor, o.document], ['function', 'function', 'function', undefined, undefined]);
  assert.ok(o.context.number && o.context.issuer, 'the sample invoice of the example issuer');
  assert.deepEqual(Object.keys(o.assetUrls), ['assets/logo.png']);
  const logo = await page.evaluate(async (u) => { const b = await (await fetch(u)).blob(); return [b.type, b.size]; }, o.assetUrls['assets/logo.png']);
  assert.deepEqual(logo, ['image/png', LOGO.length]);

  // Two library images are picked; the second is taken off the page again before saving.
  const picks = [];
  for (const n of [1, 2]) {
    await page.evaluate(() => { window.__pick = window.__bld.opts.pickImage(); });
    await page.waitForSelector('#dlg[open] #mp-grid [data-mp-id]');
    assert.equal(await page.locator('#dlg h2').textContent(), 'Add an image to the template');
    await page.click(`#mp-grid [data-mp-id="${hex(n)}"]`);
    await page.click('#dlg [data-mp="use"]');
    picks.push(await page.evaluate(async () => { const p = await window.__pick; return { ...p, bytes: Array.from(p.bytes) }; }));
  }
  assert.deepEqual(picks.map((p) => [p.name, p.type, p.ext]), [['Badge', 'image/png', 'png'], ['Seal', 'image/svg+xml', 'svg']]);
  assert.deepEqual(picks[0].bytes, Array.from(png(20, 10)));

  // The builder's Cancel asks through the page.
  await page.evaluate(() => { window.__q = InvoiceBuilder.confirm('Discard this template?'); });
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#dlg h2, #dlg p, #dlg .danger')].map((e) => e.textContent)),
    ['Discard this template?', 'It is not saved anywhere.', 'Discard']);
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await page.evaluate(() => window.__q), false);

  await saveWith(page, result({ name: 'Mosaic (mine)', settings: [SIGN], page: { size: 'A4', margin: 12 }, pageMeta: { size: 'A4', margin: '12mm' },
    customCss: '/* mine */\n.x{color:red}\n', assets: { 'assets/badge.png': picks[0].bytes } }),
  'Saved Mosaic (mine). Pick it for an issuer with Use for \u2026, or customise it.');
  const view = await page.evaluate(() => ({ view: S.view, id: S.pv.id, mode: S.pv.mode, tkind: S.tkind }));
  assert.match(view.id, /^tpl-[a-z0-9]+$/);
  assert.deepEqual({ ...view, id: '' }, { view: 'studio', id: '', mode: 'preview', tkind: 'blocks' });
  const t = await stored(page, view.id);
  assert.equal(t.builtin, false);
  assert.deepEqual(t.meta, T.normMeta({ name: 'Mosaic (mine)', version: '1.0', author: '', description: 'Tiles.', category: 'business',
    page: { size: 'A4', margin: '12mm' }, entry: 'invoice.html', styles: ['style.css', 'custom.css'], settings: [FONT, SIGN],
    forkedFrom: { id: 'builtin:mosaic-blocks', name: 'Mosaic (blocks)', version: '2.1' } }));
  assert.equal(t.files['invoice.html'], NOTE + HTML);
  assert.equal(t.files['style.css'], CSS);
  assert.equal(t.files['custom.css'], '/* mine */\n.x{color:red}\n');
  assert.deepEqual(JSON.parse(t.files['builder.json']), { format: 1, project: PROJECT, html: HTML, css: CSS, page: { size: 'A4', margin: 12 } });
  assert.equal(t.files['assets/badge.png'], 'bytes:' + picks[0].bytes.length);
  assert.equal(t.files['assets/logo.png'], 'bytes:' + LOGO.length, 'the source\'s files come along');
  const zip = await lastSaved(page);
  assert.equal(zip.id, view.id);
  assert.deepEqual(zip.paths, ['assets/badge.png', 'assets/logo.png', 'builder.json', 'custom.css', 'invoice.html', 'style.css', 'template.json']);
  const twin = await stored(page, 'builtin:mosaic-blocks');
  assert.equal(twin.meta.version, '2.1');
  assert.equal(twin.files['template.json'], TWIN['template.json']);
  assert.equal(await page.evaluate(() => S.templates.filter((x) => x.id === 'builtin:mosaic-blocks').length), 1);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a user template: the changed-files question, its version raised, its id and library entry kept', async () => {
  const page = await app('templates');
  await page.evaluate(() => runAct('tpl-build-edit', 'tpl-u'));
  await page.waitForSelector('#dlg[open]');
  const q = () => page.evaluate(() => [...document.querySelectorAll('#dlg h2, #dlg p, #dlg [data-ask="ok"]')].map((e) => e.textContent));
  assert.deepEqual(await q(), ['invoice.html of Ledger blocks was changed',
    'Those changes are not in the builder. Saving from the builder replaces them. CSS of your own is safe in custom.css.', 'Open in the builder']);
  await page.click('#dlg [data-ask="cancel"]');
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__bldCount || 0), 0, 'no stops');
  // Both files changed.
  await page.evaluate(() => { tplById('tpl-u').files['style.css'] += '.mine{}'; runAct('tpl-build-edit', 'tpl-u'); });
  await page.waitForSelector('#dlg[open]');
  assert.equal((await q())[0], 'invoice.html and style.css of Ledger blocks were changed');
  await page.click('#dlg [data-ask="ok"]');
  const o = await opened(page);
  assert.deepEqual([o.name, o.page, o.customCss], ['Ledger blocks', { size: 'Letter', margin: 15 }, '']);
  await saveWith(page, result({ name: 'Ledger blocks' }), 'Saved Ledger blocks. Pick it for an issuer with Use for \u2026, or customise it.');
  const t = await stored(page, 'tpl-u');
  assert.deepEqual([t.meta.version, t.meta.author, t.meta.forkedFrom], ['1.5', 'Ann', undefined]);
  assert.equal(t.files['invoice.html'], NOTE + HTML, 'the changes by hand are replaced');
  assert.equal(t.files['style.css'], CSS);
  assert.equal((await lastSaved(page)).id, 'tpl-u');
  assert.equal(await page.evaluate(() => S.templates.filter((x) => x.id === 'tpl-u').length), 1);
  // Unchanged since the builder saved it: no question; version "2" becomes "1.0".
  await page.evaluate(() => runAct('tpl-build-edit', 'tpl-w'));
  assert.equal((await opened(page)).name, 'Wide blocks');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);
  await saveWith(page, result({ name: 'Wide blocks 2' }), 'Saved Wide blocks 2. Pick it for an issuer with Use for \u2026, or customise it.');
  assert.deepEqual((await stored(page, 'tpl-w')).meta.version, '1.0');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('not made with the builder: the code editor with a new draft; an unsaved draft, an unknown id and Cancel change nothing', async () => {
  const page = await app('templates');
  await page.evaluate(() => runAct('tpl-build-edit', 'tpl-h'));
  await toastIs(page, 'Hand made was not made with the builder, so it opens in the code editor.');
  assert.deepEqual(await page.evaluate(() => [S.view, S.pv.mode, S.tdraft.tpl.id, S.tdirty]), ['studio', 'code', 'tpl-h', false]);
  await page.evaluate(() => { startTemplateDraft(tplById('tpl-u')); S.tdirty = true; runAct('tpl-build-edit', 'tpl-u'); });
  await toastIs(page, 'First save or discard your changes to Ledger blocks in the code editor.');
  await page.evaluate(() => { S.tdirty = false; toast(''); runAct('tpl-build-edit', 'tpl-gone'); });
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => [window.__bldCount || 0, document.getElementById('toast').textContent].join()), '0,');
  // Cancelled: nothing is stored.
  await page.evaluate(() => { go('templates'); });
  // One at a time: a second click while it opens does nothing.
  await page.evaluate(() => { runAct('tpl-build'); runAct('tpl-build'); });
  assert.equal((await opened(page)).name, 'New template');
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__bldCount), 1);
  const before = await page.evaluate(() => [S.templates.length, window.__fake.calls.filter((c) => c.cmd === 'save_template').length]);
  await saveWith(page, null);
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => [S.templates.length, window.__fake.calls.filter((c) => c.cmd === 'save_template').length]), before);
  assert.equal(await page.evaluate(() => S.view), 'templates');
  await closePage(page);
});

test('new ones: Build from blocks and New document type; a failed save is reported and stores nothing', async () => {
  const page = await app('doctypes');
  await page.click('[data-act="doctype-new"]');
  const o = await opened(page);
  assert.deepEqual([o.name, o.kind, o.project, o.customCss, o.bodyEditor, o.contextFor, typeof o.docCss], ['New document type', 'document', undefined,
    '/* CSS of your own. */\n', 'function', 'function', 'string']);
  assert.deepEqual(o.document, NEW_DOC);
  assert.equal(o.context.document.title, 'DOCUMENT', 'a sample document of the new type');
  assert.equal(o.context.fields.recipient.name !== undefined, true);
  await saveWith(page, result({ name: 'Site visit', kind: 'document', document: { ...NEW_DOC, title: 'VISIT' } }),
    'Saved Site visit. Pick it for an issuer with Use for \u2026, or customise it.');
  const id = await page.evaluate(() => S.pv.id);
  const t = await stored(page, id);
  assert.deepEqual([t.meta.kind, t.meta.description, t.meta.author, t.meta.version, t.meta.entry], ['document', 'Made with the document type builder.', '', '1.0', 'document.html']);
  assert.deepEqual(t.meta.document, T.normDocMeta({ ...NEW_DOC, type: 'Site visit', title: 'VISIT' }));
  assert.equal(t.files['document.html'], NOTE + HTML);

  await page.evaluate(() => go('templates'));
  await page.click('[data-act="tpl-build"]');
  await opened(page);
  await saveWith(page, result({ name: 'Fresh' }), 'Saved Fresh. Pick it for an issuer with Use for \u2026, or customise it.');
  const f = await stored(page, await page.evaluate(() => S.pv.id));
  assert.deepEqual([f.meta.kind, f.meta.description, f.meta.entry, f.meta.forkedFrom], [undefined, 'Made with the template builder.', 'invoice.html', undefined]);
  await closePage(page);

  const bad = await app('templates', { save_template: { error: 'The disk is full.' } });
  const n = await bad.evaluate(() => S.templates.length);
  await bad.click('[data-act="tpl-build"]');
  await opened(bad);
  await saveWith(bad, result({ name: 'Lost' }), 'Could not save: The disk is full.');
  assert.deepEqual(await bad.evaluate(() => [S.templates.length, S.view]), [n, 'templates']);
  await closePage(bad);
});

test('the builder\'s scripts failing to load is said', async () => {
  const page = await app('templates');
  await page.route('**/builder-editor.js', (r) => r.fulfill({ status: 404, body: 'no' }));
  await page.click('[data-act="tpl-build"]');
  await toastIs(page, 'The template builder could not be opened: builder-editor.js could not be loaded');
  await closePage(page);
});

test('a copied type from its document: the document uses the copy, which takes over the packs\' texts, the issuer\'s settings and number format', async () => {
  const page = await app('documents');
  // Gamma has the copied type's settings too, but unsaved changes in its tab: it is left alone.
  await page.evaluate(() => {
    openDoc('m1');
    const doc = S.tabs.find((t) => t.kind === 'doc');
    openTab('issuer', IE.normIssuer(clone(issuerOf('c'))), true);
    showTab(doc);
  });
  const btn = page.locator('[data-act="doc-build"]');
  assert.equal(await btn.getAttribute('title'), 'Its layout, fields and standard text: a copy of your own opens in the builder, and this document then uses it');
  await btn.click();
  const o = await opened(page);
  assert.deepEqual([o.name, o.kind], ['Memo (mine)', 'document']);
  assert.deepEqual(o.document, T.normDocMeta(MEMO_DOC));
  assert.deepEqual([o.context.document.number, o.context.fields.to.name], ['M-1', 'Northwind'], 'the real document');
  // A changed description makes the context again, with the document's own values.
  const again = await page.evaluate(() => {
    const d = window.__bld.opts.document;
    const c = window.__bld.opts.contextFor({ ...d, fields: [...d.fields, { id: 'ref', type: 'text', label: 'Reference' }] });
    return [c.labels.ref, c.fields.to.name, c.document.number];
  });
  assert.deepEqual(again, ['Reference', 'Northwind', 'M-1']);
  await saveWith(page, result({ name: 'Memo (mine)', kind: 'document', document: { ...MEMO_DOC, type: 'x', language: 'fr', group: 'money', title: 'NOTE' } }),
    'Saved Memo (mine), and this document uses it now. Save the document to keep that.');
  const s = await page.evaluate(() => ({ view: S.view, typeId: S.ddraft.typeId, dirty: S.ddirty, ids: S.templates.map((t) => t.id) }));
  assert.equal(s.view, 'doc');
  assert.match(s.typeId, /^tpl-/);
  assert.equal(s.dirty, true);
  const t = await stored(page, s.typeId);
  assert.deepEqual([t.meta.document.type, t.meta.document.language, t.meta.document.group, t.meta.document.title], ['Memo (mine)', 'en', 'letters', 'NOTE']);
  assert.deepEqual(t.meta.forkedFrom, { id: 'builtin:memo', name: 'Memo', version: '1.0' });
  const carried = await page.evaluate((id) => ({
    pack: S.languages[0].templates[id], a: S.issuers.find((i) => i.id === 'a'), b: S.issuers.find((i) => i.id === 'b'), c: S.issuers.find((i) => i.id === 'c'),
    saved: JSON.parse(window.__fake.calls.filter((c) => c.cmd === 'save_data').pop().args.json),
  }), s.typeId);
  assert.deepEqual(carried.pack, { name: 'Notiz', title: 'NOTIZ' });
  assert.deepEqual(carried.a.template.custom[s.typeId], { font: 'Inter' });
  assert.equal(carried.a.docNumbers[s.typeId], 'M-{n}');
  assert.deepEqual(carried.a.template.custom['builtin:memo'], { font: 'Inter' }, 'the copied type keeps its own');
  assert.deepEqual([carried.b.template.id, carried.b.template.custom, carried.b.docNumbers], ['builtin:modern', undefined, undefined]);
  assert.deepEqual(Object.keys(carried.c.template.custom), ['builtin:memo'], 'an issuer with unsaved changes is not touched');
  assert.deepEqual(carried.saved.languages[0].templates[s.typeId], { name: 'Notiz', title: 'NOTIZ' });
  assert.equal(carried.saved.issuers.find((i) => i.id === 'a').docNumbers[s.typeId], 'M-{n}');
  assert.equal(carried.saved.documents[0].typeId, 'builtin:memo', 'the document itself is saved only by its own Save');
  // Its own type now: opened as it is, saved as its next version, back to the document.
  assert.equal(await btn.getAttribute('title'), 'Its layout, fields and standard text');
  await btn.click();
  assert.equal((await opened(page)).name, 'Memo (mine)');
  await saveWith(page, result({ name: 'Memo (mine)', kind: 'document', document: MEMO_DOC }), 'Saved Memo (mine).');
  assert.deepEqual(await page.evaluate(() => [S.view, S.ddraft.typeId]), ['doc', s.typeId]);
  assert.equal((await stored(page, s.typeId)).meta.version, '1.1');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a copied type whose packs or issuers fail to save: the saved message says so after its own text', async () => {
  const head = 'Saved Memo (mine), and this document uses it now. Save the document to keep that.';
  // The workspace saves during the take-over, in order: the packs, then Alpha, then Gamma.
  const cases = [
    [['ok', 'fail', 'ok'], `${head} Could not save the issuer Alpha with its settings: The disk is full.`],
    [['fail', 'fail', 'fail'], `${head} Could not save its texts in the language packs: The disk is full. Could not save 2 issuers with its settings: The disk is full.`],
    [['ok', 'ok', 'ok'], head],
  ];
  for (const [outcomes, message] of cases) {
    const page = await app('documents');
    await page.evaluate(() => { openDoc('m1'); });
    await page.click('[data-act="doc-build"]');
    await opened(page);
    await page.evaluate((list) => {
      const lw = window.__LEDGERWICK__;
      const invoke = lw.invoke;
      lw.invoke = (cmd, args, opts) => {
        if (cmd === 'save_data' && list.shift() === 'fail') return Promise.reject('The disk is full.');
        return invoke(cmd, args, opts);
      };
    }, outcomes);
    await saveWith(page, result({ name: 'Memo (mine)', kind: 'document', document: MEMO_DOC }), message);
    // The document uses the copy either way, and the template itself is stored.
    const s = await page.evaluate(() => ({ view: S.view, typeId: S.ddraft.typeId, dirty: S.ddirty }));
    assert.deepEqual([s.view, s.dirty], ['doc', true]);
    assert.ok((await stored(page, s.typeId)).meta.name === 'Memo (mine)', message);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});

test('the standard-text editor: toolbar, "+ Field" list, chips written back as placeholders, labels following the fields', async () => {
  const page = await app('templates');
  const r = await page.evaluate(() => {
    const host = document.createElement('div');
    host.innerHTML = '<textarea id="plain"></textarea>';
    document.getElementById('app').appendChild(host);
    const out = [];
    const desc = { language: 'en', fields: [{ id: 'boss', type: 'person', label: 'Manager' }, { id: 'to', type: 'client', label: 'Client' }, { id: 'ref', type: 'text', label: 'Reference' }] };
    window.__ed = mountBodyEditor(host, { html: '<p>Dear {{ fields.to.name }},</p><script>alert(1)</script>', document: desc, onChange: (h) => out.push(h) });
    window.__out = out;
    const chip = host.querySelector('.ph-chip');
    return {
      tools: [...host.querySelectorAll('[data-bfmt]')].map((b) => b.textContent),
      options: [...host.querySelectorAll('select option')].map((o) => o.textContent),
      chip: [chip.textContent, chip.getAttribute('contenteditable')], script: !!host.querySelector('.doc-editor script'),
      plainHidden: document.getElementById('plain').hidden,
    };
  });
  assert.deepEqual(r.tools, ['Heading', 'Paragraph', 'Bold', 'Italic', 'Numbered clauses', 'Bullet list', 'Centre', 'Justify']);
  assert.deepEqual(r.options, ['+ Field', 'Manager \u00b7 name', 'Manager \u00b7 position', 'Manager \u00b7 personal no.', 'Manager \u00b7 address',
    'Client \u00b7 name', 'Client \u00b7 address', 'Reference', 'Place', 'Date', 'Number', 'Our name', 'Our address']);
  assert.deepEqual(r.chip, ['Client \u00b7 name', 'false']);
  assert.deepEqual([r.script, r.plainHidden], [false, true]);
  // The caret is outside the text: the field goes at its end, followed by a space.
  await page.selectOption('#app .bld-field', 'fields.ref');
  const last = await page.evaluate(() => window.__out[window.__out.length - 1]);
  assert.equal(last, '<p>Dear {{fields.to.name}},{{fields.ref}} </p>alert(1)', 'cleaned as document bodies are: no script');
  // Typed text and a toolbar command reach onChange too.
  await page.click('#app .bld-body .doc-editor');
  await page.keyboard.press('End');
  await page.keyboard.type('ok');
  await page.evaluate(() => { const el = document.querySelector('#app .bld-body .doc-editor'); getSelection().selectAllChildren(el); });
  await page.click('#app [data-bfmt="bold"]');
  const after = await page.evaluate(() => window.__out[window.__out.length - 1]);
  assert.match(after, /<(b|strong)>/);
  assert.match(after, /ok/);
  // A renamed field: its chips and the list follow; the text stays.
  const renamed = await page.evaluate(() => {
    window.__ed.update({ language: 'en', fields: [{ id: 'to', type: 'client', label: 'Customer' }, { id: 'ref', type: 'text', label: 'Ref.' }] });
    const host = document.querySelector('#app .bld-body');
    return [[...host.querySelectorAll('.ph-chip')].map((c) => c.textContent), host.querySelectorAll('select option').length];
  });
  assert.deepEqual(renamed, [['Customer \u00b7 name', 'Ref.'], 9]);
  assert.equal(await page.evaluate(() => { window.__ed.destroy(); return [!!document.querySelector('.bld-body'), document.getElementById('plain').hidden].join(); }), 'false,false');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('through the real builder: a twin saved unchanged, and a new document type with a field put into its standard text', async () => {
  const page = await app('templates', {}, realServer);
  await page.evaluate(() => runAct('tpl-build-edit', 'builtin:mosaic-blocks'));
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  assert.equal(await page.inputValue('.lwb input[maxlength="120"]'), 'Mosaic (mine)');
  await page.click('.lwb [data-b="save"]');
  await toastIs(page, 'Saved Mosaic (mine). Pick it for an issuer with Use for \u2026, or customise it.');
  const id = await page.evaluate(() => S.pv.id);
  const t = await stored(page, id);
  assert.deepEqual([t.meta.name, t.meta.version, t.meta.author, t.meta.forkedFrom], ['Mosaic (mine)', '1.0', '', { id: 'builtin:mosaic-blocks', name: 'Mosaic (blocks)', version: '2.1' }]);
  assert.ok(t.files['invoice.html'].startsWith(NOTE + '<section'), 'the note, then the builder\'s page');
  assert.match(t.files['invoice.html'], /class="blk b-title"/);
  assert.ok(t.files['style.css'].startsWith('/* Written by the template builder'));
  assert.equal(t.files['custom.css'], TWIN['custom.css'], 'custom.css kept as it was');
  const b = JSON.parse(t.files['builder.json']);
  assert.equal(t.files['invoice.html'], NOTE + b.html);
  assert.equal(t.files['style.css'], b.css);
  assert.ok(b.project && b.page);
  assert.equal((await stored(page, 'builtin:mosaic-blocks')).files['invoice.html'], TWIN['invoice.html']);

  // A shipped twin: opened as a copy named after it, saved as the user's own.
  await page.evaluate(() => { go('templates'); runAct('tpl-build-edit', 'builtin:classic-blocks'); });
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  assert.equal(await page.inputValue('.lwb input[maxlength="120"]'), 'Classic (mine)');
  await page.click('.lwb [data-b="save"]');
  await toastIs(page, 'Saved Classic (mine). Pick it for an issuer with Use for \u2026, or customise it.');
  const c = await stored(page, await page.evaluate(() => S.pv.id));
  assert.deepEqual([c.meta.version, c.meta.category, c.meta.forkedFrom.id], ['1.0', 'business', 'builtin:classic-blocks']);
  const twin = await stored(page, 'builtin:classic-blocks');
  assert.equal(c.files['invoice.html'], twin.files['invoice.html'], 'saved unchanged, the twin\'s page as it ships');
  assert.equal(c.files['style.css'], twin.files['style.css']);

  await page.evaluate(() => { go('doctypes'); });
  await page.click('[data-act="doctype-new"]');
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  await page.click('.lwb button:text-is("Template")');
  await page.waitForSelector('.lwb .bld-body .ph-chip, .lwb .bld-body .doc-editor');
  await page.selectOption('.lwb .bld-body .bld-field', 'fields.recipient.name');
  // Typing goes on where the caret is, key after key, while the builder follows each change.
  await page.keyboard.type('and more');
  await page.click('.lwb [data-b="save"]');
  await toastIs(page, 'Saved New document type. Pick it for an issuer with Use for \u2026, or customise it.');
  const d = await stored(page, await page.evaluate(() => S.pv.id));
  assert.deepEqual([d.meta.kind, d.meta.entry, d.meta.document.type, d.meta.document.fields.map((f) => f.id)], ['document', 'document.html', 'New document type', ['recipient']]);
  assert.match(d.meta.document.body, /^<p>Write the standard text here\.\s*\{\{fields\.recipient\.name\}\} and more<\/p>$/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('through the real builder: removing the Signature block drops only its image setting', async () => {
  const page = await app('templates', {}, realServer);
  await page.evaluate(() => runAct('tpl-build-edit', 'tpl-s'));
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  const frame = page.frameLocator('.lwb iframe.gjs-frame');
  await frame.locator('section.b-signature').first().click();
  await page.waitForTimeout(50);
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => InvoiceBuilder.editorInternals.current().nodes().length === 1);
  await page.click('.lwb [data-b="save"]');
  await toastIs(page, 'Saved Signed blocks. Pick it for an issuer with Use for \u2026, or customise it.');
  const t = await stored(page, 'tpl-s');
  assert.deepEqual(t.meta.settings.map((x) => x.id), ['font', 'title'], 'the font and the title stay; the signature image goes with its block');
  assert.doesNotMatch(t.files['invoice.html'], /b-signature|settings\.signatureImage/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
