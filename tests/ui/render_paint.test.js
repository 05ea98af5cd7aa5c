'use strict';
// The pure parts of painting: colours, borders, lines, text transforms, picture placement.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/render.js');

test('parseColor reads computed rgb and rgba colours', () => {
  const cases = [
    ['rgb(22, 35, 59)', { hex: '#16233B', a: 1 }],
    ['rgba(255, 0, 10, 0.5)', { hex: '#FF000A', a: 0.5 }],
    ['rgb(22 35 59 / 40%)', { hex: '#16233B', a: 0.4 }],
    ['rgb(300, -4, 127.6)', { hex: '#FF0080', a: 1 }],
    ['rgba(0, 0, 0, 0)', null],
    ['transparent', null],
    ['#ff0000', null],
    ['oklch(0.5 0.1 200)', null],
    ['rgb(1, 2)', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(R.parseColor(text), want, text);
});

const side = (w, style = 'solid', hex = '#000000', a = 1) => ({ w, style, color: { hex, a } });

test('borders: four equal solid sides are one stroked rect, others are lines', () => {
  const box = { x: 10, y: 20, w: 100, h: 50 };
  const all = R.borderItems(box, [side(1), side(1), side(1), side(1)], [6, 6, 0, 0], 1);
  assert.equal(all.length, 1);
  assert.deepEqual(
    { t: all[0].t, x: all[0].x, y: all[0].y, w: all[0].w, h: all[0].h, r: all[0].r, fill: all[0].fill, stroke: all[0].stroke, sw: all[0].sw },
    { t: 'rect', x: 10.5, y: 20.5, w: 99, h: 49, r: [5.5, 5.5, 0, 0], fill: null, stroke: '#000000', sw: 1 });

  const none = { w: 0, style: 'none', color: null };
  const bottom = R.borderItems(box, [none, none, side(2), none], [0, 0, 0, 0], 0.5);
  assert.equal(bottom.length, 1);
  assert.deepEqual([bottom[0].t, bottom[0].x1, bottom[0].y1, bottom[0].x2, bottom[0].y2, bottom[0].w, bottom[0].a],
    ['line', 10, 69, 110, 69, 2, 0.5]);
  assert.equal(bottom[0]._t, 68, 'a border line\'s top mark is its upper end less half its width');

  const dotted = R.borderItems(box, [side(1, 'dotted'), side(1, 'dotted'), side(1, 'dotted'), side(1, 'dotted')], [0, 0, 0, 0], 1);
  assert.equal(dotted.length, 4);
  assert.ok(dotted.every((l) => l.t === 'line' && l.dash.join() === '1,1'));
  const dashed = R.borderItems(box, [side(2, 'dashed'), none, none, none], [0, 0, 0, 0], 1);
  assert.deepEqual(dashed[0].dash, [6, 4]);
  const double = R.borderItems(box, [side(3, 'double'), none, none, none], [0, 0, 0, 0], 1);
  assert.equal(double[0].dash, undefined, 'other styles are drawn solid');

  // Sides along the middle of the border: right at right - w/2, left at left + w/2.
  const mixed = R.borderItems(box, [side(1), side(2, 'solid', '#FF0000'), side(1), side(4)], [0, 0, 0, 0], 1);
  assert.deepEqual(mixed.map((l) => [l.x1, l.y1, l.x2, l.y2]),
    [[10, 20.5, 110, 20.5], [109, 20, 109, 70], [10, 69.5, 110, 69.5], [12, 20, 12, 70]]);
  const hidden = R.borderItems(box, [side(1, 'hidden'), none, none, none], [0, 0, 0, 0], 1);
  assert.equal(hidden.length, 0);
});

test('background rect radii are limited to half the box', () => {
  const r = R.backgroundRect({ x: 0, y: 0, w: 40, h: 10 }, { hex: '#EDF5FE', a: 0.5 }, [100, 3, 0, 8], 0.5);
  assert.deepEqual([r.r, r.fill, r.a], [[5, 3, 0, 5], '#EDF5FE', 0.25]);
  assert.equal(R.backgroundRect({ x: 0, y: 0, w: 4, h: 4 }, null, [0, 0, 0, 0], 1), null);
  assert.equal(R.readRadius('50%', 40), 20);
  assert.equal(R.readRadius('6px 3px', 40), 6);
});

const line = (x1, x2, y = 10, extra = {}) => Object.assign({ t: 'line', x1, y1: y, x2, y2: y, color: '#000000', w: 1, a: 1, _t: y - 0.5, _b: y + 0.5 }, extra);

test('joinLines joins touching horizontal lines of one look', () => {
  const cellBg = (x) => ({ t: 'rect', x, y: 0, w: 50, h: 10, fill: '#EEEEEE' });
  const items = [cellBg(0), line(0, 50), cellBg(50), line(50, 100), cellBg(100), line(100.5, 150)];
  const got = R.joinLines(items);
  assert.deepEqual(got.map((i) => i.t), ['rect', 'rect', 'rect', 'line']);
  assert.deepEqual([got[3].x1, got[3].x2], [0, 150], 'one line across, drawn where the last cell border was');

  const cases = [
    ['a gap wider than 0.6 px stays open', [line(0, 50), line(50.7, 100)], 2],
    ['a slight overlap joins', [line(0, 50), line(49.5, 100)], 1],
    ['a different colour is not joined', [line(0, 50), line(50, 100, 10, { color: '#FF0000' })], 2],
    ['a different width is not joined', [line(0, 50), line(50, 100, 10, { w: 2 })], 2],
    ['a different y is not joined', [line(0, 50), line(50, 100, 10.02)], 2],
    ['a line starting before the open one is not joined', [line(50, 100), line(0, 50)], 2],
    ['dashed lines join too', [line(0, 50, 10, { dash: [3, 2] }), line(50, 100, 10, { dash: [3, 2] })], 1],
    ['vertical lines are left alone', [{ t: 'line', x1: 0, y1: 0, x2: 0, y2: 10, w: 1, color: '#000000' }, { t: 'line', x1: 0, y1: 10, x2: 0, y2: 20, w: 1, color: '#000000' }], 2],
  ];
  for (const [name, input, count] of cases) assert.equal(R.joinLines(input).length, count, name);
  // Underlines of separate words keep their gaps.
  assert.equal(R.joinLines([line(0, 30), line(34, 60), line(64, 90)]).length, 3);
});

test('text-transform as the frame shows it', () => {
  const cases = [
    ['straße', 'uppercase', undefined, 'STRASSE'],
    ['İSTANBUL', 'lowercase', undefined, 'i̇stanbul'],
    ['jean-luc', 'capitalize', undefined, 'Jean-Luc'],
    ['luc', 'capitalize', '-', 'Luc'],
    ['c', 'capitalize', 'u', 'c'],
    ['(note)', 'capitalize', undefined, '(note)'],
    ['Mixed', 'none', undefined, 'Mixed'],
  ];
  for (const [s, mode, prev, want] of cases) assert.equal(R.transformText(s, mode, prev), want, `${s} ${mode}`);
});

test('wordRuns: one run per word, never a space', () => {
  assert.deepEqual(R.wordRuns('  Total due\u00a0 12,50 €\n'), [[2, 7], [8, 11], [13, 18], [19, 20]]);
  assert.deepEqual(R.wordRuns(' \n\t'), []);
});

test('borderWidths reads the computed shorthand, or answers null to have the sides read', () => {
  const cases = [
    ['0px', [0, 0, 0, 0]],
    ['0px 0px 1px', [0, 0, 1, 0]],
    ['1px 2px', [1, 2, 1, 2]],
    ['1px 2px 3px 4px', [1, 2, 3, 4]],
    ['0.666667px 0px', [0.666667, 0, 0.666667, 0]],
    ['', null],
    [undefined, null],
    ['medium', null],
    ['1px 2px 3px 4px 5px', null],
    ['1e-7px', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(R.borderWidths(text), want, String(text));
});

test('shownText: the one line a lone text node shows, or null when it cannot be told', () => {
  const cases = [
    ['Line 2: consulting', { text: 'Line 2: consulting', at: [0, 5, 8] }],
    ['\n   Line\t\t 2:\r\n consulting  \n', { text: 'Line 2: consulting', at: [0, 5, 8] }],
    // no-break spaces are kept and split no run of collapsing white space they sit in
    ['€\u00a0 95,50 \u00a0x', { text: '€\u00a0 95,50 \u00a0x', at: [0, 3, 10] }],
    ['Zażółć gęślą Ωμέγα Привет', { text: 'Zażółć gęślą Ωμέγα Привет', at: [0, 7, 13, 19] }],
    ['\u00a0lead', null], // a no-break space at an edge is shown: not a plain run
    ['a b\u00ad c', null], // soft hyphen
    ['e\u0301 b c', null], // combining mark
    ['a \u200b b', null], // zero-width space
    ['שלום a b', null], // right-to-left letters
    ['a 😀 b', null], // outside the basic plane
    ['', null],
  ];
  for (const [data, want] of cases) assert.deepEqual(R.shownText(data, R.wordRuns(data)), want, JSON.stringify(data));
});

test('wordLefts: word edges as the web view reports them for parts of a run', () => {
  // One "character" per gap between word starts: the advances are the prefix widths the web
  // view measured before each word of real runs, and the answers what it reported.
  const steps = (befores, end) => befores.slice(1).concat(end).map((b, i) => b - befores[i]);
  const line = [0, 26.021484375, 39.36328125, 96.732421875, 120.087890625, 158.783203125, 190.787109375, 229.46484375];
  const lineEnd = 258.15234375;
  // Left-aligned in a cell with 6px of padding.
  let fit = R.wordLefts(steps(line, lineEnd), line.map((_, i) => i), 6, true);
  assert.deepEqual(fit, { lefts: [6, 32, 45, 102, 126, 164, 196, 235], total: lineEnd, tol: 0 });
  // Right-aligned runs start a fraction into the cell: the fraction is cut to 1/64 px first.
  fit = R.wordLefts(steps([0, 10.0078125], 40.037109375), [0, 1], 37.041015625, false);
  assert.deepEqual(fit.lefts, [37, 47]);
  fit = R.wordLefts(steps([0, 10.0078125], 40.037109375), [0, 1], 47.681640625, false);
  assert.deepEqual(fit.lefts, [47, 57]);
  // A run edge 1.5/64 px in and 0.984 px before the word add up to more than 1 px, but cut to
  // 1/64 px each they stay in px 0; half a 1/64 px further they reach px 1.
  assert.deepEqual(R.wordLefts([0.984, 1], [0, 1], 1.5 / 64, false).lefts, [0, 0]);
  assert.deepEqual(R.wordLefts([0.984, 1], [0, 1], 2.5 / 64, false).lefts, [0, 1]);
  // A run edge that should be whole 1/64 px but is not, or that an aligned run has within a
  // float's rounding of a cut, cannot be told.
  assert.equal(R.wordLefts([1, 1], [0, 1], 6.001, true), null);
  assert.equal(R.wordLefts([1, 1], [0, 1], 6 + 1 / 64 + 1e-5, false), null);
  assert.equal(R.wordLefts([1, 1], [0, 1], -1, false), null);
  // Advances that are not short binary fractions give inexact sums: a word whose prefix lies
  // that close to a cut is left to be measured; the others are still placed.
  fit = R.wordLefts([0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1], [0, 3, 10, 16], 0, true);
  assert.ok(fit.tol > 0 && fit.tol < 1e-3);
  assert.deepEqual(fit.lefts, [0, 0, null, 1]);
});

test('positions, background sizes and repeats', () => {
  const pos = [
    ['50% 50%', [0.5, 0, 0.5, 0]],
    ['0% 100%', [0, 0, 1, 0]],
    ['10px 20px', [0, 10, 0, 20]],
    ['calc(100% - 8px) 25%', [1, -8, 0.25, 0]],
    ['left top', [0.5, 0, 0.5, 0]],
    ['30%', [0.3, 0, 0.5, 0]],
    ['', [0.5, 0, 0.5, 0]],
    ['0% 0%, 50% 50%', [0, 0, 0, 0]],
  ];
  for (const [text, [fx, ox, fy, oy]] of pos) {
    const [x, y] = R.parsePosition(text);
    assert.deepEqual([x.f, x.off, y.f, y.off], [fx, ox, fy, oy], text);
  }
  const box = { w: 200, h: 100 };
  const nat = { w: 40, h: 20 };
  const sizes = [['auto', { w: 40, h: 20 }], ['40px', { w: 40, h: 20 }], ['50% auto', { w: 100, h: 50 }],
    ['auto 10px', { w: 20, h: 10 }], ['10px 30px', { w: 10, h: 30 }], ['25% 50%', { w: 50, h: 50 }]];
  for (const [text, want] of sizes) assert.deepEqual(R.backgroundSize(text, box, nat), want, text);
  const reps = [['repeat', true, true], ['no-repeat', false, false], ['repeat-x', true, false], ['repeat-y', false, true],
    ['space', true, true], ['repeat no-repeat', true, false], ['no-repeat round', false, true]];
  for (const [text, x, y] of reps) assert.deepEqual(R.repeatOf(text), { x, y }, text);
});

test('placePicture fits pictures into their box', () => {
  const box = { x: 10, y: 10, w: 200, h: 100 };
  const cases = [
    ['no area', { box: { x: 0, y: 0, w: 0, h: 10 }, fit: 'fill', natural: { w: 1, h: 1 } }, { mode: 'none' }],
    ['fill stretches', { box, fit: 'fill', natural: { w: 50, h: 50 } }, { mode: 'draw', x: 10, y: 10, w: 200, h: 100 }],
    ['none also fills', { box, fit: 'none', natural: { w: 50, h: 50 } }, { mode: 'draw', x: 10, y: 10, w: 200, h: 100 }],
    ['contain centres', { box, fit: 'contain', natural: { w: 50, h: 50 }, position: '50% 50%' }, { mode: 'draw', x: 60, y: 10, w: 100, h: 100 }],
    ['contain at the left', { box, fit: 'contain', natural: { w: 50, h: 50 }, position: '0% 50%' }, { mode: 'draw', x: 10, y: 10, w: 100, h: 100 }],
    ['scale-down like contain', { box, fit: 'scale-down', natural: { w: 400, h: 100 }, position: '50% 50%' }, { mode: 'draw', x: 10, y: 35, w: 200, h: 50 }],
    ['a vector picture is always fitted', { box, fit: 'fill', vector: true, natural: { w: 10, h: 10 }, position: '100% 0%' }, { mode: 'draw', x: 110, y: 10, w: 100, h: 100 }],
    ['cover is a cut', { box, fit: 'cover', natural: { w: 50, h: 50 } }, { mode: 'cover', x: 10, y: 10, w: 200, h: 100 }],
    ['background that fits is drawn', { box, fit: 'size', natural: { w: 40, h: 20 }, position: '0% 0%', size: 'auto', repeat: 'no-repeat' },
      { mode: 'draw', x: 10, y: 10, w: 40, h: 20, rx: false, ry: false }],
    ['a repeated background is a clip cut', { box, fit: 'size', natural: { w: 40, h: 20 }, position: '0% 0%', size: '40px', repeat: 'repeat' },
      { mode: 'clip', x: 10, y: 10, w: 40, h: 20, rx: true, ry: true }],
    ['a background sticking out is a clip cut', { box, fit: 'size', natural: { w: 40, h: 20 }, position: '-10px 0%', size: 'auto', repeat: 'no-repeat' },
      { mode: 'clip', x: 0, y: 10, w: 40, h: 20, rx: false, ry: false }],
    ['a background of no size is nothing', { box, fit: 'size', natural: { w: 40, h: 20 }, position: '0% 0%', size: '0px', repeat: 'no-repeat' }, { mode: 'none' }],
  ];
  for (const [name, p, want] of cases) assert.deepEqual(R.placePicture(p), want, name);
});

test('dataUrlBytes decodes Base64 and percent-encoded data URLs', () => {
  const b64 = R.dataUrlBytes('data:image/png;base64,iVBORw0K');
  assert.equal(b64.type, 'image/png');
  assert.deepEqual(Array.from(b64.bytes), [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]);
  const svg = R.dataUrlBytes('data:image/svg+xml;charset=utf-8,%3Csvg%3E%C3%A9é');
  assert.equal(svg.type, 'image/svg+xml');
  assert.equal(Buffer.from(svg.bytes).toString('utf8'), '<svg>éé');
  assert.equal(R.dataUrlBytes('data:,100%').type, 'text/plain');
  assert.equal(Buffer.from(R.dataUrlBytes('data:,100%').bytes).toString(), '100%');
  assert.equal(R.dataUrlBytes('blob:app://x/1'), null);
  assert.equal(R.typeByExt('assets/Logo.PNG'), 'image/png');
  assert.equal(R.typeByExt('fonts/a.woff2'), 'font/woff2');
  assert.equal(R.typeByExt('notes'), 'application/octet-stream');
});

test('unsupported styles are named once per kind', () => {
  const style = (o) => ({ getPropertyValue: (p) => (o[p] === undefined ? '' : o[p]) });
  const plain = { 'box-shadow': 'none', 'text-shadow': 'none', filter: 'none', transform: 'none', 'background-image': 'none',
    'clip-path': 'none', 'mix-blend-mode': 'normal' };
  assert.deepEqual(R.unsupportedStyles(style(plain), 'none', 'normal'), []);
  const fancy = Object.assign({}, plain, { 'box-shadow': 'rgb(0, 0, 0) 0px 1px 2px 0px', transform: 'matrix(1, 0, 0, 1, 2, 0)',
    'background-image': 'linear-gradient(red, blue)', 'mix-blend-mode': 'multiply' });
  assert.deepEqual(R.unsupportedStyles(style(fancy), '"→"', 'none'),
    ['box-shadow', 'transform', 'gradients', 'mix-blend-mode', '::before / ::after content']);
});

test('pickFont picks the nearest face of the first family that has one', () => {
  const f = (family, weight, style, key, base = false) => ({ family, weight, style, key, base });
  const fonts = [f('Invoice Sans', 400, 'normal', 'IS-400', true), f('Invoice Sans', 700, 'normal', 'IS-700', true),
    f('Invoice Sans', 400, 'italic', 'IS-400i', true), f('Invoice Sans', 700, 'italic', 'IS-700i', true),
    f('Inter', 400, 'normal', 'bf:Inter-400'), f('Inter', 600, 'normal', 'bf:Inter-600'), f('Inter', 700, 'normal', 'bf:Inter-700')];
  const cases = [
    ['Inter, sans-serif', '700', 'normal', 'bf:Inter-700'],
    ['"Inter", sans-serif', '600', 'normal', 'bf:Inter-600'],
    ['Inter', '800', 'normal', 'bf:Inter-700'],
    ['Inter', '400', 'italic', 'bf:Inter-400'],
    ['Georgia, serif', 'bold', 'italic', 'IS-700i'],
    ['"Invoice Sans"', '500', 'normal', 'IS-400'],
    ['"Invoice Sans"', '600', 'normal', 'IS-700'],
  ];
  for (const [family, weight, style, key] of cases) assert.equal(R.pickFont(family, weight, style, fonts).key, key, `${family} ${weight} ${style}`);
  assert.equal(R.pickFont('Inter', '700', 'normal', []).key, 'IS-400', 'no fonts at all: the built-in key');
  assert.deepEqual([R.builtinKey(600, false), R.builtinKey(500, true)], ['IS-700', 'IS-400i']);
});
