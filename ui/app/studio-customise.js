/* ---------- the studio's customise mode: a working copy of an issuer, edited on the page ---------- */

// The issuer fields a spot's marks edit, by mark.
const CZ_FIELDS = new Map([['logo', 'Logo'], ['name', 'Name'], ['thanks', 'Closing line'], ['tagline', 'Tagline'],
  ['wordmark', 'Wordmark'], ['email', 'Email'], ['phone', 'Phone'], ['website', 'Website']]);

// The issuer fields a spot's marks edit ("issuer.name" edits the name), each once.
function czMarks(spot) {
  const out = [];
  for (const m of String(spot.ed || '').split(/\s+/)) {
    const f = m.startsWith('issuer.') ? m.slice(7) : m;
    if (CZ_FIELDS.has(f) && !out.includes(f)) out.push(f);
  }
  return out;
}

// The working copy for the chosen issuer; a clean one follows the saved issuer. None for the
// example issuer.
function czEnsure() {
  const pv = S.pv;
  if (!pv || pv.issuerId === 'demo') return null;
  const iss = issuerOf(pv.issuerId);
  if (!iss) return null;
  if (!pv.cz || pv.cz.issuerId !== iss.id) {
    pv.cz = { issuerId: iss.id, iss: IE.normIssuer(clone(iss)), dirty: false, open: null, hot: [], touched: [] };
  } else if (!pv.cz.dirty) {
    pv.cz.iss = IE.normIssuer(clone(iss));
    pv.cz.touched = [];
  }
  return pv.cz;
}

function czDirty() { return !!(S.pv && S.pv.cz && S.pv.cz.dirty); }

function czDesign(cz) {
  const iss = cz.iss;
  if (!iss.template || typeof iss.template !== 'object' || Array.isArray(iss.template)) iss.template = {};
  return iss.template;
}

// The working copy's values for a template's settings (made when `create`), or null.
function czValues(id, create) {
  const cz = S.pv && S.pv.cz;
  if (!cz) return null;
  const design = czDesign(cz);
  const own = (o, k) => !!o && Object.prototype.hasOwnProperty.call(o, k);
  if (!own(design, 'custom') || !design.custom || typeof design.custom !== 'object') {
    if (!create) return null;
    design.custom = {};
  }
  if (!own(design.custom, id)) {
    if (!create) return null;
    Object.defineProperty(design.custom, id, { value: {}, enumerable: true, writable: true, configurable: true });
  }
  return design.custom[id];
}

// The settings a template declares.
function czDefs(t) { const s = pvShown(t); return (s && s.meta && Array.isArray(s.meta.settings)) ? s.meta.settings : []; }

// The value the working copy draws a setting with.
function czCurrent(t, s) {
  const vals = czValues(t.id, false);
  const v = vals && Object.prototype.hasOwnProperty.call(vals, s.id) ? vals[s.id] : undefined;
  return tplModule().settingValue(s, v, false);
}

function czTouch(what) { const cz = S.pv.cz; if (!cz.touched.includes(what)) cz.touched.push(what); }

// Marks the customisation unsaved and draws again after the delay.
function czChanged(delay) {
  const cz = S.pv && S.pv.cz;
  if (!cz) return;
  cz.dirty = true;
  syncDirty();
  refreshStudio(delay);
}

/* ----- controls ----- */

function czAccent() { return IE.template(S.pv.cz.iss).accent; }

function czImage(ref) {
  return ref ? `<img class="cz-img" data-media="${esc(ref)}" alt="">` : '<span class="muted">None</span>';
}

// A control of one setting, by its type.
function czControl(t, s) {
  const v = czCurrent(t, s);
  const id = esc(s.id);
  const label = `<span class="fld-label">${esc(s.label)}</span>`;
  switch (s.type) {
    case 'toggle':
      return `<label class="check"><input type="checkbox" data-cz-set="${id}"${v === true ? ' checked' : ''}> ${esc(s.label)}</label>`;
    case 'image':
      return `<div class="fld">${label}<div class="cz-imgrow">${czImage(v)}` +
        `<button type="button" class="btn small" data-act="cz-image" data-v="${id}">${v ? 'Change\u2026' : 'Choose\u2026'}</button>` +
        (v ? `<button type="button" class="btn small" data-act="cz-image-clear" data-v="${id}">Remove</button>` : '') +
        `</div>${s.hint ? `<p class="fld-hint">${esc(s.hint)}</p>` : ''}</div>`;
    case 'color': {
      const shown = v === 'accent' ? czAccent() : v;
      return `<div class="fld">${label}<div class="swatches">` +
        `<button type="button" class="chip" data-act="cz-set" data-v="${id}" data-x="accent" aria-pressed="${v === 'accent'}">Same as accent</button>` +
        pvAccents().map((a) => `<button type="button" class="swatch" style="background:${esc(a)}" data-act="cz-set" data-v="${id}" data-x="${esc(a)}" aria-pressed="${a === v}" aria-label="${esc(s.label)} ${esc(a)}"></button>`).join('') +
        `<input type="color" data-cz-set="${id}" value="${esc(String(shown).toLowerCase())}" aria-label="${esc(s.label)}"></div></div>`;
    }
    case 'choice':
      return `<label class="fld">${label}<select data-cz-set="${id}">${s.options.map((o) =>
        `<option value="${esc(o.value)}"${o.value === v ? ' selected' : ''}>${esc(o.label)}</option>`).join('')}</select></label>`;
    case 'range':
      return `<label class="fld">${label}<span class="cz-range"><input type="range" data-cz-set="${id}" min="${esc(s.min)}" max="${esc(s.max)}" step="${esc(s.step)}" value="${esc(v)}">` +
        `<output data-cz-out="${id}">${esc(v)}${esc(s.unit || '')}</output></span></label>`;
    default:
      return `<label class="fld">${label}<input type="text" data-cz-set="${id}" value="${esc(v)}" maxlength="300"></label>`;
  }
}

// The logo control: the current logo, choose or change, remove.
function czLogo() {
  const iss = S.pv.cz.iss;
  const logo = String(iss.logo || '');
  const img = IE.mediaId(logo) ? `<img class="cz-img" data-media="${esc(logo)}" alt="Logo">`
    : /^data:image\//.test(logo) ? '<span class="muted">Kept inside the issuer</span>' : '<span class="muted">No logo</span>';
  return `<div class="fld"><span class="fld-label">Logo</span><div class="cz-imgrow">${img}` +
    `<button type="button" class="btn small" data-act="cz-logo">${logo ? 'Change\u2026' : 'Choose logo\u2026'}</button>` +
    (logo ? '<button type="button" class="btn small" data-act="cz-logo-clear">Remove</button>' : '') +
    '</div><p class="fld-hint">From the media library. SVG stays sharp in the PDF.</p></div>';
}

// The side panel: logo, accent and the template's own settings.
function customisePanel(t) {
  const cz = S.pv.cz;
  const name = issuerLabel(cz.iss);
  const defs = czDefs(t);
  const accent = czAccent();
  return `<aside class="card cz-panel"><h2>Customise for ${esc(name)}</h2>` +
    `<p class="muted">${esc(`Click anything outlined on the page. Saved for ${name}, not in the template, so a built-in template can be customised too.`)}</p>` +
    czLogo() +
    `<div class="fld"><span class="fld-label">Accent</span><div class="swatches">${pvAccents().map((a) =>
      `<button type="button" class="swatch" style="background:${esc(a)}" data-act="cz-set" data-v="" data-x="${esc(a)}" aria-pressed="${a === accent}" aria-label="Accent ${esc(a)}"></button>`).join('')}` +
    `<input type="color" id="cz-accent" value="${esc(accent.toLowerCase())}" aria-label="Accent colour"></div></div>` +
    '<h3>This template offers</h3>' +
    (defs.length ? defs.map((s) => czControl(t, s)).join('')
      : `<p class="muted">${esc(`${pvName(t)} has no settings of its own. A template lists them under "settings" in template.json; see the guide.`)}</p>`) +
    '</aside>';
}

function customiseBody(t) {
  if (!czEnsure()) {
    return '<div class="card empty"><h2>Add an issuer first</h2><p>Customising saves the logo, texts and settings for an issuer.</p>' +
      '<button type="button" class="btn primary" data-act="issuer-new">Add issuer</button></div>';
  }
  return `<div class="cz-grid"><div class="cz-main"><div id="pv-notes"></div><div class="cz-stage" id="cz-stage">` +
    `<div id="cz-pages" class="pv-pages">${czShown.key === t.id ? czShown.html : ''}</div>` +
    '<div class="cz-pop card" id="cz-pop" role="dialog" hidden></div></div></div>' + customisePanel(t) + '</div>';
}

/* ----- the page and its spots ----- */

let czShown = { key: '', html: '' }; // the last drawn pages with their spots

// A spot's label: the fields its marks edit and its settings' labels, without repeats.
function czSpotLabel(spot, defs) {
  const parts = [];
  for (const m of czMarks(spot)) if (!parts.includes(CZ_FIELDS.get(m))) parts.push(CZ_FIELDS.get(m));
  for (const id of String(spot.set || '').split(/\s+/)) {
    const s = defs.find((d) => d.id === id);
    if (s && !parts.includes(s.label)) parts.push(s.label);
  }
  return parts.length ? parts.join(', ') : 'this';
}

// The editable spots with their keys (marks, settings, page and a running count).
function czSpots(hot) {
  const seen = new Map();
  return (Array.isArray(hot) ? hot : []).filter((h) => h && (h.ed || h.set)).map((h) => {
    const base = [h.ed || '', h.set || '', h.page].join('|');
    const n = seen.get(base) || 0;
    seen.set(base, n + 1);
    return { ...h, key: base + '|' + n };
  });
}

// One button per editable spot, placed in percent of its page; a spot lower than 10 units is
// padded above and below to 10.
function czSpot(spot, page, defs) {
  let { y, h } = spot;
  if (h < 10) { y -= (10 - h) / 2; h = 10; }
  const pct = (a, b) => (b > 0 ? (a / b) * 100 : 0).toFixed(3) + '%';
  const label = czSpotLabel(spot, defs);
  const on = S.pv.cz && S.pv.cz.open === spot.key;
  return `<button type="button" class="cz-spot${on ? ' on' : ''}" data-act="cz-hot" data-v="${esc(spot.key)}" aria-label="${esc('Change ' + label)}" title="${esc(label)}"` +
    ` style="left:${pct(spot.x, page.w)};top:${pct(y, page.h)};width:${pct(spot.w, page.w)};height:${pct(h, page.h)}"></button>`;
}

// Each page with its spots.
function czPages(r, t, label) {
  const defs = czDefs(t);
  const spots = czSpots(r.hot);
  return (r.pages || []).map((p, i) => `<div class="cz-page">${engine().toSvg(p, `${label}, page ${i + 1}`)}` +
    spots.filter((s) => s.page === i).map((s) => czSpot(s, p, defs)).join('') + '</div>').join('');
}

// Draws the page with its spots after the delay.
function czRefresh(delay) {
  const cz = czEnsure();
  const t = pvTemplate();
  if (!cz || !t) return;
  const iss = pvIssuer(t);
  const key = t.id;
  const label = pvName(t);
  showRender('cz-pages', editorSample(t, iss), iss, label, {
    tpl: pvShown(t), delay,
    html: (r) => { const html = czPages(r, t, label); czShown = { key, html }; return html; },
    done: (r) => {
      const failed = !!(r.errors && r.errors.length);
      const status = $('pv-status');
      if (status) status.textContent = failed ? 'Has errors' : plural2((r.pages || []).length, 'page', 'pages');
      const notes = $('pv-notes');
      if (notes) notes.innerHTML = drawNotes(r, false, false);
      if (!S.pv || S.pv.cz !== cz) return;
      if (!failed) cz.hot = czSpots(r.hot);
      if (cz.open) {
        const pop = $('cz-pop');
        if (pop && pop.hidden) czOpen(cz.open, false);
        else czPlace();
      }
    },
  });
}

/* ----- the popover ----- */

function czSpotEl(key) {
  const stage = $('cz-stage');
  if (!stage) return null;
  for (const b of stage.querySelectorAll('.cz-spot')) if (b.dataset.v === key) return b;
  return null;
}

// Opens a spot's popover; `focus` puts the focus on its first control.
function czOpen(key, focus) {
  const cz = S.pv && S.pv.cz;
  const pop = $('cz-pop');
  const t = pvTemplate();
  if (!cz || !pop || !t) return;
  const spot = (cz.hot || []).find((s) => s.key === key);
  if (!spot) { cz.open = null; pop.hidden = true; return; }
  cz.open = key;
  const defs = czDefs(t);
  const label = czSpotLabel(spot, defs);
  let body = '';
  let text = false;
  for (const m of czMarks(spot)) {
    if (m === 'logo') { body += czLogo(); continue; }
    text = true;
    body += `<label class="fld"><span class="fld-label">${esc(CZ_FIELDS.get(m))}</span><input type="text" data-cz-field="${esc(m)}" value="${esc(cz.iss[m] ?? '')}"></label>`;
  }
  for (const id of String(spot.set || '').split(/\s+/)) {
    const s = defs.find((d) => d.id === id);
    if (s) body += czControl(t, s);
  }
  if (text) body += '<p class="fld-hint">Changes the issuer, so every template shows it.</p>';
  pop.innerHTML = `<div class="cz-pop-head"><h3>${esc(label.split(', ')[0])}</h3>` +
    '<button type="button" class="btn small cz-x" data-act="cz-close" aria-label="Close">\u00d7</button></div>' + body;
  pop.setAttribute('aria-label', label);
  pop.hidden = false;
  if (PLUG.fillImages) PLUG.fillImages(pop);
  const stage = $('cz-stage');
  for (const b of stage.querySelectorAll('.cz-spot.on')) b.classList.remove('on');
  const el = czSpotEl(key);
  if (el) el.classList.add('on');
  czPlace();
  if (focus) {
    const first = pop.querySelector('input, select, .cz-imgrow .btn');
    if (first) first.focus();
  }
}

// Closes the popover; `toSpot` puts the focus back on its spot.
function czClose(toSpot) {
  const cz = S.pv && S.pv.cz;
  if (!cz) return;
  const key = cz.open;
  cz.open = null;
  const pop = $('cz-pop');
  if (pop) { pop.hidden = true; pop.innerHTML = ''; }
  const el = key ? czSpotEl(key) : null;
  if (el) { el.classList.remove('on'); if (toSpot) el.focus(); }
}

// Puts the popover beside its spot: right, else left, else under it, inside the stage.
function czPlace() {
  const cz = S.pv && S.pv.cz;
  const pop = $('cz-pop');
  const stage = $('cz-stage');
  if (!cz || !cz.open || !pop || pop.hidden || !stage) return;
  const spot = czSpotEl(cz.open);
  if (!spot) return;
  const st = stage.getBoundingClientRect();
  const r = spot.getBoundingClientRect();
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  const sx = r.left - st.left;
  const sy = r.top - st.top;
  let left;
  let top = Math.max(0, Math.min(sy, st.height - h));
  if (sx + r.width + 10 + w <= st.width) left = sx + r.width + 10;
  else if (sx - 10 - w >= 0) left = sx - 10 - w;
  else {
    left = Math.max(0, Math.min(sx, st.width - w));
    top = sy + r.height + 8;
  }
  pop.style.left = `${Math.round(left)}px`;
  pop.style.top = `${Math.round(top)}px`;
}
PLUG.placeCustomise = () => czPlace();
KEYS.closePopover = () => czClose(true);

/* ----- changes ----- */

// Keeps a setting's value (normalised by its definition) and draws again after the delay.
function czSetting(id, value, delay) {
  const t = pvTemplate();
  const cz = S.pv && S.pv.cz;
  if (!t || !cz) return;
  const s = czDefs(t).find((d) => d.id === id);
  if (!s) return;
  czValues(t.id, true)[id] = tplModule().settingValue(s, value, false);
  czSyncControls(id);
  czChanged(delay);
}

// Every control of a setting follows its value, except the focused one.
function czSyncControls(id) {
  const t = pvTemplate();
  const s = t && czDefs(t).find((d) => d.id === id);
  if (!s) return;
  const v = czCurrent(t, s);
  const app = $('app');
  for (const el of app.querySelectorAll('[data-cz-set]')) {
    if (el.dataset.czSet !== id || el === document.activeElement) continue;
    if (el.type === 'checkbox') el.checked = v === true;
    else if (el.type === 'color') el.value = String(v === 'accent' ? czAccent() : v).toLowerCase();
    else el.value = String(v);
  }
  for (const el of app.querySelectorAll('[data-cz-out]')) if (el.dataset.czOut === id) el.textContent = `${v}${s.unit || ''}`;
  for (const el of app.querySelectorAll('[data-act="cz-set"]')) if (el.dataset.v === id) el.setAttribute('aria-pressed', String(el.dataset.x === v));
}

function czSetAccent(value, delay) {
  const cz = S.pv && S.pv.cz;
  const h = IE.normHex(value);
  if (!cz || !h) return;
  czDesign(cz).accent = h;
  czTouch('accent');
  for (const el of $('app').querySelectorAll('[data-act="cz-set"][data-v=""]')) el.setAttribute('aria-pressed', String(el.dataset.x === h));
  const field = $('cz-accent');
  if (field && field !== document.activeElement) field.value = h.toLowerCase();
  for (const el of $('app').querySelectorAll('[data-act="cz-set"][data-x="accent"]')) czSyncControls(el.dataset.v);
  czChanged(delay);
}

function czSetLogo(ref) {
  const cz = S.pv.cz;
  cz.iss.logo = ref;
  czTouch('logo');
  czChanged(0);
  const open = cz.open;
  render();
  if (open) czOpen(open, false);
}

// Picks a library image through the media picker, when the media library is there.
async function czPick(title, current, hint) {
  if (typeof pickForIssuer !== 'function') { toast('The media library is not available in this version.'); return null; }
  return pickForIssuer(title, current, 'the invoice design', hint);
}

async function czLogoPick() {
  const cz = S.pv && S.pv.cz;
  if (!cz) return;
  const ref = await czPick('Logo for ' + issuerLabel(cz.iss), cz.iss.logo || '', '');
  if (ref === null || ref === undefined || !S.pv || S.pv.cz !== cz) return;
  czSetLogo(String(ref));
  toast('Logo changed. Save to keep it.');
}

async function czImagePick(id) {
  const cz = S.pv && S.pv.cz;
  const t = pvTemplate();
  const s = t && czDefs(t).find((d) => d.id === id);
  if (!cz || !s) return;
  const ref = await czPick(`${s.label} for ${issuerLabel(cz.iss)}`, czCurrent(t, s) || '', s.hint || '');
  if (ref === null || ref === undefined || !S.pv || S.pv.cz !== cz) return;
  czSetting(id, String(ref), 0);
  render();
}

function czReset() {
  const t = pvTemplate();
  const cz = S.pv && S.pv.cz;
  if (!t || !cz) return;
  const vals = czValues(t.id, false);
  if (vals && Object.keys(vals).length) {
    delete czDesign(cz).custom[t.id];
    czChanged(0);
    render();
    toast("Back to the template's own settings. Save to keep it.");
  } else {
    toast(`Nothing to reset: ${pvName(t)} is shown with its own settings.`);
  }
}

// Saves what customise edits onto the issuer as it is saved now: the logo, the accent, this
// template's setting values and the fields typed in the popovers. A working copy begun before a
// save on the issuer page so never rolls that save back; the issuer keeps its invoice design.
async function czSave() {
  const cz = S.pv && S.pv.cz;
  const t = pvTemplate();
  const stored = cz && issuerOf(cz.issuerId);
  if (!cz || !t || !stored) return;
  if (issuerDirty(stored.id)) { toast(`First save or discard your changes to ${issuerLabel(stored)} on the issuer page.`); return; }
  const next = clone(stored);
  const design = next.template && typeof next.template === 'object' && !Array.isArray(next.template) ? next.template : {};
  next.template = design;
  const mine = czDesign(cz);
  for (const what of cz.touched) {
    if (what === 'accent') design.accent = mine.accent;
    else next[what] = cz.iss[what];
  }
  const vals = czValues(t.id, false);
  const custom = design.custom && typeof design.custom === 'object' && !Array.isArray(design.custom) ? design.custom : {};
  if (vals && Object.keys(vals).length) Object.defineProperty(custom, t.id, { value: vals, enumerable: true, writable: true, configurable: true });
  else delete custom[t.id];
  design.custom = custom;
  if (!Object.keys(custom).length) delete design.custom;
  const rec = IE.tidyIssuer(next);
  try {
    await put('issuers', stored.id, rec, 'issuer.design');
  } catch (e) {
    saveError(e);
    return;
  }
  const saved = issuerOf(stored.id);
  issuerSaved(saved);
  if (S.pv && S.pv.cz === cz) {
    cz.iss = IE.normIssuer(clone(saved));
    cz.dirty = false;
    cz.touched = [];
  }
  const msg = `Saved for ${issuerLabel(saved)}.`;
  if (!backToInvoice(saved.id, msg)) { toast(msg + ' Invoices already saved keep their look.'); render(); }
}

INPUT_ROUTES.set('customise', (el) => {
  if (S.view !== 'studio' || !S.pv || S.pv.mode !== 'customise' || !S.pv.cz) return false;
  if (el.id === 'cz-accent') { czSetAccent(el.value, 80); return true; }
  if (el.dataset.czField) {
    const f = el.dataset.czField;
    if (!CZ_FIELDS.has(f) || f === 'logo') return true;
    S.pv.cz.iss[f] = el.value;
    czTouch(f);
    czChanged(250);
    return true;
  }
  const id = el.dataset.czSet;
  if (id == null || el.type === 'checkbox' || el.tagName === 'SELECT') return false;
  if (el.type === 'range') czSetting(id, Number(el.value), 80);
  else if (el.type === 'color') czSetting(id, IE.normHex(el.value) || el.value, 80);
  else czSetting(id, el.value, 250);
  return true;
});

CHANGE_ROUTES.set('customise', (el) => {
  if (S.view !== 'studio' || !S.pv || !S.pv.cz || el.dataset.czSet == null) return false;
  if (el.type === 'checkbox') czSetting(el.dataset.czSet, el.checked, 0);
  else if (el.tagName === 'SELECT') czSetting(el.dataset.czSet, el.value, 0);
  else return false;
  return true;
});

for (const [name, run] of [
  ['cz-hot', (el) => { const cz = S.pv && S.pv.cz; if (!cz) return; if (cz.open === el.dataset.v) czClose(false); else czOpen(el.dataset.v, true); }],
  ['cz-close', () => czClose(true)],
  ['cz-set', (el) => {
    if (el.dataset.v === '') czSetAccent(el.dataset.x, 0);
    else czSetting(el.dataset.v, el.dataset.x, 0);
  }],
  ['cz-accent', (el) => czSetAccent(el.dataset.v || el.value, 80)],
  ['cz-logo', () => czLogoPick()],
  ['cz-logo-clear', () => { if (S.pv && S.pv.cz) czSetLogo(''); }],
  ['cz-image', (el) => czImagePick(el.dataset.v)],
  ['cz-image-clear', (el) => { czSetting(el.dataset.v, '', 0); render(); }],
  ['cz-save', () => czSave()],
  ['cz-reset', () => czReset()],
  ['cz-discard', () => { if (S.pv) { S.pv.cz = null; render(); } }],
]) ACTS.set(name, run);
