'use strict';
// Payment reminder: the letterhead, title, the client, the text, the invoice it is about (number,
// date, amount, due date, pay by) and the issuer's signature.
const c = require('./common');

module.exports = {
  type: 'reminder',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.clientCard('client'), c.body(),
    c.facts(['invoiceNo', 'invoiceDate', 'amount', 'dueDate', 'payBy']),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
