'use strict';
// Receipt (blocks): a narrow till roll in JetBrains Mono on a tinted strip down the middle of
// every page, dashed cuts between its parts, the items without column titles.
const { block: b, row, stack, text, shape, line, pageno, pageOf, prelude } = require('./common');

module.exports = {
  design: 'receipt',
  description: 'The Receipt invoice made of blocks, a narrow till receipt in JetBrains Mono centred on the page with dotted rules between its parts.',
  page: pageOf('receipt', { fontSize: 8, lineHeight: 1.5 }),
  nodes: [
    stack('On every page', { area: 'head', gap: 0 }, [shape({ classes: ['strip'] })]),
    stack('Issuer', { across: 'center', gap: 0 }, [
      b('logo'),
      b('from', { label: '' }),
    ], { classes: ['center'] }),
    line({ classes: ['cut'] }),
    text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { classes: ['title'] }),
    b('fact', { what: 'number', label: 'No.', inline: true }, { classes: ['row'] }),
    b('fact', { what: 'date', label: 'Date', inline: true }, { classes: ['row'] }),
    b('fact', { what: 'due', label: 'Due date', inline: true }, { classes: ['row'], shown: { mode: 'if', cond: 'invoice.dueText' } }),
    line({ classes: ['cut'] }),
    b('to', { label: 'BILL TO' }),
    line({ classes: ['cut'] }),
    b('items', { head: false, showQty: false, showRate: false }),
    stack('End', { gap: 0, keep: true, across: 'stretch' }, [
      line({ classes: ['cut'] }),
      b('totals', { subLabel: 'SUBTOTAL', taxLabel: 'TAX', label: 'TOTAL' }),
      line({ classes: ['cut', 'double'] }),
      stack('Payment', { gap: 0, across: 'stretch' }, [
        b('payment', { title: 'PAYMENT DETAILS', bankLabel: '', colon: false, ref: false }),
        line({ classes: ['cut'] }),
      ], { shown: { mode: 'if', cond: 'issuer.hasBank' } }),
      stack('Notes', { gap: 0, across: 'stretch' }, [
        b('notes', { title: '' }, { classes: ['center'] }),
        line({ classes: ['cut'] }),
      ], { shown: { mode: 'if', cond: 'invoice.notesLines' } }),
    ]),
    stack('Page footer', { area: 'foot', across: 'center', gap: 0 }, [
      b('thanks'),
      text('{{settings.footer}}'),
      b('name', { show: 'wordmark', tag: true }, { classes: ['tagline'] }),
      pageno(true, {}, 'Page {n}/{N}'),
    ], { classes: ['rc-foot'] }),
  ],
  rules: [],
  css: `
${prelude('receipt')}

.blk, .blk-box { margin-bottom: 0; color: #222222; }
.blk-pagehead { position: relative; }
.strip { position: absolute; left: -18pt; right: -18pt; top: -36pt; height: 297mm; background: var(--tint, #F7F3EA); border-left: .75pt solid #D9D3C4; border-right: .75pt solid #D9D3C4; }
.center { text-align: center; }
.blk-logo { width: auto; height: 30pt; max-width: 120pt; }
.center .blk-strong { font-size: 10pt; }
.blk-line { color: #222222; }
.cut, .blk-box > .blk-rule.cut { border: 0; border-top: .75pt dashed #555555; margin: 9pt 0; height: 0; background: none; }
.blk-pay, .blk-notes { font-size: 8pt; }
.cut.double { border-top: 2pt dotted #555555; }
.title { text-align: center; font-size: 14pt; font-weight: 700; letter-spacing: 3pt; margin-bottom: 6pt; }
.row .blk-fact { display: flex; justify-content: space-between; }
.blk-label { font-size: 8pt; font-weight: 700; letter-spacing: 1pt; color: #222222; text-transform: none; margin-bottom: 2pt; }
.row .blk-label { font-weight: 400; letter-spacing: 0; }
.blk-value, .blk-strong { font-size: 8pt; font-weight: 400; color: #222222; }
.b-to .blk-strong { font-weight: 700; }
.b-items td { padding: 0 0 6pt; border: 0; }
.b-items td.d > :first-child { font-weight: 700; }
.b-items td.d > * + * { color: #6B6B6B; }
.b-totals { width: auto; margin: 0; }
.b-totals .row { padding: 0; border: 0; }
.b-totals .total { font-size: 11pt; color: #222222; border: 0; margin-top: 4pt; }
.rc-foot { text-align: center; padding: 6pt 0 24pt; border-top: 0; font-size: 8pt; color: #222222; }
.rc-foot .blk-thanks { font-style: normal; font-weight: 700; color: #222222; }
.tagline .blk-name { display: none; }
.tagline .blk-tag { color: #6B6B6B; }
.rc-foot .blk-pageno { margin-top: 4pt; color: #6B6B6B; }
`,
};
