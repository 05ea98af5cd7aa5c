'use strict';
// Letter (blocks): cream paper and a running head on every page, a letterhead, the address and
// date, a greeting and an opening sentence, the items as lines of the letter, the payment in a
// sentence and a signature in Caveat or the chosen image.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const SIGNED = '{{#if settings.signature}}{{settings.signature}}{{else}}{{issuer.name}}{{/if}}';
module.exports = {
  design: 'letter',
  description: 'The Letter invoice made of blocks, a personal business letter in Newsreader with a greeting, the items in the text and a handwritten signature.',
  page: pageOf('letter', { fontSize: 10, lineHeight: 1.5 }),
  nodes: [
    stack('On every page', { area: 'head', across: 'stretch', gap: 0 }, [
      shape({ classes: ['paper'] }),
      row('Head row', { along: 'spread', gap: 12 }, [
        b('name', { show: 'wordmark', tag: false }),
        text('{{words.invoice}} {{invoice.number}}'),
      ], { classes: ['head-row'] }),
    ]),
    row('Letterhead', { along: 'spread', across: 'start', gap: 16 }, [b('name', { tag: true }, { classes: ['org'] }), b('logo')]),
    stack('Lines', { gap: 0 }, [
      b('lines', { which: 'address', inline: true, sep: '    ' }),
      b('lines', { which: 'contacts', inline: true, sep: '    ' }),
    ], { classes: ['lines'] }),
    row('Address', { along: 'spread', across: 'start', gap: 20 }, [
      b('to', { label: '' }),
      b('fact', { what: 'date', label: '' }),
    ], { classes: ['addr'] }),
    text('{{words.invoice}} {{invoice.number}}', { classes: ['subject'] }),
    text('{{#if settings.greeting}}{{settings.greeting}} {{#if client.contact}}{{client.contact}}{{else}}{{client.name}}{{/if}},{{/if}}', { setting: 'greeting', classes: ['greet'] }),
    text('{{settings.intro}}', { setting: 'intro', classes: ['para'] }),
    b('items', { head: false, showRate: true }, { setting: 'font' }),
    b('totals', { label: 'Total due' }, { classes: ['settle'] }),
    text('<span class="em">{{words.dueDate}}:</span> {{invoice.dueText}}', { classes: ['para'], shown: { mode: 'if', cond: 'invoice.dueText' } }),
    b('payment', { title: '', joined: true, colon: true, bankLabel: '', before: '', after: '' }, { classes: ['para'] }),
    b('notes', { title: '' }, { classes: ['para'] }),
    stack('Sign-off', { gap: 0, keep: true }, [
      text('{{settings.closing}}', { setting: 'closing' }),
      row('Art', { gap: 0, across: 'end', along: 'start' }, [
        text('<div class="hand">' + SIGNED + '</div>', { shown: { mode: 'unless', cond: 'settings.signatureImage' } }),
        b('signature', { label: '', empty: false }),
        b('stamp'),
      ], { classes: ['art'] }),
      text(SIGNED, { setting: 'signature', classes: ['signed'] }),
    ], { classes: ['signoff'] }),
    row('Page footer', { area: 'foot', along: 'spread', gap: 14 }, [
      row('Left', { gap: 10 }, [b('thanks'), b('lines', { which: 'ids', inline: true, sep: '    ' })]),
      pageno(true),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('letter')}

.blk { margin-bottom: 0; }
.blk-pagehead { position: relative; padding-bottom: 18pt; }
.paper { position: absolute; left: -56pt; top: -50pt; width: 210mm; height: 297mm; background: #FBF7EE; }
.head-row { position: relative; padding-bottom: 4pt; border-bottom: .5pt solid var(--accent); font-size: 8pt; font-style: italic; color: var(--soft); }
.head-row .blk-name { font-size: 8pt; font-weight: 400; color: var(--soft); }
.org .blk-name { font-size: 20pt; font-weight: 600; line-height: 1.15; }
.org .blk-tag { font-style: italic; color: var(--soft); }
.blk-logo { width: auto; height: 40pt; max-width: 140pt; }
.lines { font-size: 8.5pt; color: var(--soft); margin: 6pt 0 34pt; }
.addr { margin-bottom: 26pt; }
.addr .blk-strong { font-weight: 400; font-size: 10pt; }
.addr .blk-value { font-weight: 400; font-size: 10pt; color: var(--text); }
.subject { font-weight: 700; color: var(--ink); margin-bottom: 14pt; }
.greet { margin-bottom: 8pt; }
.para { margin: 0 0 10pt; }
.em { font-style: italic; }
.b-items td { padding: 4pt 0; border-bottom: .5pt dotted var(--grey); }
.b-items td.n { padding: 4pt 0 4pt 14pt; color: var(--soft); font-style: italic; }
.b-items td.n:last-child { color: var(--text); font-style: normal; width: 80pt; }
.settle { width: 240pt; margin: 6pt 0 16pt auto; }
.settle .row { padding: 2pt 0; border: 0; }
.settle .total { font-size: 10pt; color: var(--ink); border-top: .75pt solid var(--ink); }
.b-payment, .b-notes { font-size: 10pt; }
.b-payment b { font-weight: 400; }
.b-payment .blk-k { color: var(--text); font-style: italic; }
.signoff { margin-top: 18pt; }
.art { height: 58pt; width: 240pt; }
.hand { font-family: "Caveat", cursive; font-size: 26pt; line-height: 1; color: var(--accent-text); white-space: nowrap; }
.signed { color: var(--ink); }
.foot-row { font-size: 7.5pt; color: var(--grey); padding: 6pt 0 22pt; border-top: .5pt solid var(--accent); margin-top: 20pt; }
.foot-row .blk-thanks { color: var(--grey); }
`,
};
