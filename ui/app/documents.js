/* ----- documents: the Documents page, the type chooser, saving, PDFs and numbering ----- */

const DOC_FILTERS = [['all', 'All'], ['draft', 'Drafts'], ['final', 'Final']];

function tplApi() { return typeof InvoiceTemplates === 'object' && InvoiceTemplates ? InvoiceTemplates : null; }

// The drafts of every document tab, the shown one included.
function docDrafts() {
  syncTabs();
  return S.tabs.filter((t) => t.kind === 'doc').map(tabDraft).filter(Boolean);
}

// What the engine's document rules need to know about the workspace. `lean` leaves out the open
// drafts (only numbering needs them).
function docCtx(lean) {
  const T = tplApi();
  return {
    issuers: S.issuers, clients: S.clients, persons: S.persons, documents: S.documents,
    drafts: lean ? [] : docDrafts(),
    types: S.templates.filter((t) => templateKind(t) === 'document'),
    typeIn: (t, lang) => T.docMetaIn(t.meta.document, t.id, lang),
    cleanBody: (html) => T.cleanBody(html),
    installed: IE.packs().map((p) => p.code), today: IE.today(), scope: S.scope,
  };
}

function docTypes() { return IE.docTypes(docCtx(true)); }
function docTypeOf(d) { return IE.docTypeOf(docCtx(true), d); }
function docMeta(d) { return IE.docMeta(docCtx(true), d); }
function docTypeName(d) { return IE.docTypeName(docCtx(true), d); }
function docLabel(d) { return IE.docLabel(docCtx(true), d); }
function docParties(d) { return IE.docParties(docCtx(true), d); }
function docLangOf(d) { return IE.docLangOf(docCtx(true), d); }
function docFormat(iss, typeId, lang) { return IE.docFormat(docCtx(true), iss, typeId, lang); }
function freeDocNumber(iss, typeId, date, self) { return IE.docFreeNumber(docCtx(), iss, typeId, date, self); }
function documentOf(id) { return savedRecord('documents', String(id ?? '')); }

// The language new documents start in: the remembered one while its pack is installed.
function prefLang() {
  const v = lsGet('ledgerwick.doclang');
  return v && IE.pack(v) ? v : 'en';
}
function setDocLang(v) { lsSet('ledgerwick.doclang', typeof v === 'string' && IE.LANG_RE.test(v) ? v : 'en'); }

/* ----- the Documents page ----- */

// Whom a document is about, for the list: the persons and clients it names. A type without a
// person or client field names its party in its first field as text (a receipt's payer, a
// letter's addressee): the first line of that.
function docAbout(ctx, d) {
  const names = IE.docParties(ctx, d);
  if (names.length) return names.join(', ');
  const fields = IE.docMeta(ctx, d).fields || [];
  if (!fields.length || fields.some((f) => f.type === 'client' || f.type === 'person')) return '';
  if (fields[0].type !== 'text' && fields[0].type !== 'longtext') return '';
  const v = d.fields && typeof d.fields === 'object' ? d.fields[fields[0].id] : '';
  return typeof v === 'string' ? v.split('\n').map((l) => l.trim()).find(Boolean) || '' : '';
}

function viewDocuments() {
  const head = pageHead('Documents', '', '<button type="button" class="btn primary" data-act="doc-new">New document</button>');
  if (!S.loaded) return head + notes() + loadingCard();
  const list = inScope(S.documents);
  if (!list.length) {
    return head + notes() + '<div class="card empty"><h2>No documents yet</h2><p>Confirmations, letters, agreements, quotes and more, on your letterhead, with your signature and stamp. Each type brings its standard text with the details to fill in.</p>' +
      '<button type="button" class="btn primary" data-act="doc-new">New document</button></div>';
  }
  const ctx = docCtx(true);
  const filter = DOC_FILTERS.some(([v]) => v === S.dfilter) ? S.dfilter : 'all';
  const issuerName = (d) => partyName(issuerOf(d.issuerId) || d.issuer);
  const { rows, counts } = IE.docRows(ctx, list, { filter, q: S.dq || '', issuerName });
  const chips = `<div class="chips" role="group" aria-label="Status">${DOC_FILTERS.map(([v, l]) =>
    `<button type="button" class="chip${filter === v ? ' on' : ''}" data-act="doc-filter" data-v="${v}" aria-pressed="${filter === v}">${l} <span class="chip-n">${counts[v]}</span></button>`).join('')}</div>`;
  const bar = `<div class="list-bar">${chips}<input type="search" id="doc-search" class="search" autocomplete="off" placeholder="Search documents" aria-label="Search documents" value="${esc(S.dq || '')}"></div>`;
  if (!rows.length) {
    return head + notes() + bar + '<div class="card empty"><h2>No documents match</h2>' +
      '<button type="button" class="btn" data-act="doc-clear">Show all documents</button></div>';
  }
  const showIssuer = multi();
  const pdf = pdfReady();
  const draw = (d) => {
    const meta = IE.docMeta(ctx, d);
    const typeName = IE.docTypeName(ctx, d);
    const title = String(d.title || meta.title || typeName);
    // The number stays on one line, whole.
    const sub = [esc(typeName), d.number ? `<span class="nowrap">${esc(`No. ${d.number}`)}</span>` : ''].filter(Boolean).join(' \u00b7 ');
    const about = docAbout(ctx, d) || '\u2014';
    const fin = d.status === 'final';
    return `<tr class="row" data-act="doc-open" data-id="${esc(d.id)}" tabindex="0"><td><strong>${esc(title)}</strong><div class="muted">${sub}</div></td>` +
      `<td>${esc(about)}</td><td><span class="date">${esc(IE.fmtDateIn(d.date, IE.docLangOf(ctx, d)))}</span>${d.place ? `<div class="muted">${esc(d.place)}</div>` : ''}</td>` +
      `${showIssuer ? `<td>${esc(issuerName(d))}</td>` : ''}<td><span class="status st-${fin ? 'paid' : 'draft'}">${fin ? 'Final' : 'Draft'}</span></td>` +
      `<td class="row-acts">${pdf ? `<button type="button" class="btn small" data-act="doc-pdf" data-id="${esc(d.id)}">PDF</button>` : ''}</td></tr>`;
  };
  const body = windowedBody('documents', rows, draw, (d) => d.id, showIssuer ? 6 : 5);
  return head + notes() + bar + '<div class="card table-card"><table class="list"><thead><tr><th>Document</th><th>About</th><th>Date</th>' +
    `${showIssuer ? '<th>Issuer</th>' : ''}<th>Status</th><th><span class="sr">Actions</span></th></tr></thead>${body}</table></div>`;
}

/* ----- choosing a type and its language ----- */

let chooserRun = 0;

// The chooser's list for a language and search.
function chooserList(lang, q) {
  const { have, lack } = IE.typeChoices(docCtx(true), lang, q);
  const langName = IE.langName(lang);
  const row = (r, dim) => `<li><button type="button" class="dt-pick${dim ? ' dim' : ''}" data-pick="${esc(r.t.id)}"` +
    `${dim ? ` title="${esc(`No ${langName} text yet: its text would be in English`)}"` : ''}>` +
    `<strong>${esc(r.name)}</strong>${r.t.builtin ? '' : ' <span class="tag">yours</span>'}` +
    `${r.description ? `<span class="muted">${esc(r.description)}</span>` : ''}</button></li>`;
  let html = '';
  if (!have.length && !lack.length) {
    const s = String(q || '').trim();
    return `<p class="muted">No type${s ? ` matches \u201c${esc(s)}\u201d` : ''}.</p>`;
  }
  const all = docTypes();
  const missing = all.filter((t) => !IE.typeHas(docCtx(true), t, lang)).length;
  if (missing && lang !== 'en') {
    const one = missing === 1;
    let text = `${missing}${one ? ' type has' : ' types have'} no ${langName} text yet, so ${one ? 'it is' : 'they are'} in English. `;
    const more = typeof PLUG.packHasMore === 'function' && PLUG.packHasMore(lang) && may('manageTemplates');
    html += `<p class="note info dt-lack">${esc(text)}${more ? `The app comes with more ${esc(langName)}: <button type="button" class="btn small" data-dt-update>Update</button>`
      : 'Translate them on the Languages page.'}</p>`;
  }
  html += `<ul class="plain-list dt-list">${have.map((r) => row(r, false)).join('')}</ul>`;
  if (lack.length) html += `<h3 class="dt-sub">Not in ${esc(langName)} yet</h3><ul class="plain-list dt-list">${lack.map((r) => row(r, true)).join('')}</ul>`;
  return html;
}

// The type and language dialog; resolves {id, lang} or null.
function chooseDocType() {
  if (!docTypes().length) {
    toast('There are no document types yet: add one on the Templates page.');
    return Promise.resolve(null);
  }
  const run = ++chooserRun;
  const langs = IE.languages();
  let lang = prefLang();
  const select = langs.length > 1
    ? `<label class="fld"><span class="fld-label">The document's language</span><select id="dt-lang">${langs.map((l) =>
      `<option value="${esc(l.code)}"${l.code === lang ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</select></label>` : '';
  openDialog('<form method="dialog" class="dlg-form dt-form"><h2>New document</h2>' +
    '<p>Choose the type. Its standard text comes with it, with the details to fill in; you can change the text of each document.</p>' +
    `<div class="dt-bar"><input type="search" id="dt-search" class="search" placeholder="Search types" aria-label="Search types">${select}</div>` +
    `<div id="dt-list">${chooserList(lang, '')}</div>` +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button></div></form>', 'wide');
  const dlg = $('dlg');
  const search = $('dt-search');
  const redraw = () => { const box = $('dt-list'); if (box) box.innerHTML = chooserList(lang, search ? search.value : ''); };
  if (search) { search.addEventListener('input', redraw); search.focus(); }
  const pick = $('dt-lang');
  if (pick) pick.addEventListener('change', () => { setDocLang(pick.value); lang = prefLang(); redraw(); });
  return new Promise((resolve) => {
    let chosen = null;
    const box = $('dt-list');
    box.addEventListener('click', async (e) => {
      const el = e.target instanceof Element ? e.target : null;
      const b = el && el.closest('[data-pick]');
      if (b) { chosen = { id: b.dataset.pick, lang: prefLang() }; closeDialog('pick'); return; }
      if (el && el.closest('[data-dt-update]') && typeof PLUG.updatePack === 'function') {
        await PLUG.updatePack(lang);
        redraw();
      }
    });
    const onClose = () => {
      dlg.removeEventListener('close', onClose);
      resolve(run === chooserRun ? chosen : null);
    };
    dlg.addEventListener('close', onClose);
  });
}

/* ----- opening, saving, deleting and duplicating ----- */

// A new document in a new tab: of the given type, else of the one the user chooses.
async function startDoc(typeId, preset, lang) {
  if (!S.issuers.length) {
    toast(may('admin') ? 'First add an issuer: documents are made on its letterhead.'
      : 'No issuer has been shared with you yet. Ask an admin to give you access.');
    return;
  }
  let id = typeId;
  let code = lang;
  if (!id) {
    const c = await chooseDocType();
    if (!c) return;
    id = c.id;
    code = c.lang;
  }
  docNote = '';
  openTab('doc', IE.newDocDraft(docCtx(), id, preset, code || prefLang()), false);
}

// Shows a saved document: in its tab when one is open, else in a new tab.
function openDoc(id) {
  const doc = documentOf(id);
  if (!doc) return;
  const tab = tabOf('doc', doc.id);
  if (tab) { showTab(tab); return; }
  docNote = '';
  openTab('doc', IE.docDraftFrom(doc), false);
}

function markDocDirty() { S.ddirty = true; queueMicrotask(syncDirty); }

// Puts a saved draft's fresh copy where the old one is: live, or parked in its tab.
function replaceDocDraft(old, fresh) {
  if (S.ddraft === old) { S.ddraft = fresh; S.ddirty = false; return; }
  for (const t of S.tabs) {
    if (t.kind === 'doc' && t.park && t.park.ddraft === old) { t.park.ddraft = fresh; t.park.ddirty = false; }
  }
}

// Checks and saves the document shown.
async function saveDoc() {
  const d = S.ddraft;
  if (!d) return;
  const need = documentNeed(documentOf(d.id));
  if (!may(need)) { toast(whyNot(need)); return; }
  readDocBody(d);
  const ctx = docCtx();
  const problem = IE.docProblem(ctx, d);
  if (problem) { formMsg('doc-msg', problem); return; }
  if (S.busy) return;
  formMsg('doc-msg', '');
  S.busy = true;
  try {
    const rec = IE.docRecord(ctx, d, documentOf(d.id), nowIso());
    const id = await put('documents', rec.id, rec);
    const saved = documentOf(id) || rec;
    replaceDocDraft(d, IE.docDraftFrom(saved));
    savedNote(`${docLabel(saved)} saved.`);
    render();
  } catch (e) {
    saveError(e);
  } finally {
    S.busy = false;
  }
}

async function deleteDoc(id) {
  const doc = documentOf(id);
  if (!doc) return;
  const yes = await ask(`Delete ${docLabel(doc)}?`, 'The document is removed. A PDF already saved in the Documents folder stays.', 'Delete document', true);
  if (!yes) return;
  try {
    await del('documents', doc.id);
  } catch (e) {
    saveError(e);
    return;
  }
  const tab = tabOf('doc', doc.id);
  if (tab) dropTab(tab);
  savedNote('Document deleted.');
  go('documents');
}

// A copy of the document as drawn, in a new tab, not saved yet.
function duplicateDoc() {
  const d = S.ddraft;
  if (!d || !d.id) return;
  readDocBody(d);
  const copy = IE.docCopy(docCtx(), d);
  docNote = '';
  openTab('doc', copy, true);
  toast('A copy, not saved yet.');
}

function discardDoc() {
  const d = S.ddraft;
  if (!d) return;
  S.ddirty = false;
  const stored = documentOf(d.id);
  docNote = '';
  if (stored) { S.ddraft = IE.docDraftFrom(stored); render(); return; }
  leaveTab('doc', 'documents');
}

// New documents whose number was not typed take the next free numbers again, in tab order.
function renumberDocs() {
  const open = docDrafts().filter((d) => !d.id && !d.numberTouched);
  if (!open.length) return;
  for (const d of open) d.number = '';
  const ctx = docCtx();
  for (const d of open) IE.renumberDoc(ctx, d);
}

/* ----- PDFs ----- */

// The issuer a document is drawn with: its effective issuer, in its type's design.
function docIssuer(d, t) {
  const base = IE.effectiveIssuer(d, issuerFor(d));
  return { ...base, template: { ...IE.template(base), id: t.id } };
}

// Saves a document's PDF into "Documents" and reveals it; resolves to whether it was saved.
async function downloadDoc(d, quiet) {
  if (!pdfReady()) {
    toast('PDF download is not available in this view.');
    return false;
  }
  const t = docTypeOf(d);
  if (!t) {
    toast('The type of this document is no longer installed.');
    return false;
  }
  try {
    const ctx = docCtx(true);
    const iss = docIssuer(d, t);
    const rec = IE.docForRender(d);
    let result = await renderInvoice(rec, iss, t);
    if (result.errors && result.errors.length) throw new Error('the document type has errors: ' + result.errors[0]);
    if (typeof PLUG.withMarks === 'function') result = await PLUG.withMarks(result, rec);
    const fonts = await fontsReady;
    const label = IE.docLabel(ctx, rec);
    const out = await InvoiceRender.toPdf(PDFLib, result, { fonts, title: label, author: String(iss.name ?? '') });
    await S.dl.save({ filename: IE.docPdfName(ctx, rec), data: out.bytes, folder: 'Documents' });
    logEvent('document.pdf', label, { issuer: String(iss.name ?? '') });
    if (out.lost) toast('PDF saved. Some characters are not supported by the font and were replaced with ?.');
    else if (!quiet) toast('PDF saved in the Documents folder.');
    return true;
  } catch (e) {
    toast('Could not create the PDF: ' + errText(e));
    return false;
  }
}

/* ----- the issuer's number format of a type ----- */

function docNumberDialog() {
  const d = S.ddraft;
  const iss = d && issuerOf(d.issuerId);
  const t = d && docTypeOf(d);
  if (!iss || !t) return;
  const typeId = t.id;
  const lang = docLangOf(d);
  const typeFmt = String(IE.typeIn(docCtx(true), t, lang).numberFormat || '');
  const mine = iss.docNumbers && typeof iss.docNumbers === 'object' && Object.prototype.hasOwnProperty.call(iss.docNumbers, typeId);
  const current = docFormat(iss, typeId, lang);
  const name = issuerLabel(iss);
  const code = (s) => `<code>${esc(s)}</code>`;
  openDialog(`<form method="dialog" class="dlg-form dn-form"><h2>${esc('Numbers of ' + docTypeName(d))}</h2>` +
    `<p class="dn-help">${esc(`For ${name}. Like invoice numbers: `)}${code('{n}')} counts up, ${code('{yyyy}')}, ${code('{yy}')} and ${code('{mm}')}` +
    ' are the year and month of the document\'s date; with the year in it, the count starts again each year. Empty: these documents have no number.</p>' +
    `<label class="fld"><span class="fld-label">Number format</span><input type="text" id="dn-fmt" maxlength="60" value="${esc(current)}" placeholder="e.g. P-{n}/{yyyy}"></label>` +
    '<p class="muted" id="dn-next"></p><div class="dlg-actions">' +
    `<button type="button" class="btn" id="dn-type"${mine ? '' : ' disabled'}>${esc('Use the type\'s' + (typeFmt ? ` (${typeFmt})` : ''))}</button>` +
    '<button type="button" class="btn" data-act="dlg-cancel">Cancel</button><button type="button" class="btn primary" id="dn-save">Save</button></div></form>');
  const field = $('dn-fmt');
  const next = () => {
    const fmt = field.value.trim().slice(0, 60);
    $('dn-next').textContent = fmt ? 'The next one: ' + IE.nextDocNumber(S.documents, iss, typeId, fmt, d.date || IE.today()) : 'No numbers.';
  };
  field.addEventListener('input', next);
  next();
  const store = async (fmt) => {
    const nums = {};
    const old = iss.docNumbers && typeof iss.docNumbers === 'object' ? iss.docNumbers : {};
    for (const k of Object.keys(old)) if (k !== typeId) Object.defineProperty(nums, k, { value: old[k], writable: true, enumerable: true, configurable: true });
    if (fmt !== null) Object.defineProperty(nums, typeId, { value: fmt, writable: true, enumerable: true, configurable: true });
    const rec = { ...iss, docNumbers: nums };
    try {
      await put('issuers', iss.id, rec);
    } catch (e) {
      saveError(e);
      return;
    }
    issuerSaved(issuerOf(iss.id) || rec);
    renumberDocs();
    closeDialog('ok');
    savedNote(`Saved for ${name}.`);
    render();
  };
  $('dn-save').addEventListener('click', () => store(field.value.trim().slice(0, 60)));
  $('dn-type').addEventListener('click', () => store(null));
  field.focus();
}

for (const [name, run] of [
  ['doc-new', () => startDoc()],
  ['doc-open', (el) => openDoc(el.dataset.id)],
  ['doc-filter', (el) => { S.dfilter = DOC_FILTERS.some(([v]) => v === el.dataset.v) ? el.dataset.v : 'all'; render(); }],
  ['doc-clear', () => { S.dfilter = 'all'; S.dq = ''; render(); }],
  ['doc-pdf', (el) => { const doc = documentOf(el.dataset.id); if (doc) downloadDoc(doc); }],
  ['doc-pdf-draft', () => { const d = S.ddraft; if (d) { readDocBody(d); downloadDoc(d); } }],
  ['doc-save', () => saveDoc()],
  ['doc-del', () => { if (S.ddraft && S.ddraft.id) deleteDoc(S.ddraft.id); }],
  ['doc-dup', () => duplicateDoc()],
  ['doc-discard', () => discardDoc()],
  ['doc-numfmt', () => docNumberDialog()],
]) ACTS.set(name, run);

TAB_HOOKS.documentDraft = (rec) => IE.docDraftFrom(rec);
TAB_HOOKS.renumberDocs = () => renumberDocs();
TAB_HOOKS.docLabel = (d) => docLabel(d);
TAB_HOOKS.docTypeName = (d) => docTypeName(d);
