// Router, render loop and sidebar: hashes, fallbacks, sections, counts, banners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const hashTo = async (page, h) => {
  await page.evaluate((x) => { location.hash = x; }, h);
  await page.waitForFunction((x) => location.hash === '#' + x, h);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
};

test('the hash picks the screen: aliases, unknown names and editors without drafts', async () => {
  const page = await openPage(browser, server, {});
  const cases = [['company', 'issuers'], ['preview', 'studio'], ['template', 'studio'], ['clients', 'clients'],
    ['no-such-view', 'invoices'], ['media', 'media'], ['edit', 'invoices'], ['doc', 'documents'],
    ['issuer', 'issuers'], ['language', 'languages'], ['people', 'invoices'], ['activity', 'invoices']];
  for (const [hash, view] of cases) {
    await page.evaluate(() => { S.view = 'templates'; });
    await hashTo(page, hash);
    assert.equal(await page.evaluate(() => S.view), view, '#' + hash);
  }
  await page.evaluate(() => { S.pv = null; S.view = 'invoices'; });
  await hashTo(page, 'preview');
  assert.deepEqual(await page.evaluate(() => ({ mode: S.pv.mode, compare: S.pv.compare, sample: S.pv.sample, issuerId: S.pv.issuerId })),
    { mode: 'preview', compare: false, sample: 'sample', issuerId: 'demo' }, 'the studio starts with default settings');
  await closePage(page);
});

test('go sets the hash and the view, marks the section and scrolls to the top', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(() => { document.getElementById('app').style.minHeight = '3000px'; window.scrollTo(0, 800); go('clients'); });
  assert.deepEqual(await page.evaluate(() => [location.hash, S.view, window.scrollY]), ['#clients', 'clients', 0]);
  assert.equal(await page.locator('#nav a.current').getAttribute('data-sec'), 'clients');
  assert.equal(await page.locator('#nav a[aria-current="page"]').count(), 1);
  await page.evaluate(() => go('studio'));
  assert.equal(await page.locator('#nav a.current').count(), 0);
  assert.equal(await page.locator('#nav a.inside').getAttribute('data-sec'), 'templates', 'the studio sits inside Invoice designs');
  await page.click('#nav a[data-sec="languages"]');
  await page.waitForFunction(() => S.view === 'languages');
  await closePage(page);
});

test('the sidebar: groups, labels, counts once loaded, and the Data button only with the native side', async () => {
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { hold: true } }) }, wait: false });
  await page.waitForFunction(() => window.__fake && window.__fake.held.length === 1);
  assert.equal(await page.locator('#nav .nav-count').count(), 0, 'no counts before loading');
  assert.match(await page.locator('#app').textContent(), /Loading…/);
  assert.equal(await page.locator('#tabs').isVisible(), false);
  await page.evaluate(() => window.__fake.settle(0, true, ''));
  await page.waitForFunction(() => S.loaded);
  const groups = await page.evaluate(() => [...document.querySelectorAll('#nav .nav-group')].map((g) =>
    [g.querySelector('.nav-head').textContent, [...g.querySelectorAll('.nav-item')].map((a) => a.querySelector('.nav-label').textContent)]));
  assert.deepEqual(groups, [
    ['Work', ['Invoices', 'Documents']],
    ['Contacts', ['Clients', 'People']],
    ['Design', ['Invoice designs', 'Document types', 'Media']],
    ['Setup', ['Your companies', 'Languages', 'Data']],
  ]);
  assert.equal(await page.locator('#nav [data-act="data"]').getAttribute('title'), 'The data folder, its protection, export and import');
  const counts = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#nav a')].map((a) =>
    [a.dataset.sec, a.querySelector('.nav-count')?.textContent ?? null])));
  // The design counts follow whatever built-in templates the asset set holds.
  const kinds = await page.evaluate(() => [S.templates.filter((t) => t.meta?.kind !== 'document').length,
    S.templates.filter((t) => t.meta?.kind === 'document').length]);
  assert.deepEqual(counts, { invoices: '0', documents: '0', clients: '0', persons: '0', templates: String(kinds[0]),
    doctypes: String(kinds[1]), media: null, issuers: '0', languages: '1' });
  assert.equal(await page.locator('#scope-wrap').isVisible(), false);
  await closePage(page);
});

test('one issuer: no scope select, the brand names it', async () => {
  const doc = { version: 2, issuers: [{ id: 'a', name: 'Alpha Ltd' }], clients: [], invoices: [] };
  const page = await openPage(browser, server, { bridge: { answers: answers({ load_data: { value: JSON.stringify(doc) } }) } });
  assert.equal(await page.locator('#scope-wrap').isVisible(), false);
  assert.equal(await page.locator('#brand-co').textContent(), 'Alpha Ltd');
  await closePage(page);
});

test('an admin of a protected folder sees Users and Activity, the person and Lock; a recovery sign-in carries the banner', async () => {
  const admin = { id: 'recovery', name: 'Recovery key', admin: true, canWrite: true, role: 'admin', rights: {}, mustChange: false };
  const page = await openPage(browser, server, { bridge: { answers: answers({
    vault_status: { value: { protected: true, signedIn: admin, people: [] } },
  }) } });
  const setup = await page.evaluate(() => [...document.querySelectorAll('#nav .nav-group:last-child .nav-label')].map((x) => x.textContent));
  assert.deepEqual(setup, ['Your companies', 'Languages', 'Users', 'Activity', 'Data']);
  assert.deepEqual(await page.locator('#side-foot .nav-label').allTextContents(), ['Recovery key', 'Lock', 'Match system', 'Collapse']);
  assert.equal(await page.locator('#side-foot [data-act="lock"]').getAttribute('title'), 'Lock: sign in again to continue');
  for (const view of ['invoices', 'clients', 'templates', 'people', 'activity', 'media']) {
    await page.evaluate((v) => go(v), view);
    assert.equal(await page.evaluate(() => S.view), view);
    const banner = page.locator('#app .note.info').first();
    assert.equal(await banner.textContent(), 'You are signed in with the recovery key, as an admin. Lock the app when you are done. Lock', view);
    assert.equal(await banner.locator('[data-act="lock"]').count(), 1);
  }
  await closePage(page);
});

test('crumbs and the unsaved-changes markup follow the screen\'s state', async () => {
  const page = await openPage(browser, server, {});
  const c = await page.evaluate(() => crumbs([['Invoices', 'invoices']], 'No. 7'));
  assert.equal(c, '<nav class="crumbs" aria-label="Breadcrumb"><a href="#invoices">Invoices</a><span aria-hidden="true">›</span><span aria-current="page">No. 7</span></nav>');
  const shown = await page.evaluate(() => {
    S.draft = {}; S.view = 'edit';
    document.getElementById('app').innerHTML = dirtyBits('discard');
    const vis = () => [...document.querySelectorAll('#app [data-dirty]')].map((e) => !e.classList.contains('hidden'));
    const out = [];
    S.dirty = false; syncDirty(); out.push(vis());
    S.dirty = true; syncDirty(); out.push(vis());
    S.view = 'clients'; syncDirty(); out.push(vis());
    return out;
  });
  assert.deepEqual(shown, [[false, false], [true, true], [false, false]]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-dirty][data-act]').textContent), 'Discard changes');
  await closePage(page);
});

test('setHtml leaves an element alone when its markup did not change', async () => {
  const page = await openPage(browser, server, {});
  const same = await page.evaluate(() => {
    const el = document.getElementById('side-foot');
    const first = el.firstElementChild;
    renderSide();
    return el.firstElementChild === first;
  });
  assert.equal(same, true);
  await closePage(page);
});
