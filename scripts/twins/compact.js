'use strict';
// Compact (blocks): small type, a boxed row of facts, the client and the bank in boxes, a dense
// numbered grid and the page count on every page.
const { block: b, row, stack, text, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'compact',
  description: 'The Compact invoice made of blocks, a dense numbered item grid that keeps long invoices short, with the page count on every page.',
  page: pageOf('compact', { fontSize: 8, lineHeight: 1.35 }),
  nodes: [
    row('Header', { along: 'spread', across: 'start' }, [
      row('Issuer', { gap: 8, across: 'start' }, [
        b('logo'),
        stack('Name', { gap: 1 }, [
          b('name', { tag: false }),
          b('lines', { which: 'address', inline: true, sep: '  ' }),
          b('lines', { which: 'ids', inline: true, sep: '  ' }),
        ]),
      ]),
      b('title', { title: 'INVOICE' }),
    ], { classes: ['hd'] }),
    row('Facts', { gap: 0, across: 'stretch' }, [
      b('fact', { what: 'number', label: 'Invoice no.' }, { style: fill(1) }),
      b('fact', { what: 'date', label: 'Invoice date' }, { style: fill(1) }),
      b('fact', { what: 'due', label: 'Due date' }, { style: fill(1) }),
      b('fact', { what: 'currency', label: 'Currency' }, { style: fill(1) }),
      b('fact', { what: 'total', label: 'Amount due' }, { style: fill(1), classes: ['due'] }),
    ], { classes: ['facts'] }),
    row('Parties', { gap: 8, across: 'stretch' }, [
      b('to', { label: 'Bill to', inline: true, sep: '  ' }, { classes: ['box'], style: fill(1) }),
      b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }, { classes: ['box'], style: fill(1), shown: { mode: 'if', cond: 'issuer.hasBank' } }),
    ]),
    b('items', { num: true, numLabel: 'No.', rateLabel: 'Unit price' }, { look: 'grid', setting: 'font' }),
    row('Tail', { gap: 16, along: 'spread', across: 'start' }, [
      b('notes', { title: 'Notes' }, { style: fill(1) }),
      b('totals', { label: 'Total' }, { look: 'band', style: { flex: '0 0 auto', width: '190pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', gap: 12 }, [
      row('Left', { gap: 8, wrap: true }, [
        b('name', { show: 'wordmark', tag: true }),
        b('lines', { which: 'contacts', inline: true, sep: '  ' }),
        b('thanks'),
      ]),
      row('Page', { gap: 4 }, [
        b('fact', { what: 'number', label: '' }),
        text('·'),
        pageno(false),
      ]),
    ], { classes: ['ft'] }),
  ],
  rules: [],
  css: `
${prelude('compact')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 8pt; }
.hd { padding-bottom: 0; }
.b-logo .blk-logo { width: auto; height: 28pt; max-width: 100pt; }
.b-name .blk-name { font-size: 12pt; }
.hd .b-lines { color: var(--soft); }
.b-title .blk-title { font-size: 18pt; letter-spacing: 2pt; line-height: 1; }
.facts .b-fact { border: .75pt solid var(--line2); padding: 4pt 6pt; margin-left: -.75pt; }
.facts .blk-label { font-size: 6.5pt; font-weight: 700; letter-spacing: .5pt; margin-bottom: 1pt; }
.facts .blk-value { font-size: 8pt; }
.facts .due { background: var(--accent-pale); text-align: right; }
.facts .due .blk-value { font-size: 10pt; font-weight: 700; color: var(--accent-text); }
.box { border: .75pt solid var(--line2); padding: 5pt 6pt; }
.box .blk-label { font-size: 6.5pt; font-weight: 700; letter-spacing: .5pt; color: var(--accent-text); margin-bottom: 2pt; }
.box .blk-strong { font-size: 8pt; }
.b-items th { background: var(--ink); color: #FFFFFF; font-size: 6.5pt; padding: 4pt 5pt; border: .75pt solid var(--ink); }
.b-items td { padding: 3pt 5pt; border: .75pt solid var(--line2); }
.b-items tbody tr:nth-child(even) td { background: #F6F8FB; }
.b-notes { color: var(--soft); }
.b-totals .row { padding: 2.5pt 6pt; border: .75pt solid var(--line2); }
.b-totals .total { font-size: 9.5pt; border-radius: 0; }
.ft { font-size: 7pt; color: var(--soft); border-top: .75pt solid var(--ink); padding: 6pt 0 16pt; margin-top: 12pt; }
.ft .blk-name { font-size: 7pt; }
.ft .blk-thanks { font-style: normal; color: var(--soft); }
.ft .blk-value, .ft .blk-pageno { font-size: 7pt; font-weight: 400; color: var(--ink); }
`,
};
