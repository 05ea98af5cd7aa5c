// Protection in the real app, through the bridge alone (the lock screen and account
// dialogs are the page's): switching protection on, adding and removing a person, and what
// the removed person and an old copy of a data file can still do afterwards.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeAppFolder, testPage } from './harness.mjs';

let app;
let folder;

before(async () => {
  folder = makeAppFolder('ledgerwick-e2e-vault-');
  fs.writeFileSync(
    path.join(folder, 'invoices.json'),
    JSON.stringify({
      version: 2,
      issuers: [{ id: 'acme', name: 'Acme' }, { id: 'globex', name: 'Globex' }],
      clients: [],
      invoices: [
        { id: 'i1', issuerId: 'acme', number: 'A-1' },
        { id: 'i2', issuerId: 'globex', number: 'G-1' },
      ],
    }),
  );
  app = await launchApp(folder);
  await app.navigate(testPage);
});

after(async () => {
  if (app) await app.quit();
});

function issuerFile(id) {
  const hash = crypto.createHash('sha256').update(id).digest('hex').slice(0, 16);
  return path.join(folder, 'data', `issuer-${hash}.bin`);
}

describe('a protected folder through the bridge', () => {
  let ann;
  let ed;
  let acmeBefore;
  let recoveryKey;
  let acmeAfterRemoval;

  test('switching protection on answers the recovery key once and signs the admin in', async () => {
    const { value } = await app.invoke('vault_setup', { name: 'Ann', password: 'admin password' });
    assert.match(value.code, /^([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}$/);
    assert.equal(value.profile.admin, true);
    ann = value.profile.id;
    recoveryKey = value.code;
    assert.ok(fs.existsSync(path.join(folder, 'vault.json')));
    assert.ok(fs.existsSync(path.join(folder, 'data', 'shared.bin')));
    assert.ok(!fs.existsSync(path.join(folder, 'invoices.json')));
    assert.ok(!fs.readFileSync(path.join(folder, 'vault.json'), 'utf8').includes(value.code));
  });

  test('an editor added with a temporary password must change it', async () => {
    const added = await app.invoke('vault_add_person', {
      name: 'Ed', role: 'editor', issuers: ['acme'], rights: {}, password: 'editor password',
    });
    ed = added.value;
    assert.match(ed, /^p-[0-9a-f]{12}$/);
    const people = await app.invoke('vault_people', {});
    assert.deepEqual(people.value.people.map((p) => [p.name, p.role, p.mustChange]), [
      ['Ann', 'admin', false],
      ['Ed', 'editor', true],
    ]);
    acmeBefore = fs.readFileSync(issuerFile('acme'));
  });

  test('removing the editor shuts them out and old copies of their files stay refused', async () => {
    assert.deepEqual(await app.invoke('vault_remove_person', { id: ed }), { value: null });
    assert.deepEqual(
      await app.invoke('vault_unlock', { person: ed, password: 'editor password' }),
      { rejected: 'Unknown person.' },
    );
    const again = await app.invoke('vault_unlock', { person: ann, password: 'admin password' });
    assert.equal(again.value.id, ann);
    const loaded = JSON.parse((await app.invoke('load_data', {})).value);
    assert.deepEqual(loaded.invoices.map((i) => i.number).sort(), ['A-1', 'G-1']);

    acmeAfterRemoval = fs.readFileSync(issuerFile('acme'));
    fs.writeFileSync(issuerFile('acme'), acmeBefore);
    assert.deepEqual(await app.invoke('load_data', {}), {
      rejected: "An issuer's data file was changed outside the app, so it is not trusted.",
    });
    const log = await app.invoke('vault_log', {});
    assert.equal(log.value.ok, true);
    const actions = log.value.entries.map((e) => e.action);
    assert.ok(actions.includes('person.remove'), actions.join(' '));
    assert.equal(log.value.entries.find((e) => e.action === 'person.remove').target, 'Ed');
    fs.writeFileSync(issuerFile('acme'), acmeAfterRemoval);
  });

  test('a viewer is sent to change the password and may not save', async () => {
    const viewer = await app.invoke('vault_add_person', {
      name: 'Vi', role: 'viewer', issuers: 'all', rights: {}, password: 'viewer password',
    });
    const signedIn = await app.invoke('vault_unlock', { person: viewer.value, password: 'viewer password' });
    assert.equal(signedIn.value.mustChange, true);
    assert.equal(signedIn.value.canWrite, false);
    const loaded = (await app.invoke('load_data', {})).value;
    assert.deepEqual(await app.invoke('save_data', { json: loaded, day: '2024-05-01' }), {
      rejected: 'You can only view this data.',
    });
  });

  test('a forgotten password is replaced with the recovery key; the old one no longer opens', async () => {
    const recovery = await app.invoke('vault_unlock', {
      person: 'recovery', password: recoveryKey.toLowerCase().replaceAll('-', ' '),
    });
    assert.equal(recovery.value.id, 'recovery');
    assert.deepEqual(
      await app.invoke('vault_reset_password', { id: ann, password: 'a brand new password', mustChange: false }),
      { value: null },
    );
    assert.deepEqual(await app.invoke('vault_lock', { reason: 'recovery' }), { value: null });
    assert.deepEqual(await app.invoke('vault_unlock', { person: ann, password: 'admin password' }), {
      rejected: 'Wrong password.',
    });
    const back = await app.invoke('vault_unlock', { person: ann, password: 'a brand new password' });
    assert.equal(back.value.mustChange, false);
  });

  test('after a restart the admin signs in and sees both invoices', async () => {
    await app.quit();
    app = await launchApp(folder);
    await app.navigate(testPage);
    assert.deepEqual(await app.invoke('load_data', {}), { rejected: 'locked: sign in first.' });
    const status = await app.invoke('vault_status', {});
    assert.equal(status.value.protected, true);
    assert.equal(status.value.signedIn, null);
    await app.invoke('vault_unlock', { person: ann, password: 'a brand new password' });
    const loaded = JSON.parse((await app.invoke('load_data', {})).value);
    assert.deepEqual(loaded.invoices.map((i) => i.number).sort(), ['A-1', 'G-1']);
  });

  test('a password given as a number is refused without being repeated', async () => {
    const answer = await app.invoke('vault_unlock', { person: ann, password: 12345678 });
    assert.ok(answer.rejected.startsWith('invalid args `password`'), answer.rejected);
    assert.ok(!answer.rejected.includes('12345678'));
  });
});
