/* ---------- the lock screen: signing in, the recovery key, choosing a password; locking ---------- */

let lastUse = Date.now();
let lockMode = '';

const IDLE_EVERY = 20000;
const PERSON_KEY = 'ledgerwick.person';
const NEW_PASSWORD_HINT = 'At least 8 characters. A short sentence is easy to remember and hard to guess.';

// The first fault of a new password and its repetition, or ''.
function newPasswordProblem(pw, again) {
  if (Array.from(String(pw)).length < 8) return 'Use at least 8 characters for the password.';
  if (pw !== again) return 'The two passwords are not the same.';
  return '';
}

// The people who can sign in, as the protection status lists them.
function lockPeople() {
  const list = S.vault && Array.isArray(S.vault.people) ? S.vault.people : [];
  return list.filter((p) => p && typeof p === 'object' && typeof p.id === 'string');
}

// Who the sign-in preselects: the person before the lock, else the last one on this computer, else the first.
function lockChoice(people) {
  const has = (id) => typeof id === 'string' && people.some((p) => p.id === id);
  const last = S.vault ? S.vault.last : null;
  if (has(last)) return last;
  const stored = lsGet(PERSON_KEY);
  if (has(stored)) return stored;
  return people.length ? people[0].id : '';
}

function lockField(id, label, type, extra = '', hint = '') {
  return `<label class="fld"><span class="fld-label">${esc(label)}</span><input id="${id}" type="${type}" ${extra}>` +
    `${hint ? `<span class="fld-hint">${esc(hint)}</span>` : ''}</label>`;
}

// "Who are you?" or "Person": a choice of people; with only one person their name stands instead.
function lockPersonField(label) {
  const people = lockPeople();
  const chosen = lockChoice(people);
  if (people.length === 1) {
    return `<div class="fld"><span class="fld-label">${esc(label)}</span><span class="lk-one" id="lk-person" data-id="${esc(people[0].id)}">` +
      `${esc(people[0].name ?? '')}</span></div>`;
  }
  return `<label class="fld"><span class="fld-label">${esc(label)}</span><select id="lk-person">${people.map((p) =>
    `<option value="${esc(p.id)}"${p.id === chosen ? ' selected' : ''}>${esc(p.name ?? '')}</option>`).join('')}</select></label>`;
}

function lockPersonId() {
  const el = $('lk-person');
  if (!el) return '';
  return el instanceof HTMLSelectElement ? el.value : el.dataset.id || '';
}

// The parts of each mode: heading, hint, fields, button and link.
function lockParts(mode, note) {
  const pw = (id, label, hint) => lockField(id, label, 'password', 'autocomplete="off"', hint);
  switch (mode) {
    case 'recovery':
      return {
        head: 'Use the recovery key',
        hint: 'The key shown when protection was switched on: eight groups of four letters and digits. With it you can choose a new password.',
        fields: lockField('lk-key', 'Recovery key', 'text', 'autocomplete="off" spellcheck="false" placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"'),
        button: 'Continue', link: ['lk-mode', 'signin', 'Back to sign in'],
      };
    case 'change': {
      const name = me() ? String(me().name ?? '') : '';
      return {
        head: 'Choose your password',
        hint: `${name}, you signed in with a temporary password. Choose your own: only you will know it.`,
        fields: pw('lk-temp', 'Temporary password') + pw('lk-new', 'New password', NEW_PASSWORD_HINT) + pw('lk-again', 'Type it again'),
        button: 'Save and continue', link: null,
      };
    }
    case 'reset':
      return {
        head: 'Choose a new password',
        hint: 'The recovery key is right. Choose who forgot their password and give them a new one.',
        fields: lockPersonField('Person') + pw('lk-new', 'New password', NEW_PASSWORD_HINT) + pw('lk-again', 'Type it again'),
        button: 'Save and sign in', link: ['lk-recovery-in', '', 'Continue with the recovery key instead'],
      };
    default:
      return {
        head: 'Sign in', hint: note || '',
        fields: lockPersonField('Who are you?') + pw('lk-pass', 'Password'),
        button: 'Sign in', link: ['lk-mode', 'recovery', 'Forgot your password?'],
      };
  }
}

// Draws the lock screen in place of the app: the open dialog closes and the app's content goes.
function showLock(mode, note) {
  const m = ['signin', 'recovery', 'change', 'reset'].includes(mode) ? mode : 'signin';
  lockMode = m;
  closeMenu(false);
  closeDialog('cancel');
  const el = $('lock');
  el.hidden = false;
  document.body.classList.add('locked');
  $('app').innerHTML = '';
  const E = engine();
  // The mark's corner takes the text colour, so it stands out on the dark look too.
  const mark = E && typeof E.markSvg === 'function' ? E.markSvg(40, undefined, 'currentColor') : '';
  const p = lockParts(m, note);
  el.innerHTML = `<form class="lock-card" id="lk-form" data-mode="${m}" autocomplete="off">` +
    `<div class="lock-brand"><span class="lock-mark">${mark}</span><span class="lock-name">Ledgerwick</span></div>` +
    `<h1>${esc(p.head)}</h1>${p.hint ? `<p class="lk-hint">${esc(p.hint)}</p>` : ''}` +
    `<div class="lk-fields">${p.fields}</div><p class="form-msg" id="lk-msg" role="alert"></p>` +
    `<button type="submit" class="btn primary lk-go" id="lk-go">${esc(p.button)}</button>` +
    (p.link ? `<button type="button" class="lk-link" data-act="${p.link[0]}" data-v="${esc(p.link[1])}">${esc(p.link[2])}</button>` : '') +
    '</form>';
  const first = m === 'signin' ? $('lk-pass') : el.querySelector('.lk-fields input, .lk-fields select');
  if (first) first.focus();
}

function lockMsg(text) { const el = $('lk-msg'); if (el) el.textContent = text; }

// Empties every password field of the lock screen (a typed secret never lingers in the page).
function clearLockPasswords() {
  for (const f of $('lock').querySelectorAll('input[type="password"]')) f.value = '';
}

// Submits the lock screen in its mode; ignored while its button is disabled.
async function lockSubmit(mode) {
  const go = $('lk-go');
  if (!go || go.disabled) return;
  const val = (id) => ($(id) ? $(id).value : '');
  const again = mode === 'change' || mode === 'reset';
  if (again) {
    const problem = newPasswordProblem(val('lk-new'), val('lk-again'));
    if (problem) { lockMsg(problem); clearLockPasswords(); ($(mode === 'change' ? 'lk-temp' : 'lk-new')).focus(); return; }
  } else {
    const field = mode === 'recovery' ? 'lk-key' : 'lk-pass';
    if (!val(field).trim()) {
      lockMsg(mode === 'recovery' ? 'Enter the recovery key.' : 'Enter your password.');
      if ($(field)) $(field).focus();
      return;
    }
  }
  go.disabled = true;
  lockMsg(again ? 'Saving\u2026' : 'Opening\u2026');
  const typed = { pass: val('lk-pass'), key: val('lk-key'), temp: val('lk-temp'), fresh: val('lk-new') };
  const person = lockPersonId();
  clearLockPasswords();
  try {
    if (mode === 'signin' || mode === 'recovery') {
      const recovery = mode === 'recovery';
      S.vault.me = await bridge('vault_unlock', { person: recovery ? 'recovery' : person, password: recovery ? typed.key : typed.pass });
      if (recovery) { showLock('reset'); return; }
      lsSet(PERSON_KEY, person);
      if (S.vault.me && S.vault.me.mustChange === true) { showLock('change'); return; }
    } else if (mode === 'change') {
      S.vault.me = await bridge('vault_change_password', { current: typed.temp, password: typed.fresh });
    } else if (mode === 'reset') {
      await bridge('vault_reset_password', { id: person, password: typed.fresh, mustChange: false });
      await bridge('vault_lock', { reason: 'recovery' });
      S.vault.me = null;
      S.vault.me = await bridge('vault_unlock', { person, password: typed.fresh });
      lsSet(PERSON_KEY, person);
      toast('New password saved.');
    }
    await enter(S.vault.last);
  } catch (e) {
    if (lockMode !== mode || !$('lk-go')) return;
    $('lk-go').disabled = false;
    lockMsg(errText(e));
    const field = $(mode === 'recovery' ? 'lk-key' : mode === 'change' ? 'lk-temp' : mode === 'reset' ? 'lk-new' : 'lk-pass');
    if (field) { field.focus(); field.select(); }
  }
}

// Reads the protection status again; a failure keeps what was known.
async function reReadVault() {
  const before = S.vault;
  await refreshVault();
  if (!S.vault) S.vault = before;
}

// Leaves the lock screen for the app; another person than `prev` starts from the invoice list.
async function enter(prev) {
  await reReadVault();
  const el = $('lock');
  el.hidden = true;
  el.innerHTML = '';
  lockMode = '';
  document.body.classList.remove('locked');
  lastUse = Date.now();
  const now = me();
  if (prev && (!now || now.id !== prev)) {
    S.draft = null; S.dirty = false; S.ddraft = null; S.ddirty = false; S.idraft = null; S.idirty = false;
    S.tdraft = null; S.tdirty = false; S.ldraft = null; S.ldirty = false; S.cdraft = null;
    if (S.pv) S.pv = null;
    S.tabs = [];
    S.view = 'invoices';
    if (hashText() !== 'invoices') location.hash = 'invoices';
  }
  if (S.vault) S.vault.last = now ? now.id : S.vault.last;
  await loadAll();
}

// Handles an error that says nobody is signed in: back to the sign-in; true when it did.
function lockedError(e) {
  if (!/^locked:/.test(errText(e)) || !vaultOn()) return false;
  const was = me();
  if (was) S.vault.last = was.id;
  S.vault.me = null;
  showLock('signin', 'Sign in again to continue.');
  return true;
}

// Whether anything is unsaved anywhere: an editor, the studio's customising, a parked tab.
function anyUnsaved() { return unsavedCount() > 0 || !!(S.ldraft && S.ldirty); }

// Signs out and shows the sign-in; unsaved work stays in memory for the same person to find.
async function lockNow(reason) {
  if (!vaultOn() || !me()) return;
  const id = me().id;
  try { await bridge('vault_lock', { reason }); } catch (e) { /* locked here whatever the native side says */ }
  S.vault.me = null;
  S.vault.last = id;
  S.people = null; S.pdraft = null; S.log = null;
  const keep = anyUnsaved();
  if (typeof forgetMedia === 'function') forgetMedia(!keep);
  await reReadVault();
  if (S.vault) { S.vault.me = null; S.vault.last = id; }
  if (!keep) {
    S.issuers = []; S.clients = []; S.invoices = []; S.documents = []; S.persons = [];
    setLanguages([]);
    S.templates = S.templates.filter((t) => t && t.builtin === true);
    S.loaded = false;
    clearRenderCache();
  }
  const minutes = S.vault ? S.vault.lockMinutes : '';
  showLock('signin', reason === 'idle' ? `Locked after ${minutes} minutes without use.` : undefined);
}

// Locks after the vault's idle time without input; does nothing in a plain folder or when nobody is
// signed in (someone choosing a password on the lock screen is signed in, and is locked too).
function idleCheck() {
  if (!vaultOn() || !me()) return;
  const minutes = Number(S.vault.lockMinutes);
  if (!(minutes > 0)) return;
  if (Date.now() - lastUse > minutes * 60000) lockNow('idle');
}

for (const kind of ['pointerdown', 'keydown', 'wheel', 'mousemove']) {
  document.addEventListener(kind, () => { lastUse = Date.now(); }, { capture: true, passive: true });
}
setInterval(idleCheck, IDLE_EVERY);
// A machine that slept or a window left in the background is checked as soon as it is back.
window.addEventListener('focus', idleCheck);
document.addEventListener('visibilitychange', idleCheck);

SUBMITS.set('lk-form', (form) => lockSubmit(form.dataset.mode));
for (const [name, run] of [
  ['lk-mode', (el) => { if (lockMode === 'signin' || lockMode === 'recovery') showLock(el.dataset.v); }],
  ['lk-recovery-in', () => { if (lockMode === 'reset' && me()) enter(S.vault.last); }],
  ['lock', () => lockNow('button')],
]) ACTS.set(name, run);

/* ---------- which controls the signed-in person may use ---------- */

const INVOICE_NOTE_VIEW = 'You can view this invoice and download its PDF, not change it.';
const DOCUMENT_NOTE = 'This document is final. Changing it needs the right to change issued and paid invoices and final documents.';
const DOCUMENT_NOTE_VIEW = 'You can view this document and download its PDF, not change it.';
const ISSUER_NOTE = 'You can view this issuer. Changing its details or design needs the right to change issuer details and design.';
const ISSUER_NOTE_VIEW = 'You can view this issuer, not change it.';

// The note of the open editor when its record can't be changed by the signed-in person, or null.
function editorNote() {
  const write = !!(who() && who().canWrite === true);
  if (S.view === 'edit' && S.draft) {
    const saved = savedRecord('invoices', S.draft.id);
    if (may(invoiceNeed(saved))) return null;
    if (!write) return { text: INVOICE_NOTE_VIEW };
    const st = saved && saved.status === 'paid' ? 'paid' : 'issued';
    return { text: `Invoice ${S.draft.number ?? ''} is ${st}. You can change its status; changing anything else needs the right to change issued and paid invoices.`, keepStatus: true };
  }
  if (S.view === 'doc' && S.ddraft) {
    if (may(documentNeed(savedRecord('documents', S.ddraft.id)))) return null;
    return { text: write ? DOCUMENT_NOTE : DOCUMENT_NOTE_VIEW, body: true };
  }
  if (S.view === 'issuer' && S.idraft) {
    if (may('manageIssuers')) return null;
    return { text: write ? ISSUER_NOTE : ISSUER_NOTE_VIEW };
  }
  return null;
}

// Hides what the person may not use, and in an editor they may not change, disables its form.
function applyRights(root) {
  if (!root) return;
  for (const el of root.querySelectorAll('[data-act]')) el.classList.toggle('no-right', !may(needOf(el.dataset.act, el.dataset.v)));
  for (const seg of root.querySelectorAll('.seg')) {
    const usable = Array.from(seg.querySelectorAll('button, [data-act]')).filter((b) => !b.classList.contains('no-right'));
    seg.classList.toggle('no-right', usable.length < 2);
  }
  if (!vaultOn() || root !== $('app')) return;
  const note = editorNote();
  const form = note ? root.querySelector('.ed-form') : null;
  if (!form) return;
  const status = note.keepStatus ? form.querySelector('[data-f="status"]') : null;
  for (const f of form.querySelectorAll('input, select, textarea')) if (f !== status) f.disabled = true;
  if (status) for (const o of Array.from(status.options)) if (o.value === 'draft') o.remove();
  if (note.body) for (const b of root.querySelectorAll('[contenteditable]')) b.setAttribute('contenteditable', 'false');
  form.insertAdjacentHTML('afterbegin', `<div class="note rights-note" role="note">${esc(note.text)}</div>`);
}

PLUG.applyRights = applyRights;
