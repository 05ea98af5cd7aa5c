/* ---------- theme and sidebar mode ---------- */

let theme = 'system';

function readTheme() { const t = lsGet('ledgerwick.theme'); return THEMES.includes(t) ? t : 'system'; }

// Applies a theme: marks the root, stores the choice and has the window's title bar follow.
function setTheme(t, store = true) {
  theme = THEMES.includes(t) ? t : 'system';
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  if (store) lsSet('ledgerwick.theme', theme);
  const win = appWindow();
  if (win && typeof win.setTheme === 'function') {
    try { Promise.resolve(win.setTheme(theme === 'system' ? null : theme)).catch(() => {}); } catch (e) { /* ignored */ }
  }
}

function cycleTheme() {
  setTheme(THEMES[(THEMES.indexOf(theme) + 1) % THEMES.length]);
  renderSide();
}

// Kept in memory too, so folding works for the session even when storage refuses.
let folded = lsGet('ledgerwick.sidebar') === 'icons';
function sideFolded() { return folded; }

function toggleSide() {
  folded = !folded;
  lsSet('ledgerwick.sidebar', folded ? 'icons' : 'labels');
  renderSide();
  if (PLUG.placeCustomise) PLUG.placeCustomise();
}

