'use strict';
// Classic (blocks): the title and facts at the right, an accent rule, the client and the issuer
// side by side, a table with a coloured head and banded rows, the total on the accent.
const { block: b, row, stack, text, line, shape, pageno, pageOf, prelude } = require('./common');

module.exports = {
  design: 'classic',
  description: 'The Classic invoice made of blocks, with a coloured table head, a clear total and the bank details set apart.',
  page: pageOf('classic', { fontSize: 9.5, lineHeight: 1.4 }),
  nodes: [
    row('Header', { along: 'spread', across: 'start' }, [
      row('Brand', { across: 'center', gap: 12 }, [b('logo'), b('name', { tag: false })]),
      stack('Title', { across: 'end', gap: 2 }, [
        b('title', { title: 'INVOICE' }),
        b('fact', { what: 'number', label: 'Invoice no.', inline: true }),
        b('fact', { what: 'date', label: 'Date', inline: true }),
        b('fact', { what: 'due', label: 'Due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ]),
    ]),
    line({ classes: ['accent-rule'] }),
    row('From and to', { gap: 24, along: 'spread' }, [
      stack('Client', { gap: 0 }, [
        text('<div class="own-label">{{words.invoiceTo}}</div>'),
        b('to', { label: '' }),
      ], { style: { flex: '1 1 0%' } }),
      stack('Issuer', { gap: 0, across: 'end' }, [
        b('from', { label: 'FROM', contacts: false }),
      ], { style: { flex: '1 1 0%' }, classes: ['right'] }),
    ]),
    b('items', { num: true, numLabel: 'No.', rateLabel: 'Unit price' }, { look: 'band', setting: 'font' }),
    row('Close', { gap: 24, along: 'spread', across: 'start' }, [
      stack('Bank and notes', { gap: 14 }, [
        stack('Bank', { gap: 0 }, [
          text('<div class="own-label">{{words.bankAccountDetails}}</div>'),
          b('payment', { title: '', ref: false }),
        ], { shown: { mode: 'if', cond: 'issuer.hasBank' } }),
        b('notes', { title: 'NOTES' }),
      ], { style: { flex: '0 0 auto', width: '52%' } }),
      b('totals', { label: 'Total due' }, { look: 'band', style: { width: '42%' } }),
    ]),
    stack('Page footer', { area: 'foot', across: 'center', gap: 6 }, [
      b('thanks'),
      b('name', { show: 'wordmark', tag: true }),
      row('Foot line', { along: 'center', gap: 14 }, [
        b('lines', { which: 'contacts', inline: true, sep: '   ' }),
        pageno(true),
      ], { classes: ['foot-line'] }),
      shape({ classes: ['band'] }),
    ]),
  ],
  rules: [],
  css: `
${prelude('classic')}

.blk { margin-bottom: 0; }
.b-title .blk-title { font-size: 28pt; letter-spacing: 3pt; line-height: 1; margin-bottom: 6pt; }
.b-fact .blk-label { text-transform: none; letter-spacing: 0; font-size: 9.5pt; color: var(--grey); margin: 0 10pt 0 0; }
.b-fact .blk-value { font-weight: 700; color: var(--ink); }
.accent-rule { border-top: 2pt solid var(--accent); margin: 16pt 0 18pt; }
.own-label, .b-from .blk-label, .b-notes .blk-label { font-size: 8pt; font-weight: 700; letter-spacing: 1pt; color: var(--accent-text); margin-bottom: 5pt; text-transform: uppercase; }
.b-to .blk-strong, .b-from .blk-strong { font-size: 11pt; margin-bottom: 2pt; }
.right .b-from { text-align: right; }
.b-items { margin-top: 22pt; }
.b-items th { font-size: 8pt; font-weight: 700; letter-spacing: .6pt; padding: 7pt 8pt; }
.b-items tbody tr:nth-child(even) td { background: var(--accent-pale); }
.b-items td.i { color: var(--grey); }
.b-items td { padding: 7pt 8pt; border-bottom: 0.75pt solid var(--line); }
.b-notes { color: var(--soft); }
.b-payment .blk-k { color: var(--grey); }
.b-payment b { font-weight: 400; }
.b-totals .row { padding: 5pt 8pt; border-bottom: .75pt solid var(--line); }
.b-totals .total { margin-top: 4pt; padding: 8pt; border-radius: 0; border-bottom: 0; font-size: 11.5pt; }
.blk-footer { margin-top: 20pt; font-size: 8pt; color: var(--grey); border-top: 0; }
.blk-footer .blk-thanks { font-size: 10pt; color: var(--accent-text); }
.blk-footer .blk-name { display: inline; font-size: 9pt; letter-spacing: .6pt; color: var(--ink); margin-right: 8pt; }
.blk-footer .blk-tag { display: inline; }
.foot-line { border-top: 0.75pt solid var(--line); padding: 6pt 0 10pt; width: 100%; }
.band { height: 8pt; background: var(--accent); margin: 0 -44pt; align-self: stretch; }
`,
};
