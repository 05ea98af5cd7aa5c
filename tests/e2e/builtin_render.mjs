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
    // What each page draws, in short: the boxes and rules, and where its words and pictures are.
    const shapes = result.pages.map((p) => p.bg.concat(p.fg).map((it) => {
      if (it.t === 'rect') return { t: 'rect', x: it.x, y: it.y, w: it.w, h: it.h, fill: it.fill || null, stroke: it.stroke || null };
      if (it.t === 'line') return { t: 'line', x1: it.x1, y1: it.y1, x2: it.x2, y2: it.y2 };
      if (it.t === 'text') return { t: 'text', x: it.x, y: it.y, size: it.size, s: it.s };
      if (it.t === 'image' || it.t === 'path') return { t: it.t, x: it.x, y: it.y, w: it.w || 0, h: it.h || 0 };
      return null;
    }).filter(Boolean));
    let bin = '';
    for (let i = 0; i < out.bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, out.bytes.subarray(i, i + 0x8000));
    return { ids, errors: [], warnings: result.warnings, pages: result.pages.length, lost: out.lost, pdf: btoa(bin), shapes };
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

// The least an invoice can hold: one line, a client with a name only, no notes; and an issuer
// with a name only, so every optional part of a design is empty.
export function bareInvoice() {
  return { id: 'review', number: 'INV-1', date: '2026-03-14', due: '', currency: 'EUR', taxRate: 0, language: 'en', notes: '', status: 'draft',
    client: { name: 'Northwind' }, items: [{ desc: 'Workshop', qty: 1, rate: 100 }] };
}
export function bareIssuer(name) {
  return { id: 'review', name: 'Harbour & Pine', template: { id: 'builtin:' + name, accent: '#2F8DE4', custom: {} } };
}

// A document of the type with its required fields only (and no place, number or item lines).
export function bareDocument(name, fields) {
  return { id: 'review-doc', typeId: 'builtin:' + name, number: '', date: '2026-03-14', place: '', language: 'en', status: 'draft',
    currency: 'EUR', taxRate: 0, fields, items: [{ desc: 'Workshop', qty: 1, rate: 100 }], body: '' };
}

/* The boxes a page draws with nothing in them: filled or outlined rectangles with no word,
 * picture or drawing inside, and upright rules (a bar at a box's side) with none beside them
 * within 300 pt. Rules across (underlines, separators) are never counted: they mark a place on
 * their own. Answers one short description per box. */
export function emptyBoxes(shapes) {
  const out = [];
  const content = shapes.filter((s) => s.t === 'text' || s.t === 'image' || s.t === 'path');
  const inside = (x1, y1, x2, y2) => content.some((c) => {
    if (c.t === 'text') {
      const top = c.y - c.size * 0.8, bottom = c.y + c.size * 0.2;
      return c.x >= x1 - 1 && c.x <= x2 + 1 && bottom >= y1 - 1 && top <= y2 + 1;
    }
    return c.x < x2 && c.x + c.w > x1 && c.y < y2 && c.y + c.h > y1;
  });
  for (const s of shapes) {
    if (s.t === 'rect' && (s.fill || s.stroke) && s.w > 3 && s.h > 3 && !inside(s.x, s.y, s.x + s.w, s.y + s.h)) {
      out.push(`box ${Math.round(s.w)}×${Math.round(s.h)} at ${Math.round(s.x)},${Math.round(s.y)}`);
    }
    if (s.t === 'line' && Math.abs(s.x1 - s.x2) < 0.5 && Math.abs(s.y2 - s.y1) > 3) {
      const y1 = Math.min(s.y1, s.y2), y2 = Math.max(s.y1, s.y2);
      if (!inside(s.x1 - 300, y1, s.x1 + 300, y2)) out.push(`bar ${Math.round(y2 - y1)} high at ${Math.round(s.x1)},${Math.round(y1)}`);
    }
  }
  return out;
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

const CLIENT_SNAP = { name: 'Northwind Trading GmbH', street: 'Hafenstraße 12', postalCode: '20457', city: 'Hamburg', country: 'Germany', taxId: 'DE812345678' };
const PERSON_SNAP = { name: 'Anna Becker', position: 'Senior Designer', idNo: 'AB-4471', street: '7 Harbour Lane', postalCode: 'BS1 5TT', city: 'Bristol' };
// Made-up field values of each document type.
const DOC_FIELDS = {
  'doc-agreement': { client: { snap: CLIENT_SNAP }, service: 'Design and build of the company website: home page and five inner pages, with two rounds of changes.', price: 4800, start: '2026-04-01', signerName: 'Tom Harbour', clientSigner: 'Anna Becker' },
  'doc-authorization': { person: { snap: PERSON_SNAP }, task: 'To collect the registered parcels addressed to the company at the Bristol sorting office.', until: '2026-12-31', signerName: 'Tom Harbour' },
  'doc-confirmation': { employee: { snap: PERSON_SNAP }, since: '2021-09-01', salary: 'GBP 3 900', signerName: 'Tom Harbour' },
  'doc-delivery': { client: { snap: CLIENT_SNAP }, address: 'Northwind Trading GmbH\nWarehouse 3, Kai 4\n20457 Hamburg', orderRef: 'PO-5521', signerName: 'Tom Harbour', receivedBy: 'Jan Vogel' },
  'doc-letter': { to: 'Northwind Trading GmbH\nAttn: Anna Becker\nHafenstraße 12\n20457 Hamburg, Germany', subject: 'Our new studio address', signerName: 'Tom Harbour' },
  'doc-nda': { party: { snap: CLIENT_SNAP }, purpose: 'Talks about a joint product launch in 2026.', signerName: 'Tom Harbour', partySigner: 'Anna Becker' },
  'doc-quote': { client: { snap: CLIENT_SNAP }, validUntil: '2026-04-14', delivery: 'four weeks after your order', signerName: 'Tom Harbour' },
  'doc-receipt': { payer: 'Northwind Trading GmbH', amount: 1440, words: 'one thousand four hundred and forty euros', purpose: 'invoice INV-2026-0042', signerName: 'Tom Harbour' },
  'doc-reminder': { client: { snap: CLIENT_SNAP }, invoiceNo: 'INV-2026-0042', invoiceDate: '2026-02-14', amount: 1440, dueDate: '2026-02-28', payBy: '2026-03-24', signerName: 'Tom Harbour' },
};
const DOC_NUMBERS = { 'doc-agreement': 'AG-7/2026', 'doc-delivery': 'DN-7/2026', 'doc-nda': 'NDA-7/2026', 'doc-quote': 'Q-7/2026', 'doc-receipt': 'R-7/2026' };

// A sample document of the type builtin:<name>, with n item lines for the types that have items.
// Its text is the type's own standard text, except for the letter, whose standard text is only
// its greeting.
export function sampleDocument(name, n = 3) {
  return {
    id: 'review-doc', typeId: 'builtin:' + name, number: DOC_NUMBERS[name] || '', date: '2026-03-14', place: 'Bristol',
    language: 'en', status: 'draft', currency: 'EUR', taxRate: 20, fields: DOC_FIELDS[name] || {},
    items: sampleInvoice(n).items,
    body: name === 'doc-letter' ? LETTER_BODY : '',
  };
}

const LETTER_BODY = '<p>Dear Ms Becker,</p><p>From 1 April our studio moves to larger rooms at <b>21 Anchor Road, Bristol</b>. ' +
  'Our phone numbers and email addresses stay the same, and the work on your website goes on without a break.</p>' +
  '<p>We look forward to welcoming you at the new address.</p><p>With kind regards,</p>';

// Runs in the page: whether the shipped document type builtin:<name> has item lines.
function typeItemsInPage(name) {
  return (async () => {
    const res = await fetch('templates/' + name + '.zip');
    if (!res.ok) throw new Error(name + '.zip answered ' + res.status);
    const un = InvoiceTemplates.unpack(new Uint8Array(await res.arrayBuffer()), fflate);
    return !!(un.meta && un.meta.document && un.meta.document.items);
  })();
}

export async function typeHasItems(app, name) {
  return app.runAsync(typeItemsInPage, name);
}
