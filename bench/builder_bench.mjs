// The block builder in chromium with the "-blocks" twins: the time to open a twin (from the call
// until the canvas shows the page), the first time together with loading the builder's scripts
// (the editor library, builder.js and builder-editor.js), and the time "Save template" takes until
// the result is there. Targets: opening 1.5 s, saving 0.5 s.
//   node bench/builder_bench.mjs [rounds] [design ...]     (default 3 rounds over every twin)
import { createRequire } from 'node:module';
import path from 'node:path';
import { ROOT, startServer, launch, openPage } from '../tests/browser/harness.mjs';

const twins = createRequire(import.meta.url)(path.join(ROOT, 'scripts', 'make-twins'));
const args = process.argv.slice(2);
const rounds = Number(args[0]) || 3;
const designs = args.slice(1).length ? args.slice(1) : twins.DESIGNS;

const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => `${Math.round(x)} ms`;

// Runs in the page: resolves when the builder's canvas is ready, with the time it became so.
function whenReady() {
  return new Promise((ok) => {
    const look = () => (document.querySelector('.lwb[data-ready="true"]') ? ok(performance.now()) : setTimeout(look, 1));
    look();
  });
}

// Runs in the page: presses "Save template" and resolves with the milliseconds until the result.
function timedSave() {
  const t0 = performance.now();
  document.querySelector('.lwb [data-b="save"]').click();
  return window.__twinSaved.then((r) => { if (!r) throw new Error('nothing saved'); return performance.now() - t0; });
}

async function openTimed(page, o) {
  await page.evaluate(twins.openInPage, o);
  const ready = await page.evaluate(whenReady);
  return ready - (await page.evaluate(() => window.__twinStarted));
}

const server = await startServer();
const browser = await launch();
try {
  const cold = [], opens = [], saves = [];
  for (let r = 0; r < rounds; r++) {
    // A fresh page: the scripts are loaded, then the first twin opens.
    const page = await openPage(browser, server);
    const options = (d) => twins.openOptions(d, twins.definition(d), twins.readTwin(d).builder.project);
    const t0 = await page.evaluate(() => performance.now());
    await page.evaluate(twins.loadInPage);
    const loaded = await page.evaluate(() => performance.now());
    const first = await openTimed(page, options(designs[0]));
    cold.push(loaded - t0 + first);
    saves.push(await page.evaluate(timedSave));
    for (const d of designs.slice(1)) {
      opens.push(await openTimed(page, options(d)));
      saves.push(await page.evaluate(timedSave));
    }
    await page.context().close();
  }
  const open = opens.length ? median(opens) : median(cold);
  const save = median(saves);
  console.log(`builder: ${designs.length} twin(s), ${rounds} round(s)`);
  console.log(`  first open with the builder's scripts loading: median ${ms(median(cold))} (max ${ms(Math.max(...cold))})`);
  console.log(`  open a twin, scripts loaded: median ${ms(open)}, max ${ms(Math.max(...(opens.length ? opens : cold)))} (target 1500 ms) ${Math.max(median(cold), open) <= 1500 ? 'OK' : 'OVER'}`);
  console.log(`  save: median ${ms(save)}, max ${ms(Math.max(...saves))} (target 500 ms) ${save <= 500 ? 'OK' : 'OVER'}`);
} finally {
  await browser.close();
  await server.close();
}
