/* ---------- editor tabs ---------- */

// The editors that live in tabs, in the order new tabs are made for them.
const TAB_KINDS = ['edit', 'doc', 'issuer', 'studio'];
// Each parkable kind's fields in S, its saved list and the list shown when its last tab goes.
const TAB_FIELDS = new Map([
  ['edit', { draft: 'draft', dirty: 'dirty', list: 'invoices', section: 'invoices' }],
  ['doc', { draft: 'ddraft', dirty: 'ddirty', list: 'documents', section: 'documents' }],
  ['issuer', { draft: 'idraft', dirty: 'idirty', list: 'issuers', section: 'issuers' }],
]);
// What the editors add when they arrive: the draft a clean tab shows for its saved record, the
// renumbering of new documents, and the documents' names.
const TAB_HOOKS = { invoiceDraft: null, documentDraft: null, renumberDocs: null, docLabel: null, docTypeName: null, studioName: null };

let tabCount = 0;

function editorLive(kind) {
  if (kind === 'studio') return !!S.pv;
  return !!S[TAB_FIELDS.get(kind).draft];
}

function liveTab(kind) { return S.tabs.find((t) => t && t.kind === kind && !t.park) || null; }

// Brings the tabs in line with the live editors.
function syncTabs() {
  for (const kind of TAB_KINDS) {
    const tab = liveTab(kind);
    const on = editorLive(kind);
    if (on && !tab) S.tabs.push({ n: ++tabCount, kind, park: null });
    else if (!on && tab) S.tabs.splice(S.tabs.indexOf(tab), 1);
  }
}

function tabByN(n) { const k = Number(n); return S.tabs.find((t) => t && t.n === k) || null; }

// The editor state a tab holds: its parked state, or the live fields of S.
function tabDraft(t) {
  const f = TAB_FIELDS.get(t.kind);
  if (!f) return null;
  return (t.park ? t.park[f.draft] : S[f.draft]) || null;
}

function tabDirty(t) {
  if (t.kind === 'studio') return !!((S.tdraft && S.tdirty) || (S.pv && S.pv.cz && S.pv.cz.dirty));
  const f = TAB_FIELDS.get(t.kind);
  return !!(t.park ? t.park[f.dirty] : S[f.dirty]);
}

// The tab that holds a saved record, or null.
function tabOf(kind, id) {
  if (id == null || id === '') return null;
  syncTabs();
  return S.tabs.find((t) => t.kind === kind && (tabDraft(t) || {}).id === id) || null;
}

// The live tab of the kind whose view is shown, else null.
function shownTab() {
  if (!TAB_KINDS.includes(S.view)) return null;
  syncTabs();
  return liveTab(S.view);
}

// Moves the live editor of a kind into its tab, so another editor of the kind can open.
function parkTab(kind) {
  syncTabs();
  if (kind === 'studio') return;
  const t = liveTab(kind);
  if (!t) return;
  const f = TAB_FIELDS.get(kind);
  t.park = { [f.draft]: S[f.draft], [f.dirty]: !!S[f.dirty] };
  if (kind === 'issuer') t.park.itab = S.itab;
  S[f.draft] = null;
  S[f.dirty] = false;
}

// Opens an editor in a new tab: the live one of its kind is parked first.
function openTab(kind, draft, dirty) {
  parkTab(kind);
  const f = TAB_FIELDS.get(kind);
  S[f.draft] = draft;
  S[f.dirty] = !!dirty;
  syncTabs();
  go(kind);
}

function unpark(t) {
  if (!t.park) return;
  parkTab(t.kind);
  const f = TAB_FIELDS.get(t.kind);
  S[f.draft] = t.park[f.draft];
  S[f.dirty] = !!t.park[f.dirty];
  if (t.kind === 'issuer' && t.park.itab) S.itab = t.park.itab;
  t.park = null;
}

function copyOf(v) { return typeof structuredClone === 'function' ? structuredClone(v) : JSON.parse(JSON.stringify(v)); }

// The draft a clean tab shows for its saved record as it is stored now.
function freshDraft(kind, rec) {
  if (kind === 'edit') return TAB_HOOKS.invoiceDraft ? TAB_HOOKS.invoiceDraft(rec) : null;
  if (kind === 'doc') return TAB_HOOKS.documentDraft ? TAB_HOOKS.documentDraft(rec) : null;
  const E = engine();
  return E && typeof E.normIssuer === 'function' ? E.normIssuer(copyOf(rec)) : null;
}

// Brings the live tab up to date; false when its record was deleted meanwhile (the tab is gone).
function freshen(t) {
  if (t.kind === 'studio') return true;
  const f = TAB_FIELDS.get(t.kind);
  const d = S[f.draft];
  if (!S[f.dirty] && d && d.id != null && d.id !== '') {
    const rec = savedRecord(f.list, d.id);
    if (!rec) {
      dropTab(t);
      toast('That one was deleted meanwhile.');
      go(f.section);
      return false;
    }
    const fresh = freshDraft(t.kind, rec);
    if (fresh) S[f.draft] = fresh;
  }
  if (t.kind === 'edit') renumber();
  if (t.kind === 'doc' && TAB_HOOKS.renumberDocs) TAB_HOOKS.renumberDocs();
  return true;
}

// Shows a tab: its editor becomes the live one, up to date, scrolled where it was left.
function showTab(t) {
  if (!t || !S.tabs.includes(t)) return;
  unpark(t);
  if (!freshen(t)) return;
  const y = t.scroll || 0;
  go(t.kind);
  window.scrollTo(0, y);
}

// Removes a tab without asking; a live one takes its editor with it.
function dropTab(t) {
  if (!t || !S.tabs.includes(t)) return;
  if (t.park) { S.tabs.splice(S.tabs.indexOf(t), 1); return; }
  if (t.kind === 'studio') {
    S.pv = null;
    S.tdraft = null;
    S.tdirty = false;
  } else {
    const f = TAB_FIELDS.get(t.kind);
    S[f.draft] = null;
    S[f.dirty] = false;
  }
  syncTabs();
}

function tabSection(t) { return t.kind === 'studio' ? navOf('studio') : TAB_FIELDS.get(t.kind).section; }

// A tab's name in questions.
function tabName(t) {
  const d = tabDraft(t) || {};
  const text = (v) => (v == null ? '' : String(v));
  switch (t.kind) {
    case 'edit': return d.id ? `invoice ${text(d.number)}` : `new invoice ${text(d.number)}`.trim();
    case 'doc': return (TAB_HOOKS.docLabel && TAB_HOOKS.docLabel(d)) || text(d.title) || (d.id ? 'the document' : 'the new document');
    case 'issuer': return text(d.name) || 'the new issuer';
    default: return 'the template studio';
  }
}

// Closes a tab, asking first when it has unsaved changes.
async function closeTab(t) {
  if (!t || !S.tabs.includes(t)) return;
  if (tabDirty(t)) {
    const yes = await ask(`Close ${tabName(t)}?`, 'Your unsaved changes will be discarded.', 'Discard and close', true);
    if (!yes || !S.tabs.includes(t)) return;
  }
  const shown = shownTab() === t;
  const at = S.tabs.indexOf(t);
  const section = tabSection(t);
  dropTab(t);
  renumber();
  if (!shown) { render(); return; }
  const next = S.tabs[Math.min(at, S.tabs.length - 1)];
  if (next) showTab(next); else go(section);
}

// Closes several tabs with one question at most.
async function closeTabs(list) {
  syncTabs();
  const tabs = (list || []).filter((t) => S.tabs.includes(t));
  if (!tabs.length) return;
  const dirty = tabs.filter(tabDirty);
  if (dirty.length) {
    const n = tabs.length;
    const whose = dirty.length === 1 ? `to ${tabName(dirty[0])}` : `in ${dirty.length} tabs`;
    const yes = await ask(`Close ${n} ${n === 1 ? 'tab' : 'tabs'}?`, `Your unsaved changes ${whose} will be discarded.`,
      'Discard and close', true);
    if (!yes) return;
  }
  const shown = shownTab();
  const section = shown ? tabSection(shown) : null;
  for (const t of tabs) dropTab(t);
  renumber();
  if (shown && !S.tabs.includes(shown)) {
    const last = S.tabs[S.tabs.length - 1];
    if (last) showTab(last); else go(section);
  } else {
    render();
  }
}

// After Discard of a new record or a Delete: the kind's live tab goes, its neighbour shows.
function leaveTab(kind, fallback) {
  syncTabs();
  const t = liveTab(kind);
  const at = t ? S.tabs.indexOf(t) : -1;
  if (t) dropTab(t);
  const next = at < 0 ? null : S.tabs[Math.min(at, S.tabs.length - 1)];
  if (next) showTab(next); else go(fallback);
}

// The next (+1) or previous (-1) tab, round the ends.
function stepTab(by) {
  syncTabs();
  const n = S.tabs.length;
  if (!n) return;
  const cur = shownTab();
  const i = cur ? S.tabs.indexOf(cur) : -1;
  const j = i < 0 ? (by > 0 ? 0 : n - 1) : (((i + by) % n) + n) % n;
  showTab(S.tabs[j]);
}

function invoiceDrafts() {
  syncTabs();
  return S.tabs.filter((t) => t.kind === 'edit').map(tabDraft).filter(Boolean);
}

// The numbers held by new invoices in other tabs, each with its issuer and date.
function openNumbers(self) {
  const text = (v) => (v == null ? '' : String(v));
  return invoiceDrafts().filter((d) => d !== self && !d.id && text(d.number).trim() !== '')
    .map((d) => ({ issuerId: text(d.issuerId), number: text(d.number).trim(), date: text(d.date) }));
}

// The next free invoice number of an issuer for a date, counting new invoices in other tabs.
function freeNumber(issuer, date, self) {
  const E = engine();
  return E && typeof E.freeNumber === 'function' ? E.freeNumber(S.invoices, invoiceDrafts(), issuer, date, self) : '';
}

// New invoices whose number was not typed take the next free numbers again, in tab order, so a
// closed tab's number is taken over and no two tabs ever hold the same one.
function renumber() {
  const open = invoiceDrafts().filter((d) => !d.id && !d.numberTouched);
  if (!open.length) return;
  for (const d of open) d.number = '';
  for (const d of open) d.number = freeNumber(issuerFor(d), d.date, d);
}

// A save made elsewhere (the studio): the issuer's clean tab takes the saved issuer.
function issuerSaved(data) {
  const t = data && tabOf('issuer', data.id);
  if (!t || tabDirty(t)) return;
  const E = engine();
  const fresh = E && typeof E.normIssuer === 'function' ? E.normIssuer(copyOf(data)) : copyOf(data);
  if (t.park) t.park.idraft = fresh; else S.idraft = fresh;
}

function issuerDirty(id) { const t = tabOf('issuer', id); return !!t && tabDirty(t); }

// A tab's label, second line and mark.
function tabFace(t) {
  const d = tabDraft(t) || {};
  const text = (v) => (v == null ? '' : String(v));
  const sub = [];
  if (t.kind === 'edit') {
    const iss = issuerFor(d);
    if (!d.id && text(d.number)) sub.push(`No. ${text(d.number)}`);
    if (multi()) sub.push(text(iss.name));
    const E = engine();
    const design = E && typeof E.template === 'function' ? E.template(iss) : null;
    const accent = design && /^#[0-9A-Fa-f]{6}$/.test(design.accent) ? design.accent : 'var(--accent)';
    return { label: d.id ? `No. ${text(d.number)}` : 'New invoice', sub,
      mark: `<span class="tab-sq" style="background:${esc(accent)}" aria-hidden="true"></span>` };
  }
  if (t.kind === 'doc') {
    if (!d.id) sub.push('new');
    if (text(d.number)) sub.push(`No. ${text(d.number)}`);
    if (multi()) sub.push(text(issuerFor(d).name));
    const label = d.id ? (TAB_HOOKS.docLabel && TAB_HOOKS.docLabel(d)) || text(d.title) || 'Document'
      : (TAB_HOOKS.docTypeName && TAB_HOOKS.docTypeName(d)) || 'New document';
    return { label, sub, mark: icon('documents') };
  }
  if (t.kind === 'issuer') {
    const saved = d.id ? issuerOf(d.id) : null;
    const label = d.id ? text(saved && saved.name) || text(d.name) || 'Issuer' : 'New issuer';
    return { label, sub, mark: icon('issuers') };
  }
  let label = 'Template studio';
  if (S.loaded && S.pv) {
    if (S.pv.compare) label = 'Compare templates';
    else {
      const dr = draftOf(S.pv.id)?.tpl || null;
      const tpl = dr || tplById(S.pv.id);
      // The studio's own name for it (a built-in document type's in the language it is shown in).
      const name = tpl && tpl.meta ? (TAB_HOOKS.studioName ? text(TAB_HOOKS.studioName(tpl)) : text(tpl.meta.name)) : '';
      if (name) label = name;
    }
  }
  return { label, sub, mark: icon('templates') };
}

// Draws the tab strip; shown once everything is loaded and a tab exists.
function renderTabs() {
  syncTabs();
  const run = $('tab-run');
  const show = S.loaded && S.tabs.length > 0;
  $('tabs').hidden = !show;
  document.body.classList.toggle('has-tabs', show);
  if (!show) { setHtml(run, ''); stripShown = null; return; }
  const shown = shownTab();
  setHtml(run, S.tabs.map((t) => {
    const { label, sub, mark } = tabFace(t);
    const second = sub.filter((s) => s !== '').join(' \u00b7 ');
    const dirty = tabDirty(t);
    const tip = label + (second ? ` \u00b7 ${second}` : '') + (dirty ? ' (unsaved changes)' : '');
    const sel = t === shown;
    return `<div class="tab${sel ? ' sel' : ''}" data-tab="${t.n}" role="presentation">` +
      `<button type="button" class="tab-go" role="tab" aria-selected="${sel}" data-act="tab-go" data-v="${t.n}" title="${esc(tip)}">` +
      `${mark}<span class="tab-text"><span class="tab-label">${esc(label)}</span>` +
      `${second ? `<span class="tab-sub">${esc(second)}</span>` : ''}</span>` +
      `${dirty ? '<span class="tab-dot" role="img" aria-label="Unsaved changes" title="Unsaved changes"></span>' : ''}</button>` +
      `<button type="button" class="tab-x" data-act="tab-close" data-v="${t.n}" aria-label="${esc(`Close ${label}`)}" title="Close (Ctrl+W)">\u00d7</button></div>`;
  }).join(''));
  // A tab that has just opened or become the shown one is brought fully into the strip's view.
  const n = shown ? shown.n : null;
  if (n !== stripShown) tabIntoView(n);
  stripShown = n;
  stripHints();
}

// The tab the strip last brought into view.
let stripShown = null;
// How far a tab is kept from a side where more tabs are hidden, clear of that side's fade.
const STRIP_FADE = 28;

// Scrolls the strip so the tab numbered n lies wholly inside it.
function tabIntoView(n) {
  const run = $('tab-run');
  const el = n == null ? null : run.querySelector(`.tab[data-tab="${n}"]`);
  if (!el || !run.clientWidth) return;
  const box = run.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const room = Math.min(STRIP_FADE, Math.max(0, (box.width - r.width) / 2));
  if (r.left < box.left + room) run.scrollLeft -= box.left + room - r.left;
  else if (r.right > box.right - room) run.scrollLeft += r.right - (box.right - room);
}

// Marks the sides of the strip past which tabs are hidden; each shows a fade.
function stripHints() {
  const run = $('tab-run');
  const frame = $('tabs');
  const end = run.scrollWidth - run.clientWidth;
  frame.classList.toggle('more-before', run.scrollLeft > 1);
  frame.classList.toggle('more-after', end - run.scrollLeft > 1);
}

$('tab-run').addEventListener('scroll', stripHints, { passive: true });
// A narrower strip (a smaller window, the sidebar unfolded) keeps the shown tab in view.
new ResizeObserver(() => { if (!$('tabs').hidden) { tabIntoView(stripShown); stripHints(); } }).observe($('tab-run'));

