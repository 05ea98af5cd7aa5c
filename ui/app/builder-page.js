/* ---------- the block builder from the page: loading it, opening a template in it, storing what it saves ---------- */

// The first line of an entry page the builder wrote.
const BUILT_NOTE = '{{! Made with the template builder. To change the layout, open it there again. Changes made to this file ' +
  'and to style.css are replaced when the template is saved from the builder; CSS of your own goes in custom.css, which the builder keeps. }}\n';

// A new document type before anything is changed in the builder.
const NEW_DOC = Object.freeze({
  type: 'New document type', language: 'en', title: 'DOCUMENT', numberFormat: '',
  fields: Object.freeze([Object.freeze({ id: 'recipient', type: 'client', label: 'Recipient', required: true })]),
  body: '<p>Write the standard text here.</p>',
});

// An entry page without the builder's note: a note beginning "{{! Made with the template builder."
// up to its closing braces and the line break after them, whatever it says after that.
function builtCode(text) {
  const s = String(text ?? '');
  const head = '{{! Made with the template builder.';
  if (!s.startsWith(head)) return s;
  const end = s.indexOf('}}', head.length);
  if (end < 0) return s;
  let rest = end + 2;
  if (s.startsWith('\r\n', rest)) rest += 2;
  else if (s.charAt(rest) === '\n') rest += 1;
  return s.slice(rest);
}

// The version after a save from the builder: "1.4" becomes "1.5"; anything but two numbers "1.0".
function bumpVersion(v) {
  const m = /^(\d+)\.(\d+)$/.exec(String(v ?? '').trim());
  if (!m) return '1.0';
  return `${m[1]}.${(BigInt(m[2]) + 1n).toString()}`;
}

// Loads the editor library and the builder's two scripts, each once (a failed load can be tried
// again); the builder adds the library's style sheet when it opens. Resolves to InvoiceBuilder.
async function loadBuilder() {
  await loadScript('grapes.min.js');
  await loadScript('builder.js');
  await loadScript('builder-editor.js');
  const B = typeof InvoiceBuilder === 'object' && InvoiceBuilder ? InvoiceBuilder : null;
  if (!B || typeof B.open !== 'function') throw new Error('builder-editor.js could not be loaded');
  B.confirm = (q) => ask(q, 'It is not saved anywhere.', 'Discard', true);
  return B;
}

/* ----- the standard text of a document type, with its fields as chips ----- */

const bodyEds = new Set(); // the mounted text editors: {el, range}

// One listener for every mounted editor: each remembers where its caret last was.
let bodyEdWatch = false;
function watchBodyEds() {
  if (bodyEdWatch) return;
  bodyEdWatch = true;
  document.addEventListener('selectionchange', () => {
    const sel = window.getSelection();
    const at = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    for (const ed of [...bodyEds]) {
      if (!ed.el.isConnected) { bodyEds.delete(ed); continue; }
      if (at && ed.el.contains(at.startContainer)) ed.range = at.cloneRange();
    }
  });
}

// The standard-text editor in `host`: the document editor's toolbar and "+ Field" list over an
// editable text whose placeholders show as chips. options: html (the stored text), document (the
// type's description: fields and language), onChange(html) (the text cleaned, placeholders back),
// readOnly. What the host held stays, hidden. Answers {update(document), destroy()}.
function mountBodyEditor(host, options = {}) {
  const T = tplModule();
  let desc = options.document && typeof options.document === 'object' ? options.document : { fields: [] };
  const writable = !options.readOnly;
  const words = () => IE.words(String(desc.language || 'en'));
  const labelOf = (p) => IE.chipLabel(desc, p, words());
  const kept = [...host.children];
  for (const k of kept) k.hidden = true;
  const box = document.createElement('div');
  box.className = 'bld-body';
  const fieldOpts = () => '<option value="">+ Field</option>' +
    IE.fieldChoices(desc, words()).map((c) => `<option value="${esc(c.path)}">${esc(c.label)}</option>`).join('');
  box.innerHTML = `<div class="doc-tools" role="toolbar" aria-label="Text">` +
    DOC_TOOLS.map(([v, l]) => `<button type="button" class="btn small" data-bfmt="${v}">${esc(l)}</button>`).join('') +
    `<select class="bld-field" aria-label="Insert a field">${fieldOpts()}</select></div>` +
    `<div class="doc-editor" contenteditable="${writable}" role="textbox" aria-multiline="true" aria-label="Standard text"></div>`;
  host.appendChild(box);
  const el = box.querySelector('.doc-editor');
  const pick = box.querySelector('.bld-field');
  const ed = { el, range: null };
  const show = (html) => { el.innerHTML = IE.bodyChips(T.cleanBody(String(html ?? '')), labelOf); };
  const read = () => T.cleanBody(IE.chipsBack(el.innerHTML));
  const changed = () => { if (typeof options.onChange === 'function') options.onChange(read()); };
  show(options.html);
  bodyEds.add(ed);
  watchBodyEds();
  el.addEventListener('focus', () => { try { document.execCommand('defaultParagraphSeparator', false, 'p'); } catch (e) { /* older engines */ } });
  el.addEventListener('input', (e) => { e.stopPropagation(); changed(); });
  box.addEventListener('mousedown', (e) => { if (e.target instanceof Element && e.target.closest('[data-bfmt]')) e.preventDefault(); });
  box.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('[data-bfmt]') : null;
    const cmd = b && DOC_COMMANDS.get(b.dataset.bfmt);
    if (!cmd || !writable) return;
    const sel = window.getSelection();
    if (!(sel && sel.rangeCount && el.contains(sel.getRangeAt(0).startContainer))) {
      el.focus();
      if (ed.range && sel) { sel.removeAllRanges(); sel.addRange(ed.range); }
    }
    document.execCommand(cmd[0], false, cmd[1] || null);
    changed();
  });
  pick.addEventListener('change', (e) => {
    e.stopPropagation();
    const path = pick.value;
    pick.value = '';
    if (!path || !writable) return;
    const holder = document.createElement('div');
    holder.innerHTML = IE.bodyChips(`{{${path}}}`, labelOf);
    if (!holder.firstChild) return;
    ed.range = placeChip(el, holder.firstChild, ed.range && el.contains(ed.range.startContainer) ? ed.range : null) || ed.range;
    changed();
  });
  return {
    // A changed description: the chips' labels and the "+ Field" list follow; the text, and the
    // caret in it, stay as they are.
    update(next) {
      if (next && typeof next === 'object') desc = next;
      pick.innerHTML = fieldOpts();
      for (const chip of el.querySelectorAll('[data-ph]')) {
        const label = labelOf(chip.getAttribute('data-ph'));
        if (chip.textContent !== label) chip.textContent = label;
      }
    },
    destroy() { bodyEds.delete(ed); box.remove(); for (const k of kept) k.hidden = false; },
  };
}

/* ----- opening the builder ----- */

// The stored builder file of a template when it reads as an object with a project, else null.
function builtProject(t) {
  const raw = t && t.files ? t.files['builder.json'] : undefined;
  if (typeof raw !== 'string') return null;
  try {
    const v = JSON.parse(raw);
    return v && typeof v === 'object' && !Array.isArray(v) && v.project != null ? v : null;
  } catch (e) { return null; }
}

// The page settings: the stored ones, else (saved before there were any) the manifest's paper
// and its margin when that is one millimetre value.
function builtPage(stored, meta) {
  if (stored && stored.page && typeof stored.page === 'object' && !Array.isArray(stored.page)) return stored.page;
  const page = {};
  const p = meta && meta.page ? meta.page : {};
  if (p.size === 'A4' || p.size === 'Letter') page.size = p.size;
  const m = /^\s*(\d+(?:\.\d+)?)\s*mm\s*$/.exec(String(p.margin ?? ''));
  if (m) page.margin = Number(m[1]);
  return page;
}

// The names of the builder's files a user template has changed since it was saved there.
function builtChanges(t, stored) {
  const out = [];
  const entry = t.meta.entry;
  if (builtCode(t.files[entry]) !== String(stored.html ?? '')) out.push(entry);
  if (String(t.files['style.css'] ?? '') !== String(stored.css ?? '')) out.push('style.css');
  return out;
}

// The template's images as local URLs by path (their type by content, else PNG).
function builtAssetUrls(t) {
  const urls = Object.create(null);
  for (const [p, v] of Object.entries((t && t.files) || {})) {
    if (!p.startsWith('assets/') || typeof v === 'string') continue;
    const bytes = asBytes(v);
    // An SVG that declares entities gets no URL: the canvas never draws it.
    if (bytes && !pictureRefusal(bytes, sniffImage(bytes))) urls[p] = URL.createObjectURL(new Blob([bytes], { type: sniffImage(bytes) || 'image/png' }));
  }
  return urls;
}

const IMAGE_EXT = new Map([['image/png', 'png'], ['image/jpeg', 'jpg'], ['image/gif', 'gif'], ['image/webp', 'webp'], ['image/svg+xml', 'svg']]);

// A library image for the template (a private one is shared first): {name, type, ext, bytes} or null.
async function pickBuilderImage() {
  const ref = await pickForIssuer('Add an image to the template', '', 'a template');
  const id = ref ? mediaKey(ref) : '';
  if (!id || !S.local) return null;
  const bytes = asBytes(await S.local('media_read', { id })) || new Uint8Array(0);
  const m = mediaOf(id);
  const type = (m && typeof m.type === 'string' && IMAGE_EXT.has(m.type) ? m.type : '') || sniffImage(bytes) || 'image/png';
  return { name: String((m && m.name) ?? ''), type, ext: IMAGE_EXT.get(type) || 'png', bytes };
}

// What the canvas is filled with: the document of a tab with its issuer, else the example issuer
// with its sample invoice or a sample document of the type as it is being designed.
function builderSample(src, isDoc, base, tab) {
  const T = tplModule();
  const d = tab && tab.kind === 'doc' ? tabDraft(tab) : null;
  const real = isDoc && d && (!src || d.typeId === src.id) ? d : null;
  let iss;
  if (real) {
    iss = docIssuer(real, src || { id: real.typeId });
  } else {
    iss = clone(demoIssuer());
    iss.template = { ...IE.template(iss), id: src ? src.id : IE.template(iss).id };
  }
  const media = PLUG.mediaUrl || undefined;
  if (!isDoc) {
    const inv = IE.sampleFor(S.invoices, iss, true, IE.today());
    return { iss, contextFor: null, context: T.context(inv, iss, base, media) };
  }
  const contextFor = (desc) => {
    const meta = { ...base, kind: 'document', document: desc };
    if (real) {
      const doc = IE.docForRender(real);
      delete doc.issuer;
      return T.docContext(doc, iss, meta, media);
    }
    const t = { id: src ? src.id : 'builder:new', meta };
    return T.docContext(IE.sampleDoc(docCtx(true), t, iss, String(desc.language || 'en')), iss, meta, media);
  };
  return { iss, contextFor, context: null };
}

// The manifest of a save: the old one (or a new one's), then what the builder decided.
function builtManifest(src, copy, isDoc, res, entry) {
  const T = tplModule();
  const m = src ? clone(src.meta)
    : { description: isDoc ? 'Made with the document type builder.' : 'Made with the template builder.', author: '' };
  if (copy) {
    m.author = '';
    m.forkedFrom = { id: src.id, name: String(src.meta.name ?? ''), version: String(src.meta.version ?? '') };
  }
  m.name = String(res.name ?? '');
  m.version = src && !copy ? bumpVersion(src.meta.version) : '1.0';
  m.entry = entry;
  m.styles = ['style.css', 'custom.css'];
  m.page = { ...(res.pageMeta || {}) };
  const declared = Array.isArray(res.settings) ? res.settings : [];
  const ids = new Set(declared.map((s) => s && s.id));
  m.settings = [...(Array.isArray(m.settings) ? m.settings : []).filter((s) => s && s.type !== 'image' && !ids.has(s.id)), ...declared];
  if (isDoc) {
    const old = (src && src.meta.document) || NEW_DOC;
    const doc = { ...(res.document || {}), type: m.name, language: String(old.language || 'en') };
    delete doc.group;
    if (old.group) doc.group = old.group;
    m.kind = 'document';
    m.document = doc;
  }
  return T.normMeta(m);
}

// The package's files: the source's, then the builder's own and the images it added.
function builtFiles(src, res, entry, meta) {
  const files = src ? copyFiles(src.files) : Object.create(null);
  files[entry] = BUILT_NOTE + String(res.html ?? '');
  files['style.css'] = String(res.css ?? '');
  files['custom.css'] = String(res.customCss ?? '');
  files['template.json'] = tplModule().metaJson(meta);
  files['builder.json'] = JSON.stringify({ format: 1, project: res.project, html: String(res.html ?? ''), css: String(res.css ?? ''), page: res.page });
  for (const [p, v] of Object.entries(res.assets || {})) {
    const path = tplModule().normPath(p);
    const bytes = asBytes(v);
    if (path && bytes) files[path] = bytes;
  }
  return files;
}

let building = false; // the builder opens one template at a time

// Whether the open builder holds unsaved changes (the close guard counts them). A builder that
// cannot say counts as changed: asking once too often is better than losing a page of work.
function builderDirty() {
  if (!building || !document.querySelector('dialog.lwb[open]')) return false;
  const B = typeof InvoiceBuilder === 'object' && InvoiceBuilder ? InvoiceBuilder : null;
  if (!B || typeof B.dirty !== 'function') return true;
  try { return !!B.dirty(); } catch (e) { return true; }
}

// Opens a template (by id; none for a new one) in the builder and stores what it saves.
// kind: "document" asks for a document type; opts.tab: the document tab it was opened from.
async function buildTemplate(id, kind, opts = {}) {
  if (building) return;
  building = true;
  try {
    await buildNow(id, kind, opts);
  } finally {
    building = false;
  }
}

async function buildNow(id, kind, opts) {
  const src = id ? tplById(id) : null;
  if (id && !src) return;
  const isDoc = src ? isDocTpl(src) : kind === 'document';
  const copy = !!(src && src.builtin);
  const srcName = src ? String(src.meta.name ?? '') : '';
  const entry = src ? src.meta.entry : isDoc ? 'document.html' : 'invoice.html';
  if (src && dirtyDraftOf(src)) {
    toast(`First save or discard your changes to ${srcName} in the code editor.`);
    return;
  }
  const stored = src ? builtProject(src) : null;
  if (src && !stored) {
    dropDraftOf(src.id);
    await openStudio(src.id, 'code');
    toast(`${srcName} was not made with the builder, so it opens in the code editor.`);
    return;
  }
  let page = builtPage(stored, src && src.meta);
  if (src && !copy) {
    const changed = builtChanges(src, stored);
    if (changed.length) {
      const yes = await ask(`${changed.join(' and ')} of ${srcName} ${changed.length > 1 ? 'were' : 'was'} changed`,
        'Those changes are not in the builder. Saving from the builder replaces them. CSS of your own is safe in custom.css.', 'Open in the builder');
      if (!yes) return;
    }
  }
  let B;
  try {
    B = await loadBuilder();
    await fontsReady;
  } catch (e) {
    toast('The template builder could not be opened: ' + errText(e));
    return;
  }
  if (typeof B.cleanPage === 'function') page = B.cleanPage(page);
  const T = tplModule();
  const base = src ? src.meta : {};
  const sample = builderSample(src, isDoc, base, opts.tab);
  if (PLUG.mediaReady) await PLUG.mediaReady(sample.iss);
  const desc = isDoc ? clone((src && src.meta.document) || NEW_DOC) : null;
  const context = isDoc ? sample.contextFor(desc) : sample.context;
  const assetUrls = src ? builtAssetUrls(src) : Object.create(null);
  let name = 'New template';
  if (copy) name = srcName.replace(/ \(blocks\)$/, '') + ' (mine)';
  else if (src) name = srcName;
  else if (isDoc) name = 'New document type';
  const options = {
    name, page, kind: isDoc ? 'document' : 'invoice',
    customCss: src && typeof src.files['custom.css'] === 'string' ? src.files['custom.css'] : B.CUSTOM_HEAD,
    context, settings: Array.isArray(base.settings) ? clone(base.settings) : [],
    fill: T.fill, colors: T.colors, cssVars: T.cssVars, varsCss: T.cssVars(context.colors) + T.settingsCss(base, context.settings || {}),
    fontCss: builderFonts(), families: ['Invoice Sans', ...fontFamilies().map((f) => f.family)],
    assetUrls, assets: {}, loadCodeEditor,
  };
  if (stored) options.project = stored.project;
  if (isDoc) Object.assign(options, { document: desc, contextFor: sample.contextFor, docCss: T.DOC_BODY_CSS, bodyEditor: mountBodyEditor });
  if (S.local) options.pickImage = pickBuilderImage;
  let res;
  try {
    res = await B.open(options);
  } catch (e) {
    toast('The template builder could not be opened: ' + errText(e));
    return;
  } finally {
    for (const u of Object.values(assetUrls)) URL.revokeObjectURL(u);
  }
  if (!res) return;
  const meta = builtManifest(src, copy, isDoc, res, entry);
  const tpl = { id: src && !copy ? src.id : engine().newTemplateId(), builtin: false, meta, files: builtFiles(src, res, entry, meta), stamp: '' };
  if (!(await storeTemplate(tpl))) return;
  dropDraftOf(tpl.id);
  if (!isDoc) S.tkind = 'blocks';
  await builtSaved(src, copy, tpl, opts.tab);
}

// After a save: back to the document tab it came from (which takes a copied type over), else
// the studio on the new template.
async function builtSaved(src, copy, tpl, from) {
  const name = tpl.meta.name;
  const tab = from && S.tabs.includes(from) && from.kind === 'doc' ? from : null;
  if (!tab) {
    await openStudio(tpl.id, 'preview');
    toast(`Saved ${name}. Pick it for an issuer with Use for \u2026, or customise it.`);
    return;
  }
  const d = tabDraft(tab);
  if (copy && d && d.typeId === src.id) {
    const failed = await carryType(src.id, tpl.id);
    d.typeId = tpl.id;
    const f = TAB_FIELDS.get('doc');
    if (tab.park) tab.park[f.dirty] = true; else S[f.dirty] = true;
    showTab(tab);
    toast(`Saved ${name}, and this document uses it now. Save the document to keep that.${carryFailures(failed)}`);
    return;
  }
  showTab(tab);
  toast(`Saved ${name}.`);
}

// What could not be carried over to a copied type, said after the save's own message (which
// would otherwise replace the errors at once): empty when everything went through.
function carryFailures(failed) {
  if (!failed) return '';
  const stop = (t) => (/[.!?]$/.test(t) ? t : t + '.');
  let out = '';
  if (failed.packs) out += ` Could not save its texts in the language packs: ${stop(failed.packs)}`;
  const n = failed.issuers.length;
  if (n) out += ` Could not save ${n === 1 ? `the issuer ${failed.issuers[0]}` : `${n} issuers`} with its settings: ${stop(failed.error)}`;
  return out;
}

// A copy of a type takes over what belonged to the copied one: the language packs' texts for
// it, then (for someone who may manage issuers) the issuers' settings and number formats.
// Answers what failed: {packs: the error's text or '', issuers: [names], error: the first
// issuer error's text}.
async function carryType(oldId, newId) {
  const failed = { packs: '', issuers: [], error: '' };
  let changed = false;
  const packs = S.languages.map((p) => {
    const from = IE.ltEntry(p, oldId);
    if (!from || IE.ltEntry(p, newId)) return p;
    changed = true;
    const next = clone(p);
    next.templates = { ...(next.templates || {}) };
    Object.defineProperty(next.templates, newId, { value: clone(from), writable: true, enumerable: true, configurable: true });
    return next;
  });
  if (changed) {
    setLanguages(IE.normPacks(packs));
    try { await persist(); } catch (e) { saveError(e); failed.packs = errText(e); }
  }
  if (!may('manageIssuers')) return failed;
  const own = (o, k) => !!o && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
  for (const iss of S.issuers.slice()) {
    const design = iss.template && typeof iss.template === 'object' ? iss.template : {};
    const custom = own(design.custom, oldId);
    const numbered = own(iss.docNumbers, oldId);
    if ((!custom && !numbered) || issuerDirty(iss.id)) continue;
    const next = clone(iss);
    if (custom) next.template.custom = { ...next.template.custom, [newId]: clone(design.custom[oldId]) };
    if (numbered) next.docNumbers = { ...next.docNumbers, [newId]: iss.docNumbers[oldId] };
    try {
      await put('issuers', iss.id, next, 'issuer.template');
      issuerSaved(issuerOf(iss.id));
    } catch (e) {
      saveError(e);
      failed.issuers.push(String(iss.name ?? '') || iss.id);
      if (!failed.error) failed.error = errText(e);
    }
  }
  return failed;
}

for (const [name, run] of [
  ['tpl-build', () => buildTemplate(null, 'invoice')],
  ['tpl-build-edit', (el) => buildTemplate(el.dataset.id, '')],
  ['doctype-new', () => buildTemplate(null, 'document')],
  ['doc-build', () => {
    const d = S.ddraft;
    const tab = S.view === 'doc' ? shownTab() : null;
    if (d && tab) buildTemplate(String(d.typeId ?? ''), 'document', { tab });
  }],
]) ACTS.set(name, run);
