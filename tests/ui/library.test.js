'use strict';
// The template library's pure parts: lookups with their fallback, a template's use, stamps,
// export names, the name dialog's answer, renaming a stored manifest and the demo issuer.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const T = (id, extra = {}) => ({ id, meta: { name: id.toUpperCase(), ...extra } });
const classic = T('builtin:classic');
const modern = T('builtin:modern');
const letter = T('builtin:letter', { kind: 'document' });
const mine = T('tpl-1');

test('tplOf: the id, else the classic design, else the first invoice template, else none', () => {
  const lib = [letter, modern, classic, mine];
  assert.equal(E.tplOf(lib, 'tpl-1'), mine);
  assert.equal(E.tplOf(lib, 'tpl-gone'), classic);
  assert.equal(E.tplOf(lib, ''), classic);
  assert.equal(E.tplOf([letter, modern, mine], 'tpl-gone'), modern, 'a document type is never the fallback');
  assert.equal(E.tplOf([letter], 'nothing'), null);
  assert.equal(E.tplOf(null, 'x'), null);
  // Ids that are names of Object.prototype find nothing unless a template has them.
  assert.equal(E.tplOf([modern], '__proto__'), modern);
  assert.equal(E.tplOf([modern, T('constructor')], 'constructor').id, 'constructor');
  assert.equal(E.tplName(lib, 'tpl-gone'), 'BUILTIN:CLASSIC');
  assert.equal(E.tplName([{ id: 'tpl-2', meta: { name: '' } }], 'tpl-2'), 'Untitled template');
  assert.equal(E.tplName([], 'x'), 'No template');
  assert.deepEqual(E.invoiceTpls([letter, null, modern]).map((t) => t.id), ['builtin:modern']);
  assert.equal(E.isDocTpl(letter), true);
  assert.equal(E.isDocTpl({ meta: null }), false);
});

test('templateUse: issuers by their design, saved invoices by their frozen design', () => {
  const issuers = [
    { id: 'a', name: 'Alpha', template: { id: 'tpl-1' } },
    { id: 'b', name: 'Beta', template: { id: 'builtin:modern' } },
  ];
  const invoices = [
    { id: 'i1', issuer: { name: 'Beta', template: { id: 'tpl-1' } } },
    { id: 'i2', issuer: { name: 'Beta', template: { id: 'tpl-1' } } },
    { id: 'i3', issuer: { name: 'Alpha', template: { id: 'builtin:classic' } } },
    { id: 'i4', issuerId: 'a' }, // no frozen issuer: not drawn with a stored design
  ];
  const use = E.templateUse('tpl-1', issuers, invoices);
  assert.deepEqual(use.issuers.map((i) => i.name), ['Alpha']);
  assert.equal(use.invoices, 2);
  assert.equal(E.inUse(use), true);
  assert.equal(E.inUseText(use),
    'Issuers using it: Alpha. 2 saved invoices were drawn with it. It is kept so those invoices keep their look. Pick another template for the issuers first.');
  assert.equal(E.inUseText({ issuers: [], invoices: 1 }),
    '1 saved invoice was drawn with it. It is kept so those invoices keep their look. Pick another template for the issuers first.');
  assert.equal(E.inUseText({ issuers: [{ name: 'A' }, { name: 'B' }], invoices: 0 }),
    'Issuers using it: A, B. It is kept so those invoices keep their look. Pick another template for the issuers first.');
  assert.equal(E.inUse(E.templateUse('tpl-9', issuers, invoices)), false);
});

test('stamps, new ids and export names', () => {
  assert.equal(E.loadedStamp('tpl-1', 2048), 'utpl-1.2048');
  assert.equal(E.saveStamp(36 * 36, () => 0.999999), 'u100zzzzz');
  assert.match(E.saveStamp(), /^u[0-9a-z]+[0-9a-z]{5}$/);
  assert.notEqual(E.saveStamp(5), E.saveStamp(5), 'two saves in one millisecond differ');
  assert.match(E.newTemplateId(), /^tpl-[0-9a-z]{1,78}$/);
  assert.equal(E.exportName({ name: 'Blue', version: '1.2' }), 'Blue 1.2.zip');
  assert.equal(E.exportName({ name: '', version: '1.0' }), 'Template 1.0.zip');
  assert.equal(E.exportName({ name: 'Blue', version: '' }), 'Blue.zip');
  assert.equal(E.exportName({ name: ' Spaced ', version: ' ' }), 'Spaced.zip');
});

test('nameAnswer trims and caps the name; an empty name is no answer', () => {
  assert.deepEqual(E.nameAnswer('  Blue  ', '  for clients  '), { name: 'Blue', description: 'for clients' });
  assert.equal(E.nameAnswer('   ', 'x'), null);
  assert.equal(E.nameAnswer('x'.repeat(130), '').name.length, 120);
  assert.deepEqual(E.nameAnswer('N', undefined), { name: 'N', description: '' });
});

test('withName keeps every other key of the stored manifest; a broken one starts from the normalised', () => {
  const stored = '{\n  "name": "Old",\n  "x-own": {"deep": [1, 2]},\n  "__proto__": {"polluted": true},\n  "version": "2.0"\n}';
  const out = E.withName(stored, { name: 'Old', version: '2.0' }, 'New', 'Desc');
  assert.deepEqual(Object.keys(out), ['name', 'x-own', '__proto__', 'version', 'description']);
  assert.deepEqual(out['x-own'], { deep: [1, 2] });
  assert.equal(out.name, 'New');
  assert.equal(out.description, 'Desc');
  assert.equal({}.polluted, undefined);
  for (const broken of ['not json', '[1]', 'null', '"text"', undefined]) {
    const norm = { format: 1, name: 'Old', version: '1.0' };
    const o = E.withName(broken, norm, 'New', '');
    assert.deepEqual(o, { format: 1, name: 'New', version: '1.0', description: '' });
    assert.equal(norm.name, 'Old', 'the normalised manifest is not changed');
  }
});

test('demoIssuer: the scoped issuer, else the first by name, else the made-up company', () => {
  const list = [{ id: 'z', name: 'Zulu' }, { id: 'b', name: 'bravo' }, { id: 'a', name: 'Alpha' }];
  assert.equal(E.demoIssuer(list, 'z').name, 'Zulu');
  assert.equal(E.demoIssuer(list, 'all').name, 'Alpha');
  assert.equal(E.demoIssuer(list, 'gone').name, 'Alpha');
  const demo = E.demoIssuer([], 'all');
  assert.equal(demo.id, 'demo');
  assert.equal(demo.name, 'Your Company Ltd');
  assert.deepEqual([demo.street, demo.postalCode, demo.city, demo.country, demo.taxId, demo.phone],
    ['1 Example Street', '1000', 'City', 'Country', 'XX123456789', '+1 555 0100']);
  assert.deepEqual(demo.bank, { name: 'Example Bank', address: '', iban: 'XX00 0000 0000 0000 0000', swift: 'EXAMPLEX' });
  assert.equal(demo.template.mark, true);
  assert.match(demo.email, /@example\.com$/);
  assert.match(demo.website, /example\.com$/);
});
