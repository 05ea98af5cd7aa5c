// The extras package in the real app: installed through the bridge, then served on the
// extras:// scheme to the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { zipSync, strToU8 } from 'fflate';

import { launchApp, makeAppFolder } from './harness.mjs';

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
  background: { model: 'model.onnx', native: { 'linux-x64': 'libonnxruntime.so.1' }, memoryMb: 1 },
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
