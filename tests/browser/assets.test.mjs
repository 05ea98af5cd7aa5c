// What the page loads from its own assets at start: built-in templates, fonts, shipped packs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');

let browser;
const servers = [];
after(async () => { await browser?.close(); for (const s of servers) await s.close(); });

async function serve(entries) {
  const s = await startServer(new Map(entries));
  servers.push(s);
  browser ??= await launch();
  return s;
}

const zip = (files) => Buffer.from(fflate.zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, fflate.strToU8(v)]))));
const json = (v) => ({ body: JSON.stringify(v) });

// Counts the page's fetches by path.
function countFetches() {
  window.__fetched = {};
  const real = window.fetch.bind(window);
  window.fetch = (url, ...rest) => {
    const p = new URL(url, location.href).pathname;
    window.__fetched[p] = (window.__fetched[p] || 0) + 1;
    return real(url, ...rest);
  };
}

test('built-in templates: good ones load in index order; broken ones are left out and listed', async () => {
  const server = await serve([
    ['/templates/index.json', json({ templates: [
      { id: 'builtin:first', zip: 'first.zip' }, { id: 'builtin:nometa', zip: 'nometa.zip' },
      { id: 'builtin:junk', zip: 'junk.zip' }, { id: 'builtin:gone', zip: 'gone.zip' }, { id: 'builtin:second', zip: 'second.zip' }] })],
    ['/templates/first.zip', { body: zip({ 'template.json': JSON.stringify({ name: 'First' }), 'invoice.html': '<p>1</p>' }) }],
    ['/templates/second.zip', { body: zip({ 'template.json': JSON.stringify({ name: 'Second' }), 'invoice.html': '<p>2</p>' }) }],
    ['/templates/nometa.zip', { body: zip({ 'notes.txt': 'no manifest here' }) }],
    ['/templates/junk.zip', { body: Buffer.from('not a zip at all') }],
    ['/templates/gone.zip', { status: 404, body: 'no' }],
  ]);
  const page = await openPage(browser, server, {});
  const r = await page.evaluate(() => ({
    templates: S.templates.map((t) => [t.id, t.builtin, t.stamp, t.meta.name, typeof t.files['invoice.html']]),
    problems: S.templateProblems,
  }));
  assert.deepEqual(r.templates, [['builtin:first', true, 'builtin', 'First', 'string'], ['builtin:second', true, 'builtin', 'Second', 'string']]);
  assert.equal(r.problems.length, 3);
  assert.equal(r.problems[0], 'Built-in template nometa.zip: The zip has no template.json.');
  assert.match(r.problems[1], /^Built-in template junk\.zip(: | could not be read: )\S/);
  assert.equal(r.problems[2], 'Built-in template gone.zip could not be read: templates/gone.zip answered 404.');
  // The problems survive a reload of the workspace; the templates page lists them.
  await page.evaluate(() => loadAll());
  assert.equal(await page.evaluate(() => S.templateProblems.length), 3);
  await page.evaluate(() => go('templates'));
  assert.match(await page.locator('#app').textContent(), /gone\.zip could not be read.*First.*Second/s);
  await closePage(page);
});

test('an unreadable template index gives one problem and no built-ins', async () => {
  for (const entry of [{ status: 404, body: '' }, { body: '{"templates": 3}' }, { body: 'not json' }]) {
    const server = await serve([['/templates/index.json', entry]]);
    const page = await openPage(browser, server, { bridge: null });
    const r = await page.evaluate(() => ({ n: S.templates.length, problems: S.templateProblems }));
    assert.equal(r.n, 0);
    assert.equal(r.problems.length, 1);
    assert.match(r.problems[0], /^The built-in templates could not be loaded: \S/);
    await closePage(page);
  }
});

const FACES = ['Arimo-Regular.ttf', 'Arimo-Bold.ttf', 'Arimo-Italic.ttf', 'Arimo-BoldItalic.ttf'];

test('fonts: the four built-in faces and the family list; further families load once, on demand', async () => {
  const server = await serve([
    ...FACES.map((f, i) => ['/fonts/' + f, { body: Buffer.alloc(10 + i, i + 1) }]),
    ['/fonts/fonts.json', json({ families: [{ family: 'Inter', faces: [
      { file: 'Inter-Regular.ttf', weight: 400, style: 'normal' }, { file: 'Inter-Bold.ttf', weight: 700, style: 'normal' }] }] })],
    ['/fonts/Inter-Regular.ttf', { body: Buffer.alloc(5, 9) }],
    ['/fonts/Inter-Bold.ttf', { body: Buffer.alloc(6, 8) }],
  ]);
  const page = await openPage(browser, server, { init: countFetches });
  await page.waitForFunction(() => S.fonts !== null);
  const r = await page.evaluate(async () => {
    const f = S.fonts;
    const a = await f.load('Inter');
    const b = await f.load('Inter');
    return {
      fontkit: f.fontkit === fontkit,
      sizes: [f.regular.length, f.bold.length, f.italic.length, f.boldItalic.length, f.regular[0], f.boldItalic[0]],
      families: f.families.map((x) => x.family),
      faces: a.map((x) => [x.weight, x.style, x.bytes.length]),
      same: a === b,
      unknown: f.load('Nope'),
      fetches: window.__fetched['/fonts/Inter-Regular.ttf'],
    };
  });
  assert.deepEqual(r, { fontkit: true, sizes: [10, 11, 12, 13, 1, 4], families: ['Inter'],
    faces: [[400, 'normal', 5], [700, 'normal', 6]], same: true, unknown: null, fetches: 1 });
  await closePage(page);
});

test('fonts: one missing built-in face gives no font bundle; a missing family list gives an empty one', async () => {
  const missing = await serve([...FACES.map((f) => ['/fonts/' + f, f === 'Arimo-Italic.ttf' ? { status: 404 } : { body: Buffer.alloc(4) }])]);
  let page = await openPage(browser, missing, {});
  await page.evaluate(() => fontsReady);
  assert.equal(await page.evaluate(() => S.fonts), null);
  await closePage(page);
  const noList = await serve([...FACES.map((f) => ['/fonts/' + f, { body: Buffer.alloc(4) }]), ['/fonts/fonts.json', { status: 404 }]]);
  page = await openPage(browser, noList, {});
  await page.evaluate(() => fontsReady);
  assert.deepEqual(await page.evaluate(() => S.fonts && S.fonts.families), []);
  await closePage(page);
});

test('the shipped language packs reach the ready list only through a full load, and only valid ones', async () => {
  const server = await serve([
    ['/languages/index.json', json({ languages: [{ code: 'mk', file: 'mk.json' }, { code: 'xx', file: 'missing.json' },
      { code: 'zz', file: 'junk.json' }, { code: 'de', file: 'notpack.json' }] })],
    ['/languages/mk.json', json({ format: 'ledgerwick-language', version: 1, code: 'mk', name: 'Македонски' })],
    ['/languages/junk.json', { body: '[1, 2' }],
    ['/languages/notpack.json', json({ format: 'something-else', code: 'de' })],
  ]);
  const plain = await openPage(browser, server, { bridge: null });
  assert.equal(await plain.evaluate(() => S.readyPacks.length), 0, 'memory mode without the native side offers none');
  await closePage(plain);
  const page = await openPage(browser, server, {});
  const r = await page.evaluate(async () => ({ ready: S.readyPacks.map((p) => p.code), direct: (await loadReadyPacks()).map((p) => p.code),
    normPack: typeof InvoiceEngine.normPack === 'function' }));
  assert.deepEqual(r.ready, r.direct, 'loadAll takes exactly the valid shipped packs');
  assert.ok(!r.direct.includes('xx') && !r.direct.includes('zz') && !r.direct.includes('de'));
  if (r.normPack) assert.deepEqual(r.direct, ['mk']);
  await closePage(page);
});

test('the asset set has a licence text beside each bundled library; the image editor\'s three are in one file', async () => {
  const fs = await import('node:fs');
  const path = await import('node:path');
  const { ROOT } = await import('./harness.mjs');
  const dir = path.join(ROOT, 'build', 'assets');
  for (const f of ['codemirror.LICENSE', 'fflate.LICENSE', 'grapes.LICENSE', 'imgedit-libs.LICENSE']) assert.ok(fs.existsSync(path.join(dir, f)), f);
  const text = fs.readFileSync(path.join(dir, 'imgedit-libs.LICENSE'), 'utf8');
  const heads = [...text.matchAll(/^(Konva|Cropper\.js|pica) (\d[\w.-]*)\n=+\n/gm)].map((m) => m[1]);
  assert.deepEqual(heads, ['Konva', 'Cropper.js', 'pica']);
  for (const lib of ['konva', 'cropperjs', 'pica']) {
    const own = fs.readFileSync(path.join(ROOT, 'node_modules', lib, 'LICENSE'), 'utf8').trim();
    assert.ok(text.includes(own), `${lib}'s licence text`);
  }
  assert.match(fs.readFileSync(path.join(dir, 'imgedit-libs.min.js'), 'utf8').slice(0, 200), /licences in imgedit-libs\.LICENSE/);
  for (const old of ['konva.LICENSE', 'cropperjs.LICENSE', 'pica.LICENSE']) assert.equal(fs.existsSync(path.join(dir, old)), false, old);
});
