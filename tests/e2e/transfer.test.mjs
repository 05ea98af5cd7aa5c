// Export, backup and import in the real app, through the page's bridge: the export is a zip
// that unzip accepts and the file manager is asked to show; an import takes a workspace zip
// in, with the plain workspace kept in the backup.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchApp, makeAppFolder, testPage } from './harness.mjs';

const IMAGE_ID = '0123456789abcdef0123456789abcdef';
const WORKSPACE = { version: 2, issuers: [{ id: 'acme', name: 'Acme' }], clients: [], invoices: [{ id: 'i1', issuerId: 'acme', number: 'A-1' }], documents: [], persons: [] };

let app;
let data;

before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-transfer-data-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const put = (relative, bytes) => {
    fs.mkdirSync(path.dirname(path.join(data, relative)), { recursive: true });
    fs.writeFileSync(path.join(data, relative), bytes);
  };
  put('invoices.json', JSON.stringify(WORKSPACE));
  put('templates/blue.zip', 'PK template');
  put('media/library.json', JSON.stringify({ images: [{ id: IMAGE_ID, ext: 'png', name: 'Logo' }], version: 1 }));
  put(`media/${IMAGE_ID}.png`, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2]));
  put('Invoices/A-1.pdf', '%PDF-1.7 A-1');
  app = await launchApp(folder);
  await app.navigate(testPage);
});

after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

const opened = () => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '')
  .split('\n').filter(Boolean).map((l) => JSON.parse(l));

test('export_data writes a zip into Exports that unzip accepts, and reveals it', async () => {
  const answer = await app.invoke('export_data', { kind: 'workspace', pdfs: true, backups: false, stamp: '2025-03-14 09:30' });
  assert.deepEqual(answer, { value: 'Ledgerwick workspace 2025-03-140930.zip' });
  const zip = path.join(data, 'Exports', answer.value);
  execFileSync('unzip', ['-tq', zip]);
  const listing = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
  assert.deepEqual(listing, ['ledgerwick-export.json', 'invoices.json', 'templates/blue.zip',
    `media/${IMAGE_ID}.png`, 'media/library.json', 'Invoices/A-1.pdf']);
  assert.deepEqual(opened().at(-1), { op: 'reveal', target: fs.realpathSync(zip) });
  assert.deepEqual(fs.readdirSync(path.join(data, 'Exports')), [answer.value]);
});

test('import_workspace takes a workspace zip in and keeps the plain workspace in the backup', async () => {
  const source = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-transfer-zip-'));
  try {
    fs.writeFileSync(path.join(source, 'vault.json'), JSON.stringify({ format: 'ledgerwick-vault', version: 1, people: [{ name: 'Ann' }] }));
    fs.mkdirSync(path.join(source, 'data'));
    fs.writeFileSync(path.join(source, 'data', 'shared.bin'), 'sealed');
    execFileSync('zip', ['-qr', path.join(source, 'w.zip'), 'vault.json', 'data'], { cwd: source });
    const bytes = Array.from(fs.readFileSync(path.join(source, 'w.zip')));
    const answer = await app.invoke('import_workspace', { __bytes: bytes }, { headers: { 'x-stamp': '2025-03-14-0931' } });
    assert.deepEqual(answer, { value: { backup: 'backups/before-import-2025-03-14-0931', files: 2, people: ['Ann'] } });
    assert.equal(fs.existsSync(path.join(data, 'invoices.json')), false);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(data, answer.value.backup, 'invoices.json'), 'utf8')), WORKSPACE);
    assert.equal(fs.readFileSync(path.join(data, 'data', 'shared.bin'), 'utf8'), 'sealed');
  } finally {
    fs.rmSync(source, { recursive: true, force: true });
  }
});
