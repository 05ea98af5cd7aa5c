// Outside text reaches the page only as text: names, file names and error sentences holding
// markup must show literally, because any script in this page could call native commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

const EVIL = '<img src=x onerror="window.__xss=(window.__xss||0)+1">';
const BREAKOUT = '"><img src=x onerror=window.__xss=1>';

let server, browser;
before(async () => {
  server = await startServer(new Map([
    ['/templates/index.json', { body: JSON.stringify({ templates: [{ id: 'builtin:evil', zip: EVIL + '.zip' }] }) }],
  ]));
  browser = await launch();
});
after(async () => { await browser?.close(); await server?.close(); });

// No element was made from outside text, no handler ran, and the text is visible as typed.
async function assertInert(page, texts, where) {
  await page.waitForTimeout(50);
  const r = await page.evaluate(() => ({ imgs: document.querySelectorAll('img').length, xss: window.__xss ?? 0, text: document.body.innerText }));
  assert.equal(r.imgs, 0, `${where}: no element made from text`);
  assert.equal(r.xss, 0, `${where}: no handler ran`);
  for (const t of texts) assert.ok(r.text.includes(t), `${where}: "${t}" shown as text`);
}

test('esc turns every markup character into text', async () => {
  const page = await openPage(browser, server, {});
  const got = await page.evaluate(() => [esc('<a href="x">\'&\'</a>'), esc(null), esc(undefined), esc(0), esc(false)]);
  assert.deepEqual(got, ['&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;', '', '', '0', 'false']);
  await closePage(page);
});

test('names from the workspace render as text on every screen and in the sidebar', async () => {
  const doc = {
    version: 2,
    issuers: [{ id: 'a', name: EVIL }, { id: BREAKOUT, name: BREAKOUT }],
    clients: [{ id: 'c', name: EVIL }],
    invoices: [{ id: 'i', issuerId: 'a', number: EVIL, client: { name: EVIL } }],
    documents: [{ id: 'd', issuerId: 'a', title: EVIL }],
    persons: [{ id: 'p', issuerId: 'a', name: EVIL }],
  };
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { value: JSON.stringify(doc) } }) } });
  assert.equal(await page.evaluate(() => S.memory), false, await page.evaluate(() => S.loadError));
  await page.evaluate(() => {
    S.templates.push({ id: 'u1', builtin: false, meta: { name: '<img src=x onerror="window.__xss=1">', kind: 'invoice' }, files: {} },
      { id: 'u2', builtin: false, meta: { name: '<img src=x onerror="window.__xss=1">', kind: 'document' }, files: {} });
  });
  for (const view of ['invoices', 'documents', 'clients', 'persons', 'issuers', 'templates', 'doctypes']) {
    await page.evaluate((v) => go(v), view);
    await assertInert(page, [EVIL.slice(0, 20)], view);
  }
  await page.selectOption('#scope', BREAKOUT);
  assert.equal(await page.evaluate(() => S.scope), BREAKOUT);
  await assertInert(page, [BREAKOUT], 'brand with a breakout name');
  assert.equal(await page.locator('#brand-co').textContent(), BREAKOUT);
  await closePage(page);
});

test('template problems name the zip as text', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(() => go('templates'));
  await assertInert(page, ['Built-in template ' + EVIL + '.zip could not be read: '], 'templates page');
  await closePage(page);
});

test('error sentences render as text: the load banner, messages and questions', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { error: 'Could not read ' + EVIL } }) } });
  await assertInert(page, ['The data file could not be read, so nothing will be saved until it is fixed. Could not read ' + EVIL], 'banner');
  await page.evaluate((t) => { toast(errText(new Error(t))); ask('Delete ' + t + '?', t, t, true); }, EVIL);
  await page.waitForTimeout(50);
  const r = await page.evaluate(() => ({
    toast: document.getElementById('toast').textContent,
    title: document.querySelector('#dlg h2').textContent,
    imgs: document.querySelectorAll('img').length, xss: window.__xss ?? 0,
  }));
  assert.deepEqual(r, { toast: EVIL, title: 'Delete ' + EVIL + '?', imgs: 0, xss: 0 });
  await closePage(page);
});

test('the signed-in person\'s name cannot break out of the footer\'s attributes', async () => {
  const person = { id: 'recovery', name: BREAKOUT, admin: true, canWrite: true, rights: {}, role: 'admin' };
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, signedIn: person, people: [] } },
  }) } });
  await assertInert(page, [BREAKOUT], 'footer');
  assert.equal(await page.locator('#side-foot [data-act="data"]').getAttribute('title'),
    `Signed in as ${BREAKOUT}: your password, the data folder and its protection`);
  await closePage(page);
});

test('routes and actions never resolve inherited names', async () => {
  const page = await openPage(browser, server, {});
  for (const name of ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf']) {
    await page.evaluate((n) => { location.hash = n; }, name);
    await page.waitForFunction((n) => location.hash === '#' + n, name);
    await page.waitForTimeout(20);
    assert.equal(await page.evaluate(() => S.view), 'invoices', name);
    await page.evaluate((n) => {
      const b = document.createElement('button');
      b.dataset.act = n;
      b.id = 'probe';
      document.getElementById('app').appendChild(b);
      b.click();
      b.remove();
    }, name);
  }
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
