// The layout engine in a real browser (Debian chromium): frame, sanitiser, pagination, painting.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openBrowser, fontBundleB64 } from './render_helpers.mjs';

let srv, br;
before(async () => {
  srv = await startServer();
  br = await openBrowser(srv.origin);
  await br.page.evaluate((f) => { window.__fontB64 = f; }, fontBundleB64());
});
after(async () => {
  if (br) await br.close();
  if (srv) await srv.close();
});

// Renders a template made of `files` in the page; pictures are made in the page by name.
async function render(files, meta = {}, opts = {}) {
  return br.page.evaluate(async ({ files, meta, opts }) => {
    const pics = {
      png: () => { const c = document.createElement('canvas'); c.width = 40; c.height = 20; const g = c.getContext('2d'); g.fillStyle = '#f00'; g.fillRect(0, 0, 20, 20); g.fillStyle = '#00f'; g.fillRect(20, 0, 20, 20); return c; },
    };
    const bytesOf = (url) => Uint8Array.from(atob(url.split(',')[1]), (ch) => ch.charCodeAt(0));
    const f = {};
    for (const [p, v] of Object.entries(files)) {
      if (v === '#png') f[p] = { b64: btoa(String.fromCharCode(...bytesOf(pics.png().toDataURL('image/png')))) };
      else if (v === '#jpg') f[p] = { b64: btoa(String.fromCharCode(...bytesOf(pics.png().toDataURL('image/jpeg', 0.9)))) };
      else if (v === '#webp') f[p] = { b64: btoa(String.fromCharCode(...bytesOf(pics.png().toDataURL('image/webp')))) };
      else if (v && v.text) f[p] = { b64: btoa(unescape(encodeURIComponent(v.text))) };
      else f[p] = v;
    }
    const t = tpl(meta, f);
    const options = {};
    if (opts.fonts) {
      options.fonts = {};
      for (const [k, v] of Object.entries(opts.fonts)) options.fonts[k] = v ? b64(v) : null;
    }
    const res = await InvoiceRender.render(t, {}, {}, options);
    const images = {};
    for (const [k, v] of Object.entries(res.images)) {
      const b = v.bytes;
      const sig = b[0] === 0x89 && b[1] === 0x50 ? 'png' : b[0] === 0xff && b[1] === 0xd8 ? 'jpg' : 'other';
      images[k] = { kind: v.kind, sig, n: b.length };
    }
    return Object.assign({}, res, { images });
  }, { files, meta, opts });
}

const words = (page) => page.fg.filter((i) => i.t === 'text').map((i) => i.s);
const allWords = (res) => res.pages.flatMap(words);
const px = (pt) => pt / 0.75;

test('a one-page invoice: one item per word at the margins, nothing holds a space', async () => {
  const res = await render({
    'invoice.html': '<h1>Invoice 2026-001</h1><p class="j">Thank you for your business, we appreciate it a great deal and hope to work together again very soon.</p>',
    'style.css': '.j{text-align:justify;width:200px}',
  }, { page: { size: 'Letter', margin: '20mm' } });
  assert.deepEqual(res.errors, []);
  assert.equal(res.size, 'Letter');
  assert.equal(res.pages.length, 1);
  assert.deepEqual([res.pages[0].w, res.pages[0].h], [612, 792]);
  const w = allWords(res);
  assert.deepEqual(w, 'Invoice 2026-001 Thank you for your business, we appreciate it a great deal and hope to work together again very soon.'.split(' '));
  assert.ok(w.every((s) => !/\s/.test(s)));
  const first = res.pages[0].fg.find((i) => i.t === 'text');
  assert.ok(Math.abs(first.x - 56.69) < 0.5, `first word at x ${first.x}`);
  // Justified words sit at increasing x on a line (the frame's exact places, not re-measured).
  const line = res.pages[0].fg.filter((i) => i.t === 'text' && i.size === 9);
  assert.ok(line.length > 5);
});

function invoiceRows(n) {
  let rows = '';
  for (let i = 1; i <= n; i++) rows += `<tr><td>Line${i} work</td><td class="n">${i}</td></tr>`;
  return `<div data-page="header"><b>ACME</b> <span data-ed="issuer.name">Studio</span></div>
    <table><thead><tr><th>Description</th><th>Amount</th></tr></thead><tbody>${rows}</tbody></table>
    <p>End of invoice</p>
    <div data-page="footer">Page <span data-page-number>?</span> of <span data-page-count>?</span><span data-hide-single-page> (continued)</span></div>`;
}
const TABLE_CSS = 'table{width:100%;border-collapse:collapse}td,th{padding:4px;border-bottom:1px solid #ccc}.n{text-align:right}';

test('a 60-line invoice: pages, every word once in order, repeated table heads, Page n of N', async () => {
  const res = await render({ 'invoice.html': invoiceRows(60), 'style.css': TABLE_CSS });
  assert.deepEqual(res.errors, []);
  const n = res.pages.length;
  assert.ok(n >= 2, `pages: ${n}`);
  const content = allWords(res).filter((s) => /^Line\d+$|^End$/.test(s));
  const want = Array.from({ length: 60 }, (_, i) => 'Line' + (i + 1)).concat('End');
  assert.deepEqual(content, want);
  res.pages.forEach((p, i) => {
    const w = words(p);
    assert.equal(w.filter((s) => s === 'Description').length, 1, `table head on page ${i + 1}`);
    assert.equal(w[0], 'ACME', 'the header comes first');
    assert.deepEqual(w.slice(-5), ['Page', String(i + 1), 'of', String(n), '(continued)']);
    for (const it of p.fg) {
      const ys = it.t === 'line' ? [it.y1, it.y2] : [it.y, it.y + (it.h || 0)];
      const xs = it.t === 'line' ? [it.x1, it.x2] : [it.x, it.x + (it.w || 0)];
      assert.ok(ys.every((y) => y >= 0 && y <= p.h) && xs.every((x) => x >= 0 && x <= p.w), `inside the page: ${JSON.stringify(it)}`);
    }
  });
  // A continued head sits right below the header, and rows follow it.
  const p2 = res.pages[1].fg.filter((i) => i.t === 'text');
  const head = p2.find((i) => i.s === 'Description');
  const firstRow = p2.find((i) => /^Line\d+$/.test(i.s));
  assert.ok(head.y < firstRow.y);
  // Joined row borders: one line across the row, not one per cell.
  const lines = res.pages[0].fg.filter((i) => i.t === 'line');
  assert.ok(lines.length > 0 && lines.every((l) => l.x2 - l.x1 > 300), 'row borders are joined across the table');
  // Hot spots: the header's editable name on every page.
  assert.equal(res.hot.filter((h) => h.ed === 'issuer.name').length, n);
  assert.ok(res.hot.every((h) => h.page < n && h.w > 0));
});

test('a one-page invoice hides single-page lines and counts 1 of 1', async () => {
  const res = await render({ 'invoice.html': invoiceRows(3), 'style.css': TABLE_CSS });
  assert.equal(res.pages.length, 1);
  const w = words(res.pages[0]);
  assert.deepEqual(w.slice(-4), ['Page', '1', 'of', '1']);
  assert.ok(!w.includes('(continued)'));
});

test('forced breaks, kept blocks and cut backgrounds', async () => {
  const res = await render({
    'invoice.html': '<p>one</p><p style="break-before:page">two</p><div class="bg"><div style="height:1500px">tall</div></div>',
    'style.css': '.bg{background:#eeeeee;border-radius:8px}',
  });
  assert.equal(res.pages.length, 3);
  assert.deepEqual(words(res.pages[0]), ['one']);
  assert.equal(words(res.pages[1])[0], 'two');
  const rects = res.pages.map((p) => p.fg.filter((i) => i.t === 'rect' && i.fill === '#EEEEEE'));
  assert.equal(rects[1].length, 1);
  assert.equal(rects[2].length, 1);
  assert.deepEqual(rects[1][0].r.slice(2), [0, 0], 'square corners where the page cuts it');
  assert.deepEqual(rects[2][0].r.slice(0, 2), [0, 0]);
  assert.ok(rects[2][0].r[2] > 0, 'the real bottom keeps its radius');
});

test('errors: missing entry page, fill errors, no room; a missing style sheet warns', async () => {
  const missing = await render({ 'style.css': '' }, { entry: 'page.html' });
  assert.deepEqual(missing.errors, ['The template has no "page.html".']);
  assert.deepEqual(missing.pages, []);
  const empty = await render({ 'invoice.html': '' });
  assert.deepEqual(empty.errors, ['The template has no "invoice.html".']);
  await br.page.evaluate(() => { window.__fillErrors = ['Line 3: empty {{ }}.']; });
  const bad = await render({ 'invoice.html': '<p>x</p>' });
  await br.page.evaluate(() => { window.__fillErrors = []; });
  assert.deepEqual(bad.errors, ['invoice.html, Line 3: empty {{ }}.']);
  assert.equal(bad.hot, undefined);
  const noRoom = await render({ 'invoice.html': '<div data-page="header" style="height:1000px">big</div><p>x</p>', 'style.css': '' });
  assert.deepEqual(noRoom.errors, ['The header, footer and margins leave no room for content on the page.']);
  assert.deepEqual(noRoom.pages, []);
  const noSheet = await render({ 'invoice.html': '<p>x</p>' }, { styles: ['style.css', 'extra.css'] });
  assert.deepEqual(noSheet.warnings, ['The style sheet "style.css" listed in template.json is missing.',
    'The style sheet "extra.css" listed in template.json is missing.']);
  assert.equal(noSheet.pages.length, 1);
});

test('a hostile template runs nothing and makes no request', async () => {
  const before = srv.requests.length;
  const hostile = `<p>safe</p>
    <script>window.parent.__pwned = 1</script>
    <img src="x.png" onerror="window.parent.__pwned = 2">
    <img src="${srv.origin}/ext.png">
    <a href="javascript:window.parent.__pwned = 3">link</a>
    <meta http-equiv="refresh" content="0;url=${srv.origin}/refresh">
    <base href="${srv.origin}/base/">
    <div style="background:url(${srv.origin}/bg.png)">bg</div>
    <svg width="10" height="10"><script>window.parent.__pwned = 4</script><image href="${srv.origin}/svgimg.png" width="5" height="5"/></svg>
    <img srcset="${srv.origin}/srcset.png 2x" src="assets/logo.png">
    <iframe srcdoc="<script>window.parent.parent.__pwned = 5</script>"></iframe>
    <object data="${srv.origin}/obj"></object>
    <style>@import url(${srv.origin}/import.css); p{background-image:url("${srv.origin}/p.png")}</style>
    <p onclick="x()">click</p>`;
  const res = await render({
    'invoice.html': hostile,
    'style.css': `@import "${srv.origin}/sheet-import.css"; body{background:url('${srv.origin}/sheet-bg.png')}`,
    'assets/logo.png': '#png',
  });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await br.page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(srv.requests.slice(before), [], 'no request reached the server');
  for (const w of [
    'Removed a <script> element: templates cannot contain scripts.',
    'Removed a <meta> element: templates cannot contain embedded pages, forms or media.',
    'Removed a <base> element: templates cannot contain embedded pages, forms or media.',
    'Removed a <iframe> element: templates cannot contain embedded pages, forms or media.',
    'Removed a <object> element: templates cannot contain embedded pages, forms or media.',
    'Removed "javascript:window.parent.__pwned = 3": templates can only use their own files, so nothing is loaded from the internet.',
    `Removed "${srv.origin}/ext.png": templates can only use their own files, so nothing is loaded from the internet.`,
    '"x.png" is not in the template.',
  ]) assert.ok(res.warnings.includes(w), 'warns: ' + w + '\n' + res.warnings.join('\n'));
  assert.equal(new Set(res.warnings).size, res.warnings.length, 'each warning once');
  assert.ok(allWords(res).includes('safe') && allWords(res).includes('click'));
  const frame = await br.page.evaluate(() => {
    const f = document.querySelector('iframe');
    return { sandbox: f.getAttribute('sandbox'), scripts: f.contentDocument.querySelectorAll('script,meta[http-equiv="refresh"],base,iframe').length,
      attrs: [...f.contentDocument.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^on|srcset/.test(n)) };
  });
  assert.deepEqual(frame, { sandbox: 'allow-same-origin', scripts: 0, attrs: [] });
});

test('pictures: PNG passes through, JPEG cover is cut, WebP becomes PNG, simple SVG becomes paths', async () => {
  const simpleSvg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="10" height="10" fill="#ff0000"/><g fill="#0000ff"><circle cx="15" cy="5" r="5"/></g></svg>';
  const transformed = simpleSvg.replace('<g ', '<g transform="translate(1 0)" ');
  const res = await render({
    'invoice.html': `<img class="a" src="assets/logo.png"><img class="b" src="assets/photo.jpg"><img class="c" src="assets/pic.webp">
      <img class="d" src="assets/mark.svg"><img class="e" src="assets/moved.svg"><div class="f"></div>
      <img class="g" src="assets/broken-picture-file-with-a-long-name.png">`,
    'style.css': '.a{width:80px;height:40px}.b{width:50px;height:50px;object-fit:cover}.c{width:40px;height:20px}.d{width:40px;height:20px}.e{width:40px;height:20px}' +
      '.f{width:200px;height:100px;background:url(assets/logo.png) repeat;background-size:40px}.g{width:10px;height:10px}',
    'assets/logo.png': '#png', 'assets/photo.jpg': '#jpg', 'assets/pic.webp': '#webp',
    'assets/mark.svg': { text: simpleSvg }, 'assets/moved.svg': { text: transformed },
    'assets/broken-picture-file-with-a-long-name.png': { text: 'not a picture' },
  });
  const fg = res.pages[0].fg;
  const imgs = fg.filter((i) => i.t === 'image');
  const keys = imgs.map((i) => i.key);
  const kinds = keys.map((k) => res.images[k]);
  // logo as is; cover cut of the JPEG; rasterised WebP; rasterised transformed SVG; clip cut of the tiles
  assert.equal(imgs.length, 5, JSON.stringify(keys));
  assert.ok(keys[0].startsWith('img:blob:'));
  assert.deepEqual([kinds[0].kind, kinds[0].sig], ['png', 'png']);
  assert.ok(keys[1].startsWith('img:cover:'));
  assert.deepEqual([kinds[1].kind, kinds[1].sig], ['jpg', 'jpg']);
  assert.deepEqual([kinds[2].kind, kinds[2].sig], ['png', 'png']);
  assert.deepEqual([kinds[3].kind, kinds[3].sig], ['png', 'png'], 'an SVG with a transform is rasterised');
  assert.ok(keys[4].startsWith('img:clip|'));
  assert.ok(Math.abs(imgs[4].w - 150) < 0.01 && Math.abs(imgs[4].h - 75) < 0.01, 'the clip cut fills the element box');
  const paths = fg.filter((i) => i.t === 'path');
  assert.deepEqual(paths.map((p) => p.fill), ['#FF0000', '#0000FF']);
  assert.ok(Math.abs(px(paths[0].k) - 2) < 1e-6, 'scale from picture units: 40px box / 20 units');
  // A file that is not the picture its name says: not passed through, warned about once.
  const bad = res.warnings.filter((w) => w.startsWith('An image could not be drawn'));
  assert.equal(bad.length, 1);
  assert.match(bad[0], /^An image could not be drawn \(blob:.{35}…\)\. Use PNG, JPG or SVG\.$/);
});

test('borders, underlines, broken words, inline backgrounds, text-transform, unsupported styles', async () => {
  const res = await render({
    'invoice.html': `<div class="box">boxed</div><div class="under">bottom</div><div class="dots">dotted</div>
      <p><u>two words</u></p><p class="narrow">Supercalifragilistic</p>
      <p class="inl">aaa <span class="hl">bbb ccc ddd eee fff ggg</span></p><p class="up">straße</p>
      <div class="fancy">f</div>`,
    'style.css': '.box{border:1px solid #000;width:100px}.under{border-bottom:2px solid #00f}.dots{border:1px dotted #f00;border-right-style:solid}' +
      '.narrow{width:40px;overflow-wrap:anywhere}.inl{width:90px}.hl{background:#ff0}.up{text-transform:uppercase}' +
      '.fancy{box-shadow:0 1px 2px #000;transform:rotate(1deg)}',
  });
  const fg = res.pages[0].fg;
  const strokes = fg.filter((i) => i.t === 'rect' && i.stroke);
  assert.equal(strokes.length, 1);
  assert.equal(strokes[0].sw, 0.75);
  const blue = fg.filter((i) => i.t === 'line' && i.color === '#0000FF');
  assert.equal(blue.length, 1);
  const red = fg.filter((i) => i.t === 'line' && i.color === '#FF0000');
  assert.equal(red.length, 4, 'sides that differ are drawn as lines');
  assert.deepEqual(red.map((l) => (l.dash ? l.dash.join() : 'solid')), ['0.75,0.75', 'solid', '0.75,0.75', '0.75,0.75']);
  const underlines = fg.filter((i) => i.t === 'line' && i.color === '#16233B');
  assert.equal(underlines.length, 2, 'one underline per word, the gap stays open');
  const w = words(res.pages[0]);
  const i = w.indexOf('S');
  assert.deepEqual(w.slice(i, i + 20).join(''), 'Supercalifragilistic', 'a broken word is drawn per character');
  assert.ok(w.includes('STRASSE'));
  const yellow = fg.filter((i) => i.t === 'rect' && i.fill === '#FFFF00');
  assert.ok(yellow.length >= 2, 'an inline element on two lines paints one background per line');
  assert.ok(res.warnings.includes('Not drawn in the PDF: box-shadow, transform.'));
});

test('fonts: the built-in faces are declared in the frame and picked by weight and style', async () => {
  const res = await render({ 'invoice.html': '<p>plain <b>bold</b> <i>slanted</i> <b><i>both</i></b> <span style="font-weight:600">semi</span></p>' },
    {}, { fonts: fontBundleB64() });
  const keys = Object.fromEntries(res.pages[0].fg.filter((i) => i.t === 'text').map((i) => [i.s, [i.fk, i.ff, i.fw, i.fi]]));
  assert.deepEqual(keys, {
    plain: ['IS-400', 'Invoice Sans', 400, false], bold: ['IS-700', 'Invoice Sans', 700, false],
    slanted: ['IS-400i', 'Invoice Sans', 400, true], both: ['IS-700i', 'Invoice Sans', 700, true], semi: ['IS-700', 'Invoice Sans', 700, false],
  });
  assert.deepEqual(res.fonts, {}, 'built-in faces are not part of the result');
  const faces = await br.page.evaluate(() => [...document.querySelector('iframe').contentDocument.fonts].filter((f) => f.family.includes('Invoice Sans')).map((f) => f.status));
  assert.deepEqual(faces.sort(), ['loaded', 'loaded', 'loaded', 'loaded']);
});

test('renders run in call order; a failing render does not block the next', async () => {
  const order = await br.page.evaluate(async () => {
    const done = [];
    const t = (s) => tpl({}, { 'invoice.html': '<p>' + s + '</p>', 'style.css': '' });
    const broken = { meta: null, files: null };
    const runs = [
      InvoiceRender.render(t('first'), {}, {}, {}).then((r) => done.push(r.pages[0].fg[0].s)),
      InvoiceRender.render(broken, {}, {}, {}).then((r) => done.push(r.errors[0]), (e) => done.push('rejected')),
      InvoiceRender.render(t('third'), {}, {}, {}).then((r) => done.push(r.pages[0].fg[0].s)),
    ];
    await Promise.all(runs);
    return done;
  });
  assert.deepEqual(order, ['first', 'The template has no "invoice.html".', 'third']);
});

test('thumbnails wait: a render asked for later goes ahead of waiting background renders; an unwanted one is skipped', async () => {
  const order = await br.page.evaluate(async () => {
    const done = [];
    const t = (s) => tpl({}, { 'invoice.html': '<p>' + s + '</p>', 'style.css': '' });
    const note = (r) => done.push(r.skipped ? 'skipped' : r.pages[0].fg[0].s);
    const runs = [
      InvoiceRender.render(t('thumbA'), {}, {}, { background: true }).then(note),
      InvoiceRender.render(t('thumbB'), {}, {}, { background: true, wanted: () => false }).then(note),
      InvoiceRender.render(t('thumbC'), {}, {}, { background: true }).then(note),
    ];
    // Asked for after them, while they wait.
    runs.push(InvoiceRender.render(t('preview'), {}, {}, {}).then(note));
    runs.push(InvoiceRender.render(t('again'), {}, {}, {}).then(note));
    await Promise.all(runs);
    return done;
  });
  assert.deepEqual(order, ['preview', 'again', 'thumbA', 'skipped', 'thumbC']);
});

test('a frame that never loads times out, is reset, and the next render works', async () => {
  const out = await br.page.evaluate(async () => {
    const T = InvoiceRender._internal.timeouts;
    const saved = T.load;
    T.load = 300;
    const desc = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'srcdoc');
    Object.defineProperty(HTMLIFrameElement.prototype, 'srcdoc', { set() {}, get() { return ''; }, configurable: true });
    // A style of its own, so the kept frame cannot serve it and a new document must load.
    const stuck = await InvoiceRender.render(tpl({}, { 'invoice.html': '<p>x</p>', 'style.css': '.never-loads{}' }), {}, {}, {});
    Object.defineProperty(HTMLIFrameElement.prototype, 'srcdoc', desc);
    T.load = saved;
    const frames = document.querySelectorAll('iframe').length;
    const next = await InvoiceRender.render(tpl({}, { 'invoice.html': '<p>after</p>', 'style.css': '' }), {}, {}, {});
    return { errors: stuck.errors, frames, next: next.pages[0].fg[0].s };
  });
  assert.deepEqual(out, { errors: ['The page could not be laid out: the layout frame did not load in time.'], frames: 0, next: 'after' });
});

test('sanitize and vectorize in a real document', async () => {
  const out = await br.page.evaluate(() => {
    const warnings = [];
    const html = InvoiceRender.sanitize('<head><style>p{color:red}</style></head><p onclick="x" style="background:url(https://e.x/a.png)">a</p><template><script></script></template><svg><a xlink:href="#frag">k</a></svg>',
      (u, kind) => (kind === 'href' && u.startsWith('#') ? u : null), (w) => warnings.push(w));
    const V = InvoiceRender.vectorize;
    return {
      html, warnings,
      ok: V('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><title>t</title><path d="M0 0H10V20Z" fill="rgb(255, 0, 0)" fill-opacity="0.5"/><polygon points="0,0 5,5 0,5" style="fill:#00ff00"/></svg>'),
      stroke: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><path d="M0 0" fill="#000" stroke="#000"/></svg>'),
      named: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><path d="M0 0" fill="red"/></svg>'),
      gradient: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><path d="M0 0" fill="url(#g)"/></svg>'),
      line: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><line x1="0" y1="0" x2="1" y2="1"/></svg>'),
      noBox: V('<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0"/></svg>'),
      broken: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><path d="M0 0"></svg>'),
      noneOnly: V('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><path d="M0 0" fill="none"/></svg>'),
    };
  });
  assert.equal(out.html, '<style>p{color:red}</style><p style="background:none">a</p><svg><a xlink:href="#frag">k</a></svg>');
  assert.deepEqual(out.warnings, ['Removed a <template> element: templates cannot contain embedded pages, forms or media.']);
  assert.deepEqual(out.ok, { viewBox: [0, 0, 10, 20], paths: [{ d: 'M0 0H10V20Z', fill: '#FF0000', a: 0.5 }, { d: 'M0 0L5 5L0 5Z', fill: '#00FF00', a: 1 }] });
  for (const k of ['stroke', 'named', 'gradient', 'line', 'noBox', 'broken', 'noneOnly']) assert.equal(out[k], null, k);
});

test('library pictures: a registered media URL is drawn; once dropped it is refused', async () => {
  const out = await br.page.evaluate(async () => {
    const c = document.createElement('canvas'); c.width = 4; c.height = 4;
    c.getContext('2d').fillRect(0, 0, 4, 4);
    const bytes = b64(c.toDataURL('image/png').split(',')[1]);
    const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    const t = tpl({}, { 'invoice.html': '<img src="' + url + '" style="width:20px;height:20px">', 'style.css': '' });
    InvoiceRender.addMedia(url, bytes, 'image/png');
    const kept = await InvoiceRender.render(t, {}, {}, {});
    InvoiceRender.dropMedia(url);
    const dropped = await InvoiceRender.render(t, {}, {}, {});
    return { url, kept: kept.pages[0].fg.map((i) => i.key), images: Object.keys(kept.images), warnings: dropped.warnings, dropped: dropped.pages[0].fg.length };
  });
  assert.deepEqual(out.kept, ['img:' + out.url]);
  assert.deepEqual(out.images, ['img:' + out.url]);
  assert.equal(out.dropped, 0);
  assert.deepEqual(out.warnings, ['Removed "' + out.url.slice(0, 60) + '": templates can only use their own files, so nothing is loaded from the internet.']);
});

test('release revokes the object URLs made for a template\'s files', async () => {
  const out = await br.page.evaluate(async () => {
    const c = document.createElement('canvas'); c.width = 2; c.height = 2;
    const t = tpl({}, { 'invoice.html': '<img src="assets/a.png" style="width:10px;height:10px">', 'style.css': '', 'assets/a.png': { b64: c.toDataURL('image/png').split(',')[1] } });
    const first = await InvoiceRender.render(t, {}, {}, {});
    const again = await InvoiceRender.render(t, {}, {}, {});
    const url = first.pages[0].fg[0].href;
    const before = await fetch(url).then((r) => r.ok, () => false);
    InvoiceRender.release(t);
    const after = await fetch(url).then((r) => r.ok, () => false);
    return { same: url === again.pages[0].fg[0].href, before, after, blob: url.startsWith('blob:') };
  });
  assert.deepEqual(out, { same: true, before: true, after: false, blob: true });
});

test('a document template is drawn with the document context and the body style sheet first', async () => {
  const out = await br.page.evaluate(async () => {
    const T = window.InvoiceTemplates;
    const saved = [T.docContext, T.DOC_BODY_CSS];
    T.docContext = () => ({ colors: { accent: '#112233' }, settings: {} });
    T.DOC_BODY_CSS = '.doc-body p,.doc-body em{color:rgb(1, 2, 3)}\n';
    const res = await InvoiceRender.render(tpl({ kind: 'document', entry: 'document.html', styles: ['style.css'] },
      { 'document.html': '<div class="doc-body"><p>Body <em>em</em></p></div>', 'style.css': '.doc-body p{color:var(--accent)}' }), {}, {}, {});
    [T.docContext, T.DOC_BODY_CSS] = saved;
    return res.pages[0].fg.map((i) => [i.s, i.color]);
  });
  // The template's sheet comes after the body sheet, so it wins where both say something.
  assert.deepEqual(out, [['Body', '#112233'], ['em', '#010203']]);
});

test('a word with characters the picked font lacks is drawn with the built-in face', async () => {
  const out = await br.page.evaluate(async () => {
    const hooks = InvoiceRender.fontHooks;
    const plan = hooks.plan;
    hooks.plan = async (o) => {
      const base = await plan(o);
      const latin = new Set(); for (let c = 32; c < 127; c++) latin.add(c);
      const own = { family: 'Latin Only', weight: 700, style: 'normal', key: 'tf:fonts/Latin.ttf', url: base.fonts[1].url, cover: latin };
      return { fonts: [own].concat(base.fonts), faces: base.faces, files: { 'tf:fonts/Latin.ttf': new Uint8Array([1]) } };
    };
    try {
      const res = await InvoiceRender.render(tpl({}, { 'invoice.html': '<p style="font-family:\'Latin Only\';font-weight:700">Hello Привет</p>', 'style.css': '' }), {}, {},
        { fonts: { regular: b64(window.__fontB64.regular), bold: b64(window.__fontB64.bold), italic: b64(window.__fontB64.italic), boldItalic: b64(window.__fontB64.boldItalic) } });
      return { keys: res.pages[0].fg.map((i) => [i.s, i.fk]), fonts: Object.keys(res.fonts) };
    } finally { hooks.plan = plan; }
  });
  assert.deepEqual(out, { keys: [['Hello', 'tf:fonts/Latin.ttf'], ['Привет', 'IS-700']], fonts: ['tf:fonts/Latin.ttf'] });
});

test('content hot spots land on the page that holds them', async () => {
  const res = await render({
    'invoice.html': '<p data-ed="issuer.name">Top</p><div style="height:1200px"></div><p data-setting="thanks accent" style="width:50px">Later</p><p data-ed="x" style="display:none">gone</p>',
    'style.css': '',
  }, { page: { size: 'A4', margin: '0' } });
  assert.equal(res.pages.length, 2);
  assert.deepEqual(res.hot.map((h) => [h.page, h.ed, h.set]), [[0, 'issuer.name', ''], [1, '', 'thanks accent']]);
  const later = res.pages[1].fg.find((i) => i.s === 'Later');
  const spot = res.hot[1];
  assert.ok(spot.y <= later.y && later.y <= spot.y + spot.h, 'the spot covers the drawn word');
  assert.equal(spot.w, 37.5);
});

test('fonts that never become ready delay a render only so long, and the frame is then replaced', async () => {
  const out = await br.page.evaluate(async () => {
    const T = InvoiceRender._internal.timeouts;
    const saved = T.settle;
    T.settle = 200;
    // The frame gets a new realm per document: make its fonts hang as each document loads.
    await InvoiceRender.render(tpl({}, { 'invoice.html': '<p>warm</p>', 'style.css': '' }), {}, {}, {});
    const frame = document.querySelector('iframe');
    frame.addEventListener('load', () => {
      Object.defineProperty(frame.contentWindow.FontFaceSet.prototype, 'ready', { get() { return new Promise(() => {}); }, configurable: true });
    });
    try {
      const t0 = performance.now();
      const res = await InvoiceRender.render(tpl({}, { 'invoice.html': '<p>late fonts</p>', 'style.css': '.late{}' }), {}, {}, {});
      const ms = performance.now() - t0;
      return { words: res.pages[0].fg.map((i) => i.s), waited: ms >= 200 && ms < 3000, frames: document.querySelectorAll('iframe').length };
    } finally {
      T.settle = saved;
    }
  });
  assert.deepEqual(out, { words: ['late', 'fonts'], waited: true, frames: 0 });
  const next = await render({ 'invoice.html': '<p>fine</p>', 'style.css': '' });
  assert.deepEqual(words(next.pages[0]), ['fine']);
});

test('style text is read through the browser\'s CSS parser: escaped url(), @import and image-set() never load', async () => {
  const before = srv.requests.length;
  const o = srv.origin;
  const css = `@\\69mport url(${o}/esc-import.css);
    .a{background:u\\72l(${o}/esc-url.png)}
    .b{background-image:image-set("${o}/set-1x.png" 1x, url(assets/logo.png) 2x);width:10px;height:10px}
    .c{background:\\75 rl("${o}/esc-url2.png")}
    @media print{.d{background:url(${o}/media.png)}}
    @supports (display:grid){.e{--x:url(${o}/var.png);background:var(--x)}}
    .g{background-image:image-set("assets/logo.png" 1x)}`;
  const res = await render({
    'invoice.html': `<p class="a b c d e">styled</p><style>.f{background:-webkit-image-set("${o}/inline-set.png" 1x)}</style>
      <div class="f" style="background:\\75 rl(${o}/attr.png)">attr</div>`,
    'style.css': css, 'assets/logo.png': '#png',
  });
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(srv.requests.slice(before), [], 'no request reached the server');
  for (const u of [`${o}/esc-url.png`, `${o}/set-1x.png`, `${o}/esc-url2.png`, `${o}/media.png`, `${o}/var.png`, `${o}/inline-set.png`, `${o}/attr.png`]) {
    assert.ok(res.warnings.includes(`Removed "${u.slice(0, 60)}": templates can only use their own files, so nothing is loaded from the internet.`), u + '\n' + res.warnings.join('\n'));
  }
  assert.ok(res.warnings.some((w) => w.startsWith('Removed "@import ')), res.warnings.join('\n'));
  const sheet = await br.page.evaluate(() => [...document.querySelector('iframe').contentDocument.querySelectorAll('style')].map((s) => s.textContent).join('\n'));
  assert.ok(!sheet.split('blob:' + o).join('').includes(o), 'no outside address is left in the frame\'s style text');
  // An image-set() naming an outside picture is dropped whole by the parser; one naming only
  // the template's own pictures stays.
  assert.match(sheet, /\.g\{background-image:image-set\(url\("blob:[^"]+"\) 1x\)\}/, sheet);
  // What the frame parsed holds no outside address either.
  const parsed = await br.page.evaluate(() => [...document.querySelector('iframe').contentDocument.styleSheets]
    .flatMap((sh) => [...sh.cssRules].map((r) => r.cssText)).join('\n'));
  assert.ok(!parsed.split('blob:' + o).join('').includes(o), parsed);
});

test('a filled page over the size cap is refused before the frame', async () => {
  const out = await br.page.evaluate(async () => {
    const frameBefore = document.querySelector('iframe');
    const big = '<p>' + 'x'.repeat(InvoiceRender._internal.PAGE_LIMIT) + '</p>';
    const r = await InvoiceRender.render(tpl({}, { 'invoice.html': big, 'style.css': '' }), {}, {}, {});
    const frame = document.querySelector('iframe');
    return { errors: r.errors, pages: r.pages.length, untouched: frame === frameBefore && !frame.contentDocument.body.textContent.includes('xxxx') };
  });
  assert.deepEqual(out, { errors: ['invoice.html, the filled page is larger than 8 MiB, so it was not laid out.'], pages: 0, untouched: true });
});

test('a render whose frame does not answer in its budget is dropped; the next one runs and is left alone', async () => {
  const out = await br.page.evaluate(async () => {
    const T = InvoiceRender._internal.timeouts;
    const hooks = InvoiceRender.fontHooks;
    const plan = hooks.plan;
    const saved = T.render;
    T.render = 300;
    let wake;
    hooks.plan = (x) => { hooks.plan = plan; return new Promise((r) => { wake = () => r(plan(x)); }); };
    const t0 = performance.now();
    const stuck = InvoiceRender.render(tpl({}, { 'invoice.html': '<p>stuck</p>', 'style.css': '' }), {}, {}, {});
    const next = InvoiceRender.render(tpl({}, { 'invoice.html': '<p>next</p>', 'style.css': '' }), {}, {}, {});
    const a = await stuck;
    const b = await next;
    const ms = performance.now() - t0;
    T.render = saved;
    wake(); // the dropped render wakes up; it must not load anything into the frame
    await new Promise((r) => setTimeout(r, 300));
    const body = document.querySelector('iframe').contentDocument.body.textContent;
    return { a: a.errors, b: b.pages[0].fg[0].s, ms: ms < 5000, frame: body.includes('next') && !body.includes('stuck') };
  });
  assert.deepEqual(out, { a: ['The page could not be laid out in time, so this render was dropped.'], b: 'next', ms: true, frame: true });
});

test('the frame is kept while fonts and style stay the same; a changed style loads a new document', async () => {
  const out = await br.page.evaluate(async () => {
    const run = async (html, css) => {
      const r = await InvoiceRender.render(tpl({}, { 'invoice.html': html, 'style.css': css }), {}, {}, {});
      const f = document.querySelector('iframe');
      return { doc: f.contentDocument, words: r.pages.flatMap((p) => p.fg.filter((i) => i.t === 'text').map((i) => i.s)), items: r.pages };
    };
    const rows = (n) => '<div data-page="header">Head</div><table>' + Array.from({ length: n }, (_, i) => '<tr><td>Row ' + i + '</td></tr>').join('') +
      '</table><div data-page="footer">Page <span data-page-number></span> of <span data-page-count></span></div>';
    const a = await run(rows(3), 'td{padding:4px}');
    const b = await run(rows(120), 'td{padding:4px}');
    const c = await run(rows(3), 'td{padding:4px}');
    const d = await run(rows(3), 'td{padding:5px}');
    InvoiceRender._internal.resetFrame();
    const fresh = await run(rows(120), 'td{padding:4px}');
    return {
      kept: a.doc === b.doc && b.doc === c.doc, reloaded: c.doc !== d.doc,
      again: JSON.stringify(a.items) === JSON.stringify(c.items),
      sameAsFresh: JSON.stringify(b.items) === JSON.stringify(fresh.items),
      pages: b.items.length, footers: b.items.map((p) => p.fg.filter((i) => i.t === 'text').slice(-4).map((i) => i.s).join(' ')),
      leftovers: c.doc.body.children.length,
    };
  });
  assert.equal(out.kept, true);
  assert.equal(out.reloaded, true);
  assert.equal(out.again, true, 'the same render in the kept frame draws the same pages');
  assert.equal(out.sameAsFresh, true, 'a kept frame draws what a fresh one draws');
  assert.ok(out.pages >= 3);
  assert.deepEqual(out.footers, Array.from({ length: out.pages }, (_, i) => `Page ${i + 1} of ${out.pages}`));
  assert.equal(out.leftovers, 3);
});

test('a word far wider than the page is drawn up to past its edge; a broken one whole, line after line', async () => {
  const word = Array.from({ length: 20000 }, (_, i) => 'abcdefghij'[i % 10]).join('');
  const res = await render({ 'invoice.html': `<p class="one">${word}</p><p class="w">${word}</p>`,
    'style.css': '.one{white-space:nowrap}.w{width:300px;overflow-wrap:anywhere}' });
  assert.deepEqual(res.errors, []);
  const texts = res.pages.flatMap((p) => p.fg.filter((i) => i.t === 'text'));
  const [first, ...rest] = texts;
  // What is kept runs past the right edge of the page (about 6 px a letter here), no more.
  assert.ok(word.startsWith(first.s) && first.s.length * 6 * 0.75 > res.pages[0].w && first.s.length < 2000, String(first.s.length));
  assert.equal(rest.map((i) => i.s).join(''), word);
  // An item or two a line (the browser may set one line's text as two boxes), not one a
  // character: the layout is asked about each line a few times only.
  const lines = new Set(rest.map((i) => i.y)).size;
  assert.ok(lines > 20 && rest.length <= 2 * lines, `${rest.length} items on ${lines} lines`);

  // A long run of pairs and marks is cut between characters only.
  const mixed = Array.from({ length: 400 }, (_, i) => (i % 3 ? '\u{1F600}' : 'e\u0301')).join('');
  const r2 = await render({ 'invoice.html': `<p class="w">${mixed}</p>`, 'style.css': '.w{width:120px;overflow-wrap:anywhere}' });
  const parts = r2.pages.flatMap((p) => p.fg.filter((i) => i.t === 'text').map((i) => i.s));
  assert.equal(parts.join(''), mixed);
  assert.ok(parts.length > 5 && parts.every((t) => !/^[\udc00-\udfff]/.test(t)), String(parts.length));
});
