'use strict';
// Delivery note: the letterhead, title and number, the client, the text, the items delivered with
// their quantities, where and on which order, and the signatures of the issuer and of who received them.
const c = require('./common');

module.exports = {
  type: 'delivery',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.clientCard('client'), c.body(),
    c.b('items', { num: true, numLabel: 'No.', showRate: false, showAmount: false }),
    c.facts(['address', 'orderRef']),
    c.signatures(c.issuerSign(), c.stack('Received', { gap: 0 }, [
      c.text('<div class="blk-for">{{labels.receivedBy}}</div>', { classes: ['received-by'] }),
      c.b('docsign', { forLine: false, person: 'receivedBy', images: false, under: 'signOnly' }, { classes: ['other'] }),
    ])),
    c.footer(),
  ],
  rules: [],
  css: c.CSS + `.received-by { line-height: inherit; text-align: center; }\n`,
};
