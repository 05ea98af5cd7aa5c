'use strict';
// Pieces the document type definitions share: the letterhead, the title, the parties, the facts,
// the signatures and the page footer every shipped type is made of, written as the block builder's
// page in its neutral form, and the custom.css that gives them the shipped documents' look.
const fs = require('fs');
const path = require('path');
const { block: b, row, stack, text } = require('../twins/common');

const root = path.resolve(__dirname, '..', '..');

// The type's shipped manifest (kept whole: the builder only makes its page and style sheet).
function typeMeta(name) {
  return JSON.parse(fs.readFileSync(path.join(root, 'templates', 'doc-' + name, 'template.json'), 'utf8'));
}

// Every type is A4 with margins of 20, 20, 14 and 22 mm, text 9.5pt on 1.45 lines.
const PAGE = { size: 'A4', margin: 20, mTop: 20, mRight: 20, mBottom: 14, mLeft: 22, fontSize: 9.5, lineHeight: 1.45 };

// The issuer's letterhead: logo, name, address and numbers at the left, place and date at the right,
// over a rule in the accent colour.
function letterhead() {
  return row('Letterhead', { along: 'spread', across: 'start', gap: 20 }, [
    row('From', { across: 'center', gap: 10 }, [
      b('logo'),
      stack('Issuer', { gap: 0 }, [
        b('name', { tag: false }),
        b('lines', { which: 'address', inline: true, sep: ', ' }),
        b('lines', { which: 'ids', inline: true, sep: '    ' }, { classes: ['issuer-ids'] }),
      ]),
    ]),
    text('{{#if document.place}}{{document.place}}, {{/if}}{{document.dateText}}', { classes: ['place-date'] }),
  ], { classes: ['letterhead'] });
}

// The title with the number under it (the font setting is shown there).
const title = () => b('doctitle', {}, { setting: 'font' });

// A client field on a tinted card: its label, name, address and numbers.
function clientCard(id) {
  return stack('Party', { gap: 0 }, [
    b('field', { field: id, part: 'nameAddress', label: true, colon: false }),
    b('field', { field: id, part: 'ids' }),
  ], { classes: ['party'], shown: { mode: 'if', cond: 'fields.' + id + '.has' } });
}

// A person field on a tinted card: label, name, position, personal number and address.
function personCard(id) {
  const p = 'fields.' + id;
  return stack('Party', { gap: 0 }, [
    b('field', { field: id, part: 'name', label: true, colon: false }, { classes: ['party-name'] }),
    text(`{{#if ${p}.position}}<div class="blk-line">{{words.position}}: {{${p}.position}}</div>{{/if}}` +
      `{{#if ${p}.idNo}}<div class="blk-line">{{words.personalNo}}: {{${p}.idNo}}</div>{{/if}}`, { classes: ['party-more'] }),
    b('field', { field: id, part: 'address' }),
  ], { classes: ['party'], shown: { mode: 'if', cond: p + '.has' } });
}

const body = (extra) => b('docbody', {}, extra);

// Fields with their labels in a column, beside a rule in the accent colour. The rule and the
// padding belong to the rows, each shown only when its field is filled in, so fields left empty
// leave no bar behind; a box of one field is left out whole.
function facts(ids) {
  const rows = ids.map((id) => b('field', { field: id, label: true, colon: false }, { shown: { mode: 'if', cond: 'fields.' + id } }));
  const extra = { classes: ['facts'] };
  if (ids.length === 1) extra.shown = { mode: 'if', cond: 'fields.' + ids[0] };
  return stack('Details', { gap: 0, keep: true }, rows, extra);
}

// The issuer's signature: "For <issuer>", the signer's role, room for the signature and the stamp
// (drawn when chosen), the signer's name on the line and what the line is for.
function issuerSign() {
  return b('docsign', { forLine: true, role: 'signerRole', person: 'signerName', images: true, under: 'sign' });
}

// Another party's signature: "For <party>", its signer's name and "(signature)".
function partySign(party, signer) {
  return b('docsign', { who: party, forLine: true, person: signer, images: false, under: 'signOnly' }, { classes: ['other'] });
}

// The signatures: one at the right, or two at both sides.
function signatures(...signs) {
  return row('Signatures', { along: signs.length > 1 ? 'spread' : 'end', across: 'start', gap: 40 }, signs, { classes: ['signatures'] });
}

// The page footer: the wordmark (else the name), the contacts and the page line, over a thin rule.
function footer() {
  return stack('Page footer', { area: 'foot', gap: 0 }, [
    row('Footer line', { along: 'spread', across: 'start', gap: 12 }, [
      text('{{#if issuer.wordmark}}{{issuer.wordmark}}{{else}}{{issuer.name}}{{/if}}', { classes: ['foot-name'] }),
      b('lines', { which: 'contacts', inline: true, sep: '    ' }, { classes: ['foot-contacts'], style: { flex: '1 1 0%' } }),
      b('pageno', { text: 'Page {n} of {N}' }),
    ], { classes: ['foot-line'] }),
  ]);
}

// The look of the shipped document types, over the builder's base sheet.
const CSS = `
html { font-family: var(--font, "Invoice Sans"); color: var(--text); }
.blk-label { color: var(--grey); }
.blk-strong { color: var(--ink); }
.blk-line { color: var(--soft); }

.letterhead { padding-bottom: 10pt; border-bottom: 1pt solid var(--accent); margin-bottom: 26pt; }
.b-logo .blk-logo { height: 40pt; width: auto; max-width: 120pt; }
.b-name .blk-name { font-size: 13pt; font-weight: 700; color: var(--ink); }
.issuer-ids .blk-line { font-size: 8pt; line-height: 13.78pt; }
.place-date { white-space: nowrap; color: var(--soft); padding-top: 2pt; }

.b-doctitle { margin-bottom: 22pt; }
.b-doctitle .blk-title { font-size: 15pt; font-weight: 700; color: var(--ink); }

.party { padding: 8pt 10pt; background: var(--accent-pale); border-radius: 4pt; }
.party .blk-text { line-height: inherit; }
.party-name .blk-fieldv { font-weight: 700; color: var(--ink); }

.blk-body { text-align: justify; }
.blk-body h2, .blk-body h3 { color: var(--ink); }
.blk-body .num { font-weight: 700; color: var(--accent-text); }

.b-items th { font-weight: 700; letter-spacing: .06em; }
.b-items .i { color: var(--grey); }
.b-items td.d > div:first-child { color: var(--ink); }
.b-items td.d > div + div { font-size: 8.5pt; color: var(--soft); }
.blk-totals { break-inside: avoid; }
.blk-totals .row { padding: 3pt 6pt; }

.facts > .b-field { display: flex; align-items: baseline; gap: 8pt; padding: 0 10pt; border-left: 2pt solid var(--accent); }
.facts > .b-field:first-child { padding-top: 8pt; }
.facts > .b-field:last-child { padding-bottom: 8pt; }
.facts .blk-label { flex: 0 0 130pt; margin: 0; }
.blk-fieldv { flex: 1 1 0%; white-space: pre-line; color: var(--ink); }

.signatures { margin-top: 26pt; }
.b-docsign .blk-dsign { display: flex; flex-direction: column; margin: 0; }
.blk-for { font-size: 8.5pt; color: var(--soft); }
.blk-role { min-height: 13.8pt; color: var(--ink); }
.other .blk-art { margin-top: 13.8pt; }
.blk-art { order: 1; }
.blk-dstamp { height: 70pt; }
.blk-dsig { height: 44pt; max-width: 170pt; }
.blk-sname { order: 2; border-top: .6pt solid var(--ink); padding-top: 4pt; color: var(--ink); min-height: 13pt; }
.blk-sline { order: 3; border-top: 0; padding-top: 0; font-size: 7.5pt; color: var(--grey); }

.blk-footer { border-top: 0; padding-top: 12pt; }
.foot-line { margin: 0; padding-top: 5pt; border-top: .6pt solid var(--line2); }
.foot-name { font-weight: 700; white-space: nowrap; line-height: inherit; }
.foot-contacts .blk-line { color: var(--grey); }
.blk-pageno { white-space: nowrap; }
`;

module.exports = { PAGE, CSS, typeMeta, letterhead, title, clientCard, personCard, body, facts, issuerSign, partySign, signatures, footer, b, stack, text };
