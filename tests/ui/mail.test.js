'use strict';
// Saved PDFs' file names, and the message and "mailto:" link that Send opens.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

test('mailtoUrl: the encoding of each part', () => {
  const cases = [
    // [to, subject, body, url]
    ['', 'Invoice 5 from A&B', 'Line one\nLine two', 'mailto:?subject=Invoice%205%20from%20A%26B&body=Line%20one%0D%0ALine%20two'],
    ['  anna@example.com ', 's', '', 'mailto:anna@example.com?subject=s&body='],
    ['a@x.org, b@y.org', 'Hi, it\'s (me) ~ *_-.!', '', "mailto:a@x.org,%20b@y.org?subject=Hi,%20it's%20(me)%20~%20*_-.!&body="],
    // CR LF stays one break; a lone CR is not a line feed and stays as it is.
    ['', '', 'a\r\nb\nc\rd', 'mailto:?subject=&body=a%0D%0Ab%0D%0Ac%0Dd'],
    // Characters that would start another field or header are encoded.
    ['x@y.z?cc=evil@z.z&bcc=q', 'a&body=b', '#=?', 'mailto:x@y.z%3Fcc%3Devil@z.z%26bcc%3Dq?subject=a%26body%3Db&body=%23%3D%3F'],
    // UTF-8 bytes with upper-case hex; a lone surrogate becomes U+FFFD instead of throwing.
    ['', 'Рачун €', 'x\uD800y', 'mailto:?subject=%D0%A0%D0%B0%D1%87%D1%83%D0%BD%20%E2%82%AC&body=x%EF%BF%BDy'],
  ];
  for (const [to, subject, body, want] of cases) assert.equal(E.mailtoUrl(to, subject, body), want, JSON.stringify([to, subject, body]));
  assert.equal(E.mailtoUrl(null, undefined, null), 'mailto:?subject=&body=');
});

const INV = {
  number: '2026-007', clientId: 'c1', client: { name: 'A$&B' }, currency: 'USD', date: '2026-03-01', due: '2026-03-15',
  items: [{ desc: 'Work', qty: 2, rate: '100,5' }], taxRate: 10,
};

test('emailFor: placeholders filled as written, defaults for empty texts, other braces kept', () => {
  const iss = { name: 'Studio $1', emailSubject: '', emailBody: '' };
  const m = E.emailFor(INV, iss);
  assert.equal(m.subject, 'Invoice 2026-007 from Studio $1');
  assert.equal(m.body, 'Hello,\n\nPlease find attached invoice 2026-007 for $ 221.10, due on Mar 15, 2026.\n\nKind regards,\nStudio $1');

  const own = E.emailFor(INV, {
    name: 'Me', emailSubject: "{client} $' $` $$ {Number} {number}{number}",
    emailBody: '{date}|{due}|{total}|{client}|{issuer}|{other}|{ number}',
  });
  // "$&", "$'" and the like are never read as replacement patterns.
  assert.equal(own.subject, "A$&B $' $` $$ {Number} 2026-0072026-007");
  assert.equal(own.body, 'Mar 1, 2026|Mar 15, 2026|$ 221.10|A$&B|Me|{other}|{ number}');

  // A value holding a placeholder is not filled again; no currency means EUR.
  const odd = E.emailFor({ number: '{total}', items: [] }, { name: '', emailSubject: '{number}/{issuer}/{client}', emailBody: 'x' });
  assert.equal(odd.subject, '{total}//');
  assert.equal(E.emailFor({ items: [] }, { emailSubject: '{total}', emailBody: 'b' }).subject, '€ 0.00');
});

test('mailRecipient: the current client record only, trimmed', () => {
  const clients = [{ id: 'c1', name: 'A', email: ' a@example.com ' }, { id: 'c2', name: 'B', email: '' }];
  assert.equal(E.mailRecipient(INV, clients), 'a@example.com');
  assert.equal(E.mailRecipient({ clientId: 'c2', client: { email: 'frozen@example.com' } }, clients), '');
  assert.equal(E.mailRecipient({ clientId: 'gone' }, clients), '');
  assert.equal(E.mailRecipient({ clientId: '' }, [{ id: '', email: 'x@y.z' }]), '');
  assert.equal(E.sentText('a@example.com', 'A'), 'Email opened. Drag the PDF from the folder into it.');
  assert.equal(E.sentText('', 'A$&B'), "Email opened. Add A$&B's address and drag the PDF into it.");
  assert.equal(E.sentText('', ''), "Email opened. Add the client's address and drag the PDF into it.");
});

test('PDF file names: parts joined, reserved runs made one space, a fallback', () => {
  const cases = [
    [{ client: { name: 'A/B' } }, { name: '' }, 'A B.pdf'],
    [{ number: '', client: { name: '' } }, {}, 'Invoice.pdf'],
    [{ number: '7', client: { name: 'Acme' } }, { name: 'Studio' }, 'Studio - Acme - 7.pdf'],
    [{ number: '2026/07', client: { name: 'Fa**ke <Co>' } }, { name: '"Q"' }, 'Q  - Fa ke  Co  - 2026 07.pdf'], // runs become one space each; spaces are not joined
    [{ number: '??', client: { name: '|' } }, { name: ' ' }, '-.pdf'],
    [{ number: '??', client: { name: '' } }, { name: '' }, 'Invoice.pdf'],
    [{ number: '1', client: { name: 'Ооо Ромашка' } }, { name: 'Ünïcode' }, 'Ünïcode - Ооо Ромашка - 1.pdf'],
  ];
  for (const [inv, iss, want] of cases) assert.equal(E.invoicePdfName(inv, iss), want);
  assert.equal(E.pdfName(['', 'Letter', null, 'No. 4'], 'Document'), 'Letter - No. 4.pdf');
  assert.equal(E.invoicePdfTitle({ number: '12' }), 'Invoice 12');
  assert.equal(E.invoicePdfTitle({}), 'Invoice');
});
