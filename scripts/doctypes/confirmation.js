'use strict';
// Employment confirmation: the letterhead, title, the employee, the text, the salary and the
// issuer's signature.
const c = require('./common');

module.exports = {
  type: 'confirmation',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.personCard('employee'), c.body(), c.facts(['salary']),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
