// Saving, revealing and mailing an invoice's PDF in the page with a scripted native side, and
// the "mailto:" link as the page's engine builds it in the browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const INVOICE = {
  id: 'i7', issuerId: 's', number: '7', clientId: 'c1', client: { name: 'A$&B' }, date: '2026-03-01', due: '2026-03-15',
  currency: 'EUR', taxRate: 0, items: [{ desc: 'Design work', qty: 2, rate: 150 }], status: 'issued', sentOn: '',
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z',
};
function workspace(clientEmail) {
  return {
    version: 2,
    issuers: [{ id: 's', name: 'Studio', template: { id: 'builtin:classic' }, emailSubject: '{client}: invoice {number} ($&)', emailBody: '' }],
    clients: [{ id: 'c1', name: 'A$&B', email: clientEmail }],
    invoices: [INVOICE], documents: [], persons: [], languages: [],
  };
}

async function sendPage(clientEmail, answers = {}) {
  const page = await openPage(browser, server, {
    bridge: {
      answers: {
        data_path: { value: '/d/invoices.json' }, vault_status: { value: { protected: false, signedIn: null } },
        load_data: { value: JSON.stringify(workspace(clientEmail)) }, list_templates: { value: [] },
        save_pdf: { value: 'Studio - A$&B - 7.pdf' }, show_pdf: { value: null }, open_mail: { value: null }, save_data: { value: null },
        ...answers,
      },
    },
  });
  assert.deepEqual(page.errors, []);
  return page;
}

// The commands sent, in order, with PDF bytes summed up.
const sent = (page) => page.evaluate(() => window.__fake.calls.filter((c) => !['data_path', 'vault_status', 'load_data', 'list_templates', 'media_list', 'extras_status'].includes(c.cmd))
  .map((c) => {
    const a = c.args && Array.isArray(c.args.bytes) ? { ...c.args, bytes: String.fromCharCode(...c.args.bytes.slice(0, 5)) } : c.args;
    return { cmd: c.cmd, args: a };
  }));
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const savedInvoice = (page) => page.evaluate(() => {
  const c = window.__fake.calls.filter((x) => x.cmd === 'save_data').at(-1);
  return c ? JSON.parse(c.args.json).invoices[0] : null;
});

test('Send: the PDF is saved and revealed, the mail program gets the link with the client as written, sentOn is recorded', async () => {
  const page = await sendPage('ab@example.com');
  const day = await page.evaluate(() => InvoiceEngine.today());
  await page.evaluate(() => sendInvoice(S.invoices[0]));
  const calls = await sent(page);
  assert.deepEqual(calls.map((c) => c.cmd), ['save_pdf', 'show_pdf', 'open_mail', 'save_data']);
  assert.deepEqual(calls[0].args, { filename: 'Studio - A$&B - 7.pdf', bytes: '%PDF-', folder: null });
  assert.deepEqual(calls[1].args, { filename: 'Studio - A$&B - 7.pdf', folder: null });
  const url = calls[2].args.url;
  assert.match(url, /^mailto:ab@example\.com\?subject=[^&]*&body=/);
  const subject = decodeURIComponent(url.slice(url.indexOf('subject=') + 8, url.indexOf('&body=')));
  assert.equal(subject, 'A$&B: invoice 7 ($&)');
  const body = decodeURIComponent(url.slice(url.indexOf('&body=') + 6));
  assert.equal(body, 'Hello,\r\n\r\nPlease find attached invoice 7 for € 300.00, due on Mar 15, 2026.\r\n\r\nKind regards,\r\nStudio');
  const stored = await savedInvoice(page);
  assert.equal(stored.sentOn, day);
  assert.equal(stored.updatedAt, INVOICE.updatedAt, 'sending is not an edit');
  assert.equal(await toastText(page), 'Email opened. Drag the PDF from the folder into it.');
  await closePage(page);
});

test('Send without an address opens an empty recipient and asks for it; a failed mail program records nothing', async () => {
  const page = await sendPage('');
  await page.evaluate(() => sendInvoice(S.invoices[0]));
  const calls = await sent(page);
  assert.match(calls.find((c) => c.cmd === 'open_mail').args.url, /^mailto:\?subject=/);
  assert.equal(await toastText(page), "Email opened. Add A$&B's address and drag the PDF into it.");
  await closePage(page);

  const failing = await sendPage('ab@example.com', { open_mail: { error: 'No application is registered for mailto links.' } });
  await failing.evaluate(() => sendInvoice(S.invoices[0]));
  assert.deepEqual((await sent(failing)).map((c) => c.cmd), ['save_pdf', 'show_pdf', 'open_mail']);
  assert.equal(await toastText(failing), 'No application is registered for mailto links.');
  assert.equal(await failing.evaluate(() => S.invoices[0].sentOn), '');
  await closePage(failing);
});

test('PDF: a failed save stops Send before the mail program; a failed reveal is ignored; memory mode says it cannot', async () => {
  const page = await sendPage('ab@example.com', { save_pdf: { error: 'Could not write /d/Invoices/x.pdf: Disk full' } });
  await page.evaluate(() => sendInvoice(S.invoices[0]));
  assert.deepEqual((await sent(page)).map((c) => c.cmd), ['save_pdf']);
  assert.equal(await toastText(page), 'Could not create the PDF: Could not write /d/Invoices/x.pdf: Disk full');
  await closePage(page);

  const hidden = await sendPage('ab@example.com', { show_pdf: { error: 'No file manager.' } });
  assert.equal(await hidden.evaluate(() => downloadPdf(S.invoices[0])), true);
  assert.equal(await toastText(hidden), 'PDF saved in the Invoices folder.');
  await closePage(hidden);

  const memory = await openPage(browser, server, { bridge: null });
  assert.equal(await memory.evaluate(() => downloadPdf({ number: '1', items: [] })), false);
  assert.equal(await toastText(memory), 'PDF download is not available in this view.');
  await memory.evaluate(() => sendInvoice({ number: '1', items: [] }));
  assert.equal(await toastText(memory), 'Sending is not available in this view.');
  await closePage(memory);
});

test('mailtoUrl in the page: CR LF line breaks, a readable "@", an empty recipient', async () => {
  const page = await openPage(browser, server, { bridge: null });
  const got = await page.evaluate(() => [
    InvoiceEngine.mailtoUrl('', 'Invoice 5 from A&B', 'Line one\nLine two\r\nLine three'),
    InvoiceEngine.mailtoUrl(' billing@example.com ', "O'Neil, Ltd", ''),
    InvoiceEngine.mailtoUrl('a@b.c?bcc=x@y.z', 'x', 'y'),
  ]);
  assert.deepEqual(got, [
    'mailto:?subject=Invoice%205%20from%20A%26B&body=Line%20one%0D%0ALine%20two%0D%0ALine%20three',
    "mailto:billing@example.com?subject=O'Neil,%20Ltd&body=",
    'mailto:a@b.c%3Fbcc%3Dx@y.z?subject=x&body=y',
  ]);
  await closePage(page);
});
