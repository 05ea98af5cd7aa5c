'use strict';
// The rules behind the Documents page, the document editor and the People page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const E = require('../../ui/engine.js');
const T = require('../../ui/templates.js');

// A shipped document type as the library loads it.
function builtin(name) {
  const raw = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'templates', name, 'template.json'), 'utf8'));
  return { id: 'builtin:' + name, builtin: true, meta: T.normMeta(raw) };
}
const QUOTE = builtin('doc-quote');
const LETTER = builtin('doc-letter');
const CONF = builtin('doc-confirmation');
const AUTH = builtin('doc-authorization');

const MK = {
  format: 'ledgerwick-language', code: 'mk',
  templates: {
    'doc-confirmation': {
      name: 'Потврда за вработување', title: 'ПОТВРДА', body: '<p>Се потврдува.</p>',
      fields: { hours: { label: 'Работно време', options: ['полно работно време', 'скратено работно време'] } },
    },
  },
};
function withPacks(t, packs) {
  E.setPacks(packs);
  t.after(() => E.setPacks([]));
}

const ALPHA = E.normIssuer({ id: 'a', name: 'Alpha', city: 'Skopje', currency: 'MKD', taxRate: 18, i18n: { mk: { city: 'Скопје' } } });
const BETA = E.normIssuer({ id: 'b', name: 'Beta', city: 'Ohrid' });

function ctx(over = {}) {
  return {
    issuers: [ALPHA, BETA], clients: [{ id: 'c1', name: 'Northwind' }],
    persons: [E.normPerson({ id: 'p1', issuerId: 'a', name: 'Ana Petrova', position: 'Developer' }),
      E.normPerson({ id: 'p2', issuerId: 'b', name: 'Boris' })],
    documents: [], drafts: [], types: [QUOTE, LETTER, CONF, AUTH],
    typeIn: (t, lang) => T.docMetaIn(t.meta.document, t.id, lang),
    cleanBody: T.cleanBody, installed: E.packs().map((p) => p.code), today: '2026-03-10', scope: 'all',
    ...over,
  };
}

test('docFormat: the issuer\'s own key wins even when empty; else the type\'s format in the language', () => {
  const c = ctx();
  const cases = [
    [ALPHA, 'builtin:doc-quote', 'Q-{n}/{yyyy}'],
    [{ ...ALPHA, docNumbers: { 'builtin:doc-quote': 'P-{n}' } }, 'builtin:doc-quote', 'P-{n}'],
    [{ ...ALPHA, docNumbers: { 'builtin:doc-quote': '' } }, 'builtin:doc-quote', ''],
    [{ ...ALPHA, docNumbers: { 'builtin:doc-letter': 'L-{n}' } }, 'builtin:doc-letter', 'L-{n}'],
    [ALPHA, 'builtin:doc-letter', ''],
    [ALPHA, 'builtin:gone', ''],
    [{ ...ALPHA, docNumbers: { __proto__: null, constructor: 'K-{n}' } }, 'constructor', 'K-{n}'],
  ];
  for (const [iss, id, want] of cases) assert.equal(E.docFormat(c, iss, id, 'en'), want, id);
});

test('freeDocNumber counts per issuer and type, and the numbers of new drafts in other tabs', () => {
  const saved = [
    { id: 'd1', issuerId: 'a', typeId: 'builtin:doc-quote', number: 'Q-1/2026', date: '2026-01-02' },
    { id: 'd2', issuerId: 'b', typeId: 'builtin:doc-quote', number: 'Q-7/2026', date: '2026-01-02' },
    { id: 'd3', issuerId: 'a', typeId: 'builtin:doc-delivery', number: 'Q-5/2026', date: '2026-01-02' },
  ];
  const other = { id: '', issuerId: 'a', typeId: 'builtin:doc-quote', number: 'Q-2/2026', date: '2026-03-01' };
  const c = ctx({ documents: saved, drafts: [other] });
  assert.equal(E.docFreeNumber(c, ALPHA, 'builtin:doc-quote', '2026-03-10', null), 'Q-3/2026');
  assert.equal(E.docFreeNumber(c, ALPHA, 'builtin:doc-quote', '2026-03-10', other), 'Q-2/2026', 'a draft does not count its own number');
  assert.equal(E.docFreeNumber(c, ALPHA, 'builtin:doc-quote', '2027-01-05', null), 'Q-1/2027', 'the count starts again each year');
  assert.equal(E.docFreeNumber(c, ALPHA, 'builtin:doc-letter', '2026-03-10', null), '', 'a type without a format is not numbered');
});

test('newDocDraft: issuer, language, defaults under the preset, place, currency, items and number', (t) => {
  withPacks(t, [MK]);
  const recent = [{ id: 'x', issuerId: 'b', typeId: 'builtin:doc-letter', createdAt: '2026-03-01T00:00:00.000Z' },
    { id: 'y', issuerId: 'gone', typeId: 'builtin:doc-letter', createdAt: '2026-03-05T00:00:00.000Z' }];
  let d = E.newDocDraft(ctx({ documents: recent, installed: ['mk'] }), 'builtin:doc-quote', { delivery: 'by May' }, 'fr');
  assert.equal(d.issuerId, 'b', 'the issuer of the newest document whose issuer exists');
  assert.equal(d.language, 'en', 'a language that is not installed gives the type\'s');
  assert.equal(d.title, 'QUOTE');
  assert.equal(d.number, 'Q-1/2026');
  assert.equal(d.place, 'Ohrid');
  assert.equal(d.status, 'draft');
  assert.deepEqual(d.fields, { payment: 'within 15 days of the invoice', signerRole: 'Manager', delivery: 'by May' });
  assert.deepEqual(d.items, [{ desc: '', qty: 1, rate: 0 }]);
  assert.equal(d.currency, 'EUR');
  assert.equal(d.numberTouched, false);

  d = E.newDocDraft(ctx({ scope: 'a', installed: ['mk'] }), 'builtin:doc-confirmation', null, 'mk');
  assert.equal(d.issuerId, 'a');
  assert.equal(d.language, 'mk');
  assert.equal(d.title, 'ПОТВРДА');
  assert.equal(d.place, 'Скопје', 'the issuer\'s city in the language');
  assert.equal(d.body, '<p>Се потврдува.</p>');
  assert.equal(d.currency, 'MKD');
  assert.equal(d.taxRate, 18);
  assert.equal(d.number, '', 'the confirmation is not numbered');
  assert.equal('items' in d, false);

  d = E.newDocDraft(ctx({ issuers: [] }), 'builtin:doc-quote', null, 'en');
  assert.equal(d.issuerId, '');
  assert.equal(d.number, '', 'no number without an issuer');
});

test('sampleDoc fills every field with made-up values', () => {
  const d = E.sampleDoc(ctx(), QUOTE, ALPHA, 'en');
  assert.equal(d.id, 'sample');
  assert.equal(d.status, 'final');
  assert.equal(d.number, 'Q-1/2026');
  assert.equal(d.fields.client.snap.name, 'Northwind', 'the workspace\'s first client');
  assert.equal(d.fields.validUntil, '2026-03-10');
  assert.equal(d.fields.delivery, 'Delivery', 'a text without default shows its label');
  assert.equal(d.fields.payment, 'within 15 days of the invoice');
  assert.deepEqual(d.items.map((i) => [i.qty, i.rate]), [[40, 85], [1, 250]]);
  const c = E.sampleDoc(ctx({ clients: [] }), CONF, {}, 'en');
  assert.equal(c.fields.employee.kind, 'person');
  assert.ok(c.fields.employee.snap.name);
  assert.equal(c.fields.hours, 'full time, 40 hours a week');
  assert.equal(c.number, '');
  assert.equal(c.place, E.sampleIn('en').person.city, 'without an issuer city, the sample person\'s');
  assert.equal('items' in c, false);
});

test('switchDocLang replaces untouched texts and keeps an edited body, saying so', (t) => {
  withPacks(t, [MK]);
  const c = ctx({ installed: ['mk'] });
  const fresh = () => E.newDocDraft(c, 'builtin:doc-confirmation', null, 'en');
  let d = fresh();
  d.issuerId = 'a';
  d.place = 'Skopje';
  d.fields.hours = 'part time, 20 hours a week';
  d.fields.contract = 'fixed-term';
  assert.equal(E.switchDocLang(c, d, 'mk'), '');
  assert.equal(d.language, 'mk');
  assert.equal(d.title, 'ПОТВРДА');
  assert.equal(d.place, 'Скопје');
  assert.equal(d.fields.hours, 'скратено работно време', 'option 2 becomes option 2');
  assert.equal(d.fields.contract, 'fixed-term', 'the pack gives no options for it');
  assert.equal(d.body, '<p>Се потврдува.</p>');

  d = fresh();
  d.title = 'My own title';
  d.body = d.body.replace('<p>', '<p>Edited: ');
  const msg = E.switchDocLang(c, d, 'mk');
  assert.match(msg, /^The text was changed, so it stays as it is\. Reset to the type.s text takes its .+ version\.$/);
  assert.match(d.body, /^<p>Edited: /);
  assert.equal(d.title, 'My own title');
  // A body that differs only in what cleanBody tidies counts as untouched.
  d = fresh();
  d.body = d.body.replace(/<p>/g, '<p align="left">');
  assert.equal(E.switchDocLang(c, d, 'mk'), '');
});

test('saveDoc checks: the issuer, a number unique per issuer and type, required fields only for final', () => {
  const docs = [{ id: 'd1', issuerId: 'a', typeId: 'builtin:doc-quote', number: 'Q-1/2026' }];
  const c = ctx({ documents: docs });
  const base = () => ({ ...E.newDocDraft(c, 'builtin:doc-confirmation', null, 'en'), issuerId: 'a' });
  assert.equal(E.docProblem(c, { ...base(), issuerId: 'zz' }), 'Choose an issuer.');
  assert.equal(E.docProblem(c, { ...base(), typeId: 'builtin:doc-quote', number: ' Q-1/2026 ' }),
    'Number Q-1/2026 is already used by another quote of Alpha.');
  assert.equal(E.docProblem(c, { ...base(), typeId: 'builtin:doc-quote', number: 'Q-1/2026', id: 'd1' }), '', 'its own number');
  assert.equal(E.docProblem(c, { ...base(), typeId: 'builtin:doc-delivery', number: 'Q-1/2026' }), '', 'another type may share it');
  assert.equal(E.docProblem(c, { ...base(), issuerId: 'b', typeId: 'builtin:doc-quote', number: 'Q-1/2026' }), '', 'another issuer may share it');

  const d = base();
  d.fields.since = '   ';
  assert.equal(E.docProblem(c, d), '', 'a draft may lack required fields');
  d.status = 'final';
  assert.equal(E.docProblem(c, d), 'Fill in Employee, Employed since before making it final, or keep it as a draft.');
  E.setParty(c, d, { id: 'employee', type: 'person' }, 'p1');
  d.fields.since = '2024-01-01';
  assert.equal(E.docProblem(c, d), '');
  // A deleted person's frozen details still name a record.
  assert.equal(E.docProblem({ ...c, persons: [] }, d), '');
});

test('setParty, setDocIssuer and the saved record', () => {
  const c = ctx();
  const d = E.newDocDraft({ ...c, scope: 'a' }, 'builtin:doc-authorization', null, 'en');
  const f = { id: 'person', type: 'person' };
  assert.equal(E.setParty(c, d, f, 'p1'), true);
  assert.deepEqual(d.fields.person, { kind: 'person', ref: 'p1', snap: E.personSnapshot(c.persons[0]) });
  E.setParty(c, d, f, 'nobody');
  assert.equal('person' in d.fields, false, 'an unknown choice clears the field');
  E.setParty(c, d, f, 'p1');
  E.setDocIssuer(c, d, 'b');
  assert.equal('person' in d.fields, false, 'a person of the old issuer leaves');

  d.issuerId = 'a';
  E.setParty(c, d, f, 'p1');
  d.number = ' 7 ';
  const rec = E.docRecord(c, d, null, '2026-03-10T08:00:00.000Z');
  assert.equal('numberTouched' in rec, false);
  assert.equal(rec.number, '7');
  assert.equal(rec.issuer.name, 'Alpha');
  assert.equal(rec.createdAt, '2026-03-10T08:00:00.000Z');
  assert.ok(rec.id);
  const again = E.docRecord(c, { ...E.docDraftFrom(rec), title: 'T2' }, rec, '2026-03-11T08:00:00.000Z');
  assert.equal(again.id, rec.id);
  assert.equal(again.createdAt, rec.createdAt);
  assert.equal(again.updatedAt, '2026-03-11T08:00:00.000Z');
  assert.deepEqual(E.docParties(c, rec), ['Ana Petrova']);
  assert.equal(E.docLabel(c, rec), 'AUTHORIZATION No. 7');
  assert.equal(E.personDocCount('p1', [rec, rec, { fields: { x: { kind: 'client', ref: 'p1' } } }]), 2);
  assert.equal(E.deletePersonText('Ana', 2), '2 documents name Ana; they keep the details they were made with.');
  assert.equal(E.deletePersonText('', 1), '1 document name them; they keep the details they were made with.');
  assert.equal(E.deletePersonText('Ana', 0), 'Their details are removed from People.');
});

test('the Documents list: filter chips, search words, newest first', () => {
  const c = ctx();
  const docs = [
    { id: '1', typeId: 'builtin:doc-quote', number: 'Q-1', date: '2026-01-01', status: 'final', place: 'Skopje',
      fields: { client: { kind: 'client', ref: 'c1', snap: { name: 'Northwind' } } } },
    { id: '2', typeId: 'builtin:doc-letter', title: 'Hello', date: '2026-02-01', status: 'draft', createdAt: 'b' },
    { id: '3', typeId: 'builtin:doc-letter', title: 'Later', date: '2026-02-01', status: 'weird', createdAt: 'c' },
  ];
  const ids = (o) => E.docRows(c, docs, o).rows.map((d) => d.id);
  assert.deepEqual(E.docRows(c, docs, {}).counts, { all: 3, draft: 2, final: 1 });
  assert.deepEqual(ids({}), ['3', '2', '1']);
  assert.deepEqual(ids({ filter: 'final' }), ['1']);
  assert.deepEqual(ids({ filter: 'draft' }), ['3', '2']);
  assert.deepEqual(ids({ q: '  NORTH  skop ' }), ['1']);
  assert.deepEqual(ids({ q: 'business letter' }), ['3', '2'], 'the type name');
  assert.deepEqual(ids({ q: 'alpha', issuerName: (d) => (d.id === '2' ? 'Alpha' : '') }), ['2']);
});

test('body chips: labels in the document\'s language, and the round trip back through cleanBody', () => {
  const meta = T.docMetaIn(CONF.meta.document, CONF.id, 'en');
  const w = E.words('en', CONF.id);
  const cases = [
    ['document.place', 'Place'], ['document.dateText', 'Date'], ['issuer.address', 'Our address'],
    ['fields.employee', 'Employee'], ['fields.employee.idNo', 'Employee \u00b7 personal no.'],
    ['fields.employee.address', 'Employee \u00b7 address'], ['fields.employee.shoe', 'Employee \u00b7 shoe'],
    ['fields.nothing', 'fields.nothing'], ['invoice.number', 'invoice.number'],
  ];
  for (const [p, label] of cases) assert.equal(E.chipLabel(meta, p, w), label, p);
  assert.equal(E.chipLabel(meta, 'fields.employee.name', { name: 'EGN' }), 'Employee \u00b7 EGN', 'two capitals stay');
  const choices = E.fieldChoices(meta, w).map((c) => c.path);
  assert.deepEqual(choices.slice(0, 5), ['fields.employee.name', 'fields.employee.position', 'fields.employee.idNo', 'fields.employee.address', 'fields.since']);
  assert.deepEqual(choices.slice(-5), ['document.place', 'document.dateText', 'document.number', 'issuer.name', 'issuer.address']);

  const label = (p) => E.chipLabel(meta, p, w);
  for (const t of [QUOTE, LETTER, CONF, AUTH]) {
    const body = T.cleanBody(t.meta.document.body);
    const editor = E.bodyChips(body, label);
    assert.equal(T.cleanBody(E.chipsBack(editor)), body, t.id);
  }
  const body = T.cleanBody('<p style="text-align:center">{{ fields.employee.name }} &amp; {{document.place}}</p>');
  const editor = E.bodyChips(body, (p) => `<"${p}">`);
  assert.match(editor, /<span class="ph-chip" contenteditable="false" data-ph="fields.employee.name">&lt;&quot;fields.employee.name&quot;&gt;<\/span>/);
  assert.equal(T.cleanBody(E.chipsBack(editor)), '<p style="text-align:center">{{fields.employee.name}} &amp; {{document.place}}</p>');
  // As a browser writes the editor back, with attributes in another order and formatting around chips.
  assert.equal(E.chipsBack('<b><span data-ph="fields.x" class="ph-chip" contenteditable="false">X</span></b>'), '<b>{{fields.x}}</b>');
  assert.equal(E.chipsBack('<span data-ph="a}}{{b">X</span>'), '', 'a path that is not one is dropped');
  assert.equal(E.chipsBack('<span data-ph="fields.x">X</span>&nbsp;a&nbsp;b'), '{{fields.x}} a&nbsp;b', 'the space after a chip');
});

test('an imported body reaches the editor only as the stored subset', () => {
  const evil = '<p onclick="x()">Hi<img src=x onerror="alert(1)"><script>alert(2)</script>{{fields.a}}</p><a href="javascript:x">l</a><style>*{}</style>';
  const editor = E.bodyChips(T.cleanBody(evil), () => 'A');
  assert.doesNotMatch(editor, /<img|<script|<a |<style|onclick|onerror/);
  assert.match(editor, /^<p>Hi/);
});

test('People: search, order and the tidied record', () => {
  const persons = [
    E.normPerson({ id: '1', name: 'Zed', position: 'Driver', street: 'Main St 1', city: 'Bitola' }),
    E.normPerson({ id: '2', name: 'Ana', idNo: '0101', email: 'ana@x.test' }),
  ];
  assert.deepEqual(E.personRows(persons, '').map((p) => p.id), ['2', '1']);
  assert.deepEqual(E.personRows(persons, 'bitola driver').map((p) => p.id), ['1']);
  assert.deepEqual(E.personRows(persons, '0101').map((p) => p.id), ['2']);
  const rec = E.tidyPerson({ id: 'x', issuerId: 'a', name: '  Ana  ', position: ' Dev ', ids: [{ label: ' EMB ', value: ' 1 ' }, { label: 'x', value: ' ' }] });
  assert.equal(rec.name, 'Ana');
  assert.equal(rec.position, 'Dev');
  assert.deepEqual(rec.ids, [{ label: 'EMB', value: '1' }]);
  assert.equal(E.tidyPerson({ name: '   ' }), null);
});
