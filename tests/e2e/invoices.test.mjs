// The real app: an issuer, a client and an invoice made through the screens land in
// "invoices.json" of a temporary data folder, and after a restart the invoice is listed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

// The page's own controls, used as a pointer and keyboard would: a click on the element, or
// its value set and the input and change events it sends when typed into or chosen.
async function click(app, css) {
  await waitFor(() => app.run((s) => {
    const el = document.querySelector(s);
    if (!el) return false;
    el.click();
    return true;
  }, css), 10000, css);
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
  }, css, text), 10000, css);
}
const toast = (app) => app.run(() => document.getElementById('toast').textContent);
const untilToast = (app, text) => waitFor(async () => (await toast(app)) === text, 10000, `the message "${text}"`);

test('an issuer, a client and an invoice made in the app are in invoices.json and listed after a restart', async () => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-data-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const file = path.join(data, 'invoices.json');
  const year = new Date().getFullYear();

  let app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    assert.equal(await app.run(() => S.memory), false);

    await click(app, '#app [data-act="issuer-new"]');
    await type(app, '[data-co="name"]', 'Alpha Studio');
    await click(app, '#app [data-act="issuer-save"]');
    await untilToast(app, 'Alpha Studio saved.');

    await click(app, '#nav a[data-sec="clients"]');
    await click(app, '#app [data-act="client-new"]');
    await type(app, '[data-cf="name"]', 'Northwind');
    await type(app, '[data-cf="email"]', 'ap@northwind.test');
    await click(app, '#dlg button[value="save"]');
    await untilToast(app, 'Northwind saved.');

    await click(app, '#new-invoice');
    const clientId = await app.run(() => S.clients[0].id);
    await type(app, '[data-f="clientId"]', clientId);
    await type(app, '[data-k="desc"][data-i="0"]', 'Consulting');
    await type(app, '[data-k="qty"][data-i="0"]', '3');
    await type(app, '[data-k="rate"][data-i="0"]', '150');
    await click(app, '#app [data-act="save"]');
    await untilToast(app, `Invoice 1-${year} saved.`);

    const ws = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(ws.issuers.map((i) => i.name), ['Alpha Studio']);
    assert.deepEqual(ws.clients.map((c) => [c.name, c.email]), [['Northwind', 'ap@northwind.test']]);
    assert.equal(ws.invoices.length, 1);
    assert.equal(ws.invoices[0].number, `1-${year}`);
    assert.equal(ws.invoices[0].client.name, 'Northwind');
    assert.equal(ws.invoices[0].issuerId, ws.issuers[0].id);
    assert.equal(ws.invoices[0].total, 450);
  } finally {
    await app.quit();
  }

  app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load again');
    const rows = await app.run(() => [...document.querySelectorAll('#app tr[data-act="open"]')].map((r) => r.textContent));
    assert.equal(rows.length, 1);
    assert.match(rows[0], new RegExp(`1-${year}`));
    assert.match(rows[0], /Northwind/);
    assert.match(rows[0], /€ 450\.00/);
  } finally {
    await app.quit();
  }
});
