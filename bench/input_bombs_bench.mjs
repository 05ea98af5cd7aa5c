// How long hostile input holds the real web view (the automation build under Xvfb): a word of
// 20,000 and 100,000 characters laid out and drawn as the preview draws it, a short template of
// 100,000 paragraphs answered with the page-cap error, and the SVG entity check on 10 MB.
// Usage: node bench/input_bombs_bench.mjs   (needs scripts/build first)
import { launchApp, makeAppFolder } from '../tests/e2e/harness.mjs';

const app = await launchApp(makeAppFolder());
try {
  for (const n of [20000, 100000]) {
    const r = await app.runAsync(async (n) => {
      const word = Array.from({ length: n }, (_, i) => 'abcdefghij'[i % 10]).join('');
      const T = InvoiceTemplates;
      const tpl = { id: 'tpl-word', builtin: false, meta: T.normMeta({ name: 'Word' }), stamp: String(n),
        files: Object.assign(Object.create(null), { 'invoice.html': '<h1>{{issuer.name}}</h1><p class="w">{{issuer.name}}</p>',
          'style.css': '.w{width:300px;overflow-wrap:anywhere}' }) };
      const t0 = performance.now();
      const res = await InvoiceRender.render(tpl, { number: '1', items: [] }, { name: word }, {});
      const laid = performance.now() - t0;
      const el = document.createElement('div');
      document.body.appendChild(el);
      const t1 = performance.now();
      el.innerHTML = InvoiceEngine.pagesHtml(res, 'Invoice');
      void el.getBoundingClientRect();
      const drawn = performance.now() - t1;
      el.remove();
      return { laid, drawn, pages: res.pages.length };
    }, n);
    if (r && r.rejected) throw new Error(r.rejected);
    console.log(`word of ${n} characters (one line past the page, one broken over ${r.pages} pages): ` +
      `laid out in ${r.laid.toFixed(0)} ms, drawn in ${r.drawn.toFixed(0)} ms`);
  }
  const flood = await app.runAsync(async () => {
    const T = InvoiceTemplates;
    const html = ['{{#each items}}{{#each ../items}}{{#each ../../items}}',
      '{{#each ../../../items}}{{#each ../../../../items}}<p><br></p>{{/each}}{{/each}}', '{{/each}}{{/each}}{{/each}}'].join('\n');
    const tpl = { id: 'tpl-flood', builtin: false, meta: T.normMeta({ name: 'Flood' }), stamp: 'f',
      files: Object.assign(Object.create(null), { 'invoice.html': html, 'style.css': 'p{margin:0}' }) };
    const inv = { number: '1', items: Array.from({ length: 10 }, () => ({ desc: 'x', qty: 1, rate: 1 })) };
    const t0 = performance.now();
    const res = await InvoiceRender.render(tpl, inv, { name: 'A' }, {});
    return { ms: performance.now() - t0, bytes: html.length, error: res.errors[0] || '' };
  });
  if (flood && flood.rejected) throw new Error(flood.rejected);
  console.log(`${flood.bytes}-byte template of 100,000 paragraphs: error after ${flood.ms.toFixed(0)} ms (${flood.error.slice(0, 60)}…)`);
  const svg = await app.run(() => {
    const body = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg">' + '<rect width="1" height="1"/>'.repeat(360000) + '</svg>');
    const t0 = performance.now();
    const why = InvoiceRender.svgRefusal(body);
    return { ms: performance.now() - t0, mb: body.length / 1048576, why };
  });
  console.log(`SVG entity check of a ${svg.mb.toFixed(1)} MB plain SVG in the page: ${svg.ms.toFixed(0)} ms${svg.why ? ' (refused?)' : ''}`);
} finally {
  await app.quit();
}
