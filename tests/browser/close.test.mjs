// The close guard: which close requests are held, the question's texts, one question at a time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const dialog = (page) => page.evaluate(() => {
  const d = document.getElementById('dlg');
  return { open: d.open, title: d.querySelector('h2')?.textContent ?? '', text: d.querySelector('p')?.textContent ?? '',
    ok: d.querySelector('[data-ask="ok"]')?.textContent ?? '', danger: !!d.querySelector('[data-ask="ok"].danger') };
});

const unsaved = {
  none: () => {},
  one: () => { S.draft = { id: '' }; S.dirty = true; },
  two: () => { S.draft = { id: '' }; S.dirty = true; S.tabs.push({ n: 1, kind: 'issuer', park: { idraft: {}, idirty: true, itab: 'details' } }); },
  three: () => { S.idraft = {}; S.idirty = true; S.tdraft = { tpl: { id: 'x' } }; S.tdirty = true;
    S.tabs.push({ n: 1, kind: 'edit', park: { draft: {}, dirty: true } }); },
  cleanParked: () => { S.tabs.push({ n: 1, kind: 'edit', park: { draft: {}, dirty: false } }); },
  customise: () => { S.pv = { id: 'builtin:classic', mode: 'customise', cz: { dirty: true } }; },
  translationOnly: () => { S.ldraft = { code: 'mk' }; S.ldirty = true; },
};

test('close requests: what is held and what the question says', async () => {
  const cases = [
    ['none', false, ''],
    ['cleanParked', false, ''],
    // An unsaved translation is work like any editor's: closing asks first.
    ['translationOnly', true, 'Unsaved changes will be discarded.'],
    ['one', true, 'Unsaved changes will be discarded.'],
    ['customise', true, 'Unsaved changes will be discarded.'],
    ['two', true, '2 tabs have unsaved changes that will be discarded.'],
    ['three', true, '3 tabs have unsaved changes that will be discarded.'],
  ];
  for (const [name, held, text] of cases) {
    const page = await openPage(browser, server, {});
    await page.evaluate(`(${unsaved[name]})()`);
    const prevented = await page.evaluate(() => window.__fake.requestClose());
    assert.equal(prevented, held, name);
    const d = await dialog(page);
    assert.equal(d.open, held, name);
    if (held) {
      assert.equal(d.title, 'Close Ledgerwick?');
      assert.equal(d.text, text, name);
      assert.equal(d.ok, 'Discard and close');
      assert.equal(d.danger, true);
    } else {
      assert.equal(await page.evaluate(() => window.__fake.closed), 1, name);
    }
    await closePage(page);
  }
});

test('a second request while the question is open asks nothing more; Cancel keeps the window', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(`(${unsaved.two})()`);
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true);
  await page.evaluate(() => { document.querySelector('#dlg form').dataset.first = 'yes'; });
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true, 'the second request is held too');
  assert.equal(await page.evaluate(() => document.querySelector('#dlg form').dataset.first), 'yes', 'the same question stays');
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal((await dialog(page)).open, false);
  assert.equal(await page.evaluate(() => window.__fake.destroyed), 0);
  // A new request after the answer asks again, and confirming destroys the window.
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true);
  assert.equal((await dialog(page)).open, true);
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => window.__fake.destroyed === 1);
  await closePage(page);
});

test('behind the lock screen the text never names tabs; an open dialog gives way to the question', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(`(${unsaved.three})()`);
  await page.evaluate(() => { openDialog('<form class="dlg-form"><h2>Other</h2><p>Something else</p></form>'); showLock('signin'); });
  await page.evaluate(() => window.__fake.requestClose());
  const d = await dialog(page);
  assert.equal(d.title, 'Close Ledgerwick?');
  assert.equal(d.text, 'Unsaved changes will be discarded.');
  await closePage(page);
});

test('without a window object no guard is installed, and start-up still completes', async () => {
  const page = await openPage(browser, server, { bridge: { noWindow: true } });
  assert.equal(await page.evaluate(() => window.__fake.handlers.length), 0);
  assert.equal(await page.evaluate(() => S.loaded && !S.memory), true);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the block builder: its changes count as unsaved work, and its dialog outlives a cancelled close', async () => {
  const page = await openPage(browser, server, { hash: 'templates',
    bridge: { answers: answers({ save_template: { value: null }, save_data: { value: null } }) } });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'builtin:classic-blocks'));
  await page.evaluate(() => runAct('tpl-build-edit', 'builtin:classic-blocks'));
  await page.waitForSelector('.lwb[data-ready="true"]', { timeout: 20000 });
  const builderOpen = () => page.evaluate(() => !!document.querySelector('dialog.lwb[open]'));
  // Nothing changed yet: the window closes at once.
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), false);
  assert.equal(await page.evaluate(() => window.__fake.closed), 1);
  // A change: the close is held and asked about, over the builder.
  await page.fill('.lwb input[maxlength="120"]', 'Classic, my way');
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true);
  let d = await dialog(page);
  assert.deepEqual([d.open, d.title, d.text], [true, 'Close Ledgerwick?', 'Unsaved changes will be discarded.']);
  assert.equal(await builderOpen(), true, 'the builder stays open beneath the question');
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await builderOpen(), true);
  // With another unsaved tab the builder is counted as one more.
  await page.evaluate(() => { S.draft = { id: '' }; S.dirty = true; });
  await page.evaluate(() => window.__fake.requestClose());
  assert.equal((await dialog(page)).text, '2 tabs have unsaved changes that will be discarded.');
  await page.click('#dlg [data-ask="cancel"]');
  await page.evaluate(() => { S.draft = null; S.dirty = false; });
  // The builder's own "Discard this template?" gives way to the close question and is answered no.
  await page.click('.lwb [data-b="cancel"]');
  await page.waitForFunction(() => document.querySelector('#dlg[open] h2')?.textContent === 'Discard this template?');
  await page.evaluate(() => window.__fake.requestClose());
  d = await dialog(page);
  assert.deepEqual([d.open, d.title], [true, 'Close Ledgerwick?']);
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await builderOpen(), true, 'the builder is neither closed nor discarded');
  assert.equal(await page.evaluate(() => window.__fake.destroyed), 0);
  // It still works: saving stores the changed template.
  await page.click('.lwb [data-b="save"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Saved Classic, my way.'), null, { timeout: 5000 });
  assert.equal(await builderOpen(), false);
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), false, 'saved: nothing is held any more');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a page loaded again after its process died says so once it has started', async () => {
  const page = await openPage(browser, server, {});
  await page.waitForFunction(() => S.loaded);
  await page.evaluate(() => pageCameBack());
  await page.waitForFunction(() => document.getElementById('dlg').open);
  assert.deepEqual(await dialog(page), { open: true, title: 'The page was loaded again',
    text: 'The app\u2019s page stopped unexpectedly and was loaded again. Unsaved changes in the tabs that were open may be lost.',
    ok: '', danger: false });
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
