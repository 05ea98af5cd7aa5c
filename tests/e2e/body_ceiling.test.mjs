// A huge body is refused by the bridge before it is held: the app's memory stays flat.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchApp } from './harness.mjs';
import { appPid, statusMiB } from './process_memory.mjs';

let app;

before(async () => {
  app = await launchApp();
});

after(async () => {
  if (app) await app.quit();
});

// Resident memory now and at its peak, in MiB.
const memory = (pid) => ({ now: statusMiB(pid, 'VmRSS'), peak: statusMiB(pid, 'VmHWM') });

test('a 1 GiB body to save_template is refused while the app stays within 300 MiB more', async () => {
  const pid = appPid(app.folder);
  const before = memory(pid);
  const answer = await app.runAsync(async () => {
    const body = new Uint8Array(1 << 30);
    body[0] = 0x50; // "PK"
    body[1] = 0x4b;
    try {
      await window.__LEDGERWICK__.invoke('save_template', body, {
        headers: { 'x-template-id': 'huge', 'x-day': '2024-05-06' },
      });
      return 'saved';
    } catch (e) {
      return String(e);
    }
  });
  const afterwards = memory(pid);
  assert.equal(answer, 'The template is larger than 50 MB.');
  assert.ok(afterwards.peak - before.now < 300,
    `resident memory went from ${before.now.toFixed(0)} MiB to a peak of ${afterwards.peak.toFixed(0)} MiB`);
  // Still answering, and nothing was stored.
  assert.deepEqual(await app.invoke('list_templates'), { value: [] });
});
