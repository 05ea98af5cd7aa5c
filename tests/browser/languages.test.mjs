// The Languages page, pack files and the translation page, against a scripted bridge that keeps
// what save_data was sent, with the shipped Macedonian pack.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launch, openPage, closePage, answers, ROOT } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const MK = JSON.parse(fs.readFileSync(path.join(ROOT, 'languages', 'mk.json'), 'utf8'));
const ALPHA = { id: 'a', name: 'Alpha Studio', city: 'Skopje', template: { id: 'builtin:classic', accent: '#2F8DE4' } };
const inv = (id, language) => ({ id, issuerId: 'a', number: id, date: '2026-09-28', due: '2026-10-12', currency: 'EUR', taxRate: 0,
  status: 'issued', items: [{ desc: 'Work', qty: 1, rate: 10 }], client: { name: 'Northwind' }, language });

function workspace(over = {}) {
  return JSON.stringify({ version: 2, issuers: [ALPHA], clients: [], invoices: [], documents: [], persons: [], languages: [], ...over }, null, 2);
}
async function open(over, extra = {}) {
  const page = await openPage(browser, server, { ...extra, hash: 'languages', bridge: { answers: answers({ load_data: { value: workspace(over) },
    save_data: { value: null }, log_event: { value: null }, export_file: { value: 'Macedonian (mk).json' }, ...(extra.answers || {}) }) } });
  await page.waitForFunction(() => S.readyPacks.length === 1 && S.templates.length > 20);
  return page;
}
async function toastIs(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 3000 })
    .catch(async () => assert.equal(await page.locator('#toast').textContent(), text));
}
async function lastSave(page) {
  const calls = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').map((c) => c.args));
  assert.ok(calls.length, 'something was saved');
  return JSON.parse(calls[calls.length - 1].json);
}
const saves = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').length);
// The preview's text: the drawing places words one by one, so spaces are left out.
const previewHas = (page, text) => page.waitForFunction((t) => document.getElementById('lt-pv').textContent.includes(t.replace(/\s/g, '')), text, { timeout: 5000 });
const file = (name, text) => ({ name, mimeType: 'application/json', buffer: Buffer.from(text) });

test('languages used without a pack: named in the note, with Add for a shipped one', async () => {
  let page = await open({ invoices: [inv('1', 'de')] });
  const note = page.locator('.lang-missing');
  assert.equal(await note.textContent(), 'Your data uses de, which is not added here: it prints with English words and dates until it is.');
  assert.equal(await note.locator('button').count(), 0);
  assert.match(await page.locator('#app').textContent(), /Ready to add 1.*Македонски.*Words 51 of 51 · 16 templates · dates like 28\.09\.2026/s);
  await closePage(page);

  page = await open({ invoices: [inv('1', 'mk'), inv('2', 'de')] });
  assert.match(await page.locator('.lang-missing').textContent(), /^Your data uses de, Македонски, which are not added here: they print .* until they are\. Add Македонски$/);
  await page.click('.lang-missing [data-act="lang-add"]');
  await toastIs(page, 'Added Македонски.');
  const saved = await lastSave(page);
  assert.deepEqual(saved.languages.map((p) => p.code), ['mk']);
  assert.deepEqual(saved.languages[0], MK);
  assert.match(await page.locator('#app').textContent(), /Added 2.*Македонски.*Macedonian · mk · used by 1 invoice and documents/s);
  assert.equal(await page.locator('.lang-missing').textContent(), 'Your data uses de, which is not added here: it prints with English words and dates until it is.');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('an older Macedonian is offered the update, which keeps its own words', async () => {
  const old = JSON.parse(JSON.stringify(MK));
  delete old.templates['builtin:doc-letter'];
  old.words.total = 'Севкупно';
  const page = await open({ languages: [old] });
  assert.match(await page.locator('#app').textContent(), /The app comes with a newer Македонски: \d+ texts yours lacks/);
  await page.click('[data-act="lang-fill"]');
  await toastIs(page, 'Updated Македонски.');
  const saved = (await lastSave(page)).languages[0];
  assert.equal(saved.words.total, 'Севкупно');
  assert.ok(saved.templates['builtin:doc-letter']);
  assert.equal(await page.locator('[data-act="lang-fill"]').count(), 0);
  await closePage(page);
});

test('importing: too big or not a pack is refused; over an installed pack it asks first', async () => {
  const page = await open({});
  const big = '{"format":"ledgerwick-language","code":"sr"}';
  await page.setInputFiles('#lang-import', file('big.json', big + ' '.repeat(5000000 - big.length)));
  await toastIs(page, 'That is not a language file of Ledgerwick.');
  await page.setInputFiles('#lang-import', file('x.json', '{"format":"other","code":"sr"}'));
  await toastIs(page, 'That is not a language file of Ledgerwick.');
  await page.setInputFiles('#lang-import', file('x.json', 'not json'));
  await toastIs(page, 'That is not a language file of Ledgerwick.');
  assert.equal(await saves(page), 0);

  await page.setInputFiles('#lang-import', file('Macedonian (mk).json', JSON.stringify(MK)));
  await toastIs(page, 'Added Македонски.');
  const mine = { ...MK, words: { ...MK.words, invoice: 'Сметка' } };
  await page.setInputFiles('#lang-import', file('Macedonian (mk).json', JSON.stringify(mine)));
  assert.equal(await page.locator('#dlg h2').textContent(), 'Replace Македонски?');
  assert.equal(await page.locator('#dlg p').textContent(), 'You already have Македонски. The file replaces its words, dates and document text.');
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await saves(page), 1);
  await page.setInputFiles('#lang-import', file('Macedonian (mk).json', JSON.stringify(mine)));
  await page.click('#dlg [data-ask="ok"]');
  await toastIs(page, 'Replaced Македонски.');
  assert.equal((await lastSave(page)).languages[0].words.invoice, 'Сметка');
  await closePage(page);
});

test('a new language: its checks, then its translation page', async () => {
  const page = await open({ languages: [MK] });
  await page.click('[data-act="lang-new"]');
  const fill = async (name, code) => {
    await page.fill('#dlg [name="lname"]', name);
    await page.fill('#dlg [name="lcode"]', code);
    await page.click('#dlg button.primary');
  };
  await fill('English', 'en');
  assert.equal(await page.locator('#lang-new-msg').textContent(), 'English is built in.');
  await fill('Makedonski', 'mk');
  assert.equal(await page.locator('#lang-new-msg').textContent(), 'Македонски is added already: translate it from its card.');
  await fill('   ', 'sr');
  assert.equal(await page.locator('#lang-new-msg').textContent(), 'Give its name.');
  await fill('DE', 'DE');
  assert.equal(await page.locator('#lang-new-msg').textContent(), 'Give its name.', 'the form holds a bad code back');
  assert.equal(await saves(page), 0);
  await page.fill('#dlg [name="lenglish"]', 'Serbian');
  await fill('Српски', 'sr');
  await toastIs(page, 'Added Српски.');
  await page.waitForSelector('[data-act="lt-save"]');
  assert.equal(await page.evaluate(() => S.view), 'language');
  assert.match(await page.locator('#app h1').textContent(), /Српски/);
  assert.deepEqual((await lastSave(page)).languages.map((p) => [p.code, p.name, p.english, p.date.order, p.date.sep, p.date.style]),
    [['mk', 'Македонски', 'Macedonian', 'dmy', '.', 'numeric'], ['sr', 'Српски', 'Serbian', 'dmy', '.', 'numeric']]);
  await closePage(page);
});

test('the translation page: a typed word shows in the preview at once; saving keeps it', async () => {
  const page = await open({ languages: [MK] });
  await page.click('[data-act="lang-edit"][data-id="mk"]');
  assert.match(await page.locator('.lt-tabs').textContent(), /Words 51\/51.*Document types 9\/9.*Invoice designs 7\/14/);
  await page.click('[data-act="lt-tab"][data-v="designs"]');
  // The count is what the list shows: the designs marked translated, of all listed.
  const marked = await page.locator('.lt-list .lt-pick:has(.lt-done)').count();
  const listed = await page.locator('.lt-list .lt-pick').count();
  assert.equal(await page.locator('[data-lt-count="designs"]').textContent(), `${marked}/${listed}`);
  assert.equal(await page.locator('.lt-list .lt-pick:has-text("(blocks)"):has(.lt-done)').count(), 0, 'no twin has an entry of its own');
  // The first text typed for a twin gives it an entry: its mark and the count follow at once.
  const twin = page.locator('.lt-list .lt-pick:has-text("(blocks)")').first();
  await twin.click();
  await page.locator('.lt-main [data-lt]').first().fill('Нешто');
  assert.equal(await page.locator('.lt-list .lt-pick.on .lt-done').count(), 1);
  assert.equal(await page.locator('[data-lt-count="designs"]').textContent(), `${marked + 1}/${listed}`);
  await page.click('[data-act="lt-pick"][data-id="builtin:classic"]');
  await page.click('[data-act="lt-pick"][data-id="builtin:classic"]');
  await previewHas(page, 'ФАКТУРА ЗА:');
  await page.fill('[data-lt="templates.builtin:classic.words.invoiceTo"]', 'ЗА КУПУВАЧОТ:');
  await previewHas(page, 'ЗА КУПУВАЧОТ:');
  assert.equal(await page.locator('[data-dirty].dirty-flag').isVisible(), true);
  await page.fill('[data-lt="templates.builtin:classic.words.itemDescription"]', '');
  assert.equal(await page.locator('tr.lt-miss').count(), 1);
  await page.click('[data-act="lt-save"]');
  await toastIs(page, 'Saved Македонски.');
  const saved = (await lastSave(page)).languages[0].templates['builtin:classic'].words;
  assert.deepEqual(saved, { invoiceTo: 'ЗА КУПУВАЧОТ:', bankAccountDetails: 'ПОДАТОЦИ ЗА СМЕТКАТА', bankAddressOwn: 'Адреса на банката:' });
  assert.equal(await page.locator('[data-dirty].dirty-flag').isVisible(), false);
  // A document type's preview is drawn in the language too.
  await page.click('[data-act="lt-tab"][data-v="docs"]');
  await page.click('[data-act="lt-pick"][data-id="builtin:doc-receipt"]');
  await previewHas(page, 'ПРИЗНАНИЦА');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a document type\'s standard text shows its fields as chips by their translated labels, which follow the typing', async () => {
  const page = await open({ languages: [MK] });
  await page.click('[data-act="lang-edit"][data-id="mk"]');
  await page.click('[data-act="lt-tab"][data-v="docs"]');
  await page.click('[data-act="lt-pick"][data-id="builtin:doc-agreement"]');
  const chips = () => page.evaluate(() => [...document.querySelectorAll('#lt-body-ed .ph-chip')].slice(0, 6).map((c) => c.textContent));
  await page.waitForSelector('#lt-body-ed .ph-chip');
  assert.deepEqual(await chips(), ['Our name', 'Our address', 'Клиент', 'Клиент \u00b7 адреса', 'Услуги', 'Датум на почеток']);
  const list = await page.evaluate(() => [...document.querySelectorAll('#lt-body-ed .bld-field option')].slice(1, 4).map((o) => o.textContent));
  assert.deepEqual(list, ['Клиент \u00b7 име и презиме', 'Клиент \u00b7 адреса', 'Услуги']);
  // A typed label relabels its chips at once; an emptied one falls back to the English label.
  const label = '[data-lt="templates.builtin:doc-agreement.fields.service.label"]';
  await page.fill(label, 'Работи');
  assert.equal((await chips())[4], 'Работи');
  await page.fill(label, '');
  assert.equal((await chips())[4], 'Services');
  // The text itself is still written back with its placeholders.
  const body = await page.evaluate(() => document.getElementById('lt-body').value);
  assert.match(body, /\{\{fields\.client\.address\}\}/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the example date takes month names only when all twelve are there and the style has names', async () => {
  const fresh = { format: 'ledgerwick-language', version: 1, code: 'sr', name: 'Srpski', english: 'Serbian' };
  const page = await open({ languages: [fresh] });
  await page.click('[data-act="lang-edit"][data-id="sr"]');
  await page.click('[data-act="lt-tab"][data-v="dates"]');
  const example = () => page.locator('#lt-example').textContent();
  assert.equal(await example(), 'A date: 28.09.2026');
  await page.selectOption('[data-lt="date.style"]', 'long');
  const names = ['januar', 'februar', 'mart', 'april', 'maj', 'jun', 'jul', 'avgust', 'septembar', 'oktobar', 'novembar', 'decembar'];
  for (let i = 0; i < 11; i++) await page.fill(`[data-lt="date.months.${i}"]`, names[i]);
  assert.equal(await example(), 'A date: 28.09.2026');
  await page.fill('[data-lt="date.months.11"]', names[11]);
  assert.equal(await example(), 'A date: 28 septembar 2026');
  await page.selectOption('[data-lt="date.style"]', 'numeric');
  await page.selectOption('[data-lt="date.sep"]', '. ');
  assert.equal(await example(), 'A date: 28. 09. 2026');
  await closePage(page);
});

test('leaving with unsaved changes asks; the draft waits for the same language', async () => {
  const page = await open({ languages: [MK] });
  await page.click('[data-act="lang-edit"][data-id="mk"]');
  await page.fill('[data-lt="words.invoice"]', 'Сметка');
  await page.fill('[data-lt="words.no"]', '');
  assert.equal(await page.locator('[data-lt-count="words"]').textContent(), '50/51');
  await page.fill('[data-lt="words.no"]', 'Бр.');
  await page.click('[data-act="lt-close"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Leave without saving?');
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await page.evaluate(() => S.view), 'language');
  // The window's close button asks too while the translation is unsaved.
  assert.equal(await page.evaluate(() => window.__fake.requestClose()), true);
  assert.equal(await page.locator('#dlg h2').textContent(), 'Close Ledgerwick?');
  await page.click('#dlg [data-ask="cancel"]');
  // Going elsewhere keeps the draft, and printing goes back to the saved pack.
  await page.click('#nav a[data-sec="languages"]');
  assert.equal(await page.evaluate(() => InvoiceEngine.words('mk').invoice), 'Фактура');
  await page.click('[data-act="lang-edit"][data-id="mk"]');
  assert.equal(await page.inputValue('[data-lt="words.invoice"]'), 'Сметка');
  assert.equal(await page.evaluate(() => InvoiceEngine.words('mk').invoice), 'Сметка');
  await page.click('[data-act="lt-close"]');
  await page.click('#dlg [data-ask="ok"]');
  assert.equal(await page.evaluate(() => [S.view, S.ldraft, InvoiceEngine.words('mk').invoice]).then(JSON.stringify), JSON.stringify(['languages', null, 'Фактура']));
  assert.equal(await saves(page), 0);
  await closePage(page);
});

test('export sends the pack as "Macedonian (mk).json"; Remove asks and keeps the records', async () => {
  const page = await open({ languages: [MK], invoices: [inv('1', 'mk')] });
  await page.click('[data-act="lang-export"][data-id="mk"]');
  await toastIs(page, 'Exported Macedonian (mk).json to the Templates folder.');
  const call = await page.evaluate(() => {
    const c = window.__fake.calls.find((x) => x.cmd === 'export_file');
    return { name: c.opts.headers['x-file-name'], text: new TextDecoder().decode(c.args) };
  });
  assert.equal(call.name, encodeURIComponent('Macedonian (mk).json'));
  assert.equal(call.text, JSON.stringify(MK, null, 2) + '\n');
  await page.click('[data-act="lang-del"][data-id="mk"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Remove Македонски?');
  await page.click('#dlg [data-ask="ok"]');
  await toastIs(page, 'Removed Македонски.');
  const saved = await lastSave(page);
  assert.deepEqual(saved.languages, []);
  assert.equal(saved.invoices[0].language, 'mk');
  await closePage(page);
});

test('the document type chooser takes the shipped texts through its Update', async () => {
  const old = JSON.parse(JSON.stringify(MK));
  for (const k of Object.keys(old.templates)) if (k.startsWith('builtin:doc-')) delete old.templates[k];
  const page = await open({ languages: [old] }, { storage: { 'ledgerwick.doclang': 'mk' } });
  await page.click('#nav a[data-sec="documents"]');
  await page.click('#app [data-act="doc-new"] >> nth=0');
  assert.match(await page.locator('#dlg').textContent(), /9 types have no Македонски text yet, so they are in English\. The app comes with more Македонски: Update/);
  await page.click('#dlg [data-dt-update]');
  await toastIs(page, 'Updated Македонски.');
  assert.equal(Object.keys((await lastSave(page)).languages[0].templates).length, 16);
  await page.waitForFunction(() => !/types? ha(s|ve) no/.test(document.getElementById('dlg').textContent));
  assert.match(await page.locator('#dlg').textContent(), /Признаница/);
  await closePage(page);
});
