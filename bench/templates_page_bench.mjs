// The Invoice designs page in chromium with every built-in design: the time from showing the
// page until every card shows its drawn first page, against the sum of drawing each design's
// first page alone with warm fonts (target: at most 1.2 times that sum); and how long the code
// editor takes to open completion inside an each block on the sample invoice's context, asked for
// as Ctrl+Space asks (target: 50 ms). Needs the page's assets (scripts/build, or the harness's vendoring).
//   node bench/templates_page_bench.mjs [rounds]     (default 3)
import { startServer, launch, openPage, closePage } from '../tests/browser/harness.mjs';

const rounds = Number(process.argv[2]) || 3;
const server = await startServer();
const browser = await launch();
try {
  const page = await openPage(browser, server, { hash: 'invoices' });
  const r = await page.evaluate(async (rounds) => {
    const iss = demoIssuer();
    const sample = IE.sampleFor(S.invoices, iss, true, IE.today());
    const tpls = invoiceTpls();
    await renderInvoice(sample, iss, tpls[0]); // fonts and the renderer warm
    const singles = [];
    const pages = [];
    for (let k = 0; k < rounds; k++) {
      let sum = 0;
      for (const t of tpls) {
        PLUG.clearRenderCache();
        const t0 = performance.now();
        await renderInvoice(sample, iss, t);
        sum += performance.now() - t0;
      }
      singles.push(sum);
      PLUG.clearRenderCache();
      go('invoices');
      const t0 = performance.now();
      go('templates');
      for (;;) {
        const cards = [...document.querySelectorAll('[data-tthumb]')];
        if (cards.length && cards.every((el) => el.querySelector('svg, img'))) break;
        if (performance.now() - t0 > 120000) break;
        await new Promise((ok) => setTimeout(ok, 2));
      }
      pages.push(performance.now() - t0);
    }
    // Completion on the sample context.
    const IC = await loadCodeEditor();
    const data = InvoiceTemplates.context(sample, iss, tpls[0].meta);
    const colors = data && data.colors && typeof data.colors === 'object' ? data.colors : {};
    const info = {
      data,
      cssVars: Object.keys(colors).map((k) => ({ name: '--' + k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()), value: colors[k] })),
      files: ['assets/logo.png'],
    };
    const host = document.createElement('div');
    document.body.appendChild(host);
    const text = '<table>{{#each items}}<tr><td>{{';
    const times = [];
    for (let k = 0; k < 20; k++) {
      const view = IC.mount(host, IC.createState(text, 'invoice.html', { info: () => info }), 0);
      view.dispatch({ selection: { anchor: text.length } });
      const t0 = performance.now();
      IC.complete(view);
      while (IC.completionStatus(view.state) !== 'active' && performance.now() - t0 < 5000) await new Promise((ok) => setTimeout(ok, 0));
      times.push(performance.now() - t0);
      view.destroy();
    }
    host.remove();
    return { n: tpls.length, singles, pages, completion: times };
  }, rounds);
  const med = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`designs: ${r.n}`);
  for (let i = 0; i < r.pages.length; i++) {
    console.log(`round ${i + 1}: page ${r.pages[i].toFixed(0)} ms, sum of single renders ${r.singles[i].toFixed(0)} ms, ratio ${(r.pages[i] / r.singles[i]).toFixed(2)} (target <= 1.2)`);
  }
  console.log(`completion opens: median ${med(r.completion).toFixed(1)} ms, worst ${Math.max(...r.completion).toFixed(1)} ms (target <= 50)`);
  await closePage(page);
} finally {
  await browser.close();
  await server.close();
}
