/* ---------- the media library in the page: loading images, thumbnails, adding, the picker ---------- */

// The file fields' accept list.
const MEDIA_ACCEPT = 'image/png,image/jpeg,image/svg+xml,image/webp,image/gif,.svg';
// Long side of a thumbnail, and the size up to which a picture is shown as it is.
const THUMB = 400;
// Images of this many bytes or fewer are shown as they are.
const THUMB_MIN = 204800;
const MEDIA_MAX = 10485760;
const MEDIA_NEEDS_APP = 'The media library needs the app: images are kept in the data folder.';

const mediaUrls = new Map();  // id -> blob URL of the full image
const mediaLoads = new Map(); // id -> promise of that URL
const thumbUrls = new Map();  // id -> blob URL of a thumbnail made or read by the page
const thumbLoads = new Map(); // id -> promise of the thumbnail's URL
// Counts the times images were forgotten, so a load that finishes afterwards keeps nothing.
let mediaEra = 0;

function renderer() { return typeof InvoiceRender === 'object' && InvoiceRender ? InvoiceRender : null; }

// The record with that id in the loaded list, or null.
function mediaOf(id) {
  const list = S.media && Array.isArray(S.media.images) ? S.media.images : [];
  const key = String(id ?? '');
  return key ? list.find((m) => m && m.id === key) || null : null;
}

function mediaMax() {
  const max = S.media ? Number(S.media.max) : NaN;
  return Number.isFinite(max) && max > 0 ? max : MEDIA_MAX;
}

// The id a data-media attribute or a reference names: "media:<id>" or the id itself.
function mediaKey(v) {
  const s = String(v ?? '');
  return IE.mediaId(s) || (/^[0-9a-f]{32}$/.test(s) ? s : '');
}

function isLocked(e) { return /^locked:/.test(errText(e)); }

// Fills S.media from media_list; a lock keeps what is there, any other failure says why.
async function loadMedia() {
  const call = S.local;
  if (!call) {
    S.media = { images: [], canPrivate: false, max: MEDIA_MAX, off: true };
    return;
  }
  try {
    const list = await call('media_list', {});
    const images = list && Array.isArray(list.images) ? list.images.filter((m) => m && typeof m === 'object' && typeof m.id === 'string') : [];
    S.media = { images, canPrivate: !!(list && list.canPrivate === true), max: list && Number(list.max) > 0 ? Number(list.max) : MEDIA_MAX };
  } catch (e) {
    if (lockedError(e)) return;
    S.media = { images: [], canPrivate: false, max: MEDIA_MAX, error: 'The media library could not be read: ' + errText(e) };
  }
}

// The image's MIME type by its first bytes, or "".
function sniffImage(bytes) {
  const b = asBytes(bytes) || new Uint8Array(0);
  if (b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'image/png';
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38) return 'image/gif';
  const ascii = (from, to) => String.fromCharCode(...b.subarray(from, to));
  if (ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP') return 'image/webp';
  let text = new TextDecoder('utf-8').decode(b.subarray(0, 4096)).toLowerCase();
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  text = text.replace(/^\s+/, '');
  return text.startsWith('<') && text.includes('<svg') ? 'image/svg+xml' : '';
}

// Why the bytes may not be drawn (an SVG that declares entities), or "".
function pictureRefusal(bytes, type) {
  const R = renderer();
  return R && typeof R.pictureRefusal === 'function' ? R.pictureRefusal(bytes, type) : '';
}

// A plain picture source (an older logo kept as a data URL) fit to draw, else "".
function drawableSrc(src) {
  const m = /^data:image\/svg\+xml(;[^,]*)?,/i.exec(String(src ?? ''));
  if (!m) return String(src ?? '');
  const R = renderer();
  if (!R || typeof R.svgRefusal !== 'function') return '';
  try {
    const body = String(src).slice(m[0].length);
    const b64 = /;base64/i.test(m[1] || '');
    const bytes = b64 ? Uint8Array.from(atob(decodeURIComponent(body)), (c) => c.charCodeAt(0))
      : new TextEncoder().encode(decodeURIComponent(body));
    return R.svgRefusal(bytes) ? '' : String(src);
  } catch (e) {
    return '';
  }
}

// Promise of the image's blob URL: read once, shared by every element and the renderer.
function mediaLoad(id) {
  const key = String(id ?? '');
  if (mediaUrls.has(key)) return Promise.resolve(mediaUrls.get(key));
  if (mediaLoads.has(key)) return mediaLoads.get(key);
  const era = mediaEra;
  const run = (async () => {
    const call = S.local;
    if (!call) throw new Error('The media library needs the app.');
    const bytes = asBytes(await call('media_read', { id: key })) || new Uint8Array(0);
    if (era !== mediaEra && !mediaOf(key)) throw new Error('The image was put away.');
    const m = mediaOf(key);
    const type = (m && typeof m.type === 'string' && m.type) || sniffImage(bytes);
    const refused = pictureRefusal(bytes, type);
    if (refused) throw new Error(refused);
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const R = renderer();
    if (R) R.addMedia(url, bytes, type);
    mediaUrls.set(key, url);
    return url;
  })();
  mediaLoads.set(key, run);
  run.catch(() => { if (mediaLoads.get(key) === run) mediaLoads.delete(key); });
  return run;
}

// At most this many pictures are decoded for thumbnails at once; the rest wait their turn.
const THUMB_JOBS = 4;
let thumbJobs = 0;
const thumbWaiting = [];

function thumbSlot(job) {
  return new Promise((resolve, reject) => {
    const start = () => {
      thumbJobs++;
      Promise.resolve().then(job).then(resolve, reject).finally(() => {
        thumbJobs--;
        const next = thumbWaiting.shift();
        if (next) next();
      });
    };
    if (thumbJobs < THUMB_JOBS) start(); else thumbWaiting.push(start);
  });
}

// Promise of a URL fit for a card or a picker tile: a stored or new thumbnail of a large
// picture, else the full image.
function mediaThumb(id) {
  const key = String(id ?? '');
  if (thumbUrls.has(key)) return Promise.resolve(thumbUrls.get(key));
  if (thumbLoads.has(key)) return thumbLoads.get(key);
  const era = mediaEra;
  const run = (async () => {
    const m = mediaOf(key);
    const call = S.local;
    const w = m ? Number(m.w) : 0;
    const h = m ? Number(m.h) : 0;
    if (!m || !call || String(m.type ?? '').includes('svg') || !(Number(m.size) > THUMB_MIN) ||
      (w > 0 && h > 0 && Math.max(w, h) <= THUMB)) return mediaLoad(key);
    let bytes = null;
    try {
      const got = asBytes(await call('media_thumb', { id: key })) || new Uint8Array(0);
      if (got.length) bytes = got;
    } catch (e) {
      if (isLocked(e)) throw e;
    }
    if (!bytes) {
      const made = await thumbSlot(async () => {
        const full = await mediaLoad(key);
        let thumb = null;
        try { thumb = await makeThumb(full); } catch (e) { thumb = null; }
        return { full, thumb };
      });
      if (!made.thumb) return made.full;
      bytes = made.thumb;
      // A viewer cannot store one: it is made again next time, and nothing is said.
      try { Promise.resolve(call('media_thumb_put', bytes, { headers: { 'x-id': key } })).catch(() => {}); } catch (e) { /* ignored */ }
    }
    if (era !== mediaEra && !mediaOf(key)) throw new Error('The image was put away.');
    const url = URL.createObjectURL(new Blob([bytes], { type: sniffImage(bytes) || 'image/png' }));
    thumbUrls.set(key, url);
    return url;
  })();
  thumbLoads.set(key, run);
  // Only a thumbnail of its own is remembered (through thumbUrls): the full image's URL is
  // revoked when the app locks.
  const drop = () => { if (thumbLoads.get(key) === run) thumbLoads.delete(key); };
  run.then(drop, drop);
  return run;
}

function canvasBlob(canvas, type, quality) {
  return new Promise((resolve) => {
    try { canvas.toBlob((b) => resolve(b || null), type, quality); } catch (e) { resolve(null); }
  });
}

// Promise of the bytes of a thumbnail (WebP, else PNG) of the picture at `url`, or null.
async function makeThumb(url) {
  const img = new Image();
  img.decoding = 'async';
  img.src = url;
  await img.decode();
  const w0 = img.naturalWidth;
  const h0 = img.naturalHeight;
  if (!(w0 > 0 && h0 > 0)) return null;
  const k = Math.min(1, THUMB / Math.max(w0, h0));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w0 * k));
  canvas.height = Math.max(1, Math.round(h0 * k));
  const g = canvas.getContext('2d');
  if (!g) return null;
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(img, 0, 0, canvas.width, canvas.height);
  let blob = await canvasBlob(canvas, 'image/webp', 0.85);
  let bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  if (!bytes || sniffImage(bytes) !== 'image/webp') {
    blob = await canvasBlob(canvas, 'image/png');
    bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  }
  return bytes && bytes.length ? bytes : null;
}

// Puts away one image's URLs (the renderer told, the URLs revoked, the caches cleared).
function dropMediaId(id) {
  const R = renderer();
  const url = mediaUrls.get(id);
  if (url) { if (R) R.dropMedia(url); URL.revokeObjectURL(url); }
  const t = thumbUrls.get(id);
  if (t) URL.revokeObjectURL(t);
  mediaUrls.delete(id); mediaLoads.delete(id); thumbUrls.delete(id); thumbLoads.delete(id);
}

// Drops loaded images when the app locks: all of them, or (unsaved work stays open) the
// private ones only.
function forgetMedia(all) {
  mediaEra++;
  const drop = (id) => all || !!(mediaOf(id) && mediaOf(id).private === true);
  for (const id of [...mediaUrls.keys(), ...thumbUrls.keys()]) if (drop(id)) dropMediaId(id);
  if (all) {
    mediaLoads.clear();
    thumbLoads.clear();
    S.media = null;
  } else if (S.media && Array.isArray(S.media.images)) {
    S.media.images = S.media.images.filter((m) => !(m && m.private === true));
  }
  clearRenderCache();
}

// Loads every library image an issuer uses, ignoring failures.
function mediaReady(iss) {
  return Promise.all(IE.mediaRefs(iss).map((id) => mediaLoad(id).catch(() => null))).then(() => undefined);
}

// The blob URL of a loaded library image, else "" (handed to the renderer).
function mediaUrl(ref) {
  const id = mediaKey(ref);
  return id && mediaUrls.has(id) ? mediaUrls.get(id) : '';
}

// Gives every library image under `root` that has no picture yet its URL.
function fillMedia(root) {
  const scope = root || document;
  for (const img of scope.querySelectorAll('img[data-media]:not([src])')) {
    const id = mediaKey(img.dataset.media);
    const thumb = img.hasAttribute('data-thumb');
    const ready = thumb ? thumbUrls.get(id) : mediaUrls.get(id);
    if (ready) { img.src = ready; continue; }
    const failed = (e) => {
      if (isLocked(e)) { lockedError(e); return; }
      img.alt = 'Missing image';
      if (e) img.title = errText(e);
      img.classList.add('missing');
    };
    if (!id) { failed(null); continue; }
    (thumb ? mediaThumb(id) : mediaLoad(id)).then((url) => { if (!img.hasAttribute('src')) img.src = url; }, failed);
  }
}

// An image element: a library image filled later (`thumb`: a thumbnail will do), or a plain
// source such as an older logo kept as a data URL. Library images are never dragged out.
function imgTag(src, alt, opts = {}) {
  const id = mediaKey(src);
  const cls = opts.cls ? ` class="${esc(opts.cls)}"` : '';
  if (id) return `<img${cls} data-media="${esc(id)}"${opts.thumb ? ' data-thumb=""' : ''} alt="${esc(alt)}" draggable="false">`;
  const shown = drawableSrc(src);
  if (!shown) return `<img${cls.replace(/"$/, ' missing"') || ' class="missing"'} alt="Missing image" draggable="false">`;
  return `<img${cls} src="${esc(shown)}" alt="${esc(alt)}" draggable="false">`;
}

// Promise of the picture's natural size; {0, 0} when it cannot be read.
async function imageSize(blob) {
  let url = '';
  try {
    url = URL.createObjectURL(blob);
    const img = new Image();
    img.src = url;
    await img.decode();
    return { w: img.naturalWidth || 0, h: img.naturalHeight || 0 };
  } catch (e) {
    return { w: 0, h: 0 };
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}

// The bytes of a data URL, or null.
function dataUrlToBytes(url) {
  if (typeof url !== 'string') return null;
  const m = /^data:([^,]*),([\s\S]*)$/i.exec(url);
  if (!m) return null;
  const params = m[1].split(';').slice(1).map((p) => p.trim().toLowerCase());
  try {
    if (params.includes('base64')) {
      const bin = atob(m[2].replace(/\s+/g, ''));
      const out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
      return out;
    }
    return new TextEncoder().encode(decodeURIComponent(m[2]));
  } catch (e) {
    return null;
  }
}

// A name for an image from a file name.
function fileTitle(name) {
  const t = String(name ?? '').replace(/\.[A-Za-z0-9]{2,5}$/, '').replace(/_+/g, ' ').replace(/\s+/g, ' ').trim();
  return t || 'Image';
}

// Whether the person may change that image.
function mediaMay(m) { return !!m && (m.private === true ? may('write') : may('manageMedia')); }

// "12 KB", "2.4 MB".
function kb(n) {
  const v = Number(n);
  if (!Number.isFinite(v) || v < 0) return '';
  return v < 1048576 ? `${Math.max(1, Math.round(v / 1024))} KB` : `${(v / 1048576).toFixed(1)} MB`;
}

// Adds bytes to the library; resolves to the answered record (`existed` when it was there).
// The two refusals are lower case: callers put them after "Could not add <name>: ".
async function mediaAddBytes(bytes, info = {}) {
  const call = S.local;
  if (!call) throw new Error('The media library needs the app.');
  const b = asBytes(bytes) || new Uint8Array(0);
  const type = sniffImage(b);
  if (!type) throw new Error('that is not an image the app can use. Use PNG, JPG, SVG, WebP or GIF');
  // Checked before it is drawn to read its size, not only by the store.
  const refused = pictureRefusal(b, type);
  if (refused) throw new Error(refused[0].toLowerCase() + refused.slice(1).replace(/\.$/, ''));
  const max = mediaMax();
  if (b.length > max) throw new Error(`it is larger than ${Math.round(max / 1048576)} MB`);
  const { w, h } = await imageSize(new Blob([b], { type }));
  const head = { w, h, ...info };
  return call('media_add', b, { headers: { 'x-info': encodeURIComponent(JSON.stringify(head)), 'x-day': IE.today() } });
}

// Adds chosen files (private when asked and possible, or when the person may only keep
// their own); resolves to the answered records.
async function mediaUpload(files, opts = {}) {
  if (!S.local) { toast(MEDIA_NEEDS_APP); return []; }
  const canPriv = !!(S.media && S.media.canPrivate);
  let priv = !!opts.private && canPriv;
  if (!may('write')) { toast(whyNot('write')); return []; }
  if (!priv && !may('manageMedia')) {
    if (!canPriv) { toast(whyNot('manageMedia')); return []; }
    priv = true;
  }
  const out = [];
  for (const file of Array.from(files || [])) {
    const label = (file && file.name) || 'the image';
    try {
      // Refused by its size before its bytes are read.
      const max = mediaMax();
      if (file.size > max) throw new Error(`it is larger than ${Math.round(max / 1048576)} MB`);
      const bytes = new Uint8Array(await file.arrayBuffer());
      out.push(await mediaAddBytes(bytes, { name: fileTitle(file.name), private: priv, tags: Array.isArray(opts.tags) ? opts.tags : [] }));
    } catch (e) {
      if (lockedError(e)) return out;
      toast(`Could not add ${label}: ${errText(e).replace(/\.$/, '')}.`);
    }
  }
  await loadMedia();
  const recs = out.filter((r) => r && typeof r === 'object');
  if (!opts.quiet && recs.length) {
    const had = recs.filter((r) => r.existed === true).length;
    const fresh = recs.length - had;
    const parts = [];
    if (fresh) parts.push(`${countText(fresh, 'image')} added${priv ? ', private' : ''}`);
    if (had) parts.push(`${countText(had, 'image')} ${had === 1 ? 'was' : 'were'} already in the library`);
    toast(parts.join('; ') + '.');
  }
  return recs;
}

// Where an image is used: issuers, saved invoices and documents, and (`open`) unsaved issuer
// and document drafts.
function mediaUses(id) {
  const u = IE.mediaUse(id, S.issuers, S.invoices, S.documents);
  const uses = (iss) => !!iss && IE.mediaRefs(iss).includes(id);
  const docUses = (d) => !!d && IE.docMediaRefs(d).includes(id);
  const open = uses(S.idraft) || S.tabs.some((t) => t && t.park && (uses(t.park.idraft) || docUses(t.park.ddraft))) ||
    !!(S.pv && S.pv.cz && uses(S.pv.cz.iss)) || docUses(S.ddraft);
  return { issuers: u.issuers, invoices: u.invoices, documents: u.documents, open,
    any: u.issuers.length > 0 || u.invoices > 0 || u.documents > 0 || open };
}

function useText(u) {
  const parts = [];
  if (u.issuers.length) parts.push(u.issuers.map((i) => String(i.name ?? '').trim() || 'an issuer').join(', '));
  if (u.invoices) parts.push(countText(u.invoices, 'saved invoice'));
  if (u.documents) parts.push(countText(u.documents, 'saved document'));
  if (!parts.length && u.open) parts.push('unsaved changes');
  return parts.length ? 'Used by ' + parts.join(' and ') : 'Not used';
}

// Type, pixel size and file size of a record.
function mediaFacts(m) {
  const w = Number(m.w);
  const h = Number(m.h);
  return [String(m.ext ?? '').toUpperCase(), w > 0 && h > 0 ? `${w} \u00d7 ${h}` : '', kb(m.size)].filter((s) => s).join(' \u00b7 ');
}

// Newest first, then by name.
function mediaOrder(list) {
  return list.slice().sort((a, b) => (Number(b.added) || 0) - (Number(a.added) || 0) ||
    String(a.name ?? '').localeCompare(String(b.name ?? '')));
}

function mediaMatches(m, words, uses) {
  if (!words.length) return true;
  const by = m.by && typeof m.by === 'object' ? String(m.by.name ?? '') : '';
  const text = [String(m.name ?? ''), (Array.isArray(m.tags) ? m.tags : []).join(' '), String(m.ext ?? ''),
    m.private === true ? 'private' : 'shared', by, useText(uses || mediaUses(m.id))].join(' ').toLowerCase();
  return words.every((w) => text.includes(w));
}

// Shares a private image that is about to be used where others see it; resolves to the
// reference to use (the shared image's), or null.
async function shareForUse(ref, what) {
  const id = mediaKey(ref);
  const m = id ? mediaOf(id) : null;
  if (!m || m.private !== true) return ref;
  const name = String(m.name ?? '');
  if (!may('manageMedia')) {
    toast(`${name} is private, and sharing it needs the right to change shared images.`);
    return null;
  }
  const yes = await ask(`Share ${name}?`, `It is private, and ${what} is seen by everyone who works with this issuer and on its invoices. Sharing it puts it in the shared library.`, 'Share and use');
  if (!yes) return null;
  try {
    const rec = await S.local('media_update', { id, patch: { private: false }, day: IE.today() });
    dropMediaId(id);
    await loadMedia();
    return IE.mediaRef(rec.id);
  } catch (e) {
    if (!lockedError(e)) toast('Could not share the image: ' + errText(e));
    return null;
  }
}

function lockMark() {
  return `<span class="lockdot" role="img" aria-label="Private: only you see this image" title="Private: only you see this image">${icon('lock')}</span>`;
}

// The image picker; resolves to a reference, "" for no image, or null when cancelled.
async function pickMedia(opts = {}) {
  if (!S.local) { toast(MEDIA_NEEDS_APP); return null; }
  if (!S.media) await loadMedia();
  if (!S.media) return null;
  return new Promise((resolve) => {
    const current = mediaKey(opts.current);
    let chosen = current;
    let q = '';
    let done = false;
    const settle = (v) => {
      if (done) return;
      done = true;
      if (askSettle === dropped) askSettle = null;
      resolve(v);
    };
    // Closing the dialog any other way, or another dialog taking its place, cancels.
    const dropped = () => settle(null);
    const finish = (v) => { settle(v); closeDialog(); };

    openDialog(`<div class="dlg-form mpick-form"><h2>${esc(opts.title || 'Choose an image')}</h2>` +
      (opts.hint ? `<p>${esc(opts.hint)}</p>` : '') +
      `<div class="mpick-bar"><input type="search" id="mp-search" placeholder="Search the library" aria-label="Search the library">` +
      `<button type="button" class="btn" data-mp="upload">Upload\u2026</button><input type="file" id="mp-file" multiple accept="${esc(MEDIA_ACCEPT)}" hidden></div>` +
      '<div class="mpick" id="mp-grid" role="listbox" aria-label="Images"></div>' +
      '<div class="dlg-actions">' + (opts.none ? '<button type="button" class="btn mpick-none" data-mp="none">No image</button>' : '') +
      '<button type="button" class="btn" data-mp="cancel">Cancel</button>' +
      '<button type="button" class="btn primary" data-mp="use" disabled>Use image</button></div></div>', 'wide');
    askSettle = dropped;
    const dlg = $('dlg');
    const grid = $('mp-grid');
    const search = $('mp-search');
    const useBtn = dlg.querySelector('[data-mp="use"]');

    const mark = () => {
      for (const t of grid.querySelectorAll('[data-mp-id]')) {
        const on = t.dataset.mpId === chosen;
        t.classList.toggle('on', on);
        t.setAttribute('aria-selected', String(on));
      }
      useBtn.disabled = !chosen;
    };
    const draw = () => {
      const all = S.media && Array.isArray(S.media.images) ? S.media.images : [];
      const words = searchWords(q);
      const list = mediaOrder(all.filter((m) => mediaMatches(m, words)));
      if (!all.length) grid.innerHTML = '<p class="mpick-empty">The library is empty. Upload an image to use it here and anywhere else.</p>';
      else if (!list.length) grid.innerHTML = `<p class="mpick-empty">${esc(`No images match "${q}".`)}</p>`;
      else {
        grid.innerHTML = list.map((m) => {
          const name = String(m.name ?? '');
          return `<button type="button" class="mimg${m.id === current ? ' current' : ''}" role="option" data-mp-id="${esc(m.id)}" title="${esc(`${name}\n${mediaFacts(m)}`)}">` +
            `<span class="mthumb">${imgTag(IE.mediaRef(m.id), name, { thumb: true })}</span>` +
            `<span class="mname">${m.private === true ? lockMark() : ''}<span>${esc(name)}</span></span>` +
            (m.id === current ? '<span class="mcur">Current</span>' : '') + '</button>';
        }).join('');
        fillMedia(grid);
      }
      mark();
    };

    grid.addEventListener('click', (e) => {
      const t = e.target instanceof Element ? e.target.closest('[data-mp-id]') : null;
      if (!t) return;
      chosen = t.dataset.mpId;
      mark();
    });
    grid.addEventListener('dblclick', (e) => {
      const t = e.target instanceof Element ? e.target.closest('[data-mp-id]') : null;
      if (t) finish(IE.mediaRef(t.dataset.mpId));
    });
    search.addEventListener('input', () => { q = search.value; draw(); });
    dlg.querySelector('[data-mp="upload"]').addEventListener('click', () => $('mp-file').click());
    $('mp-file').addEventListener('change', async (e) => {
      const field = e.target;
      const files = Array.from(field.files || []);
      field.value = '';
      if (!files.length) return;
      const recs = await mediaUpload(files, { private: false });
      if (done) return;
      if (recs.length) {
        chosen = recs[recs.length - 1].id;
        q = '';
        search.value = '';
      }
      draw();
    });
    dlg.querySelector('[data-mp="cancel"]').addEventListener('click', () => finish(null));
    useBtn.addEventListener('click', () => { if (chosen) finish(IE.mediaRef(chosen)); });
    const none = dlg.querySelector('[data-mp="none"]');
    if (none) none.addEventListener('click', () => finish(''));
    draw();
    search.focus();
  });
}

// The picker for something others see (logos, template images, document spots): a private
// choice is shared first.
async function pickForIssuer(title, current, what, hint) {
  const ref = await pickMedia({ title, hint, current, none: !!current });
  if (ref === null || ref === '') return ref;
  return shareForUse(ref, what);
}

// "Choose logo…" / "Change logo…" of the issuer editor.
async function pickLogo() {
  const d = S.idraft;
  if (!d) return;
  const name = String(d.name ?? '').trim();
  const ref = await pickForIssuer('Logo for ' + (name || 'this issuer'), String(d.logo || ''), 'the logo');
  if (ref === null || S.idraft !== d) return;
  d.logo = ref;
  S.idirty = true;
  render();
  toast(ref ? 'Logo chosen. Save the issuer to keep it.' : 'Logo removed. Save the issuer to keep it.');
}

PLUG.loadMedia = loadMedia;
PLUG.mediaReady = mediaReady;
PLUG.mediaUrl = mediaUrl;
PLUG.fillImages = fillMedia;
ACTS.set('logo-pick', () => pickLogo());
