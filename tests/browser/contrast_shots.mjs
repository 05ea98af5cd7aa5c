// Screenshots of the screens whose colours, links and amounts matter most: the Invoices page with
// tiles of large sums in four currencies, an invoice editor, a delete confirmation, the Clients
// list, the Issuers page, a document editor, the Import dialog of a workspace and the Media page
// with dark images, light and dark, at two window sizes, for looking at:
// node tests/browser/contrast_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';
import { workspace } from './lists_fixture.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

const fflate = createRequire(import.meta.url)('fflate');
const out = process.argv[2] || 'contrast-shots';
fs.mkdirSync(out, { recursive: true });

const ws = workspace({ invoices: 48, clients: 3, documents: 3 });
const year = String(new Date().getFullYear());
ws.invoices.forEach((inv, i) => {
  inv.currency = ['EUR', 'GBP', 'USD', 'CHF'][i % 4];
  inv.total = [6945.14, 5486.25, 1234567.89, 88120.5][i % 4] + i;
  inv.date = `${year}-02-${String(1 + (i % 28)).padStart(2, '0')}`;
  if (inv.status === 'draft') inv.items = [{ desc: 'Turbines', qty: 1000, rate: 98765.43 }, { desc: 'Crane hire', qty: 12, rate: 450 }];
});
for (const d of ws.documents) d.items = [{ desc: 'Design work', qty: 1000, rate: 98765.43 }, { desc: 'Print run', qty: 3, rate: 8888888.88 }];
ws.issuers[0].logo = 'media:' + (1).toString(16).padStart(32, '0');
const images = [
  image(1, svg(120, 60, '#000000'), { name: 'Black logo', tags: ['logo'], w: 120, h: 60 }),
  image(2, png(300, 120, (x, y) => (Math.abs(y - 60 - Math.round(30 * Math.sin(x / 20))) < 4 ? [10, 10, 10] : [255, 255, 255])), { name: 'Signature', tags: ['signature'], w: 300, h: 120 }),
  image(3, svg(80, 80, '#1B2637'), { name: 'Navy badge', w: 80, h: 80 }),
];
const encrypted = Array.from(fflate.zipSync({ 'ledgerwick-export.json': fflate.strToU8('{}'),
  'vault.json': fflate.strToU8(JSON.stringify({ format: 'ledgerwick-vault', version: 1, people: [{ name: 'Ann' }] })), 'data/shared.bin': fflate.strToU8('x') }));

await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, storage: { 'ledgerwick.theme': theme },
    bridge: { answers: answers({ load_data: { value: JSON.stringify(ws) }, save_data: { value: null } }) },
    init: fakeMedia, initArg: { images, canPrivate: true },
  });
  const shot = async (name) => { await page.waitForTimeout(200); await page.screenshot({ path: path.join(out, `${name}-${w}-${theme}.png`) }); };
  await page.evaluate(() => go('invoices'));
  await shot('invoices');
  await page.evaluate(() => openInvoice(S.invoices.find((i) => i.status === 'draft').id));
  await page.waitForSelector('#inv-total');
  await shot('editor');
  await page.evaluate(() => document.getElementById('inv-total').scrollIntoView({ block: 'center' }));
  await shot('editor-totals');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('[data-act="del"]');
  await page.waitForSelector('#dlg[open] .btn.danger');
  await shot('delete');
  await page.keyboard.press('Escape');
  await page.evaluate(() => go('clients'));
  await shot('clients');
  await page.evaluate(() => go('issuers'));
  await shot('issuers');
  await page.evaluate(() => openDoc(S.documents[0].id));
  await page.waitForSelector('#doc-total');
  await shot('document');
  await page.evaluate(() => document.getElementById('doc-total').scrollIntoView({ block: 'center' }));
  await shot('document-totals');
  await page.evaluate(() => go('media'));
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 3);
  await shot('media');
  await page.click('.mcard [data-act="media-edit"][aria-label="Details of Signature"]');
  await page.waitForSelector('#dlg[open] .mbig img');
  await shot('media-details');
  await page.keyboard.press('Escape');
  await page.evaluate((b) => readImport(new File([Uint8Array.from(b)], 'w.zip')), encrypted);
  await page.waitForSelector('#im-go.danger');
  await shot('import');
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
