/* ---------- the close guard ---------- */

let closeWatched = false;
let closeAsking = false;

// How many editors hold unsaved changes: the live ones, the template work and parked tabs.
function unsavedCount() {
  let n = 0;
  if (S.draft && S.dirty) n++;
  if (S.ddraft && S.ddirty) n++;
  if (S.idraft && S.idirty) n++;
  if (S.ldraft && S.ldirty) n++;
  if ((S.tdraft && S.tdirty) || (S.pv && S.pv.cz && S.pv.cz.dirty)) n++;
  for (const t of S.tabs) {
    const p = t && t.park;
    if (p && (p.dirty || p.ddirty || p.idirty)) n++;
  }
  if (editorOpen && editorOpen.dirty()) n++;
  if (builderDirty()) n++;
  return n;
}

// Asks before the window closes over unsaved work; one question at a time.
function watchClose() {
  if (closeWatched) return;
  const win = appWindow();
  if (!win || typeof win.onCloseRequested !== 'function') return;
  closeWatched = true;
  win.onCloseRequested((event) => {
    const n = unsavedCount();
    if (!n) return;
    if (event && typeof event.preventDefault === 'function') event.preventDefault();
    if (closeAsking) return;
    closeAsking = true;
    // The image editor and the block builder stay open beneath the question: closing them
    // would drop their work.
    for (const d of document.querySelectorAll('dialog[open]:not(.imged):not(.lwb)')) d.close('cancel');
    const text = lockShown() || n <= 1 ? 'Unsaved changes will be discarded.' : `${n} tabs have unsaved changes that will be discarded.`;
    ask('Close Ledgerwick?', text, 'Discard and close', true).then((yes) => {
      closeAsking = false;
      if (!yes) return;
      try { Promise.resolve(win.destroy()).catch(() => {}); } catch (e) { /* ignored */ }
    });
  });
}


/* ---------- after the page's process died ---------- */

const CAME_BACK_TEXT = 'The app\u2019s page stopped unexpectedly and was loaded again. Unsaved changes in the tabs that were open may be lost.';

// Called by the host when this page replaces one whose process died. Said in a dialog once
// the page has started (or given up starting), so start-up does not cover it.
function pageCameBack() {
  const started = Date.now();
  const say = () => {
    if (S.loaded || Date.now() - started > 10000) tellDialog('The page was loaded again', CAME_BACK_TEXT);
    else setTimeout(say, 100);
  };
  say();
}
