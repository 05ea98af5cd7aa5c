// Screenshots of the image editor, light and dark, at two window sizes, for looking at:
// node tests/browser/imgedit_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage } from './harness.mjs';
import { png, image, fakeMedia } from './media_fixtures.mjs';

const out = process.argv[2] || 'imgedit-shots';
fs.mkdirSync(out, { recursive: true });
const WS = { version: 2, clients: [], invoices: [], documents: [], persons: [], languages: [], issuers: [] };
const images = [
  image(1, png(900, 600, (x, y) => [(x >> 2) & 255, 140, (y >> 1) & 255]), { name: 'Office photo', w: 900, h: 600, size: 420000 }),
];
await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, hash: 'media', storage: { 'ledgerwick.theme': theme },
    bridge: { answers: { data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: { protected: false, signedIn: null } },
      load_data: { value: JSON.stringify(WS) }, list_templates: { value: [] }, save_data: { value: null } } },
    init: fakeMedia, initArg: { images, canPrivate: false },
  });
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 1);
  await page.screenshot({ path: path.join(out, `media-${w}-${theme}.png`) });
  await page.click('.card-acts [data-act="media-open-editor"]');
  await page.waitForSelector('dialog.imged[open]');
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, `editor-${w}-${theme}.png`) });
  await page.click('[data-tool="text"]');
  const box = await page.$eval('.ie-stage', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 3, y: r.top + r.height / 3 }; });
  await page.mouse.click(box.x, box.y);
  await page.keyboard.type('Spring sale');
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(out, `editor-text-${w}-${theme}.png`) });
  await page.click('[data-tool="crop"]');
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(out, `editor-crop-${w}-${theme}.png`) });
  await page.click('[data-do="crop-cancel"]');
  await page.click('.ie-layer[data-layer="canvas"]');
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(out, `editor-canvas-${w}-${theme}.png`) });
  await page.$eval('[data-f="bgc"]', (el) => { el.value = '#d92d20'; el.dispatchEvent(new Event('change', { bubbles: true })); });
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(out, `editor-canvas-colour-${w}-${theme}.png`) });
  await page.click('[data-do="undo"]');
  await page.click('.ie-list .ie-layer:nth-child(2)');
  await page.click('[data-tool="bg"]');
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(out, `editor-bg-${w}-${theme}.png`) });
  await page.evaluate(() => { const e = editorOpen.editor; e.colour = [0, 140, 0]; e.tol = 40; e.edges = false; });
  await page.click('[data-do="remove-colour"]');
  await page.waitForFunction(() => !editorOpen.editor.busyOn);
  await page.click('[data-do="use-outline"]');
  await page.waitForFunction(() => editorOpen.editor.selLayer && editorOpen.editor.selLayer.sub);
  await page.evaluate(() => { const el = document.querySelector('[data-f="lk-shadow"]'); el.value = '20'; el.dispatchEvent(new Event('change', { bubbles: true })); });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, `editor-subject-${w}-${theme}.png`) });
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
