// The extras package in the real app: installed through the bridge, then served on the
// extras:// scheme to the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { zipSync, strToU8 } from 'fflate';

import { launchApp, makeAppFolder } from './harness.mjs';
import { meanOfChannelsModel, runtime } from './extras_fixture.mjs';

let app;
let folder;

before(async () => {
  folder = makeAppFolder();
  app = await launchApp(folder);
});

after(async () => {
  if (app) await app.quit();
});

const manifest = JSON.stringify({
  format: 'ledgerwick-extras',
  name: 'E2E pack',
  background: {
    model: 'model.onnx', native: { 'linux-x64': 'lib/libonnxruntime.so.1' }, memoryMb: 1, size: 64,
    mean: [0, 0, 0], std: [1, 1, 1], activation: 'none',
  },
  samples: ['samples/dot.png'],
});

describe('extras', () => {
  test('nothing is installed at first and nothing is served', async () => {
    const status = await app.invoke('extras_status', {});
    assert.deepEqual(status.value, { ai: false, dir: path.join(folder, 'extras'), installed: false });
    const fetched = await app.runAsync(async () => {
      const res = await fetch('extras://localhost/extras.json');
      return [res.status, await res.text()];
    });
    assert.deepEqual(fetched, [404, 'Not in the extras.']);
  });

  test('a package installed through the bridge shows in the status and is served', async () => {
    const zip = zipSync({
      'pack/extras.json': strToU8(manifest),
      'pack/samples/dot.png': new Uint8Array([137, 80, 78, 71]),
      'pack/model.onnx': meanOfChannelsModel(),
      'elsewhere.txt': strToU8('left out'),
    });
    const installed = await app.invoke('extras_install', { __bytes: Array.from(zip) });
    assert.ok(installed.value, JSON.stringify(installed));
    assert.equal(installed.value.installed, true);
    assert.equal(installed.value.ai, true);
    assert.equal(installed.value.aiMemory.needMb, 1);
    assert.equal(installed.value.manifest.name, 'E2E pack');

    const status = await app.invoke('extras_status', {});
    // Free memory moves between two calls; everything else is the same answer.
    delete status.value.aiMemory.freeMb;
    delete installed.value.aiMemory.freeMb;
    assert.deepEqual(status.value, installed.value);
    assert.equal(fs.readFileSync(path.join(folder, 'extras', 'extras.json'), 'utf8'), manifest);
    assert.ok(!fs.existsSync(path.join(folder, 'extras', 'elsewhere.txt')));

    // A cross-origin read: it succeeds only because the scheme allows any origin.
    const fetched = await app.runAsync(async () => {
      const res = await fetch('extras://localhost/extras.json');
      const png = await fetch('extras://localhost/samples/dot.png');
      const outside = await fetch('extras://localhost/%2e%2e/extras/extras.json');
      return {
        status: res.status,
        type: res.headers.get('content-type'),
        text: await res.text(),
        png: [png.status, png.headers.get('content-type'), Array.from(new Uint8Array(await png.arrayBuffer()))],
        outside: outside.status,
      };
    });
    assert.deepEqual(fetched, {
      status: 200,
      type: 'application/json',
      text: manifest,
      png: [200, 'image/png', [137, 80, 78, 71]],
      outside: 404,
    });
  });

  test('a file of several MiB is served in chunks, byte for byte', async () => {
    // Past the size read whole, the file goes to WebKit as an open stream.
    const big = new Uint8Array(5 * 1024 * 1024 + 7);
    for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 12)) & 0xff;
    fs.writeFileSync(path.join(folder, 'extras', 'samples', 'big.bin'), big);
    const got = await app.runAsync(async () => {
      const res = await fetch('extras://localhost/samples/big.bin');
      const b = new Uint8Array(await res.arrayBuffer());
      let sum = 0;
      for (let i = 0; i < b.length; i++) sum = (sum * 31 + b[i]) >>> 0;
      return { status: res.status, type: res.headers.get('content-type'), length: b.length, sum };
    });
    let sum = 0;
    for (let i = 0; i < big.length; i++) sum = (sum * 31 + big[i]) >>> 0;
    assert.deepEqual(got, { status: 200, type: 'application/octet-stream', length: big.length, sum });
  });

  test('the AI mask of the installed extras comes from a child on the real runtime', async () => {
    // The runtime is large: the test links it into the installed package instead of zipping it.
    fs.mkdirSync(path.join(folder, 'extras', 'lib'));
    fs.symlinkSync(runtime, path.join(folder, 'extras', 'lib', 'libonnxruntime.so.1'));
    const picture = new Array(64 * 64 * 4);
    for (let p = 0; p < 64 * 64; p++) {
      const white = p % 64 < 32;  // left half white, right half black
      picture.fill(white ? 255 : 0, p * 4, p * 4 + 3);
      picture[p * 4 + 3] = 255;
    }
    const answer = await app.invoke('ai_mask', { __bytes: picture });
    assert.ok(answer.value, JSON.stringify(answer));
    const bytes = answer.value.bytes;
    assert.equal(bytes.length, 8 + 64 * 64);
    assert.deepEqual(bytes.slice(0, 8), [64, 0, 0, 0, 64, 0, 0, 0]);
    const row = bytes.slice(8, 8 + 64);
    assert.deepEqual(row, [...new Array(32).fill(255), ...new Array(32).fill(0)]);

    assert.deepEqual(await app.invoke('ai_mask', { __bytes: [1, 2, 3] }), {
      rejected: 'The picture for the AI model must be 64 \u00d7 64 pixels.',
    });
  });

  test('a zip that is not a package is refused with its sentence', async () => {
    const zip = zipSync({ 'readme.txt': strToU8('hello') });
    assert.deepEqual(await app.invoke('extras_install', { __bytes: Array.from(zip) }), {
      rejected: 'This zip has no extras.json: it is not a Ledgerwick extras package.',
    });
    assert.deepEqual(await app.invoke('extras_install', { __bytes: [1, 2, 3] }), {
      rejected: 'This file is not a zip.',
    });
  });
});
