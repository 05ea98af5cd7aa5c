'use strict';
// The SVG preview, the Helvetica fallback table, the render cache and the delayed preview.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

test('the page size, the default font stack and the escaping are exported under their names', () => {
  assert.deepEqual([E.W, E.H, E.FONT], [595, 842, "'Invoice Sans', Arimo, 'Liberation Sans', Helvetica, Arial, sans-serif"]);
  assert.equal(E.esc('<a href="x">&</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
  assert.equal(E.esc(null), '');
});

test('baseKey names the built-in faces', () => {
  assert.deepEqual([E.baseKey(false, false), E.baseKey(true, false), E.baseKey(false, true), E.baseKey(true, true)],
    ['IS-400', 'IS-700', 'IS-400i', 'IS-700i']);
});

test('numbers in SVG: two decimals at most, shortest form', () => {
  const cases = [[12, '12'], [12.5, '12.5'], [1 / 3, '0.33'], [0.005, '0.01'], [-0.001, '0'], [595.275, '595.28'], ['7', '7'], [NaN, '0']];
  for (const [v, want] of cases) assert.equal(E.svgNumber(v), want, String(v));
});

test('the rounded-rectangle outline arcs only at corners with a radius', () => {
  assert.equal(E.roundRectPath(10, 20, 100, 50, [4, 4, 0, 0]),
    'M14 20 L106 20 A4 4 0 0 1 110 24 L110 70 L10 70 L10 24 A4 4 0 0 1 14 20 Z');
  assert.equal(E.roundRectPath(0, 0, 10, 10), 'M0 0 L10 0 L10 10 L0 10 L0 0 Z');
  // radii are written unrounded, coordinates rounded
  assert.equal(E.roundRectPath(0, 0, 10.004, 10, [0, 1.125, 0, 0]), 'M0 0 L8.88 0 A1.125 1.125 0 0 1 10 1.13 L10 10 L0 10 L0 0 Z');
});

test('toSvg: the paper, defaults, each item kind, opacity and escaping', () => {
  const page = {
    bg: [{ t: 'rect', x: 0, y: 0, w: 20, h: 10, fill: '#EEEEEE' }],
    fg: [
      { t: 'rect', x: 1, y: 2, w: 3, h: 4, r: [1, 0, 0, 0], fill: null, stroke: '#112233', a: 0.5 },
      { t: 'line', x1: 0, y1: 1, x2: 10.126, y2: 1, color: '#FF0000', dash: [3, 2] },
      { t: 'text', s: 'A&B <"x">', x: 100, y: 50, size: 9, color: '#000000', ff: 'tplfont-2', fw: 600, fi: true, align: 'right', ls: 1.5 },
      { t: 'text', s: 'Mid', x: 5, y: 5, size: 10, color: '#000000', bold: true, align: 'center' },
      { t: 'image', x: 1, y: 1, w: 50, h: 20, key: 'img:x', href: 'blob:app/1?a=1&b=2' },
      { t: 'path', d: 'M0 0L1 1Z', x: 3, y: 4, k: 0.123456, fill: '#00FF00', a: 0.25 },
    ],
  };
  const svg = E.toSvg(page, 'Invoice "7" & co');
  assert.ok(svg.startsWith('<svg class="paper" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 595 842" role="img" aria-label="Invoice &quot;7&quot; &amp; co"' +
    " font-family=\"'Invoice Sans', Arimo, 'Liberation Sans', Helvetica, Arial, sans-serif\">" + '<rect width="595" height="842" fill="#fff"/>'));
  const parts = svg.split('/>');
  assert.ok(svg.indexOf('fill="#EEEEEE"') < svg.indexOf('stroke="#112233"'), 'bg before fg');
  assert.ok(svg.includes('<path d="M2 2 L4 2 L4 6 L1 6 L1 3 A1 1 0 0 1 2 2 Z" fill="none" stroke="#112233" stroke-width="0.75" opacity="0.5"/>'));
  assert.ok(svg.includes('<line x1="0" y1="1" x2="10.13" y2="1" stroke="#FF0000" stroke-width="0.7" stroke-dasharray="3 2"/>'));
  assert.ok(svg.includes('<text x="100" y="50" font-size="9" fill="#000000" font-family="tplfont-2" font-weight="600" font-style="italic" text-anchor="end" letter-spacing="1.5" xml:space="preserve">A&amp;B &lt;&quot;x&quot;&gt;</text>'));
  assert.ok(svg.includes('<text x="5" y="5" font-size="10" fill="#000000" font-weight="700" text-anchor="middle" xml:space="preserve">Mid</text>'));
  assert.ok(svg.includes('<image href="blob:app/1?a=1&amp;b=2" x="1" y="1" width="50" height="20" preserveAspectRatio="none"/>'));
  assert.ok(svg.includes('<path transform="translate(3 4) scale(0.123456)" d="M0 0L1 1Z" fill="#00FF00" opacity="0.25"/>'));
  assert.ok(!/opacity="1"/.test(svg));
  assert.ok(parts.length > 5 && svg.endsWith('</svg>'));
  assert.match(E.toSvg({ w: 612, h: 792, fg: [] }), /viewBox="0 0 612 792" role="img" aria-label="Invoice"/);
});

test('the Helvetica fallback keeps Windows-1252, folds a few letters and marks the rest lost', () => {
  const cases = [
    ['Ħello', '?ello', true],
    ['đak', 'dak', false],
    ['Œuvre naïve', 'Œuvre naïve', false],
    ['ő', 'o', false],
    ['Łódź', 'Lódz', false],
    ['Zażółć gęślą jaźń', 'Zazólc gesla jazn', false],
    ['€ 1.234,56 — “ok” ™ …', '€ 1.234,56 — “ok” ™ …', false],
    ['a\tb', 'a b', false],
    ['ıi', 'ii', false],
    ['Счёт', '????', true],
    ['x\u0001y', 'x?y', true],
    ['\u00a0\u00ff\u007e', '\u00a0\u00ff\u007e', false],
    ['😀', '?', true],
  ];
  for (const [text, want, lost] of cases) assert.deepEqual(E.cleanForStandard(text), { text: want, lost }, text);
});

test('text for an embedded font: characters outside its set become "?", control characters vanish', () => {
  const set = new Set(Array.from('Total ?', (c) => c.codePointAt(0)));
  assert.deepEqual(E.cleanForSet('Total\tTo', set), { text: 'Total To', lost: false });
  assert.deepEqual(E.cleanForSet('Tx\u0007', set), { text: 'T?', lost: true });
  assert.deepEqual(E.cleanForSet('\u0001\u001f', set), { text: '', lost: false });
});

test('the render key: template id, stamp and FNV-1a of the record text with its length', () => {
  assert.equal(E.textHash(''), (2166136261).toString(36) + '.0');
  assert.equal(E.textHash('a'), (0xe40c292c).toString(36) + '.1');
  assert.equal(E.textHash('foobar'), (0xbf9cf968).toString(36) + '.6');
  const k = E.renderKey({ id: 'builtin:classic', stamp: 'builtin' }, { no: 1 }, { name: 'ACME' });
  assert.equal(k.text, '[{"no":1},{"name":"ACME"}]');
  assert.equal(k.key, 'builtin:classic|builtin|' + E.textHash(k.text));
  assert.notEqual(E.renderKey({ id: 'builtin:classic', stamp: 'u2' }, { no: 1 }, { name: 'ACME' }).key, k.key);
});

test('the render cache holds 60, first in first out; a hit needs the same record text', () => {
  const cache = E.makeRenderCache(60);
  for (let i = 0; i < 60; i++) cache.put('k' + i, 't' + i, { n: i });
  assert.deepEqual(cache.get('k0', 't0'), { n: 0 }, 'used a moment ago');
  cache.put('k60', 't60', { n: 60 });
  assert.equal(cache.size, 60);
  assert.equal(cache.get('k0', 't0'), undefined, 'the 61st evicts the first stored, even if just used');
  assert.deepEqual(cache.get('k1', 't1'), { n: 1 });
  // Same key, other text (a 32-bit collision): never a hit.
  assert.equal(cache.get('k1', 'other text'), undefined);
});

const okResult = (label) => ({ pages: [{ w: 100, h: 100, bg: [], fg: [{ t: 'text', s: label, x: 1, y: 2, size: 3, color: '#000000' }] }], fonts: {}, images: {}, errors: [], warnings: [] });

test('renderInvoice: waits for fonts, caches by template stamp and record, and reports a missing template', async () => {
  const calls = [];
  let fontsAsked = 0;
  const tpl = { id: 't1', stamp: 'a' };
  const ri = E.makeRenderInvoice({
    fontsReady: async () => { fontsAsked++; return { bundle: true }; },
    tplOf: () => tpl,
    mediaReady: async () => {},
    media: (ref) => 'blob:' + ref,
    render: async (t, rec, iss, opts) => { calls.push([t.id, t.stamp, rec.no, opts.fonts.bundle]); return okResult(String(rec.no)); },
  });
  const r1 = await ri({ no: 1 }, { name: 'A' });
  const r2 = await ri({ no: 1 }, { name: 'A' });
  assert.equal(r1, r2);
  await ri({ no: 2 }, { name: 'A' });
  tpl.stamp = 'b'; // the template was saved since: its old results are not reused
  await ri({ no: 1 }, { name: 'A' });
  assert.deepEqual(calls, [['t1', 'a', 1, true], ['t1', 'a', 2, true], ['t1', 'b', 1, true]]);
  assert.equal(fontsAsked, 4);
  const none = E.makeRenderInvoice({ fontsReady: async () => null, tplOf: () => null, render: async () => assert.fail('no render') });
  assert.deepEqual((await none({}, {})).errors, ['No templates are available.']);
});

test('renderInvoice: a hash collision re-renders instead of showing another invoice', async () => {
  const cache = E.makeRenderCache(60);
  const tpl = { id: 't', stamp: 's' };
  const { key } = E.renderKey(tpl, { no: 1 }, {});
  cache.put(key, 'some other record text with the same key', okResult('WRONG'));
  const ri = E.makeRenderInvoice({ cache, fontsReady: async () => null, tplOf: () => tpl, render: async () => okResult('right') });
  assert.equal((await ri({ no: 1 }, {})).pages[0].fg[0].s, 'right');
});

test('renderInvoice and showRender: a thumbnail is asked for in the background, with whether it is still wanted; a skipped render is not kept', async (t) => {
  const asked = [];
  let skip = true;
  const tpl = { id: 't', stamp: 's' };
  const ri = E.makeRenderInvoice({ fontsReady: async () => null, tplOf: () => tpl,
    render: async (x, rec, iss, opts) => { asked.push(opts); return skip ? { ...okResult('x'), errors: ['no longer wanted'], skipped: true } : okResult('drawn'); } });
  assert.equal((await ri({ no: 1 }, {}, null, { background: true, wanted: () => false })).skipped, true);
  skip = false;
  assert.equal((await ri({ no: 1 }, {})).pages[0].fg[0].s, 'drawn', 'drawn afresh, not the skipped answer');
  assert.equal(asked.length, 2);
  assert.equal(asked[0].background, true);
  assert.equal(asked[0].wanted(), false);
  assert.equal(asked[1].background, undefined);

  t.mock.timers.enable({ apis: ['setTimeout'] });
  const flush = () => new Promise((r) => setImmediate(r));
  const el = fakeElement();
  const seen = [];
  const show = E.makeShowRender({
    renderInvoice: async (rec, iss, tp, how) => { seen.push([rec.no, how.background, how.wanted()]); return okResult('n'); },
    find: (x) => (x === 'thumb' && !el.gone ? el : null),
  });
  show('thumb', { no: 1 }, {}, 'T', { delay: 0, background: true });
  t.mock.timers.tick(0);
  await flush();
  el.gone = true;
  show('thumb', { no: 2 }, {}, 'T', { delay: 0 });
  t.mock.timers.tick(0);
  await flush();
  assert.deepEqual(seen, [[1, true, true], [2, false, false]]);
});

test('pagesHtml: every page labelled and spaced, the first only, or the escaped errors', () => {
  const res = { pages: [okResult('one').pages[0], okResult('two').pages[0]], errors: [] };
  const html = E.pagesHtml(res, 'Invoice 7');
  assert.equal((html.match(/<svg /g) || []).length, 2);
  assert.ok(html.includes('aria-label="Invoice 7, page 1"') && html.includes('aria-label="Invoice 7, page 2"'));
  assert.equal((html.match(/<div style="height:16px"><\/div>/g) || []).length, 1);
  assert.equal((E.pagesHtml(res, 'X', true).match(/<svg /g) || []).length, 1);
  assert.equal(E.pagesHtml({ pages: [], errors: ['invoice.html, line 3: <b> & co', 'Second.'] }, 'X'),
    '<div class="note">invoice.html, line 3: &lt;b&gt; &amp; co<br>Second.</div>');
});

function fakeElement(html = '') {
  return {
    innerHTML: html,
    querySelector(sel) { return sel === 'svg.paper' && this.innerHTML.includes('class="paper"') ? {} : null; },
  };
}

test('showRender: two changes within the delay give one render; the newest request wins', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const el = fakeElement();
  const renders = [];
  const done = [];
  const show = E.makeShowRender({
    renderInvoice: async (rec) => { renders.push(rec.no); return okResult('n' + rec.no); },
    find: (x) => (x === 'preview' ? el : null),
  });
  const flush = () => new Promise((r) => setImmediate(r));
  show('preview', { no: 1 }, {}, 'Invoice', { done: (r) => done.push(r) });
  t.mock.timers.tick(100);
  show('preview', { no: 2 }, {}, 'Invoice', { done: (r) => done.push(r) });
  t.mock.timers.tick(119);
  await flush();
  assert.deepEqual(renders, [], 'still waiting for the newest request');
  t.mock.timers.tick(1);
  await flush();
  assert.deepEqual(renders, [2]);
  assert.ok(el.innerHTML.includes('>n2</text>'));
  assert.equal(done.length, 1);
});

test('showRender: a render that finishes after a newer request is dropped; keepOnError, html, first, gone elements', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const flush = () => new Promise((r) => setImmediate(r));
  const el = fakeElement();
  const pending = [];
  const show = E.makeShowRender({
    renderInvoice: (rec) => new Promise((resolve) => pending.push({ rec, resolve })),
    find: (x) => (x === el && !el.gone ? el : null),
  });
  show(el, { no: 1 }, {}, 'Invoice', { delay: 10 });
  t.mock.timers.tick(10);
  await flush();
  show(el, { no: 2 }, {}, 'Invoice', { delay: 10 });
  t.mock.timers.tick(10);
  await flush();
  pending[1].resolve(okResult('second'));
  await flush();
  pending[0].resolve(okResult('first, late'));
  await flush();
  assert.ok(el.innerHTML.includes('>second</text>') && !el.innerHTML.includes('late'));

  // keepOnError keeps a shown page; without it the errors replace it
  show(el, { no: 3 }, {}, 'Invoice', { delay: 0, keepOnError: true });
  t.mock.timers.tick(0);
  await flush();
  pending[2].resolve({ pages: [], errors: ['Broken.'] });
  await flush();
  assert.ok(el.innerHTML.includes('>second</text>'));
  show(el, { no: 4 }, {}, 'Invoice', { delay: 0 });
  t.mock.timers.tick(0);
  await flush();
  pending[3].resolve({ pages: [], errors: ['Broken.'] });
  await flush();
  assert.equal(el.innerHTML, '<div class="note">Broken.</div>');

  // html builds the element's content from a good result; done still runs
  let got = null;
  show(el, { no: 5 }, {}, 'Invoice', { delay: 0, html: (r) => '<b>' + r.pages.length + '</b>', done: (r) => { got = r; } });
  t.mock.timers.tick(0);
  await flush();
  pending[4].resolve(okResult('x'));
  await flush();
  assert.equal(el.innerHTML, '<b>1</b>');
  assert.ok(got);

  // an element gone by the time the render is done is left alone, and done is not called
  el.gone = true;
  got = null;
  show(el, { no: 6 }, {}, 'Invoice', { delay: 0, done: (r) => { got = r; } });
  t.mock.timers.tick(0);
  await flush();
  pending[5].resolve(okResult('y'));
  await flush();
  assert.equal(got, null);
});

// The text of each <text> element as drawn: its pieces joined, entities read back.
function drawnTexts(svg) {
  const out = [];
  for (const m of svg.matchAll(/<text [^>]*>([\s\S]*?)<\/text>/g)) {
    const pieces = [...m[1].matchAll(/<tspan>([\s\S]*?)<\/tspan>/g)].map((p) => p[1]);
    const raw = pieces.length ? pieces.join('') : m[1];
    out.push({ text: raw.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&'), pieces });
  }
  return out;
}

test('a long word is drawn in short pieces, in order, cut only where the page cannot show it', () => {
  const word = Array.from({ length: 20000 }, (_, i) => 'abcdefghij'[i % 10]).join('');
  // Set small enough that all of it would fit: nothing is lost, every piece is short.
  const tiny = drawnTexts(E.toSvg({ w: 595, h: 842, fg: [{ t: 'text', s: word, x: 0, y: 10, size: 0.2 }] }))[0];
  assert.equal(tiny.text, word);
  assert.ok(tiny.pieces.length >= 200 && tiny.pieces.every((p) => p.length <= 96), String(tiny.pieces.length));
  // At 8 pt, no more than a page's worth of the thinnest glyphs is drawn; what is drawn is the start.
  const shown = drawnTexts(E.toSvg({ w: 595, h: 842, fg: [{ t: 'text', s: word, x: 10, y: 10, size: 8 }] }))[0].text;
  assert.ok(shown.length >= 595 / 0.8 && shown.length < 800, String(shown.length));
  assert.ok(word.startsWith(shown));
  // Right-set text and negative letter spacing keep everything.
  for (const extra of [{ align: 'right' }, { ls: -1 }]) {
    assert.equal(drawnTexts(E.toSvg({ w: 595, h: 842, fg: [{ t: 'text', s: word, x: 10, y: 10, size: 8, ...extra }] }))[0].text, word);
  }
  // Short texts stay one run, escaped as before.
  assert.match(E.toSvg({ w: 595, h: 842, fg: [{ t: 'text', s: 'a<b', x: 1, y: 2, size: 8 }] }), /xml:space="preserve">a&lt;b<\/text>/);
});

test('text pieces never split a surrogate pair or part a mark or joiner from what it follows', () => {
  const cases = [
    '\u{1F600}'.repeat(300),           // pairs, the cut falling between the halves of one
    'e\u0301'.repeat(300),             // letters with a combining accent
    '\u{1F468}\u200D\u{1F469}'.repeat(150), // joined emoji
    'x'.repeat(97) + '<&>'.repeat(100), // escaping in pieces
  ];
  for (const text of cases) {
    const svg = E.toSvg({ w: 595, h: 842, fg: [{ t: 'text', s: text, x: 0, y: 10, size: 0.1 }] });
    const { text: got, pieces } = drawnTexts(svg)[0];
    assert.equal(got, text);
    for (const p of pieces) {
      const first = p.charCodeAt(0);
      assert.ok(!(first >= 0xdc00 && first <= 0xdfff) && !/^[\u0301\u200d]/.test(p), JSON.stringify(p.slice(0, 4)));
    }
  }
});
