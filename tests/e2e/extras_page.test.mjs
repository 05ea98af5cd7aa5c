// The extras in the real app's page: a test package installed from the Account and data dialog;
// after a reload its template is listed as "extra:…" and draws, "Add the sample images" adds its
// two pictures tagged "sample", and the AI mask comes back from the real runtime.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { zipSync, strToU8 } from 'fflate';

import { launchApp, makeAppFolder, buildDir, reloadPage, waitFor } from './harness.mjs';
import { meanOfChannelsModel, runtime } from './extras_fixture.mjs';
import { png } from '../browser/media_fixtures.mjs';

const manifest = {
  format: 'ledgerwick-extras',
  name: 'Page test pack',
  background: {
    model: 'model.onnx', native: { 'linux-x64': 'lib/libonnxruntime.so.1' }, memoryMb: 1, size: 64,
    mean: [0, 0, 0], std: [1, 1, 1], activation: 'none',
  },
  templates: ['templates/Harbour.zip'],
  samples: ['samples/red.png', 'samples/blue.png'],
};

test('a package from the Account and data dialog: its template after a reload, its samples, the AI mask', async () => {
  const folder = makeAppFolder();
  const app = await launchApp(folder);
  const loaded = () => waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
  try {
    await loaded();
    const zip = zipSync({
      'extras.json': strToU8(JSON.stringify(manifest)),
      'model.onnx': meanOfChannelsModel(),
      'templates/Harbour.zip': fs.readFileSync(path.join(buildDir, 'assets', 'templates', 'modern.zip')),
      'samples/red.png': png(8, 6, () => [220, 30, 30]),
      'samples/blue.png': png(5, 5, () => [20, 40, 220]),
    });

    // Chosen in the dialog's file field, then confirmed.
    await app.run(() => dataDialog());
    assert.match(await app.run(() => document.querySelector('.dd-extras').textContent), /Install from a zip…/);
    await app.run((b64) => {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      const input = document.getElementById('extras-file');
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'page-pack.zip', { type: 'application/zip' }));
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }, Buffer.from(zip).toString('base64'));
    await waitFor(() => app.run(() => !!document.querySelector('#dlg [data-ask="ok"]')), 10000, 'the question');
    await app.run(() => document.querySelector('#dlg [data-ask="ok"]').click());
    await waitFor(() => app.run(() => !!(S.extras && S.extras.installed)), 20000, 'the install');
    assert.equal(await app.run(() => document.getElementById('toast').textContent),
      'Installed. Page test pack: AI background removal, 2 sample images, 1 extra template.');
    assert.equal(fs.readFileSync(path.join(folder, 'extras', 'extras.json'), 'utf8'), JSON.stringify(manifest));
    // The runtime is large: the test links it into the installed package instead of zipping it.
    fs.mkdirSync(path.join(folder, 'extras', 'lib'), { recursive: true });
    fs.symlinkSync(runtime, path.join(folder, 'extras', 'lib', 'libonnxruntime.so.1'));

    // After a reload the template is in the library and draws.
    await reloadPage(app);
    await loaded();
    const drawn = await app.runAsync(async () => {
      const t = S.templates.find((x) => x.id.startsWith('extra:'));
      const iss = { id: 'x', name: 'Harbour & Pine', template: { id: t.id } };
      const res = await renderInvoice({ number: '7', client: { name: 'C' }, items: [{ desc: 'Work', qty: 1, rate: 5 }] }, iss);
      return { id: t.id, builtin: t.builtin, stamp: t.stamp, errors: res.errors, pages: res.pages.length, problems: S.templateProblems };
    });
    assert.deepEqual(drawn, { id: 'extra:Harbour', builtin: true, stamp: 'extra', errors: [], pages: 1, problems: [] });

    // The samples, from the Media page's empty state.
    await app.run(() => go('media'));
    await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="media-samples"]')), 10000, 'the samples offer');
    await app.run(() => document.querySelector('#app [data-act="media-samples"]').click());
    await waitFor(() => app.run(() => !!(S.media && S.media.images && S.media.images.length === 2)), 20000, 'two images');
    const images = await app.run(() => S.media.images.map((m) => [m.name, m.tags, m.w, m.h]).sort());
    assert.deepEqual(images, [['blue', ['sample'], 5, 5], ['red', ['sample'], 8, 6]]);

    // The AI mask from the real runtime: the left half white, the right half black.
    const mask = await app.runAsync(async () => {
      const ready = PLUG.aiReady();
      const c = document.createElement('canvas');
      c.width = 128;
      c.height = 32;
      const g = c.getContext('2d');
      g.fillStyle = '#000';
      g.fillRect(0, 0, 128, 32);
      g.fillStyle = '#fff';
      g.fillRect(0, 0, 64, 32);
      const m = await PLUG.aiMask(c);
      const row = m.getContext('2d').getImageData(0, 10, m.width, 1).data;
      return { ok: ready.ok, size: [m.width, m.height], left: row[0], right: row[(m.width - 1) * 4], alpha: row[3] };
    });
    assert.deepEqual(mask, { ok: true, size: [64, 64], left: 255, right: 0, alpha: 255 });
  } finally {
    await app.quit();
  }
});
