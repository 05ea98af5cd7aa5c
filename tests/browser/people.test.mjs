// The admin's Users and Activity pages against a scripted bridge: the people table, the person
// form and its role-dependent part, temporary passwords, removal, and the log with its verdict,
// filters and paging.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const WORKSPACE = JSON.stringify({
  version: 2,
  issuers: [{ id: 'acme', name: 'Acme' }, { id: 'globex', name: 'Globex' }],
  clients: [], invoices: [], documents: [], persons: [], languages: [],
});
const ALL = { deleteInvoices: true, editIssued: true, manageClients: true, manageIssuers: true, manageTemplates: true, manageMedia: true, exportData: true, sendInvoices: true };
const NONE = Object.fromEntries(Object.keys(ALL).map((k) => [k, false]));
const ANN = { id: 'p-00000000000a', name: 'Ann', role: 'admin', admin: true, canWrite: true, allIssuers: true, issuers: ['acme', 'globex'], mustChange: false, rights: ALL };
const STATUS = { protected: true, people: [{ id: ANN.id, name: 'Ann' }], lockMinutes: 15, plainLeftovers: false, signedIn: ANN };
const PEOPLE = [
  { id: ANN.id, name: 'Ann', role: 'admin', issuers: 'all', mustChange: false, rights: ALL },
  { id: 'p-00000000000e', name: 'Ed', role: 'editor', issuers: ['acme'], mustChange: true, rights: { ...NONE, manageClients: true, sendInvoices: true } },
  { id: 'p-00000000000f', name: 'Vi', role: 'viewer', issuers: 'all', mustChange: false, rights: { ...NONE, exportData: true } },
];
const PEOPLE_REPLY = { people: PEOPLE, rights: Object.keys(ALL), status: STATUS };

const open = (answers = {}, extra = {}) => openPage(browser, server, {
  bridge: { answers: { vault_status: { value: STATUS }, load_data: { value: WORKSPACE }, vault_people: { value: PEOPLE_REPLY }, ...answers } },
  ...extra,
});
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const showUsers = async (page) => {
  await page.evaluate(() => go('people'));
  await page.waitForSelector('table.people-list');
};
const rowTexts = (page, sel) => page.locator(sel).evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent.trim())));

test('the Users page lists each person with role, issuers and rights; no New password or Remove on one\'s own row', async () => {
  const page = await open();
  await showUsers(page);
  assert.equal(await page.locator('#app h1').textContent(), 'Users');
  assert.match(await page.locator('#app .head-hint').textContent(), /^Each person signs in with their own password/);
  assert.deepEqual(await rowTexts(page, 'table.people-list tbody tr'), [
    ['Ann you', 'Admin', 'All issuers', 'Everything', 'Edit'],
    ['EdHas a temporary password, not changed yet', 'Editor', 'Acme', 'Make invoices and change drafts, send invoices, change and delete clients and people', 'EditNew passwordRemove'],
    ['Vi', 'Viewer', 'All issuers', 'View invoices and download PDFs, export data', 'EditNew passwordRemove'],
  ]);
  assert.deepEqual(await page.locator('dl.roles dt').allTextContents(), ['Admin', 'Editor', 'Viewer']);
  assert.equal(await page.locator('.recovery-box [data-act="new-recovery"]').textContent(), 'New recovery key\u2026');
  assert.equal(await page.locator('#nav a[data-sec="people"] .nav-count').textContent(), '3');

  // Editing oneself offers no role but admin.
  await page.click('tr[data-person="p-00000000000a"] [data-act="person-edit"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Edit Ann');
  assert.deepEqual(await page.locator('#dlg [name="pf-role"]').evaluateAll((xs) => xs.map((x) => [x.value, x.disabled, x.checked])),
    [['admin', false, true], ['editor', true, false], ['viewer', true, false]]);
  assert.match(await page.locator('#dlg').textContent(), /You can't take away your own admin role: another admin can\./);
  assert.match(await page.locator('#pf-more').textContent(), /^Admins see every issuer and can do everything\.$/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the person form: a role change resets the rights, a viewer is offered only Export data and sends only it', async () => {
  const page = await open({ vault_update_person: { value: null } });
  await showUsers(page);
  await page.click('tr[data-person="p-00000000000e"] [data-act="person-edit"]');
  const rights = () => page.locator('#dlg [data-pf-right]').evaluateAll((xs) => xs.map((x) => [x.dataset.pfRight, x.checked]));
  assert.deepEqual(await rights(), [['sendInvoices', true], ['deleteInvoices', false], ['editIssued', false], ['manageClients', true],
    ['manageIssuers', false], ['manageTemplates', false], ['manageMedia', false], ['exportData', false]]);
  assert.equal(await page.locator('#pf-issuers').isVisible(), true, 'only these issuers: the boxes show');
  assert.deepEqual(await page.locator('#dlg [data-pf-issuer]:checked').evaluateAll((xs) => xs.map((x) => x.dataset.pfIssuer)), ['acme']);

  await page.check('#dlg [name="pf-role"][value="viewer"]');
  assert.deepEqual(await rights(), [['exportData', false]]);
  assert.match(await page.locator('#pf-more').textContent(), /viewers can't change anything/);
  await page.check('#dlg [data-pf-right="exportData"]');
  await page.check('#dlg [name="pf-access"][value="all"]');
  assert.equal(await page.locator('#pf-issuers').isVisible(), false);
  await page.click('#pf-go');
  await page.waitForFunction(() => !document.getElementById('dlg').open);
  assert.deepEqual(await calls(page, 'vault_update_person'), [{ id: 'p-00000000000e', name: 'Ed', role: 'viewer', issuers: 'all', rights: { ...NONE, exportData: true } }]);
  assert.equal(await toastText(page), 'Ed saved.');
  await page.waitForFunction(() => window.__fake.calls.filter((x) => x.cmd === 'vault_people').length === 2);
  assert.equal(await page.evaluate(() => S.pdraft), null);

  // Back to editor: the editor's defaults again.
  await page.click('tr[data-person="p-00000000000f"] [data-act="person-edit"]');
  await page.check('#dlg [name="pf-role"][value="editor"]');
  assert.deepEqual(await rights(), [['sendInvoices', true], ['deleteInvoices', false], ['editIssued', false], ['manageClients', true],
    ['manageIssuers', false], ['manageTemplates', false], ['manageMedia', true], ['exportData', false]]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the person form refuses a missing name, "Only these" with no issuer and a short temporary password, sending nothing', async () => {
  const page = await open({ vault_add_person: { value: 'p-000000000011' }, vault_update_person: { value: null } });
  await showUsers(page);
  await page.click('tr[data-person="p-00000000000e"] [data-act="person-edit"]');
  await page.uncheck('#dlg [data-pf-issuer="acme"]');
  await page.click('#pf-go');
  assert.equal(await page.locator('#pf-msg').textContent(), 'Choose at least one issuer, or all issuers.');
  await page.fill('#pf-name', '   ');
  await page.click('#pf-go');
  assert.equal(await page.locator('#pf-msg').textContent(), 'Enter a name.');
  await page.evaluate(() => closeDialog());

  await page.click('[data-act="person-new"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Add a person');
  assert.equal(await page.locator('#dlg [name="pf-role"]:checked').getAttribute('value'), 'editor');
  await page.fill('#pf-name', 'Zoe');
  await page.check('#dlg [data-pf-issuer="globex"]');
  await page.fill('#pf-pw', ' short7 ');
  await page.click('#pf-go');
  assert.equal(await page.locator('#pf-msg').textContent(), 'Use at least 8 characters for the temporary password.');
  assert.deepEqual(await calls(page, 'vault_add_person'), []);
  assert.deepEqual(await calls(page, 'vault_update_person'), []);
  await closePage(page);
});

test('adding someone sends the offered temporary password with its dashes and shows it once', async () => {
  const page = await open({ vault_add_person: { hold: true } });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await showUsers(page);
  await page.click('[data-act="person-new"]');
  const pw = await page.inputValue('#pf-pw');
  assert.match(pw, /^[abcdefghjkmnpqrstuvwxyz23456789]{4}(-[abcdefghjkmnpqrstuvwxyz23456789]{4}){2}$/);
  await page.fill('#pf-name', ' Zoe ');
  await page.check('#dlg [name="pf-access"][value="all"]');
  await page.click('#pf-go');
  assert.equal(await page.locator('#pf-msg').textContent(), 'Adding Zoe\u2026');
  assert.equal(await page.locator('#dlg button:not([disabled])').count(), 0, 'the buttons wait for the answer');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), true, 'Escape does not drop the form while it saves');
  assert.deepEqual(await calls(page, 'vault_add_person'), [{ name: 'Zoe', role: 'editor', issuers: 'all',
    rights: { ...NONE, manageClients: true, sendInvoices: true, manageMedia: true }, password: pw }]);
  await page.evaluate(() => window.__fake.settle(0, true, 'p-000000000011'));
  await page.waitForSelector('#pw-text');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Zoe can sign in');
  assert.equal(await page.locator('#pw-text').textContent(), pw);
  assert.match(await page.locator('#dlg').textContent(), /It isn't shown again\. If it gets lost, give them a new one\./);
  await page.click('[data-act="pw-copy"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  assert.equal(await toastText(page), 'Password copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), pw);
  // The dialog's close event, queued after it closes, is where its secrets are wiped; the page's
  // own listeners were added first, so they have run when this one runs.
  const closed = page.evaluate(() => new Promise((r) => document.getElementById('dlg').addEventListener('close', r, { once: true })));
  await page.click('#dlg [data-act="dlg-close"]');
  await closed;
  assert.equal(await page.evaluate((p) => document.documentElement.outerHTML.includes(p) || JSON.stringify(S).includes(p), pw), false,
    'the password is gone from the page and its state once the dialog closes');
  await closePage(page);
});

test('a new password for someone, and removing someone while the folder is encrypted again', async () => {
  const page = await open({ vault_reset_password: { value: null }, vault_remove_person: { hold: true } });
  await showUsers(page);
  await page.click('tr[data-person="p-00000000000f"] [data-act="person-reset"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'New password for Vi');
  assert.equal(await page.evaluate(() => { const f = document.getElementById('rp-pw'); return [f.selectionStart, f.selectionEnd, f.value.length]; })
    .then(([a, b, n]) => a === 0 && b === n), true, 'the offered password is selected');
  await page.fill('#rp-pw', '1234567');
  await page.click('#rp-go');
  assert.equal(await page.locator('#rp-msg').textContent(), 'Use at least 8 characters for the password.');
  await page.fill('#rp-pw', '  a new one  ');
  await page.click('#rp-go');
  await page.waitForSelector('#pw-text');
  assert.deepEqual(await calls(page, 'vault_reset_password'), [{ id: 'p-00000000000f', password: 'a new one' }]);
  assert.equal(await page.locator('#dlg h2').textContent(), 'New password for Vi');
  await page.click('#dlg [data-act="dlg-close"]');

  await page.click('tr[data-person="p-00000000000e"] [data-act="person-del"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Remove Ed?');
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => window.__fake.held.length === 1);
  assert.equal(await page.locator('#app .note[role="status"]').textContent(), 'Removing Ed\u2026');
  assert.equal(await page.locator('#app [data-act^="person-"]:not([disabled])').count(), 0, 'the page\'s buttons wait');
  await page.waitForTimeout(3800);
  assert.equal(await page.locator('#app .note[role="status"]').textContent(), 'Removing Ed\u2026', 'the message stays until the answer');
  await page.evaluate((people) => {
    window.__fake.cfg.answers.vault_people = { value: { ...people, people: people.people.filter((p) => p.name !== 'Ed') } };
    window.__fake.settle(0, true, null);
  }, PEOPLE_REPLY);
  await page.waitForFunction(() => S.people && S.people.length === 2);
  assert.equal(await toastText(page), 'Ed removed. Their old password and keys no longer open anything new.');
  assert.equal(await page.locator('#app .note[role="status"]').count(), 0);
  assert.deepEqual(await page.locator('table.people-list tbody strong').allTextContents(), ['Ann', 'Vi']);
  assert.deepEqual(await calls(page, 'vault_remove_person'), [{ id: 'p-00000000000e' }]);
  await closePage(page);
});

test('loading the people keeps one request in flight and drops an answer that comes after someone else signed in', async () => {
  const page = await open({ vault_people: { hold: true } });
  await page.evaluate(() => go('people'));
  await page.waitForFunction(() => window.__fake.held.length === 1);
  assert.equal(await page.evaluate(() => { const a = loadPeople(); const b = loadPeople(); return a === b; }), true);
  assert.equal((await calls(page, 'vault_people')).length, 1);
  await page.evaluate(() => { S.vault.me = { ...S.vault.me, id: 'p-0000000000bb', name: 'Bo' }; });
  await page.evaluate((r) => window.__fake.settle(0, true, r), PEOPLE_REPLY);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await page.evaluate(() => S.people), null, 'the list read for Ann is not shown to Bo');
  await closePage(page);
});

test('loading the log keeps one request in flight and drops an answer that comes after a lock', async () => {
  const page = await open({ vault_log: { hold: true }, vault_lock: { value: null } });
  await page.evaluate(() => go('activity'));
  await page.waitForFunction(() => window.__fake.held.length === 1);
  assert.equal(await page.evaluate(() => { const a = loadLog(); const b = loadLog(); return a === b; }), true);
  assert.equal((await calls(page, 'vault_log')).length, 1);
  await page.evaluate(() => lockNow('button'));
  await page.waitForFunction(() => !document.getElementById('lock').hidden);
  await page.evaluate(() => window.__fake.settle(0, true, { entries: [{ seq: 1, action: 'signin', t: 1, user: { id: 'x', name: 'X' } }], ok: true, problems: [] }));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await page.evaluate(() => S.log), null, 'the log read before the lock is not kept');
  assert.equal(await page.locator('#app').textContent(), '');
  await closePage(page);
});

/* ----- Activity ----- */

const T0 = Date.UTC(2025, 2, 14, 9, 30) / 1000;
const ev = (i, action, target = '', detail = {}, user = { id: ANN.id, name: 'Ann' }) => ({ seq: i + 1, action, target, detail, user, t: T0 + i * 3600 });
const logReply = (entries, problems = []) => ({ value: { entries, ok: problems.length === 0, problems } });
const openLog = async (reply) => {
  const page = await open({ vault_log: reply });
  await page.evaluate(() => go('activity'));
  await page.waitForFunction(() => S.log && !document.querySelector('#app .loading'));
  return page;
};
const logRowCount = (page) => page.locator('table.log-list tbody tr').count();

test('450 entries show 200, 400 and 450 rows; any filter change shows 200 again', async () => {
  const entries = Array.from({ length: 450 }, (_, i) => ev(i, 'invoice.add', `N-${i}`, { issuer: i % 2 ? 'Acme' : 'Globex' }));
  const page = await openLog(logReply(entries));
  assert.equal(await logRowCount(page), 200);
  assert.equal(await page.locator('.log-more .muted').textContent(), '200 of 450 shown');
  await page.click('[data-act="log-more"]');
  assert.equal(await logRowCount(page), 400);
  await page.click('[data-act="log-more"]');
  assert.equal(await logRowCount(page), 450);
  assert.equal(await page.locator('[data-act="log-more"]').count(), 0);
  assert.equal(await page.locator('[data-act="log-clear"]').count(), 0, 'no Clear while no filter is set');
  await page.selectOption('#log-kind', 'invoices');
  assert.equal(await logRowCount(page), 200);
  assert.equal(await page.locator('[data-act="log-clear"]').count(), 1);
  // Newest first, with the issuer after the sentence.
  assert.deepEqual((await rowTexts(page, 'table.log-list tbody tr')).slice(0, 1).map((r) => r.slice(1)), [['Ann', 'Created invoice N-449 \u00b7 Acme']]);
  await page.click('[data-act="log-more"]');
  await page.fill('#log-q', 'globex');
  await page.waitForFunction(() => S.logf.q === 'globex');
  assert.equal(await logRowCount(page), 200);
  assert.equal(await page.locator('.log-more .muted').textContent(), '200 of 225 shown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'log-q', 'typing keeps the focus in the search field');
  await page.click('[data-act="log-clear"]');
  assert.deepEqual(await page.evaluate(() => [S.logf, S.logN]), [{ who: '', kind: 'all', from: '', to: '', q: '' }, 200]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the verdict: complete with its count and first date, or changed with at most 8 problems', async () => {
  let page = await openLog(logReply([ev(0, 'vault.setup'), ev(1, 'signin')]));
  const first = await page.evaluate((t) => InvoiceEngine.fmtDate(InvoiceEngine.today(new Date(t * 1000))), T0);
  assert.equal(await page.locator('.log-verdict').textContent(), `The log is complete: 2 entries since ${first}, none missing or changed.`);
  await closePage(page);

  const problems = [{ line: 3, seq: 4, problem: 'Entries 3 to 3 are missing.' }, { line: 5, problem: 'This line is damaged.' },
    ...Array.from({ length: 9 }, (_, i) => ({ line: 6 + i, seq: 6 + i, problem: 'This entry can\'t be read.' }))];
  page = await openLog(logReply([ev(0, 'signin')], problems));
  assert.equal(await page.locator('.log-verdict strong').textContent(), 'The log was changed outside the app.');
  assert.deepEqual(await page.locator('.log-problems li').allTextContents(), [
    'Entries 3 to 3 are missing.', 'Line 5: This line is damaged.',
    ...Array.from({ length: 6 }, (_, i) => `Entry ${6 + i}: This entry can't be read.`)]);
  assert.match(await page.locator('.log-verdict').textContent(), /…and 3 more\.$/);
  await closePage(page);

  page = await openLog(logReply([]));
  assert.equal(await page.locator('.log-verdict').textContent(), 'The log is complete: 0 entries, none missing or changed.');
  assert.equal(await page.locator('#app .card.empty').textContent(), 'Nothing has been recorded yet.');
  await closePage(page);

  page = await openLog({ error: 'Only an admin can read the activity log.' });
  assert.equal(await page.locator('#app .card.empty').textContent(), 'The activity log could not be read: Only an admin can read the activity log.');
  await closePage(page);
});

test('filters: What, Person and dates; log texts are drawn as text and odd entries do not break the page', async () => {
  const entries = [
    ev(0, 'vault.setup'),
    ev(1, 'data.save', '', { changed: ['shared'], kept: [] }),
    ev(2, 'data.save', '', { changed: [], kept: ['issuer:acme'] }, { id: 'p-00000000000e', name: 'Ed' }),
    ev(3, 'client.add', '<img src=x onerror=alert(1)>', {}, { id: 'p-00000000000e', name: '<b>Ed</b>' }),
    { seq: 5, action: 'invoice.add', target: 7, detail: 'odd', user: 'nobody', t: 'soon' },
    ev(5, 'signin.failed', '', {}, { id: 'p-00000000000e' }),
  ];
  const page = await openLog(logReply(entries));
  const whats = () => page.locator('table.log-list tbody tr td:nth-child(3)').allTextContents();
  assert.deepEqual(await whats(), ['Tried to sign in with a wrong password', 'Created invoice 7', 'Added the client <img src=x onerror=alert(1)>',
    'Tried to change without the right: issuer:acme', 'Switched on protection with passwords']);
  assert.equal(await page.locator('#app img').count(), 0);
  assert.deepEqual(await page.locator('table.log-list tbody strong').allTextContents(),
    ['Tried to sign in with a wrong password', 'Tried to change without the right: issuer:acme']);
  assert.deepEqual(await rowTexts(page, 'table.log-list tbody tr').then((r) => r[1].slice(0, 2)), ['', 'Someone']);
  assert.deepEqual(await page.locator('#log-who option').evaluateAll((xs) => xs.map((x) => [x.value, x.textContent])),
    [['', 'Everyone'], ['p-00000000000e', 'p-00000000000e'], ['p-00000000000a', 'Ann']]);

  await page.selectOption('#log-kind', 'files');
  assert.deepEqual(await whats(), ['Tried to change without the right: issuer:acme', 'Saved 1 data file']);
  await page.selectOption('#log-kind', 'all');
  await page.selectOption('#log-who', 'p-00000000000e');
  assert.equal((await whats()).length, 3);
  const day = await page.evaluate((t) => InvoiceEngine.today(new Date(t * 1000)), T0);
  await page.fill('#log-from', day);
  await page.fill('#log-to', day);
  await page.dispatchEvent('#log-to', 'change');
  assert.deepEqual(await whats(), ['Tried to sign in with a wrong password', 'Added the client <img src=x onerror=alert(1)>',
    'Tried to change without the right: issuer:acme'].filter((w, i) => {
    // Entries written after local midnight of the first day fall outside it.
    const hours = [5, 3, 2][i];
    return new Date((T0 + hours * 3600) * 1000).getDate() === new Date(T0 * 1000).getDate();
  }));
  await page.fill('#log-from', '2030-01-01');
  await page.dispatchEvent('#log-from', 'change');
  assert.equal(await page.locator('#app .card.empty').textContent(), 'Nothing matches these filters.');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
