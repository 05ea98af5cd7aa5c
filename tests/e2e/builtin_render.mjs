// Renders the shipped templates to PDF inside the real app's page: the built-in index and zips
// as the page fetches them, a font bundle from the shipped fonts, the layout engine and the PDF
// writer. Shared by the built-in template tests and scripts/review-templates.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { renderWithShippedFonts } from './pdf_render.mjs';

// A made-up issuer drawn with the given design and its chosen settings.
export function sampleIssuer(name, custom = {}) {
  return {
    id: 'review', name: 'Harbour & Pine Studio Ltd', street: '14 Quay Street', postalCode: 'BS1 4DJ', city: 'Bristol',
    country: 'United Kingdom', taxId: 'GB123456789', regNo: '09876543', phone: '+44 117 496 0123',
    email: 'hello@harbourpine.example', website: 'harbourpine.example', wordmark: 'Harbour & Pine',
    tagline: 'Design and digital craft', thanks: 'Thank you for your business!',
    bank: { name: 'Example Bank plc', address: '1 Bank Street, Bristol', iban: 'GB29 NWBK 6016 1331 9268 19', swift: 'NWBKGB2L' },
    template: { id: 'builtin:' + name, accent: '#2F8DE4', mark: true, custom: { ['builtin:' + name]: custom } },
  };
}

const DESCS = ['Brand strategy workshop', 'Website design, home and five inner pages', 'Front-end development\nResponsive build and accessibility review',
  'Hosting and maintenance, twelve months', 'Copywriting', 'Photography, half day', 'Content migration', 'Analytics set-up'];

// A sample invoice with n lines; with more than one line each starts "Line <n>:" so every line
// can be found in the PDF's text.
export function sampleInvoice(n) {
  return {
    id: 'review', number: 'INV-2026-0042', date: '2026-03-14', due: '2026-03-28', currency: 'EUR', taxRate: 20, language: 'en',
    notes: 'Thank you for choosing us.\nPlease quote the invoice number with your payment.', status: 'sent',
    client: { name: 'Northwind Trading GmbH', contact: 'Anna Becker', street: 'Hafenstraße 12', postalCode: '20457', city: 'Hamburg', country: 'Germany', taxId: 'DE812345678' },
    items: Array.from({ length: n }, (_, i) => ({
      desc: (n > 1 ? `Line ${i + 1}: ` : '') + DESCS[i % DESCS.length], qty: (i % 3) + 1, rate: [1200, 850, 95.5, 40, 600][i % 5],
    })),
  };
}

// Runs in the page: renders one shipped template to a PDF; answers {ids, pages, errors,
// warnings, pdf (Base64)}, or {ids} alone when no name is given.
function renderInPage(name, invoice, issuer) {
  const get = async (p) => {
    const res = await fetch(p);
    if (!res.ok) throw new Error(p + ' answered ' + res.status);
    return new Uint8Array(await res.arrayBuffer());
  };
  const bundle = window.__shippedFonts;
  return (async () => {
    const index = JSON.parse(new TextDecoder().decode(await get('templates/index.json')));
    const ids = index.templates.map((t) => t.id);
    if (!name) return { ids };
    const entry = index.templates.find((t) => t.id === 'builtin:' + name);
    if (!entry) throw new Error('builtin:' + name + ' is not in the index');
    const un = InvoiceTemplates.unpack(await get('templates/' + entry.zip), fflate);
    if (un.errors.length) throw new Error(un.errors.join(' '));
    const tpl = { id: entry.id, builtin: true, meta: un.meta, files: un.files, stamp: 'builtin' };
    const fonts = await bundle;
    const result = await InvoiceRender.render(tpl, invoice, issuer, { fonts });
    InvoiceRender.release(tpl);
    if (result.errors.length) return { ids, errors: result.errors, warnings: result.warnings, pages: 0 };
    const out = await InvoiceRender.toPdf(PDFLib, result, { fonts, title: invoice.number });
    let bin = '';
    for (let i = 0; i < out.bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, out.bytes.subarray(i, i + 0x8000));
    return { ids, errors: [], warnings: result.warnings, pages: result.pages.length, lost: out.lost, pdf: btoa(bin) };
  })();
}

// The ids of the built-in index as the app serves it.
export async function builtinIds(app) {
  const r = await renderWithShippedFonts(app, renderInPage, null, null, null);
  if (r && r.rejected) throw new Error(r.rejected);
  return r.ids;
}

// Renders builtin:<name> in the app and writes the PDF to file; answers the page's report.
export async function renderToPdf(app, name, invoice, issuer, file) {
  const r = await renderWithShippedFonts(app, renderInPage, name, invoice, issuer);
  if (r && r.rejected) throw new Error(`${name}: ${r.rejected}`);
  if (r.pdf) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(r.pdf, 'base64'));
    delete r.pdf;
  }
  return r;
}

// The text of one page of a PDF (1-based), or of all pages.
export function pdfText(file, page) {
  const range = page ? ['-f', String(page), '-l', String(page)] : [];
  return execFileSync('pdftotext', ['-layout', ...range, file, '-'], { encoding: 'utf8' });
}

// Writes PNG pictures of every page of a PDF beside it (<stem>-<page>.png); answers their paths.
export function pdfToPng(file, dpi = 72) {
  const stem = file.replace(/\.pdf$/, '');
  execFileSync('pdftoppm', ['-png', '-r', String(dpi), file, stem]);
  const dir = path.dirname(file), base = path.basename(stem);
  return fs.readdirSync(dir).filter((f) => f.startsWith(base + '-') && f.endsWith('.png')).sort().map((f) => path.join(dir, f));
}
