'use strict';
// The page glue of the block builder that needs no browser: the version a save from the builder
// writes, and the entry page without the builder's note.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function glue() {
  const ctx = { ACTS: new Map(), console };
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'app', 'builder-page.js'), 'utf8'), ctx);
  // Constants live in the script's own scope, not on the context.
  return Object.assign(ctx, vm.runInContext('({ BUILT_NOTE, NEW_DOC })', ctx));
}

test('bumpVersion: two numbers keep the first and raise the second; anything else starts at 1.0', () => {
  const { bumpVersion } = glue();
  const cases = [
    ['1.4', '1.5'], ['1.9', '1.10'], ['0.0', '0.1'], ['12.99', '12.100'], [' 2.3 ', '2.4'],
    ['1.09', '1.10'], ['3.18446744073709551615', '3.18446744073709551616'],
    ['2', '1.0'], ['1.2.3', '1.0'], ['v1.4', '1.0'], ['1.', '1.0'], ['.4', '1.0'], ['', '1.0'],
    ['1.4-beta', '1.0'], ['one.two', '1.0'], [undefined, '1.0'], [null, '1.0'], [3, '1.0'], ['-1.4', '1.0'],
  ];
  for (const [v, want] of cases) assert.equal(bumpVersion(v), want, JSON.stringify(v));
});

test('builtCode: the builder note is taken off whatever it says; other comments and text stay', () => {
  const { builtCode, BUILT_NOTE } = glue();
  assert.ok(BUILT_NOTE.startsWith('{{! Made with the template builder. To change the layout, open it there again.'));
  assert.ok(BUILT_NOTE.endsWith('which the builder keeps. }}\n'));
  const page = '<section class="blk b-title">{{invoice.number}}</section>\n';
  const cases = [
    ['the note itself', BUILT_NOTE + page, page],
    ['other words after the opening', '{{! Made with the template builder. Old wording. }}\n' + page, page],
    ['Windows line end', '{{! Made with the template builder. }}\r\n' + page, page],
    ['no line break after it', '{{! Made with the template builder. }}' + page, page],
    ['only one line break taken', '{{! Made with the template builder. }}\n\n' + page, '\n' + page],
    ['another comment stays', '{{! Written by hand. }}\n' + page, '{{! Written by hand. }}\n' + page],
    ['not at the top', page + BUILT_NOTE, page + BUILT_NOTE],
    ['never closed', '{{! Made with the template builder. <p>x</p>', '{{! Made with the template builder. <p>x</p>'],
    ['ends at the first closing braces, as the placeholder language reads it', '{{! Made with the template builder. {{x}} y}}\n', ' y}}\n'],
    ['empty', '', ''],
    ['missing', undefined, ''],
  ];
  for (const [name, input, want] of cases) assert.equal(builtCode(input), want, name);
  assert.equal(builtCode(BUILT_NOTE + BUILT_NOTE + page), BUILT_NOTE + page, 'one note is taken off');
});

test('NEW_DOC: a new document type asks for a client and starts with one paragraph', () => {
  const { NEW_DOC } = glue();
  assert.deepEqual(JSON.parse(JSON.stringify(NEW_DOC)), {
    type: 'New document type', language: 'en', title: 'DOCUMENT', numberFormat: '',
    fields: [{ id: 'recipient', type: 'client', label: 'Recipient', required: true }],
    body: '<p>Write the standard text here.</p>',
  });
  assert.ok(Object.isFrozen(NEW_DOC) && Object.isFrozen(NEW_DOC.fields[0]));
});

test('the builder\'s actions are registered', () => {
  const { ACTS } = glue();
  for (const a of ['tpl-build', 'tpl-build-edit', 'doctype-new', 'doc-build']) assert.equal(typeof ACTS.get(a), 'function', a);
});
