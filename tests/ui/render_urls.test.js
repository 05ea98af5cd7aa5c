'use strict';
// What a template may reach: URL resolution, CSS rewriting, the sanitiser's tables, the frame document.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/render.js');
const T = require('../../ui/templates.js');

function resolver(files = {}, media = []) {
  const warnings = [];
  const resolve = R.makeResolver({
    normPath: T.normPath,
    isMedia: (u) => media.includes(u),
    binaryUrl: (p) => (Object.prototype.hasOwnProperty.call(files, p) && typeof files[p] !== 'string' ? 'blob:app://localhost/' + p : null),
    warn: (w) => warnings.push(w),
  });
  return { resolve, warnings };
}

const FILES = { 'assets/logo.png': new Uint8Array([1]), 'fonts/Display.ttf': new Uint8Array([2]), 'style.css': 'body{}' };
Object.defineProperty(FILES, '__proto__', { value: new Uint8Array([3]), enumerable: true }); // a file really named so

test('URLs a template uses are kept, mapped to its own files or dropped with a warning', () => {
  const long = 'https://example.com/' + 'x'.repeat(80);
  const cases = [
    ['', 'src', null, null],
    ['   ', 'src', null, null],
    ['data:image/png;base64,AAAA', 'src', 'data:image/png;base64,AAAA', null],
    ['DATA:Image/SVG+xml,<svg/>', 'src', 'DATA:Image/SVG+xml,<svg/>', null],
    ['data:font/ttf;base64,AA', 'css', 'data:font/ttf;base64,AA', null],
    ['data:application/x-font-woff;base64,AA', 'css', 'data:application/x-font-woff;base64,AA', null],
    ['blob:app://localhost/media-1', 'src', 'blob:app://localhost/media-1', null],
    ['#top', 'href', '#top', null],
    ['#top', 'src', null, '"#top" is not in the template.'],
    ['data:text/html,<script>1</script>', 'src', null, 'Removed "data:text/html,<script>1</script>": templates can only use their own files, so nothing is loaded from the internet.'],
    ['https://example.com/a.png', 'src', null, 'Removed "https://example.com/a.png": templates can only use their own files, so nothing is loaded from the internet.'],
    ['//cdn.example.com/a.png', 'src', null, 'Removed "//cdn.example.com/a.png": templates can only use their own files, so nothing is loaded from the internet.'],
    ['javascript:alert(1)', 'href', null, 'Removed "javascript:alert(1)": templates can only use their own files, so nothing is loaded from the internet.'],
    [long, 'src', null, 'Removed "' + long.slice(0, 60) + '": templates can only use their own files, so nothing is loaded from the internet.'],
    [' assets/logo.png ', 'src', 'blob:app://localhost/assets/logo.png', null],
    ['./assets/../assets/logo.png?v=2#x', 'src', 'blob:app://localhost/assets/logo.png', null],
    ['/assets/logo.png', 'src', 'blob:app://localhost/assets/logo.png', null],
    ['assets\\logo.png', 'src', 'blob:app://localhost/assets/logo.png', null],
    ['style.css', 'href', null, '"style.css" is not in the template.'],
    ['../secret.png', 'src', null, '"../secret.png" is not in the template.'],
    ['assets/missing.png', 'src', null, '"assets/missing.png" is not in the template.'],
    ['__proto__', 'src', 'blob:app://localhost/__proto__', null],
    ['constructor', 'src', null, '"constructor" is not in the template.'],
  ];
  for (const [url, kind, want, warning] of cases) {
    const { resolve, warnings } = resolver(FILES, ['blob:app://localhost/media-1']);
    assert.equal(resolve(url, kind), want, JSON.stringify(url));
    assert.deepEqual(warnings, warning ? [warning] : [], JSON.stringify(url));
  }
});

test('CSS rewriting removes @import and resolves every url()', () => {
  const { resolve, warnings } = resolver(FILES);
  const css = [
    '@import url("https://fonts.example.com/x.css");',
    '@IMPORT "local.css" screen;',
    '.a{background:url(assets/logo.png) no-repeat}',
    ".b{background-image:url( 'assets/logo.png' )}",
    '.c{background:URL("https://example.com/t.png")}',
    '@font-face{font-family:D;src:url("fonts/Display.ttf") format("truetype")}',
    '.d{background:url()}',
    '.e{background:url("data:image/svg+xml,<svg xmlns=\\"http://www.w3.org/2000/svg\\"/>")}',
    '@import "last.css"',
  ].join('\n');
  const out = R.rewriteCss(css, resolve, (w) => warnings.push(w));
  assert.equal(out, [
    '', '',
    '.a{background:url("blob:app://localhost/assets/logo.png") no-repeat}',
    '.b{background-image:url("blob:app://localhost/assets/logo.png")}',
    '.c{background:none}',
    '@font-face{font-family:D;src:url("blob:app://localhost/fonts/Display.ttf") format("truetype")}',
    '.d{background:none}',
    '.e{background:url("data:image/svg+xml,<svg xmlns=\\"http://www.w3.org/2000/svg\\"/>")}',
    '',
  ].join('\n'));
  assert.deepEqual(warnings, [
    'Removed "@import https://fonts.example.com/x.css": a template lists its style sheets in template.json.',
    'Removed "@import local.css": a template lists its style sheets in template.json.',
    'Removed "https://example.com/t.png": templates can only use their own files, so nothing is loaded from the internet.',
    'Removed "@import last.css": a template lists its style sheets in template.json.',
  ]);
});

test('CSS rewriting finds addresses however they are written', () => {
  const EXT = (u) => 'Removed "' + u + '": templates can only use their own files, so nothing is loaded from the internet.';
  const IMP = (u) => 'Removed "@import ' + u + '": a template lists its style sheets in template.json.';
  const LOGO = 'url("blob:app://localhost/assets/logo.png")';
  const cases = [
    // escaped function names and at-keywords
    ['.a{background:u\\72l(https://e.example/a.png)}', '.a{background:none}', [EXT('https://e.example/a.png')]],
    ['.a{background:\\75 rl("https://e.example/b.png")}', '.a{background:none}', [EXT('https://e.example/b.png')]],
    ['.a{background:U\\52L(assets/logo.png)}', '.a{background:' + LOGO + '}', []],
    ['@\\69mport "https://e.example/x.css";.b{}', '.b{}', [IMP('https://e.example/x.css')]],
    ['@imp\\6F rt url(x.css) screen;.b{}', '.b{}', [IMP('x.css')]],
    // escapes inside the address itself
    ['.a{background:url(https\\3a //e.example/c.png)}', '.a{background:none}', [EXT('https://e.example/c.png')]],
    ['.a{background:url("\\2f\\2f e.example/d.png")}', '.a{background:none}', [EXT('//e.example/d.png')]],
    // image-set() strings are addresses, its url()s too
    ['.c{background-image:image-set("https://e.example/1x.png" 1x, url(assets/logo.png) 2x)}',
      '.c{background-image:image-set(none 1x, ' + LOGO + ' 2x)}', [EXT('https://e.example/1x.png')]],
    [".d{background:-webkit-image-set('assets/logo.png' 1x)}", '.d{background:-webkit-image-set(' + LOGO + ' 1x)}', []],
    ['.d{background:IMAGE-SET(image-set("https://e.example/n.png" 1x) 1x)}', '.d{background:IMAGE-SET(image-set(none 1x) 1x)}', [EXT('https://e.example/n.png')]],
    // src(), custom properties, strings and comments that only look like addresses
    ['@font-face{font-family:X;src:src("https://e.example/f.ttf")}', '@font-face{font-family:X;src:none}', [EXT('https://e.example/f.ttf')]],
    ['.e{--bg:url(https://e.example/v.png)}', '.e{--bg:none}', [EXT('https://e.example/v.png')]],
    ['.f{content:"url(https://e.example/s.png)"}/* url(https://e.example/c.png) */', '.f{content:"url(https://e.example/s.png)"}/* url(https://e.example/c.png) */', []],
    ['.g{font-family:"@import x"}', '.g{font-family:"@import x"}', []],
    // malformed addresses never survive
    ['.h{background:url(https://e.example/a b.png)}', '.h{background:none}', []],
    ['.h{background:url("https://e.example/unclosed', '.h{background:none', []],
  ];
  for (const [css, want, warned] of cases) {
    const { resolve, warnings } = resolver(FILES);
    assert.equal(R.rewriteCss(css, resolve, (w) => warnings.push(w)), want, css);
    assert.deepEqual(warnings, warned, css);
  }
});

test('style text can never close its <style> element', () => {
  assert.equal(R.styleText('a{}</style><meta http-equiv=refresh content=0>'), 'a{}<\\/style><meta http-equiv=refresh content=0>');
  assert.equal(R.styleText('</STYLE >'), '<\\/STYLE >');
  assert.equal(R.styleText('a:after{content:"</b>"}'), 'a:after{content:"</b>"}');
});

test('the sanitiser\'s tables', () => {
  assert.deepEqual(R.REMOVED_ELEMENTS, ['script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'form', 'frame',
    'frameset', 'noscript', 'template', 'audio', 'video', 'source', 'track', 'portal']);
  assert.deepEqual(R.URL_ATTRS, ['src', 'href', 'xlink:href', 'poster', 'background']);
  assert.equal(R.removedWarning('script'), 'Removed a <script> element: templates cannot contain scripts.');
  assert.equal(R.removedWarning('iframe'), 'Removed a <iframe> element: templates cannot contain embedded pages, forms or media.');
});

test('the frame document', () => {
  const m = R.margins('20px 30px 40px 50px');
  const html = R.frameHtml({ faces: ['@font-face{a}', '@font-face{b}'], m, width: 816, vars: ':root{--accent:#2F8DE4}', css: '.x{color:red}', content: '<p>Hi</p>' });
  assert.equal(html,
    '<!doctype html><html><head><meta charset="utf-8">' +
    '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; img-src data: blob:; font-src data: blob:; style-src \'unsafe-inline\' data: blob:">' +
    '<style>@font-face{a}\n@font-face{b}\n' +
    'html,body{margin:0;padding:0;background:#fff}html{font-family:"Invoice Sans";font-size:12px;line-height:1.35;color:#16233B;font-kerning:none;font-variant-ligatures:none;text-rendering:optimizeSpeed}' +
    'body{padding:60px 30px 60px 50px;width:736px}#__h,#__c,#__f{display:flow-root;position:relative;width:736px}#__c{margin:60px 0}</style>' +
    '<style>:root{--accent:#2F8DE4}</style><style>.x{color:red}</style>' +
    '</head><body><div id="__h"></div><div id="__c"><p>Hi</p></div><div id="__f"></div></body></html>');
  // Numbers in their shortest decimal form.
  const a4 = R.frameHtml({ faces: [], m: R.margins('20mm'), width: R.PAGES.A4.width, vars: '', css: '' });
  assert.match(a4, /body\{padding:60px 75\.59055118110237px 60px 75\.59055118110237px;width:642\.5188976377954px\}/);
  assert.ok(a4.includes('<style>\nhtml,body{'), 'no faces: a line feed, then the base CSS');
});

test('render refuses to run without a browser document, and keeps the queue going', async () => {
  await assert.rejects(R.render({ meta: {}, files: {} }, {}, {}, {}), /needs a browser document/);
  await assert.rejects(R.render({ meta: {}, files: {} }, {}, {}, {}), /needs a browser document/);
});

test('settleWithin never waits past its time-out and never rejects', async () => {
  const { settleWithin } = R._internal;
  assert.equal(await settleWithin(new Promise(() => {}), 20, 'late'), 'late');
  assert.equal(await settleWithin(Promise.reject(new Error('x')), 1000, 'failed'), 'failed');
  assert.equal(await settleWithin(Promise.resolve(7), 1000, 'late'), 7);
  assert.equal(await settleWithin(undefined, 1000, 'late'), undefined);
});

test('toPdf writes a result\'s pages with its own pictures', async () => {
  const PDFLib = require('pdf-lib');
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const result = {
    pages: [{ w: 200, h: 100, bg: [], fg: [
      { t: 'text', s: 'Total', x: 10, y: 20, size: 12, color: '#16233B', fk: 'IS-400' },
      { t: 'image', x: 10, y: 30, w: 20, h: 20, key: 'img:blob:x', href: 'blob:x' },
    ] }],
    fonts: {}, images: { 'img:blob:x': { bytes: new Uint8Array(png), kind: 'png' } }, errors: [], warnings: [],
  };
  const out = await R.toPdf(PDFLib, result, { title: 'Invoice 1' });
  assert.equal(Buffer.from(out.bytes.slice(0, 5)).toString(), '%PDF-');
  assert.equal(out.lost, false);
  const doc = await PDFLib.PDFDocument.load(out.bytes);
  assert.equal(doc.getPageCount(), 1);
  assert.deepEqual(doc.getPage(0).getSize(), { width: 200, height: 100 });
  assert.equal(doc.getTitle(), 'Invoice 1');
  assert.ok(Buffer.from(out.bytes).includes('/Subtype /Image'), 'the picture is embedded');
});

// The same refusals as the native store: entities and internal subsets, encodings whose markup
// could hide from a look at the bytes; a plain DOCTYPE is harmless.
const LAUGHS = '<?xml version="1.0"?>\n<!DOCTYPE svg [\n <!ENTITY a "lol">\n <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">\n]>\n<svg xmlns="http://www.w3.org/2000/svg">&b;</svg>';

test('svgRefusal: entities, internal subsets and uncheckable encodings are refused, plain SVGs are not', () => {
  const ENTITIES = 'That SVG declares entities of its own, which the app does not draw. Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.';
  const ENCODING = 'That SVG is written in a text encoding the app cannot check. Save it as UTF-8, or use PNG, JPG, WebP or GIF.';
  const cases = [
    ['<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>', ''],
    ['<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n<svg/>', ''],
    ['<!doctype svg><svg/>', ''],
    ['<!DOCTYPE svg SYSTEM "a[b].dtd"><svg/>', ''],
    ['<svg><text>[1] &amp; &lt;b&gt;</text></svg>', ''],
    ["<?xml version='1.0' encoding='iso-8859-1'?><svg/>", ''],
    ['<?xml version="1.0" encoding = "Windows-1252"?><svg/>', ''],
    [LAUGHS, ENTITIES],
    ['<!DOCTYPE svg [ ]><svg/>', ENTITIES],
    ['<!DOCTYPE svg PUBLIC "x" "y" [<!ATTLIST svg a CDATA #IMPLIED>]><svg/>', ENTITIES],
    ["<!doctype svg [<!entity a 'x'>]><svg/>", ENTITIES],
    ["<svg/><!ENTITY x 'y'>", ENTITIES],
    ['<svg/>' + ' '.repeat(8000) + '<!DOCTYPE svg [', ENTITIES],
    ['<!DOCTYPE svg PUBLIC "never closed', ENTITIES],
    ['<!DOCTYPE svg', ENTITIES],
    ['<?xml version="1.0" encoding="UTF-7"?><svg>+ADw-!ENTITY</svg>', ENCODING],
    ['<?xml version="1.0" encoding="utf-16"?><svg/>', ENCODING],
    ['<?xml version="1.0" encoding=""?><svg/>', ENCODING],
    ['<?xml version="1.0" encoding=UTF-8?><svg/>', ENCODING],
  ];
  for (const [text, want] of cases) assert.equal(R.svgRefusal(new TextEncoder().encode(text)), want, text.slice(0, 80));
  // pictureRefusal looks at SVGs only, by type or by their bytes.
  const bomb = new TextEncoder().encode(LAUGHS);
  assert.equal(R.pictureRefusal(bomb, 'image/svg+xml'), ENTITIES);
  assert.equal(R.pictureRefusal(bomb, ''), ENTITIES);
  assert.equal(R.pictureRefusal(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x3c, 0x21]), 'image/png'), '');
});

test('a picture the resolver is told not to draw is dropped with the reason', () => {
  const warnings = [];
  const refused = new Set(['blob:app://localhost/assets/bomb.svg', 'blob:app://localhost/media-9']);
  const resolve = R.makeResolver({
    normPath: T.normPath,
    isMedia: (u) => u.startsWith('blob:app://localhost/media-'),
    binaryUrl: (p) => 'blob:app://localhost/' + p,
    refusal: (u) => (refused.has(u) || u.includes('ENTITY') ? 'not drawn' : ''),
    warn: (w) => warnings.push(w),
  });
  assert.equal(resolve('assets/bomb.svg', 'src'), null);
  assert.equal(resolve('assets/fine.svg', 'src'), 'blob:app://localhost/assets/fine.svg');
  assert.equal(resolve('blob:app://localhost/media-9', 'src'), null);
  assert.equal(resolve('blob:app://localhost/media-1', 'src'), 'blob:app://localhost/media-1');
  assert.equal(resolve('data:image/svg+xml,<!ENTITY x>', 'src'), null);
  assert.deepEqual(warnings, ['not drawn', 'not drawn', 'not drawn']);
});
