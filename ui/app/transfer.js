/* ---------- the data folder's location, export, and import of a whole workspace ---------- */

// The local date and time that names an export or a backup: 2025-03-14-0930.
function stampNow() {
  const d = new Date();
  return `${dayToday()}-${String(d.getHours()).padStart(2, '0')}${String(d.getMinutes()).padStart(2, '0')}`;
}

// Whether the signed-in person sees every issuer; in a plain folder everybody does.
function seesAll() {
  if (!vaultOn()) return true;
  const w = me();
  return !!(w && (w.admin === true || w.allIssuers === true));
}

// The data folder: the data file's path without its last part.
function dataFolderText() { return String(S.dataPath || '').replace(/[/\\][^/\\]*$/, ''); }

// The sections "Location" and "Move and back up" of the Account and data dialog, drawn into `box`.
function dataTransferSections(box) {
  if (!box) return;
  let html = '';
  const folder = dataFolderText();
  if (folder) {
    html += `<section class="dd-sec"><h3>Location</h3><p class="dd-path">${esc(folder)}</p>` +
      '<button type="button" class="btn small" data-act="open-data">Open folder</button></section>';
  }
  if (bridge && (may('exportData') || may('admin'))) {
    html += '<section class="dd-sec"><h3>Move and back up</h3><div class="dd-buttons">' +
      (may(needOf('data-export')) ? '<button type="button" class="btn" data-act="data-export">Export\u2026</button>' : '') +
      (may(needOf('data-import')) ? '<button type="button" class="btn" data-act="data-import">Import\u2026</button>' : '') + '</div>' +
      '<input type="file" id="data-import" accept=".zip,.json" hidden></section>';
  }
  box.innerHTML = html;
}

/* ---------- export ---------- */

function kindChoice(value, label, hint, checked) {
  return `<label class="check ex-kind"><input type="radio" name="ex-kind" value="${value}"${checked ? ' checked' : ''}>` +
    `<span><b>${esc(label)}</b><span class="fld-hint">${esc(hint)}</span></span></label>`;
}

function exportDialog() {
  let kinds;
  if (vaultOn()) {
    const admin = adminNow();
    kinds = (admin ? kindChoice('workspace', 'Whole workspace, encrypted', 'Everything in the data folder as it is, with the people, their passwords and the activity log. It opens only with the same passwords: use it to move the app to another computer or to keep a copy elsewhere.', true) : '') +
      kindChoice('readable', 'Readable copy', 'The invoices, clients, issuers and templates you can see, not encrypted: for an accountant, an archive or another program. Anyone who gets the file can read it, bank details too.', !admin);
  } else {
    kinds = '<p>A zip with everything in the data folder: invoices, clients, issuers and templates. To move the app, copy the app file to the other computer, start it there and import this zip.</p>';
  }
  openDialog(`<form class="dlg-form ex-form" data-submit="export"><h2>Export</h2>${kinds}` +
    '<label class="check" id="ex-pdfs-row"><input type="checkbox" id="ex-pdfs" checked>Include the saved PDFs (the Invoices folder)</label>' +
    '<label class="check" id="ex-backups-row"><input type="checkbox" id="ex-backups">Include the daily backups</label>' +
    '<p class="fld-hint" id="ex-hint" hidden>The PDFs go only into copies made by someone who sees every issuer: their file names don\'t say reliably whose they are.</p>' +
    '<p class="form-msg" id="ex-msg" role="alert"></p><div class="dlg-actions">' +
    '<button type="button" class="btn" data-act="data-back">Back</button>' +
    '<button type="submit" class="btn primary" id="ex-go">Export</button></div></form>', 'wide');
  exportKind();
}

// The chosen kind: the checked radio, else the only kind a plain folder has.
function exportChoice() {
  const r = $('dlg').querySelector('input[name="ex-kind"]:checked');
  return r ? r.value : 'workspace';
}

// Shows the options the chosen kind has.
function exportKind() {
  const readable = exportChoice() === 'readable';
  const backups = $('ex-backups-row');
  if (backups) backups.hidden = readable;
  const pdfs = $('ex-pdfs');
  if (!pdfs) return;
  const noPdfs = readable && !seesAll();
  if (noPdfs) pdfs.checked = false;
  pdfs.disabled = noPdfs;
  $('ex-pdfs-row').hidden = noPdfs;
  $('ex-hint').hidden = !noPdfs;
}

async function exportGo() {
  const go = $('ex-go');
  if (!go || go.disabled) return;
  const kind = exportChoice();
  const args = { kind, pdfs: $('ex-pdfs').checked, backups: kind === 'workspace' && $('ex-backups').checked, stamp: stampNow() };
  go.disabled = true;
  $('ex-msg').textContent = 'Exporting\u2026';
  try {
    const name = await bridge('export_data', args);
    closeDialog();
    toast(`Exported ${name} to the Exports folder beside the data.`);
  } catch (e) {
    if (lockedError(e)) return;
    if (!$('ex-go')) { toast(errText(e)); return; }
    $('ex-go').disabled = false;
    $('ex-msg').textContent = errText(e);
  }
}

/* ---------- import: reading the file, the dialog, and the encrypted workspace ---------- */

// What the import reads of a zip: 512 MiB in one entry, 2 GiB in all, counted on real bytes.
const IMPORT_LIMITS = {
  entries: 1000000, entry: 536870912, total: 2147483648,
  tooLarge: 'it holds more than an import can take (512 MB in one file, 2 GB in all)',
};

function utf8Text(bytes) { return new TextDecoder('utf-8').decode(bytes); }

// One entry's bytes; a damaged entry reads as a damaged zip.
function zipEntry(zip, name) {
  try {
    return zip.read(name);
  } catch (e) {
    throw new Error(errText(e) === IMPORT_LIMITS.tooLarge ? IMPORT_LIMITS.tooLarge : `${name} in it is damaged`);
  }
}

function pickImportFile() {
  if (unsavedCount()) { toast('Save or discard your changes first.'); return; }
  const field = $('data-import');
  if (field) field.click();
}

// Reads a chosen file, tells its kind apart and opens the Import dialog; a file that cannot be
// read is named in a message and nothing else happens.
async function readImport(file) {
  if (!file) return;
  const name = String(file.name || 'The file');
  const info = { name, kind: '', bytes: null, people: [], data: null, templates: [], pdfs: [], images: [], problems: [] };
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.json$/i.test(name)) {
      info.kind = 'readable';
      info.data = readWorkspace(utf8Text(bytes));
    } else {
      let zip;
      try { zip = tplModule().openZip(bytes, zipModule(), IMPORT_LIMITS); } catch (e) { throw new Error('it is not a zip'); }
      if (zip.has('vault.json')) {
        info.kind = 'workspace';
        info.bytes = bytes;
        let vault;
        try { vault = JSON.parse(utf8Text(zip.read('vault.json'))); } catch (e) { throw new Error('its vault.json is damaged'); }
        const people = vault && typeof vault === 'object' && Array.isArray(vault.people) ? vault.people : [];
        info.people = people.map((p) => (p && typeof p.name === 'string' ? p.name : '')).filter((n) => n !== '');
      } else if (zip.has('invoices.json')) {
        info.kind = 'readable';
        readReadableZip(zip, info);
      } else {
        throw new Error('it is not a Ledgerwick export: it has neither invoices.json nor vault.json');
      }
    }
  } catch (e) {
    toast(`Could not read ${name}: ${errText(e)}`);
    return;
  }
  S.imp = info;
  importDialog(info);
}

function importDialog(info) {
  const body = info.kind === 'workspace' ? workspaceImportBody(info) : readableImportBody(info);
  const danger = info.kind === 'workspace';
  openDialog(`<form class="dlg-form im-form" data-submit="import"><h2>Import</h2>${body}` +
    '<p class="form-msg" id="im-msg" role="alert"></p><div class="dlg-actions">' +
    '<button type="button" class="btn" data-act="dlg-cancel">Cancel</button>' +
    `<button type="submit" class="btn ${danger ? 'danger' : 'primary'}" id="im-go">${danger ? 'Replace everything' : 'Import'}</button></div></form>`, 'wide');
  $('dlg').addEventListener('close', () => { if (S.imp === info) S.imp = null; }, { once: true });
}

function workspaceImportBody(info) {
  const of = info.people.length ? ' of ' + esc(info.people.join(', ')) : '';
  return `<p><b>${esc(info.name)}</b> is an encrypted workspace${of}.</p>` +
    '<p>Importing it replaces everything in this data folder: invoices, clients, issuers, templates, the people with their passwords, and the activity log. Then you sign in with a password from the imported workspace.</p>' +
    (vaultOn() ? '' : '<p>This folder has no passwords now. After the import it is protected like the workspace.</p>') +
    '<div class="note info">A copy of the current data goes to the backups folder first (before-import-\u2026).</div>';
}

function importMsg(text) { const el = $('im-msg'); if (el) el.textContent = text; }

async function importGo() {
  const info = S.imp;
  const go = $('im-go');
  if (!info || !go || go.disabled) return;
  if (unsavedCount()) { importMsg('Save or discard your changes first.'); return; }
  go.disabled = true;
  importMsg('Importing\u2026');
  try {
    if (info.kind === 'workspace') await importWorkspaceGo(info);
    else await importReadableGo(info);
  } catch (e) {
    if (lockedError(e)) return;
    const again = $('im-go');
    if (!again) { toast(errText(e)); return; }
    again.disabled = false;
    importMsg(errText(e));
  }
}

// Forgets the workspace the page holds: drafts, tabs, records, user templates, people and log.
function forgetWorkspace() {
  Object.assign(S, { draft: null, dirty: false, ddraft: null, ddirty: false, idraft: null, idirty: false,
    tdraft: null, tdirty: false, pv: null, cdraft: null, pdraft: null, tabs: [],
    issuers: [], clients: [], invoices: [], documents: [], persons: [], people: null, log: null, media: null });
  setLanguages([]);
  S.templates = S.templates.filter((t) => t && t.builtin === true);
  clearRenderCache();
  S.loaded = false;
}

// Sends the encrypted workspace whole; after it, the sign-in of the imported workspace.
async function importWorkspaceGo(info) {
  const res = await bridge('import_workspace', info.bytes, { headers: { 'x-stamp': stampNow() } });
  closeDialog();
  S.imp = null;
  forgetWorkspace();
  await refreshVault();
  if (S.vault) S.vault.last = null;
  lsDel('ledgerwick.person');
  const backup = res && typeof res === 'object' ? String(res.backup ?? '') : '';
  const text = `Imported ${info.name} (the previous data is in ${backup}). Sign in with a password from that workspace.`;
  if (vaultOn() && typeof showLock === 'function') showLock('signin', text);
  else window.location.reload();
}

for (const [name, run] of [
  ['data-back', () => dataDialog()],
  ['data-export', () => exportDialog()],
  ['data-import', () => pickImportFile()],
]) ACTS.set(name, run);
SUBMITS.set('export', () => exportGo());
SUBMITS.set('import', () => importGo());
FILE_FIELDS.set('data-import', (files) => readImport(files[0]));
CHANGE_ROUTES.set('export-kind', (el) => {
  if (!(el instanceof HTMLInputElement) || el.name !== 'ex-kind') return false;
  exportKind();
  return true;
});
