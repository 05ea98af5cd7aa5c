/* ---------- invoices, issuers and clients ---------- */

const IE = engine();

// What the engine's draft rules need to know about the workspace around a draft.
function wsCtx() {
  return {
    issuers: S.issuers, clients: S.clients, invoices: S.invoices, scoped: inScope(S.invoices),
    defaultIssuer: defaultIssuer(), freeNumber: (iss, date, self) => freeNumber(iss, date, self),
    today: IE.today(), installed: IE.packs().map((p) => p.code),
  };
}

function clientOf(id) { const key = String(id ?? ''); return key ? S.clients.find((c) => c && c.id === key) || null : null; }
function invoiceOf(id) { const key = String(id ?? ''); return key ? S.invoices.find((i) => i && i.id === key) || null : null; }
function nowIso() { return new Date().toISOString(); }
function clone(v) { return v == null ? v : JSON.parse(JSON.stringify(v)); }
function plural(n, one, many) { return `${n}${n === 1 ? one : many}`; }
function issuerLabel(iss) { return partyName(iss) || 'Unnamed issuer'; }

// The notes at the top of every list page.
function notes() {
  let html = memoryBanner();
  if (!html && S.loaded && !may('write')) {
    html = '<div class="note info">You can view invoices and download PDFs. Changing anything needs an editor or an admin.</div>';
  }
  return html;
}

// The card shown instead of a list while there is no issuer.
function noIssuerCard() {
  if (may('admin')) {
    return `<div class="card empty"><h2>Add who the invoices are from</h2><p>An issuer is a company or person you bill as, with its own address, bank account, numbering and invoice design. Add as many as you need.</p>` +
      `<button type="button" class="btn primary" data-act="issuer-new">Add issuer</button></div>`;
  }
  return '<div class="card empty"><h2>No issuers yet</h2><p>No issuer has been shared with you. Ask an admin to give you access.</p></div>';
}

function pageHead(title, hint, actions = '') {
  return `<header class="page-head"><div class="head-text"><h1>${esc(title)}</h1>${hint ? `<p class="muted head-hint">${esc(hint)}</p>` : ''}</div>${actions}</header>`;
}

/* ----- form builders shared by the party forms ----- */

const FIELD_ICON = new Map([
  ['name', 'user'], ['contact', 'user-round'], ['position', 'briefcase'], ['idNo', 'id-card'], ['street', 'map-pin'],
  ['postalCode', 'mailbox'], ['city', 'building-2'], ['region', 'map'], ['country', 'globe'], ['taxId', 'receipt'],
  ['regNo', 'landmark'], ['duns', 'hash'], ['email', 'mail'], ['phone', 'phone'], ['website', 'link'],
  ['notes', 'sticky-note'], ['issuerId', 'building-2'], ['bankName', 'landmark'], ['bankAddress', 'map-pin'],
]);
const PATH_ICON = new Map([['bank.name', 'bankName'], ['bank.address', 'bankAddress']]);

// The value at a dotted path, or undefined.
function atPath(o, path) {
  let cur = o;
  for (const k of String(path).split('.')) {
    if (!cur || typeof cur !== 'object' || !Object.prototype.hasOwnProperty.call(cur, k)) return undefined;
    cur = cur[k];
  }
  return cur;
}

// Writes a value at a dotted path, making the objects on the way (own data properties only).
function setPath(o, path, value) {
  const keys = String(path).split('.');
  let cur = o;
  for (let i = 0; i < keys.length - 1; i++) {
    const k = keys[i];
    const next = Object.prototype.hasOwnProperty.call(cur, k) ? cur[k] : undefined;
    if (!next || typeof next !== 'object' || Array.isArray(next) !== /^\d+$/.test(keys[i + 1])) {
      Object.defineProperty(cur, k, { value: /^\d+$/.test(keys[i + 1]) ? [] : {}, writable: true, enumerable: true, configurable: true });
    }
    cur = cur[k];
  }
  Object.defineProperty(cur, keys[keys.length - 1], { value, writable: true, enumerable: true, configurable: true });
}

// A labelled input for a path of a party, bound by the attribute `attr` ("co" or "cf").
function fieldFor(attr, p, bind, label, opts = {}) {
  const v = atPath(p, bind);
  const last = PATH_ICON.get(bind) || String(bind).split('.').pop();
  const icn = FIELD_ICON.has(last) ? ico(FIELD_ICON.get(last), 'fld-ico') : '';
  const ph = opts.placeholder ? ` placeholder="${esc(opts.placeholder)}"` : '';
  const extra = `${opts.required ? ' required' : ''}${opts.inputmode ? ` inputmode="${esc(opts.inputmode)}"` : ''}`;
  const input = opts.rows
    ? `<textarea data-${attr}="${esc(bind)}" rows="${opts.rows}"${ph}${extra}>${esc(v ?? '')}</textarea>`
    : `<input type="${esc(opts.type || 'text')}" data-${attr}="${esc(bind)}" value="${esc(v ?? '')}"${ph}${extra}>`;
  return `<label class="fld${opts.wide ? ' wide' : ''}"><span class="fld-label">${icn}${esc(label)}${opts.optional ? ' <span class="muted">(optional)</span>' : ''}</span>${input}` +
    `${opts.hint ? `<span class="fld-hint">${esc(opts.hint)}</span>` : ''}</label>`;
}

function addressFields(attr, p) {
  return `<div class="fld-grid">${fieldFor(attr, p, 'street', 'Street address', { rows: 2, placeholder: 'Street and number, building, floor', wide: true })}` +
    fieldFor(attr, p, 'postalCode', 'Postal code') + fieldFor(attr, p, 'city', 'City') +
    fieldFor(attr, p, 'region', 'Region / state', { optional: true }) + fieldFor(attr, p, 'country', 'Country') + '</div>';
}

// The identifier rows of a party: their markup alone, so the form can redraw just them.
function idRows(attr, p, delAct) {
  const ids = Array.isArray(p.ids) ? p.ids : [];
  return ids.map((r, i) => `<div class="id-row"><input type="text" data-${attr}="ids.${i}.label" value="${esc(r && r.label)}" placeholder="Name, e.g. EORI" aria-label="Identifier name">` +
    `<input type="text" data-${attr}="ids.${i}.value" value="${esc(r && r.value)}" placeholder="Value" aria-label="Identifier value">` +
    `<button type="button" class="btn small" data-act="${delAct}" data-i="${i}" aria-label="Remove identifier">${ico('x') || '\u00d7'}</button></div>`).join('');
}

function idFields(attr, p, addAct, delAct) {
  return `<div class="fld-grid">${fieldFor(attr, p, 'taxId', 'Tax / VAT ID')}${fieldFor(attr, p, 'regNo', 'Company reg. no.')}${fieldFor(attr, p, 'duns', 'DUNS')}</div>` +
    `<div class="id-rows" id="${attr}-ids">${idRows(attr, p, delAct)}</div>` +
    `<div class="id-add"><button type="button" class="btn small" data-act="${addAct}">${ico('plus')}Add identifier</button>` +
    `<span class="fld-hint">Any other number to print, e.g. EORI, PO number, supplier no.</span></div>`;
}

const I18N_LABEL = new Map([['name', 'Name'], ['contact', 'Contact person'], ['street', 'Street address'], ['postalCode', 'Postal code'],
  ['city', 'City'], ['region', 'Region / state'], ['country', 'Country'], ['bankName', 'Bank'], ['bankAddress', 'Bank address'],
  ['tagline', 'Tagline'], ['thanks', 'Closing line']]);
const I18N_USUAL = new Map([['bankName', 'bank.name'], ['bankAddress', 'bank.address']]);

// The party's languages: start language and the details per installed pack; empty when
// no pack is installed and the party has no language.
function langSection(attr, p, keys, hint) {
  const installed = IE.packs();
  const own = String(p.language ?? '');
  if (!installed.length && !own) return '';
  let opts = `<option value=""${own ? '' : ' selected'}>English</option>`;
  for (const pk of installed) opts += `<option value="${esc(pk.code)}"${pk.code === own ? ' selected' : ''}>${esc(pk.name || pk.code)}</option>`;
  if (own && !installed.some((pk) => pk.code === own)) opts += `<option value="${esc(own)}" selected>${esc(own)} (not added)</option>`;
  let html = `<section class="form-sec"><h3>Languages <span class="muted sec-hint">for invoices and documents in other languages; empty fields use the details above</span></h3>` +
    `<label class="fld"><span class="fld-label">Start language</span><select data-${attr}="language">${opts}</select><span class="fld-hint">${esc(hint)}</span></label>`;
  for (const pk of installed) {
    html += `<h4>In ${esc(pk.name || pk.code)}</h4><div class="fld-grid">`;
    for (const k of keys) {
      const usual = atPath(p, I18N_USUAL.get(k) || k);
      html += fieldFor(attr, p, `i18n.${pk.code}.${k}`, I18N_LABEL.get(k) || k, { placeholder: String(usual ?? ''), rows: k === 'street' ? 2 : 0 });
    }
    html += '</div>';
  }
  return html + '</section>';
}

// The printed client block of the invoice editor.
function partyCard(p) {
  if (!p) return '';
  const lines = [];
  if (p.contact) lines.push(`Attn: ${p.contact}`);
  lines.push(...IE.addressLines(p), ...IE.idLines(p));
  return `<div class="party-card"><strong>${esc(partyName(p))}</strong>${lines.map((l) => `<div>${esc(l)}</div>`).join('')}</div>`;
}

function currencyOptions(cur) {
  const list = IE.CURRENCIES.slice();
  if (cur && !list.includes(cur)) list.push(cur);
  return list.map((c) => `<option${c === cur ? ' selected' : ''}>${esc(c)}</option>`).join('');
}

