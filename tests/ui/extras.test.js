'use strict';
// The extras in the page: the background module's fingerprint and answer cache, and the page's
// AI offer, the sentence about the installed extras and the ids of their templates.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const B = require('../../ui/bgremove.js');
const E = require('../../ui/engine.js');

test('fingerprint: golden keys, a trailing partial word ignored, an offset view read as its own bytes', () => {
  const pattern = new Uint8Array(1024 * 1024 * 4);
  for (let i = 0; i < pattern.length; i++) pattern[i] = (i * 7 + (i >> 12)) & 255;
  assert.equal(B.fingerprint(new Uint8Array(0)), '0:811c9dc5:1000193');
  assert.equal(B.fingerprint(new Uint8Array([1, 2, 3, 4])), '1:54c8818c:6c09f04e');
  assert.equal(B.fingerprint(new Uint8Array([1, 2, 3, 4, 5, 6, 7])), '1:54c8818c:6c09f04e');
  assert.equal(B.fingerprint(pattern), '1048576:25735dc5:c30e3193');
  // The same bytes at an odd place of a larger buffer give the same key.
  const big = new Uint8Array(9);
  big.set([1, 2, 3, 4], 3);
  assert.equal(B.fingerprint(big.subarray(3, 7)), '1:54c8818c:6c09f04e');
  assert.notEqual(B.fingerprint(new Uint8Array([1, 2, 3, 5])), B.fingerprint(new Uint8Array([1, 2, 3, 4])));
});

test('answer: the same bytes run once, again after eight others, and a failed run is not kept', async () => {
  const runs = [];
  const run = async (rgba) => { runs.push(rgba[0]); return new Uint8Array([1, 0, 0, 0, 1, 0, 0, 0, rgba[0]]); };
  const pic = (n) => new Uint8Array([200 + n, 0, 0, 255]);
  const first = await B.answer(pic(0), run);
  assert.deepEqual(Array.from(await B.answer(pic(0), run)), Array.from(first));
  assert.deepEqual(runs, [200]);
  // A hit makes it the newest: seven others keep it, the ninth distinct picture pushes it out.
  for (let n = 1; n <= 7; n++) await B.answer(pic(n), run);
  await B.answer(pic(0), run);
  assert.equal(runs.length, 8);
  await B.answer(pic(8), run);
  await B.answer(pic(0), run);
  assert.equal(runs.length, 9, 'still kept after a hit and eight pictures in all');
  for (let n = 9; n <= 16; n++) await B.answer(pic(n), run);
  await B.answer(pic(0), run);
  assert.equal(runs.length, 18, 'run again after eight other pictures');

  let fails = 0;
  const failing = async () => { fails++; throw new Error('The AI model could not run.'); };
  const odd = new Uint8Array([9, 9, 9, 9]);
  await assert.rejects(B.answer(odd, failing), /could not run/);
  await assert.rejects(B.answer(odd, failing), /could not run/);
  assert.equal(fails, 2);
  await assert.rejects(B.answer(new Uint8Array([8, 8, 8, 8]), async () => 'no bytes'), /unexpected answer/);
  // Kept answers are copies: the caller changing theirs changes nothing kept.
  const mine = new Uint8Array([1, 0, 0, 0, 1, 0, 0, 0, 77]);
  const pic2 = new Uint8Array([7, 7, 7, 7]);
  await B.answer(pic2, async () => mine);
  mine[8] = 0;
  assert.equal((await B.answer(pic2, failing))[8], 77);
});

// The page's extras functions with the state and helpers they read.
function pageExtras(extras) {
  const S = { extras, templateProblems: [] };
  const ctx = {
    S, PLUG: {}, ACTS: new Map(), FILE_FIELDS: new Map(), bridge: () => Promise.reject(new Error('none')), LW: null,
    countText: (n, w) => E.countText(n, w), console,
  };
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'app', 'extras.js'), 'utf8'), ctx);
  return ctx;
}

const installed = (manifest, more = {}) => ({ installed: true, dir: '/x/extras', ai: true, manifest, ...more });
const BG = { model: 'model.onnx', size: 64 };

test('aiReady: nothing without the extras or the AI; the memory sentence; blocked only by enough false', () => {
  const DEFAULT = 'The AI model finds the subject and removes the rest. It runs on this computer.';
  const cases = [
    ['nothing read', null, null],
    ['not installed', { installed: false, ai: false }, null],
    ['no manifest', { installed: true, ai: true }, null],
    ['ai false', installed({ background: BG }, { ai: false }), null],
    ['no memory figures', installed({ background: BG }), { label: DEFAULT, ok: true }],
    ['enough false', installed({ background: BG }, { aiMemory: { needMb: 8192, totalMb: 6500, enough: false } }), {
      label: DEFAULT + ' While it works it needs about 8 GB of free memory.', ok: false,
      why: 'The AI background removal needs about 8 GB of memory, and this computer has 6.3 GB. The background can still be removed by its colour.',
    }],
    ['enough true', installed({ background: BG }, { aiMemory: { needMb: 1536, totalMb: 16384, enough: true } }),
      { label: DEFAULT + ' While it works it needs about 1.5 GB of free memory.', ok: true }],
    ['total unknown', installed({ background: BG }, { aiMemory: { needMb: 2048, enough: true } }),
      { label: DEFAULT + ' While it works it needs about 2 GB of free memory.', ok: true }],
    ['enough missing', installed({ background: BG }, { aiMemory: { needMb: 1024 } }),
      { label: DEFAULT + ' While it works it needs about 1 GB of free memory.', ok: true }],
    ['a label of its own', installed({ background: { ...BG, label: 'Finds people.' } }), { label: 'Finds people.', ok: true }],
  ];
  for (const [name, extras, want] of cases) {
    const got = pageExtras(extras).aiReady();
    assert.deepEqual(got === null ? null : { ...got }, want, name);
  }
});

test('extrasText: the name or "Extras", the AI part, the counts', () => {
  const cases = [
    [installed({}), 'Extras.'],
    [installed({ name: 'Full pack', background: BG, samples: ['a.png'], templates: ['t/a.zip', 't/b.zip'] }),
      'Full pack: AI background removal, 1 sample image, 2 extra templates.'],
    [installed({ background: BG, samples: ['a.png', 'b.png'] }, { ai: false }),
      'Extras: AI background removal (not for this system), 2 sample images.'],
    [installed({ name: 'Only templates', background: { size: 64 }, templates: ['x.zip'] }), 'Only templates: 1 extra template.'],
  ];
  for (const [extras, want] of cases) assert.equal(pageExtras(extras).extrasText(), want);
});

test('extras template ids: the last part of the path without ".zip" in any case', () => {
  const x = pageExtras(null);
  assert.deepEqual(['sub/Modern.ZIP', 'templates/modern.zip', 'plain', 'a/b/c.zip.zip', 'x.Zip'].map(x.extraTemplateId),
    ['extra:Modern', 'extra:modern', 'extra:plain', 'extra:c.zip', 'extra:x']);
});

test('without the bridge there are no extras and their files are under /extras/', async () => {
  const x = pageExtras({ installed: true });
  x.bridge = null;
  vm.runInContext('bridge = null', x);
  await x.loadExtras();
  assert.equal(x.S.extras, null);
  assert.equal(x.extrasBase(), '/extras/');
  assert.equal(x.extrasOn(), false);
  assert.equal((await x.loadExtraTemplates()).length, 0);
});
