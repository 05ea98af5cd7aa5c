// The page's own right-click menu: when the web view's menu is left alone, the section, record
// and tab menus, rights, lines, placement, keys, and what closes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// go() changes the hash; its hashchange event closes an open menu, so let it land first.
const settled = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

const WORKSPACE = JSON.stringify({
  version: 2, issuers: [{ id: 'a', name: 'Alpha' }], clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [{ id: 'i1', issuerId: 'a', number: '1-2026', status: 'issued', items: [] },
    { id: 'i2', issuerId: 'a', number: '2-2026', status: 'issued', items: [] }],
  documents: [], persons: [], languages: [],
});
const VIEWER = { id: 'p-000000000001', name: 'Ana', role: 'viewer', admin: false, canWrite: false, allIssuers: true,
  issuers: ['a'], mustChange: false, rights: {} };

const ROW = '<table><tbody><tr data-act="open" data-id="i1"><td id="cell">1-2026</td><td>' +
  '<button type="button" data-act="paid" data-id="i1">Mark paid</button>' +
  '<button type="button" data-act="send" data-id="i1" class="hidden">Send</button>' +
  '<button type="button" data-act="pdf" data-id="i1" aria-label="Download PDF"><svg></svg></button>' +
  '<button type="button" data-act="pdf" data-id="i1">PDF again</button>' +
  '<button type="button" data-act="client-del" data-id="c1" class="danger">Remove\n   client</button>' +
  '<button type="button" data-act="save" disabled>Save</button></td></tr></tbody></table>';

async function open(viewer) {
  const status = viewer ? { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: VIEWER } : { protected: false, signedIn: null };
  const page = await openPage(browser, server, { bridge: { answers: { load_data: { value: WORKSPACE }, vault_status: { value: status } } } });
  await page.evaluate(() => {
    window.ran = [];
    for (const a of ['new', 'client-new', 'open', 'paid', 'send', 'pdf', 'client-del', 'save', 'inv-dup', 'inv-del', 'tpl-new',
      'tpl-import', 'media-add']) ACTS.set(a, (el) => ran.push([a, el.dataset.id ?? null]));
    window.menu = () => {
      const m = document.getElementById('cmenu');
      if (m.hidden) return null;
      return [...m.children].map((c) => (c.classList.contains('cm-line') ? '---' : c.classList.contains('cm-head') ? `# ${c.textContent}`
        : [c.querySelector('.cm-label').textContent, c.querySelector('.cm-key')?.textContent ?? '', c.disabled ? 'off' : '',
          c.classList.contains('danger') ? 'danger' : ''].filter(Boolean).join(' | ')));
    };
    // Whether the web view would show its own menu for the last right-click.
    window.lastDefault = null;
    window.addEventListener('contextmenu', (e) => { window.lastDefault = !e.defaultPrevented; });
  });
  return page;
}
const menu = (page) => page.evaluate(() => window.menu());

test('the web view keeps its own menu in text fields and with Shift; nothing over a dialog', async () => {
  const page = await open(false);
  await page.evaluate(() => { document.getElementById('app').insertAdjacentHTML('afterbegin',
    '<input id="f1"><textarea id="f2"></textarea><select id="f3"><option>x</option></select><div id="f4" contenteditable="true">t</div>' +
    '<p id="p">Plain text</p>'); });
  for (const sel of ['#f1', '#f2', '#f3', '#f4']) {
    await page.click(sel, { button: 'right' });
    assert.deepEqual([await page.evaluate(() => lastDefault), await menu(page)], [true, null], sel);
  }
  await page.keyboard.down('Shift');
  await page.click('#p', { button: 'right' });
  await page.keyboard.up('Shift');
  assert.deepEqual([await page.evaluate(() => lastDefault), await menu(page)], [true, null], 'Shift');
  await page.click('#p', { button: 'right' });
  assert.equal(await page.evaluate(() => lastDefault), false, 'the page answers elsewhere');
  assert.notEqual(await menu(page), null);
  await page.keyboard.press('Escape');
  await page.evaluate(() => { ask('Question', 'Text', 'OK'); });
  await page.mouse.click(5, 5, { button: 'right' });
  assert.deepEqual([await page.evaluate(() => lastDefault), await menu(page)], [false, null], 'a dialog is open');
  await closePage(page);
});

test('section menus: what the section makes, then New invoice; a sidebar link gives its own section', async () => {
  const page = await open(false);
  await page.evaluate(() => go('clients'));
  await settled(page);
  await page.mouse.click(900, 600, { button: 'right' });
  assert.deepEqual(await menu(page), ['New client', 'New invoice']);
  await page.click('#cmenu button:has-text("New client")');
  assert.deepEqual(await page.evaluate(() => ran), [['client-new', null]]);
  assert.equal(await menu(page), null, 'choosing closes the menu');

  await page.evaluate(() => go('invoices'));
  await settled(page);
  await page.mouse.click(900, 600, { button: 'right' });
  assert.deepEqual(await menu(page), ['New invoice'], 'the invoices section offers New invoice once');
  await page.click('#nav a[data-sec="templates"]', { button: 'right' });
  assert.deepEqual(await menu(page), ['New template', 'New invoice'], 'importing only on that page, where its field is');
  await page.evaluate(() => go('templates'));
  await settled(page);
  // On the page's heading: the list of shipped designs may reach any point below it.
  await page.click('#app .page-head h1', { button: 'right' });
  assert.deepEqual(await menu(page), ['New template', 'Import template zip\u2026', 'New invoice']);

  // Editor tabs add their entries after a line.
  await page.evaluate(() => { openTab('edit', { id: 'i1', issuerId: 'a', number: '1-2026', items: [] }, false); go('clients'); });
  await settled(page);
  await page.mouse.click(900, 600, { button: 'right' });
  assert.deepEqual(await menu(page), ['New client', 'New invoice'], 'no tab shown, only one open');
  await page.keyboard.press('Escape');
  await page.evaluate(() => { openTab('edit', { id: 'i2', issuerId: 'a', number: '2-2026', items: [] }, false); });
  await settled(page);
  await page.mouse.click(900, 600, { button: 'right' });
  assert.deepEqual(await menu(page), ['New invoice', '---', 'Close this tab | Ctrl+W', 'Next tab | Ctrl+Tab']);
  await closePage(page);
});

test('record menu: the row first, its usable controls once each, invoice extras, dangerous ones last', async () => {
  const page = await open(false);
  await page.evaluate((row) => { document.getElementById('app').innerHTML = row; }, ROW);
  await page.click('#cell', { button: 'right' });
  // The second PDF button is the same action, record and value: offered once.
  assert.deepEqual(await menu(page), ['# Invoice 1-2026', 'Open', 'Mark paid', 'Download PDF', 'Duplicate', '---',
    'Remove client | danger', 'Delete\u2026 | danger']);
  await page.click('#cmenu button:has-text("Mark paid")');
  await page.mouse.click(5, 300, { button: 'right' }); // away from the row: the section's menu
  await page.keyboard.press('Escape');
  await page.click('#cell', { button: 'right' });
  await page.click('#cmenu button:has-text("Delete")');
  await page.click('#cell', { button: 'right' });
  await page.click('#cmenu button:has-text("Open")');
  assert.deepEqual(await page.evaluate(() => ran), [['paid', 'i1'], ['inv-del', 'i1'], ['open', 'i1']]);
  await closePage(page);
});

test('a right-click on one design of the Invoice designs page offers that design\'s actions only, once', async () => {
  const page = await open(false);
  await page.evaluate(() => { ACTS.set('tpl-fork', (el) => ran.push(['tpl-fork', el.dataset.id])); go('templates'); });
  await settled(page);
  const third = page.locator('.tpl-list > li').nth(2);
  const id = await third.getAttribute('data-tpl');
  assert.ok(id && id.startsWith('builtin:'), id);
  await third.locator('span').first().click({ button: 'right' });
  assert.deepEqual(await menu(page), ['Fork', 'Export zip']);
  await page.click('#cmenu button:has-text("Fork")');
  assert.deepEqual(await page.evaluate(() => ran), [['tpl-fork', id]]);
  await closePage(page);
});

test('a viewer is offered only what does not change anything; an all-forbidden menu is not shown', async () => {
  const page = await open(true);
  await page.evaluate((row) => { document.getElementById('app').innerHTML = row; }, ROW);
  await page.click('#cell', { button: 'right' });
  assert.deepEqual(await menu(page), ['# Invoice 1-2026', 'Open', 'Download PDF']);
  await page.keyboard.press('Escape');
  await page.evaluate(() => {
    go('clients');
    document.getElementById('app').insertAdjacentHTML('beforeend',
      '<div class="card" id="cc"><b>Northwind</b><button type="button" data-act="client-del" data-id="c1">Delete</button></div>');
  });
  await page.click('#cc b', { button: 'right' });
  // Nothing to make or change is offered; locking the app stays.
  assert.deepEqual([await page.evaluate(() => lastDefault), await menu(page)], [false, ['Lock']]);
  await page.keyboard.press('Escape');
  // The same click is refused with the reason when it is made anyway.
  await page.click('#cc button');
  assert.equal(await page.evaluate(() => document.getElementById('toast').textContent), 'You can view this data, not change it.');
  await closePage(page);
});

test('tab menu: show, close, close others, to the right, without changes, all', async () => {
  const page = await open(false);
  const tab = (n) => `#tabs .tab[data-tab="${n}"] .tab-label`;
  await page.evaluate(() => openTab('edit', { id: 'i1', issuerId: 'a', number: '1-2026', items: [] }, false));
  await settled(page);
  await page.click(tab(1), { button: 'right' });
  assert.deepEqual(await menu(page), ['Show', '---', 'Close | Ctrl+W', 'Close other tabs | off', 'Close tabs to the right | off',
    'Close tabs without changes', 'Close all tabs']);
  await page.keyboard.press('Escape');
  await page.evaluate(() => {
    openTab('edit', { id: 'i2', issuerId: 'a', number: '2-2026', items: [] }, true);
    openTab('issuer', InvoiceEngine.normIssuer({ id: 'a', name: 'Alpha' }), false);
  });
  await page.click(tab(1), { button: 'right' });
  assert.deepEqual(await menu(page), ['Show', '---', 'Close', 'Close other tabs', 'Close tabs to the right',
    'Close tabs without changes', 'Close all tabs']);
  await page.click('#cmenu button:has-text("Close tabs without changes")');
  await page.waitForFunction(() => S.tabs.length === 1);
  assert.deepEqual(await page.evaluate(() => S.tabs.map((t) => t.n)), [2], 'the clean tabs went without a question');
  assert.deepEqual(await page.evaluate(() => [S.view, S.draft && S.draft.id]), ['edit', 'i2'], 'the shown tab was closed: the last one left shows');
  await closePage(page);
});

test('keys move round the entries; Escape gives the focus back; placement stays inside the window', async () => {
  const page = await open(false);
  await page.evaluate(() => {
    openTab('edit', { id: 'i1', issuerId: 'a', number: '1-2026', items: [] }, false);
    openTab('edit', { id: 'i2', issuerId: 'a', number: '2-2026', items: [] }, false);
  });
  await page.focus('#tabs .tab[data-tab="2"] .tab-go');
  const vp = page.viewportSize();
  await page.mouse.click(vp.width - 3, vp.height - 3, { button: 'right' });
  const box = await page.evaluate(() => { const r = document.getElementById('cmenu').getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; });
  assert.ok(box.r <= vp.width - 4 + 0.5 && box.b <= vp.height - 4 + 0.5, JSON.stringify(box));
  assert.ok(box.b <= vp.height - 3, 'opened upwards');
  const focused = () => page.evaluate(() => document.activeElement.closest('#cmenu') ? document.activeElement.textContent : document.activeElement.id || document.activeElement.className);
  assert.equal(await focused(), 'New invoice', 'the first enabled entry has the focus');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Close this tabCtrl+W');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'Next tabCtrl+Tab');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'New invoice', 'round the end');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'Next tabCtrl+Tab');
  await page.keyboard.press('Home');
  assert.equal(await focused(), 'New invoice');
  await page.keyboard.press('Escape');
  assert.equal(await menu(page), null);

  // The keyboard's menu key places it beside the focused element.
  await page.evaluate(() => {
    go('clients');
    document.getElementById('app').insertAdjacentHTML('afterbegin', '<button id="focus-me" type="button">here</button>');
  });
  await page.focus('#focus-me');
  await page.keyboard.press('ContextMenu');
  const at = await page.evaluate(() => {
    const b = document.getElementById('focus-me').getBoundingClientRect();
    const m = document.getElementById('cmenu').getBoundingClientRect();
    return [Math.round(m.left - b.left), Math.round(m.top - b.bottom)];
  });
  assert.deepEqual(at, [8, 0]);
  await page.keyboard.press('Tab');
  assert.equal(await menu(page), null, 'Tab closes it');
  assert.equal(await focused(), 'focus-me', 'the focus goes back');
  await page.keyboard.press('ContextMenu');
  await page.keyboard.press('Escape');
  assert.equal(await menu(page), null);
  assert.equal(await focused(), 'focus-me');
  await closePage(page);
});

test('selected text adds Copy; the menu closes on a press outside, a scroll and a hash change', async () => {
  const page = await open(false);
  await page.evaluate(() => {
    go('clients');
    document.getElementById('app').insertAdjacentHTML('afterbegin', '<p id="words">Northwind Traders</p><div style="height:3000px"></div>');
    const r = document.createRange();
    r.selectNodeContents(document.getElementById('words'));
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  await page.click('#words', { button: 'right' });
  assert.deepEqual(await menu(page), ['Copy | Ctrl+C', '---', 'New client', 'New invoice']);
  await page.mouse.click(1000, 50);
  assert.equal(await menu(page), null, 'a press outside');
  await page.mouse.click(900, 600, { button: 'right' });
  await page.evaluate(() => window.scrollBy(0, 40));
  await page.waitForFunction(() => document.getElementById('cmenu').hidden);
  await page.mouse.click(900, 600, { button: 'right' });
  await page.evaluate(() => { location.hash = 'issuers'; });
  await page.waitForFunction(() => document.getElementById('cmenu').hidden);
  await closePage(page);
});

test('lines never lead, trail or double up; a menu without a runnable entry is not opened', async () => {
  const page = await open(false);
  const out = await page.evaluate(() => {
    const L = { line: true };
    const a = { label: 'A', run() {} };
    const off = { label: 'Off', off: true, run() {} };
    return {
      tidy: tidyLines([L, a, L, L, { head: 'H' }, L, a, L]).map((x) => (x.line ? '-' : x.head ? 'h' : x.label)),
      onlyOff: openMenu([off, L, { head: 'H' }], { x: 10, y: 10 }),
      shown: !document.getElementById('cmenu').hidden,
    };
  });
  assert.deepEqual(out, { tidy: ['A', '-', 'h', '-', 'A'], onlyOff: false, shown: false });
  await closePage(page);
});
