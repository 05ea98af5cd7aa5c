/* ---------- the template library ---------- */

function tplModule() { return typeof InvoiceTemplates === 'object' && InvoiceTemplates ? InvoiceTemplates : null; }
function zipModule() { return typeof fflate === 'object' && fflate ? fflate : null; }

// The template a design id draws with (the classic design when that template is gone).
function tplOf(id) { return engine().tplOf(S.templates, id); }
function tplName(id) { return engine().tplName(S.templates, id); }
function isDocTpl(t) { return engine().isDocTpl(t); }
function invoiceTpls() { return engine().invoiceTpls(S.templates); }
function templateUse(id) { return engine().templateUse(id, S.issuers, S.invoices); }
function demoIssuer() { return engine().demoIssuer(S.issuers, S.scope); }

// The library's template with exactly this id, or null.
function tplById(id) { return S.templates.find((t) => t && t.id === id) || null; }

// The user's stored templates; those that cannot be read are left out and listed as problems.
async function loadUserTemplates() {
  if (!bridge) return [];
  let ids;
  try {
    ids = await bridge('list_templates', {});
    if (!Array.isArray(ids)) throw new Error('The answer is not a list.');
  } catch (e) {
    addProblem('The templates folder could not be read: ' + errText(e));
    return [];
  }
  const T = tplModule();
  const zip = zipModule();
  const out = [];
  for (const raw of ids) {
    const id = String(raw);
    let bytes;
    try {
      bytes = asBytes(await bridge('read_template', { id }));
      if (!bytes) throw new Error('The answer holds no file.');
    } catch (e) {
      addProblem(`templates/${id}.zip could not be read: ${errText(e)}`);
      continue;
    }
    const pkg = T && zip ? T.unpack(bytes, zip) : { errors: ['the template reader is missing.'] };
    if (pkg.errors && pkg.errors.length) {
      addProblem(`templates/${id}.zip: ${pkg.errors.join(' ')}`);
      continue;
    }
    out.push({ id, builtin: false, meta: pkg.meta, files: pkg.files, stamp: engine().loadedStamp(id, bytes.length) });
  }
  return out;
}
PLUG.userTemplates = loadUserTemplates;

// Stores a user template under a fresh stamp; without the native side only the stamp changes.
async function saveTemplateFile(tpl) {
  tpl.stamp = engine().saveStamp();
  if (!bridge) return;
  const body = tplModule().pack(tpl, zipModule());
  const problem = tplModule().storeProblem(body);
  if (problem) throw new Error(problem);
  await bridge('save_template', body, { headers: { 'x-template-id': tpl.id, 'x-day': engine().today() } });
}

// A dialog that shows a list (errors, warnings) and an optional closing text.
function listDialog(title, items, after) {
  openDialog(`<form method="dialog" class="dlg-form"><h2>${esc(title)}</h2>` +
    `<ul class="dlg-list">${items.map((x) => `<li>${esc(x)}</li>`).join('')}</ul>` +
    `${after ? `<p>${esc(after)}</p>` : ''}<div class="dlg-actions"><button class="btn primary" value="ok" autofocus>OK</button></div></form>`);
}

// A dialog that only tells something.
function tellDialog(title, text) {
  openDialog(`<form method="dialog" class="dlg-form"><h2>${esc(title)}</h2><p>${esc(text)}</p>` +
    '<div class="dlg-actions"><button class="btn primary" value="ok" autofocus>OK</button></div></form>');
}

// Asks for a template's name and description: {name, description} trimmed, or null when
// cancelled (an empty name cannot be sent: the field is required).
function nameDialog({ title, name, description, button }) {
  return new Promise((resolve) => {
    openDialog(`<form method="dialog" class="dlg-form name-form"><h2>${esc(title)}</h2>` +
      `<label class="fld"><span class="fld-label">Name</span><input name="tname" required maxlength="120" autocomplete="off" value="${esc(name)}"></label>` +
      `<label class="fld"><span class="fld-label">Description</span><input name="tdesc" autocomplete="off" placeholder="optional, shown on the Templates page" value="${esc(description)}"></label>` +
      `<div class="dlg-actions"><button type="button" class="btn" data-name="cancel">Cancel</button>` +
      `<button class="btn primary" value="ok">${esc(button)}</button></div></form>`);
    const dlg = $('dlg');
    const form = dlg.querySelector('form');
    askSettle = (ok) => resolve(ok ? engine().nameAnswer(form.elements.tname.value, form.elements.tdesc.value) : null);
    dlg.querySelector('[data-name="cancel"]').addEventListener('click', () => { if (dlg.open) dlg.close('cancel'); });
    const input = form.elements.tname;
    input.focus();
    input.select();
  });
}

// Adds a template to the library after the others of its origin.
function addToLibrary(tpl) { S.templates = [...S.templates, tpl]; }

// Replaces a library entry (same object identity is not kept) and frees the old one's URLs.
function replaceInLibrary(old, next) {
  S.templates = S.templates.map((t) => (t === old ? next : t));
  if (typeof InvoiceRender === 'object' && InvoiceRender) InvoiceRender.release(old);
}

// Puts a template in the library in place of the entry of its id, or after the others.
function putInLibrary(tpl) {
  const old = tplById(tpl.id);
  if (old) replaceInLibrary(old, tpl); else addToLibrary(tpl);
}

// Stores a user template and puts it in the library; a failed save is reported as saves are and
// leaves the library as it was. Answers whether it was stored.
async function storeTemplate(tpl) {
  try {
    await saveTemplateFile(tpl);
  } catch (e) {
    saveError(e);
    return false;
  }
  putInLibrary(tpl);
  return true;
}

// Imports a template zip the user chose.
async function importTemplate(file) {
  if (!file) return;
  const name = String(file.name || 'The file');
  let pkg;
  try {
    pkg = tplModule().unpack(new Uint8Array(await file.arrayBuffer()), zipModule());
  } catch (e) {
    toast(`Could not read ${name}: ${errText(e)}`);
    return;
  }
  if (pkg.errors.length) {
    listDialog(name + ' is not a template', pkg.errors,
      'A template zip needs a template.json and the page file it names. See the guide in docs/templates.md.');
    return;
  }
  const tpl = { id: engine().newTemplateId(), builtin: false, meta: pkg.meta, files: pkg.files, stamp: '' };
  if (!(await storeTemplate(tpl))) return;
  render();
  const shown = tpl.meta.name;
  if (pkg.warnings.length) listDialog('Imported ' + shown, pkg.warnings);
  else toast('Imported ' + shown + '.');
}

// Writes a new name and description into a template's files and manifest (a copy).
function renamedCopy(tpl, name, description) {
  const T = tplModule();
  const files = Object.assign(Object.create(null), tpl.files);
  const obj = engine().withName(files['template.json'], tpl.meta, name, description);
  files['template.json'] = T.metaJson(obj);
  return { ...tpl, meta: T.normMeta(obj), files };
}

// Forks a template under a name the user gives; resolves to the new template or null.
async function forkTemplate(src, suggested) {
  if (!src) return null;
  const srcName = String(src.meta && src.meta.name || '');
  const ans = await nameDialog(suggested
    ? { title: suggested, name: suggested, description: '', button: 'Create' }
    : { title: 'Fork ' + srcName, name: srcName + ' copy', description: String(src.meta && src.meta.description || ''), button: 'Fork' });
  if (!ans) return null;
  const forked = tplModule().fork(src, engine().newTemplateId(), ans.name);
  const tpl = renamedCopy(forked, ans.name, ans.description);
  if (!(await storeTemplate(tpl))) return null;
  render();
  toast('Created ' + ans.name + '.');
  return tpl;
}

// The studio's unsaved draft of this template, or null.
function dirtyDraftOf(tpl) {
  const d = tpl ? draftOf(tpl.id) : null;
  return S.tdirty && d ? d : null;
}

// The template draft when it is of the template with this id, else null.
function draftOf(id) {
  const d = S.tdraft;
  return d && d.tpl && d.tpl.id === id ? d : null;
}

// Drops the template draft of the template with this id, if there is one.
function dropDraftOf(id) {
  if (draftOf(id)) { S.tdraft = null; S.tdirty = false; }
}

// True when a text is a JSON object.
function jsonObject(text) {
  try {
    const v = JSON.parse(String(text ?? ''));
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  } catch (e) { return false; }
}

// Renames a user template through the name dialog.
async function renameTemplate(tpl) {
  if (!tpl || tpl.builtin) return;
  const draft = dirtyDraftOf(tpl);
  if (draft && !jsonObject(draft.tpl.files['template.json'])) {
    toast('template.json has an error in your unsaved changes. Fix it or discard them, then rename.');
    return;
  }
  const ans = await nameDialog({
    title: 'Rename ' + tpl.meta.name, name: tpl.meta.name, description: tpl.meta.description, button: 'Rename',
  });
  if (ans) await applyRename(tpl, ans.name, ans.description);
}

// Gives a user template a new name and description; the same ones change nothing. Resolves to
// whether it was renamed.
async function applyRename(tpl, name, description) {
  const n = String(name ?? '').trim();
  const desc = description === undefined ? tpl.meta.description : String(description);
  if (!n || (n === tpl.meta.name && desc === tpl.meta.description)) return false;
  const next = renamedCopy(tpl, n, desc);
  if (!(await storeTemplate(next))) return false;
  const draft = dirtyDraftOf(tpl);
  if (draft) {
    const renamed = renamedCopy(draft.tpl, n, desc);
    draft.tpl = { ...renamed, stamp: 'd' + engine().uid() };
  }
  render();
  toast('Renamed to ' + n + '.');
  return true;
}

// Deletes a user template unless issuers or saved invoices hold it.
async function deleteTemplate(tpl) {
  if (!tpl || tpl.builtin) return;
  const name = String(tpl.meta.name);
  const use = templateUse(tpl.id);
  if (engine().inUse(use)) {
    tellDialog(name + ' is in use', engine().inUseText(use));
    return;
  }
  const yes = await ask('Delete ' + name + '?', 'It is removed from the template library. A copy stays in the backups folder.', 'Delete template', true);
  if (!yes) return;
  if (bridge) {
    try {
      await bridge('delete_template', { id: tpl.id, day: engine().today() });
    } catch (e) {
      saveError(e);
      return;
    }
  }
  S.templates = S.templates.filter((t) => t !== tpl);
  if (typeof InvoiceRender === 'object' && InvoiceRender) InvoiceRender.release(tpl);
  toast('Template deleted.');
  render();
}

// Hands bytes to the browser as a download (memory mode has no folder to write into).
function browserDownload(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Exports a template as a zip into the data folder's "Templates" folder.
async function exportTemplate(tpl) {
  if (!tpl) return;
  if (dirtyDraftOf(tpl)) {
    toast('Save the template first, then export it.');
    return;
  }
  const name = engine().exportName(tpl.meta);
  try {
    const bytes = tplModule().pack(tpl, zipModule());
    if (bridge) {
      const written = await bridge('export_file', bytes, { headers: { 'x-file-name': encodeURIComponent(name) } });
      toast('Exported ' + written + ' to the Templates folder.');
    } else {
      browserDownload(bytes, name, 'application/zip');
    }
  } catch (e) {
    toast('Could not export: ' + errText(e));
  }
}

