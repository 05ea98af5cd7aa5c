// The panel walls: stored widths clamped into their room, keys, dragging, reset, narrow windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// Adds a panel grid to the screen, as an editor would, and lets the walls be added.
async function addGrid(page, cls, view = null) {
  return page.evaluate(([c, v]) => {
    if (v) S.view = v;
    const cols = c.includes('pv-grid') ? 3 : 2;
    document.getElementById('app').insertAdjacentHTML('beforeend',
      `<div class="${c}" id="g">${'<div style="min-height:50px">panel</div>'.repeat(cols)}</div>`);
    addSplits();
  }, [cls, view]);
}

const grid = (page) => page.evaluate(() => {
  const el = document.getElementById('g');
  const cs = getComputedStyle(el);
  const wall = el.querySelector('.split-wall');
  return {
    cols: cs.gridTemplateColumns.split(' ').map((x) => Math.round(parseFloat(x))),
    inner: el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
    gap: parseFloat(cs.columnGap),
    wallShown: !!wall && getComputedStyle(wall).display !== 'none' && !wall.hidden,
    wallLeft: wall ? parseFloat(wall.style.left) : null,
    set: el.classList.contains('split-set'),
  };
});

test('stored widths are clamped into the room of their entry', async () => {
  // [window width, grid classes, view, stored key, stored value, expected first column]
  // expected: a number, or a function of the grid's inner width and gap.
  const cases = [
    [1320, 'ed-grid', 'invoices', 'edit', '2000', (w, g) => w - g - 300],
    [1200, 'ed-grid', 'invoices', 'edit', '2000', (w, g) => w - g - 300],
    [1320, 'ed-grid', 'invoices', 'edit', '100', 420],
    [1320, 'ed-grid', 'invoices', 'edit', '500.4', 500],
    [1320, 'ed-grid', 'issuer', 'issuer', '450', 450],
    [1320, 'ed-grid', 'doc', 'doc', '460', 460],
    [1320, 'code-grid ed-grid', 'studio', 'code', '50', 280],
    [1320, 'code-grid ed-grid', 'studio', 'code', '5000', (w, g) => w - g - 300],
    [1320, 'cz-grid', 'studio', 'customise', '9999', (w, g) => w - g - 240],
    [1320, 'cz-grid', 'studio', 'customise', '10', 320],
    [1320, 'pv-grid', 'studio', 'list', '10', 100],
    [1320, 'pv-grid', 'studio', 'list', '3000', (w, g) => w - g - 560],
  ];
  for (const [width, cls, view, key, value, want] of cases) {
    const page = await openPage(browser, server, { width, storage: { ['ledgerwick.split.' + key]: value } });
    await addGrid(page, cls, view);
    const g = await grid(page);
    const expected = typeof want === 'function' ? Math.round(want(g.inner, g.gap)) : want;
    const label = `${cls} ${key}=${value} at ${width}`;
    assert.equal(g.cols[0], expected, label);
    assert.equal(g.set, true, label);
    assert.equal(g.wallShown, true, label);
    assert.ok(Math.abs(g.wallLeft - (g.cols[0] + g.gap / 2)) <= 1, `${label}: wall on the gap`);
    if (cls === 'pv-grid') assert.equal(g.cols.length === 3 && g.cols[2], 250, `${label}: fixed side column`);
    await closePage(page);
  }
});

test('no usable stored width leaves the style sheet columns', async () => {
  for (const value of [null, 'abc', '-5', '0', 'Infinity', '']) {
    const page = await openPage(browser, server, value === null ? {} : { storage: { 'ledgerwick.split.edit': value } });
    await addGrid(page, 'ed-grid');
    const g = await grid(page);
    assert.equal(g.set, false, String(value));
    assert.equal(g.cols[0], 520, `${value}: the default left column`);
    assert.equal(g.gap, 24);
    await closePage(page);
  }
  const wide = await openPage(browser, server, { width: 1700 });
  await addGrid(wide, 'ed-grid');
  const w = await grid(wide);
  assert.deepEqual([w.cols[0], w.gap], [760, 32], 'wide windows');
  await closePage(wide);
});

test('at 900 px or narrower every grid is one column and no wall shows', async () => {
  for (const [cls, key] of [['ed-grid', 'edit'], ['code-grid ed-grid', 'code'], ['cz-grid', 'customise'], ['pv-grid', 'list']]) {
    const page = await openPage(browser, server, { width: 900, storage: { ['ledgerwick.split.' + key]: '450' } });
    await addGrid(page, cls, 'studio');
    const g = await grid(page);
    assert.equal(g.cols.length, 1, cls);
    assert.equal(g.wallShown, false, cls);
    // Widening the window brings the columns and the wall back.
    await page.setViewportSize({ width: 1320, height: 900 });
    await page.waitForFunction(() => !document.querySelector('#g .split-wall').hidden);
    const wide = await grid(page);
    assert.ok(wide.cols.length >= 2 && wide.wallShown, cls);
    await closePage(page);
  }
});

test('arrow keys move a focused wall by 20 (80 with Shift), store at once and go no further', async () => {
  const page = await openPage(browser, server, { storage: { 'ledgerwick.split.edit': '500' } });
  await addGrid(page, 'ed-grid');
  await page.evaluate(() => { window.__keys = 0; document.addEventListener('keydown', (e) => { if (e.key.startsWith('Arrow')) window.__keys++; }); });
  await page.focus('#g .split-wall');
  const steps = [['ArrowRight', 520], ['Shift+ArrowRight', 600], ['ArrowLeft', 580], ['Shift+ArrowLeft', 500]];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    assert.equal((await grid(page)).cols[0], want, key);
    assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.split.edit')), String(want), key);
  }
  assert.equal(await page.evaluate(() => window.__keys), 0, 'the keys do not reach the page\'s own shortcuts');
  await closePage(page);
});

test('dragging sets and stores the width; a double-click resets to the style sheet and forgets it', async () => {
  const page = await openPage(browser, server, {});
  await addGrid(page, 'ed-grid');
  await page.evaluate(() => { window.__resized = 0; window.addEventListener('resize', () => window.__resized++); });
  const box = await page.locator('#g .split-wall').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + 10;
  await page.mouse.move(x, y);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => document.body.classList.contains('splitting')), true);
  await page.mouse.move(x + 30, y);
  await page.mouse.move(x + 60, y);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => document.body.classList.contains('splitting')), false);
  assert.equal((await grid(page)).cols[0], 580);
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.split.edit')), '580');
  assert.equal(await page.evaluate(() => window.__resized), 1);

  // A drag far to the left stops at the least width.
  const b2 = await page.locator('#g .split-wall').boundingBox();
  await page.mouse.move(b2.x + b2.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(b2.x - 600, y);
  await page.mouse.up();
  assert.equal((await grid(page)).cols[0], 420);

  await page.dblclick('#g .split-wall');
  const g = await grid(page);
  assert.equal(g.set, false);
  assert.equal(g.cols[0], 520);
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.split.edit')), null);
  assert.ok(Math.abs(g.wallLeft - (520 + 12)) <= 1, 'the wall follows the reset');
  await closePage(page);
});

test('a stored width follows the main area when the window narrows and widens again', async () => {
  const page = await openPage(browser, server, { storage: { 'ledgerwick.split.edit': '650' } });
  await addGrid(page, 'ed-grid');
  assert.equal((await grid(page)).cols[0], 650);
  await page.setViewportSize({ width: 1150, height: 900 });
  await page.waitForFunction(() => parseFloat(getComputedStyle(document.getElementById('g')).gridTemplateColumns) < 650);
  const narrow = await grid(page);
  assert.equal(narrow.cols[0], Math.round(narrow.inner - narrow.gap - 300));
  await page.setViewportSize({ width: 1320, height: 900 });
  await page.waitForFunction(() => Math.round(parseFloat(getComputedStyle(document.getElementById('g')).gridTemplateColumns)) === 650);
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.split.edit')), '650', 'clamping does not store');
  await closePage(page);
});
