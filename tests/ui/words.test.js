'use strict';
// Printed words, language packs and the default mark of the engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const plain = (o) => JSON.parse(JSON.stringify(o));
const months = (prefix) => Array.from({ length: 12 }, (_, i) => prefix + (i + 1));
const packOf = (over) => Object.assign({ format: 'ledgerwick-language', version: 1, code: 'mk' }, over);

test('the English words: 51 keys in their order', () => {
  const keys = Object.keys(E.WORDS);
  assert.equal(keys.length, 51);
  assert.deepEqual(keys.slice(0, 4), ['invoice', 'invoiceNo', 'invoiceNumber', 'no']);
  assert.deepEqual(keys.slice(27, 31), ['payment', 'bank', 'bankAccount', 'bankAddress']);
  assert.deepEqual(keys.slice(-3), ['issuedBy', 'sign', 'signOnly']);
  assert.equal(E.WORDS.pageOf, 'Page {n} of {N}');
  assert.equal(E.WORDS.attn, 'Attn:');
  assert.equal(E.WORDS.sign, 'signature and stamp');
  assert.ok(Object.isFrozen(E.WORDS));
});

test('normWords keeps checked keys with non-blank texts', () => {
  const w = E.normWords({ greeting: 'Hello', vat: 'VAT', blank: '  ', num: 5, '1st': 'x', a_b9: 'y'.repeat(350), constructor: 'Ctor' });
  assert.deepEqual(plain(w), { greeting: 'Hello', vat: 'VAT', a_b9: 'y'.repeat(300), constructor: 'Ctor' });
  assert.equal(Object.prototype.hasOwnProperty.call(w, 'constructor'), true);
  const many = {};
  for (let i = 0; i < 250; i++) many['k' + i] = 'v';
  assert.equal(Object.keys(E.normWords(many)).length, 200);
  assert.equal(Object.keys(E.normWords(many, 3)).length, 3);
  for (const v of [null, [], 'x', 7]) assert.deepEqual(E.normWords(v), {});
  assert.deepEqual(Object.keys(E.normWords({ ['k'.repeat(42)]: 'long key', ['k'.repeat(41)]: 'ok' })), ['k'.repeat(41)]);
});

test('normPack refuses what is not a pack', () => {
  const refused = [
    null, [], 'x', {},
    packOf({ format: 'other-language' }),
    packOf({ code: 'en' }), packOf({ code: 'EN' }), packOf({ code: 'english' }),
    packOf({ code: 'pt-br' }), packOf({ code: 'pt_BR' }), packOf({ code: 7 }), packOf({ code: '' })
  ];
  for (const x of refused) assert.equal(E.normPack(x), null, JSON.stringify(x));
  for (const code of ['pt-BR', 'mk', 'fil']) assert.equal(E.normPack(packOf({ code })).code, code);
});

test('normPack checks every key', () => {
  const p = E.normPack(packOf({
    version: 9, name: '  ' + 'N'.repeat(70), english: ' Macedonian ', author: 'a'.repeat(130), extra: true,
    date: { order: 'ymd', sep: '/', style: 'long', months: months(' M') },
    words: { total: ' Вкупно ', vat: 'ДДВ', invoice: 'Фактура', subtotal: '', tax: 'x'.repeat(250) },
    sample: {
      person: { name: ' Ана ', position: '', idNo: 5, city: 'c'.repeat(210), other: 'x' },
      client: { name: 'Клиент', street: 'Улица 1' },
      items: ['one', ' ', 'two', 'three', 'four', 'five', 'six']
    }
  }));
  assert.deepEqual(Object.keys(p), ['format', 'version', 'code', 'name', 'english', 'author', 'date', 'words', 'sample', 'templates']);
  assert.equal(p.version, 1);
  assert.equal(p.name, 'N'.repeat(58));
  assert.equal(p.english, 'Macedonian');
  assert.equal(p.author.length, 120);
  assert.deepEqual(p.date, { order: 'ymd', sep: '/', style: 'long', months: months('M') });
  assert.deepEqual(p.words, { invoice: 'Фактура', tax: 'x'.repeat(200), total: 'Вкупно' });
  assert.deepEqual(Object.keys(p.words), ['invoice', 'tax', 'total']);
  assert.deepEqual(p.sample, {
    person: { name: 'Ана', city: 'c'.repeat(200) },
    client: { name: 'Клиент', street: 'Улица 1' },
    items: ['one', 'two', 'three', 'four']
  });
  assert.equal(E.normPack(packOf({})).name, 'mk');
});

test('a pack date: style, separators and month names', () => {
  const eleven = months('M').slice(0, 11);
  const oneBlank = months('M'); oneBlank[4] = ' ';
  const cases = [
    [undefined, { order: 'dmy', sep: '.', style: 'numeric' }],
    [{ order: 'ydm', sep: '  ' }, { order: 'dmy', sep: '.', style: 'numeric' }],
    [{ order: 'mdy', sep: '. ' }, { order: 'mdy', sep: '. ', style: 'numeric' }],
    [{ style: 'long', months: eleven }, { order: 'dmy', sep: '.', style: 'numeric' }],
    [{ style: 'long', months: oneBlank }, { order: 'dmy', sep: '.', style: 'numeric' }],
    [{ style: 'short', months: months('M') }, { order: 'dmy', sep: '.', style: 'numeric', months: months('M') }],
    [{ style: 'long', months: ['x'.repeat(40)].concat(months('M').slice(1)) },
      { order: 'dmy', sep: '.', style: 'long', months: ['x'.repeat(30)].concat(months('M').slice(1)) }]
  ];
  for (const [date, want] of cases) assert.deepEqual(E.normPack(packOf({ date })).date, want, JSON.stringify(date));
});

test('a pack\'s template texts and their caps', () => {
  const settings = {};
  for (let i = 0; i < 65; i++) settings['s' + i] = { default: 'd' + i };
  settings.s1 = { default: 5 };
  const tpls = {
    classic: {
      name: ' Класичен ', title: '', description: 'Опис', numberFormat: 'Ф-{n}', extra: 1,
      words: { vat: 'ДДВ', '9x': 'bad' },
      settings,
      body: '  ',
      fields: {
        who: { label: ' Кој ', hint: '' },
        kind: { options: ['А', 'Б'] },
        partial: { options: ['А', ' '] },
        sum: { default: 12.5 },
        note: { default: '   ' },
        nothing: {},
        '1bad': { label: 'x' }
      }
    },
    empty: { title: ' ', words: {} },
    list: [],
    ['t'.repeat(121)]: { name: 'too long an id' },
    __proto__x: { name: 'x' }
  };
  tpls['__proto__'] = undefined;
  Object.defineProperty(tpls, '__proto__', { value: { name: 'Proto' }, enumerable: true });
  const p = E.normPack(packOf({ templates: tpls }));
  assert.deepEqual(Object.keys(p.templates).sort(), ['__proto__', '__proto__x', 'classic']);
  assert.equal(Object.getOwnPropertyDescriptor(p.templates, '__proto__').value.name, 'Proto');
  const c = p.templates.classic;
  assert.deepEqual(Object.keys(c), ['name', 'description', 'numberFormat', 'words', 'settings', 'fields']);
  assert.equal(c.name, 'Класичен');
  assert.deepEqual(c.words, { vat: 'ДДВ' });
  assert.equal(Object.keys(c.settings).length, 59);
  assert.equal('s1' in c.settings, false);
  assert.deepEqual(c.settings.s0, { default: 'd0' });
  assert.deepEqual(c.fields, { who: { label: 'Кој' }, kind: { options: ['А', 'Б'] }, sum: { default: 12.5 } });

  const many = {};
  for (let i = 0; i < 510; i++) many['t' + i] = { name: 'n' };
  assert.equal(Object.keys(E.normPack(packOf({ templates: many })).templates).length, 500);
  const long = E.normPack(packOf({ templates: { a: { body: 'b'.repeat(100010), settings: { s: { default: 'x'.repeat(600) } } } } }));
  assert.equal(long.templates.a.body.length, 100000);
  assert.equal(long.templates.a.settings.s.default.length, 500);
});

test('normPacks keeps one pack per code, the later one, sorted by code', () => {
  const list = E.normPacks([packOf({ code: 'sq' }), packOf({ name: 'first' }), 'junk', packOf({ name: 'second' }), packOf({ code: 'de' })]);
  assert.deepEqual(list.map((p) => p.code + ':' + p.name), ['de:de', 'mk:second', 'sq:sq']);
  assert.deepEqual(E.normPacks(null), []);
});

test('the installed set, language choices and names', (t) => {
  t.after(() => E.setPacks([]));
  E.setPacks([packOf({ name: 'Македонски' }), packOf({ code: 'de', name: 'Deutsch' }), { format: 'x', code: 'fr' }]);
  assert.deepEqual(E.packs().map((p) => p.code), ['de', 'mk']);
  assert.equal(E.pack('mk').name, 'Македонски');
  assert.equal(E.pack('fr'), null);
  assert.equal(E.pack('__proto__'), null);
  assert.deepEqual(E.languages(), [{ code: 'en', name: 'English' }, { code: 'de', name: 'Deutsch' }, { code: 'mk', name: 'Македонски' }]);
  assert.equal(E.langName('en'), 'English');
  assert.equal(E.langName(''), 'English');
  assert.equal(E.langName('de'), 'Deutsch');
  assert.equal(E.langName('fr'), 'fr');
  E.setPacks('not a list');
  assert.deepEqual(E.packs(), []);
});

test('packTemplate: bare ids and the "-blocks" twin', (t) => {
  t.after(() => E.setPacks([]));
  E.setPacks([packOf({
    templates: {
      classic: { name: 'Класичен', words: { a: 'A-classic' } },
      'builtin:terminal': { name: 'Терминал', words: { a: 'A1', b: 'B1' }, settings: { s: { default: 'twin' }, t: { default: 'T' } } },
      'builtin:terminal-blocks': { words: { b: 'B2' }, settings: { s: { default: 'own' } } },
      'mono-blocks': { title: 'Mono blocks only' }
    }
  })]);
  assert.equal(E.packTemplate('mk', 'builtin:classic').name, 'Класичен');
  assert.equal(E.packTemplate('mk', 'classic').name, 'Класичен');
  assert.equal(E.packTemplate('mk', 'builtin:modern'), null);
  assert.equal(E.packTemplate('de', 'builtin:classic'), null);
  assert.equal(E.packTemplate('mk', ''), null);
  const blocks = E.packTemplate('mk', 'builtin:terminal-blocks');
  assert.deepEqual(plain(blocks), {
    name: 'Терминал', words: { a: 'A1', b: 'B2' }, settings: { s: { default: 'own' }, t: { default: 'T' } }
  });
  assert.equal(E.packTemplate('mk', 'builtin:classic-blocks').name, 'Класичен');
  assert.equal(E.packTemplate('mk', 'builtin:mono-blocks').title, 'Mono blocks only');
  assert.deepEqual(E.words('mk', 'builtin:terminal-blocks', {}).a, 'A1');
  assert.deepEqual(E.words('mk', 'builtin:terminal-blocks', {}).b, 'B2');
});

test('words are laid English < template < pack < pack per template', (t) => {
  t.after(() => E.setPacks([]));
  const own = { total: 'Grand total', greeting: 'Hello', vat: 'VAT' };
  assert.equal(E.words('en', 'builtin:x', own).total, 'Grand total');
  assert.equal(E.words('mk', 'builtin:x', own).total, 'Grand total', 'no pack installed: English and own words');
  assert.equal(E.words('en', 'builtin:x').invoice, 'Invoice');
  E.setPacks([packOf({ words: { total: 'Вкупно', invoice: 'Фактура' }, templates: { x: { words: { vat: 'ДДВ', invoice: 'Сметка' } } } })]);
  const w = E.words('mk', 'builtin:x', own);
  assert.equal(w.total, 'Вкупно');
  assert.equal(w.greeting, 'Hello');
  assert.equal(w.vat, 'ДДВ');
  assert.equal(w.invoice, 'Сметка');
  assert.equal(w.dueDate, 'Due date');
  assert.deepEqual(Object.keys(w).slice(0, 51), Object.keys(E.WORDS));
  assert.equal(Object.keys(E.words('mk', 'builtin:y', { constructor: 'C' })).includes('constructor'), true);
});

test('wordsDone is the share of the 51 words a pack fills', () => {
  assert.equal(E.wordsDone(E.normPack(packOf({}))), 0);
  assert.equal(E.wordsDone({ words: { total: 'x', tax: '', vat: 'y' } }), 1 / 51);
  const all = {};
  for (const k of Object.keys(E.WORDS)) all[k] = k;
  assert.equal(E.wordsDone(E.normPack(packOf({ words: all }))), 1);
  assert.equal(E.wordsDone(null), 0);
});

test('fmtDateIn writes dates in a pack\'s style', (t) => {
  t.after(() => E.setPacks([]));
  const cases = [
    [{ order: 'dmy', sep: '.' }, '28.09.2026'],
    [{ order: 'dmy', sep: '. ' }, '28. 09. 2026'],
    [{ order: 'mdy', sep: '/' }, '09/28/2026'],
    [{ order: 'ymd', sep: '-' }, '2026-09-28'],
    [{ order: 'ymd', style: 'long', months: months('M') }, '2026 M9 28'],
    [{ order: 'dmy', style: 'long', months: months('M') }, '28 M9 2026'],
    [{ order: 'mdy', style: 'long', months: months('M') }, 'M9 28, 2026']
  ];
  for (const [date, want] of cases) {
    const p = E.normPack(packOf({ date }));
    assert.equal(E.fmtDateIn('2026-09-28', p), want, JSON.stringify(date));
  }
  assert.equal(E.fmtDateIn('2026-01-05', E.normPack(packOf({ date: { style: 'long', months: months('M') } }))), '5 M1 2026');
  assert.equal(E.fmtDateIn('2026-09-28', 'en'), 'Sep 28, 2026');
  assert.equal(E.fmtDateIn('2026-09-28', 'mk'), 'Sep 28, 2026', 'a pack that is not installed prints English');
  E.setPacks([packOf({ date: { order: 'dmy', sep: '.' } })]);
  assert.equal(E.fmtDateIn('2026-09-28T10:00', 'mk'), '28.09.2026');
  assert.equal(E.fmtDateIn('28.09.2026', 'mk'), '');
  assert.equal(E.fmtDateIn('', 'mk'), '');
  assert.equal(E.fmtDateIn(null, 'mk'), '');
});

test('fillPack fills blanks from a newer pack and never replaces a translation', () => {
  const mine = packOf({ words: { total: 'Мое вкупно' } });
  const from = packOf({ words: { total: 'Вкупно', subtotal: 'Меѓузбир' } });
  const r = E.fillPack(mine, from);
  assert.equal(r.added, 1);
  assert.equal(r.pack.words.total, 'Мое вкупно');
  assert.equal(r.pack.words.subtotal, 'Меѓузбир');
  assert.deepEqual(Object.keys(r.pack.words), ['subtotal', 'total']);

  const rich = E.fillPack(
    packOf({ name: 'Mine', english: '', sample: { items: ['', null] }, templates: { a: { name: 'A', fields: { f: { label: 'F' } } } } }),
    packOf({ name: 'Theirs', english: 'Macedonian', author: 'Team', sample: { items: ['one', 'two'], person: { name: 'Ана' } },
      templates: { a: { name: 'Other', title: 'T', fields: { f: { label: 'G', hint: 'H' } } }, b: { words: { x: 'X', y: 'Y' } } } })
  );
  assert.equal(rich.pack.name, 'Mine');
  assert.equal(rich.pack.english, 'Macedonian');
  assert.deepEqual(rich.pack.sample.items, ['one', 'two']);
  assert.deepEqual(plain(rich.pack.templates), {
    a: { name: 'A', title: 'T', fields: { f: { label: 'F', hint: 'H' } } },
    b: { words: { x: 'X', y: 'Y' } }
  });
  // items 2, person name 1, title 1, hint 1, b's words 2
  assert.equal(rich.added, 7);
});

test('fillPack takes the newer date style together with its month names', () => {
  const r = E.fillPack(packOf({ date: { order: 'ymd', sep: '-' } }), packOf({ date: { order: 'dmy', sep: ' ', style: 'long', months: months('M') } }));
  assert.deepEqual(r.pack.date, { order: 'dmy', sep: ' ', style: 'long', months: months('M') });
  const keep = E.fillPack(packOf({ date: { style: 'long', months: months('Mine') } }), packOf({ date: { order: 'ymd', style: 'long', months: months('M') } }));
  assert.deepEqual(keep.pack.date, { order: 'dmy', sep: '.', style: 'long', months: months('Mine') });
});

test('fillPack of packs that do not match changes nothing', () => {
  assert.deepEqual(E.fillPack(packOf({}), packOf({ code: 'de', words: { total: 'Summe' } })), { pack: E.normPack(packOf({})), added: 0 });
  assert.deepEqual(E.fillPack('junk', packOf({})), { pack: null, added: 0 });
  assert.equal(E.fillPack(packOf({}), null).added, 0);
});

test('migrate keeps only checked language packs', () => {
  const m = E.migrate({ issuers: [], languages: [packOf({ name: 'old' }), { code: 'x' }, packOf({ name: 'new', words: { vat: 'x' } })] });
  assert.equal(m.languages.length, 1);
  assert.equal(m.languages[0].name, 'new');
  assert.deepEqual(m.languages[0].words, {});
});

test('markSvg draws the ring and the corner bracket', () => {
  const svg = E.markSvg(52, '#FFEE00', '#000000');
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 52 52" width="52" height="52" aria-hidden="true">/);
  assert.ok(svg.includes('<path fill="#FFEE00" d="M30.34 50.62A25 25 0 1 1 50.62 30.34L42.74 28.95A17 17 0 1 0 28.95 42.74Z"/>'));
  assert.ok(svg.includes('<path fill="#000000" d="M45 33L52 33L52 52L34 52L34 45L45 45Z"/>'));
  const dflt = E.markSvg(20);
  assert.ok(dflt.includes('width="20" height="20"'));
  assert.ok(dflt.includes('fill="#2F8DE4"') && dflt.includes('fill="#1E2A3A"'));
  assert.ok(!E.markSvg(1, '"/><script>').includes('<script>'));
});

test('sampleIn lays a pack\'s preview data over the English samples', (t) => {
  t.after(() => E.setPacks([]));
  assert.deepEqual(E.sampleIn('en').items, ['Consulting and development', 'Hosting and maintenance']);
  assert.equal(E.sampleIn('en').person.position, 'software developer');
  assert.equal(E.sampleIn('en').client.name, 'Client Company Ltd');
  assert.match(E.SAMPLE.person.idNo, /^\d{13}$/);
  E.setPacks([packOf({ sample: { person: { name: 'Ана' }, client: { city: 'Скопје' }, items: ['Консултации'] } }), packOf({ code: 'de' })]);
  const mk = E.sampleIn('mk');
  assert.equal(mk.person.name, 'Ана');
  assert.equal(mk.person.street, '1 Example Street');
  assert.equal(mk.client.city, 'Скопје');
  assert.equal(mk.client.name, 'Client Company Ltd');
  assert.deepEqual(mk.items, ['Консултации']);
  assert.deepEqual(E.sampleIn('de').items, ['Consulting and development', 'Hosting and maintenance']);
  mk.items.push('changed');
  assert.deepEqual(E.sampleIn('mk').items, ['Консултации']);
});
