// Documents and people through the page's screens, against a scripted bridge that keeps what
// save_data was sent, with the shipped document types.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const Y = new Date().getFullYear();
const pad = (n) => String(n).padStart(2, '0');
const TODAY = (() => { const d = new Date(); return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; })();

function workspace(over = {}) {
  return JSON.stringify({ version: 2, issuers: [], clients: [], invoices: [], documents: [], persons: [], languages: [], ...over }, null, 2);
}
async function open(over, extra = {}) {
  const page = await openPage(browser, server, { ...extra, bridge: { answers: answers({ load_data: { value: workspace(over) }, save_data: { value: null },
    log_event: { value: null }, ...(extra.answers || {}) }) } });
  await page.waitForFunction(() => S.templates.filter((t) => t.meta && t.meta.kind === 'document').length === 9);
  return page;
}
async function lastSave(page) {
  const calls = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').map((c) => c.args));
  assert.ok(calls.length, 'something was saved');
  return JSON.parse(calls[calls.length - 1].json);
}
const saves = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_data').length);
async function toastIs(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 3000 })
    .catch(async () => assert.equal(await page.locator('#toast').textContent(), text));
}
const state = (page, fn, arg) => page.evaluate(fn, arg);
async function newDoc(page, typeId) {
  await page.click('#nav a[data-sec="documents"]');
  await page.click('#app [data-act="doc-new"] >> nth=0');
  await page.click(`#dlg [data-pick="${typeId}"]`);
  await page.waitForSelector('#doc-body');
}

const ALPHA = { id: 'a', name: 'Alpha Studio', city: 'Skopje', street: '1 Main St', currency: 'EUR', taxRate: 10, template: { id: 'builtin:modern', accent: '#2F8DE4' } };
const BETA = { id: 'b', name: 'Beta Works', city: 'Ohrid', template: { id: 'builtin:classic', accent: '#0F766E' } };
const NORTHWIND = { id: 'c1', name: 'Northwind', city: 'Bitola' };
const ANA = { id: 'p1', issuerId: 'a', name: 'Ana Petrova', position: 'Developer' };

test('a quote with items for a client: checked, saved, listed, reopened, numbered apart from other types', async () => {
  let page = await open({ issuers: [ALPHA], clients: [NORTHWIND],
    documents: [{ id: 'd0', issuerId: 'a', typeId: 'builtin:doc-delivery', number: `Q-1/${Y}`, date: `${Y}-01-02`, status: 'draft', fields: {} }] });
  await newDoc(page, 'builtin:doc-quote');
  assert.equal(await page.inputValue('[data-df="number"]'), `Q-1/${Y}`, 'a delivery note\'s number does not count');
  assert.equal(await page.inputValue('[data-df="title"]'), 'QUOTE');
  assert.equal(await page.inputValue('[data-df="place"]'), 'Skopje');
  assert.match(await page.locator('.doc-numbering').textContent(), /^Numbered as Q-\{n\}\/\{yyyy\} for Alpha Studio\. Change$/);
  await page.selectOption('[data-df="status"]', 'final');
  await page.click('[data-act="doc-save"]');
  assert.equal(await page.locator('#doc-msg').textContent(), 'Fill in Client before making it final, or keep it as a draft.');
  assert.equal(await saves(page), 0);
  await page.selectOption('[data-dv="client"]', 'c1');
  await page.fill('[data-dk="desc"][data-di="0"]', 'Website redesign');
  await page.fill('[data-dk="qty"][data-di="0"]', '2');
  await page.fill('[data-dk="rate"][data-di="0"]', '1 500');
  assert.equal(await page.locator('#doc-total').textContent(), '\u20ac 3 300.00');
  await page.waitForFunction(() => /Website redesign/.test(Array.from(document.querySelectorAll('#doc-pv svg text')).map((t) => t.textContent).join(' ')),
    null, { timeout: 15000 });
  await page.click('[data-act="doc-save"]');
  await toastIs(page, `QUOTE No. Q-1/${Y} saved.`);
  let ws = await lastSave(page);
  const doc = ws.documents.find((d) => d.typeId === 'builtin:doc-quote');
  assert.equal(doc.number, `Q-1/${Y}`);
  assert.equal(doc.status, 'final');
  assert.equal(doc.date, TODAY);
  assert.deepEqual(doc.fields.client, { kind: 'client', ref: 'c1', snap: doc.fields.client.snap });
  assert.equal(doc.fields.client.snap.name, 'Northwind');
  assert.deepEqual(doc.items, [{ desc: 'Website redesign', qty: 2, rate: 1500, amount: 3000 }]);
  assert.equal(doc.taxRate, 10);
  assert.equal(doc.issuer.name, 'Alpha Studio');
  assert.ok(doc.createdAt && doc.updatedAt && doc.id);
  assert.equal('numberTouched' in doc, false);
  assert.equal(await state(page, () => S.ddirty), false);
  await closePage(page);

  // After a restart: listed, found by the client's name, reopened as saved.
  page = await open(JSON.parse(workspace(ws)));
  await page.click('#nav a[data-sec="documents"]');
  assert.match(await page.locator('.chips').textContent(), /All 2.*Drafts 1.*Final 1/);
  await page.fill('#doc-search', 'northwind');
  const rows = page.locator('tr[data-act="doc-open"]');
  assert.equal(await rows.count(), 1);
  assert.match(await rows.textContent(), new RegExp(`QUOTEQuote · No\\. Q-1/${Y}Northwind`));
  await page.fill('#doc-search', 'nothing like it');
  assert.match(await page.locator('#app').textContent(), /No documents matchShow all documents/);
  await page.click('[data-act="doc-clear"]');
  await page.click(`tr[data-act="doc-open"][data-id="${doc.id}"]`);
  assert.equal(await page.inputValue('[data-dk="desc"][data-di="0"]'), 'Website redesign');
  assert.equal(await page.inputValue('[data-dv="client"]'), 'c1');
  assert.equal(await page.locator('#app h1').textContent(), `QUOTE No. Q-1/${Y}`);

  // A second quote of the same issuer may not take the number; the delivery note's is its own.
  await newDoc(page, 'builtin:doc-quote');
  assert.equal(await page.inputValue('[data-df="number"]'), `Q-2/${Y}`);
  await page.fill('[data-df="number"]', `Q-1/${Y}`);
  await page.click('[data-act="doc-save"]');
  assert.equal(await page.locator('#doc-msg').textContent(), `Number Q-1/${Y} is already used by another quote of Alpha Studio.`);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a person added on People and named in an authorization; the remembered language', async () => {
  const MK = { format: 'ledgerwick-language', code: 'mk', name: 'Македонски', words: {}, templates: {} };
  const page = await open({ issuers: [ALPHA, BETA], languages: [MK] });
  await page.click('#nav a[data-sec="persons"]');
  assert.match(await page.locator('#app').textContent(), /No people yet/);
  await page.click('#app [data-act="pers-new"] >> nth=0');
  assert.equal(await page.locator('#dlg h2').first().textContent(), 'Add a person');
  await page.selectOption('[data-pf="issuerId"]', 'b');
  await page.fill('[data-pf="name"]', '  Marko Nikolov ');
  await page.fill('[data-pf="position"]', 'Driver');
  await page.fill('[data-pf="idNo"]', '0101990450001');
  await page.fill('[data-pf="i18n.mk.name"]', 'Марко Николов');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Marko Nikolov saved.');
  let ws = await lastSave(page);
  assert.equal(ws.persons.length, 1);
  const p = ws.persons[0];
  assert.equal(p.name, 'Marko Nikolov');
  assert.equal(p.issuerId, 'b');
  assert.deepEqual(p.i18n, { mk: { name: 'Марко Николов' } });
  assert.match(await page.locator('#app tbody').textContent(), /Marko NikolovDriver0101990450001.*Beta Works0/);

  // New document from the person's row: choose the type and language.
  await page.click(`[data-act="pers-doc"][data-id="${p.id}"]`);
  assert.equal(await page.inputValue('#dt-lang'), 'en');
  await page.selectOption('#dt-lang', 'mk');
  assert.equal(await state(page, () => localStorage.getItem('ledgerwick.doclang')), 'mk');
  // The shipped Macedonian pack has the types' texts, so the chooser offers to take them.
  assert.match(await page.locator('#dlg').textContent(), /9 types have no Македонски text yet, so they are in English\. The app comes with more Македонски: Update/);
  assert.match(await page.locator('#dlg').textContent(), /Not in Македонски yet/);
  await page.fill('#dt-search', 'authoriz');
  assert.equal(await page.locator('#dlg [data-pick]').count(), 1);
  await page.click('#dlg [data-pick="builtin:doc-authorization"]');
  await page.waitForSelector('#doc-body');
  assert.equal(await state(page, () => S.scope), 'b', 'the scope follows the person\'s issuer');
  assert.equal(await state(page, () => S.ddraft.issuerId), 'b');
  assert.equal(await state(page, () => S.ddraft.language), 'mk');
  assert.equal(await page.inputValue('[data-dv="person"]'), p.id);
  assert.match(await page.locator('#app').textContent(), /Македонски has no text for this type yet/);
  assert.equal(await page.locator('[data-df="number"]').count(), 0, 'an authorization has no number');
  await page.fill('[data-dv="task"]', 'Collect the parcel');
  await page.selectOption('[data-df="status"]', 'final');
  await page.click('[data-act="doc-save"]');
  await toastIs(page, 'AUTHORIZATION saved.');
  ws = await lastSave(page);
  const doc = ws.documents[0];
  assert.equal(doc.fields.person.ref, p.id);
  assert.equal(doc.fields.person.snap.name, 'Marko Nikolov');
  assert.equal(doc.fields.task, 'Collect the parcel');
  assert.equal(doc.language, 'mk');
  assert.equal(doc.number, '');

  // Another issuer: the person of the old one leaves the field.
  await page.selectOption('[data-df="issuerId"]', 'a');
  assert.equal(await page.inputValue('[data-dv="person"]'), '');
  assert.equal(await state(page, () => 'person' in S.ddraft.fields), false);

  // The remembered language is offered next time.
  await page.click('#nav a[data-sec="documents"]');
  await page.click('#app [data-act="doc-new"] >> nth=0');
  assert.equal(await page.inputValue('#dt-lang'), 'mk');
  await page.click('#dlg [data-act="dlg-cancel"]');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a letter has no number; the text editor inserts field chips, formats and resets', async () => {
  const page = await open({ issuers: [ALPHA], clients: [NORTHWIND] });
  await newDoc(page, 'builtin:doc-letter');
  assert.equal(await page.locator('[data-df="number"]').count(), 0);
  assert.match(await page.locator('.doc-numbering').textContent(), /^Not numbered for Alpha Studio\./);
  // "+ Field" with the caret outside the text: at the end, the caret after a space.
  const option = await page.locator('#doc-field option[value="fields.subject"]').textContent();
  assert.equal(option, 'Subject');
  await page.selectOption('#doc-field', 'fields.subject');
  assert.equal(await page.inputValue('#doc-field'), '');
  let body = await state(page, () => S.ddraft.body);
  assert.equal(body, '<p>Dear Sir or Madam,{{fields.subject}} </p>');
  assert.equal(await page.locator('#doc-body .ph-chip[data-ph="fields.subject"]').textContent(), 'Subject');
  assert.equal(await state(page, () => S.ddirty), true);
  // Typing after the chip goes after it.
  await page.keyboard.type('is it');
  body = await state(page, () => S.ddraft.body);
  assert.match(body, /\{\{fields\.subject\}\} is it<\/p>$/);
  // Bold on a selection, and a centred paragraph.
  await page.evaluate(() => {
    const p = document.querySelector('#doc-body p');
    const r = document.createRange();
    r.selectNodeContents(p);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  });
  await page.click('[data-act="doc-fmt"][data-v="bold"]');
  await page.click('[data-act="doc-fmt"][data-v="center"]');
  body = await state(page, () => S.ddraft.body);
  assert.match(body, /^<p style="text-align:center"><b>/);
  await page.fill('[data-dv="to"]', 'Northwind\nBitola');
  await page.click('[data-act="doc-save"]');
  await toastIs(page, 'Business letter saved.');
  let ws = await lastSave(page);
  assert.equal(ws.documents[0].number, '');
  assert.match(ws.documents[0].body, /\{\{fields\.subject\}\}(?:<b>)?(?: |&nbsp;)is it/);
  assert.equal(await page.locator('#app h1').textContent(), 'Business letter', 'a type without a title takes its name');

  // Reset to the type's text.
  await page.click('[data-act="doc-reset-body"]');
  assert.match(await page.locator('#dlg').textContent(), /Use the type.s text again\?The changes to this document.s text are discarded; the details you filled in stay\./);
  await page.click('[data-ask="ok"]');
  body = await state(page, () => S.ddraft.body);
  assert.doesNotMatch(body, /is it/);
  assert.equal(await page.inputValue('[data-dv="to"]'), 'Northwind\nBitola', 'the details stay');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('deleting a person named in documents says how many; the documents keep the details', async () => {
  const named = (id) => ({ id, issuerId: 'a', typeId: 'builtin:doc-authorization', status: 'final', date: `${Y}-02-01`,
    fields: { person: { kind: 'person', ref: 'p1', snap: { name: 'Ana Petrova' } }, task: 'x' } });
  const page = await open({ issuers: [ALPHA], persons: [ANA, { id: 'p2', issuerId: 'a', name: 'Boris' }], documents: [named('d1'), named('d2')] });
  await page.click('#nav a[data-sec="persons"]');
  assert.match(await page.locator('#app tbody tr >> nth=0').textContent(), /Ana Petrova.*2New document/);
  await page.click('[data-act="pers-del"][data-id="p1"]');
  assert.equal(await page.locator('#dlg').textContent(),
    'Delete Ana Petrova?2 documents name Ana Petrova; they keep the details they were made with.CancelDelete person');
  await page.click('[data-ask="ok"]');
  await toastIs(page, 'Deleted.');
  const ws = await lastSave(page);
  assert.deepEqual(ws.persons.map((p) => p.id), ['p2']);
  assert.equal(ws.documents[0].fields.person.snap.name, 'Ana Petrova');
  await page.click('[data-act="pers-del"][data-id="p2"]');
  assert.match(await page.locator('#dlg').textContent(), /^Delete Boris\?Their details are removed from People\./);
  await page.click('[data-ask="cancel"]');

  // The document shows the deleted person by the details it keeps.
  await page.click('#nav a[data-sec="documents"]');
  await page.click('tr[data-act="doc-open"][data-id="d1"]');
  assert.match(await page.locator('[data-dv="person"] option:checked').textContent(), /^Ana Petrova \(no longer in People\)$/);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the person form needs an issuer; the number dialog stores the issuer\'s own format', async () => {
  let page = await open({});
  await page.click('#nav a[data-sec="persons"]');
  await page.click('#app [data-act="pers-new"] >> nth=0');
  await page.fill('[data-pf="name"]', 'Nobody');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Add an issuer first: people belong to an issuer.');
  assert.equal(await saves(page), 0);
  await page.click('#nav a[data-sec="documents"]');
  await page.click('#app [data-act="doc-new"] >> nth=0');
  await toastIs(page, 'First add an issuer: documents are made on its letterhead.');
  await closePage(page);

  page = await open({ issuers: [ALPHA] });
  await newDoc(page, 'builtin:doc-receipt');
  assert.equal(await page.inputValue('[data-df="number"]'), `R-1/${Y}`);
  await page.click('[data-act="doc-numfmt"]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Numbers of Receipt');
  assert.equal(await page.locator('#dn-type').isDisabled(), true, 'no own format yet');
  assert.equal(await page.locator('#dn-type').textContent(), 'Use the type\'s (R-{n}/{yyyy})');
  await page.fill('#dn-fmt', 'RC-{n}');
  assert.equal(await page.locator('#dn-next').textContent(), 'The next one: RC-1');
  await page.fill('#dn-fmt', '');
  assert.equal(await page.locator('#dn-next').textContent(), 'No numbers.');
  await page.click('#dn-save');
  await toastIs(page, 'Saved for Alpha Studio.');
  let ws = await lastSave(page);
  assert.deepEqual(ws.issuers[0].docNumbers, { 'builtin:doc-receipt': '' });
  assert.equal(await state(page, () => S.ddraft.number), '', 'an empty own format: not numbered');
  assert.match(await page.locator('.doc-numbering').textContent(), /^Not numbered for Alpha Studio\./);
  await page.click('[data-act="doc-numfmt"]');
  await page.click('#dn-type');
  ws = await lastSave(page);
  assert.deepEqual(ws.issuers[0].docNumbers, {});
  assert.equal(await page.inputValue('[data-df="number"]'), `R-1/${Y}`);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a body from an imported file runs no script in the editor; a reader sees the text read-only', async () => {
  const evil = '<p>Hello <img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>{{fields.to}}</p><iframe srcdoc="<script>parent.__pwned=3</script>"></iframe>';
  const reader = { id: 'p-000000000003', name: 'Rea', role: 'viewer', admin: false, canWrite: false, allIssuers: true, issuers: ['a'], mustChange: false, rights: {} };
  const page = await open({ issuers: [ALPHA], documents: [{ id: 'd1', issuerId: 'a', typeId: 'builtin:doc-letter', status: 'draft', date: `${Y}-02-01`, body: evil, fields: {} }] },
    { answers: { vault_status: { value: { protected: true, people: [], lockMinutes: 15, plainLeftovers: false, signedIn: reader } } } });
  await page.click('#nav a[data-sec="documents"]');
  await page.click('tr[data-act="doc-open"][data-id="d1"]');
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#doc-body img, #doc-body script, #doc-body iframe').count(), 0);
  // Tags outside the stored subset vanish; their text stays, as text.
  assert.equal(await page.locator('#doc-body').innerHTML(),
    '<p>Hello window.__pwned=2<span class="ph-chip" contenteditable="false" data-ph="fields.to">To</span></p>parent.__pwned=3"&gt;');
  assert.equal(await page.locator('#doc-body').getAttribute('contenteditable'), 'false');
  // The formatting buttons are hidden from a reader; used anyway, formatting does nothing.
  assert.equal(await page.locator('[data-act="doc-fmt"][data-v="bold"]').evaluate((b) => b.classList.contains('no-right')), true);
  await page.evaluate(() => runAct('doc-fmt', null, { v: 'bold' }));
  assert.equal(await state(page, () => S.ddirty), false, 'formatting does nothing');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('"+ New person" in a field adds a person of the document\'s issuer and names them; duplicate and delete', async () => {
  const page = await open({ issuers: [ALPHA, BETA], persons: [ANA] });
  await newDoc(page, 'builtin:doc-confirmation');
  await page.selectOption('[data-df="issuerId"]', 'b');
  assert.deepEqual(await page.locator('[data-dv="employee"] option').allTextContents(), ['Choose a person', '+ New person\u2026'],
    'only the people of the document\'s issuer');
  await page.selectOption('[data-dv="employee"]', '__new');
  assert.equal(await page.inputValue('[data-dv="employee"]'), '', 'the select keeps its choice');
  assert.equal(await page.locator('#dlg h2').first().textContent(), 'Add a person');
  assert.equal(await page.inputValue('[data-pf="issuerId"]'), 'b');
  await page.fill('[data-pf="name"]', 'Vera Ilieva');
  await page.click('#dlg button[value="save"]');
  await toastIs(page, 'Vera Ilieva saved.');
  const vera = (await lastSave(page)).persons.find((p) => p.name === 'Vera Ilieva');
  assert.equal(vera.issuerId, 'b');
  await page.waitForFunction((id) => document.querySelector('[data-dv="employee"]').value === id, vera.id);
  assert.equal(await state(page, () => S.ddraft.fields.employee.snap.name), 'Vera Ilieva');
  await page.click('[data-act="doc-save"]');
  await toastIs(page, 'CONFIRMATION saved.');
  const id = await state(page, () => S.ddraft.id);

  await page.click('[data-act="doc-dup"]');
  await toastIs(page, 'A copy, not saved yet.');
  assert.deepEqual(await state(page, () => ({ id: S.ddraft.id, dirty: S.ddirty, tabs: S.tabs.length, who: S.ddraft.fields.employee.ref, status: S.ddraft.status })),
    { id: '', dirty: true, tabs: 2, who: vera.id, status: 'draft' });
  await page.click('[data-act="tab-close"] >> nth=1');
  await page.click('[data-ask="ok"]');
  await page.click('[data-act="doc-del"]');
  assert.match(await page.locator('#dlg').textContent(), /^Delete CONFIRMATION\?The document is removed\. A PDF already saved in the Documents folder stays\./);
  await page.click('[data-ask="ok"]');
  await toastIs(page, 'Document deleted.');
  assert.equal(await state(page, () => S.view), 'documents');
  assert.equal((await lastSave(page)).documents.some((d) => d.id === id), false);
  assert.equal(await state(page, () => S.tabs.length), 0);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the list\'s About: the named person or client, a receipt\'s payer, a letter\'s addressee, else a dash', async () => {
  const doc = (id, typeId, day, fields) => ({ id, issuerId: 'a', typeId, date: `${Y}-03-${day}`, status: 'draft', fields });
  const page = await open({ issuers: [ALPHA], clients: [NORTHWIND], persons: [ANA], documents: [
    doc('d1', 'builtin:doc-receipt', '09', { payer: '  Marko Ilievski ', amount: 120, purpose: 'Rent for March' }),
    doc('d2', 'builtin:doc-letter', '08', { to: '\nAna Petrova\n1 Main St\nSkopje', subject: 'Hello' }),
    doc('d3', 'builtin:doc-quote', '07', { client: { kind: 'client', ref: 'c1', snap: { name: 'Northwind' } }, payment: 'Cash' }),
    doc('d4', 'builtin:doc-quote', '06', { payment: 'Cash' }),
    doc('d5', 'builtin:doc-receipt', '05', { purpose: 'Rent' }),
    doc('d6', 'builtin:doc-authorization', '04', { task: 'Collect the parcel' }),
  ] });
  await page.click('#nav a[data-sec="documents"]');
  await page.waitForSelector('#app tr[data-id="d6"]');
  const about = await page.$$eval('#app tr.row', (rows) => rows.map((r) => [r.dataset.id, r.cells[1].textContent]));
  assert.deepEqual(about, [['d1', 'Marko Ilievski'], ['d2', 'Ana Petrova'], ['d3', 'Northwind'], ['d4', '\u2014'], ['d5', '\u2014'], ['d6', '\u2014']]);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('document item lines are laid out as the invoice editor\'s: the description widest, the remove button on the line', async () => {
  // Each line's inputs and remove button: widths, and whether the button's middle lies within
  // the height of the quantity and rate inputs (the line's number band).
  const lines = (page, sel) => page.evaluate((sel) => [...document.querySelectorAll('#app table.items tbody tr')].map((tr) => {
    const box = (q) => tr.querySelector(q).getBoundingClientRect();
    const [desc, qty, rate, x] = [`${sel}desc"]`, `${sel}qty"]`, `${sel}rate"]`, '.it-x .btn'].map(box);
    const mid = (x.top + x.bottom) / 2;
    return { widest: desc.width > qty.width && desc.width > rate.width, onLine: [qty, rate].every((b) => mid > b.top && mid < b.bottom),
      numbers: [Math.round(qty.width), Math.round(rate.width)] };
  }), sel);
  for (const [width, height] of [[1320, 900], [820, 600]]) {
    const page = await open({ issuers: [ALPHA], clients: [NORTHWIND] }, { width, height });
    await newDoc(page, 'builtin:doc-quote');
    await page.click('[data-act="doc-item-add"]');
    const doc = await lines(page, '[data-dk="');
    await page.click('#new-invoice');
    await page.waitForSelector('#app [data-act="item-add"]');
    const inv = await lines(page, '[data-k="');
    assert.equal(doc.length, 2);
    for (const line of doc) {
      assert.deepEqual([line.widest, line.onLine], [true, true], `${width}: ${JSON.stringify(line)}`);
      assert.deepEqual(line.numbers, inv[0].numbers, `${width}: the quantity and rate as wide as the invoice editor's`);
    }
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});
