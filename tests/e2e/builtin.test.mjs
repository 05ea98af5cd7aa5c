// The shipped templates drawn by the real pipeline: loaded from the app's own assets, laid out in
// WebKit and written as PDF, then checked with poppler and qpdf.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder } from './harness.mjs';
import { builtinIds, renderToPdf, sampleInvoice, sampleIssuer, pdfText } from './builtin_render.mjs';

// Designs that number single-page invoices too.
const ALWAYS_NUMBERED = new Set(['compact', 'ledger', 'blueprint', 'sidebar', 'terminal']);
// Designs whose items table has no column titles, so no head is repeated.
const HEADLESS_ITEMS = new Set(['letter', 'receipt']);

let app;
let names = [];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-builtin-pdf-'));
before(async () => {
  app = await launchApp(makeAppFolder());
  names = (await builtinIds(app)).map((id) => id.replace(/^builtin:/, '')).filter((n) => !n.startsWith('doc-'));
});
after(async () => {
  if (app) await app.quit();
  fs.rmSync(dir, { recursive: true, force: true });
});

const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const qpdfCheck = (file) => execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });
const pageLine = (n, count) => new RegExp(`page\\s*${n}\\s*(of|/)\\s*${count}\\b`, 'i');
const twin = (name) => name.replace(/-blocks$/, '');

test('the index names the hand-written designs', () => {
  assert.ok(names.length >= 21, names.join(', '));
  assert.deepEqual(names.slice(0, 3), ['classic', 'modern', 'minimal']);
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
  for (const [name, family] of cases) {
    if (!names.includes(name)) continue;
    const file = path.join(dir, `${name}-fonts.pdf`);
    await renderToPdf(app, name, sampleInvoice(2), sampleIssuer(name), file);
    assert.match(execFileSync('pdffonts', [file], { encoding: 'utf8' }), family, name);
  }
});
