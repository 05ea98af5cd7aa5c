/* ----- issuers ----- */

function newIssuerDraft() {
  const d = IE.blankIssuer();
  d.id = null;
  d.template.accent = IE.accentFor(S.issuers.length);
  return d;
}

// Opens an issuer editor (null: a new issuer) on its Details tab.
function openIssuer(id) {
  if (id != null) {
    const stored = issuerOf(id);
    if (!stored) return;
    const tab = tabOf('issuer', stored.id);
    if (tab) { showTab(tab); return; }
    parkTab('issuer');
    S.idraft = IE.normIssuer(clone(stored));
  } else {
    parkTab('issuer');
    S.idraft = newIssuerDraft();
  }
  S.idirty = false;
  S.itab = 'details';
  go('issuer');
}

// The name of the template an issuer's design is drawn with, as the issuers page says it.
function designLine(iss) {
  const id = IE.template(iss).id;
  const have = S.templates.some((t) => t && t.id === id);
  const name = IE.tplName(S.templates, id);
  return have ? `${name} template` : `Template missing, drawn with ${name}`;
}

function viewIssuers() {
  const head = pageHead('Your companies', 'The issuers: who your invoices and documents come from.',
    '<button type="button" class="btn primary" data-act="issuer-new">Add issuer</button>');
  if (!S.loaded) return head + notes() + loadingCard();
  let html = head + notes();
  if (!S.issuers.length) html += noIssuerCard();
  else {
    const today = IE.today();
    html += '<div class="icards">' + sortedIssuers().map((iss) => {
      const n = S.invoices.filter((i) => i && i.issuerId === iss.id).length;
      const accent = IE.template(iss).accent;
      return `<div class="card icard" style="border-top: 4px solid ${esc(accent)}">` +
        `<button type="button" class="thumb ithumb" data-act="issuer-edit" data-id="${esc(iss.id)}" aria-label="${esc(`Edit ${issuerLabel(iss)}`)}"><span class="pv-pages" data-ithumb="${esc(iss.id)}"></span></button>` +
        `<div class="icard-body"><h2><button type="button" class="linkish" data-act="issuer-edit" data-id="${esc(iss.id)}">${esc(issuerLabel(iss))}</button></h2>` +
        `<p class="muted">${esc(designLine(iss))} \u00b7 ${esc(plural(n, ' invoice', ' invoices'))} \u00b7 next No. ${esc(IE.nextNumber(S.invoices, iss, today))}</p>` +
        `<div class="card-acts"><button type="button" class="btn small primary" data-act="issuer-invoice" data-id="${esc(iss.id)}">New invoice</button>` +
        `<button type="button" class="btn small" data-act="issuer-edit" data-id="${esc(iss.id)}">Edit</button>` +
        (multi() ? `<button type="button" class="btn small" data-act="scope" data-id="${esc(iss.id)}">Show invoices</button>` : '') +
        `<button type="button" class="btn small danger" data-act="issuer-del" data-id="${esc(iss.id)}">Delete</button></div></div></div>`;
    }).join('') + '</div>';
  }
  if (S.dataPath) {
    html += `<div class="card data-box"><h3>Data file</h3><p>Everything is kept in ${esc(S.dataPath)}. A dated copy goes into the backups folder beside it on each day you make changes. PDFs are written to the Invoices folder there.</p>` +
      '<button type="button" class="btn small" data-act="open-data">Open folder</button></div>';
  }
  return html;
}

const ITABS = [['details', 'Details'], ['design', 'Invoice design'], ['defaults', 'Numbering & defaults'], ['email', 'Email']];

function logoBox(d) {
  const logo = String(d.logo || '');
  const design = IE.template(d);
  if (IE.mediaId(logo)) return `<img class="logo-img" data-media="${esc(logo)}" alt="Logo">`;
  if (/^data:image\/(png|jpeg|gif|webp|svg\+xml);base64,[A-Za-z0-9+/=]+$/.test(logo)) {
    // An SVG that declares entities is never drawn (it could stall the page).
    if (drawableSrc(logo)) return `<img class="logo-img" src="${esc(logo)}" alt="Logo">`;
    return '<span class="muted">This SVG logo is not drawn: it declares entities of its own.</span>';
  }
  if (design.mark) return IE.markSvg(48, design.accent);
  return '<span class="muted">No logo</span>';
}

function viewIssuer() {
  const d = S.idraft;
  const saved = d.id ? issuerOf(d.id) : null;
  const tab = ITABS.some(([k]) => k === S.itab) ? S.itab : 'details';
  const sec = (k) => `data-itab="${k}"${k === tab ? '' : ' hidden'}`;
  const co = (path, label, opts) => fieldFor('co', d, path, label, opts);
  let html = crumbs([['Your companies', 'issuers']], saved ? issuerLabel(saved) : 'New issuer') +
    `<header class="page-head"><h1>${esc(saved ? issuerLabel(saved) : 'New issuer')}</h1>${dirtyBits('issuer-discard')}` +
    (saved ? `<button type="button" class="btn danger" data-act="issuer-del" data-id="${esc(saved.id)}">Delete</button>` : '') +
    '<button type="button" class="btn primary" data-act="issuer-save">Save issuer</button></header><p class="form-msg" id="iss-msg" role="alert"></p>';
  if (S.memory || !S.local) html += '<div class="note" role="alert">Changes cannot be saved right now, so this issuer will be lost when you close the app.</div>';
  html += `<div class="itabs" role="tablist">${ITABS.map(([k, l]) => `<button type="button" role="tab" class="itab${k === tab ? ' on' : ''}" data-act="itab" data-v="${k}" aria-selected="${k === tab}">${l}</button>`).join('')}</div>`;
  html += '<div class="ed-grid"><div class="card ed-form">';

  // Details
  const inside = d.logo && !IE.mediaId(d.logo);
  html += `<div ${sec('details')}><section class="form-sec"><h3>Sender</h3><div class="logo-row"><div class="logo-box" id="logo-box">${logoBox(d)}</div><div>` +
    `<button type="button" class="btn small" data-act="logo-pick">${d.logo ? 'Change logo\u2026' : 'Choose logo\u2026'}</button>` +
    (d.logo ? `<button type="button" class="btn small" data-act="logo-clear">Remove</button>` : '') +
    (d.logo ? `<p class="fld-hint">${inside ? 'Kept inside the issuer. Choose it again from the media library to reuse it elsewhere.' : 'From the media library. SVG stays sharp in the PDF.'}</p>` : '') +
    `</div></div>${co('name', 'Name', { required: true })}${addressFields('co', d)}<div class="fld-grid">` +
    `${co('phone', 'Phone', { optional: true })}${co('email', 'Email', { type: 'email', optional: true })}${co('website', 'Website', { optional: true })}</div></section>` +
    `<section class="form-sec"><h3>Identifiers <span class="muted sec-hint">printed under the address</span></h3>${idFields('co', d, 'iid-add', 'iid-del')}</section>` +
    langSection('co', d, ['name', 'street', 'postalCode', 'city', 'region', 'country', 'bankName', 'bankAddress', 'tagline', 'thanks'],
      'what new invoices and documents start in, when the client has none') +
    `<section class="form-sec"><h3>Bank account</h3><div class="fld-grid">${co('bank.name', 'Bank')}${co('bank.address', 'Bank address')}${co('bank.iban', 'IBAN')}${co('bank.swift', 'SWIFT')}</div></section></div>`;

  // Invoice design
  const design = IE.template(d);
  const accent = String(atPath(d, 'template.accent') ?? '');
  // Someone who may not change the issuer still sees which design and accent it has: the choices
  // show, switched off.
  const pick = issuerWritable() ? 'data-act="tpl-pick"' : 'disabled';
  html += `<div ${sec('design')}><section class="form-sec"><h3>Invoice design</h3><div class="tpl-choices">` +
    IE.invoiceTpls(S.templates).map((t, i) => `<button type="button" class="tpl-choice" ${pick} data-v="${esc(t.id)}" aria-pressed="${t.id === design.id}">` +
      `<span class="pv-pages tpl-thumb" id="itpl-${i}">${issShown.draft === d ? issShown.thumbs.get(t.id) || '' : ''}</span><span class="tpl-name">${esc((t.meta && t.meta.name) || t.id)}</span></button>`).join('') +
    `</div>${saved ? `<button type="button" class="btn small" data-act="pv-compare" data-issuer="${esc(saved.id)}">Compare templates</button>` : ''}</section><section class="form-sec"><h3>Accent</h3><div class="swatches" id="swatches">${swatches(accent)}</div>` +
    `${co('template.accent', 'Colour', { placeholder: '#2F8DE4' })}` +
    `<label class="check"><input type="checkbox" data-co="template.mark"${design.mark ? ' checked' : ''}> Show the default mark when there is no logo</label></section>` +
    `<section class="form-sec"><h3>Footer</h3>${co('thanks', 'Closing line')}${co('wordmark', 'Wordmark', { hint: 'Classic layout' })}${co('tagline', 'Tagline', { hint: 'Classic layout' })}</section></div>`;

  // Numbering & defaults
  html += `<div ${sec('defaults')}><section class="form-sec"><h3>Invoice defaults</h3><div class="fld-grid">` +
    `<label class="fld"><span class="fld-label">Currency</span><select data-co="currency">${currencyOptions(String(d.currency ?? 'EUR'))}</select></label>` +
    `${co('taxRate', 'Tax %', { inputmode: 'decimal' })}${co('termsDays', 'Due in (days)', { inputmode: 'numeric' })}</div>` +
    `${co('numberFormat', 'Invoice number format')}<p class="fld-hint">{n} is this issuer's running number, {yyyy} or {yy} the year, {mm} the month of the invoice date. Next number: <strong id="iss-next">${esc(issuerNext(d))}</strong></p></section></div>`;

  // Email
  html += `<div ${sec('email')}><section class="form-sec"><h3>Email</h3>${co('emailSubject', 'Subject')}${co('emailBody', 'Message', { rows: 8 })}` +
    '<p class="fld-hint">Used by Send. Placeholders: {number} {total} {due} {date} {client} {issuer}</p></section></div>';
  html += '</div>';

  // Beside the form: the next invoice as this draft would draw it.
  const kept = issShown.draft === d ? issShown.pv : '';
  html += `<aside class="ed-preview"><div id="iss-pv" class="pv-pages">${kept}</div><p id="iss-pv-info" class="muted"></p>` +
    `<p id="iss-pv-cap" class="muted pv-caption">${esc(previewCaption(nextSample(d)))}</p></aside>`;
  return html + '</div>';
}

// What the issuer editor last drew for its draft, shown at once when the editor is redrawn.
let issShown = { draft: null, pv: '', thumbs: new Map() };

// The invoice the issuer editor previews: {issuer, invoice, own} (own: made from its latest).
function nextSample(d) { return IE.nextSample(S.invoices, d, IE.today()); }

// An invoice to show an issuer's design with: its latest, or made-up data.
function sampleFor(s, madeUp) { return IE.sampleFor(S.invoices, s, madeUp, IE.today()); }

function previewCaption(sample) {
  return 'Preview of the next invoice' + (sample.own ? ", with this issuer's latest client and items" : ', with sample data') +
    '. The number follows the format above as you type.';
}

// Draws the issuer editor's preview; with `thumbs` also the design choices' thumbnails
// (while the design tab is shown).
function issuerPreview(thumbs) {
  const d = S.idraft;
  if (!d || S.view !== 'issuer' || !$('iss-pv')) return;
  if (issShown.draft !== d) issShown = { draft: d, pv: '', thumbs: new Map() };
  const sample = nextSample(d);
  const cap = $('iss-pv-cap');
  if (cap) cap.textContent = previewCaption(sample);
  showRender('iss-pv', sample.invoice, sample.issuer, 'Invoice', {
    done: (r) => {
      const el = $('iss-pv');
      if (el && issShown.draft === d) issShown.pv = el.innerHTML;
      const info = $('iss-pv-info');
      if (!info) return;
      const n = Array.isArray(r.pages) ? r.pages.length : 0;
      const warnings = Array.isArray(r.warnings) ? r.warnings : [];
      info.textContent = [n > 1 ? `${n} pages` : '', ...warnings].filter(Boolean).join(' \u00b7 ');
    },
  });
  if (thumbs && S.itab === 'design') designThumbs(d, sample);
}

// The design choices' thumbnails: the editor's preview invoice drawn with each template.
function designThumbs(d, sample) {
  IE.invoiceTpls(S.templates).forEach((t, i) => {
    const name = String((t.meta && t.meta.name) || t.id);
    showRender(`itpl-${i}`, sample.invoice, sample.issuer, name, {
      tpl: t, first: true, delay: 0, background: true,
      done: () => { const el = $(`itpl-${i}`); if (el && issShown.draft === d) issShown.thumbs.set(t.id, el.innerHTML); },
    });
  });
}

// The issuers page: each card's design drawn with its issuer's sample invoice, at once.
function issuerThumbs() {
  for (const el of $('app').querySelectorAll('[data-ithumb]')) {
    const iss = issuerOf(el.dataset.ithumb);
    if (iss) showRender(el, sampleFor(iss, false), iss, issuerLabel(iss), { first: true, delay: 0, background: true });
  }
}

function swatches(accent) {
  const cur = IE.normHex(accent);
  const pick = issuerWritable() ? 'data-act="tpl-accent"' : 'disabled';
  return IE.ACCENTS.map((a) => `<button type="button" class="swatch" style="background:${a}" ${pick} data-v="${a}" aria-pressed="${a === cur}" aria-label="Accent ${a}"></button>`).join('');
}

function issuerNext(d) { return IE.issuerNextNumber(S.invoices, d, IE.today()); }

// Updates the logo box, the next number and the preview after a change (and the design
// thumbnails when asked).
function refreshIssuer(thumbs) {
  const d = S.idraft;
  if (!d || S.view !== 'issuer') return;
  const box = $('logo-box');
  if (box) { box.innerHTML = logoBox(d); if (PLUG.fillImages) PLUG.fillImages(box); }
  const next = $('iss-next');
  if (next) next.textContent = issuerNext(d);
  issuerPreview(thumbs);
}

// The fields whose change shows in the design thumbnails.
const THUMB_FIELDS = /^(template|name|street|city|postalCode|region|country|taxId|regNo|duns|ids|logo)(\.|$)/;

// Whether the signed-in person may change issuers; without the right the editor only shows one.
function issuerWritable() { return may('manageIssuers'); }

// Typing in the issuer editor. Without the right to change the issuer nothing is taken: the field
// shows the issuer's value again and nothing counts as changed.
function issuerInput(el) {
  const d = S.idraft;
  const path = el.dataset.co;
  if (!d || !path) return false;
  if (!issuerWritable()) {
    const v = atPath(d, path);
    if (el.type === 'checkbox') el.checked = !el.checked; else el.value = v == null ? '' : String(v);
    return true;
  }
  setPath(d, path, el.type === 'checkbox' ? el.checked : el.value);
  S.idirty = true;
  if (path === 'template.accent') {
    const sw = $('swatches');
    if (sw) sw.innerHTML = swatches(el.value);
  }
  refreshIssuer(THUMB_FIELDS.test(path));
  queueMicrotask(syncDirty);
  return true;
}

async function saveIssuer() {
  const d = S.idraft;
  if (!d) return;
  const rec = IE.tidyIssuer(d);
  const problem = IE.issuerProblem(rec);
  if (problem) { formMsg('iss-msg', problem); return; }
  if (S.busy) return;
  formMsg('iss-msg', '');
  S.busy = true;
  try {
    const first = S.issuers.length === 0;
    const id = await put('issuers', rec.id, rec);
    if (first) {
      const orphans = S.invoices.filter((i) => i && !i.issuerId);
      if (orphans.length) {
        for (const inv of orphans) inv.issuerId = id;
        await persist();
      }
    }
    const saved = issuerOf(id) || rec;
    if (S.idraft === d) { S.idraft = clone(saved); S.idirty = false; }
    else {
      for (const t of S.tabs) if (t.kind === 'issuer' && t.park && t.park.idraft === d) { t.park.idraft = clone(saved); t.park.idirty = false; }
    }
    savedNote(`${issuerLabel(saved)} saved.`);
    render();
  } catch (e) {
    keepNewId('issuers', d, rec.id);
    saveError(e);
  } finally {
    S.busy = false;
  }
}

async function deleteIssuer(id) {
  const iss = issuerOf(id);
  if (!iss) return;
  const refusal = IE.issuerRefusal(issuerLabel(iss), IE.issuerUse(iss.id, S));
  if (refusal) { toast(refusal); return; }
  const yes = await ask(`Delete ${issuerLabel(iss)}?`, 'Its details and invoice design are removed. Clients are kept.', 'Delete issuer', true);
  if (!yes) return;
  try {
    await del('issuers', iss.id);
  } catch (e) {
    saveError(e);
    return;
  }
  if (S.scope === iss.id) setScope('all');
  // Deleted from its own editor: the editor's tab goes and its neighbour shows, as after Discard.
  const tab = tabOf('issuer', iss.id);
  const shown = tab && !tab.park && S.view === 'issuer';
  if (tab && !shown) dropTab(tab);
  savedNote('Issuer deleted.');
  if (shown) leaveTab('issuer', 'issuers');
  else go('issuers');
}

function discardIssuer() {
  const d = S.idraft;
  if (!d) return;
  S.idirty = false;
  const stored = d.id ? issuerOf(d.id) : null;
  if (stored) { S.idraft = IE.normIssuer(clone(stored)); render(); return; }
  leaveTab('issuer', 'issuers');
}

function issuerIdAdd() {
  const d = S.idraft;
  if (!d || !issuerWritable()) return;
  if (!Array.isArray(d.ids)) d.ids = [];
  d.ids.push({ label: '', value: '' });
  S.idirty = true;
  render();
  const rows = $('app').querySelectorAll('#co-ids [data-co$=".label"]');
  if (rows.length) rows[rows.length - 1].focus();
}

function issuerIdDel(i) {
  const d = S.idraft;
  if (!d || !issuerWritable() || !Array.isArray(d.ids)) return;
  d.ids.splice(Number(i), 1);
  S.idirty = true;
  render();
}

function issuerDesign(key, v) {
  const d = S.idraft;
  if (!d || !issuerWritable()) return;
  if (!d.template || typeof d.template !== 'object') d.template = IE.template(d);
  d.template[key] = v;
  S.idirty = true;
  render();
}

