// Start-up of the real app: from the process's start to the first painted shell, over ten
// starts, each from a fresh copy with an empty temporary data folder. Needs the automation
// build (scripts/build) and runs under Xvfb through WebKitWebDriver:
//   node bench/page_start_bench.mjs [starts]
// Times come from the kernel's start time of the app process (/proc, 10 ms ticks) and the
// page's own clock (navigation start, first contentful paint, the workspace loaded).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';

const starts = Number(process.argv[2]) || 10;
const TICKS = 100; // USER_HZ: /proc counts process start times in hundredths of a second

// The wall-clock time (ms) at which the process running `exe` started.
function processStart(exe) {
  for (const pid of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    let link;
    try { link = fs.readlinkSync(`/proc/${pid}/exe`); } catch { continue; }
    if (link !== exe) continue;
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const startedAfterBoot = Number(fields[19]) / TICKS;
    const uptime = parseFloat(fs.readFileSync('/proc/uptime', 'utf8'));
    return Date.now() - (uptime - startedAfterBoot) * 1000;
  }
  throw new Error(`no running process for ${exe}`);
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

const rows = [];
for (let i = 0; i < starts; i++) {
  const folder = makeAppFolder('ledgerwick-bench-');
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bench-data-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const app = await launchApp(folder);
  try {
    const born = processStart(path.join(folder, 'ledgerwick-automation'));
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded
      && performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')), 20000, 'the first paint');
    const t = await app.run(() => ({
      origin: performance.timeOrigin,
      fcp: performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint').startTime,
      loaded: (performance.getEntriesByName('ledgerwick-loaded')[0] || {}).startTime ?? NaN,
    }));
    rows.push({ navigation: t.origin - born, paint: t.origin + t.fcp - born, loaded: t.origin + t.loaded - born });
  } finally {
    await app.quit();
    fs.rmSync(folder, { recursive: true, force: true });
    fs.rmSync(data, { recursive: true, force: true });
  }
}

const fmt = (x) => `${Math.round(x)} ms`;
console.log(`page start-up over ${rows.length} starts (process start = 0, ±10 ms):`);
for (const key of ['navigation', 'paint', 'loaded']) {
  const xs = rows.map((r) => r[key]);
  const label = { navigation: 'page navigation starts', paint: 'first painted shell', loaded: 'workspace loaded and drawn' }[key];
  console.log(`  ${label.padEnd(28)} median ${fmt(median(xs))}  min ${fmt(Math.min(...xs))}  max ${fmt(Math.max(...xs))}`);
}
