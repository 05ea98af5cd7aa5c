// Screenshots of the Export dialog of a protected folder and of the Import dialog of a readable
// copy and its summary, light and dark, at two window sizes, for looking at:
// node tests/browser/transfer_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';

const fflate = createRequire(import.meta.url)('fflate');
const out = process.argv[2] || 'transfer-shots';
fs.mkdirSync(out, { recursive: true });

const WORKSPACE = {
  version: 2, issuers: [{ id: 'a', name: 'Alpha', currency: 'USD' }], clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [{ id: 'i1', issuerId: 'a', number: '7', status: 'draft' }], documents: [], persons: [], languages: [],
};
const INCOMING = {
  version: 2, issuers: [{ id: 'b', name: 'Beta', currency: 'EUR' }], clients: [{ id: 'c1', name: 'Theirs' }, { id: 'c2', name: 'Contoso' }],
  invoices: [{ id: 'i2', issuerId: 'a', number: '7', status: 'draft' }], languages: [],
  documents: [{ id: 'd1', issuerId: 'b', typeId: 'builtin:doc-receipt', number: 'R-1/2025', date: '2025-03-01', status: 'final', fields: { payer: 'Ana Petrova' } }],
  persons: [{ id: 'p1', issuerId: 'b', name: 'Ana Petrova' }, { id: 'p2', issuerId: 'b', name: 'Marko Ilievski' }],
};
const ADMIN = { id: 'p-000000000001', name: 'Ann', role: 'admin', admin: true, canWrite: true, allIssuers: true, issuers: [], mustChange: false, rights: {} };
const VAULT = { protected: true, people: [{ id: ADMIN.id, name: ADMIN.name }], lockMinutes: 15, plainLeftovers: false, signedIn: ADMIN };
const TEMPLATE = fflate.zipSync({ 'template.json': fflate.strToU8(JSON.stringify({ name: 'Offer', entry: 'invoice.html' })), 'invoice.html': fflate.strToU8('<p>{{number}}</p>') });
const COPY = Array.from(fflate.zipSync({
  'ledgerwick-export.json': fflate.strToU8('{}'),
  'invoices.json': fflate.strToU8(JSON.stringify(INCOMING)),
  'templates/Sales Offer.zip': TEMPLATE,
  'templates/broken.zip': fflate.strToU8('nope'),
  'Invoices/A-1.pdf': fflate.strToU8('%PDF-1.7 one'),
  'Documents/R-1.pdf': fflate.strToU8('%PDF-1.7 receipt'),
}));

await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, storage: { 'ledgerwick.theme': theme },
    bridge: { answers: answers({ vault_status: { value: VAULT }, load_data: { value: JSON.stringify(WORKSPACE) }, save_data: { value: null }, export_data: { value: 'x.zip' },
      vault_people: { value: { people: [ADMIN], rights: [], status: VAULT } }, save_template: { value: null }, add_pdf: { value: true }, log_event: { value: null } }) },
  });
  await page.evaluate(() => exportDialog());
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(out, `export-${w}-${theme}.png`) });
  await page.evaluate((b) => readImport(new File([Uint8Array.from(b)], 'Ledgerwick readable copy 2025-03-14-0930.zip')), COPY);
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(out, `import-${w}-${theme}.png`) });
  await page.click('#im-go');
  await page.waitForFunction(() => /^Imported/.test(document.querySelector('#dlg h2')?.textContent || ''));
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(out, `imported-${w}-${theme}.png`) });
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
