// The real app: an admin adds an editor on the Users page and sees the temporary password once;
// the editor signs in with it, chooses a password and is offered neither Users nor Activity;
// the admin reads both entries under a complete log, sees a deleted line reported after
// Refresh, and removes the editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

async function click(app, css) {
  await waitFor(() => app.run((s) => {
    const el = document.querySelector(s);
    if (!el || el.disabled) return false;
    el.click();
    return true;
  }, css), 15000, css);
}
async function type(app, css, text) {
  await waitFor(() => app.run((s, t) => {
    const el = document.querySelector(s);
    if (!el) return false;
    el.focus();
    el.value = t;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }, css, text), 15000, css);
}
const textOf = (app, css) => app.run((s) => { const el = document.querySelector(s); return el ? el.textContent : null; }, css);
const untilText = (app, css, re) => waitFor(async () => re.test((await textOf(app, css)) ?? ''), 20000, `${css} to read ${re}`);
const loaded = (app) => waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
const shot = process.env.LEDGERWICK_SHOTS;

test('Users and Activity in a protected folder, from adding an editor to removing them', async () => {
  const folder = makeAppFolder('ledgerwick-e2e-people-');
  fs.writeFileSync(path.join(folder, 'invoices.json'), JSON.stringify({
    version: 2, issuers: [{ id: 'acme', name: 'Acme' }, { id: 'globex', name: 'Globex' }], clients: [], invoices: [],
  }));
  const app = await launchApp(folder);
  try {
    await loaded(app);
    // The page read afresh, as after a start, on the given screen.
    const reopen = async (hash) => {
      await app.run((h) => { window.beforeReload = true; location.hash = h; setTimeout(() => location.reload(), 0); }, hash);
      await waitFor(() => app.run(() => !window.beforeReload && typeof S === 'object' && S.loaded).catch(() => false), 20000, 'the page to load again');
    };
    const setup = await app.invoke('vault_setup', { name: 'Ann', password: 'admin password' });
    const ann = setup.value.profile.id;
    await reopen('people');

    // The admin adds an editor and is shown the temporary password once.
    await untilText(app, 'table.people-list', /Ann/);
    await click(app, '#app [data-act="person-new"]');
    await type(app, '#pf-name', 'Ed');
    await click(app, '#dlg [name="pf-access"][value="all"]');
    const temporary = await app.run(() => document.getElementById('pf-pw').value);
    assert.match(temporary, /^[a-z2-9]{4}-[a-z2-9]{4}-[a-z2-9]{4}$/);
    await click(app, '#pf-go');
    await untilText(app, '#dlg h2', /^Ed can sign in$/);
    assert.equal(await textOf(app, '#pw-text'), temporary);
    if (shot) await app.screenshot(path.join(shot, 'e2e-password-shown.png'));
    await click(app, '#dlg [data-act="dlg-close"]');
    assert.equal(await app.run((pw) => document.documentElement.outerHTML.includes(pw), temporary), false);
    await untilText(app, 'table.people-list', /Has a temporary password, not changed yet/);
    const ed = await app.run(() => S.people.find((p) => p.name === 'Ed').id);

    // After Lock the editor signs in with it on the lock screen and chooses their own.
    const signIn = async (id, password) => {
      await waitFor(() => app.run(() => !document.getElementById('lock').hidden && !!document.getElementById('lk-pass')), 15000, 'the sign-in');
      await type(app, '#lk-person', id);
      await type(app, '#lk-pass', password);
      await click(app, '#lk-go');
    };
    await click(app, '#side [data-act="lock"]');
    await signIn(ed, temporary);
    await untilText(app, '#lock h1', /^Choose your password$/);
    await type(app, '#lk-temp', temporary);
    await type(app, '#lk-new', 'editor password');
    await type(app, '#lk-again', 'editor password');
    await click(app, '#lk-go');
    await waitFor(() => app.run(() => document.getElementById('lock').hidden && S.loaded && S.vault.me && S.vault.me.name === 'Ed'), 20000, 'Ed signed in');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('#nav a')].map((a) => a.dataset.sec).filter((s) => s === 'people' || s === 'activity')), []);
    await app.runAsync(() => new Promise((done) => { location.hash = 'people'; setTimeout(done, 300); }));
    assert.equal(await app.run(() => S.view), 'invoices', 'the router sends an editor away from Users');

    // The admin, signed in again, reads both entries under a complete log.
    await click(app, '#side [data-act="lock"]');
    await signIn(ann, 'admin password');
    await waitFor(() => app.run(() => document.getElementById('lock').hidden && S.loaded && S.vault.me && S.vault.me.name === 'Ann'), 20000, 'Ann signed in');
    await click(app, '#nav a[data-sec="activity"]');
    await untilText(app, '.log-verdict', /^The log is complete: \d+ entries since .*, none missing or changed\.$/);
    const whats = await app.run(() => [...document.querySelectorAll('table.log-list tbody tr')].map((r) => r.children[1].textContent + ': ' + r.children[2].textContent));
    assert.ok(whats.includes('Ann: Added Ed as editor'), whats.join('\n'));
    assert.ok(whats.includes('Ed: Changed their password'), whats.join('\n'));
    if (shot) await app.screenshot(path.join(shot, 'e2e-activity.png'));

    // A line taken out of the file shows after Refresh.
    const file = path.join(folder, 'log', 'audit.log');
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    assert.ok(lines.length > 4);
    lines.splice(2, 1);
    fs.writeFileSync(file, lines.join('\n'));
    await click(app, '#app [data-act="log-refresh"]');
    await untilText(app, '.log-verdict strong', /^The log was changed outside the app\.$/);
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('.log-problems li')].map((li) => li.textContent)), ['Entries 3 to 3 are missing.']);

    // Removing the editor takes them off the list.
    await click(app, '#nav a[data-sec="people"]');
    await click(app, `tr[data-person="${ed}"] [data-act="person-del"]`);
    await untilText(app, '#dlg h2', /^Remove Ed\?$/);
    await click(app, '#dlg [data-ask="ok"]');
    await untilText(app, '#toast', /^Ed removed\. Their old password and keys no longer open anything new\.$/);
    await waitFor(() => app.run(() => S.people && S.people.every((p) => p.name !== 'Ed')
      && [...document.querySelectorAll('table.people-list tbody strong')].map((b) => b.textContent).join() === 'Ann'), 20000, 'Ed off the list');
    if (shot) await app.screenshot(path.join(shot, 'e2e-users.png'));
  } finally {
    await app.quit();
  }
});
