// Editor tabs: numbering, parking, showing and freshening, closing one or several, stepping,
// numbers of new invoices across tabs, the strip, and the tab shortcuts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = JSON.stringify({
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha', numberFormat: '{n}-{yyyy}' }, { id: 'b', name: 'Beta', numberFormat: 'B-{n}' }],
  clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [
    { id: 'i1', issuerId: 'a', number: '1-2026', date: '2026-02-01', status: 'issued', client: { name: 'Northwind' }, items: [] },
    { id: 'i2', issuerId: 'a', number: '2-2026', date: '2026-02-02', status: 'issued', client: { name: 'Northwind' }, items: [] },
    { id: 'i3', issuerId: 'b', number: 'B-1', date: '2026-02-03', status: 'issued', client: { name: 'Northwind' }, items: [] },
  ],
  documents: [], persons: [], languages: [],
});

// Page helpers: an invoice draft shaped like the editor's, and opening one in a tab.
function helpers() {
  window.inv = (over) => ({ id: null, issuerId: 'a', issuerSnap: null, number: '', numberTouched: false, clientId: 'c1',
    client: { name: 'Northwind' }, date: '2026-03-01', due: '2026-03-15', dueTouched: false, currency: 'EUR',
    currencyTouched: false, taxRate: 0, taxTouched: false, items: [{ desc: '', qty: 1, rate: '' }], notes: '',
    status: 'issued', paidOn: '', createdAt: '', language: 'en', languageTouched: false, issuerTouched: false, ...over });
  window.saved = (id) => ({ ...inv(S.invoices.find((i) => i.id === id)), id, numberTouched: true });
  window.openSaved = (id) => openTab('edit', saved(id), false);
  window.openNew = () => { const d = inv({}); d.number = freeNumber(issuerFor(d), d.date, d); openTab('edit', d, false); return d; };
  if (!TAB_HOOKS.invoiceDraft) TAB_HOOKS.invoiceDraft = (rec) => ({ ...inv(rec), id: rec.id, numberTouched: true });
  window.strip = () => [...document.querySelectorAll('#tabs .tab')].map((t) => {
    const go = t.querySelector('.tab-go');
    return { n: Number(t.dataset.tab), sel: go.getAttribute('aria-selected') === 'true', label: go.querySelector('.tab-label').textContent,
      sub: go.querySelector('.tab-sub')?.textContent ?? '', tip: go.title, dot: !!go.querySelector('.tab-dot[title="Unsaved changes"]'),
      close: t.querySelector('.tab-x').getAttribute('aria-label'), closeTip: t.querySelector('.tab-x').title };
  });
  window.state = () => ({ tabs: S.tabs.map((t) => t.n + (t.park ? 'p' : '') + t.kind), view: S.view,
    shown: shownTab() ? shownTab().n : null, draft: S.draft ? S.draft.number : null });
}

async function open(size = {}) {
  const page = await openPage(browser, server, { ...size, bridge: { answers: { load_data: { value: WORKSPACE }, save_data: { value: null } } } });
  await page.evaluate(helpers);
  return page;
}
const dialog = (page) => page.evaluate(() => {
  const d = document.getElementById('dlg');
  return d.open ? [d.querySelector('h2').textContent, d.querySelector('p').textContent, d.querySelector('[data-ask="ok"]').textContent,
    !!d.querySelector('[data-ask="ok"].danger')] : null;
});

test('numbers are never reused; one live tab per kind; the studio has one tab', async () => {
  const page = await open();
  const out = await page.evaluate(() => {
    openSaved('i1'); openSaved('i2'); openTab('issuer', InvoiceEngine.normIssuer({ id: 'a', name: 'Alpha' }), false);
    const a = state();
    closeTab(tabByN(2));
    openSaved('i3');
    const b = state();
    go('studio'); go('invoices'); go('studio');
    const c = state();
    const live = ['edit', 'issuer', 'studio'].map((k) => S.tabs.filter((t) => t.kind === k && !t.park).length);
    return { a, b, c, live };
  });
  assert.deepEqual(out.a.tabs, ['1pedit', '2edit', '3issuer']);
  assert.deepEqual(out.b.tabs, ['1pedit', '3issuer', '4edit'], 'the closed number 2 is not given again');
  assert.deepEqual(out.c.tabs, ['1pedit', '3issuer', '4edit', '5studio'], 'going to the studio again reuses its tab');
  assert.deepEqual(out.live, [1, 1, 1]);
  await closePage(page);
});

test('closing: the right-hand neighbour, the new last one, then the section list', async () => {
  const page = await open();
  const out = await page.evaluate(async () => {
    openSaved('i1'); openSaved('i2'); openSaved('i3');
    await showTab(tabByN(2));
    const r = [state()];
    await closeTab(tabByN(2));          // the shown middle tab
    r.push(state());
    await closeTab(tabByN(3));          // the shown last tab
    r.push(state());
    await closeTab(tabByN(1));          // the only tab
    r.push(state());
    return r;
  });
  assert.deepEqual(out[0], { tabs: ['1pedit', '2edit', '3pedit'], view: 'edit', shown: 2, draft: '2-2026' });
  assert.deepEqual(out[1], { tabs: ['1pedit', '3edit'], view: 'edit', shown: 3, draft: 'B-1' });
  assert.deepEqual(out[2], { tabs: ['1edit'], view: 'edit', shown: 1, draft: '1-2026' });
  assert.deepEqual(out[3], { tabs: [], view: 'invoices', shown: null, draft: null });
  await closePage(page);
});

test('closing a tab that is not shown redraws and keeps the screen; an issuer tab falls back to its list', async () => {
  const page = await open();
  const out = await page.evaluate(async () => {
    openSaved('i1'); openTab('issuer', InvoiceEngine.normIssuer({ id: 'b', name: 'Beta' }), false);
    go('clients');
    await closeTab(tabByN(1));
    const a = state();
    go('issuer');
    await closeTab(tabByN(2));
    return [a, state()];
  });
  assert.deepEqual(out[0], { tabs: ['2issuer'], view: 'clients', shown: null, draft: null });
  assert.deepEqual(out[1], { tabs: [], view: 'issuers', shown: null, draft: null });
  await closePage(page);
});

test('unsaved changes: closing asks; Cancel keeps the tab, Discard closes it', async () => {
  const page = await open();
  await page.evaluate(() => { openSaved('i1'); S.dirty = true; closeTab(tabByN(1)); });
  assert.deepEqual(await dialog(page), ['Close invoice 1-2026?', 'Your unsaved changes will be discarded.', 'Discard and close', true]);
  await page.click('#dlg [data-ask="cancel"]');
  assert.deepEqual((await page.evaluate(() => state())).tabs, ['1edit']);
  await page.keyboard.press('Control+w');
  assert.equal((await dialog(page))[0], 'Close invoice 1-2026?');
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => S.tabs.length === 0);
  assert.equal(await page.evaluate(() => S.view), 'invoices');

  const names = await page.evaluate(() => {
    const out = [];
    const ask0 = window.ask;
    window.ask = (title) => { out.push(title); return Promise.resolve(false); };
    const d = openNew(); S.dirty = true; closeTab(shownTab());
    d.number = ''; closeTab(shownTab());
    openTab('issuer', { ...InvoiceEngine.blankIssuer(), id: null, name: '' }, true); closeTab(shownTab());
    S.idraft.name = 'Gamma'; closeTab(shownTab());
    go('studio'); S.tdraft = { tpl: { id: 'x' } }; S.tdirty = true; closeTab(shownTab());
    window.ask = ask0;
    return out;
  });
  assert.deepEqual(names, ['Close new invoice 3-2026?', 'Close new invoice?', 'Close the new issuer?', 'Close Gamma?',
    'Close the template studio?']);
  await closePage(page);
});

test('closing several tabs asks once, names one changed tab, counts several', async () => {
  const page = await open();
  await page.evaluate(() => { openSaved('i1'); openSaved('i2'); S.dirty = true; openSaved('i3'); go('clients'); closeTabs(S.tabs.slice()); });
  assert.deepEqual(await dialog(page), ['Close 3 tabs?', 'Your unsaved changes to invoice 2-2026 will be discarded.', 'Discard and close', true]);
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await page.evaluate(() => S.tabs.length), 3);
  await page.evaluate(() => { S.dirty = true; closeTabs([S.tabs[1], S.tabs[2]]); });
  assert.deepEqual((await dialog(page)).slice(0, 2), ['Close 2 tabs?', 'Your unsaved changes in 2 tabs will be discarded.']);
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => S.tabs.length === 1);
  assert.deepEqual(await page.evaluate(() => state()), { tabs: ['1pedit'], view: 'clients', shown: null, draft: null },
    'the screen stays when the shown screen was not among them');
  // Without changes nothing is asked; the shown tab among them shows the last one left.
  const out = await page.evaluate(async () => {
    openSaved('i2'); openSaved('i3'); await showTab(tabByN(5));
    await closeTabs([tabByN(5)]);
    return state();
  });
  assert.deepEqual(out, { tabs: ['1pedit', '4edit'], view: 'edit', shown: 4, draft: '2-2026' });
  assert.equal(await dialog(page), null);
  await closePage(page);
});

test('stepTab and its shortcuts go round the ends; nothing with a dialog open or Alt held', async () => {
  const page = await open();
  await page.evaluate(() => { openSaved('i1'); openSaved('i2'); openSaved('i3'); });
  const shown = () => page.evaluate(() => (shownTab() ? shownTab().n : null));
  assert.equal(await shown(), 3);
  await page.keyboard.press('Control+Tab');
  assert.equal(await shown(), 1, 'Ctrl+Tab from the last shows the first');
  await page.keyboard.press('Control+Shift+Tab');
  assert.equal(await shown(), 3);
  await page.keyboard.press('Control+PageUp');
  assert.equal(await shown(), 2);
  await page.keyboard.press('Control+PageDown');
  assert.equal(await shown(), 3);
  await page.keyboard.press('Control+Alt+PageDown');
  assert.equal(await shown(), 3, 'Alt held');
  await page.evaluate(() => go('clients'));
  await page.keyboard.press('Control+PageUp');
  assert.equal(await shown(), 3, 'with no tab shown, -1 shows the last');
  await page.evaluate(() => go('clients'));
  await page.keyboard.press('Control+PageDown');
  assert.equal(await shown(), 1, 'with no tab shown, +1 shows the first');
  await page.evaluate(() => { ask('Question', 'Text', 'OK'); });
  await page.keyboard.press('Control+Tab');
  await page.keyboard.press('Control+w');
  assert.equal(await shown(), 1, 'a dialog is open');
  assert.equal(await page.evaluate(() => S.tabs.length), 3);
  await page.click('#dlg [data-ask="cancel"]');
  await page.evaluate(() => go('clients'));
  await page.keyboard.press('Control+w');
  assert.equal(await page.evaluate(() => S.tabs.length), 3, 'Ctrl+W with no editor shown does nothing');
  await page.evaluate(() => { S.tabs.length = 0; S.draft = null; go('clients'); stepTab(1); });
  assert.equal(await page.evaluate(() => S.view), 'clients', 'no tabs: nothing happens');
  await closePage(page);
});

test('Ctrl+W goes by the character the key types; the key\'s place counts only when it is unidentified', async () => {
  const page = await open();
  await page.evaluate(() => { openSaved('i1'); openSaved('i2'); openSaved('i3'); });
  // [key, code, closes]: a keyboard whose Z sits where W is elsewhere types "z" on the W place.
  const cases = [['z', 'KeyW', false], ['Z', 'KeyW', false], ['w', 'KeyZ', true], ['W', 'KeyW', true],
    ['Unidentified', 'KeyW', true], ['Unidentified', 'KeyZ', false], ['\u0446', 'KeyW', false]];
  for (const [key, code, closes] of cases) {
    const out = await page.evaluate(([key, code]) => {
      const before = S.tabs.length;
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key, code, ctrlKey: true, bubbles: true, cancelable: true }));
      const closed = before - S.tabs.length;
      if (closed) openSaved('i1');
      return closed;
    }, [key, code]);
    assert.equal(out, closes ? 1 : 0, `${key} on ${code}`);
  }
  await closePage(page);
});

test('showing a clean tab reads its record again; a deleted one is dropped with a message', async () => {
  const page = await open();
  const out = await page.evaluate(async () => {
    openSaved('i1'); openSaved('i2');
    S.invoices = S.invoices.map((i) => (i.id === 'i1' ? { ...i, status: 'paid', paidOn: '2026-03-03' } : i));
    await showTab(tabByN(1));
    const paid = S.draft.status;
    S.dirty = true; S.draft.notes = 'typed';
    S.invoices = S.invoices.map((i) => (i.id === 'i1' ? { ...i, notes: 'stored' } : i));
    await showTab(tabByN(2)); await showTab(tabByN(1));
    const keptTyped = S.draft.notes;
    S.dirty = false;
    await showTab(tabByN(2));
    S.invoices = S.invoices.filter((i) => i.id !== 'i1');
    await showTab(tabByN(1));
    return { paid, keptTyped, after: state(), toast: document.getElementById('toast').textContent };
  });
  assert.equal(out.paid, 'paid', 'an invoice marked paid elsewhere shows as paid');
  assert.equal(out.keptTyped, 'typed', 'a tab with unsaved changes keeps them');
  assert.equal(out.toast, 'That one was deleted meanwhile.');
  assert.deepEqual(out.after, { tabs: ['2pedit'], view: 'invoices', shown: null, draft: null });
  await closePage(page);
});

test('new invoices in two tabs get consecutive numbers; closing the first frees its number', async () => {
  const page = await open();
  const out = await page.evaluate(async () => {
    const first = openNew(); const second = openNew();
    const nums = [first.number, second.number];
    await closeTab(tabByN(1));
    const freed = second.number;
    const typed = openNew(); typed.number = '40-2026'; typed.numberTouched = true;
    const fourth = openNew();
    await closeTab(tabByN(2));
    return { nums, freed, after: [typed.number, fourth.number], shown: shownTab().n };
  });
  assert.deepEqual(out.nums, ['3-2026', '4-2026']);
  assert.equal(out.freed, '3-2026', 'the second takes the freed number');
  assert.deepEqual(out.after, ['40-2026', '41-2026'], 'a typed number stays; a new one counts it');
  assert.equal(out.shown, 4);
  const open2 = await page.evaluate(() => openNumbers(S.draft).map((r) => r.number));
  assert.deepEqual(open2, ['40-2026']);
  await closePage(page);
});

test('an issuer saved elsewhere reaches its clean tab; unsaved changes are told and kept', async () => {
  const page = await open();
  const out = await page.evaluate(() => {
    openTab('issuer', InvoiceEngine.normIssuer({ id: 'a', name: 'Alpha' }), false);
    S.itab = 'design';
    openTab('issuer', InvoiceEngine.normIssuer({ id: 'b', name: 'Beta' }), true);
    const r = { dirty: [issuerDirty('a'), issuerDirty('b'), issuerDirty('zzz')] };
    issuerSaved({ id: 'a', name: 'Alpha Renamed' });
    issuerSaved({ id: 'b', name: 'Beta Renamed' });
    r.parked = tabByN(1).park.idraft.name;
    r.parkedTab = tabByN(1).park.itab;
    r.live = S.idraft.name;
    return r;
  });
  assert.deepEqual(out, { dirty: [false, true, false], parked: 'Alpha Renamed', parkedTab: 'design', live: 'Beta' });
  await closePage(page);
});

test('the strip: labels, second lines, tooltips, the unsaved dot and the close buttons', async () => {
  const page = await open();
  assert.equal(await page.evaluate(() => document.getElementById('tabs').hidden), true, 'no tabs: no strip');
  await page.evaluate(() => {
    openSaved('i1'); openNew(); S.dirty = true;
    openTab('issuer', InvoiceEngine.normIssuer({ id: 'b', name: 'Old name' }), false);
    S.issuers[1].name = 'Beta Works';
    openTab('issuer', { ...InvoiceEngine.blankIssuer(), id: null }, false);
    go('studio');
  });
  assert.equal(await page.evaluate(() => document.body.classList.contains('has-tabs')), true);
  const tabs = await page.evaluate(() => strip());
  const studioName = await page.evaluate(() => S.templates.find((t) => t.id === S.pv.id)?.meta?.name || 'Template studio');
  assert.deepEqual(tabs.map((t) => [t.label, t.sub, t.tip, t.dot, t.sel]), [
    ['No. 1-2026', 'Alpha', 'No. 1-2026 \u00b7 Alpha', false, false],
    ['New invoice', 'No. 3-2026 \u00b7 Alpha', 'New invoice \u00b7 No. 3-2026 \u00b7 Alpha (unsaved changes)', true, false],
    ['Beta Works', '', 'Beta Works', false, false],
    ['New issuer', '', 'New issuer', false, false],
    [studioName, '', studioName, false, true],
  ]);
  assert.deepEqual(tabs.map((t) => [t.close, t.closeTip])[0], ['Close No. 1-2026', 'Close (Ctrl+W)']);
  // Clicking a tab shows it; its close button closes that one without showing it.
  await page.click('#tabs .tab[data-tab="3"] .tab-go');
  assert.equal(await page.evaluate(() => [S.view, S.idraft.name].join()), 'issuer,Beta Works', 'a clean tab shows the issuer as saved now');
  await page.click('#tabs .tab[data-tab="1"] .tab-x');
  assert.deepEqual(await page.evaluate(() => state().tabs), ['2edit', '3issuer', '4pissuer', '5studio']);
  assert.equal(await page.evaluate(() => S.view), 'issuer');
  await page.evaluate(() => { S.pv.compare = true; renderTabs(); });
  assert.equal((await page.evaluate(() => strip())).at(-1).label, 'Compare templates');
  await closePage(page);
});

test('the shown tab remembers its scroll position and gets it back', async () => {
  const page = await open();
  await page.evaluate(() => { document.getElementById('app').style.minHeight = '4000px'; openSaved('i1'); openSaved('i2'); });
  await page.evaluate(() => window.scrollTo(0, 700));
  await page.waitForFunction(() => tabByN(2).scroll === 700);
  await page.evaluate(() => showTab(tabByN(1)));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.evaluate(() => showTab(tabByN(2)));
  assert.equal(await page.evaluate(() => window.scrollY), 700);
  await closePage(page);
});

test('deleting an issuer from its editor leaves its tab as leaveTab does; from the list it only drops the tab', async () => {
  const page = await open();
  await page.evaluate(async () => {
    S.issuers.push(InvoiceEngine.normIssuer({ id: 'z', name: 'Zeta' }), InvoiceEngine.normIssuer({ id: 'y', name: 'Ypsilon' }));
    openSaved('i1');
    openTab('issuer', InvoiceEngine.normIssuer({ id: 'z', name: 'Zeta' }), false);
    openSaved('i2');
    await showTab(tabByN(2));
  });
  assert.equal(await page.evaluate(() => S.view), 'issuer');
  await page.click('#app .page-head [data-act="issuer-del"]');
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => !S.issuers.some((i) => i.id === 'z'));
  assert.deepEqual(await page.evaluate(() => state()), { tabs: ['1pedit', '3edit'], view: 'edit', shown: 3, draft: '2-2026' },
    'the tab now at its place shows');
  // From the list, a tab of the issuer that is not shown is dropped and the list stays.
  await page.evaluate(() => { openTab('issuer', InvoiceEngine.normIssuer({ id: 'y', name: 'Ypsilon' }), false); go('issuers'); });
  await page.click('#app .icard:has-text("Ypsilon") [data-act="issuer-del"]');
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => !S.issuers.some((i) => i.id === 'y'));
  assert.deepEqual(await page.evaluate(() => [S.view, S.tabs.map((t) => t.kind)]), ['issuers', ['edit', 'edit']]);
  await closePage(page);
});

test('with the strip shown, the editor\'s sticky preview moves down by the strip\'s height', async () => {
  const page = await open();
  await page.evaluate(() => { openSaved('i1'); });
  const top = await page.evaluate(() => getComputedStyle(document.querySelector('.ed-preview')).top);
  assert.equal(top, '99px', 'the 56 pixels of a page without tabs, moved down by the strip\'s 43');
  await closePage(page);
});

test('closing the studio drops its settings and template draft; leaveTab shows the neighbour or the fallback', async () => {
  const page = await open();
  const out = await page.evaluate(async () => {
    go('studio'); S.tdraft = { tpl: { id: 'x' } }; S.tdirty = false;
    await closeTab(shownTab());
    const studio = [S.pv, S.tdraft, S.view];
    openSaved('i1'); openNew(); openSaved('i2'); await showTab(tabByN(3));
    leaveTab('edit', 'invoices');
    const a = state();
    leaveTab('edit', 'invoices'); leaveTab('edit', 'invoices');
    return { studio, a, b: state() };
  });
  assert.deepEqual(out.studio, [null, null, 'templates']);
  assert.deepEqual(out.a, { tabs: ['2pedit', '4edit'], view: 'edit', shown: 4, draft: '2-2026' });
  assert.deepEqual(out.b, { tabs: [], view: 'invoices', shown: null, draft: null });
  await closePage(page);
});

test('the shown tab is always wholly inside the strip; a fade marks each side with hidden tabs', async () => {
  const page = await open({ width: 820, height: 600 });
  // Where the shown tab lies against the strip, and which sides show their fade.
  const look = () => page.evaluate(() => {
    const run = document.getElementById('tab-run').getBoundingClientRect();
    const sel = document.querySelector('#tabs .tab.sel').getBoundingClientRect();
    const fade = (side) => getComputedStyle(document.getElementById('tabs'), side).opacity === '1';
    return { inside: sel.left >= run.left && sel.right <= run.right, shown: shownTab().n, before: fade('::before'), after: fade('::after') };
  });
  await page.evaluate(() => {
    for (const id of ['i1', 'i2', 'i3']) openSaved(id);
    for (let i = 0; i < 3; i++) openNew();
  });
  assert.deepEqual(await look(), { inside: true, shown: 6, before: true, after: false }, 'the tab just opened, at the end');
  await page.keyboard.press('Control+Tab');
  assert.deepEqual(await look(), { inside: true, shown: 1, before: false, after: true }, 'the first tab');
  await page.click('#tabs .tab[data-tab="2"] .tab-go');
  assert.equal((await look()).inside, true);
  await page.evaluate(() => showTab(tabByN(6)));
  assert.deepEqual(await look(), { inside: true, shown: 6, before: true, after: false }, 'the last tab');
  // Scrolling the strip by hand moves the fades with it; the shown tab stays where it was put.
  await page.evaluate(() => { document.getElementById('tab-run').scrollLeft = 80; });
  await page.waitForFunction(() => document.getElementById('tabs').classList.contains('more-after'));
  const mid = await look();
  assert.deepEqual([mid.before, mid.after], [true, true]);
  // A wider window shows every tab and no fade; a narrower one brings the shown tab back in.
  await page.setViewportSize({ width: 1600, height: 600 });
  await page.waitForFunction(() => !document.getElementById('tabs').classList.contains('more-before'));
  assert.deepEqual(await look(), { inside: true, shown: 6, before: false, after: false });
  await page.evaluate(() => showTab(tabByN(1)));
  await page.setViewportSize({ width: 700, height: 600 });
  await page.waitForFunction(() => document.getElementById('tabs').classList.contains('more-after'));
  assert.deepEqual(await look(), { inside: true, shown: 1, before: false, after: true });
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
