// Export and import through the page in the real app: folder A is exported from the Data
// dialog, its export is imported into folder B (added, then replacing), and an encrypted
// workspace export of A replaces B's data and ends on the sign-in card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

const fflate = createRequire(import.meta.url)('fflate');

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
const IMAGE_ID = crypto.createHash('sha256').update(PNG).digest('hex').slice(0, 32);
const TEMPLATE = Buffer.from(fflate.zipSync({
  'template.json': fflate.strToU8(JSON.stringify({ name: 'Blue', entry: 'invoice.html' })),
  'invoice.html': fflate.strToU8('<p>{{number}}</p>'),
}));
const PDF = Buffer.from('%PDF-1.7\n% A-1 of Acme\n%%EOF\n');
const A_DATA = {
  version: 2,
  issuers: [{ id: 'acme', name: 'Acme', logo: 'media:' + IMAGE_ID, template: { id: 'blue' } }],
  clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [{ id: 'i1', issuerId: 'acme', clientId: 'c1', number: 'A-1', status: 'issued', date: '2026-01-05', items: [] }],
  documents: [], persons: [], languages: [],
};
const B_DATA = {
  version: 2,
  issuers: [{ id: 'beta', name: 'Beta' }],
  clients: [{ id: 'c9', name: 'Contoso' }],
  invoices: [{ id: 'i9', issuerId: 'beta', clientId: 'c9', number: 'B-1', status: 'draft', date: '2026-01-06', items: [] }],
  documents: [], persons: [], languages: [],
};

let appA, appB, dataA, dataB;

function dataFolder(prefix, files) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const [rel, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(data, rel)), { recursive: true });
    fs.writeFileSync(path.join(data, rel), bytes);
  }
  return data;
}

async function start(data) {
  const folder = makeAppFolder();
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded === true), 20000, 'the page to load');
  return app;
}

before(async () => {
  dataA = dataFolder('ledgerwick-xfer-a-', {
    'invoices.json': JSON.stringify(A_DATA, null, 2),
    'templates/blue.zip': TEMPLATE,
    'media/library.json': JSON.stringify({ images: [{ id: IMAGE_ID, ext: 'png', name: 'Acme logo', tags: ['logo'], w: 1, h: 1 }], version: 1 }),
    [`media/${IMAGE_ID}.png`]: PNG,
    'Invoices/A-1.pdf': PDF,
  });
  dataB = dataFolder('ledgerwick-xfer-b-', { 'invoices.json': JSON.stringify(B_DATA, null, 2) });
  [appA, appB] = await Promise.all([start(dataA), start(dataB)]);
});

after(async () => {
  await Promise.all([appA, appB].filter(Boolean).map((a) => a.quit()));
  for (const d of [dataA, dataB]) if (d) fs.rmSync(d, { recursive: true, force: true });
});

const click = (app, selector) => app.run((sel) => {
  const el = document.querySelector(sel);
  if (!el) return false;
  el.click();
  return true;
}, selector);
const toastText = (app) => app.run(() => document.getElementById('toast').textContent);
const opened = (app) => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '')
  .split('\n').filter(Boolean).map((l) => JSON.parse(l));
// Hands a file to the page as the Import field would.
const choose = (app, name, bytes) => app.runAsync((n, b) => readImport(new File([Uint8Array.from(b)], n)), name, Array.from(bytes));
const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

let exportName = '';

test('Export from the Data dialog of a plain folder: the zip in Exports passes unzip -t and is revealed', async () => {
  await appA.run(() => runAct('data'));
  assert.ok(await click(appA, '#dlg [data-act="data-export"]'));
  assert.ok(await click(appA, '#ex-go'));
  await waitFor(async () => /^Exported /.test(await toastText(appA)), 20000, 'the export');
  const text = await toastText(appA);
  exportName = text.match(/^Exported (.*) to the Exports folder beside the data\.$/)[1];
  assert.match(exportName, /^Ledgerwick workspace \d{4}-\d\d-\d\d-\d{4}\.zip$/);
  const zip = path.join(dataA, 'Exports', exportName);
  execFileSync('unzip', ['-tq', zip]);
  const listing = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
  assert.deepEqual(listing.sort(), ['Invoices/A-1.pdf', 'invoices.json', 'ledgerwick-export.json', `media/${IMAGE_ID}.png`, 'media/library.json', 'templates/blue.zip']);
  assert.deepEqual(opened(appA).at(-1), { op: 'reveal', target: fs.realpathSync(zip) });
});

test('the plain export imported into B in add mode: both sets of records, the template, the PDF and the image', async () => {
  const bytes = fs.readFileSync(path.join(dataA, 'Exports', exportName));
  await choose(appB, exportName, bytes);
  const said = await appB.run(() => document.querySelector('#dlg p').textContent);
  assert.equal(said, `${exportName} has 1 issuer, 1 client, 1 invoice, 1 template, 1 image and 1 PDF.`);
  assert.ok(await click(appB, '#im-go'));
  await waitFor(async () => /^Imported/.test(await appB.run(() => document.querySelector('#dlg h2')?.textContent || '')), 20000, 'the summary');
  const lines = await appB.run(() => Array.from(document.querySelectorAll('#dlg p'), (p) => p.textContent));
  assert.deepEqual(lines, ['Added 1 issuer, 1 client, 1 invoice.', '1 template, 1 image and 1 PDF added.']);
  const saved = readJson(path.join(dataB, 'invoices.json'));
  assert.deepEqual(saved.issuers.map((i) => i.id), ['beta', 'acme']);
  assert.deepEqual(saved.clients.map((c) => c.id), ['c9', 'c1']);
  assert.deepEqual(saved.invoices.map((i) => i.number), ['B-1', 'A-1']);
  assert.equal(saved.issuers[1].logo, 'media:' + IMAGE_ID);
  assert.ok(fs.existsSync(path.join(dataB, 'templates', 'blue.zip')));
  assert.deepEqual(fs.readFileSync(path.join(dataB, 'Invoices', 'A-1.pdf')), PDF);
  assert.deepEqual(fs.readFileSync(path.join(dataB, 'media', `${IMAGE_ID}.png`)), PNG, 'the image keeps its id');
  assert.ok(readJson(path.join(dataB, 'media', 'library.json')).images.some((m) => m.id === IMAGE_ID && m.name === 'Acme logo'));
  assert.ok(await appB.run(() => S.templates.some((t) => t.id === 'blue') && S.issuers.some((i) => i.id === 'acme')));
});

test('the same export in replace mode: B holds only A\'s records and its old data is in the backup', async () => {
  const bytes = fs.readFileSync(path.join(dataA, 'Exports', exportName));
  await appB.run(() => closeDialog());
  await choose(appB, exportName, bytes);
  await appB.run(() => { document.querySelector('input[name="im-mode"][value="replace"]').checked = true; });
  assert.ok(await click(appB, '#im-go'));
  await waitFor(async () => /^Imported/.test(await appB.run(() => document.querySelector('#dlg h2')?.textContent || '')), 20000, 'the summary');
  const lines = await appB.run(() => Array.from(document.querySelectorAll('#dlg p'), (p) => p.textContent));
  assert.match(lines[0], /^Your data was replaced: 1 issuer, 1 client, 1 invoice\. The previous data is in backups\/before-import-\d{4}-\d\d-\d\d-\d{4}\.$/);
  assert.equal(lines[1], '1 template, 0 images and 0 PDFs added.');
  const backup = lines[0].match(/(backups\/before-import-[\d-]+)\.$/)[1];
  const old = readJson(path.join(dataB, backup, 'invoices.json'));
  assert.deepEqual(old.issuers.map((i) => i.id), ['beta', 'acme']);
  assert.deepEqual(readJson(path.join(dataB, 'invoices.json')).issuers.map((i) => i.id), ['acme']);
});

test('an encrypted workspace export of A replaces B\'s data; the sign-in card says "Imported …"', async () => {
  assert.ok('value' in await appA.invoke('vault_setup', { name: 'Ann', password: 'admin password' }));
  const made = await appA.invoke('export_data', { kind: 'workspace', pdfs: false, backups: false, stamp: '2026-01-07-1200' });
  assert.deepEqual(made, { value: 'Ledgerwick workspace 2026-01-07-1200.zip' });
  const bytes = fs.readFileSync(path.join(dataA, 'Exports', made.value));
  await appB.run(() => closeDialog());
  await choose(appB, made.value, bytes);
  assert.match(await appB.run(() => document.getElementById('dlg').textContent), /is an encrypted workspace of Ann\./);
  assert.ok(await click(appB, '#im-go'));
  await waitFor(() => appB.run(() => !document.getElementById('lock').hidden), 20000, 'the sign-in card');
  const card = await appB.run(() => document.getElementById('lock').textContent);
  const m = card.match(/Imported Ledgerwick workspace 2026-01-07-1200\.zip \(the previous data is in (backups\/before-import-[\d-]+)\)\. Sign in with a password from that workspace\./);
  assert.ok(m, card);
  assert.equal(fs.existsSync(path.join(dataB, 'invoices.json')), false);
  assert.deepEqual(readJson(path.join(dataB, m[1], 'invoices.json')).issuers.map((i) => i.id), ['acme']);
  assert.ok(fs.existsSync(path.join(dataB, 'vault.json')));
});
