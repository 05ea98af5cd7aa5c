/* ---------- the context menu ---------- */

let menuItems = [];
let menuBack = null;
let menuByKey = false;

function runnable(item) { return !!item && typeof item.run === 'function' && !item.off; }

// Lines never stand first, last or beside another line.
function tidyLines(items) {
  const out = [];
  for (const it of items) {
    if (!it) continue;
    if (it.line && (!out.length || out[out.length - 1].line)) continue;
    out.push(it);
  }
  while (out.length && out[out.length - 1].line) out.pop();
  return out;
}

function closeMenu(refocus) {
  const m = $('cmenu');
  if (m.hidden) return;
  m.hidden = true;
  m.innerHTML = '';
  menuItems = [];
  const back = menuBack;
  menuBack = null;
  if (refocus && back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
}

function menuButtons() { return Array.from($('cmenu').querySelectorAll('button[data-mi]:not(:disabled)')); }

// Shows a menu at a point (a pointer's, or beside the focused element for the menu key).
function openMenu(items, at, back) {
  closeMenu(false);
  const list = tidyLines(items);
  if (!list.some(runnable)) return false;
  const m = $('cmenu');
  menuItems = list;
  menuBack = back || null;
  m.innerHTML = list.map((it, i) => {
    if (it.line) return '<div class="cm-line" role="separator"></div>';
    if (it.head != null) return `<div class="cm-head" role="presentation">${esc(it.head)}</div>`;
    return `<button type="button" role="menuitem" tabindex="-1" class="cm-item${it.danger ? ' danger' : ''}" data-mi="${i}"` +
      `${it.off ? ' disabled aria-disabled="true"' : ''}><span class="cm-label">${esc(it.label)}</span>` +
      `${it.key ? `<span class="cm-key">${esc(it.key)}</span>` : ''}</button>`;
  }).join('');
  m.style.left = '0px';
  m.style.top = '0px';
  m.hidden = false;
  const w = m.offsetWidth;
  const h = m.offsetHeight;
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  let x = at.x;
  let y = at.y;
  if (y + h > H - 4) y -= h;
  x = Math.max(4, Math.min(x, W - 4 - w));
  y = Math.max(4, Math.min(y, H - 4 - h));
  m.style.left = `${Math.round(x)}px`;
  m.style.top = `${Math.round(y)}px`;
  const first = menuButtons()[0];
  if (first) first.focus({ preventScroll: true });
  return true;
}

$('cmenu').addEventListener('click', (e) => {
  const b = e.target instanceof Element ? e.target.closest('button[data-mi]') : null;
  if (!b || b.disabled) return;
  const item = menuItems[Number(b.dataset.mi)];
  closeMenu(true);
  if (runnable(item)) item.run();
  queueMicrotask(syncDirty);
});

$('cmenu').addEventListener('keydown', (e) => {
  const all = menuButtons();
  const i = all.indexOf(document.activeElement);
  let to = null;
  if (e.key === 'Escape' || e.key === 'Tab') { e.preventDefault(); closeMenu(true); return; }
  if (e.key === 'ArrowDown') to = all[(i + 1) % all.length];
  else if (e.key === 'ArrowUp') to = all[(i - 1 + all.length) % all.length];
  else if (e.key === 'Home') to = all[0];
  else if (e.key === 'End') to = all[all.length - 1];
  else return;
  e.preventDefault();
  if (to) to.focus();
});

document.addEventListener('pointerdown', (e) => {
  if (!$('cmenu').hidden && !(e.target instanceof Node && $('cmenu').contains(e.target))) closeMenu(false);
}, true);
document.addEventListener('scroll', () => closeMenu(false), true);
document.documentElement.addEventListener('mouseleave', () => closeMenu(false));
window.addEventListener('blur', () => closeMenu(false));

// Copying the selected text; "Could not copy." when neither way works.
function copySelection(text) {
  const fallback = () => {
    let ok = false;
    try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    if (!ok) toast('Could not copy.');
  };
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    navigator.clipboard.writeText(text).catch(fallback);
  } else {
    fallback();
  }
}

function controlUsable(el) {
  if (el.disabled || el.getAttribute('aria-disabled') === 'true') return false;
  if (el.closest('[hidden], .hidden, .no-right') || !el.getClientRects().length) return false;
  return may(needOf(el.dataset.act, el.dataset.v));
}

function controlLabel(el) {
  let label = (el.getAttribute('aria-label') || el.textContent || '').replace(/\s+/g, ' ').trim() || el.title || '';
  // A picture that opens its record (an issuer's thumbnail, a design's first page) is named by its verb.
  if (el.matches('.thumb, .tpl-page')) label = label.split(' ')[0];
  return label;
}

const RECORD_SEL = 'tr, li, .card, .icard, .tcard';

// The nearest row (of a table or a list) or card under an element that is, or holds, a control
// naming a record.
function recordOf(el) {
  for (let r = el.closest(RECORD_SEL); r; r = r.parentElement ? r.parentElement.closest(RECORD_SEL) : null) {
    if (r.closest('#cmenu, #tabs, #side')) return null;
    if (r.matches('[data-act][data-id]') || r.querySelector('[data-act][data-id]')) return r;
  }
  return null;
}

// A record's own controls in document order; dangerous ones last, after a line.
function recordMenu(rec) {
  const plain = [];
  const danger = [];
  const seen = new Set();
  const add = (act, id, v, item) => {
    const key = `${act}\u0000${id ?? ''}\u0000${v ?? ''}`;
    if (seen.has(key) || !ACTS.has(act)) return;
    seen.add(key);
    (item.danger ? danger : plain).push(item);
  };
  const control = (el, label) => add(el.dataset.act, el.dataset.id, el.dataset.v,
    { label, danger: el.classList.contains('danger'), run: () => { if (el.isConnected) el.click(); } });
  if (rec.matches('[data-act][data-id]') && controlUsable(rec)) control(rec, rec.matches('tr') ? 'Open' : controlLabel(rec));
  for (const el of rec.querySelectorAll('button[data-act], a[data-act]')) {
    if (controlUsable(el)) control(el, controlLabel(el));
  }
  let head = null;
  const inv = rec.matches('tr[data-act="open"][data-id]') ? savedRecord('invoices', rec.dataset.id) : null;
  if (inv) {
    head = { head: `Invoice ${inv.number ?? ''}` };
    if (may(needOf('inv-dup'))) add('inv-dup', inv.id, undefined, { label: 'Duplicate', run: () => runAct('inv-dup', inv.id) });
    if (may(needOf('inv-del'))) add('inv-del', inv.id, undefined, { label: 'Delete\u2026', danger: true, run: () => runAct('inv-del', inv.id) });
  }
  return [...(head ? [head] : []), ...plain, { line: true }, ...danger];
}

function tabMenu(t) {
  const shown = shownTab();
  const at = S.tabs.indexOf(t);
  const others = S.tabs.filter((x) => x !== t);
  const right = S.tabs.slice(at + 1);
  const clean = S.tabs.filter((x) => !tabDirty(x));
  return [
    { label: 'Show', run: () => showTab(t) },
    { line: true },
    { label: 'Close', key: t === shown ? 'Ctrl+W' : '', run: () => closeTab(t) },
    { label: 'Close other tabs', off: !others.length, run: () => closeTabs(others) },
    { label: 'Close tabs to the right', off: !right.length, run: () => closeTabs(right) },
    { label: 'Close tabs without changes', off: !clean.length, run: () => closeTabs(clean) },
    { label: 'Close all tabs', run: () => closeTabs(S.tabs.slice()) },
  ];
}

// A template of the studio's list: show it, and what the person may do with it.
function templateMenu(id) {
  const tpl = S.templates.find((x) => x && x.id === id);
  if (!tpl) return [];
  const offer = (act, label, danger) => (ACTS.has(act) && may(needOf(act))
    ? { label, danger: !!danger, run: () => runAct(act, id) } : null);
  const user = !tpl.builtin;
  return [
    offer('pv-pick', 'Show'),
    { line: true },
    user ? offer('tpl-rename', 'Rename\u2026') : null,
    user ? offer('tpl-edit', 'Edit code') : null,
    offer('tpl-fork', 'Fork\u2026'),
    offer('tpl-export', 'Export zip'),
    { line: true },
    user ? offer('tpl-del', 'Delete\u2026', true) : null,
  ];
}

// What each section makes, first in its menu; some only on that very page (its file field is there).
const SECTION_MAKES = new Map([
  ['invoices', [['new', 'New invoice']]],
  ['documents', [['doc-new', 'New document']]],
  ['clients', [['client-new', 'New client']]],
  ['persons', [['pers-new', 'Add person']]],
  ['issuers', [['issuer-new', 'New issuer']]],
  ['templates', [['tpl-new', 'New template'], ['tpl-import', 'Import template zip\u2026', 'templates']]],
  ['doctypes', [['doctype-new', 'New document type'], ['tpl-import', 'Import document type zip\u2026', 'doctypes']]],
  ['languages', [['lang-import', 'Import a language file\u2026', 'languages']]],
  ['media', [['media-add', 'Add images\u2026']]],
  ['people', [['person-new', 'Add user']]],
]);

function sectionMenu(sec) {
  const items = [];
  const offer = (act, label, onlyOn) => {
    if (!S.loaded || !ACTS.has(act) || !may(needOf(act)) || (onlyOn && S.view !== onlyOn)) return;
    items.push({ label, run: () => runAct(act) });
  };
  for (const [act, label, onlyOn] of SECTION_MAKES.get(sec) || []) offer(act, label, onlyOn);
  if (sec !== 'invoices') offer('new', 'New invoice');
  items.push({ line: true });
  const shown = shownTab();
  if (shown) items.push({ label: 'Close this tab', key: 'Ctrl+W', run: () => closeTab(shown) });
  if (S.tabs.length > 1) items.push({ label: 'Next tab', key: 'Ctrl+Tab', run: () => stepTab(1) });
  items.push({ line: true });
  if (vaultOn() && me() && ACTS.has('lock')) items.push({ label: 'Lock', run: () => runAct('lock') });
  return items;
}

// The entries for a right-click on an element: tab, studio template, record, else the section.
function menuFor(el) {
  const sel = String(window.getSelection ? window.getSelection() : '');
  const lead = sel.trim() ? [{ label: 'Copy', key: 'Ctrl+C', run: () => copySelection(sel) }, { line: true }] : [];
  const tabEl = el && el.closest('#tabs [data-tab]');
  const tab = tabEl ? tabByN(tabEl.dataset.tab) : null;
  if (tab) return lead.concat(tabMenu(tab));
  const tplEl = el && S.view === 'studio' ? el.closest('#app [data-act="pv-pick"][data-id]') : null;
  if (tplEl) return lead.concat(templateMenu(tplEl.dataset.id));
  const rec = el ? recordOf(el) : null;
  if (rec) {
    const items = recordMenu(rec);
    if (items.some(runnable)) return lead.concat(items);
  }
  const link = el && el.closest('#nav [data-sec]');
  return lead.concat(sectionMenu(link ? link.dataset.sec : navOf(S.view)));
}

document.addEventListener('contextmenu', (e) => {
  const byKey = menuByKey;
  menuByKey = false;
  closeMenu(false);
  const el = e.target instanceof Element ? e.target : null;
  // Shift, or a field of text: the web view's own menu, with its spelling and paste.
  if (e.shiftKey || (el && isTextTarget(el))) return;
  e.preventDefault();
  if (lockShown() || dialogOpen()) return;
  const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  let at = { x: e.clientX, y: e.clientY };
  if (byKey) {
    const r = (back && back !== document.body ? back : el || document.body).getBoundingClientRect();
    at = { x: r.left + 8, y: r.bottom };
  }
  openMenu(menuFor(el), at, back);
});

