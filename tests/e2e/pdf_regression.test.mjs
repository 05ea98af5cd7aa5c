// The faster render path draws exactly what the earlier one drew. Every built-in invoice design
// is rendered at 1 and 60 lines twice in the real app: once by the layout engine and PDF writer
// of the commit before the speed work (its sources loaded from git into their own scope) and
// once by today's; the PDFs must show the same pictures (pdftoppm, no pixel off by more than
// anti-aliasing) and the same text (pdftotext).
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, repoRoot } from './harness.mjs';
import { installShippedFonts } from './pdf_render.mjs';
import { builtinIds, sampleInvoice, sampleIssuer } from './builtin_render.mjs';

// The last commit with the earlier layout engine and PDF writer.
const BEFORE = 'c5e107e03f6c3603d828ae77743cd3eb7a570509';
const DPI = Number(process.env.LW_REGRESSION_DPI) || 600;
// A pixel may differ by anti-aliasing: by at most this much in grey, or match a neighbour.
const GREY = 24;

let app;
let names = [];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-pdf-regression-'));

function gitShow(file) {
  try {
    return execFileSync('git', ['show', `${BEFORE}:${file}`], { cwd: repoRoot, encoding: 'utf8', maxBuffer: 64 << 20 });
  } catch (e) {
    throw new Error(`This test needs the repository's history up to ${BEFORE} (git show ${file} failed: ${e.message})`);
  }
}

before(async () => {
  app = await launchApp(makeAppFolder());
  // The hand-written designs, which both render paths drew; the "-blocks" twins came later.
  names = (await builtinIds(app)).map((id) => id.replace(/^builtin:/, '')).filter((n) => !n.startsWith('doc-') && !n.endsWith('-blocks'));
  await app.run(installShippedFonts);
  // The earlier engine and layout engine, each evaluated with a scope of their own as their
  // global object, so today's modules are untouched.
  const script = 'const scope = Object.create(window);\n' +
    '(function (globalThis, module) {\n' + gitShow('ui/engine.js') + '\n;\n' + gitShow('ui/render.js') + '\n}).call(scope, scope, undefined);\n' +
    'window.__before = { render: scope.InvoiceRender, engine: scope.InvoiceEngine };\n' +
    'return !!(scope.InvoiceRender && scope.InvoiceRender.render && scope.InvoiceEngine.pdfFromPages && scope.InvoiceRender !== window.InvoiceRender);';
  assert.equal(await app.command('POST', '/execute/sync', { script, args: [] }), true);
});
after(async () => {
  if (app) await app.quit();
  if (!process.env.LW_KEEP) fs.rmSync(dir, { recursive: true, force: true });
});

// Runs in the page: builtin:<name> rendered and written by the earlier and by today's modules.
function renderBoth(name, invoice, issuer) {
  const get = async (p) => new Uint8Array(await (await fetch(p)).arrayBuffer());
  const b64 = (bytes) => {
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin);
  };
  return (async () => {
    const index = JSON.parse(new TextDecoder().decode(await get('templates/index.json')));
    const entry = index.templates.find((t) => t.id === 'builtin:' + name);
    const un = InvoiceTemplates.unpack(await get('templates/' + entry.zip), fflate);
    const fonts = await window.__shippedFonts;
    const out = {};
    for (const [which, R] of [['before', window.__before.render], ['after', InvoiceRender]]) {
      const tpl = { id: entry.id, builtin: true, meta: un.meta, files: un.files, stamp: which };
      const result = await R.render(tpl, invoice, issuer, { fonts });
      R.release(tpl);
      if (result.errors.length) { out[which] = { errors: result.errors }; continue; }
      const pdf = await R.toPdf(PDFLib, result, { fonts, title: invoice.number, author: issuer.name });
      out[which] = { errors: [], pages: result.pages.length, warnings: result.warnings, lost: pdf.lost, pdf: b64(pdf.bytes), bytes: pdf.bytes.length };
    }
    return out;
  })();
}

// Pages of a PDF as greyscale pictures: [{w, h, px}].
function rasters(file) {
  const stem = file.replace(/\.pdf$/, '');
  execFileSync('pdftoppm', ['-gray', '-r', String(DPI), file, stem]);
  const base = path.basename(stem);
  return fs.readdirSync(dir).filter((f) => f.startsWith(base + '-') && f.endsWith('.pgm')).sort().map((f) => {
    const buf = fs.readFileSync(path.join(dir, f));
    fs.rmSync(path.join(dir, f));
    // P5 <w> <h> <max>\n<bytes>
    const head = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(buf.toString('latin1', 0, 64));
    return { w: Number(head[1]), h: Number(head[2]), px: buf.subarray(head[0].length) };
  });
}

// Pixels that differ by more than anti-aliasing: off by more than GREY from the other picture's
// pixel, and (an edge that moved by less than a pixel) outside the range of its 3x3 neighbours
// there, widened by GREY. Checked both ways.
function differing(a, b) {
  if (a.w !== b.w || a.h !== b.h) return Infinity;
  const { w, h } = a;
  const outside = (p, q, x, y) => {
    const v = q.px[y * w + x];
    let lo = 255, hi = 0;
    for (let yy = Math.max(0, y - 1); yy <= Math.min(h - 1, y + 1); yy++) {
      for (let xx = Math.max(0, x - 1); xx <= Math.min(w - 1, x + 1); xx++) {
        const u = p.px[yy * w + xx];
        if (u < lo) lo = u;
        if (u > hi) hi = u;
      }
    }
    return v < lo - GREY || v > hi + GREY;
  };
  let bad = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      if (Math.abs(a.px[i] - b.px[i]) <= GREY) continue;
      if (outside(a, b, x, y) || outside(b, a, x, y)) bad++;
    }
  }
  return bad;
}

// The text in drawing order (pdftotext -raw), compared as it is.
const rawText = (file) => execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
// Every word with its box (pdftotext -bbox): the same words, each within 0.01 pt of where it
// was (positions are now written to 0.001 pt). The words are matched by text and place, since
// the order pdftotext lists them in follows its own reading-order guesses.
function words(file) {
  const html = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ s: m[5], box: m.slice(1, 5).map(Number) }));
}
function sameWords(a, b) {
  if (a.length !== b.length) return `${b.length} words instead of ${a.length}`;
  const left = new Map();
  for (const w of b) { if (!left.has(w.s)) left.set(w.s, []); left.get(w.s).push(w); }
  for (const w of a) {
    const list = left.get(w.s) || [];
    const k = list.findIndex((x) => x.box.every((v, i) => Math.abs(v - w.box[i]) <= 0.01));
    if (k < 0) return `"${w.s}" at ${w.box} is not drawn there any more`;
    list.splice(k, 1);
  }
  return null;
}

for (const lines of [1, 60]) {
  test(`every built-in design at ${lines} line(s): the same pictures and text as before the speed work`, async (t) => {
    assert.ok(names.length >= 10, names.join(', '));
    const sizes = [];
    for (const name of names) {
      const r = await app.runAsync(renderBoth, name, sampleInvoice(lines), sampleIssuer(name));
      if (r && r.rejected) throw new Error(`${name}: ${r.rejected}`);
      assert.deepEqual(r.after.errors, r.before.errors, name);
      if (r.before.errors.length) continue;
      assert.equal(r.after.pages, r.before.pages, `${name}: page count`);
      assert.deepEqual(r.after.warnings, r.before.warnings, `${name}: warnings`);
      assert.equal(r.after.lost, r.before.lost, `${name}: lost characters`);
      const files = {};
      for (const which of ['before', 'after']) {
        files[which] = path.join(dir, `${name}-${lines}-${which}.pdf`);
        fs.writeFileSync(files[which], Buffer.from(r[which].pdf, 'base64'));
      }
      execFileSync('qpdf', ['--check', files.after]);
      assert.equal(rawText(files.after), rawText(files.before), `${name}: extracted text`);
      assert.equal(sameWords(words(files.before), words(files.after)), null, `${name}: word boxes`);
      const a = rasters(files.before), b = rasters(files.after);
      assert.equal(b.length, a.length, `${name}: pages drawn`);
      for (let p = 0; p < a.length; p++) assert.equal(differing(a[p], b[p]), 0, `${name} at ${lines} line(s), page ${p + 1}: pixels differ`);
      sizes.push(`${name} ${r.before.bytes} -> ${r.after.bytes}`);
    }
    t.diagnostic('PDF bytes before -> after: ' + sizes.join('; '));
  });
}
