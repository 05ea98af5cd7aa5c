// The AI background removal in the real app, with an extras package beside the app whose model
// is the mean of the colour channels (a white subject on black is found): the image editor's
// "Find the subject", lifted onto its own layer and saved as a new image, and the Media page's
// "Remove backgrounds…" over two images, one of them without a subject. The saved files are
// read back from the data folder and their transparency checked.
//
// With LEDGERWICK_SHOTS=DIR the screens are kept as PNGs at 1320 × 900 and 820 × 600, light
// and dark, for looking at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeAppFolder, waitFor } from './harness.mjs';
import { meanModelBackground, placeExtras } from './extras_fixture.mjs';
import { decodePng } from './png_read.mjs';
import { png } from '../browser/media_fixtures.mjs';

const WORKSPACE = { version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [] };
const shots = process.env.LEDGERWICK_SHOTS;

// A white disc on black.
const disc = (cx, cy, r) => (x, y) => ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r ? [255, 255, 255] : [0, 0, 0]);

let app;
let data;

const click = (css) => waitFor(() => app.run((s) => {
  const el = document.querySelector(s);
  if (!el || el.disabled) return false;
  el.click();
  return true;
}, css), 10000, css);
const toast = () => app.run(() => document.getElementById('toast').textContent);

function library() {
  const lib = JSON.parse(fs.readFileSync(path.join(data, 'media', 'library.json'), 'utf8'));
  return Array.isArray(lib) ? lib : lib.images;
}
const stored = (record) => decodePng(fs.readFileSync(path.join(data, 'media', `${record.id}.${record.ext}`)));

async function addImages(files) {
  await app.run((list) => {
    FILE_FIELDS.get('m-file')(list.map(([name, b64]) => {
      const bin = atob(b64);
      const b = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i);
      return new File([b], name, { type: 'image/png' });
    }));
  }, files.map(([name, bytes]) => [name, bytes.toString('base64')]));
  const want = files.length === 1 ? '1 image added.' : `${files.length} images added.`;
  await waitFor(async () => (await toast()) === want, 20000, want);
}

// Keeps the window as it is now at both sizes, light and dark, then goes back to 1320 × 900.
async function keepScreens(name) {
  if (!shots) return;
  const settle = () => app.runAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));
  for (const [w, h] of [[1320, 900], [820, 600]]) {
    await app.command('POST', '/window/rect', { width: w, height: h });
    // The rectangle is the window's outside: make its inside the size wanted.
    const inner = await app.run(() => [window.innerWidth, window.innerHeight]);
    if (inner[0] !== w || inner[1] !== h) await app.command('POST', '/window/rect', { width: 2 * w - inner[0], height: 2 * h - inner[1] });
    for (const theme of ['light', 'dark']) {
      await app.run((t) => setTheme(t, false), theme);
      await settle();
      await app.screenshot(path.join(shots, `${name}-${w}-${theme}.png`));
    }
  }
  await app.run(() => setTheme(readTheme(), false));
  await app.command('POST', '/window/rect', { width: 1320, height: 900 });
  await settle();
}

before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bg-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  placeExtras(folder, { format: 'ledgerwick-extras', name: 'Mask pack', background: { ...meanModelBackground, memoryMb: 1536 } });
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
  assert.deepEqual(await app.run(() => PLUG.aiReady()), {
    ok: true,
    label: 'The AI model finds the subject and removes the rest. It runs on this computer. While it works it needs about 1.5 GB of free memory.',
  });
  await app.run(() => go('media'));
  await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="media-add"]')), 10000, 'the Media page');
});

after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

describe('AI background removal', () => {
  test('the image editor finds the subject, lifts it onto its own layer and saves it without its background', async () => {
    await addImages([['Badge.png', png(240, 160, disc(120, 80, 50))]]);
    const orig = library().find((r) => r.name === 'Badge');
    await click(`.mcard[data-media-card="${orig.id}"] .card-acts [data-act="media-open-editor"]`);
    await waitFor(() => app.run(() => !!(editorOpen && document.querySelector('dialog.imged[open]'))), 20000, 'the editor');
    await app.run(() => {
      const e = editorOpen.editor;
      if (!e.selLayer) e.select(e.layers[0]);
      e.setTool('bg');
    });

    // The AI offer, with the extras' label, instead of the note about the full package.
    const panel = await app.run(() => document.querySelector('dialog.imged .ie-panel').textContent);
    assert.match(panel, /The AI model finds the subject and removes the rest\. It runs on this computer\./);
    assert.doesNotMatch(panel, /The full package of Ledgerwick adds an AI model/);
    await keepScreens('bg-editor-offer');

    await click('dialog.imged [data-do="find"]');
    await waitFor(() => app.run(() => { const e = editorOpen.editor; return !e.busyOn && !!(e.selLayer && e.selLayer.sub); }), 30000, 'the subject');
    const subject = await app.run(() => {
      const l = editorOpen.editor.selLayer;
      const m = l.sub.mask;
      const at = (x, y) => m.a[Math.floor(y * m.h) * m.w + Math.floor(x * m.w)];
      const g = l.work.getContext('2d').getImageData(0, 0, l.work.width, l.work.height).data;
      const alpha = (x, y) => g[(y * l.work.width + x) * 4 + 3];
      return {
        from: l.sub.look.from, bg: l.sub.look.bg, mask: [m.w, m.h],
        centre: at(0.5, 0.5), corners: [at(0.02, 0.02), at(0.98, 0.98)],
        pixels: [alpha(120, 80), alpha(3, 3), alpha(236, 156)],
        heading: document.querySelector('dialog.imged h3').textContent,
      };
    });
    assert.deepEqual(subject, {
      from: 'ai', bg: 'remove', mask: [240, 160], centre: 255, corners: [0, 0], pixels: [255, 0, 0],
      heading: 'Subject and background: Badge',
    });
    await keepScreens('bg-editor-subject');

    // Its own layer: the subject above the background, then the background hidden.
    await click('dialog.imged [data-do="lift"]');
    await waitFor(() => app.run(() => !editorOpen.editor.busyOn && editorOpen.editor.layers.length === 2), 30000, 'the lifted layers');
    assert.deepEqual(await app.run(() => editorOpen.editor.layers.map((l) => [l.kind, l.name, !!l.sub])),
      [['image', 'Badge (background)', false], ['image', 'Badge (subject)', true]]);
    await app.run(() => { const e = editorOpen.editor; e.command('hide', { dataset: { id: String(e.layers[0].id) } }); });
    assert.equal(await app.run(() => editorOpen.editor.layers[0].visible), false);

    await click('dialog.imged [data-do="save"]');
    await waitFor(async () => (await toast()) === 'Saved as Badge (edited). Badge is unchanged.', 30000, 'the saved message');
    const made = library().find((r) => r.name === 'Badge (edited)');
    assert.ok(made, JSON.stringify(library()));
    assert.deepEqual([made.from, made.w, made.h, made.ext], [orig.id, 240, 160, 'png']);
    const saved = stored(made);
    assert.deepEqual([saved.width, saved.height], [240, 160]);
    assert.deepEqual(saved.rgba(120, 80), [255, 255, 255, 255], 'the subject is kept');
    for (const [x, y] of [[0, 0], [239, 0], [0, 159], [239, 159], [40, 80], [200, 80]])
      assert.equal(saved.rgba(x, y)[3], 0, `transparent at ${x}, ${y}`);
    assert.deepEqual(stored(orig).rgba(0, 0), [0, 0, 0, 255], 'the original keeps its background');
  });

  test('Remove backgrounds… makes a new image without its background and names the one with no subject', async () => {
    await addImages([['Sun.png', png(300, 200, disc(100, 100, 60))], ['Night.png', png(120, 80, () => [0, 0, 0])]]);
    const sun = library().find((r) => r.name === 'Sun');
    const night = library().find((r) => r.name === 'Night');
    const count = library().length;

    await click('#app [data-act="media-batch-bg"]');
    await waitFor(() => app.run(() => !!document.querySelector('#dlg .bb-form')), 10000, 'the choosing dialog');
    assert.equal(await app.run(() => document.querySelector('#dlg [data-bb="go"]').disabled), true);
    for (const id of [sun.id, night.id]) await click(`#dlg [data-bb-id="${id}"]`);
    const chosen = await app.run(() => ({
      go: document.querySelector('#dlg [data-bb="go"]').textContent,
      on: [...document.querySelectorAll('#dlg .mpick-tile.on .mname')].map((s) => s.textContent).sort(),
      trim: document.getElementById('bb-trim').checked,
    }));
    assert.deepEqual(chosen, { go: 'Remove 2 backgrounds', on: ['Night', 'Sun'], trim: true });
    await keepScreens('bg-batch-choose');

    await click('#dlg [data-bb="go"]');
    await waitFor(() => app.run(() => !!document.querySelector('#dlg .bb-done')), 60000, 'the last dialog');
    const done = await app.run(() => ({
      head: document.querySelector('#dlg .bb-done h2').textContent,
      text: [...document.querySelectorAll('#dlg .bb-done p')].map((p) => p.textContent),
      failed: [...document.querySelectorAll('#dlg .bb-done li')].map((li) => li.textContent),
    }));
    assert.deepEqual(done, {
      head: 'One background removed',
      text: ['The new images are in the library, named \u201c\u2026 (no background)\u201d. The originals are unchanged.', 'One image could not be done:'],
      failed: ['Night: the model found no subject in it'],
    });
    await keepScreens('bg-batch-done');
    await click('#dlg [data-act="dlg-cancel"]');

    const lib = library();
    assert.equal(lib.length, count + 1);
    const made = lib.find((r) => r.name === 'Sun (no background)');
    assert.ok(made, JSON.stringify(lib));
    assert.deepEqual([made.from, made.ext], [sun.id, 'png']);
    await waitFor(() => app.run((id) => !!document.querySelector(`.mcard[data-media-card="${id}"]`), made.id), 10000, 'the new card');

    // Trimmed to the disc (its edge softened by the model's 64 × 64 mask), its corners clear.
    const out = stored(made);
    assert.deepEqual([made.w, made.h], [out.width, out.height]);
    assert.ok(out.width >= 120 && out.width <= 136 && out.height >= 120 && out.height <= 136, `${out.width} × ${out.height}`);
    const cx = out.width >> 1, cy = out.height >> 1;
    assert.deepEqual(out.rgba(cx, cy), [255, 255, 255, 255], 'the subject is kept');
    for (const [x, y] of [[0, 0], [out.width - 1, 0], [0, out.height - 1], [out.width - 1, out.height - 1]])
      assert.equal(out.rgba(x, y)[3], 0, `transparent at ${x}, ${y}`);
    assert.deepEqual(stored(sun).rgba(0, 0), [0, 0, 0, 255], 'the original keeps its background');
  });
});
