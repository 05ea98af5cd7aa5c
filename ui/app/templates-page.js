/* ---------- the Invoice designs and Document types pages ---------- */

const TPL_GROUPS = new Map([['business', 'Business'], ['elegant', 'Elegant'], ['expressive', 'Expressive'], ['technical', 'Technical']]);
const DOC_GROUPS = new Map([['people', 'About people'], ['letters', 'Letters'], ['agreements', 'Agreements'], ['money', 'Money']]);
const TPL_FILTERS = [['all', 'All'], ['used', 'In use'], ['yours', 'Yours'], ...TPL_GROUPS, ['other', 'Other']];

// A template is made of blocks when it carries the builder's file.
function tplBlocks(t) { return !!(t && t.files && Object.prototype.hasOwnProperty.call(t.files, 'builder.json')); }
function tkindNow() { return S.tkind === 'blocks' ? 'blocks' : 'code'; }
function tplKindOf(t) { return tplBlocks(t) ? 'blocks' : 'code'; }

// The group key of a built-in: its category (invoice designs) or its document group.
function tplGroup(t) {
  const m = (t && t.meta) || {};
  const key = isDocTpl(t) ? String((m.document && m.document.group) || '') : String(m.category || '');
  return (isDocTpl(t) ? DOC_GROUPS : TPL_GROUPS).has(key) ? key : 'other';
}
function tplGroupLabel(t) {
  const g = tplGroup(t);
  return (isDocTpl(t) ? DOC_GROUPS : TPL_GROUPS).get(g) || 'Other';
}

// The language document types are shown in: the language of new documents.
function tplLang() { return typeof prefLang === 'function' ? prefLang() : 'en'; }

// The name and description shown: a document type's in the given language.
function tplShown(t, lang) {
  const m = (t && t.meta) || {};
  let name = String(m.name || '');
  let description = String(m.description || '');
  if (isDocTpl(t)) {
    const d = IE.typeIn(docCtx(true), t, lang || tplLang()) || {};
    if (d.type) name = String(d.type);
    if (d.description) description = String(d.description);
  }
  return { name: name || 'Untitled', description };
}

// The issuers whose design names the template.
function tplUsed(t) { return t ? templateUse(t.id).issuers : []; }

// Whether a template matches every search word.
function tplMatches(t, words) {
  if (!words || !words.length) return true;
  const m = (t && t.meta) || {};
  const shown = tplShown(t);
  const groupKey = isDocTpl(t) ? String((m.document && m.document.group) || '') : String(m.category || '');
  const hay = [m.name, m.description, shown.name, shown.description, m.author, groupKey, tplGroupLabel(t),
    m.forkedFrom && m.forkedFrom.name, t.builtin ? 'built-in' : 'yours own copy', ...tplUsed(t).map((i) => i && i.name)]
    .map((x) => String(x ?? '')).join(' ').toLowerCase();
  return words.every((w) => hay.includes(w));
}

// "Built-in" or the version, the author, where it was forked from; joined by " · ".
function tplFacts(t) {
  const m = (t && t.meta) || {};
  const out = [t && t.builtin ? 'Built-in' : 'Version ' + String(m.version || '')];
  if (m.author) out.push('by ' + m.author);
  if (m.forkedFrom && m.forkedFrom.name) out.push(('forked from ' + m.forkedFrom.name + ' ' + String(m.forkedFrom.version || '')).trim());
  return out.join(' \u00b7 ');
}

function tplProblems() {
  return S.templateProblems.length
    ? `<div class="note tpl-problems" role="alert">${S.templateProblems.map((p) => `<div>${esc(p)}</div>`).join('')}</div>` : '';
}

// One section of cards, left out when empty.
function tplSection(title, hint, list) {
  if (!list.length) return '';
  return `<section class="tpl-sec"><h2 class="tpl-sec-head">${esc(title)} <span class="chip-n">${list.length}</span></h2>` +
    `${hint ? `<p class="muted">${esc(hint)}</p>` : ''}<div class="tpl-cards">${list.map(templateCard).join('')}</div></section>`;
}

// The kind switch with each kind's matching invoice templates.
function tkindTabs(counts) {
  const kind = tkindNow();
  return `<div class="seg tpl-kinds" role="group" aria-label="Kind">${[['code', 'Hand-written'], ['blocks', 'Made of blocks']].map(([v, l]) =>
    `<button type="button" class="chip${kind === v ? ' on' : ''}" data-act="tpl-kind" data-v="${v}" aria-pressed="${kind === v}">${l} <span class="chip-n">${counts[v]}</span></button>`).join('')}</div>`;
}

function tplSearchField(label) {
  return `<div class="tpl-bar"><input type="search" id="tpl-search" class="search" placeholder="${esc(label)}" aria-label="${esc(label)}" value="${esc(S.tq || '')}"></div>`;
}

function viewTemplates() {
  const head = pageHead('Invoice designs', '',
    '<div class="head-acts"><button type="button" class="btn" data-act="pv-compare">Compare side by side</button>' +
    '<button type="button" class="btn" data-act="tpl-import">Import zip</button>' +
    '<button type="button" class="btn" data-act="tpl-build" title="A preview: drag ready-made blocks onto an empty page">Build from blocks</button>' +
    '<button type="button" class="btn primary" data-act="tpl-new">New template</button></div>' +
    '<input type="file" id="tpl-import" accept=".zip,application/zip" hidden>');
  if (!S.loaded) return head + memoryBanner() + loadingCard();
  const words = searchWords(S.tq);
  const kind = tkindNow();
  const all = invoiceTpls();
  const matching = all.filter((t) => tplMatches(t, words));
  const counts = { code: 0, blocks: 0 };
  for (const t of matching) counts[tplKindOf(t)]++;
  const mine = matching.filter((t) => tplKindOf(t) === kind);
  const used = (t) => engine().inUse(templateUse(t.id));
  const inFilter = {
    all: () => true, used, yours: (t) => !t.builtin,
    ...Object.fromEntries([...TPL_GROUPS.keys(), 'other'].map((g) => [g, (t) => t.builtin && tplGroup(t) === g])),
  };
  const filter = Object.prototype.hasOwnProperty.call(inFilter, S.tfilter) ? S.tfilter : 'all';
  const chips = `<div class="chips tpl-chips" role="group" aria-label="Show">${TPL_FILTERS.map(([v, l]) => {
    const n = mine.filter(inFilter[v]).length;
    if (!n && v !== 'all' && v !== filter) return '';
    return `<button type="button" class="chip${filter === v ? ' on' : ''}" data-act="tpl-filter" data-v="${v}" aria-pressed="${filter === v}">${esc(l)} <span class="chip-n">${n}</span></button>`;
  }).join('')}</div>`;
  const hint = (kind === 'blocks'
    ? 'Made of blocks in the template builder. Edit in builder opens a copy of your own, where every piece can be moved, resized and restyled. Build from blocks starts a new one.'
    : 'Written in HTML and CSS. Built-in templates stay as they are: fork one to make it yours, then edit its code.') +
    ' An issuer picks its template on the issuer page, or with Use for \u2026 in the studio.';
  const shown = mine.filter(inFilter[filter]);
  const yoursHint = kind === 'blocks' ? 'Templates you built or copied from a built-in one. Edit them in the builder.'
    : 'Copies you forked and templates you imported. Edit them freely.';
  let sections = '';
  if (filter === 'all') {
    sections += tplSection('Your templates', yoursHint, shown.filter((t) => !t.builtin));
    for (const g of [...TPL_GROUPS.keys(), 'other']) sections += tplSection(TPL_GROUPS.get(g) || 'Other', '', shown.filter((t) => t.builtin && tplGroup(t) === g));
  } else if (filter === 'used') sections = tplSection('In use', 'Templates an issuer draws its invoices with.', shown);
  else if (filter === 'yours') sections = tplSection('Your templates', yoursHint, shown);
  else sections = tplSection(TPL_GROUPS.get(filter) || 'Other', '', shown);
  let other = '';
  const otherKind = kind === 'code' ? 'blocks' : 'code';
  if (words.length && counts[otherKind]) {
    const n = counts[otherKind];
    other = `<p class="tpl-other">${n} more ${n === 1 ? 'match' : 'matches'} in <button type="button" class="link" data-act="tpl-kind" data-v="${otherKind}">${otherKind === 'blocks' ? 'Made of blocks' : 'Hand-written'}</button>.</p>`;
  }
  let empty = '';
  if (!sections) {
    empty = words.length
      ? `<div class="card empty tpl-empty"><h2>No templates here match \u201c${esc(S.tq.trim())}\u201d</h2><p>Try another word, or <button type="button" class="link" data-act="tpl-search-clear">show all templates</button>.</p></div>`
      : '<div class="card empty tpl-empty"><h2>No templates here yet</h2><p>Build from blocks makes one.</p></div>';
  }
  return head + memoryBanner() + tplProblems() + tkindTabs(counts) + chips + tplSearchField('Search templates') +
    `<p class="muted tpl-hint">${esc(hint)}</p>` + other + sections + empty;
}

// The document types of a list in their sections: the user's own, then the groups.
function docTypesSection(list, words) {
  const shown = list.filter((t) => tplMatches(t, words));
  let html = tplSection('Your document types', '', shown.filter((t) => !t.builtin));
  for (const g of [...DOC_GROUPS.keys(), 'other']) html += tplSection(DOC_GROUPS.get(g) || 'Other', '', shown.filter((t) => t.builtin && tplGroup(t) === g));
  return html;
}

function viewDocTypes() {
  const head = pageHead('Document types', '',
    '<div class="head-acts"><button type="button" class="btn" data-act="tpl-import">Import zip</button>' +
    '<button type="button" class="btn primary" data-act="doctype-new" title="Design a new type in the builder: its layout, fields and standard text">New document type</button></div>' +
    '<input type="file" id="tpl-import" accept=".zip,application/zip" hidden>');
  if (!S.loaded) return head + memoryBanner() + loadingCard();
  const lang = tplLang();
  const langs = IE.packs().length ? IE.languages() : [];
  const select = langs.length > 1
    ? `<label class="fld tpl-lang"><span class="fld-label">Show them in</span><select id="tpl-lang">${langs.map((l) =>
      `<option value="${esc(l.code)}"${l.code === lang ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</select></label>` : '';
  const words = searchWords(S.tq);
  const list = S.templates.filter((t) => isDocTpl(t));
  const body = docTypesSection(list, words);
  let note = '';
  const missing = list.filter((t) => !IE.typeHas(docCtx(true), t, lang)).length;
  if (missing && lang !== 'en') {
    const one = missing === 1;
    note = `<p class="note info dt-lack">${esc(`${missing}${one ? ' type has' : ' types have'} no ${IE.langName(lang)} text yet, so ${one ? 'it is' : 'they are'} in English. Translate them on the Languages page.`)}</p>`;
  }
  const empty = body ? '' : `<div class="card empty tpl-empty"><h2>${esc('No document types ' + (words.length ? `match \u201c${S.tq.trim()}\u201d` : 'yet'))}</h2></div>`;
  return head + memoryBanner() + tplProblems() +
    `<div class="tpl-bar">${tplSearchField('Search document types')}${select}</div>` +
    '<p class="muted tpl-hint">Document types make the documents on the Documents page: a letter, a confirmation, an agreement\u2026 Each brings its layout, the details it asks for and its standard text. Fork one to change its layout or text for good; the signature and stamp are chosen per issuer in Customise.</p>' +
    empty + (body ? note + body : '');
}

// One template's card: its first page, name, facts, description, users and buttons.
function templateCard(t) {
  const id = esc(t.id);
  const lang = tplLang();
  const shown = tplShown(t, lang);
  const btn = (act, label, cls, title) => `<button type="button" class="btn small${cls ? ' ' + cls : ''}" data-act="${act}" data-id="${id}"${title ? ` title="${esc(title)}"` : ''}>${esc(label)}</button>`;
  const blocks = tplBlocks(t);
  const englishOnly = isDocTpl(t) && !IE.typeHas(docCtx(true), t, lang)
    ? ` <span class="badge tpl-en" title="${esc('No ' + IE.langName(lang) + ' text yet')}">English only</span>` : '';
  const users = tplUsed(t).map((i) => `<span class="tpl-user" title="${esc(String(i.name ?? '') + ' uses this template')}">` +
    `<span class="dot" style="background:${esc(IE.normHex(i.accent) || 'var(--accent)')}"></span>${esc(String(i.name ?? ''))}</span>`).join('');
  let acts = btn('pv-open', 'Preview');
  if (t.builtin && blocks) acts += btn('tpl-build-edit', 'Edit in builder', '', 'Opens a copy of your own in the builder');
  if (!t.builtin) {
    if (blocks) acts += btn('tpl-build-edit', 'Edit in builder');
    acts += blocks ? btn('tpl-edit', 'Code') : btn('tpl-edit', 'Edit', 'primary');
    acts += btn('tpl-rename', 'Rename');
  }
  acts += btn('tpl-fork', 'Fork') + btn('tpl-export', 'Export zip');
  if (!t.builtin) acts += btn('tpl-del', 'Delete', 'danger');
  return `<article class="card tpl-card" data-tpl="${id}">` +
    `<button type="button" class="tpl-page" data-act="pv-open" data-id="${id}" aria-label="${esc('Preview ' + shown.name)}"><span class="pv-pages tpl-thumb" data-tthumb="${id}"></span></button>` +
    `<div class="tpl-info"><h3 class="tpl-name">${esc(shown.name)}${englishOnly}</h3><p class="muted tpl-facts">${esc(tplFacts(t))}</p>` +
    `${shown.description ? `<p class="tpl-desc">${esc(shown.description)}</p>` : ''}${users ? `<p class="tpl-users">${users}</p>` : ''}` +
    `<div class="row-acts">${acts}</div></div></article>`;
}

// Draws every card's first page for the example issuer (a document type with its sample document).
function templateThumbs() {
  const iss = demoIssuer();
  const lang = tplLang();
  let invoice = null;
  for (const el of $('app').querySelectorAll('[data-tthumb]')) {
    const t = tplById(el.dataset.tthumb);
    if (!t) continue;
    let record;
    if (isDocTpl(t)) record = IE.sampleDoc(docCtx(true), t, iss, lang);
    else record = invoice || (invoice = IE.sampleFor(S.invoices, iss, true, IE.today()));
    showRender(el, record, iss, tplShown(t, lang).name, { tpl: t, first: true, delay: 0, background: true });
  }
}

for (const [name, run] of [
  ['tpl-filter', (el) => { S.tfilter = String(el.dataset.v || 'all'); render(); }],
  ['tpl-kind', (el) => { S.tkind = el.dataset.v === 'blocks' ? 'blocks' : 'code'; render(); }],
  ['tpl-search-clear', () => { S.tq = ''; S.tfilter = 'all'; render(); }],
]) ACTS.set(name, run);

CHANGE_ROUTES.set('tpl-lang', (el) => {
  if (el.id !== 'tpl-lang') return false;
  setDocLang(el.value);
  render();
  return true;
});
