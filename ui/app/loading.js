/* ---------- loading ---------- */

async function fetchBytes(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url} answered ${r.status}.`);
  return new Uint8Array(await r.arrayBuffer());
}

async function fetchJson(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url} answered ${r.status}.`);
  return r.json();
}

const FONT_FACES = ['Arimo-Regular.ttf', 'Arimo-Bold.ttf', 'Arimo-Italic.ttf', 'Arimo-BoldItalic.ttf'];

// The built-in fonts, or null when the font library or any built-in face is missing.
async function loadFonts() {
  const fk = typeof fontkit === 'object' && fontkit ? fontkit : null;
  if (!fk) return null;
  let faces;
  try { faces = await Promise.all(FONT_FACES.map((f) => fetchBytes('fonts/' + f))); } catch (e) { return null; }
  let families = [];
  try {
    const j = await fetchJson('fonts/fonts.json');
    families = j && Array.isArray(j.families) ? j.families : [];
  } catch (e) { families = []; }
  const loading = new Map();
  return {
    fontkit: fk, regular: faces[0], bold: faces[1], italic: faces[2], boldItalic: faces[3], families,
    load(name) {
      const fam = families.find((f) => f && f.family === name);
      if (!fam) return null;
      if (!loading.has(fam)) {
        const list = Array.isArray(fam.faces) ? fam.faces : [];
        loading.set(fam, Promise.all(list.map(async (f) => ({
          weight: f.weight, style: f.style, bytes: await fetchBytes('fonts/' + encodeURI(String(f.file))),
        }))));
      }
      return loading.get(fam);
    },
  };
}

function addProblem(text) { S.templateProblems.push(text); }

// The shipped templates; those that cannot be read are left out and listed as problems.
async function loadBuiltins() {
  let index;
  try {
    index = await fetchJson('templates/index.json');
    if (!index || !Array.isArray(index.templates)) throw new Error('templates/index.json holds no list of templates.');
  } catch (e) {
    addProblem('The built-in templates could not be loaded: ' + errText(e));
    return [];
  }
  const T = typeof InvoiceTemplates === 'object' && InvoiceTemplates ? InvoiceTemplates : null;
  const zipLib = typeof fflate === 'object' && fflate ? fflate : null;
  const out = [];
  for (const entry of index.templates) {
    const zip = String((entry && entry.zip) ?? '');
    try {
      if (!T || typeof T.unpack !== 'function' || !zipLib) throw new Error('the template reader is missing.');
      const pkg = T.unpack(await fetchBytes('templates/' + encodeURI(zip)), zipLib);
      if (pkg.errors && pkg.errors.length) {
        addProblem(`Built-in template ${zip}: ${pkg.errors.join(' ')}`);
        continue;
      }
      out.push({ id: String(entry.id ?? ''), builtin: true, meta: pkg.meta, files: pkg.files, stamp: 'builtin' });
    } catch (e) {
      addProblem(`Built-in template ${zip} could not be read: ${errText(e)}`);
    }
  }
  return out;
}

// The shipped language packs that are valid; any that fails is skipped without a word.
async function loadReadyPacks() {
  const E = engine();
  let index;
  try { index = await fetchJson('languages/index.json'); } catch (e) { return []; }
  const list = index && Array.isArray(index.languages) ? index.languages : [];
  const out = [];
  for (const entry of list) {
    try {
      const pack = E && typeof E.normPack === 'function'
        ? E.normPack(await fetchJson('languages/' + encodeURI(String(entry && entry.file)))) : null;
      if (pack) out.push(pack);
    } catch (e) { /* skipped */ }
  }
  return out;
}

// Sets the installed languages and puts them in force for printing.
function setLanguages(list) {
  S.languages = Array.isArray(list) ? list : [];
  usePacks(S.languages);
  clearRenderCache();
}

// Saves a PDF through the native side and reveals it; resolves to the name it was saved under.
function pdfSaver(call) {
  return {
    async save({ filename, data, folder }) {
      const where = folder ?? null;
      const name = await call('save_pdf', { filename, bytes: Array.from(data), folder: where });
      try { await call('show_pdf', { filename: name, folder: where }); } catch (e) { /* revealing is a courtesy */ }
      return name;
    },
  };
}

// Reads the protection status; a failure reads as an unprotected folder.
async function refreshVault() {
  const last = S.vault ? S.vault.last ?? null : null;
  try {
    const st = await bridge('vault_status', {});
    S.vault = st && typeof st === 'object' ? { ...st, me: st.signedIn || null, last } : null;
  } catch (e) {
    S.vault = null;
  }
}

// The workspace of a text, tidied; `stored` when it is the data folder's own workspace.
function readWorkspace(text, stored = false) {
  const raw = JSON.parse(text);
  const E = engine();
  if (!E || typeof E.migrate !== 'function') throw new Error('The invoice engine is missing.');
  const doc = E.migrate(raw);
  if (stored) keepStoredShape(raw, doc);
  return doc;
}

// The PDF writer and the font library make up most of the page's scripts and are only
// needed to write PDFs, so they load beside the data instead of before the first paint;
// the page counts as loaded (S.loaded) only once they are in.
const PDF_LIBS = ['pdf-lib.min.js', 'fontkit.umd.min.js'];
let pdfLibsReady = Promise.resolve();
function loadPdfLibs() {
  // A library that cannot be loaded leaves PDFs unavailable (pdfReady), as before.
  pdfLibsReady = Promise.all(PDF_LIBS.map((name) => loadScript(name))).catch(() => {});
  return pdfLibsReady;
}

let fontsReady = Promise.resolve(null);
let builtinsReady = Promise.resolve([]);
let packsReady = Promise.resolve([]);
let loadRun = 0;
let loadedMarked = false;

// Loads everything from the native side; a later call's lists win over an earlier one's.
async function loadAll() {
  const run = ++loadRun;
  const stale = () => run !== loadRun;

  let doc = null;
  let failure = null;
  let answered = false;
  try {
    const text = await bridge('load_data', {});
    if (stale()) return;
    answered = true;
    const t = typeof text === 'string' ? text.trim() : text == null ? '' : null;
    if (t === null) throw new Error('The data file is not text.');
    if (t) doc = readWorkspace(t, true); else keepStoredShape(null, null);
  } catch (e) {
    if (stale()) return;
    failure = e;
  }
  if (answered) {
    S.issuers = []; S.clients = []; S.invoices = []; S.documents = []; S.persons = [];
    setLanguages([]);
  }
  if (!failure) {
    if (doc) {
      const list = (v) => (Array.isArray(v) ? v : []);
      S.issuers = list(doc.issuers); S.clients = list(doc.clients); S.invoices = list(doc.invoices);
      S.documents = list(doc.documents); S.persons = list(doc.persons);
      setLanguages(list(doc.languages));
    }
    S.local = bridge;
    S.loadError = '';
    S.memory = false;
    S.dl = pdfSaver(bridge);
  } else {
    if (lockedError(failure)) return;
    S.loadError = errText(failure);
    S.memory = true;
    S.local = null;
    S.dl = null;
  }
  checkScope(true);
  S.templateProblems = S.templateProblems.filter((p) => /^(Built-in|The built-in)/.test(p));

  if (PLUG.extrasStatus) { try { await PLUG.extrasStatus(); } catch (e) { /* reported by the extras */ } if (stale()) return; }
  const builtins = await builtinsReady;
  if (stale()) return;
  let extra = [];
  if (PLUG.extraTemplates) { extra = await PLUG.extraTemplates(); if (stale()) return; }
  let user = [];
  if (PLUG.userTemplates) { user = await PLUG.userTemplates(); if (stale()) return; }
  S.templates = [...builtins, ...extra, ...user];
  S.readyPacks = await packsReady;
  if (stale()) return;
  if (PLUG.loadMedia) { try { await PLUG.loadMedia(); } catch (e) { /* the library reports its own */ } if (stale()) return; }

  await pdfLibsReady;
  if (stale()) return;
  clearRenderCache();
  S.loaded = true;
  render();
  // Lets the start-up benchmark see when the workspace first stood on screen.
  if (!loadedMarked && performance.mark) { loadedMarked = true; performance.mark('ledgerwick-loaded'); }
  if (adminNow() && PLUG.loadPeople) PLUG.loadPeople();
}

