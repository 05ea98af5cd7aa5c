// The real app starts its page from the embedded assets and loads the workspace of a
// temporary data folder; a screenshot of the window shows the page's shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchApp, makeAppFolder, waitFor, buildDir, repoRoot } from './harness.mjs';
import { decodePng } from './png_read.mjs';

const { joinPage } = createRequire(import.meta.url)(path.join(repoRoot, 'scripts', 'join-page'));

test('the page starts from the embedded assets, loads a temporary data folder and shows its shell', async () => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-data-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify({
    version: 2,
    issuers: [{ id: 'a', name: 'Alpha Studio' }, { id: 'b', name: 'Beta Works' }],
    clients: [{ id: 'c1', name: 'Northwind' }],
    invoices: [{ id: 'i1', issuerId: 'a', number: '2025-001', date: '2025-03-01', client: { name: 'Northwind' }, items: [] }],
    documents: [], persons: [], languages: [],
  }, null, 2));
  const app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    const state = await app.run(() => ({
      url: location.href, memory: S.memory, loadError: S.loadError, dataPath: S.dataPath,
      issuers: S.issuers.map((i) => i.name), invoices: S.invoices.length, bridge: !!S.local,
      invoicesCount: document.querySelector('#nav a[data-sec="invoices"] .nav-count')?.textContent,
      scopes: [...document.querySelectorAll('#scope option')].map((o) => o.textContent),
      icons: typeof InvoiceIcons === 'object' && Object.keys(InvoiceIcons.paths).length,
      libs: [typeof PDFLib, typeof fontkit, typeof fflate, typeof InvoiceEngine, typeof InvoiceTemplates],
      title: document.title,
    }));
    assert.equal(state.url, 'app://localhost/index.html');
    assert.equal(state.memory, false, state.loadError);
    assert.equal(state.bridge, true);
    assert.equal(state.dataPath, path.join(fs.realpathSync(data), 'invoices.json'));
    assert.deepEqual(state.issuers, ['Alpha Studio', 'Beta Works']);
    assert.equal(state.invoicesCount, '1');
    assert.deepEqual(state.scopes, ['All issuers', 'Alpha Studio', 'Beta Works']);
    assert.equal(state.icons, 100);
    assert.deepEqual(state.libs, ['object', 'object', 'object', 'object', 'object']);
    assert.equal(state.title, 'Ledgerwick');

    // The window's page is the shell joined with ui/app/ as the sources stand; the parts
    // themselves are not shipped.
    const served = await app.runAsync(async () => {
      const page = await fetch('/index.html');
      const part = await fetch('/app/helpers.js');
      return { page: await page.text(), part: part.status };
    });
    assert.ok(served.page === joinPage(path.join(repoRoot, 'ui')).toString('utf8'), 'the embedded page is not the join of the sources');
    assert.equal(served.part, 404);

    // A screenshot shows the last painted frame: let the loaded screen reach the window first.
    await app.runAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))));
    const shot = path.join(buildDir, 'e2e-screens', 'page-shell.png');
    await app.screenshot(shot);
    const png = decodePng(fs.readFileSync(shot));
    const colours = await app.run(() => {
      const css = (v) => getComputedStyle(document.documentElement).getPropertyValue(v).trim().toLowerCase();
      const side = document.getElementById('side').getBoundingClientRect();
      return { surface: css('--surface'), bg: css('--bg'), sideRight: Math.round(side.right), dpr: window.devicePixelRatio };
    });
    const s = colours.dpr;
    assert.ok(png.width >= 1320 * s - 1, `screenshot ${png.width} wide`);
    // The sidebar's surface on the left, the page's background to the right of it.
    assert.equal(png.at(Math.round(150 * s), Math.round(880 * s)), colours.surface, 'sidebar');
    assert.equal(png.at(Math.round((colours.sideRight + 600) * s), Math.round(880 * s)), colours.bg, 'main area');
  } finally {
    await app.quit();
  }
});
