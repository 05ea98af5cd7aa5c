// The media library in the real app: a large PNG photo and an SVG added on the Media page land
// in "media/library.json" with their pixel sizes; the photo's card gets a 400-pixel thumbnail
// stored beside it and the SVG none; the photo picked as an issuer's logo is drawn into a
// saved invoice's PDF; deleting the unused SVG keeps a copy in "backups/media".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';
import { png, svg } from '../browser/media_fixtures.mjs';

// A "photo": 900 × 600 pixels of seeded noise over a gradient, which no compressor shrinks much.
function photo() {
  let s = 12345;
  const rnd = () => { s = (s * 1103515245 + 12345) >>> 0; return s >>> 24; };
  return png(900, 600, (x, y) => [(x / 4 + rnd() / 3) & 255, (y / 3 + rnd() / 3) & 255, (rnd() + x + y) & 255]);
}

// The pixel size of a PNG or WebP file's first picture, and its kind.
function pictureSize(b) {
  if (b.subarray(1, 4).toString('latin1') === 'PNG') return { kind: 'png', w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
  if (b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP') {
    const chunk = b.subarray(12, 16).toString('latin1');
    if (chunk === 'VP8X') return { kind: 'webp', w: 1 + b.readUIntLE(24, 3), h: 1 + b.readUIntLE(27, 3) };
    if (chunk === 'VP8L') { const v = b.readUInt32LE(21); return { kind: 'webp', w: 1 + (v & 0x3fff), h: 1 + ((v >> 14) & 0x3fff) }; }
    return { kind: 'webp', w: b.readUInt16LE(26) & 0x3fff, h: b.readUInt16LE(28) & 0x3fff };
  }
  return { kind: 'other', w: 0, h: 0 };
}

const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', template: { id: 'builtin:classic' } }],
  clients: [{ id: 'c1', name: 'Northwind', email: 'ap@northwind.test' }],
  invoices: [], documents: [], persons: [], languages: [],
};

test('photo and SVG on the Media page, the photo as a logo in a PDF, the unused SVG deleted into the backups', async (t) => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-media-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  const app = await launchApp(folder);
  const click = (css) => waitFor(() => app.run((s) => { const el = document.querySelector(s); if (!el) return false; el.click(); return true; }, css), 10000, css);
  const toast = () => app.run(() => document.getElementById('toast').textContent);
  const untilToast = (text) => waitFor(async () => (await toast()) === text, 20000, `the message "${text}"`);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    await app.run(() => go('media'));
    await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="media-add"]')), 10000, 'the Media page');

    // The photo through the page's file field, the SVG dropped on the page.
    const photoBytes = photo();
    assert.ok(photoBytes.length > 1000000, `${photoBytes.length} bytes`);
    await app.run((b64) => {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      FILE_FIELDS.get('m-file')([new File([bytes], 'Harbour_photo.png', { type: 'image/png' })]);
    }, photoBytes.toString('base64'));
    await untilToast('1 image added.');
    await app.run((text) => {
      const dt = new DataTransfer();
      dt.items.add(new File([text], 'badge.svg', { type: 'image/svg+xml' }));
      $('app').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, svg(120, 60).toString('utf8'));
    await untilToast('1 image added.');
    await waitFor(() => app.run(() => S.media && S.media.images.length === 2), 10000, 'two images listed');

    const lib = JSON.parse(fs.readFileSync(path.join(data, 'media', 'library.json'), 'utf8'));
    const list = Array.isArray(lib) ? lib : lib.images;
    const byName = new Map(list.map((r) => [r.name, r]));
    const ph = byName.get('Harbour photo');
    const badge = byName.get('badge');
    assert.ok(ph && badge, JSON.stringify(list));
    assert.deepEqual([ph.w, ph.h, ph.ext], [900, 600, 'png']);
    assert.deepEqual([badge.w, badge.h, badge.ext], [120, 60, 'svg']);

    // The photo's card shows a thumbnail of its own, stored once; the SVG has none.
    const thumbFile = path.join(data, 'media', 'thumbs', `${ph.id}.thumb`);
    await waitFor(() => fs.existsSync(thumbFile), 20000, 'the stored thumbnail');
    await waitFor(() => app.run((id) => {
      const img = document.querySelector(`.mcard img[data-media="${id}"]`);
      return !!img && img.complete && img.naturalWidth > 0 && img.src === thumbUrls.get(id);
    }, ph.id), 10000, 'the card to show the thumbnail');
    const size = pictureSize(fs.readFileSync(thumbFile));
    assert.deepEqual([size.w, size.h], [400, 267]);
    assert.ok(size.kind === 'webp' || size.kind === 'png', size.kind);
    t.diagnostic(`this WebKit writes ${size.kind === 'webp' ? 'WebP' : 'no WebP: thumbnails are PNG'}`);
    assert.equal(await app.run(() => /^image\/webp/.test(document.createElement('canvas').toDataURL('image/webp'))), size.kind === 'webp');
    assert.equal(fs.existsSync(path.join(data, 'media', 'thumbs', `${badge.id}.thumb`)), false);

    // The photo as the issuer's logo, through the picker.
    await app.run(() => openIssuer('s'));
    await click('#app [data-act="logo-pick"]');
    await click(`#mp-grid [data-mp-id="${ph.id}"]`);
    await click('#dlg [data-mp="use"]');
    await untilToast('Logo chosen. Save the issuer to keep it.');
    await click('#app [data-act="issuer-save"]');
    await untilToast('Harbour & Pine saved.');
    const saved = JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8'));
    assert.equal(saved.issuers[0].logo, `media:${ph.id}`);

    // An invoice saved with it, and its PDF.
    await click('#new-invoice');
    const type = (css, text) => waitFor(() => app.run((sel, v) => {
      const el = document.querySelector(sel);
      if (!el) return false;
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    }, css, text), 10000, css);
    await type('[data-f="clientId"]', 'c1');
    await type('[data-k="desc"][data-i="0"]', 'Brand photography');
    await type('[data-k="qty"][data-i="0"]', '1');
    await type('[data-k="rate"][data-i="0"]', '900');
    await click('#app [data-act="save"]');
    await waitFor(async () => /^Invoice \S+ saved\.$/.test(await toast()), 20000, 'the invoice to be saved');
    await app.run(() => go('invoices'));
    const invId = await app.run(() => S.invoices[0].id);
    await click(`#app [data-act="pdf"][data-id="${invId}"]`);
    await untilToast('PDF saved in the Invoices folder.');
    const pdfs = fs.readdirSync(path.join(data, 'Invoices')).filter((f) => f.endsWith('.pdf'));
    assert.equal(pdfs.length, 1);
    const images = execFileSync('pdfimages', ['-list', path.join(data, 'Invoices', pdfs[0])], { encoding: 'utf8' })
      .split('\n').slice(2).filter(Boolean).map((l) => l.trim().split(/\s+/));
    assert.ok(images.some((cols) => cols[3] === '900' && cols[4] === '600'), `the logo in the PDF:\n${images.map((c) => c.join(' ')).join('\n')}`);

    // The unused SVG deleted: a copy stays in the backups.
    await app.run(() => go('media'));
    await click(`.mcard[data-media-card="${badge.id}"] .card-acts [data-act="media-del"]`);
    await click('#dlg [data-ask="ok"]');
    await untilToast('badge deleted.');
    assert.equal(fs.existsSync(path.join(data, 'backups', 'media', `${badge.id}.svg`)), true);
    assert.equal(fs.existsSync(path.join(data, 'media', `${badge.id}.svg`)), false);
    assert.equal(await app.run(() => document.querySelectorAll(`.mcard[data-media-card]`).length), 1);
    // The photo in use offers no Delete.
    assert.equal(await app.run((id) => !!document.querySelector(`.mcard[data-media-card="${id}"] [data-act="media-del"]`), ph.id), false);
  } finally {
    await app.quit();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
