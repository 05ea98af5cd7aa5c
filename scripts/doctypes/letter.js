'use strict';
// Business letter: the letterhead, the addressee, the subject when there is one, the text (the
// font setting is shown there) and the issuer's signature; no title and no number.
const c = require('./common');

module.exports = {
  type: 'letter',
  page: c.PAGE,
  nodes: [
    c.letterhead(),
    c.b('field', { field: 'to' }, { classes: ['to'] }),
    c.b('field', { field: 'subject' }, { classes: ['subject'] }),
    c.body({ setting: 'font' }),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS + `.to { margin-bottom: 26pt; }\n.to .blk-fieldv, .subject .blk-fieldv { color: var(--ink); }\n.subject .blk-fieldv { font-weight: 700; }\n`,
};
