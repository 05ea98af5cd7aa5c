'use strict';
// The template store's caps, judged from a zip's directory before anything is unpacked: what
// the save and the import of a readable copy refuse, with the store's sentences.
const test = require('node:test');
const assert = require('node:assert/strict');
const fflate = require('fflate');
const T = require('../../ui/templates.js');

const MiB = 1048576;
const template = (extra = {}) => fflate.zipSync({
  'template.json': fflate.strToU8(JSON.stringify({ name: 'Offer', entry: 'invoice.html' })),
  'invoice.html': fflate.strToU8('<p>{{invoice.number}}</p>'),
  ...extra,
});

test('the store takes a template within its caps and refuses the rest by its sentences, reading only the directory', () => {
  const many = {};
  for (let i = 0; i < 5000; i++) many['assets/' + i + '.txt'] = new Uint8Array(0);
  // Two files of 26 MiB each: small packed, 52 MiB unpacked, past the 50 MiB a template holds.
  const slow = template({ 'assets/a.bin': new Uint8Array(26 * MiB), 'assets/b.bin': new Uint8Array(26 * MiB) });
  assert.ok(slow.length < MiB, 'the slow template is small as a file');
  const rows = [
    ['a plain template', template(), ''],
    ['files up to 50 MiB unpacked', template({ 'assets/a.bin': new Uint8Array(50 * MiB - 4096) }), ''],
    ['52 MiB unpacked', slow, 'The files in the zip are too large once unpacked.'],
    ['5,002 entries', template(many), 'The zip holds too many files to be a template.'],
    ['a zip larger than 50 MiB', new Uint8Array(52428801), 'The template is larger than 50 MB.'],
    ['only its size, over the cap', 52428801, 'The template is larger than 50 MB.'],
    ['only its size, at the cap', 52428800, ''],
    ['no zip at all', new TextEncoder().encode('not a zip, just text'), 'This is not a readable zip file.'],
  ];
  for (const [what, bytes, want] of rows) assert.equal(T.storeProblem(bytes), want, what);
});

test('a zip that declares less than it holds passes the directory check but never unpacks past it', () => {
  const z = template({ 'assets/a.bin': new Uint8Array(3 * MiB) });
  // Rewrite the declared size of assets/a.bin in the central directory to 1 KiB.
  const buf = Uint8Array.from(z);
  const view = new DataView(buf.buffer);
  for (let p = 0; p + 46 <= buf.length; p++) {
    if (view.getUint32(p, true) !== 0x02014b50) continue;
    const nl = view.getUint16(p + 28, true);
    if (new TextDecoder().decode(buf.subarray(p + 46, p + 46 + nl)) === 'assets/a.bin') view.setUint32(p + 24, 1024, true);
  }
  assert.equal(T.storeProblem(buf), '');
  assert.deepEqual(T.unpack(buf, fflate).errors, ['This is not a readable zip file.']);
});
