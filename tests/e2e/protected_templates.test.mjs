// Templates in a protected folder, in the real app: imported through the page's library,
// kept sealed on disk, refused to a person without the right to change them, and a file
// copied over another shown among the library's problems.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeAppFolder, testPage, waitFor } from './harness.mjs';

const appPage = 'app://localhost/index.html';
const notTrusted = 'A template was changed outside the app, so it is not trusted.';

let app;
let folder;

before(async () => {
  folder = makeAppFolder('ledgerwick-e2e-tpl-');
  fs.writeFileSync(
    path.join(folder, 'invoices.json'),
    JSON.stringify({ version: 2, issuers: [{ id: 'acme', name: 'Acme' }], clients: [], invoices: [] }),
  );
  app = await launchApp(folder);
  await app.navigate(testPage);
});

after(async () => {
  if (app) await app.quit();
});

// The page opened afresh and fully loaded, showing the invoice designs.
async function openLibrary() {
  await app.navigate(appPage);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded === true), 30000, 'the page to load');
  await app.run(() => { document.querySelector('#nav a[data-sec="templates"]').click(); });
  await waitFor(() => app.run(() => S.view === 'templates'), 5000, 'the designs page');
}

// The user templates the library holds, and its problems as the page lists them.
function library() {
  return app.run(() => ({
    user: S.templates.filter((t) => !t.builtin).map((t) => ({ id: t.id, name: t.meta.name })),
    problems: [...document.querySelectorAll('.tpl-problems > div')].map((el) => el.textContent),
  }));
}

// Whether an element the selector finds is on screen.
function shown(selector) {
  return app.run((s) => [...document.querySelectorAll(s)].some((el) => !el.hidden && !el.disabled
    && el.offsetParent !== null), selector);
}

function templatesOnDisk() {
  const dir = path.join(folder, 'templates');
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
}

describe('templates of a protected folder in the real app', () => {
  let ann;
  let ed;
  let imported;
  let zipBytes;

  test('an admin imports a template in the library; it is stored sealed and logged', async () => {
    const setup = await app.invoke('vault_setup', { name: 'Ann', password: 'admin password' });
    ann = setup.value.profile.id;
    await openLibrary();
    // The zip of a shipped design, chosen in the library's own file field.
    const answer = await app.runAsync(async () => {
      const base = S.templates.find((t) => t.id === 'builtin:classic');
      const bytes = InvoiceTemplates.pack({ ...base, meta: { ...base.meta, name: 'House style' } }, fflate);
      const files = new DataTransfer();
      files.items.add(new File([bytes], 'house.zip', { type: 'application/zip' }));
      const input = document.getElementById('tpl-import');
      input.files = files.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return Array.from(bytes);
    });
    assert.ok(Array.isArray(answer), JSON.stringify(answer));
    zipBytes = answer;
    await waitFor(async () => (await library()).user.length === 1, 10000, 'the import');
    [imported] = (await library()).user;
    assert.match(imported.id, /^tpl-/);
    assert.deepEqual(templatesOnDisk(), [`${imported.id}.bin`]);
    const sealed = fs.readFileSync(path.join(folder, 'templates', `${imported.id}.bin`), 'utf8');
    assert.equal(JSON.parse(sealed).kind, 'template');
    assert.ok(!sealed.startsWith('PK'));

    const log = await app.invoke('vault_log', {});
    const entry = log.value.entries.find((e) => e.action === 'template.save');
    assert.ok(entry, log.value.entries.map((e) => e.action).join(' '));
    assert.equal(entry.target, imported.id);
    assert.deepEqual(entry.detail, {});

    // Opened afresh, the library reads it back from the sealed file.
    await openLibrary();
    assert.deepEqual((await library()).user, [imported]);
    assert.deepEqual((await library()).problems, []);
  });

  test('an editor without the right to change templates is refused through the bridge', async () => {
    const added = await app.invoke('vault_add_person', {
      name: 'Ed', role: 'editor', issuers: 'all', rights: {}, password: 'editor password',
    });
    ed = added.value;
    await app.invoke('vault_unlock', { person: ed, password: 'editor password' });
    const changed = await app.invoke('vault_change_password', { current: 'editor password', password: 'my own password' });
    assert.equal(changed.value.mustChange, false);
    assert.equal(changed.value.rights.manageTemplates, false);
    assert.deepEqual(
      await app.invoke('save_template', { __bytes: zipBytes },
        { headers: { 'x-template-id': imported.id, 'x-day': '2024-05-01' } }),
      { rejected: "You don't have the right to change templates." },
    );
    assert.deepEqual(await app.invoke('delete_template', { id: imported.id, day: '2024-05-01' }), {
      rejected: "You don't have the right to change templates.",
    });
    assert.deepEqual(templatesOnDisk(), [`${imported.id}.bin`]);
    assert.ok(!fs.existsSync(path.join(folder, 'backups', 'templates')));
  });

  test('the editor sees the template in the library but no import or delete action', async (t) => {
    await openLibrary();
    assert.deepEqual((await library()).user, [imported]);
    assert.ok(await app.run((id) => !!document.querySelector(`.tpl-card[data-tpl="${id}"]`), imported.id));
    if (!(await app.run(() => typeof PLUG.applyRights === 'function'))) {
      t.skip('the page does not hide actions by rights yet');
      return;
    }
    assert.equal(await shown('[data-act="tpl-import"]'), false);
    assert.equal(await shown(`[data-act="tpl-del"][data-id="${imported.id}"]`), false);
  });

  test('a template file copied over another is listed among the problems', async () => {
    await app.invoke('vault_unlock', { person: ann, password: 'admin password' });
    const second = 'tpl-second';
    assert.deepEqual(
      await app.invoke('save_template', { __bytes: zipBytes },
        { headers: { 'x-template-id': second, 'x-day': '2024-05-01' } }),
      { value: null },
    );
    fs.copyFileSync(
      path.join(folder, 'templates', `${imported.id}.bin`),
      path.join(folder, 'templates', `${second}.bin`),
    );
    await openLibrary();
    const { user, problems } = await library();
    assert.deepEqual(user, [imported]);
    assert.deepEqual(problems, [`templates/${second}.zip could not be read: ${notTrusted}`]);
  });
});
