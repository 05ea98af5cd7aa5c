/* ---------- screens ---------- */

// The banner above the lists while nothing is saved.
function memoryBanner() {
  if (S.loadError) return `<div class="note" role="alert">The data file could not be read, so nothing will be saved until it is fixed. ${esc(S.loadError)}</div>`;
  if (S.memory) return '<div class="note" role="alert">This page is open outside Ledgerwick, so changes will not be saved. Start the app to keep your invoices.</div>';
  return '';
}

function loadingCard() { return '<div class="card loading" aria-busy="true">Loading\u2026</div>'; }

// A list screen: its heading, the banner, then loading, the empty state or the names it holds.
function listScreen(title, rows, emptyText, extra = '') {
  let body;
  if (!S.loaded) body = loadingCard();
  else if (!rows.length) body = `<div class="card empty">${esc(emptyText)}</div>`;
  else body = `<div class="card"><ul class="plain-list">${rows.map(([main, sub]) =>
    `<li><span>${esc(main)}</span>${sub ? `<span class="sub">${esc(sub)}</span>` : ''}</li>`).join('')}</ul></div>`;
  return `<header class="page-head"><h1>${esc(title)}</h1></header>${memoryBanner()}${body}${extra}`;
}

function unavailable(title, text) {
  return `<header class="page-head"><h1>${esc(title)}</h1></header>${memoryBanner()}<div class="card empty">${esc(text)}</div>`;
}

function partyName(p) { return p && typeof p === 'object' ? String(p.name ?? '') : ''; }


function templateScreen(title, kind, emptyText) {
  const list = S.templates.filter((t) => templateKind(t) === kind);
  let body;
  if (!S.loaded) body = loadingCard();
  else if (!list.length) body = `<div class="card empty">${esc(emptyText)}</div>`;
  else body = `<div class="card"><ul class="plain-list tpl-list">${list.map(templateRow).join('')}</ul></div>`;
  const problems = S.templateProblems.length
    ? `<div class="card problems"><h3>Not loaded</h3><ul class="plain-list">${S.templateProblems.map((p) => `<li>${esc(p)}</li>`).join('')}</ul></div>` : '';
  return `<header class="page-head"><h1>${esc(title)}</h1>` +
    '<button type="button" class="btn" data-act="tpl-import">Import zip</button>' +
    '<input type="file" id="tpl-import" accept=".zip,application/zip" hidden></header>' +
    `${memoryBanner()}${body}${problems}`;
}

// One template of the lists with the operations it offers (only the user's own change).
function templateRow(t) {
  const id = esc(t.id);
  const btn = (act, label, cls) => `<button type="button" class="btn small${cls ? ' ' + cls : ''}" data-act="${act}" data-id="${id}">${esc(label)}</button>`;
  const meta = t.meta || {};
  return `<li data-tpl="${id}"><span>${esc(meta.name || t.id)}</span>` +
    `<span class="sub">${t.builtin ? 'Built-in' : esc('Version ' + (meta.version || ''))}</span>` +
    `<span class="row-acts">${t.builtin ? '' : btn('tpl-rename', 'Rename')}${btn('tpl-fork', 'Fork')}` +
    `${btn('tpl-export', 'Export zip')}${t.builtin ? '' : btn('tpl-del', 'Delete', 'danger')}</span></li>`;
}
function templateKind(t) { return t && t.meta && t.meta.kind === 'document' ? 'document' : 'invoice'; }
function viewTemplates() { return templateScreen('Invoice designs', 'invoice', 'No invoice designs are loaded.'); }
function viewDocTypes() { return templateScreen('Document types', 'document', 'No document types are loaded.'); }

function viewLanguages() {
  const E = engine();
  const name = (p) => (E && typeof E.langName === 'function' ? E.langName(p.code) : '') || String(p.name ?? p.code ?? '');
  const rows = [['English', 'Built in'], ...S.languages.map((p) => [name(p), String(p.code ?? '')])];
  return listScreen('Languages', rows, '');
}
function viewStudio() { return unavailable('Template studio', 'The template studio is not available in this version.'); }
function viewLanguage() { return unavailable('Translation', 'The translation page is not available in this version.'); }

const SCREENS = new Map([
  ['invoices', viewInvoices], ['documents', viewDocuments], ['doc', viewDoc], ['clients', viewClients],
  ['persons', viewPersons], ['issuers', viewIssuers], ['issuer', viewIssuer], ['edit', viewEdit],
  ['templates', viewTemplates], ['doctypes', viewDocTypes], ['studio', viewStudio], ['media', viewMedia],
  ['languages', viewLanguages], ['language', viewLanguage], ['people', viewPeople], ['activity', viewActivity],
]);

