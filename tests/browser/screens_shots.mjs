// Screenshots of the tab strip with many tabs, a document editor with item lines, an issuer
// editor the signed-in person may not change, and the template studio with its side box, light
// and dark, at two window sizes, for looking at:
// node tests/browser/screens_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';

const out = process.argv[2] || 'screens-shots';
fs.mkdirSync(out, { recursive: true });

const Y = new Date().getFullYear();
const ws = {
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha Studio', city: 'Skopje', street: '1 Main St', currency: 'EUR', taxRate: 10, numberFormat: '{n}-{yyyy}',
    ids: [{ label: 'VAT', value: 'MK4030000000001' }], template: { id: 'builtin:modern', accent: '#2F8DE4' } }],
  clients: [{ id: 'c1', name: 'Northwind Trading Company', city: 'Bitola' }],
  invoices: Array.from({ length: 8 }, (_, i) => ({ id: `i${i}`, issuerId: 'a', clientId: 'c1', number: `${i + 1}-${Y}`, date: `${Y}-02-0${i + 1}`,
    status: 'issued', client: { name: 'Northwind Trading Company' }, items: [{ desc: 'Consulting and development', qty: 40, rate: 85 }] })),
  documents: [{ id: 'd1', issuerId: 'a', typeId: 'builtin:doc-quote', number: `Q-1/${Y}`, date: `${Y}-03-02`, status: 'draft', title: 'QUOTE',
    fields: {}, currency: 'EUR', taxRate: 10,
    items: [{ desc: 'Website redesign with a new catalogue and checkout', qty: 2, rate: 1500 }, { desc: 'Hosting, one year', qty: 1, rate: 240 }] }],
  persons: [], languages: [],
};
const rights = (...on) => Object.fromEntries(['deleteInvoices', 'editIssued', 'manageClients', 'manageIssuers', 'manageTemplates', 'manageMedia',
  'exportData', 'sendInvoices'].map((r) => [r, on.includes(r)]));
const ED = { id: 'p-00000000000e', name: 'Ed', role: 'editor', admin: false, canWrite: true, allIssuers: true, issuers: ['a'], mustChange: false,
  rights: rights('manageClients', 'sendInvoices', 'manageMedia') };

const settle = (page, ms = 400) => page.waitForTimeout(ms);

await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const shot = (page, name) => page.screenshot({ path: path.join(out, `${name}-${w}-${theme}.png`) });
  const base = { width: w, height: h, storage: { 'ledgerwick.theme': theme } };
  const page = await openPage(browser, server, { ...base, bridge: { answers: answers({ load_data: { value: JSON.stringify(ws) }, save_data: { value: null } }) } });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'builtin:doc-quote'));

  // Seven tabs, the last shown, then the first.
  await page.evaluate(() => { for (let i = 0; i < 5; i++) openInvoice(`i${i}`); openIssuer('a'); runAct('doc-open', 'd1'); });
  await page.waitForSelector('#doc-body');
  await settle(page, 1200);
  await shot(page, 'tabs-last');
  await page.keyboard.press('Control+Tab');
  await settle(page);
  await shot(page, 'tabs-first');

  // The document editor with its item lines in view.
  await page.evaluate(() => runAct('doc-open', 'd1'));
  await page.waitForSelector('#doc-body');
  await page.evaluate(() => document.querySelector('#app table.items').scrollIntoView({ block: 'center' }));
  await settle(page, 800);
  await shot(page, 'doc-items');

  // The studio and its side box.
  await page.evaluate(() => go('studio'));
  await page.waitForFunction(() => /\d+ of \d+/.test(document.getElementById('pv-pos')?.textContent || ''));
  await settle(page, 1200);
  await shot(page, 'studio');
  await page.evaluate(() => document.querySelector('.pv-side').scrollIntoView({ block: 'center' }));
  await settle(page);
  await shot(page, 'studio-side');
  if (page.errors.length) console.log(page.errors);
  await closePage(page);

  // An issuer editor for a person without the right to change issuers.
  const ro = await openPage(browser, server, { ...base, bridge: { answers: answers({ load_data: { value: JSON.stringify(ws) }, save_data: { value: null },
    vault_status: { value: { protected: true, people: [{ id: ED.id, name: 'Ed' }], lockMinutes: 15, plainLeftovers: false, signedIn: ED } } }) } });
  await ro.evaluate(() => openIssuer('a'));
  await ro.waitForSelector('.rights-note');
  await settle(ro, 1000);
  await shot(ro, 'issuer-readonly');
  await ro.click('#app [data-act="itab"][data-v="design"]');
  await settle(ro, 1000);
  await shot(ro, 'issuer-readonly-design');
  if (ro.errors.length) console.log(ro.errors);
  await closePage(ro);
});
