'use strict';
// Sidebar (blocks): a band of the accent down the left edge of every page, a large title, three
// tinted facts (the amount due on the accent) and Bricolage Grotesque type.
const { block: b, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
module.exports = {
  design: 'sidebar',
  description: 'The Sidebar invoice made of blocks, with a band of the accent colour down the left edge of every page, a large title and Bricolage Grotesque type.',
  page: pageOf('sidebar', { fontSize: 8.75, lineHeight: 1.45 }),
  nodes: [
    stack('On every page', { area: 'head', gap: 0 }, [shape({ classes: ['band'] })]),
    row('Top', { along: 'spread', across: 'start', gap: 20 }, [
      stack('Title', { gap: 6 }, [
        text('{{#if settings.title}}{{settings.title}}{{else}}{{words.invoice}}{{/if}}', { setting: 'title', classes: ['title'] }),
        b('fact', { what: 'number', label: '' }, { classes: ['number'] }),
      ]),
      stack('Issuer', { across: 'end', gap: 0 }, [b('logo'), b('from', { label: '', contacts: false })], { classes: ['org'] }),
    ]),
    row('Facts', { gap: 12, across: 'stretch' }, [
      b('to', { label: 'Bill to' }, { classes: ['fact'], style: fill(1.6) }),
      stack('Dates', { gap: 9 }, [
        b('fact', { what: 'date', label: 'Date' }),
        b('fact', { what: 'due', label: 'Due date' }, { shown: { mode: 'if', cond: 'invoice.dueText' } }),
      ], { classes: ['fact'], style: fill(1) }),
      b('fact', { what: 'total', label: 'Amount due' }, { classes: ['fact', 'due'], style: fill(1) }),
    ]),
    b('items', {}, { setting: 'font' }),
    row('Close', { gap: 20, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 9 }, [
        b('payment', { title: 'Payment details', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'Notes' }),
      ], { style: fill(1) }),
      b('totals', { label: 'Total due' }, { look: 'band', style: { flex: '0 0 auto', width: '220pt' } }),
    ]),
    row('Page footer', { area: 'foot', along: 'spread', across: 'end', gap: 14 }, [
      stack('Left', { gap: 0 }, [
        row('Name and contacts', { gap: 8 }, [b('name', { show: 'wordmark', tag: false }), b('lines', { which: 'contacts', inline: true, sep: '  ' })]),
        b('thanks'),
      ]),
      pageno(false),
    ], { classes: ['foot-row'] }),
  ],
  rules: [],
  css: `
${prelude('sidebar')}

.blk { margin-bottom: 0; }
.blk-box { margin-bottom: 20pt; }
.blk-pagehead { position: relative; margin: 0; }
.band { position: absolute; left: -80pt; top: -40pt; width: 50pt; height: 297mm; background: var(--accent); }
.blk-label { font-size: 7pt; font-weight: 700; letter-spacing: .8pt; color: var(--accent-text); margin-bottom: 3pt; }
.title { font-size: 40pt; font-weight: 800; line-height: 1; letter-spacing: -1pt; color: var(--accent-text); }
.number .blk-value { font-size: 12pt; font-weight: 600; color: var(--ink); }
.org { text-align: right; font-size: 8.25pt; }
.blk-logo { width: auto; height: 34pt; max-width: 140pt; }
.blk-strong { font-size: 8.75pt; font-weight: 600; }
.fact { padding: 10pt 12pt; background: var(--accent-pale); border-radius: 8pt; }
.fact .blk-value { font-size: 8.75pt; font-weight: 400; color: var(--text); }
.due { background: var(--accent); }
.due .blk-label { color: var(--on-accent-muted); }
.due .blk-value { font-size: 17pt; font-weight: 800; line-height: 1.15; white-space: nowrap; color: var(--on-accent); }
.b-items th { font-size: 7pt; letter-spacing: .8pt; color: var(--accent-text); padding: 0 8pt 6pt; border-bottom: 2pt solid var(--accent); }
.b-items td { padding: 7pt 8pt; border-bottom: .5pt solid var(--line); }
.b-items td.d > :first-child { font-weight: 600; color: var(--ink); }
.b-totals { margin: 0; }
.b-totals .total { border-radius: 6pt; font-size: 12pt; font-weight: 800; }
.foot-row { font-size: 7.5pt; color: var(--soft); padding: 7pt 0 22pt; border-top: .5pt solid var(--line2); margin: 20pt 0 0; }
.foot-row .blk-name { font-size: 7.5pt; font-weight: 600; }
.foot-row .blk-thanks { font-style: normal; color: var(--soft); }
.foot-row .blk-pageno { font-weight: 600; color: var(--accent-text); white-space: nowrap; }
`,
};
