/* ---------- the Media page: cards, details, deleting, moving old logos, drop and paste ---------- */

const MEDIA_FILTERS = [['all', 'All'], ['shared', 'Shared'], ['private', 'Private'], ['unused', 'Not used']];

// Whether new uploads are private: the page's checkbox when shown, else the remembered choice.
function mediaPrivateNow() {
  const box = S.view === 'media' ? $('m-private') : null;
  return box ? box.checked : !!S.mprivate;
}

// Where every listed image is used, in one pass over the issuers, invoices, documents and open drafts.
function mediaUseMap(images) {
  const map = new Map(images.map((m) => [m.id, { issuers: [], invoices: 0, documents: 0, open: false, any: false }]));
  const ids = (list, fn) => { for (const id of list) if (map.has(id)) fn(map.get(id)); };
  const each = (iss, fn) => ids(IE.mediaRefs(iss), fn);
  for (const iss of S.issuers) each(iss, (u) => u.issuers.push(iss));
  for (const inv of S.invoices) if (inv && typeof inv === 'object') each(inv.issuer, (u) => { u.invoices++; });
  for (const doc of S.documents || []) ids(IE.docMediaRefs(doc), (u) => { u.documents++; });
  const drafts = [S.idraft, ...S.tabs.map((t) => t && t.park && t.park.idraft), S.pv && S.pv.cz ? S.pv.cz.iss : null];
  for (const d of drafts) if (d) each(d, (u) => { u.open = true; });
  const docDrafts = [S.ddraft, ...S.tabs.map((t) => t && t.park && t.park.ddraft)];
  for (const d of docDrafts) if (d) ids(IE.docMediaRefs(d), (u) => { u.open = true; });
  for (const u of map.values()) u.any = u.issuers.length > 0 || u.invoices > 0 || u.documents > 0 || u.open;
  return map;
}

// Issuers whose logo is kept inside them (a data URL) rather than in the library.
function insideLogos() { return S.issuers.filter((i) => i && i.logo && !IE.mediaId(i.logo)); }

function mediaFilterShown(images) {
  const f = MEDIA_FILTERS.some(([v]) => v === S.mfilter) ? S.mfilter : 'all';
  if (f === 'private' && !(S.media && S.media.canPrivate) && !images.some((m) => m.private === true)) return 'all';
  return f;
}

function viewMedia() {
  const lib = S.media;
  const canPriv = !!(lib && lib.canPrivate);
  let actions = '';
  if (canPriv && may('write')) {
    const manage = may('manageMedia');
    actions += `<label class="check m-private"><input type="checkbox" id="m-private"${S.mprivate || !manage ? ' checked' : ''}${manage ? '' : ' disabled'}> Keep new images private</label>`;
  }
  if (lib && !lib.off && Array.isArray(lib.images) && lib.images.length && may('write') && aiOk()) {
    actions += '<button type="button" class="btn" data-act="media-batch-bg">Remove backgrounds\u2026</button>';
  }
  actions += `<button type="button" class="btn primary" data-act="media-add">Add images\u2026</button>` +
    `<input type="file" id="m-file" multiple accept="${esc(MEDIA_ACCEPT)}" hidden>`;
  let html = pageHead('Media', '', actions) + notes();
  if (!S.loaded || !lib) return html + loadingCard();
  if (lib.off) {
    return html + '<div class="card empty"><h2>The media library is part of the app</h2>' +
      '<p>Images are kept in the data folder, beside the invoices, so open Ledgerwick to use it.</p></div>';
  }
  if (lib.error) html += `<div class="note" role="alert">${esc(lib.error)}</div>`;
  const images = Array.isArray(lib.images) ? lib.images : [];

  const old = insideLogos();
  if (old.length && may('manageIssuers') && may('manageMedia')) {
    const one = old.length === 1;
    const lead = one ? `${issuerLabel(old[0])} keeps its logo inside the issuer.` : `${countText(old.length, 'issuer')} keep their logo inside the issuer.`;
    const it = one ? 'it' : 'them';
    html += `<div class="note info m-logos"><span>${esc(`${lead} Move ${it} into the library to reuse ${it}, and so that each invoice you save keeps the logo it was made with.`)}</span>` +
      '<button type="button" class="btn small" data-act="logos-move">Move into the library</button></div>';
  }

  const uses = mediaUseMap(images);
  const filter = mediaFilterShown(images);
  const inFilter = (m, f) => (f === 'shared' ? m.private !== true : f === 'private' ? m.private === true
    : f === 'unused' ? !uses.get(m.id).any : true);
  const chips = MEDIA_FILTERS.filter(([v]) => v !== 'private' || canPriv || images.some((m) => m.private === true)).map(([v, l]) => {
    const n = images.filter((m) => inFilter(m, v)).length;
    return `<button type="button" class="chip${filter === v ? ' on' : ''}" data-act="media-filter" data-v="${v}" aria-pressed="${filter === v}">${esc(l)} <span class="chip-n">${n}</span></button>`;
  }).join('');
  html += `<div class="list-bar"><div class="chips" role="group" aria-label="Show">${chips}</div>` +
    `<input type="search" id="m-search" class="search" placeholder="Search images" aria-label="Search images" value="${esc(S.mq)}"></div>`;
  html += `<p class="muted m-hint">${esc(`Drop or paste images here (PNG, JPG, SVG, WebP or GIF, up to ${Math.round(mediaMax() / 1048576)} MB). ` +
    'Pick them as a logo on the issuer page, or for a template\'s images in Customise.' +
    (canPriv ? ' A private image is seen only by you, until you share it.' : ''))}</p>`;

  if (!images.length) {
    return html + '<div class="card empty"><h2>No images yet</h2><p>Add your logos, signatures and stamps once, and use them in every design.</p>' +
      '<button type="button" class="btn primary" data-act="media-add">Add images\u2026</button>' + samplesOffer() + '</div>';
  }
  const words = searchWords(S.mq);
  const shown = mediaOrder(images.filter((m) => inFilter(m, filter) && mediaMatches(m, words, uses.get(m.id))));
  if (!shown.length) {
    const what = words.length ? ` "${S.mq.trim()}"` : '';
    return html + `<div class="card empty"><h2>${esc('No images match' + what)}</h2>` +
      '<button type="button" class="linkish link" data-act="media-clear">Show all images</button></div>';
  }
  return html + `<div class="mgrid">${shown.map((m) => mediaCard(m, uses.get(m.id))).join('')}</div>`;
}

// One card of the grid.
function mediaCard(m, uses) {
  const u = uses || mediaUses(m.id);
  const id = esc(m.id);
  const name = String(m.name ?? '');
  const del = mediaMay(m) && !u.any;
  const edit = may('write');
  const used = useText(u);
  const tags = Array.isArray(m.tags) ? m.tags : [];
  return `<div class="card mcard" data-media-card="${id}">` +
    `<button type="button" class="mthumb" data-act="media-edit" data-id="${id}" aria-label="${esc('Details of ' + name)}">${imgTag(IE.mediaRef(m.id), name, { thumb: true })}</button>` +
    `<div class="mfloat">` + (edit ? `<button type="button" class="btn small" data-act="media-open-editor" data-id="${id}" aria-label="Edit a copy" title="Edit a copy">${ico('pencil') || '\u270e'}</button>` : '') +
    `<button type="button" class="btn small" data-act="media-edit" data-id="${id}" aria-label="Details" title="Details">${ico('info') || 'i'}</button>` +
    (del ? `<button type="button" class="btn small danger" data-act="media-del" data-id="${id}" aria-label="Delete" title="Delete">${ico('trash-2') || '\u00d7'}</button>` : '') + '</div>' +
    `<div class="mbody"><div class="mname">${m.private === true ? lockMark() : ''}<span>${esc(name)}</span></div>` +
    `<div class="mfacts muted">${esc(mediaFacts(m))}</div>` +
    `<div class="muse${u.any ? ' used' : ''}">${u.any ? `<span class="mcheck" aria-hidden="true">\u2713</span>` : ''}${esc(used)}</div>` +
    (tags.length ? `<div class="mtags">${tags.map((t) => `<button type="button" class="mtag" data-act="media-tag" data-v="${esc(t)}">${esc(t)}</button>`).join('')}</div>` : '') +
    `<div class="card-acts">` + (edit ? `<button type="button" class="btn small" data-act="media-open-editor" data-id="${id}">Edit</button>` : '') +
    `<button type="button" class="btn small" data-act="media-edit" data-id="${id}">Details</button>` +
    (del ? `<button type="button" class="btn small danger" data-act="media-del" data-id="${id}">Delete</button>` : '') + '</div></div></div>';
}

// The details dialog of an image.
function mediaDialog(id) {
  const m = mediaOf(id);
  if (!m) return;
  const edit = mediaMay(m);
  const my = me();
  const byId = m.by && typeof m.by === 'object' ? String(m.by.id ?? '') : '';
  const mine = !byId || (!!my && byId === String(my.id ?? ''));
  const u = mediaUses(m.id);
  const canPriv = !!(S.media && S.media.canPrivate);
  const name = String(m.name ?? '');
  const off = edit ? '' : ' disabled';
  let priv = '';
  if (canPriv && (m.private === true || mine)) {
    const can = edit && ((m.private === true && may('manageMedia')) || (mine && !u.any));
    const hint = m.private !== true && u.any ? 'In use, so it stays shared.'
      : m.private === true && !may('manageMedia') ? 'Sharing it needs the right to change shared images.' : '';
    priv = `<label class="check"><input type="checkbox" id="md-private"${m.private === true ? ' checked' : ''}${can ? '' : ' disabled'}> Private: only I see it</label>` +
      (hint ? `<p class="fld-hint">${esc(hint)}</p>` : '');
  }
  const by = m.by && typeof m.by === 'object' ? String(m.by.name ?? '') : '';
  const day = Number(m.added) > 0 ? new Date(Number(m.added) * 1000) : null;
  const dayText = day ? IE.fmtDate(`${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`) : '';
  const facts = [mediaFacts(m), by ? 'added by ' + by : '', dayText ? 'on ' + dayText : ''].filter((s) => s).join(' \u00b7 ');
  openDialog(`<form class="dlg-form mdetail" data-submit="media" novalidate><h2>${esc(name)}</h2>` +
    `<div class="mbig">${imgTag(IE.mediaRef(m.id), name)}</div><div class="mfields">` +
    `<label class="fld"><span class="fld-label">Name</span><input type="text" id="md-name" maxlength="120" value="${esc(name)}"${off}></label>` +
    `<label class="fld"><span class="fld-label">Tags</span><input type="text" id="md-tags" value="${esc((Array.isArray(m.tags) ? m.tags : []).join(', '))}" placeholder="logo, signature, stamp"${off}>` +
    '<span class="fld-hint">Separated by commas. The search finds them.</span></label>' + priv +
    `<p class="mfacts">${esc(facts)}</p><p class="muse">${esc(useText(u) + (u.any ? '. An image in use can\'t be deleted.' : ''))}</p>` +
    '<p class="form-msg" id="md-msg" role="alert"></p></div><div class="dlg-actions">' +
    (edit && !u.any ? `<button type="button" class="btn danger m-del" data-act="media-del" data-id="${esc(m.id)}">Delete</button>` : '') +
    (may('write') ? `<button type="button" class="btn" data-act="media-open-editor" data-id="${esc(m.id)}">Edit a copy\u2026</button>` : '') +
    `<button type="button" class="btn" data-act="dlg-cancel">${edit ? 'Cancel' : 'Close'}</button>` +
    (edit ? '<button type="submit" class="btn primary">Save</button>' : '') + '</div></form>', 'wide');
  S.mopen = m.id;
  // The dialog closing or giving way to another forgets which image it showed.
  askSettle = () => { if (S.mopen === m.id) S.mopen = null; };
  fillMedia($('dlg'));
  const first = $('md-name');
  if (first && !first.disabled) first.focus();
}

// The details dialog's Save: a rename or new tags, then a privacy change, each one update.
async function mediaSave(form) {
  const id = S.mopen;
  const m = id ? mediaOf(id) : null;
  if (!m || !mediaMay(m)) { closeDialog(); return; }
  const name = form.querySelector('#md-name').value.trim();
  const tags = form.querySelector('#md-tags').value.split(',').map((t) => t.trim()).filter((t) => t);
  if (!name) { formMsg('md-msg', 'Give the image a name.'); return; }
  const patch = {};
  if (name !== String(m.name ?? '')) patch.name = name;
  if (tags.join(',') !== (Array.isArray(m.tags) ? m.tags : []).join(',')) patch.tags = tags;
  const box = form.querySelector('#md-private');
  const privNow = box && !box.disabled ? box.checked : null;
  const privChange = privNow !== null && privNow !== (m.private === true);
  if (form.dataset.busy) return;
  form.dataset.busy = '1';
  try {
    let cur = m.id;
    if (Object.keys(patch).length) {
      const rec = await S.local('media_update', { id: cur, patch, day: IE.today() });
      if (rec && typeof rec.id === 'string') cur = rec.id;
    }
    if (privChange) await S.local('media_update', { id: cur, patch: { private: privNow }, day: IE.today() });
    if (privChange) dropMediaId(m.id);
  } catch (e) {
    delete form.dataset.busy;
    if (lockedError(e)) return;
    formMsg('md-msg', 'Could not save: ' + errText(e));
    await loadMedia();
    if (S.view === 'media') render();
    return;
  }
  S.mopen = null;
  closeDialog();
  await loadMedia();
  render();
  toast(privChange ? (privNow ? `${name} is private now: only you see it.` : `${name} is shared now.`) : 'Saved.');
}

// Deletes an unused image after asking.
async function mediaDelete(id) {
  const m = mediaOf(id);
  if (!m) return;
  const name = String(m.name ?? '');
  if (mediaUses(m.id).any) { toast(`${name} is in use, so it can't be deleted.`); return; }
  const yes = await ask(`Delete ${name}?`, 'It is removed from the library. A copy stays in the backups folder.', 'Delete image', true);
  if (!yes) return;
  try {
    await S.local('media_delete', { id: m.id, day: IE.today() });
  } catch (e) {
    if (!lockedError(e)) toast('Could not delete: ' + errText(e));
    return;
  }
  dropMediaId(m.id);
  await loadMedia();
  render();
  toast(`${name} deleted.`);
}

// Moves logos kept inside issuers into the library, each issuer then naming its library image.
async function moveLogos() {
  const list = insideLogos();
  const busy = list.find((i) => issuerDirty(i.id));
  if (busy) { toast(`First save or discard your changes to ${issuerLabel(busy)}.`); return; }
  let n = 0;
  for (const iss of list) {
    const bytes = dataUrlToBytes(iss.logo);
    if (!bytes) continue;
    const name = String(iss.name ?? '').trim();
    try {
      const rec = await mediaAddBytes(bytes, { name: 'Logo of ' + (name || 'issuer'), private: false, tags: ['logo'] });
      const cur = issuerOf(iss.id) || iss;
      await put('issuers', cur.id, { ...cur, logo: IE.mediaRef(rec.id) });
      issuerSaved(issuerOf(cur.id));
      n++;
    } catch (e) {
      if (lockedError(e)) return;
      toast(`Could not move the logo of ${name || 'an issuer'}: ${errText(e)}`);
    }
  }
  await loadMedia();
  if (n) logEvent('media.logos', '', { count: n });
  render();
  toast(`${countText(n, 'logo')} moved into the library.`);
}

/* ----- drag and drop, paste ----- */

function mediaDropping() { return S.view === 'media' && !dialogOpen() && !lockShown(); }
function carriesFiles(e) { return !!(e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files')); }
function dropMark(on) { $('app').classList.toggle('dropping', on); }

// Outside editable fields every drop the page does not handle is cancelled: a dropped file or
// link never navigates the window, so unsaved drafts are never thrown away.
document.addEventListener('dragover', (e) => {
  if (mediaDropping() && carriesFiles(e)) {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    dropMark(true);
    return;
  }
  if (carriesFiles(e) || !isTextTarget(e.target)) {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  }
});
document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) dropMark(false); });
document.addEventListener('dragend', () => dropMark(false));
document.addEventListener('drop', (e) => {
  dropMark(false);
  if (mediaDropping() && carriesFiles(e)) {
    e.preventDefault();
    const files = Array.from(e.dataTransfer.files || []);
    if (files.length) mediaUpload(files, { private: mediaPrivateNow() }).then(() => render());
    return;
  }
  if (carriesFiles(e) || !isTextTarget(e.target)) e.preventDefault();
});

// The file extension of an image type: "svg+xml" is "svg", "jpeg" is "jpg", unknown is "png".
function typeExt(type) {
  const m = /^image\/([a-z0-9.+-]+)$/i.exec(String(type ?? ''));
  const sub = m ? m[1].toLowerCase() : '';
  if (sub === 'svg+xml') return 'svg';
  if (sub === 'jpeg') return 'jpg';
  return sub || 'png';
}

document.addEventListener('paste', (e) => {
  if (!mediaDropping() || isTextTarget(e.target)) return;
  const files = Array.from((e.clipboardData && e.clipboardData.files) || []).filter((f) => /^image\//i.test(f.type || ''));
  if (!files.length) return;
  e.preventDefault();
  // A screenshot arrives nameless or as "image.png": it is named by its place in the paste.
  const named = files.map((f, i) => (!f.name || f.name === 'image.png'
    ? new File([f], `Pasted image ${i + 1}.${typeExt(f.type)}`, { type: f.type }) : f));
  mediaUpload(named, { private: mediaPrivateNow() }).then(() => render());
});

/* ----- actions ----- */

for (const [name, run] of [
  ['media-add', () => { const f = S.view === 'media' ? $('m-file') : null; if (f) f.click(); else go('media'); }],
  ['media-edit', (el) => mediaDialog(el.dataset.id)],
  ['media-del', (el) => mediaDelete(el.dataset.id)],
  ['media-filter', (el) => { S.mfilter = MEDIA_FILTERS.some(([v]) => v === el.dataset.v) ? el.dataset.v : 'all'; render(); }],
  ['media-tag', (el) => { S.mq = String(el.dataset.v ?? ''); render(); }],
  ['media-clear', () => { S.mq = ''; S.mfilter = 'all'; render(); }],
  ['logos-move', () => moveLogos()],
]) ACTS.set(name, run);

FILE_FIELDS.set('m-file', (files) => mediaUpload(files, { private: mediaPrivateNow() }).then(() => render()));
CHANGE_ROUTES.set('media-private', (el) => {
  if (el.id !== 'm-private') return false;
  S.mprivate = el.checked;
  return true;
});
SUBMITS.set('media', (form) => mediaSave(form));
