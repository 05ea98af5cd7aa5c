// The block builder in the real app: Build from blocks, saved through the template store into
// the data folder; opened again with Edit in builder (no changed-files question) and saved as
// the next version under the same id.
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
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the page to load');
});

after(async () => {
  if (app) await app.quit();
});

const toast = () => app.run(() => document.getElementById('toast').textContent);
const ready = () => waitFor(() => app.run(() => !!document.querySelector('.lwb[data-ready="true"]')), 30000, 'the builder');
const save = () => app.run(() => { document.getElementById('toast').textContent = ''; document.querySelector('.lwb [data-b="save"]').click(); });
const stored = (id) => T.unpack(new Uint8Array(fs.readFileSync(path.join(folder, 'templates', id + '.zip'))), fflate);

test('a template built from blocks is stored, opens again without a question and saves as its next version', async () => {
  await app.run(() => { go('templates'); });
  await waitFor(() => app.run(() => !!document.querySelector('[data-act="tpl-build"]')), 10000, 'the page');
  await app.run(() => { document.querySelector('[data-act="tpl-build"]').click(); });
  await ready();
  await save();
  await waitFor(async () => (await toast()).startsWith('Saved'), 15000, 'the save');
  assert.equal(await toast(), 'Saved New template. Pick it for an issuer with Use for \u2026, or customise it.');
  const id = await app.run(() => S.pv.id);
  assert.match(id, /^tpl-[a-z0-9]+$/);
  const first = stored(id);
  assert.deepEqual(first.errors, []);
  assert.deepEqual([first.meta.name, first.meta.version, first.meta.description, first.meta.entry], ['New template', '1.0', 'Made with the template builder.', 'invoice.html']);
  const built = JSON.parse(first.files['builder.json']);
  assert.ok(built.project, 'the project is stored');
  assert.ok(first.files['invoice.html'].startsWith('{{! Made with the template builder.'));
  assert.ok(first.files['invoice.html'].endsWith(built.html));
  assert.equal(first.files['style.css'], built.css);
  // The studio draws it with the app's own layout engine.
  await waitFor(() => app.run(() => /page/.test(document.getElementById('pv-status')?.textContent || '')), 20000, 'the drawn pages');

  await app.run(() => { S.tkind = 'blocks'; go('templates'); });
  await waitFor(() => app.run((tid) => !!document.querySelector(`[data-act="tpl-build-edit"][data-id="${tid}"]`), id), 10000, 'its card');
  await app.run((tid) => { document.querySelector(`[data-act="tpl-build-edit"][data-id="${tid}"]`).click(); }, id);
  await ready();
  assert.equal(await app.run(() => document.getElementById('dlg').open), false, 'no changed-files question');
  await save();
  await waitFor(async () => (await toast()).startsWith('Saved'), 15000, 'the second save');
  const second = stored(id);
  assert.equal(second.meta.version, '1.1');
  assert.equal(second.files['invoice.html'], first.files['invoice.html'], 'saved unchanged, the page is the same');
  assert.equal(second.files['style.css'], first.files['style.css']);
  assert.equal(await app.run(() => S.templates.filter((t) => !t.builtin).length), 1);
});
