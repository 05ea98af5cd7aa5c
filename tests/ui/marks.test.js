'use strict';
// The rules of signature and stamp spots that need no page: names, where a new spot goes, how a
// drag moves and sizes one, and how their pictures join a render result; and a picture kept in
// proportion in its box by the SVG preview and the PDF writer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const PDFLib = require('pdf-lib');
const E = require('../../ui/engine.js');

const sig = (id) => ({ id, kind: 'signature' });
const stamp = (id) => ({ id, kind: 'stamp' });

test('a spot\'s name is numbered among its own kind only when there are several', () => {
  const mixed = [sig('a'), stamp('b'), sig('c'), stamp('d'), sig('e')];
  assert.deepEqual(mixed.map((m, i) => E.markName(m, i, mixed)), ['Signature 1', 'Stamp 1', 'Signature 2', 'Stamp 2', 'Signature 3']);
  const one = [sig('a'), stamp('b')];
  assert.deepEqual(one.map((m, i) => E.markName(m, i, one)), ['Signature', 'Stamp']);
  assert.equal(E.markName(stamp('b'), 0, null), 'Stamp');
});

test('a new spot: bottom right for a signature, left of it and higher for a stamp, 18 points further for each one more', () => {
  const A4 = { index: 0, w: 595.28, h: 841.89 };
  const rows = [
    [[], 'signature', A4, { page: 0, x: 385.28, y: 651.89, w: 150, h: 50 }],
    [[sig('a')], 'signature', A4, { page: 0, x: 367.28, y: 669.89, w: 150, h: 50 }],
    [[sig('a'), sig('b')], 'stamp', A4, { page: 0, x: 277.28, y: 631.89, w: 96, h: 96 }],
    [[stamp('a')], 'stamp', { index: 2, w: 612, h: 792 }, { page: 2, x: 276, y: 600, w: 96, h: 96 }],
    [[], 'signature', null, { page: 0, x: 385.28, y: 651.89, w: 150, h: 50 }],
  ];
  for (const [marks, kind, page, want] of rows) {
    assert.deepEqual(E.markPlace(kind, marks, page), { kind, src: '', ...want }, `${kind} after ${marks.length}`);
  }
  assert.deepEqual(E.MARK_SIZE, { signature: { w: 150, h: 50 }, stamp: { w: 96, h: 96 } });
  assert.deepEqual(E.MARK_INK, { black: '#111827', blue: '#1E3A8A' });
});

test('the page a spot is drawn on is clamped to the last one', () => {
  for (const [page, count, want] of [[2, 2, 1], [0, 3, 0], [5, 6, 5], [-1, 2, 0], [3, 0, 0], ['x', 2, 0]]) {
    assert.equal(E.markPageOf({ page }, count), want, `page ${page} of ${count}`);
  }
});

test('moving keeps at most half a spot outside; sizing keeps the ratio, stops at the right edge and at 24, Shift frees the height down to 12', () => {
  const start = { x: 100, y: 200, w: 150, h: 50 };
  const move = [
    [-1000, -1000, { x: -75, y: -25 }],
    [1000, 2000, { x: 595.28 - 75, y: 841.89 - 25 }],
    [10.5, -20, { x: 110.5, y: 180 }],
  ];
  for (const [dx, dy, want] of move) assert.deepEqual(E.markMove(start, dx, dy, 595.28, 841.89), want, `move ${dx}, ${dy}`);
  const size = [
    [60, 99, false, { w: 210, h: 70 }],
    [-1000, 0, false, { w: 24, h: 8 }],
    [1000, 0, false, { w: 495.28, h: 495.28 / 3 }],
    [0, 33, true, { w: 150, h: 83 }],
    [-500, -500, true, { w: 24, h: 12 }],
  ];
  for (const [dx, dy, free, want] of size) assert.deepEqual(E.markResize(start, dx, dy, 595.28, free), want, `size ${dx}, ${dy}, ${free}`);
  assert.equal(E.markSettle(start, { ...start }), null, 'nothing moved');
  assert.deepEqual(E.markSettle(start, { x: 100, y: 200, w: 150, h: 83.33333 }), { x: 100, y: 200, w: 150, h: 83.33 });
  assert.deepEqual(E.markSettle(start, { x: 100.004, y: 200, w: 150, h: 50 }), { x: 100, y: 200, w: 150, h: 50 }, 'a change below the rounding still counts');
});

test('pictures join a copy of the result on the clamped page, keyed by the spot and its picture', () => {
  const r = { pages: [{ w: 595, h: 842, fg: [{ t: 'text', s: 'a' }] }, { w: 595, h: 842 }], images: { logo: { bytes: [1], kind: 'png' } }, errors: [] };
  const before = JSON.stringify(r);
  const marks = [
    { id: 'a', kind: 'stamp', page: 0, x: 1, y: 2, w: 3, h: 4, src: 'media:' + 'f'.repeat(32) },
    { id: 'b', kind: 'signature', page: 9, x: 5, y: 6, w: 7, h: 8, src: 'data:image/png;base64,AAAA' },
    { id: 'c', kind: 'signature', page: 0, x: 0, y: 0, w: 1, h: 1, src: '' },
  ];
  const pics = new Map([['a', { bytes: [9], kind: 'jpg', href: 'blob:a' }], ['b', { bytes: [8], kind: 'png', href: marks[1].src }]]);
  const out = E.placeMarks(r, marks, pics);
  assert.equal(JSON.stringify(r), before, 'the given result stays as it was');
  assert.notEqual(out, r);
  const ka = 'mark-a-' + E.textHash(marks[0].src);
  const kb = 'mark-b-' + E.textHash(marks[1].src);
  assert.deepEqual(Object.keys(out.images), ['logo', ka, kb]);
  assert.deepEqual(out.images[ka], { bytes: [9], kind: 'jpg' });
  assert.equal(out.images.logo, r.images.logo);
  assert.deepEqual(out.pages[0].fg, [{ t: 'text', s: 'a' }, { t: 'image', x: 1, y: 2, w: 3, h: 4, key: ka, href: 'blob:a', a: 1, fit: 'contain' }]);
  assert.deepEqual(out.pages[1].fg, [{ t: 'image', x: 5, y: 6, w: 7, h: 8, key: kb, href: marks[1].src, a: 1, fit: 'contain' }]);
  assert.notEqual(E.markKey({ id: 'a', src: 'media:1' }), E.markKey({ id: 'a', src: 'media:2' }), 'a new picture, a new key');
  assert.equal(E.placeMarks(r, marks, new Map()), r, 'no pictures: the result as it is');
  assert.deepEqual(['media', 'drawn', '', ''].map((v, i) => E.markSource([marks[0], marks[1], marks[2], { src: 'data:image/jpeg;base64,AA' }][i])), ['media', 'drawn', '', '']);
});

// A PNG of w × h opaque red pixels.
function redPng(w, h) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) raw.set([255, 0, 0], y * (w * 3 + 1) + 1 + x * 3);
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr.set([8, 2, 0, 0, 0], 8);
  return new Uint8Array(Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

test('a picture with fit "contain" is drawn whole and centred in its box, in the preview and in the PDF', async () => {
  const item = { t: 'image', x: 100, y: 100, w: 200, h: 200, key: 'k', href: 'blob:x', fit: 'contain' };
  assert.match(E.toSvg({ w: 400, h: 400, fg: [item] }), /width="200" height="200" preserveAspectRatio="xMidYMid meet"\/>/);
  assert.match(E.toSvg({ w: 400, h: 400, fg: [{ ...item, fit: undefined }] }), /preserveAspectRatio="none"\/>/);
  const out = await E.pdfFromPages(PDFLib, [{ w: 400, h: 400, fg: [item, { ...item, y: 320, w: 40, h: 40, fit: undefined }] }],
    { images: { k: { bytes: redPng(40, 20), kind: 'png' } } });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-marks-'));
  try {
    const file = path.join(dir, 'c.pdf');
    fs.writeFileSync(file, out.bytes);
    // The red pixels of the page rendered at 72 dpi (one pixel per point).
    const ppm = execFileSync('pdftoppm', ['-r', '72', '-singlefile', file], { maxBuffer: 1 << 24 });
    const header = ppm.subarray(0, 15).toString('latin1').split(/\s+/);
    const [W, H] = [Number(header[1]), Number(header[2])];
    const body = ppm.subarray(ppm.length - W * H * 3);
    const red = (x, y) => { const i = (y * W + x) * 3; return body[i] > 200 && body[i + 1] < 60 && body[i + 2] < 60; };
    const rows = [];
    for (let y = 0; y < 300; y++) if (red(200, y)) rows.push(y);
    // 40 × 20 in a 200 × 200 box: 200 × 100, centred, so rows 150 to 249 at x 100 to 299.
    assert.ok(Math.abs(rows[0] - 150) <= 1 && Math.abs(rows[rows.length - 1] - 249) <= 1, `${rows[0]}…${rows[rows.length - 1]}`);
    assert.ok(red(101, 200) && red(298, 200) && !red(98, 200) && !red(302, 200));
    // Without fit, stretched to its box.
    assert.ok(red(120, 322) && red(120, 358));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
