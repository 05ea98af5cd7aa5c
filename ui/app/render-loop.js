/* ---------- render loop and router ---------- */

function viewName(v) { return VIEW_SET.has(v) ? v : 'invoices'; }
function routeName(v) { return viewName(ROUTE_ALIAS.has(v) ? ROUTE_ALIAS.get(v) : v); }
function hashText() {
  const h = location.hash.replace(/^#/, '');
  try { return decodeURIComponent(h); } catch (e) { return h; }
}

// The sidebar section a view belongs to.
function navOf(view) {
  if (view === 'studio') {
    const t = S.pv && S.templates.find((x) => x && x.id === S.pv.id);
    return t && templateKind(t) === 'document' ? 'doctypes' : 'templates';
  }
  return SECTION_OF.get(view) || viewName(view);
}

// The studio's starting settings: the issuer asked for (else the example one) and the template
// asked for (else the one its design uses).
function newStudio(tplId, issuerId) {
  const E = engine();
  const iss = S.issuers.find((i) => i && i.id === issuerId) || (S.issuers.length ? demoIssuer() : null);
  const design = iss && E && typeof E.template === 'function' ? E.template(iss) : null;
  return { id: tplId || (design && design.id) || 'builtin:classic', mode: 'preview', compare: false, sample: 'sample',
    issuerId: iss ? iss.id : 'demo', accent: '', from: null };
}

function lockShown() { return !$('lock').hidden; }

// Puts the language packs in force for printing.
function usePacks(list) {
  const E = engine();
  if (E && typeof E.setPacks === 'function') E.setPacks(list);
}

function render() {
  if (lockShown()) return;
  if (S.view === 'edit' && !S.draft) S.view = 'invoices';
  if (S.view === 'doc' && !S.ddraft) S.view = 'documents';
  if (S.view === 'issuer' && !S.idraft) S.view = 'issuers';
  if (S.view === 'language' && !S.ldraft) S.view = 'languages';
  if (S.ldraft && S.view !== 'language') {
    usePacks(S.languages);
    clearRenderCache();
    if (!S.ldirty) S.ldraft = null;
  }
  if (S.view === 'studio') {
    if (!S.pv) S.pv = newStudio();
    if (!may(needOf('st-mode', S.pv.mode))) S.pv.mode = 'preview';
  }
  if ((S.view === 'people' || S.view === 'activity') && S.loaded && !adminNow()) S.view = 'invoices';
  if (S.view === 'people' && !S.people && PLUG.loadPeople) PLUG.loadPeople();
  if (S.view === 'activity' && !S.log && PLUG.loadLog) PLUG.loadLog();
  if (S.view === 'media' && !S.media && PLUG.loadMedia) {
    PLUG.loadMedia().then(() => { if (S.view === 'media') render(); }, () => {});
  }

  const app = $('app');
  const kept = S.view === 'studio' ? stashStudio() : null;
  const screen = (SCREENS.get(S.view) || viewInvoices)();
  const recovery = vaultOn() && me() && me().id === 'recovery'
    ? '<div class="note info">You are signed in with the recovery key, as an admin. Lock the app when you are done. <button type="button" class="btn small" data-act="lock">Lock</button></div>' : '';
  const again = LIST_VIEWS.has(S.view) && app.dataset.view === S.view;
  const anchors = again ? winAnchors() : null;
  if (again) patchChildren(app, recovery + screen);
  else app.innerHTML = recovery + screen;
  app.dataset.view = S.view;

  if (PLUG.applyRights) PLUG.applyRights(app);
  fitWindows(anchors);
  addSplits();
  if (PLUG.fillImages) PLUG.fillImages(app);
  if (S.view === 'edit') editorPreview();
  if (S.view === 'doc') docPreview();
  if (S.view === 'issuer') refreshIssuer(true);
  if (S.view === 'language') afterLanguage();
  if (S.view === 'studio') studioDrawn(kept);
  syncDirty();
  if (S.view === 'issuers') issuerThumbs();
  if (S.view === 'templates' || S.view === 'doctypes') templateThumbs();
}

// The record lists, redrawn on every key typed in their search: parts whose markup is the same
// (the tiles, the chips, the search field) stay as they are, so only what changed is laid out
// again and the search field keeps its focus, caret and any composition under way.
const LIST_VIEWS = new Set(['invoices', 'clients', 'documents', 'persons']);

// Puts markup into an element, keeping each of its children whose markup did not change.
function patchChildren(el, html) {
  const tpl = document.createElement('template');
  tpl.innerHTML = html;
  const fresh = Array.from(tpl.content.childNodes);
  const old = Array.from(el.childNodes);
  if (fresh.length !== old.length) { el.replaceChildren(...fresh); return; }
  fresh.forEach((node, i) => {
    const was = old[i];
    const same = was.nodeType === node.nodeType &&
      (node.nodeType === Node.ELEMENT_NODE ? was.outerHTML === node.outerHTML : was.nodeValue === node.nodeValue);
    if (!same) el.replaceChild(node, was);
  });
}

// Shows a view: the hash follows, the screen is drawn and the window scrolls to the top.
function go(view) {
  S.view = viewName(view);
  if (hashText() !== S.view) location.hash = S.view;
  render();
  window.scrollTo(0, 0);
}

// Follows the location hash.
function route() {
  const v = routeName(hashText());
  if (v !== S.view) {
    S.view = v;
    render();
  }
}

const lastHtml = new WeakMap();

// Replaces an element's markup only when it changed (rebuilding an open select would close it).
function setHtml(el, html) {
  if (!el || lastHtml.get(el) === html) return;
  lastHtml.set(el, html);
  el.innerHTML = html;
}

// Breadcrumb markup: the trail as links, then the current screen.
function crumbs(trail, label) {
  return `<nav class="crumbs" aria-label="Breadcrumb">${trail.map(([l, v]) =>
    `<a href="#${esc(v)}">${esc(l)}</a><span aria-hidden="true">\u203a</span>`).join('')}<span aria-current="page">${esc(label)}</span></nav>`;
}

// An editor header's unsaved flag and its Discard button, shown by syncDirty.
function dirtyBits(act) {
  return `<span class="dirty-flag hidden" data-dirty>Unsaved changes</span>` +
    `<button type="button" class="btn small hidden" data-dirty data-act="${esc(act)}">Discard changes</button>`;
}

// Whether the screen shown has unsaved changes.
function viewDirty() {
  switch (S.view) {
    case 'edit': return !!S.dirty;
    case 'doc': return !!S.ddirty;
    case 'issuer': return !!S.idirty;
    case 'studio':
      if (S.pv && S.pv.mode === 'customise') return !!(S.pv.cz && S.pv.cz.dirty);
      return !!(S.pv && dirtyDraftOf(S.pv));
    case 'language': return !!S.ldirty;
    default: return false;
  }
}

function syncDirty() {
  renderSide();
  const d = viewDirty();
  for (const el of $('app').querySelectorAll('[data-dirty]')) el.classList.toggle('hidden', !d);
}

