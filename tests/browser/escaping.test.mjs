// Outside text reaches the page only as text: names, file names and error sentences holding
// markup must show literally, because any script in this page could call native commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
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

// Both ways out of markup: a new element in text, and one that first closes a quoted attribute.
const IMG = '<img src=x onerror="window.__xss=(window.__xss||0)+1">';
const SVG = '"><svg onload="window.__xss=(window.__xss||0)+1">';
const BAD = IMG + SVG;

// No element carries a handler from outside text and none ran; each text is shown as typed.
// The message shown once one starting with `start` appears, read when it appears: a busy page
// can reach the message's own time-out before a later look.
function toastSays(page, start) {
  return page.waitForFunction((s) => {
    const t = document.getElementById('toast').textContent;
    return t.startsWith(s) && t;
  }, start).then((h) => h.jsonValue());
}

async function assertNoHandlers(page, where, texts = []) {
  await page.waitForTimeout(50);
  const r = await page.evaluate(() => ({
    handlers: document.querySelectorAll('[onerror], [onload]').length,
    imgs: document.querySelectorAll('img').length,
    xss: window.__xss ?? 0,
    text: [document.body.innerText, document.getElementById('toast').textContent].join('\n'),
  }));
  assert.deepEqual([r.handlers, r.imgs, r.xss], [0, 0, 0], `${where}: nothing made from text`);
  for (const t of texts) assert.ok(r.text.includes(t), `${where}: "${t}" shown as text`);
}

test('issuer, client, invoice and template fields and file names stay text in editors, dialogs, tabs, menus and the preview', async () => {
  const require = createRequire(import.meta.url);
  const fflate = require('fflate');
  const T = require('../../ui/templates.js');
  const zip = Array.from(T.pack({ files: {
    'template.json': JSON.stringify({ name: 'Tpl ' + BAD, version: '"><svg onload=1>', description: BAD }),
    'invoice.html': '<h1>{{invoice.number}}</h1><p>{{client.name}}</p>', 'style.css': '',
  } }, fflate));
  const party = (name) => ({ name, contact: BAD, street: BAD, postalCode: BAD, city: BAD, region: BAD, country: BAD,
    taxId: BAD, regNo: BAD, duns: BAD, ids: [{ label: BAD, value: BAD }], email: BAD, phone: BAD });
  const issuer = (id, name) => ({ ...party(name), id, bank: { name: BAD, address: BAD, iban: BAD, swift: BAD }, website: BAD,
    wordmark: BAD, tagline: BAD, thanks: BAD, numberFormat: BAD + '{n}', emailSubject: BAD, emailBody: BAD, template: { id: 'tpl-bad' } });
  const doc = {
    version: 2,
    issuers: [issuer('a', 'Issuer ' + BAD), issuer(BAD, 'Other ' + BAD)],
    clients: [{ ...party('Client ' + BAD), id: 'c', notes: BAD }],
    invoices: [{ id: 'i', issuerId: 'a', clientId: 'c', number: 'No ' + BAD, date: '2024-03-01', due: '2024-03-15', status: 'issued',
      currency: 'EUR', issuer: { name: 'Old ' + BAD, template: { id: 'tpl-bad' } }, client: { name: 'Old client ' + BAD }, notes: BAD, total: 12,
      items: [{ desc: BAD, qty: '1', rate: '12' }] }],
  };
  const server2 = await startServer();
  const page = await openPage(browser, server2, {
    hash: 'invoices',
    bridge: { answers: answers({
      load_data: { value: JSON.stringify(doc) }, save_data: { value: null }, list_templates: { value: ['tpl-bad'] },
      save_template: { value: null }, export_file: { value: BAD + '.zip' },
    }) },
    init: (bytes) => {
      const lw = window.__LEDGERWICK__;
      const invoke = lw.invoke;
      lw.invoke = (cmd, args, opts) => (cmd === 'read_template' ? Promise.resolve(new Uint8Array(bytes).buffer) : invoke(cmd, args, opts));
    },
    initArg: zip,
  });
  try {
    assert.equal(await page.evaluate(() => S.templates.some((t) => t.id === 'tpl-bad')), true, await page.evaluate(() => S.templateProblems.join(' ')));
    await assertNoHandlers(page, 'invoice list', ['No ' + BAD, 'Old client ' + BAD]);

    // The invoice editor, its preview and caption, then a row's context menu.
    await page.evaluate(() => openInvoice('i'));
    await page.waitForFunction(() => document.querySelector('#ed-pv svg.paper, #ed-pv .note'));
    await assertNoHandlers(page, 'invoice editor', ['Invoice No ' + BAD, 'Old client ' + BAD, `Design: Tpl ${BAD} for Issuer ${BAD}`]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#app [data-f="number"], #app [data-k="desc"], #app [data-f="notes"]')].map((e) => e.value)),
      ['No ' + BAD, BAD, BAD]);
    await page.evaluate(() => startInvoice({ clientId: 'c' }));
    await assertNoHandlers(page, 'new invoice for the client', ['Copy items from No. No ' + BAD]);
    await page.evaluate(() => go('invoices'));
    await page.click('tr[data-id="i"] td.num', { button: 'right' });
    await assertNoHandlers(page, 'context menu', ['Invoice No ' + BAD]);
    await page.keyboard.press('Escape');

    // The issuer editor on every tab, and the tab strip that now holds it.
    await page.evaluate((id) => openIssuer(id), BAD);
    for (const tab of ['details', 'design', 'defaults', 'email']) {
      await page.evaluate((t) => switchITab(t), tab);
      await assertNoHandlers(page, 'issuer editor ' + tab, tab === 'design' ? ['Tpl ' + BAD] : []);
    }
    assert.equal(await page.locator('#app [data-co="name"]').inputValue(), 'Other ' + BAD);
    await assertNoHandlers(page, 'tabs', ['Other ' + BAD]);
    assert.equal(await page.locator('#tabs .tab-go').first().getAttribute('title'), `No. No ${BAD} · Issuer ${BAD}`);

    // The clients page and the client form.
    await page.evaluate(() => go('clients'));
    await assertNoHandlers(page, 'clients', ['Client ' + BAD, 'Attn: ' + BAD]);
    await page.click('[data-act="client-edit"][data-id="c"]');
    await assertNoHandlers(page, 'client form', ['Edit Client ' + BAD]);
    assert.equal(await page.locator('#dlg [data-cf="notes"]').inputValue(), BAD);
    await page.click('#dlg [data-act="dlg-cancel"]');

    // The library: its rows, the refusal to delete a template in use, the name dialogs,
    // an exported file's name and imported files' names.
    await page.evaluate(() => go('templates'));
    await assertNoHandlers(page, 'library', ['Tpl ' + BAD, 'Version "><svg onload=1>']);
    await page.click('[data-act="tpl-del"][data-id="tpl-bad"]');
    await assertNoHandlers(page, 'in use', [`Tpl ${BAD} is in use`, `Issuers using it: Issuer ${BAD}, Other ${BAD}.`]);
    await page.click('#dlg button');
    await page.click('[data-act="tpl-rename"][data-id="tpl-bad"]');
    await assertNoHandlers(page, 'rename', ['Rename Tpl ' + BAD]);
    assert.deepEqual([await page.locator('#dlg [name="tname"]').inputValue(), await page.locator('#dlg [name="tdesc"]').inputValue()], ['Tpl ' + BAD, BAD]);
    await page.fill('#dlg [name="tname"]', 'Renamed ' + BAD);
    await page.click('#dlg button[value="ok"]');
    assert.equal(await toastSays(page, 'Renamed to'), 'Renamed to Renamed ' + BAD + '.');
    await assertNoHandlers(page, 'renamed');
    await page.click('[data-act="tpl-fork"][data-id="tpl-bad"]');
    await assertNoHandlers(page, 'fork', ['Fork Renamed ' + BAD]);
    await page.click('#dlg [data-name="cancel"]');
    await page.click('[data-act="tpl-export"][data-id="tpl-bad"]');
    assert.equal(await toastSays(page, 'Exported'), `Exported ${BAD}.zip to the Templates folder.`);
    await assertNoHandlers(page, 'export');
    await page.setInputFiles('#tpl-import', { name: BAD + '.zip', mimeType: 'application/zip', buffer: Buffer.from('not a zip') });
    await page.waitForFunction(() => document.getElementById('dlg').open);
    await assertNoHandlers(page, 'import refused', [BAD + '.zip is not a template']);
    await page.click('#dlg button');
    await page.setInputFiles('#tpl-import', { name: BAD + '.zip', mimeType: 'application/zip', buffer: Buffer.from(zip) });
    assert.equal(await toastSays(page, 'Imported'), 'Imported Tpl ' + BAD + '.');
    await assertNoHandlers(page, 'imported');
    assert.deepEqual(page.errors, []);
  } finally {
    await closePage(page);
    await server2.close();
  }
});
