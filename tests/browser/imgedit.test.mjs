// The image editor's canvas operations in a real browser, loading the editor's scripts once,
// builderFonts, and the Media page's batch background removal with a scripted AI mask.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';
import { png, image, fakeMedia } from './media_fixtures.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

async function mediaPage(opts = {}) {
  const ws = { version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [] };
  const page = await openPage(browser, server, {
    hash: 'media',
    bridge: {
      answers: {
        data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: { protected: false, signedIn: null } }, load_data: { value: JSON.stringify(ws) },
        list_templates: { value: [] }, save_data: { value: null }, log_event: { value: null }, list_people: { value: [] },
      },
    },
    init: fakeMedia,
    initArg: { images: opts.images || [], canPrivate: false, thumbs: {}, thumbPut: 'ok' },
  });
  await page.waitForFunction(() => S.media !== null);
  return page;
}

const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);

test('loadScript loads once, forgets a failed load; the editor and its libraries load', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(async () => {
    const a = loadEditor();
    const b = loadEditor();
    const ed = await a;
    await b;
    const tags = document.querySelectorAll('script[src="imgedit.js"]').length + document.querySelectorAll('script[src="imgedit-libs.min.js"]').length;
    let err = '';
    try { await loadScript('nothing-here.js'); } catch (e) { err = e.message; }
    const again = loadScript('nothing-here.js');
    let err2 = '';
    try { await again; } catch (e) { err2 = e.message; }
    const L = window.InvoiceImageLibs;
    return {
      tags, err, err2, fresh: again !== scriptLoads.get('x'),
      libs: [typeof L.Konva.Stage, typeof L.Cropper, typeof L.pica, L.cropperCss.includes('.cropper-container')],
      ops: Object.keys(ed.ops).sort(), mask: Object.keys(ed.mask).sort(),
      fonts: builderFonts(),
    };
  });
  assert.equal(r.tags, 2);
  assert.equal(r.err, 'nothing-here.js could not be loaded');
  assert.equal(r.err2, 'nothing-here.js could not be loaded');
  assert.deepEqual(r.libs, ['function', 'function', 'function', true]);
  assert.deepEqual(r.ops, ['applyMask', 'borderColour', 'crop', 'drawShape', 'drawText', 'encodeWithin', 'flip', 'hasAlpha', 'opaqueBox', 'removeColour', 'rotate', 'toCanvas']);
  assert.deepEqual(r.mask, ['distance', 'maskBox', 'maskCrop', 'maskFlip', 'maskPad', 'maskRotate', 'maskSize', 'morph', 'newMask', 'outlineMask', 'refineMask', 'soften']);
  assert.match(r.fonts, /@font-face\{font-family:"Invoice Sans";src:url\("fonts\/Arimo-BoldItalic\.ttf"\) format\("truetype"\);font-weight:700;font-style:italic/);
  assert.match(r.fonts, /font-family:"Plus Jakarta Sans";src:url\("fonts\/PlusJakartaSans-[A-Za-z]+\.ttf"\)/);
  await closePage(page);
});

test('removeColour with edges keeps the colour inside closed shapes; borderColour; opaqueBox and hasAlpha', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(async () => {
    const { ops } = await loadEditor();
    // A white "O": white page, a black ring, white inside it.
    const c = document.createElement('canvas');
    c.width = 60; c.height = 60;
    const g = c.getContext('2d');
    g.fillStyle = '#fff'; g.fillRect(0, 0, 60, 60);
    g.fillStyle = '#000'; g.fillRect(15, 15, 30, 30);
    g.fillStyle = '#fff'; g.fillRect(22, 22, 16, 16);
    const alpha = (k, x, y) => k.getContext('2d').getImageData(x, y, 1, 1).data[3];
    const edges = ops.removeColour(c, ops.borderColour(c), 12, true);
    const all = ops.removeColour(c, [255, 255, 255], 12, false);
    const empty = document.createElement('canvas');
    empty.width = 30; empty.height = 20;
    const dot = document.createElement('canvas');
    dot.width = 30; dot.height = 20;
    const dg = dot.getContext('2d');
    dg.fillStyle = 'rgb(10, 20, 30)'; dg.fillRect(0, 0, 2, 2);
    dg.fillRect(5, 7, 3, 2);
    return {
      border: ops.borderColour(c), transparent: ops.borderColour(empty), dotBorder: ops.borderColour(dot),
      edges: [alpha(edges, 2, 2), alpha(edges, 30, 30), alpha(edges, 16, 16)], all: [alpha(all, 2, 2), alpha(all, 30, 30), alpha(all, 16, 16)],
      source: alpha(c, 2, 2), box: ops.opaqueBox(dot), noBox: ops.opaqueBox(empty),
      alpha: [ops.hasAlpha(c), ops.hasAlpha(edges), ops.hasAlpha(empty)],
    };
  });
  assert.deepEqual(r.border, [255, 255, 255]);
  assert.deepEqual(r.transparent, [255, 255, 255]);
  assert.deepEqual(r.dotBorder, [10, 20, 30]);
  assert.deepEqual(r.edges, [0, 255, 255], 'outside gone, the inside of the O and the ring kept');
  assert.deepEqual(r.all, [0, 0, 255], 'without edges the inside goes too');
  assert.equal(r.source, 255, 'the original is not changed');
  assert.deepEqual(r.box, { x: 0, y: 0, width: 8, height: 9 });
  assert.equal(r.noBox, null);
  assert.deepEqual(r.alpha, [false, true, true]);
  await closePage(page);
});

// encodeWithin with the canvas's encoder scripted: script(w, h, type, quality) -> [size, type] or null.
// The script is made and run here in node: the page's policy lets no text become code there.
let scripted = 0;
async function scriptedEncode(page, { w, h, alpha, photo, max, script }) {
  const answer = new Function('w', 'h', 'type', 'q', script);
  const name = '__encodeAnswer' + ++scripted;
  await page.exposeFunction(name, (cw, ch, type, q) => answer(cw, ch, type, q));
  return page.evaluate(async ({ w, h, alpha, photo, max, name }) => {
    const { ops } = await loadEditor();
    const tries = [];
    const real = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
      tries.push([this.width, this.height, type, q ?? null]);
      window[name](this.width, this.height, type, q).then((a) => cb(a ? new Blob([new Uint8Array(a[0])], { type: a[1] }) : null));
    };
    try {
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const res = await ops.encodeWithin(c, alpha, photo, max);
      return { res: res && { type: res.type, w: res.w, h: res.h, size: res.blob.size }, tries };
    } finally {
      HTMLCanvasElement.prototype.toBlob = real;
    }
  }, { w, h, alpha, photo, max, name });
}

test('encodeWithin: the tries in order, skipped types, six shrinks at most', async () => {
  const page = await mediaPage();
  // An opaque photo that fits: JPEG 0.92, and PNG is never tried.
  let r = await scriptedEncode(page, { w: 400, h: 300, alpha: false, photo: true, max: 10000, script: 'return [5000, type]' });
  assert.deepEqual(r.res, { type: 'image/jpeg', w: 400, h: 300, size: 5000 });
  assert.deepEqual(r.tries.map((t) => t.slice(2)), [['image/jpeg', 0.92]]);
  r = await scriptedEncode(page, { w: 400, h: 300, alpha: false, photo: true, max: 100, script: 'return [w * h, type]' });
  assert.ok(r.tries.every((t) => t[2] === 'image/jpeg'));

  // A limit nothing meets: three tries, then six shrinks of the smallest (JPEG 0.85), then null.
  r = await scriptedEncode(page, { w: 1000, h: 800, alpha: false, photo: false, max: 50,
    script: 'return [100 + w * h / (type === "image/png" ? 1 : q === 0.85 ? 4 : 2), type]' });
  assert.equal(r.res, null);
  assert.deepEqual(r.tries.slice(0, 3).map((t) => t.slice(2)), [['image/png', null], ['image/jpeg', 0.92], ['image/jpeg', 0.85]]);
  const shrinks = r.tries.slice(3);
  assert.equal(shrinks.length, 6);
  assert.ok(shrinks.every((t) => t[2] === 'image/jpeg' && t[3] === 0.85));
  assert.ok(shrinks.every((t, i) => t[0] < (i ? shrinks[i - 1][0] : 1000)), 'each round is smaller');
  // the first shrink: k = min(0.95, √(50 / 200100) × 0.92)
  assert.equal(shrinks[0][0], Math.round(1000 * Math.min(0.95, Math.sqrt(50 / 200100) * 0.92)));

  // Without WebP (it comes back as PNG) both WebP tries are skipped; the shrinking stays PNG.
  r = await scriptedEncode(page, { w: 200, h: 200, alpha: true, photo: false, max: 30000,
    script: 'return [w * h, "image/png"]' });
  assert.deepEqual(r.tries.slice(0, 3).map((t) => t[2]), ['image/png', 'image/webp', 'image/webp']);
  assert.ok(r.tries.slice(3).every((t) => t[2] === 'image/png'));
  assert.deepEqual(r.res && r.res.type, 'image/png');
  assert.ok(r.res.w < 200 && r.res.size <= 30000);

  // A 12 MB transparent PNG with a 10 MB limit: WebP 0.92 fits.
  r = await scriptedEncode(page, { w: 3000, h: 2000, alpha: true, photo: false, max: 10485760,
    script: 'return type === "image/png" ? [12 * 1048576, type] : [8 * 1048576, type]' });
  assert.deepEqual(r.res, { type: 'image/webp', w: 3000, h: 2000, size: 8 * 1048576 });
  assert.deepEqual(r.tries.map((t) => t.slice(2)), [['image/png', null], ['image/webp', 0.92]]);

  // No encoder at all: null.
  r = await scriptedEncode(page, { w: 10, h: 10, alpha: false, photo: false, max: 0, script: 'return null' });
  assert.equal(r.res, null);
  await closePage(page);
});

test('rotate, flip and crop move the pixels; drawText and drawShape size their canvases', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(async () => {
    const { ops } = await loadEditor();
    const c = document.createElement('canvas');
    c.width = 4; c.height = 2;
    const g = c.getContext('2d');
    g.fillStyle = '#f00'; g.fillRect(0, 0, 1, 1);
    const red = (k) => {
      const d = k.getContext('2d').getImageData(0, 0, k.width, k.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 3] === 255) return [(i / 4) % k.width, Math.floor(i / 4 / k.width)];
      return null;
    };
    const right = ops.rotate(c, 1), left = ops.rotate(c, 3);
    const t = ops.drawText({ text: 'Hi\nthere', family: 'Invoice Sans', size: 40, bold: true, italic: false, colour: '#16233B', align: 'left' });
    const s = ops.drawShape({ type: 'arrow', colour: '#D92D20', width: 4, fill: '', dashed: false, dx: 100, dy: -50 });
    return {
      right: [right.width, right.height, red(right)], left: [left.width, left.height, red(left)],
      across: red(ops.flip(c, true)), down: red(ops.flip(c, false)),
      crop: [ops.crop(c, { x: 0, y: 0, width: 2, height: 1 }).width, red(ops.crop(c, { x: 0, y: 0, width: 2, height: 1 }))],
      text: [t.height], shape: [s.canvas.width, s.canvas.height, s.p, s.sx, s.sy],
    };
  });
  assert.deepEqual(r.right, [2, 4, [1, 0]]);
  assert.deepEqual(r.left, [2, 4, [0, 3]]);
  assert.deepEqual(r.across, [3, 0]);
  assert.deepEqual(r.down, [0, 1]);
  assert.deepEqual(r.crop, [2, [0, 0]]);
  // two lines of 1.25 × 40, padding ceil(8) + 2 above and below
  assert.deepEqual(r.text, [100 + 20]);
  // p = ceil(4 / 2 + 3 × 4 + 8 + 2) = 24; the start point sits p in from the left and p + 50 down
  assert.deepEqual(r.shape, [148, 98, 24, 24, 74]);
  await closePage(page);
});

const three = () => [1, 2, 3].map((n) => image(n, png(40, 30), { name: `Photo ${n}`, tags: ['team'] }));

// Makes the extras' AI answer with a mask: each call waits for window.__release(i) when asked to.
function scriptAi(page, { wait = false, empty = false } = {}) {
  return page.evaluate(({ wait, empty }) => {
    window.__aiCalls = 0;
    window.__release = [];
    PLUG.aiReady = () => ({ label: 'The AI model finds the subject.', ok: true });
    PLUG.aiMask = (c) => {
      const i = window.__aiCalls++;
      const m = document.createElement('canvas');
      m.width = c.width; m.height = c.height;
      const g = m.getContext('2d');
      g.fillStyle = '#000'; g.fillRect(0, 0, m.width, m.height);
      if (!empty) { g.fillStyle = '#fff'; g.fillRect(10, 5, 12, 9); }
      return wait ? new Promise((ok) => { window.__release[i] = () => ok(m); }) : Promise.resolve(m);
    };
    render();
  }, { wait, empty });
}

test('batchBackgrounds: offered only with the AI; chosen images become new trimmed images; a stop leaves the rest', async () => {
  const page = await mediaPage({ images: three() });
  await page.waitForSelector('.mcard');
  assert.equal(await page.$('[data-act="media-batch-bg"]'), null, 'no AI, no button');
  await page.evaluate(() => batchBackgrounds());
  assert.equal(await toastText(page), 'AI background removal comes with the full package.');

  await scriptAi(page, { wait: true });
  await page.click('[data-act="media-batch-bg"]');
  await page.waitForSelector('#bb-grid .mpick-tile');
  const go = () => page.$eval('[data-bb="go"]', (b) => [b.disabled, b.textContent]);
  assert.deepEqual(await go(), [true, 'Remove backgrounds']);
  await page.click('[data-bb="all"]');
  assert.deepEqual(await go(), [false, 'Remove 3 backgrounds']);
  await page.fill('#bb-search', 'zebra');
  assert.equal(await page.textContent('#bb-grid'), 'No images match \u201czebra\u201d.');
  await page.fill('#bb-search', '');
  await page.click('[data-bb="go"]');
  await page.waitForFunction(() => window.__release[0]);
  // newest first, as the library shows them
  assert.equal(await page.textContent('#bb-status'), 'Image 1 of 3: Photo 3\u2026');
  await page.click('#bb-stop');
  assert.deepEqual(await page.$eval('#bb-stop', (b) => [b.disabled, b.textContent]), [true, 'Stopping\u2026']);
  await page.evaluate(() => window.__release[0]());
  await page.waitForSelector('.bb-done');
  const text = await page.textContent('.bb-done');
  assert.match(text, /^One background removed/);
  assert.match(text, /Stopped: 2 images were not done\./);
  assert.match(text, /The new images are in the library, named \u201c\u2026 \(no background\)\u201d\. The originals are unchanged\./);
  const added = await page.evaluate(() => window.__media.calls.filter((c) => c.cmd === 'media_add').map((c) => JSON.parse(decodeURIComponent(c.headers['x-info']))));
  assert.equal(added.length, 1);
  assert.deepEqual([added[0].name, added[0].w, added[0].h, added[0].tags, added[0].from, added[0].private],
    ['Photo 3 (no background)', 12, 9, ['team'], '3'.padStart(32, '0'), false]);
  assert.equal(await page.evaluate(() => window.__aiCalls), 1);
  await closePage(page);
});

test('batchBackgrounds: an empty mask with trimming fails with its reason and the rest go on', async () => {
  const page = await mediaPage({ images: three().slice(0, 2) });
  await page.waitForSelector('.mcard');
  await scriptAi(page, { empty: true });
  await page.click('[data-act="media-batch-bg"]');
  await page.waitForSelector('#bb-grid .mpick-tile');
  await page.click('#bb-grid .mpick-tile');
  assert.equal(await page.textContent('[data-bb="go"]'), 'Remove the background');
  await page.click('#bb-grid .mpick-tile:nth-child(2)');
  await page.click('[data-bb="go"]');
  await page.waitForSelector('.bb-done');
  const r = await page.$eval('.bb-done', (d) => [d.querySelector('h2').textContent, d.textContent, Array.from(d.querySelectorAll('li')).map((li) => li.textContent)]);
  assert.equal(r[0], 'No backgrounds removed');
  assert.match(r[1], /2 images could not be done:/);
  assert.deepEqual(r[2].sort(), ['Photo 1: the model found no subject in it', 'Photo 2: the model found no subject in it']);
  assert.doesNotMatch(r[1], /Stopped/);
  await closePage(page);
});

test('batchBackgrounds: the tiles are the image picker\'s, large pictures fit in them and a picked one is marked', async () => {
  const page = await mediaPage({ images: [image(1, png(600, 400), { name: 'Wide photo' }), image(2, png(30, 300), { name: 'Tall strip' })] });
  await page.waitForSelector('.mcard');
  await scriptAi(page);
  await page.click('[data-act="media-batch-bg"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#bb-grid img')].every((i) => i.complete && i.naturalWidth > 0));
  await page.click('#bb-grid [data-bb-id="' + '1'.padStart(32, '0') + '"]');
  const tiles = await page.$$eval('#bb-grid .mpick-tile', (ts) => ts.map((t) => {
    const r = t.getBoundingClientRect(), i = t.querySelector('.mthumb img').getBoundingClientRect();
    return {
      name: t.querySelector('.mname').textContent, picked: t.getAttribute('aria-selected'), marked: getComputedStyle(t).boxShadow !== 'none',
      inside: i.width > 0 && i.left >= r.left && i.right <= r.right && i.top >= r.top && i.bottom <= r.bottom,
    };
  }));
  assert.deepEqual(tiles.sort((a, b) => a.name.localeCompare(b.name)), [
    { name: 'Tall strip', picked: 'false', marked: false, inside: true },
    { name: 'Wide photo', picked: 'true', marked: true, inside: true },
  ]);
  await closePage(page);
});

/* ---------- the editor ---------- */

// Opens the editor on a picture drawn in the page: kind 'landscape' (a full photo 300 × 200) or
// 'logo' (120 × 80 on a 400 × 400 canvas made by adding space). Resolves when it shows.
async function openEditor(page, opts = {}) {
  await page.evaluate(async ({ w, h, name, ai }) => {
    const ed = await loadEditor();
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#2378D6'; g.fillRect(0, 0, w, h);
    g.fillStyle = '#FDE047'; g.fillRect(w / 4, h / 4, w / 2, h / 2);
    const url = URL.createObjectURL(await new Promise((ok) => c.toBlob(ok, 'image/png')));
    window.__asked = [];
    ed.confirm = (q) => { window.__asked.push(q); return Promise.resolve(window.__answer !== false); };
    window.__result = undefined;
    // A scripted AI: the middle half of the picture is the subject.
    const removeBackground = ai ? async (src) => {
      const m = document.createElement('canvas');
      m.width = src.width; m.height = src.height;
      const mg = m.getContext('2d');
      mg.fillStyle = '#000'; mg.fillRect(0, 0, m.width, m.height);
      mg.fillStyle = '#fff'; mg.fillRect(m.width / 4, m.height / 4, m.width / 2, m.height / 2);
      return m;
    } : null;
    ed.open({ url, name, type: 'image/png', maxBytes: 10485760, families: ['Invoice Sans'], removeBackground, onOpen: (hd) => { window.__ed = hd.editor; } })
      .then((r) => { window.__result = r ? { name: r.name, type: r.type, w: r.w, h: r.h, note: r.note } : null; }, (e) => { window.__result = 'error: ' + e.message; });
  }, { w: opts.w ?? 300, h: opts.h ?? 200, name: opts.name ?? 'Photo', ai: !!opts.ai });
  await page.waitForFunction(() => window.__ed && document.querySelector('dialog.imged[open]'));
}
const state = (page) => page.evaluate(() => {
  const e = window.__ed;
  return { W: e.W, H: e.H, undo: e.undo.length, tool: e.tool, sel: e.sel === 'canvas' ? 'canvas' : e.sel ? e.sel.name : null,
    layers: e.layers.map((l) => ({ name: l.name, kind: l.kind, w: l.work.width, h: l.work.height, x: Math.round(l.x), y: Math.round(l.y), sx: l.sx, sy: l.sy, size: l.text ? l.text.size : null })) };
});

test('the editor: turning a full-canvas landscape turns the canvas; a centred logo leaves it', async () => {
  const page = await mediaPage();
  await openEditor(page);
  assert.equal(await page.textContent('dialog.imged h2'), 'Edit Photo');
  assert.equal(await page.inputValue('.ie-name'), 'Photo (edited)');
  assert.equal(await page.textContent('.ie-size'), '300 \u00d7 200 px');
  await page.click('[data-do="rotr"]');
  let s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].w, s.layers[0].h, s.layers[0].x, s.layers[0].y], [200, 300, 200, 300, 100, 150]);
  // Make room around it (space mode, centred), then turn it: the canvas stays.
  await page.click('[data-layer="canvas"]');
  await page.fill('[data-f="cw"]', '500');
  await page.dispatchEvent('[data-f="cw"]', 'input');
  assert.equal(await page.inputValue('[data-f="ch"]'), '750');
  await page.uncheck('[data-f="keep"]');
  await page.fill('[data-f="ch"]', '500');
  assert.equal(await page.inputValue('[data-f="cw"]'), '500');
  await page.click('[data-do="csize"]');
  s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].x, s.layers[0].y], [500, 500, 250, 250]);
  await page.click('.ie-layer[data-layer]:not([data-layer="canvas"])');
  await page.click('[data-do="rotl"]');
  s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].w, s.layers[0].h, s.layers[0].x], [500, 500, 300, 200, 250]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the editor: 41 changes keep 40 undo steps; Escape clears the selection, then asks; Cancel without changes asks nothing', async () => {
  const page = await mediaPage();
  await openEditor(page);
  await page.click('.ie-stage');
  for (let i = 0; i < 41; i++) await page.click('[data-do="flipx"]');
  let s = await state(page);
  assert.equal(s.undo, 40);
  for (let i = 0; i < 40; i++) await page.keyboard.press('Control+z');
  s = await state(page);
  assert.equal(s.undo, 0);
  assert.equal(await page.isDisabled('[data-do="undo"]'), true);
  await page.keyboard.press('Control+y');
  assert.equal((await state(page)).undo, 1);
  // Escape: the selection goes first, then the editor asks before discarding.
  await page.click('.ie-layer[data-layer]:not([data-layer="canvas"])');
  assert.equal((await state(page)).sel, 'Photo');
  await page.evaluate(() => { window.__answer = false; });
  await page.keyboard.press('Escape');
  assert.equal((await state(page)).sel, null);
  assert.deepEqual(await page.evaluate(() => window.__asked), []);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__asked.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__asked), ['Discard your changes to this image?']);
  assert.ok(await page.$('dialog.imged[open]'), 'a no keeps the editor open');
  await page.evaluate(() => { window.__answer = true; });
  await page.click('[data-do="cancel"]');
  await page.waitForFunction(() => window.__result === null);
  assert.equal(await page.$('dialog.imged'), null);
  // Unchanged: Cancel closes at once.
  await openEditor(page);
  await page.click('[data-do="cancel"]');
  await page.waitForFunction(() => window.__result === null);
  assert.deepEqual(await page.evaluate(() => window.__asked), []);
  await closePage(page);
});

test('the editor: a text scaled by its handles is drawn at the new size; a stroke with a text selected makes "Drawing" above it', async () => {
  const page = await mediaPage();
  await openEditor(page);
  await page.click('[data-tool="text"]');
  const box = await page.$eval('.ie-stage', (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  const at = await page.evaluate(() => ({ zoom: window.__ed.zoom, pan: window.__ed.pan }));
  const screen = (x, y) => ({ x: box.x + at.pan.x + x * at.zoom, y: box.y + at.pan.y + y * at.zoom });
  let p = screen(40, 60);
  await page.mouse.click(p.x, p.y);
  let s = await state(page);
  const text = s.layers[1];
  assert.deepEqual([text.kind, text.name, text.size, s.sel], ['text', 'Your text', 20, 'Your text']);
  await page.keyboard.type('Hello');
  s = await state(page);
  assert.equal(s.layers[1].name, 'Hello');
  const before = s.layers[1];
  // Pull the bottom-right handle outward: the size grows and the text is drawn again unstretched.
  const corner = await page.evaluate(() => {
    const a = window.__ed.tr.findOne('.bottom-right');
    const r = a.getClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(box.x + corner.x, box.y + corner.y);
  await page.mouse.down();
  await page.mouse.move(box.x + corner.x + 60, box.y + corner.y + 30, { steps: 5 });
  await page.mouse.up();
  s = await state(page);
  const after = s.layers[1];
  assert.ok(after.size > before.size * 1.2, `size ${before.size} -> ${after.size}`);
  assert.deepEqual([after.sx, after.sy], [1, 1]);
  assert.ok(after.h > before.h * 1.2, 'the pixels are drawn again larger');
  // The brush with the text selected: a new drawing layer just above the text.
  await page.click('[data-tool="paint"]');
  p = screen(150, 100);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + 40, p.y + 10, { steps: 4 });
  await page.mouse.up();
  s = await state(page);
  assert.deepEqual(s.layers.map((l) => l.name), ['Photo', 'Hello', 'Drawing']);
  assert.deepEqual([s.layers[2].kind, s.layers[2].w, s.layers[2].h, s.sel], ['paint', 300, 200, 'Drawing']);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the editor: a smaller window keeps the picture in the middle of the view', async () => {
  const page = await mediaPage();
  await openEditor(page);
  const middle = () => page.evaluate(() => {
    const e = window.__ed;
    return [Math.round(e.pan.x + (e.W * e.zoom) / 2 - e.stageEl.clientWidth / 2), Math.round(e.pan.y + (e.H * e.zoom) / 2 - e.stageEl.clientHeight / 2), e.zoom];
  });
  assert.deepEqual(await middle(), [0, 0, 1]);
  await page.setViewportSize({ width: 820, height: 600 });
  await page.waitForFunction(() => window.__ed.stage.width() === window.__ed.stageEl.clientWidth);
  assert.deepEqual(await middle(), [0, 0, 1]);
  await closePage(page);
});

test('the editor: crop the canvas and save; the note when the result had to change', async () => {
  const page = await mediaPage();
  await openEditor(page);
  await page.click('[data-tool="crop"]');
  await page.waitForFunction(() => window.__ed.crop && window.__ed.crop.cropper && window.__ed.crop.cropper.ready);
  await page.evaluate(() => window.__ed.crop.cropper.setData({ x: 50, y: 20, width: 100, height: 80 }));
  await page.click('[data-do="crop-apply"]');
  let s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].x, s.layers[0].y, s.tool], [100, 80, 100, 80, 'move']);
  await page.fill('.ie-name', '   ');
  await page.click('[data-do="save"]');
  assert.equal(await page.textContent('.ie-msg'), 'Give the new image a name.');
  await page.fill('.ie-name', 'Cropped');
  await page.click('[data-do="save"]');
  await page.waitForFunction(() => window.__result !== undefined);
  assert.deepEqual(await page.evaluate(() => window.__result), { name: 'Cropped', type: 'image/png', w: 100, h: 80, note: '' });
  const notes = await page.evaluate(async () => {
    const n = (await loadEditor()).effects.saveNote;
    return [n({ w: 50, h: 40, type: 'image/png' }, 100, 80, 'image/png', 10485760), n({ w: 100, h: 80, type: 'image/webp' }, 100, 80, 'image/png', 10485760),
      n({ w: 100, h: 80, type: 'image/jpeg' }, 100, 80, 'image/png', 512000), n({ w: 100, h: 80, type: 'image/jpeg' }, 100, 80, 'image/jpeg', 512000)];
  });
  assert.deepEqual(notes, ['It was made smaller (50 \u00d7 40) to stay under 10 MB.', 'It was saved as WebP to stay under 10 MB.', 'It was saved as JPG to stay under 500 KB.', '']);
  await closePage(page);
});

test('the editor: a subject found by the AI, its background blurred, lifted: the background layer is the blurred one', async () => {
  const page = await mediaPage();
  await openEditor(page, { ai: true });
  await page.click('[data-tool="bg"]');
  await page.click('[data-do="find"]');
  await page.waitForFunction(() => window.__ed.layers[0].sub);
  let s = await state(page);
  assert.deepEqual([s.layers[0].kind, s.layers[0].w, s.layers[0].h], ['image', 300, 200], 'removed background, no effects: no padding');
  assert.match(await page.textContent('.ie-list'), /300 \u00d7 200 px \u00b7 subject/);
  const pixel = (i, x, y) => page.evaluate(([i, x, y]) => Array.from(window.__ed.layers[i].work.getContext('2d').getImageData(x, y, 1, 1).data), [i, x, y]);
  assert.equal((await pixel(0, 10, 10))[3], 0, 'the background is removed');
  assert.deepEqual(await pixel(0, 150, 100), [253, 224, 71, 255]);
  // An outline makes room around the picture; the layer keeps its place.
  await page.evaluate(() => { const el = document.querySelector('[data-f="lk-outline"]'); el.value = '6'; el.dispatchEvent(new Event('change', { bubbles: true })); });
  s = await state(page);
  assert.deepEqual([s.layers[0].w, s.layers[0].h, s.layers[0].x, s.layers[0].y], [312, 212, 150, 100]);
  assert.deepEqual(await pixel(0, 6 + 72, 6 + 100), [255, 255, 255, 255], 'the white outline just outside the subject');
  await page.selectOption('[data-f="lk-bg"]', 'blur');
  s = await state(page);
  assert.deepEqual([s.layers[0].w, s.layers[0].h], [300, 200], 'the picture\'s edge cuts the effects');
  await page.click('[data-do="lift"]');
  await page.waitForFunction(() => window.__ed.layers.length === 2);
  s = await state(page);
  assert.deepEqual(s.layers.map((l) => l.name), ['Photo (background)', 'Photo (subject)']);
  const look = await page.evaluate(() => window.__ed.layers[1].sub.look.bg);
  assert.equal(look, 'remove');
  // The background layer's middle is the blurred fill, not the yellow subject of the original.
  const mid = await pixel(0, 150, 100);
  assert.ok(mid[2] > 120 && mid[0] < 120, `blurred blue, got ${mid}`);
  assert.equal((await pixel(1, 20, 20))[3], 0);
  // Undo takes the lift back in one step.
  await page.keyboard.press('Control+z');
  assert.equal((await state(page)).layers.length, 1);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the editor: "Use its outline" of a cut-out; Keep as a plain picture; framing the subject', async () => {
  const page = await mediaPage();
  await openEditor(page);
  // Make a cut-out first: remove the blue by colour, everywhere.
  await page.click('[data-tool="bg"]');
  await page.evaluate(() => { window.__ed.colour = [35, 120, 214]; window.__ed.edges = false; });
  await page.click('[data-do="remove-colour"]');
  await page.waitForFunction(() => !window.__ed.busyOn && window.__ed.layers[0].work !== window.__ed.layers[0].src);
  await page.click('[data-do="use-outline"]');
  await page.waitForFunction(() => window.__ed.layers[0].sub);
  const modes = await page.$$eval('[data-f="lk-bg"] option', (o) => o.map((x) => x.value));
  assert.deepEqual(modes, ['remove', 'colour', 'gradient', 'image']);
  assert.equal(await page.$('[data-do="lift"]'), null, 'a cut-out has no background to lift');
  // Fit the canvas to the subject with a 10 % margin, square.
  await page.check('[data-f="square"]');
  await page.click('[data-do="frame"]');
  let s = await state(page);
  // the yellow 150 × 100 box, 15 px (10 % of 150) on each side, made square; the box centred
  assert.deepEqual([s.W, s.H, s.layers[0].x, s.layers[0].y], [180, 180, 90, 90]);
  await page.click('[data-do="keep-plain"]');
  s = await state(page);
  assert.equal(await page.evaluate(() => window.__ed.layers[0].sub), null);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('Edit a copy from the Media page: the window does not close over a changed editor; saved as a new image from the original', async () => {
  const page = await mediaPage({ images: [image(1, png(60, 40), { name: 'Logo', tags: ['brand'] })] });
  await page.waitForSelector('.mcard');
  assert.equal(await page.getAttribute('.mcard .mfloat [data-act="media-open-editor"]', 'aria-label'), 'Edit a copy');
  await page.click('.mcard .card-acts [data-act="media-open-editor"]');
  await page.waitForSelector('dialog.imged[open]');
  assert.equal(await page.evaluate(() => unsavedCount()), 0);
  // The window's close: nothing changed, nothing asked.
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), false);
  await page.click('[data-do="rotr"]');
  assert.equal(await page.evaluate(() => unsavedCount()), 1);
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true, 'the close is stopped');
  await page.waitForSelector('#dlg[open] .ask');
  assert.equal(await page.textContent('#dlg h2'), 'Close Ledgerwick?');
  assert.ok(await page.$('dialog.imged[open]'), 'the editor stays open beneath');
  await page.click('#dlg [data-ask="cancel"]');
  // Its own Cancel asks with the page's dialog.
  await page.click('[data-do="cancel"]');
  await page.waitForSelector('#dlg[open] .ask');
  assert.deepEqual(await page.$eval('#dlg', (d) => [d.querySelector('h2').textContent, d.querySelector('p').textContent, d.querySelector('[data-ask="ok"]').textContent]),
    ['Discard your changes to this image?', 'Your changes are not saved anywhere.', 'Discard']);
  await page.click('#dlg [data-ask="cancel"]');
  await page.click('[data-do="save"]');
  await page.waitForFunction(() => /^Saved as /.test(document.getElementById('toast').textContent));
  assert.equal(await toastText(page), 'Saved as Logo (edited). Logo is unchanged.');
  const added = await page.evaluate(() => window.__media.calls.filter((c) => c.cmd === 'media_add').map((c) => JSON.parse(decodeURIComponent(c.headers['x-info']))));
  assert.deepEqual(added.map((a) => [a.name, a.w, a.h, a.tags, a.from, a.private]), [['Logo (edited)', 40, 60, ['brand'], '1'.padStart(32, '0'), false]]);
  await page.waitForFunction(() => document.querySelectorAll('.mcard').length === 2);
  assert.equal(await page.evaluate(() => editorOpen), null);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('adjust and autoLevels: the light and colour tables, saturation around the grey, auto light from the histogram', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(async () => {
    const { effects: F } = await loadEditor();
    const one = (rgb) => {
      const c = document.createElement('canvas');
      c.width = 2; c.height = 1;
      const g = c.getContext('2d');
      g.fillStyle = `rgb(${rgb.join(',')})`; g.fillRect(0, 0, 2, 1);
      return c;
    };
    const px = (c) => Array.from(c.getContext('2d').getImageData(0, 0, 1, 1).data);
    const grey = one([128, 128, 128]);
    const half = document.createElement('canvas');
    half.width = 2; half.height = 1;
    const hg = half.getContext('2d');
    hg.fillStyle = 'rgb(64,64,64)'; hg.fillRect(0, 0, 1, 1);
    hg.fillStyle = 'rgb(191,191,191)'; hg.fillRect(1, 0, 1, 1);
    const empty = document.createElement('canvas');
    return {
      bright: px(F.adjust(grey, { brightness: 50 })), warm: px(F.adjust(grey, { warmth: 100 })),
      bw: px(F.adjust(one([200, 50, 50]), { saturation: -100 })), contrast: px(F.adjust(one([64, 64, 64]), { contrast: -100 })),
      same: px(grey), auto: F.autoLevels(half), flat: F.autoLevels(grey), none: F.autoLevels(empty),
    };
  });
  assert.deepEqual(r.bright, [179, 179, 179, 255]);
  assert.deepEqual(r.warm, [159, 136, 97, 255]);
  const l = Math.round(0.299 * 200 + 0.587 * 50 + 0.114 * 50);
  assert.ok(r.bw.slice(0, 3).every((v) => Math.abs(v - l) <= 1), `grey ${l}: ${r.bw}`);
  assert.deepEqual(r.contrast, [128, 128, 128, 255]);
  assert.deepEqual(r.same, [128, 128, 128, 255], 'the original stays');
  assert.deepEqual(r.auto, { brightness: 0, contrast: 60 });
  assert.deepEqual(r.flat, { flat: true });
  assert.equal(r.none, null);
  await closePage(page);
});

test('the editor: the canvas edges add space, or scale everything', async () => {
  const page = await mediaPage();
  await openEditor(page);
  const box = await page.$eval('.ie-stage', (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  const pull = async (name, dx) => {
    const a = await page.evaluate((n) => { const r = window.__ed.ctr.findOne('.' + n).getClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; }, name);
    await page.mouse.move(box.x + a.x, box.y + a.y);
    await page.mouse.down();
    await page.mouse.move(box.x + a.x + dx, box.y + a.y, { steps: 5 });
    await page.mouse.up();
  };
  await page.click('[data-layer="canvas"]');
  const zoom = await page.evaluate(() => window.__ed.zoom);
  assert.equal(zoom, 1);
  await pull('middle-left', -50);
  let s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].x, s.layers[0].y, s.layers[0].sx], [350, 200, 200, 100, 1], 'space on the left; the picture stays');
  await page.check('[data-f="cmode"][value="scale"]');
  await pull('middle-right', -175);
  s = await state(page);
  assert.deepEqual([s.W, s.H, s.layers[0].x, s.layers[0].sx], [175, 200, 100, 0.5], 'everything scaled with the width');
  assert.equal(s.undo, 2);
  await closePage(page);
});

// A subject mask for compose: a disc, a lone speck and a soft rim, with a gradient picture.
const subjectFixture = () => {
  window.__subject = (W, H, sw, sh) => {
    const a = new Uint8Array(W * H);
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const d = Math.hypot(x - W / 2, y - H / 2) / (0.3 * H);
        a[y * W + x] = d < 1 ? 255 : d < 1.1 ? Math.round((1.1 - d) * 2550) : 0;
      }
    }
    a[Math.round(H / 8) * W + Math.round(W / 8)] = 255;
    const src = document.createElement('canvas');
    src.width = sw; src.height = sh;
    const g = src.getContext('2d');
    const gr = g.createLinearGradient(0, 0, sw, sh);
    gr.addColorStop(0, '#2378D6'); gr.addColorStop(1, '#FDE047');
    g.fillStyle = gr; g.fillRect(0, 0, sw, sh);
    return { a, src };
  };
};

test('compose: a new outline, glow or shadow on a mask already drawn gives what a fresh compose gives; an outline alone is its band', async () => {
  const page = await mediaPage();
  await page.evaluate(subjectFixture);
  const r = await page.evaluate(async () => {
    const { effects: F, mask: M } = await loadEditor();
    const out = [];
    const px = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    // Layer pixels equal to mask pixels, and pictures two and three times the mask's size.
    for (const [W, H, sw, sh] of [[240, 180, 240, 180], [240, 180, 480, 360], [240, 180, 720, 540]]) {
      const { a, src } = window.__subject(W, H, sw, sh);
      const m = M.newMask(W, H, a);
      const steps = [
        { outline: 6, glow: 14, shadow: 10 }, { outline: 7, glow: 14, shadow: 10 }, { outline: 11, glow: 14, shadow: 10 },
        { outline: 4, glow: 14, shadow: 10 }, { outline: 4, glow: 22, shadow: 10 }, { outline: 4, glow: 22, shadow: 3 },
        { outline: 30, glow: 22, shadow: 3, outlineC: '#D92D20' }, { outline: 29, glow: 0, shadow: 3, outlineC: '#D92D20' },
        { outline: 0, glow: 9, shadow: 0 }, { outline: 5, glow: 9, shadow: 0, bg: 'keep' },
      ];
      for (const s of steps) {
        const look = { ...F.LOOK, ...s };
        const again = F.compose(src, m, look);
        const fresh = F.compose(src, M.newMask(W, H, a.slice()), look);
        const x = px(again.canvas), y = px(fresh.canvas);
        let differ = 0;
        for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) differ++;
        out.push(`${sw}x${sh} ${JSON.stringify(s)}: ${again.canvas.width}x${again.canvas.height} p ${again.p} vs ${fresh.canvas.width}x${fresh.canvas.height} p ${fresh.p}, ${differ} values differ`);
      }
    }
    // Outside the subject an outline alone shows its band exactly: outlineMask of the padded mask.
    const W = 240, H = 180;
    const { a, src } = window.__subject(W, H, W, H);
    const m = M.newMask(W, H, a);
    const bands = [];
    for (const outline of [3, 8, 5, 29]) {
      const r = F.compose(src, m, { ...F.LOOK, outline });
      const qm = Math.ceil((outline + 2) / 32) * 32;
      const band = M.outlineMask(M.maskPad(M.newMask(W, H, a), qm), outline);
      const cw = r.canvas.width, d = px(r.canvas);
      let differ = 0, seen = 0;
      for (let y = 0; y < r.canvas.height; y++) for (let x = 0; x < cw; x++) {
        const mx = x - r.p, my = y - r.p;
        if (mx >= 0 && my >= 0 && mx < W && my < H && a[my * W + mx]) continue;
        seen++;
        if (d[(y * cw + x) * 4 + 3] !== band.a[(y - r.p + qm) * band.w + x - r.p + qm]) differ++;
      }
      bands.push(`outline ${outline}: ${differ} of ${seen} differ`);
    }
    return { out, bands };
  });
  for (const line of r.out) assert.match(line, /: (\d+x\d+) p (\d+) vs \1 p \2, 0 values differ$/);
  for (const line of r.bands) assert.match(line, /: 0 of \d{4,} differ$/);
  await closePage(page);
});

test('compose: the glow, worked out at a smaller scale, stays close to a Gaussian blur of the outline band', async () => {
  const page = await mediaPage();
  await page.evaluate(subjectFixture);
  const r = await page.evaluate(async () => {
    const { effects: F, mask: M } = await loadEditor();
    const W = 240, H = 180;
    const { a, src } = window.__subject(W, H, W, H);
    const res = {};
    for (const [glow, outline] of [[6, 0], [16, 0], [40, 0], [24, 5]]) {
      const r = F.compose(src, M.newMask(W, H, a), { ...F.LOOK, glow, outline, glowC: '#000000', outlineC: '#000000' });
      // The band the glow is made of, padded as compose pads it, blurred by a true Gaussian.
      const qm = Math.ceil((Math.max(outline, 1) + 2) / 32) * 32;
      const band = M.outlineMask(M.maskPad(M.newMask(W, H, a), qm), outline);
      const BW = band.w, BH = band.h, sigma = glow / 2, R = Math.ceil(4 * sigma);
      const ker = [];
      let ks = 0;
      for (let i = -R; i <= R; i++) { ker.push(Math.exp(-(i * i) / (2 * sigma * sigma))); ks += ker[ker.length - 1]; }
      const t = new Float64Array(BW * BH), u = new Float64Array(BW * BH);
      for (let y = 0; y < BH; y++) for (let x = 0; x < BW; x++) {
        let s = 0;
        for (let i = -R; i <= R; i++) if (x + i >= 0 && x + i < BW) s += ker[i + R] * band.a[y * BW + x + i];
        t[y * BW + x] = s / ks;
      }
      for (let y = 0; y < BH; y++) for (let x = 0; x < BW; x++) {
        let s = 0;
        for (let i = -R; i <= R; i++) if (y + i >= 0 && y + i < BH) s += ker[i + R] * t[(y + i) * BW + x];
        u[y * BW + x] = s / ks;
      }
      // Outside the band only the glow (drawn twice) shows.
      const cw = r.canvas.width, d = r.canvas.getContext('2d').getImageData(0, 0, cw, r.canvas.height).data;
      let most = 0, sum = 0, n = 0;
      for (let y = 0; y < r.canvas.height; y++) for (let x = 0; x < cw; x++) {
        const bx = x - r.p + qm, by = y - r.p + qm;
        if (bx < 0 || by < 0 || bx >= BW || by >= BH || band.a[by * BW + bx]) continue;
        const v = u[by * BW + bx] / 255;
        const e = Math.abs(d[(y * cw + x) * 4 + 3] - 255 * (2 * v - v * v));
        most = Math.max(most, e); sum += e; n++;
      }
      res[glow + '/' + outline] = { most: Math.round(most), mean: sum / n, n };
    }
    return res;
  });
  for (const [k, v] of Object.entries(r)) {
    assert.ok(v.n > 1000, k);
    assert.ok(v.most <= 12 && v.mean <= 1.5, `glow/outline ${k}: ${JSON.stringify(v)}`);
  }
  await closePage(page);
});

test('canFilter: a web view that takes the filter but draws without it has none, and blurCanvas still blurs', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(async () => {
    // The property is kept and read back, but never reaches the drawing.
    const kept = new WeakMap();
    Object.defineProperty(CanvasRenderingContext2D.prototype, 'filter', {
      configurable: true, get() { return kept.get(this) ?? 'none'; }, set(v) { kept.set(this, String(v)); },
    });
    const { effects: F } = await loadEditor();
    const c = document.createElement('canvas');
    c.width = 64; c.height = 64;
    const g = c.getContext('2d');
    g.fillStyle = '#000'; g.fillRect(0, 0, 32, 64);
    const b = F.blurCanvas(c, 8, false);
    const row = Array.from(b.getContext('2d').getImageData(24, 32, 16, 1).data.filter((_, i) => i % 4 === 3));
    return { can: F.canFilter(), row };
  });
  assert.equal(r.can, false);
  assert.ok(r.row.some((v) => v > 20 && v < 235), `a soft edge: ${r.row}`);
  await closePage(page);
});

// Every element of the editor whose right edge passes the window, and the panels that scroll sideways.
const pastWindow = (page) => page.evaluate(() => {
  const out = [];
  for (const el of document.querySelectorAll('dialog.imged *')) {
    const r = el.getBoundingClientRect();
    if (r.width && r.right > window.innerWidth + 0.5) out.push(`${el.tagName.toLowerCase()}.${el.className || ''}[${el.dataset.f || el.dataset.do || ''}] ends at ${Math.round(r.right)}`);
  }
  for (const el of document.querySelectorAll('.ie-panel, .ie-list')) if (el.scrollWidth > el.clientWidth + 1) out.push(`${el.className} scrolls sideways`);
  return out;
});

test('the editor fits its window at 1320 × 900 and 820 × 600 with every panel shown', async () => {
  for (const [width, height] of [[1320, 900], [820, 600]]) {
    const page = await mediaPage();
    await page.setViewportSize({ width, height });
    await openEditor(page, { name: 'A photo with a rather long name for the layer list' });
    const seen = {};
    const look = async (what) => { seen[what] = await pastWindow(page); };
    await page.click('.ie-layer[data-layer]:not([data-layer="canvas"])');
    await look('layer');
    await page.click('[data-layer="canvas"]');
    await look('canvas');
    await page.click('[data-tool="text"]');
    const box = await page.$eval('.ie-stage', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
    await page.mouse.click(box.x, box.y);
    await page.keyboard.type('Hello');
    await look('text');
    for (const tool of ['shape', 'paint', 'adjust', 'bg', 'erase']) {
      await page.locator('.ie-layer').filter({ hasText: 'A photo' }).click();
      await page.click(`[data-tool="${tool}"]`);
      await look(tool);
    }
    await page.click('[data-tool="crop"]');
    await page.waitForFunction(() => window.__ed.crop && window.__ed.crop.cropper && window.__ed.crop.cropper.ready);
    await look('crop');
    for (const [what, list] of Object.entries(seen)) assert.deepEqual(list, [], `${width}: ${what}`);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});

test('the editor: the background colour field shows the chosen colour; Square crops square at odd sizes', async () => {
  const page = await mediaPage();
  await openEditor(page, { w: 301, h: 203 });
  await page.click('[data-layer="canvas"]');
  // The colour most of the field shows on screen, read from a picture of it.
  const shown = async () => {
    const shot = await page.locator('[data-f="bgc"]').screenshot();
    return page.evaluate(async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, img.width, img.height).data;
      const counts = new Map();
      for (let i = 0; i < px.length; i += 4) {
        const k = '#' + [px[i], px[i + 1], px[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join('');
        counts.set(k, (counts.get(k) || 0) + 1);
      }
      const [top, n] = [...counts].sort((a, b) => b[1] - a[1])[0];
      return n * 2 >= px.length / 4 ? top : `no colour covers half of it (${top} ${n} of ${px.length / 4})`;
    }, shot.toString('base64'));
  };
  for (const colour of ['#d92d20', '#12b76a']) {
    await page.$eval('[data-f="bgc"]', (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); el.dispatchEvent(new Event('change', { bubbles: true })); }, colour);
    assert.equal(await page.evaluate(() => window.__ed.bg), colour);
    assert.equal(await page.isChecked('input[name="ie-bg"][value="colour"]'), true);
    assert.equal(await page.inputValue('[data-f="bgc"]'), colour);
    assert.equal(await shown(), colour);
  }
  // White for a while, then Colour again: the colour picked before comes back.
  await page.check('input[name="ie-bg"][value="white"]');
  assert.equal(await page.evaluate(() => window.__ed.bg), '#ffffff');
  await page.check('input[name="ie-bg"][value="colour"]');
  assert.equal(await page.evaluate(() => window.__ed.bg), '#12b76a');
  assert.equal(await shown(), '#12b76a');

  const squareOf = async (setData) => {
    await page.click('[data-tool="crop"]');
    await page.waitForFunction(() => window.__ed.crop && window.__ed.crop.cropper && window.__ed.crop.cropper.ready);
    await page.click('[data-ratio="1"]');
    if (setData) await page.evaluate((d) => window.__ed.crop.cropper.setData(d), setData);
    await page.click('[data-do="crop-apply"]');
    const s = await state(page);
    return [s.W, s.H];
  };
  let [w, h] = await squareOf(null);
  assert.equal(w, h);
  assert.ok(w >= 200 && w <= 203, `${w}`);
  await page.click('[data-do="undo"]');
  [w, h] = await squareOf({ x: 17.3, y: 11.6, width: 120.4, height: 120.4 });
  assert.equal(w, h);
  assert.ok(Math.abs(w - 120) <= 1, `${w}`);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
