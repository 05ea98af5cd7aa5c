'use strict';
// The Languages page's rules: languages used without a pack, a pack's facts, the new-language
// checks, typing on the translation page, and the Macedonian pack that ships.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');
const MK = require('../../languages/mk.json');
const INDEX = require('../../languages/index.json');

const plain = (o) => JSON.parse(JSON.stringify(o));

test('missingLangs: every place a language is named, without English and installed codes', () => {
  const types = [{ id: 'user:t-de', meta: { document: { language: 'de' } } }, { id: 'builtin:doc-letter', meta: { document: { language: 'en' } } }];
  const data = {
    invoices: [{ language: 'sr' }, { language: 'en' }, {}, { language: 'mk' }, null],
    documents: [{ typeId: 'user:t-de' }, { typeId: 'builtin:doc-letter' }, { typeId: 'user:t-de', language: 'fr' }, { typeId: 'gone' }],
    clients: [{ language: 'sq', i18n: { it: { name: 'X' } } }],
    issuers: [{ i18n: { 'pt-BR': { name: 'Y' }, EN: { name: 'bad code' } } }],
    persons: [{ language: 'hr' }, { i18n: { tr: { name: 'Z' } } }],
    types,
  };
  assert.deepEqual(E.missingLangs(data, ['mk', 'it']), ['de', 'fr', 'hr', 'pt-BR', 'sq', 'sr', 'tr']);
  // A document's own language wins over its type's: only "fr", not "de", for the third one.
  assert.deepEqual(E.missingLangs({ documents: [{ typeId: 'user:t-de', language: 'fr' }], types }, []), ['fr']);
  assert.deepEqual(E.missingLangs({ documents: [{ typeId: 'user:t-de' }], types }, []), ['de']);
  assert.deepEqual(E.missingLangs({}, []), []);
  assert.deepEqual(E.missingLangs({ invoices: [{ language: '__proto__' }], clients: [{ i18n: { constructor: {} } }] }, []), []);
});

test('packFacts: words, templates and the example date in the pack\'s style', () => {
  const mk = E.normPack(MK);
  assert.equal(E.packFacts(mk), 'Words 51 of 51 · 16 templates · dates like 28.09.2026');
  const one = E.normPack({ format: 'ledgerwick-language', code: 'sr', words: { total: 'Ukupno' },
    templates: { classic: { words: { a: 'b' } } }, date: { order: 'ymd', sep: '-' } });
  assert.equal(E.packFacts(one), 'Words 1 of 51 · 1 template · dates like 2026-09-28');
  const long = E.normPack({ format: 'ledgerwick-language', code: 'sr', date: { style: 'long', months: MK.date.months } });
  assert.equal(E.packFacts(long), 'Words 0 of 51 · 0 templates · dates like 28 септември 2026');
});

test('ltInput: each kind of field of the translation page', () => {
  const d = plain(E.normPack({ format: 'ledgerwick-language', code: 'sr', name: 'Srpski' }));
  const cases = [
    ['date.order', 'ymd', (p) => p.date.order, 'ymd'],
    ['date.sep', '. ', (p) => p.date.sep, '. '],
    ['date.months.2', '  mart ', (p) => p.date.months, ['', '', 'mart', '', '', '', '', '', '', '', '', '']],
    ['words.total', ' Ukupno ', (p) => p.words.total, 'Ukupno'],
    ['sample.person.city', 'Beograd', (p) => p.sample.person.city, 'Beograd'],
    ['sample.items.1', 'Hosting', (p) => p.sample.items, ['Hosting']],
    ['templates.builtin:doc-quote.name', ' Ponuda ', (p) => p.templates['builtin:doc-quote'].name, 'Ponuda'],
    ['templates.builtin:doc-quote.fields.hours.options', 'Yes / No /  / Maybe', (p) => p.templates['builtin:doc-quote'].fields.hours.options, ['Yes', 'No', 'Maybe']],
    ['templates.builtin:doc-quote.fields.hours.default', ' Da ', (p) => p.templates['builtin:doc-quote'].fields.hours.default, 'Da'],
    ['templates.builtin:letter.settings.greeting.default', '  Poštovani  ', (p) => p.templates['builtin:letter'].settings.greeting, { default: '  Poštovani  ' }],
    ['templates.builtin:classic.words.invoiceTo', 'RAČUN ZA:', (p) => p.templates['builtin:classic'].words.invoiceTo, 'RAČUN ZA:'],
    ['templates.user:a:b.title', 'Naslov', (p) => p.templates['user:a:b'].title, 'Naslov'],
  ];
  for (const [field, value, read, want] of cases) {
    assert.equal(E.ltInput(d, field, value), true, field);
    assert.deepEqual(plain(read(d)), want, field);
  }
  // Emptied fields take their entries along, up to the template's entry.
  E.ltInput(d, 'templates.builtin:classic.words.invoiceTo', '  ');
  assert.equal('builtin:classic' in d.templates, false);
  E.ltInput(d, 'templates.builtin:letter.settings.greeting.default', ' ');
  assert.equal('builtin:letter' in d.templates, false);
  E.ltInput(d, 'words.total', '');
  assert.equal(d.words.total, undefined);
  E.ltInput(d, 'templates.builtin:doc-quote.fields.hours.options', ' / ');
  assert.deepEqual(plain(d.templates['builtin:doc-quote'].fields.hours), { default: 'Da' });
  assert.equal(E.ltInput(d, 'templates.x', 'y'), false);
  assert.equal(E.ltInput(d, 'date.months.12', 'y'), false);
  // The draft reads back as a pack with what was typed.
  const saved = E.normPack(d);
  assert.equal(saved.templates['user:a:b'].title, 'Naslov');
  assert.equal(saved.date.months, undefined, 'eleven blank months are no month names');
});

test('ltInput: template ids that name Object members get entries of their own', () => {
  const d = plain(E.normPack({ format: 'ledgerwick-language', code: 'sr' }));
  for (const id of ['__proto__', 'constructor', 'toString']) {
    E.ltInput(d, `templates.${id}.name`, 'N ' + id);
    E.ltInput(d, `templates.${id}.fields.__proto__.label`, 'L');
    E.ltInput(d, `templates.${id}.words.constructor`, 'W');
  }
  assert.equal({}.name, undefined);
  assert.equal(Object.prototype.label, undefined);
  assert.equal(typeof ({}).constructor, 'function');
  assert.deepEqual(Object.keys(d.templates), ['__proto__', 'constructor', 'toString']);
  const p = E.normPack(JSON.parse(JSON.stringify(d)));
  assert.equal(Object.getOwnPropertyDescriptor(p.templates, '__proto__').value.name, 'N __proto__');
  assert.equal(p.templates.toString.words.constructor, 'W');
  assert.equal(E.ltEntry(d, 'constructor').name, 'N constructor');
  assert.equal(E.ltEntry(d, 'hasOwnProperty'), null);
});

test('exampleDate: month names only when all twelve are there and the style asks for them', () => {
  const d = plain(E.normPack({ format: 'ledgerwick-language', code: 'sr' }));
  E.ltInput(d, 'date.style', 'long');
  for (let i = 0; i < 11; i++) E.ltInput(d, `date.months.${i}`, 'm' + (i + 1));
  assert.equal(E.exampleDate(d), '28.09.2026');
  E.ltInput(d, 'date.months.11', 'm12');
  assert.equal(E.exampleDate(d), '28 m9 2026');
  E.ltInput(d, 'date.style', 'numeric');
  assert.equal(E.exampleDate(d), '28.09.2026');
});

test('newLangProblem: the checks in their order', () => {
  const installed = [E.normPack(MK)];
  const cases = [
    [{ code: 'EN', name: '' }, 'The code is two or three small letters, e.g. de.'],
    [{ code: 'pt_BR', name: 'X' }, 'The code is two or three small letters, e.g. de.'],
    [{ code: 'en', name: '' }, 'English is built in.'],
    [{ code: 'mk', name: '' }, 'Македонски is added already: translate it from its card.'],
    [{ code: 'sr', name: '   ' }, 'Give its name.'],
    [{ code: 'pt-BR', name: 'Português' }, ''],
  ];
  for (const [v, want] of cases) assert.equal(E.newLangProblem(v, installed), want, JSON.stringify(v));
  const p = E.newPackOf({ code: 'sr', name: ' Srpski ', english: 'Serbian' });
  assert.deepEqual(plain(p.date), { order: 'dmy', sep: '.', style: 'numeric' });
  assert.equal(p.name, 'Srpski');
  assert.equal(E.packFileName(p), 'Serbian (sr).json');
  assert.equal(E.packFileName(E.newPackOf({ code: 'sr', name: 'Srpski' })), 'Srpski (sr).json');
  assert.ok(E.packFileText(p).endsWith('}\n'));
  assert.ok(E.packFileText(p).includes('\n  "code": "sr"'));
});

test('the shipped Macedonian pack: complete, and it fills an older copy of itself', () => {
  assert.deepEqual(INDEX, { languages: [{ code: 'mk', file: 'mk.json' }] });
  const mk = E.normPack(MK);
  assert.ok(mk);
  assert.equal(mk.name, 'Македонски');
  assert.equal(mk.english, 'Macedonian');
  assert.deepEqual(Object.keys(mk.words), Object.keys(E.WORDS));
  assert.equal(mk.date.months.length, 12);
  assert.deepEqual([mk.date.order, mk.date.sep, mk.date.style], ['dmy', '.', 'numeric']);
  assert.equal(E.fmtDateIn('2026-09-28', mk), '28.09.2026');
  assert.equal(mk.words.pageOf.includes('{n}') && mk.words.pageOf.includes('{N}'), true);
  // The pack reads back unchanged, key order too: nothing in it is dropped by the reader, and
  // an export writes the file that ships.
  assert.equal(E.packFileText(mk), require('node:fs').readFileSync(require.resolve('../../languages/mk.json'), 'utf8'));
  // An older copy without the document types: the update brings them and counts their texts.
  const old = plain(MK);
  const types = Object.keys(old.templates).filter((k) => k.startsWith('builtin:doc-'));
  assert.equal(types.length, 9);
  for (const k of types) delete old.templates[k];
  old.words.total = 'Севкупно';
  const { pack, added } = E.fillPack(old, MK);
  assert.equal(pack.words.total, 'Севкупно');
  assert.deepEqual(Object.keys(pack.templates).sort(), Object.keys(MK.templates).sort());
  const count = (v) => (Array.isArray(v) ? v.length : v && typeof v === 'object' ? Object.values(v).reduce((n, x) => n + count(x), 0) : 1);
  assert.equal(added, types.reduce((n, k) => n + count(MK.templates[k]), 0));
  assert.equal(E.fillPack(MK, MK).added, 0);
});

test('the Macedonian document types keep every placeholder and choice of the English ones', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  for (const [id, entry] of Object.entries(MK.templates)) {
    const name = id.replace(/^builtin:/, '');
    const m = JSON.parse(fs.readFileSync(path.join(__dirname, '../../templates', name, 'template.json'), 'utf8'));
    if (m.kind !== 'document') {
      for (const k of Object.keys(entry.words || {})) assert.ok(m.words && k in m.words, `${id} word ${k}`);
      for (const k of Object.keys(entry.settings || {})) assert.ok(m.settings.some((s) => s.id === k && s.type === 'text' && s.default), `${id} setting ${k}`);
      continue;
    }
    const doc = m.document;
    const holes = (s) => (String(s).match(/\{\{[^}]+\}\}/g) || []).sort();
    assert.deepEqual(holes(entry.body), holes(doc.body), id);
    assert.equal(Boolean(entry.numberFormat), Boolean(doc.numberFormat), id);
    assert.deepEqual(Object.keys(entry.fields).sort(), doc.fields.map((f) => f.id).sort(), id);
    for (const f of doc.fields) {
      const t = entry.fields[f.id];
      assert.equal(Boolean(t.hint), Boolean(f.hint), `${id} ${f.id} hint`);
      if (f.options) assert.equal(t.options.length, f.options.length, `${id} ${f.id} options`);
      if (typeof f.default === 'string') assert.ok(t.default, `${id} ${f.id} default`);
    }
  }
});
