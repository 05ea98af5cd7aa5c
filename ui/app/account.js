/* ---------- the Account and data dialog, switching protection on, the recovery key, one's own password ---------- */

let rcCode = '';

const LOCK_CHOICES = [5, 10, 15, 30, 60, 0];

function lockText(minutes) { return Number(minutes) > 0 ? `${minutes} minutes without use` : 'Never'; }

function fact(label, value) { return `<dt>${esc(label)}</dt><dd>${esc(value)}</dd>`; }

function passwordFields(prefix) {
  return `<label class="fld"><span class="fld-label">New password</span><input type="password" id="${prefix}-new" autocomplete="new-password">` +
    `<span class="fld-hint">${esc(NEW_PASSWORD_HINT)}</span></label>` +
    `<label class="fld"><span class="fld-label">Type it again</span><input type="password" id="${prefix}-again" autocomplete="new-password"></label>`;
}

// Empties every password field of the shared dialog.
function clearDialogPasswords() { for (const f of $('dlg').querySelectorAll('input[type="password"]')) f.value = ''; }

function dialogMsg(id, text) { const el = $(id); if (el) el.textContent = text; }

// The section "You": who is signed in, their role, issuers and what they can do.
function youSection(p) {
  const E = engine();
  const role = String(p.role ?? '');
  const issuers = p.allIssuers === true ? 'all' : p.issuers;
  return '<section class="dd-sec"><h3>You</h3><dl class="dd-facts">' +
    fact('Name', p.name ?? '') + fact('Role', ROLE_LABEL.get(role) || role) +
    fact('Issuers', E.accessText(role, issuers, S.issuers)) + fact('Can', E.canText(role, p.rights)) + '</dl>' +
    (p.id !== 'recovery' ? '<button type="button" class="btn" data-act="my-password">Change my password\u2026</button>' : '') +
    '</section>';
}

// The section "Protection": the badge and what it means, the idle lock and the key and lock buttons.
function protectionSection() {
  if (!vaultOn()) {
    return '<section class="dd-sec"><h3>Protection <span class="badge warn">Not protected</span></h3>' +
      '<p>Anyone who can open this folder can read and change your invoices, clients and bank details: from a synced folder, a copied backup or a lost laptop.</p>' +
      '<button type="button" class="btn" data-act="protect">Protect with passwords\u2026</button></section>';
  }
  const v = S.vault;
  const minutes = v.lockMinutes ?? 15;
  let lock;
  if (adminNow()) {
    const choices = LOCK_CHOICES.includes(Number(minutes)) ? LOCK_CHOICES : [...LOCK_CHOICES, Number(minutes)];
    lock = `<select id="lock-minutes" aria-label="Lock">${choices.map((m) =>
      `<option value="${m}"${m === Number(minutes) ? ' selected' : ''}>${esc(lockText(m))}</option>`).join('')}</select>`;
  } else {
    lock = `<span>${esc(lockText(minutes))}</span>`;
  }
  return '<section class="dd-sec"><h3>Protection <span class="badge good">Protected</span></h3>' +
    '<p>Invoices, clients, issuers, templates, backups and the activity log are encrypted. Saved PDFs are normal files, ready to send.</p>' +
    (v.plainLeftovers === true ? '<div class="note">An unencrypted invoices.json is still in this folder. The app doesn\'t use it: delete it once you have checked your data.</div>' : '') +
    `<div class="dd-lock"><span class="fld-label">Lock</span>${lock}</div><div class="dd-buttons">` +
    (adminNow() ? '<button type="button" class="btn" data-act="new-recovery">New recovery key\u2026</button>' : '') +
    '<button type="button" class="btn" data-act="lock">Lock now</button></div></section>';
}

// The Account and data dialog: You, then the data folder's sections, Protection and the extras.
function dataDialog() {
  const signed = vaultOn() && me() ? me() : null;
  openDialog(`<form method="dialog" class="dlg-form data-dlg"><h2>${signed ? 'Account and data' : 'Data'}</h2>` +
    (signed ? youSection(signed) : '') + '<div class="dd-transfer"></div>' + protectionSection() +
    '<div class="dd-extras"></div><div class="dlg-actions"><button type="button" class="btn" data-act="dlg-close">Close</button></div></form>', 'wide');
  const dlg = $('dlg');
  // The data folder's location and its export and import, and the extras, come from their own files.
  if (typeof dataTransferSections === 'function') dataTransferSections(dlg.querySelector('.dd-transfer'));
  if (typeof dataExtrasSection === 'function') dataExtrasSection(dlg.querySelector('.dd-extras'));
  applyRights(dlg);
}

// Sends the chosen idle-lock time.
async function setLockMinutes(el) {
  const minutes = Number(el.value);
  try {
    await bridge('vault_set_lock', { minutes });
    if (S.vault) S.vault.lockMinutes = minutes;
    toast(minutes > 0 ? `The app locks after ${minutes} minutes without use.` : 'The app no longer locks by itself.');
  } catch (e) {
    if (lockedError(e)) return;
    el.value = String(S.vault ? S.vault.lockMinutes ?? 15 : 15);
    toast(errText(e));
  }
}

CHANGE_ROUTES.set('lock-minutes', (el) => {
  if (el.id !== 'lock-minutes') return false;
  setLockMinutes(el);
  return true;
});

/* ---------- switching protection on ---------- */

// A company's name is no person's: these words, whole and in any case, keep the name field empty.
const COMPANY_WORD = /(?<![\p{L}\p{N}])(ltd|llc|doo|dooel|gmbh|inc)(?![\p{L}\p{N}])/iu;

// The name the protect dialog starts with: the only issuer's, unless it names a company.
function protectName(issuers) {
  const list = Array.isArray(issuers) ? issuers.filter((i) => i && typeof i === 'object') : [];
  if (list.length !== 1) return '';
  const name = partyName(list[0]);
  return COMPANY_WORD.test(name) ? '' : name;
}

function protectDialog() {
  if (anyUnsaved()) { toast('Save or discard your changes first.'); return; }
  openDialog('<form class="dlg-form protect-form" data-submit="protect"><h2>Protect with passwords</h2>' +
    '<p>Everything in the data folder gets encrypted, and the app asks for your password when it starts. You become its admin: later you can add people with their own passwords and give each of them only some issuers.</p>' +
    '<div class="note">First make a copy of the data folder and keep it somewhere safe.</div>' +
    `<label class="fld"><span class="fld-label">Your name</span><input type="text" id="pr-name" value="${esc(protectName(S.issuers))}" autocomplete="name"></label>` +
    '<label class="fld"><span class="fld-label">Password</span><input type="password" id="pr-new" autocomplete="new-password">' +
    `<span class="fld-hint">${esc(NEW_PASSWORD_HINT)}</span></label>` +
    '<label class="fld"><span class="fld-label">Type it again</span><input type="password" id="pr-again" autocomplete="new-password"></label>' +
    '<p class="form-msg" id="pr-msg" role="alert"></p><div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button>' +
    '<button type="submit" class="btn primary" id="pr-go">Protect</button></div></form>');
  const first = $('pr-name').value ? $('pr-new') : $('pr-name');
  first.focus();
}

async function protectGo() {
  const go = $('pr-go');
  if (!go || go.disabled) return;
  const name = $('pr-name').value;
  const pw = $('pr-new').value;
  const problem = !name.trim() ? 'Enter your name.' : newPasswordProblem(pw, $('pr-again').value);
  clearDialogPasswords();
  if (problem) { dialogMsg('pr-msg', problem); return; }
  go.disabled = true;
  dialogMsg('pr-msg', 'Encrypting the data folder\u2026');
  try {
    const answer = await bridge('vault_setup', { name, password: pw });
    await reReadVault();
    const profile = answer && answer.profile ? answer.profile : me();
    if (S.vault && !S.vault.me && profile) S.vault.me = profile;
    if (profile && typeof profile.id === 'string') lsSet(PERSON_KEY, profile.id);
    lastUse = Date.now();
    recoveryDialog(String(answer && answer.code || ''), true);
    const setAside = answer && Array.isArray(answer.quarantined) ? answer.quarantined.length : 0;
    if (setAside) toast(`${setAside === 1 ? 'An encrypted file' : setAside + ' encrypted files'} of an earlier protection ${setAside === 1 ? 'was' : 'were'} moved to the quarantine folder, not overwritten.`);
    renderSide();
  } catch (e) {
    if (!$('pr-go')) { toast(errText(e)); return; }
    $('pr-go').disabled = false;
    dialogMsg('pr-msg', errText(e));
  }
}

SUBMITS.set('protect', () => protectGo());

/* ---------- the recovery key ---------- */

// Shows a recovery key once; the dialog closes only by confirming the key's end.
function recoveryDialog(code, first) {
  rcCode = code;
  const groups = code.split('-');
  openDialog(`<form class="dlg-form rc-form" data-submit="rc"><h2>${first ? 'Protected. Now keep your recovery key' : 'Your new recovery key'}</h2>` +
    '<p>If a password is forgotten, this key is the only way back in: without it the data can\'t be recovered by anyone. Print it or keep it in a password manager, not in the data folder.</p>' +
    `<div class="rc-key" id="rc-key"><span>${esc(groups.slice(0, 4).join('-'))}</span><span>${esc(groups.slice(4).join('-'))}</span></div>` +
    '<button type="button" class="btn small" data-act="rc-copy">Copy</button>' +
    '<label class="fld rc-confirm"><span class="fld-label">To confirm you kept it, type its last four characters</span>' +
    '<input type="text" id="rc-tail" maxlength="4" autocomplete="off" spellcheck="false"></label>' +
    '<p class="form-msg" id="rc-msg" role="alert"></p><div class="dlg-actions"><button type="submit" class="btn primary">Done</button></div></form>', 'rc-dlg');
  $('rc-tail').focus();
}

// Whether a typed text is the end of the key, read as the recovery key is read: O for 0, I and L for 1.
function recoveryTailMatches(code, typed) {
  const tail = String(code).replace(/-/g, '').slice(-4);
  return tail.length === 4 && String(typed).toUpperCase().replace(/O/g, '0').replace(/[IL]/g, '1') === tail;
}

function recoveryOk() {
  if (!rcCode) return;
  if (!recoveryTailMatches(rcCode, $('rc-tail').value)) { dialogMsg('rc-msg', 'That doesn\'t match the end of the key.'); return; }
  closeDialog('ok');
  toast('Done. Your data is encrypted.');
}

async function copyRecovery() {
  try {
    await navigator.clipboard.writeText(rcCode);
    toast('Recovery key copied. Paste it into your password manager.');
  } catch (e) {
    toast('Could not copy: select the key and copy it.');
  }
}

async function newRecovery() {
  closeDialog();
  if (!await ask('Make a new recovery key?', 'The current recovery key stops working. Keep the new one as safely.', 'Make a new key')) return;
  try {
    recoveryDialog(String(await bridge('vault_new_recovery', {})), false);
  } catch (e) {
    if (!lockedError(e)) toast(errText(e));
  }
}

SUBMITS.set('rc', () => recoveryOk());
// The recovery key is not dismissed by Escape; whatever closes its dialog forgets the key.
$('dlg').addEventListener('cancel', (e) => { if ($('dlg').classList.contains('rc-dlg')) e.preventDefault(); });
$('dlg').addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && $('dlg').classList.contains('rc-dlg')) e.preventDefault();
});
$('dlg').addEventListener('close', () => { if (!$('dlg').open) rcCode = ''; });

/* ---------- changing one's own password ---------- */

function passwordDialog() {
  openDialog('<form class="dlg-form pw-form" data-submit="my-password"><h2>Change my password</h2>' +
    '<label class="fld"><span class="fld-label">Current password</span><input type="password" id="pw-current" autocomplete="current-password"></label>' +
    passwordFields('pw') + '<p class="form-msg" id="pw-msg" role="alert"></p>' +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="data">Back</button>' +
    '<button type="submit" class="btn primary" id="pw-go">Change password</button></div></form>');
  $('pw-current').focus();
}

async function passwordGo() {
  const go = $('pw-go');
  if (!go || go.disabled) return;
  const current = $('pw-current').value;
  const pw = $('pw-new').value;
  const problem = newPasswordProblem(pw, $('pw-again').value);
  clearDialogPasswords();
  if (problem) { dialogMsg('pw-msg', problem); return; }
  go.disabled = true;
  try {
    S.vault.me = await bridge('vault_change_password', { current, password: pw });
    closeDialog('ok');
    toast('Password changed.');
    renderSide();
  } catch (e) {
    if (!$('pw-go')) { toast(errText(e)); return; }
    $('pw-go').disabled = false;
    dialogMsg('pw-msg', errText(e));
    $('pw-current').focus();
  }
}

SUBMITS.set('my-password', () => passwordGo());

for (const [name, run] of [
  ['data', () => dataDialog()],
  ['protect', () => protectDialog()],
  ['new-recovery', () => newRecovery()],
  ['my-password', () => passwordDialog()],
  ['rc-copy', () => copyRecovery()],
]) ACTS.set(name, run);
