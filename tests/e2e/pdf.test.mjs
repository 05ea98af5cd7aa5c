// PDFs written in the real web view: a template laid out by WebKit with the shipped fonts, drawn by
// the PDF writer, and checked with qpdf and poppler; fonts the frame and the PDF must agree on.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder } from './harness.mjs';
import { renderPdfInPage, renderWithShippedFonts } from './pdf_render.mjs';

let app;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-pdf-e2e-'));
before(async () => { app = await launchApp(makeAppFolder()); });
after(async () => {
  if (app) await app.quit();
  fs.rmSync(dir, { recursive: true, force: true });
});

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });
let n = 0;

// Renders files as a template in the app; answers the page's report with the PDF saved to a file.
async function render(files, opts = {}) {
  const r = await renderWithShippedFonts(app, renderPdfInPage, files, opts);
  if (r && r.rejected) throw new Error(r.rejected);
  if (r.pdf) {
    r.file = path.join(dir, `out-${++n}.pdf`);
    fs.writeFileSync(r.file, Buffer.from(r.pdf, 'base64'));
    delete r.pdf;
  }
  return r;
}

function fontsOf(file) {
  return run('pdffonts', [file]).split('\n').slice(2).filter(Boolean).map((line) => {
    const cols = line.trim().split(/\s+/);
    return { name: cols[0], type: line.slice(37, 55).trim(), emb: cols.at(-5), sub: cols.at(-4) };
  });
}

const INVOICE = `<header><h1>Harbour &amp; Pine</h1><p class="meta">Invoice INV-2026-0042 · 14 March 2026</p></header>
<p>Bill to: Zażółć gęślą jaźń, Łódź · Клиент: ООО «Ромашка», Москва</p>
<table><thead><tr><th>Description</th><th class="n">Amount</th></tr></thead><tbody>
<tr><td>Brand strategy workshop</td><td class="n">€ 1.200,00</td></tr>
<tr><td>Website design, home and five inner pages</td><td class="n">€ 850,00</td></tr>
<tr><td>Hosting and maintenance</td><td class="n">€ 95,50</td></tr>
</tbody></table><p class="total">Total due <b>€ 2.145,50</b></p>`;
const CSS = `h1{font-family:Inter, sans-serif;font-weight:700;font-size:22px;margin:0}.meta{font-family:Inter;font-weight:500}
table{width:100%;border-collapse:collapse;margin-top:16px}th,td{text-align:left;padding:6px;border-bottom:1px solid #D3DEEC}
th{font-weight:600}.n{text-align:right}.total{text-align:right;font-size:14px}`;

test('a text-only one-page invoice: valid, TrueType subsets only, its words back, A4 with title and author, under 60 KB', async () => {
  const r = await render({ 'invoice.html': INVOICE, 'style.css': CSS }, { title: 'Invoice INV-2026-0042', author: 'Harbour & Pine' });
  assert.deepEqual(r.errors, []);
  assert.equal(r.pages, 1);
  assert.equal(r.lost, false);
  assert.match(run('qpdf', ['--check', r.file]), /No syntax or stream encoding errors/);
  const fonts = fontsOf(r.file);
  assert.ok(fonts.length >= 3, JSON.stringify(fonts));
  for (const f of fonts) {
    assert.equal(f.type, 'CID TrueType', f.name);
    assert.deepEqual([f.emb, f.sub], ['yes', 'yes'], f.name);
  }
  assert.ok(fonts.some((f) => /\+Inter-Bold$/.test(f.name)) && fonts.some((f) => /\+Inter-Medium$/.test(f.name)));
  assert.ok(fonts.some((f) => /\+Arimo-Regular$/.test(f.name)));
  assert.ok(!fonts.some((f) => /Helvetica/.test(f.name)));
  const words = run('pdftotext', [r.file, '-']).split(/\s+/);
  for (const w of ['Harbour', 'INV-2026-0042', 'Zażółć', 'gęślą', 'jaźń,', 'Łódź', 'Клиент:', '«Ромашка»,', 'Москва', '€', '2.145,50', 'Total']) {
    assert.ok(words.includes(w), `${w} in ${words.join(' ')}`);
  }
  const info = run('pdfinfo', [r.file]);
  assert.match(info, /^Title:\s+Invoice INV-2026-0042$/m);
  assert.match(info, /^Author:\s+Harbour & Pine$/m);
  assert.match(info, /^Page size:\s+595\.28 x 841\.89 pts \(A4\)$/m);
  assert.ok(r.bytes < 60 * 1024, `${r.bytes} bytes`);
});

test('a Letter template is a Letter page', async () => {
  const r = await render({ 'invoice.html': '<p>Letter size</p>', 'style.css': '' }, { meta: { page: { size: 'Letter', margin: '1in' } } });
  assert.match(run('pdfinfo', [r.file]), /^Page size:\s+612 x 792 pts \(letter\)$/m);
});

// x advance of a word drawn directly before a marker, in pt: the width the frame gave the word.
const advance = (r, word) => {
  const i = r.items.findIndex((it) => it.s === word);
  return r.items[i + 1].x - r.items[i].x;
};

test('a family without Cyrillic: the Cyrillic word is laid out and drawn with the built-in family', async () => {
  const html = '<p class="f"><span>Москва</span><span>|</span> <span>Harbour</span><span>|</span></p>';
  const pjs = await render({ 'invoice.html': html, 'style.css': ".f{font-family:'Plus Jakarta Sans';font-size:20px}" });
  const own = await render({ 'invoice.html': html, 'style.css': '.f{font-size:20px}' });
  assert.deepEqual(pjs.items.map((i) => [i.s, i.fk]),
    [['Москва', 'IS-400'], ['|', 'bf:PlusJakartaSans-400'], ['Harbour', 'bf:PlusJakartaSans-400'], ['|', 'bf:PlusJakartaSans-400']]);
  // The frame gave the Cyrillic word the built-in family's width, as the PDF draws it.
  assert.ok(Math.abs(advance(pjs, 'Москва') - advance(own, 'Москва')) < 0.02, `${advance(pjs, 'Москва')} ${advance(own, 'Москва')}`);
  assert.ok(Math.abs(advance(pjs, 'Harbour') - advance(own, 'Harbour')) > 0.5, 'the Latin word is in Plus Jakarta Sans');
  const text = run('pdftotext', [pjs.file, '-']);
  assert.match(text, /Москва/);
  assert.ok(fontsOf(pjs.file).some((f) => /\+PlusJakartaSans-Regular$/.test(f.name)));
  // The same at a weight the built-in family does not have.
  const semi = await render({ 'invoice.html': html, 'style.css': ".f{font-family:'Plus Jakarta Sans';font-size:20px;font-weight:600}" });
  const bold = await render({ 'invoice.html': html, 'style.css': '.f{font-size:20px;font-weight:700}' });
  assert.equal(semi.items[0].fk, 'IS-700');
  assert.ok(Math.abs(advance(semi, 'Москва') - advance(bold, 'Москва')) < 0.02, `${advance(semi, 'Москва')} ${advance(bold, 'Москва')}`);
});

test('a WOFF template font and an unbundled family are laid out and drawn with the built-in family', async () => {
  const html = '<p class="w"><span>Display</span><span>|</span></p><p class="g"><span>Georgia</span><span>|</span></p>';
  const css = '@font-face{font-family:Display;src:url(fonts/Display.woff2)}.w{font-family:Display;font-size:20px}.g{font-family:Georgia, Inter;font-size:20px}';
  const r = await render({ 'invoice.html': html, 'style.css': css, 'fonts/Display.woff2': { b64: 'd09GMgABAAAAAA==' } });
  assert.deepEqual(r.warnings, [
    '"fonts/Display.woff2" is a WOFF font. Use the .ttf or .otf file so it can go into the PDF.',
    'Font not in the template: Georgia. It is drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.',
  ]);
  assert.deepEqual(r.items.map((i) => i.fk), ['IS-400', 'IS-400', 'IS-400', 'IS-400']);
  const plain = await render({ 'invoice.html': html, 'style.css': '.w,.g{font-size:20px}' });
  assert.ok(Math.abs(advance(r, 'Display') - advance(plain, 'Display')) < 0.02);
  assert.ok(Math.abs(advance(r, 'Georgia') - advance(plain, 'Georgia')) < 0.02);
});

test('the SVG preview of the same result names the fonts the PDF embeds', async () => {
  const r = await render({ 'invoice.html': INVOICE, 'style.css': CSS }, { svg: true });
  assert.match(r.svg, /^<svg class="paper"/);
  assert.match(r.svg, /font-family="tplfont-\d+" font-weight="700"/);
  assert.match(r.svg, /font-family="Invoice Sans"/);
  assert.equal(r.fontsLoaded, true, 'the preview families are registered with the document and load');
});
