// Signature and stamp spots in the real app: a signature drawn on the pad by pointer events and
// a JPEG stamp from the media library put on a quote, saved, read back after a
// reload with the spots in place, then saved as a PDF into "Documents": the stamp is embedded
// as the JPEG it is, the signature as an image with a soft mask, and in a render of the page
// both lie inside their spots' boxes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, reloadPage, waitFor } from './harness.mjs';

const QUOTE = {
  id: 'q1', issuerId: 's', typeId: 'builtin:doc-quote', title: 'QUOTE', number: 'Q-4/2026', date: '2026-03-01', place: 'Skopje',
  status: 'draft', currency: 'EUR', taxRate: 18, body: '<p>Thank you for your enquiry.</p>',
  fields: { client: { kind: 'client', ref: 'c1', snap: { name: 'Northwind Traders', city: 'Bitola' } } },
  items: [{ desc: 'Brand workshop', qty: 1, rate: 1200, amount: 1200 }],
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z',
};
const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', city: 'Skopje', template: { id: 'builtin:classic' } }],
  clients: [{ id: 'c1', name: 'Northwind Traders', city: 'Bitola' }],
  invoices: [], documents: [QUOTE], persons: [], languages: [],
};
const PDF_NAME = 'QUOTE - Northwind Traders - Q-4 2026.pdf';
const STAMP = [194, 65, 12]; // the stamp's orange

test('a drawn signature and a JPEG stamp on a quote: saved, reopened, and in the PDF inside their boxes', async () => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-marks-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  const app = await launchApp(folder);
  const click = (css) => waitFor(() => app.run((s) => { const el = document.querySelector(s); if (!el) return false; el.click(); return true; }, css), 10000, css);
  const toast = () => app.run(() => document.getElementById('toast').textContent);
  const untilToast = (text) => waitFor(async () => (await toast()) === text, 30000, `the message "${text}"`);
  const loaded = () => waitFor(() => app.run(() => typeof S === 'object' && S.loaded && S.templates.some((t) => t.id === 'builtin:doc-quote')), 20000, 'the page to load');
  const openQuote = async () => {
    await app.run(() => openDoc('q1'));
    await waitFor(() => app.run(() => document.querySelectorAll('#doc-pv .dpage').length === 1), 20000, 'the preview');
  };
  try {
    await loaded();

    // A JPEG stamp in the library, made by the web view's own encoder.
    const added = await app.runAsync(async () => {
      const c = document.createElement('canvas');
      c.width = 300; c.height = 300;
      const g = c.getContext('2d');
      g.fillStyle = 'rgb(194, 65, 12)'; g.fillRect(0, 0, 300, 300);
      g.fillStyle = '#ffffff'; g.beginPath(); g.arc(150, 150, 80, 0, 7); g.fill();
      const blob = await new Promise((ok) => c.toBlob(ok, 'image/jpeg', 0.92));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const rec = await mediaAddBytes(bytes, { name: 'Round stamp', tags: ['stamp'] });
      await loadMedia();
      return { id: rec.id, type: rec.type, size: bytes.length };
    });
    assert.equal(added.type, 'image/jpeg', JSON.stringify(added));
    const jpegFile = fs.readdirSync(path.join(data, 'media')).find((f) => f.startsWith(added.id));
    assert.ok(jpegFile, fs.readdirSync(path.join(data, 'media')).join(' '));
    const jpegBytes = fs.readFileSync(path.join(data, 'media', jpegFile));

    await openQuote();
    // A signature, drawn on the pad.
    await click('#app [data-act="doc-mark-add"][data-v="signature"]');
    await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="doc-mark-draw"]')), 10000, 'the spot in the list');
    await click('#app [data-act="doc-mark-draw"]');
    await waitFor(() => app.run(() => !!document.getElementById('sig-pad')), 10000, 'the pad');
    // WebDriver's input actions answer "unsupported operation" in this host (element clicks
    // too), so the pen's pointer events are dispatched in the page, in screen coordinates.
    await app.run(() => {
      const pad = document.getElementById('sig-pad');
      const r = pad.getBoundingClientRect();
      const ev = (type, x, y) => pad.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 3, pointerType: 'pen',
        button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: r.left + x, clientY: r.top + y }));
      for (let i = 0; i <= 40; i++) {
        const t = i / 40;
        ev(i === 0 ? 'pointerdown' : 'pointermove', 40 + t * (r.width - 120), r.height / 2 - Math.sin(t * 10) * r.height / 4);
      }
      ev('pointerup', r.width - 80, r.height / 2);
    });
    await click('#sig-use');
    await waitFor(() => app.run(() => !document.getElementById('dlg').open), 10000, 'the pad to close');
    const signature = await app.run(() => S.ddraft.marks[0]);
    assert.match(signature.src, /^data:image\/png;base64,/);
    assert.ok(signature.h > 10 && signature.h < 60, JSON.stringify({ ...signature, src: signature.src.length }));

    // The stamp: the picker opens at once; the JPEG is chosen.
    await click('#app [data-act="doc-mark-add"][data-v="stamp"]');
    await click(`#mp-grid [data-mp-id="${added.id}"]`);
    await click('#dlg [data-mp="use"]');
    await waitFor(() => app.run(() => S.ddraft.marks.length === 2 && S.ddraft.marks[1].src !== ''), 10000, 'the stamp chosen');
    await click('#app [data-act="doc-save"]');
    await untilToast('QUOTE No. Q-4/2026 saved.');
    const stored = JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8')).documents[0].marks;
    assert.deepEqual(stored.map((m) => [m.kind, m.src === 'media:' + added.id || m.src === signature.src]), [['signature', true], ['stamp', true]]);
    assert.deepEqual([stored[1].x, stored[1].y, stored[1].w, stored[1].h], [277.28, 631.89, 96, 96]);

    // After a reload the spots are read back in place.
    await reloadPage(app);
    await loaded();
    await openQuote();
    await waitFor(() => app.run(() => document.querySelectorAll('#doc-pv .dmark.filled img[src]').length === 2), 15000, 'both spots shown');
    const shown = await app.run(() => Array.from(document.querySelectorAll('#doc-pv .dmark')).map((el) => {
      const p = el.closest('.dpage').getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const k = 595.28 / p.width;
      return [el.dataset.mark, Math.round((r.left - p.left) * k), Math.round((r.top - p.top) * k), Math.round(r.width * k)];
    }));
    assert.deepEqual(shown, stored.map((m) => [m.id, Math.round(m.x), Math.round(m.y), Math.round(m.w)]));

    await click('#app [data-act="doc-pdf-draft"]');
    await untilToast('PDF saved in the Documents folder.');
    const file = path.join(data, 'Documents', PDF_NAME);
    assert.match(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    const rows = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean).map((l) => l.trim().split(/\s+/));
    const jpeg = rows.find((r) => r[8] === 'jpeg');
    assert.ok(jpeg, rows.map((r) => r.join(' ')).join('\n'));
    assert.deepEqual([jpeg[2], jpeg[3], jpeg[4]], ['image', '300', '300']);
    const sigRow = rows.findIndex((r) => r[2] === 'image' && r[8] === 'image');
    assert.ok(sigRow >= 0 && rows[sigRow + 1] && rows[sigRow + 1][2] === 'smask', rows.map((r) => r.join(' ')).join('\n'));
    // The JPEG's bytes went in as they are.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-marks-img-'));
    execFileSync('pdfimages', ['-j', file, path.join(dir, 'i')]);
    const jpgs = fs.readdirSync(dir).filter((f) => f.endsWith('.jpg')).map((f) => fs.readFileSync(path.join(dir, f)));
    assert.ok(jpgs.some((b) => b.equals(jpegBytes)), 'the stamp\'s JPEG bytes unchanged');

    // Renders at 144 dpi (2 pixels per point) of this PDF and of the same quote without spots:
    // every pixel that differs lies inside a spot's box, each box holds its picture, and the
    // stamp's orange shows only inside its box.
    const plain = path.join(dir, 'plain.pdf');
    fs.copyFileSync(file, path.join(dir, 'marked.pdf'));
    assert.equal(await app.runAsync(() => { const d = IE.docForRender(S.ddraft); delete d.marks; return downloadDoc(d, true); }), true);
    fs.copyFileSync(file, plain);
    const raster = (f) => {
      const ppm = execFileSync('pdftoppm', ['-r', '144', '-singlefile', f], { maxBuffer: 1 << 26 });
      const head = ppm.subarray(0, 20).toString('latin1').split(/\s+/);
      const [W, H] = [Number(head[1]), Number(head[2])];
      return { W, H, px: ppm.subarray(ppm.length - W * H * 3) };
    };
    const a = raster(path.join(dir, 'marked.pdf'));
    const b = raster(plain);
    assert.deepEqual([a.W, a.H], [b.W, b.H]);
    const K = 2;
    const inBox = (x, y, m) => x >= Math.floor(m.x * K) - 2 && y >= Math.floor(m.y * K) - 2 && x <= Math.ceil((m.x + m.w) * K) + 2 && y <= Math.ceil((m.y + m.h) * K) + 2;
    const count = { sig: 0, stamp: 0, outside: [], orange: 0, orangeOut: 0 };
    for (let y = 0; y < a.H; y++) for (let x = 0; x < a.W; x++) {
      const i = (y * a.W + x) * 3;
      const diff = Math.abs(a.px[i] - b.px[i]) + Math.abs(a.px[i + 1] - b.px[i + 1]) + Math.abs(a.px[i + 2] - b.px[i + 2]);
      const orange = Math.abs(a.px[i] - STAMP[0]) < 24 && Math.abs(a.px[i + 1] - STAMP[1]) < 24 && Math.abs(a.px[i + 2] - STAMP[2]) < 24;
      if (orange) { count.orange++; if (!inBox(x, y, stored[1])) count.orangeOut++; }
      if (diff < 30) continue;
      if (inBox(x, y, stored[0])) count.sig++;
      else if (inBox(x, y, stored[1])) count.stamp++;
      else if (count.outside.length < 5) count.outside.push([x, y]);
    }
    const boxes = stored.map((m) => ({ ...m, src: '' }));
    assert.deepEqual(count.outside, [], JSON.stringify(boxes));
    assert.ok(count.sig > 200 && count.stamp > 20000, JSON.stringify(count));
    assert.ok(count.orange > 20000 && count.orangeOut === 0, JSON.stringify(count));
    if (process.env.LEDGERWICK_KEEP_PDF) fs.copyFileSync(path.join(dir, 'marked.pdf'), process.env.LEDGERWICK_KEEP_PDF);
    fs.rmSync(dir, { recursive: true, force: true });
  } finally {
    await app.quit();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
