/* ---------- issuers and the issuer scope ---------- */

function issuerOf(id) { return id == null || id === '' ? null : S.issuers.find((i) => i && i.id === id) || null; }

// A record's issuer, else the first issuer, else a blank one.
function issuerFor(rec) {
  const own = issuerOf(rec && rec.issuerId);
  if (own) return own;
  if (S.issuers[0]) return S.issuers[0];
  const E = engine();
  return E && typeof E.blankIssuer === 'function' ? E.blankIssuer() : { id: '', name: '' };
}

function sortedIssuers() {
  return S.issuers.filter((i) => i && typeof i === 'object').slice()
    .sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')));
}

// Issuer columns and pickers show only when there is more than one issuer.
function multi() { return S.issuers.length > 1; }

// A list's records of the scoped issuer; given one record, whether it is in scope.
function inScope(list) {
  const has = (r) => !!r && (S.scope === 'all' || r.issuerId === S.scope);
  return Array.isArray(list) ? (S.scope === 'all' ? list : list.filter(has)) : has(list);
}

// Keeps the scope on an issuer that exists; "all" otherwise (and stores that when asked).
function checkScope(store) {
  if (S.scope !== 'all' && !issuerOf(S.scope)) {
    S.scope = 'all';
    if (store) lsSet('ledgerwick.scope', 'all');
  }
}

// Sets the scope to "all" or an existing issuer and remembers it on this computer.
function setScope(v) {
  S.scope = v === 'all' || issuerOf(v) ? v : 'all';
  lsSet('ledgerwick.scope', S.scope);
}

// The currency of an empty sum: the scoped issuer's, else the first issuer's, else EUR.
function scopeCurrency() {
  const iss = (S.scope !== 'all' && issuerOf(S.scope)) || S.issuers[0] || null;
  return (iss && typeof iss.currency === 'string' && iss.currency) || 'EUR';
}

// The issuer a new invoice starts with.
function defaultIssuer() {
  const scoped = S.scope !== 'all' ? issuerOf(S.scope) : null;
  if (scoped) return scoped;
  const recent = S.invoices.filter((i) => i && issuerOf(i.issuerId))
    .sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')))[0];
  if (recent) return issuerOf(recent.issuerId);
  return sortedIssuers()[0] || null;
}

// A client's newest invoice that is not a draft, by date then creation time; or null.
function lastInvoiceFor(clientId, list) {
  const all = Array.isArray(list) ? list : S.invoices;
  const later = (a, b) => String(b.date ?? '').localeCompare(String(a.date ?? ''))
    || String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? ''));
  return all.filter((i) => i && i.clientId === clientId && i.status !== 'draft').sort(later)[0] || null;
}

