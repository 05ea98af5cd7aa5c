'use strict';
// Records: normalisers, designs, snapshots and the printed party lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const REF = 'media:' + 'a'.repeat(32);
const REF2 = 'media:' + '0123456789abcdef'.repeat(2);
const EMOJI = '\u{1F600}'; // two UTF-16 units

const isWellFormed = (s) => !/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(s);

test('uid is base-36 time followed by a base-36 random part', () => {
  const a = E.uid();
  assert.match(a, /^[0-9a-z]+$/);
  const t = Date.now().toString(36);
  assert.ok(a.startsWith(t.slice(0, 5)));
  assert.ok(a.length >= t.length + 1 && a.length <= t.length + 4);
  assert.notEqual(E.uid(), E.uid());
});

test('normHex accepts 3 or 6 hex digits with an optional #', () => {
  const cases = [['abc', '#AABBCC'], [' #aabbcc ', '#AABBCC'], ['#2f8de4', '#2F8DE4'], ['aabb', ''], ['#ggg', ''],
    ['', ''], [null, ''], [0xabc, ''], ['##abc', ''], ['#abcd12ff', '']];
  for (const [h, want] of cases) assert.equal(E.normHex(h), want, String(h));
});

test('colour helpers mix, measure and pick readable ink', () => {
  assert.equal(E.mix('#000000', '#FFFFFF', 0.5), '#808080');
  assert.equal(E.mix('junk', '#ffffff', 1), '#FFFFFF');
  assert.equal(E.mix('#2F8DE4', '#2F8DE4', 0.3), '#2F8DE4');
  assert.equal(E.lum('#FFFFFF'), 1);
  assert.equal(E.lum('#000'), 0);
  assert.equal(E.onFill('#FFEE00'), E.C.ink);
  assert.equal(E.onFill('#1E2A3A'), '#FFFFFF');
  assert.equal(E.onWhite('#2F8DE4'), '#2F8DE4');
  assert.equal(E.onWhite('#FFEE00'), E.mix('#FFEE00', '#000000', 0.45));
  assert.deepEqual(Object.keys(E.C), ['ink', 'text', 'soft', 'grey', 'line', 'line2', 'navy', 'white']);
});

test('template resolves a design from its id, old layout name, accent and mark', () => {
  const cases = [
    [{}, { id: 'builtin:classic', accent: '#2F8DE4', mark: true }],
    [{ template: { layout: 'minimal', accent: 'abc' } }, { id: 'builtin:minimal', accent: '#AABBCC', mark: true }],
    [{ template: { layout: 'constructor' } }, { id: 'builtin:classic', accent: '#2F8DE4', mark: true }],
    [{ template: { id: 'my-design', mark: false, extra: 1 } }, { id: 'my-design', accent: '#2F8DE4', mark: false }],
    [{ template: { id: '', layout: 'modern', mark: 0 } }, { id: 'builtin:modern', accent: '#2F8DE4', mark: true }],
    [{ template: 'classic' }, { id: 'builtin:classic', accent: '#2F8DE4', mark: true }],
    [null, { id: 'builtin:classic', accent: '#2F8DE4', mark: true }]
  ];
  for (const [co, want] of cases) assert.deepEqual(E.template(co), want, JSON.stringify(co));
  const t = E.template({ template: { custom: { a: { x: 1 } }, mark: true, id: 'z', accent: '#fff' } });
  assert.deepEqual(Object.keys(t), ['id', 'accent', 'mark', 'custom']);
});

test('normCustom keeps flags, finite numbers and short texts under data-given ids', () => {
  const custom = JSON.parse('{"__proto__": {"constructor": "red", "toString": true}, "t": {"a": 1, "b": "' + 'x'.repeat(301) + '", "c": null, "d": [1], "e": "' + 'y'.repeat(300) + '"}, "empty": {"z": {}}, "list": [1], "s": "text"}');
  const out = E.normCustom(custom);
  assert.deepEqual(Object.keys(out), ['__proto__', 't']);
  assert.equal(Object.getPrototypeOf(out), Object.prototype);
  assert.deepEqual(Object.keys(out['__proto__']), ['constructor', 'toString']);
  assert.equal(out['__proto__'].constructor, 'red');
  assert.deepEqual(Object.keys(out.t), ['a', 'e']);
  const many = {};
  for (let i = 0; i < 130; i++) many['t' + i] = Object.fromEntries(Array.from({ length: 70 }, (_, j) => ['s' + j, j]));
  const capped = E.normCustom(many);
  assert.equal(Object.keys(capped).length, 100);
  assert.equal(Object.keys(capped.t0).length, 60);
  assert.deepEqual(E.normCustom('x'), {});
});

test('blankIssuer has the default texts and design', () => {
  const b = E.blankIssuer();
  assert.equal(b.thanks, 'Thank you for the business!');
  assert.equal(b.currency, 'EUR');
  assert.equal(b.taxRate, 0);
  assert.equal(b.termsDays, 14);
  assert.equal(b.numberFormat, '{n}-{yyyy}');
  assert.equal(b.emailSubject, 'Invoice {number} from {issuer}');
  assert.equal(b.emailBody, 'Hello,\n\nPlease find attached invoice {number} for {total}, due on {due}.\n\nKind regards,\n{issuer}');
  assert.deepEqual(b.template, { id: 'builtin:modern', accent: '#2F8DE4', mark: false });
  assert.deepEqual(b.bank, { name: '', address: '', iban: '', swift: '' });
  assert.equal('id' in b, false);
  assert.notEqual(E.blankIssuer().bank, b.bank, 'each blank is a fresh object');
});

test('normIssuer fills blanks, keeps unknown keys and resolves the stored design', () => {
  const x = JSON.parse('{"id": "i1", "name": "Acme", "address": "Old St 1", "thanks": null, "currency": 7, "taxRate": "18", "termsDays": null, "bank": {"iban": "MK07", "extra": "kept", "name": 5}, "template": {"id": "builtin:bold", "accent": "#abc"}, "language": "mk", "docNumbers": {"builtin:doc-letter": "L-{n}"}, "futureKey": {"a": 1}, "__proto__": "odd", "i18n": {"mk": {"name": "Акме"}, "en": {"name": "x"}}}');
  const o = E.normIssuer(x);
  assert.equal(o.id, 'i1');
  assert.equal(o.street, 'Old St 1');
  assert.equal('address' in o, false);
  assert.equal(o.thanks, 'Thank you for the business!');
  assert.equal(o.currency, '7');
  assert.equal(o.taxRate, 18);
  assert.equal(o.termsDays, 14);
  assert.deepEqual(o.bank, { name: '5', address: '', iban: 'MK07', swift: '', extra: 'kept' });
  assert.deepEqual(o.template, { id: 'builtin:bold', accent: '#AABBCC', mark: false });
  assert.equal(o.language, 'mk');
  assert.deepEqual(o.docNumbers, { 'builtin:doc-letter': 'L-{n}' });
  assert.deepEqual(o.futureKey, { a: 1 });
  assert.ok(Object.prototype.hasOwnProperty.call(o, '__proto__'));
  assert.equal(Object.getPrototypeOf(o), Object.prototype);
  assert.deepEqual(o.i18n, { mk: { name: 'Акме' } });
  assert.equal(x.address, 'Old St 1', 'the input is not changed');

  assert.deepEqual(E.normIssuer({}).template, { id: 'builtin:classic', accent: '#2F8DE4', mark: false });
  assert.deepEqual(E.normIssuer({}, true).template.mark, true);
  assert.deepEqual(E.normIssuer({ template: { mark: false } }, true).template.mark, false);
  // The same stored design: without a mark normIssuer shows none, template alone shows one.
  assert.equal(E.normIssuer({ template: { id: 'x' } }).template.mark, false);
  assert.equal(E.template({ template: { id: 'x' } }).mark, true);
  const n = E.normIssuer(null);
  assert.match(n.id, /^[0-9a-z]+$/);
  assert.equal(n.name, '');
  assert.equal(E.normIssuer({ language: 'EN-us', docNumbers: 'x' }).language, undefined);
  assert.equal('docNumbers' in E.normIssuer({ docNumbers: 'x' }), false);
  assert.equal(E.normIssuer({ id: 42 }).id, '42');
});

test('normParty, normIds and normI18n give parties of trusted shapes', () => {
  const p = E.normParty({ name: 12, street: null, address: 'gone', ids: [null, {}, { label: 'VAT', value: 'X1' }, { label: '', value: '' }, { value: 9 }, 'x'], toString: 'odd', extra: [1] });
  assert.equal(p.name, '12');
  assert.equal(p.street, '');
  assert.equal('address' in p, false);
  assert.deepEqual(p.ids, [{ label: 'VAT', value: 'X1' }, { label: '', value: '9' }]);
  assert.deepEqual(p.extra, [1]);
  for (const k of ['contact', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns']) assert.equal(p[k], '');
  assert.deepEqual(E.normParty('junk').ids, []);
  assert.deepEqual(E.normIds({ label: 'a' }), []);

  const i18n = { en: { name: 'x' }, 'pt-BR': { name: ' ', city: 'Rio' }, EN: { name: 'x' }, de: { name: 5, street: 'Weg 1', bogus: 'y' }, fr: 'x', mk: { name: 'x'.repeat(299) + EMOJI } };
  const n = E.normI18n(i18n);
  assert.deepEqual(Object.keys(n), ['pt-BR', 'de', 'mk']);
  assert.deepEqual(n['pt-BR'], { city: 'Rio' });
  assert.deepEqual(n.de, { street: 'Weg 1' });
  assert.equal(n.mk.name.length, 299, 'a cut never splits a surrogate pair');
  assert.ok(isWellFormed(n.mk.name));
  const many = {};
  for (let i = 0; i < 40; i++) many['l' + String.fromCharCode(97 + (i % 26)) + (i >= 26 ? 'x' : '')] = { name: 'n' + i };
  assert.equal(Object.keys(E.normI18n(many)).length, 30);
  const o = E.withI18n({ i18n: { en: { name: 'x' } } }, { i18n: { en: { name: 'x' } } });
  assert.equal('i18n' in o, false);
});

test('inLang lays a language\'s filled texts over the party, bank texts into the bank', () => {
  const p = { name: 'Acme', city: 'Skopje', bank: { name: 'Bank', address: 'Addr', iban: 'X' }, i18n: { mk: { name: 'Акме', city: '', bankName: 'Банка' } } };
  const q = E.inLang(p, 'mk');
  assert.equal(q.name, 'Акме');
  assert.equal(q.city, 'Skopje');
  assert.deepEqual(q.bank, { name: 'Банка', address: 'Addr', iban: 'X' });
  assert.equal(p.bank.name, 'Bank');
  assert.equal(E.inLang(p, 'de'), p);
  assert.equal(E.inLang(p, 'constructor'), p);
  assert.equal(E.inLang({ i18n: 'x' }, 'mk').i18n, 'x');
});

test('normClient, blankClient, normPerson and blankPerson', () => {
  const c = E.normClient({ id: 'c1', name: 'Client', email: null, notes: 3, language: 'mk', contact: 'Ana', x: 1 });
  assert.deepEqual([c.id, c.email, c.phone, c.notes, c.language, c.contact, c.x], ['c1', '', '', '3', 'mk', 'Ana', 1]);
  assert.equal('language' in E.normClient({ language: 'xx_YY' }), false);
  assert.equal('id' in E.normClient({}), false);
  assert.equal('id' in E.normClient({ id: null }), false);
  assert.equal(E.normClient({ id: 5 }).id, '5', 'ids compare as texts');
  const b = E.blankClient();
  assert.deepEqual([b.email, b.phone, b.notes, b.name, b.ids.length, 'id' in b], ['', '', '', '', 0, false]);

  const p = E.normPerson({ name: 'Ana', contact: 'x', idNo: 1234567890123, position: null, issuerId: 5 });
  assert.deepEqual([p.idNo, p.position, p.issuerId, 'contact' in p], ['1234567890123', '', '5', false]);
  assert.match(p.id, /^[0-9a-z]+$/);
  const bp = E.blankPerson('iss');
  assert.equal(bp.issuerId, 'iss');
  assert.notEqual(bp.id, '');
  assert.equal(E.blankPerson().issuerId, '');
});

test('snapshots keep their fixed key orders and only known keys', () => {
  const iss = E.normIssuer({
    id: 'i', name: 'Acme', contact: 'c', street: 'S', phone: 0, website: false, logo: REF, taxRate: 20, numberFormat: 'x{n}',
    bank: { iban: 'MK', extra: 'no' }, template: { id: 'builtin:modern', custom: { t: { img: REF2 } } }, i18n: { mk: { name: 'A' } }, extra: 'no'
  });
  const s = E.issuerSnapshot(iss);
  assert.deepEqual(Object.keys(s), ['name', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'phone', 'email', 'website', 'wordmark', 'tagline', 'thanks', 'ids', 'bank', 'logo', 'template', 'i18n']);
  assert.deepEqual(s.bank, { name: '', address: '', iban: 'MK', swift: '' });
  assert.deepEqual([s.phone, s.website, s.logo], ['0', 'false', REF], 'the issuer\'s texts are texts by now');
  const raw = E.issuerSnapshot({ phone: 0, website: false, email: null, tagline: 5 });
  assert.deepEqual([raw.phone, raw.website, raw.email, raw.tagline], ['', '', '', '5']);
  assert.deepEqual(Object.keys(s.template), ['id', 'accent', 'mark', 'custom']);
  const noLogo = E.issuerSnapshot({ name: 'A', logo: 'data:image/png;base64,AAAA' });
  assert.deepEqual(Object.keys(noLogo), ['name', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'phone', 'email', 'website', 'wordmark', 'tagline', 'thanks', 'ids', 'bank', 'template']);

  const c = E.clientSnapshot({ id: 'c', name: 'Client', address: 'Old 1', email: 'e', language: 'mk', i18n: { mk: { name: 'K' } } });
  assert.deepEqual(Object.keys(c), ['name', 'contact', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'ids', 'i18n']);
  assert.equal(c.street, 'Old 1');
  assert.deepEqual(Object.keys(E.clientSnapshot(null)), ['name', 'contact', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'ids']);

  const ps = E.personSnapshot({ id: 'p', issuerId: 'i', name: 'Ana', position: 'Dev', idNo: '1', email: 'e', notes: 'n' });
  assert.deepEqual(Object.keys(ps), ['name', 'position', 'idNo', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'ids']);
  // Snapshots are stable: a snapshot of a snapshot is the same snapshot.
  assert.deepEqual(E.issuerSnapshot(s), s);
  assert.equal(JSON.stringify(E.clientSnapshot(c)), JSON.stringify(c));
});

test('sameSnapshot compares JSON texts, ignoring a fresh logo for old snapshots', () => {
  const fresh = E.issuerSnapshot({ name: 'A', logo: REF });
  const old = { ...fresh };
  delete old.logo;
  assert.equal(E.sameSnapshot(old, fresh), true);
  assert.equal(E.sameSnapshot(fresh, old), false);
  assert.equal(E.sameSnapshot(fresh, E.issuerSnapshot({ name: 'A', logo: REF })), true);
  assert.equal(E.sameSnapshot(fresh, E.issuerSnapshot({ name: 'B', logo: REF })), false);
  assert.equal(E.sameSnapshot({ a: 1, b: 2 }, { b: 2, a: 1 }), false);
  assert.equal(E.sameSnapshot(undefined, fresh), false);
});

test('effectiveIssuer lays the frozen details over the current issuer', () => {
  const current = { id: 'i', name: 'New name', currency: 'USD', logo: REF2 };
  assert.equal(E.effectiveIssuer({}, current), current);
  assert.deepEqual(E.effectiveIssuer(null, null), {});
  const withLogo = E.effectiveIssuer({ issuer: { name: 'Old', logo: REF } }, current);
  assert.deepEqual([withLogo.name, withLogo.currency, withLogo.id, withLogo.logo], ['Old', 'USD', 'i', REF]);
  assert.equal(E.effectiveIssuer({ issuer: { name: 'Old' } }, current).logo, REF2);
  assert.equal(E.effectiveIssuer({ issuer: { name: 'Old' } }, {}).logo, '');
  assert.equal(current.name, 'New name');
});

test('addressLines and idLines print a party', () => {
  assert.deepEqual(E.addressLines({ street: ' Line 1 \n\n  Line 2\r\n', postalCode: '1000', city: 'Skopje', region: 'skopje', country: 'North Macedonia' }),
    ['Line 1', 'Line 2', '1000 Skopje', 'North Macedonia']);
  assert.deepEqual(E.addressLines({ address: 'Old\nStreet', city: ' Bitola ', region: 'Pelagonia' }), ['Old', 'Street', 'Bitola', 'Pelagonia']);
  assert.deepEqual(E.addressLines({ postalCode: '1000' }), ['1000']);
  assert.deepEqual(E.addressLines({ street: 5, city: null }), ['5']);
  assert.deepEqual(E.addressLines('x'), []);

  const p = { taxId: ' MK123 ', regNo: '', duns: '99', ids: [{ label: 'EORI', value: '' }, { label: '', value: 'Alone' }, { label: ' Code ', value: ' 7 ' }] };
  assert.deepEqual(E.idLines(p), ['Tax ID: MK123', 'DUNS: 99', 'Alone', 'Code: 7']);
  assert.deepEqual(E.idLines(p, { taxId: 'ЕДБ', regNo: 'ЕМБС', duns: '' }), ['ЕДБ: MK123', '99', 'Alone', 'Code: 7']);
  assert.deepEqual(E.idLines({ taxId: 'X' }, {}), ['Tax ID: X']);
});

test('media references: ids, the images an issuer uses and who uses one', () => {
  const cases = [[REF, 'a'.repeat(32)], ['media:' + 'A'.repeat(32), ''], [REF + ' ', ''], ['x' + REF, ''], [null, ''], ['media:abc', '']];
  for (const [ref, want] of cases) assert.equal(E.mediaId(ref), want, String(ref));
  assert.equal(E.mediaRef('f'.repeat(32)), 'media:' + 'f'.repeat(32));
  const iss = { logo: REF, template: { custom: { t1: { bg: REF2, again: REF }, t2: { x: 'plain', y: REF2 }, t3: 'junk' } } };
  assert.deepEqual(E.mediaRefs(iss), ['a'.repeat(32), '0123456789abcdef'.repeat(2)]);
  assert.deepEqual(E.mediaRefs({ logo: 'data:image/png;base64,AA' }), []);
  const id2 = '0123456789abcdef'.repeat(2);
  const use = E.mediaUse(id2, [iss, { logo: REF }, null], [{ issuer: { logo: REF2 } }, { issuer: { template: { custom: { t: { a: REF2 } } } } }, {}, null]);
  assert.deepEqual(use, { issuers: [iss], invoices: 2, documents: 0 });
  assert.deepEqual(E.mediaUse(id2, 'x', 'y', 'z'), { issuers: [], invoices: 0, documents: 0 });
  // Documents use an image through a spot or their frozen issuer's settings for the type.
  const docs = [
    { marks: [{ kind: 'signature', src: 'data:image/png;base64,AA' }, { kind: 'stamp', src: REF2 }] },
    { issuer: { template: { custom: { 'doc-letter': { seal: REF2 } } } }, marks: [{ src: REF2 }] },
    { marks: [{ src: REF }], issuer: { logo: REF } },
    { marks: 'junk' }, null,
  ];
  assert.deepEqual(E.docMediaRefs(docs[1]), [id2]);
  assert.deepEqual(E.docMediaRefs(docs[2]), ['a'.repeat(32)]);
  assert.deepEqual(E.mediaUse(id2, [], [], docs), { issuers: [], invoices: 0, documents: 2 });
});

test('normMarks rebuilds signature and stamp spots within their limits', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const marks = E.normMarks([
    { id: 'm1', kind: 'signature', page: 3.7, x: '10,555', y: 20, w: 0, h: 0, src: png, extra: 1 },
    { kind: 'stamp', page: -1, w: -5, h: 9999, src: 'data:image/jpeg;base64,AAAA' },
    { kind: 'other' }, null, 'x',
    { id: 'x'.repeat(39) + EMOJI, kind: 'stamp', page: 500, w: 700, h: 4, src: REF }
  ]);
  assert.deepEqual(marks[0], { id: 'm1', kind: 'signature', page: 3, x: 10.56, y: 20, w: 150, h: 50, src: png });
  assert.deepEqual([marks[1].page, marks[1].w, marks[1].h, marks[1].src], [0, 12, 800, '']);
  assert.match(marks[1].id, /^[0-9a-z]+$/);
  assert.deepEqual([marks[2].id.length, marks[2].page, marks[2].w, marks[2].h, marks[2].src], [39, 200, 600, 8, REF]);
  assert.ok(isWellFormed(marks[2].id));
  assert.equal(marks.length, 3);
  assert.equal(E.normMarks(Array.from({ length: 30 }, () => ({ kind: 'stamp' }))).length, 20);
  assert.equal(E.normMarks([{ kind: 'stamp', src: 'data:image/png;base64,' + 'A'.repeat(800000) }])[0].src, '');
  assert.deepEqual(E.normMarks({}), []);
  assert.deepEqual(E.MARK_KINDS, ['signature', 'stamp']);
});

test('normDocument fixes types, fields, items and old per-language type ids', () => {
  const d = E.normDocument({
    typeId: 'builtin:doc-letter-mk', number: 12, title: null, status: 'sent', extra: 'kept',
    fields: JSON.parse('{"1st": "x", "' + 'a'.repeat(42) + '": "x", "ok": true, "constructor": "c", "toString": 5, "client": {"kind": "client", "ref": 7, "snap": {"name": "C", "email": "no"}}, "who": {"kind": "x", "snap": "bad"}, "big": "' + 'b'.repeat(25000) + '", "n": null, "list": [1, 2], "__proto__": "no"}'),
    items: [{ desc: 'A', qty: '2', rate: 1.005 }, null], taxRate: '20', marks: [], issuer: { name: 'Acme', id: 'gone' }
  });
  assert.equal(d.typeId, 'builtin:doc-letter');
  assert.equal(d.language, 'mk');
  assert.deepEqual([d.number, d.title, d.status, d.extra, d.body, d.taxRate], ['12', '', 'draft', 'kept', '', 20]);
  assert.deepEqual(Object.keys(d.fields), ['ok', 'constructor', 'toString', 'client', 'who', 'big', 'n', 'list']);
  assert.equal(d.fields.ok, 'true');
  assert.equal(d.fields.constructor, 'c');
  assert.equal(d.fields.toString, 5);
  assert.deepEqual(d.fields.client, { kind: 'client', ref: '7', snap: E.clientSnapshot({ name: 'C' }) });
  assert.deepEqual(d.fields.who, { kind: 'person', ref: '', snap: null });
  assert.equal(d.fields.big.length, 20000);
  assert.deepEqual([d.fields.n, d.fields.list], ['', '1,2']);
  assert.deepEqual(d.items, [{ desc: 'A', qty: 2, rate: 1.005, amount: 2.01 }, { desc: '', qty: 0, rate: 0, amount: 0 }]);
  assert.equal('marks' in d, false);
  assert.deepEqual(d.issuer, E.issuerSnapshot({ name: 'Acme' }));
  assert.match(d.id, /^[0-9a-z]+$/);

  assert.equal('language' in E.normDocument({ typeId: 'builtin:doc-letter-en' }), false);
  assert.equal(E.normDocument({ typeId: 'builtin:doc-letter-en' }).typeId, 'builtin:doc-letter');
  assert.equal(E.normDocument({ typeId: 'builtin:doc-letter-mk', language: 'de' }).language, 'de');
  assert.equal(E.normDocument({ typeId: 'builtin:doc-letter', status: 'final', id: 'd1' }).status, 'final');
  assert.equal(E.normDocument({ id: 'd1' }).id, 'd1');
  assert.equal('items' in E.normDocument({ items: 'x' }), false);
  assert.equal('issuer' in E.normDocument({ issuer: 'x' }), false);
  assert.deepEqual(E.DOC_STATUS, ['draft', 'final']);
});

test('normInvoice reads a stored invoice into trusted types and leaves good values as stored', () => {
  const stored = { issuerId: 'i', number: 1001, date: '2026-01-02', items: 'x', taxRate: '20', total: '1 234,50', status: 'issued', id: 'v1', future: 'kept' };
  const v = E.normInvoice(stored);
  assert.deepEqual([v.number, v.taxRate, v.total, v.subtotal, v.tax, v.future, v.id], ['1001', 20, 1234.5, 0, 0, 'kept', 'v1']);
  assert.deepEqual(v.items, []);
  assert.equal(v.notes, '');
  assert.equal('issuer' in v, false);
  assert.deepEqual(v.client, E.clientSnapshot({}));
  const kept = E.normInvoice({ items: [{ desc: 'a', qty: 1, rate: 3, amount: 2.5, tag: 1 }, 5, { qty: '2', rate: '1,5' }], subtotal: 5.5, tax: 0, total: 5.5, issuer: { name: 'X', id: 'no' }, language: 'nope' });
  assert.deepEqual(kept.items, [{ desc: 'a', qty: 1, rate: 3, amount: 2.5, tag: 1 }, { desc: '', qty: 2, rate: 1.5, amount: 3 }]);
  assert.deepEqual([kept.subtotal, kept.total], [5.5, 5.5]);
  assert.deepEqual(kept.issuer, E.issuerSnapshot({ name: 'X' }));
  assert.equal('language' in kept, false);
  const computed = E.normInvoice({ items: [{ qty: 2, rate: 10 }], taxRate: 10 });
  assert.deepEqual([computed.subtotal, computed.tax, computed.total], [20, 2, 22]);
});
