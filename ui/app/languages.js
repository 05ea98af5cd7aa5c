/* ---------- languages: the Languages page, pack files and the translation page ---------- */

const LT_TABS = [['words', 'Words'], ['dates', 'Dates'], ['docs', 'Document types'], ['designs', 'Invoice designs'], ['sample', 'Sample data']];
const LT_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const LT_SEPS = ['.', '/', '-', ' ', '. '];
const LT_ORDERS = [['dmy', 'day month year'], ['mdy', 'month day year'], ['ymd', 'year month day']];
// A language file must be smaller than this, in bytes.
const PACK_FILE_MAX = 5000000;
const NOT_A_PACK = 'That is not a language file of Ledgerwick.';

function clonePack(p) { return JSON.parse(JSON.stringify(p)); }
function readyPack(code) { return S.readyPacks.find((p) => p && p.code === code) || null; }
function installedPack(code) { return S.languages.find((p) => p && p.code === code) || null; }

// The language codes the data uses without an installed pack.
function missingLangs() {
  return IE.missingLangs({ invoices: S.invoices, documents: S.documents, clients: S.clients, issuers: S.issuers,
    persons: S.persons, types: S.templates }, S.languages.map((p) => p.code));
}

function packFacts(p) { return IE.packFacts(p); }

// What the shipped pack of the same code adds to an installed one: {pack, added}, or null.
function packUpdate(p) {
  const ready = p && readyPack(p.code);
  if (!ready) return null;
  const r = IE.fillPack(p, ready);
  return r.pack && r.added > 0 ? r : null;
}

// How many invoices and documents print in a language.
function langUse(code) {
  const ctx = docCtx(true);
  return S.invoices.filter((i) => i && i.language === code).length +
    S.documents.filter((d) => d && IE.docLangOf(ctx, d) === code).length;
}

function langCard(title, lines, actions) {
  return `<div class="card lang-card"><h2>${esc(title)}</h2>${lines.map((l) => `<p class="muted">${l}</p>`).join('')}` +
    (actions ? `<div class="card-acts">${actions}</div>` : '') + '</div>';
}

function langBtn(act, code, label, cls) {
  return `<button type="button" class="btn small${cls ? ' ' + cls : ''}" data-act="${act}" data-id="${esc(code)}">${esc(label)}</button>`;
}

// The note on languages the data uses without a pack.
function missingNote() {
  const codes = missingLangs();
  if (!codes.length) return '';
  const many = codes.length > 1;
  const names = codes.map((c) => `<b>${esc(readyPack(c) ? readyPack(c).name : c)}</b>`).join(', ');
  const adds = codes.filter((c) => readyPack(c)).map((c) => langBtn('lang-add', c, 'Add ' + readyPack(c).name, 'primary')).join('');
  return `<div class="note lang-missing">Your data uses ${names}, which ${many ? 'are' : 'is'} not added here: ` +
    `${many ? 'they print' : 'it prints'} with English words and dates until ${many ? 'they are' : 'it is'}.${adds ? ' ' + adds : ''}</div>`;
}

function viewLanguages() {
  const head = pageHead('Languages', 'The languages invoices and documents can be printed in. The app itself stays in English.',
    '<button type="button" class="btn" data-act="lang-import">Import language file</button>' +
    '<input type="file" id="lang-import" accept=".json,application/json" hidden>' +
    '<button type="button" class="btn primary" data-act="lang-new">New language</button>');
  if (!S.loaded) return head + memoryBanner() + loadingCard();
  let html = head + memoryBanner() + missingNote();
  const cards = [langCard('English', ['Built in', esc('Every printed word, dates like ' + IE.fmtDateIn(IE.EXAMPLE_DATE, 'en'))])];
  for (const p of S.languages) {
    const use = langUse(p.code);
    const who = [p.english, p.code].filter(Boolean).join(' \u00b7 ') + (use ? ` \u00b7 used by ${countText(use, 'invoice')} and documents` : '');
    const lines = [esc(who), esc(packFacts(p))];
    const up = packUpdate(p);
    if (up) {
      lines.push(esc(`The app comes with a newer ${p.name}: ${countText(up.added, 'text')} yours lacks (such as the document types). Your own translations stay as they are.`) +
        ' ' + langBtn('lang-fill', p.code, 'Update ' + p.name));
    }
    cards.push(langCard(p.name, lines, langBtn('lang-edit', p.code, 'Translate', 'primary') +
      langBtn('lang-export', p.code, 'Export') + langBtn('lang-del', p.code, 'Remove', 'danger')));
  }
  html += `<h2 class="lang-sec">Added <span class="chip-n">${S.languages.length + 1}</span></h2><div class="lang-cards">${cards.join('')}</div>`;
  const ready = S.readyPacks.filter((p) => p && !installedPack(p.code));
  if (ready.length) {
    html += `<h2 class="lang-sec">Ready to add <span class="chip-n">${ready.length}</span></h2>` +
      '<p class="muted">Come with the app: the printed words, dates and the built-in document types, translated.</p>' +
      `<div class="lang-cards">${ready.map((p) => langCard(p.name, [esc([p.english, p.code].filter(Boolean).join(' \u00b7 ')), esc(packFacts(p))],
        langBtn('lang-add', p.code, 'Add', 'primary'))).join('')}</div>`;
  }
  html += '<p class="muted lang-foot">A language file (.json) holds the words, dates and document text of one language. Export one to share it; import one someone made.</p>';
  return html;
}

// Saves the workspace with a pack added or replaced; resolves to whether it was kept.
// `before` runs once the save went through, before the page is drawn.
async function addLanguage(pack, verb, before) {
  const had = !!installedPack(pack.code);
  setLanguages(IE.normPacks([...S.languages.filter((p) => p.code !== pack.code), pack]));
  let answer;
  try {
    answer = await persist();
  } catch (e) {
    saveError(e);
    return false;
  }
  if (keptOf(answer).length) return false;
  logEvent(had ? 'language.edit' : 'language.add', pack.name, { code: pack.code });
  if (before) before();
  render();
  savedNote(`${verb || 'Added'} ${pack.name}.`);
  return true;
}

async function removeLanguage(code) {
  const p = installedPack(code);
  if (!p) return;
  const yes = await ask(`Remove ${p.name}?`, `Invoices and documents in ${p.name} print with English words and dates until you add it again. ` +
    `What they say stays, and so do the details you wrote in ${p.name}.`, 'Remove', true);
  if (!yes || !installedPack(code)) return;
  setLanguages(S.languages.filter((x) => x.code !== code));
  if (S.ldraft && S.ldraft.code === code) { S.ldraft = null; S.ldirty = false; }
  let answer;
  try {
    answer = await persist();
  } catch (e) {
    saveError(e);
    return;
  }
  if (keptOf(answer).length) return;
  logEvent('language.delete', p.name, { code });
  render();
  savedNote(`Removed ${p.name}.`);
}

// Writes an installed pack as a file: into the Templates folder, or as a browser download.
async function exportLanguage(code) {
  const p = installedPack(code);
  if (!p) return;
  const name = IE.packFileName(p);
  try {
    const bytes = new TextEncoder().encode(IE.packFileText(p));
    if (bridge) {
      const written = await bridge('export_file', bytes, { headers: { 'x-file-name': encodeURIComponent(name) } });
      toast('Exported ' + written + ' to the Templates folder.');
    } else {
      browserDownload(bytes, name, 'application/json');
    }
  } catch (e) {
    toast('Could not export: ' + errText(e));
  }
}

// Reads a pack file the user chose and adds it, asking before it replaces an installed pack.
async function importLanguage(file) {
  if (!file) return;
  // The size comes from the file itself, before any of its bytes are read.
  if (!(file.size < PACK_FILE_MAX)) { toast(NOT_A_PACK); return; }
  let pack = null;
  try { pack = IE.normPack(JSON.parse(await file.text())); } catch (e) { pack = null; }
  if (!pack) { toast(NOT_A_PACK); return; }
  const had = installedPack(pack.code);
  if (had) {
    const yes = await ask(`Replace ${had.name}?`, `You already have ${had.name}. The file replaces its words, dates and document text.`, 'Replace');
    if (!yes) return;
  }
  await addLanguage(pack, had ? 'Replaced' : 'Added');
}

// The dialog of a new language.
function newLanguage() {
  openDialog('<form class="dlg-form" data-submit="lang-new"><h2>New language</h2>' +
    '<p>Invoices and documents can then be printed in it. You translate its words on the next page; whatever is not translated prints in English.</p>' +
    '<label class="fld"><span class="fld-label">Its name, in it</span><input name="lname" required maxlength="60" autocomplete="off"></label>' +
    '<label class="fld"><span class="fld-label">In English</span><input name="lenglish" maxlength="60" autocomplete="off"></label>' +
    '<label class="fld"><span class="fld-label">Code</span><input name="lcode" required maxlength="6" pattern="[a-z]{2,3}(-[A-Z]{2})?" autocomplete="off">' +
    '<span class="fld-hint muted">two or three small letters (ISO 639), e.g. de, sr, sq; a country after a hyphen if needed, e.g. pt-BR</span></label>' +
    '<p class="form-msg" role="alert" id="lang-new-msg"></p>' +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button>' +
    '<button class="btn primary">Create and translate</button></div></form>');
  const f = $('dlg').querySelector('form');
  if (f) f.elements.lname.focus();
}

async function newLanguageGo(form) {
  const v = { name: form.elements.lname.value, english: form.elements.lenglish.value, code: form.elements.lcode.value };
  // The form holds the name and the code to their rules first; the checks below also stand alone.
  const problem = IE.newLangProblem(v, S.languages);
  const msg = $('lang-new-msg');
  if (problem) { if (msg) msg.textContent = problem; toast(problem); return; }
  const pack = IE.newPackOf(v);
  closeDialog('ok');
  if (await addLanguage(pack, 'Added')) editLanguage(pack.code);
}

// Opens a language's translation page; an unsaved draft of the same language is taken up again.
function editLanguage(code) {
  const p = installedPack(code);
  if (!p) return;
  if (!(S.ldraft && S.ldirty && S.ldraft.code === code)) {
    S.ldraft = clonePack(p);
    S.ldirty = false;
    S.lpick = null;
  }
  go('language');
}

// Puts the draft in force for printing in place of its saved pack.
function liveDraft() {
  if (!S.ldraft) return;
  usePacks(S.languages.map((p) => (p.code === S.ldraft.code ? S.ldraft : p)));
  clearRenderCache();
}

async function closeTranslation() {
  if (S.ldraft && S.ldirty) {
    const yes = await ask('Leave without saving?', 'The changes to this translation are not saved.', 'Leave', true);
    if (!yes) return;
  }
  S.ldraft = null;
  S.ldirty = false;
  usePacks(S.languages);
  clearRenderCache();
  go('languages');
}

async function saveTranslation() {
  const d = S.ldraft;
  if (!d) return;
  const p = IE.normPack(clonePack(d));
  if (!p) { toast('This translation can not be saved.'); return; }
  await addLanguage(p, 'Saved', () => {
    if (S.ldraft !== d) return;
    S.ldraft = clonePack(p);
    S.ldirty = false;
  });
}

/* ----- the translation page ----- */

function ltTab() { return LT_TABS.some(([k]) => k === S.ltab) ? S.ltab : 'words'; }

// The key the draft keeps a template's texts under: its id, or the id without "builtin:" when
// the texts are there already.
function ltKey(id) {
  const t = S.ldraft && S.ldraft.templates;
  const own = (k) => !!t && Object.prototype.hasOwnProperty.call(t, k);
  const bare = id.startsWith('builtin:') ? id.slice(8) : id;
  return own(id) || !own(bare) ? id : bare;
}

// The draft's texts for a template, or null.
function ltEntry(id) { return IE.ltEntry(S.ldraft, id); }

// A value of an object's own, never one inherited (ids such as "constructor" are valid keys).
function ownVal(o, k) { return o && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined; }

function ownWords(t) { return t && t.meta && t.meta.words && typeof t.meta.words === 'object' ? t.meta.words : {}; }
function textSettings(t) {
  const list = t && t.meta && Array.isArray(t.meta.settings) ? t.meta.settings : [];
  return list.filter((s) => s && s.type === 'text' && typeof s.default === 'string' && s.default.trim() !== '');
}
function ltDocTypes() { return S.templates.filter((t) => templateKind(t) === 'document' && t.meta && t.meta.document); }
function ltDesigns() {
  return S.templates.filter((t) => templateKind(t) === 'invoice' && (Object.keys(ownWords(t)).length || textSettings(t).length));
}
function ltTplName(t) {
  return String((isDocTpl(t) && t.meta.document.type) || (t.meta && t.meta.name) || t.id);
}

// One row of a table: the English text and the field of the translation.
function ltRow(prefix, english, path, value, wide) {
  const v = value == null ? '' : String(value);
  const miss = v.trim() === '';
  const attrs = `data-lt="${esc(path)}" placeholder="${esc(english)}" aria-label="${esc(prefix + english)}"`;
  const input = wide ? `<textarea rows="2" ${attrs}>${esc(v)}</textarea>` : `<input type="text" ${attrs} value="${esc(v)}">`;
  return `<tr class="lt-row${miss ? ' lt-miss' : ''}" data-lt-row><td>${prefix ? `<span class="muted">${esc(prefix)}</span>` : ''}${esc(english)}</td><td>${input}</td></tr>`;
}

function ltTable(rows) {
  return `<table class="list lt-table"><thead><tr><th>English</th><th>${esc(S.ldraft.name)}</th></tr></thead><tbody>${rows.join('')}</tbody></table>`;
}

function ltWordsTab() {
  const w = S.ldraft.words || {};
  return ltTable(Object.keys(IE.WORDS).map((k) => ltRow('', IE.WORDS[k], 'words.' + k, Object.prototype.hasOwnProperty.call(w, k) ? w[k] : '')));
}

function ltSelect(path, options, value) {
  return `<select data-lt="${esc(path)}">${options.map(([v, l]) => `<option value="${esc(v)}"${v === value ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select>`;
}

function ltDatesTab() {
  const d = S.ldraft.date || {};
  const months = Array.isArray(d.months) ? d.months : [];
  return '<div class="lt-dates">' +
    `<label class="fld"><span class="fld-label">Order</span>${ltSelect('date.order', LT_ORDERS, d.order || 'dmy')}</label>` +
    `<label class="fld"><span class="fld-label">Between them</span>${ltSelect('date.sep', LT_SEPS.map((s) => [s, `"${s}"`]), d.sep || '.')}</label>` +
    `<label class="fld"><span class="fld-label">Written as</span>${ltSelect('date.style', [['numeric', 'numbers (28.09.2026)'], ['long', 'with the month\'s name']], d.style === 'long' ? 'long' : 'numeric')}</label>` +
    `</div><p class="lt-example" id="lt-example">${esc('A date: ' + IE.exampleDate(S.ldraft))}</p>` +
    `<h3>The months</h3>${ltTable(LT_MONTHS.map((m, i) => ltRow('', m, 'date.months.' + i, months[i] || '')))}` +
    '<p class="muted">The month names are used when dates are written with the month\'s name; all twelve are needed for that.</p>';
}

function ltSampleTab() {
  const s = S.ldraft.sample || {};
  const E0 = IE.SAMPLE;
  const person = s.person || {};
  const client = s.client || {};
  const items = Array.isArray(s.items) ? s.items : [];
  const rows = [
    ...['name', 'position', 'idNo', 'street', 'postalCode', 'city'].map((k) => ltRow('A person: ', E0.person[k], 'sample.person.' + k, person[k])),
    ...['name', 'street', 'postalCode', 'city'].map((k) => ltRow('A client: ', E0.client[k], 'sample.client.' + k, client[k])),
    ...[0, 1].map((i) => ltRow(`An item ${i + 1}: `, E0.items[i], 'sample.items.' + i, items[i])),
  ];
  return `<p class="muted">${esc('Made-up people, a client and items, for the previews of templates and document types in ' + S.ldraft.name)}</p>${ltTable(rows)}`;
}

// The rows of a document type's texts.
function ltDocRows(t, key) {
  const m = t.meta.document;
  const e = ltEntry(t.id) || {};
  const ef = e.fields || {};
  const base = `templates.${key}.`;
  const rows = [
    ltRow('Name: ', m.type || '', base + 'name', e.name),
    ltRow('Title: ', m.title || '\u2014', base + 'title', e.title),
    ltRow('Description: ', m.description || t.meta.description || '\u2014', base + 'description', e.description, true),
    ltRow('Number format: ', m.numberFormat || 'none', base + 'numberFormat', e.numberFormat),
  ];
  for (const f of Array.isArray(m.fields) ? m.fields : []) {
    const tf = ownVal(ef, f.id) || {};
    const fp = `${base}fields.${f.id}.`;
    rows.push(ltRow('Field: ', f.label || f.id, fp + 'label', tf.label));
    if (f.hint) rows.push(ltRow('Its hint: ', f.hint, fp + 'hint', tf.hint));
    if (Array.isArray(f.options) && f.options.length) rows.push(ltRow('Its choices: ', f.options.join(' / '), fp + 'options', Array.isArray(tf.options) ? tf.options.join(' / ') : '', true));
    if (f.default !== undefined && f.default !== '' && !['amount', 'number', 'person', 'client'].includes(f.type)) {
      rows.push(ltRow('Filled in with: ', String(f.default), fp + 'default', tf.default));
    }
  }
  const w = ownWords(t);
  for (const k of Object.keys(w)) rows.push(ltRow('Printed: ', w[k], `${base}words.${k}`, ownVal(e.words, k)));
  return rows;
}

function ltDesignRows(t, key) {
  const e = ltEntry(t.id) || {};
  const base = `templates.${key}.`;
  const w = ownWords(t);
  const rows = Object.keys(w).map((k) => ltRow('', w[k], `${base}words.${k}`, ownVal(e.words, k)));
  for (const s of textSettings(t)) {
    const v = ownVal(ownVal(e.settings, s.id), 'default');
    rows.push(ltRow(`${s.label || s.id}: `, s.default, `${base}settings.${s.id}.default`, v, s.default.length > 60));
  }
  return rows;
}

// The English standard text, drawn as documents draw it.
function englishBody(t) {
  const T = tplApi();
  const body = String(t.meta.document.body || '');
  return T && typeof T.cleanBody === 'function' ? T.cleanBody(body) : esc(body);
}

function ltPickedOf(list) {
  return list.find((t) => t.id === S.lpick) || list[0] || null;
}

function ltTemplatesTab(docs) {
  const list = docs ? ltDocTypes() : ltDesigns();
  if (!list.length) return '<div class="card empty">Nothing to translate here</div>';
  const t = ltPickedOf(list);
  const key = ltKey(t.id);
  const items = list.map((x) => `<li><button type="button" class="lt-pick${x === t ? ' on' : ''}" data-act="lt-pick" data-id="${esc(x.id)}" aria-pressed="${x === t}">` +
    `${esc(ltTplName(x))}${ltEntry(x.id) ? ' <span class="lt-done" aria-label="translated">\u2713</span>' : ''}</button></li>`).join('');
  let main = ltTable(docs ? ltDocRows(t, key) : ltDesignRows(t, key));
  if (docs) {
    const e = ltEntry(t.id) || {};
    main += '<section class="lt-body"><h3>Standard text <button type="button" class="btn small" data-act="lt-copy">Start from the English text</button></h3>' +
      `<div id="lt-body-ed"><textarea id="lt-body" rows="10" data-lt="templates.${esc(key)}.body" aria-label="Standard text">${esc(e.body || '')}</textarea></div>` +
      `<p class="muted">The English:</p><div class="lt-english">${englishBody(t)}</div></section>`;
  }
  const cap = `${ltTplName(t)} in ${S.ldraft.name}, with made-up data.`;
  return `<div class="lt-tpls"><ul class="plain-list lt-list">${items}</ul><div class="lt-main">${main}</div>` +
    `<aside class="ed-preview lt-preview"><div id="lt-pv" class="pv-pages"></div><p class="muted" id="lt-pv-cap">${esc(cap)}</p></aside></div>`;
}

function ltCounts() {
  const d = S.ldraft;
  const words = Object.keys(IE.WORDS).filter((k) => d.words && typeof d.words[k] === 'string' && d.words[k].trim() !== '').length;
  const types = ltDocTypes();
  const typesDone = types.filter((t) => { const e = ltEntry(t.id); return e && typeof e.body === 'string' && e.body.trim() !== ''; }).length;
  const designs = ltDesigns();
  // Counted as the list marks them: a design with an entry of its own. A "-blocks" twin prints
  // its design's texts until it has one, but its rows are empty and it has no mark.
  const designsDone = designs.filter((t) => ltEntry(t.id)).length;
  return new Map([['words', `${words}/${Object.keys(IE.WORDS).length}`], ['docs', `${typesDone}/${types.length}`], ['designs', `${designsDone}/${designs.length}`]]);
}

function viewLanguage() {
  const d = S.ldraft;
  if (!d) return viewLanguages();
  liveDraft();
  const tab = ltTab();
  const counts = ltCounts();
  let html = crumbs([['Languages', 'languages']], d.name) +
    `<header class="page-head"><div class="head-text"><h1>${esc(d.name)}</h1><p class="muted head-hint">${esc([d.english, d.code].filter(Boolean).join(' \u00b7 '))}</p></div>` +
    '<span class="dirty-flag hidden" data-dirty>Unsaved changes</span>' +
    '<button type="button" class="btn" data-act="lt-close">Close</button>' +
    '<button type="button" class="btn primary" data-act="lt-save">Save translation</button></header>' + memoryBanner();
  html += `<div class="itabs lt-tabs" role="tablist">${LT_TABS.map(([k, l]) => `<button type="button" role="tab" class="itab${k === tab ? ' on' : ''}" data-act="lt-tab" data-v="${k}" aria-selected="${k === tab}">` +
    `${esc(l)}${counts.has(k) ? ` <span class="chip-n" data-lt-count="${k}">${esc(counts.get(k))}</span>` : ''}</button>`).join('')}</div>`;
  html += '<p class="muted">What is left empty prints in English. Previews show the translation as you type; Save translation keeps it.</p>';
  let body;
  switch (tab) {
    case 'dates': body = ltDatesTab(); break;
    case 'docs': body = ltTemplatesTab(true); break;
    case 'designs': body = ltTemplatesTab(false); break;
    case 'sample': body = ltSampleTab(); break;
    default: body = ltWordsTab();
  }
  return html + `<div class="card lt-card" data-lt-page>${body}</div>`;
}

// The made-up invoice of the previews, with the sample client and items of a language.
function langSampleInvoice(iss, code) {
  const inv = IE.sampleFor(S.invoices, iss, true, IE.today());
  const s = IE.sampleIn(code);
  inv.client = { ...inv.client, ...s.client };
  inv.items = inv.items.map((it, i) => ({ ...it, desc: s.items[i] !== undefined ? s.items[i] : it.desc }));
  inv.language = code;
  return inv;
}

// Draws a template in the draft's language into the translation page's preview.
function showLangPreview(t, issuer) {
  const el = $('lt-pv');
  if (!el || !t || !S.ldraft) return;
  const code = S.ldraft.code;
  const demo = issuer || demoIssuer();
  const design = demo.template && typeof demo.template === 'object' ? demo.template : {};
  const iss = { ...demo, template: { ...design, id: t.id } };
  const rec = isDocTpl(t) ? IE.docForRender(IE.sampleDoc(docCtx(true), t, iss, code)) : langSampleInvoice(iss, code);
  showRender(el, rec, iss, ltTplName(t), { tpl: t });
}

function langPreview() {
  const tab = ltTab();
  if (tab !== 'docs' && tab !== 'designs') return;
  const t = ltPickedOf(tab === 'docs' ? ltDocTypes() : ltDesigns());
  if (t) showLangPreview(t, null);
}

// A document type as its translated standard text sees it: in the draft's language, each field
// by its translated label (the English one until it has one), so the text's chips read as labels.
function ltBodyDoc(t) {
  const m = t.meta.document;
  const ef = ownVal(ltEntry(t.id), 'fields');
  const fields = (Array.isArray(m.fields) ? m.fields : []).map((f) => {
    const label = ownVal(ownVal(ef, f.id), 'label');
    return typeof label === 'string' && label.trim() !== '' ? { ...f, label } : { ...f };
  });
  return { ...m, language: S.ldraft.code, fields };
}

let ltBodyEd = null; // the standard-text editor on the translation page: {t, handle}

// After the translation page is drawn: its preview, and the block builder's text editor when
// the page has it.
function afterLanguage() {
  if (S.view !== 'language' || !S.ldraft) return;
  langPreview();
  ltBodyEd = null;
  const host = $('lt-body-ed');
  const area = $('lt-body');
  const t = ltTab() === 'docs' ? ltPickedOf(ltDocTypes()) : null;
  if (t && host && area && typeof mountBodyEditor === 'function') {
    try {
      const handle = mountBodyEditor(host, { html: area.value, document: ltBodyDoc(t),
        onChange: (html) => { area.value = html; area.dispatchEvent(new Event('input', { bubbles: true })); } });
      ltBodyEd = { t, handle };
    } catch (e) { /* the plain text area stays */ }
  }
}

// Typing on the translation page.
function ltTyped(el) {
  if (S.view !== 'language' || !S.ldraft || !el.dataset || !el.dataset.lt) return false;
  if (!IE.ltInput(S.ldraft, el.dataset.lt, el.value)) return true;
  S.ldirty = true;
  const row = el.closest('[data-lt-row]');
  if (row) row.classList.toggle('lt-miss', String(el.value).trim() === '');
  liveDraft();
  const ex = $('lt-example');
  if (ex) ex.textContent = 'A date: ' + IE.exampleDate(S.ldraft);
  const counts = ltCounts();
  for (const c of $('app').querySelectorAll('[data-lt-count]')) c.textContent = counts.get(c.dataset.ltCount) || '';
  // The first text written for a template makes its entry: the list marks it as the count does.
  const pick = $('app').querySelector('.lt-pick.on');
  if (pick && !pick.querySelector('.lt-done') && ltEntry(pick.dataset.id)) pick.insertAdjacentHTML('beforeend', ' <span class="lt-done" aria-label="translated">\u2713</span>');
  // A translated field label: the standard text's chips follow it.
  if (ltBodyEd && /\.fields\.[^.]+\.label$/.test(el.dataset.lt)) ltBodyEd.handle.update(ltBodyDoc(ltBodyEd.t));
  langPreview();
  return true;
}

// Copies the English standard text of the chosen document type into the translation.
function copyEnglishBody() {
  if (!S.ldraft || ltTab() !== 'docs') return;
  const t = ltPickedOf(ltDocTypes());
  if (!t) return;
  IE.ltInput(S.ldraft, `templates.${ltKey(t.id)}.body`, String(t.meta.document.body || ''));
  S.ldirty = true;
  render();
}

for (const [name, run] of [
  ['lang-import', () => { const f = $('lang-import'); if (f) f.click(); }],
  ['lang-fill', (el) => { const p = installedPack(el.dataset.id); const up = p && packUpdate(p); if (up) addLanguage(up.pack, 'Updated'); }],
  ['lang-add', (el) => { const p = readyPack(el.dataset.id); if (p) addLanguage(clonePack(p), 'Added'); }],
  ['lang-del', (el) => removeLanguage(el.dataset.id)],
  ['lang-new', () => newLanguage()],
  ['lang-edit', (el) => editLanguage(el.dataset.id)],
  ['lang-export', (el) => exportLanguage(el.dataset.id)],
  ['lt-tab', (el) => { S.ltab = LT_TABS.some(([k]) => k === el.dataset.v) ? el.dataset.v : 'words'; render(); }],
  ['lt-pick', (el) => { S.lpick = el.dataset.id; render(); }],
  ['lt-save', () => saveTranslation()],
  ['lt-close', () => closeTranslation()],
  ['lt-copy', () => copyEnglishBody()],
]) ACTS.set(name, run);

// The document type chooser's Update: whether the shipped pack has more, and taking it.
PLUG.packHasMore = (code) => { const p = installedPack(code); return !!(p && packUpdate(p)); };
PLUG.updatePack = async (code) => { const p = installedPack(code); const up = p && packUpdate(p); if (up) await addLanguage(up.pack, 'Updated'); };

SUBMITS.set('lang-new', (form) => newLanguageGo(form));
FILE_FIELDS.set('lang-import', (files) => importLanguage(files[0]));
INPUT_ROUTES.set('translation', ltTyped);
