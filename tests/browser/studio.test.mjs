// The template studio with a scripted native side: the example issuer, the samples and the bar,
// the list's search and stepping, using a design, customising for an issuer, and code mode on a
// user template in the code editor, and in the plain text area when the editor's script cannot load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require('../../ui/templates.js');

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

function zipOf(files) { return Array.from(T.pack({ files }, fflate)); }

// A user template whose page has a placeholder on line 3.
const PAGE = '<main>\n<h1>{{issuer.name}}</h1>\n<p>{{invoice.number}}</p>\n</main>\n';
const OWN = zipOf({
  'template.json': JSON.stringify({ name: 'Own', version: '1.0', entry: 'invoice.html', styles: ['style.css'] }, null, 2),
  'invoice.html': PAGE, 'style.css': 'h1{color:var(--accent)}',
});

const WS = {
  version: 2,
  issuers: [
    { id: 'a', name: 'Alpha', template: { id: 'builtin:bold', accent: '#0F766E' } },
    { id: 'b', name: 'Beta', template: { id: 'builtin:classic', accent: '#6D28D9' } },
  ],
  clients: [],
  invoices: [{ id: 'ib', issuerId: 'b', number: 'B-7', date: '2026-01-05', status: 'issued', client: { name: 'Northwind' }, items: [{ desc: 'X', qty: 1, rate: 5 }] }],
  documents: [], persons: [], languages: [],
};

// Answers read_template with the given zips.
function perTemplate(zips) {
  const lw = window.__LEDGERWICK__;
  const invoke = lw.invoke;
  lw.invoke = (cmd, args, opts) => {
    if (cmd === 'read_template' && args && Object.prototype.hasOwnProperty.call(zips, args.id)) {
      return Promise.resolve(new Uint8Array(zips[args.id]).buffer);
    }
    return invoke(cmd, args, opts);
  };
}

async function studio(ws = WS, hash = 'studio', storage = undefined) {
  const page = await openPage(browser, server, {
    hash, storage,
    bridge: { answers: { load_data: { value: JSON.stringify(ws) }, list_templates: { value: ['tpl-own'] }, save_data: { value: null }, save_template: { value: null } } },
    init: perTemplate, initArg: { 'tpl-own': OWN },
  });
  assert.deepEqual(page.errors, []);
  return page;
}

const status = (page) => page.waitForFunction(() => /page/.test(document.getElementById('pv-status')?.textContent || '') || /errors/.test(document.getElementById('pv-status')?.textContent || ''))
  .then(() => page.evaluate(() => document.getElementById('pv-status').textContent));
const toastIs = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text, { timeout: 5000 })
  .catch(async () => assert.fail(`toast "${text}" not shown; it reads "${await page.evaluate(() => document.getElementById('toast').textContent)}"`));
const options = (page, id) => page.evaluate((i) => [...document.querySelectorAll(`#${i} option`)].map((o) => o.textContent), id);

test('no issuers: only the example issuer, and customise asks for an issuer first', async () => {
  const page = await studio({ ...WS, issuers: [], invoices: [] });
  assert.deepEqual(await options(page, 'pv-issuer'), ['Example issuer']);
  assert.match(await status(page), /^1 page/);
  assert.equal(await page.evaluate(() => S.pv.issuerId), 'demo');
  assert.equal(await page.locator('[data-act="pv-use"]').count(), 0, 'no Use for without a real issuer');
  await page.click('[data-act="st-mode"][data-v="customise"]');
  assert.equal(await page.locator('.card.empty h2').textContent(), 'Add an issuer first');
  assert.equal(await page.locator('[data-act="cz-save"]').count(), 0);
  await closePage(page);
});

test('samples: the long invoice has 36 lines over several pages; a saved invoice of another issuer switches the issuer and resets the colour', async () => {
  const page = await studio();
  await status(page);
  assert.equal(await page.evaluate(() => S.pv.issuerId), 'a');
  await page.click('[data-act="pv-accent"][data-v="#BE123C"]');
  assert.equal(await page.evaluate(() => S.pv.accent), '#BE123C');
  await page.selectOption('#pv-sample', 'long');
  await page.waitForFunction(() => /^\d+ pages/.test(document.getElementById('pv-status').textContent), null, { timeout: 15000 });
  const long = await page.evaluate(() => {
    const t = pvTemplate();
    const inv = editorSample(t, pvIssuer(t));
    return { n: inv.items.length, first: inv.items[0], second: inv.items[1], notes: inv.notes,
      pages: document.querySelectorAll('#pv-pages svg.paper').length };
  });
  assert.equal(long.n, 36);
  assert.deepEqual(long.first, { desc: 'Development and maintenance, sprint 1, including code review, testing on all supported platforms and release notes', qty: 1, rate: 85 });
  assert.deepEqual(long.second, { desc: 'Development work, sprint 2', qty: 2, rate: 95 });
  assert.equal(long.notes, 'Payment within 14 days.\nPlease quote the invoice number with your payment.');
  assert.ok(long.pages > 1, `several pages drawn, got ${long.pages}`);
  assert.ok((await options(page, 'pv-sample')).includes('No. B-7 \u00b7 Northwind'));
  await page.selectOption('#pv-sample', 'inv:ib');
  assert.deepEqual(await page.evaluate(() => [S.pv.issuerId, S.pv.accent, document.getElementById('pv-issuer').value]), ['b', '', 'b']);
  // Choosing another issuer puts a sample of the old one back to the made-up invoice.
  await page.selectOption('#pv-issuer', 'a');
  assert.deepEqual(await page.evaluate(() => [S.pv.issuerId, S.pv.sample]), ['a', 'sample']);
  await closePage(page);
});

test('a change right after opening shows ahead of the list\'s first drawings', async () => {
  const page = await studio();
  await status(page);
  // The list's pages are on their way: the first has come, most have not.
  await page.waitForFunction(() => document.querySelector('#pv-rail svg.paper'), null, { timeout: 15000 });
  const [drawn, total] = await page.evaluate(() => [document.querySelectorAll('#pv-rail svg.paper').length, pvList().length]);
  assert.ok(total > 20 && drawn < total / 2, `${drawn} of ${total} drawn before the change`);
  // Clicked and watched from inside the page, so what is counted does not depend on the
  // machine's load. The preview asks for its drawing after its short delay (120 ms); from then
  // on only the list pages already under way (one being laid out, one being put in place) may
  // show before the change does, where a list drawn first would show all of its pages.
  const seen = await page.evaluate(() => new Promise((resolve) => {
    const drawnNow = () => document.querySelectorAll('#pv-rail svg.paper').length;
    let asked = null;
    const t0 = performance.now();
    document.querySelector('[data-act="pv-accent"][data-v="#BE123C"]').click();
    setTimeout(() => { asked = drawnNow(); }, 130);
    const look = () => {
      if (asked !== null && /#be123c/i.test(document.getElementById('pv-pages').innerHTML)) {
        resolve({ asked, after: drawnNow(), took: performance.now() - t0 });
      } else requestAnimationFrame(look);
    };
    look();
  }));
  assert.ok(seen.after < total, `the list was still being drawn (${seen.after} of ${total})`);
  assert.ok(seen.after - seen.asked <= 2,
    `${seen.after - seen.asked} list pages were drawn after the change asked to be (it showed after ${Math.round(seen.took)} ms)`);
  // The list goes on and is drawn whole.
  await page.waitForFunction((n) => document.querySelectorAll('#pv-rail svg.paper').length === n, total, { timeout: 60000 });
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the list: the search hides choices without a redraw; Previous, Next and the arrows step through the matches only', async () => {
  const page = await studio();
  await status(page);
  await page.evaluate(() => { window.railBefore = document.getElementById('pv-rail'); S.pv.id = 'builtin:classic'; render(); window.railBefore = document.getElementById('pv-rail'); });
  await page.fill('#pv-q', 'ledger');
  const seen = await page.evaluate(() => ({
    same: document.getElementById('pv-rail') === window.railBefore,
    shown: [...document.querySelectorAll('#pv-rail [data-act="pv-pick"]')].filter((b) => !b.hidden).map((b) => b.dataset.id),
    pos: document.getElementById('pv-pos').textContent, prev: document.getElementById('pv-prev').disabled,
  }));
  assert.equal(seen.same, true, 'filtering does not draw the screen again');
  // Every built-in is by Ledgerwick; "ledger" matches them all (21 designs and their 21 twins),
  // so narrow it further.
  assert.equal(seen.shown.length, 42);
  await page.fill('#pv-q', 'bold');
  const narrow = await page.evaluate(() => ({
    shown: [...document.querySelectorAll('#pv-rail [data-act="pv-pick"]')].filter((b) => !b.hidden).map((b) => b.dataset.id),
    pos: document.getElementById('pv-pos').textContent, prev: document.getElementById('pv-prev').disabled,
  }));
  assert.ok(narrow.shown.includes('builtin:bold'));
  assert.ok(!narrow.shown.includes('builtin:classic'));
  assert.equal(narrow.pos, '\u2013', 'the shown template is filtered out');
  const matches = await page.evaluate(() => pvMatches().map((t) => t.id));
  await page.click('#pv-next');
  assert.equal(await page.evaluate(() => S.pv.id), matches[0], 'from outside the matches Next goes to the first');
  if (matches.length > 1) {
    await page.click('#pv-prev');
    assert.equal(await page.evaluate(() => S.pv.id), matches[matches.length - 1], 'round the ends');
  }
  await page.fill('#pv-q', 'zzz-nothing');
  assert.equal(await page.locator('#pv-none').isVisible(), true);
  assert.equal(await page.locator('#pv-none').textContent(), 'No templates match.');
  // "swiss" names the design and its twin; the twin's name alone is one match.
  await page.fill('#pv-q', 'swiss (blocks)');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => S.pv.id), 'builtin:swiss-blocks');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => S.pv.id), 'builtin:swiss-blocks', 'one match that is shown: nothing happens');
  await page.fill('#pv-q', '');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowLeft');
  assert.notEqual(await page.evaluate(() => S.pv.id), 'builtin:swiss-blocks');
  await closePage(page);
});

test('Use for: only for invoice designs; then the issuer uses it; the studio tab shows the template', async () => {
  const page = await studio();
  await status(page);
  await page.evaluate(() => { S.pv.id = 'builtin:swiss'; render(); });
  assert.equal(await page.locator('[data-act="pv-use"]').textContent(), 'Use for Alpha');
  await page.click('[data-act="pv-accent"][data-v="#C2410C"]');
  assert.equal(await page.locator('[data-act="pv-use"]').textContent(), 'Use for Alpha in this colour');
  await page.click('[data-act="pv-use"]');
  await toastIs(page, 'Alpha now uses Swiss. Invoices already saved keep their look.');
  const saved = await page.evaluate(() => {
    const call = window.__fake.calls.filter((c) => c.cmd === 'save_data').pop();
    const t = JSON.parse(call.args.json).issuers.find((i) => i.id === 'a').template;
    return [t.id, t.accent];
  });
  assert.deepEqual(saved, ['builtin:swiss', '#C2410C']);
  assert.equal(await page.locator('.pv-uses').textContent(), 'Alpha uses this');
  assert.equal(await page.evaluate(() => S.pv.accent), '');
  await page.evaluate(() => { S.pv.id = 'builtin:doc-letter'; render(); });
  assert.equal(await page.locator('[data-act="pv-use"]').count(), 0, 'never for a document type');
  assert.equal(await page.locator('#pv-sample').count(), 0, 'a document type has no invoice to choose');
  await closePage(page);
});

test('customise: a document type keeps the invoice design; a phone saved on the issuer page survives a later Save for', async () => {
  const page = await studio();
  await page.evaluate(() => openStudio('builtin:doc-letter', 'customise', { issuerId: 'a' }));
  await page.waitForSelector('.cz-spot');
  // A working copy is begun; then the issuer page saves a phone number.
  await page.evaluate(() => czSetAccent('#334155', 0));
  assert.equal(await page.evaluate(() => viewDirty()), true);
  await page.evaluate(async () => {
    const rec = { ...S.issuers.find((i) => i.id === 'a'), phone: '+44 1' };
    await put('issuers', 'a', rec, 'edit');
  });
  // The template's font setting, then a name typed into a spot's popover.
  await page.selectOption('.cz-panel select[data-cz-set="font"]', 'Inter');
  const spot = page.locator('.cz-spot[aria-label*="Name"]').first();
  await spot.click();
  await page.waitForSelector('#cz-pop:not([hidden])');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.czField), 'name');
  await page.fill('#cz-pop input[data-cz-field="name"]', 'Alpha GmbH');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => [S.pv.cz.open, document.activeElement.classList.contains('cz-spot')].join()), ',true');
  await page.click('[data-act="cz-save"]');
  await toastIs(page, 'Saved for Alpha GmbH. Invoices already saved keep their look.');
  const a = await page.evaluate(() => S.issuers.find((i) => i.id === 'a'));
  assert.equal(a.phone, '+44 1', 'the phone saved meanwhile is kept');
  assert.equal(a.name, 'Alpha GmbH');
  assert.equal(a.template.id, 'builtin:bold', 'the invoice design stays');
  assert.equal(a.template.accent, '#334155');
  assert.deepEqual(a.template.custom, { 'builtin:doc-letter': { font: 'Inter' } });
  assert.equal(await page.evaluate(() => window.__fake.calls.some((c) => c.cmd === 'save_data' && JSON.parse(c.args.json).issuers.length === 2)), true);
  // Reset removes this template's values.
  await page.click('[data-act="cz-reset"]');
  await toastIs(page, "Back to the template's own settings. Save to keep it.");
  await page.click('[data-act="cz-reset"]');
  await toastIs(page, 'Nothing to reset: Business letter is shown with its own settings.');
  // Discarding drops the working copy: the saved values are back.
  await page.click('[data-act="cz-discard"]');
  assert.deepEqual(await page.evaluate(() => [czDirty(), czValues('builtin:doc-letter', false)]), [false, { font: 'Inter' }]);
  await closePage(page);
});

test('customise: switching the issuer with unsaved customisations asks first', async () => {
  const page = await studio();
  await page.evaluate(() => openStudio('builtin:bold', 'customise', { issuerId: 'a' }));
  await page.waitForSelector('.cz-spot');
  await page.evaluate(() => czSetAccent('#334155', 0));
  await page.selectOption('#pv-issuer', 'b');
  await page.waitForSelector('#dlg[open]');
  assert.equal(await page.locator('#dlg h2').textContent(), 'Switch issuer?');
  assert.equal(await page.locator('#dlg p').textContent(), 'Your customisations for Alpha are not saved.');
  await page.click('#dlg [data-ask="cancel"]');
  assert.deepEqual(await page.evaluate(() => [S.pv.issuerId, document.getElementById('pv-issuer').value, S.pv.cz.dirty]), ['a', 'a', true]);
  await page.selectOption('#pv-issuer', 'b');
  await page.click('#dlg [data-ask="ok"]');
  await page.waitForFunction(() => S.pv.issuerId === 'b');
  assert.equal(await page.evaluate(() => S.pv.cz && S.pv.cz.issuerId), 'b');
  await closePage(page);
});

test('code mode without the editor script: the text area; template.json errors block saving, a missing page is named, files are added under clean names, errors keep the last drawing and link their line', async () => {
  const page = await studio();
  await page.route('**/codemirror.min.js', (r) => r.abort());
  await page.evaluate(() => openStudio('tpl-own', 'code'));
  await page.waitForFunction(() => document.querySelector('#pv-pages svg.paper'));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-act="tpl-tab"]')].map((b) => b.textContent)),
    ['template.json', 'invoice.html', 'style.css']);
  assert.equal(await page.evaluate(() => document.getElementById('tpl-code').dataset.path), 'invoice.html');

  // A page error keeps the last good drawing, and its line link moves the caret.
  await page.fill('#tpl-code', '<main>\n<h1>{{issuer.name}}</h1>\n<p>{{#if invoice.number}}</p>\n</main>\n');
  await page.waitForFunction(() => document.getElementById('pv-status').textContent === 'Has errors', null, { timeout: 8000 });
  const err = await page.evaluate(() => ({
    kept: !!document.querySelector('#pv-pages svg.paper'), note: document.getElementById('pv-notes').textContent,
    link: document.querySelector('#pv-notes [data-act="tpl-line"]')?.textContent, problems: S.tdraft.problems,
  }));
  assert.equal(err.kept, true);
  assert.match(err.note, /The preview shows the last version without errors\./);
  assert.equal(err.link, 'Line 3');
  assert.equal(err.problems[0].line, 3);
  await page.evaluate(() => { S.tdraft.active = 'style.css'; render(); });
  await page.click('#pv-notes [data-act="tpl-line"]');
  const caret = await page.evaluate(() => { const el = document.getElementById('tpl-code'); return [el.dataset.path, el.value.slice(0, el.selectionStart).split('\n').length, document.activeElement === el]; });
  assert.deepEqual(caret, ['invoice.html', 3, true]);
  assert.equal(await page.locator('#tpl-cursor').textContent(), 'Line 3, column 1');

  // A bad template.json keeps the last manifest and blocks saving.
  await page.fill('#tpl-code', PAGE_FIXED);
  await page.click('[data-act="tpl-tab"][data-v="template.json"]');
  await page.fill('#tpl-code', '{ "name": "Own", ');
  assert.match(await page.locator('#tpl-meta-err').textContent(), /^template\.json: .* \(the preview uses the last valid version\)$/);
  await page.keyboard.press('Control+s');
  assert.equal(await page.locator('#pv-msg').textContent(), 'Fix template.json before saving.');
  await page.fill('#tpl-code', JSON.stringify({ name: 'Own', entry: 'page.html' }));
  await page.click('[data-act="tpl-save"]');
  assert.equal(await page.locator('#pv-msg').textContent(), 'template.json names "page.html" as the page, but there is no such file.');
  assert.equal(await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'save_template').length), 0);

  // Files: My Logo (1).png goes to assets/ under a clean name.
  await page.setInputFiles('#tpl-files', [{ name: 'My Logo (1).png', mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71]) },
    { name: 'Brand Face.TTF', mimeType: 'font/ttf', buffer: Buffer.from([0, 1, 0, 0]) }]);
  await toastIs(page, 'Added assets/My-Logo-1-.png, fonts/Brand-Face.TTF.');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.code-files li')].map((li) => li.firstChild.textContent + ' ' + li.querySelector('.sub').textContent)),
    ['assets/My-Logo-1-.png 4 B', 'fonts/Brand-Face.TTF 4 B']);
  await page.click('[data-act="tpl-file-del"][data-v="fonts/Brand-Face.TTF"]');
  assert.equal(await page.evaluate(() => 'fonts/Brand-Face.TTF' in S.tdraft.tpl.files), false);

  // A good manifest saves; the draft is clean and the library holds the new version.
  await page.click('[data-act="tpl-tab"][data-v="template.json"]');
  await page.fill('#tpl-code', JSON.stringify({ name: 'Own two', entry: 'invoice.html' }));
  await page.keyboard.press('Control+s');
  await toastIs(page, 'Own two saved.');
  const after = await page.evaluate(() => ({ dirty: S.tdirty, name: tplById('tpl-own').meta.name, logo: tplById('tpl-own').files['assets/My-Logo-1-.png'] instanceof Uint8Array,
    saves: window.__fake.calls.filter((c) => c.cmd === 'save_template').map((c) => c.opts.headers['x-template-id']) }));
  assert.deepEqual(after, { dirty: false, name: 'Own two', logo: true, saves: ['tpl-own'] });
  await closePage(page);
});
const PAGE_FIXED = PAGE;

// The editor's text, its file and where its cursor is (line, column).
const editorAt = (page) => page.evaluate(() => {
  const view = InvoiceCode.find(document.querySelector('#tpl-editor .cm-content'));
  const head = view.state.selection.main.head;
  const line = view.state.doc.lineAt(head);
  return { path: document.getElementById('tpl-editor').dataset.path, text: view.state.doc.toString(), line: line.number, col: head - line.from + 1, focused: view.hasFocus };
});

test('code mode: the code editor; typing marks the draft changed and saves; undo survives a tab switch and a redraw; a message\'s line link moves the cursor', async () => {
  const page = await studio();
  await page.evaluate(() => openStudio('tpl-own', 'code'));
  await page.waitForSelector('#tpl-editor .cm-content');
  await page.waitForFunction(() => document.querySelector('#pv-pages svg.paper'));
  assert.equal(await page.locator('#tpl-code').count(), 0, 'the editor takes the text area\'s place');
  let at = await editorAt(page);
  assert.equal(at.path, 'invoice.html');
  assert.equal(at.text, PAGE);
  assert.equal(await page.locator('#tpl-editor .cm-content').getAttribute('aria-label'), 'invoice.html');
  assert.equal(await page.evaluate(() => S.tdirty), false);

  // Typing at the end of line 2 goes to the draft, marks it changed and moves the status line.
  await page.click('#tpl-editor .cm-line:nth-child(2)');
  await page.keyboard.press('End');
  await page.keyboard.type(' Hi');
  const PAGE2 = PAGE.replace('</h1>\n', '</h1> Hi\n');
  assert.deepEqual(await page.evaluate(() => [S.tdirty, S.tdraft.tpl.files['invoice.html']]), [true, PAGE2]);
  assert.equal(await page.locator('#tpl-cursor').textContent(), `Line 2, column ${'<h1>{{issuer.name}}</h1> Hi'.length + 1}`);

  // Another file and back, then a redraw: the kept state still undoes the typing.
  await page.click('[data-act="tpl-tab"][data-v="style.css"]');
  at = await editorAt(page);
  assert.deepEqual([at.path, at.text], ['style.css', 'h1{color:var(--accent)}']);
  await page.click('[data-act="tpl-tab"][data-v="invoice.html"]');
  await page.evaluate(() => render());
  at = await editorAt(page);
  assert.deepEqual([at.path, at.text, at.line], ['invoice.html', PAGE2, 2]);
  await page.click('#tpl-editor .cm-content');
  await page.keyboard.press('Control+z');
  await page.waitForFunction((t) => S.tdraft.tpl.files['invoice.html'] === t, PAGE);
  assert.equal((await editorAt(page)).text, PAGE);
  await page.keyboard.press('Control+Shift+z');
  await page.waitForFunction((t) => S.tdraft.tpl.files['invoice.html'] === t, PAGE2);

  // A layout message about line 3 marks line 3 of the page, and its link puts the cursor there,
  // from another file too.
  await page.evaluate(() => InvoiceCode.goToLine(InvoiceCode.find(document.querySelector('#tpl-editor .cm-content')), 1));
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText('<main>\n<h1>{{issuer.name}}</h1>\n<p>{{#if invoice.number}}</p>\n</main>\n');
  await page.waitForFunction(() => document.getElementById('pv-status').textContent === 'Has errors', null, { timeout: 8000 });
  assert.equal(await page.locator('#pv-notes [data-act="tpl-line"]').first().textContent(), 'Line 3');
  await page.waitForFunction(() => document.querySelectorAll('#tpl-editor .cm-lintRange-error').length > 0);
  assert.equal(await page.evaluate(() => document.querySelector('#tpl-editor .cm-lintRange-error').closest('.cm-line').textContent), '<p>{{#if invoice.number}}</p>');
  await page.click('[data-act="tpl-tab"][data-v="template.json"]');
  assert.equal((await editorAt(page)).path, 'template.json');
  await page.click('#pv-notes [data-act="tpl-line"]');
  at = await editorAt(page);
  assert.deepEqual([at.path, at.line, at.col, at.focused], ['invoice.html', 3, 1, true]);
  assert.equal(await page.locator('#tpl-cursor').textContent(), 'Line 3, column 1');

  // Completion knows the template's colours and files.
  const info = await page.evaluate(() => { const i = codeInfo(); return { accent: i.cssVars.find((v) => v.name === '--accent-soft'), files: i.files, issuer: i.data.issuer.name }; });
  assert.equal(typeof info.accent.value, 'string');
  assert.deepEqual(info.files, ['style.css']);
  assert.equal(typeof info.issuer, 'string');

  // Fixed again and saved through the Save button.
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText(PAGE2);
  await page.waitForFunction((t) => S.tdraft.tpl.files['invoice.html'] === t, PAGE2);
  await page.keyboard.press('Control+s');
  await toastIs(page, 'Own saved.');
  const after = await page.evaluate(() => ({ dirty: S.tdirty, page: tplById('tpl-own').files['invoice.html'], saves: window.__fake.calls.filter((c) => c.cmd === 'save_template').length }));
  assert.deepEqual(after, { dirty: false, page: PAGE2, saves: 1 });
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('entries: New template forks the classic design into code mode; Change design opens the design the invoice is drawn with', async () => {
  const page = await studio(WS, 'templates');
  await page.click('[data-act="tpl-new"]');
  await page.waitForSelector('#dlg[open] input[name="tname"]');
  assert.equal(await page.locator('#dlg input[name="tname"]').inputValue(), 'New template');
  await page.click('#dlg button[value="ok"]');
  await page.waitForFunction(() => S.view === 'studio' && S.pv && S.pv.mode === 'code' && S.tdraft);
  const made = await page.evaluate(() => ({ name: pvTemplate().meta.name, from: pvTemplate().meta.forkedFrom.id, draft: S.tdraft.tpl.id === S.pv.id }));
  assert.deepEqual(made, { name: 'New template', from: 'builtin:classic', draft: true });
  assert.equal(await page.locator('.tpl-title').textContent(), 'New template');
  // Renaming in place.
  await page.locator('.tpl-title').focus();
  await page.keyboard.press('F2');
  await page.fill('.title-edit', 'Renamed here');
  await page.keyboard.press('Enter');
  await toastIs(page, 'Renamed to Renamed here.');
  assert.equal(await page.evaluate(() => pvTemplate().meta.name), 'Renamed here');

  // From a saved invoice of Beta, Change design opens Beta's design with that invoice.
  await page.evaluate(() => {
    const inv = S.invoices[0];
    openTab('edit', draftFrom(inv), false);
  });
  await page.click('[data-act="inv-design"]');
  await page.waitForFunction(() => S.view === 'studio' && S.pv.id === 'builtin:classic');
  const opened = await page.evaluate(() => ({ issuer: S.pv.issuerId, sample: S.pv.sample, from: S.pv.from.kind, back: document.querySelector('[data-act="pv-back"]')?.textContent }));
  assert.deepEqual(opened, { issuer: 'b', sample: 'tab', from: 'edit', back: '\u2190 Invoice B-7' });
  assert.ok((await options(page, 'pv-sample'))[0].startsWith('This invoice ('));
  await page.click('[data-act="pv-back"]');
  assert.equal(await page.evaluate(() => S.view), 'edit');
  await closePage(page);
});

test('the document editor\'s Customise opens the type for the document\'s issuer, drawing that document; Save for goes back to it', async () => {
  const page = await studio(WS, 'documents');
  await page.evaluate(() => startDoc('builtin:doc-letter', { issuerId: 'a' }));
  await page.waitForFunction(() => S.view === 'doc' && S.ddraft);
  await page.evaluate(() => { S.ddraft.issuerId = 'a'; S.ddraft.title = 'Letter to the harbour'; render(); });
  await page.click('[data-act="doc-customise"]');
  await page.waitForFunction(() => S.view === 'studio' && S.pv.mode === 'customise');
  const opened = await page.evaluate(() => ({ id: S.pv.id, issuer: S.pv.issuerId, from: S.pv.from.kind,
    drawn: editorSample(pvTemplate(), pvIssuer(pvTemplate())).title, crumb: document.querySelector('.crumbs a').textContent }));
  assert.deepEqual(opened, { id: 'builtin:doc-letter', issuer: 'a', from: 'doc', drawn: 'Letter to the harbour', crumb: 'Documents' });
  await page.waitForSelector('.cz-spot');
  await page.selectOption('.cz-panel select[data-cz-set="font"]', 'Roboto');
  await page.click('[data-act="cz-save"]');
  await toastIs(page, 'Saved for Alpha. This document shows it.');
  assert.deepEqual(await page.evaluate(() => [S.view, S.issuers.find((i) => i.id === 'a').template.id]), ['doc', 'builtin:bold']);
  await closePage(page);
});

test('a built-in document type is named in the language it is shown in: new documents\' language, or the document\'s own', async () => {
  const MK = JSON.parse(require('node:fs').readFileSync(new URL('../../languages/mk.json', import.meta.url), 'utf8'));
  const page = await studio({ ...WS, languages: [MK] }, 'documents', { 'ledgerwick.doclang': 'mk' });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'builtin:doc-letter') && prefLang() === 'mk');
  await page.evaluate(() => openStudio('builtin:doc-letter', 'preview', { issuerId: 'a' }));
  await status(page);
  const seen = () => page.evaluate(() => ({
    title: document.querySelector('.studio-head h1').textContent,
    crumb: document.querySelector('.crumbs').textContent,
    tab: [...document.querySelectorAll('#tabs [data-tab]')].map((el) => el.textContent).find((x) => /писмо|letter/i.test(x)) || null,
    side: document.querySelector('.pv-side p')?.textContent ?? null,
    rail: [...document.querySelectorAll('.pv-choice .tpl-name')].map((el) => el.textContent),
  }));
  const mk = await seen();
  assert.equal(mk.title, 'Деловно писмо');
  assert.match(mk.crumb, /Деловно писмо$/);
  assert.match(mk.tab ?? '', /Деловно писмо/);
  assert.equal(mk.side, 'Деловно писмо на вашиот меморандум, со примач, предмет и потпис.');
  assert.ok(mk.rail.includes('Признаница') && mk.rail.includes('Деловно писмо'), mk.rail.join(', '));
  assert.ok(!mk.rail.includes('Business letter'));
  // Compared side by side, the cards carry the same names.
  await page.click('[data-act="pv-compare"][data-v="1"]');
  const cards = await page.evaluate(() => [...document.querySelectorAll('.pv-card h3')].map((el) => el.textContent));
  assert.ok(cards.includes('Деловно писмо') && cards.includes('Признаница'), cards.join(', '));
  assert.match(await page.locator('[data-act="pv-compare"][data-v="0"]').textContent(), /^Back to Деловно писмо$/);

  // From an English letter's Customise: that type in English, the others still in the language of new documents.
  await page.evaluate(() => startDoc('builtin:doc-letter', { issuerId: 'a' }));
  await page.waitForFunction(() => S.view === 'doc' && S.ddraft);
  await page.evaluate(() => { S.ddraft.language = 'en'; render(); });
  await page.click('[data-act="doc-customise"]');
  await page.waitForFunction(() => S.view === 'studio' && S.pv.mode === 'customise');
  assert.equal(await page.locator('.studio-head h1').textContent(), 'Business letter');
  assert.equal(await page.evaluate(() => pvName(tplById('builtin:doc-receipt'))), 'Признаница');
  // Invoice designs keep their own names.
  assert.equal(await page.evaluate(() => pvName(tplById('builtin:classic'))), await page.evaluate(() => tplById('builtin:classic').meta.name));
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the side box keeps Previous, the position and Next each on one line, inside the box, at both window sizes', async () => {
  for (const [width, height] of [[1320, 900], [820, 600]]) {
    const page = await openPage(browser, server, {
      width, height, hash: 'studio',
      bridge: { answers: { load_data: { value: JSON.stringify(WS) }, list_templates: { value: [] }, save_data: { value: null } } },
    });
    await page.waitForFunction(() => /\d+ of \d+/.test(document.getElementById('pv-pos')?.textContent || ''));
    const row = await page.evaluate(() => {
      const side = document.querySelector('.pv-side').getBoundingClientRect();
      return ['pv-prev', 'pv-pos', 'pv-next'].map((id) => {
        const el = document.getElementById(id);
        const range = document.createRange();
        range.selectNodeContents(el);
        const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        const r = el.getBoundingClientRect();
        return { id, text: el.textContent, lines, inside: r.left >= side.left && r.right <= side.right, mid: Math.round((r.top + r.bottom) / 2) };
      });
    });
    for (const x of row) assert.deepEqual([x.lines, x.inside], [1, true], `${width}: ${JSON.stringify(x)}`);
    assert.equal(new Set(row.map((x) => x.mid)).size, 1, `${width}: one row`);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  }
});
