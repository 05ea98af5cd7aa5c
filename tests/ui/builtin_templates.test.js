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
};
const NAMES = Object.keys(DESIGNS);
// Designs whose page line shows on single-page invoices too.
const ALWAYS_NUMBERED = new Set(['compact', 'ledger']);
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
  return html.replace(/\{\{\{?[\s\S]*?\}?\}\}/g, ' ').replace(/<svg[\s\S]*?<\/svg>/g, ' ').replace(/<[^>]*>/g, ' ');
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
  assert.deepEqual(index, { templates: NAMES.map((n) => ({ id: 'builtin:' + n, zip: n + '.zip' })) });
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
  for (const name of NAMES) {
    const res = pkg(name);
    assert.deepEqual(res.errors, [], name);
    assert.deepEqual(res.warnings, [], name);
  }
});

test('zips store sorted paths, Deflate and one fixed timestamp', () => {
  for (const name of NAMES) {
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
    const binary = Object.keys(files).filter((p) => typeof files[p] !== 'string');
    assert.ok(binary.every((p) => /^fonts\/[^/]+\.ttf$/.test(p)), `${name}: only fonts are binary`);
    for (const p of Object.keys(files)) assert.ok(/^(template\.json|invoice\.html|style\.css|fonts\/[^/]+)$/.test(p), `${name}: ${p}`);
  }
});

test('fonts: the font setting first, own families with their files and licences', () => {
  const fk = require(path.join(repo, 'node_modules', '@pdf-lib', 'fontkit'));
  for (const name of NAMES) {
    const d = DESIGNS[name];
    const { meta, files } = pkg(name);
    const font = meta.settings[0];
    const first = d.font || 'Invoice Sans';
    let options = [SANS.find((o) => o[0] === first)].concat(SANS.filter((o) => o[0] !== first));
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

test('page furniture: one footer with the page line, no header', () => {
  for (const name of NAMES) {
    const html = pkg(name).files['invoice.html'];
    assert.equal((html.match(/data-page="footer"/g) || []).length, 1, name);
    assert.doesNotMatch(html, /data-page="header"/, name);
    const foot = html.slice(html.indexOf('data-page="footer"'));
    assert.match(foot, /<span data-page-number><\/span>/, name);
    assert.match(foot, /<span data-page-count><\/span>/, name);
    assert.match(foot, /\{\{(words|lower|upper)\.page\}\}/, `${name}: the page word`);
    const hides = (html.match(/data-hide-single-page/g) || []).length;
    if (ALWAYS_NUMBERED.has(name)) assert.equal(hides, 0, `${name} numbers single pages`);
    else {
      assert.equal(hides, 1, name);
      assert.match(foot, /data-hide-single-page[^>]*>[^<]*\{\{\w+\.page\}\}[^<]*<span data-page-number>/, `${name}: the page line is what hides`);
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
  for (const name of NAMES) {
    const html = pkg(name).files['invoice.html'];
    assert.match(html, /<table[^>]*>\s*<thead>[\s\S]*?<\/thead>\s*<tbody>\s*\{\{#each items\}\}\s*<tr>[\s\S]*?<\/tr>\s*\{\{\/each\}\}\s*<\/tbody>\s*<\/table>/, `${name}: items table`);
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
  for (const name of NAMES) {
    const { meta, files } = pkg(name);
    const html = files['invoice.html'];
    const known = new Set(Object.keys(E.WORDS).concat(Object.keys(meta.words || {})));
    for (const m of html.matchAll(/\{\{\s*(?:words|upper|lower)\.([A-Za-z]\w*)\s*\}\}/g)) assert.ok(known.has(m[1]), `${name}: unknown word ${m[1]}`);
    for (const [k, v] of Object.entries(meta.words || {})) {
      assert.match(k, /^[a-z][A-Za-z0-9]*$/, `${name}: word key ${k}`);
      assert.ok(!Object.prototype.hasOwnProperty.call(E.WORDS, k), `${name}: ${k} shadows a built-in word`);
      assert.ok(html.includes('.' + k + '}}'), `${name}: word ${k} is never printed`);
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
  for (const name of NAMES) {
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
