'use strict';
// Receipt: the letterhead, title and number, the text (payer, amount and purpose are in it), the
// amount in words and the signature of who received it.
const c = require('./common');

module.exports = {
  type: 'receipt',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.body(), c.facts(['words']),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
