/* ---------- windowed lists: a long table draws only the rows near the view ---------- */

// Styling and laying out thousands of table rows takes seconds, and a search redraws the screen
// on every key. A long list therefore draws the rows in and around the view, with a spacer row
// above and below standing in for the rest; scrolling moves the window. Sorting, filtering and
// searching still work on the whole list: only the markup is windowed.

const WIN_ROWS = 30;      // a list of up to this many rows draws them all; a window never holds fewer
const WIN_MARGIN = 700;   // pixels of rows drawn beyond the view above and below
const WIN_EDGE = 250;     // the window moves when its drawn rows end this close to the view
const WIN_ROW_H = 46;     // the height a row is taken to have before one has been measured

// Each windowed list by its key: {rows, draw, idOf, cols, from, to, heights (row id -> px)}.
// The heights outlive redraws, so the spacers keep the sizes of rows seen before.
const WINS = new Map();

let winQueued = false;

// The tbody of a list: every row when it is short, else a window of rows between two spacers.
// `draw(row)` gives a row's markup (one <tr>), `idOf(row)` its record's id, `cols` the columns.
function windowedBody(key, rows, draw, idOf, cols) {
  if (rows.length <= WIN_ROWS) {
    WINS.delete(key);
    return `<tbody>${rows.map(draw).join('')}</tbody>`;
  }
  const old = WINS.get(key);
  const w = { key, rows, draw, idOf, cols, heights: old ? old.heights : new Map(), from: 0, to: 0 };
  // Start where the last window of this list stood, so a redraw of a list scrolled far down
  // (a search, Mark paid) draws those rows at once; fitWindows corrects it after the layout.
  w.from = old ? Math.max(0, Math.min(old.from, rows.length - WIN_ROWS)) : 0;
  w.to = Math.min(rows.length, w.from + WIN_ROWS);
  WINS.set(key, w);
  return `<tbody class="win-body" data-win="${esc(key)}">${winPad(w, 'top', winSpan(w, 0, w.from))}` +
    `${rows.slice(w.from, w.to).map(draw).join('')}${winPad(w, 'bottom', winSpan(w, w.to, rows.length))}</tbody>`;
}

// A spacer row; one standing for no rows is left out of the layout.
function winPad(w, side, px) {
  return `<tr class="win-pad" data-pad="${side}" aria-hidden="true"${px < 1 ? ' hidden' : ''}><td colspan="${w.cols}" style="height:${Math.round(px)}px"></td></tr>`;
}

function setPad(pad, px) {
  pad.hidden = px < 1;
  pad.cells[0].style.height = `${Math.round(px)}px`;
}

function winAvg(w) {
  if (!w.heights.size) return WIN_ROW_H;
  let sum = 0;
  for (const h of w.heights.values()) sum += h;
  return sum / w.heights.size;
}

// The height of rows [a, b): measured ones as measured, the others at the average.
function winSpan(w, a, b, avg = winAvg(w)) {
  let px = 0;
  for (let i = a; i < b; i++) px += w.heights.get(w.idOf(w.rows[i])) ?? avg;
  return px;
}

// The drawn rows of a windowed tbody, between its spacers.
function winDrawn(body) {
  return Array.from(body.rows).filter((r) => !r.classList.contains('win-pad'));
}

// Remembers the heights of the drawn rows.
function winMeasure(w, body) {
  const drawn = winDrawn(body);
  for (let i = 0; i < drawn.length; i++) {
    const row = w.rows[w.from + i];
    if (row !== undefined) w.heights.set(w.idOf(row), drawn[i].getBoundingClientRect().height);
  }
}

// Moves one list's window to the view, keeping the rows that stay (and the focus in them);
// false when the drawn rows already cover the view and its margins.
function fitWindow(w, body) {
  winMeasure(w, body);
  const n = w.rows.length;
  const avg = winAvg(w);
  const top = body.getBoundingClientRect().top;
  const viewTop = -top;
  const viewBottom = viewTop + window.innerHeight;
  // Where the drawn rows start and end on the page, in the tbody's own pixels.
  const shownRows = winDrawn(body);
  const drawnTop = shownRows.length ? shownRows[0].getBoundingClientRect().top - top : 0;
  const drawnBottom = shownRows.length ? shownRows[shownRows.length - 1].getBoundingClientRect().bottom - top : 0;
  const covered = (w.from === 0 || drawnTop <= viewTop - WIN_EDGE) && (w.to === n || drawnBottom >= viewBottom + WIN_EDGE);
  if (covered) return false;

  // The new range: every row that meets the view and its margins, at least WIN_ROWS of them.
  let from = 0;
  let y = 0;
  const h = (i) => w.heights.get(w.idOf(w.rows[i])) ?? avg;
  while (from < n - 1 && y + h(from) < viewTop - WIN_MARGIN) { y += h(from); from++; }
  let to = from;
  while (to < n && y < viewBottom + WIN_MARGIN) { y += h(to); to++; }
  if (to - from < WIN_ROWS) {
    to = Math.min(n, from + WIN_ROWS);
    from = Math.max(0, to - WIN_ROWS);
  }

  // The row at the top of the view stays where it is on screen, whatever the spacers guessed.
  const drawn = shownRows;
  const anchor = drawn.find((r) => r.getBoundingClientRect().bottom > 0) || null;
  const anchorTop = anchor ? anchor.getBoundingClientRect().top : 0;

  const topPad = body.rows[0];
  const bottomPad = body.rows[body.rows.length - 1];
  const html = (a, b) => w.rows.slice(a, b).map(w.draw).join('');
  if (to <= w.from || from >= w.to) {
    for (const r of drawn) r.remove();
    topPad.insertAdjacentHTML('afterend', html(from, to));
  } else {
    for (let i = w.from; i < from; i++) drawn[i - w.from].remove();
    for (let i = to; i < w.to; i++) drawn[i - w.from].remove();
    if (from < w.from) topPad.insertAdjacentHTML('afterend', html(from, w.from));
    if (to > w.to) bottomPad.insertAdjacentHTML('beforebegin', html(w.to, to));
  }
  w.from = from;
  w.to = to;
  if (PLUG.applyRights) PLUG.applyRights(body);
  // The rows go where the range was worked out for (the view), the rest below them is guessed
  // again with what the new rows measured.
  setPad(topPad, winSpan(w, 0, from, avg));
  winMeasure(w, body);
  setPad(bottomPad, winSpan(w, to, n, winAvg(w)));
  if (anchor && anchor.isConnected) {
    const moved = anchor.getBoundingClientRect().top - anchorTop;
    if (Math.abs(moved) >= 1) window.scrollBy(0, moved);
  }
  return true;
}

function winBody(w) { return document.querySelector(`tbody[data-win="${CSS.escape(w.key)}"]`); }

// The first row in view of each shown windowed list: {key -> {id, top}}, taken before a redraw.
function winAnchors() {
  const out = new Map();
  for (const w of WINS.values()) {
    const body = winBody(w);
    if (!body) continue;
    const drawn = winDrawn(body);
    const i = drawn.findIndex((r) => r.getBoundingClientRect().bottom > 0);
    if (i >= 0 && w.rows[w.from + i] !== undefined) out.set(w.key, { id: w.idOf(w.rows[w.from + i]), top: drawn[i].getBoundingClientRect().top });
  }
  return out;
}

// Moves every shown list's window to the view. After a redraw (`anchors` from winAnchors) the row
// that was first in view goes back to where it stood, when the list still holds it: the spacers
// are estimates, and Mark paid far down a list must not shift the rows under the pointer.
function fitWindows(anchors) {
  winQueued = false;
  for (const w of WINS.values()) {
    const body = winBody(w);
    if (!body) continue;
    // A move works from guessed heights; the rows it draws may sit elsewhere than guessed, so
    // the view is checked again (a jump far down a list of unmeasured rows takes two or three).
    for (let i = 0; i < 4 && fitWindow(w, body); i++) { /* again */ }
    const a = anchors && anchors.get(w.key);
    if (!a) continue;
    const k = w.rows.findIndex((r) => w.idOf(r) === a.id);
    if (k < w.from || k >= w.to) continue;
    const moved = winDrawn(body)[k - w.from].getBoundingClientRect().top - a.top;
    if (Math.abs(moved) >= 1) window.scrollBy(0, moved);
  }
}

function queueFit() {
  if (winQueued || !WINS.size) return;
  winQueued = true;
  requestAnimationFrame(() => fitWindows());
}

document.addEventListener('scroll', queueFit, { capture: true, passive: true });
window.addEventListener('resize', queueFit);
