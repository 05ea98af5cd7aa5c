// The template studio in the real app against a temporary data folder: Bold's title customised
// for an issuer is in the issuer's design after a restart and on a new invoice's PDF; "New
// template" stores a zip in the data folder's "templates".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

const WORKSPACE = {
  version: 2,
  issuers: [{ id: 's', name: 'Harbour & Pine', phone: '+44 20 7946 0000', template: { id: 'builtin:bold', accent: '#0F766E' } }],
  clients: [{ id: 'c1', name: 'Northwind' }],
  invoices: [], documents: [], persons: [], languages: [],
};

let app, folder, data;
async function start() {
  app = await launchApp(folder);
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
}
before(async () => {
  folder = makeAppFolder();
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-studio-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify(WORKSPACE, null, 2));
  await start();
});
after(async () => {
  if (app) await app.quit();
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

const toastText = () => app.run(() => document.getElementById('toast').textContent);
const stored = () => JSON.parse(fs.readFileSync(path.join(data, 'invoices.json'), 'utf8'));

test('Bold\'s title customised to RECHNUNG is saved for the issuer, survives a restart and prints on a new invoice', async () => {
  await app.run(() => { openStudio('builtin:bold', 'customise', { issuerId: 's' }); });
  await waitFor(() => app.run(() => !!document.querySelector('.cz-spot')), 20000, 'the customise spots');
  // Typed into the setting's field as the user would.
  assert.equal(await app.run(() => {
    const el = document.querySelector('.cz-panel input[data-cz-set="title"]');
    if (!el) return false;
    el.value = 'RECHNUNG';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }), true, 'Bold offers its title');
  assert.equal(await app.run(() => viewDirty()), true);
  await app.run(() => { document.querySelector('[data-act="cz-save"]').click(); });
  await waitFor(async () => (await toastText()) === 'Saved for Harbour & Pine. Invoices already saved keep their look.', 20000, 'the save');
  const saved = stored().issuers[0];
  assert.deepEqual(saved.template.custom, { 'builtin:bold': { title: 'RECHNUNG' } });
  assert.equal(saved.template.id, 'builtin:bold');
  assert.equal(saved.phone, '+44 20 7946 0000');

  await app.quit();
  app = null;
  await start();
  const design = await app.run(() => InvoiceEngine.template(S.issuers[0]));
  assert.deepEqual(design.custom, { 'builtin:bold': { title: 'RECHNUNG' } });

  // A new invoice of that issuer, saved as PDF: its first page carries the customised title.
  const done = await app.runAsync(async () => {
    const d = newDraft({ issuerId: 's' });
    d.clientId = 'c1';
    d.client = { name: 'Northwind' };
    d.items = [{ desc: 'Harbour survey', qty: 1, rate: 900 }];
    return downloadPdf(draftRecord(d));
  });
  assert.equal(done, true);
  const pdfs = fs.readdirSync(path.join(data, 'Invoices')).filter((f) => f.endsWith('.pdf'));
  assert.equal(pdfs.length, 1);
  const words = execFileSync('pdftotext', [path.join(data, 'Invoices', pdfs[0]), '-'], { encoding: 'utf8' });
  assert.match(words, /RECHNUNG/);
  assert.match(words, /Harbour survey/);
});

test('"New template" forks the classic design into the data folder\'s "templates" as a zip and opens it as code', async () => {
  await app.run(() => { go('templates'); document.querySelector('[data-act="tpl-new"]').click(); });
  await waitFor(() => app.run(() => !!document.querySelector('#dlg[open] input[name="tname"]')), 10000, 'the name dialog');
  assert.equal(await app.run(() => document.querySelector('#dlg input[name="tname"]').value), 'New template');
  await app.run(() => { document.querySelector('#dlg button[value="ok"]').click(); });
  await waitFor(() => app.run(() => S.view === 'studio' && !!S.pv && S.pv.mode === 'code' && !!document.querySelector('#tpl-editor .cm-content')), 10000, 'the code editor');
  const id = await app.run(() => S.pv.id);
  assert.match(id, /^tpl-[a-z0-9]+$/);
  const zip = path.join(data, 'templates', `${id}.zip`);
  assert.ok(fs.existsSync(zip), `${zip} exists`);
  const list = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
  assert.ok(list.includes('template.json') && list.includes('invoice.html'), list.join(', '));
  const manifest = JSON.parse(execFileSync('unzip', ['-p', zip, 'template.json'], { encoding: 'utf8' }));
  assert.equal(manifest.name, 'New template');
  assert.equal(manifest.forkedFrom.id, 'builtin:classic');

  // An edit in the code editor, saved, replaces the zip's page.
  await app.run(() => {
    const view = InvoiceCode.find(document.querySelector('#tpl-editor .cm-content'));
    const text = view.state.doc.toString();
    view.dispatch({ changes: { from: 0, to: text.length, insert: text.replace('</body>', '<p>Edited in the studio</p></body>') + '\n<!-- edited -->\n' } });
  });
  assert.equal(await app.run(() => S.tdirty), true);
  await app.run(() => { document.querySelector('[data-act="tpl-save"]').click(); });
  await waitFor(async () => (await toastText()) === 'New template saved.', 10000, 'the template save');
  assert.match(execFileSync('unzip', ['-p', zip, 'invoice.html'], { encoding: 'utf8' }), /<!-- edited -->/);
});
