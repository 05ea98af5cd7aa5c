'use strict';
// Postal (blocks): paper and a striped airmail border on every page, the number and the amount in
// a stamp, a round postmark with the dates beside the address, typewritten Courier Prime.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
// The airmail border: stripes of the second colour over a band of the accent round the sheet.
const AIRMAIL = [shape({ classes: ['airmail', 'band'] }), shape({ classes: ['airmail', 'stripes'], setting: 'second' })];
module.exports = {
  design: 'postal',
  description: 'The Postal invoice made of blocks, an airmail envelope with a striped border, a stamp-like number box and typewritten Courier Prime.',
  page: pageOf('postal', { fontSize: 9, lineHeight: 1.4 }),
  nodes: [
    stack('On every page', { area: 'head', gap: 0 }, [
      shape({ classes: ['paper'], setting: 'paper' }),
      ...AIRMAIL,
      row('Head row', { along: 'spread', gap: 12 }, [
        text('{{upper.airmail}}', { classes: ['by'] }),
        b('fact', { what: 'number', label: '' }),
      ], { classes: ['head-row'] }),
    ]),
    row('Top', { along: 'spread', across: 'start', gap: 20 }, [
      stack('Sender', { gap: 0 }, [b('logo'), b('from', { label: 'FROM', contacts: false })]),
      stack('Stamp', { gap: 0 }, [
        b('fact', { what: 'number', label: 'INVOICE NO.' }, { classes: ['stamp-no'] }),
        b('fact', { what: 'total', label: 'AMOUNT DUE' }, { classes: ['stamp-v'] }),
      ], { classes: ['stamp'], setting: 'second' }),
    ]),
    text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['title'] }),
    row('Middle', { gap: 26, across: 'center' }, [
      stack('Postmark', { across: 'center', along: 'center', gap: 0 }, [
        b('fact', { what: 'date', label: 'DATE' }),
        b('fact', { what: 'due', label: 'DUE DATE' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['postmark'] }),
      b('to', { label: 'TO' }, { classes: ['address'], style: fill(1) }),
    ]),
    b('items', { desc: 'DESCRIPTION', qtyLabel: 'QTY', rateLabel: 'RATE', amountLabel: 'AMOUNT' }, { setting: 'font' }),
    row('Close', { gap: 20, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 9 }, [
        b('payment', { title: 'PAYMENT DETAILS', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'NOTES' }),
      ], { style: fill(1) }),
      b('totals', { subLabel: 'SUBTOTAL', taxLabel: 'TAX', label: 'TOTAL DUE' }, { style: { flex: '0 0 auto', width: '230pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', gap: 12 }, [
      row('Left', { gap: 9, wrap: true }, [b('name', { show: 'wordmark', tag: true }), b('lines', { which: 'contacts', inline: true, sep: '  ' }), b('thanks')]),
      pageno(true),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('postal')}

.blk, .blk-box { margin-bottom: 0; color: #242424; }
.blk-pagehead { position: relative; padding-bottom: 14pt; }
.paper { position: absolute; left: -46pt; top: -46pt; width: 210mm; height: 297mm; background: var(--paper, #FAF6EC); }
.airmail { position: absolute; left: -46pt; top: -46pt; width: 210mm; height: 297mm; box-sizing: border-box; margin: 0; background: none; }
.airmail.band { border: 11pt solid var(--accent); }
.airmail.stripes { border: 11pt dashed var(--second, #C8102E); }
.head-row { position: relative; font-size: 8pt; padding-bottom: 3pt; border-bottom: .75pt dashed #8C857A; }
.head-row .blk-value { font-size: 8pt; font-weight: 400; color: #242424; }
.by { font-weight: 700; font-style: italic; letter-spacing: 1pt; color: var(--accent-text); }
.blk-label { font-size: 7.5pt; font-weight: 400; letter-spacing: 1pt; color: var(--accent-text); margin-bottom: 2pt; }
.blk-strong, .blk-value { font-size: 9pt; font-weight: 700; color: #242424; }
.blk-line { color: #242424; }
.blk-logo { width: auto; height: 30pt; max-width: 130pt; }
.stamp { flex: none; width: 146pt; padding: 7pt 8pt; border: 1pt solid var(--second, #C8102E); outline: 1.5pt dotted var(--second, #C8102E); outline-offset: 3pt; background: #FFFFFF; text-align: center; margin: 4pt 4pt 10pt 0; }
.stamp .blk-label { font-size: 6.5pt; color: var(--second, #C8102E); }
.stamp-no .blk-value { font-size: 11pt; margin-bottom: 5pt; }
.stamp-v .blk-value { font-size: 13pt; white-space: nowrap; }
.title { font-size: 30pt; font-weight: 700; letter-spacing: 6pt; margin: 6pt 0 14pt; }
.postmark { flex: none; width: 104pt; height: 104pt; border: 1.25pt solid #6B6459; border-radius: 52pt; text-align: center; font-size: 7.5pt; color: #4F4A42; margin-bottom: 22pt; }
.postmark .blk-label { color: #4F4A42; font-size: 7.5pt; margin: 0; }
.postmark .blk-value { font-size: 7.5pt; color: #4F4A42; }
.address { padding: 10pt 14pt; border-left: 1.5pt solid #8C857A; font-size: 10pt; margin-bottom: 22pt; }
.b-items th { font-size: 7.5pt; letter-spacing: 1pt; color: #242424; padding: 5pt 6pt; border-top: 1pt solid #242424; border-bottom: 1pt solid #242424; }
.b-items td { padding: 5pt 6pt; border-bottom: .5pt dashed #A39C90; }
.b-totals { margin: 14pt 0 0; }
.b-payment, .b-notes { margin-top: 14pt; }
.b-totals .row { padding: 3pt 6pt; border: 0; }
.b-totals .total { padding: 6pt; border: 1.5pt solid #242424; font-size: 10.5pt; color: #242424; }
.foot-row { font-size: 7.5pt; padding: 6pt 0 34pt; border-top: .75pt dashed #8C857A; margin-top: 18pt; }
.foot-row .blk-name { font-size: 7.5pt; }
.foot-row .blk-thanks { font-style: normal; color: #242424; }
`,
};
