/* ---------- who is signed in, and what each action needs (a plain folder allows everything) ---------- */

function vaultOn() { return !!(S.vault && S.vault.protected === true); }
function me() { return (S.vault && S.vault.me) || null; }
function who() { return vaultOn() ? me() : null; }
function adminNow() { const w = who(); return !!(w && w.admin === true); }

const RIGHT_LABEL = new Map([
  ['deleteInvoices', 'Delete invoices and documents'],
  ['editIssued', 'Change issued and paid invoices and final documents'],
  ['manageClients', 'Change and delete clients and people'],
  ['manageIssuers', 'Change issuer details and design'],
  ['manageTemplates', 'Add and change templates and languages'],
  ['manageMedia', 'Add and change shared images'],
  ['exportData', 'Export data'],
  ['sendInvoices', 'Send invoices'],
]);
// The only right a viewer, who holds no signing key, can use.
const VIEWER_RIGHTS = ['exportData'];

// What each click action needs; an action not listed needs nothing. The native side checks again.
const NEEDS = new Map(Object.entries({
  write: ['new', 'save', 'dup', 'inv-dup', 'paid', 'item-add', 'item-del', 'repeat-into', 'issuer-refresh',
    'client-refresh', 'client-new', 'client-invoice', 'client-repeat', 'issuer-invoice', 'media-add', 'media-del',
    'media-save', 'media-open-editor', 'doc-new', 'doc-save', 'doc-dup', 'doc-reset-body', 'doc-field-new', 'doc-fmt',
    'doc-item-add', 'doc-item-del', 'doc-refresh', 'doc-mark-add', 'doc-mark-draw', 'doc-mark-image', 'doc-mark-del',
    'pers-new', 'pers-doc'],
  deleteInvoices: ['inv-del', 'del', 'doc-del'],
  sendInvoices: ['send', 'send-draft'],
  manageClients: ['client-edit', 'client-edit-draft', 'client-del', 'pers-edit', 'pers-del'],
  manageIssuers: ['issuer-save', 'tpl-pick', 'tpl-accent', 'logo-clear', 'iid-add', 'iid-del', 'pv-use', 'cz-save',
    'inv-design', 'logo-pick', 'cz-image', 'cz-image-clear', 'logos-move', 'doc-numfmt', 'doc-customise'],
  manageTemplates: ['tpl-new', 'tpl-import', 'tpl-edit', 'tpl-fork', 'pv-fork', 'tpl-del', 'tpl-build', 'tpl-build-edit',
    'tpl-rename', 'tpl-title', 'tpl-save', 'tpl-file-add', 'tpl-file-del', 'doc-build', 'doctype-new', 'lt-save',
    'lt-copy', 'lang-add', 'lang-fill', 'lang-import', 'lang-new', 'lang-edit', 'lang-del', 'lang-save'],
  manageMedia: ['media-samples'],
  exportData: ['data-export'],
  admin: ['issuer-new', 'issuer-del', 'extras-install', 'data-import', 'protect', 'new-recovery', 'person-new',
    'person-edit', 'person-reset', 'person-del'],
}).flatMap(([need, acts]) => acts.map((a) => [a, need])));

// Whether a signed-in person (null: a plain folder) meets a need.
function can(person, need) {
  if (!need || !person || person.admin === true) return true;
  if (need === 'admin') return false;
  if (need === 'write') return person.canWrite === true;
  const r = person.rights;
  const held = !!(r && typeof r === 'object' && Object.prototype.hasOwnProperty.call(r, need) && r[need] === true);
  return held && (VIEWER_RIGHTS.includes(need) || person.canWrite === true);
}

function may(need) { return can(who(), need); }

// An action's need by the table; the studio's mode switch needs what the chosen mode needs.
function needFor(act, v) {
  if (act === 'st-mode') return v === 'customise' ? 'manageIssuers' : v === 'code' ? 'manageTemplates' : '';
  return NEEDS.get(act) || '';
}

const INVOICE_EDITS = new Set(['item-add', 'item-del', 'repeat-into', 'issuer-refresh', 'client-refresh']);
const DOCUMENT_EDITS = new Set(['doc-fmt', 'doc-item-add', 'doc-item-del', 'doc-reset-body', 'doc-refresh']);

function savedRecord(col, id) {
  return id == null || id === '' ? null : (S[col] || []).find((r) => r && r.id === id) || null;
}
// Changing an invoice needs write access while it is new or a draft, the right to change issued ones after.
function invoiceNeed(inv) { return !inv || inv.status === 'draft' ? 'write' : 'editIssued'; }
function documentNeed(doc) { return !doc || doc.status !== 'final' ? 'write' : 'editIssued'; }

// The need of an action as clicked: the editors' own edits need what changing that record needs.
function needOf(act, v) {
  if (S.view === 'edit' && S.draft && INVOICE_EDITS.has(act)) return invoiceNeed(savedRecord('invoices', S.draft.id));
  if (S.view === 'doc' && S.ddraft && DOCUMENT_EDITS.has(act)) return documentNeed(savedRecord('documents', S.ddraft.id));
  return needFor(act, v);
}

// Why the signed-in person may not meet a need, as one sentence.
function whyNot(need) {
  const w = who();
  if (need === 'admin') return 'Only an admin can do that.';
  if (!(w && w.canWrite === true) && !VIEWER_RIGHTS.includes(need)) return 'You can view this data, not change it.';
  return `You don't have the right to do that (${(RIGHT_LABEL.get(need) || String(need)).toLowerCase()}). An admin can give it to you.`;
}

