'use strict';
// Minimal (blocks): hairlines, small lower-case labels and white space; the accent marks only
// the total.
const { block: b, row, stack, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'minimal',
  description: 'The Minimal invoice made of blocks, with hairline rules, generous white space and the accent kept to one small mark.',
  page: pageOf('minimal', { fontSize: 9, lineHeight: 1.55 }),
  nodes: [
    row('Header', { along: 'spread', across: 'end' }, [
      row('Issuer', { across: 'center', gap: 10 }, [b('logo'), b('name', { tag: false })]),
      stack('Word', { across: 'end', gap: 4 }, [
        b('title', { title: 'invoice' }, { look: 'large' }),
        b('fact', { what: 'number', label: '' }),
      ]),
    ], { classes: ['top'] }),
    row('Columns', { gap: 20, across: 'start' }, [
      b('to', { label: 'billed to' }, { style: fill(1.4) }),
      stack('Dates', { gap: 8 }, [
        b('fact', { what: 'date', label: 'date' }),
        b('fact', { what: 'due', label: 'due' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { style: fill(1) }),
      b('from', { label: 'from', showName: false, contacts: false }, { style: fill(1.4) }),
    ], { classes: ['columns'] }),
    b('items', { desc: 'description', qtyLabel: 'qty', rateLabel: 'rate', amountLabel: 'amount' }, { setting: 'font' }),
    b('totals', { subLabel: 'subtotal', taxLabel: 'tax', rate: true, label: 'total due' }),
    row('Extra', { gap: 30, across: 'start' }, [
      b('payment', { title: 'payment details', bankLabel: '', ibanLabel: 'IBAN', swiftLabel: 'SWIFT', colon: false, ref: false }, { style: fill(1) }),
      b('notes', { title: 'notes' }, { style: fill(1) }),
    ]),
    stack('Page footer', { area: 'foot', gap: 8 }, [
      b('thanks'),
      row('Foot row', { along: 'spread', gap: 12 }, [
        b('name', { show: 'wordmark', tag: true }),
        row('Right', { gap: 10, along: 'end' }, [
          b('lines', { which: 'contacts', inline: true, sep: '   ' }),
          pageno(true, {}, 'page {n}/{N}'),
        ]),
      ], { classes: ['foot-row'] }),
    ]),
  ],
  rules: [],
  css: `
${prelude('minimal')}

.blk { margin-bottom: 0; color: var(--soft); }
.top { padding-bottom: 18pt; border-bottom: 0.5pt solid var(--ink); }
.b-logo .blk-logo { width: auto; height: 26pt; max-width: 120pt; }
.b-name .blk-name { font-size: 11pt; color: var(--ink); }
.b-title .blk-title { font-size: 24pt; font-weight: 400; letter-spacing: -0.3pt; line-height: 1; }
.blk-label { text-transform: none; letter-spacing: 0; font-size: 8pt; color: var(--grey); margin-bottom: 3pt; }
.blk-strong, .blk-value { font-weight: 400; font-size: 9pt; color: var(--ink); }
.columns { padding: 18pt 0 30pt; }
.b-items th { text-transform: none; letter-spacing: 0; font-weight: 400; font-size: 8pt; border-bottom: 0.5pt solid var(--line2); padding: 0 0 6pt; }
.b-items td { padding: 8pt 0; border-bottom: 0.5pt solid var(--line); }
.b-items td.n, .b-items th.n { padding-left: 18pt; }
.b-items td.d { color: var(--ink); }
.b-totals { width: 46%; margin: 14pt 0 34pt auto; }
.b-totals .row { padding: 3pt 0; border: 0; }
.b-totals .total { margin-top: 6pt; padding-top: 9pt; border-top: 0.5pt solid var(--ink); font-weight: 400; font-size: 9pt; color: var(--grey); align-items: baseline; }
.b-totals .total > :last-child { font-size: 16pt; color: var(--accent); }
.blk-footer { margin-top: 24pt; font-size: 7.5pt; color: var(--grey); border-top: 0; padding-top: 0; }
.blk-footer .blk-thanks { font-style: normal; color: var(--ink); }
.foot-row { padding: 10pt 0 26pt; border-top: 0.5pt solid var(--line2); width: 100%; }
.foot-row .blk-name { color: var(--ink); font-size: 7.5pt; font-weight: 400; }
`,
};
