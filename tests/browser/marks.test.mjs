// Signature and stamp spots in the document editor, against a scripted bridge with a media
// library: placing, naming, dragging and sizing spots on the preview, the signature pad, the
// library picker, and the spots' pictures in the PDF.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const pad = (n) => String(n).padStart(2, '0');
const TODAY = (() => { const d = new Date(); return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; })();
const hex = (n) => n.toString(16).padStart(32, '0');
const ALPHA = { id: 'a', name: 'Alpha Studio', city: 'Skopje', currency: 'EUR', template: { id: 'builtin:modern', accent: '#2F8DE4' } };

function workspace(over = {}) {
  return JSON.stringify({ version: 2, issuers: [ALPHA], clients: [], invoices: [], documents: [], persons: [], languages: [], ...over });
}

// The page with the workspace and, when given, a media library; waits for the document types.
async function open(over, extra = {}) {
  const page = await openPage(browser, server, {
    width: extra.width, height: extra.height, scale: extra.scale,
    bridge: { answers: answers({ load_data: { value: workspace(over) }, save_data: { value: null }, log_event: { value: null },
      save_pdf: { value: 'x.pdf' }, show_pdf: { value: null }, ...(extra.answers || {}) }) },
    init: fakeMedia, initArg: { images: extra.images || [], canPrivate: !!extra.canPrivate },
  });
  await page.waitForFunction(() => S.templates.filter((t) => t.meta && t.meta.kind === 'document').length === 9);
  return page;
}
async function lastSave(page) {
  const calls = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').map((c) => c.args));
  assert.ok(calls.length, 'something was saved');
  return JSON.parse(calls[calls.length - 1].json);
}
async function toastIs(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 5000 })
    .catch(async () => assert.equal(await page.locator('#toast').textContent(), text));
}
const state = (page, fn, arg) => page.evaluate(fn, arg);
const marks = (page) => state(page, () => JSON.parse(JSON.stringify(S.ddraft.marks || [])));

// Opens a saved document and waits for its preview's pages.
async function openDoc(page, id, pages = 1) {
  await page.evaluate((i) => openDoc(i), id);
  await page.waitForFunction((n) => document.querySelectorAll('#doc-pv .dpage').length === n, pages, { timeout: 15000 });
}
// A new document of a type, its preview drawn.
async function newDoc(page, typeId) {
  await page.evaluate((t) => startDoc(t), typeId);
  await page.waitForFunction(() => document.querySelectorAll('#doc-pv .dpage').length > 0, null, { timeout: 15000 });
}
const letter = (over = {}) => ({ id: 'd1', issuerId: 'a', typeId: 'builtin:doc-letter', status: 'draft', date: '2026-02-01',
  body: '<p>Dear Sir or Madam,</p>', fields: {}, createdAt: '2026-02-01T10:00:00.000Z', updatedAt: '2026-02-01T10:00:00.000Z', ...over });

// The on-screen box of a spot and of its page, the spot scrolled into view.
async function boxes(page, id) {
  return page.evaluate((i) => {
    const el = document.querySelector(`#doc-pv .dmark[data-mark="${i}"]`);
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    const p = el.closest('.dpage').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, px: p.left, py: p.top, pw: p.width, ph: p.height };
  }, id);
}
// Presses at (x, y), moves by (dx, dy) in steps and lets go; Shift held when asked.
async function drag(page, x, y, dx, dy, shift) {
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
  await page.mouse.move(x + dx, y + dy, { steps: 3 });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

test('new spots: where they land on A4 and without a preview, their names, the list, a stamp asks for its image', async () => {
  const page = await open({});
  await newDoc(page, 'builtin:doc-letter');
  assert.equal(await page.locator('.mk-sec').textContent(),
    'Signatures and stampNone yet.Add a signatureAdd a stampEach one is a spot on the page: drag it where it goes on the preview, pull its corner to size it. ' +
    'A signature can be drawn here or be an image from the library; a stamp is an image.');
  assert.deepEqual(await state(page, () => { const p = docPv.result.pages[0]; return [p.w, p.h]; }), [595.28, 841.89]);
  await page.click('[data-act="doc-mark-add"][data-v="signature"]');
  await page.click('[data-act="doc-mark-add"][data-v="signature"]');
  let list = await marks(page);
  assert.deepEqual(list.map(({ kind, page: p, x, y, w, h, src }) => ({ kind, p, x, y, w, h, src })), [
    { kind: 'signature', p: 0, x: 385.28, y: 651.89, w: 150, h: 50, src: '' },
    { kind: 'signature', p: 0, x: 367.28, y: 669.89, w: 150, h: 50, src: '' },
  ]);
  assert.notEqual(list[0].id, list[1].id);
  assert.equal(await state(page, () => S.ddirty), true);

  // A stamp: the picker opens at once, titled for it; cancelling leaves it empty.
  await page.click('[data-act="doc-mark-add"][data-v="stamp"]');
  await page.waitForSelector('#dlg .mpick-form');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Choose the stamp');
  await page.click('#dlg [data-mp="cancel"]');
  list = await marks(page);
  assert.deepEqual([list[2].kind, list[2].x, list[2].y, list[2].w, list[2].h, list[2].src], ['stamp', 277.28, 631.89, 96, 96, '']);

  // Names: numbered among their kind only when there are several.
  assert.deepEqual(await page.locator('.mk-row strong').allTextContents(), ['Signature 1', 'Signature 2', 'Stamp']);
  assert.deepEqual(await page.locator('.mk-row .muted').allTextContents(),
    ['Page 1 \u00b7 empty: choose what it shows', 'Page 1 \u00b7 empty: choose what it shows', 'Page 1 \u00b7 empty: choose what it shows']);
  assert.deepEqual(await page.locator('.mk-row >> nth=0').locator('button').allTextContents(), ['Draw\u2026', 'Image\u2026', 'Remove']);
  assert.deepEqual(await page.locator('.mk-row >> nth=2').locator('button').allTextContents(), ['Image\u2026', 'Remove']);
  assert.deepEqual(await page.locator('#doc-pv .dmark .dmark-name').allTextContents(), ['Signature 1', 'Signature 2', 'Stamp']);
  await page.click(`[data-act="doc-mark-del"][data-id="${list[1].id}"]`);
  assert.deepEqual(await page.locator('.mk-row strong').allTextContents(), ['Signature', 'Stamp']);
  await page.click(`[data-act="doc-mark-del"][data-id="${list[0].id}"]`);
  await page.click(`[data-act="doc-mark-del"][data-id="${list[2].id}"]`);
  assert.equal(await state(page, () => 'marks' in S.ddraft), false, 'no list when none is left');

  // Without a preview: the first page of A4.
  const bare = await state(page, () => { docPv = { draft: null, html: '', result: null }; return addMark('signature'); });
  assert.deepEqual([bare.page, bare.x, bare.y], [0, 385.28, 651.89]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('dragging and sizing a spot: half outside at most, the ratio kept, Shift for the height, 24 points at least', async () => {
  const spot = { id: 'm1', kind: 'signature', page: 0, x: 100, y: 200, w: 150, h: 50, src: '' };
  const page = await open({ documents: [letter({ marks: [spot] })] });
  await openDoc(page, 'd1');
  let b = await boxes(page, 'm1');
  const k = 595.28 / b.pw; // points per screen pixel
  assert.ok(Math.abs(b.w * k - 150) < 0.5 && Math.abs((b.x - b.px) * k - 100) < 0.5, JSON.stringify(b));

  // Far to the left and up: it stops half outside.
  await drag(page, b.x + b.w / 2, b.y + b.h / 2, -b.pw, -b.ph, false);
  let m = (await marks(page))[0];
  assert.deepEqual([m.x, m.y, m.w, m.h], [-75, -25, 150, 50]);
  assert.equal(await state(page, () => S.ddirty), true);
  b = await boxes(page, 'm1');
  assert.ok(Math.abs((b.x - b.px) * k + 75) < 0.5, 'the box follows');
  assert.equal(await page.locator('#doc-pv .dmark.on').count(), 1, 'the spot is highlighted');
  await drag(page, b.x + b.w / 2, b.y + b.h / 2, 175 / k, 225 / k, false);
  m = (await marks(page))[0];
  assert.ok(Math.abs(m.x - 100) < 1 && Math.abs(m.y - 200) < 1, JSON.stringify(m));
  assert.deepEqual([m.x, m.y].map((v) => Math.round(v * 100) / 100), [m.x, m.y], 'rounded to 2 decimals');

  // The corner: the width follows, the height keeps the ratio 3:1.
  b = await boxes(page, 'm1');
  const corner = async () => { const c = await boxes(page, 'm1'); return [c.x + c.w + 3, c.y + c.h + 3]; };
  let [cx, cy] = await corner();
  await drag(page, cx, cy, 60 / k, 5 / k, false);
  m = (await marks(page))[0];
  assert.ok(Math.abs(m.w - 210) < 1, `w ${m.w}`);
  assert.ok(Math.abs(m.h - m.w / 3) < 0.02, `ratio kept: ${m.w} × ${m.h}`);
  const before = { x: m.x, y: m.y, w: m.w };

  // Shift held, pulled straight down: only the height follows; the change counts and is rounded.
  await state(page, () => { S.ddirty = false; });
  [cx, cy] = await corner();
  await drag(page, cx, cy, 0, 33 / k, true);
  m = (await marks(page))[0];
  assert.deepEqual([m.x, m.y, m.w], [before.x, before.y, before.w]);
  assert.ok(Math.abs(m.h - (before.w / 3 + 33)) < 1, `h ${m.h}`);
  assert.equal(m.h, Math.round(m.h * 100) / 100);
  assert.equal(await state(page, () => S.ddirty), true);

  // Shrunk far: never under 24 points wide (and with Shift never under 12 high).
  [cx, cy] = await corner();
  await drag(page, cx, cy, -400 / k, -400 / k, true);
  m = (await marks(page))[0];
  assert.deepEqual([m.w, m.h], [24, 12]);
  // Pulled far right: it ends at the page's right edge.
  [cx, cy] = await corner();
  await drag(page, cx, cy, 900 / k, 0, false);
  m = (await marks(page))[0];
  assert.ok(Math.abs(m.x + m.w - 595.28) < 0.02, JSON.stringify(m));

  // A press without a move changes nothing.
  await state(page, () => { S.ddirty = false; });
  b = await boxes(page, 'm1');
  await page.mouse.click(b.x + 4, b.y + 4);
  assert.equal(await state(page, () => S.ddirty), false);

  // Saved: the spot as placed.
  await page.click('[data-act="doc-save"]');
  await toastIs(page, 'Business letter saved.');
  const saved = (await lastSave(page)).documents[0].marks;
  assert.deepEqual(saved, [JSON.parse(JSON.stringify(m))]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a spot on page 3 of a two-page document shows on page 2 and keeps its index; a reader cannot move it', async () => {
  const long = '<p>' + 'A long paragraph of the letter that goes on and on. '.repeat(40) + '</p>';
  const doc = letter({ body: long.repeat(2), marks: [{ id: 'm3', kind: 'stamp', page: 2, x: 300, y: 400, w: 96, h: 96, src: '' }] });
  let page = await open({ documents: [doc] });
  await openDoc(page, 'd1', 2);
  assert.equal(await page.locator('#doc-pv .dpage[data-page="1"] .dmark[data-mark="m3"]').count(), 1);
  assert.equal(await page.locator('#doc-pv .dpage[data-page="0"] .dmark').count(), 0);
  assert.match(await page.locator('.mk-row .muted').textContent(), /^Page 3 /);
  const b = await boxes(page, 'm3');
  await drag(page, b.x + 20, b.y + 20, 30, 0, false);
  const m = (await marks(page))[0];
  assert.equal(m.page, 2, 'the stored page stays');
  assert.ok(m.x > 300);
  await closePage(page);

  // A viewer: the page is read-only, the buttons say why.
  const viewer = { id: 'p-000000000003', name: 'Vic', role: 'viewer', admin: false, canWrite: false, allIssuers: true, issuers: ['a'], mustChange: false, rights: {} };
  page = await open({ documents: [doc] }, { answers: { vault_status: { value: { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: viewer } } } });
  await openDoc(page, 'd1', 2);
  assert.equal(await page.locator('#doc-pv .dpage.ro').count(), 2);
  const v = await boxes(page, 'm3');
  await drag(page, v.x + 20, v.y + 20, 60, 60, false);
  assert.equal((await marks(page))[0].x, 300);
  await page.evaluate(() => runAct('doc-mark-image', 'm3'));
  await toastIs(page, 'You can view this data, not change it.');
  assert.equal(await page.locator('#dlg .mpick-form').count(), 0);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

// Draws on the pad with pointer events made in the page: each stroke a list of [x, y] in the
// pad's own pixels on screen.
function scribble(page, strokes) {
  return page.evaluate((list) => {
    const pad = document.getElementById('sig-pad');
    const r = pad.getBoundingClientRect();
    const ev = (type, [x, y]) => pad.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, pointerType: 'pen', button: 0, buttons: 1, clientX: r.left + x, clientY: r.top + y }));
    for (const s of list) {
      ev('pointerdown', s[0]);
      for (const p of s.slice(1)) ev('pointermove', p);
      ev('pointerup', s[s.length - 1]);
    }
  }, strokes);
}
// The pixel size of a PNG data URL.
const pngSize = (page, url) => page.evaluate(async (u) => { const i = new Image(); i.src = u; await i.decode(); return [i.naturalWidth, i.naturalHeight]; }, url);

test('the signature pad: 2 image pixels per screen pixel at least, blue then black ink, "Draw the signature first.", kept in the library', async () => {
  const page = await open({ documents: [letter({ marks: [{ id: 's1', kind: 'signature', page: 0, x: 380, y: 650, w: 150, h: 50, src: '' }] })] }, { canPrivate: true });
  await openDoc(page, 'd1');
  await page.click('[data-act="doc-mark-draw"][data-id="s1"]');
  await page.waitForSelector('#sig-pad');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Draw a signature');
  assert.equal(await page.locator('#dlg .sig-form > p').first().textContent(),
    'With the mouse, a pen or a finger. It is kept with this document; tick below to keep it in the media library too, to use again.');
  assert.deepEqual(await page.locator('#dlg .sig-ink').allTextContents(), ['Black', 'Blue']);
  assert.equal(await page.locator('#dlg .sig-ink[aria-pressed="true"]').textContent(), 'Blue');
  assert.equal((await page.locator('#dlg label.check').textContent()).trim(), 'Keep in the media library (private)');
  const size = await page.evaluate(() => { const p = document.getElementById('sig-pad'); return { w: p.width, h: p.height, cw: p.clientWidth, ch: p.clientHeight, bw: p.getBoundingClientRect().width }; });
  assert.equal(size.w, Math.round(size.bw * 2), JSON.stringify(size));
  assert.ok(size.h >= 2 * size.ch, JSON.stringify(size));

  await page.click('#sig-use');
  assert.equal(await page.locator('#sig-msg').textContent(), 'Draw the signature first.');
  // A blue line; then Clear: nothing is drawn any more.
  await scribble(page, [[[20, 40], [60, 40], [100, 40]]]);
  const px = (x, y) => page.evaluate(([a, b]) => Array.from(document.getElementById('sig-pad').getContext('2d').getImageData(a * 2, b * 2, 1, 1).data), [x, y]);
  assert.deepEqual((await px(60, 40)).slice(0, 3), [0x1e, 0x3a, 0x8a]);
  await page.click('#sig-clear');
  await page.click('#sig-use');
  assert.equal(await page.locator('#sig-msg').textContent(), 'Draw the signature first.');
  // Black, by the mouse: a line of 200 screen pixels and a dot, one above the other.
  await page.click('#dlg .sig-ink[data-ink="black"]');
  const pb = await page.locator('#sig-pad').boundingBox();
  await page.mouse.move(pb.x + 50, pb.y + 60);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(pb.x + 50 + i * 20, pb.y + 60);
  await page.mouse.up();
  await page.mouse.click(pb.x + 150, pb.y + 100);
  assert.deepEqual((await px(150, 60)).slice(0, 3), [0x11, 0x18, 0x27]);
  await page.check('#sig-keep');
  await page.click('#sig-use');
  await toastIs(page, 'Kept in the media library too.');
  const m = (await marks(page))[0];
  assert.match(m.src, /^data:image\/png;base64,/);
  const [w, h] = await pngSize(page, m.src);
  // 2 pixels per screen pixel: the line (its smoothed end halfway into the last step) and the
  // dot, the ink's width and 12 pixels of room on each side.
  assert.ok(Math.abs(w - (2 * 192.6 + 24)) <= 3, `width ${w}`);
  assert.ok(Math.abs(h - (2 * 42.6 + 24)) <= 3, `height ${h}`);
  assert.equal(m.w, 150);
  assert.equal(m.h, Math.round(150 / (w / h) * 100) / 100);
  assert.equal(await state(page, () => S.ddirty), true);
  const add = await page.evaluate(() => window.__media.calls.find((c) => c.cmd === 'media_add'));
  assert.deepEqual(JSON.parse(decodeURIComponent(add.headers['x-info'])), { w, h, name: 'Signature ' + TODAY, tags: ['signature'], private: true });
  assert.match(await page.locator('.mk-row .muted').textContent(), /^Page 1 · drawn$/);
  assert.equal(await page.locator('#doc-pv .dmark.filled img[src^="data:image/png"]').count(), 1);

  // Cancelled: the spot keeps its drawing.
  await page.click('[data-act="doc-mark-draw"][data-id="s1"]');
  await page.click('#sig-cancel');
  assert.equal((await marks(page))[0].src, m.src);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a signature drawn over the whole of a large pad on a ratio-3 screen stays under 800000 characters and survives a save', async () => {
  const page = await open({ documents: [letter()] }, { scale: 3 });
  await openDoc(page, 'd1');
  await page.click('[data-act="doc-mark-add"][data-v="signature"]');
  const id = (await marks(page))[0].id;
  await page.click(`[data-act="doc-mark-draw"][data-id="${id}"]`);
  await page.waitForSelector('#sig-pad');
  const { w: pw, h: ph, px } = await page.evaluate(() => { const p = document.getElementById('sig-pad'); const r = p.getBoundingClientRect(); return { w: r.width, h: r.height, px: p.width }; });
  assert.equal(px, Math.round(pw * 3));
  // Dense zigzags over the whole pad, in both inks, seeded.
  let s = 99;
  const rnd = () => { s = (s * 1103515245 + 12345) >>> 0; return (s >>> 8) / 16777216; };
  const strokes = [];
  for (let i = 0; i < 140; i++) {
    const st = [];
    for (let j = 0; j < 60; j++) st.push([rnd() * pw, rnd() * ph]);
    strokes.push(st);
  }
  await scribble(page, strokes.slice(0, 70));
  await page.click('#dlg .sig-ink[data-ink="black"]');
  await scribble(page, strokes.slice(70));
  const raw = await page.evaluate(() => document.getElementById('sig-pad').toDataURL('image/png').length);
  assert.ok(raw >= 800000, `the drawing itself is ${raw} characters`);
  await page.click('#sig-use');
  await page.waitForFunction(() => !document.getElementById('dlg').open);
  const m = (await marks(page))[0];
  assert.ok(m.src.length > 100000 && m.src.length < 800000, `${m.src.length} characters`);
  const [w, h] = await pngSize(page, m.src);
  assert.ok(Math.abs(w / h - pw / ph) < 0.05, `${w} × ${h} keeps the pad's shape`);
  await page.click('[data-act="doc-save"]');
  await toastIs(page, 'Business letter saved.');
  assert.equal((await lastSave(page)).documents[0].marks[0].src, m.src);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

// JPEG bytes made by the browser's own encoder.
async function jpeg(w, h) {
  const page = await openPage(browser, server, { bridge: null, wait: false });
  const bytes = await page.evaluate(([a, b]) => {
    const c = document.createElement('canvas');
    c.width = a; c.height = b;
    const g = c.getContext('2d');
    g.fillStyle = '#C2410C'; g.fillRect(0, 0, a, b);
    g.fillStyle = '#FFFFFF'; g.beginPath(); g.arc(a / 2, b / 2, Math.min(a, b) / 3, 0, 7); g.fill();
    const bin = atob(c.toDataURL('image/jpeg', 0.9).split(',')[1]);
    return Array.from(bin, (ch) => ch.charCodeAt(0));
  }, [w, h]);
  await closePage(page);
  return Buffer.from(bytes);
}

test('withMarks: the result untouched without pictures, a JPEG as it is, an SVG at 4 pixels per point, a failing image fails the PDF', async () => {
  const jpg = await jpeg(200, 100);
  const images = [
    image(1, jpg, { type: 'image/jpeg', ext: 'jpg', w: 200, h: 100, name: 'Round stamp' }),
    image(2, svg(96, 96), { w: 96, h: 96, name: 'Badge' }),
    image(3, png(40, 20), { w: 40, h: 20, name: 'Sign' }),
  ];
  const drawn = 'data:image/png;base64,' + png(30, 10).toString('base64');
  const page = await open({}, { images });
  const out = await page.evaluate(async ({ drawn: dataUrl, ids }) => {
    const page = (n) => ({ w: 595.28, h: 841.89, bg: [], fg: [{ t: 'text', s: 'Page ' + n, x: 40, y: 40, size: 10, color: '#000000' }] });
    const r = { pages: [page(1), page(2)], fonts: {}, images: { 'img:logo': { bytes: new Uint8Array([1]), kind: 'png' } }, errors: [], warnings: [] };
    const frozen = JSON.stringify(r);
    const spot = (id, kind, src, p, w, h) => ({ id, kind, page: p, x: 300, y: 500, w, h, src });
    const rows = {};
    rows.none = (await withMarks(r, { marks: [spot('e', 'stamp', '', 0, 96, 96)] })) === r && (await withMarks(r, {})) === r;
    rows.noPages = (await withMarks({ pages: [], errors: ['x'] }, { marks: [spot('j', 'stamp', 'media:' + ids[0], 0, 96, 48)] })).pages.length;
    const got = await withMarks(r, { marks: [
      spot('j', 'stamp', 'media:' + ids[0], 0, 96, 48),
      spot('s', 'stamp', 'media:' + ids[1], 0, 96, 96),
      spot('e', 'signature', '', 0, 150, 50),
      spot('d', 'signature', dataUrl, 5, 150, 50),
    ] });
    const entry = (k) => { const e = got.images[k]; return e ? { kind: e.kind, bytes: Array.from(e.bytes) } : null; };
    const key = (id, src) => 'mark-' + id + '-' + InvoiceEngine.textHash(src);
    rows.jpg = entry(key('j', 'media:' + ids[0]));
    rows.svg = entry(key('s', 'media:' + ids[1]));
    rows.drawn = entry(key('d', dataUrl));
    rows.logo = got.images['img:logo'] === r.images['img:logo'];
    rows.fg = got.pages.map((p) => p.fg.map((it) => it.t === 'image' ? { ...it, href: it.href.slice(0, 5) } : it.t));
    rows.unchanged = JSON.stringify(r) === frozen;
    return rows;
  }, { drawn, ids: [hex(1), hex(2)] });
  assert.equal(out.none, true, 'no spot with a picture: the same result');
  assert.equal(out.noPages, 0);
  assert.equal(out.unchanged, true, 'the rendered result is not changed');
  assert.equal(out.logo, true);
  assert.equal(out.jpg.kind, 'jpg');
  assert.deepEqual(Buffer.from(out.jpg.bytes), jpg, 'the JPEG goes in byte for byte');
  assert.equal(out.svg.kind, 'png');
  const svgPng = Buffer.from(out.svg.bytes);
  assert.equal(svgPng.subarray(1, 4).toString('latin1'), 'PNG');
  assert.deepEqual([svgPng.readUInt32BE(16), svgPng.readUInt32BE(20)], [384, 384]);
  assert.deepEqual(Buffer.from(out.drawn.bytes), png(30, 10));
  const img = (key, w, h, href) => ({ t: 'image', x: 300, y: 500, w, h, key, href, a: 1, fit: 'contain' });
  assert.deepEqual(out.fg[0].map((it) => (typeof it === 'string' ? it : [it.w, it.h, it.href, it.fit, it.key.split('-').slice(0, 2).join('-')])),
    ['text', [96, 48, 'blob:', 'contain', 'mark-j'], [96, 96, 'blob:', 'contain', 'mark-s']]);
  assert.deepEqual(out.fg[1].slice(1).map((it) => ({ ...it, key: it.key.split('-').slice(0, 2).join('-') })),
    [img('mark-d', 150, 50, 'data:')], 'a spot past the last page lands on it');

  // A spot whose library image cannot be read: the PDF is not made, and the message says why.
  await page.evaluate(() => { S.dl = { save: () => Promise.resolve('x.pdf') }; });
  const ok = await page.evaluate((missing) => downloadDoc({ id: '', issuerId: 'a', typeId: 'builtin:doc-letter', date: '2026-02-01', status: 'draft', fields: {},
    marks: [{ id: 'x', kind: 'stamp', page: 0, x: 10, y: 10, w: 96, h: 96, src: 'media:' + missing }] }), hex(77));
  assert.equal(ok, false);
  await toastIs(page, 'Could not create the PDF: Unknown image.');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a library image for a spot: the picker titled for it, its height from the picture, a private one shared first, none to empty it', async () => {
  const images = [
    image(1, png(200, 100), { w: 200, h: 100, name: 'Wide' }),
    image(2, png(50, 100), { w: 50, h: 100, name: 'Mine', private: true }),
  ];
  const page = await open({ documents: [letter({ marks: [{ id: 's1', kind: 'signature', page: 0, x: 380, y: 650, w: 150, h: 50, src: '' }] })] }, { images, canPrivate: true });
  await openDoc(page, 'd1');
  await page.click('[data-act="doc-mark-image"][data-id="s1"]');
  await page.waitForSelector('#dlg .mpick-form');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Choose the signature');
  assert.equal(await page.locator('#dlg [data-mp="none"]').count(), 0, 'no "No image" while the spot is empty');
  await page.click(`#mp-grid [data-mp-id="${hex(1)}"]`);
  await page.click('#dlg [data-mp="use"]');
  let m = (await marks(page))[0];
  assert.deepEqual([m.src, m.w, m.h], ['media:' + hex(1), 150, 75]);
  assert.match(await page.locator('.mk-row .muted').textContent(), /^Page 1 · an image from the library$/);
  await page.waitForFunction(() => document.querySelector('#doc-pv .dmark.filled img[src^="blob:"]'));

  // A private image is shared before a document uses it.
  await page.click('[data-act="doc-mark-image"][data-id="s1"]');
  await page.waitForSelector(`#mp-grid [data-mp-id="${hex(1)}"].current`);
  await page.click(`#mp-grid [data-mp-id="${hex(2)}"]`);
  await page.click('#dlg [data-mp="use"]');
  await page.waitForSelector('#dlg [data-ask="ok"]');
  assert.match(await page.locator('#dlg').textContent(), /^Share Mine\?It is private, and a document is seen by everyone/);
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => S.ddraft.marks[0].h === 300);
  m = (await marks(page))[0];
  assert.notEqual(m.src, 'media:' + hex(2), 'the shared copy\'s id');
  assert.equal(await page.evaluate((id) => S.media.images.find((x) => 'media:' + x.id === id).private, m.src), false);

  // "No image" empties the spot.
  await page.click('[data-act="doc-mark-image"][data-id="s1"]');
  await page.click('#dlg [data-mp="none"]');
  m = (await marks(page))[0];
  assert.deepEqual([m.src, m.h], ['', 300]);
  assert.match(await page.locator('.mk-row .muted').textContent(), /empty: choose what it shows$/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
