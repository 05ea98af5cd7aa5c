// The block builder's editor in a real browser: InvoiceBuilder.open called directly with a sample
// context, driven through its dialog (tiles, canvas clicks, panels, Save and Cancel).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// A page with the builder's scripts, the editor opened with `o` (page, components, project, kind,
// document…; `pick` gives it an image picker that answers null). Resolves when the canvas is drawn.
async function builder(o = {}, view = {}) {
  const page = await openPage(browser, server, { width: view.width ?? 1320, height: view.height ?? 900 });
  for (const f of ['grapes.min.js', 'builder.js', 'builder-editor.js']) await page.addScriptTag({ url: server.url + f });
  if (view.code) assert.ok(await page.evaluate(() => loadCodeEditor().then((IC) => !!IC)));
  await page.evaluate((o) => {
    const T = InvoiceTemplates;
    const inv = { number: 'INV-7', date: '2026-03-01', due: '2026-03-15', currency: 'EUR', notes: '',
      items: [{ desc: 'Design work', qty: 2, rate: 100 }] };
    const issuer = { name: 'Acme Studio', address: 'Main St 1', city: 'Town', email: 'hi@acme.test' };
    const context = T.context(inv, issuer, {}, null);
    const opts = Object.assign({ name: 'Mine', context, fill: T.fill, colors: T.colors, varsCss: T.cssVars(context.colors),
      families: ['Invoice Sans'] }, o);
    if (o.pick) opts.pickImage = async () => null;
    window.__asked = [];
    InvoiceBuilder.confirm = (q) => { window.__asked.push(q); return Promise.resolve(window.__answer !== false); };
    window.__result = undefined;
    InvoiceBuilder.open(opts).then((r) => { window.__result = r; }, (e) => { window.__result = 'error: ' + e.message; });
  }, o);
  await page.waitForSelector('.lwb[data-ready="true"]');
  return page;
}

const frameOf = (page) => page.frameLocator('.lwb iframe.gjs-frame');
const result = (page) => page.waitForFunction(() => window.__result !== undefined).then(() => page.evaluate(() => window.__result));
const nodes = (page) => page.evaluate(() => InvoiceBuilder.editorInternals.current().nodes());
const tile = (page, label) => page.locator('.lwb-tile', { hasText: new RegExp('^' + label + '$') });
const save = (page) => page.click('.lwb [data-b="save"]');
// Drags the tile with this label onto the element of the canvas, just inside its upper left.
async function dragTile(page, label, css) {
  await page.evaluate(async ([label, css]) => {
    const b = InvoiceBuilder.editorInternals.current();
    const tile = Array.from(document.querySelectorAll('.lwb-tile')).find((t) => t.textContent === label);
    const dt = new DataTransfer();
    tile.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
    const el = b.frameDoc.querySelector(css);
    const r = el.getBoundingClientRect();
    const o = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + 20, clientY: r.top + 3 };
    for (const type of ['dragenter', 'dragover', 'drop']) {
      el.dispatchEvent(new DragEvent(type, o));
      await new Promise((x) => setTimeout(x, 50));
    }
    tile.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: dt }));
  }, [label, css]);
}

async function select(page, css) {
  await frameOf(page).locator(css).first().click();
  await page.waitForTimeout(50);
}

test('a tile armed and Shift-clicked three times places three blocks and stays armed; Escape disarms', async () => {
  const page = await builder({ components: [{ kind: 'items' }] });
  await tile(page, 'Notes').click();
  assert.match(await page.textContent('.lwb-status'), /^Click on the page where the Notes goes\. Shift-click to place more, Esc to stop\.$/);
  const items = frameOf(page).locator('section.b-items');
  for (let i = 0; i < 3; i++) await items.click({ position: { x: 40, y: 5 }, modifiers: ['Shift'] });
  const list = await nodes(page);
  assert.deepEqual(list.map((n) => n.kind), ['notes', 'notes', 'notes', 'items'], 'placed before the items (upper half)');
  assert.equal(await page.getAttribute('.lwb-tile[aria-pressed="true"]', 'aria-pressed'), 'true');
  assert.match(await page.textContent('.lwb-status'), /Notes goes/);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.lwb-tile[aria-pressed="true"]').count(), 0);
  assert.equal(await page.textContent('.lwb-status'), '');
  assert.equal(await page.locator('.lwb[open]').count(), 1, 'Escape while placing does not close the builder');
  // A plain click places one and disarms; the placed block is selected. Undo takes it away again.
  await tile(page, 'Title').click();
  await items.click({ position: { x: 40, y: 30 } });
  assert.deepEqual((await nodes(page)).map((n) => n.kind), ['notes', 'notes', 'notes', 'items', 'title']);
  assert.equal(await page.locator('.lwb-tile[aria-pressed="true"]').count(), 0);
  assert.equal(await page.evaluate(() => InvoiceBuilder.editorInternals.current().editor.getSelected().get('node').kind), 'title');
  await page.click('.lwb [data-b="undo"]');
  assert.deepEqual((await nodes(page)).map((n) => n.kind), ['notes', 'notes', 'notes', 'items']);
  await page.click('.lwb [data-b="redo"]');
  assert.equal((await nodes(page)).length, 5);
  // Clicking the armed tile again disarms it; an empty container takes a block inside.
  await tile(page, 'Logo').click();
  await tile(page, 'Logo').click();
  assert.equal(await page.locator('.lwb-tile[aria-pressed="true"]').count(), 0);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a placed block goes into an empty container; the tile drawn with its icon', async () => {
  const page = await builder({ components: [{ layout: 'blk-box', opts: { dir: 'row' }, children: [] }] });
  assert.equal(await page.locator('.lwb-tile svg.ico').count() > 20, true);
  await tile(page, 'Logo').click();
  await frameOf(page).locator('.blk-box').click();
  let list = await nodes(page);
  assert.equal(list.length, 1);
  assert.deepEqual(list[0].children.map((n) => n.kind), ['logo']);
  // Side by side: the right half of a block places after it, the left half before it.
  const logo = frameOf(page).locator('section.b-logo');
  const w = await logo.evaluate((el) => el.getBoundingClientRect().width);
  await tile(page, 'Title').click();
  await logo.click({ position: { x: w - 3, y: 3 } });
  await tile(page, 'Notes').click();
  await logo.click({ position: { x: 2, y: 3 } });
  list = await nodes(page);
  assert.deepEqual(list[0].children.map((n) => n.kind), ['notes', 'logo', 'title']);
  await closePage(page);
});

test('a reserved or invalid class name is refused with the message; a good one is set', async () => {
  const page = await builder({ components: [{ kind: 'notes' }, { kind: 'title' }] });
  await select(page, 'section.b-title');
  const input = page.locator('.lwb-panel [data-classes]');
  for (const bad of ['blk-note', 'b-x', 'col', '9lives']) {
    await input.fill(bad);
    await input.press('Enter');
    assert.equal(await page.textContent('.lwb-panel [data-class-err]'),
      '“' + bad + '” can\'t be a class name here: use letters, digits, - and _, and not blk…, b-… or col.');
    assert.equal((await nodes(page))[1].classes, undefined, bad + ' changed nothing');
  }
  await input.fill('highlight, big');
  await input.press('Enter');
  assert.deepEqual((await nodes(page))[1].classes, ['highlight', 'big']);
  assert.equal(await frameOf(page).locator('section.b-title.highlight.big').count(), 1);
  await closePage(page);
});

test('the paper: Letter widens the canvas to 816 pixels; A4 is 793.7', async () => {
  const page = await builder({ components: [{ kind: 'title' }] });
  const width = () => frameOf(page).locator('body').evaluate((b) => b.getBoundingClientRect().width);
  assert.ok(Math.abs(await width() - 793.7) < 1, String(await width()));
  await page.click('.lwb [data-side="template"]');
  await page.selectOption('.lwb-panel [data-pg="size"]', 'Letter');
  assert.ok(Math.abs(await width() - 816) < 0.5, String(await width()));
  // One step for Undo: back to A4.
  await page.click('.lwb [data-b="undo"]');
  assert.ok(Math.abs(await width() - 793.7) < 1);
  await save(page);
  const r = await result(page);
  assert.equal(r.page.size, 'A4');
  assert.deepEqual(r.pageMeta, { size: 'A4', margin: '15mm' });
  await closePage(page);
});

test('"Cover the whole page" on A4 with 15 mm margins: the whole paper in points, behind the content', async () => {
  const page = await builder({ page: { size: 'A4', margin: 15 }, components: [{ kind: 'title' }, { layout: 'blk-shape' }] });
  await select(page, '.blk-shape');
  await page.click('.lwb [data-sub="layout"]');
  await page.click('.lwb-panel [data-act="cover"]');
  const st = (await nodes(page))[1].style;
  assert.deepEqual(st, { position: 'absolute', top: '-42.52pt', left: '-42.52pt', width: '595.28pt', height: '841.89pt', 'z-index': '-1' });
  const box = await frameOf(page).locator('.blk-shape').evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, z: getComputedStyle(el).zIndex };
  });
  assert.ok(Math.abs(box.x) < 1 && Math.abs(box.y) < 1, JSON.stringify(box));
  assert.ok(Math.abs(box.w - 793.7) < 1 && Math.abs(box.h - 1122.5) < 1, JSON.stringify(box));
  assert.equal(box.z, '-1');
  await save(page);
  const r = await result(page);
  assert.match(r.css, /#b1 \{ [^}]*position: absolute; top: -42\.52pt; left: -42\.52pt; width: 595\.28pt; height: 841\.89pt; z-index: -1; \}/);
  assert.match(r.html, /<div id="b1" class="blk-shape"><\/div>/);
  await closePage(page);
});

test('pinning: no bottom edge on the page itself, one inside a container', async () => {
  const page = await builder({ components: [{ kind: 'title' }, { layout: 'blk-box', opts: { dir: 'row' }, children: [{ kind: 'notes' }, { kind: 'logo' }] }] });
  await select(page, 'section.b-title');
  await page.click('.lwb [data-sub="layout"]');
  await page.click('.lwb-panel [data-pos="pin"]');
  assert.deepEqual((await nodes(page))[0].style, { position: 'absolute', top: '0pt', left: '0pt' });
  assert.deepEqual(await page.$$eval('.lwb-panel [data-edge]', (l) => l.map((e) => e.dataset.edge)), ['top', 'left', 'right']);
  assert.deepEqual(await page.$$eval('.lwb-panel [data-corner] option', (l) => l.map((e) => e.value)), ['top left', 'top right']);
  assert.match(await page.textContent('.lwb-panel'), /On the page itself the bottom moves with the length of the invoice\./);
  await select(page, 'section.b-logo');
  await page.click('.lwb-panel [data-pos="pin"]');
  assert.deepEqual(await page.$$eval('.lwb-panel [data-edge]', (l) => l.map((e) => e.dataset.edge)), ['top', 'left', 'right', 'bottom']);
  // Measured from the bottom right instead: the edges switch, the block stays where it is.
  const before = await frameOf(page).locator('section.b-logo').evaluate((el) => el.getBoundingClientRect().toJSON());
  await page.selectOption('.lwb-panel [data-corner]', 'bottom right');
  const st = (await nodes(page))[1].children[1].style;
  assert.ok(st.bottom && st.right && st.top === undefined && st.left === undefined, JSON.stringify(st));
  const after = await frameOf(page).locator('section.b-logo').evaluate((el) => el.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(before.x - after.x) < 1 && Math.abs(before.y - after.y) < 1, JSON.stringify([before, after]));
  // Back in the flow the position and its edges go.
  await page.click('.lwb-panel [data-pos="flow"]');
  assert.equal((await nodes(page))[1].children[1].style, undefined);
  await closePage(page);
});

test('an empty Text shows "Empty text" on the canvas and is saved empty; its markup is cleaned', async () => {
  const page = await builder({ components: [{ layout: 'blk-text', content: '' }, { layout: 'blk-text', content: '<p>Hi {{client.name}}</p>' }] });
  const first = frameOf(page).locator('.blk-text').first();
  assert.equal(await first.evaluate((el) => el.classList.contains('lwb-empty-text')), true);
  assert.equal(await first.evaluate((el) => getComputedStyle(el, '::before').content), '"Empty text"');
  // Typed into: double-click edits the raw markup; what is typed is cleaned when it is kept.
  const second = frameOf(page).locator('.blk-text').nth(1);
  await second.dblclick();
  assert.equal(await second.evaluate((el) => el.isContentEditable), true);
  assert.match(await second.innerHTML(), /\{\{client\.name\}\}/);
  // Its "+ Value…" list puts a value in at the caret.
  await page.keyboard.press('Control+End');
  await frameOf(page).locator('.lwb-textbar select').selectOption('invoice.number');
  assert.equal(await second.innerHTML(), '<p>Hi {{client.name}}{{invoice.number}}</p>');
  assert.equal(await second.evaluate((el) => el.isContentEditable), true, 'still editing');
  await second.evaluate((el) => { el.innerHTML = '<p onclick="window.__clicked=1">Hello <a href="javascript:alert(1)">x</a></p>'; });
  await page.click('.lwb-name');
  await save(page);
  const r = await result(page);
  assert.match(r.html, /^<div class="blk blk-text"><\/div>\n<div class="blk blk-text"><p>Hello <a>x<\/a><\/p><\/div>\n$/);
  assert.doesNotMatch(JSON.stringify(r.project), /onclick|javascript/);
  await closePage(page);
});

test('saving checks the name and that the page holds a block, and keeps the builder open', async () => {
  const page = await builder({ name: '', components: [] });
  await save(page);
  assert.equal(await page.textContent('.lwb-msg'), 'Give the template a name.');
  await page.fill('.lwb-name', 'Spare');
  await save(page);
  assert.equal(await page.textContent('.lwb-msg'), 'Add at least one block to the page.');
  assert.equal(await page.locator('.lwb[open]').count(), 1);
  assert.equal(await page.evaluate(() => window.__result), undefined);
  assert.equal(await page.getAttribute('.lwb-name', 'maxlength'), '120');
  // When the code editor's script cannot be loaded, Template › CSS is a plain text area.
  await page.route('**/codemirror.min.js', (r) => r.abort());
  await page.click('.lwb [data-side="template"]');
  await page.click('.lwb [data-sub="css"]');
  await page.waitForSelector('.lwb-code textarea');
  assert.equal(await page.locator('.lwb-code .cm-editor').count(), 0);
  assert.match(await page.inputValue('.lwb-code textarea'), /^\/\* CSS of your own\. It loads after the builder's styles \(style\.css\)/);
  await closePage(page);
});

test('Template › CSS loads the code editor the first time it opens, once, through the page\'s loader when it passes one', async () => {
  for (const viaPage of [false, true]) {
    const page = await builder({ components: [{ kind: 'title' }], customCss: '/* mine */\n' });
    const requested = [];
    page.on('request', (r) => { if (r.url().endsWith('/codemirror.min.js')) requested.push(r.url()); });
    if (viaPage) {
      await page.evaluate(() => {
        const o = InvoiceBuilder.editorInternals.current().opts;
        o.loadCodeEditor = () => { window.__viaPage = (window.__viaPage || 0) + 1; return loadCodeEditor(); };
      });
    }
    assert.equal(await page.evaluate(() => typeof window.InvoiceCode), 'undefined');
    await page.click('.lwb [data-side="template"]');
    await page.click('.lwb [data-sub="css"]');
    await page.waitForSelector('.lwb-code .cm-editor');
    assert.equal(await page.locator('.lwb-code textarea').count(), 0);
    assert.match(await page.textContent('.lwb-code .cm-content'), /\/\* mine \*\//);
    // Leaving and coming back mounts it again without another load.
    await page.click('.lwb [data-sub="page"]');
    await page.click('.lwb [data-sub="css"]');
    await page.waitForSelector('.lwb-code .cm-editor');
    assert.equal(requested.length, 1);
    if (viaPage) assert.equal(await page.evaluate(() => window.__viaPage), 1);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});

test('a hostile builder.json: its scripts never run, its markup is cleaned, its data still opens', async () => {
  const project = {
    format: 1,
    script: 'window.__pwned = "top"',
    nodes: [
      { kind: 'title', opts: { title: 'Hello' }, script: 'window.__pwned = "node"', onclick: 'window.__pwned = "attr"' },
      { layout: 'blk-text', content: '<img src="x" onerror="window.__pwned = \'img\'"><script>window.__pwned = "tag"</script><iframe src="javascript:window.parent.__pwned=\'frame\'"></iframe>Safe' },
      { layout: 'blk-img', src: 'javascript:window.__pwned="src"' },
      { tagName: 'script', content: 'window.__pwned = "el"' },
    ],
    pages: [{ frames: [{ component: { type: 'wrapper', components: [{ type: 'text', script: 'window.__pwned = "gjs"', content: 'x' }] } }] }],
  };
  const page = await builder({ project });
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await frameOf(page).locator('body').evaluate(() => window.__pwned), undefined);
  assert.equal(await frameOf(page).locator('script, iframe, [onerror], [onclick]').count(), 0);
  const list = await nodes(page);
  assert.deepEqual(list.map((n) => n.kind || n.layout), ['title', 'blk-text', 'blk-img']);
  assert.equal(list[2].src, undefined);
  await save(page);
  const r = await result(page);
  assert.doesNotMatch(r.html + JSON.stringify(r.project), /script|onerror|onclick|iframe|javascript/i);
  assert.match(r.html, /Safe/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await closePage(page);
});

test('a Signature block declares signatureImage; saving a reopened project gives the same bytes', async () => {
  const page = await builder({ components: [{ kind: 'title' }, { kind: 'signature' }, { kind: 'notes', shown: { mode: 'if', cond: 'invoice.notesLines' } }] });
  // Shown only when the invoice has notes: faded, as the sample has none.
  assert.equal(await frameOf(page).locator('section.b-notes').evaluate((el) => el.classList.contains('lwb-faded')), true);
  await save(page);
  const r = await result(page);
  assert.deepEqual(r.settings.map((s) => s.id), ['signatureImage']);
  assert.equal(r.settings[0].type, 'image');
  assert.match(r.html, /\{\{#if invoice\.notesLines\}\}<section class="blk b-notes">/);
  await closePage(page);

  const again = await builder({ project: r.project, page: r.page, customCss: r.customCss });
  await again.click('.lwb [data-b="cancel"]');
  assert.equal(await result(again), null, 'nothing changed: closed without asking');
  assert.deepEqual(await again.evaluate(() => window.__asked), []);
  await closePage(again);
  const third = await builder({ project: r.project, page: r.page, customCss: r.customCss });
  await save(third);
  const r2 = await result(third);
  assert.equal(r2.html, r.html);
  assert.equal(r2.css, r.css);
  assert.equal(r2.customCss, r.customCss);
  await closePage(third);
});

test('Cancel and Escape ask "Discard this template?" once something changed', async () => {
  const page = await builder({ components: [{ kind: 'title' }] });
  assert.equal(await page.evaluate(() => InvoiceBuilder.dirty()), false);
  await tile(page, 'Logo').click();
  await frameOf(page).locator('section.b-title').click({ position: { x: 10, y: 2 } });
  assert.equal(await page.evaluate(() => InvoiceBuilder.dirty()), true);
  await page.evaluate(() => { window.__answer = false; });
  await page.keyboard.press('Escape');
  await page.waitForTimeout(50);
  assert.deepEqual(await page.evaluate(() => window.__asked), ['Discard this template?']);
  assert.equal(await page.locator('.lwb[open]').count(), 1, 'kept open when the answer is no');
  await page.evaluate(() => { window.__answer = true; });
  await page.click('.lwb [data-b="cancel"]');
  assert.equal(await result(page), null);
  assert.equal(await page.locator('.lwb').count(), 0, 'the dialog is gone');
  assert.equal(await page.evaluate(() => InvoiceBuilder.dirty()), false);
  await closePage(page);
});

test('Look and Style: a look sets its class and options; a part styled for this block writes a rule under its id', async () => {
  const page = await builder({ components: [{ kind: 'totals' }] });
  await select(page, 'section.b-totals');
  await page.click('.lwb [data-sub="look"]');
  await page.click('.lwb-panel [data-look="big"]');
  let n = (await nodes(page))[0];
  assert.equal(n.look, 'big');
  assert.equal(n.opts.sub, false);
  assert.equal(await frameOf(page).locator('section.b-totals.blk-v-big').count(), 1);
  await page.selectOption('.lwb-panel [data-part]', '.total');
  await page.selectOption('.lwb-panel [data-sty="font-weight"]', '400');
  n = (await nodes(page))[0];
  assert.ok(n.id);
  await save(page);
  const r = await result(page);
  assert.match(r.css, new RegExp('#' + n.id + ' \\.total \\{ font-weight: 400; \\}'));
  assert.match(r.css, /Ready-made looks of blocks/);
  await closePage(page);
});

test('Template › CSS: custom.css in the code editor, applied to the canvas, warnings counted and marked, a class name adds a rule', async () => {
  const page = await builder({ components: [{ kind: 'title' }], customCss: '/* mine */\n' }, { code: true });
  await page.click('.lwb [data-side="template"]');
  await page.click('.lwb [data-sub="css"]');
  await page.click('.lwb-panel [data-addsel=".b-title .blk-title"]');
  await page.waitForTimeout(300);
  const css = await page.evaluate(() => InvoiceBuilder.editorInternals.current().customCss);
  assert.match(css, /\n\.b-title \.blk-title \{\n {2}\/\* now: [^*]+\*\/\n/);
  await page.evaluate(() => {
    const b = InvoiceBuilder.editorInternals.current();
    const text = b.customCss + '\n.blk-title { box-shadow: 0 0 2px red; color: rgb(1, 2, 3); }\n';
    if (b.codeView) b.codeView.dispatch({ changes: { from: 0, to: b.codeView.state.doc.length, insert: text } });
    else { const ta = document.querySelector('.lwb-code textarea'); ta.value = text; ta.dispatchEvent(new Event('input')); }
  });
  await page.waitForTimeout(350);
  assert.equal(await page.textContent('.lwb-panel [data-count]'), '1 thing the PDF won\'t draw or load, marked in the margin.');
  assert.equal(await page.locator('.lwb-code .cm-editor').count(), 1);
  await page.waitForFunction(() => document.querySelectorAll('.lwb-code .cm-lint-marker-warning').length === 1);
  assert.equal(await frameOf(page).locator('.blk-title').evaluate((el) => getComputedStyle(el).color), 'rgb(1, 2, 3)');
  await save(page);
  const r = await result(page);
  assert.match(r.customCss, /^\/\* mine \*\/[\s\S]*box-shadow/);
  await closePage(page);
});

test('the dialog follows the page theme and stays inside the window, wide and narrow', async () => {
  for (const [w, h] of [[1320, 900], [820, 600]]) {
    for (const theme of ['light', 'dark']) {
      const page = await builder({ pick: true }, { width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await select(page, 'section.b-title');
      const bg = await page.evaluate(() => getComputedStyle(document.querySelector('.lwb')).backgroundColor);
      assert.equal(bg, theme === 'dark' ? 'rgb(14, 21, 33)' : 'rgb(242, 245, 250)', 'the dialog follows the page theme');
      // The head's buttons, the tiles, the canvas and the side panel are all within the window.
      const out = await page.evaluate(([w, h]) => ['.lwb-head', '.lwb [data-b="save"]', '.lwb-tile', '.lwb iframe.gjs-frame', '.lwb-panel']
        .map((css) => [css, document.querySelector(css)?.getBoundingClientRect()])
        .filter(([, r]) => !r || r.width === 0 || r.left < -1 || r.right > w + 1 || r.top < -1 || r.top > h)
        .map(([css, r]) => css + (r ? ` ${Math.round(r.left)}..${Math.round(r.right)} × ${Math.round(r.top)}` : ' missing')), [w, h]);
      assert.deepEqual(out, [], `${w}×${h} ${theme}`);
      assert.deepEqual(page.errors, []);
      await closePage(page);
    }
  }
});

test('document mode: its tiles, the Fields tab, every field needs a label, the result carries the document', async () => {
  const page = await openPage(browser, server, { width: 1320, height: 900 });
  for (const f of ['grapes.min.js', 'builder.js', 'builder-editor.js']) await page.addScriptTag({ url: server.url + f });
  await page.evaluate(() => {
    const T = InvoiceTemplates;
    const issuer = { name: 'Acme Studio', address: 'Main St 1', city: 'Town' };
    const make = (d) => T.docContext({ number: 'C-1', fields: { recipient: '' } }, issuer, { document: d }, null);
    const document = { type: 'Contract', language: 'en', title: 'CONTRACT', numberFormat: '', group: '',
      fields: [{ id: 'recipient', type: 'client', label: 'Recipient', required: true }], body: '<p>Write the standard text here.</p>' };
    window.__made = 0;
    InvoiceBuilder.open({ name: 'Contract', kind: 'document', document, context: make(document), contextFor: (d) => { window.__made++; return make(d); },
      docCss: T.DOC_BODY_CSS, fill: T.fill, colors: T.colors, families: ['Invoice Sans'] }).then((r) => { window.__result = r; });
  });
  await page.waitForSelector('.lwb[data-ready="true"]');
  assert.equal(await page.textContent('.lwb-head h2'), 'Document type builder');
  assert.equal(await page.textContent('.lwb [data-b="save"]'), 'Save document type');
  const tiles = await page.$$eval('.lwb-cat', (l) => l.map((c) => c.textContent));
  assert.match(tiles[0], /^DocumentLogoIssuer nameFromContact linesTitle and numberFieldBody textDate and placeSignatureClosing linePage footerPage number$/i);
  assert.doesNotMatch(tiles[1], /Image/, 'no Image tile without a picker');
  assert.deepEqual((await nodes(page)).map((n) => n.kind || n.name), ['Letterhead', 'doctitle', 'docbody', 'when', 'Signatures', 'Page footer']);
  await page.click('.lwb [data-side="template"]');
  assert.equal(await page.getAttribute('.lwb-sub [aria-selected="true"]', 'data-sub'), 'fields');
  await page.click('.lwb-panel [data-act="addfield"]');
  await page.click('.lwb [data-side="block"]');
  await save(page);
  assert.equal(await page.textContent('.lwb-msg'), 'Every field needs a label (Template › Fields).');
  assert.equal(await page.getAttribute('.lwb-sub [aria-selected="true"]', 'data-sub'), 'fields');
  const label = page.locator('.lwb-panel [data-fi="1"] [data-f="label"]');
  await label.fill('Start date');
  await label.press('Tab');
  await page.selectOption('.lwb-panel [data-fi="1"] [data-f="type"]', 'choice');
  assert.equal(await page.inputValue('.lwb-panel [data-fi="1"] [data-f="options"]'), 'Yes\nNo');
  // Removing a field asks first.
  await page.click('.lwb-panel [data-fi="0"] [data-fremove]');
  assert.equal(await page.textContent('.lwb-ask h2'), 'Remove the field "Recipient"?');
  await page.click('.lwb-ask [data-ask="no"]');
  assert.equal(await page.locator('.lwb-panel [data-fi]').count(), 2);
  await page.click('.lwb-panel [data-act="addfield"]');
  await page.click('.lwb-panel [data-fi="2"] [data-fremove]');
  await page.click('.lwb-ask [data-ask="yes"]');
  assert.equal(await page.locator('.lwb-panel [data-fi]').count(), 2);
  await save(page);
  const r = await result(page);
  assert.equal(r.kind, 'document');
  assert.deepEqual(r.document.fields, [{ id: 'recipient', type: 'client', label: 'Recipient', required: true },
    { id: 'startDate', type: 'choice', label: 'Start date', options: ['Yes', 'No'] }]);
  assert.ok(await page.evaluate(() => window.__made) > 0, 'the sample made again as the fields changed');
  assert.match(r.html, /<section class="blk b-doctitle">/);
  await closePage(page);
});

test('a tile dragged onto the page drops its block where it is let go', async () => {
  const page = await builder({ components: [{ kind: 'notes' }, { kind: 'title' }] });
  await dragTile(page, 'Logo', 'section.b-title');
  await page.waitForTimeout(100);
  assert.deepEqual((await nodes(page)).map((n) => n.kind), ['notes', 'logo', 'title']);
  assert.equal(await page.evaluate(() => InvoiceBuilder.editorInternals.current().editor.getSelected().get('node').kind), 'logo');
  await closePage(page);
});

test('images: a new Image asks for its picture and goes when none is chosen; only used new images are returned', async () => {
  const page = await builder({ components: [{ kind: 'title' }] });
  await page.evaluate(() => {
    const b = InvoiceBuilder.editorInternals.current();
    const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    window.__picks = [null, { name: 'Seal.png', type: 'image/png', ext: 'png', bytes: png }, { name: 'Spare.png', type: 'image/png', ext: 'png', bytes: png }];
    b.opts.pickImage = async () => window.__picks.shift();
    b.renderTiles();
  });
  const items = frameOf(page).locator('section.b-title');
  await tile(page, 'Image').click();
  await items.click({ position: { x: 10, y: 30 } });
  await page.waitForTimeout(100);
  assert.deepEqual((await nodes(page)).map((n) => n.kind || n.layout), ['title'], 'no picture: the image goes');
  await tile(page, 'Image').click();
  await items.click({ position: { x: 10, y: 30 } });
  await page.waitForTimeout(100);
  const list = await nodes(page);
  assert.deepEqual(list.map((n) => n.kind || n.layout), ['title', 'blk-img']);
  assert.equal(list[1].src, 'assets/seal.png');
  assert.match(await frameOf(page).locator('img.blk-img').getAttribute('src'), /^blob:/);
  // A second picture chosen as a block's background, then removed again: not returned.
  await select(page, 'section.b-title');
  await page.click('.lwb [data-sub="look"]');
  await page.click('.lwb-panel [data-act="bgimg"]');
  await page.waitForTimeout(100);
  assert.match((await nodes(page))[0].style['background-image'], /assets\/spare\.png/);
  await page.click('.lwb-panel [data-act="bgnone"]');
  await save(page);
  const r = await result(page);
  assert.deepEqual(Object.keys(r.assets), ['assets/seal.png']);
  assert.equal(r.assets['assets/seal.png'].length, 70);
  assert.match(r.html, /<img id="b\d+" class="blk-img" src="assets\/seal\.png" alt="">|<img class="blk-img" src="assets\/seal\.png" alt="">/);
  await closePage(page);
});

test('clicking the empty page selects nothing and shows the template settings; Delete removes a block', async () => {
  const page = await builder({ components: [{ kind: 'title' }] });
  await select(page, 'section.b-title');
  assert.equal(await page.getAttribute('.lwb [data-side="block"]', 'aria-pressed'), 'true');
  await frameOf(page).locator('body').click({ position: { x: 300, y: 900 } });
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => InvoiceBuilder.editorInternals.current().editor.getSelected()), undefined);
  assert.equal(await page.getAttribute('.lwb [data-side="template"]', 'aria-pressed'), 'true');
  assert.equal(await page.getAttribute('.lwb-sub [aria-selected="true"]', 'data-sub'), 'page');
  // Delete removes the selected block, one step for Undo.
  await select(page, 'section.b-title');
  await page.keyboard.press('Delete');
  await page.waitForTimeout(50);
  assert.deepEqual(await nodes(page), []);
  await page.keyboard.press('Control+z');
  assert.deepEqual((await nodes(page)).map((n) => n.kind), ['title']);
  await closePage(page);
});

test('containers: Quick layouts, Take everything out, Put these in a container', async () => {
  const page = await builder({ components: [{ layout: 'blk-box', opts: { dir: 'column' }, children: [{ kind: 'notes' }] }, { kind: 'title' }, { kind: 'logo' }] });
  await page.evaluate(() => { const b = InvoiceBuilder.editorInternals.current(); b.editor.select(b.comps()[0]); });
  await page.click('.lwb [data-sub="layout"]');
  await page.click('.lwb-panel [data-quick="1:2"]');
  let box = (await nodes(page))[0];
  assert.equal(box.opts.dir, 'row');
  assert.deepEqual(box.children.map((n) => [n.kind || n.layout, n.style.flex]), [['notes', '1 1 0%'], ['blk-box', '2 1 0%']]);
  assert.equal(await page.getAttribute('.lwb-panel [data-quick="1:2"]', 'aria-pressed'), 'true');
  // Stacked again: an across of "start" becomes "stretched".
  await page.selectOption('.lwb-panel [data-box="dir"]', 'column');
  assert.equal((await nodes(page))[0].opts.across, 'stretch');
  await page.click('.lwb-panel [data-act="unwrap"]');
  assert.deepEqual((await nodes(page)).map((n) => n.kind || n.layout), ['notes', 'blk-box', 'title', 'logo']);
  // Two blocks in the same place go into one side-by-side container where the first was.
  await page.evaluate(() => {
    const b = InvoiceBuilder.editorInternals.current();
    const c = b.comps();
    b.editor.select([c.find((x) => x.get('node').kind === 'title'), c.find((x) => x.get('node').kind === 'logo')]);
  });
  await page.click('.lwb [data-sub="layout"]');
  assert.equal(await page.textContent('.lwb-panel [data-act="wrap"]'), 'Put these in a container');
  await page.click('.lwb-panel [data-act="wrap"]');
  const list = await nodes(page);
  assert.deepEqual(list.map((n) => n.kind || n.layout), ['notes', 'blk-box', 'blk-box']);
  assert.equal(list[2].opts.dir, 'row');
  assert.deepEqual(list[2].children.map((n) => n.kind), ['title', 'logo']);
  // From different places: refused with the message.
  await page.evaluate(() => {
    const b = InvoiceBuilder.editorInternals.current();
    const c = b.comps();
    b.editor.select([c.find((x) => x.get('node').kind === 'notes'), c.find((x) => x.get('node').kind === 'logo')]);
  });
  await page.click('.lwb-panel [data-act="wrap"]');
  assert.equal(await page.textContent('.lwb-panel [data-wrap-err]'), 'To put several blocks in one container, pick blocks that are in the same place.');
  await closePage(page);
});

test('Block › CSS: the rules of custom.css that reach the block, edited in place; a new rule gives the block an id', async () => {
  const page = await builder({ components: [{ kind: 'notes' }, { kind: 'title' }, { kind: 'title' }],
    customCss: '/* own */\n.b-title { color: red; }\n.other { color: blue; }\n' });
  await select(page, 'section.b-title');
  await page.click('.lwb [data-sub="css"]');
  assert.equal(await page.textContent('.lwb-panel .lwb-rule code'), '.b-title');
  assert.equal(await page.textContent('.lwb-panel .lwb-warn'), 'Also styles 1 other part of the page: a change here changes it too.');
  await page.fill('.lwb-panel [data-rule="0"]', 'color: green;\nbox-shadow: none;');
  await page.waitForTimeout(300);
  let css = await page.evaluate(() => InvoiceBuilder.editorInternals.current().customCss);
  assert.equal(css, '/* own */\n.b-title {\n  color: green;\n  box-shadow: none;\n}\n.other { color: blue; }\n');
  assert.equal(await frameOf(page).locator('section.b-title').first().evaluate((el) => getComputedStyle(el).color), 'rgb(0, 128, 0)');
  await page.click('.lwb-panel [data-act="addrule"]');
  const id = (await nodes(page))[1].id;
  assert.match(id, /^b\d+$/);
  css = await page.evaluate(() => InvoiceBuilder.editorInternals.current().customCss);
  assert.ok(css.endsWith('\n\n#' + id + ' {\n  \n}\n'), css);
  await select(page, 'section.b-notes');
  assert.equal(await page.textContent('.lwb-panel .lwb-hint'), 'No rules of custom.css style this block yet.');
  await closePage(page);
});

test('a page area aimed inside a container goes on the page after it', async () => {
  const page = await builder({ components: [{ layout: 'blk-box', opts: { dir: 'row' }, children: [{ kind: 'notes' }] }, { kind: 'title' }] });
  await tile(page, 'Page footer').click();
  await frameOf(page).locator('section.b-notes').click({ position: { x: 5, y: 3 } });
  const list = await nodes(page);
  assert.deepEqual(list.map((n) => n.name || n.kind || n.layout), ['blk-box', 'Page footer', 'title']);
  assert.equal(list[1].opts.area, 'foot');
  assert.deepEqual(list[0].children.map((n) => n.kind), ['notes']);
  await closePage(page);
});

test('at the least window size the whole paper is in view, drawn smaller; placing, dragging, selecting and pinning still land right', async () => {
  const page = await builder({ components: [{ kind: 'title' }, { kind: 'items' },
    { layout: 'blk-box', opts: { dir: 'row' }, children: [{ kind: 'notes' }, { kind: 'logo' }] }] }, { width: 820, height: 600 });
  const fit = () => page.evaluate(() => {
    const box = document.querySelector('.lwb-canvas').getBoundingClientRect();
    const f = document.querySelector('.lwb iframe.gjs-frame').getBoundingClientRect();
    return { box: box.toJSON(), frame: f.toJSON(), zoom: InvoiceBuilder.editorInternals.current().editor.Canvas.getZoom() };
  });
  let z = await fit();
  assert.ok(z.zoom < 80 && z.zoom > 45, String(z.zoom));
  assert.ok(z.frame.left >= z.box.left && z.frame.right <= z.box.right, 'the paper is not cut: ' + JSON.stringify(z));
  assert.ok(Math.abs(z.frame.width - 793.7 * z.zoom / 100) < 1, JSON.stringify(z));
  assert.ok(Math.abs(z.frame.top - z.box.top) < 1 && Math.abs(z.frame.bottom - z.box.bottom) < 1, 'as high as the canvas: ' + JSON.stringify(z));
  // The left tiles are a narrow rail; the layers widen it, and the paper is fitted again.
  assert.ok(await page.locator('.lwb-left').evaluate((el) => el.getBoundingClientRect().width) < 110);
  await page.click('.lwb [data-left="layers"]');
  await page.waitForFunction((w) => InvoiceBuilder.editorInternals.current().editor.Canvas.getZoom() < w - 5, z.zoom);
  z = await fit();
  assert.ok(z.frame.left >= z.box.left && z.frame.right <= z.box.right, JSON.stringify(z));
  await page.click('.lwb [data-left="blocks"]');
  await page.waitForFunction((w) => InvoiceBuilder.editorInternals.current().editor.Canvas.getZoom() > w + 5, z.zoom);
  // Selecting by a click on the drawn paper; the editor's toolbar sits at the selected block's right edge.
  await select(page, 'section.b-title');
  assert.equal(await page.evaluate(() => InvoiceBuilder.editorInternals.current().editor.getSelected().get('node').kind), 'title');
  await page.waitForFunction(() => { const t = document.querySelector('.gjs-toolbar'); return t && t.getBoundingClientRect().width > 0; });
  const edge = await page.evaluate(() => {
    const f = document.querySelector('.lwb iframe.gjs-frame').getBoundingClientRect();
    const zoom = InvoiceBuilder.editorInternals.current().editor.Canvas.getZoom() / 100;
    const el = InvoiceBuilder.editorInternals.current().frameDoc.querySelector('section.b-title').getBoundingClientRect();
    return { block: f.left + el.right * zoom, bar: document.querySelector('.gjs-toolbar').getBoundingClientRect().right };
  });
  assert.ok(Math.abs(edge.block - edge.bar) < 2, JSON.stringify(edge));
  // Armed: a click on the lower half of the items puts the block after them, on the upper half before.
  await tile(page, 'Notes').click();
  const items = frameOf(page).locator('section.b-items');
  const ih = (await items.boundingBox()).height;
  await items.click({ position: { x: 30, y: ih - 3 }, modifiers: ['Shift'] });
  await items.click({ position: { x: 30, y: 2 } });
  assert.deepEqual((await nodes(page)).map((n) => n.kind || n.layout), ['title', 'notes', 'items', 'notes', 'blk-box']);
  // A tile dragged onto the title's upper half goes before it.
  await dragTile(page, 'Closing line', 'section.b-title');
  await page.waitForTimeout(100);
  assert.deepEqual((await nodes(page)).map((n) => n.kind || n.layout), ['thanks', 'title', 'notes', 'items', 'notes', 'blk-box']);
  // Pinned inside a container and measured from another corner, the block stays where it is.
  await select(page, 'section.b-logo');
  await page.click('.lwb [data-side="block"]');
  await page.click('.lwb [data-sub="layout"]');
  await page.click('.lwb-panel [data-pos="pin"]');
  const before = await frameOf(page).locator('section.b-logo').evaluate((el) => el.getBoundingClientRect().toJSON());
  await page.selectOption('.lwb-panel [data-corner]', 'bottom right');
  const after = await frameOf(page).locator('section.b-logo').evaluate((el) => el.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(before.x - after.x) < 1 && Math.abs(before.y - after.y) < 1, JSON.stringify([before, after]));
  // Template › CSS widens the right panel: the paper is fitted again, still whole.
  await page.click('.lwb [data-side="template"]');
  await page.click('.lwb [data-sub="css"]');
  await page.waitForTimeout(100);
  z = await fit();
  assert.ok(z.frame.left >= z.box.left && z.frame.right <= z.box.right, JSON.stringify(z));
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
