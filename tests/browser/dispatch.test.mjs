// Event dispatch: the need check before every click action and its refusals, the nearest
// action winning inside rows, runAct, the submit, change and input routers, and row keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = JSON.stringify({
  version: 2, issuers: [{ id: 'a', name: 'Alpha' }], clients: [],
  invoices: [
    { id: 'i1', issuerId: 'a', number: '1-2026', status: 'issued', items: [] },
    { id: 'i2', issuerId: 'a', number: '2-2026', status: 'draft', items: [] },
  ],
  documents: [{ id: 'd1', issuerId: 'a', status: 'final' }, { id: 'd2', issuerId: 'a', status: 'draft' }],
  persons: [], languages: [],
});

const person = (role, canWrite, rights = {}, admin = false) => ({ id: 'p-000000000001', name: 'Ana', role, admin, canWrite,
  allIssuers: true, issuers: ['a'], mustChange: false, rights });
const VIEWER = person('viewer', false, { exportData: true, deleteInvoices: true });
const EDITOR = person('editor', true, { manageClients: true, manageMedia: true });
const ADMIN = person('admin', true, {}, true);

async function open(profile) {
  const status = profile ? { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: profile }
    : { protected: false, signedIn: null };
  const page = await openPage(browser, server, { bridge: { answers: { load_data: { value: WORKSPACE }, vault_status: { value: status } } } });
  // Records every action run, in place of the screens' own.
  await page.evaluate(() => {
    window.ran = [];
    window.record = (name) => ACTS.set(name, (el) => ran.push([name, el.dataset.id ?? null, el.dataset.v ?? null]));
    for (const a of ['paid', 'open', 'send', 'save', 'issuer-new', 'data-export', 'data-import', 'item-add', 'doc-fmt', 'doc-refresh',
      'client-del', 'media-batch-bg', 'doc-clear', 'my-password', 'lk-recovery-in'])
      record(a);
  });
  return page;
}
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);

test('each click is checked against the signed-in person before it runs', async () => {
  const cases = [
    [null, 'paid', null],
    [null, 'issuer-new', null],
    [VIEWER, 'paid', 'You can view this data, not change it.'],
    [VIEWER, 'save', 'You can view this data, not change it.'],
    [VIEWER, 'data-export', null],
    [VIEWER, 'issuer-new', 'Only an admin can do that.'],
    [VIEWER, 'open', null],
    [EDITOR, 'send', "You don't have the right to do that (send invoices). An admin can give it to you."],
    [EDITOR, 'client-del', null],
    [VIEWER, 'media-batch-bg', 'You can view this data, not change it.'],
    [EDITOR, 'media-batch-bg', null],
    [VIEWER, 'doc-clear', null],
    [VIEWER, 'my-password', null],
    [VIEWER, 'lk-recovery-in', null],
    [EDITOR, 'data-import', 'Only an admin can do that.'],
    [EDITOR, 'data-export', "You don't have the right to do that (export data). An admin can give it to you."],
    [ADMIN, 'issuer-new', null],
    [ADMIN, 'send', null],
  ];
  const pages = new Map();
  for (const [who, act, refusal] of cases) {
    const key = who ? who.role : 'plain';
    if (!pages.has(key)) pages.set(key, await open(who));
    const page = pages.get(key);
    const out = await page.evaluate((a) => {
      ran.length = 0;
      toast('');
      document.getElementById('app').insertAdjacentHTML('beforeend', `<button type="button" id="b" data-act="${a}" data-id="i1">x</button>`);
      document.getElementById('b').click();
      document.getElementById('b').remove();
      return { ran: ran.map((r) => r[0]), toast: document.getElementById('toast').textContent };
    }, act);
    const label = `${key} ${act}`;
    assert.deepEqual(out.ran, refusal ? [] : [act], label);
    assert.equal(out.toast, refusal ?? '', label);
  }
  for (const p of pages.values()) await closePage(p);
});

test('in the editors, line edits need what changing that very record needs', async () => {
  const page = await open(EDITOR);
  const out = await page.evaluate(() => {
    const res = [];
    const tryAct = (act) => { ran.length = 0; toast(''); runAct(act); return ran.length ? 'ran' : document.getElementById('toast').textContent; };
    S.draft = { id: 'i1' }; S.view = 'edit'; res.push(tryAct('item-add'));
    S.draft = { id: 'i2' }; res.push(tryAct('item-add'));
    S.draft = { id: null }; res.push(tryAct('item-add'));
    S.ddraft = { id: 'd1' }; S.view = 'doc'; res.push(tryAct('doc-fmt'));
    S.ddraft = { id: 'd2' }; res.push(tryAct('doc-fmt'));
    // "Use current details" replaces a document's frozen person: a change of that document.
    S.ddraft = { id: 'd1' }; res.push(tryAct('doc-refresh'));
    S.ddraft = { id: 'd2' }; res.push(tryAct('doc-refresh'));
    S.view = 'invoices'; S.draft = { id: 'i1' }; res.push(tryAct('item-add'));
    return res;
  });
  const issued = "You don't have the right to do that (change issued and paid invoices and final documents). An admin can give it to you.";
  assert.deepEqual(out, [issued, 'ran', 'ran', issued, 'ran', issued, 'ran', 'ran']);
  await closePage(page);
});

test('the image editor and the batch background removal refuse a viewer with the sentence', async () => {
  const page = await openPage(browser, server, { bridge: { answers: { load_data: { value: WORKSPACE }, vault_status: { value:
    { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: VIEWER } } } } });
  const out = await page.evaluate(async () => {
    PLUG.aiReady = () => ({ ok: true });
    PLUG.aiMask = async () => null;
    const res = [];
    for (const run of [() => editMedia('m1'), () => batchBackgrounds()]) {
      toast('');
      await run();
      res.push(document.getElementById('toast').textContent);
    }
    return res;
  });
  assert.deepEqual(out, ['You can view this data, not change it.', 'You can view this data, not change it.']);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the nearest action wins: a button inside a row never opens the row', async () => {
  const page = await open(null);
  await page.evaluate(() => {
    document.getElementById('app').innerHTML = '<table><tbody><tr data-act="open" data-id="i1" tabindex="0"><td class="num">1-2026</td>' +
      '<td><button type="button" data-act="paid" data-id="i1"><span class="in">Mark paid</span></button>' +
      '<button type="button" class="plain" data-id="i1">no action</button></td></tr></tbody></table>';
  });
  await page.click('tr .in');
  assert.deepEqual(await page.evaluate(() => ran), [['paid', 'i1', null]]);
  await page.click('tr .num');
  assert.deepEqual(await page.evaluate(() => ran.slice(1)), [['open', 'i1', null]]);
  await page.click('tr .plain');
  assert.deepEqual(await page.evaluate(() => ran.slice(2)), [['open', 'i1', null]], 'a control without an action lets the row act');
  // Enter on the focused row opens it as a click would; Enter on its button is the button's.
  await page.evaluate(() => { ran.length = 0; });
  await page.focus('tr[data-act="open"]');
  await page.keyboard.press('Enter');
  await page.focus('tr button[data-act="paid"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => ran.map((r) => r[0])), ['open', 'paid']);
  await closePage(page);
});

test('runAct passes the need check and the data attributes; the sidebar follows every click', async () => {
  const page = await open(VIEWER);
  const out = await page.evaluate(async () => {
    const refused = runAct('paid', 'i1');
    const allowed = runAct('open', 'i2', { v: 'x' });
    S.issuers.push({ id: 'b', name: 'Beta' });
    document.body.click();
    await new Promise((r) => setTimeout(r, 0));
    return { refused, allowed, ran, scopeShown: !document.getElementById('scope-wrap').classList.contains('hidden') };
  });
  assert.deepEqual(out, { refused: false, allowed: true, ran: [['open', 'i2', 'x']], scopeShown: true });
  await closePage(page);
});

test('submits, changes and typing are routed by what the element declares', async () => {
  const page = await open(null);
  await page.evaluate(() => {
    window.got = [];
    SUBMITS.set('person', (form, e) => got.push(['person', form.elements.name.value, e.defaultPrevented]));
    SUBMITS.set('lk-form', (form) => got.push(['lock', form.dataset.mode]));
    FILE_FIELDS.set('lang-import', (files) => got.push(['files', files.map((f) => f.name).join()]));
    document.getElementById('app').innerHTML =
      '<form data-submit="person"><input name="name" value="Marko"><button id="s1">Save</button></form>' +
      '<form id="lk-form" data-mode="signin"><button id="s2">Sign in</button></form>' +
      '<form method="dialog" id="f3"><button id="s3">Close</button></form>' +
      '<input type="file" id="lang-import"><input id="plain-text">';
    document.getElementById('f3').addEventListener('submit', (e) => got.push(['dialog form', e.defaultPrevented]));
  });
  await page.click('#s1');
  await page.click('#s2');
  await page.click('#s3');
  const file = { name: 'mk.json', mimeType: 'application/json', buffer: Buffer.from('{}') };
  await page.setInputFiles('#lang-import', file);
  assert.equal(await page.inputValue('#lang-import'), '', 'the field is emptied');
  await page.setInputFiles('#lang-import', file);
  assert.deepEqual(await page.evaluate(() => got), [['person', 'Marko', true], ['lock', 'signin'], ['dialog form', false],
    ['files', 'mk.json'], ['files', 'mk.json']], 'the same file chosen twice is taken twice');

  // The issuer scope select sets the scope and redraws.
  await page.evaluate(() => { S.issuers.push({ id: 'b', name: 'Beta' }); renderSide(); });
  await page.selectOption('#scope', 'b');
  assert.deepEqual(await page.evaluate(() => [S.scope, localStorage.getItem('ledgerwick.scope')]), ['b', 'b']);

  // A search field redraws its screen and keeps the focus and the caret.
  await page.evaluate(() => {
    const draw = SCREENS.get('invoices');
    SCREENS.set('invoices', () => `<input id="search" value="${esc(S.q)}"><p id="q">${esc(S.q)}</p>` + draw());
    render();
  });
  await page.click('#search');
  await page.keyboard.type('nortwind');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('h');
  const s = await page.evaluate(() => ({ q: S.q, shown: document.getElementById('q').textContent, focus: document.activeElement.id,
    caret: document.activeElement.selectionStart }));
  assert.deepEqual(s, { q: 'northwind', shown: 'northwind', focus: 'search', caret: 5 });
  await closePage(page);
});

test('text fields lose browser autofill unless they say otherwise', async () => {
  const page = await open(null);
  await page.evaluate(() => {
    document.getElementById('app').innerHTML = '<input id="t1"><input id="t2" autocomplete="email"><input id="t3" type="password">' +
      '<textarea id="t4"></textarea><input id="t5" type="checkbox">';
  });
  for (const id of ['t1', 't2', 't3', 't4', 't5']) await page.focus('#' + id);
  assert.deepEqual(await page.evaluate(() => ['t1', 't2', 't3', 't4', 't5'].map((id) => document.getElementById(id).getAttribute('autocomplete'))),
    ['off', 'email', null, 'off', null]);
  await closePage(page);
});
