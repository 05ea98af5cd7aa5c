/* ---------- who is signed in, and what each action needs (a plain folder allows everything) ---------- */
// The rules themselves live in the engine (can, whyNot, needFor, NEEDS …); the page asks them about who().

function vaultOn() { return !!(S.vault && S.vault.protected === true); }
function me() { return (S.vault && S.vault.me) || null; }
function who() { return vaultOn() ? me() : null; }
function adminNow() { const w = who(); return !!(w && w.admin === true); }

const ROLE_LABEL = new Map([['admin', 'Admin'], ['editor', 'Editor'], ['viewer', 'Viewer']]);
// The order in which forms list rights (the engine's texts list them the same way).
const RIGHT_ORDER = engine() ? engine().RIGHT_ORDER : [];

// Whether the signed-in person meets a need; without the engine only a plain folder allows anything.
function may(need) {
  const E = engine();
  return E ? E.can(who(), need) : !vaultOn();
}

// The sentence shown when an action is used that the signed-in person may not use.
function whyNot(need) {
  const E = engine();
  return E ? E.whyNot(who(), need) : 'Only an admin can do that.';
}

const INVOICE_EDITS = new Set(['item-add', 'item-del', 'repeat-into', 'issuer-refresh', 'client-refresh']);
const DOCUMENT_EDITS = new Set(['doc-fmt', 'doc-item-add', 'doc-item-del', 'doc-reset-body', 'doc-refresh']);

// What changing a saved invoice or document needs (null: a new one).
function invoiceNeed(inv) { return engine().invoiceNeed(inv); }
function documentNeed(doc) { return engine().documentNeed(doc); }

function savedRecord(col, id) {
  return id == null || id === '' ? null : (S[col] || []).find((r) => r && r.id === id) || null;
}

// The need of an action as clicked: the editors' own edits need what changing that record needs.
function needOf(act, v) {
  const E = engine();
  if (!E) return '';
  if (S.view === 'edit' && S.draft && INVOICE_EDITS.has(act)) return invoiceNeed(savedRecord('invoices', S.draft.id));
  if (S.view === 'doc' && S.ddraft && DOCUMENT_EDITS.has(act)) return documentNeed(savedRecord('documents', S.ddraft.id));
  return E.needFor(act, v);
}
