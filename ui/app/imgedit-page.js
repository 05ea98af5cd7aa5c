/* ---------- the image editor from the Media page: loading it, editing a copy, removing backgrounds ---------- */

// Page scripts loaded once: name -> promise. A failed load is forgotten, so it can be tried again.
const scriptLoads = new Map();

function loadScript(name) {
  if (scriptLoads.has(name)) return scriptLoads.get(name);
  const p = new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = name;
    s.async = false;
    s.onload = () => resolve();
    s.onerror = () => { s.remove(); reject(new Error(name + ' could not be loaded')); };
    document.head.appendChild(s);
  });
  scriptLoads.set(name, p);
  p.catch(() => { if (scriptLoads.get(name) === p) scriptLoads.delete(name); });
  return p;
}

async function loadEditor() {
  await loadScript('imgedit-libs.min.js');
  await loadScript('imgedit.js');
  if (typeof InvoiceImageEditor !== 'object' || !InvoiceImageEditor) throw new Error('imgedit.js could not be loaded');
  return InvoiceImageEditor;
}

// The font faces of the app's fonts as style rules: Invoice Sans from the four Arimo files, then
// every face of the families in fonts/fonts.json, at the page's own font URLs.
function builderFonts() {
  const rule = (family, file, weight, style) => '@font-face{font-family:"' + String(family).replace(/["\\]/g, '') +
    '";src:url("fonts/' + encodeURI(String(file)).replace(/"/g, '%22') + '") format("truetype");font-weight:' + Number(weight || 400) +
    ';font-style:' + (style === 'italic' ? 'italic' : 'normal') + ';font-display:swap}';
  const out = [
    rule('Invoice Sans', 'Arimo-Regular.ttf', 400, 'normal'), rule('Invoice Sans', 'Arimo-Bold.ttf', 700, 'normal'),
    rule('Invoice Sans', 'Arimo-Italic.ttf', 400, 'italic'), rule('Invoice Sans', 'Arimo-BoldItalic.ttf', 700, 'italic'),
  ];
  for (const fam of fontFamilies()) {
    for (const f of Array.isArray(fam.faces) ? fam.faces : []) {
      if (f && typeof f.file === 'string' && f.file) out.push(rule(fam.family, f.file, f.weight, f.style));
    }
  }
  return out.join('\n');
}

function fontFamilies() {
  const list = S.fonts && Array.isArray(S.fonts.families) ? S.fonts.families : [];
  return list.filter((f) => f && typeof f.family === 'string' && f.family);
}

// The AI background removal, when the extras offer it: {label, ok, why?} or null.
function aiState() {
  try { return typeof PLUG.aiReady === 'function' ? PLUG.aiReady() || null : null; } catch (e) { return null; }
}
function aiOk() { const a = aiState(); return !!(a && a.ok && typeof PLUG.aiMask === 'function'); }

// Private for a new image made from `m`: when the person can keep private images and the
// original is private or the person may not change shared images.
function derivedPrivate(m) {
  return !!(S.media && S.media.canPrivate) && (m.private === true || !may('manageMedia'));
}

let editorOpen = null; // the open editor's handle: {dirty()}, for the close guard

// Opens a copy of a library image in the image editor and saves the result as a new image.
async function editMedia(id) {
  if (!may('write')) { toast(whyNot('write')); return; }
  const m = mediaOf(id);
  if (!m) return;
  if (dialogOpen()) closeDialog();
  let ed, url;
  try {
    [ed, url] = await Promise.all([loadEditor(), mediaLoad(m.id)]);
  } catch (e) {
    toast('The image editor could not be opened: ' + errText(e));
    return;
  }
  ed.confirm = (q) => ask(q, 'Your changes are not saved anywhere.', 'Discard', true);
  const ai = aiState();
  const name = String(m.name ?? '');
  let result;
  try {
    result = await ed.open({
      url, name, type: m.type || '', maxBytes: mediaMax(),
      pick: async () => {
        const ref = await pickMedia({ title: 'Add an image as a layer' });
        const pid = mediaKey(ref);
        const pm = pid ? mediaOf(pid) : null;
        if (!pm) return null;
        return { url: await mediaLoad(pm.id), name: String(pm.name ?? ''), type: pm.type || '' };
      },
      removeBackground: ai && ai.ok && typeof PLUG.aiMask === 'function' ? (c) => PLUG.aiMask(c) : null,
      aiLabel: ai ? String(ai.label || '') : '',
      aiNote: ai && !ai.ok ? String(ai.why || '') : '',
      fontCss: builderFonts(),
      families: ['Invoice Sans', ...fontFamilies().map((f) => f.family)],
      onOpen: (handle) => { editorOpen = handle; },
    });
  } catch (e) {
    toast('The image editor could not be opened: ' + errText(e));
    return;
  } finally {
    editorOpen = null;
  }
  if (!result) return;
  const priv = derivedPrivate(m);
  try {
    const bytes = new Uint8Array(await result.blob.arrayBuffer());
    const added = await mediaAddBytes(bytes, { name: result.name, private: priv, tags: Array.isArray(m.tags) ? m.tags : [], from: m.id });
    await loadMedia();
    render();
    if (added && added.existed) toast('That picture is already in the library.');
    else toast('Saved as ' + result.name + (priv ? ', private' : '') + '. ' + name + ' is unchanged.' + (result.note ? ' ' + result.note : ''));
  } catch (e) {
    if (lockedError(e)) return;
    toast('Could not save the edited image: ' + errText(e));
  }
}

/* ---------- removing the backgrounds of several images ---------- */

async function batchBackgrounds() {
  const ai = aiState();
  if (!ai || !ai.ok || typeof PLUG.aiMask !== 'function') {
    toast(ai && ai.why ? ai.why : 'AI background removal comes with the full package.');
    return;
  }
  if (!may('write')) { toast(whyNot('write')); return; }
  const all = S.media && Array.isArray(S.media.images) ? mediaOrder(S.media.images) : [];
  if (!all.length) return;
  const choice = await batchChoose(ai, all);
  if (!choice) return;
  const picked = all.filter((m) => choice.ids.has(m.id));
  await batchRun(picked, choice.trim);
}

// The choosing dialog: resolves {ids, trim} or null.
function batchChoose(ai, all) {
  return new Promise((resolve) => {
    const ids = new Set();
    let q = '';
    let done = false;
    const settle = (v) => { if (done) return; done = true; if (askSettle === dropped) askSettle = null; resolve(v); };
    const dropped = () => settle(null);
    openDialog('<div class="dlg-form mpick-form bb-form"><h2>Remove backgrounds</h2>' +
      `<p>${esc(ai.label || '')}</p>` +
      '<p>Pick the images. Each becomes a new image without its background, named \u201c\u2026 (no background)\u201d; the originals stay as they are.</p>' +
      '<div class="mpick-bar"><input type="search" id="bb-search" placeholder="Search the library" aria-label="Search the library">' +
      '<button type="button" class="btn" data-bb="all">Pick all shown</button><button type="button" class="btn" data-bb="none">Pick none</button></div>' +
      '<div class="mpick" id="bb-grid" role="listbox" aria-multiselectable="true" aria-label="Images"></div>' +
      '<label class="check"><input type="checkbox" id="bb-trim" checked> Trim the empty edges around the subject</label>' +
      '<div class="dlg-actions"><button type="button" class="btn" data-bb="cancel">Cancel</button>' +
      '<button type="button" class="btn primary" data-bb="go" disabled>Remove backgrounds</button></div></div>', 'wide');
    askSettle = dropped;
    const dlg = $('dlg');
    const shown = () => {
      const words = q.toLowerCase().split(/\s+/).filter(Boolean);
      const uses = mediaUseMap(all);
      return all.filter((m) => mediaMatches(m, words, uses.get(m.id)));
    };
    const paint = () => {
      const list = shown();
      const grid = $('bb-grid');
      // The tiles of the image picker, several of them picked.
      grid.innerHTML = list.length ? list.map((m) => `<button type="button" class="mimg mpick-tile${ids.has(m.id) ? ' on' : ''}" role="option" aria-selected="${ids.has(m.id)}" data-bb-id="${esc(m.id)}">` +
        `<span class="mthumb">${imgTag(IE.mediaRef(m.id), String(m.name ?? ''), { thumb: true })}</span>` +
        `<span class="mname">${m.private === true ? lockMark() : ''}<span>${esc(String(m.name ?? ''))}</span></span></button>`).join('')
        : `<p class="mpick-empty">${esc('No images match \u201c' + q + '\u201d.')}</p>`;
      fillMedia(grid);
      const go = dlg.querySelector('[data-bb="go"]');
      go.disabled = !ids.size;
      go.textContent = !ids.size ? 'Remove backgrounds' : 'Remove ' + (ids.size === 1 ? 'the background' : countText(ids.size, 'background'));
    };
    dlg.querySelector('#bb-search').addEventListener('input', (e) => { q = e.target.value; paint(); });
    dlg.querySelector('.bb-form').addEventListener('click', (e) => {
      const tile = e.target.closest('[data-bb-id]');
      if (tile) {
        const id = tile.getAttribute('data-bb-id');
        if (ids.has(id)) ids.delete(id); else ids.add(id);
        paint();
        return;
      }
      const b = e.target.closest('[data-bb]');
      if (!b) return;
      const what = b.getAttribute('data-bb');
      if (what === 'all') { for (const m of shown()) ids.add(m.id); paint(); }
      else if (what === 'none') { ids.clear(); paint(); }
      else if (what === 'cancel') { settle(null); closeDialog(); }
      else if (what === 'go' && ids.size) { const trim = $('bb-trim').checked; settle({ ids: new Set(ids), trim }); closeDialog(); }
    });
    paint();
  });
}

async function batchRun(picked, trim) {
  let stop = false;
  const n = picked.length;
  openDialog('<div class="dlg-form bb-run"><h2>Removing backgrounds</h2><p id="bb-status" role="status"></p>' +
    `<progress id="bb-bar" max="${n}" value="0"></progress>` +
    '<div class="dlg-actions"><button type="button" class="btn" id="bb-stop">Stop after this one</button></div></div>');
  const stopNow = () => {
    stop = true;
    const b = $('bb-stop');
    if (b) { b.disabled = true; b.textContent = 'Stopping\u2026'; }
  };
  // Closing the dialog also stops after the current image.
  const stopper = () => { stop = true; };
  askSettle = stopper;
  $('bb-stop').addEventListener('click', stopNow);
  let ops;
  try {
    ops = (await loadEditor()).ops;
  } catch (e) {
    closeDialog();
    toast('Could not start: ' + errText(e));
    return;
  }
  const max = mediaMax();
  let made = 0, existed = 0, done = 0;
  const failed = [];
  let lockStop = false;
  for (const m of picked) {
    if (stop) break;
    const name = String(m.name ?? '');
    const st = $('bb-status');
    if (st) st.textContent = 'Image ' + (done + 1) + ' of ' + n + ': ' + name + '\u2026';
    try {
      const c = await ops.toCanvas(await mediaLoad(m.id), m.type || '');
      let out = ops.applyMask(c, await PLUG.aiMask(c));
      if (trim) {
        const box = ops.opaqueBox(out);
        if (!box) throw new Error('the model found no subject in it');
        out = ops.crop(out, box);
      }
      const enc = await ops.encodeWithin(out, true, false, max);
      if (!enc) throw new Error('the result could not be saved within ' + Math.round(max / 1048576) + ' MB');
      const bytes = new Uint8Array(await enc.blob.arrayBuffer());
      const added = await mediaAddBytes(bytes, { name: name + ' (no background)', private: derivedPrivate(m), tags: Array.isArray(m.tags) ? m.tags : [], from: m.id });
      if (added && added.existed) existed++; else made++;
    } catch (e) {
      if (lockedError(e)) { lockStop = true; break; }
      failed.push(name + ': ' + errText(e));
    }
    done++;
    const bar = $('bb-bar');
    if (bar) bar.value = done;
  }
  if (askSettle === stopper) askSettle = null;
  try { await loadMedia(); } catch (e) { /* the list says why */ }
  render();
  if (lockStop) { closeDialog(); return; }
  const total = made + existed;
  const head = total === 1 ? 'One background removed' : total ? countText(total, 'background') + ' removed' : 'No backgrounds removed';
  let text = '';
  if (total) {
    text = existed ? countText(existed, 'result') + ' were in the library already.' : 'The new images are in the library, named \u201c\u2026 (no background)\u201d.';
    text += ' The originals are unchanged.';
  }
  const left = n - done;
  openDialog(`<div class="dlg-form bb-done"><h2>${esc(head)}</h2>` + (text ? `<p>${esc(text)}</p>` : '') +
    (failed.length ? `<p>${esc((failed.length === 1 ? 'One image' : countText(failed.length, 'image')) + ' could not be done:')}</p><ul>${failed.map((f) => `<li>${esc(f)}</li>`).join('')}</ul>` : '') +
    (left > 0 ? `<p>${esc('Stopped: ' + (left === 1 ? 'one image was' : countText(left, 'image') + ' were') + ' not done.')}</p>` : '') +
    '<div class="dlg-actions"><button type="button" class="btn primary" data-act="dlg-cancel">Done</button></div></div>');
}

ACTS.set('media-open-editor', (el) => editMedia(el.dataset.id));
ACTS.set('media-batch-bg', () => batchBackgrounds());
