// Languages in the real app: adding the shipped Macedonian pack, an invoice in it saved as PDF
// with its words and dates, the pack exported into "Templates", and an unsaved translation
// holding the window's close.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor, repoRoot } from './harness.mjs';

const INVOICE = {
  id: 'i1', issuerId: 's', number: '7-2026', date: '2026-09-28', due: '2026-10-12', currency: 'EUR', taxRate: 0, status: 'issued',
  client: { name: 'Northwind Traders', city: 'Bitola' }, items: [{ desc: 'Консултации', qty: 2, rate: 100 }], language: 'mk',
  subtotal: 200, tax: 0, total: 200, createdAt: '2026-09-28T10:00:00.000Z', updatedAt: '2026-09-28T10:00:00.000Z',
};
const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', city: 'Skopje', template: { id: 'builtin:classic' } }],
  clients: [], invoices: [INVOICE], documents: [], persons: [], languages: [],
};
const MK_TEXT = fs.readFileSync(path.join(repoRoot, 'languages', 'mk.json'), 'utf8');

let app, data;
before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-langs-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded && S.readyPacks.length === 1), 20000, 'the page to load');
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
const toastIs = (text, what) => waitFor(async () => (await toastText()) === text, 30000, what);

test('Macedonian added from the shipped pack: an invoice in it prints its words and dates', async () => {
  await app.run(() => { location.hash = 'languages'; });
  await waitFor(async () => /Македонски/.test(await app.run(() => document.querySelector('.lang-missing')?.textContent || '')), 10000, 'the note');
  assert.equal(await click('.lang-missing [data-act="lang-add"][data-id="mk"]'), true);
  await toastIs('Added Македонски.', 'the pack to be added');
  const stored = JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8'));
  assert.equal(JSON.stringify(stored.languages[0], null, 2) + '\n', MK_TEXT);

  await app.run(() => { location.hash = 'invoices'; });
  await waitFor(async () => (await click('#app [data-act="pdf"][data-id="i1"]')) === true, 10000, 'the invoice list');
  await toastIs('PDF saved in the Invoices folder.', 'the PDF to be saved');
  const dir = path.join(data, 'Invoices');
  const [name] = fs.readdirSync(dir);
  const text = execFileSync('pdftotext', ['-layout', path.join(dir, name), '-'], { encoding: 'utf8' });
  assert.match(text, /ФАКТУРА/);
  assert.match(text, /28\.09\.2026/);
  assert.match(text, /12\.10\.2026/);
  assert.match(text, /Консултации/);
  assert.doesNotMatch(text, /\bInvoice\b|September/);
  if (process.env.LEDGERWICK_KEEP_PDF) fs.copyFileSync(path.join(dir, name), process.env.LEDGERWICK_KEEP_PDF);
});

test('Export writes "Templates/Macedonian (mk).json"', async () => {
  await app.run(() => { location.hash = 'languages'; });
  await waitFor(async () => (await click('#app [data-act="lang-export"][data-id="mk"]')) === true, 10000, 'the Languages page');
  await toastIs('Exported Macedonian (mk).json to the Templates folder.', 'the export');
  assert.equal(fs.readFileSync(path.join(data, 'Templates', 'Macedonian (mk).json'), 'utf8'), MK_TEXT);
});

test('closing the window with an unsaved translation asks first', async () => {
  assert.equal(await click('#app [data-act="lang-edit"][data-id="mk"]'), true);
  await waitFor(() => app.run(() => !!document.querySelector('[data-lt="words.invoice"]')), 10000, 'the translation page');
  await app.run(() => {
    const el = document.querySelector('[data-lt="words.invoice"]');
    el.value = 'Сметка';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.deepEqual(await app.invoke('__test_request_close', { delay: 0 }), { value: null });
  await waitFor(() => app.run(() => document.querySelector('#dlg[open] h2')?.textContent === 'Close Ledgerwick?'), 10000, 'the question');
  assert.equal(await app.alive(), true);
  assert.equal(await click('#dlg [data-ask="cancel"]'), true);
  assert.equal(await app.run(() => S.view), 'language');
  assert.equal(await app.alive(), true);
});
