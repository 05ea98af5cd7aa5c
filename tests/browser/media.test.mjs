// The media library in the page with a scripted library behind the bridge: recognising and
// naming images, thumbnails, loading once, forgetting on lock, adding files, the picker and
// issuer logos, the Media page's cards, details, deleting and moving old logos, and drops.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const hex = (n) => n.toString(16).padStart(32, '0');
const ref = (n) => 'media:' + hex(n);
const ME = { id: 'p1', name: 'Eve', admin: false, canWrite: true, rights: { manageMedia: true, manageIssuers: true } };

// Opens the page on a workspace with a library. opts: ws, images, canPrivate, thumbs,
// thumbPut, person (signs that person in to a protected folder), hash.
async function mediaPage(opts = {}) {
  const ws = { version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [], ...(opts.ws || {}) };
  const vault = opts.person ? { protected: true, signedIn: opts.person } : { protected: false, signedIn: null };
  const page = await openPage(browser, server, {
    hash: opts.hash ?? 'media',
    bridge: {
      answers: {
        data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: vault }, load_data: { value: JSON.stringify(ws) },
        list_templates: { value: [] }, save_data: { value: null }, log_event: { value: null }, list_people: { value: [] },
      },
    },
    init: fakeMedia,
    initArg: { images: opts.images || [], canPrivate: !!opts.canPrivate, thumbs: opts.thumbs || {}, thumbPut: opts.thumbPut || 'ok' },
  });
  await page.waitForFunction(() => S.media !== null);
  return page;
}

const mediaCalls = (page, cmd) => page.evaluate((c) => window.__media.calls.filter((x) => !c || x.cmd === c), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const waitToast = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 5000 })
  .catch(async () => assert.fail(`toast "${text}" not shown; it reads "${await toastText(page)}"`));
// Chosen files as the page gets them from a file field.
const filesOf = (list) => list.map(({ name, bytes, type }) => new File([new Uint8Array(bytes)], name, { type }));

test('sniffImage, dataUrlToBytes and fileTitle', async () => {
  const page = await mediaPage();
  const r = await page.evaluate(() => {
    const b = (...xs) => new Uint8Array(xs);
    const t = (s) => new TextEncoder().encode(s);
    const sniff = [
      sniffImage(b(0x89, 0x50, 0x4e, 0x47)), sniffImage(b(0xff, 0xd8, 0xff, 0xe0)), sniffImage(t('GIF89a')),
      sniffImage(t('RIFF\0\0\0\0WEBPVP8 ')), sniffImage(t('RIFF\0\0\0\0WAVE')), sniffImage(t('\uFEFF  \n<?xml version="1.0"?><SVG xmlns="x">')),
      sniffImage(t('<html><body>no picture</body></html>')), sniffImage(t('hello <svg>')), sniffImage(b()), sniffImage(b(0x89, 0x50)),
    ];
    const bytes = (u) => { const x = dataUrlToBytes(u); return x ? Array.from(x) : null; };
    const data = [bytes('data:image/png;base64,iVBO'), bytes('data:image/svg+xml;charset=utf-8;BASE64,PHN2Zz4='),
      bytes('data:image/svg+xml,%3Csvg%3E%C3%A9'), bytes('data:,'), bytes('http://x/y.png'), bytes('data:image/png;base64,@@@'),
      bytes(42)];
    const titles = ['My_logo__final.png', 'photo.jpeg', 'archive.tar.gz', 'x.toolong', '  spaced   out .svg', '.png', '', 'no extension',
      'v1.25'].map(fileTitle);
    return { sniff, data, titles };
  });
  assert.deepEqual(r.sniff, ['image/png', 'image/jpeg', 'image/gif', 'image/webp', '', 'image/svg+xml', '', '', '', '']);
  assert.deepEqual(r.data, [[0x89, 0x50, 0x4e], [0x3c, 0x73, 0x76, 0x67, 0x3e], [0x3c, 0x73, 0x76, 0x67, 0x3e, 0xc3, 0xa9], [], null, null, null]);
  assert.deepEqual(r.titles, ['My logo final', 'photo', 'archive.tar', 'x.toolong', 'spaced out', 'Image', 'Image', 'no extension', 'v1']);
  await closePage(page);
});

test('thumbnails: an SVG and a small picture are shown whole; a large photo gets one 400-pixel thumbnail, stored once', async () => {
  const images = [
    image(1, svg(3000, 2000), { w: 3000, h: 2000, size: 900000 }),
    image(2, png(350, 200), { w: 350, h: 200, size: 300 * 1024 }),
    image(3, png(2000, 1000), { w: 2000, h: 1000, size: 300 * 1024 }),
  ];
  const page = await mediaPage({ images });
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 3);
  const r = await page.evaluate(async ([a, b, c]) => {
    const size = (bytes) => new Promise((ok) => {
      const img = new Image();
      img.onload = () => ok([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => ok(null);
      img.src = URL.createObjectURL(new Blob([bytes]));
    });
    const src = (id) => document.querySelector(`.mcard img[data-media="${id}"]`).src;
    return {
      whole: [src(a) === mediaUrls.get(a), src(b) === mediaUrls.get(b), thumbUrls.has(a), thumbUrls.has(b)],
      thumb: [src(c) === thumbUrls.get(c), mediaUrls.has(c)],
      stored: [...window.__media.thumbs.keys()],
      storedSize: await size(window.__media.thumbs.get(c)),
    };
  }, [hex(1), hex(2), hex(3)]);
  assert.deepEqual(r.whole, [true, true, false, false]);
  assert.deepEqual(r.thumb, [true, true]);
  assert.deepEqual(r.stored, [hex(3)]);
  assert.deepEqual(r.storedSize, [400, 200]);
  const puts = await mediaCalls(page, 'media_thumb_put');
  assert.equal(puts.length, 1);
  assert.deepEqual(puts[0].headers, { 'x-id': hex(3) });
  assert.deepEqual((await mediaCalls(page, 'media_thumb')).map((c) => c.args.id), [hex(3)], 'only the large photo asks for a stored one');
  // Drawn again (a search, another visit), nothing is read, made or stored again.
  await page.fill('#m-search', 'image');
  await page.evaluate(() => go('invoices'));
  await page.evaluate(() => go('media'));
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 3);
  assert.equal((await mediaCalls(page, 'media_thumb_put')).length, 1);
  assert.equal((await mediaCalls(page, 'media_read')).length, 3);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a stored thumbnail is used as it is; a viewer\'s failed store is silent and the card still shows the new one', async () => {
  const stored = png(400, 200, () => [1, 2, 3]);
  const images = [image(1, png(2000, 1000), { w: 2000, h: 1000, size: 500000 }), image(2, png(1800, 900), { w: 1800, h: 900, size: 500000 })];
  const page = await mediaPage({ images, thumbs: { [hex(1)]: Array.from(stored) }, thumbPut: 'You can only view this data.' });
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 2);
  const r = await page.evaluate(([a, b]) => ({
    a: thumbUrls.has(a) && !mediaUrls.has(a),
    b: thumbUrls.has(b) && document.querySelector(`.mcard img[data-media="${b}"]`).src === thumbUrls.get(b),
    missing: document.querySelectorAll('img.missing').length,
  }), [hex(1), hex(2)]);
  assert.deepEqual(r, { a: true, b: true, missing: 0 });
  assert.deepEqual((await mediaCalls(page, 'media_read')).map((c) => c.args.id), [hex(2)]);
  assert.equal((await mediaCalls(page, 'media_thumb_put')).length, 1);
  assert.equal(await toastText(page), '');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('two elements of one image cause one media_read; an unknown image shows "Missing image"', async () => {
  const page = await mediaPage({ images: [image(1, png(40, 30), { w: 40, h: 30 })], hash: 'invoices' });
  await page.evaluate(([r1, r2]) => {
    const box = document.createElement('div');
    box.id = 'probe';
    box.innerHTML = imgTag(r1, 'a') + imgTag(r1, 'b') + imgTag(r2, 'c') + imgTag('data:image/png;base64,iVBO', 'd');
    document.body.append(box);
    fillMedia(box);
  }, [ref(1), ref(7)]);
  await page.waitForFunction(() => document.querySelectorAll('#probe img[src]').length === 3 && document.querySelector('#probe img.missing'));
  const r = await page.evaluate(() => [...document.querySelectorAll('#probe img')].map((i) => ({
    blob: i.src.startsWith('blob:'), alt: i.alt, missing: i.classList.contains('missing'), drag: i.getAttribute('draggable'),
  })));
  assert.deepEqual(r, [
    { blob: true, alt: 'a', missing: false, drag: 'false' }, { blob: true, alt: 'b', missing: false, drag: 'false' },
    { blob: false, alt: 'Missing image', missing: true, drag: 'false' }, { blob: false, alt: 'd', missing: false, drag: 'false' },
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#probe img')[0].src === document.querySelectorAll('#probe img')[1].src), true);
  assert.deepEqual((await mediaCalls(page, 'media_read')).map((c) => c.args.id), [hex(1), hex(7)]);
  // The renderer draws the same bytes: a preview asks for it once more and nothing is read.
  assert.equal(await page.evaluate(async (r1) => { await mediaReady({ logo: r1 }); return mediaUrl(r1) === mediaUrls.get(r1.slice(6)); }, ref(1)), true);
  assert.equal((await mediaCalls(page, 'media_read')).length, 2);
  await closePage(page);
});

test('forgetMedia: all drops every image and the list; with unsaved work only the private ones go', async () => {
  const images = [image(1, png(20, 20), { w: 20, h: 20 }), image(2, png(20, 20, () => [9, 9, 9]), { w: 20, h: 20, private: true })];
  const page = await mediaPage({ images, canPrivate: true, person: ME });
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 2);
  const probe = () => page.evaluate(async ([a, b]) => {
    const ok = (url) => (url ? fetch(url).then(() => true, () => false) : Promise.resolve(null));
    return { list: S.media ? S.media.images.map((m) => m.id) : null, a: await ok(window.__u[a]), b: await ok(window.__u[b]),
      cached: [mediaUrls.has(a), mediaUrls.has(b)] };
  }, [hex(1), hex(2)]);
  await page.evaluate(() => { window.__u = Object.fromEntries(mediaUrls); forgetMedia(false); });
  assert.deepEqual(await probe(), { list: [hex(1)], a: true, b: false, cached: [true, false] });
  await page.evaluate(() => forgetMedia(true));
  assert.deepEqual(await probe(), { list: null, a: false, b: false, cached: [false, false] });
  await closePage(page);
});

test('an editor without manageMedia sees "Keep new images private" checked and fixed, and uploads as private', async () => {
  const editor = { ...ME, rights: {} };
  const page = await mediaPage({ canPrivate: true, person: editor });
  assert.deepEqual(await page.evaluate(() => { const b = $('m-private'); return [!!b, b && b.checked, b && b.disabled]; }), [true, true, true]);
  await page.evaluate((f) => mediaUpload(f.map((x) => new File([new Uint8Array(x.bytes)], x.name, { type: x.type })), { private: false }),
    [{ name: 'stamp_red.png', bytes: Array.from(png(30, 20)), type: 'image/png' }]);
  await waitToast(page, '1 image added, private.');
  const add = (await mediaCalls(page, 'media_add'))[0];
  const info = JSON.parse(decodeURIComponent(add.headers['x-info']));
  assert.deepEqual(info, { w: 30, h: 20, name: 'stamp red', private: true, tags: [] });
  assert.match(add.headers['x-day'], /^\d{4}-\d{2}-\d{2}$/);
  await closePage(page);
});

test('adding files: the same file twice, one too large (refused before it is read), one that is no image', async () => {
  const page = await mediaPage();
  const one = [{ name: 'logo.png', bytes: Array.from(png(50, 40)), type: 'image/png' }];
  const run = (list) => page.evaluate((f) => mediaUpload(f.map((x) => new File([new Uint8Array(x.bytes)], x.name, { type: x.type })), {}).then((r) => r.length), list);
  assert.equal(await run(one), 1);
  await waitToast(page, '1 image added.');
  assert.equal(await run(one), 1);
  await waitToast(page, '1 image was already in the library.');
  const big = await page.evaluate(() => {
    let read = false;
    const file = { name: 'huge.png', size: 10485761, arrayBuffer() { read = true; return Promise.resolve(new ArrayBuffer(8)); } };
    return mediaUpload([file], {}).then((r) => ({ added: r.length, read }));
  });
  assert.deepEqual(big, { added: 0, read: false });
  assert.equal(await toastText(page), 'Could not add huge.png: it is larger than 10 MB.');
  await run([{ name: 'notes.txt', bytes: Array.from(Buffer.from('just text')), type: 'text/plain' }]);
  assert.equal(await toastText(page), 'Could not add notes.txt: that is not an image the app can use. Use PNG, JPG, SVG, WebP or GIF.');
  assert.equal((await mediaCalls(page, 'media_add')).length, 2);
  // The page lists the one image, its name escaped-free of markup and drawn as text.
  await page.evaluate(() => render());
  assert.equal(await page.locator('.mcard').count(), 1);
  await closePage(page);
});

test('the picker: double click settles, Escape after choosing gives null, No image gives ""', async () => {
  const images = [image(1, png(30, 30), { name: 'One' }), image(2, png(30, 30, () => [5, 5, 5]), { name: 'Two' })];
  const page = await mediaPage({ images });
  const open = (opts) => page.evaluate((o) => { window.__pick = 'pending'; pickMedia(o).then((v) => { window.__pick = v; }); }, opts);
  const result = () => page.waitForFunction(() => window.__pick !== 'pending').then(() => page.evaluate(() => window.__pick));

  await open({ title: 'Choose' });
  await page.waitForSelector('#mp-grid [data-mp-id]');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#mp-grid .mname')].map((n) => n.textContent)), ['Two', 'One']);
  assert.equal(await page.locator('#dlg [data-mp="use"]').isDisabled(), true);
  await page.dblclick(`#mp-grid [data-mp-id="${hex(1)}"]`);
  assert.equal(await result(), ref(1));
  assert.equal(await page.evaluate(() => $('dlg').open), false);

  await open({ current: ref(2), none: true });
  await page.waitForSelector('#mp-grid [data-mp-id]');
  assert.equal(await page.evaluate(() => document.querySelector('#mp-grid .on').dataset.mpId), hex(2), 'the current image starts chosen');
  await page.click(`#mp-grid [data-mp-id="${hex(1)}"]`);
  await page.keyboard.press('Escape');
  assert.equal(await result(), null);

  await open({ current: ref(2), none: true });
  await page.fill('#mp-search', 'zz "x"');
  assert.equal(await page.textContent('#mp-grid'), 'No images match "zz "x"".');
  await page.click('#dlg [data-mp="none"]');
  assert.equal(await result(), '');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('choosing a private image as a logo shares it first, and the issuer keeps the shared id', async () => {
  const images = [image(3, png(60, 30), { name: 'Mine <i>only</i>', private: true, by: { id: 'p1', name: 'Eve' } })];
  const ws = { issuers: [{ id: 'a', name: 'Alpha', template: { id: 'builtin:classic' } }] };
  const admin = { ...ME, admin: true };
  const page = await mediaPage({ images, ws, canPrivate: true, person: admin, hash: 'issuers' });
  await page.evaluate(() => openIssuer('a'));
  assert.equal(await page.textContent('#app [data-act="logo-pick"]'), 'Choose logo\u2026');
  await page.click('#app [data-act="logo-pick"]');
  await page.waitForSelector('#mp-grid [data-mp-id]');
  assert.equal(await page.textContent('#dlg h2'), 'Logo for Alpha');
  assert.equal(await page.locator('#dlg [data-mp="none"]').count(), 0, 'no "No image" without a logo');
  await page.click(`#mp-grid [data-mp-id="${hex(3)}"]`);
  await page.click('#dlg [data-mp="use"]');
  await page.waitForSelector('#dlg .ask');
  assert.equal(await page.textContent('#dlg h2'), 'Share Mine <i>only</i>?');
  await page.click('#dlg [data-ask="ok"]');
  await waitToast(page, 'Logo chosen. Save the issuer to keep it.');
  const upd = await mediaCalls(page, 'media_update');
  assert.equal(upd.length, 1);
  assert.deepEqual(upd[0].args.patch, { private: false });
  const shared = await page.evaluate(() => S.media.images[0].id);
  assert.notEqual(shared, hex(3));
  assert.equal(await page.evaluate(() => S.idraft.logo), 'media:' + shared);
  assert.equal(await page.evaluate(() => S.idirty), true);
  await page.waitForFunction(() => document.querySelector('#logo-box img[src^="blob:"]'));
  assert.equal(await page.textContent('#app [data-act="logo-pick"]'), 'Change logo\u2026');
  // Changing it again, "No image" clears it.
  await page.click('#app [data-act="logo-pick"]');
  await page.click('#dlg [data-mp="none"]');
  await waitToast(page, 'Logo removed. Save the issuer to keep it.');
  assert.equal(await page.evaluate(() => S.idraft.logo), '');
  await closePage(page);
});

test('a used image has no Delete, and mediaDelete refuses; an unused one is deleted after asking', async () => {
  const images = [image(1, png(30, 30), { name: 'Logo' }), image(2, png(30, 30, () => [1, 1, 1]), { name: 'Spare <b>x</b>' })];
  const ws = { issuers: [{ id: 'a', name: 'Alpha', logo: ref(1) }], invoices: [{ id: 'i1', issuerId: 'a', number: '1', issuer: { name: 'Alpha', logo: ref(1) }, items: [] }] };
  const page = await mediaPage({ images, ws });
  const card = (n) => `.mcard[data-media-card="${hex(n)}"]`;
  assert.equal(await page.locator(`${card(1)} [data-act="media-del"]`).count(), 0);
  assert.equal(await page.textContent(`${card(1)} .muse`), '\u2713Used by Alpha and 1 saved invoice');
  assert.equal(await page.locator(`${card(2)} [data-act="media-del"]`).count(), 2);
  assert.equal(await page.locator(`${card(2)} b`).count(), 0, 'names are text');
  await page.click(`${card(1)} .mthumb`);
  assert.equal(await page.locator('#dlg [data-act="media-del"]').count(), 0);
  assert.equal(await page.textContent('#dlg p.muse'), 'Used by Alpha and 1 saved invoice. An image in use can\'t be deleted.');
  await page.keyboard.press('Escape');
  // The dialog's close event forgets the open image once the dialog has closed.
  await page.waitForFunction(() => S.mopen === null);
  await page.evaluate((id) => mediaDelete(id), hex(1));
  assert.equal(await toastText(page), 'Logo is in use, so it can\'t be deleted.');
  assert.equal((await mediaCalls(page, 'media_delete')).length, 0);

  await page.click(`${card(2)} .card-acts [data-act="media-del"]`);
  assert.equal(await page.textContent('#dlg h2'), 'Delete Spare <b>x</b>?');
  await page.click('#dlg [data-ask="ok"]');
  await waitToast(page, 'Spare <b>x</b> deleted.');
  assert.equal((await mediaCalls(page, 'media_delete'))[0].args.id, hex(2));
  assert.equal(await page.locator('.mcard').count(), 1);
  await closePage(page);
});

test('an image a document shows in a spot or through its design is in use and is not deleted', async () => {
  const images = [image(1, png(30, 30), { name: 'Stamp' }), image(2, png(30, 30, () => [1, 1, 1]), { name: 'Seal' }),
    image(3, png(30, 30, () => [2, 2, 2]), { name: 'Spare' })];
  const ws = { issuers: [{ id: 'a', name: 'Alpha' }], invoices: [], documents: [
    { id: 'd1', issuerId: 'a', status: 'final', marks: [{ id: 'm1', kind: 'stamp', page: 0, x: 10, y: 10, w: 96, h: 96, src: ref(1) }] },
    { id: 'd2', issuerId: 'a', status: 'draft', issuer: { name: 'Alpha', template: { custom: { 'builtin:doc-letter': { seal: ref(2) } } } } },
    { id: 'd3', issuerId: 'a', status: 'draft', marks: [{ id: 'm2', kind: 'stamp', page: 0, x: 10, y: 10, w: 96, h: 96, src: ref(1) }] },
  ] };
  const page = await mediaPage({ images, ws });
  const card = (n) => `.mcard[data-media-card="${hex(n)}"]`;
  assert.equal(await page.textContent(`${card(1)} .muse`), '\u2713Used by 2 saved documents');
  assert.equal(await page.textContent(`${card(2)} .muse`), '\u2713Used by 1 saved document');
  assert.equal(await page.textContent(`${card(3)} .muse`), 'Not used');
  for (const n of [1, 2]) assert.equal(await page.locator(`${card(n)} [data-act="media-del"]`).count(), 0);
  await page.click(`${card(1)} .mthumb`);
  assert.equal(await page.textContent('#dlg p.muse'), 'Used by 2 saved documents. An image in use can\'t be deleted.');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => S.mopen === null);
  assert.deepEqual(await page.evaluate((ids) => ids.map((id) => mediaUses(id).any), [hex(1), hex(2), hex(3)]), [true, true, false]);
  await page.evaluate((id) => mediaDelete(id), hex(2));
  assert.equal(await toastText(page), 'Seal is in use, so it can\'t be deleted.');
  assert.equal((await mediaCalls(page, 'media_delete')).length, 0);
  await closePage(page);
});

test('a viewer sees no private choice, no Delete, no Save, and the dialog says "Close"', async () => {
  const viewer = { id: 'v', name: 'Val', admin: false, canWrite: false, rights: {} };
  const page = await mediaPage({ images: [image(1, png(30, 30), { name: 'Logo' })], canPrivate: true, person: viewer });
  assert.equal(await page.locator('#m-private').count(), 0);
  assert.equal(await page.locator('#app [data-act="media-del"]').count(), 0);
  await page.click('.mcard .mthumb');
  assert.deepEqual(await page.evaluate(() => [...$('dlg').querySelectorAll('.dlg-actions button')].map((b) => b.textContent)), ['Close']);
  assert.deepEqual(await page.evaluate(() => [$('md-name').disabled, $('md-tags').disabled, $('md-private').disabled]), [true, true, true]);
  await page.click('#dlg [data-act="dlg-cancel"]');
  assert.equal(await page.evaluate(() => $('dlg').open), false);
  await closePage(page);
});

test('renaming and making private in one save sends two updates and speaks of the privacy', async () => {
  const images = [image(1, png(30, 30), { name: 'Stamp', tags: ['a'], by: { id: 'p1', name: 'Eve' } })];
  const page = await mediaPage({ images, canPrivate: true, person: ME });
  await page.click('.mcard .mthumb');
  await page.fill('#md-name', '  ');
  await page.click('#dlg button[type="submit"]');
  assert.equal(await page.textContent('#md-msg'), 'Give the image a name.');
  await page.fill('#md-name', 'Red stamp');
  await page.fill('#md-tags', ' stamp, , red ');
  await page.check('#md-private');
  await page.click('#dlg button[type="submit"]');
  await waitToast(page, 'Red stamp is private now: only you see it.');
  const upd = await mediaCalls(page, 'media_update');
  assert.deepEqual(upd.map((c) => c.args.patch), [{ name: 'Red stamp', tags: ['stamp', 'red'] }, { private: true }]);
  assert.equal(await page.evaluate(() => $('dlg').open), false);
  assert.equal(await page.evaluate(() => S.media.images[0].private), true);
  await closePage(page);
});

test('moving old logos is refused while an issuer has unsaved changes, and moves them afterwards', async () => {
  const logo = 'data:image/png;base64,' + png(8, 8).toString('base64');
  const ws = { issuers: [{ id: 'a', name: 'Old Mill', logo }, { id: 'b', name: 'Beta', logo: 'data:text/plain,hi' }] };
  const page = await mediaPage({ ws });
  assert.match(await page.textContent('.m-logos'), /^2 issuers keep their logo inside the issuer\. Move them into the library to reuse them/);
  await page.evaluate(() => { openIssuer('a'); S.idraft.phone = '1'; S.idirty = true; go('media'); });
  await page.click('#app [data-act="logos-move"]');
  assert.equal(await toastText(page), 'First save or discard your changes to Old Mill.');
  assert.equal((await mediaCalls(page, 'media_add')).length, 0);
  await page.evaluate(() => { showTab(tabOf('issuer', 'a')); discardIssuer(); go('media'); });
  await page.click('#app [data-act="logos-move"]');
  await page.waitForFunction(() => /moved into the library/.test(document.getElementById('toast').textContent));
  assert.equal(await page.evaluate(() => S.issuers.find((i) => i.id === 'a').logo), 'media:' + (await page.evaluate(() => S.media.images[0].id)));
  assert.equal(await page.evaluate(() => S.media.images[0].name), 'Logo of Old Mill');
  assert.deepEqual(await page.evaluate(() => S.media.images[0].tags), ['logo']);
  await closePage(page);
});

test('a drop of a library image\'s URL on the invoice editor is cancelled and the draft stays; files dropped on the Media page are added', async () => {
  const ws = { issuers: [{ id: 'a', name: 'Alpha' }] };
  const page = await mediaPage({ images: [image(1, png(30, 30))], ws });
  await page.waitForFunction(() => document.querySelector('.mcard img[src]'));
  const url = await page.evaluate(() => document.querySelector('.mcard img').src);
  await page.evaluate(() => startInvoice({}));
  await page.fill('[data-k="desc"][data-i="0"]', 'Design work');
  const before = await page.evaluate(() => location.href);
  const drop = (sel, u) => page.evaluate(([s, link]) => {
    const dt = new DataTransfer();
    dt.setData('text/uri-list', link);
    const target = document.querySelector(s);
    const over = new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true });
    target.dispatchEvent(over);
    const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
    return [over.defaultPrevented, ev.defaultPrevented];
  }, [sel, u]);
  assert.deepEqual(await drop('#app .ed-form, #app', url), [true, true]);
  assert.deepEqual(await drop('[data-k="desc"][data-i="0"]', url), [false, false], 'a text field takes dropped text as usual');
  assert.equal(await page.evaluate(() => location.href), before);
  assert.equal(await page.evaluate(() => S.draft.items[0].desc), 'Design work');

  await page.evaluate(() => go('media'));
  const dropped = await page.evaluate((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], 'Dropped_one.png', { type: 'image/png' }));
    const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    $('app').dispatchEvent(ev);
    return ev.defaultPrevented;
  }, Array.from(png(12, 12)));
  assert.equal(dropped, true);
  await waitToast(page, '1 image added.');
  assert.equal(await page.evaluate(() => S.media.images.some((m) => m.name === 'Dropped one')), true);
  await closePage(page);
});

test('pasting a screenshot twice adds "Pasted image 1" once, then says it was already there', async () => {
  const page = await mediaPage();
  const paste = () => page.evaluate((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], 'image.png', { type: 'image/png' }));
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    document.body.dispatchEvent(ev);
    return ev.defaultPrevented;
  }, Array.from(png(16, 9)));
  assert.equal(await paste(), true);
  await waitToast(page, '1 image added.');
  assert.deepEqual(await page.evaluate(() => S.media.images.map((m) => m.name)), ['Pasted image 1']);
  assert.equal(await paste(), true);
  await waitToast(page, '1 image was already in the library.');
  await closePage(page);
});

test('the page: filters with counts, search by tag and use, the empty and no-match cards, outside the app', async () => {
  const images = [image(1, png(30, 30), { name: 'Logo', tags: ['brand'] }), image(2, png(30, 30, () => [1, 1, 1]), { name: 'Stamp', private: true })];
  const page = await mediaPage({ images, canPrivate: true, person: ME, ws: { issuers: [{ id: 'a', name: 'Alpha', logo: ref(1) }] } });
  const chips = () => page.evaluate(() => [...document.querySelectorAll('#app .chip')].map((c) => c.textContent.replace(/\s+/g, ' ')));
  assert.deepEqual(await chips(), ['All 2', 'Shared 1', 'Private 1', 'Not used 1']);
  await page.click('#app .chip[data-v="unused"]');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.mcard .mname')].map((n) => n.textContent)), ['Stamp']);
  await page.click('#app .chip[data-v="all"]');
  await page.click('.mcard .mtag');
  assert.equal(await page.inputValue('#m-search'), 'brand');
  assert.equal(await page.locator('.mcard').count(), 1);
  await page.fill('#m-search', 'used by alpha');
  assert.equal(await page.locator('.mcard').count(), 1);
  await page.fill('#m-search', 'nothing here ');
  assert.equal(await page.textContent('#app .card.empty h2'), 'No images match "nothing here"');
  await page.click('#app [data-act="media-clear"]');
  assert.equal(await page.locator('.mcard').count(), 2);
  await closePage(page);

  const empty = await mediaPage();
  assert.equal(await empty.textContent('#app .card.empty h2'), 'No images yet');
  assert.equal((await empty.evaluate(() => sectionMenu('media').map((i) => i.label)))[0], 'Add images\u2026', 'the "new" menu of the section');
  await empty.evaluate(() => { window.__clicked = 0; $('m-file').addEventListener('click', (e) => { e.preventDefault(); window.__clicked++; }); });
  await empty.evaluate(() => sectionMenu('media')[0].run());
  assert.equal(await empty.evaluate(() => window.__clicked), 1, 'Add images… opens the page\'s file field');
  await closePage(empty);

  const off = await openPage(browser, server, { bridge: null, hash: 'media' });
  assert.equal(await off.textContent('#app .card.empty h2'), 'The media library is part of the app');
  await closePage(off);
});

// An SVG that declares entities: the shape of a "billion laughs", kept small so that a missed
// check shows as a failed assertion rather than a stalled browser.
const BOMB = Buffer.from('<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;">]>' +
  '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><text y="10">&b;</text></svg>');
const BOMB_SENTENCE = 'That SVG declares entities of its own, which the app does not draw. Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.';

test('an SVG that declares entities is never drawn: not as a card, a logo kept inside an issuer, or a new file', async () => {
  const logo = 'data:image/svg+xml;base64,' + BOMB.toString('base64');
  const page = await mediaPage({
    images: [image(1, BOMB, { name: 'Laughs' }), image(2, svg(40, 20), { name: 'Fine' })],
    ws: { issuers: [{ id: 'i1', name: 'Acme', logo }] },
  });
  await page.evaluate(() => render());
  await page.waitForFunction(() => document.querySelectorAll('.mcard img[src], .mcard img.missing').length === 2);
  const cards = await page.evaluate(() => [...document.querySelectorAll('.mcard img')].map((i) => ({
    src: i.hasAttribute('src'), missing: i.classList.contains('missing'), title: i.title })));
  assert.deepEqual(cards.map((c) => c.src).sort(), [false, true]);
  assert.deepEqual(cards.find((c) => c.missing), { src: false, missing: true, title: BOMB_SENTENCE });
  // The renderer is never handed the bomb's bytes; the fine picture is.
  assert.deepEqual(await page.evaluate((ids) => ids.map((id) => !!mediaUrl(id)), [ref(1), ref(2)]), [false, true]);

  // A logo kept inside the issuer as a data URL is shown as a note, and an image element made
  // for it draws nothing.
  const shown = await page.evaluate((src) => {
    const box = document.createElement('div');
    box.innerHTML = logoBox({ logo: src, template: {} }) + imgTag(src, 'logo');
    return { text: box.textContent, srcs: [...box.querySelectorAll('img')].map((i) => i.getAttribute('src')) };
  }, logo);
  assert.deepEqual(shown, { text: 'This SVG logo is not drawn: it declares entities of its own.', srcs: [null] });

  // Added as a file: refused before it is drawn to read its size, and never sent.
  const before = (await mediaCalls(page, 'media_add')).length;
  await page.evaluate((bytes) => mediaUpload([new File([new Uint8Array(bytes)], 'laughs.svg', { type: 'image/svg+xml' })], {}), Array.from(BOMB));
  assert.equal(await toastText(page), 'Could not add laughs.svg: that SVG declares entities of its own, which the app does not draw. Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.');
  assert.equal((await mediaCalls(page, 'media_add')).length, before);
  await closePage(page);
});
