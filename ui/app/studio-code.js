/* ---------- the studio's code mode: the template draft in a plain text area ---------- */

const TEXT_EXT = /\.(html?|css|json|txt|md)$/i;
const FONT_EXT = /\.(ttf|otf)$/i;

// A copy of a template's files: texts as they are, bytes copied.
function copyFiles(files) {
  const out = Object.create(null);
  for (const [p, v] of Object.entries(files || {})) out[p] = typeof v === 'string' ? v : new Uint8Array(v);
  return out;
}

function draftStamp() { return 'd' + engine().uid(); }

// Starts the one template draft of the page from a user template; the draft is clean.
function startTemplateDraft(t) {
  const T = tplModule();
  const files = copyFiles(t.files);
  let meta = t.meta;
  try { meta = T.normMeta(JSON.parse(files['template.json'])); } catch (e) { /* the loaded manifest stays */ }
  S.tdraft = {
    tpl: { id: t.id, builtin: false, meta, files, stamp: draftStamp() },
    active: meta.entry, metaError: '', states: new Map(), scroll: new Map(), problems: [],
  };
  S.tdirty = false;
  return S.tdraft;
}

// Starts a draft of a template and opens the studio in code mode.
function openTemplateEditor(t) { return openStudio(t.id, 'code'); }

// The text files shown as tabs: the manifest, the page, the style sheets, then the others sorted.
function textTabs(t) {
  const files = t.files || {};
  const isText = (p) => typeof files[p] === 'string';
  const meta = t.meta || {};
  const others = Object.keys(files).filter((p) => TEXT_EXT.test(p)).sort();
  const out = [];
  for (const p of ['template.json', meta.entry, ...(meta.styles || []), ...others]) if (p && isText(p) && !out.includes(p)) out.push(p);
  return out;
}

function sizeText(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${Math.round(n / 1024)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

function modKey() { return /Mac/i.test(navigator.platform || '') ? '\u2318' : 'Ctrl'; }

// The code panel: the file tabs, the text area, the status line, images and fonts, the reference.
function codePanel(d) {
  const tabs = textTabs(d.tpl);
  if (!tabs.includes(d.active)) d.active = tabs[0] || '';
  const files = d.tpl.files;
  const mod = modKey();
  let html = '<div class="code-panel card">';
  if (S.memory || !S.local) html += '<div class="note" role="alert">Changes cannot be saved right now, so this template will be lost when you close the app.</div>';
  html += `<div class="code-tabs" role="tablist">${tabs.map((p) => `<button type="button" role="tab" class="code-tab${p === d.active ? ' on' : ''}" data-act="tpl-tab" data-v="${esc(p)}" aria-selected="${p === d.active}">${esc(p)}</button>`).join('')}</div>`;
  html += `<textarea id="tpl-code" class="code-area" data-path="${esc(d.active)}" spellcheck="false" autocapitalize="off" autocorrect="off" wrap="off" aria-label="${esc(d.active)}">${esc(files[d.active] ?? '')}</textarea>`;
  html += `<p class="code-status muted"><span id="tpl-cursor">Line 1, column 1</span><span id="tpl-meta-err" class="crit">${esc(d.metaError)}</span>` +
    `<span class="code-keys">${esc(`${mod}+Space suggestions \u00b7 ${mod}+F find \u00b7 ${mod}+/ comment \u00b7 ${mod}+S save`)}</span></p>`;
  const binary = Object.keys(files).filter((p) => typeof files[p] !== 'string').sort();
  html += '<div class="code-files"><h3>Images and fonts</h3>' + (binary.length
    ? `<ul class="plain-list">${binary.map((p) => `<li><span>${esc(p)}</span><span class="sub">${esc(sizeText(files[p].length))}</span>` +
      `<button type="button" class="btn small" data-act="tpl-file-del" data-v="${esc(p)}">Remove</button></li>`).join('')}</ul>`
    : '<p class="muted">None yet.</p>') +
    '<button type="button" class="btn small" data-act="tpl-file-add">Add files</button>' +
    '<input type="file" id="tpl-files" multiple accept=".png,.jpg,.jpeg,.svg,.gif,.webp,.ttf,.otf" hidden>' +
    '<p class="fld-hint">Images go to assets/, fonts to fonts/. Use them as src="assets/logo.png" or in @font-face { src: url(fonts/MyFont.ttf) }.</p></div>';
  const T = tplModule();
  const rows = isDocTpl(d.tpl) ? [...T.REFERENCE, ...T.DOC_REFERENCE] : T.REFERENCE;
  html += '<details class="code-ref"><summary>Placeholders</summary>' +
    '<p class="fld-hint">Write {{name}} to insert a value, {{#each items}} \u2026 {{/each}} to repeat, {{#if name}} \u2026 {{else}} \u2026 {{/if}} for optional parts. Mark the page header and footer with data-page="header" / data-page="footer"; they repeat on every page.</p>' +
    `<table class="ref-table"><tbody>${rows.map(([k, v]) => `<tr><th scope="row"><code>${esc(k)}</code></th><td>${esc(v)}</td></tr>`).join('')}</tbody></table></details>`;
  return html + '</div>';
}

function codeBody(t) {
  const d = pvDraft();
  if (!d) return forkToEdit(t);
  return `<div class="code-grid">${codePanel(d)}${pagesColumn(t, 'Updates as you type. The PDF is drawn from exactly these pages.')}</div>`;
}

/* ----- the editor across redraws ----- */

// The code editor shown, the draft and the file it shows; null with the plain text area.
let codeView = null;
let codeViewDraft = null;
let codeViewPath = '';

// The completion information for the draft: the sample invoice's template context for the drawn
// issuer, its colours as CSS variables, and the draft's other files. Null when any of it fails.
function codeInfo() {
  try {
    const d = pvDraft();
    const T = tplModule();
    if (!d || !T) return null;
    const t = pvTemplate();
    const iss = pvIssuer(t);
    const meta = d.tpl.meta;
    const record = editorSample(t, iss);
    const data = isDocTpl(d.tpl) ? T.docContext(record, iss, meta) : T.context(record, iss, meta);
    const colours = data.colors && typeof data.colors === 'object' ? data.colors : {};
    const cssVars = Object.entries(colours).map(([k, v]) => ({ name: '--' + k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()), value: String(v) }));
    const files = Object.keys(d.tpl.files).filter((p) => p !== 'template.json' && p !== meta.entry).sort();
    return { data, cssVars, files };
  } catch (e) {
    return null;
  }
}

function cursorText(line, col) {
  const out = $('tpl-cursor');
  if (out) out.textContent = `Line ${line}, column ${col}`;
}

// Keeps the shown file's editor state (with its undo history) and scroll under its path, and
// removes the editor; with the plain text area its text, caret and scroll.
function stashCode() {
  const d = S.tdraft;
  if (codeView) {
    const view = codeView;
    codeView = null;
    if (d && d === codeViewDraft) {
      d.states.set(codeViewPath, view.state);
      // An editor already taken off the page (another screen was drawn) has lost its scroll.
      if (view.dom.isConnected) d.scroll.set(codeViewPath, { top: view.scrollDOM.scrollTop, left: view.scrollDOM.scrollLeft });
    }
    view.destroy();
    return;
  }
  const el = $('tpl-code');
  if (!d || !el) return;
  const p = el.dataset.path;
  d.states.set(p, { text: el.value, from: el.selectionStart, to: el.selectionEnd });
  d.scroll.set(p, { top: el.scrollTop, left: el.scrollLeft });
}

// After every drawing of code mode: the editor in place of the text area (its script is loaded
// on first use; the text area stays when it cannot be had).
function mountCode() {
  const d = pvDraft();
  if (codeView) stashCode();
  const el = $('tpl-code');
  if (!d || !el) return;
  if (window.InvoiceCode) {
    if (!tryEditor(d, el)) mountArea(d, el);
    return;
  }
  mountArea(d, el);
  loadCodeEditor().then((IC) => {
    if (IC && el.isConnected && pvDraft() === d && !codeView) {
      const focused = document.activeElement === el;
      stashCode();
      if (tryEditor(d, el) && focused) codeView.focus();
    }
  });
}

// The editor in the text area's place; false (the text area kept) when it cannot be set up.
function tryEditor(d, el) {
  try {
    mountEditor(d, el);
    return true;
  } catch (e) {
    const host = $('tpl-editor');
    if (host && !el.isConnected) host.replaceWith(el);
    if (codeView) { codeView.destroy(); codeView = null; }
    return false;
  }
}

// The editor for the text area's file: its kept state when the text is still the file's (a state
// kept from the text area gives its caret), else a new one; the kept scroll; on the entry page the
// draft's problems.
function mountEditor(d, el) {
  const IC = window.InvoiceCode;
  const p = el.dataset.path;
  const text = typeof d.tpl.files[p] === 'string' ? d.tpl.files[p] : '';
  const kept = d.states.get(p);
  let state;
  if (kept && kept.doc && typeof kept.doc.toString === 'function' && kept.doc.toString() === text) {
    state = kept;
  } else {
    state = IC.createState(text, p, {
      onChange: (value) => templateEdited(p, value),
      onCursor: cursorText,
      info: codeInfo,
    });
    if (kept && kept.text === text) {
      const at = (n) => Math.max(0, Math.min(text.length, n | 0));
      state = state.update({ selection: { anchor: at(kept.from), head: at(kept.to) } }).state;
    }
  }
  if (p === d.tpl.meta.entry) state = IC.withProblems(state, d.problems);
  const host = document.createElement('div');
  host.id = 'tpl-editor';
  host.className = 'code-host';
  host.dataset.path = p;
  el.replaceWith(host);
  codeView = IC.mount(host, state, d.scroll.get(p));
  codeViewDraft = d;
  codeViewPath = p;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  cursorText(line.number, head - line.from + 1);
}

// The plain text area: the kept caret when the text is still the file's, the scroll, the status.
function mountArea(d, el) {
  const p = el.dataset.path;
  const st = d.states.get(p);
  if (st && st.text === d.tpl.files[p]) {
    try { el.setSelectionRange(st.from, st.to); } catch (e) { /* ignored */ }
  }
  const sc = d.scroll.get(p);
  if (sc) requestAnimationFrame(() => { el.scrollTop = sc.top; el.scrollLeft = sc.left; });
  const cursor = () => codeCursor(el);
  for (const ev of ['keyup', 'click', 'focus', 'select']) el.addEventListener(ev, cursor);
  cursor();
}

// The status line's cursor: line and column, both from 1.
function codeCursor(el) {
  const before = el.value.slice(0, el.selectionStart);
  const lines = before.split('\n');
  cursorText(lines.length, lines[lines.length - 1].length + 1);
}

/* ----- editing ----- */

// A new stamp so no cached drawing of an older state is used; with `files` changed the old
// copy's picture and font addresses are let go.
function restamp(d, files) {
  if (files) {
    const old = d.tpl;
    d.tpl = { ...old, files: old.files };
    if (typeof InvoiceRender === 'object' && InvoiceRender) InvoiceRender.release(old);
  }
  d.tpl.stamp = draftStamp();
}

// Typing in a file: stored, a new stamp, unsaved; "template.json" is read again as the manifest.
function templateEdited(path, text) {
  const d = S.tdraft;
  if (!d || typeof d.tpl.files[path] !== 'string') return;
  d.tpl.files[path] = text;
  restamp(d, false);
  S.tdirty = true;
  if (path === 'template.json') {
    try {
      const obj = JSON.parse(text);
      if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) throw new Error('the manifest must be a JSON object');
      d.tpl.meta = tplModule().normMeta(obj);
      d.metaError = '';
    } catch (e) {
      d.metaError = `template.json: ${errText(e)} (the preview uses the last valid version)`;
    }
    const err = $('tpl-meta-err');
    if (err) err.textContent = d.metaError;
  }
  const el = $('tpl-code');
  if (el && el.dataset.path === path) codeCursor(el);
  syncDirty();
  refreshStudio(250);
}

// The layout engine's "Line N: …" messages (at the start or after ", ") as the draft's problems.
function setProblems(d, r) {
  const out = [];
  const take = (list, severity) => {
    for (const m of list || []) {
      const hit = /(?:^|, )Line (\d+): (.*)$/s.exec(String(m));
      if (hit) out.push({ line: Number(hit[1]), message: hit[2], severity });
    }
  };
  take(r.errors, 'error');
  take(r.warnings, 'warning');
  d.problems = out;
  if (codeView && S.tdraft === d && codeViewPath === d.tpl.meta.entry) window.InvoiceCode.showProblems(codeView, out);
}

// A message as markup with its first "Line N" a link to that line of the page file.
function lineLinks(message) {
  const text = String(message ?? '');
  const m = /Line (\d+)/.exec(text);
  if (!m) return esc(text);
  return esc(text.slice(0, m.index)) +
    `<button type="button" class="linkish" data-act="tpl-line" data-v="${m[1]}">${esc(m[0])}</button>` + esc(text.slice(m.index + m[0].length));
}

// Shows the page file and puts the cursor at the start of a line (clamped), in view.
function goToLine(n) {
  const d = pvDraft();
  if (!d) return;
  const entry = d.tpl.meta.entry;
  if (d.active !== entry && typeof d.tpl.files[entry] === 'string') {
    stashCode();
    d.active = entry;
    render();
  }
  if (codeView) { window.InvoiceCode.goToLine(codeView, n); return; }
  const el = $('tpl-code');
  if (!el) return;
  const lines = el.value.split('\n');
  const line = Math.max(1, Math.min(lines.length, Math.floor(Number(n)) || 1));
  let at = 0;
  for (let i = 0; i < line - 1; i++) at += lines[i].length + 1;
  el.focus();
  el.setSelectionRange(at, at);
  const lh = parseFloat(getComputedStyle(el).lineHeight) || 20;
  el.scrollTop = Math.max(0, (line - 1) * lh - el.clientHeight / 2);
  codeCursor(el);
}

// Adds images (to assets/) and fonts (to fonts/) under cleaned names; one of the same path is replaced.
async function addTemplateFiles(list) {
  const d = pvDraft();
  if (!d) return;
  const added = [];
  for (const f of list) {
    const name = String(f.name || 'file').replace(/[^A-Za-z0-9_.-]+/g, '-');
    const path = (FONT_EXT.test(name) ? 'fonts/' : 'assets/') + name;
    d.tpl.files[path] = new Uint8Array(await f.arrayBuffer());
    added.push(path);
  }
  if (!added.length || S.tdraft !== d) return;
  restamp(d, true);
  S.tdirty = true;
  render();
  toast(`Added ${added.join(', ')}.`);
}

function removeTemplateFile(path) {
  const d = pvDraft();
  if (!d || !Object.prototype.hasOwnProperty.call(d.tpl.files, path)) return;
  delete d.tpl.files[path];
  restamp(d, true);
  S.tdirty = true;
  render();
}

function codeMsg(text) {
  const el = $('pv-msg');
  if (el) el.textContent = text;
  else toast(text);
}

// Saves the draft as the template; refused while "template.json" does not read or its page is missing.
async function saveTemplateDraft() {
  const d = pvDraft();
  if (!d) return;
  if (d.metaError) { codeMsg('Fix template.json before saving.'); return; }
  const T = tplModule();
  let meta;
  try { meta = T.normMeta(JSON.parse(d.tpl.files['template.json'])); } catch (e) { codeMsg('Fix template.json before saving.'); return; }
  if (typeof d.tpl.files[meta.entry] !== 'string') {
    codeMsg(`template.json names "${meta.entry}" as the page, but there is no such file.`);
    return;
  }
  const tpl = { id: d.tpl.id, builtin: false, meta, files: copyFiles(d.tpl.files), stamp: '' };
  if (!(await storeTemplate(tpl))) return;
  if (S.tdraft === d) S.tdirty = false;
  codeMsg('');
  render();
  toast(`${meta.name} saved.`);
}

// Starts the draft again from the saved template; a template that is gone drops it.
function discardTemplateDraft() {
  const d = S.tdraft;
  if (!d) return;
  const saved = tplById(d.tpl.id);
  if (saved) {
    startTemplateDraft(saved);
    render();
  } else {
    S.tdraft = null;
    S.tdirty = false;
    go('templates');
  }
}

INPUT_ROUTES.set('template-code', (el) => {
  if (el.id !== 'tpl-code') return false;
  templateEdited(el.dataset.path, el.value);
  return true;
});

FILE_FIELDS.set('tpl-files', (files) => addTemplateFiles(files));

for (const [name, run] of [
  ['tpl-tab', (el) => { const d = pvDraft(); if (!d) return; stashCode(); d.active = el.dataset.v; render(); }],
  ['tpl-line', (el) => goToLine(el.dataset.v)],
  ['tpl-file-add', () => { const f = $('tpl-files'); if (f) f.click(); }],
  ['tpl-file-del', (el) => removeTemplateFile(el.dataset.v)],
  ['tpl-save', () => saveTemplateDraft()],
  ['tpl-discard', () => discardTemplateDraft()],
]) ACTS.set(name, run);

KEYS.saveTemplate = () => saveTemplateDraft();
