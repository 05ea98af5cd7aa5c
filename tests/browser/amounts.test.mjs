// Amounts stay whole on one line wherever the page shows them: the Invoices page's tiles (several
// currencies break between amounts, never inside one), the lists, the Clients "Billed" column,
// and the editors' lines and totals, in the narrowest window the app is used in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';
import { workspace } from './lists_fixture.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// A firm billing large sums in four currencies this year, one client owing in all of them, and a
// draft invoice and a quote whose lines run into millions.
function firm() {
  const ws = workspace({ invoices: 48, clients: 3, documents: 2 });
  const year = String(new Date().getFullYear());
  const cur = ['EUR', 'GBP', 'USD', 'CHF'];
  ws.invoices.forEach((inv, i) => {
    inv.currency = cur[i % 4];
    inv.total = 1234567.89 + i;
    inv.date = `${year}-01-${String(1 + (i % 28)).padStart(2, '0')}`;
    inv.due = '2000-01-01';
    if (inv.status === 'draft') inv.items = [{ desc: 'Turbines', qty: 1000, rate: 98765.43 }, { desc: 'Crane hire', qty: 12, rate: 450000 }];
  });
  for (const d of ws.documents) d.items = [{ desc: 'Design work', qty: 1000, rate: 98765.43 }, { desc: 'Print run', qty: 3, rate: 8888888.88 }];
  return ws;
}

// Runs in the page: each amount's text, how many lines it takes, and whether it stays inside
// the tile, cell or card that holds it.
function amounts() {
  const out = [];
  for (const el of document.querySelectorAll('#app .money, #app .totals dd, #app table.items td.amt')) {
    if (!el.getClientRects().length) continue;
    const r = document.createRange();
    r.selectNodeContents(el);
    const tops = new Set(Array.from(r.getClientRects()).filter((b) => b.width > 0).map((b) => Math.round(b.top)));
    const box = el.closest('.tile, td, dd, .card').getBoundingClientRect();
    const own = r.getBoundingClientRect();
    out.push({ text: el.textContent.trim(), lines: tops.size, inside: own.left >= box.left - 1 && own.right <= box.right + 1 });
  }
  return out;
}

const SCREENS = [
  ['the Invoices page', (page) => page.evaluate(() => go('invoices')), 30],
  ['the Clients list', (page) => page.evaluate(() => go('clients')), 10],
  ['an invoice editor', async (page) => {
    await page.evaluate(() => openInvoice(S.invoices.find((i) => i.status === 'draft').id));
    await page.waitForSelector('#inv-total');
  }, 5],
  ['a document editor', async (page) => {
    await page.evaluate(() => openDoc(S.documents[0].id));
    await page.waitForSelector('#doc-total');
  }, 4],
];

test('every amount sits on one line at 820 × 600, in a tile, a list and an editor', async () => {
  const page = await openPage(browser, server, {
    width: 820, height: 600,
    bridge: { answers: answers({ load_data: { value: JSON.stringify(firm()) }, save_data: { value: null } }) },
  });
  const bad = [];
  for (const [screen, reach, least] of SCREENS) {
    await reach(page);
    const found = await page.evaluate(amounts);
    assert.ok(found.length >= least, `${screen}: ${found.length} amounts found`);
    assert.ok(found.some((a) => /\d \d{3} \d{3}\.\d\d/.test(a.text)), `${screen}: millions are shown`);
    for (const a of found) {
      if (a.lines !== 1) bad.push(`${screen}: "${a.text}" takes ${a.lines} lines`);
      if (!a.inside) bad.push(`${screen}: "${a.text}" runs out of its box`);
    }
  }
  assert.deepEqual(bad, []);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a tile of four currencies breaks between the amounts, the "+" going with the next', async () => {
  const page = await openPage(browser, server, {
    width: 820, height: 600,
    bridge: { answers: answers({ load_data: { value: JSON.stringify(firm()) }, save_data: { value: null } }) },
  });
  const tile = await page.evaluate(() => {
    const sum = document.querySelector('.tile .tile-sum');
    const lines = Array.from(sum.querySelectorAll('.money')).map((m) => Math.round(m.getBoundingClientRect().top));
    return { text: sum.textContent, tops: lines, plusLead: Array.from(sum.querySelectorAll('.nowrap')).map((n) => n.textContent.startsWith('+ ')) };
  });
  assert.match(tile.text, /^€ [\d ]+\.\d\d \+ £ [\d ]+\.\d\d \+ \$ [\d ]+\.\d\d \+ [\d ]+\.\d\d CHF$/);
  assert.equal(tile.tops.length, 4);
  assert.ok(new Set(tile.tops).size > 1, 'four large sums do not fit a narrow tile on one line');
  assert.deepEqual(tile.plusLead, [true, true, true]);
  await closePage(page);
});
