// Words placed from glyph advances land exactly where the web view reports them: templates with
// left, right and centred runs, fractional paddings and indents, point sizes, bold and italic
// faces, no-break spaces, several scripts, inline blocks, wrapping notes and styles that must be
// measured instead are rendered in the real web view with placing on and off, and every page
// item must be the same, while most words were placed.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeAppFolder } from './harness.mjs';
import { installShippedFonts } from './pdf_render.mjs';

let app;
before(async () => {
  app = await launchApp(makeAppFolder());
  await app.run(installShippedFonts);
});
after(async () => { if (app) await app.quit(); });

const BODY = `<div data-page="header" class="hd"><b>Harbour &amp; Pine Studio</b><span>Invoice INV-2026-0042</span></div>
<p class="to">Bill to: Northwind Trading GmbH, Łódź oddział · Клиент: ООО Ромашка</p>
<p class="pad">Padded by a fraction of a millimetre and set in points</p>
<p class="ind">An indented line of a short note</p>
<p class="mid">Centred words on a line of their own</p>
<p class="wrap">A long note that runs over more than one line, so that its words are measured where the lines break it: the quick brown fox jumps over the lazy dog again and again until the box is full.</p>
<table class="t"><thead><tr><th>Description</th><th>Qty</th><th>Rate</th><th>Amount</th></tr></thead>
<tbody>{{#each items}}<tr><td>{{desc}}</td><td class="n">{{qtyText}}</td><td class="n">{{rateText}}</td><td class="n">{{amountText}}</td></tr>{{/each}}</tbody></table>
<p class="total">Total <span class="ib">due now</span> {{totals.totalText}}</p>
<p class="nb">Net&nbsp;30 days · 95,50&nbsp;€ · Ελληνικά στοιχεία · 1&#8239;200,00 zł</p>
<p class="up">Uppercase words are measured</p>
<p class="sp">Spaced letters are measured</p>
<p><u>Underlined words are measured</u></p>
<div data-page="footer" class="ft">Page <span data-page-number></span> of <span data-page-count></span></div>`;
const CSS = `.hd{display:flex;justify-content:space-between;font-family:Inter;font-size:16px}
.pad{padding-left:1.3mm;font-size:9.5pt}.ind{text-indent:7.3px}.mid{text-align:center;font-weight:700}.wrap{width:300px}
.t{width:100%;border-collapse:collapse}th,td{padding:5.5px;border-bottom:1px solid #D3DEEC;text-align:left}.n{text-align:right}
.total{text-align:right;font-size:14px;font-weight:700}.ib{display:inline-block;padding:0 2.2px;font-style:italic}
.up{text-transform:uppercase}.sp{letter-spacing:0.5px}.ft{font-size:10px}`;

const record = (lines) => ({
  number: 'INV-2026-0042', date: '2026-03-14', due: '2026-03-28', language: 'en', currency: 'EUR', taxRate: 20,
  client: { name: 'Northwind Trading GmbH' },
  items: Array.from({ length: lines }, (_, i) => ({ desc: `Line ${i + 1}: consulting and design work, Zażółć gęślą`, qty: 1 + (i % 3), rate: 95.5 + i * 13.25 })),
});

// Runs in the page: the template rendered with words placed and with every word measured.
function renderBoth(files, rec) {
  return (async () => {
    const T = InvoiceTemplates;
    const meta = T.normMeta({ name: 'Words', page: { size: 'A4', margin: '15mm' } });
    const tpl = { id: 'tpl-words', builtin: false, meta, files, stamp: String(Math.random()) };
    const fonts = await window.__shippedFonts;
    const placing = InvoiceRender._internal.wordPlacing;
    const out = {};
    try {
      for (const on of [true, false]) {
        placing.on = on;
        const before = placing.placed;
        const r = await InvoiceRender.render(tpl, rec, { name: 'Harbour & Pine Studio' }, { fonts });
        out[on ? 'placed' : 'measured'] = { errors: r.errors, pages: r.pages.map((p) => p.fg), count: placing.placed - before,
          words: r.pages.reduce((n, p) => n + p.fg.filter((it) => it.t === 'text').length, 0) };
      }
    } finally {
      placing.on = true;
      InvoiceRender.release(tpl);
    }
    return out;
  })();
}

const cases = [
  // Nothing in the style text changes glyph spacing: elements are not asked about it.
  { name: 'plain style text', css: CSS, lines: 40, least: 0.6 },
  // Spacing properties named: each element's settings are read, and those that change spacing
  // are measured.
  { name: 'spacing properties set', css: CSS + '.to{word-spacing:3px}.mid{font-kerning:normal}.nb{white-space:pre-wrap}.pad{font-variant-numeric:tabular-nums}', lines: 40, least: 0.5 },
];

for (const c of cases) {
  test(`placed words are the measured ones: ${c.name}`, async () => {
    const r = await app.runAsync(renderBoth, { 'invoice.html': BODY, 'style.css': c.css }, record(c.lines));
    assert.ok(!r.rejected, r.rejected);
    assert.deepEqual(r.placed.errors, []);
    assert.deepEqual(r.measured.errors, []);
    assert.equal(r.measured.count, 0);
    assert.ok(r.placed.pages.length >= 2, `${r.placed.pages.length} pages`);
    assert.ok(r.placed.count >= c.least * r.placed.words, `${r.placed.count} of ${r.placed.words} words placed`);
    assert.equal(r.placed.pages.length, r.measured.pages.length);
    r.placed.pages.forEach((fg, i) => assert.deepEqual(fg, r.measured.pages[i], `page ${i + 1}`));
  });
}
