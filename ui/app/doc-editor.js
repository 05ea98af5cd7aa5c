/* ----- the document editor ----- */

let docNote = '';         // a message for the editor's message line at its next drawing
let docPv = { draft: null, html: '', result: null }; // the last drawn preview, shown at once when the editor is redrawn
let docRange = null;      // where the caret last was in the text editor

const DOC_TOOLS = [['h2', 'Heading'], ['p', 'Paragraph'], ['bold', 'Bold'], ['italic', 'Italic'],
  ['ol', 'Numbered clauses'], ['ul', 'Bullet list'], ['center', 'Centre'], ['justify', 'Justify']];
const DOC_COMMANDS = new Map([['h2', ['formatBlock', 'h2']], ['p', ['formatBlock', 'p']], ['bold', ['bold']],
  ['italic', ['italic']], ['ol', ['insertOrderedList']], ['ul', ['insertUnorderedList']], ['center', ['justifyCenter']],
  ['justify', ['justifyFull']]]);

// Whether the person signed in may change the document shown.
function docWritable(d) { return may(documentNeed(documentOf(d && d.id))); }

function docWords(d) { return IE.words(docLangOf(d), d.typeId); }

// The body as the editor shows it: tidied to the stored subset, placeholders as chips.
function docBodyHtml(d, meta) {
  const T = tplApi();
  const src = d.body == null || d.body === '' ? meta.body : d.body;
  const words = docWords(d);
  return IE.bodyChips(T.cleanBody(String(src ?? '')), (p) => IE.chipLabel(meta, p, words));
}

// The body read back from the text editor into the draft (nothing when the editor is not shown).
function readDocBody(d) {
  const el = $('doc-body');
  if (!el || !d || S.ddraft !== d) return;
  d.body = tplApi().cleanBody(IE.chipsBack(el.innerHTML));
}

function langOptions(d) {
  const langs = IE.languages();
  const mine = docLangOf(d);
  if (!langs.some((l) => l.code === mine)) langs.push({ code: mine, name: `${mine} (not added)` });
  if (langs.length < 2) return '';
  return `<label class="fld"><span class="fld-label">Language</span><select data-df="language">${langs.map((l) =>
    `<option value="${esc(l.code)}"${l.code === mine ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</select></label>`;
}

// The hint under the language: a language not added, or one without text for the type.
function langHint(d, t) {
  const lang = docLangOf(d);
  if (lang !== 'en' && !IE.pack(lang)) {
    return `<p class="note">${esc(`${lang} is not added on the Languages page: this document prints with English words and dates.`)}</p>`;
  }
  if (lang === IE.typeLang(t) || IE.typeHas(docCtx(true), t, lang)) return '';
  const name = IE.langName(lang);
  const more = typeof PLUG.packHasMore === 'function' && PLUG.packHasMore(lang);
  return `<p class="note info">${esc(`${name} has no text for this type yet, so its labels and choices are in English. `)}` +
    (more ? `The app comes with it: <a href="#languages">${esc(`update ${name} on the Languages page`)}</a>.`
      : 'Translate it on the <a href="#languages">Languages page</a>.') + '</p>';
}

// One person or client field: a select of the records, the frozen one when it was deleted, "+ New".
function partyControl(d, f, v) {
  const client = f.type === 'client';
  const recs = client ? S.clients.filter((c) => c && c.id) : S.persons.filter((p) => p && p.id && p.issuerId === d.issuerId);
  const ref = v && typeof v === 'object' ? String(v.ref ?? '') : '';
  const rec = ref ? (client ? clientOf(ref) : S.persons.find((p) => p && p.id === ref) || null) : null;
  let opts = ref ? '' : `<option value="" selected>Choose ${client ? 'a client' : 'a person'}</option>`;
  if (ref && !rec) {
    const name = partyName(v.snap);
    opts += `<option value="${esc(ref)}" selected>${esc(`${name} (no longer in ${client ? 'Clients' : 'People'})`)}</option>`;
  }
  opts += recs.slice().sort((a, b) => partyName(a).localeCompare(partyName(b))).map((r) => {
    const label = partyName(r) + (!client && r.position ? ` \u00b7 ${r.position}` : '');
    return `<option value="${esc(r.id)}"${r.id === ref ? ' selected' : ''}>${esc(label)}</option>`;
  }).join('');
  opts += `<option value="__new">+ New ${client ? 'client' : 'person'}\u2026</option>`;
  let html = `<select data-dv="${esc(f.id)}" aria-label="${esc(f.label)}">${opts}</select>`;
  if (rec && v.snap) {
    const fresh = client ? IE.clientSnapshot(rec) : IE.personSnapshot(rec);
    if (!IE.sameSnapshot(v.snap, fresh)) {
      html += `<div class="note info">${esc(`This document keeps the details ${partyName(v.snap)} had when it was saved. They have changed since.`)}` +
        ` <button type="button" class="btn small" data-act="doc-refresh" data-v="${esc(f.id)}">Use current details</button></div>`;
    }
  }
  return html;
}

// The control of one field of the type, by its kind.
function fieldControl(d, f) {
  const fields = d.fields && typeof d.fields === 'object' ? d.fields : {};
  const v = Object.prototype.hasOwnProperty.call(fields, f.id) ? fields[f.id] : undefined;
  const val = v == null || typeof v === 'object' ? '' : String(v);
  const bind = `data-dv="${esc(f.id)}"`;
  let control;
  switch (f.type) {
    case 'person': case 'client': control = partyControl(d, f, v); break;
    case 'longtext': control = `<textarea ${bind} rows="3">${esc(val)}</textarea>`; break;
    case 'choice': {
      const opts = Array.isArray(f.options) ? f.options : [];
      const own = val !== '' && !opts.includes(val) ? `<option selected>${esc(val)}</option>` : '';
      control = `<select ${bind}><option value=""${val === '' ? ' selected' : ''}>\u2014</option>${own}` +
        opts.map((o) => `<option${o === val ? ' selected' : ''}>${esc(o)}</option>`).join('') + '</select>';
      break;
    }
    case 'date': control = `<input type="date" ${bind} value="${esc(val)}">`; break;
    case 'amount': case 'number': control = `<input type="text" inputmode="decimal" ${bind} value="${esc(val)}">`; break;
    default: control = `<input type="text" ${bind} value="${esc(val)}">`;
  }
  const label = f.type === 'amount' ? `${f.label} (${d.currency || 'EUR'})` : f.label;
  const wide = f.type === 'longtext' || f.type === 'person' || f.type === 'client';
  return `<label class="fld${wide ? ' wide' : ''}"><span class="fld-label">${esc(label)}${f.required ? ' <span class="need">needed</span>' : ''}</span>` +
    `${control}${f.hint ? `<span class="fld-hint">${esc(f.hint)}</span>` : ''}</label>`;
}

function docItemsSection(d) {
  const items = Array.isArray(d.items) ? d.items : [];
  const sums = IE.calc({ items, taxRate: d.taxRate });
  const m = (v) => esc(IE.money(v, d.currency || 'EUR'));
  // The invoice editor's item lines: the same cells, so the same layout at every width.
  return `<section class="form-sec"><h3>Items</h3><table class="items"><thead><tr><th class="it-desc">Description</th><th class="amt it-qty">Qty</th><th class="amt it-rate">Rate</th><th class="amt it-amt">Amount</th><th class="it-x"><span class="sr">Remove</span></th></tr></thead><tbody>` +
    items.map((it, i) => `<tr><td class="it-desc"><input type="text" data-dk="desc" data-di="${i}" value="${esc(it.desc)}" aria-label="Description"></td>` +
      `<td class="it-qty"><input type="text" class="amt" inputmode="decimal" data-dk="qty" data-di="${i}" value="${esc(it.qty)}" aria-label="Quantity"></td>` +
      `<td class="it-rate"><input type="text" class="amt" inputmode="decimal" data-dk="rate" data-di="${i}" value="${esc(it.rate)}" aria-label="Rate"></td>` +
      `<td class="amt it-amt" data-doc-amount="${i}">${m(sums.items[i].amount)}</td><td class="it-x"><button type="button" class="btn small" data-act="doc-item-del" data-i="${i}" aria-label="Remove item">${ico('x') || '\u00d7'}</button></td></tr>`).join('') +
    `</tbody></table><button type="button" class="btn small" data-act="doc-item-add">${ico('plus')}Add item</button>` +
    `<dl class="totals"><dt>Subtotal</dt><dd id="doc-subtotal">${m(sums.subtotal)}</dd>` +
    `<dt>Tax <input type="text" class="pct" inputmode="decimal" data-df="taxRate" value="${esc(d.taxRate)}" aria-label="Tax %"> %</dt><dd id="doc-tax">${m(sums.tax)}</dd>` +
    `<dt class="grand">Total</dt><dd class="grand" id="doc-total">${m(sums.total)}</dd></dl></section>`;
}

function docTextSection(d, meta, writable) {
  const words = docWords(d);
  const tools = DOC_TOOLS.map(([v, l]) => `<button type="button" class="btn small" data-act="doc-fmt" data-v="${v}">${esc(l)}</button>`).join('');
  const fields = IE.fieldChoices(meta, words).map((c) => `<option value="${esc(c.path)}">${esc(c.label)}</option>`).join('');
  return '<section class="form-sec"><h3>Text</h3>' +
    `<div class="doc-tools" role="toolbar" aria-label="Text">${tools}<select id="doc-field" aria-label="Insert a field"><option value="">+ Field</option>${fields}</select>` +
    '<button type="button" class="btn small" data-act="doc-reset-body">Reset to the type\'s text</button></div>' +
    `<div id="doc-body" class="doc-editor" contenteditable="${writable ? 'true' : 'false'}" role="textbox" aria-multiline="true" aria-label="Text"` +
    `${writable ? '' : ' aria-readonly="true"'}>${docBodyHtml(d, meta)}</div>` +
    '<p class="fld-hint">The grey chips are filled in from the details above when the document is drawn.</p></section>';
}

function viewDoc() {
  const d = S.ddraft;
  const ctx = docCtx(true);
  const t = IE.docTypeOf(ctx, d);
  const label = d.id ? IE.docLabel(ctx, d) : '';
  const typeName = IE.docTypeName(ctx, d);
  let html = crumbs([['Documents', 'documents']], d.id ? label : 'New document') +
    `<header class="page-head"><h1>${d.id ? esc(label) : `${esc(typeName)} <span class="tag">new</span>`}</h1>${dirtyBits('doc-discard')}</header>`;
  if (!t) {
    return html + `<div class="note">${esc(`The type of this document (${d.typeId}) is no longer installed, so it can't be shown. Its data is kept.`)}</div>`;
  }
  if (S.memory || !S.local) html += '<div class="note" role="alert">Changes cannot be saved right now, so this document will be lost when you close the app.</div>';
  const iss = issuerOf(d.issuerId);
  const meta = IE.docMeta(ctx, d);
  const writable = docWritable(d);
  html += '<div class="ed-grid"><div class="ed-form card">';

  if (multi() || !iss) {
    let opts = iss ? '' : '<option value="" selected>Choose an issuer</option>';
    opts += sortedIssuers().map((i) => `<option value="${esc(i.id)}"${i.id === d.issuerId ? ' selected' : ''}>${esc(issuerLabel(i))}</option>`).join('');
    html += `<section class="form-sec"><h3>From</h3><select data-df="issuerId" aria-label="From">${opts}</select></section>`;
  }

  const fmt = iss ? IE.docFormat(ctx, iss, d.typeId, docLangOf(d)) : '';
  html += `<section class="form-sec"><h3>${esc(typeName)}</h3>${langOptions(d)}${langHint(d, t)}<div class="fld-grid">` +
    `<label class="fld wide"><span class="fld-label">Title</span><input type="text" data-df="title" value="${esc(d.title)}"></label>`;
  if (fmt || d.number) html += `<label class="fld"><span class="fld-label">Number</span><input type="text" data-df="number" value="${esc(d.number)}"></label>`;
  html += `<label class="fld"><span class="fld-label">Date</span><input type="date" data-df="date" value="${esc(d.date)}"></label>` +
    `<label class="fld"><span class="fld-label">Place</span><input type="text" data-df="place" value="${esc(d.place)}"></label>` +
    `<label class="fld"><span class="fld-label">Status</span><select data-df="status">${[['draft', 'Draft'], ['final', 'Final']].map(([v, l]) =>
      `<option value="${v}"${(d.status === 'final' ? 'final' : 'draft') === v ? ' selected' : ''}>${l}</option>`).join('')}</select></label></div>`;
  if (iss) {
    html += `<p class="fld-hint doc-numbering">${esc(`${fmt ? `Numbered as ${fmt}` : 'Not numbered'} for ${issuerLabel(iss)}. `)}` +
      '<button type="button" class="linkish link" data-act="doc-numfmt">Change</button></p>';
  }
  html += '</section>';

  html += `<section class="form-sec"><h3>Details</h3><div class="fld-grid">${meta.fields.map((f) => fieldControl(d, f)).join('')}</div></section>`;
  if (meta.items) html += docItemsSection(d);
  html += docTextSection(d, meta, writable);
  if (typeof PLUG.marksSection === 'function') html += PLUG.marksSection(d);

  html += `<p class="form-msg" id="doc-msg" role="alert">${esc(docNote)}</p><div class="form-actions">` +
    `<button type="button" class="btn primary" data-act="doc-save">${d.id ? 'Save changes' : 'Save document'}</button>`;
  docNote = '';
  if (pdfReady()) html += '<button type="button" class="btn" data-act="doc-pdf-draft">Download PDF</button>';
  if (d.id) html += '<button type="button" class="btn" data-act="doc-dup">Duplicate</button><button type="button" class="btn danger" data-act="doc-del">Delete</button>';
  html += '</div></div>';

  const line = 'Type: ' + typeName + (multi() && iss ? ' for ' + issuerLabel(iss) : '');
  let tools = '';
  if (iss && may('manageIssuers') && typeof PLUG.customiseDoc === 'function') {
    tools += `<button type="button" class="btn small" data-act="doc-customise" title="${esc(`The font, signature, stamp and logo of this type for ${issuerLabel(iss)}`)}">Customise</button>`;
  }
  if (tplBlocks(t) && ACTS.has('doc-build') && may(needOf('doc-build'))) {
    const why = 'Its layout, fields and standard text' + (t.builtin ? ': a copy of your own opens in the builder, and this document then uses it' : '');
    tools += `<button type="button" class="btn small" data-act="doc-build" title="${esc(why)}">Edit in builder</button>`;
  }
  const kept = docPv.draft !== d ? '' : docPv.result && typeof PLUG.docPages === 'function' ? PLUG.docPages(docPv.result, 'Document', d) : docPv.html;
  html += `<aside class="ed-preview"><p class="pv-line muted">${esc(line)} ${tools}</p>` +
    `<div id="doc-pv" class="pv-pages">${kept}</div><p id="doc-pv-info" class="muted"></p>` +
    '<p class="muted pv-caption">Live preview. The PDF is drawn from exactly these pages.</p></aside></div>';
  return html;
}

// Draws the editor's preview again after the editors' delay.
function docPreview() {
  const d = S.ddraft;
  if (!d || S.view !== 'doc' || !$('doc-pv')) return;
  const t = docTypeOf(d);
  if (!t) return;
  const rec = IE.docForRender(d);
  showRender('doc-pv', rec, docIssuer(rec, t), 'Document', {
    tpl: t,
    html: typeof PLUG.docPages === 'function' ? (r) => PLUG.docPages(r, 'Document', d) : undefined,
    done: (r) => {
      const el = $('doc-pv');
      if (el && S.ddraft === d) docPv = { draft: d, html: el.innerHTML, result: r };
      if (el && PLUG.fillImages) PLUG.fillImages(el);
      const info = $('doc-pv-info');
      if (!info) return;
      const n = Array.isArray(r.pages) ? r.pages.length : 0;
      const warnings = Array.isArray(r.warnings) ? r.warnings : [];
      info.textContent = [n > 1 ? `${n} pages` : '', ...warnings].filter(Boolean).join(' \u00b7 ');
    },
  });
}

// The amounts of the items and the preview, after typing.
function refreshDoc() {
  const d = S.ddraft;
  if (!d || S.view !== 'doc') return;
  if (Array.isArray(d.items)) {
    const cur = d.currency || 'EUR';
    const sums = IE.calc({ items: d.items, taxRate: d.taxRate });
    sums.items.forEach((it, i) => {
      const cell = $('app').querySelector(`[data-doc-amount="${i}"]`);
      if (cell) cell.textContent = IE.money(it.amount, cur);
    });
    const set = (id, v) => { const el = $(id); if (el) el.textContent = IE.money(v, cur); };
    set('doc-subtotal', sums.subtotal);
    set('doc-tax', sums.tax);
    set('doc-total', sums.total);
  }
  docPreview();
}

function setDocField(d, id, v) {
  if (!d.fields || typeof d.fields !== 'object') d.fields = {};
  Object.defineProperty(d.fields, id, { value: v, writable: true, enumerable: true, configurable: true });
}

// A person or client field's choice: a record, the form for a new one, or nothing.
function docPartyInput(d, el, f) {
  const v = el.value;
  if (v === '__new') {
    const cur = d.fields && d.fields[f.id];
    el.value = cur && typeof cur === 'object' ? String(cur.ref ?? '') : '';
    const made = f.type === 'client' ? clientDialog(null) : personEditDialog(null, d.issuerId);
    made.then((id) => {
      if (!id || S.ddraft !== d) return;
      IE.setParty(docCtx(true), d, f, id);
      markDocDirty();
      render();
    });
    return;
  }
  IE.setParty(docCtx(true), d, f, v);
  markDocDirty();
  render();
}

// Typing in the document editor.
function docInput(el) {
  const d = S.ddraft;
  if (!d) return false;
  if (el.id === 'doc-body') {
    readDocBody(d);
    markDocDirty();
    docPreview();
    return true;
  }
  if (el.id === 'doc-field') {
    const path = el.value;
    el.value = '';
    if (path) insertChip(path);
    return true;
  }
  if (el.dataset.dk && el.dataset.di != null) {
    const it = Array.isArray(d.items) ? d.items[Number(el.dataset.di)] : null;
    if (!it) return true;
    it[el.dataset.dk] = el.value;
    markDocDirty();
    refreshDoc();
    return true;
  }
  if (el.dataset.dv) {
    const f = docMeta(d).fields.find((x) => x.id === el.dataset.dv);
    if (!f) return true;
    if (f.type === 'person' || f.type === 'client') { docPartyInput(d, el, f); return true; }
    setDocField(d, f.id, el.value);
    markDocDirty();
    refreshDoc();
    return true;
  }
  const k = el.dataset.df;
  if (!k) return false;
  const v = el.value;
  readDocBody(d);
  switch (k) {
    case 'issuerId': IE.setDocIssuer(docCtx(), d, v); markDocDirty(); render(); return true;
    case 'language': docNote = IE.switchDocLang(docCtx(), d, v); markDocDirty(); render(); return true;
    case 'number': d.number = v; d.numberTouched = true; break;
    case 'date': {
      IE.setDocDate(docCtx(), d, v);
      const num = $('app').querySelector('[data-df="number"]');
      if (num) num.value = d.number;
      break;
    }
    case 'title': case 'place': case 'status': case 'taxRate': d[k] = v; break;
    default: return false;
  }
  markDocDirty();
  refreshDoc();
  return true;
}

/* ----- the text editor: formatting, chips, reset ----- */

function inDocBody(node) {
  const el = $('doc-body');
  return !!(el && node && (node === el || el.contains(node)));
}

document.addEventListener('selectionchange', () => {
  const sel = window.getSelection();
  if (sel && sel.rangeCount && inDocBody(sel.getRangeAt(0).startContainer)) docRange = sel.getRangeAt(0).cloneRange();
});

// Toolbar buttons keep the text editor's selection: they never take the focus by the mouse.
document.addEventListener('mousedown', (e) => {
  const b = e.target instanceof Element ? e.target.closest('.doc-tools button') : null;
  if (b) e.preventDefault();
});

document.addEventListener('focusin', (e) => {
  if (e.target instanceof Element && e.target.id === 'doc-body') {
    try { document.execCommand('defaultParagraphSeparator', false, 'p'); } catch (err) { /* older engines */ }
  }
});

// The body changed in the editor: stored, marked changed, the preview follows.
function docBodyChanged() {
  const d = S.ddraft;
  if (!d) return;
  readDocBody(d);
  markDocDirty();
  docPreview();
}

function docEditable() {
  const el = $('doc-body');
  return el && el.isContentEditable && S.ddraft && docWritable(S.ddraft) ? el : null;
}

// Applies a toolbar command to the selection in the text editor.
function docFormatCmd(v) {
  const el = docEditable();
  const cmd = DOC_COMMANDS.get(v);
  if (!el || !cmd) return;
  const sel = window.getSelection();
  if (!(sel && sel.rangeCount && inDocBody(sel.getRangeAt(0).startContainer))) {
    el.focus();
    if (docRange && sel) { sel.removeAllRanges(); sel.addRange(docRange); }
  }
  document.execCommand(cmd[0], false, cmd[1] || null);
  docBodyChanged();
}

// Inserts a placeholder's chip and a space at the caret (else at the end), the caret after them.
function insertChip(path) {
  const el = docEditable();
  const d = S.ddraft;
  if (!el || !d) return;
  const holder = document.createElement('div');
  holder.innerHTML = IE.bodyChips(`{{${path}}}`, (p) => IE.chipLabel(docMeta(d), p, docWords(d)));
  const chip = holder.firstChild;
  if (!chip) return;
  docRange = placeChip(el, chip, docRange && inDocBody(docRange.startContainer) ? docRange : null) || docRange;
  docBodyChanged();
}

// Puts a chip and a space into an editable text at a range (else at the end of its text) and the
// caret after them; answers the caret's range. The block builder's text editor shares it.
function placeChip(el, chip, at) {
  let range = at ? at.cloneRange() : null;
  if (!range) {
    range = document.createRange();
    const last = el.lastElementChild && /^(P|H2|H3|DIV)$/.test(el.lastElementChild.tagName) ? el.lastElementChild : el;
    range.selectNodeContents(last);
    range.collapse(false);
  }
  range.deleteContents();
  range.insertNode(chip);
  range.setStartAfter(chip);
  range.collapse(true);
  el.focus();
  const sel = window.getSelection();
  if (sel) { sel.removeAllRanges(); sel.addRange(range); }
  // The editing engine writes the space, so it stays visible at the end of a line and turns
  // into a plain one when more is typed after it.
  let typed = false;
  try { typed = document.execCommand('insertText', false, ' '); } catch (e) { typed = false; }
  if (!typed) {
    const space = document.createTextNode(' ');
    range.insertNode(space);
    range.setStartAfter(space);
    range.collapse(true);
    if (sel) { sel.removeAllRanges(); sel.addRange(range); }
  }
  return sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
}

async function resetDocBody() {
  const d = S.ddraft;
  if (!d || !docEditable()) return;
  const yes = await ask('Use the type\'s text again?', 'The changes to this document\'s text are discarded; the details you filled in stay.', 'Reset the text');
  if (!yes || S.ddraft !== d) return;
  d.body = String(docMeta(d).body ?? '');
  markDocDirty();
  render();
}

function refreshDocParty(fieldId) {
  const d = S.ddraft;
  const f = d && docMeta(d).fields.find((x) => x.id === fieldId);
  const v = f && d.fields ? d.fields[f.id] : null;
  if (!v || typeof v !== 'object') return;
  readDocBody(d);
  IE.setParty(docCtx(true), d, f, v.ref);
  markDocDirty();
  render();
}

function addDocItem() {
  const d = S.ddraft;
  if (!d) return;
  readDocBody(d);
  if (!Array.isArray(d.items)) d.items = [];
  d.items.push({ desc: '', qty: 1, rate: 0 });
  markDocDirty();
  render();
  const cells = $('app').querySelectorAll('[data-dk="desc"]');
  if (cells.length) cells[cells.length - 1].focus();
}

function removeDocItem(i) {
  const d = S.ddraft;
  if (!d || !Array.isArray(d.items)) return;
  readDocBody(d);
  d.items.splice(Number(i), 1);
  markDocDirty();
  render();
}

for (const [name, run] of [
  ['doc-fmt', (el) => docFormatCmd(el.dataset.v)],
  ['doc-reset-body', () => resetDocBody()],
  ['doc-refresh', (el) => refreshDocParty(el.dataset.v)],
  ['doc-item-add', () => addDocItem()],
  ['doc-item-del', (el) => removeDocItem(el.dataset.i)],
  ['doc-customise', () => { if (typeof PLUG.customiseDoc === 'function' && S.ddraft) PLUG.customiseDoc(S.ddraft); }],
]) ACTS.set(name, run);

INPUT_ROUTES.set('document', (el) => S.view === 'doc' && !el.closest('dialog') && docInput(el));
