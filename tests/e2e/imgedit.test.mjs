// The image editor in the real app: "Edit a copy" of a PNG on the Media page, crop it, add a
// text, "Save as new image": the new image is added with `from` naming the original, its card
// "… (edited)" appears, and the original's file is unchanged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';
import { png } from '../browser/media_fixtures.mjs';

const WORKSPACE = { version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [] };

test('Edit a copy of a PNG: crop, a text, Save as new image', async () => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-imgedit-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  const app = await launchApp(folder);
  const click = (css) => waitFor(() => app.run((s) => { const el = document.querySelector(s); if (!el) return false; el.click(); return true; }, css), 10000, css);
  const toast = () => app.run(() => document.getElementById('toast').textContent);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    await app.run(() => go('media'));
    await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="media-add"]')), 10000, 'the Media page');
    const bytes = png(320, 200, (x, y) => [x & 255, (y * 2) & 255, 90]);
    await app.run((b64) => {
      const bin = atob(b64);
      const b = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i);
      FILE_FIELDS.get('m-file')([new File([b], 'Banner.png', { type: 'image/png' })]);
    }, bytes.toString('base64'));
    await waitFor(async () => (await toast()) === '1 image added.', 20000, 'the image to be added');
    const lib0 = JSON.parse(fs.readFileSync(path.join(data, 'media', 'library.json'), 'utf8'));
    const orig = (Array.isArray(lib0) ? lib0 : lib0.images).find((r) => r.name === 'Banner');
    const origFile = path.join(data, 'media', `${orig.id}.png`);
    const before = fs.readFileSync(origFile);

    await click(`.mcard[data-media-card="${orig.id}"] .card-acts [data-act="media-open-editor"]`);
    await waitFor(() => app.run(() => !!(editorOpen && document.querySelector('dialog.imged[open]'))), 20000, 'the editor');
    assert.equal(await app.run(() => document.querySelector('dialog.imged h2').textContent), 'Edit Banner');

    // Crop the canvas to 200 × 120 from (40, 30).
    await click('dialog.imged [data-tool="crop"]');
    await waitFor(() => app.run(() => { const c = editorOpen.editor.crop; return !!(c && c.cropper && c.cropper.ready); }), 10000, 'the crop frame');
    await app.run(() => { editorOpen.editor.crop.cropper.setData({ x: 40, y: 30, width: 200, height: 120 }); });
    await click('dialog.imged [data-do="crop-apply"]');
    assert.deepEqual(await app.run(() => [editorOpen.editor.W, editorOpen.editor.H]), [200, 120]);

    // A text, typed over the new text's words.
    await app.run(() => {
      const e = editorOpen.editor;
      e.setTool('text');
      const r = e.stageEl.getBoundingClientRect();
      const x = r.left + e.pan.x + 20 * e.zoom, y = r.top + e.pan.y + 60 * e.zoom;
      e.stageEl.dispatchEvent(new PointerEvent('pointerdown', { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true }));
      window.dispatchEvent(new PointerEvent('pointerup', { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true }));
      const box = document.querySelector('dialog.imged .ie-textbox');
      box.value = 'Sale';
      box.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.deepEqual(await app.run(() => editorOpen.editor.layers.map((l) => [l.kind, l.name])), [['image', 'Banner'], ['text', 'Sale']]);
    assert.equal(await app.run(() => unsavedCount()), 1, 'the close guard counts the changed editor');

    await click('dialog.imged [data-do="save"]');
    await waitFor(async () => /^Saved as Banner \(edited\)\. Banner is unchanged\.$/.test(await toast()), 30000, 'the saved message');
    assert.equal(await app.run(() => !!document.querySelector('dialog.imged')), false);

    const lib = JSON.parse(fs.readFileSync(path.join(data, 'media', 'library.json'), 'utf8'));
    const made = (Array.isArray(lib) ? lib : lib.images).find((r) => r.name === 'Banner (edited)');
    assert.ok(made, JSON.stringify(lib));
    assert.deepEqual([made.from, made.w, made.h, made.ext], [orig.id, 200, 120, 'png']);
    await waitFor(() => app.run((id) => !!document.querySelector(`.mcard[data-media-card="${id}"]`), made.id), 10000, 'the new card');
    assert.equal(await app.run((id) => document.querySelector(`.mcard[data-media-card="${id}"] .mname`).textContent, made.id), 'Banner (edited)');
    assert.ok(fs.readFileSync(origFile).equals(before), 'the original file is unchanged');
  } finally {
    await app.quit();
  }
});

test('the app serves the image editor\'s licence texts in one file beside its libraries', async () => {
  const app = await launchApp(makeAppFolder());
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    const got = await app.runAsync(() => Promise.all(['imgedit-libs.LICENSE', 'pica.LICENSE'].map((p) =>
      fetch(p).then((r) => (r.ok ? r.text() : 'status ' + r.status), (e) => 'failed: ' + e.message))));
    assert.deepEqual([...got[0].matchAll(/^(Konva|Cropper\.js|pica) \d\S*$/gm)].map((m) => m[1]), ['Konva', 'Cropper.js', 'pica']);
    assert.doesNotMatch(got[1], /Permission is hereby granted/, 'the separate files are gone');
  } finally {
    await app.quit();
  }
});
