// Saving the workspace from the page: the save chain, put and del, refused parts of a
// protected save, activity entries, save errors, memory mode and the issuer scope helpers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = JSON.stringify({
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha', currency: 'USD' }, { id: 'b', name: 'Beta', currency: 'GBP' }],
  clients: [{ id: 'c1', name: 'Northwind' }, { id: 'c2', name: 'Contoso' }],
  invoices: [], documents: [], persons: [], languages: [],
});

const PROFILE = { id: 'p-000000000001', name: 'Ana', role: 'editor', admin: false, canWrite: true, allIssuers: true,
  issuers: ['a', 'b'], mustChange: false, rights: { manageClients: true, sendInvoices: true, manageMedia: true } };
const PROTECTED = { protected: true, people: [{ id: PROFILE.id, name: 'Ana' }], lockMinutes: 15, plainLeftovers: false, signedIn: PROFILE };

const open = (answers, extra = {}) => openPage(browser, server, { bridge: { answers: { load_data: { value: WORKSPACE }, ...answers } }, ...extra });
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);

test('saves run one after another in call order, each with the text made at its call', async () => {
  const page = await open({ save_data: { hold: true } });
  await page.evaluate(() => {
    window.results = [];
    put('clients', '', { name: 'First' }).then((id) => results.push(['first', id]), (e) => results.push(['first failed', e]));
    put('clients', 'c1', { name: 'Northwind Ltd' }).then((id) => results.push(['second', id]));
    // Changed after both calls: neither save may carry it.
    S.clients[1].name = 'Changed later';
  });
  assert.equal((await calls(page, 'save_data')).length, 1, 'the second save waits for the first');
  await page.evaluate(() => window.__fake.settle(0, false, 'The disk is full.'));
  await page.waitForFunction(() => window.__fake.calls.filter((x) => x.cmd === 'save_data').length === 2);
  const [first, second] = await calls(page, 'save_data');
  const today = await page.evaluate(() => InvoiceEngine.today());
  assert.equal(first.day, today);
  assert.equal(second.day, today);
  const a = JSON.parse(first.json);
  const b = JSON.parse(second.json);
  assert.deepEqual(Object.keys(a), ['version', 'issuers', 'clients', 'invoices', 'documents', 'persons', 'languages']);
  assert.deepEqual(a.clients.map((c) => c.name), ['Northwind', 'Contoso', 'First']);
  assert.deepEqual(b.clients.map((c) => c.name), ['Northwind Ltd', 'Contoso', 'First']);
  // Exactly the two-space JSON of the document, without a final line break.
  assert.equal(second.json, JSON.stringify(b, null, 2));
  assert.ok(!second.json.endsWith('\n'));
  assert.equal(a.clients[2].id, b.clients[2].id);
  assert.deepEqual(Object.keys(a.clients[2]), ['name', 'id'], 'a new key id goes last');
  await page.evaluate(() => window.__fake.settle(1, true, null));
  await page.waitForFunction(() => results.length === 2);
  const results = await page.evaluate(() => results);
  assert.deepEqual(results[0], ['first failed', 'The disk is full.']);
  assert.equal(results[1][0], 'second');
  assert.equal(results[1][1], 'c1');
  await closePage(page);
});

test('a failed save keeps a new record in memory: the next save stores it, putting it again by its id makes one', async () => {
  const page = await open({ save_data: { error: 'Could not write /data/invoices.json: No space left on device' } });
  const failed = await page.evaluate(() => put('clients', null, { name: 'Fabrikam' }).then(() => 'saved', (e) => e));
  assert.equal(failed, 'Could not write /data/invoices.json: No space left on device');
  assert.deepEqual(await page.evaluate(() => S.clients.map((c) => c.name)), ['Northwind', 'Contoso', 'Fabrikam']);
  // A record put under an id of its own (as the issuer editor does) likewise.
  await page.evaluate(() => put('issuers', 'new-issuer-id', { name: 'Gamma' }).catch(() => {}));
  assert.deepEqual(await page.evaluate(() => S.issuers.map((i) => i.id)), ['a', 'b', 'new-issuer-id']);
  // A replaced record keeps the change in memory, so a later save sends it again.
  await page.evaluate(() => put('clients', 'c2', { name: 'Contoso AG' }).catch(() => {}));
  assert.deepEqual(await page.evaluate(() => S.clients.map((c) => c.name)), ['Northwind', 'Contoso AG', 'Fabrikam']);

  await page.evaluate(() => { window.__fake.cfg.answers.save_data = { value: null }; });
  await page.evaluate(() => put('clients', null, { name: 'Tailspin' }));
  let last = JSON.parse((await calls(page, 'save_data')).at(-1).json);
  assert.deepEqual(last.clients.map((c) => c.name), ['Northwind', 'Contoso AG', 'Fabrikam', 'Tailspin']);
  assert.deepEqual(last.issuers.map((i) => i.id), ['a', 'b', 'new-issuer-id']);
  // Saving the kept records again by their ids replaces them: one copy each.
  await page.evaluate(() => put('issuers', 'new-issuer-id', { name: 'Gamma Ltd' }));
  const fab = await page.evaluate(() => S.clients.find((c) => c.name === 'Fabrikam').id);
  await page.evaluate((id) => put('clients', id, { name: 'Fabrikam Inc' }), fab);
  last = JSON.parse((await calls(page, 'save_data')).at(-1).json);
  assert.deepEqual(last.clients.map((c) => c.name), ['Northwind', 'Contoso AG', 'Fabrikam Inc', 'Tailspin']);
  assert.deepEqual(last.issuers.map((i) => [i.id, i.name]), [['a', 'Alpha'], ['b', 'Beta'], ['new-issuer-id', 'Gamma Ltd']]);
  await closePage(page);
});

test('put and del: fresh ids, places kept, missing and empty ids', async () => {
  const page = await open({ save_data: { value: null } });
  const out = await page.evaluate(async () => {
    const id = await put('clients', '', { name: 'New' });
    await put('clients', 'c1', { name: 'First again', vat: 'X' });
    S.clients.push({ name: 'No id at all' }, { id: '', name: 'Empty id' });
    await del('clients', '');
    const afterEmpty = S.clients.length;
    await del('clients', 'no-such-client');
    const afterMissing = S.clients.length;
    await del('clients', 'c2');
    // Two records under one id: deleting one leaves the other.
    S.clients.push({ id: 'twin', name: 'Twin 1' }, { id: 'twin', name: 'Twin 2' });
    await del('clients', 'twin');
    const twins = S.clients.filter((c) => c.id === 'twin').map((c) => c.name);
    S.clients = S.clients.filter((c) => c.id !== 'twin');
    return { id, names: S.clients.map((c) => c.name), first: S.clients[0], afterEmpty, afterMissing, twins };
  });
  assert.match(out.id, /^[0-9a-z]{6,}$/);
  assert.deepEqual(out.first, { id: 'c1', name: 'First again', vat: 'X' }, 'replaced in place');
  assert.equal(out.afterEmpty, 5, 'an empty id removes nothing');
  assert.equal(out.afterMissing, 5);
  assert.deepEqual(out.twins, ['Twin 2'], 'one record goes, not every record with its id');
  assert.deepEqual(out.names, ['First again', 'New', 'No id at all', 'Empty id']);
  assert.equal((await calls(page, 'save_data')).length, 6, 'every put and del saves');
  assert.deepEqual(await calls(page, 'log_event'), [], 'a plain folder keeps no activity log');
  await closePage(page);
});

test('a protected save: entries for what was saved, the kept message, a reload and no entry for kept', async () => {
  const page = await open({ vault_status: { value: PROTECTED }, save_data: { value: { changed: [], created: [], removed: [], kept: [] } },
    log_event: { value: null } });
  await page.evaluate(async () => {
    S.issuers[0].template = { id: 'builtin:classic' };
    await put('clients', 'c1', { name: 'Northwind Ltd' });
    await put('invoices', '', { issuerId: 'a', number: '7-2026', status: 'issued' }, 'invoice.paid');
    await put('documents', '', { issuerId: 'gone', issuer: { name: 'Frozen Co' }, title: '', number: '', status: 'draft' });
    await put('issuers', 'a', S.issuers[0]);
    await put('persons', '', { name: 'Marko' });
    await del('persons', 'no-such-person');
  });
  const logged = await calls(page, 'log_event');
  const classic = await page.evaluate(() => (S.templates.find((t) => t.id === 'builtin:classic')?.meta?.name) ?? 'Untitled template');
  assert.deepEqual(logged, [
    { action: 'client.edit', target: 'Northwind Ltd', detail: {} },
    { action: 'invoice.paid', target: '7-2026', detail: { issuer: 'Alpha', status: 'issued' } },
    { action: 'document.add', target: 'untitled', detail: { issuer: 'Frozen Co', status: 'draft' } },
    { action: 'issuer.edit', target: 'Alpha', detail: { template: classic } },
    { action: 'persons.add', target: 'Marko', detail: {} },
  ]);

  const loadsBefore = (await calls(page, 'load_data')).length;
  await page.evaluate(() => { window.__fake.cfg.answers.save_data = { value: { changed: [], created: [], removed: [], kept: ['Northwind Ltd (client)', 'Alpha (issuer)'] } }; });
  const answer = await page.evaluate(() => put('clients', 'c1', { name: 'Refused name' }).then(() => 'resolved'));
  assert.equal(answer, 'resolved', 'a partly refused save is not an error');
  assert.equal(await toastText(page), "Not saved, you don't have the right to change: Northwind Ltd (client), Alpha (issuer).");
  await page.waitForFunction((n) => window.__fake.calls.filter((x) => x.cmd === 'load_data').length > n, loadsBefore);
  await page.waitForFunction(() => S.clients[0].name === 'Northwind', null, { timeout: 5000 });
  assert.equal((await calls(page, 'log_event')).length, logged.length, 'no entry for a kept change');
  await closePage(page);
});

test('saveError: a locked folder asks to sign in again, anything else says it could not save', async () => {
  const page = await open({ vault_status: { value: PROTECTED }, save_data: { error: 'locked: sign in first.' } });
  await page.evaluate(() => put('clients', 'c1', { name: 'X' }).catch(saveError));
  assert.equal(await page.evaluate(() => document.getElementById('lock').hidden), false);
  assert.equal(await toastText(page), '');
  await closePage(page);

  const plain = await open({ save_data: { error: 'Could not write /x: Read-only file system' } });
  await plain.evaluate(() => put('clients', 'c1', { name: 'X' }).catch(saveError));
  assert.equal(await toastText(plain), 'Could not save: Could not write /x: Read-only file system');
  assert.equal(await plain.evaluate(() => document.getElementById('lock').hidden), true);
  await closePage(plain);
});

test('memory mode stores nothing and says so instead of claiming a save', async () => {
  for (const [name, opts, text] of [
    ['no bridge', { bridge: null }, 'Not saved: this page is open outside Ledgerwick, so this change lasts only until it is closed.'],
    ['unreadable data file', { bridge: { answers: { load_data: { value: '{ not json' } } } },
      'Not saved: the data file could not be read, so this change lasts only until the app is closed.'],
  ]) {
    const page = await openPage(browser, server, opts);
    const out = await page.evaluate(async () => {
      const id = await put('clients', '', { name: 'Kept in memory' });
      const t1 = document.getElementById('toast').textContent;
      toast('');
      savedNote('Kept in memory saved.');
      return { id: !!id, t1, t2: document.getElementById('toast').textContent, names: S.clients.map((c) => c.name) };
    });
    assert.equal(out.t1, text, name);
    assert.equal(out.t2, text, name);
    assert.deepEqual(out.names, ['Kept in memory'], name);
    if (opts.bridge) assert.deepEqual(await calls(page, 'save_data'), [], name);
    await closePage(page);
  }
  const real = await open({ save_data: { value: null } });
  assert.equal(await real.evaluate(() => { savedNote('Northwind saved.'); return document.getElementById('toast').textContent; }), 'Northwind saved.');
  await closePage(real);
});

test('issuer look-ups and the scope', async () => {
  const page = await open({ save_data: { value: null } });
  const out = await page.evaluate(() => {
    const r = {};
    S.issuers = [{ id: 'a', name: 'zeta', currency: 'USD' }, { id: 'b', name: 'Alpha', currency: 'GBP' }, { id: 'c', name: 'beta' }];
    S.invoices = [
      { id: 1, issuerId: 'b', clientId: 'k', status: 'issued', date: '2026-01-05', createdAt: '2026-01-05T10:00:00Z' },
      { id: 2, issuerId: 'gone', clientId: 'k', status: 'draft', date: '2026-02-01', createdAt: '2026-02-01T10:00:00Z' },
      { id: 3, issuerId: 'a', clientId: 'k', status: 'paid', date: '2026-01-05', createdAt: '2026-01-06T10:00:00Z' },
      { id: 4, issuerId: 'c', clientId: 'other', status: 'issued', date: '2026-03-01', createdAt: '2026-01-01T10:00:00Z' },
    ];
    r.sorted = sortedIssuers().map((i) => i.name);
    r.multi = multi();
    r.issuerFor = [issuerFor({ issuerId: 'c' }).id, issuerFor({ issuerId: 'nope' }).id];
    setScope('nope');
    r.badScope = [S.scope, localStorage.getItem('ledgerwick.scope')];
    r.allCurrency = scopeCurrency();
    r.defaultAll = defaultIssuer().id;
    r.inScopeAll = inScope(S.invoices).length;
    setScope('b');
    r.scoped = [S.scope, localStorage.getItem('ledgerwick.scope'), scopeCurrency(), defaultIssuer().id, inScope(S.invoices).map((i) => i.id)];
    setScope('c');
    r.noCurrency = scopeCurrency();
    r.last = lastInvoiceFor('k').id;
    r.lastIn = lastInvoiceFor('k', S.invoices.filter((i) => i.issuerId === 'b')).id;
    r.none = lastInvoiceFor('nobody');
    S.scope = 'all';
    S.invoices = [{ id: 9, issuerId: 'gone', createdAt: '2027-01-01' }];
    r.firstByName = defaultIssuer().id;
    S.issuers = [];
    r.empty = [scopeCurrency(), defaultIssuer(), issuerFor({}).name];
    return r;
  });
  assert.deepEqual(out.sorted, ['Alpha', 'beta', 'zeta']);
  assert.equal(out.multi, true);
  assert.deepEqual(out.issuerFor, ['c', 'a']);
  assert.deepEqual(out.badScope, ['all', 'all']);
  assert.equal(out.allCurrency, 'USD');
  assert.equal(out.defaultAll, 'a', 'the issuer of the most recently created invoice whose issuer exists');
  assert.equal(out.inScopeAll, 4);
  assert.deepEqual(out.scoped, ['b', 'b', 'GBP', 'b', [1]]);
  assert.equal(out.noCurrency, 'EUR');
  assert.equal(out.last, 3, 'same date: the later created one; drafts never');
  assert.equal(out.lastIn, 1);
  assert.equal(out.none, null);
  assert.equal(out.firstByName, 'b');
  assert.deepEqual(out.empty, ['EUR', null, '']);
  await closePage(page);
});

test('a remembered scope naming a deleted issuer becomes all at the next load', async () => {
  const page = await openPage(browser, server, { storage: { 'ledgerwick.scope': 'deleted-one' },
    bridge: { answers: { load_data: { value: WORKSPACE } } } });
  assert.deepEqual(await page.evaluate(() => [S.scope, localStorage.getItem('ledgerwick.scope')]), ['all', 'all']);
  await closePage(page);
});

test('a record nobody changed is saved in its stored shape for someone whose rights are checked', async () => {
  // Stored in another shape: no frozen issuer on the issued invoice, an issuer and a client
  // without the keys the page adds when it tidies them.
  const stored = {
    version: 2,
    issuers: [{ id: 'a', name: 'Alpha' }],
    clients: [{ id: 'c1', name: 'Northwind', extra: 'kept' }],
    invoices: [
      { id: 'i1', issuerId: 'a', clientId: 'c1', number: 'A-1', status: 'issued', items: [{ desc: 'Work', qty: 1, rate: 100 }] },
      { id: 'i2', issuerId: 'a', clientId: 'c1', number: 'A-2', status: 'draft', items: [{ desc: 'More', qty: 1, rate: 50 }] },
    ],
    languages: [],
  };
  const saveAs = async (vault) => {
    const page = await openPage(browser, server, { bridge: { answers: { load_data: { value: JSON.stringify(stored) },
      vault_status: { value: vault }, save_data: { value: { changed: ['shared'], kept: [] } }, log_event: { value: null } } } });
    await page.waitForFunction(() => S.loaded);
    const tidied = await page.evaluate(() => JSON.parse(JSON.stringify({ iss: S.issuers[0], inv: S.invoices[0], client: S.clients[0] })));
    await page.evaluate(() => {
      const d = JSON.parse(JSON.stringify(S.invoices[1]));
      d.items[0].rate = 75;
      return put('invoices', 'i2', d);
    });
    const [call] = await calls(page, 'save_data');
    await closePage(page);
    return { sent: JSON.parse(call.json), tidied };
  };
  const { sent, tidied } = await saveAs(PROTECTED);
  assert.notDeepEqual(tidied.inv, stored.invoices[0], 'the page tidies what it loads');
  assert.notDeepEqual(tidied.iss, stored.issuers[0]);
  // Untouched: exactly as stored. Changed: the page's record.
  assert.deepEqual(sent.issuers[0], stored.issuers[0]);
  assert.deepEqual(sent.invoices[0], stored.invoices[0]);
  assert.deepEqual(sent.clients[0], stored.clients[0]);
  assert.equal(sent.invoices[1].items[0].rate, 75);
  assert.notDeepEqual(sent.invoices[1], stored.invoices[1]);

  // An admin, who may change everything, stores the tidied shape once for everyone.
  const admin = { ...PROTECTED, signedIn: { ...PROFILE, role: 'admin', admin: true } };
  const byAdmin = await saveAs(admin);
  assert.deepEqual(byAdmin.sent.issuers[0], byAdmin.tidied.iss);
  assert.deepEqual(byAdmin.sent.invoices[0], byAdmin.tidied.inv);
});

// The body is made record by record, reusing what did not change; it must always be the bytes
// of the whole document's two-space JSON, also after records were changed in place.
test('the saved bytes are the two-space JSON of the whole document, record by record', async () => {
  const page = await open({ save_data: { value: null } });
  const mismatches = await page.evaluate(() => {
    const same = () => new TextDecoder().decode(workspaceBytes()) === workspaceText();
    const failed = [];
    const check = (what) => { if (!same()) failed.push(what); };
    check('as loaded');
    check('again, from the kept texts');
    S.clients[0].name = 'Café “Nord” \u2028 😀 \\ "q"';
    check('a record changed in place');
    S.clients[0].tags = ['a', { deep: [1, 2.5, -0, 1e21, null, true] }, []];
    check('nested values added in place');
    S.clients[1].tags = S.clients[0].tags;
    check('two records sharing a value');
    delete S.clients[0].tags;
    check('a key removed in place');
    S.invoices = [{ id: 'i1', items: [{ desc: 'x\ny', qty: 1, rate: 0.1 }] }, null, 7, 'text', undefined];
    check('entries that are not records');
    S.documents = [, { id: 'd1' }];  // a hole is written as null
    check('a list with a hole');
    S.persons = [{ id: 'p1', skip: undefined, fn() {} }, { toJSON() { return { as: 'json' }; } }];
    check('undefined and function members, toJSON');
    S.languages = [];
    S.issuers = [];
    check('empty lists');
    S.languages = undefined;
    check('a list missing');
    return failed;
  });
  assert.deepEqual(mismatches, []);
  await closePage(page);
});
