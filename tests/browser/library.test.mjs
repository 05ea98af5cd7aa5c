// The template library in the page with a scripted native side: loading the user's templates,
// import, fork, rename, delete (also of a template in use), export, and the design fallback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage, ROOT } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require('../../ui/templates.js');

// A template zip of these files (paths as given, texts as UTF-8).
function zipOf(files) { return Array.from(T.pack({ files }, fflate)); }
function manifest(o) { return JSON.stringify(o, null, 2); }

const BLUE = zipOf({
  'template.json': manifest({ name: 'Blue', version: '1.2', description: 'Cool', 'x-own': { keep: [1, 2] } }),
  'invoice.html': '<h1>{{invoice.number}}</h1>', 'style.css': 'h1{color:navy}',
});
const GREEN = zipOf({ 'template.json': manifest({ name: 'Green', version: '1.0' }), 'invoice.html': '<p>x</p>', 'style.css': '' });

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// Answers read_template per id: bytes (a list) or a rejection text.
function perTemplate(zips) {
  const lw = window.__LEDGERWICK__;
  const invoke = lw.invoke;
  lw.invoke = (cmd, args, opts) => {
    if (cmd === 'read_template' && args && Object.prototype.hasOwnProperty.call(zips, args.id)) {
      window.__fake.calls.push({ cmd, args, opts: opts ?? null });
      const z = zips[args.id];
      return typeof z === 'string' ? Promise.reject(z) : Promise.resolve(new Uint8Array(z).buffer);
    }
    return invoke(cmd, args, opts);
  };
}

const WORKSPACE = {
  version: 2,
  issuers: [
    { id: 'a', name: 'Alpha', template: { id: 'tpl-a' } },
    { id: 'b', name: 'Beta', template: { id: 'builtin:modern' } },
  ],
  clients: [],
  invoices: [
    { id: 'i1', issuerId: 'b', number: '1', issuer: { name: 'Beta', template: { id: 'tpl-a' } }, client: { name: 'C' }, items: [] },
    { id: 'i2', issuerId: 'b', number: '2', issuer: { name: 'Beta', template: { id: 'tpl-a' } }, client: { name: 'C' }, items: [] },
  ],
  documents: [], persons: [], languages: [],
};

// Opens the Invoice designs page with tpl-a (Blue) and tpl-b (Green) stored.
async function libraryPage(answers = {}, zips = { 'tpl-a': BLUE, 'tpl-b': GREEN }, hash = 'templates') {
  const page = await openPage(browser, server, {
    hash,
    bridge: {
      answers: {
        data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: { protected: false, signedIn: null } },
        load_data: { value: JSON.stringify(WORKSPACE) }, list_templates: { value: Object.keys(zips) },
        save_template: { value: null }, delete_template: { value: null }, save_data: { value: null },
        ...answers,
      },
    },
    init: perTemplate,
    initArg: zips,
  });
  assert.deepEqual(page.errors, []);
  return page;
}

const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => ({
  args: x.args instanceof Uint8Array ? { bytes: x.args.length, pk: x.args[0] === 0x50 && x.args[1] === 0x4b } : x.args,
  headers: x.opts && x.opts.headers ? x.opts.headers : null,
})), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const waitToast = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 5000 })
  .catch(async () => assert.fail(`toast "${text}" not shown; it reads "${await toastText(page)}"`));
const dialog = (page) => page.evaluate(() => {
  const d = document.getElementById('dlg');
  return d.open ? {
    title: d.querySelector('h2')?.textContent, text: [...d.querySelectorAll('p')].map((p) => p.textContent).join('|'),
    items: [...d.querySelectorAll('li')].map((l) => l.textContent),
    name: d.querySelector('[name="tname"]')?.value ?? null, desc: d.querySelector('[name="tdesc"]')?.value ?? null,
    buttons: [...d.querySelectorAll('button')].map((b) => b.textContent + (b.classList.contains('danger') ? '!' : '')),
  } : null;
});
// The last template stored through save_template, unpacked in the page.
const lastSaved = (page) => page.evaluate(() => {
  const c = window.__fake.calls.filter((x) => x.cmd === 'save_template').at(-1);
  const pkg = InvoiceTemplates.unpack(c.args, fflate);
  return { id: c.opts.headers['x-template-id'], day: c.opts.headers['x-day'], paths: Object.keys(pkg.files), manifest: JSON.parse(pkg.files['template.json']), errors: pkg.errors };
});
const today = (page) => page.evaluate(() => InvoiceEngine.today());
const click = (page, act, id) => page.click(`[data-act="${act}"]${id ? `[data-id="${id}"]` : ''}`);

test('loading: the user templates follow the built-ins in listed order; broken and unreadable ones are problems', async () => {
  const zips = {
    'tpl-b': GREEN, 'tpl-a': BLUE, 'tpl-junk': [1, 2, 3],
    'tpl-nojson': zipOf({ 'invoice.html': 'x' }), 'tpl-gone': 'Could not read /d/templates/tpl-gone.zip: No such file or directory',
  };
  const page = await libraryPage({}, zips);
  const st = await page.evaluate(() => ({
    ids: S.templates.map((t) => t.id), user: S.templates.filter((t) => !t.builtin).map((t) => [t.id, t.stamp, t.meta.name]),
    problems: S.templateProblems, shown: [...document.querySelectorAll('#app .tpl-problems div')].map((l) => l.textContent),
  }));
  const index = JSON.parse(fs.readFileSync(`${ROOT}/build/assets/templates/index.json`, 'utf8'));
  assert.deepEqual(st.ids, [...index.templates.map((t) => t.id), 'tpl-b', 'tpl-a']);
  assert.deepEqual(st.user, [['tpl-b', `utpl-b.${GREEN.length}`, 'Green'], ['tpl-a', `utpl-a.${BLUE.length}`, 'Blue']]);
  assert.deepEqual(st.problems, [
    'templates/tpl-junk.zip: This is not a readable zip file.',
    'templates/tpl-nojson.zip: The zip has no template.json.',
    'templates/tpl-gone.zip could not be read: Could not read /d/templates/tpl-gone.zip: No such file or directory',
  ]);
  assert.deepEqual(st.shown, st.problems);
  await closePage(page);

  const failed = await libraryPage({ list_templates: { error: 'Could not read /d/templates: Permission denied' } }, {});
  assert.deepEqual(await failed.evaluate(() => [S.templates.every((t) => t.builtin), S.templateProblems]),
    [true, ['The templates folder could not be read: Could not read /d/templates: Permission denied']]);
  await closePage(failed);
});

test('import: a zip made of its folder is repacked under a new id and saved; warnings and errors get their dialogs', async () => {
  const page = await libraryPage();
  const day = await today(page);
  const wrapped = Buffer.from(zipOf({
    'blue/template.json': manifest({ name: 'Imported Blue', version: '2.0', entry: 'page.html', styles: ['style.css'] }),
    'blue/page.html': '<b>hi</b>', 'blue/style.css': '', 'blue/.DS_Store': 'junk', '__MACOSX/blue/._page.html': 'junk',
  }));
  await page.setInputFiles('#tpl-import', { name: 'blue.zip', mimeType: 'application/zip', buffer: wrapped });
  await waitToast(page, 'Imported Imported Blue.');
  const saved = await lastSaved(page);
  assert.match(saved.id, /^tpl-[0-9a-z]+$/);
  assert.equal(saved.day, day);
  assert.deepEqual(saved.paths, ['page.html', 'style.css', 'template.json']);
  assert.equal(saved.manifest.entry, 'page.html', 'template.json is kept as written');
  const lib = await page.evaluate((id) => { const t = S.templates.find((x) => x.id === id); return t && [t.builtin, /^u[0-9a-z]{6,}$/.test(t.stamp)]; }, saved.id);
  assert.deepEqual(lib, [false, true]);
  assert.ok(await page.locator(`.tpl-card[data-tpl="${saved.id}"]`).count(), 'the new template is listed');

  // A missing style sheet is only a warning: imported, and listed in a dialog.
  const noStyle = Buffer.from(zipOf({ 'template.json': manifest({ name: 'Bare' }), 'invoice.html': 'x' }));
  await page.setInputFiles('#tpl-import', { name: 'bare.zip', mimeType: 'application/zip', buffer: noStyle });
  await page.waitForFunction(() => document.getElementById('dlg').open);
  assert.deepEqual(await dialog(page), {
    title: 'Imported Bare', text: '', items: ['The style sheet "style.css" named in template.json is not in the zip.'],
    name: null, desc: null, buttons: ['OK'],
  });
  await page.click('#dlg button');
  assert.equal((await calls(page, 'save_template')).length, 2);

  // Not a template: nothing is saved.
  await page.setInputFiles('#tpl-import', { name: 'notes.zip', mimeType: 'application/zip', buffer: Buffer.from('just text') });
  await page.waitForFunction(() => document.getElementById('dlg').open);
  const d = await dialog(page);
  assert.equal(d.title, 'notes.zip is not a template');
  assert.deepEqual(d.items, ['This is not a readable zip file.']);
  assert.equal(d.text, 'A template zip needs a template.json and the page file it names. See the guide in docs/templates.md.');
  await page.click('#dlg button');
  assert.equal((await calls(page, 'save_template')).length, 2);
  assert.deepEqual(page.errors, []);
  await closePage(page);

  // A failed save leaves the library as it was.
  const failing = await libraryPage({ save_template: { error: 'Could not write /d/templates/x.zip.tmp: No space left on device' } });
  const before = await failing.evaluate(() => S.templates.length);
  await failing.setInputFiles('#tpl-import', { name: 'g.zip', mimeType: 'application/zip', buffer: Buffer.from(GREEN) });
  await waitToast(failing, 'Could not save: Could not write /d/templates/x.zip.tmp: No space left on device');
  assert.equal(await failing.evaluate(() => S.templates.length), before);
  await closePage(failing);
});

test('fork: the name dialog proposes a copy; cancel and a blank name save nothing; the fork records its source', async () => {
  const page = await libraryPage();
  const classic = await page.evaluate(() => { const t = S.templates.find((x) => x.id === 'builtin:classic'); return { name: t.meta.name, description: t.meta.description }; });
  await click(page, 'tpl-fork', 'builtin:classic');
  assert.deepEqual(await dialog(page), {
    title: 'Fork ' + classic.name, text: '', items: [], name: classic.name + ' copy', desc: classic.description, buttons: ['Cancel', 'Fork'],
  });
  await page.click('#dlg [data-name="cancel"]');
  await page.click(`[data-act="tpl-fork"][data-id="builtin:classic"]`);
  await page.fill('#dlg [name="tname"]', '   ');
  await page.click('#dlg button[value="ok"]');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);
  assert.equal((await calls(page, 'save_template')).length, 0);

  await click(page, 'tpl-fork', 'builtin:classic');
  await page.fill('#dlg [name="tname"]', '  My $& design ');
  await page.fill('#dlg [name="tdesc"]', ' For tests ');
  await page.click('#dlg button[value="ok"]');
  await waitToast(page, 'Created My $& design.');
  const saved = await lastSaved(page);
  assert.match(saved.id, /^tpl-/);
  assert.deepEqual([saved.manifest.name, saved.manifest.description, saved.manifest.version, saved.manifest.forkedFrom],
    ['My $& design', 'For tests', '1.0', { id: 'builtin:classic', name: classic.name, version: '1.0' }]);
  assert.deepEqual(await page.evaluate((id) => { const t = S.templates.at(-1); return [t.id === id, t.builtin, t.meta.name, t.meta.description]; }, saved.id),
    [true, false, 'My $& design', 'For tests']);
  await closePage(page);
});

test('rename: the same name and description write nothing; a new name keeps the other manifest keys and replaces the entry', async () => {
  const page = await libraryPage();
  await page.evaluate(() => { window.__released = []; const r = InvoiceRender.release; InvoiceRender.release = (t) => { window.__released.push(t.id + ':' + t.meta.name); return r(t); }; });
  assert.equal(await page.locator('[data-act="tpl-rename"][data-id="builtin:classic"]').count(), 0, 'built-ins cannot be renamed');
  await click(page, 'tpl-rename', 'tpl-a');
  assert.deepEqual(await dialog(page), { title: 'Rename Blue', text: '', items: [], name: 'Blue', desc: 'Cool', buttons: ['Cancel', 'Rename'] });
  await page.click('#dlg button[value="ok"]');
  assert.equal((await calls(page, 'save_template')).length, 0);

  await click(page, 'tpl-rename', 'tpl-a');
  await page.fill('#dlg [name="tname"]', 'Navy');
  await page.click('#dlg button[value="ok"]');
  await waitToast(page, 'Renamed to Navy.');
  const saved = await lastSaved(page);
  assert.equal(saved.id, 'tpl-a');
  assert.deepEqual(saved.manifest, { name: 'Navy', version: '1.2', description: 'Cool', 'x-own': { keep: [1, 2] } });
  const st = await page.evaluate(() => { const t = S.templates.find((x) => x.id === 'tpl-a'); return { name: t.meta.name, stamp: t.stamp, n: S.templates.filter((x) => x.id === 'tpl-a').length, released: window.__released, row: document.querySelector('.tpl-card[data-tpl="tpl-a"] .tpl-name').textContent }; });
  assert.equal(st.name, 'Navy');
  assert.equal(st.n, 1);
  assert.notEqual(st.stamp, `utpl-a.${BLUE.length}`, 'a new stamp, so old drawings are not reused');
  assert.deepEqual(st.released, ['tpl-a:Blue']);
  assert.equal(st.row, 'Navy');
  await closePage(page);
});

test('delete: a template in use is kept and says why; an unused one is deleted after the question; a failure keeps it', async () => {
  const page = await libraryPage();
  await click(page, 'tpl-del', 'tpl-a');
  assert.deepEqual(await dialog(page), {
    title: 'Blue is in use',
    text: 'Issuers using it: Alpha. 2 saved invoices were drawn with it. It is kept so those invoices keep their look. Pick another template for the issuers first.',
    items: [], name: null, desc: null, buttons: ['OK'],
  });
  await page.click('#dlg button');
  assert.equal(await page.locator('[data-act="tpl-del"][data-id="builtin:classic"]').count(), 0, 'built-ins cannot be deleted');

  await click(page, 'tpl-del', 'tpl-b');
  const q = await dialog(page);
  assert.deepEqual([q.title, q.text, q.buttons], ['Delete Green?', 'It is removed from the template library. A copy stays in the backups folder.', ['Cancel', 'Delete template!']]);
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal((await calls(page, 'delete_template')).length, 0);
  await click(page, 'tpl-del', 'tpl-b');
  await page.click('#dlg [data-ask="ok"]');
  await waitToast(page, 'Template deleted.');
  assert.deepEqual(await calls(page, 'delete_template'), [{ args: { id: 'tpl-b', day: await today(page) }, headers: null }]);
  assert.deepEqual(await page.evaluate(() => [S.templates.some((t) => t.id === 'tpl-b'), !!document.querySelector('.tpl-card[data-tpl="tpl-b"]')]), [false, false]);
  assert.equal((await calls(page, 'delete_template')).length, 1);
  await closePage(page);

  const failing = await libraryPage({ delete_template: { error: 'Could not delete /d/templates/tpl-b.zip: Device or resource busy' } });
  await click(failing, 'tpl-del', 'tpl-b');
  await failing.click('#dlg [data-ask="ok"]');
  await waitToast(failing, 'Could not save: Could not delete /d/templates/tpl-b.zip: Device or resource busy');
  assert.equal(await failing.evaluate(() => S.templates.some((t) => t.id === 'tpl-b')), true);
  await closePage(failing);
});

test('export: the zip goes to export_file under "name version.zip", percent-encoded; a failure is said as such', async () => {
  const page = await libraryPage({ export_file: { value: 'Blue 1.2.zip' } });
  await click(page, 'tpl-export', 'tpl-a');
  await waitToast(page, 'Exported Blue 1.2.zip to the Templates folder.');
  const [c] = await calls(page, 'export_file');
  assert.deepEqual(c.headers, { 'x-file-name': 'Blue%201.2.zip' });
  assert.equal(c.args.pk, true);
  const round = await page.evaluate(() => {
    const body = window.__fake.calls.find((x) => x.cmd === 'export_file').args;
    const pkg = InvoiceTemplates.unpack(body, fflate);
    return [pkg.errors, pkg.meta.name, Object.keys(pkg.files)];
  });
  assert.deepEqual(round, [[], 'Blue', ['invoice.html', 'style.css', 'template.json']]);
  await closePage(page);

  const failing = await libraryPage({ export_file: { error: 'Could not write /d/Templates/Blue 1.2.zip: Read-only file system' } });
  await click(failing, 'tpl-export', 'tpl-a');
  await waitToast(failing, 'Could not export: Could not write /d/Templates/Blue 1.2.zip: Read-only file system');
  await closePage(failing);
});

test('an issuer whose design names a template that is gone is drawn with the classic design', async () => {
  const page = await libraryPage({}, {});
  const r = await page.evaluate(async () => {
    const used = [];
    const orig = InvoiceRender.render;
    InvoiceRender.render = (tpl, rec, iss, o) => { used.push(tpl.id); return orig(tpl, rec, iss, o); };
    const iss = { id: 'x', name: 'Gone Design Ltd', template: { id: 'tpl-deleted-long-ago' } };
    const res = await renderInvoice({ number: '9', client: { name: 'C' }, items: [{ desc: 'Work', qty: 1, rate: 5 }] }, iss);
    InvoiceRender.render = orig;
    return { used, errors: res.errors, pages: res.pages.length, tplOf: tplOf('tpl-deleted-long-ago').id, name: tplName('tpl-deleted-long-ago') };
  });
  assert.deepEqual(r.used, ['builtin:classic']);
  assert.deepEqual(r.errors, []);
  assert.equal(r.pages, 1);
  assert.equal(r.tplOf, 'builtin:classic');
  await closePage(page);
});

test('with unsaved studio changes: rename refuses a broken template.json, renames the draft too; export refuses; keepTemplate asks', async () => {
  const page = await libraryPage();
  const draft = (json) => page.evaluate((j) => {
    const t = S.templates.find((x) => x.id === 'tpl-a');
    S.tdraft = { tpl: { ...t, files: Object.assign(Object.create(null), t.files, { 'template.json': j }), stamp: 'd1' }, active: 'invoice.html', metaError: '' };
    S.tdirty = true;
  }, json);
  await draft('{"name": "Blue", "version": "1.2", oops');
  await click(page, 'tpl-rename', 'tpl-a');
  assert.equal(await toastText(page), 'template.json has an error in your unsaved changes. Fix it or discard them, then rename.');
  assert.equal(await dialog(page), null);

  await click(page, 'tpl-export', 'tpl-a');
  assert.equal(await toastText(page), 'Save the template first, then export it.');
  assert.equal((await calls(page, 'export_file')).length, 0);

  await draft('{"name": "Blue", "version": "1.3", "draft-only": true}');
  await click(page, 'tpl-rename', 'tpl-a');
  await page.fill('#dlg [name="tname"]', 'Teal');
  await page.click('#dlg button[value="ok"]');
  await waitToast(page, 'Renamed to Teal.');
  const d = await page.evaluate(() => ({ json: JSON.parse(S.tdraft.tpl.files['template.json']), name: S.tdraft.tpl.meta.name, stamp: S.tdraft.tpl.stamp, dirty: S.tdirty }));
  assert.deepEqual(d.json, { name: 'Teal', version: '1.3', 'draft-only': true, description: 'Cool' });
  assert.equal(d.name, 'Teal');
  assert.match(d.stamp, /^d[0-9a-z]+$/);
  assert.notEqual(d.stamp, 'd1');
  assert.equal(d.dirty, true, 'the draft keeps its other unsaved changes');
  assert.equal((await lastSaved(page)).manifest.version, '1.2', 'the stored template gets the name, not the draft');

  const asked = page.evaluate(() => keepTemplate('Start a new template'));
  await page.waitForFunction(() => document.getElementById('dlg').open);
  const q = await dialog(page);
  assert.deepEqual([q.title, q.text, q.buttons], ['Start a new template?', 'Your unsaved changes to the template Teal will be discarded.', ['Cancel', 'Discard and start a new template!']]);
  await page.click('#dlg [data-ask="ok"]');
  assert.equal(await asked, true);
  await page.evaluate(() => { S.tdirty = false; });
  assert.equal(await page.evaluate(() => keepTemplate('Start a new template')), true);
  await closePage(page);
});
