// The import of a large workspace zip in the real app, side by side with `unzip` + `sync` of
// the same zip, the two sides taking turns; prints each round, the medians, their ratio and
// the peak memory of both. Needs the automation build and runs under Xvfb through
// WebKitWebDriver:
//   node bench/import_bench.mjs [MiB of the zip, default 1024] [rounds, default 5] [binary]
// The zip (stored entries of incompressible bytes, like PDFs) is written to a folder in the
// system's temporary folder and removed at the end. The app's time runs from the page's call
// to its answer (the zip's bytes already in the page, as after the user picked the file);
// its memory is the peak resident size of the app's process (VmHWM, reset before each
// import) above its size just before. `binary` runs another build of the app (a copy of
// an earlier one, to compare).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { bigWorkspaceEntries, rebuildInPage, writeBigZipFile } from '../tests/e2e/big_zip.mjs';
import { launchApp, makeAppFolder, testPage } from '../tests/e2e/harness.mjs';
import { appPid, statusMiB } from '../tests/e2e/process_memory.mjs';

const mib = Number(process.argv[2]) || 1024;
const rounds = Number(process.argv[3]) || 5;
const binary = process.argv[4];

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

const free = Number(execFileSync('df', ['--output=avail', '-B1M', os.tmpdir()], { encoding: 'utf8' }).split('\n')[1]);
if (free < mib * 4) {
  console.error(`needs ${mib * 4} MiB free in ${os.tmpdir()}, has ${free} MiB`);
  process.exit(1);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-import-bench-'));
const zip = path.join(scratch, 'workspace.zip');
const data = path.join(scratch, 'data');
const unzipped = path.join(scratch, 'unzipped');
let app;
try {
  const entries = bigWorkspaceEntries(mib);
  const crcs = writeBigZipFile(zip, entries);
  const zipMiB = fs.statSync(zip).size / (1 << 20);

  const folder = makeAppFolder('ledgerwick-bench-');
  if (binary) fs.copyFileSync(binary, path.join(folder, 'ledgerwick-automation'));
  fs.mkdirSync(data);
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  app = await launchApp(folder);
  await app.navigate(testPage);
  await app.runAsync(rebuildInPage, entries, crcs);
  const pid = appPid(folder);

  const emptied = (dir) => { fs.rmSync(dir, { recursive: true, force: true }); fs.mkdirSync(dir); };
  const sides = {
    async app() {
      emptied(data);
      execFileSync('sync');
      const before = statusMiB(pid, 'VmRSS');
      fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');  // the peak starts again from now
      const answer = await app.runAsync(`async () => {
        const t = performance.now();
        const res = await window.__LEDGERWICK__.invoke('import_workspace', window.__bigZip, { headers: { 'x-stamp': '1' } });
        return { ms: performance.now() - t, files: res.files };
      }`);
      if (!answer || answer.files !== entries.length) throw new Error(`import failed: ${JSON.stringify(answer)}`);
      return { ms: answer.ms, peak: statusMiB(pid, 'VmHWM') - before, base: before };
    },
    unzip() {
      emptied(unzipped);
      execFileSync('sync');
      const t = process.hrtime.bigint();
      const run = spawnSync('/usr/bin/time', ['-v', 'unzip', '-q', zip, '-d', unzipped], { encoding: 'utf8' });
      execFileSync('sync');
      const ms = Number(process.hrtime.bigint() - t) / 1e6;
      if (run.status !== 0) throw new Error(run.stderr);
      const kb = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(run.stderr)[1]);
      return { ms, peak: kb / 1024 };
    },
  };

  const rows = [];
  console.log(`import of a ${Math.round(zipMiB)} MiB zip (${entries.length} entries), ${rounds} rounds, sides alternating:`);
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? ['app', 'unzip'] : ['unzip', 'app'];
    const row = {};
    for (const side of order) row[side] = await sides[side]();
    rows.push(row);
    console.log(`  round ${round + 1}: app ${Math.round(row.app.ms)} ms (peak +${Math.round(row.app.peak)} MiB over ${Math.round(row.app.base)} MiB), `
      + `unzip + sync ${Math.round(row.unzip.ms)} ms (peak ${Math.round(row.unzip.peak)} MiB)  ratio ${(row.app.ms / row.unzip.ms).toFixed(2)}`);
  }
  const appMs = median(rows.map((r) => r.app.ms));
  const unzipMs = median(rows.map((r) => r.unzip.ms));
  console.log(`median: app ${Math.round(appMs)} ms, unzip + sync ${Math.round(unzipMs)} ms, ratio ${(appMs / unzipMs).toFixed(2)}`);
  console.log(`peak memory: app +${Math.round(median(rows.map((r) => r.app.peak)))} MiB above its size before the import (max +${Math.round(Math.max(...rows.map((r) => r.app.peak)))}), `
    + `unzip ${Math.round(median(rows.map((r) => r.unzip.peak)))} MiB`);
} finally {
  if (app) await app.quit();
  fs.rmSync(scratch, { recursive: true, force: true });
}
