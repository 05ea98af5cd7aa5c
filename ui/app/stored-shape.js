/* ---------- records saved in the shape they were stored in until someone changes them ---------- */
// The page tidies the workspace it loads (the engine's migrate). A workspace stored in another
// shape (written by hand, by an older version, by a readable import) then differs from its
// stored copy in records nobody touched, and a protected save checks every record against the
// stored one for the person's rights: an editor would be refused changes they never made.
// So, for someone whose rights are checked, a record still exactly as tidied at load is saved
// as it was stored. An admin's save stores the tidied shape, once, for everyone.

const STORED_LISTS = ['issuers', 'clients', 'invoices', 'documents', 'persons'];

// For each list, id → {raw: the record as stored, json: its tidied form's text at load};
// `languages` likewise for the language list. Null until a workspace is loaded.
let storedShape = null;

function keepStoredShape(raw, doc) {
  const shape = new Map();
  const src = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  for (const list of STORED_LISTS) {
    const byId = new Map();
    const repeated = new Set();
    for (const r of Array.isArray(src[list]) ? src[list] : []) {
      const id = r && typeof r === 'object' && typeof r.id === 'string' ? r.id : null;
      if (id === null) continue;
      if (byId.has(id)) repeated.add(id); else byId.set(id, r);
    }
    const kept = new Map();
    for (const r of Array.isArray(doc && doc[list]) ? doc[list] : []) {
      if (!r || typeof r.id !== 'string' || repeated.has(r.id) || !byId.has(r.id) || kept.has(r.id)) continue;
      kept.set(r.id, { raw: byId.get(r.id), json: JSON.stringify(r) });
    }
    shape.set(list, kept);
  }
  shape.set('languages', { raw: src.languages, json: JSON.stringify(doc && doc.languages) });
  storedShape = shape;
}

// The lists to save: as they are for an admin or a plain folder; otherwise each record the
// person left as tidied goes back in its stored shape. `compactOf` gives a record's compact
// JSON (the save passes one that keeps what it made, so each record is turned into text once).
function asStored(lists, compactOf = (r) => JSON.stringify(r)) {
  if (!storedShape || !vaultOn() || adminNow()) return lists;
  const out = { ...lists };
  for (const list of STORED_LISTS) {
    const kept = storedShape.get(list);
    if (!kept || !kept.size || !Array.isArray(lists[list])) continue;
    out[list] = lists[list].map((r) => {
      const was = r && typeof r.id === 'string' ? kept.get(r.id) : null;
      return was && compactOf(r) === was.json ? was.raw : r;
    });
  }
  const langs = storedShape.get('languages');
  if (langs.raw !== undefined && JSON.stringify(lists.languages) === langs.json) out.languages = langs.raw;
  return out;
}
