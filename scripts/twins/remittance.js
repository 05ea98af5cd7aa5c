'use strict';
// Remittance (blocks): a plain business invoice with a strip for the client and the amount due,
// ending in a dashed tear-off slip the client sends back with the payment.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'remittance',
  description: 'The Remittance invoice made of blocks, ending in a tear-off remittance slip the client sends back with the payment.',
  page: pageOf('remittance', { fontSize: 9, lineHeight: 1.45 }),
  nodes: [
    row('Top', { along: 'spread', across: 'start' }, [
      stack('Issuer', { gap: 0 }, [b('logo', {}, { setting: 'logoSize' }), b('from', { label: '', contacts: false })], { classes: ['org'] }),
      stack('Document', { across: 'end', gap: 1 }, [
        text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['doc-title'] }),
        b('fact', { what: 'number', label: 'Invoice no.', inline: true }),
        b('fact', { what: 'date', label: 'Issued', inline: true }),
        b('fact', { what: 'due', label: 'Due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ]),
    ]),
    row('Strip', { gap: 0, across: 'stretch' }, [
      b('to', { label: 'Bill to' }, { classes: ['cell'], style: fill(1) }),
      stack('Due', { gap: 0 }, [
        b('fact', { what: 'total', label: 'Amount due' }, { classes: ['due'] }),
        b('fact', { what: 'due', label: 'Due', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['cell', 'strip-due'], style: { flex: '0 0 auto', width: '36%' } }),
    ], { classes: ['strip'] }),
    b('items', { rateLabel: 'Unit price' }, { setting: 'font' }),
    row('Sum up', { gap: 24, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 10 }, [
        b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: true }),
        b('notes', { title: 'Notes' }),
      ], { style: { flex: '0 0 auto', width: '54%' } }),
      b('totals', { label: 'Total due' }, { style: { flex: '0 0 auto', width: '38%' } }),
    ]),
    stack('Slip', { gap: 10, keep: true }, [
      shape({ classes: ['cut'] }),
      row('Slip head', { along: 'spread', across: 'baseline' }, [
        text('{{#if settings.slipTitle}}{{settings.slipTitle}}{{else}}{{upper.remittance}}{{/if}}', { setting: 'slipTitle', classes: ['slip-title'] }),
        text('{{words.returnSlip}}', { classes: ['slip-note'] }),
      ]),
      row('Slip body', { gap: 14, across: 'start' }, [
        stack('Pay to', { gap: 0 }, [
          b('from', { label: 'Pay to', ids: false, contacts: false }),
          text('{{#if issuer.bank.iban}}<div>{{words.iban}} {{issuer.bank.iban}}</div>{{/if}}{{#if issuer.bank.swift}}<div>{{words.swift}} {{issuer.bank.swift}}</div>{{/if}}', { shown: { mode: 'if', cond: 'issuer.hasBank' } }),
        ], { style: fill(1) }),
        stack('Customer', { gap: 2 }, [
          b('fact', { what: 'client', label: 'Customer' }),
          b('fact', { what: 'number', label: 'Invoice no.', inline: true }),
          b('fact', { what: 'due', label: 'Due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
          b('fact', { what: 'total', label: 'Amount due', inline: true }),
        ], { style: fill(1) }),
        text('<div class="key">{{words.amountEnclosed}}</div><div class="enc-box"></div>', { style: fill(0.8) }),
      ], { classes: ['slip-body'] }),
    ], { classes: ['slip'] }),
    row('Page footer', { area: 'foot', along: 'spread', gap: 16 }, [
      stack('Left', { gap: 0 }, [b('name', { show: 'wordmark', tag: true }), b('thanks')]),
      stack('Right', { across: 'end', gap: 0 }, [b('lines', { which: 'contacts', inline: true, sep: '  ' }), pageno(true)]),
    ], { classes: ['foot-in'] }),
  ],
  rules: [],
  css: `
${prelude('remittance')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 18pt; }
.org { width: 55%; color: var(--soft); }
.org .blk-logo { height: var(--logo-size, 40pt); width: auto; max-width: 180pt; margin-bottom: 8pt; }
.org .blk-strong { font-size: 13pt; }
.doc-title { font-size: 24pt; font-weight: 700; letter-spacing: 1.5pt; color: var(--accent); line-height: 1; margin-bottom: 8pt; }
.b-fact .blk-fact.inline .blk-label { font-size: 9pt; font-weight: 400; color: var(--grey); text-transform: none; letter-spacing: 0; margin: 0 10pt 0 0; }
.blk-value { font-weight: 700; color: var(--ink); font-size: 9pt; }
.blk-label, .key { font-size: 7.5pt; font-weight: 700; letter-spacing: .8pt; color: var(--accent-text); margin-bottom: 3pt; text-transform: uppercase; }
.strip { border: 1pt solid var(--line2); border-radius: 4pt; margin-bottom: 20pt; }
.cell { padding: 10pt 12pt; }
.strip-due { background: var(--accent-pale); border-left: 1pt solid var(--line2); }
.due .blk-value { font-size: 18pt; line-height: 1.2; }
.b-items th { color: var(--ink); letter-spacing: .8pt; border-bottom: 2pt solid var(--accent); padding: 5pt 6pt; }
.b-items td { padding: 7pt 6pt; }
.b-notes { color: var(--soft); }
.b-totals .total { font-size: 11.5pt; color: var(--ink); border-top: 1.5pt solid var(--ink); border-bottom: 1.5pt solid var(--ink); }
.slip { margin-top: 30pt; }
.cut { height: 0; margin: 0 -30pt 4pt; border-top: 1pt dashed var(--grey); background: none; }
.slip-title { font-size: 13pt; font-weight: 700; letter-spacing: 1.5pt; color: var(--ink); }
.slip-note { font-size: 8pt; color: var(--grey); }
.slip-body { padding: 12pt; background: #F6F8FB; border-radius: 4pt; }
.enc-box { height: 30pt; margin-top: 4pt; border: 1pt solid var(--line2); border-radius: 3pt; background: #FFFFFF; }
.foot-in { font-size: 7.5pt; color: var(--grey); padding: 8pt 0 20pt; border-top: .75pt solid var(--line2); margin: 20pt 0 0; }
.foot-in .blk-name { font-size: 7.5pt; }
.foot-in .blk-thanks { font-style: normal; color: var(--grey); }
`,
};
