'use strict';
// Notebook (blocks): a ruled sheet with punched holes and a margin line on every page, headings
// handwritten in Caveat, and every line of text 18pt high like the ruling.
const { block: b, box, row, shape, stack, text, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
// The ruled sheet: 43 lines 18pt apart from 58pt down, the double margin line and three holes.
const SHEET = box('Sheet', { dir: 'column', gap: 0 }, [
  stack('Ruling', { gap: 17.4, across: 'stretch' }, Array.from({ length: 43 }, () => shape({ classes: ['rl'] })), { classes: ['ruling'] }),
  ...[['margin', 'm1'], ['margin', 'm2'], ['hole', 'h1'], ['hole', 'h2'], ['hole', 'h3']].map((c) => shape({ classes: c })),
], { classes: ['sheet'], setting: 'lineColor marginColor' });
module.exports = {
  design: 'notebook',
  description: 'The Notebook invoice made of blocks, a ruled notebook page with punched holes, a red margin line and a handwritten Caveat title.',
  page: pageOf('notebook', { fontSize: 8.75 }),
  nodes: [
    stack('On every page', { area: 'head', gap: 0 }, [
      SHEET,
      row('Head row', { along: 'spread', gap: 12 }, [
        b('fact', { what: 'number', label: '' }),
        b('fact', { what: 'date', label: '' }),
      ], { classes: ['head-row'] }),
    ]),
    row('Top', { along: 'spread', across: 'start', gap: 20 }, [
      text('{{#if settings.title}}{{settings.title}}{{else}}{{words.invoice}}{{/if}}', { setting: 'title noteColor', classes: ['title'] }),
      stack('Issuer', { across: 'end', gap: 0 }, [
        b('logo'),
        b('name', { tag: false }),
        b('lines', { which: 'address', inline: true, sep: '  ' }),
        b('lines', { which: 'contacts', inline: true, sep: '  ' }),
        b('lines', { which: 'ids', inline: true, sep: '  ' }, { classes: ['soft'] }),
      ], { classes: ['org'] }),
    ]),
    row('Columns', { gap: 20, across: 'start' }, [
      b('to', { label: 'Bill to' }, { style: fill(1) }),
      stack('Facts', { gap: 0 }, [
        b('fact', { what: 'number', label: 'Invoice no.', inline: true }),
        b('fact', { what: 'date', label: 'Date', inline: true }),
        b('fact', { what: 'due', label: 'Due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['facts'], style: { flex: '0 0 210pt' } }),
    ]),
    b('items', {}, { setting: 'font' }),
    row('Close', { gap: 20, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 18 }, [
        b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'Notes' }),
      ], { style: fill(1) }),
      b('totals', { label: 'Total due' }, { style: { flex: '0 0 auto', width: '220pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', across: 'baseline', gap: 12 }, [
      row('Left', { gap: 8, across: 'baseline' }, [b('thanks'), row('Name', { gap: 8, across: 'baseline' }, [b('name', { show: 'wordmark', tag: true })], { classes: ['brand'] })]),
      pageno(true),
    ], { classes: ['nb-foot'] }),
  ],
  rules: [],
  css: `
${prelude('notebook')}

html { line-height: 18pt; }
.blk, .blk-box { margin-bottom: 0; color: #2E2E2E; line-height: 18pt; }
.blk-pagehead { position: relative; }
.sheet { position: absolute; left: -78pt; top: -44pt; width: 210mm; height: 297mm; }
.ruling { position: absolute; left: 0; top: 58pt; width: 100%; }
.ruling .blk-shape { height: .6pt; margin: 0; background: var(--line-color, #D3E1F2); }
.sheet .blk-shape { margin: 0; }
.margin { position: absolute; top: 0; height: 297mm; background: var(--margin-color, #E06666); }
.m1 { left: 62pt; width: .9pt; }
.m2 { left: 65pt; width: .5pt; }
.hole { position: absolute; left: 18pt; width: 16pt; height: 16pt; border-radius: 8pt; background: #E9E6E0; }
.h1 { top: 142pt; }
.h2 { top: 413pt; }
.h3 { top: 684pt; }
.head-row { position: relative; height: 18pt; margin-bottom: 18pt; }
.head-row .blk-value { font-family: "Caveat", cursive; font-size: 12pt; font-weight: 400; color: var(--note-color, #1F3F8F); }
.title { font-family: "Caveat", cursive; font-size: 44pt; font-weight: 700; line-height: 36pt; color: var(--note-color, #1F3F8F); white-space: nowrap; margin-bottom: 18pt; }
.org { text-align: right; }
.blk-logo { width: auto; height: 32pt; max-width: 130pt; }
.b-name .blk-name { font-size: 8.75pt; }
.soft .blk-line { color: #6C6C6C; }
.blk-label, .b-items th { font-family: "Caveat", cursive; font-size: 14pt; line-height: 18pt; font-weight: 400; text-transform: none; letter-spacing: 0; color: var(--note-color, #1F3F8F); margin: 0; }
.b-items th { font-weight: 700; padding: 0 6pt; border: 0; }
.blk-strong, .blk-value { font-size: 8.75pt; color: #1E1E1E; }
.facts .blk-fact { display: flex; justify-content: space-between; align-items: baseline; height: 18pt; }
.b-items { margin-top: 18pt; }
.b-items td { padding: 0 6pt; border: 0; }
.b-totals { margin: 18pt 0 0; }
.b-payment, .b-notes { margin-top: 18pt; }
.b-totals .row { height: 18pt; padding: 0 6pt; border: 0; align-items: baseline; }
.b-totals .total { font-size: 11pt; color: #1E1E1E; border: 0; }
.nb-foot { box-sizing: border-box; height: 59.89pt; padding-top: 18pt; margin: 0; font-size: 7.5pt; border-top: 0; }
.nb-foot .blk-thanks { font-family: "Caveat", cursive; font-style: normal; font-size: 13pt; color: var(--note-color, #1F3F8F); }
.nb-foot .blk-name { font-size: 7.5pt; }
.brand .blk-name, .brand .blk-tag { display: inline; margin-right: 8pt; white-space: nowrap; }
.nb-foot .blk-tag { color: #6C6C6C; }
.nb-foot .blk-pageno { font-family: "Caveat", cursive; font-size: 12pt; color: var(--note-color, #1F3F8F); }
`,
};
