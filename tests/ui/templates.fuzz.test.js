'use strict';
// Random input for the template module: nothing throws outside the documented
// results and everything terminates. A fixed seed keeps every run the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const fflate = require('fflate');
const E = require('../../ui/engine.js');
const T = require('../../ui/templates.js');

function prng(seed) {
  let a = seed >>> 0;
  return function () {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ['{{', '}}', '{{{', '}}}', '{{#if ', '{{#each ', '{{#unless ', '{{/if}}', '{{/each}}', '{{/unless}}',
  '{{else}}', '{{!', '{{!--', '--}}', '../', '@index', '@key', '@last', 'this', '.', 'a', 'b.c', 'items', 'map',
  '__proto__', 'constructor', 'toString', '\n', ' ', '<p>', '</p>', '<ol>', '<li>', '</ol>', '<ul>', '</li>', '<h2>',
  '</h2>', '<div align="center">', '</div>', '<br/>', '<!--', '-->', '&', '&amp;', '<', '>', '"', "'", '{', '}', '#',
  '/', '!', 'x', '\u00e9', '\ud83d\ude00', '{{issuer.name}}', '{{{issuer.logo}}}', '<img src="', '<span title=\'>\'>'];

function randomText(rnd, n) {
  let s = '';
  for (let i = 0; i < n; i++) {
    s += rnd() < 0.9 ? PIECES[Math.floor(rnd() * PIECES.length)] : String.fromCharCode(Math.floor(rnd() * 0xD7FF));
  }
  return s;
}

function randomValue(rnd, depth) {
  const r = rnd();
  if (depth > 3 || r < 0.3) return [null, 0, 1, -1.5, NaN, '', '0', 'x', true, false, undefined][Math.floor(rnd() * 11)];
  if (r < 0.6) return Array.from({ length: Math.floor(rnd() * 4) }, () => randomValue(rnd, depth + 1));
  const o = {};
  const keys = ['a', 'b', 'c', 'items', 'map', 'name', 'constructor', 'toString', '__proto__', 'settings', 'type', 'id', 'default'];
  for (let i = Math.floor(rnd() * 5); i > 0; i--) {
    Object.defineProperty(o, keys[Math.floor(rnd() * keys.length)], { value: randomValue(rnd, depth + 1), enumerable: true, configurable: true, writable: true });
  }
  return o;
}

const MESSAGE = /^Line \d+: /;

test('parse and fill take any text', () => {
  const rnd = prng(20260928);
  for (let i = 0; i < 3000; i++) {
    const src = randomText(rnd, Math.floor(rnd() * 60));
    const ctx = rnd() < 0.5 ? { a: [1, 2], b: { c: 'v' }, items: [{ a: 1 }, { a: 2 }], map: { x: 'y' } } : randomValue(rnd, 0);
    const p = T.parse(src);
    assert.ok(Array.isArray(p.ast));
    const r = T.fill(src, ctx);
    assert.equal(typeof r.html, 'string');
    assert.deepEqual(r.errors, p.errors);
    for (const m of r.errors.concat(r.warnings)) assert.match(m, MESSAGE, src);
    assert.equal(typeof T.markEditable(src), 'string');
  }
});

test('document bodies stay well nested whatever the input', () => {
  const rnd = prng(7);
  const ctx = { fields: { a: 'x', b: { name: 'N' } }, document: { place: 'P' } };
  for (let i = 0; i < 3000; i++) {
    const src = randomText(rnd, Math.floor(rnd() * 40));
    const html = T.bodyHtml(src, ctx);
    const opens = (html.match(/<div[ >]/g) || []).length;
    const closes = (html.match(/<\/div>/g) || []).length;
    assert.equal(opens, closes, src);
    assert.ok(!/<(?!\/?(p|h2|h3|b|i|u|br|div|span)[ >])/.test(html), 'only the allowed tags: ' + html);
    const clean = T.cleanBody(src);
    assert.ok(!/<(?!\/?(p|h2|h3|b|i|u|br|ol|ul|li)[ >])/.test(clean), 'only the stored tags: ' + clean);
  }
});

test('normalisers take any value', () => {
  const rnd = prng(99);
  for (let i = 0; i < 3000; i++) {
    const v = randomValue(rnd, 0);
    const m = T.normMeta(v);
    assert.equal(m.format, 1);
    T.normMeta({ settings: [v, v], kind: 'document', document: { fields: [v] }, words: v });
    assert.ok(E.normPack({ format: 'ledgerwick-language', code: 'mk', templates: { t: v }, words: v, date: v, sample: v }));
    T.settingValue({ type: ['color', 'toggle', 'range', 'choice', 'image', 'text'][i % 6], options: [] }, v, i % 2 === 0);
  }
});

const DOCUMENTED = [
  /^This is not a readable zip file\.$/, /^The template is larger than 50 MB\.$/, /^The zip holds too many files to be a template\.$/,
  /^The files in the zip are too large once unpacked\.$/, /^The zip has no template\.json\.$/, /^template\.json is not valid JSON \(.*\)\.$/s,
  /^The page file ".*" named in template\.json is not in the zip\.$/s
];
const WARNINGS = [/^Skipped ".*": it points outside the template\.$/s, /^The style sheet ".*" named in template\.json is not in the zip\.$/s];

function checkUnpack(bytes) {
  const r = T.unpack(bytes, fflate);
  assert.ok(Array.isArray(r.errors) && Array.isArray(r.warnings));
  for (const e of r.errors) assert.ok(DOCUMENTED.some((re) => re.test(e)), e);
  for (const w of r.warnings) assert.ok(WARNINGS.some((re) => re.test(w)), w);
  if (!r.errors.length) assert.equal(typeof r.meta.entry, 'string');
  return r;
}

test('unpack takes any bytes', () => {
  const rnd = prng(4242);
  const good = T.pack({
    files: {
      'template.json': '{"name":"F","styles":["style.css"]}', 'invoice.html': '<p>{{invoice.number}}</p>'.repeat(30),
      'style.css': 'p{color:red}', 'assets/a.bin': new Uint8Array(300).map((_, i) => i * 7)
    }
  }, fflate);
  assert.deepEqual(checkUnpack(good).errors, []);
  let readable = 0;
  for (let i = 0; i < 2000; i++) {
    let bytes;
    const kind = i % 4;
    if (kind === 0) {
      bytes = new Uint8Array(Math.floor(rnd() * 200)).map(() => Math.floor(rnd() * 256));
      if (rnd() < 0.5 && bytes.length > 4) bytes.set([0x50, 0x4b, 5, 6], bytes.length - 22 > 0 ? bytes.length - 22 : 0);
    } else if (kind === 1) {
      bytes = good.slice();
      for (let k = 1 + Math.floor(rnd() * 4); k > 0; k--) bytes[Math.floor(rnd() * bytes.length)] = Math.floor(rnd() * 256);
    } else if (kind === 2) {
      bytes = good.slice(Math.floor(rnd() * 40), good.length - Math.floor(rnd() * 40));
    } else {
      // damage only the central directory and end record, where sizes and offsets live
      bytes = good.slice();
      const from = good.length - 200;
      for (let k = 1 + Math.floor(rnd() * 3); k > 0; k--) bytes[from + Math.floor(rnd() * 200)] = Math.floor(rnd() * 256);
    }
    if (!checkUnpack(bytes).errors.length) readable++;
  }
  assert.ok(readable > 0, 'some damaged zips are still readable (damage in unused bytes)');
});
