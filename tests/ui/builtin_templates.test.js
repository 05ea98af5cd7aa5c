'use strict';
// The shipped templates as scripts/pack-templates builds them: the index, the zips' stored form,
// and the conventions every shipped design follows (manifest, files, fonts, page furniture,
// content guards, settings and words), plus a fill with a full sample invoice.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const fflate = require('fflate');
const T = require('../../ui/templates.js');
const E = require('../../ui/engine.js');

const repo = path.resolve(__dirname, '..', '..');
const packer = require(path.join(repo, 'scripts', 'pack-templates'));

// The designs of this set: name, category, own font families, the `font` default and the
// settings after `font` as [id, type].
const DESIGNS = {
  classic: { name: 'Classic', category: 'business', families: [], settings: [] },
  modern: { name: 'Modern', category: 'business', families: [], settings: [] },
  minimal: { name: 'Minimal', category: 'business', families: [], settings: [] },
  editorial: { name: 'Editorial', category: 'elegant', families: ['Old Standard'], settings: [] },
  bold: { name: 'Bold', category: 'expressive', families: [], settings: [['title', 'text'], ['logoSize', 'range'], ['barColor', 'color']] },
  letterhead: {
    name: 'Letterhead', category: 'elegant', families: ['Forum'],
    settings: [['logoSize', 'range'], ['nameFont', 'choice'], ['showName', 'toggle'], ['surnameOnly', 'toggle'],
      ['detailsTop', 'toggle'], ['showOrnament', 'toggle'], ['ornamentColor', 'color'], ['signatureImage', 'image'], ['stamp', 'image']],
  },
  compact: { name: 'Compact', category: 'business', families: [], settings: [] },
  remittance: { name: 'Remittance', category: 'business', families: [], settings: [['title', 'text'], ['logoSize', 'range'], ['slip', 'toggle'], ['slipTitle', 'text']] },
  statement: { name: 'Statement', category: 'business', families: [], font: 'Inter', settings: [['title', 'text'], ['logoSize', 'range'], ['cardColor', 'color']] },
  ledger: { name: 'Ledger', category: 'business', families: ['IBM Plex Mono'], extraFont: 'IBM Plex Mono', settings: [['title', 'text'], ['barColor', 'color'], ['ruleColor', 'color']] },
  terminal: { name: 'Terminal', category: 'technical', families: ['JetBrains Mono'], font: 'JetBrains Mono', settings: [['command', 'text'], ['logoSize', 'range'], ['paper', 'toggle']] },
  swiss: { name: 'Swiss', category: 'expressive', families: ['Inter Tight'], font: 'Inter Tight', settings: [['bigSize', 'range'], ['ruleColor', 'color']] },
  blueprint: { name: 'Blueprint', category: 'technical', families: ['Space Grotesk', 'Space Mono'], font: 'Space Grotesk', pictures: ['grid.svg'], settings: [['title', 'text'], ['grid', 'toggle']] },
  brutalist: { name: 'Brutalist', category: 'expressive', families: ['Archivo', 'Archivo Narrow'], font: 'Archivo', settings: [['title', 'text'], ['highlight', 'color']] },
  letter: {
    name: 'Letter', category: 'elegant', families: ['Newsreader', 'Caveat'], font: 'Newsreader', fontLabel: 'Newsreader (serif)',
    settings: [['greeting', 'text'], ['intro', 'text'], ['closing', 'text'], ['signature', 'text'], ['signatureImage', 'image'], ['stamp', 'image'], ['paper', 'toggle']],
  },
  sidebar: { name: 'Sidebar', category: 'expressive', families: ['Bricolage Grotesque'], font: 'Bricolage Grotesque', settings: [['title', 'text']] },
  receipt: { name: 'Receipt', category: 'technical', families: ['JetBrains Mono'], font: 'JetBrains Mono', settings: [['title', 'text'], ['footer', 'text'], ['tint', 'color']] },
  deco: { name: 'Art Deco', category: 'elegant', families: ['Josefin Sans', 'Poiret One'], font: 'Josefin Sans', settings: [['title', 'text'], ['frameColor', 'color'], ['paper', 'color'], ['ziggurat', 'toggle']] },
  bauhaus: { name: 'Bauhaus', category: 'expressive', families: ['Jost'], font: 'Jost', settings: [['title', 'text'], ['shapes', 'toggle'], ['second', 'color'], ['third', 'color']] },
  notebook: { name: 'Notebook', category: 'expressive', families: ['Caveat'], settings: [['title', 'text'], ['noteColor', 'color'], ['marginColor', 'color'], ['lineColor', 'color'], ['holes', 'toggle']] },
  postal: { name: 'Postal', category: 'expressive', families: ['Courier Prime'], font: 'Courier Prime', settings: [['title', 'text'], ['paper', 'color'], ['second', 'color'], ['airmail', 'toggle']] },
};
// The document types: type name, title, number format, group, items, and the fields as
// [id, type, required].
const PAYMENT = 'within 15 days of the invoice';
const SIGNERS = [['signerRole', 'text'], ['signerName', 'text']];
const DOCS = {
  'doc-agreement': { type: 'Service agreement', title: 'SERVICE AGREEMENT', numberFormat: 'AG-{n}/{yyyy}', group: 'agreements', items: false,
    fields: [['client', 'client', true], ['service', 'longtext', true], ['price', 'amount'], ['payment', 'text'], ['start', 'date'], ['term', 'text'], ...SIGNERS, ['clientSigner', 'text']] },
  'doc-authorization': { type: 'Authorization', title: 'AUTHORIZATION', numberFormat: '', group: 'people', items: false,
    fields: [['person', 'person', true], ['task', 'longtext', true], ['until', 'date'], ...SIGNERS] },
  'doc-confirmation': { type: 'Employment confirmation', title: 'CONFIRMATION', numberFormat: '', group: 'people', items: false,
    fields: [['employee', 'person', true], ['since', 'date', true], ['salary', 'text'], ['hours', 'choice'], ['contract', 'choice'], ...SIGNERS] },
  'doc-delivery': { type: 'Delivery note', title: 'DELIVERY NOTE', numberFormat: 'DN-{n}/{yyyy}', group: 'money', items: true,
    fields: [['client', 'client', true], ['address', 'longtext'], ['orderRef', 'text'], ...SIGNERS, ['receivedBy', 'text']] },
  'doc-letter': { type: 'Business letter', title: '', numberFormat: '', group: 'letters', items: false,
    fields: [['to', 'longtext', true], ['subject', 'text'], ...SIGNERS] },
  'doc-nda': { type: 'Non-disclosure agreement', title: 'NON-DISCLOSURE AGREEMENT', numberFormat: 'NDA-{n}/{yyyy}', group: 'agreements', items: false,
    fields: [['party', 'client', true], ['purpose', 'longtext', true], ['years', 'number'], ...SIGNERS, ['partySigner', 'text']] },
  'doc-quote': { type: 'Quote', title: 'QUOTE', numberFormat: 'Q-{n}/{yyyy}', group: 'money', items: true,
    fields: [['client', 'client', true], ['validUntil', 'date'], ['delivery', 'text'], ['payment', 'text'], ...SIGNERS] },
  'doc-receipt': { type: 'Receipt', title: 'RECEIPT', numberFormat: 'R-{n}/{yyyy}', group: 'money', items: false,
    fields: [['payer', 'text', true], ['amount', 'amount', true], ['words', 'text'], ['purpose', 'text', true], ...SIGNERS] },
  'doc-reminder': { type: 'Payment reminder', title: 'PAYMENT REMINDER', numberFormat: '', group: 'money', items: false,
    fields: [['client', 'client', true], ['invoiceNo', 'text', true], ['invoiceDate', 'date'], ['amount', 'amount', true], ['dueDate', 'date'], ['payBy', 'date'], ...SIGNERS] },
};
const DOC_NAMES = Object.keys(DOCS);
const NAMES = packer.ORDER.filter((n) => Object.prototype.hasOwnProperty.call(DESIGNS, n));
// The twins made with the block builder, and every invoice design with them.
const TWINS = NAMES.map((n) => n + '-blocks');
const ALL = NAMES.concat(TWINS);
// The hand-written design a package follows (a twin's design, or the design itself).
const base = (name) => name.replace(/-blocks$/, '');
// Designs whose page line shows on single-page invoices too.
const ALWAYS_NUMBERED = new Set(['compact', 'ledger', 'blueprint', 'sidebar', 'terminal']);
// Designs with a page header as well as the footer.
const HEADED = new Set(['blueprint', 'deco', 'letter', 'notebook', 'postal', 'receipt', 'sidebar', 'terminal']);
// Designs whose items table has no column titles.
const HEADLESS_ITEMS = new Set(['letter', 'receipt']);
const SANS = [['Invoice Sans', 'Invoice Sans (Arimo)'], ['Inter', 'Inter'], ['Roboto', 'Roboto'], ['Plus Jakarta Sans', 'Plus Jakarta Sans']];
const LISTS = new Set(['issuer.addressLines', 'issuer.idLines', 'issuer.contacts', 'client.addressLines', 'client.idLines', 'items', 'descLines', 'invoice.notesLines']);
const GENERIC = /^(serif|sans-serif|monospace|cursive|fantasy|system-ui|ui-[a-z-]+|emoji|math|fangsong|inherit|initial|unset)$/i;
const BUILT_IN_FAMILIES = ['Invoice Sans', 'Inter', 'Roboto', 'Plus Jakarta Sans'];

let out = null;
// The packed asset folder, built once per test process.
function packed() {
  if (out) return out;
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-tpl-'));
  process.on('exit', () => fs.rmSync(out, { recursive: true, force: true }));
  packer.packAll(out);
  return out;
}
const zipBytes = (name) => new Uint8Array(fs.readFileSync(path.join(packed(), 'templates', name + '.zip')));
const unpacked = new Map();
function pkg(name) {
  if (!unpacked.has(name)) unpacked.set(name, T.unpack(zipBytes(name), fflate));
  return unpacked.get(name);
}

// A made-up invoice and issuer that fill every optional part of a design.
function sample(name, overrides) {
  const issuer = {
    id: 'iss1', name: 'Harbour & Pine Studio Ltd', street: '14 Quay Street', postalCode: 'BS1 4DJ', city: 'Bristol',
    country: 'United Kingdom', taxId: 'GB123456789', regNo: '09876543', phone: '+44 117 496 0123',
    email: 'hello@harbourpine.example', website: 'harbourpine.example', wordmark: 'Harbour & Pine',
    tagline: 'Design and digital craft', thanks: 'Thank you for your business!',
    bank: { name: 'Example Bank', address: '1 Bank Street', iban: 'GB29 NWBK 6016 1331 9268 19', swift: 'NWBKGB2L' },
    template: { id: 'builtin:' + name, accent: '#2F8DE4', mark: true },
  };
  const invoice = {
    number: 'INV-7', date: '2026-03-14', due: '2026-03-28', currency: 'EUR', taxRate: 20, language: 'en',
    notes: 'First line\nSecond line', status: 'sent',
    items: [{ desc: 'Workshop\nTwo days on site', qty: 2, rate: 600 }, { desc: 'Hosting', qty: 1, rate: 40 }],
    client: { name: 'Northwind Trading', contact: 'Anna Becker', street: 'Hafenstraße 12', postalCode: '20457', city: 'Hamburg', country: 'Germany', taxId: 'DE812345678' },
  };
  return Object.assign({ issuer, invoice }, overrides);
}

// Walks a parsed template, calling visit(node, scopes, guards) for every value and block node;
// scopes is the chain of data objects (innermost last), guards the if-paths in force.
function walk(nodes, ctx, visit) {
  (function run(list, scopes, guards) {
    for (const n of list) {
      if (n.text !== undefined && n.path === undefined) continue;
      visit(n, scopes, guards);
      if (!n.kind) continue;
      const p = n.path.trim();
      const first = n.kind === 'if' ? guards.concat([p]) : guards;
      const second = n.kind === 'unless' ? guards.concat([p]) : guards;
      if (n.kind === 'each') {
        const v = strictLookup(scopes, p);
        const item = Array.isArray(v.value) && v.value.length ? v.value[0] : {};
        run(branch(n, 0), scopes.concat([item]), guards);
      } else {
        run(branch(n, 0), scopes, first);
      }
      run(branch(n, 1), scopes, second);
    }
  })(nodes, [ctx], []);
}

// The node lists of a block's two branches, whatever the parser calls them.
function branch(n, i) {
  const keys = Object.keys(n).filter((k) => Array.isArray(n[k]));
  return keys[i] ? n[keys[i]] : [];
}

// Looks a path up like the placeholder language, but every segment must exist.
function strictLookup(scopes, raw) {
  let p = raw.trim();
  let depth = scopes.length - 1;
  while (p.startsWith('../')) { p = p.slice(3); depth = Math.max(0, depth - 1); }
  if (p === 'this' || p === '.') return { found: true, value: scopes[depth] };
  if (p.startsWith('this.')) p = p.slice(5);
  if (/^@(index|number|key|first|last)$/.test(p)) return { found: depth > 0, value: 0 };
  const segs = p.split('.');
  for (let d = depth; d >= 0; d--) {
    let v = scopes[d];
    if (v === null || typeof v !== 'object' || !Object.prototype.hasOwnProperty.call(v, segs[0])) continue;
    for (const s of segs) {
      if (v === null || typeof v !== 'object' || !Object.prototype.hasOwnProperty.call(v, s)) return { found: false };
      v = v[s];
    }
    return { found: true, value: v };
  }
  return { found: false };
}

// The text of the markup with tags and placeholders removed.
function visibleText(html) {
  return html.replace(/\{\{\{?[\s\S]*?\}?\}\}/g, ' ').replace(/<svg[\s\S]*?<\/svg>/g, ' ').replace(/<[^>]*>/g, ' ')
    .replace(/&(?:[a-z]+|#\d+|#x[0-9a-f]+);/gi, ' ');
}

// Every family named in the style sheet outside @font-face rules.
function namedFamilies(css) {
  const names = [];
  const body = css.replace(/@font-face\s*\{[^}]*\}/g, '');
  for (const m of body.matchAll(/font-family\s*:\s*([^;}]+)/g)) {
    const value = m[1].replace(/var\(\s*--[\w-]+\s*,?/g, '').replace(/\)/g, '');
    for (const part of value.split(',')) {
      const n = part.trim().replace(/^["']|["']$/g, '');
      if (n) names.push(n);
    }
  }
  return names;
}

test('the index lists the packed designs in the library order', () => {
  const index = JSON.parse(fs.readFileSync(path.join(packed(), 'templates', 'index.json'), 'utf8'));
  const shipped = packer.ORDER.filter((n) => ALL.includes(n) || DOC_NAMES.includes(n));
  assert.deepEqual(index, { templates: shipped.map((n) => ({ id: 'builtin:' + n, zip: n + '.zip' })) });
  assert.equal(NAMES.length, 21, 'every hand-written design ships');
  assert.equal(shipped.length, 51, 'with its twin, and every document type');
  assert.equal(index.templates.length, 51);
  // The full order: 21 designs, their twins alphabetically, then the document types.
  assert.equal(packer.ORDER.length, 51);
  assert.equal(new Set(packer.ORDER).size, 51);
  assert.deepEqual(packer.ORDER.slice(0, 7), ['classic', 'modern', 'minimal', 'editorial', 'bold', 'letterhead', 'compact']);
  const twins = packer.ORDER.slice(21, 42);
  assert.deepEqual(twins, twins.slice().sort());
  assert.ok(twins.every((t) => t.endsWith('-blocks')));
  assert.deepEqual(packer.ORDER.slice(42), packer.ORDER.slice(42).sort());
  assert.ok(index.templates.some((t) => t.id === 'builtin:classic'), 'the fallback design ships');
});

test('every package unpacks without errors or warnings', () => {
  for (const name of ALL.concat(DOC_NAMES)) {
    const res = pkg(name);
    assert.deepEqual(res.errors, [], name);
    assert.deepEqual(res.warnings, [], name);
  }
});

test('zips store sorted paths, Deflate and one fixed timestamp', () => {
  for (const name of ALL) {
    const buf = Buffer.from(zipBytes(name));
    const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    const count = buf.readUInt16LE(end + 10);
    let at = buf.readUInt32LE(end + 16);
    const names = [];
    for (let i = 0; i < count; i++) {
      assert.equal(buf.readUInt32LE(at), 0x02014b50);
      assert.equal(buf.readUInt16LE(at + 10), 8, `${name}: Deflate`);
      assert.equal(buf.readUInt16LE(at + 12), 0, `${name}: time 00:00:00`);
      assert.equal(buf.readUInt16LE(at + 14), (0 << 9) | (1 << 5) | 1, `${name}: date 1980-01-01`);
      const nlen = buf.readUInt16LE(at + 28), xlen = buf.readUInt16LE(at + 30), clen = buf.readUInt16LE(at + 32);
      names.push(buf.toString('utf8', at + 46, at + 46 + nlen));
      at += 46 + nlen + xlen + clen;
    }
    assert.deepEqual(names, names.slice().sort(), name);
  }
});

test('packing is byte-for-byte reproducible, also in another time zone', () => {
  const again = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-tpl2-'));
  try {
    execFileSync(path.join(repo, 'scripts', 'pack-templates'), [again], { env: { ...process.env, TZ: 'Pacific/Kiritimati' }, stdio: 'pipe' });
    const listing = fs.readdirSync(path.join(packed(), 'templates')).sort();
    assert.deepEqual(fs.readdirSync(path.join(again, 'templates')).sort(), listing);
    for (const f of listing) {
      assert.ok(fs.readFileSync(path.join(again, 'templates', f)).equals(fs.readFileSync(path.join(packed(), 'templates', f))), f);
    }
  } finally {
    fs.rmSync(again, { recursive: true, force: true });
  }
});

test('manifests: identity, page and files', () => {
  for (const name of NAMES) {
    const d = DESIGNS[name];
    const { meta, files } = pkg(name);
    const raw = JSON.parse(files['template.json']);
    assert.equal(raw.format, 1, name);
    assert.equal(meta.name, d.name);
    assert.equal(meta.version, '1.0');
    assert.equal(meta.author, 'Ledgerwick');
    assert.equal(meta.category, d.category, name);
    assert.match(meta.description, /^[A-Z][^.!?]*[a-z][.]$/, `${name}: one sentence`);
    assert.equal(meta.page.size, 'A4');
    const margins = meta.page.margin.split(' ');
    assert.equal(margins.length, 4, name);
    assert.ok([0, 1, 3].every((i) => /^\d+(\.\d+)?pt$/.test(margins[i])), `${name}: margins in pt`);
    assert.equal(margins[2], '0', `${name}: the footer sits on the bottom edge`);
    assert.equal(meta.entry, 'invoice.html');
    assert.deepEqual(meta.styles, ['style.css']);
    assert.equal(meta.kind, undefined);
    // What the source says is what the page reads: the manifest is already in normal form.
    assert.deepEqual(JSON.parse(JSON.stringify(meta)), raw, `${name}: normal form`);
    const pictures = d.pictures || [];
    const binary = Object.keys(files).filter((p) => typeof files[p] !== 'string');
    assert.ok(binary.every((p) => /^fonts\/[^/]+\.ttf$/.test(p) || pictures.includes(p)), `${name}: only fonts and its pictures are binary`);
    for (const p of Object.keys(files)) assert.ok(/^(template\.json|invoice\.html|style\.css|fonts\/[^/]+)$/.test(p) || pictures.includes(p), `${name}: ${p}`);
    for (const p of pictures) assert.ok(files['invoice.html'].includes(`"${p}"`) || files['style.css'].includes(p), `${name}: ${p} is used`);
  }
});

test('fonts: the font setting first, own families with their files and licences', () => {
  const fk = require(path.join(repo, 'node_modules', '@pdf-lib', 'fontkit'));
  for (const name of NAMES) {
    const d = DESIGNS[name];
    const { meta, files } = pkg(name);
    const font = meta.settings[0];
    const first = d.font || 'Invoice Sans';
    let options = [SANS.find((o) => o[0] === first) || [first, d.fontLabel || first]].concat(SANS.filter((o) => o[0] !== first));
    if (d.extraFont) options = options.concat([[d.extraFont, d.extraFont]]);
    assert.deepEqual(
      { id: font.id, type: font.type, label: font.label, css: font.css, default: font.default, options: font.options },
      { id: 'font', type: 'choice', label: 'Font', css: '--font', default: first, options: options.map(([value, label]) => ({ value, label })) },
      name);
    const css = files['style.css'];
    assert.ok(css.includes(`var(--font, "${first}")`), `${name}: text set in var(--font, "${first}")`);
    assert.doesNotMatch(css, /\dpx\b/, `${name}: sizes in pt`);

    const faces = [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => ({
      family: /font-family\s*:\s*["']?([^"';]+)["']?/.exec(m[1])[1].trim(),
      file: /url\(\s*["']?([^"')]+)["']?\s*\)/.exec(m[1])[1],
    }));
    assert.deepEqual([...new Set(faces.map((f) => f.family))], d.families, name);
    const fontFiles = Object.keys(files).filter((p) => p.endsWith('.ttf'));
    assert.deepEqual(fontFiles.sort(), faces.map((f) => f.file).sort(), `${name}: one file per face, nothing unused`);
    for (const f of fontFiles) {
      const tables = fk.create(Buffer.from(files[f])).directory.tables;
      assert.ok(tables.glyf && !tables.fvar, `${name}: ${f} is a static TrueType font`);
    }
    const licences = Object.keys(files).filter((p) => /^fonts\/OFL-[A-Za-z]+\.txt$/.test(p));
    assert.equal(licences.length, d.families.length, `${name}: one licence per family`);
    for (const l of licences) assert.match(files[l], /SIL Open Font License/);

    const supplied = new Set(BUILT_IN_FAMILIES.concat(d.families).map((f) => f.toLowerCase()));
    for (const fam of namedFamilies(css)) {
      assert.ok(GENERIC.test(fam) || supplied.has(fam.toLowerCase()), `${name}: family ${fam} is not supplied`);
    }
  }
});

test('settings follow the design table and each is shown with data-setting', () => {
  for (const name of NAMES) {
    const { meta, files } = pkg(name);
    const html = files['invoice.html'];
    const rest = meta.settings.slice(1);
    assert.deepEqual(rest.map((s) => [s.id, s.type]), DESIGNS[name].settings, name);
    const marked = new Set([...html.matchAll(/data-setting="([^"]*)"/g)].flatMap((m) => m[1].split(/\s+/)));
    assert.ok(marked.size > 0, name);
    const ids = new Set(meta.settings.map((s) => s.id));
    for (const id of marked) assert.ok(ids.has(id), `${name}: data-setting names unknown ${id}`);
    for (const s of meta.settings) {
      assert.ok(marked.has(s.id), `${name}: ${s.id} has no data-setting element`);
      const used = html.includes('settings.' + s.id) || (s.css && files['style.css'].includes(`var(${s.css}`));
      assert.ok(used, `${name}: ${s.id} is never used`);
    }
    for (const m of html.matchAll(/settings\.([A-Za-z][\w-]*)/g)) assert.ok(ids.has(m[1]), `${name}: settings.${m[1]}`);
  }
});

test('page furniture: one footer with the page line, a header only where the design has one', () => {
  for (const name of ALL) {
    const html = pkg(name).files['invoice.html'];
    assert.equal((html.match(/data-page="footer"/g) || []).length, 1, name);
    assert.equal((html.match(/data-page="header"/g) || []).length, HEADED.has(base(name)) ? 1 : 0, `${name}: header`);
    const foot = html.slice(html.indexOf('data-page="footer"'));
    assert.match(foot, /<span data-page-number><\/span>/, name);
    assert.match(foot, /<span data-page-count><\/span>/, name);
    assert.match(foot, /\{\{(words|lower|upper)\.page\}\}/, `${name}: the page word`);
    const hides = (html.match(/data-hide-single-page/g) || []).length;
    if (ALWAYS_NUMBERED.has(base(name))) assert.equal(hides, 0, `${name} numbers single pages`);
    else {
      assert.equal(hides, 1, name);
      // A block's page line is the text inside the element that hides.
      assert.match(foot, /data-hide-single-page[^>]*>(?:<[a-z]+[^>]*>)*[^<]*\{\{\w+\.page\}\}[^<]*<span data-page-number>/, `${name}: the page line is what hides`);
    }
  }
});

test('content: an items table with a head, lists through each, optional parts guarded', () => {
  const GUARDS = [
    [/^issuer\.logo$/, 'issuer.hasLogo'],
    [/^issuer\.bank\./, 'issuer.hasBank'],
    [/^totals\.(tax|taxText|taxRate|taxRateText)$/, 'totals.hasTax'],
    [/^client\.contact$/, 'client.contact'],
    [/^invoice\.notesLines$/, 'invoice.notesLines'],
    [/^issuer\.thanks$/, 'issuer.thanks'],
    [/^issuer\.tagline$/, 'issuer.tagline'],
  ];
  for (const name of ALL) {
    const html = pkg(name).files['invoice.html'];
    if (HEADLESS_ITEMS.has(base(name))) {
      assert.match(html, /<table[^>]*>\s*<tbody>\s*\{\{#each items\}\}\s*<tr>[\s\S]*?<\/tr>\s*\{\{\/each\}\}\s*<\/tbody>\s*<\/table>/, `${name}: items table`);
      assert.doesNotMatch(html, /<thead>/, name);
    } else {
      assert.match(html, /<table[^>]*>\s*<thead>[\s\S]*?<\/thead>\s*<tbody>\s*\{\{#each items\}\}\s*<tr>[\s\S]*?<\/tr>\s*\{\{\/each\}\}\s*<\/tbody>\s*<\/table>/, `${name}: items table`);
    }
    const ctx = T.context(sample(name).invoice, sample(name).issuer, pkg(name).meta);
    walk(T.parse(html).ast, ctx, (n, scopes, guards) => {
      const p = n.path.trim();
      if (n.kind === 'each') assert.ok(LISTS.has(p), `${name}: each over ${p}`);
      if (!n.kind) assert.ok(!LISTS.has(p), `${name}: the list ${p} is printed whole`);
      if (scopes.length > 1) return;
      for (const [re, guard] of GUARDS) {
        if (re.test(p) && p !== guard) assert.ok(guards.includes(guard), `${name}: ${p} outside {{#if ${guard}}}`);
      }
    });
  }
});

test('words come from words, upper and lower; no literal text in the markup', () => {
  for (const name of ALL) {
    const { meta, files } = pkg(name);
    const html = files['invoice.html'];
    const known = new Set(Object.keys(E.WORDS).concat(Object.keys(meta.words || {})));
    for (const m of html.matchAll(/\{\{\s*(?:words|upper|lower)\.([A-Za-z]\w*)\s*\}\}/g)) assert.ok(known.has(m[1]), `${name}: unknown word ${m[1]}`);
    // A twin carries its design's words, so a language pack translates both alike.
    if (name !== base(name)) assert.deepEqual(meta.words, pkg(base(name)).meta.words, `${name}: the design's words`);
    for (const [k, v] of Object.entries(meta.words || {})) {
      assert.match(k, /^[a-z][A-Za-z0-9]*$/, `${name}: word key ${k}`);
      assert.ok(!Object.prototype.hasOwnProperty.call(E.WORDS, k), `${name}: ${k} shadows a built-in word`);
      if (name === base(name)) assert.ok(html.includes('.' + k + '}}'), `${name}: word ${k} is never printed`);
      assert.match(v, /[A-Za-z]/);
    }
    assert.doesNotMatch(visibleText(html), /[A-Za-z]/, `${name}: literal text`);
    assert.doesNotMatch(html, /\balt="[^"{]*[A-Za-z]/, `${name}: literal alt text`);
  }
  assert.deepEqual(pkg('classic').meta.words, {
    invoiceTo: 'INVOICE TO:', bankAccountDetails: 'BANK ACCOUNT DETAILS', bankAddressOwn: 'Bank Address:', itemDescription: 'Item description',
  });
});

test('filling with a full sample invoice finds every placeholder', () => {
  const variants = [
    {},
    { invoice: { ...sample('x').invoice, taxRate: 0, notes: '', due: '', client: { name: 'Solo' } } },
  ];
  for (const name of ALL) {
    const { meta, files } = pkg(name);
    for (const v of variants) {
      const s = sample(name, v);
      const ctx = T.context(s.invoice, s.issuer, meta);
      const res = T.fill(T.markEditable(files['invoice.html']), ctx);
      assert.deepEqual(res.errors, [], name);
      assert.deepEqual(res.warnings, [], name);
      assert.ok(res.html.includes(s.invoice.number), `${name}: the number is printed`);
      assert.ok(res.html.includes(T.htmlEsc(s.invoice.client.name)), `${name}: the client is printed`);
      assert.ok(res.html.includes(ctx.totals.totalText), `${name}: the total is printed`);
    }
    // Stricter than the fill: every segment of every path exists in the context.
    const ctx = T.context(sample(name).invoice, sample(name).issuer, meta);
    walk(T.parse(files['invoice.html']).ast, ctx, (n, scopes) => {
      assert.ok(strictLookup(scopes, n.path).found, `${name}: {{${n.path}}} does not resolve`);
    });
    assert.ok(T.markEditable(files['invoice.html']).includes('data-ed="issuer.name"'), `${name}: the issuer name is editable`);
  }
});

test('Classic prints the issuer\'s wordmark and tagline in its footer when they are filled in, once', () => {
  const fillFor = (name, over) => {
    const s = sample(name);
    const ctx = T.context(s.invoice, { ...s.issuer, ...over }, pkg(name).meta);
    return T.fill(pkg(name).files['invoice.html'], ctx).html;
  };
  const footOf = (html) => html.slice(html.indexOf('data-page="footer"'));
  const cases = [
    [{ wordmark: 'Wordmark Nine', tagline: 'Tagline Seven' }, ['Wordmark Nine', 'Tagline Seven']],
    [{ wordmark: 'Wordmark Nine', tagline: '' }, ['Wordmark Nine']],
    [{ wordmark: '', tagline: 'Tagline Seven' }, ['Tagline Seven']],
    [{ wordmark: '', tagline: '' }, []],
  ];
  for (const [over, shown] of cases) {
    const html = fillFor('classic', over);
    const foot = footOf(html);
    const brand = /<div class="foot-brand">([\s\S]*?)<\/div>/.exec(foot);
    assert.deepEqual(brand ? [...brand[1].matchAll(/>([^<]+)</g)].map((m) => m[1]) : [], shown, JSON.stringify(over));
    // Printed once: the tagline is not repeated at the top.
    assert.equal(html.split('Tagline Seven').length - 1, over.tagline ? 1 : 0, JSON.stringify(over));
  }
});

test('settings change what is drawn', () => {
  const fillWith = (name, custom, issuerOver) => {
    const s = sample(name);
    s.issuer.template.custom = { ['builtin:' + name]: custom };
    Object.assign(s.issuer, issuerOver || {});
    const { meta, files } = pkg(name);
    const ctx = T.context(s.invoice, s.issuer, meta);
    return { html: T.fill(files['invoice.html'], ctx).html, css: T.settingsCss(meta, ctx.settings) };
  };
  // A title replaces the word, and falls back to it when empty.
  for (const name of ['bold', 'remittance', 'statement', 'ledger']) {
    assert.ok(fillWith(name, { title: 'Tax invoice' }).html.includes('Tax invoice'), name);
    assert.ok(fillWith(name, {}).html.includes('INVOICE'), name);
  }
  const font = fillWith('classic', { font: 'Roboto' }).css;
  assert.match(font, /--font:Roboto/);
  assert.match(fillWith('bold', { logoSize: 500 }).css, /--logo-size:80pt/);

  const lh = (c) => fillWith('letterhead', c).html;
  assert.match(lh({}), /HARBOUR|Harbour &amp; Pine Studio Ltd/);
  assert.ok(!lh({ showName: false }).includes('class="house"'));
  assert.ok(lh({ surnameOnly: true }).includes('>Ltd</div>'));
  assert.ok(!lh({ showOrnament: false }).includes('<svg'));
  assert.ok(lh({ ornamentColor: '#aa0000' }).includes('fill="#AA0000"'));
  assert.ok(lh({ detailsTop: false }).includes('class="foot-details"'));
  assert.ok(!lh({}).includes('class="signing"'), 'no signature block until one is chosen');
  const media = (ref) => 'blob:app/' + E.mediaId(ref);
  for (const [custom, shows] of [[{ signatureImage: E.mediaRef('a'.repeat(32)) }, 'blob:app/' + 'a'.repeat(32)], [{ stamp: E.mediaRef('b'.repeat(32)) }, 'blob:app/' + 'b'.repeat(32)]]) {
    const s = sample('letterhead');
    s.issuer.template.custom = { 'builtin:letterhead': custom };
    const ctx = T.context(s.invoice, s.issuer, pkg('letterhead').meta, media);
    const html = T.fill(pkg('letterhead').files['invoice.html'], ctx).html;
    assert.ok(html.includes('class="signing"') && html.includes(`src="${shows}"`), shows);
  }

  // The later designs: a title replaces the word; toggles take their ornament away.
  for (const name of ['blueprint', 'brutalist', 'sidebar', 'receipt', 'deco', 'bauhaus', 'notebook', 'postal']) {
    assert.ok(fillWith(name, { title: 'Pro forma' }).html.includes('Pro forma'), name);
    assert.match(fillWith(name, {}).html, /INVOICE|Invoice|invoice/, name);
  }
  const TOGGLES = [['terminal', 'paper', 'class="paper"'], ['letter', 'paper', 'class="paper"'], ['blueprint', 'grid', 'src="grid.svg"'],
    ['bauhaus', 'shapes', 'class="shapes"'], ['notebook', 'holes', '<circle'], ['postal', 'airmail', 'class="airmail"'], ['deco', 'ziggurat', 'class="z z-tl"']];
  for (const [name, id, mark] of TOGGLES) {
    assert.ok(fillWith(name, {}).html.includes(mark), `${name}: ${id} on by default`);
    assert.ok(!fillWith(name, { [id]: false }).html.includes(mark), `${name}: ${id} off`);
  }
  assert.ok(fillWith('terminal', { command: 'less bill.txt' }).html.includes('less bill.txt'));
  assert.match(fillWith('swiss', { bigSize: 60 }).css, /--big-size:60pt/);
  assert.match(fillWith('brutalist', { highlight: '#00ff00' }).css, /--highlight:#00FF00/);
  assert.ok(fillWith('bauhaus', { second: '#123456' }).html.includes('fill="#123456"'));
  assert.ok(fillWith('notebook', { lineColor: '#abcdef' }).html.includes('fill="#ABCDEF"'));
  assert.ok(fillWith('deco', { frameColor: 'accent' }).html.includes('fill="#2F8DE4"'), 'a colour left on accent follows the issuer');
  assert.ok(fillWith('receipt', { footer: 'Keep for your records' }).html.includes('Keep for your records'));
  const letter = fillWith('letter', { greeting: 'Hello', intro: 'Here is our bill.', closing: 'Best,', signature: 'Tom' }).html;
  for (const t of ['Hello Anna Becker,', 'Here is our bill.', 'Best,', '>Tom</div>']) assert.ok(letter.includes(t), t);
  assert.ok(!fillWith('letter', { greeting: '' }).html.includes('Anna Becker,'), 'no greeting line without a greeting');
  assert.ok(fillWith('letter', {}).html.includes('class="hand"'), 'the name is written by hand until a signature image is chosen');
  const withSig = sample('letter');
  withSig.issuer.template.custom = { 'builtin:letter': { signatureImage: E.mediaRef('c'.repeat(32)) } };
  const sigHtml = T.fill(pkg('letter').files['invoice.html'], T.context(withSig.invoice, withSig.issuer, pkg('letter').meta, (ref) => 'blob:app/' + E.mediaId(ref))).html;
  assert.ok(sigHtml.includes(`class="sig" src="blob:app/${'c'.repeat(32)}"`) && !sigHtml.includes('class="hand"'));

  assert.ok(fillWith('remittance', {}).html.includes('class="slip"'));
  assert.ok(!fillWith('remittance', { slip: false }).html.includes('class="slip"'));
  assert.ok(fillWith('remittance', { slipTitle: 'Payment stub' }).html.includes('Payment stub'));
});

test('an unknown font file in a source folder stops the build', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-src-'));
  try {
    fs.mkdirSync(path.join(dir, 'templates', 'classic'), { recursive: true });
    for (const f of ['template.json', 'invoice.html']) {
      fs.copyFileSync(path.join(repo, 'templates', 'classic', f), path.join(dir, 'templates', 'classic', f));
    }
    fs.writeFileSync(path.join(dir, 'templates', 'classic', 'style.css'), '@font-face { font-family: "X"; src: url("fonts/Nowhere.ttf"); }\n');
    assert.throws(() => packer.packAll(path.join(dir, 'out'), { root: dir }), /no pinned package supplies the font "fonts\/Nowhere.ttf"/);
    fs.mkdirSync(path.join(dir, 'templates', 'mystery'));
    assert.throws(() => packer.packAll(path.join(dir, 'out'), { root: dir }), /templates\/mystery is not one of the shipped templates/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// ---- the twins made with the block builder --------------------------------------------------

const B = require('../../ui/builder.js');
const BUILT_NOTE = '{{! Made with the template builder.';
const entryCode = (text) => text.slice(text.indexOf('}}') + 3);

test('twins: named after their design, same category, margins in mm, builder files', () => {
  for (const name of TWINS) {
    const design = pkg(base(name)).meta;
    const { meta, files } = pkg(name);
    const raw = JSON.parse(files['template.json']);
    assert.equal(raw.format, 1, name);
    assert.equal(meta.name, design.name + ' (blocks)');
    assert.equal(meta.version, '1.0');
    assert.equal(meta.author, 'Ledgerwick');
    assert.equal(meta.category, design.category, name);
    assert.match(meta.description, /^[A-Z][^.!?]*[a-z][.]$/, `${name}: one sentence`);
    assert.notEqual(meta.description, design.description, `${name}: a description of its own`);
    assert.equal(meta.page.size, 'A4');
    // The design's margins in pt, converted; the bottom stays at the page's edge.
    const pt = design.page.margin.split(' ').map((v) => parseFloat(v) || 0);
    const mm = meta.page.margin.split(' ');
    assert.equal(mm.length, 4, `${name}: ${meta.page.margin}`);
    assert.ok(mm.every((v) => /^\d+(\.\d+)?mm$/.test(v)), `${name}: margins in mm`);
    assert.equal(mm[2], '0mm', `${name}: the footer sits on the bottom edge`);
    mm.forEach((v, i) => assert.ok(Math.abs(parseFloat(v) - pt[i] * 25.4 / 72) < 0.01, `${name}: side ${i} ${v} for ${pt[i]}pt`));
    assert.equal(meta.entry, 'invoice.html');
    assert.deepEqual(meta.styles, ['style.css', 'custom.css']);
    assert.equal(meta.kind, undefined);
    assert.deepEqual(JSON.parse(JSON.stringify(meta)), raw, `${name}: normal form`);
    for (const p of Object.keys(files)) {
      assert.ok(/^(template\.json|invoice\.html|style\.css|custom\.css|builder\.json|assets\/.+)$/.test(p), `${name}: ${p}`);
      if (typeof files[p] !== 'string') assert.match(p, /^assets\//, `${name}: ${p} is kept under assets/`);
    }
    for (const p of Object.keys(files).filter((f) => /^assets\/[^/]+$/.test(f))) {
      assert.ok(files['invoice.html'].includes(`"${p}"`) || files['style.css'].includes(p) || files['custom.css'].includes(p), `${name}: ${p} is used`);
    }
  }
});

test('twins: builder.json holds the page as the builder wrote it, so it opens without questions', () => {
  for (const name of TWINS) {
    const { files } = pkg(name);
    const entry = files['invoice.html'];
    assert.ok(entry.startsWith(BUILT_NOTE), `${name}: the builder's note first`);
    const builder = JSON.parse(files['builder.json']);
    assert.equal(builder.format, 1);
    assert.ok(builder.project && typeof builder.project === 'object', `${name}: a project to open`);
    assert.equal(builder.html, entryCode(entry), `${name}: html is the entry page without the note`);
    assert.equal(builder.css, files['style.css'], `${name}: css is style.css`);
    assert.deepEqual(B.cleanPage(builder.page), builder.page, `${name}: page settings in their clean form`);
    assert.equal(B.marginsOf(builder.page), pkg(name).meta.page.margin, `${name}: the manifest's margins are the page's`);
    assert.ok(files['style.css'].startsWith(B.STYLE_HEAD), `${name}: style.css is the builder's`);
    assert.ok(files['style.css'].includes(B.BASE_CSS), `${name}: with the blocks' base styles`);
    assert.ok(files['custom.css'].startsWith(B.CUSTOM_HEAD), `${name}: custom.css starts with its head`);
    assert.ok(/\bclass="blk b-items\b/.test(entry), `${name}: made of blocks`);
  }
});

test('twins: the design\'s font setting and own families, fonts under assets/fonts/ with their licences', () => {
  const fk = require(path.join(repo, 'node_modules', '@pdf-lib', 'fontkit'));
  for (const name of TWINS) {
    const d = DESIGNS[base(name)];
    const { meta, files } = pkg(name);
    assert.deepEqual(meta.settings[0], pkg(base(name)).meta.settings[0], `${name}: the design's font setting`);
    const css = files['style.css'] + '\n' + files['custom.css'];
    const first = d.font || 'Invoice Sans';
    assert.ok(files['custom.css'].includes(`var(--font, "${first}")`), `${name}: text set in var(--font, "${first}")`);
    assert.doesNotMatch(css, /\dpx\b/, `${name}: sizes in pt`);
    assert.deepEqual(B.cssProblems(files['custom.css']), [], `${name}: nothing the PDF cannot draw`);
    const faces = [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => ({
      family: /font-family\s*:\s*["']?([^"';]+)["']?/.exec(m[1])[1].trim(),
      file: /url\(\s*["']?([^"')]+)["']?\s*\)/.exec(m[1])[1],
    }));
    assert.deepEqual([...new Set(faces.map((f) => f.family))], d.families, name);
    assert.ok(faces.every((f) => /^assets\/fonts\/[^/]+\.ttf$/.test(f.file)), `${name}: fonts under assets/fonts/`);
    const fontFiles = Object.keys(files).filter((p) => p.endsWith('.ttf'));
    assert.deepEqual(fontFiles.sort(), faces.map((f) => f.file).sort(), `${name}: one file per face, nothing unused`);
    for (const f of fontFiles) {
      assert.ok(files[f].every((b, i) => b === pkg(base(name)).files[f.replace(/^assets\//, '')][i]), `${name}: ${f} is the design's file`);
      const tables = fk.create(Buffer.from(files[f])).directory.tables;
      assert.ok(tables.glyf && !tables.fvar, `${name}: ${f} is a static TrueType font`);
    }
    const licences = Object.keys(files).filter((p) => /^assets\/fonts\/OFL-[A-Za-z]+\.txt$/.test(p));
    assert.equal(licences.length, d.families.length, `${name}: one licence per family, beside the fonts`);
    for (const l of licences) assert.match(files[l], /SIL Open Font License/);
    const supplied = new Set(BUILT_IN_FAMILIES.concat(d.families).map((f) => f.toLowerCase()));
    for (const fam of namedFamilies(css)) {
      assert.ok(GENERIC.test(fam) || supplied.has(fam.toLowerCase()), `${name}: family ${fam} is not supplied`);
    }
  }
});

test('twins: the design\'s settings without its toggles, the blocks\' own, each shown and used', () => {
  for (const name of TWINS) {
    const { meta, files } = pkg(name);
    const html = files['invoice.html'];
    const css = files['style.css'] + files['custom.css'];
    const design = pkg(base(name)).meta.settings;
    const declared = B.declaredSettings(html, 'invoice');
    const expected = design.filter((s) => s.type !== 'toggle' && s.type !== 'image').concat(declared);
    assert.deepEqual(meta.settings, expected, name);
    assert.ok(meta.settings.every((s) => s.type !== 'toggle'), `${name}: no toggles`);
    const marked = new Set([...html.matchAll(/data-setting="([^"]*)"/g)].flatMap((m) => m[1].split(/\s+/)));
    const ids = new Set(meta.settings.map((s) => s.id));
    for (const id of marked) assert.ok(ids.has(id), `${name}: data-setting names unknown ${id}`);
    if (name === 'receipt-blocks') assert.equal(marked.size, 0, 'the receipt twin marks no setting');
    else for (const s of meta.settings) assert.ok(marked.has(s.id), `${name}: ${s.id} has no data-setting element`);
    for (const s of meta.settings) {
      assert.ok(html.includes('settings.' + s.id) || (s.css && css.includes(`var(${s.css}`)), `${name}: ${s.id} is never used`);
    }
    for (const m of html.matchAll(/settings\.([A-Za-z][\w-]*)/g)) assert.ok(ids.has(m[1]), `${name}: settings.${m[1]}`);
  }
  // The letterhead twin keeps its colour, size and font settings and the blocks' two images.
  assert.deepEqual(pkg('letterhead-blocks').meta.settings.map((s) => s.id), ['font', 'logoSize', 'nameFont', 'ornamentColor', 'signatureImage', 'stamp']);
});

test('twins: the page as the builder writes it from the saved project, byte for byte', () => {
  for (const name of TWINS) {
    const { files } = pkg(name);
    const builder = JSON.parse(files['builder.json']);
    const { nodes, rules } = builder.project;
    assert.equal(B.pageHtml(nodes, { mode: 'invoice' }), builder.html, `${name}: the page`);
    assert.equal(B.styleCss({ nodes, rules: rules || [], page: builder.page }), builder.css, `${name}: the style sheet`);
  }
});

test('twins: the committed files are what scripts/make-twins makes from the definitions', () => {
  const twins = require(path.join(repo, 'scripts', 'make-twins'));
  const note = twins.builtNote();
  assert.ok(note.startsWith(BUILT_NOTE) && note.endsWith('}}\n'), 'the page\'s builder note');
  for (const design of twins.DESIGNS) {
    const fresh = twins.saveDirect(twins.definition(design));
    const t = twins.readTwin(design);
    assert.equal(note + fresh.html, t.html, `${design}-blocks: invoice.html (run scripts/make-twins)`);
    assert.equal(fresh.css, t.css, `${design}-blocks: style.css (run scripts/make-twins)`);
    assert.equal(fresh.customCss, t.custom, `${design}-blocks: custom.css (run scripts/make-twins)`);
    assert.deepEqual(fresh.project, t.builder.project, `${design}-blocks: builder.json project`);
  }
});

// ---- document types ---------------------------------------------------------------------------

const CLIENT_SNAP = { name: 'Northwind Trading GmbH', street: 'Hafenstraße 12', postalCode: '20457', city: 'Hamburg', country: 'Germany', taxId: 'DE812345678' };
const PERSON_SNAP = { name: 'Anna Becker', position: 'Senior Designer', idNo: 'AB-4471', street: '7 Harbour Lane', postalCode: 'BS1 5TT', city: 'Bristol' };
// A document of a type with every field filled in: parties get snapshots, the rest made-up text.
function sampleDoc(name, over) {
  const fields = {};
  for (const [id, type] of DOCS[name].fields) {
    if (type === 'client') fields[id] = { snap: CLIENT_SNAP };
    else if (type === 'person') fields[id] = { snap: PERSON_SNAP };
    else if (type === 'date') fields[id] = '2026-04-01';
    else if (type === 'amount' || type === 'number') fields[id] = 1440;
    else if (type === 'choice') continue;
    else fields[id] = 'Value of ' + id;
  }
  return Object.assign({
    typeId: 'builtin:' + name, number: DOCS[name].numberFormat ? 'X-7/2026' : '', date: '2026-03-14', place: 'Bristol',
    language: 'en', currency: 'EUR', taxRate: 20, fields, items: [{ desc: 'Workshop\nTwo days', qty: 2, rate: 600 }],
  }, over || {});
}
const docCtx = (name, doc, custom, media) => {
  const issuer = sample(name).issuer;
  if (custom) issuer.template.custom = { ['builtin:' + name]: custom };
  return T.docContext(doc || sampleDoc(name), issuer, pkg(name).meta, media);
};

test('document types: manifests and files', () => {
  for (const name of DOC_NAMES) {
    const { meta, files } = pkg(name);
    const raw = JSON.parse(files['template.json']);
    assert.equal(raw.format, 1, name);
    assert.equal(meta.name, DOCS[name].type);
    assert.equal(meta.version, '1.0');
    assert.equal(meta.author, 'Ledgerwick');
    assert.match(meta.description, /^[A-Z][^.!?]*[a-z][.]$/, `${name}: one sentence`);
    assert.deepEqual(meta.page, { size: 'A4', margin: '20mm 20mm 14mm 22mm' });
    assert.equal(meta.entry, 'document.html');
    assert.deepEqual(meta.styles, ['style.css', 'custom.css']);
    assert.equal(meta.kind, 'document');
    assert.ok(T.isDocument(meta), name);
    assert.deepEqual(JSON.parse(JSON.stringify(meta)), raw, `${name}: normal form`);
    assert.deepEqual(Object.keys(files).sort(), ['builder.json', 'custom.css', 'document.html', 'style.css', 'template.json'], name);
    const builder = JSON.parse(files['builder.json']);
    assert.equal(builder.format, 1);
    assert.ok(builder.project && typeof builder.project === 'object', `${name}: a project to open`);
    assert.equal(builder.html, entryCode(files['document.html']), `${name}: the builder's copy of the page`);
    assert.equal(builder.css, files['style.css'], `${name}: the builder's copy of the style`);
    assert.doesNotMatch(files['style.css'], /\dpx\b/, `${name}: sizes in pt`);
    assert.ok(files['custom.css'].includes('var(--font, "Invoice Sans")'), name);
  }
});

test('document types: type, title, numbering, group, fields and defaults as listed', () => {
  for (const name of DOC_NAMES) {
    const d = DOCS[name];
    const doc = pkg(name).meta.document;
    assert.deepEqual(
      { type: doc.type, language: doc.language, title: doc.title, numberFormat: doc.numberFormat, group: doc.group, items: !!doc.items },
      { type: d.type, language: 'en', title: d.title, numberFormat: d.numberFormat, group: d.group, items: d.items }, name);
    assert.deepEqual(doc.fields.map((f) => [f.id, f.type, !!f.required]), d.fields.map(([id, type, req]) => [id, type, !!req]), name);
    for (const f of doc.fields) assert.ok(f.label && f.label !== f.id, `${name}: ${f.id} has a label`);
    const def = (id) => (doc.fields.find((f) => f.id === id) || {}).default;
    const role = name === 'doc-delivery' ? 'Issued by' : name === 'doc-receipt' ? 'Received by' : 'Manager';
    assert.equal(def('signerRole'), role, name);
    if (doc.fields.some((f) => f.id === 'payment')) assert.equal(def('payment'), PAYMENT, name);
    assert.ok(doc.body.length > 0, `${name}: a standard text`);
    assert.equal(doc.body, T.cleanBody(doc.body), `${name}: the text is in the stored body form`);
  }
  const conf = pkg('doc-confirmation').meta.document.fields;
  const hours = conf.find((f) => f.id === 'hours'), contract = conf.find((f) => f.id === 'contract');
  assert.equal(hours.options.length, 2);
  assert.equal(hours.default, 'full time, 40 hours a week');
  assert.equal(contract.options.length, 2);
  assert.equal(contract.default, 'permanent');
  assert.equal(pkg('doc-agreement').meta.document.fields.find((f) => f.id === 'term').default, 'until the services are delivered');
  assert.equal(pkg('doc-nda').meta.document.fields.find((f) => f.id === 'years').default, 3);
});

test('document types: the font, signature and stamp settings', () => {
  for (const name of DOC_NAMES) {
    const { meta, files } = pkg(name);
    assert.deepEqual(meta.settings.map((s) => [s.id, s.type, s.label]),
      [['font', 'choice', 'Font'], ['signatureImage', 'image', 'Handwritten signature'], ['stamp', 'image', 'Stamp']], name);
    const font = meta.settings[0];
    assert.equal(font.css, '--font');
    assert.equal(font.default, 'Invoice Sans');
    assert.deepEqual(font.options.map((o) => [o.value, o.label]), [['Invoice Sans', 'Invoice Sans (Arimo)'], ['Inter', 'Inter'], ['Roboto', 'Roboto'],
      ['Plus Jakarta Sans', 'Plus Jakarta Sans (no Cyrillic)']], name);
    const html = files['document.html'];
    const marked = new Set([...html.matchAll(/data-setting="([^"]*)"/g)].flatMap((m) => m[1].split(/\s+/)));
    assert.deepEqual([...marked].sort(), ['font', 'signatureImage', 'stamp'], name);
    // The images are drawn only when chosen.
    const plain = T.fill(html, docCtx(name)).html;
    assert.doesNotMatch(plain, /<img[^>]*blk-d(sig|stamp)/, name);
    const media = (ref) => 'blob:app/' + E.mediaId(ref);
    const both = T.fill(html, docCtx(name, null, { signatureImage: E.mediaRef('a'.repeat(32)), stamp: E.mediaRef('b'.repeat(32)) }, media)).html;
    assert.ok(both.includes(`src="blob:app/${'a'.repeat(32)}"`) && both.includes(`src="blob:app/${'b'.repeat(32)}"`), name);
    const stampOnly = T.fill(html, docCtx(name, null, { stamp: E.mediaRef('b'.repeat(32)) }, media)).html;
    assert.ok(stampOnly.includes('class="blk-dstamp"') && !stampOnly.includes('class="blk-dsig"'), name);
  }
});

test('document types: what the page prints', () => {
  for (const name of DOC_NAMES) {
    const { meta, files } = pkg(name);
    const html = files['document.html'];
    assert.equal((html.match(/data-page="footer"/g) || []).length, 1, name);
    assert.doesNotMatch(html, /data-page="header"/, name);
    assert.match(html, /data-hide-single-page[^>]*>[^<]*\{\{words\.page\}\}[^<]*<span data-page-number><\/span>[^<]*\{\{words\.of\}\}[^<]*<span data-page-count><\/span>/, name);
    assert.equal((html.match(/\{\{\{document\.body\}\}\}/g) || []).length, 1, `${name}: the text, once, as HTML`);
    for (const p of ['document.dateText', 'document.place', 'fields.signerRole', 'fields.signerName']) assert.ok(html.includes(`{{${p}}}`), `${name}: ${p}`);
    if (name === 'doc-letter') {
      assert.ok(!html.includes('document.number') && !html.includes('document.title'), 'a letter has neither number nor title');
    } else {
      assert.ok(html.includes('{{document.title}}'), name);
      assert.match(html, /\{\{#if document\.number\}\}[^{]*\{\{words\.no\}\} \{\{document\.number\}\}/, `${name}: the number only when there is one`);
    }
    for (const m of html.matchAll(/\{\{labels\.([A-Za-z]\w*)\}\}/g)) assert.ok(meta.document.fields.some((f) => f.id === m[1]), `${name}: labels.${m[1]}`);
    const items = /<table class="blk-items">\s*<thead>[\s\S]*?<\/thead>\s*<tbody>\s*\{\{#each items\}\}[\s\S]*?\{\{\/each\}\}\s*<\/tbody>\s*<\/table>/;
    if (DOCS[name].items) assert.match(html, items, name);
    else assert.doesNotMatch(html, /\{\{#each items\}\}|totals\./, name);
    assert.equal(html.includes('{{totals.totalText}}'), name === 'doc-quote', `${name}: totals only on the quote`);
    // Words: known ones only, nothing literal.
    const known = new Set(Object.keys(E.WORDS).concat(Object.keys(meta.words || {})));
    for (const m of html.matchAll(/\{\{\s*(?:words|upper|lower)\.([A-Za-z]\w*)\s*\}\}/g)) assert.ok(known.has(m[1]), `${name}: unknown word ${m[1]}`);
    assert.doesNotMatch(visibleText(html), /[A-Za-z]/, `${name}: literal text`);
  }
});

test('document types: a sample document fills every placeholder, its text too', () => {
  for (const name of DOC_NAMES) {
    const { meta, files } = pkg(name);
    for (const doc of [sampleDoc(name), sampleDoc(name, { fields: {}, number: '', place: '', items: [] })]) {
      const ctx = docCtx(name, doc);
      const res = T.fill(T.markEditable(files['document.html']), ctx);
      assert.deepEqual(res.errors, [], name);
      assert.deepEqual(res.warnings, [], name);
      assert.ok(res.html.includes(ctx.document.body), `${name}: the text is printed`);
    }
    const ctx = docCtx(name);
    walk(T.parse(files['document.html']).ast, ctx, (n, scopes) => {
      assert.ok(strictLookup(scopes, n.path).found, `${name}: {{${n.path}}} does not resolve`);
    });
    // Every placeholder of the standard text names something the document has.
    for (const m of meta.document.body.matchAll(/\{\{\{?\s*([^{}]+?)\s*\}?\}\}/g)) {
      assert.ok(strictLookup([ctx], m[1]).found, `${name}: the text's {{${m[1]}}}`);
    }
    const body = ctx.document.body;
    assert.doesNotMatch(body, /\{\{/, name);
    const full = T.fill(files['document.html'], ctx).html;
    if (DOCS[name].items) assert.ok(full.includes('Workshop'), `${name}: items printed`);
    if (name === 'doc-quote') assert.ok(full.includes(ctx.totals.totalText), 'the quote prints its total');
    for (const [id, type] of DOCS[name].fields) {
      if (type === 'client' || type === 'person') assert.ok(full.includes(T.htmlEsc(ctx.fields[id].name)), `${name}: ${id} is printed`);
    }
  }
  // The agreements are numbered clauses; the letter's text is its greeting.
  for (const name of ['doc-agreement', 'doc-nda']) {
    const body = docCtx(name).document.body;
    assert.ok((body.match(/class="doc-li"/g) || []).length >= 10, `${name}: numbered clauses`);
    assert.ok(body.includes('Northwind Trading GmbH') && body.includes('Harbour &amp; Pine Studio Ltd'), `${name}: names both parties`);
  }
  assert.equal(pkg('doc-letter').meta.document.body, '<p>Dear Sir or Madam,</p>');
});
