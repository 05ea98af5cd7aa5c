// The command bridge in the real app, measured from the page: the round trip of a small
// JSON command (median and 99th percentile over 1,000 calls, one at a time) and the
// throughput of an 8 MiB raw body. Needs the automation build (scripts/build) and runs
// under Xvfb through WebKitWebDriver:
//   node bench/bridge_bench.mjs [calls] [uploads]
import { launchApp, testPage } from '../tests/e2e/harness.mjs';

const calls = Number(process.argv[2]) || 1000;
const uploads = Number(process.argv[3]) || 20;

const app = await launchApp();
try {
  await app.navigate(testPage);
  const figures = await app.runAsync(async (calls, uploads) => {
    const bridge = window.__LEDGERWICK__;
    const quantile = (xs, q) => {
      const s = [...xs].sort((a, b) => a - b);
      return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
    };
    // WebKit gives pages a clock in whole milliseconds. Each call therefore starts on a tick
    // edge, and its end is placed inside its tick by spinning to the next edge, counting
    // loop turns calibrated against whole ticks (sub-tick error of some microseconds).
    const now = () => performance.now();
    const nextEdge = () => { const t = now(); let u; while ((u = now()) === t); return u; };
    const turnsToEdge = () => { const t = now(); let n = 0; while (now() === t) n++; return n; };
    nextEdge();
    let turns = 0;
    for (let i = 0; i < 50; i++) { nextEdge(); turns += turnsToEdge(); }
    const turnsPerMs = turns / 50;

    // Warm up the scheme handler, the JSON paths and the JIT.
    for (let i = 0; i < 50; i++) await bridge.invoke('__test_json', { i });

    const rounds = [];
    for (let i = 0; i < calls; i++) {
      const start = nextEdge();
      await bridge.invoke('__test_json', { id: 'inv-0001', day: '2026-01-31', n: i });
      const tick = now();
      const left = turnsToEdge() / turnsPerMs;
      rounds.push(tick + Math.max(0, 1 - left) - start);
    }

    const body = new Uint8Array(8 * 1024 * 1024);
    for (let i = 0; i < body.length; i++) body[i] = (i * 31) & 255;
    await bridge.invoke('__test_raw_info', body);
    const times = [];
    for (let i = 0; i < uploads; i++) {
      const t = performance.now();
      const info = await bridge.invoke('__test_raw_info', body);
      times.push(performance.now() - t);
      if (info.length !== body.length) throw new Error(`short body: ${info.length}`);
    }
    const mib = body.length / (1024 * 1024);
    return {
      roundMedian: quantile(rounds, 0.5),
      roundP99: quantile(rounds, 0.99),
      uploadMedianMs: quantile(times, 0.5),
      uploadMiBps: mib / (quantile(times, 0.5) / 1000),
      uploadBestMiBps: mib / (Math.min(...times) / 1000),
    };
  }, calls, uploads);
  if (figures && figures.rejected) throw new Error(figures.rejected);
  console.log(`bridge round trip, small JSON command, ${calls} calls: ` +
    `median ${figures.roundMedian.toFixed(3)} ms, p99 ${figures.roundP99.toFixed(3)} ms`);
  console.log(`bridge 8 MiB raw body, ${uploads} uploads: median ${figures.uploadMedianMs.toFixed(1)} ms ` +
    `(${figures.uploadMiBps.toFixed(0)} MiB/s; best ${figures.uploadBestMiBps.toFixed(0)} MiB/s)`);
} finally {
  await app.quit();
}
