'use strict';
// Authorization: the letterhead, title, the person authorised, the text, until when, and the
// issuer's signature.
const c = require('./common');

module.exports = {
  type: 'authorization',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.personCard('person'), c.body(), c.facts(['until']),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
