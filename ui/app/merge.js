/* ---------- import of a readable copy: what it holds, and its merge into this workspace ---------- */

const TEMPLATE_ENTRY = /^templates\/([^/]+)\.zip$/i;
const PDF_ENTRY = /^(Invoices|Documents)\/([^/]+\.[Pp][Dd][Ff])$/;
const TEMPLATE_ID = /^[A-Za-z0-9_-]{1,80}$/;

// Fills an ImportInfo from a zip with a root "invoices.json": the workspace, its templates,
// PDFs and the images its media library names. Only those entries are inflated.
function readReadableZip(zip, info) {
  info.data = readWorkspace(utf8Text(zipEntry(zip, 'invoices.json')));
  const T = tplModule();
  const Z = zipModule();
  for (const entry of zip.names.filter((n) => TEMPLATE_ENTRY.test(n)).sort()) {
    const stem = entry.match(TEMPLATE_ENTRY)[1];
    // The store's caps before anything of it is unpacked: a readable copy must not plant
    // templates that are slow to open at every start.
    const tooLarge = T.storeProblem(zip.size(entry));
    const bytes = tooLarge ? null : zipEntry(zip, entry);
    const refused = tooLarge || T.storeProblem(bytes);
    if (refused) { info.problems.push(`The template ${stem} was left out: ${refused}`); continue; }
    const pkg = T.unpack(bytes, Z);
    if (pkg.errors.length) { info.problems.push(`The template ${stem} was left out: ${pkg.errors[0]}`); continue; }
    const id = TEMPLATE_ID.test(stem) ? stem : 'tpl-' + engine().uid();
    info.templates.push({ id, builtin: false, meta: pkg.meta, files: pkg.files, stamp: '' });
  }
  for (const entry of zip.names) {
    const m = entry.match(PDF_ENTRY);
    if (m) info.pdfs.push({ folder: m[1], name: m[2], bytes: zipEntry(zip, entry) });
  }
  if (!zip.has('media/library.json')) return;
  let records;
  try {
    const lib = JSON.parse(utf8Text(zipEntry(zip, 'media/library.json')));
    records = lib && typeof lib === 'object' && Array.isArray(lib.images) ? lib.images : [];
  } catch (e) {
    info.problems.push('The media library in the zip is damaged, so its images were left out.');
    return;
  }
  for (const rec of records) {
    if (!rec || typeof rec !== 'object' || typeof rec.id !== 'string' || typeof rec.ext !== 'string') continue;
    const file = `media/${rec.id}.${rec.ext}`;
    if (zip.has(file)) info.images.push({ rec, bytes: zipEntry(zip, file) });
  }
}

function importCount(list) { return Array.isArray(list) ? list.length : 0; }

// The record counts of a workspace or a merge's `added`: issuers, clients and invoices always,
// documents, persons and language packs when there are any.
function recordCounts(n) {
  const E = engine();
  const parts = [E.countText(n.issuers, 'issuer'), E.countText(n.clients, 'client'), E.countText(n.invoices, 'invoice')];
  if (n.documents) parts.push(E.countText(n.documents, 'document'));
  if (n.persons) parts.push(E.countText(n.persons, 'person'));
  if (n.languages) parts.push(E.countText(n.languages, 'language'));
  return parts;
}

// Where the PDFs of a readable copy go: each to the folder it came from.
function importPdfHint(pdfs) {
  const inv = pdfs.some((p) => p.folder === 'Invoices');
  const doc = pdfs.some((p) => p.folder === 'Documents');
  if (inv && doc) return 'Invoice PDFs are added to the Invoices folder and document PDFs to the Documents folder, unless one with the same name is there.';
  return `PDFs are added to the ${doc ? 'Documents' : 'Invoices'} folder unless one with the same name is there.`;
}

function readableImportBody(info) {
  const E = engine();
  const d = info.data || {};
  const parts = recordCounts(Object.fromEntries(['issuers', 'clients', 'invoices', 'documents', 'persons', 'languages'].map((k) => [k, importCount(d[k])])));
  parts.push(E.countText(info.templates.length, 'template'));
  if (info.images.length) parts.push(E.countText(info.images.length, 'image'));
  const pdfs = info.pdfs.length ? ' and ' + E.countText(info.pdfs.length, 'PDF') : '';
  return `<p><b>${esc(info.name)}</b> has ${esc(parts.join(', '))}${esc(pdfs)}.</p>` +
    (info.problems.length ? `<div class="note">${info.problems.map(esc).join('<br>')}</div>` : '') +
    '<label class="check ex-kind"><input type="radio" name="im-mode" value="add" checked><span><b>Add to my data</b>' +
    '<span class="fld-hint">New issuers, clients, invoices, documents, persons, languages and templates are added. The ones you already have stay as they are.</span></span></label>' +
    '<label class="check ex-kind"><input type="radio" name="im-mode" value="replace"><span><b>Replace my data</b>' +
    '<span class="fld-hint">Your issuers, clients, invoices, documents, persons and languages are replaced by these. Your templates stay and these are added. A copy of the current data goes to the backups folder first.</span></span></label>' +
    (info.pdfs.length ? `<p class="fld-hint">${esc(importPdfHint(info.pdfs))}</p>` : '') +
    (vaultOn() ? '<p class="fld-hint">Everything is saved encrypted with this folder\'s keys.</p>' : '');
}

// Adds one image to the media library: through the page's media layer when it is there, else
// straight to the native store with the record's name, tags and size.
function importImage(bytes, rec, priv) {
  const info = { name: String(rec.name ?? ''), tags: Array.isArray(rec.tags) ? rec.tags : [], private: priv };
  if (typeof mediaAddBytes === 'function') return mediaAddBytes(bytes, info);
  const head = { ...info };
  if (Number.isFinite(rec.w) && Number.isFinite(rec.h)) { head.w = rec.w; head.h = rec.h; }
  return bridge('media_add', bytes, { headers: { 'x-info': encodeURIComponent(JSON.stringify(head)), 'x-day': dayToday() } });
}

// The readable branch of the import: backup (replace), merge, save, templates, PDFs, images,
// the activity entry, a fresh load and the summary. What was saved stays when a later step fails.
async function importReadableGo(info) {
  const E = engine();
  if (!S.local) throw new Error(notStoredText());
  const picked = $('dlg').querySelector('input[name="im-mode"]:checked');
  const mode = picked ? picked.value : 'add';
  const stamp = stampNow();
  let backup = '';
  if (mode === 'replace') backup = String(await bridge('backup_now', { stamp }));

  const cur = { issuers: S.issuers, clients: S.clients, invoices: S.invoices, documents: S.documents,
    persons: S.persons, languages: S.languages };
  const merged = E.mergeData(cur, info.data, mode);
  Object.assign(S, { issuers: merged.data.issuers, clients: merged.data.clients, invoices: merged.data.invoices,
    documents: merged.data.documents, persons: merged.data.persons });
  setLanguages(E.normPacks(merged.data.languages));
  const saved = await persist();
  if (keptOf(saved).length) { closeDialog(); S.imp = null; return; }

  const n = { templates: 0, pdfs: 0, images: 0 };
  for (const tpl of info.templates) {
    const old = tplById(tpl.id);
    if (old && (old.builtin || mode === 'add')) continue;
    await saveTemplateFile(tpl);
    putInLibrary(tpl);
    n.templates++;
  }
  for (const pdf of info.pdfs) {
    const added = await bridge('add_pdf', pdf.bytes, { headers: { 'x-file-name': encodeURIComponent(pdf.name), 'x-folder': pdf.folder } });
    if (added === true) n.pdfs++;
  }
  if (info.images.length) {
    if (!S.media && PLUG.loadMedia) await PLUG.loadMedia();
    const canPrivate = !!(S.media && S.media.canPrivate === true);
    for (const { rec, bytes } of info.images) {
      try {
        const answer = await importImage(bytes, rec, rec.private === true && canPrivate);
        if (!(answer && answer.existed === true)) n.images++;
      } catch (e) {
        if (/^locked:/.test(errText(e))) throw e;
        info.problems.push(`The image ${String(rec.name ?? '')} was left out: ${errText(e)}.`);
      }
    }
  }
  const a = merged.added;
  logEvent('import.data', info.name, { mode, issuers: a.issuers, clients: a.clients, invoices: a.invoices,
    documents: a.documents, persons: a.persons, ...n });
  closeDialog();
  S.imp = null;
  await loadAll();
  importSummary(info, mode, merged, n, backup);
}

function importSummary(info, mode, merged, n, backup) {
  const E = engine();
  const parts = recordCounts(merged.added);
  const lines = [];
  if (mode === 'replace') {
    lines.push(`Your data was replaced: ${parts.join(', ')}. The previous data is in ${backup}.`);
  } else {
    const k = merged.kept;
    const stayed = k.issuers + k.clients + k.invoices + k.documents + k.persons;
    lines.push(`Added ${parts.join(', ')}.` + (stayed > 0 ? ` ${stayed} you already had stayed as they are.` : ''));
  }
  lines.push(`${E.countText(n.templates, 'template')}, ${E.countText(n.images, 'image')} and ${E.countText(n.pdfs, 'PDF')} added.`);
  if (merged.clashes.length) {
    lines.push(`These invoice numbers are now used twice by the same issuer: ${merged.clashes.join(', ')}. Give one of each pair a new number.`);
  }
  lines.push(...info.problems);
  openDialog(`<form method="dialog" class="dlg-form im-done"><h2>${esc('Imported ' + info.name)}</h2>` +
    lines.map((l) => `<p>${esc(l)}</p>`).join('') +
    '<div class="dlg-actions"><button class="btn primary" value="ok" autofocus>OK</button></div></form>');
}
