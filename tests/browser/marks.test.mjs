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

// The on-screen box of a spot and of its page.
async function boxes(page, id) {
  return page.evaluate((i) => {
    const el = document.querySelector(`#doc-pv .dmark[data-mark="${i}"]`);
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
