// The shipped document types in the real builder, in document mode: each opens from its saved
// project (builder.json holds its entry page and style sheet, so no question is asked), and saving
// it unchanged gives its document.html and style.css byte for byte, keeps its custom.css and page,
// and declares the signature and stamp settings its manifest lists.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { ROOT, startServer, launch, openPage, closePage, answers } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require(path.join(ROOT, 'ui', 'templates.js'));
const packer = require(path.join(ROOT, 'scripts', 'pack-templates'));
const fk = require(path.join(ROOT, 'node_modules', '@pdf-lib', 'fontkit'));
const twins = require(path.join(ROOT, 'scripts', 'make-twins'));
const make = require(path.join(ROOT, 'scripts', 'make-doctypes'));

let session;
before(async () => { session = await twins.browserSession(); });
after(async () => { await session?.close(); });

test('every document type opens from its project and saves unchanged, byte for byte', async () => {
  const note = twins.builtNote();
  assert.equal(make.TYPES.length, 9);
  for (const name of make.TYPES) {
    const dir = path.join(ROOT, 'templates', 'doc-' + name);
    const t = make.readType(name);
    assert.equal(note + t.builder.html, t.html, `doc-${name}: builder.json html is the entry page`);
    assert.equal(t.builder.css, t.css, `doc-${name}: builder.json css is style.css`);

    const o = await make.openOptions(name, make.definition(name), t.builder.project);
    o.customCss = t.custom;
    o.page = t.builder.page;
    const saved = await make.saveInBrowser(session, o);
    assert.equal(note + saved.html, t.html, `doc-${name}: document.html`);
    assert.equal(saved.css, t.css, `doc-${name}: style.css`);
    assert.equal(saved.customCss, t.custom, `doc-${name}: custom.css kept as it is`);
    assert.deepEqual(saved.page, t.builder.page, `doc-${name}: the page settings`);
    assert.ok(make.sameData(saved.project, t.builder.project), `doc-${name}: the project`);
    const meta = JSON.parse(fs.readFileSync(path.join(dir, 'template.json'), 'utf8'));
    assert.equal(saved.pageMeta.margin, meta.page.margin, `doc-${name}: the margins`);
    assert.deepEqual(saved.settings, meta.settings.filter((s) => s.type === 'image'), `doc-${name}: the settings its blocks declare`);
    // The type's description comes back as it went in: same fields, text and numbering.
    const doc = saved.document;
    assert.deepEqual([doc.title, doc.numberFormat, !!doc.items, doc.fields.map((f) => f.id)],
      [meta.document.title, meta.document.numberFormat, !!meta.document.items, meta.document.fields.map((f) => f.id)], `doc-${name}: the description`);
  }
  assert.deepEqual(session.page.errors, []);
});

test('"Edit in builder" on a shipped document type opens it in the builder; saved unchanged, the copy keeps its page and type', async () => {
  // The types as their sources pack them (not as a possibly older build packed them).
  const over = new Map();
  for (const name of make.TYPES) {
    const files = packer.packageFiles(path.join(ROOT, 'templates', 'doc-' + name), fk);
    over.set(`/templates/doc-${name}.zip`, { body: Buffer.from(packer.zipFiles(files, fflate)) });
  }
  const server = await startServer(over);
  const browser = await launch();
  try {
    const page = await openPage(browser, server, { hash: 'templates', bridge: { answers: answers({ save_template: { value: null }, save_data: { value: null } }) } });
    await page.evaluate(() => runAct('tpl-build-edit', 'builtin:doc-quote'));
    await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
    assert.equal(await page.inputValue('.lwb input[maxlength="120"]'), 'Quote (mine)');
    await page.click('.lwb [data-b="save"]');
    await page.waitForFunction(() => !document.querySelector('.lwb[open]') && S.pv && S.pv.id !== 'builtin:doc-quote', null, { timeout: 10000 });
    const got = await page.evaluate(() => {
      const pick = (t) => ({ meta: t.meta, html: t.files['document.html'], css: t.files['style.css'], custom: t.files['custom.css'] });
      return { copy: pick(tplById(S.pv.id)), shipped: pick(tplById('builtin:doc-quote')), toast: document.getElementById('toast').textContent };
    });
    assert.doesNotMatch(got.toast, /not made with the builder/);
    assert.equal(got.copy.html, got.shipped.html, 'document.html as it ships');
    assert.equal(got.copy.css, got.shipped.css, 'style.css as it ships');
    assert.equal(got.copy.custom, got.shipped.custom, 'custom.css as it ships');
    const { copy, shipped } = got;
    assert.deepEqual([copy.meta.kind, copy.meta.entry, copy.meta.page, copy.meta.forkedFrom.id], ['document', 'document.html', shipped.meta.page, 'builtin:doc-quote']);
    const doc = (m) => ({ ...m.document, type: undefined });
    assert.deepEqual(doc(copy.meta), doc(shipped.meta), 'fields, defaults, text, numbering, group and items carried over');
    assert.deepEqual(copy.meta.settings, shipped.meta.settings);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  } finally {
    await browser.close();
    await server.close();
  }
});
