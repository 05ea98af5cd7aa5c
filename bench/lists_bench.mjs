// The lists of a firm with a few years of invoices, in the real web view: opening the Invoices
// page, typing in its search, clearing it, a status filter, Mark paid, and opening the Clients
// and Documents pages, at 500 and at 5,000 invoices (500 clients, a document per five invoices),
// with the ratio between the two. Each figure is a median over the runs (see measure below).
// Needs the automation build (scripts/build) and runs under Xvfb through WebKitWebDriver:
//   node bench/lists_bench.mjs [runs]        (default 9 runs per figure)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';
import { workspace } from '../tests/browser/lists_fixture.mjs';

const runs = Number(process.argv[2]) || 9;
const SIZES = [500, 5000];

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

// Runs in the page: each step's times in ms over `n` runs, as [work, frame]: `work` is the
// handler with the style and layout it causes (read back at once), `frame` runs on until the
// frame after the event has been drawn (an animation frame, then the task after it). Between
// steps the page rests for a few frames. `floor` is a one-word change of the heading measured
// the same way: what any change costs this web view on this machine.
async function measure(n) {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const settle = async () => {
    await new Promise((ok) => setTimeout(ok, 30));
    for (let i = 0; i < 3; i++) await new Promise((ok) => requestAnimationFrame(ok));
  };
  const time = async (act, until) => {
    await settle();
    const t0 = performance.now();
    act();
    if (until) { while (!until()) await new Promise((ok) => setTimeout(ok, 0)); }
    document.body.getBoundingClientRect();
    const work = performance.now() - t0;
    await frame();
    return [work, performance.now() - t0];
  };
  const typeIn = (id, value) => {
    const el = document.getElementById(id);
    el.focus();
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const out = { floor: [], open: [], type: [], clear: [], filter: [], paid: [], paidSaved: [], clients: [], documents: [] };
  for (let r = 0; r < n; r++) {
    go('languages');
    out.open.push(await time(() => go('invoices')));
    out.floor.push(await time(() => { document.querySelector('#app h1').textContent = `Invoices ${r}`; }));
    // Typing "Client 04" one key at a time; each key is one figure.
    const word = 'Client 04';
    for (let i = 1; i <= word.length; i += 2) out.type.push(await time(() => typeIn('search', word.slice(0, i))));
    out.clear.push(await time(() => typeIn('search', '')));
    out.filter.push(await time(() => document.querySelector('[data-act="filter"][data-v="paid"]').click()));
    out.filter.push(await time(() => document.querySelector('[data-act="filter"][data-v="all"]').click()));
    // Mark paid on the first row that offers it: until the row shows it paid, then until saved.
    const btn = document.querySelector('#app [data-act="paid"]');
    const id = btn.dataset.id;
    const toast = document.getElementById('toast');
    toast.textContent = '';
    const t0 = performance.now();
    out.paid.push(await time(() => btn.click(), () => {
      const row = document.querySelector(`#app tr[data-id="${CSS.escape(id)}"]`);
      return !row || row.querySelector('.st-paid');
    }));
    while (!/marked as paid/.test(toast.textContent)) await new Promise((ok) => setTimeout(ok, 5));
    out.paidSaved.push([performance.now() - t0, performance.now() - t0]);
    go('languages');
    out.clients.push(await time(() => go('clients')));
    go('languages');
    out.documents.push(await time(() => go('documents')));
  }
  go('invoices');
  return out;
}

const results = new Map();
for (const count of SIZES) {
  const folder = makeAppFolder('ledgerwick-bench-');
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bench-lists-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(workspace({ invoices: count, clients: 500, documents: count / 5 }), null, 2));
  const app = await launchApp(folder);
  try {
    await app.command('POST', '/timeouts', { script: 900000 });
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 60000, 'the page to load');
    await app.run(() => { document.documentElement.setAttribute('data-theme', 'light'); });
    const r = await app.runAsync(measure, runs);
    if (r && r.rejected) throw new Error(r.rejected);
    results.set(count, r);
  } finally {
    await app.quit();
    fs.rmSync(data, { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const LABELS = [['floor', 'floor: one word changed'], ['open', 'open the Invoices page'], ['type', 'type a letter in search'],
  ['clear', 'clear the search'], ['filter', 'a status filter'], ['paid', 'Mark paid, row redrawn'],
  ['paidSaved', 'Mark paid, saved'], ['clients', 'open the Clients page'], ['documents', 'open the Documents page']];
const fmt = (x) => `${Math.round(x)} ms`;
console.log(`lists in the real web view, medians of ${runs} runs; 500 clients, a document per five invoices.`);
console.log('work = the handler with its style and layout; frame = until the next frame is drawn (target 100 ms at 5,000)');
console.log(`  ${''.padEnd(26)}${SIZES.map((n) => `${n} invoices: work   frame`.padStart(28)).join('')}   ratio (frame)`);
for (const [key, label] of LABELS) {
  const m = SIZES.map((n) => [0, 1].map((k) => median(results.get(n)[key].map((x) => x[k]))));
  const cells = m.map(([w, f]) => (key === 'paidSaved' ? `${''.padStart(9)}${fmt(f).padStart(8)}` : `${fmt(w).padStart(9)}${fmt(f).padStart(8)}`).padStart(28));
  console.log(`  ${label.padEnd(26)}${cells.join('')}   ${(m[1][1] / m[0][1]).toFixed(2)}x`);
}
