'use strict';
// The rules behind the issuer editor, the client form, the invoice list and the invoice editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const iss = (over = {}) => E.normIssuer({ id: 'a', name: 'Alpha', ...over });

// A workspace around a draft, numbering as the editor does (saved invoices plus other drafts).
function ctx(over = {}) {
  const c = {
    issuers: [iss(), iss({ id: 'b', name: 'Beta', currency: 'USD', taxRate: 20, termsDays: 30, numberFormat: 'B-{n}' })],
    clients: [{ id: 'c1', name: 'Northwind', language: 'mk' }, { id: 'c2', name: 'Contoso' }],
    invoices: [],
    drafts: [],
    today: '2026-03-10',
    installed: [],
    defaultIssuer: null,
    ...over,
  };
  if (!('scoped' in over)) c.scoped = c.invoices;
  c.freeNumber = (i, date, self) => E.freeNumber(c.invoices, c.drafts, i, date, self);
  if (!c.defaultIssuer) c.defaultIssuer = c.issuers[0] || null;
  return c;
}

test('new issuers take the accents in turn', () => {
  assert.deepEqual(E.ACCENTS, ['#2F8DE4', '#0F766E', '#6D28D9', '#C2410C', '#BE123C', '#334155']);
  assert.equal(E.accentFor(0), '#2F8DE4');
  assert.equal(E.accentFor(2), '#6D28D9', 'the third issuer');
  assert.equal(E.accentFor(6), '#2F8DE4', 'round again after six');
  assert.equal(E.accentFor(13), '#0F766E');
});

test('saving an issuer tidies its fields', () => {
  const cases = [
    { typed: { termsDays: '14,6' }, key: 'termsDays', want: 15 },
    { typed: { termsDays: '-3' }, key: 'termsDays', want: 0 },
    { typed: { termsDays: 'abc' }, key: 'termsDays', want: 0 },
    { typed: { termsDays: '1e20' }, key: 'termsDays', want: 36500 },
    { typed: { taxRate: ' 18,5 %' }, key: 'taxRate', want: 18.5 },
    { typed: { numberFormat: '   ' }, key: 'numberFormat', want: '{n}-{yyyy}' },
    { typed: { numberFormat: ' INV-{n} ' }, key: 'numberFormat', want: 'INV-{n}' },
    { typed: { name: '  Alpha Ltd \n' }, key: 'name', want: 'Alpha Ltd' },
    { typed: { website: null }, key: 'website', want: '' },
    { typed: { emailBody: '  Hi,\n\nThanks \n\n' }, key: 'emailBody', want: '  Hi,\n\nThanks' },
    { typed: { bank: { iban: ' MK07 300 ', swift: ' X ' } }, key: 'bank', want: { name: '', address: '', iban: 'MK07 300', swift: 'X' } },
    { typed: { ids: [{ label: ' EORI ', value: ' DE1 ' }, { label: 'PO', value: '  ' }, { label: '', value: 'x' }] }, key: 'ids', want: [{ label: 'EORI', value: 'DE1' }, { label: '', value: 'x' }] },
    { typed: { thanks: '' }, key: 'thanks', want: '', why: 'an emptied closing line stays empty' },
  ];
  for (const c of cases) {
    const rec = E.tidyIssuer({ ...E.blankIssuer(), id: 'a', name: 'Alpha', ...c.typed });
    assert.deepEqual(rec[c.key], c.want, `${JSON.stringify(c.typed)} ${c.why ?? ''}`);
  }
  const i18n = { mk: { name: '  Алфа  ' } };
  assert.deepEqual(E.tidyIssuer({ name: 'A', i18n }).i18n, i18n, 'texts in other languages are kept as typed');
  const fresh = E.tidyIssuer({ ...E.blankIssuer(), id: null, name: 'New' });
  assert.equal(typeof fresh.id, 'string');
  assert.ok(fresh.id.length > 0, 'a new issuer receives its id');
});

test('issuer checks: a name, and a format with {n}', () => {
  assert.equal(E.issuerProblem(E.tidyIssuer({ name: '  ' })), 'Add the issuer name.');
  assert.equal(E.issuerProblem(E.tidyIssuer({ name: 'A', numberFormat: 'INV-' })), 'The number format needs {n} for the running number.');
  assert.equal(E.issuerProblem(E.tidyIssuer({ name: '', numberFormat: 'INV-' })), 'Add the issuer name.', 'the name is checked first');
  const empty = E.tidyIssuer({ name: 'A', numberFormat: '' });
  assert.equal(E.issuerProblem(empty), '');
  assert.equal(empty.numberFormat, '{n}-{yyyy}');
});

test('deleting an issuer is refused while records need it', () => {
  const ws = {
    invoices: [{ issuerId: 'a' }, { issuerId: 'a' }, { issuerId: 'a' }, { issuerId: 'b' }],
    documents: [],
    persons: [{ issuerId: 'a' }],
  };
  const use = E.issuerUse('a', ws);
  assert.deepEqual(use, { invoices: 3, documents: 0, persons: 1 });
  assert.equal(E.issuerRefusal('Alpha', use), 'Alpha has 3 invoices, 1 person in People, so it is kept to keep those records complete.');
  assert.equal(E.issuerRefusal('Beta', E.issuerUse('b', { invoices: ws.invoices, documents: [{ issuerId: 'b' }, { issuerId: 'b' }] })),
    'Beta has 1 invoice, 2 documents, so it is kept to keep those records complete.');
  assert.equal(E.issuerRefusal('Gamma', { invoices: 0, documents: 1, persons: 2 }), 'Gamma has 1 document, 2 persons in People, so it is kept to keep those records complete.');
  assert.equal(E.issuerRefusal('Free', E.issuerUse('c', ws)), '');
});

test('the issuer editor shows the next number its typed format gives', () => {
  const invoices = [{ issuerId: 'a', number: 'INV-4', date: '2026-01-02' }];
  assert.equal(E.issuerNextNumber(invoices, { id: 'a', numberFormat: ' INV-{n} ' }, '2026-03-01'), 'INV-5');
  assert.equal(E.issuerNextNumber(invoices, { id: 'a', numberFormat: '' }, '2026-03-01'), '1-2026');
  assert.equal(E.issuerNextNumber(invoices, { id: null, numberFormat: 'INV-{n}' }, '2026-03-01'), 'INV-1', 'a new issuer has none yet');
});

test('the invoices an issuer\'s design is shown with: its latest, the next one, or made-up data', () => {
  const T = '2026-05-10';
  const invoices = [
    { id: 'i1', issuerId: 'a', number: '1-2026', date: '2026-03-01', createdAt: '2026-03-01T09:00:00.000Z', items: [] },
    { id: 'i2', issuerId: 'a', number: '2-2026', date: '2026-04-02', createdAt: '2026-04-02T09:00:00.000Z', status: 'paid', paidOn: '2026-04-20',
      notes: 'Old note', issuer: { name: 'Alpha then' }, client: { name: 'Northwind' }, items: [{ desc: 'Audit', qty: 2, rate: 300 }], currency: 'USD' },
    { id: 'i3', issuerId: 'a', number: '3-2026', date: '2026-04-02', createdAt: '2026-04-01T09:00:00.000Z', items: [] },
    { id: 'i9', issuerId: 'b', number: 'B-9', date: '2026-05-01', items: [] },
  ];
  assert.equal(E.latestOf(invoices, 'a').id, 'i2', 'by date, then creation time');
  assert.equal(E.latestOf(invoices, 'zz'), null);
  assert.equal(E.latestOf(invoices, ''), null);
  assert.equal(E.sampleFor(invoices, iss(), false, T).id, 'i2');

  const madeUp = E.sampleFor(invoices, iss({ termsDays: 14, currency: 'GBP', taxRate: 20 }), true, T);
  assert.deepEqual(madeUp, {
    issuerId: 'a', number: '4-2026', date: T, due: '2026-05-24', currency: 'GBP', taxRate: 20, status: 'issued', notes: '',
    client: { name: 'Client Company Ltd', street: '1 Example Street', postalCode: '1000', city: 'City', country: 'Country' },
    items: [{ desc: 'Consulting and development', qty: 40, rate: 85 }, { desc: 'Hosting and maintenance', qty: 1, rate: 250 }],
  });
  // The studio's long sample: the same invoice with two lines of notes and 36 lines of work.
  const long = E.longSample(madeUp);
  assert.equal(long.notes, 'Payment within 14 days.\nPlease quote the invoice number with your payment.');
  assert.equal(long.items.length, 36);
  for (const [i, desc, qty, rate] of [
    [0, 'Development and maintenance, sprint 1, including code review, testing on all supported platforms and release notes', 1, 85],
    [1, 'Development work, sprint 2', 2, 95], [6, 'Development work, sprint 7', 7, 85], [7, 'Development work, sprint 8', 1, 95],
    [35, 'Development and maintenance, sprint 36, including code review, testing on all supported platforms and release notes', 1, 105],
  ]) assert.deepEqual(long.items[i], { desc, qty, rate }, `line ${i}`);
  assert.deepEqual([long.number, long.client, madeUp.items.length], [madeUp.number, madeUp.client, 2], 'the rest is the made-up invoice, untouched');
  const bare = E.sampleFor([], { id: null, name: 'New', termsDays: 'abc', taxRate: '' }, false, T);
  assert.deepEqual([bare.number, bare.due, bare.currency, bare.taxRate], ['1-2026', T, 'EUR', 0]);

  // The issuer editor: a saved issuer with invoices previews the next one made from its latest.
  const next = E.nextSample(invoices, { ...iss({ termsDays: 30 }), numberFormat: '  INV-{n}  ' }, T);
  assert.equal(next.own, true);
  assert.equal(next.issuer.numberFormat, 'INV-{n}');
  assert.deepEqual(next.invoice, {
    issuerId: 'a', number: 'INV-1', date: T, createdAt: '2026-04-02T09:00:00.000Z', status: 'issued', notes: '',
    client: { name: 'Northwind' }, items: [{ desc: 'Audit', qty: 2, rate: 300 }], currency: 'USD', due: '2026-06-09',
  });
  assert.equal(invoices[1].number, '2-2026', 'the stored invoice is not touched');
  // New, or saved without invoices: made-up data, numbered by the typed format or the default.
  for (const [draft, number] of [[{ ...iss(), id: null, numberFormat: '' }, '1-2026'], [iss({ id: 'c', numberFormat: 'C{n}' }), 'C1']]) {
    const s = E.nextSample(invoices, draft, T);
    assert.deepEqual([s.own, s.invoice.number, s.invoice.client.name], [false, number, 'Client Company Ltd']);
  }
});

test('a client form saves trimmed texts and only identifiers with a value', () => {
  const rec = E.tidyClient({ id: 'c9', name: ' Northwind ', email: ' a@b.c ', notes: ' x ', ids: [{ label: 'VAT', value: ' ' }, { label: ' ', value: '' }], i18n: { mk: { name: ' Н ' } } });
  assert.equal(rec.name, 'Northwind');
  assert.equal(rec.email, 'a@b.c');
  assert.equal(rec.notes, 'x');
  assert.deepEqual(rec.ids, [], 'blank identifier values keep none');
  assert.deepEqual(rec.i18n, { mk: { name: ' Н ' } });
  assert.equal(rec.id, 'c9');
  assert.equal(E.tidyClient({ name: '   ' }), null, 'no name: nothing is saved');
  assert.equal(E.tidyClient({ name: 'New' }).id, undefined, 'the id comes with the save');
});

test('client figures count invoices that are not drafts', () => {
  const list = [
    { clientId: 'c1', status: 'issued', currency: 'EUR', total: 100, date: '2026-01-05', number: '1' },
    { clientId: 'c1', status: 'paid', currency: 'USD', total: 50, date: '2026-02-01', number: '2', createdAt: '2026-02-01T09:00:00.000Z' },
    { clientId: 'c1', status: 'issued', currency: 'EUR', total: 20, date: '2026-02-01', number: '3', createdAt: '2026-02-01T10:00:00.000Z' },
    { clientId: 'c1', status: 'draft', currency: 'EUR', total: 999, date: '2026-09-01', number: '4' },
    { clientId: 'c2', status: 'issued', currency: 'EUR', total: 7, date: '2026-03-01', number: '5' },
  ];
  const s = E.clientStats('c1', list);
  assert.equal(s.count, 3);
  assert.deepEqual(s.sums, { EUR: 120, USD: 50 });
  assert.equal(s.last.number, '3', 'newest by date, then by creation');
  assert.deepEqual(E.clientStats('zz', list), { count: 0, sums: {}, last: null });
});

test('invoice numbers sort with runs of digits by value', () => {
  const sorted = ['INV-10', 'INV-9', 'INV-100', 'INV-09', 'A2', 'A10', '2-2026', '10-2026', 'B'].slice().sort(E.compareNumbers);
  assert.deepEqual(sorted, ['2-2026', '10-2026', 'A2', 'A10', 'B', 'INV-09', 'INV-9', 'INV-10', 'INV-100']);
  const list = [
    { number: '9-2026', date: '2026-02-01' }, { number: '10-2026', date: '2026-02-01' },
    { number: '11-2026', date: '2026-01-15' }, { number: '1-2026', date: '2026-03-01' },
  ];
  assert.deepEqual(E.sortInvoices(list).map((i) => i.number), ['1-2026', '10-2026', '9-2026', '11-2026'],
    'newest date first, then the highest number');
});

test('the four tiles of the year', () => {
  const now = new Date(2026, 2, 10, 12);
  const list = [
    { status: 'paid', date: '2025-12-20', paidOn: '2026-01-08', currency: 'EUR', total: 500 },
    { status: 'issued', date: '2026-01-10', due: '2026-02-10', currency: 'EUR', total: 100 },
    { status: 'issued', date: '2026-03-01', due: '2026-03-31', currency: 'USD', total: 40 },
    { status: 'issued', date: '2026-03-01', due: '2026-03-10', currency: 'EUR', total: 1, why: 'due today is not overdue' },
    { status: 'paid', date: '2026-02-01', paidOn: '', currency: 'EUR', total: 10 },
    { status: 'draft', date: '2026-03-02', due: '2020-01-01', currency: 'EUR', total: 9999 },
  ];
  const t = E.invoiceTiles(list, '2026', now);
  assert.deepEqual(t.invoiced, { sums: { EUR: 111, USD: 40 }, count: 4 }, 'the December invoice is not invoiced this year');
  assert.deepEqual(t.outstanding, { sums: { EUR: 101, USD: 40 }, count: 3 });
  assert.deepEqual(t.overdue, { sums: { EUR: 100 }, count: 1 });
  assert.deepEqual(t.paid, { sums: { EUR: 510 }, count: 2 }, 'paid in January counts this year; no paidOn goes by the date');
  assert.equal(E.showSums(t.invoiced.sums), '\u20ac 111.00 + $ 40.00');
  assert.deepEqual(E.invoiceTiles([], '2026', now).overdue, { sums: {}, count: 0 });
});

test('the list filters by shown status and searches number, client and issuer', () => {
  const now = new Date(2026, 2, 10, 12);
  const list = [
    { number: '1-2026', issuerId: 'a', client: { name: 'Northwind' }, status: 'issued', date: '2026-01-01', due: '2026-01-15' },
    { number: '2-2026', issuerId: 'a', client: { name: 'Contoso' }, status: 'issued', date: '2026-03-01', due: '2026-04-01' },
    { number: 'B-7', issuerId: 'b', client: { name: 'Fabrikam' }, status: 'paid', date: '2026-02-01' },
    { number: '3-2026', issuerId: 'a', client: { name: 'Northwind' }, status: 'draft', date: '2026-03-05' },
  ];
  const rows = (o) => E.invoiceRows(list, { now, ...o }).map((i) => i.number);
  assert.deepEqual(rows({ filter: 'all' }), ['3-2026', '2-2026', 'B-7', '1-2026']);
  assert.deepEqual(rows({ filter: 'overdue' }), ['1-2026']);
  assert.deepEqual(rows({ filter: 'issued' }), ['2-2026'], 'an overdue invoice is not shown as issued');
  assert.deepEqual(rows({ filter: 'paid' }), ['B-7']);
  assert.deepEqual(rows({ filter: 'draft' }), ['3-2026']);
  assert.deepEqual(rows({ q: '  NORTH ' }), ['3-2026', '1-2026'], 'trimmed, ignoring case');
  assert.deepEqual(rows({ q: '2026 contoso' }), ['2-2026'], 'number, a space and the client');
  assert.deepEqual(rows({ q: 'beta' }), [], 'issuer names only when the column shows');
  assert.deepEqual(rows({ q: 'beta', issuerName: (i) => (i.issuerId === 'b' ? 'Beta' : 'Alpha') }), ['B-7']);
  // A list sorted once serves every keystroke: filtering it keeps its order and sorts nothing.
  const sorted = E.sortInvoices([...list, null]);
  const kept = (o) => E.invoiceRows(sorted, { now, sorted: true, ...o }).map((i) => i.number);
  assert.deepEqual(kept({ filter: 'all' }), rows({ filter: 'all' }));
  assert.deepEqual(kept({ q: 'north' }), ['3-2026', '1-2026']);
  assert.deepEqual(E.invoiceRows([list[0], null, list[2]], { now, sorted: true }).map((i) => i.number), ['1-2026', 'B-7'],
    'the order given, not the date order, and no holes');
});

test('a new draft starts from the issuer, today and the last client', () => {
  const c = ctx({
    invoices: [
      { id: 'i1', issuerId: 'a', number: '4-2026', date: '2026-02-01', clientId: 'c2', createdAt: '2026-02-01T10:00:00.000Z' },
      { id: 'i2', issuerId: 'a', number: '5-2026', date: '2026-01-01', clientId: 'c1', createdAt: '2026-02-03T10:00:00.000Z' },
    ],
  });
  const d = E.newDraft(c, {});
  assert.equal(d.id, null);
  assert.equal(d.issuerId, 'a');
  assert.equal(d.number, '6-2026');
  assert.equal(d.date, '2026-03-10');
  assert.equal(d.due, '2026-03-24', 'fourteen days later');
  assert.equal(d.clientId, 'c1', 'the client of the most recently created invoice');
  assert.equal(d.client.name, 'Northwind');
  assert.deepEqual(d.items, [{ desc: '', qty: 1, rate: '' }]);
  assert.equal(d.currency, 'EUR');
  assert.equal(d.taxRate, 0);
  assert.equal(d.status, 'issued');
  assert.equal(d.language, 'en', 'the client language is not installed');
  assert.equal(d.issuerSnap, null);
  for (const k of ['numberTouched', 'dueTouched', 'currencyTouched', 'taxTouched', 'languageTouched', 'issuerTouched']) assert.equal(d[k], false, k);

  const b = E.newDraft({ ...c, installed: ['mk'] }, { issuerId: 'b', clientId: 'c1' });
  assert.deepEqual([b.issuerId, b.number, b.currency, b.taxRate, b.due, b.language], ['b', 'B-1', 'USD', 20, '2026-04-09', 'mk']);

  const gone = E.newDraft(ctx({ invoices: [{ id: 'i9', issuerId: 'a', clientId: 'deleted', createdAt: '2026-01-01' }] }), {});
  assert.equal(gone.client, null, 'a deleted last client is not taken');
  assert.equal(gone.clientId, '');
});

test('two new drafts open side by side get different numbers', () => {
  const c = ctx({ invoices: [{ id: 'i1', issuerId: 'a', number: '1-2026', date: '2026-01-05' }] });
  const first = E.newDraft(c, {});
  c.drafts.push(first);
  const second = E.newDraft(c, {});
  c.drafts.push(second);
  assert.equal(first.number, '2-2026');
  assert.equal(second.number, '3-2026');
  // The second draft asking again counts the first but not itself.
  assert.equal(c.freeNumber(c.issuers[0], second.date, second), '3-2026');
});

test('copying an invoice takes its issuer, client, lines, currency, tax, notes and language', () => {
  const from = {
    id: 'i1', issuerId: 'b', clientId: 'c2', client: { name: 'Contoso (old)' }, language: 'mk', currency: 'GBP', taxRate: 0,
    notes: 'Thanks', items: [{ desc: 'Work', qty: 3, rate: 10, amount: 30 }, { desc: 'More', qty: '2', rate: '4,5', amount: 9 }],
  };
  const d = E.newDraft(ctx(), { from });
  assert.equal(d.issuerId, 'b');
  assert.equal(d.clientId, 'c2');
  assert.equal(d.client.name, 'Contoso', 'the client as it is now');
  assert.deepEqual(d.items, [{ desc: 'Work', qty: 3, rate: 10 }, { desc: 'More', qty: '2', rate: '4,5' }]);
  assert.equal(d.currency, 'GBP');
  assert.equal(d.taxRate, 0, 'a tax rate of 0 is copied too');
  assert.equal(d.notes, 'Thanks');
  assert.equal(d.language, 'mk');
  assert.equal(d.languageTouched, true);
  assert.equal(d.currencyTouched, true);
  assert.equal(d.taxTouched, true);
  assert.equal(d.date, '2026-03-10');

  const noLines = E.copyLines({ currency: 'EUR', taxRate: 5, notes: 'x' }, { items: [] });
  assert.deepEqual(noLines, { currency: 'EUR', taxRate: 5, notes: '', items: [{ desc: '', qty: 1, rate: '' }], currencyTouched: true, taxTouched: true });
});

test('a draft of a saved invoice keeps everything and follows nothing', () => {
  const c = ctx();
  const stored = { id: 'i1', issuerId: '', issuer: { name: 'Old Alpha' }, number: '7-2026', client: { name: 'N', email: 'x' }, date: '2026-01-01', due: '2026-01-15', items: [{ desc: 'A', qty: 1, rate: 5, amount: 5 }], custom: 'kept' };
  const d = E.draftFrom(c, stored);
  assert.equal(d.issuerId, 'a', 'falls back to the first issuer');
  assert.deepEqual(d.issuerSnap, { name: 'Old Alpha' });
  assert.equal('issuer' in d, false);
  assert.equal(d.client.name, 'N');
  assert.equal('email' in d.client, false, 'the client is a snapshot');
  assert.deepEqual([d.currency, d.taxRate, d.status, d.language, d.notes, d.paidOn, d.createdAt], ['EUR', 0, 'issued', 'en', '', '', '']);
  assert.deepEqual(d.items, [{ desc: 'A', qty: 1, rate: 5 }]);
  assert.equal(d.custom, 'kept');
  for (const k of ['numberTouched', 'dueTouched', 'currencyTouched', 'taxTouched', 'languageTouched', 'issuerTouched']) assert.equal(d[k], true, k);
  assert.equal(stored.issuer.name, 'Old Alpha', 'the stored invoice is not changed');
});

test('switching the issuer drops the frozen details and follows where the user did not choose', () => {
  const c = ctx();
  const d = E.newDraft(c, {});
  d.issuerSnap = { name: 'frozen' };
  d.taxRate = '7';
  d.taxTouched = true;
  assert.equal(E.setIssuer(c, d, 'nobody'), false);
  assert.equal(d.issuerId, 'a');
  assert.equal(E.setIssuer(c, d, 'b'), true);
  assert.equal(d.issuerSnap, null);
  assert.deepEqual([d.number, d.due, d.currency, d.taxRate], ['B-1', '2026-04-09', 'USD', '7']);

  const saved = E.draftFrom(c, { id: 'i1', issuerId: 'a', issuer: { name: 'frozen' }, number: '3-2026', date: '2026-01-01', due: '2026-01-15' });
  E.setIssuer(c, saved, 'b');
  assert.equal(saved.number, '3-2026', 'a saved invoice keeps its number');
  assert.equal(saved.issuerSnap, null, 'and drops its frozen issuer');
  const same = E.draftFrom(c, { id: 'i2', issuerId: 'a', issuer: { name: 'frozen' }, number: '1', date: '2026-01-01' });
  E.setIssuer(c, same, 'a');
  assert.deepEqual(same.issuerSnap, { name: 'frozen' }, 'choosing the same issuer keeps the snapshot');
});

test('a new date moves the due date and renumbers into the new year', () => {
  const c = ctx({ invoices: [{ id: 'i1', issuerId: 'a', number: '8-2026', date: '2026-02-01' }] });
  const d = E.newDraft(c, {});
  assert.equal(d.number, '9-2026');
  E.setDraftDate(c, d, '2027-01-04');
  assert.equal(d.number, '1-2027');
  assert.equal(d.due, '2027-01-18');
  d.numberTouched = true;
  d.number = 'MY-1';
  E.setDraftDate(c, d, '2026-05-01');
  assert.equal(d.number, 'MY-1', 'a typed number stays');
  d.dueTouched = true;
  E.setDraftDate(c, d, '2026-06-01');
  assert.equal(d.due, '2026-05-15', 'a typed due date stays');
});

test('due dates stay real dates whatever the terms', () => {
  assert.equal(E.dueAfter('2026-01-31', 1), '2026-02-01');
  assert.equal(E.dueAfter('2026-01-01', 1e20), '');
  assert.equal(E.dueAfter('2026-01-01', 3000000), '', 'past year 9999');
  assert.equal(E.dueAfter('2026-02-30', 1), '', 'not a real date');
  assert.equal(E.dueAfter('2026-01-01', 'abc'), '2026-01-01');
  const c = ctx({ issuers: [E.normIssuer({ id: 'a', name: 'A', termsDays: 1e20 })] });
  const d = E.newDraft(c, {});
  assert.equal(d.due, '');
  assert.doesNotMatch(JSON.stringify(d), /NaN/);
  for (const [s, ok] of [['2026-02-28', true], ['2028-02-29', true], ['2026-02-29', false], ['2000-02-29', true], ['1900-02-29', false],
    ['2026-04-31', false], ['2026-13-01', false], ['2026-1-01', false], ['2026-01-01T00:00', false], ['', false], ['0000-01-01', false]]) {
    assert.equal(E.isDate(s), ok, s);
  }
});

test('the language choices of a draft', () => {
  const langs = [{ code: 'en', name: 'English' }, { code: 'mk', name: 'Македонски' }];
  assert.equal(E.invLangs({ language: 'en' }, [{ code: 'en', name: 'English' }]), null, 'one choice: no select');
  assert.deepEqual(E.invLangs({ language: 'de' }, [{ code: 'en', name: 'English' }]).map((l) => l.name), ['English', 'de (not added)']);
  assert.deepEqual(E.invLangs({ language: 'mk' }, langs).map((l) => l.code), ['en', 'mk']);
  assert.equal(E.startLang({ installed: ['mk'] }, { language: 'de' }, { language: 'mk' }), 'mk', 'the issuer when the client language is missing');
  assert.equal(E.startLang({ installed: [] }, { language: 'mk' }, {}), 'en');
});

test('saving checks run in order and the first failure is said', () => {
  const c = ctx({ invoices: [{ id: 'i1', issuerId: 'a', number: '12-2026', date: '2026-01-01' }] });
  const good = () => ({
    ...E.newDraft(c, { clientId: 'c1' }),
    number: ' 13-2026 ', items: [{ desc: 'Work', qty: 1, rate: 10 }],
  });
  const cases = [
    [(d) => { d.issuerId = 'gone'; d.client = null; d.number = ''; }, 'Choose who the invoice is from.'],
    [(d) => { d.client = { name: '  ' }; d.number = ''; }, 'Choose a client, or add one with + New client.'],
    [(d) => { d.client = null; }, 'Choose a client, or add one with + New client.'],
    [(d) => { d.number = '   '; d.date = ''; }, 'Add an invoice number.'],
    [(d) => { d.number = ' 12-2026 '; d.date = ''; }, 'Invoice number 12-2026 is already used by Alpha. Pick another.'],
    [(d) => { d.date = ''; d.items = []; }, 'Set the invoice date and the due date.'],
    [(d) => { d.due = '2026-02-31'; }, 'Set the invoice date and the due date.'],
    [(d) => { d.date = 'NaN-NaN-NaN'; }, 'Set the invoice date and the due date.'],
    [(d) => { d.items = [{ desc: '  ', qty: 1, rate: 50 }]; }, 'Add at least one item with a description.'],
    [() => {}, ''],
  ];
  for (const [change, want] of cases) {
    const d = good();
    change(d);
    assert.equal(E.draftProblem(c, d), want, want || 'passes');
  }
  const d = good();
  E.draftProblem(c, d);
  assert.equal(d.number, '13-2026', 'the number is trimmed first');
  const other = { ...good(), number: '12-2026' };
  E.setIssuer(c, other, 'b');
  other.number = '12-2026';
  assert.equal(E.draftProblem(c, other), '', 'another issuer may use the number');
  const self = E.draftFrom(c, c.invoices[0]);
  self.client = { name: 'N' };
  self.due = '2026-01-15';
  self.items = [{ desc: 'x', qty: 1, rate: 1 }];
  assert.equal(E.draftProblem(c, self), '', 'an invoice does not collide with itself');
});

test('the record a draft saves as', () => {
  const c = ctx();
  const d = E.newDraft(c, { clientId: 'c1' });
  d.items = [
    { desc: 'Consulting', qty: '2', rate: '100,5' },
    { desc: '', qty: 1, rate: '' },
    { desc: '  ', qty: 1, rate: 5 },
  ];
  d.taxRate = '10';
  d.status = 'paid';
  d.language = 'mk';
  const now = '2026-03-10T08:00:00.000Z';
  const rec = E.draftRecord(c, d, null, now);
  assert.deepEqual(Object.keys(rec), ['issuerId', 'issuer', 'sentOn', 'number', 'clientId', 'client', 'date', 'due', 'currency', 'items',
    'taxRate', 'notes', 'status', 'paidOn', 'createdAt', 'updatedAt', 'language', 'subtotal', 'tax', 'total']);
  assert.deepEqual(rec.issuer, E.issuerSnapshot(c.issuers[0]), 'a fresh snapshot when none is frozen');
  assert.deepEqual(rec.items, [{ desc: 'Consulting', qty: 2, rate: 100.5, amount: 201 }, { desc: '  ', qty: 1, rate: 5, amount: 5 }],
    'an empty line without amount is left out; one with an amount stays');
  assert.deepEqual([rec.taxRate, rec.subtotal, rec.tax, rec.total], [10, 206, 20.6, 226.6]);
  assert.equal(rec.paidOn, '2026-03-10', 'paid without a day: today');
  assert.equal(rec.createdAt, now);
  assert.equal(rec.updatedAt, now);
  assert.equal(rec.language, 'mk');
  assert.equal(rec.sentOn, '');

  const stored = { ...rec, id: 'i1', sentOn: '2026-03-09', extra: { keep: 1 }, createdAt: '2026-01-01T00:00:00.000Z' };
  const again = E.draftFrom(c, stored);
  again.status = 'issued';
  again.language = 'en';
  const later = E.draftRecord(c, again, stored, '2026-03-11T00:00:00.000Z');
  assert.equal(later.paidOn, '', 'back to issued clears the day of payment');
  assert.equal(later.sentOn, '2026-03-09');
  assert.equal(later.createdAt, '2026-01-01T00:00:00.000Z');
  assert.equal('language' in later, false, 'English is not written');
  assert.deepEqual(later.issuer, rec.issuer, 'the frozen snapshot is kept');
  assert.deepEqual(later.extra, { keep: 1 }, 'keys of other versions ride along');
  assert.equal('id' in later, false);
});

test('marking paid is a copy with today and the time', () => {
  const inv = { id: 'i1', status: 'issued', paidOn: '', number: '1', items: [] };
  const p = E.paidCopy(inv, '2026-03-10', '2026-03-10T10:00:00.000Z');
  assert.deepEqual(p, { id: 'i1', status: 'paid', paidOn: '2026-03-10', number: '1', items: [], updatedAt: '2026-03-10T10:00:00.000Z' });
  assert.equal(inv.status, 'issued');
});
