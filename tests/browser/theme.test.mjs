// Theme and sidebar preferences: stored per computer, applied before the first paint, and
// survived when local storage refuses to work.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// Records the root's theme mark at the moment the body element appears, before anything paints.
function watchFirstBody() {
  new MutationObserver((_, obs) => {
    if (document.body) {
      window.__atBody = document.documentElement.getAttribute('data-theme');
      window.__bg = getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

test('a stored theme is on the root before the body exists, and the window follows it', async () => {
  for (const [stored, mark, bg, windowTheme] of [['dark', 'dark', '#0E1521', ['dark']], ['light', 'light', '#F2F5FA', ['light']],
    ['system', null, null, []], ['purple', null, null, []]]) {
    const page = await openPage(browser, server, { storage: { 'ledgerwick.theme': stored }, init: watchFirstBody });
    assert.equal(await page.evaluate(() => window.__atBody), mark, stored);
    if (bg) assert.equal(await page.evaluate(() => window.__bg), bg, stored);
    assert.deepEqual(await page.evaluate(() => window.__fake.themes), windowTheme, stored);
    await closePage(page);
  }
});

test('the theme button cycles Match system, Light, Dark and back, storing each and telling the window', async () => {
  const page = await openPage(browser, server, {});
  const seen = [];
  for (let i = 0; i < 4; i++) {
    const btn = page.locator('#side-foot [data-act="theme"]');
    seen.push([await btn.textContent(), await btn.getAttribute('title'),
      await page.evaluate(() => document.documentElement.getAttribute('data-theme')),
      await page.evaluate(() => localStorage.getItem('ledgerwick.theme'))]);
    if (i < 3) await btn.click();
  }
  assert.deepEqual(seen, [
    ['Match system', 'Theme: Match system. Click for Light.', null, null],
    ['Light', 'Theme: Light. Click for Dark.', 'light', 'light'],
    ['Dark', 'Theme: Dark. Click for Match system.', 'dark', 'dark'],
    ['Match system', 'Theme: Match system. Click for Light.', null, 'system'],
  ]);
  assert.deepEqual(await page.evaluate(() => window.__fake.themes), ['light', 'dark', null]);
  await page.locator('#side-foot [data-act="theme"]').click();
  await page.reload();
  await page.waitForFunction(() => S.loaded);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light', 'survives a restart');
  await closePage(page);
});

test('a refused window theme call is ignored', async () => {
  const page = await openPage(browser, server, { bridge: { themeFails: true } });
  await page.locator('#side-foot [data-act="theme"]').click();
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('folding the sidebar is stored and survives a restart', async () => {
  const page = await openPage(browser, server, {});
  const btn = page.locator('#side-foot [data-act="side-toggle"]');
  assert.equal(await btn.getAttribute('title'), 'Collapse the sidebar');
  await btn.click();
  assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true);
  assert.equal(await btn.getAttribute('aria-pressed'), 'true');
  assert.equal(await btn.getAttribute('title'), 'Show labels');
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.sidebar')), 'icons');
  assert.equal(Math.round((await page.locator('#side').boundingBox()).width), 64);
  // Folded, the New invoice button keeps its meaning: its icon shows, its name stays.
  const folded = await page.evaluate(() => {
    const b = document.getElementById('new-invoice');
    const svg = b.querySelector('svg').getBoundingClientRect();
    return { icon: [Math.round(svg.width), Math.round(svg.height)], label: b.querySelector('.nav-label').getClientRects().length, title: b.title };
  });
  assert.deepEqual(folded, { icon: [18, 18], label: 0, title: 'New invoice' });
  await page.reload();
  await page.waitForFunction(() => S.loaded);
  assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true);
  await page.locator('#side-foot [data-act="side-toggle"]').click();
  assert.equal(await page.evaluate(() => localStorage.getItem('ledgerwick.sidebar')), 'labels');
  assert.equal(Math.round((await page.locator('#side').boundingBox()).width), 236);
  assert.equal(await page.evaluate(() => document.querySelector('#new-invoice svg').getClientRects().length), 0, 'labels shown: no icon');
  await closePage(page);
});

const refusals = {
  // Storage switched off: even reaching localStorage throws.
  missing: function () {
    Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } });
  },
  // Storage present but every call fails.
  failing: function () {
    const no = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    Storage.prototype.getItem = no; Storage.prototype.setItem = no; Storage.prototype.removeItem = no;
  },
};

test('a throwing local storage is survived: defaults apply and every preference still works for the session', async () => {
  for (const [name, init] of Object.entries(refusals)) {
    const page = await openPage(browser, server, { init });
    assert.equal(await page.evaluate(() => S.loaded && !S.memory), true, name);
    await page.locator('#side-foot [data-act="theme"]').click();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light', name);
    await page.locator('#side-foot [data-act="side-toggle"]').click();
    assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true, name);
    await page.evaluate(() => {
      document.getElementById('app').insertAdjacentHTML('beforeend', '<div class="ed-grid" id="g"><div>a</div><div>b</div></div>');
      addSplits();
    });
    await page.focus('#g .split-wall');
    await page.keyboard.press('ArrowRight');
    await page.dblclick('#g .split-wall');
    await page.evaluate(() => { setScope('all'); toast('Still here.'); });
    assert.deepEqual(page.errors, [], name);
    await closePage(page);
  }
});
