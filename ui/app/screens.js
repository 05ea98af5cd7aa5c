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

function templateKind(t) { return t && t.meta && t.meta.kind === 'document' ? 'document' : 'invoice'; }


const SCREENS = new Map([
  ['invoices', viewInvoices], ['documents', viewDocuments], ['doc', viewDoc], ['clients', viewClients],
  ['persons', viewPersons], ['issuers', viewIssuers], ['issuer', viewIssuer], ['edit', viewEdit],
  ['templates', viewTemplates], ['doctypes', viewDocTypes], ['studio', viewStudio], ['media', viewMedia],
  ['languages', viewLanguages], ['language', viewLanguage], ['people', viewPeople], ['activity', viewActivity],
]);

