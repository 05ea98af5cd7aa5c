'use strict';
// Art Deco (blocks): paper and a double frame with stepped corners on every page, a crest with a
// stepped crown, Poiret One capitals and Josefin Sans text.
const { block: b, box, row, stack, text, shape, pageno, pageOf, prelude } = require('./common');

const fill = (n) => ({ flex: n + ' 1 0%' });
// The stepped corners of the frame, each three nested steps and a square, and the stepped crown.
const corner = (c) => box('Corner', { dir: 'row', gap: 0 }, ['s1', 's2', 's3', 's4'].map((s) => shape({ classes: [s] })), { classes: ['z', 'z-' + c] });
const CORNERS = ['tl', 'tr', 'bl', 'br'].map(corner);
const CROWN = stack('Crown', { across: 'center', gap: 1.5 }, ['c4', 'c3', 'c2', 'c1'].map((c) => shape({ classes: [c] })), { classes: ['crown'] });
const ORN = '<div class="rule-orn"><span class="bar"></span><span class="diamond"></span><span class="bar"></span></div>';
module.exports = {
  design: 'deco',
  description: 'The Art Deco invoice made of blocks, a 1920s frame with stepped ziggurat corners, Poiret One capitals and Josefin Sans text.',
  page: pageOf('deco', { fontSize: 9, lineHeight: 1.45 }),
  nodes: [
    stack('On every page', { area: 'head', gap: 0 }, [
      shape({ classes: ['paper'], setting: 'paper' }),
      shape({ classes: ['frame'], setting: 'frameColor' }),
      shape({ classes: ['frame', 'inner'] }),
      ...CORNERS,
    ]),
    stack('Crest', { across: 'center', gap: 0 }, [
      CROWN,
      text('{{#if settings.title}}{{settings.title}}{{else}}{{upper.invoice}}{{/if}}', { setting: 'title', classes: ['title'] }),
      text(ORN),
      text('{{upper.no}} {{invoice.number}} <span class="dot">·</span> {{invoice.dateText}}{{#if invoice.dueText}} <span class="dot">·</span> {{words.dueDate}} {{invoice.dueText}}{{/if}}', { classes: ['meta'] }),
    ], { classes: ['crest'] }),
    row('Parties', { gap: 24, across: 'stretch' }, [
      stack('From', { across: 'center', gap: 0 }, [b('logo'), b('from', { label: 'FROM' })], { classes: ['party'], style: fill(1) }),
      b('to', { label: 'BILLED TO' }, { classes: ['party'], style: fill(1) }),
    ]),
    b('items', { desc: 'DESCRIPTION', qtyLabel: 'QTY', rateLabel: 'RATE', amountLabel: 'AMOUNT' }, { setting: 'font' }),
    row('Close', { gap: 24, along: 'spread', across: 'start' }, [
      stack('Left', { gap: 10 }, [
        b('payment', { title: 'PAYMENT DETAILS', bankLabel: '', colon: false, ref: false }),
        b('notes', { title: 'NOTES' }),
      ], { style: fill(1) }),
      b('totals', { label: 'TOTAL DUE' }, { style: { flex: '0 0 auto', width: '210pt' } }),
    ]),
    stack('Page footer', { area: 'foot', across: 'center', gap: 0 }, [
      text(ORN),
      b('name', { show: 'wordmark', tag: false }),
      row('Contacts', { along: 'center', gap: 6, wrap: true }, [b('thanks'), b('lines', { which: 'contacts', inline: true, sep: '  ' })]),
      pageno(true),
    ], { classes: ['dc-foot'] }),
  ],
  rules: [],
  css: `
${prelude('deco')}

.blk, .blk-box { margin-bottom: 0; color: #2A2A2A; }
.blk-pagehead { position: relative; }
.paper { position: absolute; left: -62pt; top: -62pt; width: 210mm; height: 297mm; background: var(--paper, #FBF8F1); }
.frame { position: absolute; left: -40pt; top: -40pt; width: calc(210mm - 44pt); height: calc(297mm - 44pt); border: 1.5pt solid var(--frame-color, #B08D57); box-sizing: border-box; background: none; }
.frame.inner { left: -35pt; top: -35pt; width: calc(210mm - 54pt); height: calc(297mm - 54pt); border-width: .5pt; }
.z { position: absolute; width: 30pt; height: 30pt; }
.z .blk-shape { position: absolute; margin: 0; background: none; border-color: var(--frame-color, #B08D57); border-style: solid; border-width: 0; }
.z .s1 { width: 30pt; height: 30pt; }
.z .s2 { width: 19.5pt; height: 19.5pt; margin: 5.3pt; }
.z .s3 { width: 10.5pt; height: 10.5pt; margin: 10.1pt; }
.z .s4 { width: 4pt; height: 4pt; margin: 14.6pt; background: var(--frame-color, #B08D57); }
.z-tl .blk-shape, .z-tr .blk-shape { top: 0; }
.z-bl .blk-shape, .z-br .blk-shape { bottom: 0; }
.z-tl .blk-shape, .z-bl .blk-shape { left: 0; }
.z-tr .blk-shape, .z-br .blk-shape { right: 0; }
.z-tl .s1, .z-tr .s1 { border-top-width: 2.2pt; }
.z-bl .s1, .z-br .s1 { border-bottom-width: 2.2pt; }
.z-tl .s1, .z-bl .s1 { border-left-width: 2.2pt; }
.z-tr .s1, .z-br .s1 { border-right-width: 2.2pt; }
.z-tl .s2, .z-tr .s2 { border-top-width: 1.8pt; }
.z-bl .s2, .z-br .s2 { border-bottom-width: 1.8pt; }
.z-tl .s2, .z-bl .s2 { border-left-width: 1.8pt; }
.z-tr .s2, .z-br .s2 { border-right-width: 1.8pt; }
.z-tl .s3, .z-tr .s3 { border-top-width: 1.4pt; }
.z-bl .s3, .z-br .s3 { border-bottom-width: 1.4pt; }
.z-tl .s3, .z-bl .s3 { border-left-width: 1.4pt; }
.z-tr .s3, .z-br .s3 { border-right-width: 1.4pt; }
.z-tl { left: -35pt; top: -35pt; }
.z-tr { left: calc(210mm - 119pt); top: -35pt; }
.z-bl { left: -35pt; top: calc(297mm - 119pt); }
.z-br { left: calc(210mm - 119pt); top: calc(297mm - 119pt); }
.crest { text-align: center; margin-bottom: 22pt; }
.crown { margin: 0 auto 8pt; }
.crown .blk-shape { margin: 0; height: 3pt; background: var(--frame-color, #B08D57); }
.crown .c4 { width: 27pt; }
.crown .c3 { width: 48pt; }
.crown .c2 { width: 69pt; }
.crown .c1 { width: 90pt; }
.title { font-family: "Poiret One", serif; font-size: 34pt; letter-spacing: 10pt; line-height: 1.1; color: #1C1C1C; margin-right: -10pt; }
.rule-orn { display: flex; align-items: center; justify-content: center; gap: 6pt; margin: 8pt 0; }
.bar { display: block; width: 70pt; height: .75pt; background: var(--frame-color, #B08D57); }
.diamond { display: block; width: 6pt; height: 6pt; border: .75pt solid var(--frame-color, #B08D57); border-radius: 1pt; }
.meta { font-size: 8.5pt; letter-spacing: 1pt; color: #4A463F; }
.dot { color: var(--frame-color, #B08D57); }
.blk-label, .b-items th { font-family: "Poiret One", serif; font-weight: 400; letter-spacing: 2pt; color: var(--frame-color, #B08D57); }
.blk-label { font-size: 9pt; margin-bottom: 3pt; }
.party { text-align: center; padding: 10pt 8pt; border-top: .75pt solid var(--frame-color, #B08D57); border-bottom: .75pt solid var(--frame-color, #B08D57); margin-bottom: 20pt; }
.blk-logo { width: auto; height: 28pt; max-width: 120pt; }
.blk-strong { font-size: 9pt; font-weight: 600; color: #1C1C1C; }
.blk-line { color: #6F6A60; }
.b-items th { font-size: 8.5pt; letter-spacing: 1.5pt; color: #1C1C1C; padding: 5pt 6pt; border-top: 1.5pt solid var(--frame-color, #B08D57); border-bottom: .5pt solid var(--frame-color, #B08D57); }
.b-items td { padding: 6pt; border-bottom: .5pt solid #E4DCCB; }
.b-totals { margin: 14pt 0 0; }
.b-payment, .b-notes { margin-top: 14pt; }
.b-totals .row { padding: 3pt 6pt; border: 0; }
.b-totals .total { padding: 7pt 6pt; border-top: 1.5pt solid var(--frame-color, #B08D57); border-bottom: 1.5pt solid var(--frame-color, #B08D57); font-size: 11pt; color: #2A2A2A; letter-spacing: .5pt; }
.dc-foot { text-align: center; font-size: 7.5pt; color: #4A463F; padding: 0 0 46pt; margin-top: 16pt; border-top: 0; }
.dc-foot .rule-orn { margin: 0 0 5pt; }
.dc-foot .blk-name { font-family: "Poiret One", serif; font-size: 11pt; font-weight: 400; letter-spacing: 2pt; color: #1C1C1C; }
.dc-foot .blk-pageno { margin-top: 3pt; letter-spacing: 1pt; color: var(--frame-color, #B08D57); }
`,
};
