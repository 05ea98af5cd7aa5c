// Saving and sending an invoice in the real app against a temporary data folder: the PDF lands
// in "Invoices" under its name and passes qpdf; Send reveals it, hands a "mailto:" link to the
// (recording) opener and stores the day of sending.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

const INVOICE = {
  id: 'i7', issuerId: 's', number: '2026/007', clientId: 'c1', client: { name: 'A$&B "Łódź"' },
  date: '2026-03-01', due: '2026-03-15', currency: 'EUR', taxRate: 20, status: 'issued', sentOn: '',
  items: [{ desc: 'Brand workshop', qty: 1, rate: 1200 }, { desc: 'Hosting', qty: 12, rate: 9.5 }],
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z',
};
const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', template: { id: 'builtin:classic' }, emailSubject: 'Invoice {number} for {client}' }],
  clients: [{ id: 'c1', name: 'A$&B "Łódź"', email: 'billing@example.com' }],
  invoices: [INVOICE], documents: [], persons: [], languages: [],
};
const PDF_NAME = 'Harbour & Pine - A$&B  Łódź  - 2026 007.pdf'; // each quote mark becomes a space of its own

let app, data;
before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-send-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
});
after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

const opened = () => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '')
  .split('\n').filter(Boolean).map((l) => JSON.parse(l));
const toastText = () => app.run(() => document.getElementById('toast').textContent);
// Clicks the control that matches the selector, as the user would (through the page's dispatcher).
const click = (selector) => app.run((sel) => {
  const el = document.querySelector(sel);
  if (!el) return false;
  el.click();
  return true;
}, selector);
const pdfFile = () => path.join(data, 'Invoices', PDF_NAME);
const stored = () => JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8')).invoices[0];

test('the PDF button of the list saves the invoice into "Invoices" under its name, reveals it, and the file passes qpdf', async () => {
  assert.equal(await app.run(() => S.memory), false);
  assert.equal(await click('#app [data-act="pdf"][data-id="i7"]'), true, 'the invoice list offers PDF');
  await waitFor(async () => (await toastText()) === 'PDF saved in the Invoices folder.', 20000, 'the PDF to be saved');
  const file = pdfFile();
  assert.deepEqual(fs.readdirSync(path.join(data, 'Invoices')), [PDF_NAME]);
  assert.match(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  assert.match(info, /^Title:\s+Invoice 2026\/007$/m);
  assert.match(info, /^Author:\s+Harbour & Pine$/m);
  const words = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
  assert.match(words, /Brand workshop/);
  assert.match(words, /Łódź/);
  assert.deepEqual(opened().at(-1), { op: 'reveal', target: fs.realpathSync(file) });
});

test('Send saves the PDF, hands a "mailto:" link to the opener, then records sentOn', async () => {
  const before = opened().length;
  const day = await app.run(() => InvoiceEngine.today());
  assert.equal(await click('#app [data-act="send"][data-id="i7"]'), true, 'the invoice list offers Send');
  await waitFor(async () => (await toastText()) === 'Email opened. Drag the PDF from the folder into it.', 20000, 'the mail to open');
  const records = opened().slice(before);
  assert.deepEqual(records.map((r) => r.op), ['reveal', 'uri']);
  const url = records[1].target;
  assert.match(url, /^mailto:billing@example\.com\?subject=/);
  const subject = decodeURIComponent(url.slice(url.indexOf('subject=') + 8, url.indexOf('&body=')));
  assert.equal(subject, 'Invoice 2026/007 for A$&B "Łódź"');
  assert.match(decodeURIComponent(url.slice(url.indexOf('&body=') + 6)), /for € 1 576\.80, due on Mar 15, 2026\.\r\n\r\nKind regards,\r\nHarbour & Pine$/);
  assert.equal(stored().sentOn, day);
  assert.equal(stored().updatedAt, INVOICE.updatedAt);
  assert.match(await app.run(() => document.querySelector('#app tr[data-id="i7"]').textContent), /Sent /);
});

test('the editor previews the draft as typed, and its Download PDF draws exactly that', async () => {
  assert.equal(await click('#app tr[data-act="open"][data-id="i7"]'), true);
  const svgText = () => app.run(() => Array.from(document.querySelectorAll('#ed-pv svg.paper text')).map((t) => t.textContent).join(' '));
  await waitFor(async () => /Brand/.test(await svgText()), 20000, 'the preview');
  assert.match(await app.run(() => document.querySelector('.ed-preview').textContent), /Design: Classic.*Live preview\. The PDF is drawn from exactly these pages\./s);
  await app.run(() => {
    const el = document.querySelector('#app input[data-k="desc"][data-i="0"]');
    el.value = 'Strategy sprint';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await waitFor(async () => /Strategy/.test(await svgText()), 20000, 'the preview to follow the typing');
  assert.doesNotMatch(await svgText(), /Brand/);
  assert.equal(await click('#app [data-act="pdf-draft"]'), true);
  await waitFor(async () => (await toastText()) === 'PDF saved in the Invoices folder.' &&
    /Strategy sprint/.test(execFileSync('pdftotext', [pdfFile(), '-'], { encoding: 'utf8' })), 20000, 'the PDF of the draft');
  assert.match(execFileSync('qpdf', ['--check', pdfFile()], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  // Unsaved changes are not mailed.
  assert.equal(await click('#app [data-act="send-draft"]'), true);
  assert.equal(await toastText(), 'Save the invoice first, then send it.');
});
