'use strict';
// Non-disclosure agreement: the letterhead, title and number, the numbered text and the signatures
// of both parties.
const c = require('./common');

module.exports = {
  type: 'nda',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.body(),
    c.signatures(c.issuerSign(), c.partySign('party', 'partySigner')),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
