'use strict';
// What templates see: invoice and document contexts, colours, settings, document bodies.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');
const T = require('../../ui/templates.js');

const plain = (o) => JSON.parse(JSON.stringify(o));
const LOGO = 'media:' + 'ab'.repeat(16);
const SIG = 'media:' + 'cd'.repeat(16);
const media = (ref) => (ref === LOGO ? 'blob:logo' : ref === SIG ? 'blob:sig' : undefined);
const months = (p) => Array.from({ length: 12 }, (_, i) => p + (i + 1));

function issuerOf(over) {
  return E.normIssuer(Object.assign({
    id: 'i1', name: 'Acme Studio Ltd', street: 'Main 1\n\nFloor 2', postalCode: '1000', city: 'Skopje', region: 'skopje',
    country: 'North Macedonia', taxId: 'MK123', ids: [{ label: 'VAT', value: 'V1' }, { label: 'Empty', value: '' }],
    phone: '+389 2', email: 'a@b.c', website: '', bank: { name: 'Bank', iban: 'MK07' },
    template: { id: 'builtin:classic', accent: '#2f8de4', mark: true }
  }, over));
}

const INVOICE = {
  number: '7-2026', date: '2026-09-28', due: '2026-10-12', currency: 'EUR', status: 'issued', notes: 'Line one\n\n  \nLine <two>',
  client: { name: 'Client Co', contact: 'Ann', street: 'Road 2', city: 'Lakeside', taxId: 'C9' },
  items: [{ desc: 'Work\n\nmore', qty: 3, rate: 33.333 }, { desc: 'Hosting', qty: '2', rate: 10 }], taxRate: 20
};

function withPacks(t, packs) {
  E.setPacks(packs);
  t.after(() => E.setPacks([]));
}

test('colour table for the default accent and a light accent', () => {
  assert.deepEqual(T.colors('#2f8de4'), {
    accent: '#2F8DE4', accentSoft: '#EAF4FC', accentPale: '#EDF5FE', accentLight: '#4A9BF2', accentText: '#2F8DE4',
    onAccent: '#FFFFFF', onAccentMuted: '#C5DFF7', onAccentLight: '#FFFFFF',
    ink: '#16233B', text: '#2B3445', soft: '#4A5568', grey: '#8A93A8', line: '#E3E8F0', line2: '#D3DEEC', navy: '#1E2A3A'
  });
  const light = T.colors('#FFEE00');
  assert.equal(light.accentSoft, '#FFFDE6');
  assert.equal(light.accentPale, '#FFFEEB');
  assert.equal(light.accentLight, '#FFF01F');
  assert.equal(light.accentText, '#8C8300');   // darkened by 45 %
  assert.equal(light.onAccent, '#16233B');
  assert.equal(light.onAccentMuted, '#575C2A');
  assert.equal(light.onAccentLight, '#16233B');
  const dark = T.colors('#123');
  assert.equal(dark.accent, '#112233');
  assert.equal(dark.accentText, '#112233');
  assert.equal(dark.onAccent, '#FFFFFF');
  for (const bad of [undefined, '', 'red', '#12345', 42]) assert.equal(T.colors(bad).accentPale, '#EDF5FE', String(bad));
});

test('cssVars writes every colour as a custom property', () => {
  const css = T.cssVars(T.colors());
  assert.ok(css.startsWith(':root{--accent:#2F8DE4;--accent-soft:#EAF4FC;--accent-pale:#EDF5FE;'));
  assert.ok(css.includes(';--on-accent-muted:#C5DFF7;--on-accent-light:#FFFFFF;--ink:#16233B;'));
  assert.ok(css.endsWith(';--line:#E3E8F0;--line2:#D3DEEC;--navy:#1E2A3A}'));
  assert.equal(css.split(';').length, 15);
});

test('settingValue per type, in default mode and otherwise', () => {
  const range = { type: 'range', min: 10, max: 100, default: 36 };
  const choice = { type: 'choice', options: [{ value: 'a' }, { value: 'b' }], default: 'b' };
  const cases = [
    [{ type: 'color', default: '#000000' }, 'accent', 'accent', 'accent'],
    [{ type: 'color', default: '#000000' }, ' #abc ', '#AABBCC', '#AABBCC'],
    [{ type: 'color', default: '#000000' }, 'blue', 'accent', '#000000'],
    [{ type: 'toggle', default: false }, false, false, false],
    [{ type: 'toggle', default: false }, 'yes', true, false],
    [range, '', 10, 36],
    [range, null, 10, 36],
    [range, 500, 100, 100],
    [range, '-5', 10, 10],
    [range, 50.5, 50.5, 50.5],
    [range, true, 10, 36],
    [choice, 'b', 'b', 'b'],
    [choice, 'c', 'a', 'b'],
    [{ type: 'image', default: '' }, '', '', ''],
    [{ type: 'image', default: '' }, SIG, SIG, SIG],
    [{ type: 'image', default: SIG }, 'http://x/y.png', '', SIG],
    [{ type: 'text', default: 'd' }, 'x'.repeat(310), 'x'.repeat(300), 'x'.repeat(300)],
    [{ type: 'text', default: 'd' }, 7, '', 'd']
  ];
  for (const [s, v, dflt, stored] of cases) {
    assert.deepEqual(T.settingValue(s, v, true), dflt, s.type + ' default mode ' + JSON.stringify(v));
    assert.deepEqual(T.settingValue(s, v, false), stored, s.type + ' ' + JSON.stringify(v));
  }
});

const SETTINGS_META = T.normMeta({
  settings: [
    { id: 'size', type: 'range', min: 10, max: 100, unit: 'pt', css: '--logo-size', default: 36 },
    { id: 'box', type: 'color', css: '--box', default: 'accent' },
    { id: 'motto', type: 'text', default: 'Quality first' },
    { id: 'sig', type: 'image' },
    { id: 'lines', type: 'toggle', css: '--lines', default: true },
    { id: 'font', type: 'choice', css: '--font', options: ['serif', 'sans'] },
    { id: 'constructor', type: 'text', default: 'ctor' }
  ]
});

test('settingsFor takes the issuer\'s values, pack defaults and media URLs', (t) => {
  withPacks(t, [{ format: 'ledgerwick-language', code: 'mk', templates: { classic: { settings: { motto: { default: 'Квалитет' } } } } }]);
  const issuer = issuerOf({
    template: { id: 'builtin:classic', accent: '#FFEE00', custom: { 'builtin:classic': { size: 500, sig: SIG, lines: false } } }
  });
  const en = T.settingsFor(SETTINGS_META, issuer, media, 'en');
  assert.deepEqual(plain(en), { size: 100, box: '#FFEE00', motto: 'Quality first', sig: 'blob:sig', lines: false, font: 'serif', constructor: 'ctor' });
  assert.equal(T.settingsFor(SETTINGS_META, issuer, media, 'mk').motto, 'Квалитет');
  const typed = issuerOf({ template: { id: 'builtin:classic', custom: { 'builtin:classic': { motto: 'Mine', size: '', sig: 'media:bad' } } } });
  const mine = T.settingsFor(SETTINGS_META, typed, null, 'mk');
  assert.equal(mine.motto, 'Mine');
  assert.equal(mine.size, 36);
  assert.equal(mine.sig, '');
  assert.equal(mine.box, '#2F8DE4');
  assert.equal(T.settingsFor(SETTINGS_META, issuerOf({ template: { custom: { 'builtin:classic': { sig: SIG } } } }), null, 'en').sig, '');
  assert.deepEqual(plain(T.settingsFor({}, issuer, media, 'en')), {});
});

test('settingsCss writes units, toggles and plain values', () => {
  const values = { size: 36, box: '#FFEE00', lines: false, font: 'sans' };
  assert.equal(T.settingsCss(SETTINGS_META, values), ':root{--logo-size:36pt;--box:#FFEE00;--lines:0;--font:sans}');
  assert.equal(T.settingsCss(T.normMeta({ settings: [{ id: 'm', type: 'text', css: '--m' }] }), { m: 'x' }), '');
  assert.equal(T.settingsCss({}, {}), '');
});

test('the invoice context (golden)', () => {
  const ctx = T.context(INVOICE, issuerOf(), T.normMeta({ words: { greeting: 'Hello' } }), media);
  assert.deepEqual(Object.keys(ctx), ['invoice', 'issuer', 'client', 'items', 'totals', 'words', 'upper', 'lower', 'colors', 'settings']);
  assert.deepEqual(ctx.invoice, {
    number: '7-2026', date: '2026-09-28', dateText: 'Sep 28, 2026', due: '2026-10-12', dueText: 'Oct 12, 2026',
    language: 'en', currency: 'EUR', status: 'issued', notes: INVOICE.notes, notesLines: ['Line one', 'Line <two>']
  });
  const iss = ctx.issuer;
  assert.deepEqual(Object.keys(iss).slice(-16), ['phone', 'email', 'website', 'contacts', 'wordmark', 'tagline', 'thanks',
    'bank', 'hasBank', 'logo', 'hasLogo', 'ownLogo', 'showMark', 'mark', 'markOnAccent', 'accent']);
  assert.deepEqual(Object.keys(iss).slice(0, 3), ['name', 'contact', 'street']);
  assert.deepEqual(iss.addressLines, ['Main 1', 'Floor 2', '1000 Skopje', 'North Macedonia']);
  assert.deepEqual(iss.idLines, ['Tax ID: MK123', 'VAT: V1']);
  assert.deepEqual(iss.ids, [{ label: 'VAT', value: 'V1' }]);
  assert.equal(iss.firstName, 'Acme Studio');
  assert.equal(iss.lastName, 'Ltd');
  assert.deepEqual(iss.contacts, ['+389 2', 'a@b.c']);
  assert.equal(iss.thanks, 'Thank you for the business!');
  assert.deepEqual(iss.bank, { name: 'Bank', address: '', iban: 'MK07', swift: '' });
  assert.equal(iss.hasBank, true);
  assert.equal(iss.showMark, true);
  assert.equal(iss.ownLogo, false);
  assert.equal(iss.hasLogo, true);
  assert.equal(iss.logo, iss.mark);
  assert.equal(decodeURIComponent(iss.mark.slice('data:image/svg+xml;charset=utf-8,'.length)), E.markSvg(52, '#2F8DE4'));
  assert.equal(decodeURIComponent(iss.markOnAccent.split(',')[1]), E.markSvg(52, '#FFFFFF', '#FFFFFF'));
  assert.equal(iss.accent, '#2F8DE4');
  assert.deepEqual(ctx.client.addressLines, ['Road 2', 'Lakeside']);
  assert.deepEqual(ctx.client.idLines, ['Tax ID: C9']);
  assert.equal(ctx.client.contact, 'Ann');
  assert.deepEqual(ctx.items, [
    { desc: 'Work\n\nmore', descLines: ['Work', 'more'], qty: 3, qtyText: '3', rate: 33.333, rateText: '€ 33.33', amount: 100, amountText: '€ 100.00' },
    { desc: 'Hosting', descLines: ['Hosting'], qty: 2, qtyText: '2', rate: 10, rateText: '€ 10', amount: 20, amountText: '€ 20.00' }
  ]);
  assert.deepEqual(ctx.totals, {
    subtotal: 120, subtotalText: '€ 120.00', taxRate: 20, taxRateText: '20', tax: 24, taxText: '€ 24.00',
    hasTax: true, total: 144, totalText: '€ 144.00'
  });
  assert.equal(ctx.words.greeting, 'Hello');
  assert.equal(ctx.upper.billTo, 'BILL TO');
  assert.equal(ctx.lower.billTo, 'bill to');
  assert.equal(ctx.colors.accentPale, '#EDF5FE');
  assert.deepEqual(plain(ctx.settings), {});
});

test('invoice context: defaults, logos and the mark switched off', () => {
  const bare = T.context({}, issuerOf({ template: { mark: false }, logo: '' }), null, null);
  assert.equal(bare.invoice.language, 'en');
  assert.equal(bare.invoice.currency, 'EUR');
  assert.equal(bare.invoice.dateText, '');
  assert.deepEqual(bare.items, []);
  assert.equal(bare.totals.hasTax, false);
  assert.equal(bare.issuer.logo, '');
  assert.equal(bare.issuer.hasLogo, false);
  assert.equal(bare.issuer.showMark, false);
  assert.match(bare.issuer.mark, /^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
  assert.equal(bare.client.name, '');
  assert.equal(bare.client.lastName, '');

  const withLogo = T.context({}, issuerOf({ logo: LOGO }), null, media).issuer;
  assert.deepEqual([withLogo.logo, withLogo.hasLogo, withLogo.ownLogo, withLogo.showMark], ['blob:logo', true, true, false]);
  const unknownLogo = T.context({}, issuerOf({ logo: SIG.replace('cd', 'ef') }), null, media).issuer;
  assert.deepEqual([unknownLogo.ownLogo, unknownLogo.showMark], [false, true]);
  const oldLogo = T.context({}, issuerOf({ logo: 'data:image/png;base64,AAAA' }), null, null).issuer;
  assert.equal(oldLogo.logo, 'data:image/png;base64,AAAA');
  const one = T.context({ client: { name: '  Cher  ' } }, {}, null, null).client;
  assert.deepEqual([one.firstName, one.lastName], ['Cher', 'Cher']);
});

test('invoice context in a language with a pack', (t) => {
  withPacks(t, [{
    format: 'ledgerwick-language', code: 'mk', date: { order: 'dmy', sep: '.' },
    words: { total: 'Вкупно', taxId: 'ЕДБ' }, templates: { classic: { words: { greeting: 'Здраво' } } }
  }]);
  const issuer = issuerOf({ i18n: { mk: { name: 'Акме Студио', city: 'Скопје', bankName: 'Банка', thanks: 'Благодариме' } } });
  const ctx = T.context(Object.assign({}, INVOICE, { language: 'mk' }), issuer, T.normMeta({ words: { greeting: 'Hello', total: 'Sum' } }), null);
  assert.equal(ctx.invoice.language, 'mk');
  assert.equal(ctx.invoice.dateText, '28.09.2026');
  assert.equal(ctx.words.total, 'Вкупно');
  assert.equal(ctx.words.greeting, 'Здраво');
  assert.equal(ctx.upper.total, 'ВКУПНО');
  assert.equal(ctx.issuer.name, 'Акме Студио');
  assert.equal(ctx.issuer.lastName, 'Студио');
  assert.equal(ctx.issuer.bank.name, 'Банка');
  assert.equal(ctx.issuer.thanks, 'Благодариме');
  assert.deepEqual(ctx.issuer.idLines, ['ЕДБ: MK123', 'VAT: V1']);
  assert.equal(ctx.issuer.addressLines[2], '1000 Скопје');
  // a language whose pack is gone prints English, keeping the code
  const gone = T.context({ language: 'de', date: '2026-09-28' }, issuer, null, null);
  assert.equal(gone.invoice.language, 'de');
  assert.equal(gone.invoice.dateText, 'Sep 28, 2026');
  assert.equal(T.context({ language: 'xx-yy' }, issuer, null, null).invoice.language, 'en');
});

const DOC_TYPE = T.normMeta({
  kind: 'document',
  settings: [{ id: 'tone', type: 'choice', options: ['warm', 'cool'] }],
  document: {
    type: 'Authorisation', language: 'en', title: 'Authorisation', numberFormat: 'A-{n}',
    fields: [
      { id: 'person', type: 'person', label: 'Person' },
      { id: 'client', type: 'client', label: 'Client' },
      { id: 'from', type: 'date', label: 'From' },
      { id: 'fee', type: 'amount', label: 'Fee', default: 0 },
      { id: 'count', type: 'number', label: 'Count', default: 2 },
      { id: 'kind', type: 'choice', label: 'Kind', options: ['Full', 'Partial'], default: 'Full' },
      { id: 'note', type: 'longtext', label: 'Note' }
    ],
    body: '<h2>{{document.title}}</h2><p>{{fields.person}} ({{fields.person.position}}) may act for {{fields.client}} from {{fields.from}}.</p>'
  }
});

const DOC = {
  typeId: 'tpl-auth', title: '', number: 'A-3', date: '2026-09-28', place: 'Skopje', currency: 'USD',
  fields: {
    person: { kind: 'person', ref: 'p1', snap: { name: 'Ana Petrova', position: 'Manager', idNo: '123', street: 'S 1', city: 'Ohrid' } },
    client: { kind: 'client', ref: 'c1', snap: { name: 'Client <Co>', street: 'Road 2', city: 'Lakeside' } },
    from: '2026-10-01', fee: 1500, note: 'a\nb'
  }
};

test('the document context (golden)', () => {
  const issuer = issuerOf({ template: { id: 'builtin:classic', custom: { 'tpl-auth': { tone: 'cool' }, 'builtin:classic': { tone: 'warm' } } } });
  const ctx = T.docContext(DOC, issuer, DOC_TYPE, media);
  assert.deepEqual(Object.keys(ctx), ['document', 'fields', 'labels', 'issuer', 'words', 'upper', 'lower', 'colors', 'settings']);
  const { body, ...doc } = ctx.document;
  assert.deepEqual(doc, { title: 'Authorisation', number: 'A-3', date: '2026-09-28', dateText: 'Sep 28, 2026', place: 'Skopje', status: 'draft', language: 'en' });
  assert.equal(body, '<div class="doc-body"><div class="doc-keep"><h2>Authorisation</h2><p>Ana Petrova (Manager) may act for Client &lt;Co&gt; from Oct 1, 2026.</p></div></div>');
  const f = ctx.fields;
  assert.equal(f.person.name, 'Ana Petrova');
  assert.equal(f.person.position, 'Manager');
  assert.equal(f.person.idNo, '123');
  assert.equal(f.person.address, 'S 1, Ohrid');
  assert.equal(f.person.has, true);
  assert.equal(f.person.firstName, 'Ana');
  assert.equal(f.client.address, 'Road 2, Lakeside');
  assert.equal(f.from, 'Oct 1, 2026');
  assert.equal(f.fee, '$ 1 500.00');
  assert.equal(f.count, '2');
  assert.equal(f.kind, 'Full');
  assert.equal(f.note, 'a\nb');
  assert.deepEqual(plain(ctx.labels), { person: 'Person', client: 'Client', from: 'From', fee: 'Fee', count: 'Count', kind: 'Kind', note: 'Note' });
  assert.equal(ctx.issuer.address, 'Main 1, Floor 2, 1000 Skopje, North Macedonia');
  assert.equal(ctx.settings.tone, 'cool', 'the issuer\'s settings saved for the type');
  assert.equal('items' in ctx, false);
  assert.equal('currency' in ctx.document, false);
});

test('document context: empty fields, defaults and a type with items', () => {
  const empty = T.docContext({ typeId: 'tpl-auth', fields: { fee: '' } }, issuerOf(), DOC_TYPE, null);
  assert.equal(empty.fields.fee, '€ 0.00');
  assert.equal(empty.fields.note, '');
  assert.equal(empty.fields.person.has, false);
  assert.equal(empty.fields.person.name, '');
  assert.equal(empty.document.status, 'draft');

  const withItems = T.normMeta({ kind: 'document', document: { type: 'Quote', items: true, body: 'Total {{totals.totalText}}' } });
  const q = T.docContext({ items: [{ desc: 'A', qty: 2, rate: 5 }], taxRate: 10, currency: 'GBP', title: 'Q', status: 'final' }, issuerOf(), withItems, null);
  assert.deepEqual(Object.keys(q), ['document', 'fields', 'labels', 'issuer', 'words', 'upper', 'lower', 'colors', 'settings', 'items', 'totals']);
  assert.equal(q.document.currency, 'GBP');
  assert.equal(q.document.status, 'final');
  assert.equal(q.items[0].amountText, '£ 10.00');
  assert.equal(q.totals.totalText, '£ 11.00');
  assert.equal(q.document.body, '<div class="doc-body">Total £ 11.00</div>');
  const noType = T.docContext({ body: 'x' }, {}, {}, null);
  assert.equal(noType.document.language, 'en');
  assert.equal(noType.document.body, '<div class="doc-body">x</div>');
});

test('docMetaIn translates a document type from the installed pack', (t) => {
  withPacks(t, [{
    format: 'ledgerwick-language', code: 'mk',
    templates: {
      'tpl-auth': {
        name: 'Овластување', title: 'Овластување', description: 'Опис', body: '<p>Текст</p>',
        fields: {
          fee: { label: 'Надомест', default: ' 25 ' },
          count: { default: 'many' },
          kind: { label: 'Вид', options: ['Целосно', 'Делумно'], default: 'Целосно' },
          person: { label: 'Лице', default: 'x' },
          note: { options: ['only one'] }
        }
      }
    }
  }]);
  const meta = DOC_TYPE.document;
  const mk = T.docMetaIn(meta, 'tpl-auth', 'mk');
  assert.equal(mk.language, 'mk');
  assert.equal(mk.translated, true);
  assert.equal(mk.type, 'Овластување');
  assert.equal(mk.title, 'Овластување');
  assert.equal(mk.description, 'Опис');
  assert.equal(mk.body, '<p>Текст</p>');
  assert.equal(mk.numberFormat, 'A-{n}');
  const byId = Object.fromEntries(mk.fields.map((f) => [f.id, f]));
  assert.equal(byId.fee.label, 'Надомест');
  assert.equal(byId.fee.default, 25);
  assert.equal(byId.count.default, 2);
  assert.deepEqual(byId.kind.options, ['Целосно', 'Делумно']);
  assert.equal(byId.kind.default, 'Целосно');
  assert.equal(byId.person.label, 'Лице');
  assert.equal('default' in byId.person, false);
  assert.equal('options' in byId.note, false);
  assert.equal(meta.fields[3].label, 'Fee', 'the source meta is not changed');

  assert.deepEqual(T.docMetaIn(meta, 'tpl-other', 'mk'), Object.assign({}, meta, { language: 'mk' }));
  assert.deepEqual(T.docMetaIn(meta, 'tpl-auth', 'bad code'), meta);
  const own = T.docMetaIn(Object.assign({}, meta, { language: 'mk' }), 'tpl-auth', 'mk');
  assert.equal(own.translated, undefined);

  const ctx = T.docContext(Object.assign({}, DOC, { language: 'mk', fields: {} }), issuerOf(), DOC_TYPE, null);
  assert.equal(ctx.document.title, 'Овластување');
  assert.equal(ctx.labels.fee, 'Надомест');
  assert.equal(ctx.fields.fee, '$ 25.00');
  assert.equal(ctx.document.body, '<div class="doc-body"><p>Текст</p></div>');
});

test('bodyHtml: the allowed tags, lists, keep groups and placeholders', () => {
  const ctx = { fields: { client: { name: 'Client Co', address: 'x' }, note: 'a\nb <c>', n: 5, list: [1] }, document: { place: 'Ohrid' } };
  const cases = [
    ['a < b & c &amp; d &#39; &#x27; e > f', 'a &lt; b &amp; c &amp; d &#39; &#x27; e &gt; f'],
    ['{{fields.client}}, {{ fields.note }}, {{{fields.n}}}, {{fields.list}}, {{fields.none}}', 'Client Co, a<br>b &lt;c&gt;, 5, , '],
    ['{{#if x}}yes{{/if}}{{! c }}{{document.place}}', 'yesOhrid'],
    ['<p style="text-align: Center" class="x">A</p><div align="right">B</div><p style="text-align:left">C</p>',
      '<p class="a-center">A</p><p class="a-right">B</p><p class="a-left">C</p>'],
    ['<strong>b</strong><em>i</em><u>u</u><span style="color:red">s</span><script>x</script><br/>',
      '<b>b</b><i>i</i><u>u</u>sx<br>'],
    ['<!-- gone --><h3>T</h3><p>P</p><p>Q</p>', '<div class="doc-keep"><h3>T</h3><p>P</p></div><p>Q</p>'],
    ['<h2>A</h2><h2>B</h2>text', '<div class="doc-keep"><h2>A</h2></div><div class="doc-keep"><h2>B</h2>text</div>'],
    ['<ol><li>A<ol><li>B</li></ol></li><li>C</li></ol>',
      '<div class="doc-list"><div class="doc-li"><span class="num">1.</span><div class="doc-lt">A' +
      '<div class="doc-list"><div class="doc-li"><span class="num">1.1.</span><div class="doc-lt">B</div></div></div>' +
      '</div></div><div class="doc-li"><span class="num">2.</span><div class="doc-lt">C</div></div></div>'],
    ['<ul><li>x</ul>', '<div class="doc-list"><div class="doc-li"><span class="num">•</span><div class="doc-lt">x</div></div></div>'],
    ['<li>loose</li></ol>', 'loose'],
    ['<ol><li>open', '<div class="doc-list"><div class="doc-li"><span class="num">1.</span><div class="doc-lt">open</div></div></div>'],
    ['<h2>Head</h2><ol><li>x</li></ol>', '<div class="doc-keep"><h2>Head</h2></div><div class="doc-list"><div class="doc-li"><span class="num">1.</span><div class="doc-lt">x</div></div></div>']
  ];
  for (const [body, inner] of cases) assert.equal(T.bodyHtml(body, ctx), '<div class="doc-body">' + inner + '</div>', body);
  assert.equal(T.bodyHtml(null, {}), '<div class="doc-body"></div>');
  assert.equal(T.bodyHtml('{{constructor}}{{fields.toString}}', ctx), '<div class="doc-body"></div>');
  // Only a person or a client prints its name; the issuer and its bank are objects like any other.
  const withIssuer = { ...ctx, issuer: { name: 'Alpha', bank: { name: 'First Bank', iban: 'X1' } }, client: { name: 'Beta' } };
  for (const [body, inner] of [['{{issuer.bank}}|{{issuer}}|{{fields}}', '||'], ['{{issuer.bank.name}}|{{issuer.name}}', 'First Bank|Alpha'],
    ['{{client}}|{{fields.client}}', 'Beta|Client Co']]) {
    assert.equal(T.bodyHtml(body, withIssuer), '<div class="doc-body">' + inner + '</div>', body);
  }
});

test('cleanBody tidies editor HTML to the stored subset', () => {
  const cases = [
    ['<div style="text-align: center;">A</div>', '<p style="text-align:center">A</p>'],
    ['<p style="text-align:left" class="x">B</p>', '<p>B</p>'],
    ['<h2 style="text-align:justify;color:red" id="h">T</h2>', '<h2 style="text-align:justify">T</h2>'],
    ['<p></p><p style="text-align:right"></p>', '<p><br></p><p style="text-align:right"></p>'],
    ['<strong>b</strong><em>i</em><font color="red">f</font><br/><ol><li>x</li></ol>', '<b>b</b><i>i</i>f<br><ol><li>x</li></ol>'],
    ['Tom & Jerry > {{ fields.x }} &amp; a < b', 'Tom &amp; Jerry &gt; {{ fields.x }} &amp; a &lt; b'],
    ['<!-- c --><img src=x onerror=alert(1)>text', 'text']
  ];
  for (const [html, want] of cases) assert.equal(T.cleanBody(html), want, html);
  assert.equal(T.cleanBody(undefined), '');
});

test('DOC_BODY_CSS and the reference tables', () => {
  assert.ok(T.DOC_BODY_CSS.startsWith('.doc-body p{margin:0 0 .7em}.doc-body h2{font-size:1.15em;margin:1em 0 .4em}'));
  assert.ok(T.DOC_BODY_CSS.endsWith('.a-justify{text-align:justify}\n'));
  assert.ok(T.DOC_BODY_CSS.includes('.doc-lt>p:last-child,.doc-lt>.doc-list:last-child{margin-bottom:0}'));
  assert.equal(T.REFERENCE.length, 26);
  assert.equal(T.DOC_REFERENCE.length, 7);
  for (const row of T.REFERENCE.concat(T.DOC_REFERENCE)) assert.ok(row.length === 2 && row[0] && row[1]);
  assert.deepEqual(T.REFERENCE[0], ['invoice.number', 'Invoice number']);
  assert.match(T.REFERENCE[5][1], /^The name without its last word, and the last word \(\S+ \/ \S+\)$/);
  assert.equal(T.DOC_REFERENCE[1][0], '{{{document.body}}}');
});

test('a filled template over a real context', () => {
  const src = '<h1>{{upper.invoice}} {{invoice.number}}</h1>{{#each items}}<tr><td>{{@number}}. {{desc}}</td><td>{{amountText}}</td></tr>{{/each}}' +
    '{{#if totals.hasTax}}<p>{{words.tax}} {{totals.taxRateText}}%: {{totals.taxText}}</p>{{/if}}<img src="{{issuer.logo}}">';
  const r = T.fill(T.markEditable(src), T.context(INVOICE, issuerOf({ logo: LOGO }), T.normMeta({}), media));
  assert.deepEqual(r.errors, []);
  assert.deepEqual(r.warnings, []);
  assert.equal(r.html, '<h1>INVOICE 7-2026</h1><tr><td>1. Work\n\nmore</td><td>€ 100.00</td></tr><tr><td>2. Hosting</td><td>€ 20.00</td></tr>' +
    '<p>Tax 20%: € 24.00</p><img src="blob:logo" data-ed="issuer.logo">');
});
