// The Invoice designs and Document types pages: search (own templates, issuers' names), the kind
// switch and the other kind's matches, filter chips, the cards' buttons and drawn first pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage } from './harness.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');
const T = require('../../ui/templates.js');

function zipOf(files) { return Array.from(T.pack({ files }, fflate)); }
const manifest = (o) => JSON.stringify(o, null, 2);
const BLUE = zipOf({ 'template.json': manifest({ name: 'Blue', version: '1.2', description: 'Cool', author: 'Ann' }), 'invoice.html': '<h1>{{invoice.number}}</h1>', 'style.css': '' });
const GREEN = zipOf({ 'template.json': manifest({ name: 'Green', version: '1.0' }), 'invoice.html': '<p>x</p>', 'style.css': '' });
const MOSAIC = zipOf({ 'template.json': manifest({ name: 'Mosaic', version: '1.0' }), 'invoice.html': '<p>x</p>', 'style.css': '', 'builder.json': '{"blocks":[]}' });
const ZIPS = { 'tpl-a': BLUE, 'tpl-b': GREEN, 'tpl-c': MOSAIC };

const WORKSPACE = {
  version: 2,
  issuers: [{ id: 'a', name: 'Alpha', accent: '#BE123C', template: { id: 'tpl-a' } }, { id: 'b', name: 'Beta', template: { id: 'builtin:modern' } }],
  clients: [], invoices: [], documents: [], persons: [], languages: [],
};

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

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

async function designsPage(hash = 'templates', opts = {}) {
  const page = await openPage(browser, server, {
    hash, ...opts,
    bridge: { answers: {
      data_path: { value: '/home/me/Ledgerwick' }, vault_status: { value: { protected: false, signedIn: null } },
      load_data: { value: JSON.stringify(WORKSPACE) }, list_templates: { value: Object.keys(ZIPS) },
      save_template: { value: null }, delete_template: { value: null }, save_data: { value: null },
    } },
    init: perTemplate, initArg: ZIPS,
  });
  await page.waitForFunction(() => S.templates.some((t) => t.id === 'tpl-c'));
  return page;
}

// What the page shows: the cards (ids), chips, kinds, the other-kind line and the empty state.
const shown = (page) => page.evaluate(() => ({
  cards: [...document.querySelectorAll('#app .tpl-card')].map((c) => c.dataset.tpl),
  chips: [...document.querySelectorAll('#app [data-act="tpl-filter"]')].map((c) => c.textContent.trim().replace(/\s+/g, ' ')),
  kinds: [...document.querySelectorAll('#app [data-act="tpl-kind"]:not(.link)')].map((c) => c.textContent.trim().replace(/\s+/g, ' ')),
  other: document.querySelector('#app .tpl-other')?.textContent ?? null,
  empty: document.querySelector('#app .tpl-empty')?.textContent ?? null,
  sections: [...document.querySelectorAll('#app .tpl-sec-head')].map((h) => h.textContent.trim().replace(/\s+/g, ' ')),
}));
async function search(page, text) {
  await page.fill('#tpl-search', text);
  await page.waitForFunction((t) => S.tq === t, text);
}

test('search: "yours" finds every user template, an issuer\'s name the templates it uses', async () => {
  const page = await designsPage();
  const all = await shown(page);
  assert.equal(all.sections[0], 'Your templates 2');
  assert.deepEqual(all.cards.slice(0, 2), ['tpl-a', 'tpl-b']);
  assert.ok(all.cards.includes('builtin:classic'));
  assert.ok(!all.cards.includes('tpl-c'), 'a template made of blocks is not hand-written');
  // Made of blocks: the user's one and the 21 shipped twins.
  assert.ok(all.kinds[0].startsWith('Hand-written') && all.kinds[1] === 'Made of blocks 22', all.kinds.join());
  await search(page, 'yours');
  let r = await shown(page);
  assert.deepEqual(r.cards, ['tpl-a', 'tpl-b']);
  assert.equal(r.other, '1 more match in Made of blocks.');
  await search(page, 'alpha');
  r = await shown(page);
  assert.deepEqual(r.cards, ['tpl-a']);
  await search(page, 'BETA');
  assert.deepEqual((await shown(page)).cards, ['builtin:modern']);
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('a match only among block-made templates says how many more match there, and its link switches', async () => {
  const page = await designsPage();
  await search(page, 'mosaic');
  const r = await shown(page);
  assert.deepEqual(r.cards, []);
  assert.equal(r.other, '1 more match in Made of blocks.');
  assert.equal(r.empty, 'No templates here match \u201cmosaic\u201dTry another word, or show all templates.');
  assert.deepEqual(r.kinds, ['Hand-written 0', 'Made of blocks 1']);
  await page.click('#app .tpl-other [data-act="tpl-kind"]');
  const b = await shown(page);
  assert.deepEqual(b.cards, ['tpl-c']);
  assert.equal(b.other, null);
  const acts = await page.evaluate(() => [...document.querySelectorAll('.tpl-card[data-tpl="tpl-c"] .row-acts button')].map((x) => x.textContent));
  assert.deepEqual(acts, ['Preview', 'Edit in builder', 'Code', 'Rename', 'Fork', 'Export zip', 'Delete']);
  // "show all templates" clears the search and the filter.
  await page.evaluate(() => { S.tkind = 'code'; S.tfilter = 'yours'; render(); });
  await search(page, 'zzz');
  await page.click('#app [data-act="tpl-search-clear"]');
  assert.deepEqual(await page.evaluate(() => [S.tq, S.tfilter, document.getElementById('tpl-search').value]), ['', 'all', '']);
  await closePage(page);
});

test('chips count the kind shown; empty chips hide unless chosen; an unknown filter reads all', async () => {
  const page = await designsPage();
  await search(page, 'alpha');
  let r = await shown(page);
  assert.deepEqual(r.chips, ['All 1', 'In use 1', 'Yours 1']);
  await page.click('[data-act="tpl-filter"][data-v="yours"]');
  await search(page, 'green');
  r = await shown(page);
  assert.deepEqual(r.chips, ['All 1', 'Yours 1']);
  assert.deepEqual(r.sections, ['Your templates 1']);
  await page.evaluate(() => { S.tfilter = 'used'; render(); });
  r = await shown(page);
  assert.deepEqual(r.chips, ['All 1', 'In use 0', 'Yours 1'], 'the chosen chip stays');
  assert.equal(r.empty, 'No templates here match \u201cgreen\u201dTry another word, or show all templates.');
  await page.evaluate(() => { S.tfilter = 'nonsense'; S.tq = ''; render(); });
  r = await shown(page);
  assert.ok(r.chips[0].startsWith('All') && r.sections[0] === 'Your templates 2');
  await closePage(page);
});

test('cards: facts, users with their accent, the buttons by owner, and the first page drawn', async () => {
  const page = await designsPage();
  const card = await page.evaluate(() => {
    const c = document.querySelector('.tpl-card[data-tpl="tpl-a"]');
    const b = document.querySelector('.tpl-card[data-tpl="builtin:classic"]');
    return {
      name: c.querySelector('.tpl-name').textContent, facts: c.querySelector('.tpl-facts').textContent,
      desc: c.querySelector('.tpl-desc').textContent,
      users: [...c.querySelectorAll('.tpl-user')].map((u) => [u.textContent, u.title, u.querySelector('.dot').style.background]),
      acts: [...c.querySelectorAll('.row-acts button')].map((x) => x.textContent + (x.classList.contains('primary') ? '*' : '')),
      builtinActs: [...b.querySelectorAll('.row-acts button')].map((x) => x.textContent),
      builtinFacts: b.querySelector('.tpl-facts').textContent,
      page: c.querySelector('.tpl-page').getAttribute('aria-label'),
    };
  });
  assert.equal(card.name, 'Blue');
  assert.equal(card.facts, 'Version 1.2 \u00b7 by Ann');
  assert.equal(card.desc, 'Cool');
  assert.deepEqual(card.users, [['Alpha', 'Alpha uses this template', 'rgb(190, 18, 60)']]);
  assert.deepEqual(card.acts, ['Preview', 'Edit*', 'Rename', 'Fork', 'Export zip', 'Delete']);
  assert.deepEqual(card.builtinActs, ['Preview', 'Fork', 'Export zip']);
  assert.match(card.builtinFacts, /^Built-in( \u00b7 by \S.*)?$/);
  assert.equal(card.page, 'Preview Blue');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-tthumb]')].every((el) => el.querySelector('svg, img')), null, { timeout: 20000 });
  assert.deepEqual(page.errors, []);
  await closePage(page);
});

test('the Document types page lists only document types, searches them, and says when none match', async () => {
  const page = await designsPage('doctypes');
  const r = await page.evaluate(() => ({
    head: document.querySelector('#app h1').textContent,
    cards: [...document.querySelectorAll('#app .tpl-card')].map((c) => c.dataset.tpl),
    docs: S.templates.filter((t) => t.meta.kind === 'document').map((t) => t.id),
    placeholder: document.getElementById('tpl-search').placeholder,
  }));
  assert.equal(r.head, 'Document types');
  assert.ok(r.docs.length > 0);
  assert.deepEqual([...r.cards].sort(), [...r.docs].sort());
  assert.equal(r.placeholder, 'Search document types');
  await search(page, 'zzzz');
  assert.equal((await shown(page)).empty, 'No document types match \u201czzzz\u201d');
  assert.deepEqual(page.errors, []);
  await closePage(page);
});
