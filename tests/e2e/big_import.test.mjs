// A workspace zip of 1 GB goes through the page's bridge and the import without the app's
// memory growing with it: the body travels in pieces into a file and is unpacked from there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, test } from 'node:test';

import { bigWorkspaceEntries, rebuildInPage, writeStoredZip } from './big_zip.mjs';
import { launchApp, makeAppFolder, testPage } from './harness.mjs';
import { appPid, statusMiB } from './process_memory.mjs';

const MiB = 1 << 20;

let app;
let data;

before(async () => {
  const folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-big-import-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.mkdirSync(path.join(data, 'Invoices'));
  fs.writeFileSync(path.join(data, 'Invoices', 'INV-00000.pdf'), '%PDF mine');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify({ version: 2, issuers: [], clients: [], invoices: [] }));
  app = await launchApp(folder);
  await app.navigate(testPage);
});

after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

test('a 1 GB workspace zip imports with the app staying within 512 MiB of its idle size', async () => {
  const entries = bigWorkspaceEntries(1024);
  const crcs = [];
  const size = writeStoredZip(entries, (i, bytes) => (crcs[i] = zlib.crc32(bytes)), () => {});
  assert.ok(size > 1024 * MiB);
  assert.equal(await app.runAsync(rebuildInPage, entries, crcs), size);

  const pid = appPid(app.folder);
  const idle = statusMiB(pid, 'VmRSS');
  const answer = await app.runAsync(`() => window.__LEDGERWICK__.invoke('import_workspace', window.__bigZip,
    { headers: { 'x-stamp': '2025-03-14-0931' } }).finally(() => { delete window.__bigZip; })`);
  const peak = statusMiB(pid, 'VmHWM');

  // Every PDF but the one already there, the vault and the data file.
  assert.deepEqual(answer, { backup: 'backups/before-import-2025-03-14-0931', files: entries.length - 1, people: ['Ann'] });
  assert.equal(fs.readFileSync(path.join(data, 'Invoices', 'INV-00000.pdf'), 'utf8'), '%PDF mine');
  const last = entries.at(-1);
  assert.equal(fs.statSync(path.join(data, last.name)).size, last.size);
  assert.equal(zlib.crc32(fs.readFileSync(path.join(data, last.name))), crcs.at(-1));
  assert.deepEqual(fs.readdirSync(data).filter((n) => n.startsWith('.')), []);
  assert.ok(peak - idle <= 512, `peak ${Math.round(peak)} MiB, idle ${Math.round(idle)} MiB`);
});
