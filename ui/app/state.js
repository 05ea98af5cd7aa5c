/* ---------- page state ---------- */

const S = {
  local: null, dataPath: '', loadError: '', dl: null, loaded: false, memory: false,
  fonts: null, templates: [], templateProblems: [],
  issuers: [], clients: [], invoices: [], documents: [], persons: [],
  languages: [], readyPacks: [],
  scope: 'all', view: 'invoices', filter: 'all', q: '', tabs: [],
  draft: null, dirty: false, idraft: null, idirty: false, tdraft: null, tdirty: false,
  pv: null, itab: 'details', tfilter: 'all', tq: '',
  media: null, mq: '', mfilter: 'all', mprivate: false, mopen: null,
  cdraft: null, people: null, pdraft: null, log: null,
  logf: { who: '', kind: 'all', from: '', to: '', q: '' }, logN: 200,
  extras: null,
  busy: false,
};

// Features that arrive with their own screens plug in here; an absent one is simply not offered.
const PLUG = {
  extrasStatus: null,    // () => Promise: reads the extras' status into S.extras
  extraTemplates: null,  // () => Promise of LoadedTemplate[]: the extras' templates
  userTemplates: null,   // () => Promise of LoadedTemplate[]: the user's stored templates
  loadMedia: null,       // () => Promise: reads the media library into S.media
  loadPeople: null,      // () => Promise: reads who can sign in into S.people
  loadLog: null,         // () => Promise: reads the activity log into S.log
  applyRights: null,     // (root) => void: hides and disables what the person may not use
  fillImages: null,      // (root) => void: fills library images into the drawn screen
  clearRenderCache: null, // () => void: forgets cached drawings
  placeCustomise: null,  // () => void: puts the studio's customise popover beside its spot again
  aiReady: null,         // () => null or {label, ok, why?}: whether the AI background removal is offered
  aiMask: null,          // (canvas) => Promise of a mask canvas from the AI model
};

// The native command function of the window's page bridge, or null in a plain browser.
const LW = (() => { try { return window.__LEDGERWICK__ || null; } catch (e) { return null; } })();
const bridge = LW && typeof LW.invoke === 'function' ? (cmd, args, opts) => LW.invoke(cmd, args, opts) : null;

// The current window of the page bridge, or null when there is none.
function appWindow() {
  try { return LW && LW.window && typeof LW.window.current === 'function' ? LW.window.current() || null : null; } catch (e) { return null; }
}

function clearRenderCache() { if (PLUG.clearRenderCache) PLUG.clearRenderCache(); }

