'use strict';
// Blueprint (blocks): a drawing reference on every page, a title block over a grid picture with
// the facts in a table of their own, boxed parties, a ruled table in Space Mono figures and a
// numbered sheet on every page.
const { block: b, row, stack, text, image, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'blueprint',
  description: 'The Blueprint invoice made of blocks, a technical drawing with a gridded title block, Space Mono figures and a numbered sheet on every page.',
  page: pageOf('blueprint', { fontSize: 8.5, lineHeight: 1.45 }),
  files: { 'assets/grid.svg': 'grid.svg' },
  nodes: [
    row('On every page', { area: 'head', along: 'spread', gap: 12 }, [
      b('name', { show: 'wordmark', tag: false }),
      text('{{upper.drawing}} {{invoice.number}}', { classes: ['h-ref', 'mono'] }),
    ], { classes: ['bp-head'] }),
    row('Title block', { gap: 0, across: 'stretch', along: 'spread' }, [
      image('assets/grid.svg', { classes: ['grid'] }),
      stack('Title', { along: 'spread', gap: 8 }, [
        text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['title', 'mono'] }),
        row('Organisation', { gap: 8, across: 'center' }, [b('logo'), b('name', { tag: true })]),
      ], { classes: ['title-left'], style: fill(1) }),
      stack('Facts', { gap: 0, across: 'stretch' }, [
        b('fact', { what: 'number', label: 'INVOICE NO.', inline: true }),
        b('fact', { what: 'date', label: 'DATE', inline: true }),
        b('fact', { what: 'due', label: 'DUE DATE', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
        b('fact', { what: 'currency', label: 'CURRENCY', inline: true }),
      ], { classes: ['title-facts'], style: { flex: '0 0 auto', width: '190pt' } }),
    ], { classes: ['tblock'] }),
    row('Parties', { gap: 16, across: 'stretch' }, [
      b('from', { label: 'FROM' }, { classes: ['party'], style: fill(1) }),
      b('to', { label: 'BILL TO' }, { classes: ['party'], style: fill(1) }),
    ]),
    b('items', { num: true, numLabel: 'NO.', desc: 'DESCRIPTION', qtyLabel: 'QTY', rateLabel: 'RATE', amountLabel: 'AMOUNT' }, { setting: 'font' }),
    row('Close', { gap: 16, along: 'spread', across: 'start' }, [
      stack('Notes', { gap: 8 }, [
        b('payment', { title: 'PAYMENT DETAILS', bankLabel: '', colon: false, ref: false }, { classes: ['box'] }),
        b('notes', { title: 'NOTES' }, { classes: ['box'] }),
      ], { style: fill(1) }),
      b('totals', { subLabel: 'SUBTOTAL', taxLabel: 'TAX', label: 'TOTAL DUE' }, { style: { flex: '0 0 auto', width: '230pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', gap: 14 }, [
      row('Left', { gap: 8 }, [b('thanks'), b('lines', { which: 'contacts', inline: true, sep: '  ' })]),
      pageno(false, { classes: ['mono'] }, 'PAGE {n} OF {N}'),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('blueprint')}

.blk { margin-bottom: 0; color: var(--ink); }
.blk-box { margin-bottom: 16pt; }
.mono, .mono .blk-pageno, .blk-value, .b-items td.n, .b-items td.i, .b-totals .row > :last-child { font-family: "Space Mono", monospace; }
.blk-label, .b-items th, .b-payment .blk-k { font-family: "Space Mono", monospace; font-size: 6.5pt; font-weight: 400; letter-spacing: 1pt; color: var(--accent-text); margin-bottom: 3pt; }
.bp-head { font-size: 7.5pt; padding-bottom: 5pt; margin-bottom: 14pt; border-bottom: .75pt solid var(--accent); }
.bp-head .blk-name { font-size: 7.5pt; }
.h-ref { color: var(--accent-text); white-space: nowrap; }
.tblock { position: relative; height: 110pt; border: 1.5pt solid var(--accent); }
.grid { position: absolute; left: 0; top: 0; width: 100%; height: 100%; max-height: none; }
.title-left { position: relative; padding: 12pt 14pt; }
.title { font-size: 26pt; font-weight: 700; letter-spacing: 3pt; line-height: 1; color: var(--accent-text); }
.title-left .blk-logo { width: auto; height: 28pt; max-width: 110pt; }
.title-left .blk-name { font-size: 8.5pt; }
.title-left .blk-tag { color: var(--soft); }
.title-facts { position: relative; border-left: 1.5pt solid var(--accent); background: #FFFFFF; }
.title-facts .b-fact { padding: 4pt 8pt; border-bottom: .75pt solid var(--accent); flex: 1 1 0%; }
.title-facts .b-fact:last-child { border-bottom: 0; }
.title-facts .blk-fact { justify-content: space-between; width: 100%; }
.title-facts .blk-value { font-size: 8.5pt; font-weight: 400; }
.party { padding: 8pt 10pt; border: .75pt solid var(--accent); border-left-width: 3pt; }
.party .blk-strong { font-size: 8.5pt; }
.b-items table { border: .75pt solid var(--accent); }
.b-items th { color: var(--on-accent); background: var(--accent); padding: 5pt 7pt; border: 0; }
.b-items td { padding: 5pt 7pt; border-bottom: 0; border-top: .5pt dashed var(--accent); }
.b-items td + td { border-left: .5pt solid var(--accent-soft); }
.box { padding: 7pt 10pt; border: .75pt dashed var(--accent); }
.b-totals { border: 1.5pt solid var(--accent); margin: 0; }
.b-totals .row { padding: 5pt 8pt; border-bottom: .75pt solid var(--accent); }
.b-totals .row > :first-child { font-family: "Space Mono", monospace; font-size: 6.5pt; letter-spacing: 1pt; color: var(--accent-text); }
.b-totals .total { background: var(--accent); color: var(--on-accent); border: 0; font-size: 10pt; }
.b-totals .total > :first-child { color: var(--on-accent); font-size: 7pt; }
.foot-row { font-size: 7.5pt; color: var(--soft); padding: 6pt 0 20pt; border-top: .75pt solid var(--accent); margin-top: 18pt; }
.foot-row .blk-thanks { font-style: normal; color: var(--soft); }
.foot-row .blk-pageno { color: var(--accent-text); white-space: nowrap; }
`,
};
