// Issuers, clients and invoices through the page's screens, against a scripted bridge that
// keeps what save_data was sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const Y = new Date().getFullYear();
const pad = (n) => String(n).padStart(2, '0');
const TODAY = (() => { const d = new Date(); return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; })();

// A workspace text as load_data answers it.
function workspace(over = {}) {
  return JSON.stringify({ version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [], ...over }, null, 2);
}

function withData(over) {
  return { bridge: { answers: answers({ load_data: { value: workspace(over) }, save_data: { value: null }, show_data_folder: { value: null } }) } };
}

// The workspace of the last save, parsed.
async function lastSave(page) {
  const calls = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').map((c) => c.args));
  assert.ok(calls.length, 'something was saved');
  const last = calls[calls.length - 1];
  assert.deepEqual(Object.keys(last).sort(), ['day', 'json']);
  return JSON.parse(last.json);
}
const saves = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').length);
const toastText = (page) => page.locator('#toast').textContent();
async function toastIs(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 3000 })
    .catch(async () => assert.equal(await toastText(page), text));
}
const state = (page, fn, arg) => page.evaluate(fn, arg);

const ALPHA = { id: 'a', name: 'Alpha Studio', numberFormat: '{n}-{yyyy}', termsDays: 14, currency: 'EUR', template: { id: 'builtin:modern', accent: '#2F8DE4', mark: false } };
const BETA = { id: 'b', name: 'Beta Works', numberFormat: 'B-{n}', termsDays: 30, currency: 'USD', taxRate: 20, template: { id: 'builtin:classic', accent: '#0F766E', mark: false } };
const NORTHWIND = { id: 'c1', name: 'Northwind', email: 'ap@northwind.test', street: '1 Harbour Road', city: 'Skopje', postalCode: '1000', country: 'MK' };

test('an issuer and a client made in the screens, then an invoice made, saved, reopened, paid, duplicated and deleted', async () => {
  let page = await openPage(browser, server, withData({}));
  assert.match(await page.locator('#app').textContent(), /Add who the invoices are from/);

  // The issuer.
  await page.click('#app [data-act="issuer-new"]');
  assert.equal(await state(page, () => S.view), 'issuer');
  await page.click('#app [data-act="issuer-save"]');
  assert.equal(await page.locator('#iss-msg').textContent(), 'Add the issuer name.');
  assert.equal(await saves(page), 0);
  await page.fill('[data-co="name"]', '  Alpha Studio ');
  await page.click('[data-act="itab"][data-v="defaults"]');
  await page.fill('[data-co="numberFormat"]', 'INV-');
  assert.equal(await page.locator('#iss-next').textContent(), 'INV-', 'the next number follows the typed format');
  await page.click('#app [data-act="issuer-save"]');
  assert.equal(await page.locator('#iss-msg').textContent(), 'The number format needs {n} for the running number.');
  await page.fill('[data-co="numberFormat"]', '');
  await page.fill('[data-co="termsDays"]', '14,6');
  await page.click('#app [data-act="issuer-save"]');
  await toastIs(page, 'Alpha Studio saved.');
  let ws = await lastSave(page);
  assert.equal(ws.issuers.length, 1);
  assert.equal(ws.issuers[0].name, 'Alpha Studio');
  assert.equal(ws.issuers[0].numberFormat, '{n}-{yyyy}');
  assert.equal(ws.issuers[0].termsDays, 15);
  assert.equal(ws.issuers[0].template.accent, '#2F8DE4', 'the first issuer takes the first accent');
  assert.equal(await state(page, () => S.idirty), false);

  // The client.
  await page.click('#nav a[data-sec="clients"]');
  await page.click('#app [data-act="client-new"]');
  assert.equal(await page.locator('#dlg h2').first().textContent(), 'New client');
  await page.fill('[data-cf="name"]', ' Northwind ');
  await page.fill('[data-cf="email"]', 'ap@northwind.test');
  await page.click('[data-act="cid-add"]');
  await page.fill('[data-cf="ids.0.label"]', 'EORI');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Northwind saved.');
  ws = await lastSave(page);
  assert.equal(ws.clients.length, 1);
  assert.equal(ws.clients[0].name, 'Northwind');
  assert.deepEqual(ws.clients[0].ids, [], 'an identifier without a value is not kept');
  const clientId = ws.clients[0].id;
  assert.ok(clientId);
  assert.match(await page.locator('#app table').textContent(), /Northwind/);

  // The invoice.
  await page.click('#new-invoice');
  assert.equal(await state(page, () => S.view), 'edit');
  assert.equal(await page.inputValue('[data-f="number"]'), `1-${Y}`);
  assert.equal(await page.inputValue('[data-f="date"]'), TODAY);
  await page.click('[data-act="save"]');
  assert.equal(await page.locator('#inv-msg').textContent(), 'Choose a client, or add one with + New client.');
  await page.selectOption('[data-f="clientId"]', clientId);
  assert.match(await page.locator('.party-card').textContent(), /Northwind/);
  await page.click('[data-act="save"]');
  assert.equal(await page.locator('#inv-msg').textContent(), 'Add at least one item with a description.');
  await page.fill('[data-k="desc"][data-i="0"]', 'Consulting');
  await page.fill('[data-k="qty"][data-i="0"]', '2');
  await page.fill('[data-k="rate"][data-i="0"]', '1 250,5');
  assert.equal(await page.locator('#inv-total').textContent(), '\u20ac 2 501.00');
  await page.click('[data-act="item-add"]');
  assert.equal(await state(page, () => document.activeElement.dataset.i), '1', 'the new line is focused');
  await page.click('[data-act="save"]');
  await toastIs(page, `Invoice 1-${Y} saved.`);
  ws = await lastSave(page);
  assert.equal(ws.invoices.length, 1);
  let inv = ws.invoices[0];
  assert.deepEqual(Object.keys(inv), ['issuerId', 'issuer', 'sentOn', 'number', 'clientId', 'client', 'date', 'due', 'currency', 'items',
    'taxRate', 'notes', 'status', 'paidOn', 'createdAt', 'updatedAt', 'subtotal', 'tax', 'total', 'id']);
  assert.equal(inv.number, `1-${Y}`);
  assert.equal(inv.client.name, 'Northwind');
  assert.equal(inv.issuer.name, 'Alpha Studio');
  assert.deepEqual(inv.items, [{ desc: 'Consulting', qty: 2, rate: 1250.5, amount: 2501 }], 'the blank line is not saved');
  assert.equal(inv.total, 2501);
  assert.equal(await page.locator('#app h1').textContent(), `Invoice 1-${Y}`);
  assert.equal(await state(page, () => S.dirty), false);
  await closePage(page);

  // Reopened after a restart: listed with its total, and shown again in the editor.
  page = await openPage(browser, server, withData(ws));
  const row = page.locator('tr[data-act="open"]');
  assert.equal(await row.count(), 1);
  assert.match(await row.textContent(), /€ 2 501\.00/);
  assert.match(await row.textContent(), /Issued/);
  assert.match(await page.locator('.tiles').textContent(), new RegExp(`Invoiced in ${Y}€ 2 501\\.001 invoice`));

  // Mark paid from the list, which does not open the invoice.
  await page.click('[data-act="paid"]');
  await toastIs(page, `Invoice 1-${Y} marked as paid.`);
  assert.equal(await state(page, () => S.view), 'invoices');
  ws = await lastSave(page);
  assert.equal(ws.invoices[0].status, 'paid');
  assert.equal(ws.invoices[0].paidOn, TODAY);
  assert.match(await page.locator('tr[data-act="open"]').textContent(), /Paid/);

  await page.click('tr[data-act="open"]');
  assert.equal(await state(page, () => S.view), 'edit');
  assert.equal(await page.inputValue('[data-k="desc"][data-i="0"]'), 'Consulting');
  assert.equal(await page.inputValue('[data-f="status"]'), 'paid');

  // Duplicate into a new tab.
  await page.click('[data-act="dup"]');
  await toastIs(page, 'Copied into a new tab. Review and save.');
  const dup = await state(page, () => ({ id: S.draft.id, number: S.draft.number, items: S.draft.items, dirty: S.dirty, tabs: S.tabs.length, client: S.draft.client.name }));
  assert.deepEqual(dup, { id: null, number: `2-${Y}`, items: [{ desc: 'Consulting', qty: 2, rate: 1250.5 }], dirty: true, tabs: 2, client: 'Northwind' });
  await page.click('[data-act="save"]');
  await toastIs(page, `Invoice 2-${Y} saved.`);
  ws = await lastSave(page);
  assert.deepEqual(ws.invoices.map((i) => [i.number, i.status]), [[`1-${Y}`, 'paid'], [`2-${Y}`, 'issued']]);

  // Delete the copy from its editor.
  await page.click('[data-act="del"]');
  assert.match(await page.locator('#dlg').textContent(), new RegExp(`Delete invoice 2-${Y}\\?This removes it from your records for good\\.`));
  await page.click('[data-ask="ok"]');
  await toastIs(page, 'Invoice deleted.');
  ws = await lastSave(page);
  assert.deepEqual(ws.invoices.map((i) => i.number), [`1-${Y}`]);
  assert.equal(await state(page, () => S.tabs.length), 1, 'its tab closed');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('two new invoices in two tabs hold different numbers; an untouched one is replaced', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA], clients: [NORTHWIND],
    invoices: [{ id: 'i1', issuerId: 'a', number: `4-${Y}`, date: `${Y}-01-05`, clientId: 'c1', client: { name: 'Northwind' }, items: [], status: 'issued', total: 10 }],
  }));
  await page.click('#new-invoice');
  assert.equal(await page.inputValue('[data-f="number"]'), `5-${Y}`);
  await page.click('#new-invoice');
  assert.equal(await state(page, () => S.tabs.length), 1, 'an untouched new invoice makes way');
  await page.fill('[data-k="desc"][data-i="0"]', 'Work');
  await page.click('#new-invoice');
  const tabs = await state(page, () => S.tabs.length);
  assert.equal(tabs, 2);
  assert.equal(await page.inputValue('[data-f="number"]'), `6-${Y}`);
  const numbers = await state(page, () => [S.draft.number, ...S.tabs.filter((t) => t.park).map((t) => t.park.draft.number)]);
  assert.equal(new Set(numbers).size, 2, numbers.join(', '));
  await closePage(page);
});

test('moving a new invoice into next year renumbers it; a typed number stays', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA], clients: [NORTHWIND],
    invoices: [{ id: 'i1', issuerId: 'a', number: `7-${Y}`, date: `${Y}-01-05`, clientId: 'c1', client: { name: 'Northwind' }, items: [], status: 'issued' }],
  }));
  await page.click('#new-invoice');
  assert.equal(await page.inputValue('[data-f="number"]'), `8-${Y}`);
  await page.fill('[data-f="date"]', `${Y + 1}-01-05`);
  assert.equal(await page.inputValue('[data-f="number"]'), `1-${Y + 1}`);
  assert.equal(await page.inputValue('[data-f="due"]'), `${Y + 1}-01-19`);
  await page.fill('[data-f="number"]', 'X-1');
  await page.fill('[data-f="date"]', `${Y}-06-01`);
  assert.equal(await page.inputValue('[data-f="number"]'), 'X-1');
  assert.equal(await page.inputValue('[data-f="due"]'), `${Y}-06-15`);
  await closePage(page);
});

test('changing the issuer of a saved invoice drops its frozen details and keeps its number', async () => {
  const old = { ...ALPHA, name: 'Alpha (old name)' };
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA, BETA], clients: [NORTHWIND],
    invoices: [{ id: 'i1', issuerId: 'a', issuer: old, number: `3-${Y}`, date: `${Y}-02-01`, due: `${Y}-02-15`, clientId: 'c1', client: NORTHWIND,
      items: [{ desc: 'Design', qty: 1, rate: 100, amount: 100 }], taxRate: 0, currency: 'EUR', status: 'issued', total: 100, createdAt: '2026-02-01T00:00:00.000Z' }],
  }));
  await page.click('tr[data-act="open"]');
  assert.match(await page.locator('#app').textContent(), /This invoice keeps the details and design Alpha Studio had when it was saved\. They have changed since\./);
  await page.selectOption('[data-f="issuerId"]', 'b');
  const d = await state(page, () => ({ snap: S.draft.issuerSnap, number: S.draft.number, currency: S.draft.currency, dirty: S.dirty }));
  assert.deepEqual(d, { snap: null, number: `3-${Y}`, currency: 'EUR', dirty: true });
  assert.doesNotMatch(await page.locator('#app').textContent(), /keeps the details and design/);
  await page.click('[data-act="save"]');
  await toastIs(page, `Invoice 3-${Y} saved.`);
  const ws = await lastSave(page);
  assert.equal(ws.invoices[0].issuerId, 'b');
  assert.equal(ws.invoices[0].issuer.name, 'Beta Works', 'the next save freezes the new issuer');
  assert.equal(ws.invoices[0].createdAt, '2026-02-01T00:00:00.000Z');
  await closePage(page);
});

test('"Use current details" takes the issuer and client as they are now', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA], clients: [NORTHWIND],
    invoices: [{ id: 'i1', issuerId: 'a', issuer: { ...ALPHA, name: 'Old' }, number: '1', date: `${Y}-02-01`, due: `${Y}-02-15`, clientId: 'c1',
      client: { ...NORTHWIND, name: 'Northwind (old)' }, items: [{ desc: 'x', qty: 1, rate: 1 }], status: 'issued' }],
  }));
  await page.click('tr[data-act="open"]');
  assert.match(await page.locator('#app').textContent(), /This invoice keeps the client details from when it was saved\. Northwind's details have changed since\./);
  await page.click('[data-act="client-refresh"]');
  await toastIs(page, 'Using the current client details. Save to keep them on this invoice.');
  await page.click('[data-act="issuer-refresh"]');
  await toastIs(page, 'Using the current details. Save to keep them on this invoice.');
  assert.deepEqual(await state(page, () => [S.draft.issuerSnap, S.draft.client.name, S.dirty]), [null, 'Northwind', true]);
  await closePage(page);
});

test('a deleted client stays on its invoices and shows as no longer among the clients', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA], clients: [NORTHWIND, { id: 'c2', name: 'Contoso' }],
    invoices: [{ id: 'i1', issuerId: 'a', number: `1-${Y}`, date: `${Y}-02-01`, due: `${Y}-02-15`, clientId: 'c1', client: NORTHWIND,
      items: [{ desc: 'x', qty: 1, rate: 5, amount: 5 }], status: 'issued', currency: 'EUR', total: 5 }],
  }));
  await page.click('#nav a[data-sec="clients"]');
  const rowText = await page.locator('#app tbody tr').first().textContent();
  assert.match(rowText, /Contoso/, 'sorted by name');
  await page.click('[data-act="client-del"][data-id="c1"]');
  assert.match(await page.locator('#dlg').textContent(), /Delete Northwind\?Invoices already issued to this client are kept\./);
  await page.click('[data-ask="ok"]');
  await toastIs(page, 'Client deleted.');
  const ws = await lastSave(page);
  assert.deepEqual(ws.clients.map((c) => c.id), ['c2']);
  assert.equal(ws.invoices[0].client.name, 'Northwind', 'the invoice keeps its frozen client');
  await page.click('#nav a[data-sec="invoices"]');
  await page.click('tr[data-act="open"]');
  const sel = await page.locator('[data-f="clientId"] option:checked').textContent();
  assert.equal(sel, 'Northwind (no longer in clients)');
  assert.match(await page.locator('.party-card').textContent(), /Northwind1 Harbour Road1000 SkopjeMK/);
  assert.equal(await page.locator('[data-act="client-edit-draft"]').count(), 0, 'no Edit client for a deleted one');
  await closePage(page);
});

test('the invoice list: tiles, filters, search and order', async () => {
  const inv = (id, number, date, over = {}) => ({ id, issuerId: 'a', number, date, due: date, clientId: 'c1', client: { name: 'Northwind' }, items: [], currency: 'EUR', total: 100, status: 'issued', ...over });
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA, BETA], clients: [NORTHWIND],
    invoices: [
      inv('i1', `9-${Y}`, `${Y}-01-02`, { due: '2000-01-01' }),
      inv('i2', `10-${Y}`, `${Y}-01-02`, { due: '2999-01-01', client: { name: 'Contoso' } }),
      inv('i3', 'B-1', `${Y}-01-01`, { issuerId: 'b', currency: 'USD', total: 40, status: 'paid', paidOn: `${Y}-01-03`, due: '' }),
      inv('i4', `11-${Y}`, `${Y}-01-03`, { status: 'draft', total: 999 }),
      inv('i5', `1-${Y - 1}`, `${Y - 1}-12-20`, { status: 'paid', paidOn: `${Y}-01-04`, total: 7 }),
    ],
  }));
  const numbers = () => page.locator('tr[data-act="open"] td.num').allTextContents();
  assert.deepEqual(await numbers(), [`11-${Y}`, `10-${Y}`, `9-${Y}`, 'B-1', `1-${Y - 1}`]);
  const tiles = await page.locator('.tile').allTextContents();
  assert.deepEqual(tiles, [
    `Invoiced in ${Y}€ 200.00 + $ 40.003 invoices`,
    'Outstanding€ 200.002 awaiting payment',
    'Overdue€ 100.001 past the due date',
    `Paid in ${Y}$ 40.00 + € 7.002 settled`,
  ]);
  assert.equal(await page.locator('.tile.crit').count(), 1);
  assert.match(await page.locator('thead').textContent(), /From/, 'several issuers, scope all: the issuer column');
  await page.click('[data-act="filter"][data-v="overdue"]');
  assert.deepEqual(await numbers(), [`9-${Y}`]);
  await page.click('[data-act="filter"][data-v="all"]');
  await page.fill('#search', 'beta');
  assert.deepEqual(await numbers(), ['B-1'], 'the issuer name is searched while its column shows');
  assert.equal(await state(page, () => document.activeElement.id), 'search', 'the search field keeps the focus');
  await page.fill('#search', 'zzz');
  assert.match(await page.locator('#app').textContent(), /No invoices match this filter\./);
  await page.fill('#search', '');
  await page.selectOption('#scope', 'b');
  assert.deepEqual(await numbers(), ['B-1']);
  assert.match(await page.locator('#app h1 + .head-hint, #app .head-hint').first().textContent(), /from Beta Works/);
  assert.doesNotMatch(await page.locator('thead').textContent(), /From/);
  await closePage(page);
});

test('issuers: accents in turn, adoption of old invoices, the delete refusal and deletion', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA, BETA], persons: [{ id: 'p1', issuerId: 'a', name: 'Ann' }],
    invoices: [1, 2, 3].map((n) => ({ id: `i${n}`, issuerId: 'a', number: `${n}-${Y}`, date: `${Y}-01-0${n}`, client: { name: 'N' }, items: [] })),
  }));
  await page.click('#nav a[data-sec="issuers"]');
  const cards = await page.locator('.icard').allTextContents();
  assert.match(cards[0], /Alpha Studio/);
  assert.match(cards[0], new RegExp(`3 invoices · next No\\. 4-${Y}`));
  await page.click('.icard:has-text("Alpha Studio") [data-act="issuer-del"]');
  await toastIs(page, 'Alpha Studio has 3 invoices, 1 person in People, so it is kept to keep those records complete.');
  assert.equal(await saves(page), 0);
  await page.click('#app [data-act="issuer-new"]');
  assert.equal(await state(page, () => S.idraft.template.accent), '#6D28D9', 'the third issuer starts with the third accent');
  await page.click('[data-act="itab"][data-v="design"]');
  assert.equal(await page.locator('.swatch[aria-pressed="true"]').getAttribute('data-v'), '#6D28D9');
  await page.click('[data-act="tpl-accent"][data-v="#BE123C"]');
  assert.equal(await state(page, () => [S.idraft.template.accent, S.idirty]).then((v) => v.join()), '#BE123C,true');
  await page.click('#nav a[data-sec="issuers"]');
  await page.click('.icard:has-text("Beta Works") [data-act="issuer-del"]');
  assert.match(await page.locator('#dlg').textContent(), /Delete Beta Works\?Its details and invoice design are removed\. Clients are kept\./);
  await page.click('[data-ask="ok"]');
  await toastIs(page, 'Issuer deleted.');
  const ws = await lastSave(page);
  assert.deepEqual(ws.issuers.map((i) => i.id), ['a']);
  await closePage(page);

  // The first issuer saved over data of the old form takes its invoices.
  const old = await openPage(browser, server, withData({ invoices: [{ id: 'o1', number: '1', date: `${Y}-01-01`, client: { name: 'N' }, items: [] }] }));
  await old.evaluate(() => { S.invoices[0].issuerId = ''; });
  await old.click('#app [data-act="issuer-new"]');
  await old.fill('[data-co="name"]', 'Solo');
  await old.click('#app [data-act="issuer-save"]');
  await toastIs(old, 'Solo saved.');
  const after = await lastSave(old);
  assert.equal(after.invoices[0].issuerId, after.issuers[0].id);
  await closePage(old);
});

test('a client added from the editor is taken; a save running ignores a second click; a failed save keeps the changes', async () => {
  const page = await openPage(browser, server, withData({ issuers: [ALPHA], clients: [NORTHWIND] }));
  await page.click('#new-invoice');
  assert.equal(await page.inputValue('[data-f="clientId"]'), '', 'no earlier invoice: no client yet');
  await page.selectOption('[data-f="clientId"]', '__new');
  assert.equal(await page.locator('#dlg h2').first().textContent(), 'New client');
  assert.equal(await page.inputValue('[data-f="clientId"]'), '', 'the select keeps the old choice meanwhile');
  await page.fill('[data-cf="name"]', 'Fabrikam');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Fabrikam saved.');
  const d = await state(page, () => ({ id: S.draft.clientId, name: S.draft.client.name, dirty: S.dirty, known: S.clients.map((c) => c.name) }));
  assert.equal(d.name, 'Fabrikam');
  assert.ok(d.id);
  assert.equal(d.dirty, true);
  assert.deepEqual(d.known, ['Northwind', 'Fabrikam']);
  assert.match(await page.locator('[data-f="clientId"] option:checked').textContent(), /Fabrikam/);

  await page.fill('[data-k="desc"][data-i="0"]', 'Audit');
  const before = await saves(page);
  await page.evaluate(() => { window.__fake.cfg.answers.save_data = { hold: true }; });
  await page.click('[data-act="save"]');
  await page.click('[data-act="save"]');
  assert.equal(await saves(page), before + 1, 'the second click does nothing while the first save runs');
  await page.evaluate(() => window.__fake.settle(window.__fake.held.length - 1, false, 'Could not write /x/invoices.json: No space left on device'));
  await toastIs(page, 'Could not save: Could not write /x/invoices.json: No space left on device');
  const kept = await state(page, () => [S.dirty, S.draft.id, S.busy, S.invoices.map((i) => i.id)]);
  assert.deepEqual([kept[0], kept[2]], [true, false], 'the draft stays changed');
  assert.ok(kept[1], 'the draft takes the id of the invoice memory kept');
  assert.deepEqual(kept[3], [kept[1]], 'memory keeps the new invoice once');
  await page.evaluate(() => { window.__fake.cfg.answers.save_data = { value: null }; });
  await page.click('[data-act="save"]');
  await toastIs(page, `Invoice 1-${Y} saved.`);
  const ws = await lastSave(page);
  assert.deepEqual(ws.invoices.map((i) => [i.number, i.client.name]), [[`1-${Y}`, 'Fabrikam']], 'the retry saves once');
  await closePage(page);
});

test('a failed save of a new client or issuer keeps it: the next save stores it once, saving it again replaces it', async () => {
  const page = await openPage(browser, server, withData({ issuers: [ALPHA], clients: [NORTHWIND] }));
  const failing = () => page.evaluate(() => { window.__fake.cfg.answers.save_data = { error: 'Could not write /x/invoices.json: No space left on device' }; });
  const working = () => page.evaluate(() => { window.__fake.cfg.answers.save_data = { value: null }; });
  await page.click('#nav a[data-sec="clients"]');
  await failing();
  await page.click('#app [data-act="client-new"]');
  await page.fill('[data-cf="name"]', 'Fabrikam');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Could not save: Could not write /x/invoices.json: No space left on device');
  await working();
  await page.click('#app [data-act="client-new"]');
  await page.fill('[data-cf="name"]', 'Tailspin');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Tailspin saved.');
  let ws = await lastSave(page);
  assert.deepEqual(ws.clients.map((c) => c.name), ['Northwind', 'Fabrikam', 'Tailspin']);

  // The issuer editor: the failed new issuer's draft takes the kept record's id, so the retry replaces it.
  await page.click('#nav a[data-sec="issuers"]');
  await page.click('#app [data-act="issuer-new"]');
  await page.fill('[data-co="name"]', 'Gamma');
  await failing();
  await page.click('#app [data-act="issuer-save"]');
  await toastIs(page, 'Could not save: Could not write /x/invoices.json: No space left on device');
  await working();
  await page.fill('[data-co="name"]', 'Gamma Works');
  await page.click('#app [data-act="issuer-save"]');
  await toastIs(page, 'Gamma Works saved.');
  ws = await lastSave(page);
  assert.deepEqual(ws.issuers.map((i) => i.name), ['Alpha Studio', 'Gamma Works']);
  assert.deepEqual(ws.clients.map((c) => c.name), ['Northwind', 'Fabrikam', 'Tailspin']);
  assert.deepEqual(await state(page, () => [S.idirty, S.issuers.length]), [false, 2]);
  await closePage(page);
});

test('item fields show what was typed at every window size; the editor\'s buttons stay on one row', async () => {
  const inv = { id: 'i1', issuerId: 'a', number: '1-2026', date: '2026-02-01', status: 'issued', client: { name: 'Northwind' },
    items: [{ desc: 'Website design', qty: 1, rate: 1 }] };
  for (const [width, height] of [[820, 600], [1100, 800], [1320, 900], [1600, 900]]) {
    const page = await openPage(browser, server, { width, height, ...withData({ issuers: [ALPHA], clients: [NORTHWIND], invoices: [inv] }) });
    await page.evaluate(() => openInvoice('i1'));
    for (const k of ['qty', 'rate']) await page.fill(`[data-k="${k}"][data-i="0"]`, '3200.50');
    const fields = await page.evaluate(() => ['desc', 'qty', 'rate'].map((k) => {
      const el = document.querySelector(`[data-k="${k}"][data-i="0"]`);
      return [k, el.scrollWidth <= el.clientWidth];
    }));
    assert.deepEqual(fields, [['desc', true], ['qty', true], ['rate', true]], `${width} × ${height}`);
    const amount = await page.evaluate(() => { const c = document.querySelector('[data-amount="0"]'); return [c.textContent, c.scrollWidth <= c.clientWidth]; });
    assert.match(amount[0], /^\u20ac\s?10\D243\D200\.25$/, `${width}: the amount`);
    assert.ok(amount[1], `${width}: the amount shows whole`);
    const rows = await page.evaluate(() => [...document.querySelectorAll('.form-actions .btn')].map((b) => Math.round(b.getBoundingClientRect().top)));
    assert.equal(rows.length, 3, `${width}: Save changes, Download PDF and Send by email`);
    assert.equal(new Set(rows).size, 1, `${width}: the buttons wrap (${rows})`);
    await closePage(page);
  }
});

test('the issuer editor previews the next invoice and draws each design; the issuers page draws each issuer\'s design', async () => {
  const page = await openPage(browser, server, withData({
    issuers: [ALPHA, BETA], clients: [NORTHWIND],
    invoices: [{ id: 'i1', issuerId: 'a', number: `1-${Y}`, date: `${Y}-01-05`, status: 'paid', paidOn: `${Y}-01-20`,
      client: { name: 'Northwind Trading' }, items: [{ desc: 'Quarterly audit', qty: 2, rate: 300 }] }],
  }));
  // The drawn pages' text, without white space (each word is a run of its own).
  const svgText = (sel) => page.locator(`${sel} svg.paper`).allTextContents().then((t) => t.join('').replace(/\s+/g, ''));
  const captionOf = () => page.locator('#iss-pv-cap').textContent();

  // The issuers page: one drawn first page per issuer, which opens its editor.
  await page.click('#nav a[data-sec="issuers"]');
  await page.waitForFunction(() => [...document.querySelectorAll('.ithumb')].every((t) => t.querySelectorAll('svg.paper').length === 1));
  assert.equal(await page.locator('.ithumb').count(), 2);
  assert.match(await svgText('.icard:has-text("Alpha Studio") .ithumb'), /Quarterlyaudit/, 'Alpha is drawn with its latest invoice');
  assert.match(await svgText('.icard:has-text("Beta Works") .ithumb'), /Consultinganddevelopment/, 'Beta has none: made-up data');

  // An issuer with invoices: its latest client and items, the next number as the format is typed.
  await page.click('.icard:has-text("Alpha Studio") .ithumb');
  assert.equal(await page.evaluate(() => [S.view, S.idraft.id]).then((v) => v.join()), 'issuer,a');
  await page.waitForFunction(() => document.querySelectorAll('#iss-pv svg.paper').length > 0);
  assert.equal(await captionOf(), "Preview of the next invoice, with this issuer's latest client and items. The number follows the format above as you type.");
  assert.match(await svgText('#iss-pv'), /NorthwindTrading.*Quarterlyaudit/);
  assert.match(await svgText('#iss-pv'), new RegExp(`2-${Y}`));
  await page.click('[data-act="itab"][data-v="defaults"]');
  await page.fill('[data-co="numberFormat"]', 'AS/{n}');
  await page.waitForFunction(() => document.querySelector('#iss-pv svg.paper')?.textContent.includes('AS/1'));

  // The design tab: one thumbnail per built-in design, each drawn with that design.
  await page.click('[data-act="itab"][data-v="design"]');
  const builtins = await page.evaluate(() => S.templates.filter((t) => t.builtin && !InvoiceEngine.isDocTpl(t)).length);
  assert.ok(builtins >= 10, `${builtins} built-in designs`);
  await page.waitForFunction((n) => document.querySelectorAll('.tpl-choice .tpl-thumb svg.paper').length === n, builtins);
  assert.equal(await page.locator('.tpl-choice').count(), builtins);
  assert.equal(await page.locator('.tpl-choice .tpl-thumb').count(), builtins);

  // A new issuer: sample data.
  await page.click('#nav a[data-sec="issuers"]');
  await page.click('#app [data-act="issuer-new"]');
  await page.waitForFunction(() => document.querySelectorAll('#iss-pv svg.paper').length > 0);
  assert.equal(await captionOf(), 'Preview of the next invoice, with sample data. The number follows the format above as you type.');
  assert.match(await svgText('#iss-pv'), /ClientCompanyLtd/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('outside the app the editors say that nothing is kept', async () => {
  const page = await openPage(browser, server, { bridge: null });
  await page.evaluate(() => { S.issuers.push(InvoiceEngine.normIssuer({ id: 'a', name: 'Alpha' })); render(); });
  await page.click('#new-invoice');
  assert.match(await page.locator('#app').textContent(), /Changes cannot be saved right now, so this invoice will be lost when you close the app\./);
  await page.click('#nav a[data-sec="issuers"]');
  await page.click('[data-act="issuer-edit"] >> nth=0');
  assert.match(await page.locator('#app').textContent(), /Changes cannot be saved right now, so this issuer will be lost when you close the app\./);
  await page.fill('[data-co="name"]', 'Alpha Two');
  await page.click('#app [data-act="issuer-save"]');
  assert.doesNotMatch(await toastText(page), /saved\./, 'no claim that anything was saved');
  await closePage(page);
});

test('an editor without the right to change issued invoices can save drafts but not change an issued one', async () => {
  const editor = { id: 'p-000000000002', name: 'Eve', role: 'editor', admin: false, canWrite: true, allIssuers: true,
    issuers: ['a'], mustChange: false, rights: {} };
  const inv = (id, number, status) => ({ id, issuerId: 'a', number, status, date: `${Y}-02-01`, due: `${Y}-02-15`, clientId: 'c1',
    client: { name: 'Northwind' }, items: [{ desc: 'x', qty: 1, rate: 1, amount: 1 }], currency: 'EUR', total: 1 });
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: editor } },
    load_data: { value: workspace({ issuers: [ALPHA], clients: [NORTHWIND], invoices: [inv('i1', '1', 'issued'), inv('i2', '2', 'draft')] }) },
    save_data: { value: null }, log_event: { value: null },
  }) } });
  await page.click('tr[data-act="open"][data-id="i1"]');
  // The form of an issued invoice is closed to them; a change made anyway is still not saved.
  assert.equal(await state(page, () => document.querySelector('[data-f="notes"]').disabled), true);
  await page.evaluate(() => { S.draft.notes = 'changed'; S.dirty = true; });
  await page.click('[data-act="save"]');
  await toastIs(page, "You don't have the right to do that (change issued and paid invoices and final documents). An admin can give it to you.");
  assert.equal(await saves(page), 0);
  await page.click('#nav a[data-sec="invoices"]');
  await page.click('tr[data-act="open"][data-id="i2"]');
  await page.fill('[data-f="notes"]', 'fine');
  await page.click('[data-act="save"]');
  await toastIs(page, 'Invoice 2 saved.');
  await closePage(page);
});

test('a new invoice without any issuer opens a new issuer instead', async () => {
  const page = await openPage(browser, server, withData({}));
  await page.click('#new-invoice');
  await toastIs(page, 'First add who the invoice is from.');
  assert.equal(await state(page, () => S.view), 'issuer');
  await closePage(page);
});
