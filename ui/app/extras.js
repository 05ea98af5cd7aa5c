/* ---------- the extras: their status, templates and sample images, installing, AI background removal ---------- */

// Reads the extras' status; null in a plain browser or when it cannot be read.
async function loadExtras() {
  if (!bridge) { S.extras = null; return; }
  try {
    const v = await bridge('extras_status', {});
    S.extras = v && typeof v === 'object' ? v : null;
  } catch (e) {
    S.extras = null;
  }
}

function extrasOn() {
  const x = S.extras;
  return !!(x && x.installed === true && x.manifest && typeof x.manifest === 'object');
}

// The base URL of the extras' files, ending in "/".
function extrasBase() {
  if (!bridge || !LW || typeof LW.convertFileSrc !== 'function') return '/extras/';
  const u = String(LW.convertFileSrc('', 'extras'));
  return u.endsWith('/') ? u : u + '/';
}

function extrasUrl(p) { return extrasBase() + encodeURI(String(p).replace(/^\/+/, '')); }

function extrasList(key) {
  const v = extrasOn() ? S.extras.manifest[key] : null;
  return Array.isArray(v) ? v.map(String) : [];
}

// Memory in megabytes as "8 GB", "6.3 GB".
function gbText(mb) { return (Number(mb) / 1024).toFixed(1).replace(/\.0$/, '') + ' GB'; }

// The installed extras' background model entry, or {} when there is none.
function extrasBackground() {
  const b = extrasOn() ? S.extras.manifest.background : null;
  return b && typeof b === 'object' ? b : {};
}

// Whether and how the AI background removal is offered: null, or {label, ok, why?}.
function aiReady() {
  if (!extrasOn() || S.extras.ai !== true) return null;
  const background = extrasBackground();
  const mem = S.extras.aiMemory && typeof S.extras.aiMemory === 'object' ? S.extras.aiMemory : null;
  let label = typeof background.label === 'string' && background.label ? background.label
    : 'The AI model finds the subject and removes the rest. It runs on this computer.';
  if (mem) label += ' While it works it needs about ' + gbText(mem.needMb) + ' of free memory.';
  if (mem && mem.enough === false) {
    return {
      label, ok: false,
      why: 'The AI background removal needs about ' + gbText(mem.needMb) + ' of memory, and this computer has ' +
        gbText(mem.totalMb) + '. The background can still be removed by its colour.',
    };
  }
  return { label, ok: true };
}

// bgremove.js, loaded once (loadScript tries again after a failed load).
async function bgModule() {
  await loadScript('bgremove.js');
  if (typeof InvoiceBackground !== 'object' || !InvoiceBackground) throw new Error('bgremove.js could not be loaded');
  return InvoiceBackground;
}

// The AI model's mask of a canvas, as a canvas (white: the subject, black: the background).
async function aiMask(canvas) {
  const B = await bgModule();
  return B.mask(canvas, extrasBackground(), (rgba) => bridge('ai_mask', rgba));
}

// "extra:" and the last part of a template's path without ".zip".
function extraTemplateId(p) { return 'extra:' + String(p).split('/').pop().replace(/\.zip$/i, ''); }

// The extras' templates; one that cannot be read is a problem line and the others still load.
async function loadExtraTemplates() {
  const out = [];
  for (const p of extrasList('templates')) {
    try {
      const bytes = await fetchBytes(extrasUrl(p));
      const T = tplModule();
      const zip = zipModule();
      const pkg = T && zip ? T.unpack(bytes, zip) : { errors: ['the template reader is missing.'] };
      if (pkg.errors && pkg.errors.length) {
        addProblem('Extra template ' + p + ': ' + pkg.errors.join(' '));
        continue;
      }
      out.push({ id: extraTemplateId(p), builtin: true, meta: pkg.meta, files: pkg.files, stamp: 'extra' });
    } catch (e) {
      addProblem('The extra template ' + p + ' could not be read: ' + errText(e));
    }
  }
  return out;
}

// One sentence about the installed extras.
function extrasText() {
  const m = (S.extras && S.extras.manifest) || {};
  const name = typeof m.name === 'string' && m.name ? m.name : 'Extras';
  const parts = [];
  if (m.background && typeof m.background === 'object' && m.background.model) {
    parts.push(S.extras.ai === true ? 'AI background removal' : 'AI background removal (not for this system)');
  }
  const samples = Array.isArray(m.samples) ? m.samples.length : 0;
  const templates = Array.isArray(m.templates) ? m.templates.length : 0;
  if (samples) parts.push(countText(samples, 'sample image'));
  if (templates) parts.push(countText(templates, 'extra template'));
  return name + (parts.length ? ': ' + parts.join(', ') : '') + '.';
}

// Installs a chosen package; its templates join the library at the next full load.
async function installExtras(file) {
  if (!bridge || !file) return;
  const dlg = $('dlg');
  const fromDialog = dlg.open && !!dlg.querySelector('.data-dlg');
  const yes = await ask('Install ' + file.name + '?',
    'The extras are kept beside the app, replacing any installed before. A large package takes a moment. ' +
    'It runs a program of its own on this computer: install only a package you trust.', 'Install');
  if (!yes) { if (fromDialog && !dlg.open) dataDialog(); return; }
  toast('Installing the extras\u2026');
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const v = await bridge('extras_install', bytes);
    S.extras = v && typeof v === 'object' ? v : null;
    toast('Installed. ' + extrasText());
    render();
    if (dlg.open || fromDialog) dataDialog();
  } catch (e) {
    if (lockedError(e)) return;
    toast('Could not install the extras: ' + errText(e));
    if (fromDialog && !dlg.open) dataDialog();
  }
}

// Adds the extras' sample images to the media library, tagged "sample".
async function addSamples() {
  const files = [];
  for (const p of extrasList('samples')) {
    try {
      const r = await fetch(extrasUrl(p));
      if (!r.ok) continue;
      const blob = await r.blob();
      files.push(new File([blob], p.split('/').pop(), { type: blob.type }));
    } catch (e) { /* a sample that cannot be fetched is left out */ }
  }
  if (!files.length) { toast('The extras have no sample images.'); return; }
  await mediaUpload(files, { tags: ['sample'] });
  render();
}

// The Media page's offer of the samples in its empty state.
function samplesOffer() {
  if (!extrasList('samples').length || !may('manageMedia')) return '';
  return '<button type="button" class="btn" data-act="media-samples">Add the sample images</button>';
}

// The section "Extras" of the Account and data dialog, drawn into `box`.
function dataExtrasSection(box) {
  if (!box || !bridge) return;
  const on = extrasOn();
  let html = '<section class="dd-sec dd-extras-sec"><h3>Extras</h3>';
  html += on
    ? `<p>${esc(extrasText())}</p><p class="dd-path">${esc(S.extras.dir ?? '')}</p>`
    : '<p>The full package of Ledgerwick adds an AI model that removes backgrounds from photos and scans, sample images and more templates. ' +
      'Install it from its zip, or put its extras folder beside the app.</p>';
  if (may('admin')) {
    html += `<button type="button" class="btn" data-act="extras-install">${on ? 'Replace from a zip\u2026' : 'Install from a zip\u2026'}</button>` +
      '<input type="file" id="extras-file" accept=".zip" hidden>';
  }
  box.innerHTML = html + '</section>';
}

ACTS.set('extras-install', () => { const f = $('extras-file'); if (f) f.click(); });
ACTS.set('media-samples', () => addSamples());
FILE_FIELDS.set('extras-file', (files) => installExtras(files[0]));

PLUG.extrasStatus = loadExtras;
PLUG.extraTemplates = loadExtraTemplates;
PLUG.aiReady = aiReady;
PLUG.aiMask = aiMask;
