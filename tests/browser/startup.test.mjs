// Start-up paths of the page against a scripted bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const state = (page) => page.evaluate(() => ({
  loaded: S.loaded, memory: S.memory, local: !!S.local, dl: !!S.dl, loadError: S.loadError, dataPath: S.dataPath,
  vault: S.vault, invoices: S.invoices.length, issuers: S.issuers.length, scope: S.scope, view: S.view,
  lock: !document.getElementById('lock').hidden, lockText: document.getElementById('lock').textContent,
  banner: document.querySelector('#app .note')?.textContent ?? '', app: document.getElementById('app').textContent,
  calls: window.__fake ? window.__fake.calls.map((c) => c.cmd) : null,
  guards: window.__fake ? window.__fake.handlers.length : null,
}));

test('without the bridge the page runs in memory mode and says so', async () => {
  const page = await openPage(browser, server, { bridge: null });
  const s = await state(page);
  assert.equal(s.loaded, true);
  assert.equal(s.memory, true);
  assert.equal(s.local, false);
  assert.equal(s.dl, false);
  assert.equal(s.banner, 'This page is open outside Ledgerwick, so changes will not be saved. Start the app to keep your invoices.');
  assert.equal(await page.evaluate(() => S.readyPacks.length), 0);
  assert.equal(await page.locator('#nav [data-act="data"]').count(), 0, 'no Data button without the native side');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the page asks only for files it ships: nothing it loads at start answers an error', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { value: '' } }) } });
  await page.evaluate(() => fontsReady);
  const asked = await page.evaluate(() => performance.getEntriesByType('resource')
    .map((e) => [new URL(e.name).pathname, e.responseStatus]));
  assert.ok(asked.some(([p]) => p === '/engine.js'), JSON.stringify(asked));
  // The browser's own favicon request is not the page's.
  assert.deepEqual(asked.filter(([p, status]) => status !== 200 && p !== '/favicon.ico'), []);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('an empty workspace loads with no records and no error', async () => {
  const page = await openPage(browser, server, {});
  const s = await state(page);
  assert.equal(s.loaded, true);
  assert.equal(s.memory, false);
  assert.equal(s.local, true);
  assert.equal(s.dl, true);
  assert.equal(s.loadError, '');
  assert.equal(s.dataPath, '/home/me/Ledgerwick');
  assert.equal(s.banner, '');
  assert.equal(s.invoices, 0);
  assert.deepEqual(s.calls.slice(0, 3), ['data_path', 'vault_status', 'load_data']);
  assert.equal(s.guards, 1, 'the close guard is installed once');
  assert.match(s.app, /Add who the invoices are from/, 'an empty workspace starts with the issuer card');
  assert.equal(await page.locator('#nav a[data-sec="invoices"] .nav-count').textContent(), '0');
  assert.equal(await page.locator('#nav a[data-sec="languages"] .nav-count').textContent(), '1');
  assert.equal(await page.locator('#nav [data-act="data"]').count(), 1);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('invalid JSON from load_data gives memory mode with the parser message in the banner', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { value: '{"issuers": [' } }) } });
  const s = await state(page);
  const parserMessage = await page.evaluate(() => { try { JSON.parse('{"issuers": ['); } catch (e) { return e.message; } });
  assert.equal(s.loaded, true);
  assert.equal(s.memory, true);
  assert.equal(s.local, false);
  assert.equal(s.dl, false);
  assert.equal(s.loadError, parserMessage);
  assert.equal(s.banner, 'The data file could not be read, so nothing will be saved until it is fixed. ' + parserMessage);
  await closePage(page);
});

test('a failed load_data keeps its sentence; a failed data_path leaves the path empty', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({
    data_path: { error: 'Could not create /x: Permission denied' },
    load_data: { error: 'Could not read /x/invoices.json: Is a directory' },
  }) } });
  const s = await state(page);
  assert.equal(s.dataPath, '');
  assert.equal(s.memory, true);
  assert.equal(s.loadError, 'Could not read /x/invoices.json: Is a directory');
  await closePage(page);
});

test('"locked:" from load_data shows the sign-in screen and draws nothing behind it', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, signedIn: { id: 'p1', name: 'Ana', admin: true, canWrite: true, rights: {} } } },
    load_data: { error: 'locked: sign in first.' },
  }) } });
  const s = await state(page);
  assert.equal(s.lock, true);
  assert.match(s.lockText, /Sign in again to continue\./);
  assert.equal(s.loaded, false);
  assert.equal(s.memory, false);
  assert.equal(s.app, '');
  await page.evaluate(() => render());
  assert.equal(await page.locator('#app').textContent(), '', 'render draws nothing while locked');
  await closePage(page);
});

test('a protected folder with nobody signed in goes to sign-in without loading', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, signedIn: null, people: [] } },
  }) } });
  const s = await state(page);
  assert.equal(s.lock, true);
  assert.ok(!s.calls.includes('load_data'));
  await closePage(page);
});

test('a protection-status error gives memory mode with that error and loads nothing', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, error: 'vault.json is damaged.', signedIn: null } },
  }) } });
  const s = await state(page);
  assert.equal(s.loaded, true);
  assert.equal(s.memory, true);
  assert.equal(s.local, false);
  assert.equal(s.lock, false);
  assert.equal(s.loadError, 'vault.json is damaged.');
  assert.ok(!s.calls.includes('load_data'));
  assert.match(s.banner, /^The data file could not be read, so nothing will be saved until it is fixed\. vault\.json is damaged\.$/);
  await closePage(page);
});

test('a failed vault_status reads as a plain folder and the workspace loads', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ vault_status: { error: 'boom' } }) } });
  const s = await state(page);
  assert.equal(s.vault, null);
  assert.equal(s.loaded, true);
  assert.equal(s.memory, false);
  await closePage(page);
});

test('the workspace fills the lists; a stored scope of a deleted issuer reads as all and is stored', async (t) => {
  const doc = {
    version: 2,
    issuers: [{ id: 'a', name: 'Alpha Ltd' }, { id: 'b', name: 'Beta Ltd' }],
    clients: [{ id: 'c1', name: 'Client One' }],
    invoices: [{ id: 'i1', issuerId: 'a', number: '2024-001', client: { name: 'Client One' } },
      { id: 'i2', issuerId: 'b', number: '2024-002', client: { name: 'Client One' } }],
    documents: [], persons: [], languages: [],
  };
  const page = await openPage(browser, server, {
    storage: { 'ledgerwick.scope': 'gone' },
    bridge: { answers: answers({ load_data: { value: JSON.stringify(doc) } }) },
  });
  if (await page.evaluate(() => typeof InvoiceEngine !== 'object')) {
    t.skip('the engine module is not built yet');
    await closePage(page);
    return;
  }
  const s = await state(page);
  assert.equal(s.memory, false, s.loadError);
  assert.equal(s.invoices, 2);
  assert.equal(s.scope, 'all');
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.scope')), 'all');
  assert.equal(await page.locator('#scope-wrap').isVisible(), true);
  assert.deepEqual(await page.locator('#scope option').allTextContents(), ['All issuers', 'Alpha Ltd', 'Beta Ltd']);
  assert.equal(await page.locator('#brand-co').textContent(), '');
  await page.selectOption('#scope', 'b');
  assert.equal(await page.evaluate(() => S.scope), 'b');
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.scope')), 'b');
  assert.equal(await page.locator('#brand-co').textContent(), 'Beta Ltd');
  assert.equal(await page.locator('#nav a[data-sec="invoices"] .nav-count').textContent(), '1');
  assert.equal(await page.locator('#nav a[data-sec="clients"] .nav-count').textContent(), '1');
  await closePage(page);
});

test('a later loadAll wins over an earlier one that finishes last', async (t) => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { hold: true } }) }, wait: false });
  await page.waitForFunction(() => window.__fake.held.length === 1);
  if (await page.evaluate(() => typeof InvoiceEngine !== 'object')) {
    t.skip('the engine module is not built yet');
    await closePage(page);
    return;
  }
  await page.evaluate(() => { loadAll(); });
  await page.waitForFunction(() => window.__fake.held.length === 2);
  const one = (name) => JSON.stringify({ version: 2, issuers: [{ id: name, name }], clients: [], invoices: [] });
  await page.evaluate((text) => window.__fake.settle(1, true, text), one('Newer'));
  await page.waitForFunction(() => S.loaded);
  await page.evaluate((text) => window.__fake.settle(0, true, text), one('Older'));
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => S.issuers.map((i) => i.name)), ['Newer']);
  await closePage(page);
});

test('a start-up hash picks the first view; editors fall back to their lists', async () => {
  const cases = [['company', 'issuers'], ['edit', 'invoices'], ['issuer', 'invoices'], ['doc', 'documents'],
    ['clients', 'clients'], ['nothing', 'invoices'], ['__proto__', 'invoices'], ['constructor', 'invoices']];
  for (const [hash, view] of cases) {
    const page = await openPage(browser, server, { hash });
    assert.equal(await page.evaluate(() => S.view), view, `#${hash}`);
    await closePage(page);
  }
});

test('the PDF saver stores, then reveals what was stored; only a failed save reaches the caller', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({
    save_pdf: { value: 'Invoice 7 (2).pdf' }, show_pdf: { error: 'Could not open the folder.' },
  }) } });
  const name = await page.evaluate(() => S.dl.save({ filename: 'Invoice 7.pdf', data: new Uint8Array([37, 80, 68, 70]) }));
  assert.equal(name, 'Invoice 7 (2).pdf');
  await page.evaluate(() => S.dl.save({ filename: 'Quote.pdf', data: new Uint8Array([1]), folder: 'Documents' }));
  const calls = await page.evaluate(() => window.__fake.calls.filter((c) => /_pdf$/.test(c.cmd)).map((c) => [c.cmd, c.args]));
  assert.deepEqual(calls, [
    ['save_pdf', { filename: 'Invoice 7.pdf', bytes: [37, 80, 68, 70], folder: null }],
    ['show_pdf', { filename: 'Invoice 7 (2).pdf', folder: null }],
    ['save_pdf', { filename: 'Quote.pdf', bytes: [1], folder: 'Documents' }],
    ['show_pdf', { filename: 'Invoice 7 (2).pdf', folder: 'Documents' }],
  ]);
  await page.evaluate(() => { window.__fake.cfg.answers.save_pdf = { error: 'Could not write /x/Invoices/a.pdf: No space left on device' }; });
  const err = await page.evaluate(() => S.dl.save({ filename: 'a.pdf', data: new Uint8Array(0) }).then(() => 'saved', (e) => errText(e)));
  assert.equal(err, 'Could not write /x/Invoices/a.pdf: No space left on device');
  await closePage(page);
});
