'use strict';
// Modern (blocks): the issuer and a large word at the top, three rounded cards (client, dates,
// the amount due on the accent), a light table and a tinted band at the foot.
const { block: b, row, stack, text, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'modern',
  description: 'The Modern invoice made of blocks, with rounded summary cards and a soft accent band at the foot of the page.',
  page: pageOf('modern', { fontSize: 9.5, lineHeight: 1.45 }),
  nodes: [
    row('Header', { along: 'spread', across: 'end' }, [
      stack('Issuer', { gap: 2 }, [
        b('logo'),
        b('name', { tag: false }),
        b('lines', { which: 'address', inline: true }),
        b('lines', { which: 'ids', inline: true }, { classes: ['soft'] }),
      ], { style: { flex: '0 1 62%' } }),
      stack('Heading', { across: 'end', gap: 6 }, [
        b('title', { title: 'Invoice' }, { look: 'large' }),
        b('fact', { what: 'number', label: '' }, { classes: ['heading-no'] }),
      ]),
    ]),
    row('Cards', { gap: 10, across: 'stretch' }, [
      b('to', { label: 'Billed to', ids: true }, { classes: ['card'], style: fill(1.6) }),
      stack('Dates', { gap: 10 }, [
        b('fact', { what: 'date', label: 'Invoice date' }),
        b('fact', { what: 'due', label: 'Due date' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['card'], style: fill(1) }),
      stack('Due', { gap: 2 }, [
        b('fact', { what: 'total', label: 'Amount due' }),
        b('fact', { what: 'currency', label: '' }, { classes: ['cur'] }),
      ], { classes: ['card', 'card-due'], style: fill(1.1) }),
    ]),
    b('items', {}, { setting: 'font' }),
    row('After', { gap: 24, along: 'spread', across: 'start' }, [
      stack('Payment and notes', { gap: 12 }, [
        b('payment', { title: 'Payment details', ref: false, table: true, colon: false }, { look: 'table', classes: ['pay'] }),
        b('notes', { title: 'Notes' }),
      ], { style: { flex: '0 0 auto', width: '54%' } }),
      b('totals', { label: 'Total', rate: true }, { style: { flex: '0 0 auto', width: '38%' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', across: 'end', gap: 16 }, [
      // The wordmark, else the name, as the design prints it: the band is never left empty.
      text('<div class="blk-name">{{#if issuer.wordmark}}{{issuer.wordmark}}{{else}}{{issuer.name}}{{/if}}</div>' +
        '{{#if issuer.tagline}}<div class="blk-tag">{{issuer.tagline}}</div>{{/if}}', { classes: ['foot-brand'], style: { flex: '0 0 auto', width: '26%' } }),
      stack('Middle', { across: 'center', gap: 2 }, [
        b('thanks'),
        b('lines', { which: 'contacts', inline: true }),
      ], { style: fill(1) }),
      pageno(true),
    ], { classes: ['foot-band'] }),
  ],
  rules: [],
  css: `
${prelude('modern')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 22pt; }
.b-logo .blk-logo { width: auto; height: 40pt; max-width: 160pt; }
.b-name .blk-name { font-size: 14pt; }
.b-lines { font-size: 8.5pt; color: var(--soft); }
.soft .blk-line { color: var(--grey); }
.b-title .blk-title { letter-spacing: -0.5pt; line-height: 1; font-weight: 400; }
.heading-no .blk-value { font-size: 11pt; font-weight: 700; color: var(--accent); }
.card { border-radius: 8pt; padding: 12pt 14pt; background: var(--accent-pale); }
.card .blk-label { font-weight: 700; letter-spacing: .8pt; color: var(--accent-text); }
.card .blk-strong, .card .blk-value { font-weight: 700; color: var(--ink); }
.card-due { background: var(--accent); color: var(--on-accent); }
.card-due .blk-label { color: var(--on-accent-muted); }
.card-due .blk-value { font-size: 17pt; color: var(--on-accent); line-height: 1.2; }
.card-due .cur .blk-value { font-size: 8pt; font-weight: 400; color: var(--on-accent-muted); }
.b-items th { border-bottom: 1.5pt solid var(--ink); letter-spacing: .8pt; font-weight: 700; padding: 0 6pt 7pt; }
.b-items th.d, .b-items td.d { padding-left: 0; }
.b-items td.n:last-child { font-weight: 700; color: var(--ink); }
.pay .blk-label, .b-notes .blk-label { font-weight: 700; letter-spacing: .8pt; color: var(--accent-text); }
.b-payment b { font-weight: 400; }
.b-items td { padding: 9pt 6pt; }
.pay { border: 0.75pt solid var(--line2); border-radius: 8pt; padding: 11pt 14pt; background: none; }
.b-notes { color: var(--soft); }
.b-totals .total { padding: 10pt 12pt; border-radius: 8pt; background: var(--accent-pale); border: 0; color: var(--accent-text); }
.foot-band { margin: 22pt -40pt 0; padding: 14pt 40pt 20pt; background: var(--accent-pale); border-top: 2pt solid var(--accent); font-size: 8pt; color: var(--soft); }
.foot-band .blk-thanks { font-style: normal; font-weight: 700; color: var(--accent-text); }
.foot-band .blk-name { font-size: 8pt; }
`,
};
