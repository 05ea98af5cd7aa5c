/* ---------- events: one listener per kind, routed by what the element declares ---------- */

// Every click action by its data-act name. Screens register theirs here when they arrive.
const ACTS = new Map([
  ['theme', () => cycleTheme()],
  ['side-toggle', () => toggleSide()],
  ['tab-go', (el) => showTab(tabByN(el.dataset.v))],
  ['tab-close', (el) => closeTab(tabByN(el.dataset.v))],
  ['dlg-cancel', () => closeDialog('cancel')],
  ['dlg-close', () => closeDialog()],
]);

// Form submits by data-submit name ("lk-form" for the lock screen's form).
const SUBMITS = new Map();

// Chosen files by the file field's id; the field is emptied so the same file can be chosen again.
const FILE_FIELDS = new Map();

// The change routes, tried in this order; each answers whether it took the change.
const CHANGE_ROUTES = new Map([
  ['activity-filter', null], ['export-kind', null], ['person-form', null], ['lock-minutes', null],
  ['files', (el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== 'file' || !FILE_FIELDS.has(el.id)) return false;
    const files = Array.from(el.files || []);
    el.value = '';
    if (files.length) FILE_FIELDS.get(el.id)(files, el);
    return true;
  }],
  ['doc-language', null], ['studio', null], ['media-private', null], ['customise', null],
  ['scope', (el) => {
    if (el.id !== 'scope') return false;
    setScope(el.value);
    render();
    return true;
  }],
]);

// Search fields that redraw their screen as they are typed in.
const SEARCHES = new Map([
  ['tpl-search', (v) => { S.tq = v; }],
  ['doc-search', (v) => { S.dq = v; }],
  ['pr-search', (v) => { S.prq = v; }],
  ['m-search', (v) => { S.mq = v; }],
  ['log-q', (v) => { S.logf.q = v; S.logN = 200; }],
  ['search', (v) => { S.q = v; }],
]);

// Redraws the screen for a search field and puts the focus and caret back where they were.
function searchTyped(el) {
  const set = SEARCHES.get(el.id);
  if (!set) return false;
  let from = null;
  let to = null;
  try { from = el.selectionStart; to = el.selectionEnd; } catch (e) { /* no caret in this kind of field */ }
  set(el.value);
  // The field's markup now says what it holds, so a list's redraw can keep the field itself.
  if (el instanceof HTMLInputElement) el.setAttribute('value', el.value);
  render();
  const again = $(el.id);
  if (again) {
    again.focus();
    try { if (from != null) again.setSelectionRange(from, to); } catch (e) { /* ignored */ }
  }
  return true;
}

// The typing routes, first match wins, in this order.
const INPUT_ROUTES = new Map([
  ['translation', null], ['template-code', null], ['customise', null], ['studio-search', null],
  ['search', searchTyped],
  ['client', null], ['document', null], ['issuer', null], ['invoice', null],
]);

function route1(routes, el, e) {
  for (const run of routes.values()) if (run && run(el, e)) return true;
  return false;
}

// Runs the action an element names, after checking its need; false when refused.
function dispatch(el, e) {
  const act = el.dataset.act;
  const need = needOf(act, el.dataset.v);
  if (!may(need)) {
    if (e) e.preventDefault();
    toast(whyNot(need));
    return false;
  }
  const run = ACTS.get(act);
  if (run) run(el, e);
  return true;
}

// Runs an action exactly as a click on a control with these data attributes would.
function runAct(act, id, data) {
  const el = document.createElement('button');
  el.type = 'button';
  el.dataset.act = act;
  if (id != null) el.dataset.id = String(id);
  for (const [k, v] of Object.entries(data || {})) el.dataset[k] = String(v);
  const done = dispatch(el, null);
  queueMicrotask(syncDirty);
  return done;
}

document.addEventListener('click', (e) => {
  // A section link draws its screen at once instead of on the hash change queued after it.
  const sec = e.target instanceof Element ? e.target.closest('#nav a[data-sec]') : null;
  if (sec && e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey && !e.altKey) {
    e.preventDefault();
    closeMenu(false);
    if (hashText() !== sec.dataset.sec) location.hash = sec.dataset.sec;
    route();
  }
  // The nearest declared action wins: a button inside a clickable row never opens the row too.
  const el = e.target instanceof Element ? e.target.closest('[data-act]') : null;
  if (el) dispatch(el, e);
  queueMicrotask(syncDirty);
});

document.addEventListener('submit', (e) => {
  const form = e.target;
  if (!(form instanceof HTMLFormElement)) return;
  if (form.method !== 'dialog') e.preventDefault();
  const name = form.id === 'lk-form' ? 'lk-form' : form.dataset.submit;
  const run = name ? SUBMITS.get(name) : null;
  if (run) run(form, e);
  queueMicrotask(syncDirty);
});

document.addEventListener('change', (e) => {
  if (e.target instanceof Element) route1(CHANGE_ROUTES, e.target, e);
  queueMicrotask(syncDirty);
});

document.addEventListener('input', (e) => {
  if (e.target instanceof Element) route1(INPUT_ROUTES, e.target, e);
  queueMicrotask(syncDirty);
});

window.addEventListener('hashchange', () => { closeMenu(false); route(); });

