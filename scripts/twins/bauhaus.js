'use strict';
// Bauhaus (blocks): the issuer and a huge lower-case title beside primary shapes, a band of the
// three colours, a black table head and the total on the third colour.
const { block: b, box, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
// The primary shapes: a circle in the accent, a square in the second colour, a half disc in the
// third, and two black bars.
const SHAPES = ['circle', 'square', 'triangle', 'bar1', 'bar2'].map((c) => shape({ classes: [c] }));
module.exports = {
  design: 'bauhaus',
  description: 'The Bauhaus invoice made of blocks, with primary shapes, a red, yellow and blue palette and geometric Jost type.',
  page: pageOf('bauhaus', { fontSize: 9, lineHeight: 1.45 }),
  nodes: [
    row('Top', { along: 'spread', across: 'end', gap: 20 }, [
      stack('Left', { gap: 0 }, [
        b('logo'),
        b('name', { tag: true }),
        text('{{#if settings.title}}{{settings.title}}{{else}}{{lower.invoice}}{{/if}}', { setting: 'title', classes: ['title'] }),
      ], { style: fill(1) }),
      box('Shapes', { dir: 'row', gap: 0 }, SHAPES, { setting: 'second third', classes: ['shapes'] }),
    ]),
    row('Band', { gap: 0 }, [shape({ classes: ['b1'] }), shape({ classes: ['b2'] }), shape({ classes: ['b3'] })], { classes: ['band'], setting: 'second third' }),
    row('Columns', { gap: 18, across: 'start' }, [
      b('to', { label: 'bill to' }, { style: fill(1) }),
      b('from', { label: 'from', showName: false, contacts: false }, { style: fill(1) }),
      stack('Facts', { gap: 8 }, [
        b('fact', { what: 'number', label: 'invoice no.' }),
        b('fact', { what: 'date', label: 'date' }),
        b('fact', { what: 'due', label: 'due date' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['facts'], style: { flex: '0 0 130pt' } }),
    ]),
    b('items', { desc: 'description', qtyLabel: 'qty', rateLabel: 'rate', amountLabel: 'amount' }, { setting: 'font' }),
    row('Close', { gap: 22, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 8 }, [
        b('payment', { title: 'payment details', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'notes' }),
      ], { style: fill(1) }),
      b('totals', { subLabel: 'subtotal', taxLabel: 'tax', label: 'total due' }, { setting: 'third', style: { flex: '0 0 auto', width: '220pt' } }),
    ]),
    row('Page footer', { area: 'foot', across: 'center', gap: 10 }, [
      shape({ classes: ['foot-dot'] }),
      row('Text', { gap: 9, wrap: true }, [b('name', { show: 'wordmark', tag: false }), b('lines', { which: 'contacts', inline: true, sep: '  ' }), b('thanks')], { style: fill(1) }),
      pageno(true, {}, 'page {n} of {N}'),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('bauhaus')}

.blk, .blk-box { margin-bottom: 0; color: #111111; }
.blk-logo { width: auto; height: 30pt; max-width: 130pt; }
.b-name .blk-name { font-size: 12pt; }
.b-name .blk-tag { color: #5A5A5A; }
.title { font-size: 58pt; font-weight: 700; line-height: .95; letter-spacing: -1.5pt; margin-top: 22pt; }
.shapes { position: relative; width: 150pt; height: 150pt; flex: none; }
.shapes .blk-shape { position: absolute; margin: 0; }
.circle { left: 0; top: 0; width: 96pt; height: 96pt; border-radius: 48pt; background: var(--accent); }
.square { left: 82pt; top: 10pt; width: 62pt; height: 62pt; background: var(--second, #F2B705); }
.triangle { left: 20pt; top: 100pt; width: 58pt; height: 29pt; border-radius: 29pt 29pt 0 0; background: var(--third, #1D4E9E); }
.bar1 { left: 92pt; top: 98pt; width: 52pt; height: 12pt; background: #111111; }
.bar2 { left: 92pt; top: 120pt; width: 34pt; height: 12pt; background: #111111; }
.band { height: 8pt; margin: 14pt 0 20pt; }
.band .blk-shape { flex: 1 1 0%; height: 8pt; }
.b1 { background: var(--accent); }
.b2 { background: var(--second, #F2B705); }
.b3 { background: var(--third, #1D4E9E); }
.blk-label { font-size: 8pt; font-weight: 700; text-transform: none; letter-spacing: 0; color: var(--accent-text); margin-bottom: 2pt; }
.blk-strong, .blk-value { font-size: 9pt; font-weight: 500; color: #111111; }
.blk-line { color: #111111; }
.facts { padding-left: 12pt; border-left: 3pt solid #111111; margin-bottom: 22pt; }
.b-items { margin-top: 22pt; }
.b-items th { font-size: 8pt; text-transform: none; letter-spacing: 0; color: #FFFFFF; background: #111111; padding: 5pt 8pt; border: 0; }
.b-items td { padding: 6pt 8pt; border-bottom: 1pt solid #111111; }
.b-totals { margin: 16pt 0 0; }
.b-payment, .b-notes { margin-top: 16pt; }
.b-totals .row { padding: 4pt 8pt; border: 0; }
.b-totals .total { background: var(--third, #1D4E9E); color: #FFFFFF; font-size: 12pt; padding: 8pt; border: 0; }
.foot-row { font-size: 7.5pt; padding: 8pt 0 22pt; border-top: 3pt solid #111111; margin-top: 20pt; }
.foot-dot { width: 10pt; height: 10pt; border-radius: 5pt; background: var(--accent); flex: none; }
.foot-row .blk-name { font-size: 7.5pt; font-weight: 500; }
.foot-row .blk-thanks { font-style: normal; color: #111111; }
.foot-row .blk-pageno { font-weight: 700; color: #111111; }
`,
};
