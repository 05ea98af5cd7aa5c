// Comparing every built-in invoice design in the studio of the real web view (the automation
// build under Xvfb): the time from drawing the compare screen until every card is drawn, against
// the sum of each design's single warm render of the same invoice and issuer (all designs drawn
// once before, then each once more in the list's order, off screen). Target: at most 1.2 times
// that sum. Also printed: the sum when each design is drawn right after itself.
// Usage: node bench/studio_compare_bench.mjs [runs]   (needs scripts/build first)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2]) || 5;

const folder = makeAppFolder();
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bench-'));
fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify({
  version: 2, issuers: [{ id: 's', name: 'Harbour & Pine', template: { id: 'builtin:classic', accent: '#0F766E' } }],
  clients: [], invoices: [], documents: [], persons: [], languages: [],
}));

const app = await launchApp(folder);
try {
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
  await app.run(() => { openStudio('builtin:classic', 'preview', { issuerId: 's', compare: true }); });
  // The two measures, kept in the page; each turn runs as a script of its own.
  await app.run(() => {
    const list = pvList();
    // Each design alone, warm (every design was drawn before), in the list's order, without the
    // cache and without touching the screen: the rendering work the compare screen has to do.
    const singles = async () => {
      let sum = 0;
      clearRenderCache();
      for (const t of list) {
        const iss = pvIssuer(t);
        const inv = editorSample(t, iss);
        const t0 = performance.now();
        await renderInvoice(inv, iss, pvShown(t));
        sum += performance.now() - t0;
      }
      return sum;
    };
    // The same design drawn twice in a row, only the second timed: the hottest a render gets.
    const hot = async () => {
      let sum = 0;
      for (const t of list) {
        const iss = pvIssuer(t);
        const inv = editorSample(t, iss);
        clearRenderCache();
        await renderInvoice(inv, iss, pvShown(t));
        clearRenderCache();
        const t0 = performance.now();
        await renderInvoice(inv, iss, pvShown(t));
        sum += performance.now() - t0;
      }
      return sum;
    };
    // The compare screen, drawn afresh with an empty cache, until every card says how it went.
    const drawn = () => list.every((_, i) => { const el = document.getElementById(`pvc-info-${i}`); return el && el.textContent !== ''; });
    const compare = async () => {
      clearRenderCache();
      const t0 = performance.now();
      render();
      while (!drawn()) await new Promise((ok) => setTimeout(ok, 2));
      return performance.now() - t0;
    };
    window.__bench = { n: list.length, turn: async () => ({ hot: await hot(), single: await singles(), compare: await compare() }) };
  });
  const turn = async () => {
    const t = await app.runAsync(() => window.__bench.turn());
    if (t && t.rejected) throw new Error(t.rejected);
    return t;
  };
  await turn(); // warm-up
  // Measured in turns, so a busy machine weighs on both alike; the ratio is taken per turn.
  const turns = [];
  for (let k = 0; k < runs; k++) turns.push(await turn());
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const compare = turns.map((t) => t.compare);
  const r = { n: await app.run(() => window.__bench.n), hot: median(turns.map((t) => t.hot)), single: median(turns.map((t) => t.single)), compare: median(compare),
    ratio: median(turns.map((t) => t.compare / t.single)), min: Math.min(...compare), max: Math.max(...compare) };
  console.log(`compare ${r.n} built-in invoice designs, ${runs} runs: median ${r.compare.toFixed(0)} ms ` +
    `(min ${r.min.toFixed(0)}, max ${r.max.toFixed(0)}); sum of single warm renders ${r.single.toFixed(0)} ms; ` +
    `median ratio per turn ${r.ratio.toFixed(2)} (target <= 1.2); each design rendered twice in a row, the second timed: ${r.hot.toFixed(0)} ms`);
} finally {
  await app.quit();
  fs.rmSync(data, { recursive: true, force: true });
}
