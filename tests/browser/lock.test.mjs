// The lock screen and what the signed-in person is offered, with a fake bridge: signing in,
// the recovery key, choosing a password, locking (by hand and when idle), and the rights
// that hide and disable controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = JSON.stringify({
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha', currency: 'USD' }],
  clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [
    { id: 'i1', issuerId: 'a', clientId: 'c1', number: 'A-1', date: '2024-05-01', due: '2024-05-31', status: 'issued', currency: 'USD',
      items: [{ desc: 'Work', qty: 1, rate: 100 }] },
    { id: 'i2', issuerId: 'a', clientId: 'c1', number: 'A-2', date: '2024-05-02', due: '2024-06-01', status: 'draft', currency: 'USD',
      items: [{ desc: 'More', qty: 1, rate: 50 }] },
  ],
  documents: [], persons: [], languages: [],
});

const ALL = ['deleteInvoices', 'editIssued', 'manageClients', 'manageIssuers', 'manageTemplates', 'manageMedia', 'exportData', 'sendInvoices'];
const rights = (...on) => Object.fromEntries(ALL.map((r) => [r, on.includes(r)]));
const ANN = { id: 'p-00000000000a', name: 'Ann', role: 'admin', admin: true, canWrite: true, allIssuers: true, issuers: ['a'],
  mustChange: false, rights: rights(...ALL) };
const ED = { id: 'p-00000000000e', name: 'Ed', role: 'editor', admin: false, canWrite: true, allIssuers: false, issuers: ['a'],
  mustChange: false, rights: rights('manageClients', 'manageMedia') };
const VI = { id: 'p-00000000000f', name: 'Vi', role: 'viewer', admin: false, canWrite: false, allIssuers: true, issuers: ['a'],
  mustChange: false, rights: rights('exportData') };
const RECOVERY = { id: 'recovery', name: 'Recovery key', role: 'admin', admin: true, canWrite: true, allIssuers: true, issuers: ['a'],
  mustChange: false, rights: rights(...ALL) };
const PEOPLE = [{ id: ANN.id, name: 'Ann' }, { id: ED.id, name: 'Ed' }, { id: VI.id, name: 'Vi' }];
const status = (signedIn, more = {}) => ({ protected: true, people: PEOPLE, lockMinutes: 15, plainLeftovers: false, signedIn, ...more });

const open = (answers, extra = {}) => openPage(browser, server, {
  bridge: { answers: { load_data: { value: WORKSPACE }, vault_lock: { value: null }, list_templates: { value: [] }, ...answers } }, ...extra });
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const answer = (page, cmd, a) => page.evaluate(([c, v]) => { window.__fake.cfg.answers[c] = v; }, [cmd, a]);
const lockMsg = (page) => page.evaluate(() => document.getElementById('lk-msg').textContent);
const submitLock = (page) => page.evaluate(() => document.getElementById('lk-go').click());

test('sign-in: the person preselected, the empty and wrong password, then into the app with the typed text untrimmed', async () => {
  const page = await open({ vault_status: { value: status(null) }, vault_unlock: { error: 'Wrong password.' } },
    { storage: { 'ledgerwick.person': ED.id } });
  assert.equal(await page.evaluate(() => document.querySelector('#lock h1').textContent), 'Sign in');
  assert.equal(await page.evaluate(() => document.getElementById('lk-person').value), ED.id);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lk-pass');
  assert.equal(await page.evaluate(() => document.body.classList.contains('locked')), true);

  await page.fill('#lk-pass', '   ');
  await submitLock(page);
  assert.equal(await lockMsg(page), 'Enter your password.');
  assert.deepEqual(await calls(page, 'vault_unlock'), []);

  await page.fill('#lk-pass', 'not it');
  await submitLock(page);
  await page.waitForFunction(() => document.getElementById('lk-msg').textContent === 'Wrong password.');
  assert.equal(await page.evaluate(() => document.getElementById('lk-go').disabled), false);
  assert.equal(await page.evaluate(() => document.getElementById('lk-pass').value), '', 'the typed password does not linger');

  await answer(page, 'vault_unlock', { value: ED });
  await answer(page, 'vault_status', { value: status(ED) });
  await page.fill('#lk-pass', ' my password ');
  await submitLock(page);
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  assert.deepEqual((await calls(page, 'vault_unlock')).at(-1), { person: ED.id, password: ' my password ' });
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.person')), ED.id);
  assert.equal(await page.evaluate(() => S.invoices.length), 2);
  assert.equal(await page.evaluate(() => document.body.classList.contains('locked')), false);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a temporary password leads to "change"; the new password is checked, then changed', async () => {
  const must = { ...VI, mustChange: true };
  const page = await open({ vault_status: { value: status(must) }, vault_change_password: { value: VI } });
  assert.equal(await page.evaluate(() => document.querySelector('#lock h1').textContent), 'Choose your password');
  assert.match(await page.evaluate(() => document.querySelector('.lk-hint').textContent), /^Vi, you signed in with a temporary password/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lk-temp');
  const cases = [['short', 'short', 'Use at least 8 characters for the password.'], ['long enough', 'long enougH', 'The two passwords are not the same.']];
  for (const [a, b, msg] of cases) {
    await page.fill('#lk-temp', 'temporary');
    await page.fill('#lk-new', a);
    await page.fill('#lk-again', b);
    await submitLock(page);
    assert.equal(await lockMsg(page), msg);
  }
  assert.deepEqual(await calls(page, 'vault_change_password'), []);
  await page.fill('#lk-temp', 'temporary');
  await page.fill('#lk-new', 'my own secret');
  await page.fill('#lk-again', 'my own secret');
  await answer(page, 'vault_status', { value: status(VI) });
  await submitLock(page);
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  assert.deepEqual(await calls(page, 'vault_change_password'), [{ current: 'temporary', password: 'my own secret' }]);
  await closePage(page);
});

test('forgot password: the recovery key leads to "reset", which resets, locks and signs in as that person', async () => {
  const page = await open({ vault_status: { value: status(null) }, vault_unlock: { value: RECOVERY },
    vault_reset_password: { value: null } });
  await page.click('[data-act="lk-mode"]');
  assert.equal(await page.evaluate(() => document.querySelector('#lock h1').textContent), 'Use the recovery key');
  await submitLock(page);
  assert.equal(await lockMsg(page), 'Enter the recovery key.');
  await page.fill('#lk-key', 'abcd efgh');
  await submitLock(page);
  await page.waitForFunction(() => document.querySelector('#lock h1').textContent === 'Choose a new password');
  assert.deepEqual((await calls(page, 'vault_unlock'))[0], { person: 'recovery', password: 'abcd efgh' });
  assert.ok(await page.evaluate(() => !!document.querySelector('[data-act="lk-recovery-in"]')));

  await page.selectOption('#lk-person', ED.id);
  await page.fill('#lk-new', 'fresh password');
  await page.fill('#lk-again', 'fresh password');
  await answer(page, 'vault_unlock', { value: ED });
  await answer(page, 'vault_status', { value: status(ED) });
  await submitLock(page);
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  assert.deepEqual(await calls(page, 'vault_reset_password'), [{ id: ED.id, password: 'fresh password', mustChange: false }]);
  assert.deepEqual(await calls(page, 'vault_lock'), [{ reason: 'recovery' }]);
  assert.deepEqual((await calls(page, 'vault_unlock')).at(-1), { person: ED.id, password: 'fresh password' });
  assert.equal(await toastText(page), 'New password saved.');
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.person')), ED.id);
  await closePage(page);
});

test('continuing with the recovery key enters as an admin without "Change my password…"', async () => {
  const page = await open({ vault_status: { value: status(null) }, vault_unlock: { value: RECOVERY } });
  await page.click('[data-act="lk-mode"]');
  await page.fill('#lk-key', 'XXXX');
  await submitLock(page);
  await page.waitForSelector('[data-act="lk-recovery-in"]');
  await answer(page, 'vault_status', { value: status(RECOVERY) });
  await page.click('[data-act="lk-recovery-in"]');
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  await page.evaluate(() => runAct('data'));
  const text = await page.evaluate(() => document.getElementById('dlg').textContent);
  assert.match(text, /Account and data/);
  assert.match(text, /Recovery key/);
  assert.doesNotMatch(text, /Change my password/);
  await closePage(page);
});

test('locking keeps unsaved work for the same person and drops it when another person signs in', async () => {
  const page = await open({ vault_status: { value: status(ED) } });
  await page.evaluate(() => runAct('open', 'i2'));
  await page.waitForSelector('[data-k="desc"][data-i="0"]');
  await page.fill('[data-k="desc"][data-i="0"]', 'Changed but not saved');
  assert.equal(await page.evaluate(() => S.dirty), true);

  await answer(page, 'vault_status', { value: status(null) });
  await page.evaluate(() => runAct('lock'));
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  assert.deepEqual(await calls(page, 'vault_lock'), [{ reason: 'button' }]);
  assert.equal(await page.evaluate(() => S.vault.last), ED.id);
  assert.equal(await page.evaluate(() => document.getElementById('lk-person').value), ED.id);
  assert.equal(await page.evaluate(() => S.draft && S.draft.items[0].desc), 'Changed but not saved');
  assert.equal(await page.evaluate(() => S.invoices.length), 2, 'the data stays in memory with the unsaved work');

  // The same person finds the work again.
  await answer(page, 'vault_unlock', { value: ED });
  await answer(page, 'vault_status', { value: status(ED) });
  await page.fill('#lk-pass', 'password');
  await submitLock(page);
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  assert.equal(await page.evaluate(() => S.view), 'edit');
  assert.equal(await page.evaluate(() => S.draft.items[0].desc), 'Changed but not saved');

  // Another person signing in starts from the invoice list without it.
  await answer(page, 'vault_status', { value: status(null) });
  await page.evaluate(() => runAct('lock'));
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  await answer(page, 'vault_unlock', { value: ANN });
  await answer(page, 'vault_status', { value: status(ANN) });
  await page.selectOption('#lk-person', ANN.id);
  await page.fill('#lk-pass', 'password');
  await submitLock(page);
  await page.waitForFunction(() => S.loaded && document.getElementById('lock').hidden);
  assert.deepEqual(await page.evaluate(() => [S.view, S.draft, S.dirty, S.tabs.length]), ['invoices', null, false, 0]);
  await closePage(page);
});

test('locking with nothing unsaved empties the data; a "locked:" answer leads back to the sign-in', async () => {
  const page = await open({ vault_status: { value: status(ANN) } });
  await answer(page, 'vault_status', { value: status(null) });
  await page.evaluate(() => runAct('lock'));
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  assert.deepEqual(await page.evaluate(() => [S.loaded, S.invoices.length, S.issuers.length, S.clients.length,
    S.templates.every((t) => t.builtin === true)]), [false, 0, 0, 0, true]);
  assert.equal(await page.evaluate(() => document.getElementById('app').innerHTML), '');

  const again = await open({ vault_status: { value: status(ANN) }, save_data: { error: 'locked: sign in first.' } });
  await again.evaluate(() => put('clients', '', { name: 'New one' }).catch(saveError));
  await again.waitForFunction(() => !document.getElementById('lock').hidden);
  assert.equal(await again.evaluate(() => document.querySelector('.lk-hint').textContent), 'Sign in again to continue.');
  assert.deepEqual(await again.evaluate(() => [S.vault.me, S.vault.last]), [null, ANN.id]);
  await closePage(again);
  await closePage(page);
});

test('the idle lock: after the vault\'s minutes without use, on a fake clock; never in a plain folder', async () => {
  const page = await openPage(browser, server, {
    wait: false,
    bridge: { answers: { load_data: { value: WORKSPACE }, vault_lock: { value: null }, vault_status: { value: status(ED) } } },
  });
  await page.clock.install();
  await page.reload();
  await page.waitForFunction(() => typeof S === 'object' && S.loaded);
  await page.clock.runFor(14 * 60000);
  assert.equal(await page.evaluate(() => document.getElementById('lock').hidden), true, 'not yet after 14 minutes');
  await page.mouse.move(10, 10);
  await page.mouse.move(20, 20);
  await page.clock.runFor(14 * 60000);
  assert.equal(await page.evaluate(() => document.getElementById('lock').hidden), true, 'the mouse counts as use');
  await answer(page, 'vault_status', { value: status(null) });
  await page.clock.runFor(60000 + 20000);
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  assert.deepEqual(await calls(page, 'vault_lock'), [{ reason: 'idle' }]);
  assert.equal(await page.evaluate(() => document.querySelector('.lk-hint').textContent), 'Locked after 15 minutes without use.');
  await closePage(page);

  // A machine that slept: the clock jumps without any timer running, and coming back to the window locks.
  const slept = await openPage(browser, server, {
    wait: false,
    bridge: { answers: { load_data: { value: WORKSPACE }, vault_lock: { value: null }, vault_status: { value: status(ED, { lockMinutes: 5 }) } } },
  });
  await slept.clock.install();
  await slept.reload();
  await slept.waitForFunction(() => typeof S === 'object' && S.loaded);
  await slept.clock.setSystemTime(await slept.evaluate(() => Date.now() + 6 * 60000));
  assert.equal(await slept.evaluate(() => document.getElementById('lock').hidden), true);
  await slept.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await slept.waitForFunction(() => !document.getElementById('lock').hidden);
  assert.deepEqual(await calls(slept, 'vault_lock'), [{ reason: 'idle' }]);
  await closePage(slept);

  const plain = await openPage(browser, server, { wait: false, bridge: { answers: { load_data: { value: WORKSPACE } } } });
  await plain.clock.install();
  await plain.reload();
  await plain.waitForFunction(() => typeof S === 'object' && S.loaded);
  await plain.clock.runFor(3 * 3600000);
  assert.equal(await plain.evaluate(() => document.getElementById('lock').hidden), true);
  await closePage(plain);
});

test('applyRights: hidden actions, refusals, and the notes of editors the person may not change', async () => {
  // In a plain folder nothing is hidden.
  const plain = await open({});
  await plain.evaluate(() => runAct('open', 'i1'));
  await plain.waitForSelector('[data-f="status"]');
  assert.equal(await plain.evaluate(() => document.querySelectorAll('.no-right').length), 0);
  assert.equal(await plain.evaluate(() => document.querySelectorAll('.rights-note').length), 0);
  await closePage(plain);

  // An editor without editIssued on an issued invoice: only the status, without "draft".
  const ed = await open({ vault_status: { value: status(ED) } });
  await ed.evaluate(() => runAct('open', 'i1'));
  await ed.waitForSelector('[data-f="status"]');
  assert.equal(await ed.evaluate(() => document.querySelector('.rights-note').textContent),
    'Invoice A-1 is issued. You can change its status; changing anything else needs the right to change issued and paid invoices.');
  assert.deepEqual(await ed.evaluate(() => Array.from(document.querySelector('[data-f="status"]').options).map((o) => o.value)), ['issued', 'paid']);
  assert.equal(await ed.evaluate(() => document.querySelector('[data-f="status"]').disabled), false);
  assert.equal(await ed.evaluate(() => Array.from(document.querySelectorAll('.ed-form input, .ed-form textarea, .ed-form select'))
    .filter((f) => !f.disabled && f.dataset.f !== 'status').length), 0);
  assert.equal(await ed.evaluate(() => document.querySelector('.ed-form').firstElementChild.classList.contains('rights-note')), true);
  assert.equal(await ed.evaluate(() => document.querySelector('[data-act="item-add"]').classList.contains('no-right')), true);
  // The sidebar: no Users for an editor, the person and Lock buttons are there.
  assert.equal(await ed.evaluate(() => !!document.querySelector('#side [data-act="lock"]')), true);
  await ed.evaluate(() => runAct('send'));
  assert.equal(await toastText(ed), "You don't have the right to do that (send invoices). An admin can give it to you.");
  // A draft is the editor's to change.
  await ed.evaluate(() => runAct('open', 'i2'));
  await ed.waitForFunction(() => S.draft && S.draft.id === 'i2');
  assert.equal(await ed.evaluate(() => document.querySelectorAll('.rights-note').length), 0);
  await closePage(ed);

  // A viewer: nothing to change, "save" refused with the viewer's sentence.
  const vi = await open({ vault_status: { value: status(VI) } });
  assert.equal(await vi.evaluate(() => document.getElementById('new-invoice').classList.contains('no-right')), true);
  await vi.evaluate(() => runAct('open', 'i2'));
  await vi.waitForSelector('.rights-note');
  assert.equal(await vi.evaluate(() => document.querySelector('.rights-note').textContent),
    'You can view this invoice and download its PDF, not change it.');
  assert.equal(await vi.evaluate(() => document.querySelector('[data-f="status"]').disabled), true);
  await vi.evaluate(() => runAct('save'));
  assert.equal(await toastText(vi), 'You can view this data, not change it.');
  // The issuer editor.
  await vi.evaluate(() => { S.idraft = JSON.parse(JSON.stringify(S.issuers[0])); go('issuer'); });
  await vi.waitForSelector('.rights-note');
  assert.equal(await vi.evaluate(() => document.querySelector('.rights-note').textContent), 'You can view this issuer, not change it.');
  await closePage(vi);

  const ed2 = await open({ vault_status: { value: status(ED) } });
  await ed2.evaluate(() => { S.idraft = JSON.parse(JSON.stringify(S.issuers[0])); go('issuer'); });
  await ed2.waitForSelector('.rights-note');
  assert.equal(await ed2.evaluate(() => document.querySelector('.rights-note').textContent),
    'You can view this issuer. Changing its details or design needs the right to change issuer details and design.');
  assert.equal(await ed2.evaluate(() => document.querySelector('[data-act="issuer-save"]').classList.contains('no-right')), true);

  // A final document: the editor's note, every field closed and the body not editable.
  await ed2.evaluate(() => {
    S.documents = [{ id: 'd1', issuerId: 'a', typeId: 'builtin:doc-letter', status: 'final', date: '2024-05-01', body: '<p>Hi</p>', fields: {} }];
    runAct('doc-open', 'd1');
  });
  await ed2.waitForSelector('#doc-body');
  assert.equal(await ed2.evaluate(() => document.querySelector('.rights-note').textContent),
    'This document is final. Changing it needs the right to change issued and paid invoices and final documents.');
  assert.equal(await ed2.evaluate(() => document.getElementById('doc-body').getAttribute('contenteditable')), 'false');
  assert.equal(await ed2.evaluate(() => Array.from(document.querySelectorAll('.ed-form input, .ed-form select, .ed-form textarea'))
    .filter((f) => !f.disabled).length), 0);

  // A segmented switch with fewer than two usable buttons is hidden.
  const seg = await ed2.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = '<div class="seg" id="s1"><button data-act="save">a</button><button data-act="issuer-save">b</button></div>' +
      '<div class="seg" id="s2"><button data-act="save">a</button><button data-act="dup">b</button></div>';
    applyRights(box);
    return [box.querySelector('#s1').classList.contains('no-right'), box.querySelector('#s2').classList.contains('no-right')];
  });
  assert.deepEqual(seg, [true, false]);
  await closePage(ed2);
});

test('an issuer editor the person may not change takes no typing, offers no pickers and never counts as changed', async () => {
  const ws = JSON.parse(WORKSPACE);
  ws.issuers[0] = { ...ws.issuers[0], ids: [{ label: 'VAT', value: 'MK-1' }], emailSubject: 'Invoice {number}' };
  for (const person of [ED, VI]) {
    const page = await open({ vault_status: { value: status(person) }, load_data: { value: JSON.stringify(ws) } });
    await page.evaluate(() => go('issuers'));
    await page.click('#app .icard [data-act="issuer-edit"] >> nth=-1');
    await page.waitForSelector('.rights-note');
    for (const tab of ['details', 'design', 'defaults', 'email']) {
      await page.click(`#app [data-act="itab"][data-v="${tab}"]`);
      const fields = await page.evaluate(() => [...document.querySelectorAll('#app .ed-form [data-co]')].filter((f) => f.offsetParent)
        .map((f) => ({ co: f.dataset.co, closed: f.disabled || f.readOnly, value: f.type === 'checkbox' ? f.checked : f.value })));
      assert.ok(fields.length > 0, tab);
      for (const f of fields) {
        assert.equal(f.closed, true, `${person.name}, ${tab}: ${f.co} is closed`);
        const sel = `#app .ed-form [data-co="${f.co}"]`;
        // Keys typed at the field, and an input that reaches it all the same (a paste or an
        // autofill into a field left open), change neither the field nor the issuer.
        await page.evaluate((sel) => document.querySelector(sel).focus(), sel);
        await page.keyboard.type('Zed');
        const after = await page.evaluate((sel) => {
          const el = document.querySelector(sel);
          if (el.type === 'checkbox') el.checked = !el.checked; else el.value = 'Zed';
          el.dispatchEvent(new Event('input', { bubbles: true }));
          return el.type === 'checkbox' ? el.checked : el.value;
        }, sel);
        assert.deepEqual(after, f.value, `${person.name}, ${tab}: ${f.co} keeps its value`);
      }
      await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
      const flag = await page.evaluate(() => ({ dirty: S.idirty, unsaved: [...document.querySelectorAll('#app [data-dirty]')].some((e) => e.offsetParent) }));
      assert.deepEqual(flag, { dirty: false, unsaved: false }, `${person.name}, ${tab}: no "Unsaved changes"`);
      // No picker, swatch, logo, identifier or save button is offered.
      const offered = await page.evaluate(() => [...document.querySelectorAll('#app [data-act]')].filter((b) => b.offsetParent)
        .map((b) => b.dataset.act).filter((a) => ['tpl-pick', 'tpl-accent', 'logo-pick', 'logo-clear', 'iid-add', 'iid-del', 'issuer-save'].includes(a)));
      assert.deepEqual(offered, [], `${person.name}, ${tab}`);
      if (tab === 'design') {
        // The design and accent still show which they are, with every choice switched off.
        const choices = await page.evaluate(() => [...document.querySelectorAll('#app .tpl-choice, #app .swatch')].filter((b) => b.offsetParent)
          .map((b) => ({ off: b.disabled, on: b.getAttribute('aria-pressed') === 'true', v: b.dataset.v })));
        assert.ok(choices.length > 10);
        assert.ok(choices.every((c) => c.off), 'every choice is off');
        assert.deepEqual(choices.filter((c) => c.on).map((c) => c.v), ['builtin:classic', '#2F8DE4'], 'its design and its accent');
      }
    }
    const kept = await page.evaluate(() => { runAct('iid-add'); runAct('tpl-accent', null, { v: '#C23B33' }); return [S.idraft.ids.length, S.idirty, S.idraft.name]; });
    assert.deepEqual(kept, [1, false, 'Alpha']);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});

test('the Account and data dialog: You, Protection with the admin\'s lock choice, and others\' lock text', async () => {
  const page = await open({ vault_status: { value: status(ANN, { plainLeftovers: true }) }, vault_set_lock: { value: null } });
  await page.evaluate(() => runAct('data'));
  const dlg = (f) => page.evaluate(f);
  assert.equal(await dlg(() => document.querySelector('#dlg h2').textContent), 'Account and data');
  assert.deepEqual(await dlg(() => Array.from(document.querySelectorAll('#dlg .dd-facts dd')).map((d) => d.textContent)),
    ['Ann', 'Admin', 'All issuers', 'Everything']);
  assert.match(await dlg(() => document.getElementById('dlg').textContent), /An unencrypted invoices\.json is still in this folder/);
  assert.deepEqual(await dlg(() => Array.from(document.querySelectorAll('#lock-minutes option')).map((o) => [o.value, o.textContent])),
    [['5', '5 minutes without use'], ['10', '10 minutes without use'], ['15', '15 minutes without use'],
      ['30', '30 minutes without use'], ['60', '60 minutes without use'], ['0', 'Never']]);
  assert.equal(await dlg(() => document.getElementById('lock-minutes').value), '15');
  await page.selectOption('#lock-minutes', '30');
  await page.waitForFunction(() => S.vault.lockMinutes === 30);
  assert.equal(await toastText(page), 'The app locks after 30 minutes without use.');
  await page.selectOption('#lock-minutes', '0');
  await page.waitForFunction(() => S.vault.lockMinutes === 0);
  assert.equal(await toastText(page), 'The app no longer locks by itself.');
  assert.deepEqual(await calls(page, 'vault_set_lock'), [{ minutes: 30 }, { minutes: 0 }]);
  await answer(page, 'vault_set_lock', { error: 'Only an admin can do that.' });
  await page.selectOption('#lock-minutes', '5');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Only an admin can do that.');
  assert.equal(await dlg(() => document.getElementById('lock-minutes').value), '0');
  await closePage(page);

  const ed = await open({ vault_status: { value: status(ED) } });
  await ed.evaluate(() => runAct('data'));
  assert.deepEqual(await ed.evaluate(() => Array.from(document.querySelectorAll('#dlg .dd-facts dd')).map((d) => d.textContent)),
    ['Ed', 'Editor', 'Alpha', 'Make invoices and change drafts, change and delete clients and people, add and change shared images']);
  assert.equal(await ed.evaluate(() => document.querySelector('#dlg .dd-lock span:last-child').textContent), '15 minutes without use');
  assert.deepEqual(await ed.evaluate(() => [!!document.getElementById('lock-minutes'), !!document.querySelector('#dlg [data-act="new-recovery"]'),
    !!document.querySelector('#dlg [data-act="lock"]'), !!document.querySelector('#dlg [data-act="my-password"]')]), [false, false, true, true]);
  await closePage(ed);
});

test('protect: unsaved work first, the name prefill, the checks, then the recovery key and its confirmation', async () => {
  const page = await open({});
  const prefill = await page.evaluate(() => [
    [[{ name: 'Acme Ltd' }]], [[{ name: 'Ana Doo' }]], [[{ name: 'Doodle' }]], [[{ name: 'Ana' }, { name: 'Bo' }]],
    [[{ name: 'Smith GmbH.' }]], [[{ name: 'Incubator' }]], [[{ name: 'Ana INC' }]], [[]],
  ].map(([list]) => protectName(list)));
  assert.deepEqual(prefill, ['', '', 'Doodle', '', '', 'Incubator', '', '']);

  await page.evaluate(() => runAct('open', 'i2'));
  await page.waitForSelector('[data-k="desc"][data-i="0"]');
  await page.fill('[data-k="desc"][data-i="0"]', 'Unsaved');
  await page.evaluate(() => runAct('protect'));
  assert.equal(await toastText(page), 'Save or discard your changes first.');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);
  await page.evaluate(() => { S.dirty = false; });

  const CODE = 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6710';
  // Sealed files of an earlier protection were found and set aside.
  await answer(page, 'vault_setup', { value: { code: CODE, profile: ANN, quarantined: ['quarantine/data/shared.bin', 'quarantine/media/library.bin'] } });
  await answer(page, 'vault_status', { value: status(ANN) });
  await page.evaluate(() => runAct('protect'));
  assert.equal(await page.evaluate(() => document.getElementById('pr-name').value), 'Alpha');
  await page.fill('#pr-name', '  ');
  await page.click('#pr-go');
  assert.equal(await page.evaluate(() => document.getElementById('pr-msg').textContent), 'Enter your name.');
  await page.fill('#pr-name', 'Ann');
  await page.fill('#pr-new', 'a good password');
  await page.fill('#pr-again', 'a good passw0rd');
  await page.click('#pr-go');
  assert.equal(await page.evaluate(() => document.getElementById('pr-msg').textContent), 'The two passwords are not the same.');
  assert.deepEqual(await calls(page, 'vault_setup'), []);
  await page.fill('#pr-new', 'a good password');
  await page.fill('#pr-again', 'a good password');
  await page.click('#pr-go');
  await page.waitForSelector('#rc-key');
  assert.deepEqual(await calls(page, 'vault_setup'), [{ name: 'Ann', password: 'a good password' }]);
  assert.equal(await toastText(page), '2 encrypted files of an earlier protection were moved to the quarantine folder, not overwritten.');
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.person')), ANN.id);
  assert.equal(await page.evaluate(() => document.querySelector('#dlg h2').textContent), 'Protected. Now keep your recovery key');
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#rc-key span')).map((s) => s.textContent)),
    ['ABCD-EFGH-JKMN-PQRS', 'TVWX-YZ01-2345-6710']);
  assert.equal(await page.evaluate(() => !!document.querySelector('#side [data-act="lock"]')), true, 'the sidebar shows the person');

  // Escape does not dismiss the key.
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), true);
  await page.fill('#rc-tail', '6110');
  await page.evaluate(() => document.querySelector('#dlg button[type="submit"]').click());
  assert.equal(await page.evaluate(() => document.getElementById('rc-msg').textContent), "That doesn't match the end of the key.");
  await closePage(page);

  // Lowercase letters, and "o" for "0" and "i" or "l" for "1", read as the key's own characters.
  const tails = await (async () => {
    const p = await open({});
    const r = await p.evaluate(() => [
      ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6710', '6710'], ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6A10', '6a1o'],
      ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-1101', 'ilOl'], ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-1101', 'LIoI'],
      ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-1101', '1102'], ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6710', '671'],
      ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6710', ' 6710'],
    ].map(([code, typed]) => recoveryTailMatches(code, typed)));
    await closePage(p);
    return r;
  })();
  assert.deepEqual(tails, [true, true, true, true, false, false, false]);
});

test('the recovery dialog closes on the right end, and a new key is asked for first', async () => {
  const CODE = 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-1101';
  const page = await open({ vault_status: { value: status(ANN) }, vault_new_recovery: { value: CODE } });
  await page.evaluate(() => runAct('data'));
  await page.click('#dlg [data-act="new-recovery"]');
  await page.waitForSelector('[data-ask="ok"]');
  assert.equal(await page.evaluate(() => document.querySelector('#dlg h2').textContent), 'Make a new recovery key?');
  await page.click('[data-ask="ok"]');
  await page.waitForSelector('#rc-key');
  assert.equal(await page.evaluate(() => document.querySelector('#dlg h2').textContent), 'Your new recovery key');
  await page.fill('#rc-tail', 'iloi');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('dlg').open);
  assert.equal(await toastText(page), 'Done. Your data is encrypted.');
  assert.equal(await page.evaluate(() => rcCode), '', 'the key is forgotten once its dialog closes');
  await closePage(page);
});

test('changing one\'s own password through the dialog', async () => {
  const page = await open({ vault_status: { value: status(ED) }, vault_change_password: { error: 'The current password is not right.' } });
  await page.evaluate(() => runAct('data'));
  await page.click('#dlg [data-act="my-password"]');
  assert.equal(await page.evaluate(() => document.querySelector('#dlg h2').textContent), 'Change my password');
  await page.fill('#pw-current', 'old one');
  await page.fill('#pw-new', 'the new password');
  await page.fill('#pw-again', 'the new password');
  await page.click('#pw-go');
  await page.waitForFunction(() => document.getElementById('pw-msg').textContent === 'The current password is not right.');
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#dlg input[type="password"]')).map((f) => f.value)), ['', '', '']);
  await answer(page, 'vault_change_password', { value: { ...ED, name: 'Ed' } });
  await page.fill('#pw-current', 'old password');
  await page.fill('#pw-new', 'the new password');
  await page.fill('#pw-again', 'the new password');
  await page.click('#pw-go');
  await page.waitForFunction(() => !document.getElementById('dlg').open);
  assert.equal(await toastText(page), 'Password changed.');
  assert.deepEqual((await calls(page, 'vault_change_password')).at(-1), { current: 'old password', password: 'the new password' });
  // Back returns to the Account and data dialog.
  await page.evaluate(() => runAct('my-password'));
  await page.click('#dlg [data-act="data"]');
  assert.equal(await page.evaluate(() => document.querySelector('#dlg h2').textContent), 'Account and data');
  await closePage(page);
});
