/* ----- signature and stamp spots: the editor's list, the spots on the preview, the pad, the PDF ----- */

// The pad's inks (the engine's colours).
const MARK_INK = IE.MARK_INK;
// A drawn signature's data URL must stay under this many characters to be kept on save.
const MARK_URL_MAX = 800000;

let markDrag = null; // the spot being moved or sized: its pointer, element, start and scale

function marksOf(d) { return d && Array.isArray(d.marks) ? d.marks : []; }
function markOf(d, id) { return marksOf(d).find((m) => m && m.id === id) || null; }
function markName(m, i, list) { return IE.markName(m, i, list); }

// The draft shown, when the person may change it; else says why and answers null.
function markDraft() {
  const d = S.ddraft;
  if (!d || S.view !== 'doc') return null;
  const need = documentNeed(documentOf(d.id));
  if (!may(need)) { toast(whyNot(need)); return null; }
  return d;
}

function markState(m) {
  const src = IE.markSource(m);
  return src === 'media' ? ' \u00b7 an image from the library' : src === 'drawn' ? ' \u00b7 drawn' : ' \u00b7 empty: choose what it shows';
}

// The editor's list of spots.
function marksList(d) {
  const list = marksOf(d);
  if (!list.length) return '<p class="muted mk-none">None yet.</p>';
  return '<ul class="plain-list mk-list">' + list.map((m, i) => {
    const name = markName(m, i, list);
    const thumb = IE.markSource(m) ? imgTag(m.src, name, { thumb: true }) : ico(m.kind === 'stamp' ? 'stamp' : 'signature');
    const id = esc(m.id);
    return `<li class="mk-row" data-mark-row="${id}"><span class="mk-thumb">${thumb}</span>` +
      `<span class="mk-text"><strong>${esc(name)}</strong><span class="muted">${esc(`Page ${Math.trunc(Number(m.page) || 0) + 1}${markState(m)}`)}</span></span>` +
      '<span class="mk-acts">' +
      (m.kind === 'signature' ? `<button type="button" class="btn small" data-act="doc-mark-draw" data-id="${id}">Draw\u2026</button>` : '') +
      `<button type="button" class="btn small" data-act="doc-mark-image" data-id="${id}">Image\u2026</button>` +
      `<button type="button" class="btn small" data-act="doc-mark-del" data-id="${id}">Remove</button></span></li>`;
  }).join('') + '</ul>';
}

// The editor's "Signatures and stamp" section.
function marksSection(d) {
  return `<section class="form-sec mk-sec"><h3>Signatures and stamp</h3>${marksList(d)}` +
    '<div class="mk-adds"><button type="button" class="btn small" data-act="doc-mark-add" data-v="signature">' +
    `${ico('signature')}Add a signature</button><button type="button" class="btn small" data-act="doc-mark-add" data-v="stamp">${ico('stamp')}Add a stamp</button></div>` +
    '<p class="fld-hint">Each one is a spot on the page: drag it where it goes on the preview, pull its corner to size it. ' +
    'A signature can be drawn here or be an image from the library; a stamp is an image.</p></section>';
}

// A number for a style: at most 4 decimals.
function pct(v) { return String(Math.round(v * 10000) / 10000); }

// Where a spot's box goes on its page, in percentages of the page.
function markBox(m, pw, ph) {
  return `left:${pct(m.x / pw * 100)}%;top:${pct(m.y / ph * 100)}%;width:${pct(m.w / pw * 100)}%;height:${pct(m.h / ph * 100)}%`;
}

// The preview's pages with the spots on top; the errors' page view when the render failed.
function docPagesHtml(r, label, d) {
  const E = engine();
  if (!r || (Array.isArray(r.errors) && r.errors.length)) return E.pagesHtml(r, label);
  const pages = Array.isArray(r.pages) ? r.pages : [];
  const list = marksOf(d);
  const ro = !docWritable(d);
  return pages.map((p, i) => {
    const pw = Number(p && p.w) > 0 ? Number(p.w) : E.W;
    const ph = Number(p && p.h) > 0 ? Number(p.h) : E.H;
    const spots = list.map((m, j) => {
      if (!m || IE.markPageOf(m, pages.length) !== i) return '';
      const name = markName(m, j, list);
      const filled = !!IE.markSource(m);
      return `<div class="dmark${filled ? ' filled' : ''}" data-mark="${esc(m.id)}" style="${markBox(m, pw, ph)}" title="${esc(name)}">` +
        (filled ? imgTag(m.src, name) : `<span class="dmark-name">${esc(name)}</span>`) +
        '<span class="dmark-grip" aria-hidden="true"></span></div>';
    }).join('');
    return `<div class="dpage${ro ? ' ro' : ''}" data-page="${i}" data-w="${pw}" data-h="${ph}">` +
      `${E.toSvg(p, `${label}, page ${i + 1}`)}${spots}</div>`;
  }).join('');
}

// The last page of the editor's preview: {index, w, h}, or null without a preview.
function lastPreviewPage(d) {
  const r = docPv.draft === d ? docPv.result : null;
  const pages = r && !(Array.isArray(r.errors) && r.errors.length) && Array.isArray(r.pages) ? r.pages : [];
  if (!pages.length) return null;
  const p = pages[pages.length - 1] || {};
  return { index: pages.length - 1, w: Number(p.w) > 0 ? Number(p.w) : engine().W, h: Number(p.h) > 0 ? Number(p.h) : engine().H };
}

// Adds a spot of a kind to the open document; answers it. A stamp asks for its image at once.
function addMark(kind) {
  const d = S.ddraft;
  if (!d) return null;
  readDocBody(d);
  const m = { id: IE.uid(), ...IE.markPlace(kind, marksOf(d), lastPreviewPage(d)) };
  d.marks = [...marksOf(d), m];
  markDocDirty();
  render();
  if (m.kind === 'stamp') markImage(m.id);
  return m;
}

function removeMark(id) {
  const d = S.ddraft;
  if (!d || !markOf(d, id)) return;
  readDocBody(d);
  const rest = marksOf(d).filter((m) => !(m && m.id === id));
  if (rest.length) d.marks = rest; else delete d.marks;
  markDocDirty();
  render();
}

/* ----- moving and sizing a spot on the preview ----- */

// Puts a spot's box where its values say (the element that shows it, when there is one).
function placeMarkEl(el, m, pw, ph) {
  if (el) el.setAttribute('style', markBox(m, pw, ph));
}

document.addEventListener('pointerdown', (e) => {
  const el = e.target instanceof Element ? e.target.closest('.dmark') : null;
  if (!el || e.button !== 0 || S.view !== 'doc' || !S.ddraft) return;
  const page = el.closest('.dpage');
  if (!page || page.classList.contains('ro') || !page.closest('#doc-pv')) return;
  const d = S.ddraft;
  const m = markOf(d, el.dataset.mark);
  if (!m) return;
  e.preventDefault();
  try { el.setPointerCapture(e.pointerId); } catch (err) { /* the pointer is gone already */ }
  const pw = Number(page.dataset.w);
  const ph = Number(page.dataset.h);
  const shown = page.getBoundingClientRect().width;
  for (const other of document.querySelectorAll('#doc-pv .dmark.on')) if (other !== el) other.classList.remove('on');
  el.classList.add('on');
  markDrag = {
    pointer: e.pointerId, el, d, m, pw, ph, k: shown > 0 ? pw / shown : 1, x0: e.clientX, y0: e.clientY,
    start: { x: m.x, y: m.y, w: m.w, h: m.h }, resize: !!e.target.closest('.dmark-grip'),
  };
});

document.addEventListener('pointermove', (e) => {
  const g = markDrag;
  if (!g || e.pointerId !== g.pointer) return;
  const dx = (e.clientX - g.x0) * g.k;
  const dy = (e.clientY - g.y0) * g.k;
  if (g.resize) Object.assign(g.m, IE.markResize(g.start, dx, dy, g.pw, e.shiftKey));
  else Object.assign(g.m, IE.markMove(g.start, dx, dy, g.pw, g.ph));
  placeMarkEl(g.el, g.m, g.pw, g.ph);
});

function endMarkDrag(e) {
  const g = markDrag;
  if (!g || e.pointerId !== g.pointer) return;
  markDrag = null;
  const done = IE.markSettle(g.start, g.m);
  if (!done) return;
  Object.assign(g.m, done);
  // The preview may have been drawn again meanwhile: the spot's box there follows too.
  const el = g.el.isConnected ? g.el : document.querySelector(`#doc-pv .dmark[data-mark="${CSS.escape(g.m.id)}"]`);
  placeMarkEl(el, g.m, g.pw, g.ph);
  if (S.ddraft === g.d) markDocDirty();
}
document.addEventListener('pointerup', endMarkDrag);
document.addEventListener('pointercancel', endMarkDrag);

/* ----- the signature pad ----- */

// A canvas as a PNG data URL under MARK_URL_MAX characters: scaled down while it is longer.
function signatureUrl(canvas) {
  let c = canvas;
  let url = c.toDataURL('image/png');
  while (url.length >= MARK_URL_MAX && (c.width > 1 || c.height > 1)) {
    const k = Math.min(0.9, Math.sqrt(MARK_URL_MAX / url.length) * 0.95);
    const next = document.createElement('canvas');
    next.width = Math.max(1, Math.round(c.width * k));
    next.height = Math.max(1, Math.round(c.height * k));
    const g = next.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(c, 0, 0, next.width, next.height);
    c = next;
    url = c.toDataURL('image/png');
  }
  return url;
}

// The signature pad dialog; resolves {url, keep, ratio} or null.
async function drawSignature() {
  if (S.local && !S.media) { try { await loadMedia(); } catch (e) { /* the check box goes without "(private)" */ } }
  const priv = !!(S.media && S.media.canPrivate);
  const inks = [['black', 'Black'], ['blue', 'Blue']];
  return new Promise((resolve) => {
    let done = false;
    const settle = (v) => {
      if (done) return;
      done = true;
      if (askSettle === dropped) askSettle = null;
      resolve(v);
    };
    // Closing the dialog any other way, or another dialog taking its place, cancels.
    const dropped = () => settle(null);
    openDialog('<div class="dlg-form sig-form"><h2>Draw a signature</h2>' +
      '<p>With the mouse, a pen or a finger. It is kept with this document; tick below to keep it in the media library too, to use again.</p>' +
      '<canvas id="sig-pad" class="sig-pad" aria-label="Signature pad"></canvas>' +
      `<div class="sig-bar"><div class="sig-inks" role="group" aria-label="Ink">${inks.map(([k, l]) =>
        `<button type="button" class="btn small sig-ink" data-ink="${k}" aria-pressed="${k === 'blue'}"><span class="sig-dot" style="background:${MARK_INK[k]}"></span>${l}</button>`).join('')}</div>` +
      '<button type="button" class="btn small" id="sig-clear">Clear</button></div>' +
      (S.local ? `<label class="check"><input type="checkbox" id="sig-keep"> Keep in the media library${priv ? ' (private)' : ''}</label>` : '') +
      '<p class="form-msg" id="sig-msg" role="alert"></p>' +
      '<div class="dlg-actions"><button type="button" class="btn" id="sig-cancel">Cancel</button>' +
      '<button type="button" class="btn primary" id="sig-use">Use this signature</button></div></div>', 'wide');
    askSettle = dropped;
    const pad = $('sig-pad');
    const box = pad.getBoundingClientRect();
    const d = Math.max(2, window.devicePixelRatio || 1);
    pad.width = Math.max(1, Math.round(box.width * d));
    pad.height = Math.max(1, Math.round(box.height * d));
    const g = pad.getContext('2d', { willReadFrequently: true });
    g.scale(d, d);
    g.lineWidth = 2.6;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    let ink = MARK_INK.blue;
    let drawn = false;
    let stroke = null;
    const say = (t) => { const el = $('sig-msg'); if (el) el.textContent = t; };
    const at = (e) => { const r = pad.getBoundingClientRect(); return { x: e.clientX - r.left, y: e.clientY - r.top }; };

    pad.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      e.preventDefault();
      try { pad.setPointerCapture(e.pointerId); } catch (err) { /* the pointer is gone already */ }
      const p = at(e);
      stroke = { pointer: e.pointerId, last: p, mid: p };
      g.fillStyle = ink;
      g.beginPath();
      g.arc(p.x, p.y, 1.3, 0, Math.PI * 2);
      g.fill();
      drawn = true;
      say('');
    });
    pad.addEventListener('pointermove', (e) => {
      if (!stroke || e.pointerId !== stroke.pointer) return;
      const p = at(e);
      // A curve from the last midpoint through the last point to the new midpoint: smooth joins.
      const mid = { x: (stroke.last.x + p.x) / 2, y: (stroke.last.y + p.y) / 2 };
      g.strokeStyle = ink;
      g.beginPath();
      g.moveTo(stroke.mid.x, stroke.mid.y);
      g.quadraticCurveTo(stroke.last.x, stroke.last.y, mid.x, mid.y);
      g.stroke();
      stroke.last = p;
      stroke.mid = mid;
    });
    const end = (e) => { if (stroke && e.pointerId === stroke.pointer) stroke = null; };
    pad.addEventListener('pointerup', end);
    pad.addEventListener('pointercancel', end);

    for (const b of document.querySelectorAll('#dlg .sig-ink')) {
      b.addEventListener('click', () => {
        ink = MARK_INK[b.dataset.ink] || MARK_INK.blue;
        for (const o of document.querySelectorAll('#dlg .sig-ink')) o.setAttribute('aria-pressed', String(o === b));
      });
    }
    $('sig-clear').addEventListener('click', () => {
      g.save();
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.clearRect(0, 0, pad.width, pad.height);
      g.restore();
      drawn = false;
      stroke = null;
    });
    $('sig-cancel').addEventListener('click', () => { settle(null); closeDialog('cancel'); });
    $('sig-use').addEventListener('click', () => {
      if (!drawn) { say('Draw the signature first.'); return; }
      const W = pad.width;
      const H = pad.height;
      const px = g.getImageData(0, 0, W, H).data;
      let x0 = W, y0 = H, x1 = -1, y1 = -1;
      for (let y = 0; y < H; y++) {
        const row = y * W * 4;
        for (let x = 0; x < W; x++) {
          if (px[row + x * 4 + 3] > 10) {
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            y1 = y;
          }
        }
      }
      if (x1 < 0) { say('Draw the signature first.'); return; }
      const room = Math.round(6 * d);
      x0 = Math.max(0, x0 - room); y0 = Math.max(0, y0 - room);
      x1 = Math.min(W - 1, x1 + room); y1 = Math.min(H - 1, y1 + room);
      const out = document.createElement('canvas');
      out.width = x1 - x0 + 1;
      out.height = y1 - y0 + 1;
      out.getContext('2d').drawImage(pad, x0, y0, out.width, out.height, 0, 0, out.width, out.height);
      const keep = $('sig-keep');
      settle({ url: signatureUrl(out), keep: !!(keep && keep.checked), ratio: out.width / out.height });
      closeDialog('ok');
    });
  });
}

// Fills a signature spot with a drawing; kept in the library too when asked.
async function markDraw(id) {
  const d = markDraft();
  if (!d || !markOf(d, id)) return;
  readDocBody(d);
  const got = await drawSignature();
  if (!got) return;
  const m = markOf(d, id);
  if (m) {
    m.src = got.url;
    if (got.ratio > 0) m.h = IE.round2(m.w / got.ratio);
    if (S.ddraft === d) markDocDirty();
  }
  if (got.keep) {
    try {
      const bytes = dataUrlToBytes(got.url);
      await mediaAddBytes(bytes, { name: 'Signature ' + IE.today(), tags: ['signature'], private: !!(S.media && S.media.canPrivate) });
      await loadMedia();
      toast('Kept in the media library too.');
    } catch (e) {
      if (!lockedError(e)) toast('Could not keep it in the library: ' + errText(e));
    }
  }
  render();
}

// Fills a spot with a library image (shared first when private: others see the document).
async function markImage(id) {
  const d = markDraft();
  const m0 = d && markOf(d, id);
  if (!m0) return;
  const current = IE.markSource(m0) === 'media' ? String(m0.src) : '';
  const ref = await pickForIssuer(m0.kind === 'stamp' ? 'Choose the stamp' : 'Choose the signature', current, 'a document');
  if (ref === null) return;
  const m = markOf(d, id);
  if (!m) return;
  readDocBody(d);
  m.src = ref;
  const rec = ref ? mediaOf(IE.mediaId(ref)) : null;
  const w = rec ? Number(rec.w) : 0;
  const h = rec ? Number(rec.h) : 0;
  if (w > 0 && h > 0) m.h = IE.round2(m.w * h / w);
  if (S.ddraft === d) { markDocDirty(); render(); }
}

/* ----- the spots' pictures in the PDF ----- */

// A spot's picture for the PDF: {bytes, kind, href}. A JPEG from the library goes in as it is;
// any other library image is drawn at 4 pixels per point, whole and centred, as a PNG.
async function markPicture(m) {
  if (IE.markSource(m) === 'drawn') return { bytes: dataUrlToBytes(m.src), kind: 'png', href: m.src };
  const url = await mediaLoad(IE.mediaId(m.src));
  const blob = await (await fetch(url)).blob();
  const rec = mediaOf(IE.mediaId(m.src));
  const type = String((rec && rec.type) || blob.type || '').toLowerCase();
  if (type.includes('jpg') || type.includes('jpeg')) return { bytes: new Uint8Array(await blob.arrayBuffer()), kind: 'jpg', href: url };
  const img = new Image();
  img.src = url;
  await img.decode();
  const cw = Math.max(1, Math.round(4 * m.w));
  const ch = Math.max(1, Math.round(4 * m.h));
  const nw = img.naturalWidth || cw;
  const nh = img.naturalHeight || ch;
  const k = Math.min(cw / nw, ch / nh);
  const canvas = document.createElement('canvas');
  canvas.width = cw;
  canvas.height = ch;
  const g = canvas.getContext('2d');
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(img, (cw - nw * k) / 2, (ch - nh * k) / 2, nw * k, nh * k);
  const png = await canvasBlob(canvas, 'image/png');
  if (!png) throw new Error('an image of the document could not be drawn');
  return { bytes: new Uint8Array(await png.arrayBuffer()), kind: 'png', href: url };
}

// A render result with the spots' pictures drawn onto its pages (the result itself unchanged).
async function withMarks(r, d) {
  const list = marksOf(d).filter((m) => m && IE.markSource(m));
  if (!list.length || !r || !Array.isArray(r.pages) || !r.pages.length) return r;
  const pictures = new Map();
  for (const m of list) pictures.set(m.id, await markPicture(m));
  return IE.placeMarks(r, list, pictures);
}

PLUG.withMarks = withMarks;
PLUG.marksSection = marksSection;
PLUG.docPages = docPagesHtml;

for (const [name, run] of [
  ['doc-mark-add', (el) => { if (markDraft()) addMark(el.dataset.v === 'stamp' ? 'stamp' : 'signature'); }],
  ['doc-mark-draw', (el) => markDraw(el.dataset.id)],
  ['doc-mark-image', (el) => markImage(el.dataset.id)],
  ['doc-mark-del', (el) => { if (markDraft()) removeMark(el.dataset.id); }],
]) ACTS.set(name, run);
