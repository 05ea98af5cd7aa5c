'use strict';
// Terminal (blocks): dark paper and a window bar on every page, the command line, the invoice as
// console output in JetBrains Mono and "-- end of invoice --".
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'terminal',
  description: 'The Terminal invoice made of blocks, a command-line printout in JetBrains Mono on dark paper, with the items as console output.',
  page: pageOf('terminal', { fontSize: 8.5, lineHeight: 1.5 }),
  nodes: [
    stack('On every page', { area: 'head', across: 'stretch', gap: 0 }, [
      shape({ classes: ['paper'] }),
      text('<span class="dots"><span class="dot d1"></span><span class="dot d2"></span><span class="dot d3"></span></span>' +
        '<span class="bar-title">{{#if issuer.wordmark}}{{issuer.wordmark}}{{else}}{{issuer.name}}{{/if}} — {{invoice.number}}</span>', { classes: ['bar'] }),
    ]),
    text('<span class="ps">$</span> {{settings.command}}', { setting: 'command', classes: ['cmd'] }),
    row('Top', { along: 'spread', gap: 24, across: 'start' }, [
      stack('Who', { gap: 0 }, [
        b('logo', { plate: true }, { setting: 'logoSize', shown: { mode: 'if', cond: 'issuer.hasLogo' } }),
        b('from', { label: '' }),
      ], { style: fill(1) }),
      stack('Title', { across: 'end', gap: 0 }, [
        b('title', { title: 'INVOICE' }, { setting: 'font' }),
        b('fact', { what: 'number', label: 'invoice no.', inline: true }, { classes: ['hi'] }),
        b('fact', { what: 'date', label: 'date', inline: true }),
        b('fact', { what: 'due', label: 'due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
        b('fact', { what: 'currency', label: 'currency', inline: true }),
      ]),
    ]),
    stack('Bill to', { gap: 0 }, [
      text('<div class="prompt"># {{lower.billTo}}</div>'),
      b('to', { label: '' }),
    ]),
    b('items', { num: true, desc: 'description', qtyLabel: 'qty', rateLabel: 'rate', amountLabel: 'amount' }),
    stack('End', { gap: 14, keep: true }, [
      b('totals', { subLabel: 'subtotal', taxLabel: 'tax', label: 'total due' }),
      stack('Payment', { gap: 0 }, [
        text('<div class="prompt"># {{lower.payment}}</div>'),
        b('payment', { title: '', bankLabel: '', ibanLabel: 'iban', swiftLabel: 'swift', refLabel: 'reference', colon: false }),
      ], { shown: { mode: 'if', cond: 'issuer.hasBank' } }),
      stack('Notes', { gap: 0 }, [
        text('<div class="prompt"># {{lower.notes}}</div>'),
        b('notes', { title: '' }),
      ], { shown: { mode: 'if', cond: 'invoice.notesLines' } }),
      text('<div class="eof">-- {{lower.endOfFile}} --</div>'),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', gap: 14 }, [
      b('thanks', { before: '› ' }),
      row('Pages', { gap: 0 }, [text('['), pageno(false, {}, 'page {n}/{N}'), text(']')]),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('terminal')}

.blk { margin-bottom: 0; color: #D5DAE1; }
.blk-pagehead { position: relative; }
.paper { position: absolute; left: -40pt; top: -40pt; width: 210mm; height: 297mm; background: #161A21; }
.bar { position: relative; display: flex; align-items: center; gap: 10pt; padding: 5pt 8pt; margin-bottom: 14pt; border: .75pt solid #343B48; border-radius: 4pt; background: #232833; }
.dots { display: flex; gap: 4pt; }
.dot { display: block; width: 7pt; height: 7pt; border-radius: 3.5pt; }
.d1 { background: #FF5F57; }
.d2 { background: #FEBC2E; }
.d3 { background: #28C840; }
.bar-title { flex: 1; text-align: center; font-size: 7.5pt; color: #8B95A5; white-space: nowrap; }
.cmd { margin-bottom: 14pt; }
.ps { color: #7EE787; font-weight: 700; }
.blk-box { margin-bottom: 14pt; }
.blk-logo { height: var(--logo-size, 36pt); width: auto; max-width: 160pt; }
.blk-strong, .blk-name { color: #FFFFFF; font-size: 8.5pt; }
.blk-line { color: #8B95A5; }
.b-title .blk-title { font-size: 24pt; letter-spacing: 2pt; line-height: 1.1; color: var(--accent-light); }
.b-fact .blk-label { font-size: 8.5pt; text-transform: none; letter-spacing: 0; color: #8B95A5; margin: 0 12pt 0 0; }
.b-fact .blk-value { color: #D5DAE1; }
.hi .blk-value { color: var(--accent-light); font-weight: 700; }
.prompt { color: #7EE787; margin-bottom: 2pt; }
.b-items th { font-weight: 500; font-size: 8.5pt; text-transform: none; letter-spacing: 0; color: #8B95A5; padding: 3pt 6pt; border-top: .75pt dashed #5C6676; border-bottom: .75pt dashed #5C6676; }
.b-items td { padding: 4pt 6pt; border: 0; color: #D5DAE1; }
.b-items tbody tr:last-child td { border-bottom: .75pt dashed #5C6676; }
.b-items td.d > :first-child { color: #FFFFFF; }
.b-totals { width: 240pt; margin: 8pt 0 0 auto; }
.b-totals .row { color: #8B95A5; border: 0; padding: 2pt 6pt; }
.b-totals .total { color: var(--accent-light); border-top: .75pt solid #D5DAE1; font-size: 10pt; }
.blk-k { color: #8B95A5; }
.b-payment b { color: #D5DAE1; }
.eof { color: #8B95A5; }
.foot-row { font-size: 7.5pt; padding: 6pt 0 22pt; border-top: .75pt dashed #5C6676; margin-top: 14pt; }
.foot-row .blk-thanks { font-style: normal; color: #D5DAE1; }
.foot-row .blk-pageno { color: #D5DAE1; }
`,
};
