/* ---------- the template studio: settings, opening, the screen and its drawings ---------- */

const STD_ACCENTS = ['#2F8DE4', '#0F766E', '#6D28D9', '#C2410C', '#BE123C', '#334155'];

// tplMatches and tplFacts, which the studio's list shares with the designs pages, are in
// templates-page.js.

/* ----- what the studio shows ----- */

// The template shown: the chosen one, else the first of the library.
function pvTemplate() {
  if (!S.pv) return null;
  return tplById(S.pv.id) || S.templates[0] || null;
}
// The template draft when it belongs to the shown template.
function pvDraft() {
  const t = pvTemplate();
  return t ? draftOf(t.id) : null;
}
// What is drawn for a template: its draft's copy when the draft is of it.
function pvShown(t) { const d = t ? draftOf(t.id) : null; return d ? d.tpl : t; }
function pvKind() { return templateKind(pvTemplate()); }
function pvList() { const k = pvKind(); return S.templates.filter((t) => t && templateKind(t) === k); }
function pvMatches() { const w = searchWords(S.pv && S.pv.q); return pvList().filter((t) => tplMatches(t, w)); }
function pvCount() { return pvMatches().length; }
// The language a document type is shown in: the document's, when the studio was opened from a
// document of that type, else the language of new documents.
function pvLang(t) {
  const from = S.pv && S.pv.from && S.pv.from.kind === 'doc' ? tabByN(S.pv.from.n) : null;
  const d = from ? tabDraft(from) : null;
  if (d && t && d.typeId === t.id && typeof docLangOf === 'function') return docLangOf(d);
  return tplLang();
}
// A template's name and description as the studio shows them: a built-in document type's in the
// language it is shown in (as on the Document types page), else the template's own.
function pvText(t) {
  const s = pvShown(t);
  const m = (s && s.meta) || {};
  if (t && t.builtin && isDocTpl(t)) return tplShown(s, pvLang(t));
  return { name: String(m.name || '') || 'Untitled', description: String(m.description || '') };
}
function pvName(t) { return pvText(t).name; }
function realIssuer() { return S.pv && S.pv.issuerId !== 'demo' ? issuerOf(S.pv.issuerId) : null; }

// The issuer a template is drawn with: the customise working copy of the chosen issuer, else the
// example or chosen issuer; its design names the drawn template, with the accent tried.
function pvIssuer(t) {
  const pv = S.pv;
  let base;
  if (pv.cz && pv.cz.issuerId === pv.issuerId) base = pv.cz.iss;
  else if (pv.issuerId === 'demo') base = demoIssuer();
  else base = issuerOf(pv.issuerId) || demoIssuer();
  const iss = clone(base);
  const design = iss.template && typeof iss.template === 'object' && !Array.isArray(iss.template) ? iss.template : {};
  iss.template = { ...design, id: t ? t.id : design.id };
  if (pv.mode !== 'customise' && pv.accent) iss.template.accent = pv.accent;
  return iss;
}

// The invoice (or document) a template is drawn with.
function editorSample(t, iss) {
  const pv = S.pv;
  if (isDocTpl(t)) {
    const E = engine();
    const from = pv.from && pv.from.kind === 'doc' ? tabByN(pv.from.n) : null;
    const d = from ? tabDraft(from) : null;
    if (d && d.typeId === t.id && d.issuerId === iss.id) {
      const doc = typeof E.docForRender === 'function' ? E.docForRender(d) : clone(d);
      delete doc.issuer;
      return doc;
    }
    if (typeof E.sampleDoc === 'function' && typeof docCtx === 'function' && typeof prefLang === 'function') {
      return E.sampleDoc(docCtx(true), t, iss, prefLang());
    }
    return { title: pvName(t) };
  }
  if (pv.sample.startsWith('inv:')) {
    const inv = invoiceOf(pv.sample.slice(4));
    if (inv) return inv;
  }
  if (pv.sample === 'tab') {
    const tab = pv.from && pv.from.kind === 'edit' ? tabByN(pv.from.n) : null;
    const d = tab ? tabDraft(tab) : null;
    if (d) { const inv = draftRecord(d); delete inv.issuer; return inv; }
  }
  const made = IE.sampleFor(S.invoices, iss, true, IE.today());
  return pv.sample === 'long' ? IE.longSample(made) : made;
}

// Accent choices: each issuer's, then the standard six, without repeats.
function pvAccents() {
  const out = [];
  for (const a of [...S.issuers.map((i) => IE.template(i).accent), ...STD_ACCENTS]) {
    const h = IE.normHex(a);
    if (h && !out.includes(h)) out.push(h);
  }
  return out;
}

/* ----- opening ----- */

// Where the studio is opened from, by the screen shown.
function studioFrom() {
  if (S.view === 'issuer' && S.idraft && S.idraft.id) return { kind: 'issuer', id: S.idraft.id, name: String(S.idraft.name ?? '') };
  if (S.view === 'edit' || S.view === 'doc') { const t = shownTab(); return t ? { kind: S.view, n: t.n } : null; }
  if (S.view === 'studio' && S.pv) return S.pv.from;
  return null;
}

function studioValid(pv) { return !!pv && (pv.issuerId === 'demo' ? !S.issuers.length : !!issuerOf(pv.issuerId)); }

// Opens the studio on a template in a mode; resolves false when the user kept another draft.
async function openStudio(id, mode, opts = {}) {
  const prev = S.pv;
  const from = studioFrom();
  const keep = studioValid(S.pv) && (!opts.issuerId || opts.issuerId === S.pv.issuerId);
  S.pv = keep ? { ...S.pv } : newStudio(id, opts.issuerId);
  if (id) S.pv.id = id;
  S.pv.from = from;
  if (from && from.kind === 'edit') { S.pv.sample = 'tab'; S.pv.accent = ''; }
  else if (S.pv.sample === 'tab') S.pv.sample = 'sample';
  if (!(await setMode(mode || 'preview', true))) { S.pv = prev; return false; }
  S.pv.compare = !!opts.compare;
  syncTabs();
  go('studio');
  return true;
}

// Switches the mode; code mode on a user template starts its draft first.
async function setMode(mode, quiet) {
  const pv = S.pv;
  if (!pv) return false;
  const t = pvTemplate();
  const m = ['preview', 'code', 'customise'].includes(mode) ? mode : 'preview';
  if (m === 'code' && t && !t.builtin && !pvDraft()) {
    if (!(await keepTemplate('Edit ' + String(t.meta.name)))) return false;
    startTemplateDraft(t);
  }
  pv.mode = m;
  pv.compare = false;
  if (pv.cz) pv.cz.open = null;
  if (!quiet) { render(); window.scrollTo(0, 0); }
  return true;
}

/* ----- the screen ----- */

function studioCrumbs(t) {
  const from = S.pv.from;
  const name = S.pv.compare ? 'Compare templates' : pvName(t);
  if (from && from.kind === 'issuer' && tabOf('issuer', from.id)) {
    const iss = issuerOf(from.id);
    return crumbs([['Your companies', 'issuers'], [iss ? issuerLabel(iss) : from.name, 'issuer']], name);
  }
  if (from && from.kind === 'edit' && tabByN(from.n)) return crumbs([['Invoices', 'invoices']], name);
  if (from && from.kind === 'doc' && tabByN(from.n)) return crumbs([['Documents', 'documents']], name);
  return crumbs([isDocTpl(t) ? ['Document types', 'doctypes'] : ['Invoice designs', 'templates']], name);
}

// The way back to the tab the studio came from.
function backButton() {
  const from = S.pv.from;
  const tab = from && (from.kind === 'edit' || from.kind === 'doc') ? tabByN(from.n) : null;
  if (!tab || tab.kind !== from.kind) return '';
  const d = tabDraft(tab) || {};
  let label;
  if (tab.kind === 'edit') label = d.id ? 'Invoice ' + String(d.number ?? '') : 'New invoice';
  else label = (d.id && TAB_HOOKS.docLabel && TAB_HOOKS.docLabel(d)) || (d.id ? 'Document' : 'New document');
  return `<button type="button" class="btn" data-act="pv-back">\u2190 ${esc(label)}</button>`;
}

function studioActions(t) {
  const pv = S.pv;
  const iss = realIssuer();
  let html = backButton();
  if (pv.compare) return html;
  if (pv.mode === 'code' && !t.builtin) {
    html += '<p class="form-msg" id="pv-msg" role="alert"></p>' + dirtyBits('tpl-discard') +
      `<button type="button" class="btn" data-act="tpl-export" data-id="${esc(t.id)}">Export zip</button>` +
      '<button type="button" class="btn primary" data-act="tpl-save">Save template</button>';
  } else if (pv.mode === 'customise' && iss) {
    html += '<p class="form-msg" id="pv-msg" role="alert"></p>' + dirtyBits('cz-discard') +
      '<button type="button" class="btn" data-act="cz-reset">Reset to template</button>' +
      `<button type="button" class="btn primary" data-act="cz-save">Save for ${esc(issuerLabel(iss))}</button>`;
  } else if (pv.mode === 'preview') {
    html += `<button type="button" class="btn" data-act="pv-fork">Fork</button>` +
      `<button type="button" class="btn" data-act="tpl-export" data-id="${esc(t.id)}">Export zip</button>`;
    if (iss && !isDocTpl(t)) {
      const design = IE.template(iss);
      const accent = pv.accent && pv.accent !== design.accent ? pv.accent : '';
      if (design.id === t.id && !accent) html += `<span class="pv-uses muted">${esc(issuerLabel(iss))} uses this</span>`;
      else html += `<button type="button" class="btn primary" data-act="pv-use">${esc(`Use for ${issuerLabel(iss)}${accent ? ' in this colour' : ''}`)}</button>`;
    }
  }
  return html;
}

// The bar: the invoice drawn, the issuer, the status and the colour.
function studioBar(t) {
  const pv = S.pv;
  let html = '<div class="pv-bar">';
  if (!isDocTpl(t)) {
    const opts = [];
    const tab = pv.from && pv.from.kind === 'edit' ? tabByN(pv.from.n) : null;
    if (tab) opts.push(['tab', `This invoice (${tabFace(tab).label})`]);
    opts.push(['sample', 'Sample invoice'], ['long', 'Long invoice (several pages)']);
    for (const inv of IE.sortInvoices(S.invoices).slice(0, 40)) {
      opts.push(['inv:' + inv.id, `No. ${String(inv.number ?? '')} \u00b7 ${partyName(inv.client)}`]);
    }
    html += `<label class="pv-sel"><span class="sr">Invoice</span><select id="pv-sample">${opts.map(([v, l]) =>
      `<option value="${esc(v)}"${v === pv.sample ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select></label>`;
  }
  const issOpts = S.issuers.length ? sortedIssuers().map((i) => [i.id, issuerLabel(i)]) : [['demo', 'Example issuer']];
  html += `<label class="pv-sel"><span class="sr">Issuer</span><select id="pv-issuer">${issOpts.map(([v, l]) =>
    `<option value="${esc(v)}"${v === pv.issuerId ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select></label>`;
  html += '<span class="pv-status muted" id="pv-status" role="status"></span>';
  if (pv.mode !== 'customise' || pv.compare) {
    const iss = realIssuer();
    const own = iss ? IE.template(iss).accent : IE.template(demoIssuer()).accent;
    const cur = pv.accent || '';
    html += '<span class="pv-colors">' +
      `<button type="button" class="chip own-chip" data-act="pv-accent" data-v="" aria-pressed="${!cur}"><span class="dot" style="background:${esc(own)}"></span>${esc(iss ? `${issuerLabel(iss)}\u2019s own` : 'Default')}</button>` +
      pvAccents().map((a) => `<button type="button" class="swatch" style="background:${esc(a)}" data-act="pv-accent" data-v="${esc(a)}" aria-pressed="${a === cur}" aria-label="Accent ${esc(a)}"></button>`).join('') +
      `<label class="color-fld"><span class="sr">Colour</span><input type="color" id="pv-color" value="${esc((cur || own).toLowerCase())}"></label></span>`;
  }
  return html + '</div>';
}

function modeSwitch(t) {
  if (S.pv.compare) {
    return `<div class="mode-switch"><button type="button" class="btn small" data-act="pv-compare" data-v="0">Back to ${esc(pvName(t))}</button></div>`;
  }
  const b = (m, l) => `<button type="button" class="mode-btn${S.pv.mode === m ? ' on' : ''}" data-act="st-mode" data-v="${m}" aria-pressed="${S.pv.mode === m}"${may(needOf('st-mode', m)) ? '' : ' hidden'}>${l}</button>`;
  return `<div class="mode-switch seg" role="group" aria-label="Mode">${b('preview', 'Preview')}${b('code', 'Code')}${b('customise', 'Customise')}</div>`;
}

function viewStudio() {
  if (!S.loaded) return '<header class="page-head"><h1>Templates</h1></header>' + loadingCard();
  const t = pvTemplate();
  if (!t) return '<header class="page-head"><h1>No templates</h1></header><div class="card empty">Import one on the Templates page.</div>';
  const pv = S.pv;
  if ((pv.issuerId === 'demo' && S.issuers.length) || (pv.issuerId !== 'demo' && !issuerOf(pv.issuerId))) {
    pv.issuerId = S.issuers.length ? demoIssuer().id : 'demo';
    pv.accent = '';
  }
  if (pv.sample.startsWith('inv:') && !invoiceOf(pv.sample.slice(4))) pv.sample = 'sample';
  const user = !t.builtin;
  const canName = user && may(needOf('tpl-title'));
  const title = pv.compare ? 'Compare templates' : pvName(t);
  const h1 = canName && !pv.compare
    ? `<h1><span class="tpl-title" tabindex="0" role="button" data-act="tpl-title" data-id="${esc(t.id)}" title="Rename">${esc(title)}</span></h1>`
    : `<h1>${esc(title)}</h1>`;
  const sub = pv.compare ? 'Every template with the same invoice, issuer and colour'
    : tplFacts(pvShown(t));
  let html = studioCrumbs(t) + `<header class="page-head studio-head"><div class="studio-title">${h1}<p class="muted studio-sub">${esc(sub)}` +
    (user && !pv.compare && canName ? ` \u00b7 <button type="button" class="linkish" data-act="tpl-rename" data-id="${esc(t.id)}">Rename</button>` : '') +
    `</p></div>${modeSwitch(t)}<div class="studio-acts">${studioActions(t)}</div></header>`;
  html += memoryBanner() + studioBar(t);
  if (pv.compare) html += compareBody(t);
  else if (pv.mode === 'code') html += t.builtin ? forkToEdit(t) : codeBody(t);
  else if (pv.mode === 'customise') html += customiseBody(t);
  else html += previewBody(t);
  return `<div class="studio" data-mode="${esc(pv.compare ? 'compare' : pv.mode)}">${html}</div>`;
}

function forkToEdit(t) {
  return `<div class="card empty fork-card"><h2>Built-in templates stay as they are</h2><p>${esc(`Fork ${pvName(t)} to get your own copy, then edit its HTML and CSS here.`)}</p>` +
    '<button type="button" class="btn primary" data-act="pv-fork" data-v="code">Fork to edit</button></div>';
}

// The cards start empty: each is drawn in turn (from the render cache when nothing changed), and
// pictures kept from an earlier drawing would only be laid out and painted to be replaced.
function compareBody() {
  return '<div class="pv-compare">' + pvList().map((x, i) => `<div class="card pv-card">` +
    `<button type="button" class="thumb" data-act="pv-pick" data-id="${esc(x.id)}" aria-label="${esc('Preview ' + pvName(x))}"><span class="pv-pages tpl-thumb" id="pvc-${i}"></span></button>` +
    `<h3>${esc(pvName(x))}</h3><p class="muted">${esc(tplFacts(pvShown(x)))}</p><p class="muted pv-card-info" id="pvc-info-${i}"></p></div>`).join('') + '</div>';
}

// The preview's pages column: notes above, the drawn pages (the last good drawing at first).
function pagesColumn(t, caption) {
  const kept = pvLast.key === t.id ? pvLast.html : '';
  return `<div class="pv-main"><div id="pv-notes"></div><div id="pv-pages" class="pv-pages">${kept}</div>` +
    (caption ? `<p class="muted pv-caption">${esc(caption)}</p>` : '') + '</div>';
}

function previewBody(t) {
  const list = pvList();
  const words = searchWords(S.pv.q);
  const rail = `<div class="pv-rail card" id="pv-rail"><label class="sr" for="pv-q">Search templates</label>` +
    `<input type="search" id="pv-q" placeholder="Search" value="${esc(S.pv.q || '')}" autocomplete="off">` +
    `<div class="pv-choices">${list.map((x, i) => `<button type="button" class="pv-choice${x.id === t.id ? ' on' : ''}" data-act="pv-pick" data-id="${esc(x.id)}" aria-pressed="${x.id === t.id}"${tplMatches(x, words) ? '' : ' hidden'}>` +
      `<span class="pv-pages tpl-thumb" id="pvt-${i}">${pvThumbs.get(pvThumbKey(x)) || ''}</span><span class="tpl-name">${esc(pvName(x))}</span></button>`).join('')}` +
    `<p class="muted" id="pv-none"${pvCount() ? ' hidden' : ''}>No templates match.</p></div></div>`;
  const use = templateUse(t.id);
  const d = pvDraft();
  let side = `<aside class="pv-side card"><p>${esc(pvText(t).description)}</p>` +
    `<p class="muted">${esc(use.issuers.length ? 'Used by ' + use.issuers.map(issuerLabel).join(', ') : 'Not used by any issuer')}</p>`;
  if (d && S.tdirty) side += '<p class="note info">Showing your unsaved changes. <button type="button" class="linkish" data-act="st-mode" data-v="code">Back to the code</button></p>';
  if (S.pv.cz && S.pv.cz.dirty && S.pv.cz.issuerId === S.pv.issuerId) side += '<p class="note info">Showing your unsaved customisations. <button type="button" class="linkish" data-act="st-mode" data-v="customise">Back to Customise</button></p>';
  side += '<div id="pv-warn"></div>' +
    '<div class="pv-step"><button type="button" class="btn small" data-act="pv-step" data-v="-1" id="pv-prev">\u2190 Previous</button>' +
    '<span id="pv-pos" class="muted"></span><button type="button" class="btn small" data-act="pv-step" data-v="1" id="pv-next">Next \u2192</button></div>' +
    '<button type="button" class="btn small" data-act="pv-compare" data-v="1">Compare all side by side</button>' +
    '<p class="muted small-print">The arrow keys step through the templates. The PDF is drawn from exactly these pages.</p></aside>';
  return `<div class="pv-grid">${rail}${pagesColumn(t, '')}${side}</div>`;
}

/* ----- drawing ----- */

const pvThumbs = new Map(); // template id + stamp -> first page markup, shown at once on a redraw
let pvLast = { key: '', html: '' }; // the last good drawing of the pages column
let pvThumbTimer = 0;

// A drawn first page as markup, kept for the next redraw (the markup is never read back).
function thumbHtml(t) {
  return (r) => {
    const html = engine().pagesHtml(r, pvName(t), true);
    pvThumbs.set(pvThumbKey(t), html);
    return html;
  };
}

function pvThumbKey(t) { const s = pvShown(t); return s ? `${s.id}|${s.stamp || ''}` : ''; }

function plural2(n, one, many) { return `${n} ${n === 1 ? one : many}`; }

// The status of a drawing: "Has errors", else pages and warnings.
function drawStatus(r, withWarnings) {
  if (r.errors && r.errors.length) return 'Has errors';
  const n = (r.pages || []).length;
  const w = (r.warnings || []).length;
  return [plural2(n, 'page', 'pages'), withWarnings ? (w ? plural2(w, 'warning', 'warnings') : 'no warnings') : ''].filter(Boolean).join(' \u00b7 ');
}

// The notes above the pages: errors (with line links in code mode), warnings, the page count.
function drawNotes(r, code, stays) {
  let html = '';
  const errors = r.errors || [];
  if (errors.length) {
    html += '<div class="note err" role="alert">' + errors.map((e) => (code ? lineLinks(e) : esc(e))).join('<br>') +
      (code && stays ? '<br>The preview shows the last version without errors.' : '') + '</div>';
  }
  const warnings = r.warnings || [];
  if (warnings.length) html += '<div class="note warn">' + warnings.map((w) => (code ? lineLinks(w) : esc(w))).join('<br>') + '</div>';
  const n = (r.pages || []).length;
  if (!errors.length && n > 1) html += `<p class="muted pv-count">${esc(plural2(n, 'page', 'pages'))}</p>`;
  return html;
}

// Draws what the studio shows; nothing unless it is shown and loaded.
function refreshStudio(delay) {
  if (S.view !== 'studio' || !S.loaded || !S.pv) return;
  const t = pvTemplate();
  if (!t) return;
  const pv = S.pv;
  if (pv.compare) {
    pvList().forEach((x, i) => {
      const iss = pvIssuer(x);
      showRender(`pvc-${i}`, editorSample(x, iss), iss, pvName(x), {
        tpl: pvShown(x), first: true, delay: 0, html: thumbHtml(x),
        done: (r) => {
          const info = $(`pvc-info-${i}`);
          if (info) info.textContent = drawStatus(r, false).replace(/ · no warnings$/, '') +
            ((r.warnings || []).length && !(r.errors || []).length ? ' \u00b7 ' + plural2(r.warnings.length, 'warning', 'warnings') : '');
        },
      });
    });
    return;
  }
  if (pv.mode === 'code' && !pvDraft()) return;
  if (pv.mode === 'customise') { czRefresh(delay == null ? 120 : delay); return; }
  const shown = pvShown(t);
  const iss = pvIssuer(t);
  const code = pv.mode === 'code';
  const draft = pvDraft();
  const key = t.id;
  showRender('pv-pages', editorSample(t, iss), iss, pvName(t), {
    tpl: shown, delay: delay == null ? 250 : delay, keepOnError: code,
    html: (r) => { const html = engine().pagesHtml(r, pvName(t)); pvLast = { key, html }; return html; },
    done: (r) => {
      const el = $('pv-pages');
      const failed = !!(r.errors && r.errors.length);
      const stays = !!(el && el.querySelector('svg.paper'));
      if (el && failed && !(code && stays)) el.innerHTML = '';
      const status = $('pv-status');
      if (status) status.textContent = drawStatus(r, true);
      const notes = $('pv-notes');
      if (notes) notes.innerHTML = drawNotes(r, code, stays);
      const side = $('pv-warn');
      if (side) side.innerHTML = (r.warnings || []).map((w) => `<p class="muted">${esc(w)}</p>`).join('');
      if (code && draft && S.tdraft === draft) setProblems(draft, r);
      // The list's pages come after the page itself, so they never hold it up.
      if (pv.mode === 'preview' && S.pv === pv) {
        clearTimeout(pvThumbTimer);
        pvThumbTimer = setTimeout(railThumbs, 60);
      }
    },
  });
}

// Each choice of the list gets its first page drawn.
function railThumbs() {
  if (S.view !== 'studio' || !S.pv || S.pv.mode !== 'preview' || S.pv.compare) return;
  pvList().forEach((x, i) => {
    const iss = pvIssuer(x);
    showRender(`pvt-${i}`, editorSample(x, iss), iss, pvName(x), { tpl: pvShown(x), first: true, delay: 0, html: thumbHtml(x), background: true });
  });
}

/* ----- the list ----- */

// Hides the choices that do not match the search, without drawing again.
function filterRail() {
  const rail = $('pv-rail');
  if (!rail || !S.pv) return;
  const words = searchWords(S.pv.q);
  const list = pvList();
  const byId = new Map(list.map((t) => [t.id, t]));
  for (const b of rail.querySelectorAll('[data-act="pv-pick"]')) b.hidden = !tplMatches(byId.get(b.dataset.id), words);
  const matches = pvMatches();
  const none = $('pv-none');
  if (none) none.hidden = matches.length > 0;
  const t = pvTemplate();
  const at = matches.indexOf(t);
  const pos = $('pv-pos');
  if (pos) pos.textContent = at < 0 ? '\u2013' : `${at + 1} of ${matches.length}`;
  const off = matches.length < 2 && !(matches.length === 1 && at < 0);
  for (const id of ['pv-prev', 'pv-next']) { const b = $(id); if (b) b.disabled = off; }
}

// The next or previous match, round the ends.
function stepPreview(by) {
  const matches = pvMatches();
  if (!matches.length) return;
  const at = matches.indexOf(pvTemplate());
  let next;
  if (at < 0) next = by > 0 ? matches[0] : matches[matches.length - 1];
  else if (matches.length === 1) return;
  else next = matches[(((at + by) % matches.length) + matches.length) % matches.length];
  S.pv.id = next.id;
  render();
}

// After a redraw: the list's old scroll, then just enough to show the chosen template.
function keepRail(saved) {
  const rail = $('pv-rail');
  if (!rail) return;
  rail.scrollTop = saved || 0;
  const on = rail.querySelector('.pv-choice.on');
  if (!on || on.hidden) return;
  const r = rail.getBoundingClientRect();
  const c = on.getBoundingClientRect();
  if (c.top < r.top) rail.scrollTop -= r.top - c.top;
  else if (c.bottom > r.bottom) rail.scrollTop += c.bottom - r.bottom;
}

// Kept before the screen is drawn again: the list's scroll and the code editor's state.
function stashStudio() {
  const rail = $('pv-rail');
  stashCode();
  return { rail: rail ? rail.scrollTop : 0 };
}

// After the screen is drawn: the list, the code editor, the drawings.
function studioDrawn(kept) {
  if (!S.pv) return;
  filterRail();
  keepRail(kept ? kept.rail : 0);
  if (S.pv.mode === 'code' && !S.pv.compare) mountCode();
  refreshStudio();
}

/* ----- using a template, going back ----- */

// The issuer's design takes the shown template (and the colour tried).
async function usePreviewed() {
  const iss = realIssuer();
  const t = pvTemplate();
  if (!iss || !t || isDocTpl(t)) return;
  if (issuerDirty(iss.id)) { toast(`First save or discard your changes to ${issuerLabel(iss)} on the issuer page.`); return; }
  const next = clone(iss);
  const design = next.template && typeof next.template === 'object' && !Array.isArray(next.template) ? next.template : {};
  next.template = { ...design, id: t.id };
  if (S.pv.accent) next.template.accent = S.pv.accent;
  try {
    await put('issuers', iss.id, next, 'issuer.template');
  } catch (e) {
    saveError(e);
    return;
  }
  issuerSaved(issuerOf(iss.id));
  S.pv.accent = '';
  const msg = `${issuerLabel(iss)} now uses ${pvName(t)}.`;
  if (!backToInvoice(iss.id, msg)) { toast(msg + ' Invoices already saved keep their look.'); render(); }
}

// Back to the document or invoice tab the studio came from; false when there is none.
function backToInvoice(issuerId, msg) {
  const from = S.pv && S.pv.from;
  const tab = from && (from.kind === 'doc' || from.kind === 'edit') ? tabByN(from.n) : null;
  if (!tab || tab.kind !== from.kind) return false;
  const d = tabDraft(tab);
  let text = msg;
  if (d && d.issuerId === issuerId) {
    const frozen = d.issuerSnap || (tab.kind === 'doc' && d.issuer);
    if (frozen) {
      d.issuerSnap = null;
      if (tab.kind === 'doc') delete d.issuer;
      const f = TAB_FIELDS.get(tab.kind);
      if (tab.park) tab.park[f.dirty] = true; else S[f.dirty] = true;
    }
    const what = tab.kind === 'doc' ? 'document' : 'invoice';
    text += ` This ${what} shows it.` + (frozen ? ` Save the ${what} to keep it.` : '');
  }
  showTab(tab);
  toast(text);
  return true;
}

/* ----- renaming in place ----- */

// The title becomes a text field: Enter or leaving renames, Escape keeps the old name.
function editTitle(el) {
  const t = tplById(el.dataset.id);
  if (!t || t.builtin) return;
  const draft = dirtyDraftOf(t);
  if (draft && !jsonObject(draft.tpl.files['template.json'])) {
    toast('template.json has an error in your unsaved changes. Fix it or discard them, then rename.');
    return;
  }
  const input = document.createElement('input');
  input.className = 'title-edit';
  input.maxLength = 120;
  input.value = String(t.meta.name);
  input.setAttribute('aria-label', 'Template name');
  el.replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  const finish = async (apply) => {
    if (done) return;
    done = true;
    if (!apply || !(await applyRename(t, input.value.slice(0, 120)))) render();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); finish(true); }
    else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); }
  });
  input.addEventListener('blur', () => finish(true));
}

/* ----- the bar's choices ----- */

function chooseSample(v) {
  const pv = S.pv;
  pv.sample = v;
  if (v.startsWith('inv:')) {
    const inv = invoiceOf(v.slice(4));
    if (inv && inv.issuerId !== pv.issuerId && issuerOf(inv.issuerId) && !czDirty()) {
      pv.issuerId = inv.issuerId;
      pv.accent = '';
    }
  }
  render();
}

async function chooseIssuer(el) {
  const pv = S.pv;
  const v = el.value;
  if (czDirty() && pv.cz.issuerId !== v) {
    const iss = issuerOf(pv.cz.issuerId);
    const yes = await ask('Switch issuer?', `Your customisations for ${iss ? issuerLabel(iss) : 'this issuer'} are not saved.`, 'Discard and switch', true);
    if (!yes) { el.value = pv.issuerId; return; }
    pv.cz = null;
  }
  pv.issuerId = v;
  pv.accent = '';
  if (pv.sample.startsWith('inv:')) { const inv = invoiceOf(pv.sample.slice(4)); if (!inv || inv.issuerId !== v) pv.sample = 'sample'; }
  render();
}

CHANGE_ROUTES.set('studio', (el) => {
  if (S.view !== 'studio' || !S.pv) return false;
  if (el.id === 'pv-sample') { chooseSample(el.value); return true; }
  if (el.id === 'pv-issuer') { chooseIssuer(el); return true; }
  if (el.id === 'pv-color') {
    const h = IE.normHex(el.value);
    if (h) { S.pv.accent = h; render(); }
    return true;
  }
  return false;
});

INPUT_ROUTES.set('studio-search', (el) => {
  if (el.id !== 'pv-q' || !S.pv) return false;
  S.pv.q = el.value;
  filterRail();
  return true;
});

/* ----- entries and actions ----- */

// Opens the studio on the design an invoice (or document) is drawn with, for its issuer.
function openDesignOf(iss, id, mode) {
  if (!iss) return;
  if (issuerDirty(iss.id)) { toast(`First save or discard your changes to ${issuerLabel(iss)} on the issuer page.`); return; }
  openStudio(id, mode, { issuerId: iss.id });
}

// "New template": a fork of the classic design, opened in code mode.
async function newTemplate() {
  if (!(await keepTemplate('Start a new template'))) return;
  const src = tplById('builtin:classic') || invoiceTpls()[0];
  if (!src) return;
  S.tdraft = null;
  S.tdirty = false;
  const t = await forkTemplate(src, 'New template');
  if (t) await openStudio(t.id, 'code');
}

async function forkShown(toCode) {
  const t = pvTemplate();
  if (!t) return;
  const fork = await forkTemplate(pvShown(t));
  if (!fork || !S.pv) return;
  S.pv.id = fork.id;
  if (toCode) await setMode('code');
  else render();
}

for (const [name, run] of [
  ['pv-open', (el) => openStudio(el.dataset.id, 'preview')],
  ['pv-compare', (el) => {
    if (S.view === 'studio' && S.pv) { S.pv.compare = el.dataset.v !== '0'; render(); window.scrollTo(0, 0); return; }
    const iss = issuerOf(el.dataset.issuer);
    const first = tplById(iss ? IE.template(iss).id : el.dataset.id) || invoiceTpls()[0];
    openStudio(first ? first.id : null, 'preview', { compare: true, issuerId: el.dataset.issuer || undefined });
  }],
  ['pv-pick', async (el) => {
    if (!S.pv) { openStudio(el.dataset.id, 'preview'); return; }
    const prev = S.pv.id;
    S.pv.id = el.dataset.id;
    const wasCompare = S.pv.compare;
    S.pv.compare = false;
    if (S.pv.mode === 'code') { if (!(await setMode('code'))) { S.pv.id = prev; S.pv.compare = wasCompare; } render(); return; }
    render();
    if (wasCompare) window.scrollTo(0, 0);
  }],
  ['pv-step', (el) => stepPreview(Number(el.dataset.v) < 0 ? -1 : 1)],
  ['st-mode', (el) => setMode(el.dataset.v)],
  ['pv-accent', (el) => { S.pv.accent = IE.normHex(el.dataset.v) || ''; render(); }],
  ['pv-use', () => usePreviewed()],
  ['pv-back', () => { const f = S.pv && S.pv.from; const t = f ? tabByN(f.n) : null; if (t) showTab(t); }],
  ['pv-fork', (el) => forkShown(el.dataset.v === 'code')],
  ['tpl-title', (el) => editTitle(el)],
  ['tpl-new', () => newTemplate()],
  ['tpl-edit', (el) => { const t = tplById(el.dataset.id); if (t && !t.builtin) openStudio(t.id, 'code'); }],
  ['inv-design', () => {
    const d = S.draft;
    if (!d) return;
    const iss = issuerOf(d.issuerId);
    openDesignOf(iss, IE.template(d.issuerSnap || iss || {}).id, 'preview');
  }],
]) ACTS.set(name, run);

// The document editor's Customise: the document's type for its issuer, in customise mode.
PLUG.customiseDoc = (d) => { if (d) openDesignOf(issuerOf(d.issuerId), String(d.typeId ?? ''), 'customise'); };

TAB_HOOKS.studioName = (t) => pvName(t);
KEYS.stepTemplate = (by) => stepPreview(by);
KEYS.editTitle = (el) => editTitle(el);
