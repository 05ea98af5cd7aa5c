'use strict';
// The PDF writer on hand-made pages, checked with qpdf and poppler: embedded subsets, words back
// out of the file, the Helvetica fallback, pictures, alignment, and subsets that keep every glyph.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const E = require('../../ui/engine.js');
const H = require('./fonts.helpers.js');
const PDFLib = require('pdf-lib');
const fontkit = require('@pdf-lib/fontkit');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-pdf-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));
let fileNo = 0;

function save(bytes) {
  const file = path.join(work, `out-${++fileNo}.pdf`);
  fs.writeFileSync(file, bytes);
  return file;
}
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });

// pdffonts rows as {name, type, emb, sub}.
function fontsOf(file) {
  return run('pdffonts', [file]).split('\n').slice(2).filter(Boolean).map((line) => {
    const cols = line.trim().split(/\s+/);
    const [emb, sub] = cols.slice(-5, -3);
    return { name: cols[0], type: line.slice(37, 55).trim(), emb, sub };
  });
}

function words(file) {
  return run('pdftotext', ['-layout', file, '-']).split(/\s+/).filter(Boolean);
}

// Word boxes from pdftotext -bbox: [{word, xMin, xMax}].
function boxes(file) {
  const html = run('pdftotext', ['-bbox', file, '-']);
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)]
    .map((m) => ({ word: m[3].replace(/&amp;/g, '&'), xMin: Number(m[1]), xMax: Number(m[2]) }));
}

const text = (s, x, y, extra = {}) => Object.assign({ t: 'text', s, x, y, size: 10, color: '#16233B' }, extra);

// A one-page invoice drawn as the layout engine would: one item per word.
function invoicePage(size = 'A4') {
  const fg = [];
  const line = (str, x, y, extra) => {
    for (const w of str.split(' ')) {
      fg.push(text(w, x, y, extra));
      x += w.length * (extra.size || 10) * 0.75 + 4;
    }
  };
  fg.push({ t: 'rect', x: 40, y: 40, w: 515, h: 60, r: [6, 6, 0, 0], fill: '#2F8DE4', a: 0.15 });
  line('ACME Studio Invoice INV-2026-0042', 50, 70, { size: 16, fk: 'bf:Inter-700', fw: 700 });
  line('Bill to: Zażółć gęślą jaźń Łódź', 50, 130, { fk: 'IS-400' });
  line('Клиент: ООО Ромашка, Москва', 50, 145, { fk: 'IS-700' });
  line('Ελληνικά στοιχεία', 50, 160, { fk: 'IS-400i' });
  fg.push({ t: 'line', x1: 50, y1: 170, x2: 545, y2: 170, color: '#CCCCCC', w: 0.75 });
  for (let i = 0; i < 12; i++) {
    line(`Design work, item ${i + 1}`, 50, 190 + i * 16, { fk: 'IS-400' });
    fg.push(text(`€ ${(i + 1) * 125},00`, 545, 190 + i * 16, { fk: 'IS-400', align: 'right' }));
  }
  line('Total due', 380, 420, { fk: 'IS-700' });
  fg.push(text('€ 9.750,00', 545, 420, { fk: 'bf:Inter-700', align: 'right' }));
  const dims = size === 'Letter' ? { w: 612, h: 792 } : { w: 595.28, h: 841.89 };
  return Object.assign(dims, { bg: [], fg });
}

async function write(pages, opts = {}) {
  const b = opts.bundle === undefined ? H.bundle() : opts.bundle;
  return E.pdfFromPages(PDFLib, pages, {
    fonts: b,
    fontFiles: opts.fontFiles || { 'bf:Inter-700': H.fontFile('Inter-Bold.ttf') },
    images: opts.images || {},
    title: opts.title,
    author: opts.author,
  });
}

test('a one-page invoice: valid, embedded TrueType subsets, its words back out, A4 with title and author, small', async () => {
  const out = await write([invoicePage()], { title: 'Invoice INV-2026-0042', author: 'ACME Studio' });
  assert.equal(out.lost, false);
  const file = save(out.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  const fonts = fontsOf(file);
  assert.equal(fonts.length, 4);
  for (const f of fonts) {
    assert.equal(f.type, 'CID TrueType', f.name);
    assert.deepEqual([f.emb, f.sub], ['yes', 'yes'], f.name);
    assert.match(f.name, /^[A-Z]{6}\+(Arimo|Inter)-/);
  }
  assert.ok(!fonts.some((f) => /Helvetica/.test(f.name)));
  const got = words(file);
  for (const w of ['ACME', 'INV-2026-0042', 'Zażółć', 'gęślą', 'jaźń', 'Łódź', 'Клиент:', 'Ромашка,', 'Москва', 'Ελληνικά', '€', '9.750,00', 'Total']) {
    assert.ok(got.includes(w), `${w} in ${got.join(' ')}`);
  }
  const info = run('pdfinfo', [file]);
  assert.match(info, /^Title:\s+Invoice INV-2026-0042$/m);
  assert.match(info, /^Author:\s+ACME Studio$/m);
  // The file names this application and its version as its maker, the version the build has.
  const version = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'package.json'), 'utf8')).version;
  assert.ok(fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'app', 'identity.h'), 'utf8').includes(`kVersion = "${version}"`));
  const lines = info.split('\n').map((l) => l.replace(/\s+/g, ' '));
  assert.ok(lines.includes(`Creator: Ledgerwick ${version}`), info);
  assert.ok(lines.includes(`Producer: Ledgerwick ${version}`), info);
  assert.match(info, /^Page size:\s+595\.28 x 841\.89 pts \(A4\)$/m);
  assert.match(info, /^Pages:\s+1$/m);
  assert.ok(out.bytes.length < 60 * 1024, `${out.bytes.length} bytes`);
});

test('writing again: the same pages give the same file; other glyphs get subsets of their own', async () => {
  // The files without their dates (written as they were made, in compressed object streams).
  // qpdf's deterministic /ID is a hash of the whole file, dates included, so two writes a second
  // apart differ there too: it goes with the dates.
  const undated = (bytes) => {
    const file = save(bytes);
    run('qpdf', ['--qdf', '--object-streams=disable', '--deterministic-id', file, file + '.qdf']);
    return fs.readFileSync(file + '.qdf', 'latin1')
      .replace(/\/(?:CreationDate|ModDate) \(D:[^)]*\)/g, '')
      .replace(/\/ID \[<[0-9a-f]*><[0-9a-f]*>\]/g, '');
  };
  const other = invoicePage();
  other.fg.push(text('Quixotic jewellery: ÆØÅ ß Žž', 50, 500, { fk: 'IS-400' }), text('Wyvern', 50, 520, { fk: 'bf:Inter-700' }));
  // One bundle for all three, as the page keeps its fonts: later writes reuse what earlier ones made.
  const opts = { bundle: H.bundle(), fontFiles: { 'bf:Inter-700': H.fontFile('Inter-Bold.ttf') } };
  const first = await write([invoicePage()], opts);
  const second = await write([other], opts);
  const third = await write([invoicePage()], opts);
  assert.equal(undated(third.bytes), undated(first.bytes));
  assert.notEqual(undated(second.bytes), undated(first.bytes));
  const file = save(second.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  const got = words(file);
  for (const w of ['Quixotic', 'jewellery:', 'ÆØÅ', 'ß', 'Žž', 'Wyvern', 'Łódź', 'Ромашка,']) assert.ok(got.includes(w), `${w} in ${got.join(' ')}`);
});

test('a Letter page and a page without a size', async () => {
  const file = save((await write([invoicePage('Letter'), { fg: [text('Two', 50, 50)] }])).bytes);
  const info = run('pdfinfo', ['-f', '1', '-l', '2', file]);
  assert.match(info, /^Page\s+1 size:\s+612 x 792 pts \(letter\)$/m);
  assert.match(info, /^Page\s+2 size:\s+595 x 842 pts/m);
});

test('without the font library every text is standard Helvetica through the fallback table', async () => {
  const page = { fg: [text('Ħello', 50, 50), text('đak', 50, 70, { bold: true }), text('Œuvre', 50, 90, { fk: 'IS-400i' }),
    text('naïve', 50, 110, { fk: 'IS-700i' }), text('ő', 50, 130), text('€', 50, 150)] };
  const out = await write([page], { bundle: null });
  assert.equal(out.lost, true);
  const file = save(out.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  assert.deepEqual(fontsOf(file).map((f) => [f.name, f.emb]).sort(),
    [['Helvetica', 'no'], ['Helvetica-Bold', 'no'], ['Helvetica-BoldOblique', 'no'], ['Helvetica-Oblique', 'no']]);
  assert.deepEqual(words(file), ['?ello', 'dak', 'Œuvre', 'naïve', 'o', '€']);
  const clean = await write([{ fg: [text('Œuvre naïve', 50, 50)] }], { bundle: null });
  assert.equal(clean.lost, false);
});

test('with the library but without the bold built-in file, fonts are not embedded at all', async () => {
  const b = H.bundle();
  b.bold = null;
  const file = save((await write([{ fg: [text('Total', 50, 50)] }], { bundle: b })).bytes);
  assert.deepEqual(fontsOf(file).map((f) => f.name), ['Helvetica']);
});

test('characters an embedded font lacks become "?" and mark the output lost', async () => {
  const out = await write([{ fg: [text('日本 ok', 50, 50, { fk: 'IS-400' }), text('Жук', 50, 70, { fk: 'bf:PlusJakartaSans-400' })] }],
    { fontFiles: { 'bf:PlusJakartaSans-400': H.fontFile('PlusJakartaSans-Regular.ttf') } });
  assert.equal(out.lost, true);
  assert.deepEqual(words(save(out.bytes)), ['??', 'ok', '???']);
  // an italic built-in key without its file is drawn with the upright file
  const b = H.bundle({ noItalic: true });
  const up = save((await write([{ fg: [text('Slanted', 50, 50, { fk: 'IS-400i' })] }], { bundle: b })).bytes);
  assert.match(fontsOf(up)[0].name, /\+Arimo-Regular$/);
});

test('a font file that cannot be embedded falls back to Helvetica; the page is still written', async () => {
  const out = await write([{ fg: [text('Broken', 50, 50, { fk: 'tf:fonts/Bad.ttf' }), text('Fine', 50, 70, { fk: 'IS-400' }),
    text('Bold', 50, 90, { fk: 'tf:fonts/Bad-700.ttf' })] }],
  { fontFiles: { 'tf:fonts/Bad.ttf': new Uint8Array([0, 1, 0, 0, 9, 9, 9, 9]), 'tf:fonts/Bad-700.ttf': new Uint8Array(10) } });
  const file = save(out.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  const names = fontsOf(file).map((f) => f.name.replace(/^[A-Z]{6}\+/, '')).sort();
  assert.deepEqual(names, ['Arimo-Regular', 'Helvetica', 'Helvetica-Bold']);
  assert.deepEqual(words(file), ['Broken', 'Fine', 'Bold']);
});

test('an item the PDF library cannot draw is left out; the rest of the page is written', async () => {
  const out = await write([{ w: 'wide', fg: [
    { t: 'path', d: 'M0 0 Q garbage', x: 1, y: 1, k: 1, fill: '#000000' },
    { t: 'rect', x: NaN, y: 1, w: 10, h: 10, fill: '#00' },
    text('Still', 50, 50, { fk: 'IS-400' }), text('here', 80, 50, { fk: 'IS-400', size: 'big' }),
  ] }]);
  const file = save(out.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  assert.deepEqual(words(file), ['Still', 'here']);
  assert.equal(out.lost, false);
});

test('a subset that would not draw every glyph is replaced by the whole file', async () => {
  // A font library whose subsets lose every glyph's outline: the writer must notice and embed the file whole.
  const brokenKit = Object.create(fontkit);
  brokenKit.create = (data) => {
    const font = fontkit.create(data);
    const make = font.createSubset.bind(font);
    font.createSubset = () => {
      const subset = make();
      const add = subset._addGlyph;
      subset._addGlyph = function (gid) {
        const i = add.call(this, gid);
        if (i > 0) { this.offset -= this.glyf[i].length; this.glyf[i] = this.glyf[i].slice(0, 0); }
        return i;
      };
      return subset;
    };
    return font;
  };
  const b = H.bundle();
  b.fontkit = brokenKit;
  const out = await write([{ fg: [text('Total', 50, 50, { fk: 'IS-400' })] }], { bundle: b });
  const file = save(out.bytes);
  const fonts = fontsOf(file);
  assert.deepEqual(fonts.map((f) => [f.emb, f.sub]), [['yes', 'no']]);
  assert.deepEqual(words(file), ['Total']);
});

test('right and centre alignment use the measured width; letter spacing adds (n - 1) × spacing', async () => {
  const file = save((await write([{ w: 400, h: 300, fg: [
    text('Total', 300, 50, { fk: 'IS-400', size: 12, align: 'right' }),
    text('Total', 300, 80, { fk: 'IS-400', size: 12, align: 'right', ls: 1 }),
    text('Total', 200, 110, { fk: 'IS-400', size: 12, align: 'center' }),
    text('Total', 100, 140, { fk: 'IS-400', size: 12 }),
  ] }])).bytes);
  const b = boxes(file);
  assert.equal(b.length, 4);
  const width = b[3].xMax - b[3].xMin;
  assert.ok(Math.abs(b[0].xMax - 300) < 0.05, `right edge ${b[0].xMax}`);
  assert.ok(Math.abs(b[0].xMin - b[1].xMin - 4) < 0.05, `spaced word starts 4 pt further left: ${b[0].xMin} ${b[1].xMin}`);
  assert.ok(Math.abs((b[2].xMin + b[2].xMax) / 2 - 200) < 0.05, 'centred');
  assert.ok(Math.abs(b[3].xMin - 100) < 0.05 && width > 20);
  // the character spacing is set before the spaced word and back to 0 after it
  const content = run('qpdf', ['--qdf', '--object-streams=disable', file, '-']);
  assert.match(content, /1 Tc[\s\S]*\)?Tj[\s\S]*0 Tc/);
});

function png(w, h, rgba) {
  // A tiny uncompressed-in-deflate PNG made with zlib.
  const zlib = require('node:zlib');
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) raw.set(rgba, y * (w * 4 + 1) + 1 + x * 4);
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(td) : crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 6;
  return new Uint8Array(Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}
function crc32(buf) {
  let c, crc = 0xffffffff;
  for (const b of buf) { c = (crc ^ b) & 0xff; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; crc = (crc >>> 8) ^ c; }
  return (crc ^ 0xffffffff) >>> 0;
}

test('pictures are embedded once per key; missing or broken ones are left out; opacity reaches the file', async () => {
  const logo = png(4, 4, [255, 0, 0, 255]);
  const out = await write([{ fg: [
    { t: 'image', x: 10, y: 10, w: 40, h: 40, key: 'img:logo', href: 'blob:1' },
    { t: 'image', x: 60, y: 10, w: 40, h: 40, key: 'img:logo', href: 'blob:1', a: 0.5 },
    { t: 'image', x: 110, y: 10, w: 40, h: 40, key: 'img:missing', href: 'blob:2' },
    { t: 'image', x: 160, y: 10, w: 40, h: 40, key: 'img:broken', href: 'blob:3' },
    { t: 'path', d: 'M0 0 L10 0 L10 10 Z', x: 10, y: 100, k: 2, fill: '#00AA00' },
    { t: 'rect', x: 10, y: 150, w: 100, h: 30, r: [4, 4, 0, 0], fill: '#FFEEDD', stroke: '#000000', sw: 1 },
  ] }, { fg: [{ t: 'image', x: 10, y: 10, w: 20, h: 20, key: 'img:logo', href: 'blob:1' }] }],
  { images: { 'img:logo': { bytes: logo, kind: 'png' }, 'img:broken': { bytes: new Uint8Array([1, 2, 3]), kind: 'jpg' } } });
  const file = save(out.bytes);
  assert.match(run('qpdf', ['--check', file]), /No syntax or stream encoding errors/);
  const list = run('pdfimages', ['-list', file]).split('\n').slice(2).filter(Boolean);
  assert.equal(list.length, 3, 'three uses on two pages');
  assert.equal(new Set(list.map((l) => l.trim().split(/\s+/)[10])).size, 1, 'one image object');
  const qdf = run('qpdf', ['--qdf', '--object-streams=disable', file, '-']);
  assert.match(qdf, /\/ca 0\.5/);
});

// ---- subsets keep every glyph --------------------------------------------------------------

const SAMPLE = [
  'Invoice INV-2026-0042 Total due € 1.234,56 (incl. 20% VAT) — thank you!',
  'Zażółć gęślą jaźń ŁÓDŹ ĘĄ Ćma Šťastný Žlutý Ğüzel Ærø Straße ﬁ fi ffl',
  'Счёт-фактура № 17 Клиент: ООО «Ромашка» ЁЖЗИЙ ѢѲ Ελληνικά ΑΒΓΔ',
  '0123456789 @#$%&*+=/\\|<>[]{}~^`\'"“”‘’‚„…•–·',
];

// Every line drawn once through the writer (subset) and once with the whole file embedded.
async function subsetAndFull(faceFile, lines, perItem) {
  const bytes = H.fontFile(faceFile);
  const set = new Set(fontkit.create(bytes).characterSet);
  const items = [];
  lines.forEach((line, i) => {
    const chars = Array.from(line).filter((c) => set.has(c.codePointAt(0)));
    if (perItem) chars.forEach((c, j) => items.push({ s: c, x: 10 + (j % 40) * 14, y: 20 + (Math.floor(j / 40) + i * 0) * 18 }));
    else items.push({ s: chars.join(''), x: 10, y: 20 + i * 18 });
  });
  const pages = [];
  const perPage = 40 * 45;
  for (let p = 0; p * perPage < Math.max(items.length, 1); p++) {
    pages.push({ w: 600, h: 850, fg: items.slice(p * perPage, (p + 1) * perPage).map((it, k) =>
      perItem ? text(it.s, 10 + (k % 40) * 14, 20 + Math.floor(k / 40) * 18, { size: 11, fk: 'tf:face', color: '#000000' })
        : text(it.s, it.x, it.y, { size: 11, fk: 'tf:face', color: '#000000' })) });
  }
  const ours = await E.pdfFromPages(PDFLib, pages, { fonts: H.bundle(), fontFiles: { 'tf:face': bytes } });

  const doc = await PDFLib.PDFDocument.create();
  doc.registerFontkit(fontkit);
  const whole = await doc.embedFont(bytes, { subset: false, features: { liga: false, clig: false, dlig: false, calt: false } });
  for (const pg of pages) {
    const page = doc.addPage([pg.w, pg.h]);
    for (const it of pg.fg) page.drawText(it.s, { x: it.x, y: pg.h - it.y, size: it.size, font: whole, color: PDFLib.rgb(0, 0, 0) });
  }
  return { ours: save(ours.bytes), whole: save(await doc.save()), pages: pages.length };
}

function sameRasters(a, b, pages) {
  const pa = path.join(work, `ra-${fileNo}`), pb = path.join(work, `rb-${fileNo}`);
  run('pdftoppm', ['-r', '60', '-gray', a, pa]);
  run('pdftoppm', ['-r', '60', '-gray', b, pb]);
  const diff = [];
  const list = fs.readdirSync(work).filter((f) => f.startsWith(path.basename(pa) + '-')).sort();
  assert.equal(list.length, pages);
  for (const f of list) {
    const other = path.join(work, f.replace(path.basename(pa), path.basename(pb)));
    if (!fs.readFileSync(path.join(work, f)).equals(fs.readFileSync(other))) diff.push(f);
  }
  return diff;
}

const FACES = fs.readdirSync(H.fontsDir()).filter((f) => f.endsWith('.ttf')).sort();

test('every shipped face: the writer\'s subset draws invoice text exactly as the whole font does', async () => {
  for (const face of FACES) {
    const { ours, whole, pages } = await subsetAndFull(face, SAMPLE, false);
    assert.deepEqual(fontsOf(ours).map((f) => f.sub), ['yes'], face);
    assert.deepEqual(sameRasters(ours, whole, pages), [], face);
  }
});

test('every shipped face: every character it maps, drawn one by one from one subset, matches the whole font', async () => {
  for (const face of FACES) {
    const font = fontkit.create(Buffer.from(H.fontFile(face)));
    const all = font.characterSet.filter((c) => c >= 0x21 && !(c >= 0x7f && c < 0xa0) && !(c >= 0xd800 && c < 0xe000))
      .map((c) => String.fromCodePoint(c));
    const { ours, whole, pages } = await subsetAndFull(face, [all.join('')], true);
    assert.deepEqual(sameRasters(ours, whole, pages), [], face);
  }
});

test('the font library as shipped drops glyphs from small subsets; the writer\'s padding keeps them', async () => {
  // The unpatched subsetter on Arimo: the check sees the damage.
  const bytes = H.fontFile('Arimo-Regular.ttf');
  const check = async (kit) => {
    const doc = await PDFLib.PDFDocument.create();
    doc.registerFontkit(kit);
    const font = await doc.embedFont(bytes, { subset: true });
    doc.addPage().drawText(SAMPLE.join(' '), { x: 10, y: 10, size: 8, font });
    return E.subsetIsFaithful(fontkit, font);
  };
  assert.equal(await check(fontkit), false);
  assert.equal(await check(E.evenGlyphFontkit(fontkit)), true);
});
