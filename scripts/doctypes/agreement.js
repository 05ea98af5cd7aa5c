'use strict';
// Service agreement: the letterhead, title and number, the numbered text (the client, service and
// price are in it) and the signatures of both parties.
const c = require('./common');

module.exports = {
  type: 'agreement',
  page: c.PAGE,
  nodes: [
    c.letterhead(), c.title(), c.body(),
    c.signatures(c.issuerSign(), c.partySign('client', 'clientSigner')),
    c.footer(),
  ],
  rules: [],
  css: c.CSS,
};
