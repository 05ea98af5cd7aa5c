'use strict';
// Letterhead (blocks): a centred crest (logo, engraved name in Forum, ornament, details), then a
// formal invoice, a signature and stamp, and a footer under a rule in the ornament colour.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
// The ornament under the name: two rules, two dots and a gem between them, in the ornament colour.
const ORNAMENT = ['orn-rule', 'orn-dot', 'orn-gem', 'orn-dot', 'orn-rule'].map((c) => shape({ classes: [c] }));
module.exports = {
  design: 'letterhead',
  description: 'The Letterhead invoice made of blocks, with an engraved name, an ornament and room for a signature and a stamp.',
  page: pageOf('letterhead', { fontSize: 9.5, lineHeight: 1.5 }),
  nodes: [
    stack('Crest', { across: 'center', gap: 4 }, [
      b('logo', {}, { setting: 'logoSize' }),
      b('name', { tag: false }, { setting: 'nameFont', classes: ['house'] }),
      row('Ornament', { gap: 3, across: 'center', along: 'center' }, ORNAMENT, { setting: 'ornamentColor', classes: ['ornament'] }),
      b('lines', { which: 'address', inline: true, sep: '   ' }),
      b('lines', { which: 'contacts', inline: true, sep: '   ' }),
      b('lines', { which: 'ids', inline: true, sep: '   ' }, { classes: ['ids'] }),
    ], { classes: ['crest'] }),
    row('Heading', { along: 'spread', across: 'start' }, [
      b('to', { label: 'Billed to' }, { style: { flex: '0 0 auto', width: '52%' } }),
      stack('Reference', { across: 'end', gap: 1 }, [
        b('title', { title: 'Invoice' }, { setting: 'ornamentColor' }),
        b('fact', { what: 'number', label: 'Invoice no.', inline: true }),
        b('fact', { what: 'date', label: 'Invoice date', inline: true }),
        b('fact', { what: 'due', label: 'Due date', inline: true }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ]),
    ], { classes: ['heading'] }),
    b('items', { rateLabel: 'Unit price' }, { setting: 'font' }),
    row('Settle', { gap: 28, along: 'spread', across: 'start' }, [
      stack('Payment and notes', { gap: 12 }, [
        b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'Notes' }),
      ], { style: { flex: '0 0 auto', width: '52%' } }),
      b('totals', { label: 'Total due' }, { style: { flex: '0 0 auto', width: '40%' } }),
    ]),
    row('Signing', { along: 'end', across: 'end', gap: 12 }, [b('stamp'), b('signature', { empty: false })], { classes: ['signing'] }),
    stack('Page footer', { area: 'foot', across: 'center', gap: 3 }, [
      shape({ classes: ['foot-rule'], setting: 'ornamentColor' }),
      b('thanks'),
      b('name', { show: 'wordmark', tag: true }, { classes: ['foot-tag'] }),
      pageno(true),
    ]),
  ],
  rules: [],
  css: `
${prelude('letterhead')}

.blk { margin-bottom: 0; }
.crest { padding-bottom: 6pt; text-align: center; }
.crest .blk-logo { height: var(--logo-size, 46pt); width: auto; max-width: 220pt; }
.house .blk-name { font-family: var(--name-font, "Forum"); font-size: 24pt; font-weight: 400; line-height: 1.15; letter-spacing: 4pt; text-transform: uppercase; color: var(--ink); }
.ornament { margin: 6pt 0 2pt; }
.ornament .blk-shape { margin: 0; }
.orn-rule { width: 62pt; height: .9pt; background: var(--ornament-color, var(--accent)); }
.orn-dot { width: 3pt; height: 3pt; border-radius: 1.5pt; background: var(--ornament-color, var(--accent)); }
.orn-gem { width: 8pt; height: 8pt; border-radius: 1pt; background: var(--ornament-color, var(--accent)); }
.crest .b-lines { font-size: 8pt; color: var(--soft); letter-spacing: .3pt; }
.crest .ids { color: var(--grey); }
.heading { margin: 28pt 0 24pt; padding-top: 16pt; border-top: .5pt solid var(--line2); }
.blk-label { letter-spacing: 1.5pt; margin-bottom: 5pt; }
.b-to .blk-strong { font-size: 11.5pt; }
.b-title .blk-title { font-family: "Forum", serif; font-size: 26pt; font-weight: 400; line-height: 1; letter-spacing: 3pt; text-transform: uppercase; color: var(--ornament-color, var(--accent)); margin-bottom: 8pt; }
.b-fact .blk-label { font-size: 9.5pt; text-transform: none; letter-spacing: 0; margin: 0 10pt 0 0; }
.b-fact .blk-value { color: var(--ink); }
.b-items th { font-weight: 400; letter-spacing: 1.5pt; color: var(--soft); padding: 7pt 6pt; border-top: .75pt solid var(--ink); border-bottom: .75pt solid var(--ink); }
.b-items td { padding: 8pt 6pt; border-bottom: .5pt solid var(--line); }
.b-settle { margin-top: 18pt; }
.b-totals .total { font-size: 12pt; color: var(--ink); border-top: .75pt solid var(--ink); }
.signing { margin-top: 26pt; }
.blk-footer { text-align: center; font-size: 7.5pt; color: var(--grey); padding: 0 0 22pt; border-top: 0; margin-top: 22pt; }
.foot-rule { height: 1pt; background: var(--ornament-color, var(--accent)); align-self: stretch; margin-bottom: 5pt; }
.blk-footer .blk-thanks { font-family: "Forum", serif; font-style: normal; font-size: 12pt; letter-spacing: 1pt; color: var(--ink); }
.foot-tag .blk-name, .foot-tag .blk-tag { font-size: 7.5pt; letter-spacing: 1pt; text-transform: uppercase; color: var(--grey); font-weight: 400; }
`,
};
