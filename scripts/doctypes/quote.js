'use strict';
// Quote: the letterhead, title and number, the client, the text, the items with their totals, the
// terms (valid until, delivery, payment) and the issuer's signature.
const c = require('./common');

module.exports = {
  type: 'quote',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.clientCard('client'), c.body(),
    c.b('items', { num: true, numLabel: 'No.' }),
    c.b('totals', { label: 'Total' }),
    c.facts(['validUntil', 'delivery', 'payment']),
    c.signatures(c.issuerSign()),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
