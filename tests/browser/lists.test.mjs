// The record lists of a firm with a few years of invoices: a long list draws only the rows near
// the view, and still shows the right rows, in the right order, wherever it is scrolled, searched
// or filtered; amounts and dates stay on one line and the tables fit their cards in a narrow window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';
import { workspace, clientName } from './lists_fixture.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

function withData(ws, size = {}) {
  return { ...size, bridge: { answers: answers({ load_data: { value: JSON.stringify(ws) }, save_data: { value: null } }) } };
}

// Two frames: a scroll's window move runs in the first.
const frames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

// What a list shows: the ids of its drawn rows in order, the heights of its spacers, and the id
// of the row under the middle of the window (null when a spacer or nothing is there).
function shown(page, body = '#app table.list tbody') {
  return page.evaluate((sel) => {
    const tb = document.querySelector(sel);
    const rows = Array.from(tb.rows);
    const drawn = rows.filter((r) => !r.classList.contains('win-pad'));
    const ids = drawn.map((r) => r.dataset.id || r.querySelector('[data-id]')?.dataset.id);
    const pads = rows.filter((r) => r.classList.contains('win-pad')).map((r) => Math.round(r.getBoundingClientRect().height));
    const hit = document.elementFromPoint(window.innerWidth - 400, window.innerHeight / 2);
    const tr = hit && hit.closest('tbody tr');
    const middle = tr && !tr.classList.contains('win-pad') ? (tr.dataset.id || tr.querySelector('[data-id]')?.dataset.id) : null;
    return { ids, pads, middle, height: document.documentElement.scrollHeight };
  }, body);
}

// The ids a whole list holds in its order, as the page's engine sorts and filters them.
const invoiceOrder = (page) => page.evaluate(() => IE.invoiceRows(S.invoices, { filter: S.filter, q: S.q,
  issuerName: (inv) => partyName(issuerOf(inv.issuerId)) }).map((inv) => inv.id));

// The drawn rows are one unbroken run of the whole list, and the row in the middle of the
// window is among them.
function assertSlice(view, order, what) {
  const from = order.indexOf(view.ids[0]);
  assert.ok(from >= 0, `${what}: the first drawn row belongs to the list`);
  assert.deepEqual(view.ids, order.slice(from, from + view.ids.length), `${what}: the drawn rows follow the list's order`);
  assert.ok(view.ids.length < 200, `${what}: ${view.ids.length} rows drawn, not the whole list`);
  return from;
}

test('a long invoice list draws a window of rows that follows the scroll, the search and the filter', async () => {
  const ws = workspace({ invoices: 2000, clients: 120 });
  const page = await openPage(browser, server, withData(ws));
  const order = await invoiceOrder(page);
  assert.equal(order.length, 2000);

  let view = await shown(page);
  assert.equal(assertSlice(view, order, 'at the top'), 0, 'the newest invoices come first');
  assert.equal(view.pads[0], 0);
  const rowH = (view.height - 400) / 2000;
  assert.ok(view.pads[1] > 1500 * rowH * 0.8, 'the bottom spacer stands for the rows not drawn');

  // Far down, at the end, and back at the top: the rows in view are there, in order, and the
  // page keeps its height.
  for (const [where, at] of [['the middle', 0.5], ['a third', 0.33], ['nine tenths', 0.9], ['a twentieth', 0.05],
    ['the end', 1], ['two thirds', 0.66], ['the top', 0]]) {
    await page.evaluate((f) => window.scrollTo(0, f * document.documentElement.scrollHeight), at);
    await frames(page);
    view = await shown(page);
    const from = assertSlice(view, order, where);
    if (at === 1) assert.equal(view.ids[view.ids.length - 1], order[order.length - 1], 'the oldest invoice is drawn at the end');
    if (at === 0) assert.equal(from, 0);
    if (at > 0 && at < 1) assert.ok(view.middle, `${where}: a drawn row stands in the middle of the window`);
    if (at > 0 && at < 1) assert.ok(from > 0, `${where}: the rows above are not drawn`);
  }

  // Scrolled down, a search keeps its rows in order, and clearing it brings the whole list back.
  await page.evaluate(() => window.scrollTo(0, 20000));
  await frames(page);
  await page.evaluate(() => { window.__field = document.getElementById('search'); });
  await page.fill('#search', 'client 04');
  await frames(page);
  assert.ok(await page.evaluate(() => document.getElementById('search') === window.__field), 'the search field is kept, not drawn again');
  const found = await invoiceOrder(page);
  assert.ok(found.length > 50 && found.length < 2000);
  assert.ok(found.every((id) => /^Client 04\d/.test(ws.invoices.find((i) => i.id === id).client.name)));
  view = await shown(page);
  assertSlice(view, found, 'searched');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search', 'the search field keeps the focus');
  await page.fill('#search', '');
  await frames(page);
  assertSlice(await shown(page), order, 'the search cleared');

  // A status filter.
  await page.click('[data-act="filter"][data-v="paid"]');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.7));
  await frames(page);
  const paid = await invoiceOrder(page);
  view = await shown(page);
  assertSlice(view, paid, 'paid only');
  assert.ok(view.middle);
  assert.equal(await page.locator('#app tbody tr.row:not(:has(.st-paid))').count(), 0, 'every drawn row is paid');
  await page.click('[data-act="filter"][data-v="all"]');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('far down a long list, Mark paid, the keyboard and the context menu work on the rows drawn there', async () => {
  const ws = workspace({ invoices: 1500, clients: 100 });
  const page = await openPage(browser, server, withData(ws));
  const order = await invoiceOrder(page);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.6));
  await frames(page);

  // Mark paid on a row in view: the row says Paid and stays where it was on screen.
  const id = await page.evaluate(() => {
    const b = Array.from(document.querySelectorAll('#app [data-act="paid"]'))
      .find((x) => { const r = x.getBoundingClientRect(); return r.top > 100 && r.bottom < window.innerHeight - 100; });
    return b.dataset.id;
  });
  const before = await page.evaluate((i) => document.querySelector(`tr[data-id="${i}"]`).getBoundingClientRect().top, id);
  await page.click(`tr[data-id="${id}"] [data-act="paid"]`);
  await page.waitForFunction((i) => document.getElementById('toast').textContent.endsWith('marked as paid.')
    && document.querySelector(`tr[data-id="${i}"] .st-paid`), id);
  const afterTop = await page.evaluate((i) => document.querySelector(`tr[data-id="${i}"]`).getBoundingClientRect().top, id);
  assert.ok(Math.abs(afterTop - before) < 2, `the row stays in place (${before} -> ${afterTop})`);
  assert.equal(await page.evaluate((i) => S.invoices.find((x) => x.id === i).status, id), 'paid');

  // Tab from the last drawn row's last button reaches the next invoice, drawn as the focus moves.
  const last = await page.evaluate(() => {
    const drawn = Array.from(document.querySelectorAll('#app tbody tr.row'));
    const row = drawn[drawn.length - 1];
    const btns = row.querySelectorAll('button');
    (btns.length ? btns[btns.length - 1] : row).focus();
    return row.dataset.id;
  });
  await frames(page);
  await page.keyboard.press('Tab');
  await frames(page);
  const next = await page.evaluate(() => document.activeElement.closest('tr')?.dataset.id);
  assert.equal(next, order[order.indexOf(last) + 1], 'the next row in the list takes the focus');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => S.view), 'edit');
  assert.equal(await page.evaluate(() => S.draft.id), next, 'Enter opens the focused invoice');

  // Back on the list, far down, a row's context menu offers its actions.
  await page.evaluate(() => go('invoices'));
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.8));
  await frames(page);
  const target = await page.evaluate(() => {
    const hit = document.elementFromPoint(window.innerWidth - 500, window.innerHeight / 2).closest('tr.row');
    return hit.dataset.id;
  });
  await page.click(`tr[data-id="${target}"] td.num`, { button: 'right' });
  const items = await page.locator('#cmenu .cm-label').allTextContents();
  assert.ok(items.includes('Open') && items.some((t) => t.startsWith('Delete')), items.join(', '));
  await page.locator('#cmenu .cm-item', { hasText: 'Open' }).click();
  assert.equal(await page.evaluate(() => S.draft && S.draft.id), target);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the clients, documents and people lists window their rows too, in their own order', async () => {
  const ws = workspace({ invoices: 600, clients: 400, documents: 500 });
  ws.persons = Array.from({ length: 300 }, (_, i) => ({ id: `p${i}`, issuerId: 'iss0', name: `Person ${String(i).padStart(3, '0')}` }));
  const page = await openPage(browser, server, withData(ws));

  await page.evaluate(() => go('clients'));
  const names = ws.clients.map((c) => c.name).sort((a, b) => a.localeCompare(b));
  const clientOrder = names.map((n) => ws.clients.find((c) => c.name === n).id);
  for (const at of [0, 0.5, 0.8, 0.2, 1]) {
    await page.evaluate((f) => window.scrollTo(0, f * document.documentElement.scrollHeight), at);
    await frames(page);
    const view = await shown(page);
    const from = assertSlice(view, clientOrder, `clients at ${at}`);
    if (at === 1) assert.equal(view.ids[view.ids.length - 1], clientOrder[clientOrder.length - 1]);
    if (at > 0 && at < 1) assert.ok(from > 0 && view.middle, `clients at ${at}: a drawn row in the middle of the window`);
  }
  // A client's figures are its own whatever part of the list is drawn.
  const c = await page.evaluate(() => {
    const row = document.querySelector('#app tbody tr:not(.win-pad)');
    return { id: row.querySelector('[data-id]').dataset.id, count: row.children[2].textContent };
  });
  assert.equal(c.count, String(ws.invoices.filter((i) => i.clientId === c.id && i.status !== 'draft').length));

  await page.evaluate(() => go('documents'));
  const docOrder = await page.evaluate(() => IE.docRows(docCtx(true), S.documents, { filter: 'all', q: '' }).rows.map((d) => d.id));
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await frames(page);
  let view = await shown(page);
  assertSlice(view, docOrder, 'documents at the end');
  assert.equal(view.ids[view.ids.length - 1], docOrder[docOrder.length - 1]);
  await page.fill('#doc-search', clientName(3));
  await frames(page);
  view = await shown(page);
  assert.ok(view.ids.length > 0 && view.ids.length <= 5, 'the search finds the quotes of one client');
  assert.ok(view.ids.every((id) => ws.documents.find((d) => d.id === id).fields.client.ref === 'cl0003'));

  await page.evaluate(() => go('persons'));
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  await frames(page);
  view = await shown(page);
  const personOrder = ws.persons.map((p) => p.id);
  assert.ok(assertSlice(view, personOrder, 'people in the middle') > 0);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

// The texts of a selector's elements in the main area that run over more than one line.
const broken = (page, sel) => page.evaluate((s) => Array.from(document.querySelectorAll(s)).filter((el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  return new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.bottom))).size > 1;
}).map((el) => el.textContent), sel);

test('in a narrow window amounts, dates and numbers stay on one line and each list fits its card', async () => {
  const ws = workspace({ invoices: 300, clients: 60, documents: 40 });
  ws.invoices[ws.invoices.length - 1].total = 1234567.89;
  ws.invoices[ws.invoices.length - 1].currency = 'CHF';
  ws.invoices[ws.invoices.length - 2].total = 6528.64;
  for (const [w, h] of [[820, 600], [1320, 900]]) {
    const page = await openPage(browser, server, withData(ws, { width: w, height: h }));
    for (const view of ['invoices', 'clients', 'documents']) {
      await page.evaluate((v) => go(v), view);
      const fit = await page.evaluate(() => {
        const card = document.querySelector('#app .table-card');
        const table = card.querySelector('table');
        const right = card.getBoundingClientRect().right;
        const cut = Array.from(card.querySelectorAll('button')).filter((b) => b.getBoundingClientRect().right > right + 0.5).length;
        return { table: table.scrollWidth, card: card.clientWidth, cut };
      });
      assert.ok(fit.table <= fit.card, `${view} at ${w}: the table (${fit.table} px) fits its card (${fit.card} px)`);
      assert.equal(fit.cut, 0, `${view} at ${w}: no button stands outside the card`);
      assert.deepEqual(await broken(page, '#app table.list .money, #app table.list .date, #app table.list td.num'), [], `${view} at ${w}: nothing broken`);
    }
    await page.evaluate(() => go('invoices'));
    assert.match((await page.locator('#app td.money').first().textContent()).replace(/\s/g, ''), /1234567\.89/, 'the widest amount is drawn');
    await page.evaluate(() => go('clients'));
    assert.ok(await page.locator('#app td .money').count() > 0, 'the Billed column shows its amounts');
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});
