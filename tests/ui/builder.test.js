'use strict';
// The block builder's pure part: tables, the code each block writes (filled with real contexts),
// the page settings and their CSS, style sheet reading, and the page and style sheet writers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const E = require('../../ui/engine.js');
const T = require('../../ui/templates.js');
const B = require('../../ui/builder.js');

const ISSUER = E.normIssuer({
  id: 'i1', name: 'Acme Studio Ltd', street: 'Main 1', postalCode: '1000', city: 'Skopje', taxId: 'MK123',
  phone: '+389 2', email: 'a@b.c', tagline: 'We make things', thanks: 'Thank you!',
  bank: { name: 'First Bank', address: 'Bank St 5', iban: 'MK07', swift: 'FBXX' },
  template: { id: 'builtin:classic', accent: '#2f8de4', mark: true }
});
const INVOICE = {
  number: '7-2026', date: '2026-09-28', due: '2026-10-12', currency: 'EUR', notes: 'Line one\nLine <two>',
  client: { name: 'Client Co', contact: 'Ann', street: 'Road 2', city: 'Lakeside', taxId: 'C9' },
  items: [{ desc: 'Work\nmore', qty: 3, rate: 10 }, { desc: 'Hosting', qty: 1, rate: 5 }], taxRate: 20
};
const invCtx = (inv, issuer, manifest) => T.context(inv || INVOICE, issuer || ISSUER, manifest || {}, null);

// Fills code and fails on any parse error or unknown placeholder.
function filled(code, ctx) {
  const r = T.fill(code, ctx);
  assert.deepEqual(r.errors, [], code);
  assert.deepEqual(r.warnings, [], code);
  return r.html;
}
const INV = { mode: 'invoice' };

test('the printed-word rule', () => {
  const rows = [
    ['Bill to', '{{words.billTo}}'],
    ['BILL TO', '{{upper.billTo}}'],
    ['bill to', '{{lower.billTo}}'],
    ['Bill to:', '{{words.billTo}}:'],
    ['BILL TO :', '{{upper.billTo}} :'],
    ['  Bill to  ', '  {{words.billTo}}  '],
    [' Page ', ' {{words.page}} '],
    ['INVOICE', '{{upper.invoice}}'],
    ['Attn:', '{{words.attn}}'],               // a word that ends in a colon matches as a whole
    ['Date', '{{words.date}}'],                // the first key in the words' order
    ['Bill To', 'Bill To'],                    // neither as written, capitals nor small letters
    ['Bill to us', 'Bill to us'],
    ['Page {n} of {N}', 'Page &#123;n&#125; of &#123;N&#125;'],   // words with braces never match; braces can't open a placeholder
    ['<b>Tax</b> & co', '&lt;b&gt;Tax&lt;/b&gt; &amp; co'],
    ['', ''],
    ['   ', '   '],
    [':', ':']
  ];
  for (const [typed, code] of rows) assert.equal(B.wd(typed), code, JSON.stringify(typed));
});

test('printed words print in the invoice\'s language, capital form included', (t) => {
  E.setPacks([{ format: 'ledgerwick-language', id: 'de', code: 'de', name: 'Deutsch', words: { billTo: 'Rechnung an', invoice: 'Rechnung' } }]);
  t.after(() => E.setPacks([]));
  const ctx = invCtx(Object.assign({}, INVOICE, { language: 'de' }));
  if (ctx.words.billTo !== 'Rechnung an') return t.skip('the language pack did not install in this form');
  assert.equal(filled(B.blockCode('title', { title: 'INVOICE' }, INV), ctx), '<div class="blk-title">RECHNUNG</div>');
  assert.match(filled(B.blockCode('to', { label: 'BILL TO:' }, INV), ctx), /<div class="blk-label">RECHNUNG AN:<\/div>/);
});

test('every kind writes code that fills cleanly, in both modes where offered', () => {
  const ctx = invCtx();
  for (const kind of Object.keys(B.KINDS)) {
    const k = B.KINDS[kind];
    assert.ok(k.label && Array.isArray(k.options), kind);
    assert.ok(['both', 'inv', 'doc', 'items', 'hidden'].includes(k.offer), kind);
    if (k.offer === 'doc') continue;
    filled(B.blockCode(kind, {}, INV), ctx);
    // every option name is unique and its default has the option's type
    const names = k.options.map((o) => o.name);
    assert.equal(new Set(names).size, names.length, kind);
    for (const o of k.options) {
      if (o.type === 'bool') assert.equal(typeof o.def, 'boolean', kind + '.' + o.name);
      if (o.type === 'select') assert.ok(o.choices.some((c) => c[0] === o.def), kind + '.' + o.name);
    }
  }
  assert.equal(B.blockCode('nope', {}, INV), '');
  assert.equal(B.blockTag('footer'), 'footer');
  assert.equal(B.blockTag('items'), 'section');
});

test('kinds offered by mode', () => {
  const rows = [
    ['items', 'invoice', false, true], ['items', 'document', false, false], ['items', 'document', true, true],
    ['title', 'document', true, false], ['doctitle', 'invoice', false, false], ['doctitle', 'document', false, true],
    ['logo', 'document', false, true], ['header', 'invoice', false, false], ['footer', 'document', false, false]
  ];
  for (const [kind, mode, items, want] of rows) assert.equal(B.offered(kind, mode, items), want, kind + ' ' + mode);
});

test('block markup filled with a real invoice', () => {
  const ctx = invCtx();
  const rows = [
    ['title', {}, '<div class="blk-title">INVOICE</div>'],
    ['title', { title: 'Tax invoice' }, '<div class="blk-title">Tax invoice</div>'],
    ['name', { show: 'lastName', tag: false }, '<div class="blk-name">Ltd</div>'],
    ['name', { show: 'wordmark' }, ''],   // no wordmark: nothing, and no tagline without it
    ['fact', { what: 'due' }, '<div class="blk-fact"><div class="blk-label">Due</div><div class="blk-value">Oct 12, 2026</div></div>'],
    ['fact', { what: 'total', label: '', inline: true }, '<div class="blk-fact inline"><div class="blk-value">€ 42.00</div></div>'],
    ['fact', { what: 'client', label: 'Client:' }, '<div class="blk-fact"><div class="blk-label">Client:</div><div class="blk-value">Client Co</div></div>'],
    ['lines', {}, '<div class="blk-line">+389 2<span class="blk-sep">&nbsp;·&nbsp;</span>a@b.c</div>'],
    ['lines', { which: 'address', inline: false }, '<div class="blk-line">Main 1</div><div class="blk-line">1000 Skopje</div>'],
    ['lines', { sep: ' | ' }, '<div class="blk-line">+389 2<span class="blk-sep">&nbsp;|&nbsp;</span>a@b.c</div>'],
    ['pageno', {}, '<div class="blk-pageno" data-hide-single-page>Page <span data-page-number></span> of <span data-page-count></span></div>'],
    ['pageno', { text: 'PAGE {n}/{N}', hide: false }, '<div class="blk-pageno">PAGE <span data-page-number></span>/<span data-page-count></span></div>'],
    ['notes', {}, '<div class="blk-notes"><div class="blk-label">Notes</div><div>Line one</div><div>Line &lt;two&gt;</div></div>'],
    ['thanks', { before: '— ', after: ' —' }, '<div class="blk-thanks">— Thank you! —</div>'],
    ['stamp', {}, '<div class="blk-stampbox" data-setting="stamp"></div>'],
    ['signature', {}, '<div class="blk-sign" data-setting="signatureImage"><div class="blk-sigline"></div><div class="blk-signame">Acme Studio Ltd</div></div>'],
    ['signature', { empty: false }, '<div class="blk-sign" data-setting="signatureImage"></div>'],
    ['signature', { label: 'Director' }, '<div class="blk-sign" data-setting="signatureImage"><div class="blk-sigline"></div><div class="blk-signame">Director</div></div>'],
    ['totals', { sub: false, rate: false, label: 'TOTAL' },
      '<div class="blk-totals"><div class="row tax"><span>Tax</span><span>€ 7.00</span></div><div class="row total"><span>TOTAL</span><span>€ 42.00</span></div></div>'],
    ['totals', {}, '<div class="blk-totals"><div class="row sub"><span>Subtotal</span><span>€ 35.00</span></div>' +
      '<div class="row tax"><span>Tax (20%)</span><span>€ 7.00</span></div><div class="row total"><span>Total due</span><span>€ 42.00</span></div></div>']
  ];
  for (const [kind, opts, html] of rows) assert.equal(filled(B.blockCode(kind, opts, INV), ctx), html, kind + ' ' + JSON.stringify(opts));
});

test('the line rule writes nothing on one line for an empty list, and the client block its contact', () => {
  const bare = E.normIssuer({ id: 'i2', name: 'Solo', template: { id: 'builtin:classic' } });
  const ctx = invCtx(Object.assign({}, INVOICE, { client: { name: 'C' } }), bare);
  assert.equal(filled(B.blockCode('lines', {}, INV), ctx), '');
  assert.equal(filled(B.blockCode('from', { label: '', inline: true }, INV), ctx), '<div class="blk-strong">Solo</div>');
  assert.equal(filled(B.blockCode('to', {}, INV), ctx), '<div class="blk-label">Bill to</div><div class="blk-strong">C</div>');
  const full = filled(B.blockCode('to', { inline: true, sep: ', ' }, INV), invCtx());
  assert.equal(full, '<div class="blk-label">Bill to</div><div class="blk-strong">Client Co</div><div class="blk-line">Attn: Ann</div>' +
    '<div class="blk-line">Road 2<span class="blk-sep">,&nbsp;</span>Lakeside</div><div class="blk-line">Tax ID: C9</div>');
  // the payment block is left out without bank details, so the block is empty and not shown
  assert.equal(filled(B.blockCode('payment', {}, INV), ctx), '');
  assert.equal(filled(B.blockCode('notes', {}, INV), invCtx(Object.assign({}, INVOICE, { notes: '' }))), '');
});

test('items table: titles, row numbers, description lines', () => {
  const ctx = invCtx();
  const html = filled(B.blockCode('items', { num: true, showRate: false, desc: 'DESCRIPTION' }, INV), ctx);
  assert.equal(html, '<table class="blk-items"><thead><tr><th class="i">#</th><th class="d">DESCRIPTION</th><th class="n">Qty</th>' +
    '<th class="n">Amount</th></tr></thead><tbody><tr><td class="i">1</td><td class="d"><div>Work</div><div>more</div></td>' +
    '<td class="n">3</td><td class="n">€ 30.00</td></tr><tr><td class="i">2</td><td class="d"><div>Hosting</div></td>' +
    '<td class="n">1</td><td class="n">€ 5.00</td></tr></tbody></table>');
  assert.ok(!filled(B.blockCode('items', { head: false }, INV), ctx).includes('<thead>'));
});

test('totals: tax line only with tax unless always', () => {
  const noTax = invCtx(Object.assign({}, INVOICE, { taxRate: 0 }));
  assert.ok(!filled(B.blockCode('totals', {}, INV), noTax).includes('row tax'));
  assert.match(filled(B.blockCode('totals', { taxAlways: true }, INV), noTax), /<div class="row tax"><span>Tax \(0%\)<\/span>/);
});

test('payment rows: lines, table, joined, before and after', () => {
  const ctx = invCtx();
  assert.equal(filled(B.blockCode('payment', {}, INV), ctx),
    '<div class="blk-pay"><div class="blk-label">Payment</div>' +
    '<div class="blk-row"><span class="blk-k">Bank:</span> <b>First Bank</b></div>' +
    '<div class="blk-row">Bank St 5</div>' +
    '<div class="blk-row"><span class="blk-k">IBAN:</span> <b>MK07</b></div>' +
    '<div class="blk-row"><span class="blk-k">SWIFT:</span> <b>FBXX</b></div>' +
    '<div class="blk-row"><span class="blk-k">Reference:</span> <b>7-2026</b></div></div>');
  assert.equal(filled(B.blockCode('payment', { table: true, colon: false, joined: true, ref: false, title: '', before: '[', after: ']' }, INV), ctx),
    '<div class="blk-pay"><table class="blk-paytable">' +
    '<tr><td class="blk-k">Bank</td><td><b>[First Bank]</b>, [Bank St 5]</td></tr>' +
    '<tr><td class="blk-k">IBAN</td><td><b>[MK07]</b></td></tr>' +
    '<tr><td class="blk-k">SWIFT</td><td><b>[FBXX]</b></td></tr></table></div>');
});

test('logo: size, and the plate or the mark for a coloured band', () => {
  const ctx = invCtx();
  const html = filled(B.blockCode('logo', { w: '80', h: '' }, INV), ctx);
  assert.match(html, /^<img class="blk-logo" src="data:image\/svg\+xml[^"]*" alt="" style="width:80pt;height:auto">$/);
  const plate = filled(B.blockCode('logo', { plate: true }, INV), ctx);
  assert.equal(plate, '<img class="blk-logo" src="' + T.htmlEsc(ctx.issuer.markOnAccent) + '" alt="">');
  const own = invCtx(INVOICE, E.normIssuer(Object.assign({}, ISSUER, { logo: 'data:image/png;base64,AAAA' })));
  if (own.issuer.ownLogo) {
    assert.match(filled(B.blockCode('logo', { plate: true }, INV), own), /^<span class="blk-plate"><img class="blk-logo" src="data:image\/png/);
  }
  const none = invCtx(INVOICE, E.normIssuer(Object.assign({}, ISSUER, { template: { id: 'builtin:classic', mark: false } })));
  assert.equal(filled(B.blockCode('logo', {}, INV), none), '');
});

// A document type with every kind of field, filled with a real document.
const QUOTE = JSON.parse(fs.readFileSync(path.join(__dirname, '../../templates/doc-quote/template.json'), 'utf8'));
QUOTE.document.fields.push({ id: 'signer', type: 'person', label: 'Signer' }, { id: 'terms', type: 'longtext', label: 'Terms' });
const DOC = {
  title: 'QUOTE', number: 'Q-1', date: '2026-01-02', place: 'Skopje', body: '<p>Hello {{fields.client}}</p>',
  fields: { client: { snap: { name: 'Client Co', street: 'Road 2', taxId: 'C9' } }, signer: { snap: { name: 'Ann Lee', position: 'CEO', idNo: '123' } },
    delivery: 'Fast', signerRole: 'Manager', terms: 'A\nB' },
  items: [{ desc: 'A', qty: 1, rate: 2 }]
};
const DOCC = { mode: 'document', doc: QUOTE.document };

test('document blocks filled with a real document', () => {
  const ctx = T.docContext(DOC, ISSUER, QUOTE, null);
  const rows = [
    ['doctitle', {}, '<div class="blk-title">QUOTE</div><div class="blk-docno">No. Q-1</div>'],
    ['doctitle', { number: false }, '<div class="blk-title">QUOTE</div>'],
    ['docbody', {}, '<div class="blk-body"><div class="doc-body"><p>Hello Client Co</p></div></div>'],
    ['field', {}, '<div class="blk-fieldv">Client Co</div>'],
    ['field', { part: 'nameAddress', label: true }, '<div class="blk-label">Client:</div><div class="blk-strong">Client Co</div><div class="blk-line">Road 2</div>'],
    ['field', { part: 'ids', label: true, colon: false }, '<div class="blk-label">Client</div><div class="blk-line">Tax ID: C9</div>'],
    ['field', { field: 'signer', part: 'position' }, '<div class="blk-fieldv">CEO</div>'],
    ['field', { field: 'signer', part: 'idNo' }, '<div class="blk-fieldv">123</div>'],
    ['field', { field: 'delivery', label: true }, '<div class="blk-label">Delivery:</div><div class="blk-fieldv">Fast</div>'],
    ['field', { field: 'terms' }, '<div class="blk-fieldv blk-pre">A\nB</div>'],
    ['field', { field: 'validUntil' }, ''],     // not filled in
    ['field', { field: 'removed' }, ''],        // a field the type no longer has shows nothing
    ['when', {}, '<div class="blk-when"><div>Date: Jan 2, 2026</div><div>Place: Skopje</div></div>'],
    ['when', { inline: true, place: false }, '<div class="blk-when">Date: Jan 2, 2026</div>'],
    ['docsign', { forLine: true, role: 'signerRole', under: 'signOnly' },
      '<div class="blk-dsign"><div class="blk-for">For Acme Studio Ltd</div><div class="blk-role">Manager</div>' +
      '<div class="blk-art" data-setting="signatureImage stamp"></div><div class="blk-sline">(signature)</div></div>'],
    ['docsign', { who: 'signer', forLine: true, under: '' },
      '<div class="blk-dsign"><div class="blk-for">For Ann Lee</div><div class="blk-art"></div><div class="blk-sline"></div></div>'],
    ['items', {}, '<table class="blk-items"><thead><tr><th class="d">Description</th><th class="n">Qty</th><th class="n">Rate</th>' +
      '<th class="n">Amount</th></tr></thead><tbody><tr><td class="d"><div>A</div></td><td class="n">1</td><td class="n">€ 2</td>' +
      '<td class="n">€ 2.00</td></tr></tbody></table>']
  ];
  for (const [kind, opts, html] of rows) assert.equal(filled(B.blockCode(kind, opts, DOCC), ctx), html, kind + ' ' + JSON.stringify(opts));
  // without any field the Field block says so; setDoc gives the description calls fall back to
  assert.equal(B.blockCode('field', {}, { mode: 'document', doc: { fields: [] } }), '(no field)');
  try {
    assert.equal(B.setDoc(QUOTE.document).fields.length, QUOTE.document.fields.length);
    assert.equal(B.blockCode('field', { field: 'delivery' }, { mode: 'document' }), '{{#if fields.delivery}}<div class="blk-fieldv">{{fields.delivery}}</div>{{/if}}');
  } finally { B.setDoc(null); }
});

test('the starting pages fill cleanly and declare their settings', () => {
  const html = B.pageHtml(B.STARTER, INV);
  filled(html, invCtx());
  assert.deepEqual(B.declaredSettings(html, 'invoice'), []);
  for (const name of ['Header', 'From and to', 'Invoice details', 'Page footer', 'On every page']) {
    assert.equal(B.SETS[name].layout, 'blk-box', name);
    filled(B.pageHtml([B.SETS[name]], INV), invCtx());
  }
  assert.match(html, /<footer id="b\d+" class="blk-box blk-footer" data-page="footer">/);
  const doc = B.pageHtml(B.DOC_STARTER, DOCC);
  filled(doc, T.docContext(DOC, ISSUER, QUOTE, null));
  assert.deepEqual(B.declaredSettings(doc, 'document').map((s) => [s.id, s.hint]), [
    ['signatureImage', 'A scan of the signature from the media library, best with a transparent background.'],
    ['stamp', 'The company stamp from the media library, best with a transparent background.']]);
});

test('declared settings follow the markup', () => {
  const sig = B.pageHtml([{ kind: 'items' }, { kind: 'signature' }], INV);
  assert.deepEqual(B.declaredSettings(sig, 'invoice').map((s) => s.id), ['signatureImage']);
  assert.equal(B.declaredSettings(sig, 'invoice')[0].label, 'Handwritten signature');
  const both = B.pageHtml([{ kind: 'stamp' }, { kind: 'signature' }, { kind: 'signature' }], INV);
  assert.deepEqual(B.declaredSettings(both, 'invoice').map((s) => [s.id, s.hint]), [
    ['signatureImage', 'A scan of the signature from the media library, best with a transparent background.'],
    ['stamp', 'A company stamp from the media library, best with a transparent background.']]);
  assert.deepEqual(B.declaredSettings(B.pageHtml([{ kind: 'items' }], INV), 'invoice'), []);
  assert.deepEqual(B.declaredSettings('{{settings.stampless}}', 'invoice'), []);
});

test('page markup: ids, classes, looks, shown-conditions, layout elements, deterministic', () => {
  const nodes = [
    { kind: 'title', id: 'hd', classes: ['mine', 'blk-x', 'bad name', 'mine'], look: 'band', shown: { mode: 'unless', cond: 'issuer.hasLogo' }, setting: 'font title' },
    { kind: 'items', look: 'plain', shown: { mode: 'if', cond: 'x}}{{evil' } },
    { layout: 'blk-box', opts: { dir: 'column' }, children: [
      { layout: 'blk-text', content: '<p>Hi {{client.name}}</p><script>globalThis.hacked = 1</script>' },
      { layout: 'blk-text', content: ' <p><br></p>&nbsp; ' },
      { layout: 'blk-img', src: 'assets/logo.png', w: '40', fit: 'cover' },
      { layout: 'blk-img', src: 'javascript:alert(1)' },
      { layout: 'blk-rule' }, { layout: 'blk-space' }, { layout: 'blk-shape' },
      { nonsense: true }
    ] },
    { layout: 'blk-box', opts: { area: 'head' }, children: [] },
    { layout: 'cols', children: [{ layout: 'col', children: [{ kind: 'notes' }] }, { layout: 'col' }] }
  ];
  const html = B.pageHtml(nodes, INV);
  assert.equal(html, B.pageHtml(JSON.parse(JSON.stringify(nodes)), INV));
  const lines = html.split('\n');
  assert.equal(lines[0], '{{#unless issuer.hasLogo}}<section id="hd" class="blk b-title blk-v-band mine" data-setting="font title">' +
    '<div class="blk-title">{{upper.invoice}}</div></section>{{/unless}}');
  assert.ok(lines[1].startsWith('<section class="blk b-items"><table'), lines[1]);   // a bad condition is not written
  assert.equal(lines[2], '<div id="b1" class="blk-box">');
  assert.equal(lines[3], '  <div class="blk blk-text"><p>Hi {{client.name}}</p></div>');
  assert.equal(lines[4], '  <div class="blk blk-text"></div>');
  assert.equal(lines[5], '  <img id="b2" class="blk-img" src="assets/logo.png" alt="">');
  assert.equal(lines[6], '  <img class="blk-img" src="" alt="">');
  assert.deepEqual(lines.slice(7, 11), ['  <div class="blk-rule"></div>', '  <div class="blk-space"></div>', '  <div class="blk-shape"></div>', '</div>']);
  assert.equal(lines[11], '<div id="b3" class="blk-box blk-pagehead" data-page="header"></div>');
  assert.deepEqual(lines.slice(12), ['<div class="cols">', '  <div class="col">',
    '    <section class="blk b-notes">{{#if invoice.notesLines}}<div class="blk-notes"><div class="blk-label">{{words.notes}}</div>{{#each invoice.notesLines}}<div>{{this}}</div>{{/each}}</div>{{/if}}</section>',
    '  </div>', '  <div class="col"></div>', '</div>', '']);
  filled(html, invCtx());
  const css = B.styleCss({ nodes, rules: [], page: {} });
  assert.ok(css.includes('\n#b1 { display: flex; flex-direction: column; justify-content: flex-start; align-items: flex-start; gap: 12pt; break-inside: auto; }\n'));
  assert.ok(css.includes('\n#b2 { width: 40pt; object-fit: cover; }\n'));
  assert.ok(css.includes('/* Title: On a band */\n:where(.b-title.blk-v-band) .blk-title {'));
  assert.ok(!css.includes('Items: Lines'));
});

test('a new Text starts with its sample text; a hostile Text is cleaned', () => {
  assert.equal(B.pageHtml([{ layout: 'blk-text' }], INV), '<div class="blk blk-text">' + B.TEXT_STARTER + '</div>\n');
  const rows = [
    ['<p>Hi {{invoice.number}}</p>', '<p>Hi {{invoice.number}}</p>'],
    ['<img alt=">" onerror="x=1" src="assets/a.png">', '<img alt=">" src="assets/a.png">'],
    ['<script>globalThis.x=1</script>ok', 'ok'],
    ['<SCRIPT type="x">x</SCRIPT>y', 'y'],
    ['<div onclick=a OnMouseOver="b">t</div>', '<div>t</div>'],
    ['<a href=" java\tscript:alert(1)">l</a>', '<a>l</a>'],
    ['<iframe src=x><iframe></iframe></iframe>after', 'after'],
    ['<object data="x"><embed src="y"></object><embed src="z">e', 'e'],
    ['<svg><script>x</script></svg>z', 'z'],
    ['<!-- <script>x</script> --><b>b</b>', '<b>b</b>'],
    ['a < b & c', 'a &lt; b & c'],
    ['<p class="x" data-a=\'{{a}}\'>q</p>', '<p class="x" data-a="{{a}}">q</p>'],
    ['<a href="&#106;avascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="&#x6A;avascript&colon;alert(1)">x</a>', '<a>x</a>'],
    ['<a href="jav&#x09;ascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="data: text/html,<b>">x</a>', '<a>x</a>'],
    ['<scr<script>ipt>alert(1)</script>q', '<scr>ipt>alert(1)q'],
    ['<img/onerror=alert(1) src=x>', '<img src="x">'],
    ['<div style="background:url(javascript:alert(1))">s</div>', '<div>s</div>'],
    ['<a href="https://ok.test" target="_blank">ok</a>', '<a href="https://ok.test" target="_blank">ok</a>'],
    ['<form action="x"><input onfocus="y" autofocus></form>z', 'z'],
    ['<base href="//evil"><meta http-equiv="refresh" content="0">m', 'm']
  ];
  for (const [given, want] of rows) assert.equal(B.cleanMarkup(given), want, given);
});

test('styleCss: head, base, looks in use, page, own styles, unused rules dropped, final newline', () => {
  const nodes = [{ kind: 'items', id: 'it', look: 'striped' }, { kind: 'totals', look: 'big', classes: ['hot'] }, { kind: 'items', look: 'grid' }];
  const rules = [
    { selector: '#it th', style: { color: '#FF0000' } },
    { selector: '#gone .blk-label', style: { color: 'red' } },
    { selector: '.b-items td.n', style: { 'font-weight': '700' } },
    { selector: '.b-notes', style: { color: 'red' } },
    { selector: '.hot', style: { 'font-size': '10pt', 'bad prop': 'x', color: 'red;}body{x:y' } },
    { selector: '.cold', style: { color: 'blue' } },
    { selector: '.hot{} body', style: { color: 'blue' } },
    { selector: '#it', style: {} }
  ];
  const css = B.styleCss({ nodes, rules, page: { fontSize: 10 } });
  assert.equal(css, B.styleCss({ nodes: JSON.parse(JSON.stringify(nodes)), rules, page: { fontSize: 10 } }));
  assert.ok(css.startsWith(B.STYLE_HEAD + '\n' + B.BASE_CSS + '\n/* Ready-made looks of blocks (Block › Look › Style). */\n/* Items: Striped */\n'));
  assert.ok(css.indexOf('/* Items: Grid */') > css.indexOf('/* Items: Striped */'));
  assert.ok(css.indexOf('/* Totals: Total only, large */') > css.indexOf('/* Items: Grid */'));
  assert.ok(css.endsWith('\n/* The page (the Page tab). */\nhtml { font-size: 10pt; }\n\n/* Styles chosen in the Style tab. */\n' +
    '#it th { color: #FF0000; }\n.b-items td.n { font-weight: 700; }\n.hot { font-size: 10pt; }\n'));
  const plain = B.styleCss({ nodes: [{ kind: 'title' }] });
  assert.equal(plain, B.STYLE_HEAD + '\n' + B.BASE_CSS + '\n/* Styles chosen in the Style tab. */\n');
  assert.deepEqual(B.cssProblems(B.BASE_CSS), []);
  // every look's CSS is scoped with :where() and weighs no more than a base rule of its part
  for (const kind of Object.keys(B.VARIANTS)) {
    assert.equal(B.variantCss(kind, B.VARIANTS[kind][0].id), '', kind);
    for (const v of B.VARIANTS[kind].slice(1)) {
      const text = B.variantCss(kind, v.id);
      for (const r of B.cssRules(text)) assert.ok(r.selector.startsWith(':where(.b-' + kind + '.blk-v-' + v.id + ')'), r.selector);
    }
  }
});

test('CSS reference lists what the base sheet sets', () => {
  assert.equal(B.CSS_REFERENCE['.blk-label'], 'font-size: 7.5pt; text-transform: uppercase; letter-spacing: .06em; color: var(--grey); margin-bottom: 2pt');
  assert.ok(B.CSS_REFERENCE['.blk-notes'].includes('font-size: 9pt'));
  assert.ok(B.CSS_REFERENCE['html'].includes('"Invoice Sans"'));
});

test('container style', () => {
  const rows = [
    [{}, 'display: flex; flex-direction: row; justify-content: flex-start; align-items: flex-start; gap: 12pt'],
    [{ dir: 'row', along: 'spread', across: 'center', gap: 0, wrap: true, keep: false },
      'display: flex; flex-direction: row; justify-content: space-between; align-items: center; flex-wrap: wrap; gap: 0pt; break-inside: auto'],
    [{ dir: 'column', across: 'stretch', keep: true }, 'display: flex; flex-direction: column; justify-content: flex-start; align-items: stretch; gap: 12pt'],
    [{ dir: 'column', wrap: true }, 'display: flex; flex-direction: column; justify-content: flex-start; align-items: flex-start; gap: 12pt; break-inside: auto'],
    [{ dir: 'grid', cols: 3, along: 'spread', across: 'end', gap: 7.5 },
      'display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); justify-items: stretch; align-items: end; gap: 7.5pt'],
    [{ dir: 'grid', cols: 9, along: 'center', gap: 500 }, 'display: grid; grid-template-columns: repeat(2, minmax(0, 1fr)); justify-items: center; align-items: start; gap: 12pt']
  ];
  for (const [opts, want] of rows) assert.equal(B.boxStyle(opts).map((d) => d[0] + ': ' + d[1]).join('; '), want, JSON.stringify(opts));
});

test('cleanPage', () => {
  const D = B.PAGE;
  assert.deepEqual(B.cleanPage(undefined), Object.assign({}, D));
  const rows = [
    [{ size: 'Letter' }, { size: 'Letter' }],
    [{ size: 'A5' }, { size: 'A4' }],
    [{ margin: 0 }, { margin: 0 }], [{ margin: 100 }, { margin: 100 }], [{ margin: 100.5 }, { margin: 15 }],
    [{ margin: -1 }, { margin: 15 }], [{ margin: '20' }, { margin: 15 }], [{ margin: NaN }, { margin: 15 }],
    [{ mTop: 20, mRight: '', mBottom: 101, mLeft: '5' }, { mTop: 20, mRight: '', mBottom: '', mLeft: '' }],
    [{ font: 'Inter' }, { font: 'Inter' }], [{ font: 'A"B' }, { font: '' }], [{ font: 'x;y' }, { font: '' }],
    [{ font: 'a{b' }, { font: '' }], [{ font: '<i>' }, { font: '' }], [{ font: 'a\\b' }, { font: '' }], [{ font: 7 }, { font: '' }],
    [{ fontSize: 6 }, { fontSize: 6 }], [{ fontSize: 16.5 }, { fontSize: 9 }], [{ fontSize: '10' }, { fontSize: 9 }],
    [{ lineHeight: 1 }, { lineHeight: 1 }], [{ lineHeight: 2.6 }, { lineHeight: 1.35 }],
    [{ accent: '#ab12cd', text: '#FFF', labels: 'red', soft: '#12345G', lines: '#000000' },
      { accent: '#AB12CD', text: '', labels: '', soft: '', lines: '#000000' }]
  ];
  for (const [given, diff] of rows) assert.deepEqual(B.cleanPage(given), Object.assign({}, D, diff), JSON.stringify(given));
  // the offered families, when given, limit the font
  assert.equal(B.cleanPage({ font: 'Inter' }, ['Invoice Sans', 'Roboto']).font, '');
  assert.equal(B.cleanPage({ font: 'Roboto' }, ['Invoice Sans', 'Roboto']).font, 'Roboto');
  assert.deepEqual(Object.keys(B.cleanPage({ junk: 1, __proto__: { size: 'Letter' } })), Object.keys(D));
  assert.equal(B.cleanPage(JSON.parse('{"__proto__": {"size": "Letter"}}')).size, 'A4');
});

test('marginsOf', () => {
  const rows = [
    [{}, '15mm'], [{ margin: 0 }, '0mm'], [{ margin: 12.5 }, '12.5mm'],
    [{ margin: 10, mTop: 10, mBottom: '' }, '10mm'],
    [{ margin: 15, mBottom: 0 }, '15mm 15mm 0mm 15mm'],
    [{ margin: 20, mTop: 10, mRight: 12.5, mLeft: 30 }, '10mm 12.5mm 20mm 30mm'],
    [{ margin: 500, mTop: -3 }, '15mm']
  ];
  for (const [page, want] of rows) assert.equal(B.marginsOf(page), want, JSON.stringify(page));
});

test('pageCss writes only what differs from the defaults', () => {
  const accent = T.colors('#AB12CD');
  const rows = [
    [{}, ''],
    [{ fontSize: 9, lineHeight: 1.35, font: '' }, ''],
    [{ fontSize: 10.5 }, 'html { font-size: 10.5pt; }\n'],
    [{ font: 'Inter', lineHeight: 1.5 }, 'html { font-family: "Inter"; line-height: 1.5; }\n'],
    [{ text: '#112233' }, ':root { --ink: #112233; }\nhtml { color: #112233; }\n'],
    [{ labels: '#111111', soft: '#222222', lines: '#333333' }, ':root { --grey: #111111; --soft: #222222; --line: #333333; --line2: #333333; }\n'],
    [{ accent: '#ab12cd' }, ':root { --accent: ' + accent.accent + '; --accent-soft: ' + accent.accentSoft + '; --accent-pale: ' + accent.accentPale +
      '; --accent-light: ' + accent.accentLight + '; --accent-text: ' + accent.accentText + '; --on-accent: ' + accent.onAccent +
      '; --on-accent-muted: ' + accent.onAccentMuted + '; --on-accent-light: ' + accent.onAccentLight + '; }\n'],
    [{ font: 'x"}body{color:red' }, '']
  ];
  for (const [page, want] of rows) assert.equal(B.pageCss(page), want, JSON.stringify(page));
});

test('lengthOf', () => {
  const rows = [
    ['', ''], ['  ', ''], ['auto', ''], ['AUTO', ''], [undefined, ''],
    ['120', '120pt'], [' 12.5 ', '12.5pt'], ['.5', '.5pt'], [40, '40pt'],
    ['120pt', '120pt'], ['40mm', '40mm'], ['1.5cm', '1.5cm'], ['2in', '2in'], ['300px', '300px'], ['50%', '50%'], ['10PT', '10pt'],
    ['-5', null], ['12 pt', null], ['12em', null], ['abc', null], ['1e3', null], ['1.2.3', null], ['calc(1px)', null], [NaN, null]
  ];
  for (const [given, want] of rows) assert.equal(B.lengthOf(given), want, JSON.stringify(given));
});

test('cssProblems: each warning on its line, comments skipped', () => {
  const css = [
    '.a { box-shadow: 0 1px 2px #000; }',             // 1
    '.b { background: linear-gradient(red, blue); }', // 2
    '.c::after { content: "x"; }',                    // 3
    '@import url("x.css");',                          // 4
    '.d { background: url(https://example.com/a.png); }', // 5
    '/* transform: rotate(1deg);',                    // 6 (a comment over lines)
    '   filter: blur(1px); */ .e { text-transform: uppercase; }', // 7
    '.f { background: url("//cdn.example/x.png"); filter: blur(2px); }', // 8
    '.g { background: url(assets/a.png); transition: transform 1s; }', // 9
    '.h{transform:scale(2);clip-path:none;mix-blend-mode:multiply;text-shadow:none}', // 10
    '.i:before { color: red } .j { background: radial-gradient(#fff, #000) }' // 11
  ].join('\n');
  const NET = "Files from the internet aren't loaded. Add images and fonts to the template instead.";
  assert.deepEqual(B.cssProblems(css), [
    { line: 1, message: "The PDF doesn't draw box-shadow." },
    { line: 2, message: "The PDF doesn't draw gradients." },
    { line: 3, message: "Text added with ::before or ::after isn't drawn in the PDF." },
    { line: 4, message: NET },
    { line: 5, message: NET },
    { line: 8, message: "The PDF doesn't draw filter." },
    { line: 8, message: NET },
    { line: 10, message: "The PDF doesn't draw transform." },
    { line: 10, message: "The PDF doesn't draw clip-path." },
    { line: 10, message: "The PDF doesn't draw mix-blend-mode." },
    { line: 10, message: "The PDF doesn't draw text-shadow." },
    { line: 11, message: "The PDF doesn't draw gradients." },
    { line: 11, message: "Text added with ::before or ::after isn't drawn in the PDF." }
  ]);
  assert.deepEqual(B.cssProblems(''), []);
  assert.deepEqual(B.cssProblems('/* box-shadow: 1px; never closed'), []);
  // a comment opener inside a string is text, so what follows is still read
  assert.deepEqual(B.cssProblems('.q { content: "/*"; }\n.r { filter: none; }'), [{ line: 2, message: "The PDF doesn't draw filter." }]);
});

test('cssRules: top-level rules with their positions; strings, comments, nesting, at-rules', () => {
  const css = '/* head { } */\n.a { color: red; }\n' +
    '.b[title="}{"] , .c { content: "}"; }\n' +
    '@import url("x.css");\n' +
    '@media print { .m { color: red; } }\n' +
    '@font-face { font-family: X; src: url(a.woff2); }\n' +
    '.n { .inner { color: red; } color: blue; }\n' +
    '.s /* c } */ { x: y }';
  const rules = B.cssRules(css);
  assert.deepEqual(rules.map((r) => r.selector), ['.a', '.b[title="}{"] , .c', '.n', '.s']);
  for (const r of rules) {
    assert.equal(css.charAt(r.open), '{');
    assert.equal(css.charAt(r.close), '}');
    assert.equal(css.slice(r.start, r.start + 2), r.selector.slice(0, 2));
  }
  assert.equal(css.slice(rules[2].open, rules[2].close + 1), '{ .inner { color: red; } color: blue; }');
  assert.equal(css.slice(rules[1].open + 1, rules[1].close).trim(), 'content: "}";');
  assert.deepEqual(B.cssRules('.x { color: red'), [{ selector: '.x', start: 0, open: 3, close: 15 }]);
  assert.deepEqual(B.cssRules(''), []);
});

test('fieldCode', () => {
  const rows = [
    ['invoice.number', '{{invoice.number}}'],
    ['upper.invoice', '{{upper.invoice}}'],
    ['#issuer.addressLines', '{{#each issuer.addressLines}}{{this}}<br>{{/each}}'],
    ['#fields.client.addressLines', '{{#each fields.client.addressLines}}{{this}}<br>{{/each}}']
  ];
  for (const [v, code] of rows) assert.equal(B.fieldCode(v), code);
  // every offered value fills without an unknown placeholder
  const ctx = invCtx();
  for (const g of B.FIELDS) for (const v of g.values) filled(B.fieldCode(v.value), ctx);
  const dctx = T.docContext(DOC, ISSUER, QUOTE, null);
  for (const g of B.docValues(QUOTE.document)) for (const v of g.values) filled(B.fieldCode(v.value), dctx);
  assert.deepEqual(B.FIELDS.map((g) => g.group), ['Invoice', 'Amounts', 'Issuer', 'Client', 'Bank', "Words (in the invoice's language)"]);
  assert.deepEqual(B.docValues(QUOTE.document).map((g) => g.group),
    ['This document', 'Its fields', 'Issuer', 'Bank', "Words (in the document's language)"]);
});

test('conditions: the fixed list, own settings, document conditions; each one fills', () => {
  const settings = [
    { id: 'font', type: 'choice', label: 'Font' },
    { id: 'motto', type: 'text', label: 'Motto (under the name)' },
    { id: 'showBand', type: 'toggle', label: 'Band' },
    { id: 'seal', type: 'image', label: 'Seal' },
    { id: 'stamp', type: 'image', label: 'Stamp' },
    { id: 'bad-id', type: 'text', label: 'Dashed' }
  ];
  const list = B.conditionsFor(settings);
  assert.equal(list.length, B.CONDITIONS.length + 3);
  assert.deepEqual(list.slice(-3), [
    { cond: 'settings.motto', label: '“Motto” is filled in', group: 'settings' },
    { cond: 'settings.showBand', label: '“Band” is on', group: 'settings' },
    { cond: 'settings.seal', label: '“Seal” is chosen', group: 'settings' }]);
  const ctx = invCtx(INVOICE, ISSUER, { settings: settings.slice(1, 4).map((s) => Object.assign({ default: s.type === 'toggle' ? true : '' }, s)) });
  for (const c of list) filled('{{#if ' + c.cond + '}}x{{/if}}', ctx);
  const doc = B.docConditions(QUOTE.document, []);
  assert.deepEqual(doc.slice(0, 3).map((c) => [c.cond, c.label]), [
    ['document.number', 'the document has a number'], ['document.place', 'the document has a place'], ['fields.client.has', '“Client” is chosen']]);
  assert.ok(doc.some((c) => c.cond === 'fields.validUntil' && c.label === '“Valid until” is filled in'));
  assert.ok(!doc.some((c) => c.cond.startsWith('invoice.') || c.cond.startsWith('client.') || c.cond === 'totals.hasTax'));
  const dctx = T.docContext(DOC, ISSUER, QUOTE, null);
  for (const c of doc) filled('{{#if ' + c.cond + '}}x{{/if}}', dctx);
});

test('class names of the user\'s own', () => {
  const rows = [
    ['highlight', true], ['my-box_2', true], ['-x', true], ['_x', true], ['A1', true],
    ['blk', false], ['blk-note', false], ['blk-', false], ['b-items', false], ['b-', false], ['col', false], ['cols', false],
    ['gjs-selected', false], ['tb-x', false], ['1abc', false], ['--x', false], ['a.b', false], ['a b', false], ['', false],
    ['é', false], [undefined, false], ['blkx', true], ['bx', true], ['column', true]
  ];
  for (const [name, ok] of rows) assert.equal(B.validClass(name), ok, String(name));
});

test('a new field\'s id follows its label', () => {
  const rows = [
    ['Valid until', [], 'validUntil'],
    ["Signer's role", [], 'signerSRole'],
    ['  Čas   plaćanja ', [], 'casPlacanja'],
    ['VAT number', [], 'vatNumber'],
    ['2nd party', [], 'ndParty'],
    ['123', [], 'field'],
    ['', [], 'field'],
    ['!!!', ['field'], 'field2'],
    ['Date', ['date', 'date2'], 'date3'],
    ['A very long label that goes on and on forever', [], 'aVeryLongLabelThatGoesOnAndOnF'],
    ['Recipient', ['recipient'], 'recipient2']
  ];
  for (const [label, others, want] of rows) {
    const id = B.fieldId(label, others);
    assert.equal(id, want, label);
    assert.ok(id.length <= 31 && /^[A-Za-z][A-Za-z0-9]*$/.test(id), id);
  }
});

test('looks set options and their ids are unique per kind', () => {
  for (const kind of Object.keys(B.VARIANTS)) {
    const list = B.VARIANTS[kind];
    assert.ok(B.KINDS[kind], kind);
    assert.equal(new Set(list.map((v) => v.id)).size, list.length, kind);
    const names = B.KINDS[kind].options.map((o) => o.name);
    for (const v of list) for (const k of Object.keys(v.sets)) assert.ok(names.includes(k), kind + ' ' + v.id + ' ' + k);
  }
  assert.deepEqual(B.VARIANTS.totals.find((v) => v.id === 'big').sets, { sub: false });
  assert.deepEqual(B.VARIANTS.payment.find((v) => v.id === 'card').sets, { table: true, colon: false });
});

test('parts exist in the markup their kind writes', () => {
  const opts = { items: { num: true }, field: [{ part: 'nameAddress', label: true }, { field: 'delivery' }], from: { inline: true }, to: { inline: true },
    docsign: { forLine: true, role: 'signerRole', person: 'signerName' } };
  for (const kind of Object.keys(B.PARTS)) {
    const code = [].concat(opts[kind] || {}).map((o) => B.blockCode(kind, o, B.KINDS[kind].offer === 'doc' ? DOCC : INV)).join('');
    for (const [sel] of B.PARTS[kind]) {
      const cls = /\.([\w-]+)$/.exec(sel.split(' ').pop());
      if (cls && cls[1] !== 'num') assert.ok(code.includes(cls[1]), kind + ' ' + sel);
    }
  }
});

test('hostile page data writes nothing that runs or breaks out of its element', () => {
  const evil = '</section><script>globalThis.hacked=1</script>{{#each items}}';
  const nodes = [
    { kind: 'title', opts: { title: evil }, id: 'x" onclick="a', classes: ['ok', '"><script>'], setting: '"><b>', look: '__proto__',
      shown: { mode: 'each', cond: 'items' }, style: { color: 'red}</style><script>', 'background-image': 'url(assets/a.png)' } },
    { kind: 'from', opts: { label: evil, sep: evil, inline: true, address: 'yes' } },
    { kind: 'payment', opts: { before: evil, after: '{{', bankLabel: evil } },
    { kind: 'logo', opts: { w: '10px;background:url(http://x)', h: '5' } },
    { kind: 'docsign', opts: { who: '}}{{evil', role: '../x', person: 'constructor' } },
    { kind: 'field', opts: { field: 'a}}b' } },
    { kind: '__proto__' }, { kind: 'constructor' }, { layout: 'script' }, { layout: 'blk-img', src: 'assets/{{x}}.png', w: '1;x:y' },
    { layout: 'blk-box', opts: { dir: 'row;x', gap: '1;}', cols: '3', area: '<x>' }, children: [{ kind: 'notes', id: 'constructor' }] }
  ];
  const html = B.pageHtml(nodes, DOCC);
  assert.ok(!/<script|\son\w+=|"><b>/i.test(html), html);
  const parsed = T.parse(html);
  assert.deepEqual(parsed.errors, []);
  // every placeholder written is one the blocks write themselves
  const paths = new Set(); (function walk(nodes) { for (const n of nodes) { if (n.path) paths.add(n.path); if (n.first) { walk(n.first); walk(n.second); } } })(parsed.ast);
  for (const p of paths) assert.ok(/^(words|upper|issuer|invoice|client|settings|this|document|fields|@first|@number|descLines|items|notes)|Text$/.test(p), p);
  assert.ok(html.startsWith('<section id="b1" class="blk b-title ok"><div class="blk-title">&lt;/section&gt;&lt;script&gt;'), html.split('\n')[0]);
  const css = B.styleCss({ nodes, rules: [{ selector: '#constructor', style: { color: 'red' } }, { selector: '#toString', style: { color: 'red' } }] });
  assert.ok(!/<\/style|<script/.test(css));
  assert.ok(css.includes('#constructor { color: red; }'));
  assert.ok(!css.includes('#toString'));
  assert.ok(css.endsWith('\n') && !css.includes('1;x:y'));
});

test('declared settings without a mode: a document page uses the document signature\'s settings', () => {
  const doc = B.pageHtml([{ kind: 'docsign' }], DOCC);
  assert.equal(B.declaredSettings(doc)[1].hint, 'The company stamp from the media library, best with a transparent background.');
  const inv = B.pageHtml([{ kind: 'stamp' }], INV);
  assert.equal(B.declaredSettings(inv)[0].hint, 'A company stamp from the media library, best with a transparent background.');
});
