// Export and import in the page (fake bridge): the Export dialog's kinds and options, reading a
// chosen file, the Import dialog, the encrypted workspace's road and the readable copy's merge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage, answers as baseAnswers } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = {
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha', currency: 'USD' }],
  clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [{ id: 'i1', issuerId: 'a', number: '7', status: 'draft' }], documents: [], persons: [], languages: [],
};
const INCOMING = {
  version: 2,
  issuers: [{ id: 'b', name: 'Beta', currency: 'EUR' }],
  clients: [{ id: 'c1', name: 'Theirs' }, { id: 'c2', name: 'Contoso' }],
  invoices: [{ id: 'i2', issuerId: 'a', number: '7', status: 'draft' }], documents: [], persons: [], languages: [],
};
const ADMIN = { id: 'p-000000000001', name: 'Ann <b>', role: 'admin', admin: true, canWrite: true, allIssuers: true, issuers: [], mustChange: false, rights: {} };
const EDITOR = { ...ADMIN, id: 'p-000000000002', name: 'Ed', role: 'editor', admin: false, allIssuers: false, issuers: ['a'], rights: { exportData: true } };
const vault = (p) => ({ protected: true, people: [{ id: p.id, name: p.name }], lockMinutes: 15, plainLeftovers: false, signedIn: p });

const u8 = (v) => (typeof v === 'string' ? fflate.strToU8(v) : v);
const zipBytes = (files) => fflate.zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, u8(v)])));
const zip = (files) => Array.from(zipBytes(files));
const TEMPLATE = zipBytes({ 'template.json': JSON.stringify({ name: 'Offer', entry: 'invoice.html' }), 'invoice.html': '<p>{{number}}</p>' });
const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0]);

const open = (answers, extra = {}) => openPage(browser, server, {
  bridge: { answers: { ...baseAnswers(), load_data: { value: JSON.stringify(WORKSPACE) }, save_data: { value: null }, ...answers } }, ...extra });
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
// Hands a file to readImport as the file field would.
const choose = (page, name, bytes) => page.evaluate(([n, b]) => readImport(new File([Uint8Array.from(b)], n)), [name, bytes]);
const dlgText = (page) => page.evaluate(() => document.getElementById('dlg').innerText);

test('the Data dialog: the location, and Export and Import by what the person may do', async () => {
  const page = await open({});
  await page.evaluate(() => runAct('data'));
  const text = await dlgText(page);
  assert.match(text, /Location\s+\/home\/me\s+Open folder/);
  assert.match(text, /Move and back up/);
  assert.ok(await page.isVisible('[data-act="data-import"]'));
  await closePage(page);

  const viewer = await open({ vault_status: { value: vault({ ...EDITOR, role: 'viewer', canWrite: false }) } });
  await viewer.evaluate(() => dataDialog());
  assert.ok(await viewer.isVisible('[data-act="data-export"]'), 'a viewer with exportData may export');
  assert.equal(await viewer.isVisible('[data-act="data-import"]'), false, 'but not import');
  await closePage(viewer);
});

test('Export: a plain folder has one kind; a protected one offers the kinds by role; the options follow the kind', async () => {
  const page = await open({ export_data: { value: 'Ledgerwick workspace 2025-03-14-0930.zip' } });
  await page.evaluate(() => runAct('data-export'));
  assert.equal(await page.locator('input[name="ex-kind"]').count(), 0);
  assert.match(await dlgText(page), /A zip with everything in the data folder/);
  await page.check('#ex-backups');
  await page.click('#ex-go');
  await page.waitForFunction(() => !document.getElementById('dlg').open);
  const [call] = await calls(page, 'export_data');
  assert.equal(call.args.kind, 'workspace');
  assert.equal(call.args.pdfs, true);
  assert.equal(call.args.backups, true);
  assert.match(call.args.stamp, /^\d{4}-\d\d-\d\d-\d{4}$/);
  assert.equal(call.args.stamp, await page.evaluate(() => stampNow()));
  assert.equal(await toastText(page), 'Exported Ledgerwick workspace 2025-03-14-0930.zip to the Exports folder beside the data.');
  await closePage(page);

  const admin = await open({ vault_status: { value: vault(ADMIN) }, export_data: { error: 'Could not create /x/Exports: Permission denied' } });
  await admin.evaluate(() => exportDialog());
  assert.equal(await admin.evaluate(() => exportChoice()), 'workspace');
  await admin.check('input[value="readable"]');
  assert.equal(await admin.isVisible('#ex-backups-row'), false, 'no backups in a readable copy');
  assert.ok(await admin.isVisible('#ex-pdfs-row'), 'an admin sees every issuer');
  await admin.check('input[value="workspace"]');
  assert.ok(await admin.isVisible('#ex-backups-row'));
  await admin.click('#ex-go');
  await admin.waitForFunction(() => document.getElementById('ex-msg').textContent.startsWith('Could not'));
  assert.equal(await admin.evaluate(() => document.getElementById('ex-go').disabled), false, 'the button is usable again');
  await closePage(admin);

  const editor = await open({ vault_status: { value: vault(EDITOR) }, export_data: { value: 'x.zip' } });
  await editor.evaluate(() => exportDialog());
  assert.deepEqual(await editor.$$eval('input[name="ex-kind"]', (l) => l.map((r) => [r.value, r.checked])), [['readable', true]]);
  assert.equal(await editor.isVisible('#ex-pdfs-row'), false);
  assert.ok(await editor.isVisible('#ex-hint'));
  await editor.click('#ex-go');
  await editor.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'export_data'));
  const [e] = await calls(editor, 'export_data');
  assert.deepEqual([e.args.kind, e.args.pdfs, e.args.backups], ['readable', false, false]);
  await closePage(editor);
});

test('reading a chosen file: what is refused and why', async () => {
  const page = await open({});
  const cases = [
    ['notes.zip', Array.from(fflate.strToU8('not a zip at all')), 'Could not read notes.zip: it is not a zip'],
    ['other.zip', zip({ 'readme.txt': 'hi' }), 'Could not read other.zip: it is not a Ledgerwick export: it has neither invoices.json nor vault.json'],
    ['v.zip', zip({ 'vault.json': '{"format":' }), 'Could not read v.zip: its vault.json is damaged'],
    ['bad.zip', zip({ 'invoices.json': '{"version":' }), /^Could not read bad\.zip: .*JSON/],
    ['bare.json', Array.from(fflate.strToU8('[1,')), /^Could not read bare\.json: .*JSON/],
  ];
  for (const [name, bytes, want] of cases) {
    await choose(page, name, bytes);
    const t = await toastText(page);
    if (want instanceof RegExp) assert.match(t, want, name); else assert.equal(t, want, name);
    assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false, name);
  }
  await choose(page, 'ok.json', Array.from(fflate.strToU8(JSON.stringify(INCOMING))));
  assert.match(await dlgText(page), /ok\.json has 1 issuer, 2 clients, 1 invoice, 0 templates\./);
  await closePage(page);
});

test('a zip declaring 10 GB of entries is refused at once, nothing inflated', async () => {
  const page = await open({});
  const bytes = Uint8Array.from(zip({ 'invoices.json': '{}', 'media/library.json': '{}', 'Invoices/a.pdf': 'x' }));
  // Each central-directory record declares almost 4 GiB unpacked.
  for (let p = 0; p + 4 <= bytes.length; p++) {
    if (bytes[p] === 0x50 && bytes[p + 1] === 0x4b && bytes[p + 2] === 1 && bytes[p + 3] === 2) bytes.set([0xf0, 0xff, 0xff, 0xff], p + 24);
  }
  const t0 = Date.now();
  await choose(page, 'bomb.zip', Array.from(bytes));
  assert.ok(Date.now() - t0 < 1000);
  assert.match(await toastText(page), /^Could not read bomb\.zip: it holds more than an import can take/);
  await closePage(page);
});

test('an encrypted workspace: named with its people, sent whole, then the sign-in with the backup named', async () => {
  const page = await open({
    import_workspace: { value: { backup: 'backups/before-import-2025-03-14-0930', files: 4, people: ['Ann'] } },
  }, { storage: { 'ledgerwick.person': 'p-1' } });
  const bytes = zip({ 'ledgerwick-export.json': '{}', 'vault.json': JSON.stringify({ format: 'ledgerwick-vault', version: 1, people: [{ name: 'Ann <i>' }, { name: 'Bo' }] }), 'data/shared.bin': 'x' });
  await choose(page, 'w.zip', bytes);
  const text = await dlgText(page);
  assert.match(text, /w\.zip is an encrypted workspace of Ann <i>, Bo\./);
  assert.match(text, /This folder has no passwords now/);
  assert.equal(await page.$$eval('#dlg i', (l) => l.length), 0, 'names are text');
  assert.equal(await page.textContent('#im-go'), 'Replace everything');
  // Unsaved work stops it before anything is sent.
  await page.evaluate(() => { S.draft = { id: '' }; S.dirty = true; });
  await page.click('#im-go');
  assert.equal(await page.textContent('#im-msg'), 'Save or discard your changes first.');
  assert.equal((await calls(page, 'import_workspace')).length, 0);
  await page.evaluate(() => { S.draft = null; S.dirty = false; window.__fake.cfg.answers.vault_status = { value: { protected: true, people: [{ id: 'p-1', name: 'Ann' }], lockMinutes: 15, signedIn: null } }; });
  await page.click('#im-go');
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  const [call] = await calls(page, 'import_workspace');
  assert.deepEqual(Array.from(call.args), bytes);
  assert.match(call.opts.headers['x-stamp'], /^\d{4}-\d\d-\d\d-\d{4}$/);
  assert.match(await page.textContent('#lock'), /Imported w\.zip \(the previous data is in backups\/before-import-2025-03-14-0930\)\. Sign in with a password from that workspace\./);
  assert.deepEqual(await page.evaluate(() => [S.invoices.length, S.loaded, S.templates.every((t) => t.builtin), S.imp, localStorage.getItem('ledgerwick.person')]),
    [0, false, true, null, null]);
  await closePage(page);
});

// A readable copy with a template under an odd name, one a level too deep, a PDF, a library
// image with its file and one without.
function readableZip(extra = {}) {
  return zip({
    'ledgerwick-export.json': '{}',
    'invoices.json': JSON.stringify(INCOMING),
    'templates/Sales Offer.zip': TEMPLATE,
    'templates/known.zip': TEMPLATE,
    'templates/a/b.zip': TEMPLATE,
    'media/library.json': JSON.stringify({ version: 1, images: [
      { id: '0123456789abcdef0123456789abcdef', ext: 'png', name: 'Logo <b>', tags: ['brand'], private: true },
      { id: 'ffffffffffffffffffffffffffffffff', ext: 'png', name: 'Gone' }] }),
    'media/0123456789abcdef0123456789abcdef.png': PNG,
    'Invoices/A-1.pdf': '%PDF-1.7 one',
    'Invoices/A-2.PDF': '%PDF-1.7 two',
    'invoices/lower.pdf': 'no',
    ...extra,
  });
}

// Stands in for the commands whose answers depend on the call.
const scripted = (page, over = {}) => page.evaluate((o) => {
  const base = window.__LEDGERWICK__.invoke;
  window.__LEDGERWICK__.invoke = (cmd, args, opts) => {
    if (cmd === 'add_pdf') {
      window.__fake.calls.push({ cmd, args: null, opts });
      if (o.pdfError) return Promise.reject(o.pdfError);
      return Promise.resolve(decodeURIComponent(opts.headers['x-file-name']) !== 'A-2.PDF');
    }
    if (cmd === 'media_add') {
      window.__fake.calls.push({ cmd, args: null, opts });
      return Promise.resolve({ id: 'x', existed: false });
    }
    return base(cmd, args, opts);
  };
}, over);

test('a readable copy added: the merge saved, templates, PDFs and images, the log and the summary', async () => {
  const page = await open({
    media_list: { value: { images: [], canPrivate: false, max: 10485760 } },
    save_template: { value: null }, list_templates: { value: [] }, backup_now: { value: 'backups/before-import-x' },
  });
  await scripted(page);
  await page.evaluate(() => { S.templates.push({ id: 'known', builtin: false, meta: { name: 'Mine' }, files: {}, stamp: '' }); });
  await choose(page, 'copy <1>.zip', readableZip());
  const text = await dlgText(page);
  assert.match(text, /copy <1>\.zip has 1 issuer, 2 clients, 1 invoice, 2 templates, 1 image and 2 PDFs\./);
  assert.match(text, /PDFs are added to the Invoices folder/);
  assert.deepEqual(await page.evaluate(() => S.imp.templates.map((t) => t.id.startsWith('tpl-') ? 'tpl-' : t.id)), ['tpl-', 'known']);
  assert.deepEqual(await page.evaluate(() => S.imp.pdfs.map((p) => p.folder + '/' + p.name)), ['Invoices/A-1.pdf', 'Invoices/A-2.PDF']);
  await page.click('#im-go');
  await page.waitForFunction(() => /^Imported/.test(document.querySelector('#dlg h2')?.textContent || ''));
  assert.equal((await calls(page, 'backup_now')).length, 0, 'add mode takes no backup');
  const saved = JSON.parse((await calls(page, 'save_data'))[0].args.json);
  assert.deepEqual(saved.clients.map((c) => [c.id, c.name]), [['c1', 'Northwind'], ['c2', 'Contoso']]);
  assert.deepEqual(saved.issuers.map((i) => i.id), ['a', 'b']);
  const tpls = await calls(page, 'save_template');
  assert.equal(tpls.length, 1, 'the known template is passed over in add mode');
  assert.match(tpls[0].opts.headers['x-template-id'], /^tpl-/);
  const pdfs = await calls(page, 'add_pdf');
  assert.deepEqual(pdfs.map((c) => [c.opts.headers['x-folder'], c.opts.headers['x-file-name']]), [['Invoices', 'A-1.pdf'], ['Invoices', 'A-2.PDF']]);
  const media = await calls(page, 'media_add');
  assert.equal(media.length, 1, 'the record without its file is skipped');
  const head = JSON.parse(decodeURIComponent(media[0].opts.headers['x-info']));
  assert.deepEqual([head.name, head.tags, head.private], ['Logo <b>', ['brand'], false], 'no private library: shared');
  const lines = await page.$$eval('#dlg p', (l) => l.map((p) => p.textContent));
  assert.deepEqual(lines, [
    'Added 1 issuer, 1 client, 1 invoice. 1 you already had stayed as they are.',
    '1 template, 1 image and 1 PDF added.',
    'These invoice numbers are now used twice by the same issuer: 7. Give one of each pair a new number.',
  ]);
  assert.equal(await page.textContent('#dlg h2'), 'Imported copy <1>.zip');
  assert.equal(await page.evaluate(() => S.imp), null);
  await closePage(page);
});

test('a readable copy cannot plant templates past the store\'s caps: they are left out with its sentences, unpacked never', async () => {
  const page = await open({ save_template: { value: null }, media_list: { value: { images: [], canPrivate: false, max: 10485760 } } });
  await scripted(page);
  const many = {};
  for (let i = 0; i < 5001; i++) many['assets/' + i + '.txt'] = '';
  const slow = zipBytes({ 'template.json': JSON.stringify({ name: 'Slow', entry: 'invoice.html' }), 'invoice.html': '<p></p>',
    'assets/fill.bin': new Uint8Array(60 * 1048576) });
  await choose(page, 'r.zip', readableZip({ 'templates/slow.zip': slow, 'templates/many.zip': zipBytes(many) }));
  const text = await dlgText(page);
  assert.match(text, /has 1 issuer, 2 clients, 1 invoice, 2 templates/);
  assert.match(text, /The template many was left out: The zip holds too many files to be a template\./);
  assert.match(text, /The template slow was left out: The files in the zip are too large once unpacked\./);
  await page.click('#im-go');
  await page.waitForFunction(() => /^Imported/.test(document.querySelector('#dlg h2')?.textContent || ''));
  assert.deepEqual((await calls(page, 'save_template')).map((c) => c.opts.headers['x-template-id'].replace(/^tpl-.*/, 'tpl-')), ['tpl-', 'known']);
  // A template that grows past the caps on its way to the store is refused there too.
  await page.evaluate(() => { window.__saveError = null; });
  const refused = await page.evaluate(async () => {
    const files = { 'template.json': JSON.stringify({ name: 'Big', entry: 'invoice.html' }), 'invoice.html': '<p></p>', 'assets/fill.bin': new Uint8Array(51 * 1048576) };
    try { await saveTemplateFile({ id: 'big', builtin: false, meta: InvoiceTemplates.normMeta({ name: 'Big', entry: 'invoice.html' }), files }); return 'saved'; } catch (e) { return e.message; }
  });
  assert.equal(refused, 'The files in the zip are too large once unpacked.');
  assert.equal((await calls(page, 'save_template')).length, 2, 'nothing more went to the store');
  await closePage(page);
});

test('replace mode backs up before saving and replaces a known user template, never a built-in', async () => {
  const page = await open({ save_template: { value: null }, backup_now: { value: 'backups/before-import-2025' },
    media_list: { value: { images: [], canPrivate: true, max: 10485760 } } });
  await scripted(page);
  const builtin = 'classic';
  await page.evaluate(() => {
    S.templates.push({ id: 'classic', builtin: true, meta: { name: 'Classic' }, files: {}, stamp: 'builtin' },
      { id: 'known', builtin: false, meta: { name: 'Mine' }, files: {}, stamp: '' });
    // The media library as its layer reads it: this person has a private library.
    S.media = { images: [], canPrivate: true };
  });
  await choose(page, 'r.zip', readableZip({ [`templates/${builtin}.zip`]: TEMPLATE }));
  await page.check('input[name="im-mode"][value="replace"]');
  await page.click('#im-go');
  await page.waitForFunction(() => /^Imported/.test(document.querySelector('#dlg h2')?.textContent || ''));
  const order = (await page.evaluate(() => window.__fake.calls.map((c) => c.cmd))).filter((c) => ['backup_now', 'save_data', 'save_template'].includes(c));
  assert.deepEqual(order.slice(0, 2), ['backup_now', 'save_data']);
  const saved = JSON.parse((await calls(page, 'save_data'))[0].args.json);
  assert.deepEqual(saved.clients.map((c) => [c.id, c.name]), [['c1', 'Theirs'], ['c2', 'Contoso']]);
  const ids = (await calls(page, 'save_template')).map((c) => c.opts.headers['x-template-id']);
  assert.equal(ids.length, 2);
  assert.ok(ids.includes('known') && !ids.includes(builtin));
  const head = JSON.parse(decodeURIComponent((await calls(page, 'media_add'))[0].opts.headers['x-info']));
  assert.equal(head.private, true, 'a private library keeps the image private');
  assert.match(await page.textContent('#dlg'), /Your data was replaced: 1 issuer, 2 clients, 1 invoice\. The previous data is in backups\/before-import-2025\./);
  await closePage(page);
});

test('a non-admin of a protected folder stops at the first PDF; what was saved stays', async () => {
  const page = await open({ vault_status: { value: vault({ ...EDITOR, canWrite: true, rights: { exportData: true, manageTemplates: true } }) },
    save_template: { value: null }, log_event: { value: null } });
  await scripted(page, { pdfError: 'Only an admin can do that.' });
  await choose(page, 'p.zip', readableZip());
  assert.match(await dlgText(page), /Everything is saved encrypted with this folder's keys\./);
  await page.click('#im-go');
  await page.waitForFunction(() => document.getElementById('im-msg').textContent === 'Only an admin can do that.');
  assert.equal((await calls(page, 'save_data')).length, 1);
  assert.equal((await calls(page, 'add_pdf')).length, 1);
  assert.equal((await calls(page, 'media_add')).length, 0);
  assert.equal(await page.evaluate(() => document.getElementById('im-go').disabled), false);
  assert.ok(await page.evaluate(() => S.clients.some((c) => c.id === 'c2')), 'the merged records stay');
  await closePage(page);
});


test('a readable copy with documents and persons: the dialog names them and where each kind of PDF goes; the summary counts them', async () => {
  const page = await open({ log_event: { value: null } });
  await scripted(page);
  const data = { ...INCOMING,
    documents: [
      { id: 'd1', issuerId: 'b', typeId: 'builtin:doc-receipt', number: 'R-1/2025', date: '2025-03-01', status: 'final', fields: { payer: 'Ana Petrova' } },
      { id: 'd2', issuerId: 'b', typeId: 'builtin:doc-letter', date: '2025-03-02', status: 'draft', fields: {} }],
    persons: [{ id: 'p1', issuerId: 'b', name: 'Ana Petrova' }] };
  const both = zip({ 'invoices.json': JSON.stringify(data), 'Invoices/A-1.pdf': '%PDF-1.7 one', 'Documents/R-1.pdf': '%PDF-1.7 receipt' });
  await choose(page, 'both.zip', both);
  let text = await dlgText(page);
  assert.match(text, /both\.zip has 1 issuer, 2 clients, 1 invoice, 2 documents, 1 person, 0 templates and 2 PDFs\./);
  assert.match(text, /New issuers, clients, invoices, documents, persons, languages and templates are added\./);
  assert.match(text, /Your issuers, clients, invoices, documents, persons and languages are replaced by these\./);
  assert.match(text, /Invoice PDFs are added to the Invoices folder and document PDFs to the Documents folder, unless one with the same name is there\./);
  await page.click('[data-act="dlg-cancel"]');

  const docsOnly = zip({ 'invoices.json': JSON.stringify(data), 'Documents/R-1.pdf': '%PDF-1.7 receipt' });
  await choose(page, 'docs.zip', docsOnly);
  text = await dlgText(page);
  assert.match(text, /PDFs are added to the Documents folder unless one with the same name is there\./);
  assert.doesNotMatch(text, /Invoices folder/);
  await page.click('#im-go');
  await page.waitForFunction(() => /^Imported/.test(document.querySelector('#dlg h2')?.textContent || ''));
  const pdfs = await calls(page, 'add_pdf');
  assert.deepEqual(pdfs.map((c) => [c.opts.headers['x-folder'], c.opts.headers['x-file-name']]), [['Documents', 'R-1.pdf']]);
  const saved = JSON.parse((await calls(page, 'save_data'))[0].args.json);
  assert.deepEqual([saved.documents.map((d) => d.id), saved.persons.map((p) => p.id)], [['d1', 'd2'], ['p1']]);
  const lines = await page.$$eval('#dlg p', (l) => l.map((p) => p.textContent));
  assert.deepEqual(lines.slice(0, 2), ['Added 1 issuer, 1 client, 1 invoice, 2 documents, 1 person. 1 you already had stayed as they are.', '0 templates, 0 images and 1 PDF added.']);
  await closePage(page);
});
