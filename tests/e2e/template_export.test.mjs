// Exporting a template from its card in the real app: the zip lands in the data folder's
// "Templates" folder under its name and version, a second export replaces it, and each
// export reveals the file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';

import { launchApp, makeAppFolder, repoRoot, waitFor } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require(path.join(repoRoot, 'ui', 'templates.js'));

let app;
let folder;

before(async () => {
  folder = makeAppFolder();
  fs.mkdirSync(path.join(folder, 'templates'), { recursive: true });
  const zip = T.pack({ files: {
    'template.json': JSON.stringify({ name: 'Blue', version: '1.2' }), 'invoice.html': '<h1>{{invoice.number}}</h1>', 'style.css': '',
  } }, fflate);
  fs.writeFileSync(path.join(folder, 'templates', 'tpl-blue.zip'), zip);
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the page to load');
});

after(async () => {
  if (app) await app.quit();
});

test('exporting twice leaves one "Templates/Blue 1.2.zip" and reveals it each time', async () => {
  await app.run(() => { go('templates'); });
  await waitFor(() => app.run(() => !!document.querySelector('[data-act="tpl-export"][data-id="tpl-blue"]')), 10000, 'the card');
  const opened = () => (fs.existsSync(app.logs.opener) ? fs.readFileSync(app.logs.opener, 'utf8') : '').split('\n').filter(Boolean);
  const before = opened().length;
  for (let i = 1; i <= 2; i++) {
    await app.run(() => { document.getElementById('toast').textContent = ''; document.querySelector('[data-act="tpl-export"][data-id="tpl-blue"]').click(); });
    await waitFor(() => app.run(() => document.getElementById('toast').textContent.startsWith('Exported')), 10000, 'the export');
    assert.equal(await app.run(() => document.getElementById('toast').textContent), 'Exported Blue 1.2.zip to the Templates folder.');
    assert.equal(opened().length, before + i);
  }
  const dir = path.join(folder, 'Templates');
  assert.deepEqual(fs.readdirSync(dir), ['Blue 1.2.zip']);
  const back = T.unpack(new Uint8Array(fs.readFileSync(path.join(dir, 'Blue 1.2.zip'))), fflate);
  assert.equal(back.meta.name, 'Blue');
  for (const line of opened().slice(before)) {
    assert.match(line, /reveal/);
    assert.ok(line.includes('Blue 1.2.zip'), line);
  }
});
