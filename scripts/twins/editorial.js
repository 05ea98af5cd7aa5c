'use strict';
// Editorial (blocks): a centred masthead in Old Standard between fine double rules, the title
// beside the client and the issuer, a serif table head and a double-ruled total.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'editorial',
  description: 'The Editorial invoice made of blocks, a masthead in the manner of a printed journal with serif headings between fine double rules.',
  page: pageOf('editorial', { fontSize: 9, lineHeight: 1.5 }),
  nodes: [
    stack('Masthead', { across: 'center', gap: 3 }, [b('logo'), b('name', { tag: true })], { classes: ['mast'] }),
    row('Dateline', { along: 'spread', gap: 8 }, [
      b('fact', { what: 'number', label: 'No.', inline: true }, { style: fill(1) }),
      b('fact', { what: 'date', label: '' }, { style: fill(1), classes: ['mid'] }),
      text('{{#each issuer.contacts}}{{#if @first}}{{this}}{{/if}}{{/each}}', { style: fill(1), classes: ['end'] }),
    ], { classes: ['dateline'] }),
    row('Lead', { gap: 0, across: 'start' }, [
      stack('Title', { gap: 10 }, [
        b('title', { title: 'Invoice' }),
        text('<div><span class="it">{{words.issued}}</span> {{invoice.dateText}}</div>{{#if invoice.dueText}}<div><span class="it">{{words.due}}</span> {{invoice.dueText}}</div>{{/if}}'),
      ], { style: { flex: '0 0 auto', width: '36%' } }),
      b('to', { label: 'Billed to' }, { classes: ['lead-col'], style: fill(1) }),
      b('from', { label: 'From', contacts: false }, { classes: ['lead-col'], style: fill(1) }),
    ]),
    b('items', {}, { setting: 'font' }),
    row('Closing', { gap: 28, along: 'spread', across: 'start' }, [
      stack('Text', { gap: 12 }, [
        b('notes', { title: 'Notes' }),
        b('payment', { title: 'Payment details', joined: true, bankLabel: '', colon: false, ref: false }),
      ], { style: { flex: '0 0 auto', width: '54%' } }),
      b('totals', { label: 'Total due' }, { style: { flex: '0 0 auto', width: '38%' } }),
    ]),
    stack('Page footer', { area: 'foot', across: 'center', gap: 6 }, [
      shape({ classes: ['foot-rule'] }),
      b('thanks'),
      row('Foot line', { along: 'center', gap: 12, wrap: true }, [
        b('name', { show: 'wordmark', tag: false }),
        b('lines', { which: 'contacts', inline: true, sep: '  ' }),
        pageno(true),
      ], { classes: ['foot-line'] }),
    ]),
  ],
  rules: [],
  css: `
${prelude('editorial')}

.blk { margin-bottom: 0; }
.it, .blk-label, .blk-title, .mast .blk-name, .mast .blk-tag, .blk-thanks, .b-items th, .dateline, .b-totals .total { font-family: "Old Standard", serif; }
.it { font-style: italic; color: var(--soft); }
.mast { padding-bottom: 10pt; }
.mast .blk-logo { width: auto; height: 34pt; max-width: 140pt; }
.mast .blk-name { font-size: 30pt; font-weight: 400; line-height: 1.1; letter-spacing: .5pt; }
.mast .blk-tag { font-size: 11pt; font-style: italic; color: var(--accent-text); }
.dateline { font-size: 9pt; letter-spacing: .6pt; text-transform: uppercase; color: var(--ink); border-top: 2pt solid var(--ink); border-bottom: .5pt solid var(--ink); padding: 5pt 2pt 4pt; margin-bottom: 26pt; }
.dateline .blk-label, .dateline .blk-value { font-size: 9pt; font-weight: 400; color: var(--ink); text-transform: uppercase; letter-spacing: .6pt; margin: 0 4pt 0 0; }
.dateline .mid { text-align: center; }
.dateline .end { text-align: right; text-transform: none; letter-spacing: 0; }
.b-title .blk-title { font-size: 34pt; line-height: 1; font-style: italic; font-weight: 400; letter-spacing: 0; }
.lead-col { padding: 0 14pt; border-left: .5pt solid var(--line2); }
.blk-label { font-style: italic; font-size: 11pt; text-transform: none; letter-spacing: 0; color: var(--accent-text); margin-bottom: 4pt; }
.blk-strong { font-size: 9pt; }
.b-items { margin-top: 26pt; }
.b-items th { font-weight: 400; font-style: italic; font-size: 10.5pt; text-transform: none; letter-spacing: 0; color: var(--ink); border-top: 1.5pt solid var(--ink); border-bottom: .5pt solid var(--ink); padding: 5pt 6pt; }
.b-items td { padding: 8pt 6pt; border-bottom: .5pt solid var(--line2); }
.b-totals { margin-top: 0; }
.b-totals .total { font-size: 14pt; font-weight: 400; color: var(--ink); border-top: 1.5pt solid var(--ink); padding-top: 6pt; }
.b-payment b { font-weight: 400; }
.blk-k, .b-totals .row:not(.total) > :first-child { font-family: "Old Standard", serif; font-style: italic; color: var(--soft); }
.b-totals .row { border: 0; }
.blk-footer { text-align: center; border-top: 0; padding-bottom: 24pt; margin-top: 24pt; }
.foot-rule { width: 60pt; height: .75pt; background: var(--accent); }
.blk-footer .blk-thanks { font-size: 12pt; color: var(--ink); }
.foot-line, .foot-line .blk-name { font-size: 7.5pt; letter-spacing: .8pt; text-transform: uppercase; color: var(--grey); }
.foot-line .blk-name { color: var(--ink); font-weight: 400; }
`,
};
