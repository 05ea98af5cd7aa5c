// Our render + PDF time in the real web view against Chromium's load-and-print of the same filled
// document, for invoices of 1, 10, 50, 60, 200 and 500 lines. Chromium is handed the frame's own
// HTML (without the frame's Content-Security-Policy line, which would block the template fonts
// served to it) with the same font files, and `pdffonts` checks that both PDFs embed the same
// families, so the sizes compare like with like. Prints one row per length: time (median of
// warm rounds) and size, ours and Chromium's, and the ratios ours / Chromium.
// Usage: node bench/pdf_bench.mjs [rounds]   (needs scripts/build first; Debian's chromium)
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { launchApp, makeAppFolder } from '../tests/e2e/harness.mjs';
import { renderPdfInPage, renderWithShippedFonts } from '../tests/e2e/pdf_render.mjs';

const rounds = Number(process.argv[2]) || 7;
const LENGTHS = [1, 10, 50, 60, 200, 500];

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
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pdf-bench-'));

// The embedded families of a PDF as pdffonts names them, subset tags and face suffixes removed.
function families(bytes, name) {
  const file = path.join(tmp, name);
  fs.writeFileSync(file, bytes);
  const lines = execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
  return [...new Set(lines.map((l) => l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, '').replace(/[-,].*$/, '')))].sort();
}

const app = await launchApp(makeAppFolder());
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
});
const rows = [];
try {
  const page = await browser.newPage();
  for (const lines of LENGTHS) {
    const ours = await renderWithShippedFonts(app, renderPdfInPage, { 'invoice.html': INVOICE, 'style.css': CSS },
      { record: record(lines), issuer: { name: 'Harbour & Pine Studio' }, runs: rounds + 2, html: true, title: 'Invoice' });
    if (ours && ours.rejected) throw new Error(ours.rejected);
    if (ours.errors.length) throw new Error(ours.errors.join(' '));
    const oursMs = median(ours.times.slice(2));
    const pdfMs = median(ours.pdfTimes.slice(2));

    // Chromium prints the same filled document, without the frame's CSP line, served with its
    // font files from a loopback server, with the template's page and margins.
    const html = ours.html.replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/i, '')
      .replace('</head>', '<style>@page{size:A4;margin:15mm}body{padding:0!important;width:auto!important}' +
        '#__h,#__c,#__f{width:auto!important}#__c{margin:0!important}</style></head>');
    if (/Content-Security-Policy/i.test(html)) throw new Error('the CSP line is still in the document handed to Chromium');
    const files = Object.fromEntries(Object.entries(ours.fontFiles).map(([k, v]) => [k, Buffer.from(v, 'base64')]));
    const server = http.createServer((req, res) => {
      const name = req.url.replace(/^\//, '');
      if (name === 'invoice.html') { res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }); res.end(html); return; }
      if (files[name]) { res.writeHead(200, { 'content-type': 'font/ttf', 'cache-control': 'max-age=3600' }); res.end(files[name]); return; }
      res.writeHead(404); res.end();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${server.address().port}/invoice.html`;
    const times = [];
    let pdf;
    for (let i = 0; i < rounds + 2; i++) {
      const t0 = performance.now();
      await page.goto(url, { waitUntil: 'load' });
      await page.evaluate(() => document.fonts.ready.then(() => true));
      pdf = await page.pdf({ format: 'A4', printBackground: true, preferCSSPageSize: true });
      times.push(performance.now() - t0);
    }
    await new Promise((r) => server.close(r));
    const chromeMs = median(times.slice(2));
    const chromePages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
    const oursFam = families(Buffer.from(ours.pdf, 'base64'), `ours-${lines}.pdf`);
    const chromeFam = families(pdf, `chromium-${lines}.pdf`);
    const same = JSON.stringify(oursFam) === JSON.stringify(chromeFam);
    rows.push({ lines, oursMs, pdfMs, oursBytes: ours.bytes, oursPages: ours.pages, chromeMs, chromeBytes: pdf.length, chromePages, same, oursFam, chromeFam });
  }
} finally {
  await browser.close();
  await app.quit();
  fs.rmSync(tmp, { recursive: true, force: true });
}

const pad = (s, n) => String(s).padStart(n);
console.log(`${rounds} warm rounds each, median; time in ms, size in bytes; ratio = ours / Chromium`);
console.log('| lines | pages | ours ms (PDF part) | Chromium ms | time ratio | ours bytes | Chromium bytes | size ratio | same families |');
console.log('|---:|---:|---:|---:|---:|---:|---:|---:|:---|');
for (const r of rows) {
  console.log(`| ${pad(r.lines, 3)} | ${r.oursPages}/${r.chromePages} | ${r.oursMs.toFixed(1)} (${r.pdfMs.toFixed(1)}) | ${r.chromeMs.toFixed(1)} | ` +
    `${(r.oursMs / r.chromeMs).toFixed(2)} | ${r.oursBytes} | ${r.chromeBytes} | ${(r.oursBytes / r.chromeBytes).toFixed(2)} | ` +
    `${r.same ? 'yes' : 'NO: ' + r.oursFam.join(',') + ' / ' + r.chromeFam.join(',')} |`);
}
const at = (n) => rows.find((r) => r.lines === n);
if (at(50) && at(500)) console.log(`500 lines take ${(at(500).oursMs / at(50).oursMs).toFixed(1)}x the time of 50 lines (ours).`);
