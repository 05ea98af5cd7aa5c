'use strict';
// Bold (blocks): a full-width colour bar with the logo and a big title, a black table head and
// a heavy total block in the bar colour.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'bold',
  description: 'The Bold invoice made of blocks, with a full-width colour bar, a large title and a heavy total block.',
  page: pageOf('bold', { fontSize: 9.5, lineHeight: 1.45 }),
  nodes: [
    row('Bar', { along: 'spread', across: 'end' }, [
      stack('Title', { gap: 12 }, [
        b('logo', { plate: true }, { setting: 'logoSize', shown: { mode: 'if', cond: 'issuer.hasLogo' } }),
        text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['big-title'] }),
      ]),
      stack('Number', { across: 'end', gap: 0 }, [
        b('fact', { what: 'number', label: '' }, { classes: ['bar-no'] }),
        b('fact', { what: 'date', label: 'Date', inline: true }),
        b('fact', { what: 'due', label: 'Due', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ]),
    ], { classes: ['bar'], setting: 'barColor' }),
    row('Parties', { gap: 24 }, [
      b('to', { label: 'Bill to' }, { style: fill(1) }),
      b('from', { label: 'From', contacts: false }, { style: fill(1) }),
    ], { classes: ['parties'] }),
    b('items', { desc: 'DESCRIPTION', qtyLabel: 'QTY', rateLabel: 'RATE', amountLabel: 'AMOUNT' }, { setting: 'font' }),
    b('totals', { label: 'TOTAL DUE', rate: true }, { look: 'big', setting: 'barColor', classes: ['grand'] }),
    row('Info', { gap: 24, across: 'start' }, [
      b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }, { style: fill(1) }),
      b('notes', { title: 'Notes' }, { style: fill(1) }),
    ]),
    stack('Page footer', { area: 'foot', gap: 0 }, [
      row('Foot row', { along: 'spread', across: 'end', gap: 16 }, [
        b('name', { show: 'wordmark', tag: true }, { style: { flex: '0 0 auto', width: '30%' } }),
        stack('Contacts', { across: 'center', gap: 2 }, [b('thanks'), b('lines', { which: 'contacts', inline: true })], { style: fill(1) }),
        pageno(true, {}, 'Page {n} / {N}'),
      ], { classes: ['foot-row'] }),
      shape({ classes: ['foot-bar'], setting: 'barColor' }),
    ]),
  ],
  rules: [],
  css: `
${prelude('bold')}

.blk { margin-bottom: 0; }
.bar { margin: -36pt -40pt 0; padding: 34pt 40pt 24pt; background: var(--bar-color, var(--accent)); color: #FFFFFF; }
.bar .blk-logo { height: var(--logo-size, 40pt); width: auto; max-width: 200pt; }
.big-title { font-size: 46pt; font-weight: 700; line-height: .9; letter-spacing: -1pt; color: #FFFFFF; }
.bar .blk-label, .bar .blk-value { color: #FFFFFF; font-size: 9pt; font-weight: 400; text-transform: none; letter-spacing: 0; margin: 0 4pt 0 0; }
.bar .bar-no .blk-value { font-size: 15pt; font-weight: 700; margin-bottom: 4pt; }
.parties { padding: 24pt 0 22pt; }
.blk-label { font-size: 8pt; font-weight: 700; letter-spacing: 1.2pt; color: var(--bar-color, var(--accent)); margin-bottom: 6pt; }
.b-to .blk-strong, .b-from .blk-strong { font-size: 15pt; line-height: 1.2; }
.b-items th { background: var(--ink); color: #FFFFFF; font-weight: 700; letter-spacing: 1pt; padding: 8pt 9pt; border: 0; }
.b-items td { padding: 9pt; border-bottom: 1.5pt solid var(--line); }
.b-items td.d > div:first-child, .b-items td.n:last-child { font-weight: 700; color: var(--ink); }
.grand { width: 70%; margin: 16pt 0 0 auto; }
.grand .blk-totals { display: grid; grid-template-columns: 1fr 1.06fr; column-gap: 18pt; align-items: start; }
.grand .row.sub, .grand .row.tax { grid-column: 1; }
.grand .total { grid-column: 2; grid-row: 1 / span 3; margin: 0; background: var(--bar-color, var(--accent)); color: #FFFFFF; padding: 12pt 16pt; text-align: left; font-size: 22pt; line-height: 1.2; }
.grand .total span:first-child { color: #FFFFFF; font-size: 8pt; font-weight: 700; letter-spacing: 1.2pt; margin-bottom: 4pt; }
.b-payment, .b-notes { margin-top: 24pt; }
.blk-footer { margin-top: 24pt; font-size: 8pt; color: var(--soft); border-top: 0; padding-top: 0; }
.foot-row { padding: 12pt 0 14pt; border-top: 3pt solid var(--ink); width: 100%; }
.foot-row .blk-name { font-size: 11pt; }
.foot-row .blk-thanks { font-style: normal; font-weight: 700; color: var(--ink); }
.foot-row .blk-pageno { font-weight: 700; color: var(--ink); font-size: 9pt; }
.foot-bar { height: 14pt; margin: 0 -40pt; background: var(--bar-color, var(--accent)); align-self: stretch; }
`,
};
