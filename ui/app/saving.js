/* ---------- saving the workspace ---------- */

// Every change reaches the disk here: the whole workspace, one save after another.
let saveChain = Promise.resolve();

const RECORD_LISTS = new Set(['issuers', 'clients', 'invoices', 'documents', 'persons']);
const LOG_KIND = new Map([['invoices', 'invoice'], ['clients', 'client'], ['issuers', 'issuer'],
  ['documents', 'document'], ['persons', 'persons']]);

function recordList(col) {
  if (!RECORD_LISTS.has(col)) throw new Error(`There is no list of ${col}.`);
  return Array.isArray(S[col]) ? S[col] : [];
}

const WORKSPACE_LISTS = ['issuers', 'clients', 'invoices', 'documents', 'persons', 'languages'];

// The workspace document as stored: two-space JSON, keys in the order the page made them.
function workspaceText() {
  return JSON.stringify(asStored({ version: 2, issuers: S.issuers, clients: S.clients, invoices: S.invoices,
    documents: S.documents, persons: S.persons, languages: S.languages }), null, 2);
}

// Each record's UTF-8 text as it stands inside the stored document, with the compact JSON it
// was made from. Records are replaced rather than changed, but nothing forbids changing one in
// place, so an entry is used only while the record still reads as the same compact JSON.
const recordTexts = new WeakMap();
const utf8 = new TextEncoder();

// A list entry's bytes inside the document: its two-space JSON, every line indented by four.
function recordBytes(record, compactOf) {
  if (record === null || typeof record !== 'object') {
    return utf8.encode(JSON.stringify(record) ?? 'null');
  }
  const compact = compactOf(record);
  const known = recordTexts.get(record);
  if (known && known.compact === compact) return known.bytes;
  const text = compact === undefined ? 'null' : JSON.stringify(record, null, 2).replaceAll('\n', '\n    ');
  const bytes = utf8.encode(text);
  recordTexts.set(record, { compact, bytes });
  return bytes;
}

// The bytes of workspaceText(), made record by record: the JSON and the UTF-8 of a record are
// made again only when it changed, so a save costs one pass of compact JSON over the workspace
// instead of the pretty text and its encoding. Falls back to the whole text when a list is not
// a list.
function workspaceBytes() {
  // Each record's compact JSON is made once per save, whether the stored-shape check or the
  // text reuse asks for it first.
  const made = new Map();
  const compactOf = (r) => {
    if (!made.has(r)) made.set(r, JSON.stringify(r));
    return made.get(r);
  };
  const lists = asStored({ issuers: S.issuers, clients: S.clients, invoices: S.invoices,
    documents: S.documents, persons: S.persons, languages: S.languages }, compactOf);
  if (!WORKSPACE_LISTS.every((k) => Array.isArray(lists[k]))) return utf8.encode(workspaceText());
  const parts = [utf8.encode('{\n  "version": 2')];
  for (const k of WORKSPACE_LISTS) {
    const list = lists[k];
    if (!list.length) {
      parts.push(utf8.encode(`,\n  "${k}": []`));
      continue;
    }
    parts.push(utf8.encode(`,\n  "${k}": [\n    `));
    const comma = utf8.encode(',\n    ');
    // Indexed, not forEach: a hole in a list is written as null, as JSON.stringify does.
    for (let i = 0; i < list.length; i++) {
      if (i) parts.push(comma);
      parts.push(recordBytes(list[i], compactOf));
    }
    parts.push(utf8.encode('\n  ]'));
  }
  parts.push(utf8.encode('\n}'));
  let size = 0;
  for (const p of parts) size += p.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

function dayToday() {
  const E = engine();
  if (E && typeof E.today === 'function') return E.today();
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function newId() {
  const E = engine();
  return E && typeof E.uid === 'function' ? E.uid() : Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

// What a protected save refused to store, as texts.
function keptOf(answer) {
  const k = answer && typeof answer === 'object' ? answer.kept : null;
  return Array.isArray(k) ? k.map((x) => String(x ?? '')) : [];
}

// Without a bridge to save through nothing is stored, and the page never says otherwise.
function notStoredText() {
  return S.loadError
    ? 'Not saved: the data file could not be read, so this change lasts only until the app is closed.'
    : 'Not saved: this page is open outside Ledgerwick, so this change lasts only until it is closed.';
}

// The message after a successful save; in memory mode it says the change is not stored instead.
function savedNote(text) { toast(S.local ? text : notStoredText()); }

// Sends the workspace's UTF-8 text as the request's body, the day in a header: wrapped in
// JSON arguments, thousands of invoices would be escaped, measured and read again on each side.
function sendWorkspace(call, body, day) {
  return call('save_data', body, { headers: { 'x-day': encodeURIComponent(day) } });
}

// Saves the whole workspace as memory holds it now; resolves with the native answer.
function persist() {
  const call = S.local;
  if (!call) {
    toast(notStoredText());
    return Promise.resolve(null);
  }
  const body = workspaceBytes();
  // A failed save must not hold up the next one; the chain only keeps them in call order.
  const run = saveChain.then(() => sendWorkspace(call, body, dayToday()));
  saveChain = run.then(() => {}, () => {});
  return run.then((answer) => {
    const kept = keptOf(answer);
    if (kept.length) {
      toast(`Not saved, you don't have the right to change: ${kept.join(', ')}.`);
      Promise.resolve().then(loadAll).catch(() => {});
    }
    return answer;
  });
}

// Inserts or replaces one record and saves; resolves with its id. The change stays in memory
// when the save fails, a new record too, so the next save stores it: an editor whose draft
// outlives the failure takes the record's id (see keepNewId), so saving again replaces it.
async function put(col, id, data, action) {
  const kept = keepRecord(col, id, data, action);
  const answer = await persist();
  logChange(col, kept.action, kept.row, answer);
  return kept.row.id;
}

// Puts a record in memory in place of the one with its id, else at the end, without saving;
// returns the record and the action its save is logged under.
function keepRecord(col, id, data, action) {
  const list = recordList(col);
  const rid = id == null || id === '' ? newId() : String(id);
  const row = { ...data, id: rid };
  const at = list.findIndex((r) => r && r.id === rid);
  S[col] = at >= 0 ? list.map((r, i) => (i === at ? row : r)) : [...list, row];
  return { row, action: action || (at >= 0 ? 'edit' : 'add') };
}

// Resolves once what was just drawn is on screen (or after a tenth of a second where the
// page draws no frames, hidden or minimised).
function painted() {
  return new Promise((done) => {
    requestAnimationFrame(() => setTimeout(done, 0));
    setTimeout(done, 100);
  });
}

// After a failed save of a new record from a draft: the draft becomes the record memory kept
// (its id and creation time), so the next save replaces that record instead of adding a copy.
function keepNewId(col, draft, id) {
  if (!draft || draft.id || !id) return;
  const kept = recordList(col).find((r) => r && r.id === id);
  if (!kept) return;
  draft.id = id;
  if ('createdAt' in draft && kept.createdAt) draft.createdAt = kept.createdAt;
}

// Removes one record and saves. An empty id names no record, so nothing is removed; a record
// that shares its id with another (a hand-edited or merged file) takes only itself along.
async function del(col, id) {
  const list = recordList(col);
  const key = id == null ? '' : String(id);
  const gone = key === '' ? null : list.find((r) => r && r.id === key) || null;
  if (gone) S[col] = list.filter((r) => r !== gone);
  const answer = await persist();
  logChange(col, 'delete', gone, answer);
}

// Sends one activity entry in a protected folder with someone signed in; never awaited.
function logEvent(action, target, detail) {
  if (!vaultOn() || !me() || !bridge) return;
  const text = target == null ? '' : String(target);
  try {
    Promise.resolve(bridge('log_event', { action: String(action), target: text.slice(0, 200), detail: detail || {} }))
      .catch(() => {});
  } catch (e) { /* the log is a courtesy of the page; the native side records saves itself */ }
}

function recordIssuerName(row) {
  const cur = issuerOf(row.issuerId);
  if (cur) return String(cur.name ?? '');
  return row.issuer && typeof row.issuer === 'object' ? String(row.issuer.name ?? '') : '';
}

function templateLabel(id) {
  if (typeof tplName === 'function') return tplName(id);
  const t = S.templates.find((x) => x && x.id === id);
  if (t) return String((t.meta && t.meta.name) || 'Untitled template');
  return S.templates.length ? 'Untitled template' : 'No template';
}

// The activity entry of a saved record change; none when a protected save kept it.
function logChange(col, what, row, saved) {
  if (!row || keptOf(saved).length) return;
  const kind = LOG_KIND.get(col);
  if (!kind) return;
  const w = String(what);
  const action = w.includes('.') ? w : `${kind}.${w}`;
  let target = '';
  let detail = {};
  if (kind === 'document') {
    target = [row.title, row.number].map((v) => (v == null ? '' : String(v))).filter((v) => v !== '').join(' ') || 'untitled';
    detail = { issuer: recordIssuerName(row), status: row.status ?? '' };
  } else if (kind === 'invoice') {
    target = row.number ?? '';
    detail = { issuer: recordIssuerName(row), status: row.status ?? '' };
  } else if (kind === 'issuer') {
    target = row.name ?? '';
    const E = engine();
    const design = E && typeof E.template === 'function' ? E.template(row) : null;
    detail = { template: templateLabel(design ? design.id : '') };
  } else {
    target = row.name ?? '';
  }
  logEvent(action, target, detail);
}

// Shows a failed save; nobody signed in to a protected folder brings up the sign-in screen.
function saveError(e) {
  if (vaultOn() && lockedError(e)) return;
  toast('Could not save: ' + errText(e));
}

