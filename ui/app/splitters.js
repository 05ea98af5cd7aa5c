/* ---------- panel splitters ---------- */

const SPLITS = [
  { sel: '.code-grid', key: () => 'code', min: 280, right: 300, tail: '' },
  { sel: '.ed-grid', key: () => (S.view === 'issuer' ? 'issuer' : S.view === 'doc' ? 'doc' : 'edit'), min: 420, right: 300, tail: '' },
  { sel: '.cz-grid', key: () => 'customise', min: 320, right: 240, tail: '' },
  { sel: '.pv-grid', key: () => 'list', min: 100, right: 560, tail: ' 250px' },
];
const SPLIT_SEL = SPLITS.map((s) => s.sel).join(',');
const splitOf = new WeakMap(); // container -> { rule, key, wall, want }
let splitDrag = null;

function splitKey(key) { return 'ledgerwick.split.' + key; }

function storedWidth(key) {
  const v = Number(lsGet(splitKey(key)));
  return Number.isFinite(v) && v > 0 ? v : 0;
}

function gridInfo(el) {
  const cs = getComputedStyle(el);
  const cols = cs.gridTemplateColumns.split(/\s+/).filter((x) => x && x !== 'none');
  const padL = parseFloat(cs.paddingLeft) || 0;
  const padR = parseFloat(cs.paddingRight) || 0;
  return { cols, padL, gap: parseFloat(cs.columnGap) || 0, inner: el.clientWidth - padL - padR };
}

// Sets the container's first column to the width, clamped into its room; answers the width used.
function applyWidth(el, width) {
  const sp = splitOf.get(el);
  const g = gridInfo(el);
  const hi = Math.max(sp.rule.min, g.inner - g.gap - sp.rule.right);
  const w = Math.round(Math.min(Math.max(width, sp.rule.min), hi));
  el.style.setProperty('--split-cols', `${w}px minmax(0, 1fr)${sp.rule.tail}`);
  el.classList.add('split-set');
  return w;
}

function clearWidth(el) {
  el.style.removeProperty('--split-cols');
  el.classList.remove('split-set');
}

// Adds a wall to each panel grid of the screen that has none yet.
function addSplits() {
  for (const el of $('app').querySelectorAll(SPLIT_SEL)) {
    if (splitOf.has(el)) continue;
    const rule = SPLITS.find((s) => el.matches(s.sel));
    const key = rule.key();
    const wall = document.createElement('div');
    wall.className = 'split-wall';
    wall.setAttribute('role', 'separator');
    wall.setAttribute('aria-orientation', 'vertical');
    wall.tabIndex = 0;
    wall.setAttribute('aria-label', 'Drag to resize the panels; double-click to reset');
    wall.title = 'Drag to resize. Double-click to reset.';
    const state = { rule, key, wall, want: 0 };
    splitOf.set(el, state);
    const stored = storedWidth(key);
    if (stored && gridInfo(el).cols.length >= 2) {
      state.want = stored;
      applyWidth(el, stored);
    }
    wall.addEventListener('pointerdown', (e) => startDrag(e, el));
    wall.addEventListener('dblclick', () => resetSplit(el));
    wall.addEventListener('keydown', (e) => splitKeys(e, el));
    el.appendChild(wall);
  }
  placeSplits();
}

// Puts each wall on its grid's first column gap; hidden while the grid has one column.
function placeSplits() {
  for (const el of $('app').querySelectorAll(SPLIT_SEL)) {
    const sp = splitOf.get(el);
    if (!sp) continue;
    const g = gridInfo(el);
    if (g.cols.length < 2) { sp.wall.hidden = true; continue; }
    sp.wall.hidden = false;
    sp.wall.style.left = `${g.padL + (parseFloat(g.cols[0]) || 0) + g.gap / 2}px`;
  }
}

function firstColumn(el) { return parseFloat(gridInfo(el).cols[0]) || 0; }

function storeSplit(el, w) {
  const sp = splitOf.get(el);
  sp.want = w;
  lsSet(splitKey(sp.key), String(w));
}

function startDrag(e, el) {
  if (e.button !== 0) return;
  e.preventDefault();
  const wall = splitOf.get(el).wall;
  try { wall.setPointerCapture(e.pointerId); } catch (err) { /* ignored */ }
  const start = firstColumn(el);
  splitDrag = { el, x: e.clientX, start, w: start };
  document.body.classList.add('splitting');
  const move = (ev) => {
    splitDrag.w = applyWidth(el, splitDrag.start + ev.clientX - splitDrag.x);
    placeSplits();
  };
  const end = () => {
    wall.removeEventListener('pointermove', move);
    wall.removeEventListener('pointerup', end);
    wall.removeEventListener('pointercancel', end);
    document.body.classList.remove('splitting');
    const d = splitDrag;
    splitDrag = null;
    if (d && d.w !== d.start) {
      storeSplit(el, d.w);
      placeSplits();
      window.dispatchEvent(new Event('resize'));
    }
  };
  wall.addEventListener('pointermove', move);
  wall.addEventListener('pointerup', end);
  wall.addEventListener('pointercancel', end);
}

function resetSplit(el) {
  const sp = splitOf.get(el);
  clearWidth(el);
  sp.want = 0;
  lsDel(splitKey(sp.key));
  placeSplits();
  window.dispatchEvent(new Event('resize'));
}

function splitKeys(e, el) {
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  // The wall owns these keys: they must not also step the studio's templates.
  e.preventDefault();
  e.stopPropagation();
  if (gridInfo(el).cols.length < 2) return;
  const step = (e.shiftKey ? 80 : 20) * (e.key === 'ArrowLeft' ? -1 : 1);
  const w = applyWidth(el, firstColumn(el) + step);
  storeSplit(el, w);
  placeSplits();
}

// The main area changed size: stored widths are clamped into the new room.
new ResizeObserver(() => {
  if (splitDrag) return;
  for (const el of $('app').querySelectorAll('.split-set')) {
    const sp = splitOf.get(el);
    if (sp && sp.want) applyWidth(el, sp.want);
  }
  placeSplits();
}).observe($('app'));

