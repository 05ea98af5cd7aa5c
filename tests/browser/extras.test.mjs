// The extras in the page with a scripted bridge, their files served under "/extras/": the AI
// mask's request and answer, the extras' templates, installing from the Account and data
// dialog, and the sample images.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launch, openPage, closePage, ROOT, assetRoots } from './harness.mjs';
import { png, fakeMedia } from './media_fixtures.mjs';

const classic = fs.readFileSync(assetRoots().map((r) => path.join(r, 'templates', 'classic.zip')).find((f) => fs.existsSync(f)));
const sample = png(6, 4);

let server, browser;
before(async () => {
  server = await startServer(new Map([
    ['/extras/templates/sub/Fine.ZIP', { body: classic }],
    ['/extras/templates/broken.zip', { body: Buffer.from('not a zip') }],
    ['/extras/samples/a.png', { body: sample }],
    ['/extras/samples/gone.png', { status: 404, body: 'not found' }],
    ['/extras/samples/b.png', { body: png(3, 3) }],
  ]));
  browser = await launch();
});
after(async () => { await browser?.close(); await server?.close(); });

const MANIFEST = {
  format: 'ledgerwick-extras', name: 'Test pack',
  background: { model: 'model.onnx', size: 512 },
  templates: ['templates/sub/Fine.ZIP', 'templates/broken.zip', 'templates/missing.zip'],
  samples: ['samples/a.png', 'samples/gone.png', 'samples/b.png'],
};
const INSTALLED = { installed: true, dir: '/home/me/Ledgerwick/extras', ai: true, manifest: MANIFEST, aiMemory: { needMb: 1024, totalMb: 16384, enough: true } };
const NONE = { installed: false, dir: '/home/me/Ledgerwick/extras', ai: false };

// The bridge's extras URL points at the test server; "ai_mask" answers a W × H mask of n bytes.
function extrasInit(cfg) {
  const lw = window.__LEDGERWICK__;
  lw.convertFileSrc = (p, s) => location.origin + '/' + s + (p ? '/' + p : '');
  const inner = lw.invoke;
  window.__ai = { sent: [], reply: cfg.reply };
  lw.invoke = (cmd, args, opts) => {
    if (cmd !== 'ai_mask') return inner(cmd, args, opts);
    window.__ai.sent.push(args.byteLength);
    const [w, h, n] = window.__ai.reply;
    const b = new Uint8Array(8 + n);
    new DataView(b.buffer).setUint32(0, w, true);
    new DataView(b.buffer).setUint32(4, h, true);
    for (let i = 0; i < n; i++) b[8 + i] = i % 2 ? 255 : 0;
    return Promise.resolve(b.buffer);
  };
}

async function extrasPage(opts = {}) {
  const ws = { version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [] };
  const init = `(${fakeMedia})(${JSON.stringify({ images: [], canPrivate: false })});(${extrasInit})(${JSON.stringify({ reply: opts.reply || [320, 320, 320 * 320] })});`;
  const page = await openPage(browser, server, {
    hash: opts.hash ?? 'invoices', width: opts.width, height: opts.height, storage: opts.storage,
    bridge: {
      answers: {
        data_path: { value: '/home/me/Ledgerwick/invoices.json' }, vault_status: { value: { protected: false, signedIn: null } },
        load_data: { value: JSON.stringify(ws) }, list_templates: { value: [] }, save_data: { value: null }, log_event: { value: null },
        extras_status: opts.status ?? { value: INSTALLED }, extras_install: opts.install ?? { value: INSTALLED },
      },
    },
    init: { content: init },
  });
  return page;
}

const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);

test('the mask: a size of 512 sends 512 × 512 × 4 bytes and takes a 320 × 320 mask back; the same canvas is sent once', async () => {
  const page = await extrasPage();
  const r = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 40;
    c.height = 30;
    const g = c.getContext('2d');
    g.fillStyle = '#c03';
    g.fillRect(0, 0, 20, 30);
    const m = await PLUG.aiMask(c);
    const px = m.getContext('2d').getImageData(0, 0, 2, 1).data;
    await aiMask(c);
    return { size: [m.width, m.height], px: Array.from(px), sent: window.__ai.sent, ready: { ...PLUG.aiReady() }, loaded: typeof InvoiceBackground };
  });
  assert.deepEqual(r.size, [320, 320]);
  assert.deepEqual(r.px, [0, 0, 0, 255, 255, 255, 255, 255]);
  assert.deepEqual(r.sent, [512 * 512 * 4]);
  assert.equal(r.loaded, 'object');
  assert.equal(r.ready.ok, true);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the mask: a 100 × 100 header with only 9000 mask bytes is an unexpected answer', async () => {
  const page = await extrasPage({ reply: [100, 100, 9000] });
  const r = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 10;
    c.height = 10;
    try { await aiMask(c); return 'masked'; } catch (e) { return errText(e); }
  });
  assert.equal(r, 'the AI model gave an unexpected answer');
  await closePage(page);
});

test('extras templates: a good one loads as extra:… built-in, a broken and a missing one are problem lines', async () => {
  const page = await extrasPage({ hash: 'templates' });
  const r = await page.evaluate(() => ({
    extra: S.templates.filter((t) => t.id.startsWith('extra:')).map((t) => [t.id, t.builtin, t.stamp, typeof t.files]),
    order: S.templates.map((t) => t.id.split(':')[0]).filter((v, i, a) => a.indexOf(v) === i),
    problems: S.templateProblems.filter((p) => /xtra/.test(p)),
  }));
  assert.deepEqual(r.extra, [['extra:Fine', true, 'extra', 'object']]);
  assert.deepEqual(r.order, ['builtin', 'extra']);
  assert.equal(r.problems.length, 2);
  assert.match(r.problems[0], /^Extra template templates\/broken\.zip: ./);
  assert.match(r.problems[1], /^The extra template templates\/missing\.zip could not be read: .*404/);
  await closePage(page);
});

test('installing from the Account and data dialog: the text and the AI offer change at once, the templates at the next load', async () => {
  const page = await extrasPage({ status: { value: NONE } });
  assert.equal(await page.evaluate(() => PLUG.aiReady()), null);
  await page.evaluate(() => dataDialog());
  const before = await page.textContent('.dd-extras');
  assert.match(before, /The full package of Ledgerwick adds an AI model/);
  assert.match(before, /Install from a zip…/);
  assert.equal(await page.getAttribute('#extras-file', 'accept'), '.zip');
  const chooser = page.waitForEvent('filechooser');
  await page.click('[data-act="extras-install"]');
  await (await chooser).setFiles({ name: 'pack.zip', mimeType: 'application/zip', buffer: Buffer.from('PK fake') });
  await page.waitForSelector('#dlg [data-ask="ok"]');
  const q = await page.textContent('#dlg');
  assert.match(q, /Install pack\.zip\?/);
  assert.match(q, /It runs a program of its own on this computer: install only a package you trust\./);
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => S.extras && S.extras.installed === true);
  await page.waitForFunction(() => document.querySelector('.dd-extras-sec'));
  assert.equal(await toastText(page), 'Installed. Test pack: AI background removal, 3 sample images, 3 extra templates.');
  const sec = await page.textContent('.dd-extras');
  assert.match(sec, /Test pack: AI background removal, 3 sample images, 3 extra templates\./);
  assert.match(sec, /\/home\/me\/Ledgerwick\/extras/);
  assert.match(sec, /Replace from a zip…/);
  const sent = await page.evaluate(() => __fake.calls.filter((c) => c.cmd === 'extras_install').map((c) => Array.from(c.args)));
  assert.deepEqual(sent, [Array.from(Buffer.from('PK fake'))]);
  assert.equal((await page.evaluate(() => PLUG.aiReady())).ok, true);
  assert.equal(await page.evaluate(() => S.templates.some((t) => t.id.startsWith('extra:'))), false);
  await page.evaluate(() => { __fake.cfg.answers.extras_status = { value: S.extras }; return loadAll(); });
  assert.deepEqual(await page.evaluate(() => S.templates.filter((t) => t.id.startsWith('extra:')).map((t) => t.id)), ['extra:Fine']);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a failed install says why; a declined one sends nothing', async () => {
  const page = await extrasPage({ status: { value: NONE }, install: { error: 'This file is not a zip.' } });
  await page.evaluate(async () => {
    const done = installExtras(new File([new Uint8Array([1, 2, 3])], 'x.zip'));
    document.querySelector('#dlg [data-ask="cancel"]').click();
    await done;
  });
  assert.equal(await page.evaluate(() => __fake.calls.filter((c) => c.cmd === 'extras_install').length), 0);
  await page.evaluate(async () => {
    const done = installExtras(new File([new Uint8Array([1, 2, 3])], 'x.zip'));
    document.querySelector('#dlg [data-ask="ok"]').click();
    await done;
  });
  assert.equal(await toastText(page), 'Could not install the extras: This file is not a zip.');
  assert.equal(await page.evaluate(() => S.extras.installed), false);
  await closePage(page);
});

test('the samples: offered in the empty Media page, added tagged "sample", a failed fetch skipped', async () => {
  const page = await extrasPage({ hash: 'media' });
  await page.waitForSelector('[data-act="media-samples"]');
  assert.equal(await page.textContent('[data-act="media-samples"]'), 'Add the sample images');
  await page.click('[data-act="media-samples"]');
  await page.waitForFunction(() => window.__media.images.length === 2);
  const r = await page.evaluate(() => window.__media.images.map((m) => [m.name, m.tags]));
  assert.deepEqual(r, [['a', ['sample']], ['b', ['sample']]]);
  await page.waitForFunction(() => document.querySelectorAll('.mcard').length === 2);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the samples: none fetched says so; none listed, not installed or no bridge offers nothing', async () => {
  const gone = { ...INSTALLED, manifest: { ...MANIFEST, samples: ['samples/gone.png'] } };
  let page = await extrasPage({ hash: 'media', status: { value: gone } });
  await page.click('[data-act="media-samples"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'The extras have no sample images.');
  await closePage(page);
  for (const [status, ai] of [[{ value: { ...INSTALLED, manifest: { name: 'x' } } }, true], [{ value: NONE }, false], [{ error: 'broken' }, false]]) {
    page = await extrasPage({ hash: 'media', status });
    await page.waitForSelector('[data-act="media-add"]');
    assert.equal(await page.$('[data-act="media-samples"]'), null);
    assert.equal(await page.evaluate(() => PLUG.aiReady() !== null), ai);
    await closePage(page);
  }
  page = await openPage(browser, server, { bridge: null });
  assert.equal(await page.evaluate(() => [S.extras, extrasBase()].join('|')), '|/extras/');
  await page.evaluate(() => dataDialog());
  assert.equal(await page.$('.dd-extras-sec'), null);
  await closePage(page);
});
