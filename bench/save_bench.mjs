// Saving one edited invoice in the real app, from the click on Save to the saved state (the
// message shown, the editor drawn again, and the next frame), at 500 and 5,000 invoices, in
// a plain folder and in a protected one. Each round is followed by the disk floor: the same
// number of bytes as the workspace written to a temporary file beside the data, fsync,
// rename, fsync of the folder, so the two sides alternate. Prints medians side by side,
// with the save_data call alone as the page sees it. Needs the automation build and runs
// under Xvfb through WebKitWebDriver:
//   node bench/save_bench.mjs [rounds]
import fs from 'node:fs';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2]) || 15;
const ISSUERS = 5;
const CLIENTS = 200;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

// A workspace shaped like the page's own: every invoice with its issuer's and client's
// details frozen into it and three lines, as the invoice editor stores them.
function workspace(invoices) {
  const party = (name, n) => ({ name, street: `Harbour Street ${n}`, city: 'Rotterdam', postalCode: '3011 AB', region: '',
    country: 'Netherlands', taxId: `NL8650${n}B01`, regNo: `KVK ${10000 + n}`, duns: '', ids: [] });
  const issuers = Array.from({ length: ISSUERS }, (_, i) => ({ id: `issuer-${i}`, ...party(`Issuer Studio ${i}`, i),
    email: 'billing@studio.test', currency: 'EUR', bank: { name: 'Bank', address: '', iban: 'NL91ABNA0417164300', swift: 'ABNANL2A' } }));
  const clients = Array.from({ length: CLIENTS }, (_, i) => ({ id: `c${i}`, ...party(`Client Café ${i}`, i), email: 'ap@client.test' }));
  const list = Array.from({ length: invoices }, (_, i) => {
    const { id, ...snapshot } = issuers[i % ISSUERS];
    const c = i % CLIENTS;
    return {
      issuerId: id, issuer: snapshot, sentOn: '', number: `2024-${i}`, clientId: `c${c}`, client: party(`Client Café ${c}`, c),
      date: '2024-05-06', due: '2024-06-05', currency: 'EUR',
      items: [0, 1, 2].map((l) => ({ desc: `Consulting work, item ${l}`, qty: l + 1, unit: 'h', rate: 120.5, amount: 120.5 * (l + 1) })),
      taxRate: 21, notes: '', status: i % 3 === 0 ? 'draft' : 'issued', paidOn: '',
      createdAt: '2024-05-06T10:00:00.000Z', updatedAt: '2024-05-06T10:00:00.000Z', subtotal: 723, tax: 151.83, total: 874.83, id: `inv-${i}`,
    };
  });
  return { version: 2, issuers, clients, invoices: list, documents: [], persons: [], languages: [] };
}

// The same bytes written the careful way, beside the data.
function floorWrite(folder, bytes) {
  const temp = path.join(folder, 'floor.json.tmp');
  const start = performance.now();
  const fd = fs.openSync(temp, 'w');
  fs.writeSync(fd, bytes);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  fs.renameSync(temp, path.join(folder, 'floor.json'));
  const dir = fs.openSync(folder, 'r');
  fs.fsyncSync(dir);
  fs.closeSync(dir);
  return performance.now() - start;
}

// One round in the page: the open invoice gets a new note, Save is clicked, and the time is
// taken when the saved message is in the page and again once the next frame has been drawn.
async function saveRound(app, round) {
  return app.runAsync(async (r) => {
    const toastEl = document.getElementById('toast');
    toastEl.textContent = '';
    S.draft.notes = `Edited in round ${r}`;
    S.dirty = true;
    const real = S.local;
    let callMs = NaN;
    S.local = (cmd, args, opts) => {
      const t = performance.now();
      return real(cmd, args, opts).finally(() => { callMs = performance.now() - t; });
    };
    const button = document.querySelector('#app [data-act="save"]');
    try {
      const saved = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          if (!/ saved\.$/.test(toastEl.textContent)) return;
          watch.disconnect();
          resolve(performance.now());
        });
        watch.observe(toastEl, { childList: true, characterData: true, subtree: true });
      });
      const start = performance.now();
      button.click();
      const shown = await saved;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const drawn = performance.now();
      if (S.dirty) throw new Error(`not saved: ${toastEl.textContent}`);
      return { shown: shown - start, drawn: drawn - start, call: callMs };
    } finally {
      S.local = real;
    }
  }, round);
}

async function measure(protect, invoices) {
  const folder = makeAppFolder('ledgerwick-bench-');
  const text = JSON.stringify(workspace(invoices), null, 2);
  fs.writeFileSync(path.join(folder, 'invoices.json'), text);
  const app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 60000, 'the page to load');
    if (protect) {
      const setup = await app.invoke('vault_setup', { name: 'Bench', password: 'a password of some length' });
      if (setup.rejected) throw new Error(setup.rejected);
      await app.run(() => { location.reload(); });
      await waitFor(() => app.run(() => typeof S === 'object' && S.loaded && document.getElementById('lock').hidden && S.invoices.length > 0),
        60000, 'the protected page to load');
    }
    // A busy page can miss a script's deadline; opening the invoice twice is harmless.
    await waitFor(async () => {
      try { await app.run(() => { openInvoice('inv-3'); }); return true; } catch { return false; }
    }, 60000, 'the invoice to open');
    await waitFor(() => app.run(() => !!document.querySelector('#app [data-act="save"]') && S.draft && S.draft.id === 'inv-3'), 60000, 'the editor');
    const bytes = Buffer.alloc(Buffer.byteLength(text), 'x');
    const rows = [];
    for (let r = 0; r < rounds; r++) {
      const round = await saveRound(app, r);
      if (round && round.rejected) throw new Error(round.rejected);
      rows.push({ ...round, floor: floorWrite(folder, bytes) });
    }
    return { bytes: bytes.length, ...Object.fromEntries(['shown', 'drawn', 'call', 'floor'].map((k) => [k, median(rows.map((x) => x[k]))])) };
  } finally {
    await app.quit();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const ms = (x) => `${x.toFixed(0).padStart(6)} ms`;
console.log(`saving one edited invoice in the real app, medians of ${rounds} rounds, each followed by the disk floor`);
console.log(`${'folder'.padEnd(10)} ${'invoices'.padStart(8)} ${'bytes'.padStart(10)}  click→saved  click→frame  save_data call   disk floor`);
for (const protect of [false, true]) {
  for (const invoices of [500, 5000]) {
    const f = await measure(protect, invoices);
    console.log(`${(protect ? 'protected' : 'plain').padEnd(10)} ${String(invoices).padStart(8)} ${String(f.bytes).padStart(10)}  ${ms(f.shown)}    ${ms(f.drawn)}    ${ms(f.call)}    ${ms(f.floor)}`);
  }
}
