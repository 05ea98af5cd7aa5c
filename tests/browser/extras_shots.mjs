// Screenshots of the Extras section of the Account and data dialog (installed and not), light and
// dark, at two window sizes, for looking at: node tests/browser/extras_shots.mjs OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import { eachWindow, openPage, closePage } from './harness.mjs';

const out = process.argv[2] || 'extras-shots';
fs.mkdirSync(out, { recursive: true });
const MANIFEST = {
  format: 'ledgerwick-extras', name: 'Ledgerwick full package', background: { model: 'model.onnx' },
  templates: ['templates/a.zip', 'templates/b.zip'], samples: ['samples/a.png', 'samples/b.png', 'samples/c.png'],
};
const STATES = {
  installed: { installed: true, dir: '/home/me/Ledgerwick/extras', ai: true, manifest: MANIFEST },
  none: { installed: false, dir: '/home/me/Ledgerwick/extras', ai: false },
};
await eachWindow(async ({ browser, server, width: w, height: h, theme }) => {
  for (const [name, status] of Object.entries(STATES)) {
    const page = await openPage(browser, server, {
      width: w, height: h, storage: { 'ledgerwick.theme': theme },
      bridge: { answers: { data_path: { value: '/home/me/Ledgerwick/invoices.json' }, vault_status: { value: { protected: false, signedIn: null } },
        load_data: { value: '' }, list_templates: { value: [] }, extras_status: { value: status } } },
    });
    await page.evaluate(() => dataDialog());
    await page.locator('.dd-extras').scrollIntoViewIfNeeded();
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(out, `extras-${name}-${w}-${theme}.png`) });
    if (page.errors.length) console.log(page.errors);
    await closePage(page);
  }
});
