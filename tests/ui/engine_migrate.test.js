'use strict';
// Loading stored workspaces of any age and shape.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const REF = 'media:' + 'c'.repeat(32);

const oldForm = () => ({
  version: 1,
  company: { name: 'Acme Ltd', address: 'Main St 1\nFloor 2', city: 'Skopje', layout: 'ignored', template: { layout: 'modern', accent: 'abc' }, bank: { iban: 'MK07' }, numberFormat: '{n}/{yyyy}' },
  clients: [{ id: 'c1', name: 'Client', address: 'Client St' }, null],
  invoices: [{ number: '1/2024', date: '2024-03-01', due: '2024-03-15', currency: 'EUR', items: [{ desc: 'Work', qty: 1, rate: 100, amount: 100 }], taxRate: 0, status: 'paid', subtotal: 100, tax: 0, total: 100, id: 'v1' }]
});

const modernForm = () => ({
  version: 2,
  issuers: [
    { id: 'i1', name: 'One', logo: REF, template: { id: 'builtin:modern', mark: true }, docNumbers: { 'builtin:doc-letter-mk': 'MK-{n}', 'builtin:doc-letter-de': 'DE-{n}' }, hidden: { keep: true } },
    { id: 'i2', name: 'Two' }
  ],
  company: { name: 'Ignored company' },
  clients: [{ id: 'c1', name: 'Client', futureField: [1, 2] }],
  invoices: [
    { issuerId: 'i2', issuer: { name: 'Two (then)', extra: 'dropped' }, number: '1-2026', clientId: 'c1', client: { name: 'Client', email: 'dropped' }, date: '2026-01-02', items: [], total: 0, id: 'v1', futureField: 'kept' },
    { issuerId: 'gone', number: '2-2026', date: '2026-01-02', id: 'v2' }
  ],
  documents: [
    { id: 'd1', typeId: 'builtin:doc-letter-de', date: '2026-01-01' },
    { id: 'd2', typeId: 'builtin:doc-letter-de', date: '2026-01-01' },
    { id: 'd3', typeId: 'builtin:doc-letter-mk', date: '2026-01-01', futureField: 1 },
    null
  ],
  persons: [{ name: 'Ana', contact: 'gone', futureField: 'kept' }, 'junk'],
  languages: [{ format: 'ledgerwick-language', version: 1, code: 'mk', name: 'Македонски' }, 'junk']
});

const junk = [
  undefined, null, 0, 1, '', 'text', true, false, [], [1, 2], {},
  { issuers: 'x', clients: 5, invoices: {}, documents: 'x', persons: true, languages: null, company: 0 },
  { issuers: [], company: '' },
  { issuers: [null, 5, 'x', [], { id: null, template: 'x', bank: 'x', ids: 'x', i18n: [] }], clients: [null, 1, 'x', [], { toString: 'x', valueOf: 1 }] },
  { company: true, invoices: [null, 1, 'x', [], { issuerId: 5, number: { a: 1 }, items: 5, total: 'abc', client: 'x', issuer: 7, date: 20260101 }] },
  { company: 'Acme', documents: [{ fields: [], items: {}, marks: 'x', typeId: 7, issuer: [] }, { fields: { a: { kind: 'client', snap: [] } } }], persons: [{ ids: [null, { label: { x: 1 } }] }] },
  JSON.parse('{"issuers": [{"id": "__proto__", "template": {"custom": {"constructor": {"toString": 1}}}, "docNumbers": {"__proto__": "P-{n}", "toString": "T-{n}"}}], "invoices": [{"issuerId": "__proto__", "number": "1"}], "__proto__": {"polluted": true}}'),
  { issuers: [{ id: 'i', taxRate: 'twenty', termsDays: '30 days', thanks: 12 }], invoices: [{ items: [{ qty: 1e200, rate: 1e200 }], taxRate: 1e200 }] }
];

// Everything but the caller-only flag.
const body = (m) => {
  const { migrated, ...rest } = m;
  return rest;
};

test('an old single-company document becomes one issuer that owns its invoices', () => {
  const m = E.migrate(oldForm());
  assert.equal(m.migrated, true);
  assert.deepEqual(Object.keys(m), ['version', 'issuers', 'clients', 'invoices', 'documents', 'persons', 'languages', 'migrated']);
  assert.equal(m.version, 2);
  assert.equal(m.issuers.length, 1);
  const iss = m.issuers[0];
  assert.equal(iss.id, 'issuer-1');
  assert.equal(iss.street, 'Main St 1\nFloor 2');
  assert.deepEqual(iss.template, { id: 'builtin:modern', accent: '#AABBCC', mark: true });
  assert.equal(iss.numberFormat, '{n}/{yyyy}');
  const inv = m.invoices[0];
  assert.equal(inv.issuerId, 'issuer-1');
  assert.deepEqual(inv.issuer, E.issuerSnapshot(iss));
  assert.deepEqual(inv.client, E.clientSnapshot({}));
  assert.ok(Object.values(inv.client).every((v) => v === '' || (Array.isArray(v) && v.length === 0)));
  assert.deepEqual([inv.total, inv.status, inv.items[0].amount], [100, 'paid', 100]);
  const { id: givenId, ...blankRest } = m.clients[1];
  assert.deepEqual(blankRest, (({ id, ...rest }) => rest)(E.blankClient()), 'a null client becomes a blank client');
  assert.ok(typeof givenId === 'string' && givenId !== '', 'with an id of its own, so it can be edited and deleted');
  const given = E.migrate({ clients: [{ name: 'A' }, { name: 'B', id: '' }] }).clients.map((c) => c.id);
  assert.ok(given.every((id) => typeof id === 'string' && id !== '') && given[0] !== given[1], 'stored clients without an id get distinct ones');
  assert.equal(E.nextNumber(m.invoices, iss, '2024-05-01'), '2/2024');
});

test('the old company\'s own id wins, and a stored mark of false stays', () => {
  const m = E.migrate({ company: { id: 'co', template: { mark: false } }, invoices: [{ number: '1' }] });
  assert.equal(m.issuers[0].id, 'co');
  assert.equal(m.issuers[0].template.mark, false);
  assert.equal(m.invoices[0].issuerId, 'co');
});

test('a document with issuers ignores its company; records get their issuer and snapshots', () => {
  const m = E.migrate(modernForm());
  assert.equal(m.migrated, false);
  assert.deepEqual(m.issuers.map((i) => i.id), ['i1', 'i2']);
  assert.ok(!m.issuers.some((i) => i.name === 'Ignored company'));
  // Frozen snapshots are rebuilt from their own keys, never refreshed from the issuer.
  assert.deepEqual(m.invoices[0].issuer, E.issuerSnapshot({ name: 'Two (then)' }));
  assert.equal('email' in m.invoices[0].client, false);
  // An invoice of an issuer that no longer exists keeps no frozen issuer.
  assert.equal('issuer' in m.invoices[1], false);
  // Persons and documents without an issuer belong to the first one.
  assert.equal(m.persons.length, 1);
  assert.equal(m.persons[0].issuerId, 'i1');
  assert.equal('contact' in m.persons[0], false);
  assert.deepEqual(m.documents.map((d) => [d.typeId, d.language, d.issuerId]), [
    ['builtin:doc-letter', 'de', 'i1'], ['builtin:doc-letter', 'de', 'i1'], ['builtin:doc-letter', 'mk', 'i1']
  ]);
  assert.equal(m.issuers[0].template.mark, true);
});

test('old per-language keys fold by how many documents used them; new keys always win', () => {
  const m = E.migrate(modernForm());
  assert.deepEqual(m.issuers[0].docNumbers, { 'builtin:doc-letter': 'DE-{n}' });

  const docs = [1, 2, 3].map((i) => ({ id: 'a' + i, typeId: 'builtin:doc-letter-mk' })).concat([{ id: 'b', typeId: 'builtin:doc-letter-de' }]);
  const base = { documents: docs, issuers: [{ id: 'i', docNumbers: { 'builtin:doc-letter-de': 'DE', 'builtin:doc-letter-mk': 'MK', other: 'O' } }] };
  assert.deepEqual(E.migrate(base).issuers[0].docNumbers, { 'builtin:doc-letter': 'MK', other: 'O' });

  const withNew = { documents: docs, issuers: [{ id: 'i', docNumbers: { 'builtin:doc-letter-mk': 'MK', 'builtin:doc-letter': 'NEW', 'builtin:doc-letter-de': 'DE' } }] };
  assert.deepEqual(E.migrate(withNew).issuers[0].docNumbers, { 'builtin:doc-letter': 'NEW' });

  const tie = { documents: [], issuers: [{ id: 'i', docNumbers: { 'builtin:doc-quote-mk': 'first', 'builtin:doc-quote-de': 'second' } }] };
  assert.deepEqual(E.migrate(tie).issuers[0].docNumbers, { 'builtin:doc-quote': 'first' });

  const custom = { documents: docs, issuers: [{ id: 'i', template: { id: 'x', custom: { 'builtin:doc-letter-de': { a: 'de' }, 'builtin:doc-letter-mk': { a: 'mk' }, 'builtin:classic': { b: 1 } } } }] };
  assert.deepEqual(E.migrate(custom).issuers[0].template.custom, { 'builtin:doc-letter': { a: 'mk' }, 'builtin:classic': { b: 1 } });
});

test('unknown keys of records survive a load and a save', () => {
  const m = E.migrate(JSON.parse(JSON.stringify(E.migrate(modernForm()))));
  assert.deepEqual(m.issuers[0].hidden, { keep: true });
  assert.deepEqual(m.clients[0].futureField, [1, 2]);
  assert.equal(m.invoices[0].futureField, 'kept');
  assert.equal(m.documents[2].futureField, 1);
  assert.equal(m.persons[0].futureField, 'kept');
});

test('stored language packs are normalised and kept', () => {
  const m = E.migrate(modernForm());
  assert.deepEqual(m.languages, [E.normPack({ format: 'ledgerwick-language', version: 1, code: 'mk', name: 'Македонски' })]);
  assert.equal(m.languages[0].code, 'mk');
});

test('junk of every type passes through migrate without throwing', () => {
  for (const raw of junk) {
    const m = E.migrate(raw);
    for (const k of ['issuers', 'clients', 'invoices', 'documents', 'persons', 'languages']) assert.ok(Array.isArray(m[k]), k);
    const text = JSON.stringify(body(m));
    assert.ok(!/:null[,}\]]/.test(text.replace(/"snap":null/g, '')), 'no value became null: ' + text);
    for (const inv of m.invoices) {
      for (const k of ['number', 'date', 'due', 'currency', 'issuerId', 'status']) assert.equal(typeof inv[k], 'string', k);
      assert.ok(Array.isArray(inv.items));
      for (const k of ['subtotal', 'tax', 'total', 'taxRate']) assert.ok(Number.isFinite(inv[k]), k);
    }
    for (const iss of m.issuers) {
      assert.equal(typeof iss.id, 'string');
      assert.ok(iss.id.length > 0);
      assert.equal(typeof iss.name, 'string');
      assert.ok(Number.isFinite(iss.taxRate) && Number.isFinite(iss.termsDays));
    }
  }
  assert.equal({}.polluted, undefined, 'no prototype was touched');
  const proto = E.migrate(junk[16]);
  assert.equal(proto.issuers[0].id, '__proto__');
  assert.equal(proto.invoices[0].issuer.name, '', 'the issuer with the id __proto__ is found by its id');
  assert.deepEqual(Object.keys(proto.issuers[0].docNumbers), ['__proto__', 'toString']);
  assert.equal(E.sums(proto.invoices).EUR, 0);
  const big = E.migrate(junk[17]);
  assert.deepEqual([big.issuers[0].taxRate, big.issuers[0].termsDays, big.issuers[0].thanks], [0, 30, '12']);
  assert.deepEqual([big.invoices[0].total, big.invoices[0].items[0].amount], [0, 0]);
});

test('migrate is stable over a save and load', () => {
  for (const raw of [oldForm(), modernForm(), ...junk]) {
    const once = E.migrate(raw);
    const twice = E.migrate(JSON.parse(JSON.stringify(once)));
    assert.equal(twice.migrated, false);
    assert.deepEqual(body(twice), body(once));
    assert.equal(JSON.stringify(body(twice)), JSON.stringify(body(once)), 'key orders hold too');
  }
});

test('migrate does not change its input', () => {
  const raw = oldForm();
  const before = JSON.stringify(raw);
  E.migrate(raw);
  assert.equal(JSON.stringify(raw), before);
});
