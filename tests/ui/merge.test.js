'use strict';
// The merge of an imported readable copy into the current workspace.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const none = { issuers: 0, clients: 0, invoices: 0, documents: 0, persons: 0, languages: 0 };

test('add mode keeps a known client and counts the import as kept; new records are appended', () => {
  const cur = { clients: [{ id: 'c1', name: 'Mine' }], issuers: [{ id: 'i1' }] };
  const inc = { clients: [{ id: 'c1', name: 'Theirs' }, { id: 'c2', name: 'New' }], issuers: [{ id: 'i2' }] };
  const r = E.mergeData(cur, inc, 'add');
  assert.deepEqual(r.data.clients, [{ id: 'c1', name: 'Mine' }, { id: 'c2', name: 'New' }]);
  assert.deepEqual(r.data.issuers.map((x) => x.id), ['i1', 'i2']);
  assert.deepEqual(r.added, { ...none, issuers: 1, clients: 1 });
  assert.deepEqual(r.kept, { ...none, clients: 1 });
  assert.deepEqual(cur.clients, [{ id: 'c1', name: 'Mine' }], 'the current lists are left alone');
});

test('replace mode answers only the imported records, and added counts all of them', () => {
  const cur = { clients: [{ id: 'c1' }, { id: 'c9' }], invoices: [{ id: 'x' }] };
  const inc = { clients: [{ id: 'c1', name: 'Theirs' }] };
  const r = E.mergeData(cur, inc, 'replace');
  assert.deepEqual(r.data.clients, [{ id: 'c1', name: 'Theirs' }]);
  assert.deepEqual(r.data.invoices, []);
  assert.deepEqual(r.added, { ...none, clients: 1 });
  assert.deepEqual(r.kept, none);
});

test('two imported records with one id: the first is taken and the second kept out, in both modes', () => {
  for (const mode of ['add', 'replace']) {
    const r = E.mergeData({}, { persons: [{ id: 'p', n: 1 }, { id: 'p', n: 2 }, { n: 3 }, { id: '' }] }, mode);
    assert.deepEqual(r.data.persons, [{ id: 'p', n: 1 }], mode);
    assert.equal(r.added.persons, 1, mode);
    assert.equal(r.kept.persons, 3, mode);
  }
});

test('clashes: one issuer using a number more than once gives it once; two issuers never clash', () => {
  const inv = (id, issuerId, number) => ({ id, issuerId, number });
  const cur = { invoices: [inv('a', 'acme', '7'), inv('b', 'beta', '7')] };
  const inc = { invoices: [inv('c', 'acme', '7'), inv('d', 'acme', '7'), inv('e', 'beta', '8'), inv('f', 'acme', '8')] };
  assert.deepEqual(E.mergeData(cur, inc, 'add').clashes, ['7']);
  assert.deepEqual(E.mergeData(cur, inc, 'replace').clashes, ['7']);
  assert.deepEqual(E.mergeData({}, { invoices: [inv('a', 'acme', '7'), inv('b', 'beta', '7')] }, 'add').clashes, []);
});

test('ids such as "__proto__", "constructor" and "toString" merge like any other', () => {
  const ids = ['__proto__', 'constructor', 'toString'];
  const r = E.mergeData({ clients: [{ id: 'constructor' }] }, { clients: ids.map((id) => ({ id })) }, 'add');
  assert.deepEqual(r.data.clients.map((c) => c.id), ['constructor', '__proto__', 'toString']);
  assert.equal(r.kept.clients, 1);
  assert.equal(r.added.clients, 2);
});

test('language packs are keyed by their code', () => {
  const r = E.mergeData({ languages: [{ code: 'de', id: 'x' }] },
    { languages: [{ code: 'de' }, { code: 'fr', id: 'x' }, { id: 'y' }] }, 'add');
  assert.deepEqual(r.data.languages, [{ code: 'de', id: 'x' }, { code: 'fr', id: 'x' }]);
  assert.equal(r.added.languages, 1);
  assert.equal(r.kept.languages, 2);
});

test('countText', () => {
  assert.deepEqual([[0, 'PDF'], [1, 'PDF'], [2, 'image']].map(([n, w]) => E.countText(n, w)), ['0 PDFs', '1 PDF', '2 images']);
});
