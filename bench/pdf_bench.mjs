// Our render + PDF time in the real web view against Chromium's print-to-PDF of the same filled
// HTML, for a one-page and a 60-line invoice. Prints times (median of warm runs), sizes, pages
// and the ratios ours / Chromium.
// Usage: node bench/pdf_bench.mjs [runs]   (needs scripts/build first; Debian's chromium)
import http from 'node:http';
import { chromium } from 'playwright-core';
import { launchApp, makeAppFolder } from '../tests/e2e/harness.mjs';
import { renderPdfInPage, renderWithShippedFonts } from '../tests/e2e/pdf_render.mjs';

const runs = Number(process.argv[2]) || 10;

const INVOICE = `<div data-page="header" class="hd"><b>{{issuer.name}}</b><span>Invoice {{invoice.number}}</span></div>
<p class="to">Bill to: {{client.name}}</p>
<table class="t"><thead><tr><th>Description</th><th>Qty</th><th>Rate</th><th>Amount</th></tr></thead>
<tbody>{{#each items}}<tr><td>{{desc}}</td><td class="n">{{qtyText}}</td><td class="n">{{rateText}}</td><td class="n">{{amountText}}</td></tr>{{/each}}</tbody></table>
<p class="total">Total {{totals.totalText}}</p>
<div data-page="footer" class="ft">Page <span data-page-number></span> of <span data-page-count></span></div>`;
const CSS = `.hd{display:flex;justify-content:space-between;font-family:Inter;font-size:16px;padding-bottom:8px;border-bottom:2px solid #2F8DE4}
.t{width:100%;border-collapse:collapse;margin-top:12px}th,td{padding:6px;border-bottom:1px solid #D3DEEC;text-align:left}
th{background:#EDF5FE;font-weight:600}.n{text-align:right}.total{text-align:right;font-size:14px;font-weight:700}.ft{color:#667;font-size:10px}`;

const record = (lines) => ({
  number: 'INV-2026-0042', date: '2026-03-14', due: '2026-03-28', language: 'en', currency: 'EUR', taxRate: 20,
  client: { name: 'Northwind Trading GmbH, Łódź oddział' },
  items: Array.from({ length: lines }, (_, i) => ({ desc: `Line ${i + 1}: consulting and design work, Zażółć gęślą`, qty: 1 + (i % 3), rate: 95.5 })),
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await launchApp(makeAppFolder());
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
});
try {
  const page = await browser.newPage();
  for (const lines of [1, 60]) {
    const ours = await renderWithShippedFonts(app, renderPdfInPage, { 'invoice.html': INVOICE, 'style.css': CSS },
      { record: record(lines), issuer: { name: 'Harbour & Pine Studio' }, runs: runs + 2, html: true, title: 'Invoice' });
    if (ours && ours.rejected) throw new Error(ours.rejected);
    if (ours.errors.length) throw new Error(ours.errors.join(' '));
    const oursMs = median(ours.times.slice(2));
    const pdfMs = median(ours.pdfTimes.slice(2));

    // Chromium prints the same filled document, served with its font files from a loopback
    // server, with the template's page and margins.
    const html = ours.html.replace('</head>', '<style>@page{size:A4;margin:15mm}body{padding:0!important;width:auto!important}' +
      '#__h,#__c,#__f{width:auto!important}#__c{margin:0!important}</style></head>');
    const files = Object.fromEntries(Object.entries(ours.fontFiles).map(([k, v]) => [k, Buffer.from(v, 'base64')]));
    const server = http.createServer((req, res) => {
      const name = req.url.replace(/^\//, '');
      if (name === 'invoice.html') { res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }); res.end(html); return; }
      if (files[name]) { res.writeHead(200, { 'content-type': 'font/ttf', 'cache-control': 'max-age=3600' }); res.end(files[name]); return; }
      res.writeHead(404); res.end();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${server.address().port}/invoice.html`;
    const times = [], printTimes = [];
    let pdf;
    for (let i = 0; i < runs + 2; i++) {
      const t0 = performance.now();
      await page.goto(url, { waitUntil: 'load' });
      await page.evaluate(() => document.fonts.ready.then(() => true));
      const t1 = performance.now();
      pdf = await page.pdf({ format: 'A4', printBackground: true, preferCSSPageSize: true });
      times.push(performance.now() - t0);
      printTimes.push(performance.now() - t1);
    }
    await new Promise((r) => server.close(r));
    const chromeMs = median(times.slice(2));
    const printMs = median(printTimes.slice(2));
    const chromePages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
    console.log(`${lines === 1 ? 'one-page' : '60-line'} invoice: ours ${oursMs.toFixed(1)} ms (render ${(oursMs - pdfMs).toFixed(1)} + PDF ${pdfMs.toFixed(1)}), ${ours.bytes} bytes, ${ours.pages} page(s); ` +
      `chromium ${chromeMs.toFixed(1)} ms (load ${(chromeMs - printMs).toFixed(1)} + print ${printMs.toFixed(1)}), ${pdf.length} bytes, ${chromePages} page(s); ` +
      `ratio time ${(oursMs / chromeMs).toFixed(2)} (vs print alone ${(oursMs / printMs).toFixed(2)}), size ${(ours.bytes / pdf.length).toFixed(2)} (${runs} warm runs each)`);
  }
} finally {
  await browser.close();
  await app.quit();
}
