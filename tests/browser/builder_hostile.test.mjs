// A builder.json written by a stranger, in the builder's editor: names are text wherever the
// editor library draws them, a Text's markup stays dead after every cleaning pass, and nothing
// of the file makes the canvas or the page ask the network for anything.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser, outside;
// A server on another loopback port stands for the web: it counts every request it gets.
const hits = [];
before(async () => {
  server = await startServer();
  browser = await launch();
  outside = http.createServer((req, res) => { hits.push(req.url); res.writeHead(200, { 'access-control-allow-origin': '*' }); res.end(''); });
  await new Promise((ok) => outside.listen(0, '127.0.0.1', ok));
});
after(async () => { await browser?.close(); await server?.close(); await new Promise((ok) => outside.close(ok)); });
const web = () => `http://127.0.0.1:${outside.address().port}`;

async function builder(o) {
  const page = await openPage(browser, server);
  for (const f of ['grapes.min.js', 'builder.js', 'builder-editor.js']) await page.addScriptTag({ url: server.url + f });
  await page.evaluate((o) => {
    const T = InvoiceTemplates;
    const context = T.context({ number: 'INV-7', date: '2026-03-01', currency: 'EUR', items: [] }, { name: 'Acme' }, {}, null);
    InvoiceBuilder.open(Object.assign({ name: 'Mine', context, fill: T.fill, colors: T.colors, varsCss: T.cssVars(context.colors),
      families: ['Invoice Sans'] }, o)).then((r) => { window.__result = r; });
  }, o);
  await page.waitForSelector('.lwb[data-ready="true"]');
  return page;
}
const frameOf = (page) => page.frameLocator('.lwb iframe.gjs-frame');
const globals = (page) => page.evaluate(() => {
  const frame = document.querySelector('.lwb iframe.gjs-frame');
  const w = frame ? frame.contentWindow : {};
  return [window.__named, window.__rebuilt, w.__named, w.__rebuilt].map(String);
});

const NAME = '<img src=x onerror="window.__named = 1">';

test('a block named with markup is text in the layers and the hover badge, and a long name is cut', async () => {
  const long = 'L'.repeat(500);
  const page = await builder({ project: { nodes: [
    { layout: 'blk-box', name: NAME, opts: {}, children: [{ layout: 'blk-space', name: long }] },
    { kind: 'title', name: '"><svg onload="window.__named = 2">' },
  ] } });
  await page.click('.lwb [data-left="layers"]');
  await page.waitForSelector('.lwb-layers .gjs-layer-name');
  await page.evaluate(() => {
    const b = InvoiceBuilder.editorInternals.current();
    for (const c of b.editor.getWrapper().find('*')) c.set('open', true);
  });
  // Hover each block on the canvas as the pointer would; the badge is drawn for each.
  const badges = [];
  for (const css of ['.blk-box', '.blk-space', 'section.b-title']) {
    await page.evaluate((css) => {
      const el = InvoiceBuilder.editorInternals.current().frameDoc.querySelector(css);
      const r = el.getBoundingClientRect();
      for (const type of ['mouseover', 'mousemove']) el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: r.left + 1, clientY: r.top + 1 }));
    }, css);
    await page.waitForTimeout(100);
    badges.push(await page.evaluate(() => {
      const b = Array.from(document.querySelectorAll('.gjs-badge')).find((x) => x.firstElementChild);
      return b ? [b.textContent.trim(), b.querySelectorAll('*').length] : null;
    }));
  }
  await page.waitForTimeout(300);
  assert.deepEqual(await globals(page), Array(4).fill('undefined'));
  const shown = NAME;
  const cut = 'L'.repeat(59) + '…';
  assert.deepEqual(badges, [[shown, 1], [cut, 1], ['"><svg onload="window.__named = 2">', 1]]);
  const layers = await page.$$eval('.lwb-layers .gjs-layer-name', (l) => l.map((e) => [e.textContent.trim(), e.children.length]));
  assert.deepEqual(layers, [[shown, 0], [cut, 0], ['"><svg onload="window.__named = 2">', 0]]);
  assert.equal(await page.locator('.lwb-layers img, .lwb-layers svg[onload], .gjs-badge img').count(), 0);
  // A name kept in the project is capped where it is read.
  const names = await page.evaluate(() => InvoiceBuilder.editorInternals.current().nodes().map((n) => [n.name, n.children && n.children[0].name.length]));
  assert.deepEqual(names, [[NAME, 120], ['"><svg onload="window.__named = 2">', undefined]]);
  await closePage(page);
});

// Harmless inside a <style> element for the DOM, this turns into a live onerror once a string
// cleaner reads the style's text as tags and writes its quote back as a double one.
const REBUILT = `<style><a title='</style><img alt="x src=y onerror=window.__rebuilt=1 z"><p>'</p>`;

test('a Text whose <style> a string pass would rebuild into a live attribute stays dead, drawn and saved', async () => {
  const page = await builder({ project: { nodes: [{ layout: 'blk-text', content: REBUILT + 'Kept' }] } });
  const cleaned = await page.evaluate((s) => InvoiceBuilder.cleanMarkup(s), REBUILT);
  const live = (html) => page.evaluate((h) => {
    const d = new DOMParser().parseFromString('<body>' + h, 'text/html');
    return Array.from(d.querySelectorAll('*')).flatMap((e) => Array.from(e.attributes).filter((a) => /^on/i.test(a.name)).map((a) => a.name));
  }, html);
  assert.deepEqual(await live(cleaned), []);
  // Cleaning what was cleaned keeps it dead (the saved page is cleaned again when written).
  assert.deepEqual(await live(await page.evaluate((s) => InvoiceBuilder.cleanMarkup(InvoiceBuilder.cleanMarkup(s)), REBUILT)), []);
  assert.equal(await frameOf(page).locator('[onerror]').count(), 0);
  await page.click('.lwb [data-b="save"]');
  await page.waitForFunction(() => window.__result !== undefined);
  const r = await page.evaluate(() => window.__result);
  assert.match(r.html, /Kept/);
  assert.deepEqual(await live(r.html), []);
  await page.evaluate((h) => { const d = document.createElement('div'); d.innerHTML = h; document.body.append(d); }, r.html);
  await page.waitForTimeout(300);
  assert.deepEqual(await globals(page), Array(4).fill('undefined'));
  await closePage(page);
});

test('the canvas shows a file full of web addresses without asking the web for anything', async () => {
  const w = web();
  hits.length = 0;
  const project = {
    nodes: [
      { layout: 'blk-shape', id: 'sh', style: { 'background-image': `url(${w}/shape.png)`, 'shape-outside': `url(${w}/outside.png)` } },
      { layout: 'blk-text', content: `<img src="${w}/img.png" srcset="${w}/set.png 2x"><span style="background:url('${w}/span.png')">Hi</span>` +
        `<style>@import url(${w}/text.css); .x{background:image-set("${w}/set1.png" 1x)}</style>` },
      { kind: 'title', id: 'tt' },
    ],
    rules: [{ selector: '.b-title', style: { 'background-image': `image-set(url(${w}/rule.png) 1x)`, 'list-style-image': `url(${w}/li.png)` } }],
  };
  const customCss = `@import "${w}/custom.css";\n@font-face{font-family:Far;src:url(${w}/far.woff2)}\n` +
    `.b-title{font-family:Far;border-image:url(${w}/border.png) 30;background:-webkit-image-set("${w}/wk.png" 1x)}\n` +
    `body{background:url(\\68ttp://127.0.0.1:${outside.address().port}/escaped.png)}\n`;
  const page = await builder({ project, customCss });
  await page.waitForTimeout(800);
  const drawn = await page.evaluate(() => {
    const doc = document.querySelector('.lwb iframe.gjs-frame').contentDocument;
    return Array.from(doc.querySelectorAll('style')).map((s) => s.textContent).join('\n') + doc.body.innerHTML;
  });
  const port = String(outside.address().port);
  assert.equal(drawn.includes(port), false, 'no address of the web reaches the canvas');
  assert.ok(drawn.includes('Hi'), 'the text itself is drawn');
  assert.deepEqual(hits, []);
  // The builder's own warning still tells the person so.
  assert.ok((await page.evaluate(() => InvoiceBuilder.editorInternals.current().customCss)).includes(`${w}/custom.css`), 'custom.css itself is kept as written');
  await closePage(page);
});

test('the page itself cannot fetch from the web: its policy stops it before it leaves', async () => {
  hits.length = 0;
  const page = await openPage(browser, server);
  const res = await page.evaluate(async (u) => {
    try { await fetch(u + '/page'); return 'fetched'; } catch (e) { return 'refused'; }
  }, web());
  const img = await page.evaluate((u) => new Promise((ok) => {
    const i = new Image(); i.onload = () => ok('loaded'); i.onerror = () => ok('refused'); i.src = u + '/page.png';
  }), web());
  assert.deepEqual([res, img], ['refused', 'refused']);
  await page.waitForTimeout(200);
  assert.deepEqual(hits, []);
  assert.match(await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content'), /connect-src 'self' app: data: blob: extras:/);
  await closePage(page);
});
