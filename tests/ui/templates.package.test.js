'use strict';
// Template packages: paths, the manifest, zip reading and writing, forking.
const test = require('node:test');
const assert = require('node:assert/strict');
const fflate = require('fflate');
const T = require('../../ui/templates.js');

const enc = (s) => new TextEncoder().encode(s);
const plain = (o) => JSON.parse(JSON.stringify(o));

// A zip built by another writer, with entries exactly as named.
function zipOf(entries) {
  const files = {};
  for (const [name, data] of entries) files[name] = typeof data === 'string' ? enc(data) : data;
  return fflate.zipSync(files, { level: 6 });
}

const MANIFEST = JSON.stringify({ name: 'Plain', styles: ['style.css'] });

test('normPath', () => {
  const cases = [
    ['./assets/a.png', 'assets/a.png'],
    ['assets\\img\\a.png', 'assets/img/a.png'],
    ['a//b/./c', 'a/b/c'],
    ['assets/../style.css', 'style.css'],
    ['/abs/x.css', 'abs/x.css'],
    ['a/../../b', null],
    ['../evil.css', null],
    ['a/..', null],
    ['', null],
    ['./', null],
    [null, null],
    [42, null],
    ['__proto__', '__proto__']
  ];
  for (const [input, want] of cases) assert.equal(T.normPath(input), want, String(input));
});

test('TEXT_FILE decides text by extension in any case', () => {
  for (const p of ['a.html', 'b.HTM', 'c.Css', 'template.json', 'n.txt', 'README.MD']) assert.ok(T.TEXT_FILE.test(p), p);
  for (const p of ['a.png', 'b.woff2', 'html', 'c.css.bak', 'd.svg']) assert.ok(!T.TEXT_FILE.test(p), p);
});

test('normMeta fills every default for values that are not objects', () => {
  const want = {
    format: 1, name: 'Untitled template', version: '1.0', author: '', description: '',
    page: { size: 'A4', margin: '15mm' }, entry: 'invoice.html', styles: ['style.css']
  };
  for (const v of [null, false, 0, '', [], 'text', undefined, { format: 7 }]) {
    assert.deepEqual(T.normMeta(v), want, JSON.stringify(v));
  }
});

test('normMeta keys, caps and rules', () => {
  const long = 'n'.repeat(130);
  const m = T.normMeta({
    name: long, version: 'v'.repeat(50), author: 'A', description: 'D', extra: 1,
    page: { size: 'Letter', margin: '10mm 12mm' }, entry: './pages/../main.html',
    styles: ['style.css', '../x.css', 'custom.css', 5],
    category: '  Business ', forkedFrom: { id: 'builtin:classic', name: 'Classic' },
    kind: 'invoice', words: { greeting: 'Hello', vat: '  ', '1bad': 'x' }
  });
  assert.equal(m.name.length, 120);
  assert.equal(m.version.length, 40);
  assert.deepEqual(m.page, { size: 'Letter', margin: '10mm 12mm' });
  assert.equal(m.entry, 'main.html');
  assert.deepEqual(m.styles, ['style.css', 'custom.css']);
  assert.equal(m.category, 'business');
  assert.deepEqual(m.forkedFrom, { id: 'builtin:classic', name: 'Classic', version: '' });
  assert.equal('kind' in m, false);
  assert.deepEqual(plain(m.words), { greeting: 'Hello' });
  assert.equal('extra' in m, false);
  assert.deepEqual(Object.keys(m), ['format', 'name', 'version', 'author', 'description', 'page', 'entry',
    'styles', 'category', 'forkedFrom', 'words']);
});

test('normMeta edge values', () => {
  const cases = [
    [{ name: '' }, 'name', 'Untitled template'],
    [{ page: { size: 'a4', margin: 0 } }, 'page', { size: 'A4', margin: '15mm' }],
    [{ page: { margin: '' } }, 'page', { size: 'A4', margin: '15mm' }],
    [{ page: { margin: 20 } }, 'page', { size: 'A4', margin: '20' }],
    [{ page: 'Letter' }, 'page', { size: 'A4', margin: '15mm' }],
    [{ entry: '../x.html' }, 'entry', 'invoice.html'],
    [{ styles: [] }, 'styles', []],
    [{ styles: 'style.css' }, 'styles', ['style.css']],
    [{ category: '9lives' }, 'category', undefined],
    [{ category: 'a'.repeat(32) }, 'category', undefined],
    [{ forkedFrom: 'x' }, 'forkedFrom', undefined],
    [{ settings: [] }, 'settings', undefined],
    [{ words: {} }, 'words', undefined]
  ];
  for (const [input, key, want] of cases) assert.deepEqual(T.normMeta(input)[key], want, JSON.stringify(input));
});

test('settings of every type', () => {
  const m = T.normMeta({
    settings: [
      { id: ' accentBox ', type: 'color', label: 'Box', css: '--box', default: 'abc' },
      { id: 'size', type: 'range', min: 10, max: 5, step: 0, unit: 'pt', css: '--size', default: 30 },
      { id: 'gap', type: 'range', min: null, max: '', step: -1, unit: 'cm', default: 'x' },
      { id: 'font', type: 'choice', options: [['serif', 'Serif'], { value: 'sans' }, 'mono', '', 'a;b', { label: 'no value' }] },
      { id: 'bad', type: 'choice', options: ['x;y', 'a{b', '<p>'] },
      { id: 'show', type: 'toggle', css: '--show', default: 'yes' },
      { id: 'motto', type: 'text', css: '--motto', default: 'm'.repeat(400), label: 'L'.repeat(90) },
      { id: 'sig', type: 'image', hint: 'h'.repeat(200), css: '--sig', default: 'media:' + 'a'.repeat(32) },
      { id: 'size', type: 'toggle' },
      { id: '1st', type: 'toggle' },
      { id: 'x', type: 'slider' },
      'not an object'
    ]
  });
  const byId = Object.fromEntries(m.settings.map((s) => [s.id, s]));
  assert.deepEqual(m.settings.map((s) => s.id), ['accentBox', 'size', 'gap', 'font', 'show', 'motto', 'sig']);
  assert.deepEqual(byId.accentBox, { id: 'accentBox', type: 'color', label: 'Box', css: '--box', default: '#AABBCC' });
  assert.deepEqual(byId.size, { id: 'size', type: 'range', label: 'size', css: '--size', min: 10, max: 10, step: 1, unit: 'pt', default: 10 });
  assert.deepEqual(byId.gap, { id: 'gap', type: 'range', label: 'gap', min: 0, max: 0, step: 1, unit: '', default: 0 });
  assert.deepEqual(byId.font.options, [{ value: 'serif', label: 'Serif' }, { value: 'sans', label: 'sans' }, { value: 'mono', label: 'mono' }]);
  assert.equal(byId.font.default, 'serif');
  assert.equal(byId.show.default, true);
  assert.equal(byId.motto.default.length, 300);
  assert.equal(byId.motto.label.length, 80);
  assert.equal('css' in byId.motto, false);
  assert.equal('css' in byId.sig, false);
  assert.equal(byId.sig.hint.length, 160);
  assert.equal(byId.sig.default, 'media:' + 'a'.repeat(32));
});

test('only the first 40 settings are examined; choice options stop at 20', () => {
  const list = [];
  for (let i = 0; i < 45; i++) list.push({ id: 's' + i, type: 'toggle' });
  const opts = [];
  for (let i = 0; i < 25; i++) opts.push('o' + i);
  list[0] = { id: 'c', type: 'choice', options: opts };
  const m = T.normMeta({ settings: list });
  assert.equal(m.settings.length, 40);
  assert.equal(m.settings[0].options.length, 20);
});

test('document types: meta and fields', () => {
  const m = T.normMeta({
    kind: 'document',
    document: {
      type: 'T'.repeat(90), language: 'pt-BR', title: 'Receipt', numberFormat: 'R-{n}', body: '<p>Hi</p>',
      items: 1, group: 'sales',
      fields: [
        { id: 'who', type: 'person', label: 'Who', default: 'x', required: 'yes' },
        { id: 'sum', type: 'amount', default: 'abc', hint: '' },
        { id: 'n', type: 'number', default: '12.5' },
        { id: 'kind', type: 'choice', options: ['A', '', 'x'.repeat(130), 7] },
        { id: 'none', type: 'choice', options: ['', null] },
        { id: 'note', type: 'longtext', default: 'd'.repeat(2500), hint: 'Write here' },
        { id: 'who', type: 'text' },
        { id: 'odd', type: 'colour' }
      ]
    }
  });
  assert.equal(m.kind, 'document');
  assert.equal(T.isDocument(m), true);
  const d = m.document;
  assert.equal(d.type.length, 80);
  assert.equal(d.language, 'pt-BR');
  assert.equal(d.items, true);
  assert.equal(d.group, 'sales');
  assert.deepEqual(d.fields.map((f) => f.id), ['who', 'sum', 'n', 'kind', 'note']);
  assert.deepEqual(d.fields[0], { id: 'who', type: 'person', label: 'Who', required: true });
  assert.deepEqual(d.fields[1], { id: 'sum', type: 'amount', label: 'sum', default: 0 });
  assert.equal(d.fields[2].default, 12.5);
  assert.deepEqual(d.fields[3].options, ['A', 'x'.repeat(120), '7']);
  assert.equal(d.fields[4].default.length, 2000);
  assert.equal(d.fields[4].hint, 'Write here');

  const bare = T.normDocMeta(null);
  assert.deepEqual(bare, { type: '', language: 'en', title: '', numberFormat: '', fields: [], body: '' });
  assert.equal(T.normDocMeta({ language: 'pt-br', group: 'Sales' }).language, 'en');
  assert.equal('group' in T.normDocMeta({ group: 'Sales' }), false);
  assert.equal('document' in T.normMeta({ document: { type: 'x' } }), false);
});

test('metaJson writes two-space JSON and one newline', () => {
  const m = T.normMeta({ name: 'A' });
  const s = T.metaJson(m);
  assert.ok(s.endsWith('}\n') && !s.endsWith('\n\n'));
  assert.ok(s.includes('\n  "name": "A",\n'));
  assert.deepEqual(JSON.parse(s), m);
});

test('unpack strips the one top folder and drops ignored entries', () => {
  const zip = zipOf([
    ['my-design/template.json', MANIFEST],
    ['my-design/invoice.html', '<p>{{invoice.number}}</p>'],
    ['my-design/style.css', 'p{}'],
    ['my-design/__MACOSX/._style.css', 'junk'],
    ['__MACOSX/my-design/._invoice.html', 'junk'],
    ['my-design/assets/', new Uint8Array(0)],
    ['my-design/assets/.DS_Store', 'x'],
    ['my-design/Thumbs.db', 'x'],
    ['my-design/assets/logo.png', new Uint8Array([137, 80, 78, 71])]
  ]);
  const r = T.unpack(zip, fflate);
  assert.deepEqual(r.errors, []);
  assert.deepEqual(r.warnings, []);
  assert.deepEqual(Object.keys(r.files).sort(), ['assets/logo.png', 'invoice.html', 'style.css', 'template.json']);
  assert.ok(r.files['assets/logo.png'] instanceof Uint8Array);
  assert.equal(r.files['invoice.html'], '<p>{{invoice.number}}</p>');
  assert.equal(r.meta.name, 'Plain');
});

test('unpack keeps paths when template.json sits at the root or folders differ', () => {
  const r = T.unpack(zipOf([
    ['template.json', MANIFEST], ['invoice.html', 'x'], ['style.css', ''], ['sub/extra.css', 'y']
  ]), fflate);
  assert.deepEqual(Object.keys(r.files).sort(), ['invoice.html', 'style.css', 'sub/extra.css', 'template.json']);
  const two = T.unpack(zipOf([['a/template.json', MANIFEST], ['b/invoice.html', 'x']]), fflate);
  assert.deepEqual(two.errors, ['The zip has no template.json.']);
  assert.deepEqual(Object.keys(two.files).sort(), ['a/template.json', 'b/invoice.html']);
});

test('unpack normalises paths, warns about escapes and lets a later duplicate win', () => {
  const r = T.unpack(zipOf([
    ['template.json', MANIFEST],
    ['invoice.html', 'first'],
    ['../evil.css', 'x'],
    ['assets/../style.css', 'p{}'],
    ['./invoice.html', 'second']
  ]), fflate);
  assert.deepEqual(r.errors, []);
  assert.deepEqual(r.warnings, ['Skipped "../evil.css": it points outside the template.']);
  assert.equal(r.files['style.css'], 'p{}');
  assert.equal(r.files['invoice.html'], 'second');
});

test('unpack decodes text as UTF-8, dropping a byte-order mark and replacing bad bytes', () => {
  const html = new Uint8Array([0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x62]);
  const r = T.unpack(zipOf([['template.json', MANIFEST], ['invoice.html', html], ['style.css', 'č']]), fflate);
  assert.equal(r.files['invoice.html'], 'a\uFFFDb');
  assert.equal(r.files['style.css'], 'č');
});

test('unpack messages', () => {
  const cases = [
    ['not a zip', enc('hello, world'), ['This is not a readable zip file.'], []],
    ['no manifest', zipOf([['invoice.html', 'x']]), ['The zip has no template.json.'], []],
    ['broken JSON', zipOf([['template.json', '{"name": '], ['invoice.html', 'x']]), [/^template\.json is not valid JSON \(.+\)\.$/], []],
    ['null manifest, no entry page', zipOf([['template.json', 'null']]),
      ['The page file "invoice.html" named in template.json is not in the zip.'],
      ['The style sheet "style.css" named in template.json is not in the zip.']],
    ['entry named in the manifest', zipOf([['template.json', '{"entry":"pages/doc.html","styles":["a.css","b.css"]}'], ['pages/doc.html', 'x'], ['a.css', '']]),
      [], ['The style sheet "b.css" named in template.json is not in the zip.']],
    ['empty styles warn about nothing', zipOf([['template.json', '{"styles":[]}'], ['invoice.html', 'x']]), [], []],
    ['entry page stored as bytes', zipOf([['template.json', '{"entry":"page.bin"}'], ['page.bin', 'x']]),
      ['The page file "page.bin" named in template.json is not in the zip.'], ['The style sheet "style.css" named in template.json is not in the zip.']]
  ];
  for (const [label, zip, errors, warnings] of cases) {
    const r = T.unpack(zip, fflate);
    assert.equal(r.errors.length, errors.length, label + ': ' + r.errors.join(' | '));
    errors.forEach((e, i) => (e instanceof RegExp ? assert.match(r.errors[i], e, label) : assert.equal(r.errors[i], e, label)));
    assert.deepEqual(r.warnings, warnings, label);
  }
  const bad = T.unpack(enc('PK nonsense'), fflate);
  assert.deepEqual(bad, { meta: null, files: bad.files, errors: ['This is not a readable zip file.'], warnings: [] });
  assert.deepEqual(Object.keys(bad.files), []);
  assert.deepEqual(T.unpack('not bytes', fflate).errors, ['This is not a readable zip file.']);
  assert.deepEqual(T.unpack(new ArrayBuffer(10), fflate).errors, ['This is not a readable zip file.']);
});

test('names such as __proto__ and constructor are ordinary files', () => {
  const r = T.unpack(rawZip([
    { name: 'template.json', data: enc('{"entry":"constructor","styles":["toString"]}') },
    { name: 'constructor', data: enc('page') },
    { name: '__proto__', data: new Uint8Array([1, 2]) },
    { name: 'assets/__proto__.css', data: enc('c') }
  ]), fflate);
  assert.deepEqual(r.errors, ['The page file "constructor" named in template.json is not in the zip.']);
  assert.deepEqual(r.warnings, ['The style sheet "toString" named in template.json is not in the zip.']);
  assert.deepEqual(Object.keys(r.files).sort(), ['__proto__', 'assets/__proto__.css', 'constructor', 'template.json']);
  assert.deepEqual(Array.from(r.files.__proto__), [1, 2]);
  assert.equal(Object.getPrototypeOf(r.files), null);

  const again = T.unpack(T.pack({ files: r.files }, fflate), fflate);
  assert.deepEqual(Array.from(again.files.__proto__), [1, 2]);
  assert.equal(new TextDecoder().decode(again.files.constructor), 'page');
});

test('pack then unpack gives the same files; pack sorts and deflates', () => {
  const files = {
    'template.json': T.metaJson(T.normMeta({ name: 'Round trip', styles: ['style.css', 'custom.css'] })),
    'invoice.html': '<h1>{{words.invoice}} ✓</h1>',
    'style.css': 'h1{color:red}'.repeat(50),
    'custom.css': '',
    'fonts/a.woff2': new Uint8Array([0, 1, 2, 253, 254, 255]),
    'Z.txt': 'capital first',
    '10.md': 'digits',
    '9.md': 'digits'
  };
  const zip = T.pack({ id: 'tpl-x', files }, fflate);
  const back = T.unpack(zip, fflate);
  assert.deepEqual(back.errors, []);
  assert.deepEqual(back.warnings, []);
  assert.equal(back.meta.name, 'Round trip');
  assert.deepEqual(Object.keys(back.files), Object.keys(files).sort());
  for (const k of Object.keys(files)) {
    if (typeof files[k] === 'string') assert.equal(back.files[k], files[k], k);
    else assert.deepEqual(Array.from(back.files[k]), Array.from(files[k]), k);
  }
  // Another reader agrees, and entries are compressed.
  const other = fflate.unzipSync(zip);
  assert.deepEqual(Object.keys(other), Object.keys(files).sort());
  const raw = Object.values(files).reduce((n, v) => n + (typeof v === 'string' ? enc(v).length : v.length), 0);
  assert.ok(zip.length - 8 * 100 < raw - 500, 'repeated CSS is deflated');
});

test('unpack refuses oversized input, too many entries and zip bombs', () => {
  const big = new Uint8Array(52428800 + 1);
  assert.deepEqual(T.unpack(big, fflate).errors, ['The template is larger than 50 MB.']);

  const many = {};
  for (let i = 0; i < 5001; i++) many['f' + i + '.txt'] = new Uint8Array(0);
  assert.deepEqual(T.unpack(fflate.zipSync(many, { level: 0 }), fflate).errors, ['The zip holds too many files to be a template.']);
});

// A zip written entry by entry, so that tests control every name and size.
// Each entry: {name, data, declared (default: the real size), at (reuse the
// local record of an earlier entry, index)}; data is deflated.
function rawZip(entries) {
  const locals = [], cd = [];
  let offset = 0;
  const offsets = [];
  for (const e of entries) {
    const name = enc(e.name);
    const size = e.declared === undefined ? e.data.length : e.declared;
    const crc = crcOf(e.data);
    const packed = fflate.deflateSync(e.data, { level: 9 });
    let at = offset;
    if (e.at !== undefined) {
      at = offsets[e.at];
    } else {
      const local = new Uint8Array(30 + name.length + packed.length);
      const dv = new DataView(local.buffer);
      dv.setUint32(0, 0x04034b50, true); dv.setUint16(4, 20, true); dv.setUint16(8, 8, true);
      dv.setUint32(14, crc, true); dv.setUint32(18, packed.length, true); dv.setUint32(22, size, true);
      dv.setUint16(26, name.length, true);
      local.set(name, 30); local.set(packed, 30 + name.length);
      locals.push(local);
      offset += local.length;
    }
    offsets.push(at);
    const rec = new Uint8Array(46 + name.length);
    const v = new DataView(rec.buffer);
    v.setUint32(0, 0x02014b50, true); v.setUint16(4, 20, true); v.setUint16(6, 20, true); v.setUint16(10, 8, true);
    v.setUint32(16, crc, true); v.setUint32(20, packed.length, true); v.setUint32(24, size, true);
    v.setUint16(28, name.length, true); v.setUint32(42, at, true);
    rec.set(name, 46);
    cd.push(rec);
  }
  const cdLen = cd.reduce((a, r) => a + r.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true); ev.setUint16(8, cd.length, true); ev.setUint16(10, cd.length, true);
  ev.setUint32(12, cdLen, true); ev.setUint32(16, offset, true);
  const out = new Uint8Array(offset + cdLen + 22);
  let at = 0;
  for (const r of locals.concat(cd, [end])) { out.set(r, at); at += r.length; }
  return out;
}

// Central directory records that all point at one compressed entry: a classic
// overlapping zip bomb, small on disk and huge once unpacked.
function overlappingBomb(count, data, declared) {
  const entries = [];
  for (let i = 0; i < count; i++) entries.push({ name: 'f' + i + '.bin', data, declared, at: i ? 0 : undefined });
  return rawZip(entries);
}

function crcOf(bytes) {
  let c = -1;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ -1) >>> 0;
}

test('zip bombs are refused by their real size, whatever they declare', () => {
  const mib = new Uint8Array(1 << 20);
  // Honest sizes: 300 entries of 1 MiB each, far beyond the unpacked cap.
  const honest = overlappingBomb(300, mib, mib.length);
  assert.ok(honest.length < 40000);
  assert.deepEqual(T.unpack(honest, fflate).errors, ['The files in the zip are too large once unpacked.']);
  // Lying sizes: each entry claims 10 bytes but inflates to 1 MiB; inflating stops at the claim.
  const liar = overlappingBomb(300, mib, 10);
  assert.deepEqual(T.unpack(liar, fflate).errors, ['This is not a readable zip file.']);
  // A claim of 4 GiB is never used to size a buffer: it is refused before anything is inflated.
  const huge = overlappingBomb(1, new Uint8Array(5), 0xFFFFFFFF);
  assert.deepEqual(T.unpack(huge, fflate).errors, ['The files in the zip are too large once unpacked.']);
  // A small honest entry of the same shape reads fine.
  const fine = overlappingBomb(2, enc('hello'), 5);
  assert.deepEqual(Array.from(T.unpack(fine, fflate).files['f1.bin']), Array.from(enc('hello')));
});

test('damaged entries make the zip unreadable', () => {
  const zip = T.pack({ files: { 'template.json': MANIFEST, 'invoice.html': 'hello there '.repeat(20) } }, fflate);
  const flip = (at) => { const z = zip.slice(); z[at] ^= 0xFF; return z; };
  // a byte inside the first entry's compressed data (after its 30-byte header and
  // the 12-byte name "invoice.html"): checksum or inflate failure
  assert.deepEqual(T.unpack(flip(45), fflate).errors, ['This is not a readable zip file.']);
  // a cut-off zip
  assert.deepEqual(T.unpack(zip.slice(0, zip.length - 30), fflate).errors, ['This is not a readable zip file.']);
});

test('fork copies files and records its source', () => {
  const src = {
    id: 'builtin:classic', builtin: true, stamp: 'builtin',
    meta: T.normMeta({ name: 'Classic', version: '2.1', forkedFrom: { id: 'old' } }),
    files: { 'template.json': '{}', 'invoice.html': 'x', 'logo.png': new Uint8Array([1, 2, 3]) }
  };
  const f = T.fork(src, 'tpl-abc123');
  assert.equal(f.id, 'tpl-abc123');
  assert.equal(f.builtin, false);
  assert.equal('stamp' in f, false);
  assert.equal(f.meta.name, 'Classic copy');
  assert.equal(f.meta.version, '1.0');
  assert.deepEqual(f.meta.forkedFrom, { id: 'builtin:classic', name: 'Classic', version: '2.1' });
  assert.equal(Object.keys(f.meta).pop(), 'forkedFrom');
  assert.equal(f.files['template.json'], T.metaJson(f.meta));
  assert.notEqual(f.files['logo.png'], src.files['logo.png']);
  assert.deepEqual(Array.from(f.files['logo.png']), [1, 2, 3]);
  assert.equal(src.files['template.json'], '{}');
  assert.equal(T.fork(src, 'tpl-2', 'Mine').meta.name, 'Mine');
});
