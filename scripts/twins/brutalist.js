'use strict';
// Brutalist (blocks): a huge condensed title over a 6pt black rule, the number in a highlighted
// box, ruled cells for the parties and the dates, a black-headed table and a highlighted total.
const { block: b, row, stack, text, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'brutalist',
  description: 'The Brutalist invoice made of blocks, with heavy black rules, condensed capitals and one highlight colour, set in Archivo.',
  page: pageOf('brutalist', { fontSize: 8.5, lineHeight: 1.4 }),
  nodes: [
    row('Top', { along: 'spread', across: 'end', gap: 16 }, [
      text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title font', classes: ['title'] }),
      b('fact', { what: 'number', label: 'INVOICE NO.' }, { setting: 'highlight', classes: ['num-box'] }),
    ], { classes: ['top'] }),
    row('Cells', { gap: 0, across: 'stretch' }, [
      stack('From', { gap: 0 }, [text('{{upper.from}}', { classes: ['lab'] }), b('logo'), b('from', { label: '', contacts: false })], { classes: ['cell'], style: fill(1) }),
      b('to', { label: 'BILL TO' }, { classes: ['cell'], style: fill(1) }),
      stack('Dates', { gap: 8 }, [
        b('fact', { what: 'date', label: 'DATE' }),
        b('fact', { what: 'due', label: 'DUE DATE' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['cell'], style: { flex: '0 0 120pt' } }),
    ], { classes: ['cells'] }),
    b('items', { desc: 'DESCRIPTION', qtyLabel: 'QTY', rateLabel: 'RATE', amountLabel: 'AMOUNT' }),
    row('Close', { gap: 18, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 10 }, [
        b('payment', { title: 'PAYMENT DETAILS', bankLabel: '', colon: false, ref: false }, { classes: ['pay'] }),
        b('notes', { title: 'NOTES' }, { classes: ['pay'] }),
      ], { style: fill(1) }),
      b('totals', { subLabel: 'SUBTOTAL', taxLabel: 'TAX', label: 'TOTAL DUE' }, { setting: 'highlight', style: { flex: '0 0 auto', width: '230pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', across: 'baseline', gap: 12 }, [
      b('name', { show: 'wordmark', tag: false }),
      row('Middle', { gap: 8, wrap: true }, [b('thanks'), b('lines', { which: 'contacts', inline: true, sep: '  ' }), b('name', { show: 'wordmark', tag: true }, { classes: ['tagline'] })], { style: fill(1) }),
      pageno(true, {}, 'PAGE {n}/{N}'),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('brutalist')}

.blk { margin-bottom: 0; color: #111111; }
.blk-box { margin-bottom: 0; }
.blk-label, .title, .b-items th, .foot-row > .b-name .blk-name { font-family: "Archivo Narrow", sans-serif; font-weight: 700; }
.blk-label, .lab { font-size: 8pt; letter-spacing: .6pt; color: #111111; margin-bottom: 3pt; }
.lab { font-family: "Archivo Narrow", sans-serif; font-weight: 700; }
.blk-k { color: #111111; }
.top { padding-bottom: 10pt; border-bottom: 6pt solid #111111; }
.title { font-size: 66pt; line-height: .9; letter-spacing: -1pt; }
.num-box { padding: 6pt 10pt; background: var(--highlight, #FFE14D); border: 2.5pt solid #111111; text-align: right; }
.num-box .blk-value { font-size: 15pt; font-weight: 900; white-space: nowrap; }
.cells { border-bottom: 2.5pt solid #111111; margin-bottom: 18pt; }
.cell { padding: 10pt 10pt 12pt; border-left: 2.5pt solid #111111; }
.cell:first-child { border-left: 0; padding-left: 0; }
.blk-logo { width: auto; height: 28pt; max-width: 120pt; }
.blk-strong, .blk-value { font-size: 8.5pt; font-weight: 700; color: #111111; }
.b-items table { border: 2.5pt solid #111111; }
.b-items th { font-size: 9pt; letter-spacing: .6pt; text-transform: none; color: #FFFFFF; background: #111111; padding: 6pt 8pt; border: 0; }
.b-items td { padding: 6pt 8pt; border-bottom: 0; border-top: 1.5pt solid #111111; }
.b-items td + td { border-left: 1.5pt solid #111111; }
.b-items td.d > :first-child { font-weight: 700; }
.pay { padding: 8pt 10pt; border: 2.5pt solid #111111; margin-top: 16pt; }
.b-totals { border: 2.5pt solid #111111; margin: 16pt 0 0; }
.b-totals .row { padding: 5pt 10pt; border-bottom: 1.5pt solid #111111; font-weight: 600; }
.b-totals .total { border: 0; background: var(--highlight, #FFE14D); font-size: 14pt; font-weight: 900; padding: 8pt 10pt; color: #111111; }
.foot-row { font-size: 7.5pt; padding: 7pt 0 20pt; border-top: 6pt solid #111111; margin-top: 20pt; }
.foot-row > .b-name .blk-name { font-size: 11pt; white-space: nowrap; }
.foot-row .blk-thanks { font-style: normal; color: #111111; }
.tagline .blk-name { display: none; }
.foot-row .blk-pageno { font-weight: 700; color: #111111; }
`,
};
