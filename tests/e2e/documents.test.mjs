// A quote in the real app against a temporary data folder: its PDF lands in "Documents" under
// its name, passes qpdf, carries its label as title, and its text shows title, number and items.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

const QUOTE = {
  id: 'q1', issuerId: 's', typeId: 'builtin:doc-quote', title: 'QUOTE', number: 'Q-4/2026', date: '2026-03-01', place: 'Skopje',
  status: 'final', currency: 'EUR', taxRate: 18, body: '<p>Thank you for your enquiry.</p>',
  fields: { client: { kind: 'client', ref: 'c1', snap: { name: 'Northwind Traders', city: 'Bitola' } }, validUntil: '2026-03-31', signerRole: 'Manager' },
  items: [{ desc: 'Brand workshop', qty: 1, rate: 1200, amount: 1200 }, { desc: 'Hosting, twelve months', qty: 12, rate: 9.5, amount: 114 }],
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z',
};
const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', city: 'Skopje', template: { id: 'builtin:classic' } }],
  clients: [{ id: 'c1', name: 'Northwind Traders', city: 'Bitola' }],
  invoices: [], documents: [QUOTE], persons: [], languages: [],
};
const PDF_NAME = 'QUOTE - Northwind Traders - Q-4 2026.pdf';

let app, data;
before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-docs-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded && S.templates.some((t) => t.id === 'builtin:doc-quote')), 20000, 'the page to load');
});
after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

const toastText = () => app.run(() => document.getElementById('toast').textContent);
const click = (selector) => app.run((sel) => {
  const el = document.querySelector(sel);
  if (!el) return false;
  el.click();
  return true;
}, selector);
const opened = () => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '')
  .split('\n').filter(Boolean).map((l) => JSON.parse(l));

test('the PDF button of the Documents page saves the quote into "Documents" and reveals it', async () => {
  await app.run(() => { location.hash = 'documents'; });
  await waitFor(async () => (await click('#app [data-act="doc-pdf"][data-id="q1"]')) === true, 10000, 'the Documents page');
  await waitFor(async () => (await toastText()) === 'PDF saved in the Documents folder.', 30000, 'the PDF to be saved');
  const file = path.join(data, 'Documents', PDF_NAME);
  assert.deepEqual(fs.readdirSync(path.join(data, 'Documents')), [PDF_NAME]);
  assert.equal(fs.existsSync(path.join(data, 'Invoices')), false);
  assert.match(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  assert.match(info, /^Title:\s+QUOTE No\. Q-4\/2026$/m);
  assert.match(info, /^Author:\s+Harbour & Pine$/m);
  const words = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  for (const re of [/Q U O T E|QUOTE/, /Q-4\/2026/, /Brand workshop/, /Hosting, twelve months/, /Northwind Traders/, /Thank you for your enquiry\./, /Total\s+€ 1 550\.52/]) {
    assert.match(words, re);
  }
  assert.deepEqual(opened().at(-1), { op: 'reveal', target: fs.realpathSync(file) });
  if (process.env.LEDGERWICK_KEEP_PDF) fs.copyFileSync(file, process.env.LEDGERWICK_KEEP_PDF);
});

test('the editor draws the quote as typed, and its Download PDF saves exactly that', async () => {
  assert.equal(await click('#app tr[data-act="doc-open"][data-id="q1"]'), true);
  const svgText = () => app.run(() => Array.from(document.querySelectorAll('#doc-pv svg.paper text')).map((t) => t.textContent).join(' '));
  await waitFor(async () => /Brand/.test(await svgText()), 20000, 'the preview');
  await app.run(() => {
    const el = document.querySelector('#app input[data-dk="desc"][data-di="0"]');
    el.value = 'Strategy sprint';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await waitFor(async () => /Strategy/.test(await svgText()), 20000, 'the preview to follow the typing');
  assert.equal(await click('#app [data-act="doc-pdf-draft"]'), true);
  const file = path.join(data, 'Documents', PDF_NAME);
  await waitFor(async () => (await toastText()) === 'PDF saved in the Documents folder.' &&
    /Strategy sprint/.test(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' })), 30000, 'the PDF of the draft');
  // The stored quote is unchanged until saved.
  const stored = JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8')).documents[0];
  assert.equal(stored.items[0].desc, 'Brand workshop');
});
