'use strict';
// Swiss (blocks): a three-column grid in Inter Tight, a thick rule in the rule colour, a very
// large word and one very large figure.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const c1 = { flex: '0 0 auto', width: '40%' };
const c2 = { flex: '0 0 auto', width: '27%' };
const c3 = { flex: '1 1 0%' };
module.exports = {
  design: 'swiss',
  description: 'The Swiss invoice made of blocks, an International Typographic Style grid with one very large figure, flush-left Inter Tight and thin rules.',
  page: pageOf('swiss', { fontSize: 8.5, lineHeight: 1.4 }),
  nodes: [
    row('Head', { gap: 16, across: 'start' }, [
      stack('Issuer', { gap: 0 }, [b('logo'), b('name', { tag: true })], { style: c1 }),
      b('lines', { which: 'address', inline: false }, { style: c2, classes: ['small'] }),
      stack('Contacts', { gap: 0 }, [
        b('lines', { which: 'contacts', inline: false }),
        b('lines', { which: 'ids', inline: false }, { classes: ['soft'] }),
      ], { style: c3, classes: ['small'] }),
    ]),
    shape({ classes: ['thick'], setting: 'ruleColor' }),
    b('title', { title: 'Invoice' }, { setting: 'font', classes: ['word'] }),
    row('Facts', { gap: 16, across: 'start' }, [
      b('to', { label: 'Billed to' }, { style: c1 }),
      stack('Number', { gap: 8 }, [
        b('fact', { what: 'number', label: 'Invoice no.' }),
        b('fact', { what: 'date', label: 'Date' }),
      ], { style: c2 }),
      b('fact', { what: 'due', label: 'Due date' }, { style: c3, shown: { mode: 'if', cond: 'invoice.dueText' } }),
    ]),
    stack('Amount', { gap: 2 }, [
      text('<div class="lab">{{words.amountDue}}</div><div class="big">{{totals.totalText}}</div>', { setting: 'bigSize' }),
    ], { classes: ['amount'] }),
    b('items', { num: true, numLabel: 'No.' }),
    row('Close', { gap: 16, across: 'start' }, [
      stack('Payment and notes', { gap: 8 }, [
        b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'Notes' }),
      ], { style: c1 }),
      b('totals', { label: 'Total due' }, { style: c3, setting: 'ruleColor' }),
    ]),
    row('Page footer', { area: 'foot', gap: 16, across: 'start' }, [
      b('name', { show: 'wordmark', tag: false }, { style: c1 }),
      b('thanks', {}, { style: c2 }),
      pageno(true, { style: c3, classes: ['right'] }),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('swiss')}

.blk { margin-bottom: 0; color: var(--ink); }
.blk-box { margin-bottom: 14pt; }
.small { font-size: 8pt; }
.soft .blk-line { color: var(--soft); }
.blk-logo { width: auto; height: 30pt; max-width: 140pt; }
.b-name .blk-name { font-size: 11pt; }
.b-name .blk-tag { color: var(--soft); }
.thick { height: 5pt; background: var(--rule-color, #E2231A); }
.word .blk-title { font-size: 54pt; font-weight: 800; letter-spacing: -1.5pt; line-height: 1; color: var(--ink); margin: 12pt 0 6pt -2pt; }
.blk-label, .lab { font-size: 7pt; font-weight: 600; letter-spacing: .5pt; text-transform: uppercase; color: var(--soft); margin-bottom: 2pt; }
.blk-strong, .blk-value { font-size: 8.5pt; font-weight: 600; color: var(--ink); }
.amount { padding: 10pt 0 14pt; border-top: .75pt solid var(--ink); }
.big { font-size: var(--big-size, 48pt); font-weight: 800; letter-spacing: -1pt; line-height: 1; color: var(--rule-color, #E2231A); white-space: nowrap; }
.b-items th { font-size: 7pt; font-weight: 600; letter-spacing: .5pt; color: var(--soft); padding: 0 6pt 5pt 0; border-bottom: 1.5pt solid var(--ink); }
.b-items td { padding: 6pt 6pt 6pt 0; border-bottom: .5pt solid var(--line2); }
.b-items .n { padding-left: 10pt; padding-right: 0; }
.b-totals { width: auto; margin: 0; }
.b-totals .row { border-bottom: .5pt solid var(--line2); padding: 3pt 0; }
.b-totals .total { font-size: 12pt; color: var(--ink); border-top: 0; border-bottom: 3pt solid var(--rule-color, #E2231A); padding-top: 6pt; }
.foot-row { margin-top: 22pt; font-size: 7.5pt; padding: 6pt 0 20pt; border-top: .75pt solid var(--ink); }
.foot-row .blk-name { font-size: 7.5pt; font-weight: 600; }
.foot-row .blk-thanks { font-style: normal; color: var(--ink); }
.right { text-align: right; }
`,
};
