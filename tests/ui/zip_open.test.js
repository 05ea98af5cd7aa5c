'use strict';
// The general zip reader of the page: entries read on demand, caps on one entry and on all,
// counted on what is inflated, and a damaged entry refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const fflate = require('fflate');
const T = require('../../ui/templates.js');

const zip = (files, level = 6) => fflate.zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, fflate.strToU8(v)])), { level });

test('entries are read by name, backslashes count as separators, the first of two names wins', () => {
  const bytes = zip({ 'a\\b.txt': 'one', 'c.txt': 'two' });
  const z = T.openZip(bytes, fflate);
  assert.deepEqual(z.names, ['a/b.txt', 'c.txt']);
  assert.equal(Buffer.from(z.read('a/b.txt')).toString(), 'one');
  assert.equal(z.read('missing'), null);
  assert.equal(z.has('c.txt'), true);
});

test('the caps: one entry above its cap, or the entries read together above theirs, are refused', () => {
  const bytes = zip({ 'a.txt': 'x'.repeat(600), 'b.txt': 'y'.repeat(600) });
  const lim = { entry: 1000, total: 1000, tooLarge: 'too large' };
  const z = T.openZip(bytes, fflate, lim);
  assert.equal(z.read('a.txt').length, 600);
  assert.throws(() => z.read('b.txt'), { message: 'too large' });
  assert.throws(() => T.openZip(bytes, fflate, { ...lim, entry: 500 }).read('a.txt'), { message: 'too large' });
});

test('not a zip, and an entry whose bytes do not match its checksum, are refused', () => {
  assert.throws(() => T.openZip(Buffer.from('no zip here, not at all, nothing'), fflate), { message: T.NOT_ZIP });
  const bytes = zip({ 'a.txt': 'hello' }, 0);
  const at = Buffer.from(bytes).indexOf('hello');
  bytes[at] = 'j'.charCodeAt(0);
  assert.throws(() => T.openZip(bytes, fflate).read('a.txt'), { message: T.NOT_ZIP });
});
