'use strict';
// The image editor's mask operations against brute force on random masks.
const test = require('node:test');
const assert = require('node:assert/strict');
const M = require('../../ui/imgedit.js');

// A small deterministic generator, so a failure can be run again.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// Blobs of subject with soft and hard values, plus scattered single pixels.
function randomMask(w, h, seed) {
  const r = rng(seed);
  const a = new Uint8Array(w * h);
  for (let i = 0; i < a.length; i++) {
    const v = r();
    a[i] = v < 0.55 ? 0 : v < 0.8 ? 255 : Math.floor(r() * 256);
  }
  // a solid block, so shrinking leaves something
  const bx = Math.floor(w / 4), by = Math.floor(h / 4);
  for (let y = by; y < by + Math.floor(h / 2); y++) for (let x = bx; x < bx + Math.floor(w / 2); x++) a[y * w + x] = 255;
  return a;
}

function bruteMorph(a, w, h, r, grow) {
  const pad = grow ? 0 : 255;
  const at = (x, y) => (x < 0 || y < 0 || x >= w || y >= h ? pad : a[y * w + x]);
  const out = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let v = grow ? 0 : 255;
      for (let dy = -r; dy <= r; dy++) {
        for (let dx = -r; dx <= r; dx++) {
          const s = at(x + dx, y + dy);
          v = grow ? Math.max(v, s) : Math.min(v, s);
        }
      }
      out[y * w + x] = v;
    }
  }
  return out;
}

test('morph grows and shrinks like the square window, at the edges too', () => {
  const cases = [[1, 23, 17], [3, 31, 29], [17, 40, 37], [17, 9, 50], [3, 1, 12]];
  for (const [r, w, h] of cases) {
    for (const grow of [true, false]) {
      const a = randomMask(w, h, r * 1000 + w + (grow ? 1 : 0));
      const got = M.morph(a, w, h, r, grow);
      assert.deepEqual(Array.from(got), Array.from(bruteMorph(a, w, h, r, grow)), `r=${r} ${w}x${h} grow=${grow}`);
      assert.notEqual(got, a, 'a new array');
    }
  }
  // Outside counts as background when growing and as subject when shrinking.
  const full = new Uint8Array(25).fill(255);
  assert.deepEqual(Array.from(M.morph(full, 5, 5, 2, false)), Array(25).fill(255));
  const dot = new Uint8Array(25); dot[0] = 200;
  const grown = M.morph(dot, 5, 5, 1, true);
  assert.deepEqual([grown[0], grown[1], grown[5], grown[6], grown[2]], [200, 200, 200, 200, 0]);
});

function bruteBox(a, w, h, q, horizontal) {
  const out = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let s = 0;
      for (let d = -q; d <= q; d++) {
        const xx = horizontal ? Math.min(w - 1, Math.max(0, x + d)) : x;
        const yy = horizontal ? y : Math.min(h - 1, Math.max(0, y + d));
        s += a[yy * w + xx];
      }
      out[y * w + x] = Math.floor(s / (2 * q + 1) + 0.5);
    }
  }
  return out;
}

test('soften: two box-blur passes of radius round(r / 1.4), ends repeated, rounded', () => {
  for (const [r, w, h] of [[1, 13, 11], [5, 20, 17], [14, 33, 8]]) {
    const a = randomMask(w, h, r + 7);
    const q = Math.max(1, Math.round(r / 1.4));
    let b = a;
    for (let pass = 0; pass < 2; pass++) b = bruteBox(bruteBox(b, w, h, q, true), w, h, q, false);
    assert.deepEqual(Array.from(M.soften(a, w, h, r)), Array.from(b), `r=${r}`);
  }
  // a single 1 spreads to thirds, which round down to 0
  const row = new Uint8Array([0, 1, 0, 0, 0, 0]);
  const out = M.soften(row, 6, 1, 1);
  assert.ok(out.every((v) => v === 0));
  const two = M.soften(new Uint8Array([0, 0, 3, 0, 0, 0, 0]), 7, 1, 1.4);
  // first pass 1, 1, 1 around the 3; the second gives 1/3, 2/3, 1, 2/3, 1/3 -> 0, 1, 1, 1, 0
  assert.deepEqual(Array.from(two), [0, 1, 1, 1, 0, 0, 0]);
});

test('distance is the chamfer distance to the nearest value above the threshold', () => {
  const w = 29, h = 21;
  const a = new Uint8Array(w * h);
  const r = rng(5);
  const seeds = [];
  for (let i = 0; i < 7; i++) {
    const p = Math.floor(r() * w * h);
    a[p] = 128 + Math.floor(r() * 128);
    seeds.push(p);
  }
  a[3] = 127; // not above the threshold
  const d = M.distance(a, w, h, 127);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let best = Infinity;
      for (const p of seeds) {
        const dx = Math.abs((p % w) - x), dy = Math.abs(Math.floor(p / w) - y);
        best = Math.min(best, Math.max(dx, dy) - Math.min(dx, dy) + Math.SQRT2 * Math.min(dx, dy));
      }
      assert.ok(Math.abs(d[y * w + x] - best) < 1e-4, `(${x},${y}) ${d[y * w + x]} vs ${best}`);
    }
  }
  // Nothing above the threshold: everything is far.
  assert.ok(M.distance(new Uint8Array(9), 3, 3, 127).every((v) => v > 1e6));
});

test('outlineMask: a band of the width around the subject, the subject kept', () => {
  const w = 21, h = 21;
  const m = M.newMask(w, h);
  m.a[10 * w + 10] = 255;   // one subject pixel in the middle
  m.a[0] = 90;              // a faint pixel far away stays as it is
  const o = M.outlineMask(m, 3);
  assert.notEqual(o.id, m.id);
  const d = M.distance(m.a, w, h, 127);
  for (let i = 0; i < w * h; i++) {
    if (d[i] <= 2.5) assert.equal(o.a[i], 255, `distance ${d[i]}`);
    else if (d[i] >= 3.5) assert.equal(o.a[i], m.a[i], `distance ${d[i]} is untouched`);
  }
  // straight out at distance 3 the band is half; at 2 + √2 (3.41) it has nearly faded
  assert.equal(o.a[10 * w + 13], 128);
  assert.equal(o.a[11 * w + 13], Math.round((3.5 - (2 + Math.SQRT2)) * 255));
  assert.equal(o.a[10 * w + 14], 0);
  assert.equal(o.a[0], 90);
  assert.equal(o.a[10 * w + 10], 255);
});

test('crop, pad, turn and mirror move every value where it belongs', () => {
  const w = 7, h = 5;
  const m = M.newMask(w, h, Uint8Array.from({ length: w * h }, (_, i) => i));
  const at = (k, x, y) => k.a[y * k.w + x];
  const right = M.maskRotate(m, 1);
  const left = M.maskRotate(m, 3);
  assert.deepEqual([right.w, right.h, left.w, left.h], [5, 7, 5, 7]);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      assert.equal(at(right, h - 1 - y, x), at(m, x, y));
      assert.equal(at(left, y, w - 1 - x), at(m, x, y));
      assert.equal(at(M.maskFlip(m, true), w - 1 - x, y), at(m, x, y));
      assert.equal(at(M.maskFlip(m, false), x, h - 1 - y), at(m, x, y));
    }
  }
  assert.deepEqual(Array.from(M.maskRotate(right, 3).a), Array.from(m.a));
  assert.deepEqual(Array.from(M.maskRotate(M.maskRotate(m, 1), 1).a), Array.from(M.maskRotate(m, 2).a));

  const c = M.maskCrop(m, 2, 1, 5, 4);
  assert.deepEqual([c.w, c.h], [3, 3]);
  assert.deepEqual(Array.from(c.a), [9, 10, 11, 16, 17, 18, 23, 24, 25]);
  // held inside: a corner past the edge, an end before the start
  const held = M.maskCrop(m, -3, 10, 2, 0);
  assert.deepEqual([held.w, held.h], [2, 1]);
  assert.deepEqual(Array.from(held.a), [28, 29]);

  assert.equal(M.maskPad(m, 0), m);
  const p = M.maskPad(m, 2);
  assert.deepEqual([p.w, p.h], [11, 9]);
  assert.equal(at(p, 2, 2), 0 + at(m, 0, 0));
  assert.equal(at(p, 8, 6), at(m, 6, 4));
  assert.equal(at(p, 1, 5) + at(p, 10, 8) + at(p, 5, 0), 0);
  assert.notEqual(p.id, m.id);
});

test('refineMask: nothing to do gives the same mask; otherwise the same id and size', () => {
  const w = 16, h = 12;
  const m = M.newMask(w, h, randomMask(w, h, 42));
  assert.equal(M.refineMask(m, 0, 0), m);
  const g = M.refineMask(m, 2, 0);
  assert.deepEqual([g.id, g.w, g.h], [m.id, w, h]);
  assert.deepEqual(Array.from(g.a), Array.from(bruteMorph(m.a, w, h, 2, true)));
  const s = M.refineMask(m, -3, 4);
  assert.deepEqual(Array.from(s.a), Array.from(M.soften(bruteMorph(m.a, w, h, 3, false), w, h, 4)));
  assert.notEqual(s.a, m.a);
});

test('maskSize and maskBox', () => {
  assert.deepEqual(M.maskSize(4000, 3000), { w: 2048, h: 1536 });
  assert.deepEqual(M.maskSize(300, 20), { w: 300, h: 20 });
  assert.deepEqual(M.maskSize(100000, 10), { w: 2048, h: 1 });
  const m = M.newMask(10, 8);
  assert.equal(M.maskBox(m, 8), null);
  m.a[2 * 10 + 3] = 9; m.a[6 * 10 + 7] = 200; m.a[1 * 10 + 9] = 8;
  assert.deepEqual(M.maskBox(m, 8), { x: 3, y: 2, width: 5, height: 5 });
  assert.ok(M.newMask(1, 1).id < M.newMask(1, 1).id);
});
