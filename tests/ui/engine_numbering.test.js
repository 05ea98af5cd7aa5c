'use strict';
// Invoice and document numbers from number formats.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const inv = (number, date, issuerId = 'a', id) => ({ issuerId, number, date, ...(id ? { id } : {}) });

test('nextNumber follows the format over the issuer\'s records', () => {
  const cases = [
    { name: 'no records', fmt: '{n}-{yyyy}', list: [], date: '2026-03-01', want: '1-2026' },
    { name: 'empty format is the default', fmt: '', list: [inv('4-2026', '2026-01-01')], date: '2026-03-01', want: '5-2026' },
    { name: 'per year, by the record date', fmt: '{n}-{yyyy}', list: [inv('7-2026', '2026-02-01'), inv('3-2026', '2026-01-09'), inv('1-2025', '2025-12-30')], date: '2026-05-05', want: '8-2026' },
    { name: 'new year restarts', fmt: '{n}-{yyyy}', list: [inv('7-2026', '2026-02-01'), inv('3-2026', '2026-01-09')], date: '2027-01-02', want: '1-2027' },
    { name: 'the record date decides, not digits in its number', fmt: '{n}-{yyyy}', list: [inv('9-2026', '2025-12-31')], date: '2026-01-10', want: '1-2026' },
    { name: 'suffix that does not match', fmt: 'INV{n}', list: [inv('INV9', '2026-01-01'), inv('INV10', '2026-01-01'), inv('INV10a', '2026-01-01')], date: '2026-01-05', want: 'INV11' },
    { name: 'point is literal', fmt: 'A.{n}', list: [inv('AX5', '2026-01-01'), inv('A.2', '2026-01-01')], date: '2026-01-05', want: 'A.3' },
    { name: 'only the first running number is read', fmt: '{yyyy}/{n}/{n}', list: [inv('2026/4/9', '2026-01-01')], date: '2026-02-01', want: '2026/5/5' },
    { name: 'the month does not restart the count', fmt: '{mm}-{n}', list: [inv('01-3', '2025-01-01'), inv('02-4', '2026-02-01')], date: '2026-03-10', want: '03-5' },
    { name: 'two-digit year', fmt: 'R{yy}-{n}', list: [inv('R26-12', '2026-01-01'), inv('R25-40', '2025-01-01')], date: '2026-07-01', want: 'R26-13' },
    { name: 'leading zeros read, not written', fmt: '{n}/{yyyy}', list: [inv('007/2026', '2026-01-01')], date: '2026-02-01', want: '8/2026' },
    { name: 'gaps are not filled', fmt: '{n}', list: [inv('1', '2026-01-01'), inv('9', '2026-01-01')], date: '2026-01-01', want: '10' },
    { name: 'statuses play no part', fmt: '{n}', list: [{ ...inv('4', '2026-01-01'), status: 'draft' }, { ...inv('5', '2026-01-01'), status: 'paid' }], date: '2026-01-01', want: '6' },
    { name: 'other issuers do not raise it', fmt: '{n}', list: [inv('3', '2026-01-01'), inv('99', '2026-01-01', 'b')], date: '2026-01-01', want: '4' },
    { name: 'case-sensitive', fmt: 'INV-{n}', list: [inv('inv-8', '2026-01-01'), inv('INV-2', '2026-01-01')], date: '2026-01-01', want: 'INV-3' },
    { name: 'regex characters are literal', fmt: '(*+?^$|[]\\){n}', list: [inv('(*+?^$|[]\\)4', '2026-01-01')], date: '2026-01-01', want: '(*+?^$|[]\\)5' },
    { name: 'a format without {n} gives the same number', fmt: 'FIX-{yyyy}', list: [inv('FIX-2026', '2026-01-01')], date: '2026-01-01', want: 'FIX-2026' }
  ];
  for (const c of cases) {
    assert.equal(E.nextNumber(c.list, { id: 'a', numberFormat: c.fmt }, c.date), c.want, c.name);
  }
});

test('braces that are not placeholders are matched literally', () => {
  const cases = [
    { fmt: 'X{3}-{n}', list: [inv('X{3}-5', '2026-01-01'), inv('XXX-50', '2026-01-01')], want: 'X{3}-6' },
    { fmt: '{n}{2,1}', list: [inv('7{2,1}', '2026-01-01')], want: '8{2,1}' },
    { fmt: '{n}{2,1}', list: [inv('7', '2026-01-01'), inv('77', '2026-01-01')], want: '1{2,1}' },
    { fmt: '{{n}}', list: [inv('{12}', '2026-01-01')], want: '{13}' },
    { fmt: '{N}-{n}', list: [inv('{N}-2', '2026-01-01')], want: '{N}-3' },
    { fmt: 'a{', list: [inv('a{', '2026-01-01')], want: 'a{' },
    { fmt: '}{n}{', list: [inv('}4{', '2026-01-01')], want: '}5{' }
  ];
  for (const c of cases) {
    assert.doesNotThrow(() => E.nextNumber(c.list, { id: 'a', numberFormat: c.fmt }, '2026-02-01'));
    assert.equal(E.nextNumber(c.list, { id: 'a', numberFormat: c.fmt }, '2026-02-01'), c.want, c.fmt);
  }
});

test('running numbers beyond the safe integer range are counted exactly', () => {
  const list = [inv('99999999999999999999999-2026', '2026-01-01'), inv('9007199254740993-2026', '2026-01-01')];
  assert.equal(E.nextNumber(list, { id: 'a', numberFormat: '{n}-{yyyy}' }, '2026-02-01'), '100000000000000000000000-2026');
  assert.equal(E.nextNumber([inv('9007199254740992', '2026-01-01')], { id: 'a', numberFormat: '{n}' }, '2026-02-01'), '9007199254740993');
});

test('adjacent running numbers split like a greedy pattern, and long junk numbers stay fast to reject', () => {
  // {n}{n} over 1234: the first run takes as much as it can.
  assert.equal(E.nextNumber([inv('1234', '2026-01-01')], { id: 'a', numberFormat: '{n}{n}' }, '2026-01-01'), '124124');
  const junk = '1'.repeat(20000) + 'x';
  const fmt = '{n}{n}{n}{n}{n}{n}y';
  assert.equal(E.nextNumber([inv(junk, '2026-01-01')], { id: 'a', numberFormat: fmt }, '2026-01-01'), '111111y');
});

test('nextNumber skips the record being edited and tolerates junk records', () => {
  const list = [inv('5', '2026-01-01', 'a', 'self'), inv('3', '2026-01-01', 'a', 'other'), null, 'x', { issuerId: 'a', number: 4, date: '2026-01-01' }, { issuerId: 'a' }];
  assert.equal(E.nextNumber(list, { id: 'a', numberFormat: '{n}' }, '2026-01-01', 'self'), '5');
  assert.equal(E.nextNumber(list, { id: 'a', numberFormat: '{n}' }, '2026-01-01'), '6');
  assert.equal(E.nextNumber('nope', null, '2026-01-01'), '1-2026');
});

test('without a date the reference is the local date of now', () => {
  const now = new Date(2031, 6, 4, 12);
  assert.equal(E.nextNumber([], { id: 'a', numberFormat: '{yyyy}{mm}-{n}' }, '', undefined, now), '203107-1');
  assert.equal(E.nextNumber([], { id: 'a', numberFormat: '{yy}/{n}' }, 'junk', undefined, now), '31/1');
});

test('nextDocNumber counts per issuer and per type, and is empty without a format', () => {
  const docs = [
    { issuerId: 'a', typeId: 'builtin:doc-letter', number: 'L-4', date: '2026-01-01' },
    { issuerId: 'a', typeId: 'builtin:doc-quote', number: 'L-9', date: '2026-01-01' },
    { issuerId: 'b', typeId: 'builtin:doc-letter', number: 'L-20', date: '2026-01-01' },
    { issuerId: 'a', typeId: 'builtin:doc-letter', number: 'L-6', date: '2026-01-01', id: 'me' }
  ];
  const iss = { id: 'a', numberFormat: 'IGNORED-{n}' };
  assert.equal(E.nextDocNumber(docs, iss, 'builtin:doc-letter', 'L-{n}', '2026-02-01'), 'L-7');
  assert.equal(E.nextDocNumber(docs, iss, 'builtin:doc-letter', 'L-{n}', '2026-02-01', 'me'), 'L-5');
  assert.equal(E.nextDocNumber(docs, iss, 'builtin:doc-letter', '', '2026-02-01'), '');
  assert.equal(E.nextDocNumber(docs, iss, 'builtin:doc-letter', undefined, '2026-02-01'), '');
  assert.equal(E.nextDocNumber(docs, iss, 'builtin:doc-letter', 'L-{n}/{yyyy}', '2026-02-01'), 'L-1/2026');
});

test('freeNumber counts numbers held by new drafts open in other tabs', () => {
  const saved = [inv('3-2026', '2026-01-01', 'a', 'i1')];
  const self = { issuerId: 'a', number: '', date: '2026-02-01' };
  const drafts = [
    self,
    { issuerId: 'a', number: '4-2026', date: '2026-02-01' }, // another new draft
    { issuerId: 'a', number: ' 9-2026 ', date: '2026-02-01', id: 'i1' }, // a saved invoice's editor
    { issuerId: 'a', number: '', date: '2026-02-01' }, // no number yet
    { issuerId: 'b', number: '50-2026', date: '2026-02-01' } // another issuer
  ];
  const iss = { id: 'a', numberFormat: '{n}-{yyyy}' };
  assert.equal(E.freeNumber(saved, drafts, iss, '2026-02-01', self), '5-2026');
  assert.equal(E.freeNumber(saved, [], iss, '2026-02-01', self), '4-2026');
  // Editing the saved invoice: its own number does not count against it.
  assert.equal(E.freeNumber(saved, [], iss, '2026-02-01', { id: 'i1' }), '1-2026');
  // The draft's own number never raises its own next number.
  const mine = { issuerId: 'a', number: '8-2026', date: '2026-02-01' };
  assert.equal(E.freeNumber(saved, [mine], iss, '2026-02-01', mine), '4-2026');
  assert.equal(E.freeNumber(null, null, iss, '2026-02-01'), '1-2026');
});

test('freeDocNumber counts new document drafts of the same type in other tabs', () => {
  const saved = [{ issuerId: 'a', typeId: 't1', number: 'Q2', date: '2026-01-01', id: 'd1' }];
  const drafts = [
    { issuerId: 'a', typeId: 't1', number: 'Q3', date: '2026-02-01' },
    { issuerId: 'a', typeId: 't2', number: 'Q8', date: '2026-02-01' }
  ];
  assert.equal(E.freeDocNumber(saved, drafts, { id: 'a' }, 't1', 'Q{n}', '2026-02-01', {}), 'Q4');
  assert.equal(E.freeDocNumber(saved, drafts, { id: 'a' }, 't2', 'Q{n}', '2026-02-01', {}), 'Q9');
  assert.equal(E.freeDocNumber(saved, drafts, { id: 'a' }, 't1', '', '2026-02-01', {}), '');
});
