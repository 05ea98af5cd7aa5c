// The real app's resident size over ten exports in a row: a plain data folder of 5,000
// invoices and 300 invoice PDFs, exported whole (PDFs and backups included) through the
// page's bridge as the Export dialog does. Needs the automation build and runs under Xvfb
// through WebKitWebDriver:
//   node bench/export_memory_bench.mjs [exports, default 10] [binary]
// Prints the app process's resident size (VmRSS) before the first export and after each,
// and how far the size after the last lies from the size after the first. `binary` runs
// another build of the app (a copy of an earlier one, to compare).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';
import { appPid, statusMiB } from '../tests/e2e/process_memory.mjs';
import { writeWorkspace } from './workspace_fixture.mjs';

const exports = Number(process.argv[2]) || 10;
const binary = process.argv[3];

const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-export-bench-'));
let app;
try {
  writeWorkspace(data, { count: 5000, pdfs: 300 });
  const folder = makeAppFolder('ledgerwick-bench-');
  if (binary) fs.copyFileSync(binary, path.join(folder, 'ledgerwick-automation'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the workspace to load');
  const pid = appPid(folder);
  // What the app holds once settled: the reading is taken after a pause.
  const settled = async () => { await sleep(1000); return statusMiB(pid, 'VmRSS'); };

  const sizes = [await settled()];
  const times = [];
  for (let i = 0; i < exports; i++) {
    const answer = await app.runAsync(`async (i) => {
      const t = performance.now();
      const name = await window.__LEDGERWICK__.invoke('export_data', { kind: 'workspace', pdfs: true, backups: true, stamp: '2025-03-14 09:' + String(i).padStart(2, '0') });
      return { name, ms: performance.now() - t };
    }`, i);
    if (!answer || typeof answer.name !== 'string') throw new Error(`export failed: ${JSON.stringify(answer)}`);
    times.push(answer.ms);
    sizes.push(await settled());
  }
  const zip = fs.readdirSync(path.join(data, 'Exports'))[0];
  console.log(`ten exports of 5,000 invoices and 300 PDFs (${Math.round(fs.statSync(path.join(data, 'Exports', zip)).size / 1048576)} MiB zip each):`);
  console.log(`  resident size before: ${Math.round(sizes[0])} MiB`);
  sizes.slice(1).forEach((s, i) => console.log(`  after export ${String(i + 1).padStart(2)}: ${Math.round(s)} MiB (${Math.round(times[i])} ms)`));
  console.log(`after the last export minus after the first: ${(sizes.at(-1) - sizes[1]).toFixed(1)} MiB; `
    + `per export after the first: ${((sizes.at(-1) - sizes[1]) / Math.max(1, exports - 1)).toFixed(1)} MiB`);
} finally {
  if (app) await app.quit();
  fs.rmSync(data, { recursive: true, force: true });
}
