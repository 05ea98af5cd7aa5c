// Screenshots of the Media page, its details dialog and the picker, light and dark, at two
// window sizes, for looking at: node tests/browser/media_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage } from './harness.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

const out = process.argv[2] || 'media-shots';
fs.mkdirSync(out, { recursive: true });
const WS = {
  version: 2, clients: [], invoices: [], documents: [], persons: [], languages: [],
  issuers: [{ id: 'a', name: 'Harbour & Pine', logo: 'media:' + (1).toString(16).padStart(32, '0'), template: { id: 'builtin:classic' } },
    { id: 'b', name: 'Old Mill', logo: 'data:image/png;base64,' + png(4, 4).toString('base64') }],
};
const images = [
  image(1, svg(120, 60), { name: 'Harbour logo', tags: ['logo'], w: 120, h: 60 }),
  image(2, png(900, 600), { name: 'Signature <b>Anna</b>', tags: ['signature'], w: 900, h: 600, size: 420000 }),
  image(3, png(300, 300, (x, y) => [200, (x * y) & 255, 90]), { name: 'Stamp', tags: ['stamp', 'red'], w: 300, h: 300, private: true }),
  image(4, png(1600, 1000, (x, y) => [(x >> 3) & 255, 120, (y >> 2) & 255]), { name: 'Office photo with a long name that goes on', w: 1600, h: 1000, size: 2400000 }),
  image(5, svg(80, 80, '#C2410C'), { name: 'Badge', w: 80, h: 80 }),
];
await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, hash: 'media', storage: { 'ledgerwick.theme': theme },
    bridge: { answers: { data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: { protected: false, signedIn: null } },
      load_data: { value: JSON.stringify(WS) }, list_templates: { value: [] }, save_data: { value: null } } },
    init: fakeMedia, initArg: { images, canPrivate: true },
  });
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 5);
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, `media-${w}-${theme}.png`) });
  await page.click('.mcard [data-act="media-edit"][aria-label^="Details of Signature"]');
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, `details-${w}-${theme}.png`) });
  await page.keyboard.press('Escape');
  await page.evaluate(() => { pickMedia({ title: 'Logo for Harbour & Pine', current: 'media:' + (1).toString(16).padStart(32, '0'), none: true }); });
  await page.waitForFunction(() => document.querySelectorAll('#mp-grid img[src]').length === 5);
  await page.click('#mp-grid [data-mp-id$="4"]');
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, `picker-${w}-${theme}.png`) });
  await page.keyboard.press('Escape');
  await page.evaluate(() => openIssuer('a'));
  await page.waitForFunction(() => document.querySelector('#logo-box img[src]'));
  await page.screenshot({ path: path.join(out, `issuer-${w}-${theme}.png`) });
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
