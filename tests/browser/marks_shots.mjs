// Screenshots of the document editor's signature section with spots on the preview, and of the
// signature pad, light and dark, at two window sizes, for looking at:
// node tests/browser/marks_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

const out = process.argv[2] || 'marks-shots';
fs.mkdirSync(out, { recursive: true });
const hex = (n) => n.toString(16).padStart(32, '0');
const WS = {
  version: 2, clients: [{ id: 'c1', name: 'Northwind Traders', city: 'Bitola' }], invoices: [], persons: [], languages: [],
  issuers: [{ id: 'a', name: 'Harbour & Pine', city: 'Skopje', template: { id: 'builtin:classic' } }],
  documents: [{ id: 'q1', issuerId: 'a', typeId: 'builtin:doc-quote', title: 'QUOTE', number: 'Q-4/2026', date: '2026-03-01', place: 'Skopje',
    status: 'draft', currency: 'EUR', taxRate: 18, body: '<p>Thank you for your enquiry.</p>',
    fields: { client: { kind: 'client', ref: 'c1', snap: { name: 'Northwind Traders', city: 'Bitola' } } },
    items: [{ desc: 'Brand workshop', qty: 1, rate: 1200, amount: 1200 }],
    marks: [
      { id: 'm1', kind: 'signature', page: 0, x: 385.28, y: 651.89, w: 150, h: 50, src: '' },
      { id: 'm2', kind: 'stamp', page: 0, x: 277.28, y: 631.89, w: 96, h: 96, src: 'media:' + hex(1) },
    ] }],
};
const images = [image(1, svg(96, 96, '#C2410C'), { name: 'Round stamp', w: 96, h: 96 }), image(2, png(200, 60), { name: 'Signature', w: 200, h: 60 })];
await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, storage: { 'ledgerwick.theme': theme },
    bridge: { answers: answers({ load_data: { value: JSON.stringify(WS) }, save_data: { value: null } }) },
    init: fakeMedia, initArg: { images, canPrivate: true },
  });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'builtin:doc-quote'));
  await page.evaluate(() => openDoc('q1'));
  await page.waitForFunction(() => document.querySelector('#doc-pv .dmark.filled img[src]'), null, { timeout: 15000 });
  await page.evaluate(() => document.querySelector('.mk-sec').scrollIntoView({ block: 'center' }));
  await page.evaluate(() => document.querySelector('#doc-pv .dmark[data-mark="m1"]').classList.add('on'));
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(out, `editor-${w}-${theme}.png`) });
  await page.click('[data-act="doc-mark-draw"][data-id="m1"]');
  await page.waitForSelector('#sig-pad');
  const pb = await page.locator('#sig-pad').boundingBox();
  await page.mouse.move(pb.x + 40, pb.y + 140);
  await page.mouse.down();
  for (let i = 0; i <= 60; i++) {
    const t = i / 60;
    await page.mouse.move(pb.x + 40 + t * (pb.width - 120), pb.y + 120 - Math.sin(t * 12) * 40 * (1 - t / 2));
  }
  await page.mouse.up();
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(out, `pad-${w}-${theme}.png`) });
  await page.click('#sig-use');
  await page.waitForTimeout(300);
  await page.evaluate(() => document.querySelector('#doc-pv .dmark[data-mark="m1"]').scrollIntoView({ block: 'center' }));
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(out, `signed-${w}-${theme}.png`) });
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
