// The shipped templates drawn by the real pipeline: loaded from the app's own assets, laid out in
// WebKit and written as PDF, then checked with poppler and qpdf.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, makeAppFolder } from './harness.mjs';
import { builtinIds, renderToPdf, sampleDocument, sampleInvoice, sampleIssuer, pdfText, bareInvoice, bareIssuer, bareDocument, emptyBoxes } from './builtin_render.mjs';

// Designs that number single-page invoices too.
const ALWAYS_NUMBERED = new Set(['compact', 'ledger', 'blueprint', 'sidebar', 'terminal']);
// Designs whose items table has no column titles, so no head is repeated.
const HEADLESS_ITEMS = new Set(['letter', 'receipt']);

let app;
let names = [];
let docs = [];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-builtin-pdf-'));
before(async () => {
  app = await launchApp(makeAppFolder());
  const all = (await builtinIds(app)).map((id) => id.replace(/^builtin:/, ''));
  names = all.filter((n) => !n.startsWith('doc-'));
  docs = all.filter((n) => n.startsWith('doc-'));
});
after(async () => {
  if (app) await app.quit();
  fs.rmSync(dir, { recursive: true, force: true });
});

const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const qpdfCheck = (file) => execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });
const pageLine = (n, count) => new RegExp(`page\\s*${n}\\s*(of|/)\\s*${count}\\b`, 'i');
const twin = (name) => name.replace(/-blocks$/, '');

test('the index names the hand-written designs and their twins made of blocks', () => {
  assert.equal(names.length, 42, names.join(', '));
  assert.deepEqual(names.slice(0, 3), ['classic', 'modern', 'minimal']);
  assert.deepEqual(names.slice(21).map(twin).sort(), names.slice(0, 21).sort());
  assert.equal(names.length + docs.length, 51);
});

test('a one-line invoice fits one page; only the numbered designs show a page line', async () => {
  for (const name of names) {
    const file = path.join(dir, `${name}-1.pdf`);
    const rep = await renderToPdf(app, name, sampleInvoice(1), sampleIssuer(name), file);
    assert.deepEqual(rep.errors, [], name);
    assert.deepEqual(rep.warnings, [], name);
    assert.equal(rep.pages, 1, name);
    assert.equal(pageCount(file), 1, name);
    assert.match(qpdfCheck(file), /No syntax or stream encoding errors/, name);
    const text = pdfText(file);
    assert.match(text, /Brand strategy workshop/, name);
    assert.match(text, /Northwind Trading GmbH/, name);
    assert.match(text, /1\s*440\.00/u, `${name}: the total`);
    if (ALWAYS_NUMBERED.has(twin(name))) assert.match(text, pageLine(1, 1), name);
    else assert.doesNotMatch(text, /\bpage\s*1\s*(of|\/)\s*1\b/i, name);
  }
});

test('a 60-line invoice runs over several pages with the head repeated and page lines', async () => {
  for (const name of names) {
    const file = path.join(dir, `${name}-60.pdf`);
    const rep = await renderToPdf(app, name, sampleInvoice(60), sampleIssuer(name), file);
    assert.deepEqual(rep.errors, [], name);
    assert.deepEqual(rep.warnings, [], name);
    const count = pageCount(file);
    assert.ok(count >= 2, `${name}: ${count} page(s)`);
    assert.equal(count, rep.pages, name);
    assert.match(qpdfCheck(file), /No syntax or stream encoding errors/, name);
    const all = pdfText(file);
    for (let i = 1; i <= 60; i++) {
      assert.equal(all.split(`Line ${i}: `).length - 1, 1, `${name}: line ${i} printed once`);
    }
    for (let p = 1; p <= count; p++) {
      const text = pdfText(file, p);
      assert.match(text, pageLine(p, count), `${name}: page line on page ${p}`);
      // Every page that continues the items starts with the table head (its amount column).
      const firstLine = text.search(/Line \d+: /);
      if (firstLine >= 0 && !HEADLESS_ITEMS.has(twin(name))) {
        const head = text.search(/\bamount\b/i);
        assert.ok(head >= 0 && head < firstLine, `${name}: table head above the lines on page ${p}`);
      }
    }
  }
});

test('choosing Roboto as the font draws the invoice in Roboto', async () => {
  const file = path.join(dir, 'classic-roboto.pdf');
  const rep = await renderToPdf(app, 'classic', sampleInvoice(3), sampleIssuer('classic', { font: 'Roboto' }), file);
  assert.deepEqual(rep.errors, []);
  const fonts = execFileSync('pdffonts', [file], { encoding: 'utf8' });
  assert.match(fonts, /Roboto-Regular/);
  assert.match(fonts, /Roboto-Bold/);
  assert.doesNotMatch(fonts, /Arimo/, 'nothing left in the built-in family');
  const plain = path.join(dir, 'classic-plain.pdf');
  await renderToPdf(app, 'classic', sampleInvoice(3), sampleIssuer('classic'), plain);
  assert.doesNotMatch(execFileSync('pdffonts', [plain], { encoding: 'utf8' }), /Roboto/, 'another issuer keeps Invoice Sans');
});

test('a design with its own families embeds them', async () => {
  const cases = [['editorial', /OldStandard/], ['letterhead', /Forum/], ['ledger', /IBMPlexMono/], ['terminal', /JetBrainsMono/],
    ['swiss', /InterTight/], ['blueprint', /SpaceGrotesk[\s\S]*SpaceMono|SpaceMono[\s\S]*SpaceGrotesk/], ['brutalist', /ArchivoNarrow/],
    ['letter', /Caveat/], ['sidebar', /BricolageGrotesque/], ['receipt', /JetBrainsMono/], ['deco', /PoiretOne/], ['bauhaus', /Jost/],
    ['notebook', /Caveat/], ['postal', /CourierPrime/]];
  // The twins carry their design's families under assets/fonts/.
  for (const [name, family] of cases.concat(cases.map(([n, f]) => [n + '-blocks', f]))) {
    if (!names.includes(name)) continue;
    const file = path.join(dir, `${name}-fonts.pdf`);
    await renderToPdf(app, name, sampleInvoice(2), sampleIssuer(name), file);
    assert.match(execFileSync('pdffonts', [file], { encoding: 'utf8' }), family, name);
  }
});

// Titles and numbers of the sample documents as printed.
const DOC_TITLES = {
  'doc-agreement': ['SERVICE AGREEMENT', 'AG-7/2026'], 'doc-authorization': ['AUTHORIZATION', ''], 'doc-confirmation': ['CONFIRMATION', ''],
  'doc-delivery': ['DELIVERY NOTE', 'DN-7/2026'], 'doc-letter': ['', ''], 'doc-nda': ['NON-DISCLOSURE AGREEMENT', 'NDA-7/2026'],
  'doc-quote': ['QUOTE', 'Q-7/2026'], 'doc-receipt': ['RECEIPT', 'R-7/2026'], 'doc-reminder': ['PAYMENT REMINDER', ''],
};
// Titles are letter-spaced on the page, so they are compared without spaces.
const squeeze = (t) => t.replace(/\s+/g, '');

test('every document type draws a sample document into a valid PDF', async () => {
  assert.deepEqual(docs, Object.keys(DOC_TITLES));
  for (const name of docs) {
    const file = path.join(dir, `${name}.pdf`);
    const rep = await renderToPdf(app, name, sampleDocument(name, 1), sampleIssuer(name), file);
    assert.deepEqual(rep.errors, [], name);
    assert.deepEqual(rep.warnings, [], name);
    assert.ok(rep.pages >= 1 && !rep.lost, name);
    assert.equal(pageCount(file), rep.pages, name);
    assert.match(qpdfCheck(file), /No syntax or stream encoding errors/, name);
    const text = pdfText(file);
    const [title, number] = DOC_TITLES[name];
    if (title) assert.ok(squeeze(text).includes(squeeze(title)), `${name}: the title`);
    if (number) assert.match(text, new RegExp(`No\\.\\s+${number.replace(/[/]/g, '\\/')}`), `${name}: the number`);
    assert.match(text, /Harbour & Pine Studio Ltd/, `${name}: the letterhead`);
    assert.match(text, /Tom Harbour/, `${name}: the signer`);
    assert.match(text, /Mar 14, 2026/, `${name}: the date`);
    if (rep.pages === 1) assert.doesNotMatch(text, /\bpage\s*1\s*of\s*1\b/i, name);
  }
});

test('a quote shows its items and totals, over several pages with the head repeated', async () => {
  const file = path.join(dir, 'quote-1.pdf');
  await renderToPdf(app, 'doc-quote', sampleDocument('doc-quote', 1), sampleIssuer('doc-quote'), file);
  const text = pdfText(file);
  assert.match(text, /Brand strategy workshop/);
  assert.match(text, /Subtotal\s+€\s*1\s*200\.00/u);
  assert.match(text, /Tax \(20%\)\s+€\s*240\.00/u);
  assert.match(text, /Total\s+€\s*1\s*440\.00/u);
  assert.match(text, /Thank you for your enquiry/, 'the standard text');

  const long = path.join(dir, 'quote-60.pdf');
  const rep = await renderToPdf(app, 'doc-quote', sampleDocument('doc-quote', 60), sampleIssuer('doc-quote'), long);
  assert.deepEqual(rep.errors, []);
  const count = pageCount(long);
  assert.ok(count >= 2, `${count} page(s)`);
  assert.match(qpdfCheck(long), /No syntax or stream encoding errors/);
  const all = pdfText(long);
  for (let i = 1; i <= 60; i++) assert.equal(all.split(`Line ${i}: `).length - 1, 1, `line ${i} printed once`);
  for (let p = 1; p <= count; p++) {
    const t = pdfText(long, p);
    assert.match(t, pageLine(p, count), `page line on page ${p}`);
    const first = t.search(/Line \d+: /);
    if (first >= 0) assert.ok(t.search(/\bAMOUNT\b/) >= 0 && t.search(/\bAMOUNT\b/) < first, `table head on page ${p}`);
  }
});

test('a letter has no number, even when the document carries one', async () => {
  for (const number of ['', 'L-9/2026']) {
    const file = path.join(dir, `letter-${number ? 'numbered' : 'plain'}.pdf`);
    const doc = { ...sampleDocument('doc-letter'), number, title: 'Business letter' };
    const rep = await renderToPdf(app, 'doc-letter', doc, sampleIssuer('doc-letter'), file);
    assert.deepEqual(rep.errors, []);
    const text = pdfText(file);
    assert.doesNotMatch(text, /\bNo\.\s/);
    assert.doesNotMatch(text, /L-9\/2026/);
    assert.doesNotMatch(text, /Business letter/i, 'nor a title');
    assert.match(text, /Our new studio address/, 'the subject');
    assert.match(text, /Dear Ms Becker/, 'the text');
  }
});

// The required fields of a shipped document type, filled as in its sample document.
function requiredFields(name) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
  const meta = JSON.parse(fs.readFileSync(path.join(root, 'templates', name, 'template.json'), 'utf8'));
  const sample = sampleDocument(name).fields;
  return Object.fromEntries(meta.document.fields.filter((f) => f.required).map((f) => [f.id, sample[f.id]]));
}

test('with every optional part empty, no design draws an empty box or a bar beside nothing', async () => {
  // Ornaments (a band along the page, corner marks) are drawn empty in any case: what is empty
  // with the least data must be among what is empty with everything filled in.
  const size = (d) => /^(\w+) (\d+)(?:×(\d+)| high)/.exec(d).slice(1).map((v, i) => (i ? Number(v || 0) : v));
  const near = (a, b) => a[0] === b[0] && Math.abs(a[1] - b[1]) <= 2 && Math.abs(a[2] - b[2]) <= 2;
  const stray = [];
  for (const name of names.concat(docs)) {
    const doc = name.startsWith('doc-');
    const full = await renderToPdf(app, name, doc ? sampleDocument(name, 1) : sampleInvoice(1), sampleIssuer(name), path.join(dir, `${name}-full.pdf`));
    const bare = await renderToPdf(app, name, doc ? bareDocument(name, requiredFields(name)) : bareInvoice(), bareIssuer(name), path.join(dir, `${name}-bare.pdf`));
    assert.deepEqual(bare.errors, [], name);
    const left = full.shapes.flatMap(emptyBoxes).map(size);
    for (const d of bare.shapes.flatMap(emptyBoxes)) {
      const i = left.findIndex((x) => near(x, size(d)));
      if (i >= 0) left.splice(i, 1);
      else stray.push(`${name}: ${d}`);
    }
  }
  assert.deepEqual(stray, []);
});

// Word boxes of a PDF page from pdftotext -bbox: [{word, xMin, xMax, yMin}].
function wordBoxes(file) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)]
    .map((m) => ({ word: m[4], xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]) }));
}

test('Cyrillic and Greek words in a design whose font lacks them keep the font\'s own word gaps', async () => {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
  const fontkit = (await import('@pdf-lib/fontkit')).default;
  // (the design's text face, packed into the template from the font package when it is built)
  const face = fontkit.create(fs.readFileSync(path.join(root, 'node_modules', '@expo-google-fonts', 'newsreader', '400Regular', 'Newsreader_400Regular.ttf')));
  const em = face.glyphForCodePoint(32).advanceWidth / face.unitsPerEm;
  const line = 'Alpha Ромашка beta Ελληνικά gamma Ωmega delta Москваx end';
  for (const name of ['letter', 'letter-blocks']) {
    const file = path.join(dir, `${name}-scripts.pdf`);
    const rep = await renderToPdf(app, name, { ...sampleInvoice(1), notes: line }, sampleIssuer(name), file);
    assert.deepEqual(rep.errors, [], name);
    const size = rep.shapes[0].find((t) => t.t === 'text' && t.s === 'Alpha').size;
    const space = em * size;
    const words = wordBoxes(file);
    const at = words.findIndex((w) => w.word === 'Alpha');
    assert.ok(at >= 0, `${name}: the notes line is printed`);
    const got = words.slice(at, at + line.split(' ').length);
    assert.deepEqual(got.map((w) => w.word), line.split(' '), name);
    const gaps = got.slice(1).map((w, i) => [got[i].word, Math.round((w.xMin - got[i].xMax) * 100) / 100]);
    // Words are laid out on the frame's grid: within a CSS pixel (0.75 pt) of the space.
    for (const [after, gap] of gaps) assert.ok(Math.abs(gap - space) < 0.75, `${name}: the gap after "${after}" is ${gap} pt, the space ${space.toFixed(2)} pt (${JSON.stringify(gaps)})`);
  }
});
