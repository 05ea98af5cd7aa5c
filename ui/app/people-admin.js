/* ---------- the Users page: who can sign in, their access, new passwords, removal ---------- */

const ROLE_ORDER = ['admin', 'editor', 'viewer'];

function roleInfo(role) {
  const roles = IE.ROLES;
  return roles && Object.prototype.hasOwnProperty.call(roles, role) ? roles[role] : null;
}
function roleLabel(role) { const r = roleInfo(role); return r ? r.label : String(role ?? ''); }
function rightLabel(right) { const l = IE.RIGHT_LABEL; return (l && Object.prototype.hasOwnProperty.call(l, right) && l[right]) || right; }

// The person with that id in S.people, or null.
function personOf(id) {
  const key = String(id ?? '');
  return key && Array.isArray(S.people) ? S.people.find((p) => p && typeof p === 'object' && p.id === key) || null : null;
}

// A new temporary password from the web view's secure random source.
function tempPassword() { return IE.tempPassword((a) => crypto.getRandomValues(a)); }

// The message of a removal while the folder is encrypted again; the page's buttons wait for it.
let peopleWork = '';
let peopleLoad = null;

// Reads who can sign in (admins only), one request at a time; a second caller shares the first,
// unless `again` (after a change) asks for a read that starts after it. An answer that arrives
// after a lock or someone else's sign-in is dropped.
function loadPeople(again) {
  if (!bridge || !adminNow()) return Promise.resolve();
  const by = me().id;
  if (peopleLoad && peopleLoad.by === by) return again ? peopleLoad.promise.then(() => loadPeople()) : peopleLoad.promise;
  const run = { by };
  const gone = () => lockShown() || !adminNow() || me().id !== by;
  run.promise = (async () => {
    await null;
    try {
      const r = await bridge('vault_people', {});
      if (gone()) return;
      S.people = r && Array.isArray(r.people) ? r.people.filter((p) => p && typeof p === 'object') : [];
    } catch (e) {
      if (gone() || lockedError(e)) return;
      if (!Array.isArray(S.people)) S.people = [];
      toast(errText(e));
    } finally {
      if (peopleLoad === run) peopleLoad = null;
    }
    renderSide();
    if (S.view === 'people') render();
  })();
  peopleLoad = run;
  return run.promise;
}

function viewPeople() {
  const head = pageHead('Users', 'Each person signs in with their own password, sees only the issuers they are given and can do only what their role and rights allow.',
    `<button type="button" class="btn primary" data-act="person-new"${peopleWork ? ' disabled' : ''}>Add user</button>`);
  if (!Array.isArray(S.people)) return head + loadingCard();
  const work = peopleWork ? `<div class="note info" role="status">${esc(peopleWork)}</div>` : '';
  const off = peopleWork ? ' disabled' : '';
  const self = me() ? me().id : '';
  const rows = S.people.map((p) => {
    const id = esc(p.id);
    const mine = p.id === self;
    const btn = (act, label, cls) => `<button type="button" class="btn small${cls ? ' ' + cls : ''}" data-act="${act}" data-id="${id}"${off}>${esc(label)}</button>`;
    return `<tr data-person="${id}"><td><strong>${esc(p.name)}</strong>${mine ? ' <span class="tag">you</span>' : ''}` +
      `${p.mustChange === true ? '<div class="muted">Has a temporary password, not changed yet</div>' : ''}</td>` +
      `<td>${esc(roleLabel(p.role))}</td><td>${esc(IE.accessText(p.role, p.issuers, S.issuers))}</td>` +
      `<td>${esc(IE.canText(p.role, p.rights))}</td><td class="row-acts">${btn('person-edit', 'Edit')}` +
      `${mine ? '' : btn('person-reset', 'New password') + btn('person-del', 'Remove', 'danger')}</td></tr>`;
  }).join('');
  const table = '<div class="card table-card"><table class="list people-list"><thead><tr><th>Person</th><th>Role</th><th>Issuers</th><th>Can</th>' +
    `<th><span class="sr">Actions</span></th></tr></thead><tbody>${rows}</tbody></table></div>`;
  const roles = `<div class="card roles-box"><h2>Roles</h2><dl class="roles">${ROLE_ORDER.map((r) => {
    const info = roleInfo(r) || { label: r, about: '' };
    return `<div><dt>${esc(info.label)}</dt><dd>${esc(info.about)}</dd></div>`;
  }).join('')}</dl></div>`;
  const recovery = '<div class="card recovery-box"><h2>Recovery key</h2><p class="muted">Opens everything when a password is forgotten. Make a new one if it was lost or someone else has seen it: the old one then stops working.</p>' +
    '<button type="button" class="btn" data-act="new-recovery">New recovery key\u2026</button></div>';
  return head + work + table + roles + recovery;
}

/* ----- the person form ----- */

// The issuers and rights part of the person form, by the draft's role.
function personMore() {
  const d = S.pdraft;
  if (!d) return '';
  if (d.role === 'admin') return '<p class="muted">Admins see every issuer and can do everything.</p>';
  const radio = (v, label) => `<label class="check"><input type="radio" name="pf-access" value="${v}"${d.all === (v === 'all') ? ' checked' : ''}>${esc(label)}</label>`;
  const issuers = S.issuers.filter((i) => i && typeof i === 'object').map((i) =>
    `<label class="check"><input type="checkbox" data-pf-issuer="${esc(i.id)}"${d.issuers.includes(i.id) ? ' checked' : ''}>${esc(issuerLabel(i))}</label>`).join('');
  const viewer = d.role === 'viewer';
  const offered = viewer ? IE.VIEWER_RIGHTS : RIGHT_ORDER;
  const rights = offered.map((k) =>
    `<label class="check"><input type="checkbox" data-pf-right="${esc(k)}"${d.rights[k] === true ? ' checked' : ''}>${esc(rightLabel(k))}</label>`).join('');
  return `<section class="form-sec"><h3>Issuers</h3>${radio('all', 'All issuers, also ones added later')}${radio('only', 'Only these')}` +
    `<div class="pf-issuers" id="pf-issuers"${d.all ? ' hidden' : ''}>${issuers}</div></section>` +
    `<section class="form-sec"><h3>Can also <span class="muted sec-hint">${viewer ? "viewers can't change anything" : 'besides making invoices and changing drafts'}</span></h3>${rights}</section>`;
}

// The person form: `p` an entry of S.people, or null to add someone.
function personDialog(p) {
  const self = !!(p && me() && p.id === me().id);
  if (p) {
    const stored = p.rights && typeof p.rights === 'object' ? p.rights : {};
    const rights = { ...IE.defaultRights(p.role) };
    for (const k of IE.RIGHTS) if (Object.prototype.hasOwnProperty.call(stored, k)) rights[k] = stored[k] === true;
    S.pdraft = { id: p.id, self, role: ROLE_ORDER.includes(p.role) ? p.role : 'viewer', all: p.role === 'admin' || p.issuers === 'all',
      issuers: Array.isArray(p.issuers) ? p.issuers.filter((x) => typeof x === 'string') : [], rights };
  } else {
    const only = S.issuers.length === 1 && S.issuers[0] ? [S.issuers[0].id] : [];
    S.pdraft = { id: '', self: false, role: 'editor', all: false, issuers: only, rights: { ...IE.defaultRights('editor') } };
  }
  const d = S.pdraft;
  const roles = ROLE_ORDER.map((r) => {
    const info = roleInfo(r) || { label: r, about: '' };
    return `<label class="check role-choice"><input type="radio" name="pf-role" value="${r}"${d.role === r ? ' checked' : ''}${self && r !== 'admin' ? ' disabled' : ''}>` +
      `<span><strong>${esc(info.label)}</strong> <span class="muted">${esc(info.about)}</span></span></label>`;
  }).join('');
  const pw = p ? '' : '<section class="form-sec"><h3>Temporary password</h3><label class="fld"><span class="fld-label">Give this to them <span class="muted">\u00b7 they choose their own when they first sign in</span></span>' +
    `<input id="pf-pw" class="pw-field" autocomplete="off" spellcheck="false" data-secret value="${esc(tempPassword())}"></label></section>`;
  openDialog(`<form class="dlg-form person-form" id="pf-form" data-submit="person" data-person-form>` +
    `<h2>${p ? esc(`Edit ${p.name}`) : 'Add a person'}</h2>` +
    `<label class="fld"><span class="fld-label">Name</span><input id="pf-name" autocomplete="off" value="${esc(p ? p.name : '')}"></label>` +
    `<section class="form-sec"><h3>Role</h3>${roles}${self ? `<p class="muted fld-hint">You can't take away your own admin role: another admin can.</p>` : ''}</section>` +
    `<div id="pf-more">${personMore()}</div>${pw}<p class="form-msg" id="pf-msg" role="alert"></p>` +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button>' +
    `<button type="submit" class="btn primary" id="pf-go">${p ? 'Save' : 'Add person'}</button></div></form>`, 'wide');
  const name = $('pf-name');
  if (name) name.focus();
}

// A change in the person form: the role (its rights start again from the role's defaults),
// all issuers or only some, one issuer, one right.
function personFormChange(el) {
  const d = S.pdraft;
  if (!d || !el.closest('[data-person-form]')) return false;
  if (el.name === 'pf-role' && el.checked && ROLE_ORDER.includes(el.value)) {
    d.role = el.value;
    d.rights = { ...IE.defaultRights(d.role) };
    const more = $('pf-more');
    if (more) more.innerHTML = personMore();
  } else if (el.name === 'pf-access' && el.checked) {
    d.all = el.value === 'all';
    const box = $('pf-issuers');
    if (box) box.hidden = d.all;
  } else if (el.dataset.pfIssuer != null) {
    const id = el.dataset.pfIssuer;
    d.issuers = d.issuers.filter((x) => x !== id);
    if (el.checked) d.issuers.push(id);
  } else if (el.dataset.pfRight != null) {
    d.rights[el.dataset.pfRight] = el.checked;
  } else {
    return false;
  }
  return true;
}

function formNote(id, text, busy) {
  const el = $(id);
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('busy', !!busy);
}

// Holds a dialog's form while the native side works: every button waits and Escape is refused.
function holdForm(form, on) {
  if (!form) return;
  if (on) form.dataset.busy = '1'; else delete form.dataset.busy;
  for (const b of form.querySelectorAll('button')) b.disabled = on;
}

$('dlg').addEventListener('cancel', (e) => { if ($('dlg').querySelector('form[data-busy]')) e.preventDefault(); });
// A temporary password lives only in its dialog: closing it forgets the form and wipes the fields.
$('dlg').addEventListener('close', () => {
  if ($('dlg').open) return;
  S.pdraft = null;
  S.preset = null;
  for (const el of $('dlg').querySelectorAll('[data-secret]')) { if ('value' in el) el.value = ''; el.textContent = ''; }
});

// Saves the person form.
async function personGo(form) {
  const d = S.pdraft;
  const go = $('pf-go');
  if (!d || !go || go.disabled || form.dataset.busy) return;
  const name = $('pf-name').value.trim();
  const known = new Set(S.issuers.filter((i) => i && typeof i === 'object').map((i) => i.id));
  const chosen = d.issuers.filter((id) => known.has(id));
  const admin = d.role === 'admin';
  let problem = '';
  if (!name) problem = 'Enter a name.';
  else if (!admin && !d.all && !chosen.length) problem = 'Choose at least one issuer, or all issuers.';
  const password = d.id ? '' : String($('pf-pw') ? $('pf-pw').value : '').trim();
  if (!problem && !d.id && password.length < 8) problem = 'Use at least 8 characters for the temporary password.';
  if (problem) { formNote('pf-msg', problem); return; }
  const issuers = admin || d.all ? 'all' : chosen;
  const rights = {};
  for (const k of IE.RIGHTS) rights[k] = admin || (d.rights[k] === true && (d.role !== 'viewer' || IE.VIEWER_RIGHTS.includes(k)));
  holdForm(form, true);
  formNote('pf-msg', d.id ? 'Saving\u2026' : `Adding ${name}\u2026`, true);
  try {
    if (d.id) {
      await bridge('vault_update_person', { id: d.id, name, role: d.role, issuers, rights });
      if (d.self) await reReadVault();
      if (form.isConnected) closeDialog();
      toast(`${name} saved.`);
    } else {
      await bridge('vault_add_person', { name, role: d.role, issuers, rights, password });
      if (!lockShown()) passwordShown(name, password, true);
    }
    renderSide();
    if (S.view === 'people') render();
    loadPeople(true);
  } catch (e) {
    if (lockedError(e)) return;
    holdForm(form, false);
    formNote('pf-msg', errText(e));
  }
}

// Shows a temporary password once, with a way to copy it.
function passwordShown(name, pw, added) {
  openDialog(`<div class="dlg-form pw-shown"><h2>${esc(added ? `${name} can sign in` : `New password for ${name}`)}</h2>` +
    `<p>${esc(`Give ${name} this temporary password, in person or by phone rather than by email. When they sign in with it, they choose their own.`)}</p>` +
    `<div class="pw-line"><code class="pw-text" id="pw-text" data-secret>${esc(pw)}</code><button type="button" class="btn" data-act="pw-copy">Copy</button></div>` +
    '<p class="muted">It isn\'t shown again. If it gets lost, give them a new one.</p>' +
    '<div class="dlg-actions"><button type="button" class="btn primary" data-act="dlg-close">Done</button></div></div>');
  const done = $('dlg').querySelector('[data-act="dlg-close"]');
  if (done) done.focus();
}

async function copyPassword() {
  const el = $('pw-text');
  try {
    if (!el || !navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(el.textContent);
    toast('Password copied.');
  } catch (e) {
    toast('Could not copy: select the password and copy it.');
  }
}

/* ----- a new password for someone ----- */

function resetDialog(p) {
  if (!p) return;
  S.preset = p.id;
  openDialog(`<form class="dlg-form" id="rp-form" data-submit="person-reset"><h2>${esc(`New password for ${p.name}`)}</h2>` +
    `<p>${esc(`${p.name}'s current password stops working. They sign in with this temporary one and then choose their own.`)}</p>` +
    `<label class="fld"><span class="fld-label">Temporary password</span><input id="rp-pw" class="pw-field" autocomplete="off" spellcheck="false" data-secret value="${esc(tempPassword())}"></label>` +
    '<p class="form-msg" id="rp-msg" role="alert"></p><div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button>' +
    '<button type="submit" class="btn primary" id="rp-go">Set password</button></div></form>');
  const f = $('rp-pw');
  if (f) { f.focus(); f.select(); }
}

async function resetGo(form) {
  const p = personOf(S.preset);
  const go = $('rp-go');
  if (!p || !go || go.disabled || form.dataset.busy) return;
  const password = $('rp-pw').value.trim();
  if (password.length < 8) { formNote('rp-msg', 'Use at least 8 characters for the password.'); return; }
  holdForm(form, true);
  formNote('rp-msg', 'Saving\u2026', true);
  try {
    await bridge('vault_reset_password', { id: p.id, password });
    if (!lockShown()) passwordShown(p.name, password, false);
    loadPeople(true);
  } catch (e) {
    if (lockedError(e)) return;
    holdForm(form, false);
    formNote('rp-msg', errText(e));
  }
}

/* ----- removing someone ----- */

async function removePerson(p) {
  if (!p || peopleWork) return;
  const name = String(p.name ?? '');
  const yes = await ask(`Remove ${name}?`, `${name} can no longer sign in. The keys they had are replaced and the data is encrypted again with the new ones, which takes a moment.`, `Remove ${name}`, true);
  if (!yes || peopleWork) return;
  peopleWork = `Removing ${name}\u2026`;
  if (S.view === 'people') render();
  try {
    await bridge('vault_remove_person', { id: p.id });
    peopleWork = '';
    toast(`${name} removed. Their old password and keys no longer open anything new.`);
    loadPeople(true);
  } catch (e) {
    peopleWork = '';
    if (lockedError(e)) return;
    toast(errText(e));
  }
  if (S.view === 'people' && !lockShown()) render();
}

for (const [name, run] of [
  ['person-new', () => personDialog(null)],
  ['person-edit', (el) => { const p = personOf(el.dataset.id); if (p) personDialog(p); }],
  ['person-reset', (el) => resetDialog(personOf(el.dataset.id))],
  ['person-del', (el) => removePerson(personOf(el.dataset.id))],
  ['pw-copy', () => copyPassword()],
]) ACTS.set(name, run);
SUBMITS.set('person', (form) => personGo(form));
SUBMITS.set('person-reset', (form) => resetGo(form));
CHANGE_ROUTES.set('person-form', personFormChange);
PLUG.loadPeople = loadPeople;
