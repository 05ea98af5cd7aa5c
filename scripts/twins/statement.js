'use strict';
// Statement (blocks): an account-statement look led by a coloured card with the amount due and
// the facts, two account columns, a table with a grey rounded head and a boxed balance.
const { block: b, row, stack, text, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'statement',
  description: 'The Statement invoice made of blocks, an account-statement look led by a coloured card with the amount due.',
  page: pageOf('statement', { fontSize: 8.75, lineHeight: 1.5 }),
  nodes: [
    row('Brand row', { along: 'spread', across: 'center' }, [
      row('Brand', { gap: 10, across: 'center' }, [b('logo', {}, { setting: 'logoSize' }), b('name', { tag: false })]),
      stack('Document', { across: 'end', gap: 0 }, [
        text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['doc-kind'] }),
        b('fact', { what: 'number', label: '' }, { classes: ['doc-no'] }),
      ]),
    ]),
    row('Card', { along: 'spread', gap: 20, across: 'start' }, [
      stack('Amount', { gap: 4 }, [
        b('fact', { what: 'total', label: 'Amount due' }, { classes: ['card-sum'] }),
        text('{{words.dueDate}} · {{invoice.dueText}}', { classes: ['card-due'], shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ]),
      box4(),
    ], { classes: ['card'], setting: 'cardColor' }),
    row('Accounts', { gap: 16, across: 'start' }, [
      b('to', { label: 'Billed to' }, { style: fill(1) }),
      b('from', { label: 'From', contacts: false }, { style: fill(1) }),
      b('payment', { title: 'Pay to', bankLabel: '', colon: false, ref: false }, { style: fill(1) }),
    ], { classes: ['accounts'] }),
    b('items', { num: true, numLabel: 'No.' }, { setting: 'font' }),
    row('Balance', { gap: 24, along: 'spread', across: 'start' }, [
      b('notes', { title: 'Notes' }, { style: fill(1) }),
      b('totals', { label: 'Total due' }, { classes: ['balance-box'], style: { flex: '0 0 auto', width: '42%' } }),
    ]),
    stack('Page footer', { area: 'foot', gap: 8 }, [
      b('thanks'),
      row('Foot grid', { along: 'spread', gap: 14 }, [
        b('name', { show: 'wordmark', tag: true }),
        b('lines', { which: 'contacts', inline: true, sep: '  ' }, { style: fill(1) }),
        pageno(true),
      ], { classes: ['foot-grid'] }),
    ]),
  ],
  rules: [],
  css: `
${prelude('statement')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 20pt; }
.blk-logo { height: var(--logo-size, 36pt); width: auto; max-width: 180pt; }
.b-name .blk-name { font-size: 13pt; }
.doc-kind { font-size: 8pt; font-weight: 700; letter-spacing: 2pt; color: var(--grey); }
.doc-no .blk-value { font-size: 12pt; font-weight: 600; color: var(--ink); }
.card { padding: 18pt 20pt; border-radius: 10pt; background: var(--card-color, var(--accent)); color: #FFFFFF; }
.card .blk-label { color: #FFFFFF; font-size: 7pt; letter-spacing: .6pt; font-weight: 400; }
.card .blk-value { color: #FFFFFF; font-size: 9.5pt; font-weight: 600; }
.card-sum .blk-label { font-size: 8pt; font-weight: 600; letter-spacing: 1pt; }
.card-sum .blk-value { font-size: 28pt; font-weight: 700; line-height: 1.15; letter-spacing: -.5pt; }
.card-due { font-size: 9pt; font-weight: 600; }
.card-facts { width: 52%; }
.accounts .blk-label, .b-notes .blk-label { font-size: 7pt; font-weight: 600; letter-spacing: 1pt; color: var(--grey); margin-bottom: 4pt; padding-bottom: 3pt; border-bottom: .75pt solid var(--line); }
.accounts .blk-strong { font-size: 8.75pt; font-weight: 600; }
.accounts { color: var(--soft); }
.b-items th { background: #EEF1F6; color: var(--soft); font-weight: 600; letter-spacing: .8pt; padding: 6pt 8pt; border: 0; }
.b-items th:first-child { border-radius: 5pt 0 0 5pt; }
.b-items th:last-child { border-radius: 0 5pt 5pt 0; }
.b-items table { border-collapse: separate; border-spacing: 0; }
.b-items td { padding: 7pt 8pt; }
.b-notes { color: var(--soft); }
.balance-box { border: .75pt solid var(--line2); border-radius: 8pt; padding: 6pt 12pt; }
.balance-box .row { border: 0; }
.balance-box .total { font-size: 11pt; color: var(--card-color, var(--accent)); border-top: .75pt solid var(--line2); }
.blk-footer { font-size: 7.5pt; color: var(--grey); border-top: 0; padding: 0; margin-top: 22pt; }
.blk-footer .blk-thanks { font-style: normal; font-weight: 600; color: var(--ink); text-align: center; }
.foot-grid { padding: 8pt 0 20pt; border-top: .75pt solid var(--line); width: 100%; }
.foot-grid .blk-name { font-size: 7.5pt; font-weight: 600; }
.foot-grid .b-lines { text-align: center; }
`,
};

// The four facts of the card, two by two.
function box4() {
  const { box } = require('./common');
  return box('Card facts', { dir: 'grid', cols: 2, gap: 10 }, [
    b('fact', { what: 'number', label: 'Invoice no.' }),
    b('fact', { what: 'date', label: 'Invoice date' }),
    b('fact', { what: 'currency', label: 'Currency' }),
    b('fact', { what: 'client', label: 'Customer' }),
  ], { classes: ['card-facts'] });
}
