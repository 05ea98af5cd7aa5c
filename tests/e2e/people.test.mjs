// The real app: an admin adds an editor on the Users page and sees the temporary password once;
// the editor signs in with it, chooses a password and is offered neither Users nor Activity;
// the admin reads both entries under a complete log, sees a deleted line reported after
// Refresh, and removes the editor. Signing in and out goes through the bridge.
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

    // After a lock the editor signs in with it and chooses their own.
    assert.deepEqual(await app.invoke('vault_lock', { reason: 'button' }), { value: null });
    const first = await app.invoke('vault_unlock', { person: ed, password: temporary });
    assert.equal(first.value.mustChange, true);
    const own = await app.invoke('vault_change_password', { current: temporary, password: 'editor password' });
    assert.equal(own.value.mustChange, false);
    await reopen('people');
    assert.equal(await app.run(() => S.view), 'invoices', 'the router sends an editor away from Users');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('#nav a')].map((a) => a.dataset.sec).filter((s) => s === 'people' || s === 'activity')), []);

    // The admin, signed in again, reads both entries under a complete log.
    await app.invoke('vault_lock', { reason: 'button' });
    await app.invoke('vault_unlock', { person: ann, password: 'admin password' });
    await reopen('activity');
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
