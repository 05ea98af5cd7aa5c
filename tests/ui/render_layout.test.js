'use strict';
// Page geometry of the layout engine: margins, page starts, slices, page assembly, hot spots.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/render.js');

const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

test('margins read one to four CSS lengths in shorthand order', () => {
  const mm = 96 / 25.4;
  const cases = [
    ['20mm', [20 * mm, 20 * mm, 20 * mm, 20 * mm]],
    ['28pt 33.28pt 0 32pt', [28 * 4 / 3, 33.28 * 4 / 3, 0, 32 * 4 / 3]],
    ['1in 2', [96, 2, 96, 2]],
    ['1cm 2px 3', [96 / 2.54, 2, 3, 2]],
    ['', [0, 0, 0, 0]],
    ['   ', [0, 0, 0, 0]],
    ['auto', [0, 0, 0, 0]],
    ['20MM', [0, 0, 0, 0]], // units in small letters only
    ['1.5.7mm', [1.5 * mm, 1.5 * mm, 1.5 * mm, 1.5 * mm]], // extra characters after a second point ignored
    ['-5px', [-5, -5, -5, -5]],
    ['10em', [0, 0, 0, 0]],
    ['1 2 3 4 5', [1, 2, 3, 4]],
  ];
  for (const [text, [t, r, b, l]] of cases) {
    const m = R.margins(text);
    assert.ok(close(m.t, t) && close(m.r, r) && close(m.b, b) && close(m.l, l), `${JSON.stringify(text)} gave ${JSON.stringify(m)}`);
  }
  // 20mm lays content 75.59 px (56.69 pt) in from every edge.
  assert.equal(R.margins('20mm').t.toFixed(2), '75.59');
  assert.equal((R.margins('20mm').t * R.PT_PER_PX).toFixed(2), '56.69');
});

test('page sizes: A4 and Letter, anything else drawn as A4', () => {
  assert.deepEqual(R.PAGES.A4, { width: 793.7, height: 1122.5, w: 595.28, h: 841.89 });
  assert.deepEqual(R.PAGES.Letter, { width: 816, height: 1056, w: 612, h: 792 });
  for (const [name, want] of [['A4', 'A4'], ['Letter', 'Letter'], ['letter', 'A4'], ['A5', 'A4'], [undefined, 'A4']]) {
    assert.equal(R.pageName(name), want);
  }
});

test('paginate chooses page starts', () => {
  const head = { top: 0, bottom: 30, tableBottom: 2000 };
  const reserve = (y) => { const h = R.headAt([head], y, 400); return h ? h.bottom - h.top : 0; };
  const rows = (from, to, step) => { const z = []; for (let y = from; y < to; y += step) z.push([y, y + step]); return z; };
  const cases = [
    ['fits on one page', [300, 400, [], []], [0]],
    ['exactly one page within tolerance', [400.4, 400, [], []], [0]],
    ['plain cut at the limit', [1000, 400, [], []], [0, 400, 800]],
    ['a kept block crossing the limit moves whole', [1000, 400, [[380, 420]], []], [0, 380, 780]],
    ['a block that fits is moved whole (break-inside: avoid)', [700, 400, [[300, 500]], []], [0, 300]],
    ['a block taller than a page is cut at the limit', [1000, 400, [[100, 950]], []], [0, 400, 800]],
    ['zones not taller than 0.5 px are ignored', [600, 400, [[399.8, 400.2]], []], [0, 400]],
    ['a forced break starts a page even with room left', [600, 400, [], [200]], [0, 200]],
    ['forced breaks within 0.5 px of top or bottom are ignored', [600, 400, [], [0.4, 599.6]], [0, 400]],
    ['forced breaks are sorted', [900, 400, [], [500, 100]], [0, 100, 500]],
    ['a forced break just past the limit (within 0.5) still counts', [800, 400, [], [400.4]], [0, 400.4]],
    ['a line inside a kept zone is not a break', [1000, 400, [[390, 410], [395, 405]], []], [0, 390, 790]],
    ['a table head reserve shortens continued pages', [1000, 400, rows(30, 1000, 20), []], [0, 390, 750]],
  ];
  for (const [name, [H, P, zones, forced], want] of cases) {
    const got = R.paginate(H, P, zones, forced, name.includes('table head') ? reserve : undefined);
    assert.deepEqual(got, want, name);
  }
});

// The straightforward reading of the page-break rules: every candidate against every kept
// span of the document. The linear paginate must choose the same starts.
function paginateByRule(H, P, zones, forced, reserve) {
  const EPS = 0.5;
  const spans = (zones || []).filter((z) => z[1] - z[0] > EPS);
  const breaks = (forced || []).filter((f) => f > EPS && f < H - EPS).sort((a, b) => a - b);
  const kept = spans.filter((z) => z[1] - z[0] <= P + EPS);
  const insideKept = (y) => kept.some((z) => z[0] < y - EPS && y + EPS < z[1]);
  const starts = [0];
  let start = 0;
  for (let n = 0; n < 1000; n++) {
    const limit = start + P - (start > 0 && reserve ? reserve(start) : 0);
    let at = breaks.find((f) => start + EPS < f && f <= limit + EPS);
    if (at === undefined) {
      if (limit >= H - EPS) break;
      let best = null;
      const candidates = [limit];
      for (const z of spans) if (z[0] > start + EPS && z[0] < limit) candidates.push(z[0]);
      for (const c of candidates) if (!insideKept(c) && (best === null || c > best)) best = c;
      at = best === null || !(best > start + EPS) ? limit : best;
    }
    starts.push(at);
    start = at;
  }
  return starts;
}

test('paginate chooses the same starts as the plain rule on random documents', () => {
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
  for (let round = 0; round < 400; round++) {
    const H = 200 + rnd() * 6000, P = 60 + rnd() * 700;
    const zones = [];
    const n = Math.floor(rnd() * 300);
    for (let i = 0; i < n; i++) {
      const t = rnd() * H;
      const tall = rnd() < 0.1 ? rnd() * P * 1.5 : rnd() * 40; // a few blocks near or over a page
      zones.push([Math.round(t * 4) / 4, Math.round((t + tall) * 4) / 4]);
    }
    const forced = Array.from({ length: Math.floor(rnd() * 4) }, () => Math.round(rnd() * H));
    const head = { top: 10, bottom: 10 + rnd() * 30, tableBottom: H * rnd() };
    const reserve = rnd() < 0.5 ? (y) => { const h = R.headAt([head], y, P); return h ? h.bottom - h.top : 0; } : undefined;
    assert.deepEqual(R.paginate(H, P, zones.map((z) => z.slice()), forced.slice(), reserve),
      paginateByRule(H, P, zones, forced, reserve), 'round ' + round);
  }
  // A 500-line invoice's worth of word boxes and rows.
  const z = [];
  for (let i = 0; i < 500; i++) {
    for (let w = 0; w < 8; w++) z.push([i * 30 + 5, i * 30 + 20]);
    z.push([i * 30, i * 30 + 30]);
  }
  assert.deepEqual(R.paginate(500 * 30, 1000, z.map((x) => x.slice()), []), paginateByRule(500 * 30, 1000, z, []));
});

test('paginate stops after the breaks it is allowed (1000 unless told), one start past the last page', () => {
  assert.equal(R.paginate(1e7, 40, [], []).length, 1001);
  const capped = R.paginate(1e7, 40, [], [], undefined, R._internal.MAX_PAGES);
  assert.equal(capped.length, R._internal.MAX_PAGES + 1);
  assert.equal(capped[R._internal.MAX_PAGES], 40 * R._internal.MAX_PAGES);
  // Content that fits is not touched by the cap.
  assert.deepEqual(R.paginate(1000, 400, [], [], undefined, 3), [0, 400, 800]);
  assert.equal(R._internal.MAX_PAGES, 200);
});

test('a table head that leaves no room on the page is not repeated', () => {
  const heads = [{ top: 0, bottom: 400, tableBottom: 5000 }];
  assert.equal(R.headAt(heads, 600, 400), null);
  assert.deepEqual(R.headAt(heads, 600, 1000), heads[0]);
  // With a head as tall as the room, pagination still moves forward.
  const reserve = (y) => { const h = R.headAt(heads, y, 400); return h ? h.bottom - h.top : 0; };
  assert.deepEqual(R.paginate(1200, 400, [], [], reserve), [0, 400, 800]);
});

test('headAt: continued only strictly inside the table, first head wins', () => {
  const a = { top: 100, bottom: 120, tableBottom: 900 };
  const b = { top: 50, bottom: 70, tableBottom: 1000 };
  const cases = [[120, b], [120.6, a], [899.4, a], [899.6, b], [1000, null], [60, null], [999.6, null]];
  for (const [y, want] of cases) assert.equal(R.headAt([a, b], y), want, `y=${y}`);
});

const text = (s, y, h = 14) => ({ t: 'text', s, x: 0, y: y + 10, size: 12, _t: y, _b: y + h });

test('sliceItems: rects are cut at the slice edges, other items go by their top', () => {
  const bg = { t: 'rect', x: 0, y: 50, w: 100, h: 900, r: [4, 4, 4, 4], fill: '#EEEEEE', _t: 50, _b: 950 };
  const items = [bg, text('a', 100), text('b', 395), text('c', 420)];
  const p1 = R.sliceItems(items, -Infinity, 400);
  const p2 = R.sliceItems(items, 400, Infinity);
  assert.deepEqual(p1.map((i) => i.s || i.t), ['rect', 'a', 'b']);
  assert.deepEqual(p2.map((i) => i.s || i.t), ['rect', 'c']);
  assert.deepEqual([p1[0].y, p1[0].h, p1[0].r], [50, 350, [4, 4, 0, 0]]);
  assert.deepEqual([p2[0].y, p2[0].h, p2[0].r], [400, 550, [0, 0, 4, 4]]);
  const mid = R.sliceItems([bg], 300, 600)[0];
  assert.deepEqual([mid.y, mid.h, mid.r], [300, 300, [0, 0, 0, 0]]);
  assert.deepEqual(bg.r, [4, 4, 4, 4], 'the source item is not changed');
  // A rect touching a slice edge does not belong to it.
  assert.equal(R.sliceItems([{ t: 'rect', x: 0, y: 0, w: 5, h: 400 }], 400, 800).length, 0);
});

test('sliceItems: a vertical border spanning a break continues on the next page', () => {
  const side = { t: 'line', x1: 10, y1: 0, x2: 10, y2: 1000, w: 1, color: '#000000', _t: -0.5, _b: 1000.5 };
  const a = R.sliceItems([side], -Infinity, 400)[0];
  const b = R.sliceItems([side], 400, Infinity)[0];
  assert.deepEqual([a.y1, a.y2], [0, 400]);
  assert.deepEqual([b.y1, b.y2, b._t], [400, 1000, 400]);
  // Horizontal lines are never split.
  const under = { t: 'line', x1: 0, y1: 399, x2: 100, y2: 399, w: 1, _t: 390, _b: 404 };
  assert.equal(R.sliceItems([under], -Infinity, 400).length, 1);
  assert.equal(R.sliceItems([under], 400, Infinity).length, 0);
});

test('toPoints converts every length and drops the internal marks', () => {
  const got = R.toPoints({ t: 'rect', x: 4, y: 8, w: 40, h: 20, r: [4, 0, 0, 8], fill: null, stroke: '#000000', sw: 2, a: 0.5, _t: 8, _b: 28 });
  assert.deepEqual(got, { t: 'rect', x: 3, y: 6, w: 30, h: 15, r: [3, 0, 0, 6], fill: null, stroke: '#000000', sw: 1.5, a: 0.5 });
  const line = R.toPoints({ t: 'line', x1: 4, y1: 4, x2: 8, y2: 4, w: 4, dash: [12, 8], color: '#111111', _t: 2, _b: 6 });
  assert.deepEqual(line, { t: 'line', x1: 3, y1: 3, x2: 6, y2: 3, w: 3, dash: [9, 6], color: '#111111' });
  const word = R.toPoints({ t: 'text', s: 'x', x: 4, y: 4, size: 16, ls: 4, fw: 700, _t: 0, _b: 1 });
  assert.deepEqual(word, { t: 'text', s: 'x', x: 3, y: 3, size: 12, ls: 3, fw: 700 });
  const path = R.toPoints({ t: 'path', d: 'M0 0', x: 8, y: 8, k: 2, fill: '#000000' });
  assert.deepEqual(path, { t: 'path', d: 'M0 0', x: 6, y: 6, k: 1.5, fill: '#000000' });
});

function geometry(over) {
  return Object.assign({
    starts: [0, 400, 800], m: { t: 40, r: 30, b: 20, l: 10 }, frameH: 1000, hh: 50, fh: 30, room: 400,
    heads: [], page: { w: 750, h: 750 },
  }, over);
}

test('assemblePage places header, content slice and footer', () => {
  const g = geometry();
  const content = [text('first', -20), text('a', 10), text('b', 450), text('c', 900)];
  const header = [{ t: 'rect', x: 0, y: 0, w: 100, h: 50, fill: '#111111', _t: 0, _b: 50 }];
  const footer = [text('Page', 2)];
  const p0 = R.assemblePage(0, g, content, header, footer);
  assert.equal(p0.w, 750);
  assert.deepEqual(p0.bg, []);
  const px = (it) => [it.x / 0.75, it.y / 0.75];
  // Header at (L, T); content moved by T + header height (the first page takes what lies above).
  assert.deepEqual(p0.fg.map((i) => i.s || i.t), ['rect', 'first', 'a', 'Page']);
  assert.deepEqual(px(p0.fg[0]), [10, 40]);
  assert.deepEqual(px(p0.fg[1]), [10, -20 + 10 + 90]);
  assert.deepEqual(px(p0.fg[2]), [10, 10 + 10 + 90]);
  // The footer sits at frame page height - B - footer height.
  assert.deepEqual(px(p0.fg[3]), [10, 1000 - 20 - 30 + 12]);
  const p1 = R.assemblePage(1, g, content, header, footer);
  assert.deepEqual(p1.fg.map((i) => i.s || i.t), ['rect', 'b', 'Page']);
  assert.deepEqual(px(p1.fg[1]), [10, 450 + 10 + 90 - 400]);
  const p2 = R.assemblePage(2, g, content, [], []);
  assert.deepEqual(p2.fg.map((i) => i.s), ['c']);
  assert.ok(p2.fg.every((i) => i._t === undefined && i._b === undefined));
});

test('assemblePage repeats a continued table head and shifts the content below it', () => {
  const head = { top: 100, bottom: 130, tableBottom: 2000 };
  const g = geometry({ heads: [head], starts: [0, 400] });
  const headBg = { t: 'rect', x: 0, y: 90, w: 200, h: 60, fill: '#EEEEEE', _t: 90, _b: 150 };
  const content = [headBg, text('Description', 105), text('row', 410)];
  const p1 = R.assemblePage(1, g, content, [], []);
  const items = p1.fg.map((i) => Object.assign({}, i, { y: i.y / 0.75, h: i.h === undefined ? undefined : i.h / 0.75 }));
  // The head band's items come first, its top at T + header height = 90.
  assert.equal(items[0].t, 'rect');
  assert.deepEqual([items[0].y, items[0].h], [90, 30]);
  assert.equal(items[1].s, 'Description');
  assert.equal(items[1].y, 105 + 10 - 100 + 90);
  // Content moved down by the head's height.
  const row = items.find((i) => i.s === 'row');
  assert.equal(row.y, 410 + 10 + 90 + 30 - 400);
  // The first page never gets a copy.
  assert.equal(R.assemblePage(0, g, content, [], []).fg.filter((i) => i.s === 'Description').length, 1);
});

test('hotSpots place header, footer and content spots', () => {
  const head = { top: 0, bottom: 20, tableBottom: 2000 };
  const g = geometry({ heads: [head] });
  const spots = R.hotSpots([
    { zone: 'header', left: 5, top: 6, w: 40, h: 10, ed: 'issuer.logo', set: '' },
    { zone: 'footer', left: 0, top: 2, w: 40, h: 10, ed: '', set: 'thanks' },
    { zone: 'content', left: 3, top: 30, w: 8, h: 8, ed: 'issuer.name', set: 'a b' },
    { zone: 'content', left: 3, top: 500, w: 8, h: 8, ed: 'issuer.email', set: '' },
    { zone: 'content', left: 3, top: -10, w: 8, h: 8, ed: 'x', set: '' },
    { zone: 'content', left: 3, top: 50, w: 0.5, h: 8, ed: 'tiny', set: '' },
  ], g);
  const pt = (s) => [s.page, s.x / 0.75, s.y / 0.75, s.w / 0.75, s.h / 0.75, s.ed, s.set];
  assert.deepEqual(spots.map(pt), [
    [0, 15, 46, 40, 10, 'issuer.logo', ''], [1, 15, 46, 40, 10, 'issuer.logo', ''], [2, 15, 46, 40, 10, 'issuer.logo', ''],
    [0, 10, 952, 40, 10, '', 'thanks'], [1, 10, 952, 40, 10, '', 'thanks'], [2, 10, 952, 40, 10, '', 'thanks'],
    [0, 13, 120, 8, 8, 'issuer.name', 'a b'],
    // page 1 starts at 400 inside the table: its head shift counts
    [1, 13, 40 + 50 + 20 - 400 + 500, 8, 8, 'issuer.email', ''],
    [0, 13, 80, 8, 8, 'x', ''],
  ]);
});

test('pages assembled from per-page slices match pages assembled from every item', () => {
  let seed = 99;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
  for (let round = 0; round < 50; round++) {
    const items = [];
    for (let i = 0; i < 300; i++) {
      const y = rnd() * 3000 - 20, h = rnd() < 0.1 ? rnd() * 1500 : rnd() * 20;
      const k = rnd();
      if (k < 0.5) items.push({ t: 'text', s: 'w' + i, x: 1, y: y + 10, size: 12, _t: y, _b: y + h });
      else if (k < 0.7) items.push({ t: 'rect', x: 0, y, w: 50, h, r: [2, 2, 2, 2], fill: '#EEEEEE', _t: y, _b: y + h });
      else if (k < 0.85) items.push({ t: 'line', x1: 3, y1: y + h, x2: 3, y2: y, color: '#000000', w: 1, _t: y, _b: y + h });
      else items.push({ t: 'line', x1: 0, y1: y, x2: 40, y2: y, color: '#000000', w: 1, _t: y - 0.5, _b: y + 0.5 });
    }
    const starts = [0];
    while (starts[starts.length - 1] < 2800) starts.push(starts[starts.length - 1] + 200 + rnd() * 500);
    const g = { starts, m: { t: 40, r: 40, b: 40, l: 40 }, frameH: 1122.5, hh: 10, fh: 10, room: 900,
      heads: [{ top: 100, bottom: 130, tableBottom: 2500 }], page: { w: 595.28, h: 841.89 } };
    const sliced = Object.assign({}, g, { slices: R.pageSlices(items, starts) });
    for (let i = 0; i < starts.length; i++) {
      assert.deepEqual(R.assemblePage(i, sliced, items, [], []), R.assemblePage(i, g, items, [], []), `round ${round} page ${i}`);
    }
  }
});
