// Screenshots of the Invoice designs page with its Build from blocks entry (the made-of-blocks
// kind shown, with one template of the user's own), and of the builder opened from it, light and
// dark, at two window sizes, for looking at: node tests/browser/builder_page_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { eachWindow, openPage, closePage, answers } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require('../../ui/templates.js');

const out = process.argv[2] || 'builder-page-shots';
fs.mkdirSync(out, { recursive: true });
const html = '<section class="blk b-title">{{upper.invoice}}</section>\n';
const MINE = Array.from(T.pack({ files: {
  'template.json': JSON.stringify({ name: 'Studio blocks', version: '1.3', entry: 'invoice.html', styles: ['style.css', 'custom.css'] }),
  'invoice.html': html, 'style.css': '', 'custom.css': '',
  'builder.json': JSON.stringify({ format: 1, project: { format: 1, nodes: [{ kind: 'title' }], rules: [] }, html, css: '' }),
} }, fflate));
const WS = { version: 2, issuers: [{ id: 'a', name: 'Harbour & Pine', city: 'Skopje', template: { id: 'tpl-mine' } }], clients: [], invoices: [], documents: [], persons: [], languages: [] };

function mine(bytes) {
  const lw = window.__LEDGERWICK__;
  const invoke = lw.invoke;
  lw.invoke = (cmd, args, opts) => (cmd === 'read_template' && args && args.id === 'tpl-mine' ? Promise.resolve(new Uint8Array(bytes).buffer) : invoke(cmd, args, opts));
}

await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  const page = await openPage(browser, server, {
    width: w, height: h, storage: { 'ledgerwick.theme': theme }, hash: 'templates',
    bridge: { answers: answers({ load_data: { value: JSON.stringify(WS) }, list_templates: { value: ['tpl-mine'] }, save_template: { value: null } }) },
    init: mine, initArg: MINE,
  });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'tpl-mine'));
  await page.click('[data-act="tpl-kind"][data-v="blocks"]');
  await page.waitForFunction(() => document.querySelector('[data-tthumb="tpl-mine"] .pv-page, [data-tthumb="tpl-mine"] img, [data-tthumb="tpl-mine"] svg'), null, { timeout: 10000 }).catch(() => console.log("no thumbnail"));
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(out, `designs-${w}-${theme}.png`) });
  await page.click('[data-act="tpl-build"]');
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, `builder-${w}-${theme}.png`) });
  if (page.errors.length) console.log(page.errors);
  await closePage(page);
});
