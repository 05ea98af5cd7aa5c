// Screenshots of the Invoices, Clients, Documents and People lists of a firm with a few years of
// invoices, at the top and scrolled far down, light and dark, at two window sizes, for looking at:
// node tests/browser/lists_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';
import { workspace } from './lists_fixture.mjs';

const out = process.argv[2] || 'lists-shots';
fs.mkdirSync(out, { recursive: true });
const ws = workspace({ invoices: 2000, clients: 120, documents: 300 });
ws.persons = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, issuerId: 'iss0', name: `Person ${i + 1} Example`,
  position: i % 2 ? 'Software developer' : '', idNo: `190${String(i).padStart(7, '0')}`, city: 'Skopje', street: `${i + 3} Partizanska` }));
// The newest documents: receipts (their About is the payer) and a letter.
const today = new Date().toISOString().slice(0, 10);
ws.documents.push(...['Marko Ilievski', 'Elena Stojanovska-Trajkovska, on behalf of Northwind Trading Company'].map((payer, i) => ({
  id: `rcpt${i}`, issuerId: 'iss0', typeId: 'builtin:doc-receipt', language: 'en', title: 'RECEIPT', number: `R-${i + 1}/2026`, date: today,
  place: 'Skopje', status: 'final', fields: { payer, amount: 1200 + i, purpose: 'Rent for March', signerRole: 'Received by', signerName: 'Ana Example' },
  body: '', createdAt: `${today}T0${i}:00:00.000Z`, updatedAt: `${today}T0${i}:00:00.000Z` })),
{ id: 'letter0', issuerId: 'iss0', typeId: 'builtin:doc-letter', language: 'en', title: '', number: '', date: today, place: 'Skopje', status: 'draft',
  fields: { to: 'Ana Petrova\n1 Main St\nSkopje', subject: 'Hello' }, body: '', createdAt: `${today}T03:00:00.000Z`, updatedAt: `${today}T03:00:00.000Z` });
// Large amounts in the widest currencies, so a narrow window shows whether amounts stay whole.
ws.invoices[ws.invoices.length - 1].total = 6528.64;
ws.invoices[ws.invoices.length - 2].total = 1234567.89;

await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, storage: { 'ledgerwick.theme': theme },
    bridge: { answers: answers({ load_data: { value: JSON.stringify(ws) }, save_data: { value: null } }) },
  });
  for (const view of ['invoices', 'clients', 'documents', 'persons']) {
    await page.evaluate((v) => go(v), view);
    await page.waitForTimeout(150);
    await page.screenshot({ path: path.join(out, `${view}-${w}-${theme}.png`) });
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.6));
    await page.waitForTimeout(250);
    await page.screenshot({ path: path.join(out, `${view}-${w}-${theme}-scrolled.png`) });
  }
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
