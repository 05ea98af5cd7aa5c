// The real app, through its screens: protecting a folder with the dialog, the recovery key,
// signing in through the lock screen (a wrong password, Lock, a restart), a forgotten password
// replaced with the recovery key, a viewer sent to choose a password, and an issuer file
// changed outside the app.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

let app;
let folder;

async function click(css) {
  await waitFor(() => app.run((s) => {
    const el = document.querySelector(s);
    if (!el) return false;
    el.click();
    return true;
  }, css), 15000, css);
}
async function type(css, text) {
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
const text = (css) => app.run((s) => { const el = document.querySelector(s); return el ? el.textContent : null; }, css);
const until = (css, want, ms = 30000) => waitFor(async () => (await text(css)) === want, ms, `${css} to read "${want}"`);
const lockShownNow = () => app.run(() => !document.getElementById('lock').hidden);
const signedInAndLoaded = () => waitFor(() => app.run(() => S.loaded && document.getElementById('lock').hidden), 30000, 'the app to load');
const listed = () => app.run(() => Array.from(document.querySelectorAll('#app tr[data-act="open"]')).length);

// Signs in through the lock screen as the person named.
async function signIn(name, password) {
  await waitFor(lockShownNow, 20000, 'the lock screen');
  await app.run((who) => {
    const sel = document.getElementById('lk-person');
    if (sel instanceof HTMLSelectElement) sel.value = Array.from(sel.options).find((o) => o.textContent === who).value;
  }, name);
  await type('#lk-pass', password);
  await click('#lk-go');
}

function issuerFile(id) {
  const hash = crypto.createHash('sha256').update(id).digest('hex').slice(0, 16);
  return path.join(folder, 'data', `issuer-${hash}.bin`);
}

before(async () => {
  folder = makeAppFolder('ledgerwick-e2e-lock-');
  fs.writeFileSync(path.join(folder, 'invoices.json'), JSON.stringify({
    version: 2,
    issuers: [{ id: 'acme', name: 'Acme' }],
    clients: [],
    invoices: [
      { id: 'i1', issuerId: 'acme', number: 'A-1', date: '2024-05-01', status: 'issued', items: [] },
      { id: 'i2', issuerId: 'acme', number: 'A-2', date: '2024-05-02', status: 'draft', items: [] },
    ],
  }));
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
});

after(async () => {
  if (app) await app.quit();
});

describe('protection through the page', () => {
  let key;

  test('the Protect dialog encrypts the folder and shows the recovery key once', async () => {
    await click('#side [data-act="data"]');
    await click('#dlg [data-act="protect"]');
    assert.equal(await app.run(() => document.getElementById('pr-name').value), 'Acme');
    await type('#pr-name', 'Ann');
    await type('#pr-new', 'admin password');
    await type('#pr-again', 'admin password');
    await click('#pr-go');
    await waitFor(() => app.run(() => !!document.getElementById('rc-key')), 60000, 'the recovery key');
    key = await app.run(() => Array.from(document.querySelectorAll('#rc-key span')).map((s) => s.textContent).join('-'));
    assert.equal(key.length, 39);
    assert.match(key, /^([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}$/);
    assert.ok(fs.existsSync(path.join(folder, 'vault.json')));
    assert.ok(fs.existsSync(path.join(folder, 'data', 'shared.bin')));
    assert.ok(!fs.existsSync(path.join(folder, 'invoices.json')));
    assert.ok(!fs.readFileSync(path.join(folder, 'vault.json'), 'utf8').includes(key));

    await type('#rc-tail', key.slice(-4).toLowerCase());
    await click('#dlg button[type="submit"]');
    await until('#toast', 'Done. Your data is encrypted.');
    assert.equal(await app.run(() => document.getElementById('dlg').open), false);
    assert.equal(await app.run(() => localStorage.getItem('ledgerwick.person')), await app.run(() => S.vault.me.id));
  });

  test('Lock, a wrong password, then the right one', async () => {
    await click('#side [data-act="lock"]');
    await waitFor(lockShownNow, 10000, 'the lock screen');
    assert.equal(await text('#lock h1'), 'Sign in');
    assert.equal(await text('#lk-person'), 'Ann');
    await signIn('Ann', 'not the password');
    await until('#lk-msg', 'Wrong password.');
    await signIn('Ann', 'admin password');
    await signedInAndLoaded();
    await click('#nav a[data-sec="invoices"]');
    await waitFor(async () => (await listed()) === 2, 10000, 'two invoices');
  });

  test('after a restart the lock screen signs in and both invoices are listed', async () => {
    await app.quit();
    app = await launchApp(folder);
    await signIn('Ann', 'admin password');
    await signedInAndLoaded();
    await waitFor(async () => (await listed()) === 2, 10000, 'two invoices');
  });

  test('forgot password: the recovery key, a new password, and the old one no longer opens', async () => {
    await click('#side [data-act="lock"]');
    await waitFor(lockShownNow, 10000, 'the lock screen');
    await click('#lock [data-act="lk-mode"]');
    await type('#lk-key', key.toLowerCase().replaceAll('-', ' '));
    await click('#lk-go');
    await until('#lock h1', 'Choose a new password');
    await type('#lk-new', 'a new password');
    await type('#lk-again', 'a new password');
    await click('#lk-go');
    await signedInAndLoaded();
    await until('#toast', 'New password saved.');
    assert.equal(await app.run(() => S.vault.me.name), 'Ann');

    await click('#side [data-act="lock"]');
    await signIn('Ann', 'admin password');
    await until('#lk-msg', 'Wrong password.');
    await signIn('Ann', 'a new password');
    await signedInAndLoaded();
  });

  test('a viewer is sent to choose a password, then may not save', async () => {
    const added = await app.invoke('vault_add_person', {
      name: 'Vi', role: 'viewer', issuers: 'all', rights: {}, password: 'viewer temporary',
    });
    assert.match(added.value, /^p-[0-9a-f]{12}$/);
    await app.runAsync(() => refreshVault());
    await click('#side [data-act="lock"]');
    await signIn('Vi', 'viewer temporary');
    await until('#lock h1', 'Choose your password');
    await type('#lk-temp', 'viewer temporary');
    await type('#lk-new', 'viewer own password');
    await type('#lk-again', 'viewer own password');
    await click('#lk-go');
    await signedInAndLoaded();
    assert.deepEqual(await app.run(() => [S.vault.me.name, S.vault.me.mustChange, S.vault.me.canWrite]), ['Vi', false, false]);
    assert.equal(await app.run(() => document.getElementById('new-invoice').classList.contains('no-right')), true);
    const loaded = (await app.invoke('load_data', {})).value;
    assert.deepEqual(await app.invoke('save_data', { json: loaded, day: '2024-05-01' }), {
      rejected: 'You can only view this data.',
    });
  });

  test('an issuer file changed outside the app is named after signing in', async () => {
    await click('#side [data-act="lock"]');
    await waitFor(lockShownNow, 10000, 'the lock screen');
    const file = issuerFile('acme');
    const env = JSON.parse(fs.readFileSync(file, 'utf8'));
    const at = Math.floor(env.data.length / 2);
    const c = env.data[at];
    env.data = env.data.slice(0, at) + (c === 'A' ? 'B' : 'A') + env.data.slice(at + 1);
    fs.writeFileSync(file, JSON.stringify(env));
    await signIn('Ann', 'a new password');
    await waitFor(() => app.run(() => S.loaded), 30000, 'the app to load');
    await waitFor(async () => (await app.run(() => S.loadError)) === "An issuer's data file was changed outside the app, so it is not trusted.",
      10000, 'the load error');
    assert.match(await text('#app'), /An issuer's data file was changed outside the app, so it is not trusted\./);
  });
});
