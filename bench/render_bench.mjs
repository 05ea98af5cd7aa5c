// Warm render times of the layout engine in the real web view (the automation build under Xvfb):
// a one-page invoice and a 60-line invoice, rendered repeatedly with the same template object.
// Usage: node bench/render_bench.mjs [runs]   (needs scripts/build first)
import { launchApp, makeAppFolder } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2]) || 20;

const INVOICE = `<div data-page="header"><b>{{issuer.name}}</b> invoice {{invoice.number}}</div>
<table class="t"><thead><tr><th>Description</th><th>Qty</th><th>Rate</th><th>Amount</th></tr></thead>
<tbody>{{#each items}}<tr><td>{{desc}}</td><td>{{qtyText}}</td><td>{{rateText}}</td><td>{{amountText}}</td></tr>{{/each}}</tbody></table>
<p>{{totals.totalText}}</p><div data-page="footer">Page <span data-page-number></span> of <span data-page-count></span></div>`;
const CSS = '.t{width:100%;border-collapse:collapse}th,td{padding:6px;border-bottom:1px solid #D3DEEC;text-align:left}th{background:#EDF5FE}';

const app = await launchApp(makeAppFolder());
try {
  for (const lines of [3, 60]) {
    const r = await app.runAsync(async (html, css, lines, runs) => {
      const T = InvoiceTemplates;
      const tpl = { id: 'tpl-bench', builtin: false, meta: T.normMeta({ name: 'Bench' }),
        files: Object.assign(Object.create(null), { 'invoice.html': html, 'style.css': css }), stamp: '1' };
      const inv = { number: '2026-001', date: '2026-03-01', language: 'en', currency: 'EUR', client: { name: 'Client Ltd' },
        items: Array.from({ length: lines }, (_, i) => ({ desc: 'Consulting work, line ' + (i + 1), qty: 1 + (i % 3), rate: 95 })) };
      const iss = { name: 'Acme Studio' };
      let pages = 0;
      for (let i = 0; i < 3; i++) pages = (await InvoiceRender.render(tpl, inv, iss, {})).pages.length; // warm-up
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        await InvoiceRender.render(tpl, inv, iss, {});
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { pages, median: times[Math.floor(times.length / 2)], min: times[0], max: times[times.length - 1] };
    }, INVOICE, CSS, lines, runs);
    if (r && r.rejected) throw new Error(r.rejected);
    console.log(`render ${lines}-line invoice (${r.pages} page${r.pages === 1 ? '' : 's'}), ${runs} warm runs: ` +
      `median ${r.median.toFixed(1)} ms, min ${r.min.toFixed(1)} ms, max ${r.max.toFixed(1)} ms`);
  }
} finally {
  await app.quit();
}
