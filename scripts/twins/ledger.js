'use strict';
// Ledger (blocks): the title in IBM Plex Mono over a double rule, ruled facts, the client and the
// bank side by side, a ruled table with banded rows and a double-ruled total, numbered on every
// page.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'ledger',
  description: 'The Ledger invoice made of blocks, a book-keeping ledger with ruled columns, banded rows and tabular figures, numbered on every page.',
  page: pageOf('ledger', { fontSize: 8.75, lineHeight: 1.45 }),
  nodes: [
    row('Head', { along: 'spread', across: 'end' }, [
      row('Organisation', { gap: 10, across: 'center' }, [
        b('logo'),
        stack('Name', { gap: 0 }, [
          b('name', { tag: false }),
          b('lines', { which: 'address', inline: true, sep: '  ' }),
          b('lines', { which: 'ids', inline: true, sep: '  ' }),
        ]),
      ]),
      text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['lg-title'] }),
    ], { classes: ['lg-head'] }),
    stack('Double rule', { gap: 1.5 }, [shape({ classes: ['d1'] }), shape({ classes: ['d2'] })], { setting: 'ruleColor', classes: ['double'] }),
    row('Meta', { gap: 0, across: 'stretch' }, [
      b('fact', { what: 'number', label: 'Invoice no.' }, { style: fill(1) }),
      b('fact', { what: 'date', label: 'Invoice date' }, { style: fill(1) }),
      b('fact', { what: 'due', label: 'Due date' }, { style: fill(1) }),
      b('fact', { what: 'currency', label: 'Currency' }, { style: fill(1) }),
    ], { classes: ['meta'] }),
    row('Accounts', { gap: 20, across: 'start' }, [
      b('to', { label: 'Bill to' }, { style: fill(1) }),
      b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }, { style: fill(1) }),
    ]),
    b('items', { num: true, numLabel: 'No.' }, { setting: 'font barColor ruleColor' }),
    row('Close', { gap: 20, along: 'spread', across: 'start' }, [
      b('notes', { title: 'Notes' }, { style: fill(1) }),
      b('totals', { label: 'Total due' }, { style: { flex: '0 0 auto', width: '220pt' } }),
    ]),
    stack('Page footer', { area: 'foot', gap: 0 }, [
      shape({ classes: ['foot-rule'] }),
      row('Foot row', { along: 'spread', gap: 14 }, [
        stack('Left', { gap: 0 }, [
          row('Name', { gap: 8 }, [b('name', { show: 'wordmark', tag: true }), b('lines', { which: 'contacts', inline: true, sep: '  ' })]),
          b('thanks'),
        ]),
        pageno(false, { classes: ['fig'] }),
      ], { classes: ['foot-row'] }),
    ]),
  ],
  rules: [],
  css: `
${prelude('ledger')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 16pt; }
.fig, .lg-title, .blk-value, .b-items td.n, .b-items td.i, .b-totals .row > :last-child, .b-payment b { font-family: "IBM Plex Mono", monospace; }
.lg-head { padding-bottom: 8pt; margin-bottom: 0; }
.blk-logo { width: auto; height: 34pt; max-width: 120pt; }
.lg-head .blk-name { font-size: 13pt; }
.lg-head .b-lines { font-size: 8pt; color: var(--soft); }
.lg-title { font-size: 22pt; font-weight: 600; letter-spacing: 3pt; color: var(--ink); line-height: 1; }
.double { margin-bottom: 14pt; }
.double .blk-shape { margin: 0; }
.d1 { height: 1.5pt; background: var(--rule-color, var(--accent)); }
.d2 { height: .5pt; background: var(--rule-color, var(--accent)); }
.meta .b-fact { padding: 0 8pt; border-left: .75pt solid var(--rule-color, var(--accent)); }
.meta .b-fact:first-child { border-left: 0; padding-left: 0; }
.meta .blk-label { font-size: 7pt; font-weight: 700; letter-spacing: .6pt; color: var(--grey); }
.meta .blk-value { font-size: 9.5pt; font-weight: 400; color: var(--ink); }
.b-to .blk-label, .b-payment .blk-label, .b-notes .blk-label { font-size: 7pt; font-weight: 700; letter-spacing: .6pt; color: var(--rule-color, var(--accent)); }
.blk-strong { font-size: 8.75pt; }
.b-items table { border-bottom: .75pt solid var(--ink); }
.b-items th { font-size: 7pt; letter-spacing: .6pt; color: var(--ink); padding: 5pt 7pt; border-top: .75pt solid var(--ink); border-bottom: 1.5pt solid var(--rule-color, var(--accent)); }
.b-items th + th { border-left: .75pt solid var(--rule-color, var(--accent)); }
.b-items td { padding: 5pt 7pt; border-bottom: 0; border-left: .75pt solid var(--rule-color, var(--accent)); }
.b-items td:first-child { border-left: 0; }
.b-items tbody tr:nth-child(even) td { background: var(--bar-color, #EAF2E6); }
.b-notes { color: var(--soft); }
.b-totals .row { padding: 4pt 7pt; border: 0; }
.b-totals .total { border-top: .75pt solid var(--ink); border-bottom: .75pt solid var(--ink); font-size: 10.5pt; color: var(--ink); }
.blk-footer { font-size: 7.5pt; color: var(--soft); border-top: 0; padding: 0; margin-top: 18pt; }
.foot-rule { height: .75pt; background: var(--rule-color, var(--accent)); align-self: stretch; }
.foot-row { padding: 6pt 0 18pt; width: 100%; }
.foot-row .blk-name { font-size: 7.5pt; }
.foot-row .blk-thanks { font-style: normal; color: var(--soft); }
.foot-row .blk-pageno { color: var(--ink); white-space: nowrap; }
`,
};
