/* Ledgerwick layout engine: lays a filled template out in a hidden, script-less frame and reads
 * it back as pages of drawing primitives (text, rect, line, image, path) in PDF points.
 *
 * The web view does all text layout; this module only reads where things landed. The on-screen
 * preview and the PDF are both drawn from the same result, so they cannot disagree.
 *
 * Classic script (global `InvoiceRender`); under node the pure helpers are exported for tests. */
(function (root, factory) {
  'use strict';
  const api = factory(root);
  if (typeof module === 'object' && module.exports) module.exports = api;
  root.InvoiceRender = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function (root) {
  'use strict';

  // ---- units, page sizes, margins ------------------------------------------------------------

  const PT_PER_PX = 0.75;
  const EPS = 0.5; // layout tolerance, px

  // Frame size in CSS px (96 per inch) and page size in PDF points.
  const PAGES = {
    A4: { width: 793.7, height: 1122.5, w: 595.28, h: 841.89 },
    Letter: { width: 816, height: 1056, w: 612, h: 792 },
  };

  // The page size name to draw with: anything unknown is A4.
  function pageName(size) {
    return size === 'Letter' ? 'Letter' : 'A4';
  }

  const UNIT_PX = { mm: 96 / 25.4, cm: 96 / 2.54, in: 96, pt: 96 / 72, px: 1, '': 1 };

  // One margin length in px; anything that does not read is 0.
  function readLength(text) {
    const m = /^(-?[0-9.]+) *([a-z]*)$/.exec(String(text));
    if (!m || !Object.prototype.hasOwnProperty.call(UNIT_PX, m[2])) return 0;
    const n = parseFloat(m[1]); // stops at a second point, as intended
    return Number.isFinite(n) ? n * UNIT_PX[m[2]] : 0;
  }

  // A CSS margin shorthand (one to four lengths) as {t, r, b, l} in px.
  function margins(text) {
    const parts = String(text == null ? '' : text).trim().split(/\s+/).filter(Boolean).slice(0, 4);
    const v = parts.map(readLength);
    if (v.length === 0) return { t: 0, r: 0, b: 0, l: 0 };
    if (v.length === 1) return { t: v[0], r: v[0], b: v[0], l: v[0] };
    if (v.length === 2) return { t: v[0], r: v[1], b: v[0], l: v[1] };
    if (v.length === 3) return { t: v[0], r: v[1], b: v[2], l: v[1] };
    return { t: v[0], r: v[1], b: v[2], l: v[3] };
  }

  // ---- choosing page starts ------------------------------------------------------------------

  // The index of the first entry of a list sorted by `at` whose `at` is not below v.
  function lowerBound(list, v, at) {
    let lo = 0, hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (at(list[mid]) < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  /* Page starts for content of height H with P px of room per page. Zones are [top, bottom]
   * spans to keep whole, forced are positions where a page must start, reserve(y) is the room a
   * repeated table head takes on a page starting at y. At most `most` breaks (1000 unless
   * given), so one start more than `most` pages tells the content went on.
   * Each page looks only at the spans near it: candidates are tried from the bottom of the page
   * up and the first one outside every kept span wins, so the whole run is linear in the spans. */
  function paginate(H, P, zones, forced, reserve, most) {
    const spans = (zones || []).filter((z) => z[1] - z[0] > EPS).sort((a, b) => a[0] - b[0]);
    const breaks = (forced || []).filter((f) => f > EPS && f < H - EPS).sort((a, b) => a - b);
    const kept = spans.filter((z) => z[1] - z[0] <= P + EPS); // sorted by top, each at most P + EPS tall
    const top = (z) => z[0];
    const starts = [0];
    let start = 0;
    let nextBreak = 0;
    const cap = most > 0 ? most : 1000;
    for (let n = 0; n < cap; n++) {
      const limit = start + P - (start > 0 && reserve ? reserve(start) : 0);
      while (nextBreak < breaks.length && !(breaks[nextBreak] > start + EPS)) nextBreak++;
      let at;
      if (nextBreak < breaks.length && breaks[nextBreak] <= limit + EPS) at = breaks[nextBreak];
      if (at === undefined) {
        if (limit >= H - EPS) break;
        // Kept spans that can hold a point of (start, limit]: their tops lie above the limit and
        // at most one page above the start.
        const near = kept.slice(lowerBound(kept, start - P - 2 * EPS, top), lowerBound(kept, limit, top));
        const insideKept = (y) => {
          for (const z of near) if (z[0] < y - EPS && y + EPS < z[1]) return true;
          return false;
        };
        const tops = spans.slice(lowerBound(spans, start + EPS, top), lowerBound(spans, limit, top))
          .map(top).filter((t) => t > start + EPS);
        const candidates = [limit].concat(tops).sort((a, b) => b - a);
        let best = null;
        for (const c of candidates) if (!insideKept(c)) { best = c; break; }
        at = best === null || !(best > start + EPS) ? limit : best;
      }
      starts.push(at);
      start = at;
    }
    return starts;
  }

  /* The table head continued on a page starting at y: the first head whose table goes on past y.
   * A head that would leave no room on the page is never repeated (it could not make progress). */
  function headAt(heads, y, room) {
    for (const h of heads || []) {
      if (y > h.bottom + EPS && y < h.tableBottom - EPS) {
        if (room !== undefined && h.bottom - h.top >= room - EPS) continue;
        return h;
      }
    }
    return null;
  }

  // ---- slices, pages and hot spots -----------------------------------------------------------

  function copyItem(it) {
    const c = Object.assign({}, it);
    if (Array.isArray(it.r)) c.r = it.r.slice();
    if (Array.isArray(it.dash)) c.dash = it.dash.slice();
    return c;
  }

  function isVerticalLine(it) {
    return it.t === 'line' && Math.abs(it.x1 - it.x2) <= 0.01 && Math.abs(it.y1 - it.y2) > 0.01;
  }

  /* The items of the slice [from, to): rects (and vertical lines) overlapping it are cut to it,
   * everything else belongs to the slice holding its top mark. */
  function sliceItems(items, from, to) {
    const out = [];
    sliceEach(items, from, to, (it, cut) => out.push(cut ? it : copyItem(it)));
    return out;
  }

  // Calls fn(item, cut) for each item of the slice [from, to): a cut item is a new copy, any
  // other the item itself.
  function sliceEach(items, from, to, fn) {
    for (const it of items) {
      if (it.t === 'rect') {
        const top = it.y, bottom = it.y + it.h;
        if (!(top < to && bottom > from)) continue;
        const c = copyItem(it);
        const cutTop = top < from, cutBottom = bottom > to;
        c.y = Math.max(top, from);
        c.h = Math.min(bottom, to) - c.y;
        if (c.r && (cutTop || cutBottom)) {
          c.r = c.r.slice();
          if (cutTop) c.r[0] = c.r[1] = 0;
          if (cutBottom) c.r[2] = c.r[3] = 0;
        }
        fn(c, true);
      } else if (isVerticalLine(it)) {
        // A side border running past a break continues on the next page instead of being drawn
        // whole on the first one, over its footer and off its bottom edge.
        const up = Math.min(it.y1, it.y2), down = Math.max(it.y1, it.y2);
        if (!(up < to && down > from)) continue;
        const c = copyItem(it);
        const a = Math.max(up, from), b = Math.min(down, to);
        if (it.y1 <= it.y2) { c.y1 = a; c.y2 = b; } else { c.y1 = b; c.y2 = a; }
        c._t = Math.max(it._t, from);
        fn(c, true);
      } else if (it._t >= from && it._t < to) {
        fn(it, false);
      }
    }
  }

  function moveItem(it, dx, dy) {
    if (it.t === 'line') { it.x1 += dx; it.x2 += dx; it.y1 += dy; it.y2 += dy; }
    else { it.x += dx; it.y += dy; }
    if (it._t !== undefined) it._t += dy;
    if (it._b !== undefined) it._b += dy;
    return it;
  }

  const PX_KEYS = ['x', 'y', 'w', 'h', 'x1', 'y1', 'x2', 'y2', 'size', 'ls', 'sw', 'k'];
  const PX_KEY = new Set(PX_KEYS);

  // toPoints(moveItem(copyItem(it), dx, dy)), without the copy in between.
  function movedPoints(it, dx, dy) {
    const line = it.t === 'line';
    const c = {};
    for (const key of Object.keys(it)) {
      if (key.charCodeAt(0) === 95) continue; // "_": the internal marks
      let v = it[key];
      if (typeof v === 'number') {
        if (line ? key === 'x1' || key === 'x2' : key === 'x') v += dx;
        else if (line ? key === 'y1' || key === 'y2' : key === 'y') v += dy;
        c[key] = PX_KEY.has(key) ? v * PT_PER_PX : v;
      } else if ((key === 'r' || key === 'dash') && Array.isArray(v)) c[key] = v.map((n) => n * PT_PER_PX);
      else c[key] = v;
    }
    return c;
  }

  // A px item as a pt item without the internal top and bottom marks.
  function toPoints(it) {
    const c = {};
    for (const key of Object.keys(it)) {
      if (key.charCodeAt(0) === 95) continue; // "_": the internal marks
      const v = it[key];
      if (typeof v === 'number' && PX_KEY.has(key)) c[key] = v * PT_PER_PX;
      else if ((key === 'r' || key === 'dash') && Array.isArray(v)) c[key] = v.map((n) => n * PT_PER_PX);
      else c[key] = v;
    }
    return c;
  }

  /* Page i of the result. `g` holds the geometry: starts, margins {t, r, b, l}, frame page height
   * frameH, header height hh, footer height fh, room, heads and the page size {w, h} in pt.
   * Header and footer items are relative to their zone, content items to the content zone. */
  function assemblePage(i, g, contentItems, headerItems, footerItems) {
    const s = g.starts;
    const slice = g.slices ? g.slices[i] : contentItems;
    const from = i === 0 ? -Infinity : s[i];
    const to = i === s.length - 1 ? Infinity : s[i + 1];
    const fg = [];
    for (const it of headerItems || []) fg.push(movedPoints(it, g.m.l, g.m.t));
    let shift = 0;
    const head = i > 0 ? headAt(g.heads, s[i], g.room) : null;
    if (head) {
      shift = head.bottom - head.top;
      const dy = g.m.t + g.hh - head.top;
      sliceEach(contentItems, head.top, head.bottom, (it) => fg.push(movedPoints(it, g.m.l, dy)));
    }
    const dy = g.m.t + g.hh + shift - (i === 0 ? 0 : s[i]);
    sliceEach(slice, from, to, (it) => fg.push(movedPoints(it, g.m.l, dy)));
    const footTop = g.frameH - g.m.b - g.fh;
    for (const it of footerItems || []) fg.push(movedPoints(it, g.m.l, footTop));
    return { w: g.page.w, h: g.page.h, bg: [], fg };
  }

  /* The content items each page may take, in their order, so that assembling every page does
   * not go through every item of the document: an item goes to the page holding its top mark, a
   * rect or vertical line to every page it overlaps. sliceItems still decides and cuts. */
  function pageSlices(items, starts) {
    const n = starts.length;
    const out = Array.from({ length: n }, () => []);
    const pageOf = (y) => {
      let lo = 1, hi = n; // the number of starts after the first that are not above y
      while (lo < hi) { const mid = (lo + hi) >> 1; if (starts[mid] <= y) lo = mid + 1; else hi = mid; }
      return lo - 1;
    };
    for (const it of items) {
      if (it.t === 'rect' || isVerticalLine(it)) {
        const up = it.t === 'rect' ? it.y : Math.min(it.y1, it.y2);
        const down = it.t === 'rect' ? it.y + it.h : Math.max(it.y1, it.y2);
        for (let p = Math.max(0, pageOf(up) - 1), last = Math.min(n - 1, pageOf(down) + 1); p <= last; p++) out[p].push(it);
      } else if (typeof it._t === 'number' && !Number.isNaN(it._t)) {
        out[pageOf(it._t)].push(it);
      }
    }
    return out;
  }

  /* Hot spots in pt. Each element is {zone: "header"|"footer"|"content", left, top, w, h, ed, set}
   * with left/top relative to its zone's top-left corner. */
  function hotSpots(elements, g) {
    const out = [];
    const n = g.starts.length;
    const pt = (page, x, y, el) => ({
      page, x: x * PT_PER_PX, y: y * PT_PER_PX, w: el.w * PT_PER_PX, h: el.h * PT_PER_PX,
      ed: el.ed || '', set: el.set || '',
    });
    for (const el of elements) {
      if (!(el.w >= 1 && el.h >= 1)) continue;
      if (el.zone === 'header') {
        for (let p = 0; p < n; p++) out.push(pt(p, g.m.l + el.left, g.m.t + el.top, el));
      } else if (el.zone === 'footer') {
        const top = g.frameH - g.m.b - g.fh;
        for (let p = 0; p < n; p++) out.push(pt(p, g.m.l + el.left, top + el.top, el));
      } else {
        let p = 0;
        for (let k = 0; k < n; k++) if (g.starts[k] <= el.top) p = k;
        const head = p > 0 ? headAt(g.heads, g.starts[p], g.room) : null;
        const shift = head ? head.bottom - head.top : 0;
        const start = p === 0 ? 0 : g.starts[p];
        out.push(pt(p, g.m.l + el.left, g.m.t + g.hh + shift - start + el.top, el));
      }
    }
    return out;
  }

  // ---- joining lines -------------------------------------------------------------------------

  /* Touching horizontal lines of one look become one line, drawn where the later segment was,
   * so that a row of cell borders is one stroke and still paints over earlier cell backgrounds. */
  function joinLines(items) {
    const out = items.slice();
    const open = new Map();
    for (let i = 0; i < out.length; i++) {
      const it = out[i];
      if (!it || it.t !== 'line' || Math.abs(it.y1 - it.y2) > 0.01) continue;
      const key = [it.y1.toFixed(2), it.color, it.w, it.a === undefined ? 1 : it.a,
        it.dash ? it.dash.join(',') : ''].join('|');
      const prev = open.get(key);
      if (prev) {
        const p = out[prev.index];
        const start = Math.min(p.x1, p.x2), end = Math.max(p.x1, p.x2);
        const s = Math.min(it.x1, it.x2);
        if (s >= start && Math.abs(s - end) <= 0.6) {
          out[prev.index] = null;
          const joined = copyItem(it);
          if (joined.x1 <= joined.x2) joined.x1 = start; else joined.x2 = start;
          if (p._t !== undefined && joined._t !== undefined) joined._t = Math.min(p._t, joined._t);
          if (p._b !== undefined && joined._b !== undefined) joined._b = Math.max(p._b, joined._b);
          out[i] = joined;
        }
      }
      open.set(key, { index: i });
    }
    return out.filter(Boolean);
  }

  // ---- URL resolution, CSS rewriting ---------------------------------------------------------

  const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
  const KEPT_DATA = /^data:(image\/|font\/|application\/font|application\/x-font)/i;

  /* A resolver for one render. `ctx` gives: normPath, isMedia(url), binaryUrl(path) (the object
   * URL of a binary file of the template, or null), warn(text) and, optionally, refusal(url)
   * (why the picture there may not be drawn, or ""). `resolve(url, kind)` returns
   * the URL to use or null when dropped; kind "href" keeps fragments. */
  function makeResolver(ctx) {
    // A picture whose bytes may not be drawn is left out with the reason.
    const drawable = (url) => {
      const why = ctx.refusal ? ctx.refusal(url) : '';
      if (!why) return url;
      ctx.warn(why);
      return null;
    };
    return function resolve(raw, kind) {
      const url = String(raw == null ? '' : raw).trim();
      if (!url) return null;
      if (KEPT_DATA.test(url)) return drawable(url);
      if (ctx.isMedia(url)) return drawable(url);
      if (kind === 'href' && url[0] === '#') return url;
      if (SCHEME.test(url) || url.startsWith('//')) {
        ctx.warn('Removed "' + url.slice(0, 60) +
          '": templates can only use their own files, so nothing is loaded from the internet.');
        return null;
      }
      const bare = url.split('#')[0].split('?')[0];
      const path = ctx.normPath(bare);
      const found = path ? ctx.binaryUrl(path) : null;
      if (found) return drawable(found);
      ctx.warn('"' + url + '" is not in the template.');
      return null;
    };
  }

  function cssUnescape(s) {
    return s.replace(/\\([0-9a-fA-F]{1,6}[ \t\n]?|[\s\S])/g, (m, e) => {
      if (/^[0-9a-fA-F]/.test(e)) {
        const cp = parseInt(e.trim(), 16);
        return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) ? String.fromCodePoint(cp) : '\uFFFD';
      }
      return e === '\n' ? '' : e;
    });
  }

  function cssString(s) {
    return '"' + s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\a ').replace(/\r/g, '\\d ') + '"';
  }

  /* CSS tokens as the browser's tokenizer reads them (escapes, strings, comments, url tokens),
   * each {type, start, end, value}; only what finding URLs needs is told apart. Types: ws,
   * string, bad-string, url, bad-url, function, ident, at, delim, and the single characters
   * ( ) [ ] { } ; , : as their own types. */
  function cssSyntaxTokens(text) {
    const t = String(text);
    const n = t.length;
    const out = [];
    let i = 0;
    const isWs = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
    const isHex = (c) => /^[0-9a-fA-F]$/.test(c);
    const isNameStart = (c) => c !== undefined && c !== '' && (/[A-Za-z_]/.test(c) || c.charCodeAt(0) >= 0x80);
    const isName = (c) => isNameStart(c) || /[0-9-]/.test(c || '');
    const validEscape = (k) => t[k] === '\\' && k + 1 < n && t[k + 1] !== '\n' && t[k + 1] !== '\r' && t[k + 1] !== '\f';
    const startsIdent = (k) => {
      if (t[k] === '-') return isNameStart(t[k + 1]) || t[k + 1] === '-' || validEscape(k + 1);
      return isNameStart(t[k]) || validEscape(k);
    };
    // One escape at k (t[k] is the backslash): [text, next index].
    const escape = (k) => {
      let j = k + 1;
      if (j >= n) return ['\uFFFD', j];
      if (isHex(t[j])) {
        let h = '';
        while (j < n && h.length < 6 && isHex(t[j])) h += t[j++];
        if (j < n && isWs(t[j])) j += t[j] === '\r' && t[j + 1] === '\n' ? 2 : 1;
        const cp = parseInt(h, 16);
        return [cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) ? String.fromCodePoint(cp) : '\uFFFD', j];
      }
      const cp = t.codePointAt(j);
      return [String.fromCodePoint(cp), j + (cp > 0xffff ? 2 : 1)];
    };
    const name = () => {
      let v = '';
      while (i < n) {
        if (validEscape(i)) { const [c, j] = escape(i); v += c; i = j; } else if (isName(t[i])) { v += t[i++]; } else break;
      }
      return v;
    };
    const push = (type, start, value) => out.push({ type, start, end: i, value });
    while (i < n) {
      const start = i;
      const c = t[i];
      if (c === '/' && t[i + 1] === '*') {
        const e = t.indexOf('*/', i + 2);
        i = e < 0 ? n : e + 2;
        push('ws', start, '');
      } else if (isWs(c)) {
        while (i < n && isWs(t[i])) i++;
        push('ws', start, ' ');
      } else if (c === '"' || c === "'") {
        i++;
        let v = '', bad = false;
        while (i < n) {
          const d = t[i];
          if (d === c) { i++; break; }
          if (d === '\n' || d === '\r' || d === '\f') { bad = true; break; }
          if (d === '\\') {
            if (i + 1 >= n) { i++; continue; }
            if (t[i + 1] === '\n' || t[i + 1] === '\f') { i += 2; continue; }
            if (t[i + 1] === '\r') { i += t[i + 2] === '\n' ? 3 : 2; continue; }
            const [e, j] = escape(i); v += e; i = j; continue;
          }
          v += d; i++;
        }
        push(bad ? 'bad-string' : 'string', start, v);
      } else if (/[0-9]/.test(c) || ((c === '+' || c === '-' || c === '.') && /[0-9]/.test(t[i + 1] || '')) ||
        ((c === '+' || c === '-') && t[i + 1] === '.' && /[0-9]/.test(t[i + 2] || ''))) {
        i++;
        while (i < n && /[0-9.]/.test(t[i])) i++;
        if ((t[i] === 'e' || t[i] === 'E') && /[0-9]/.test(t[i + 1] === '+' || t[i + 1] === '-' ? t[i + 2] || '' : t[i + 1] || '')) {
          i += t[i + 1] === '+' || t[i + 1] === '-' ? 2 : 1;
          while (i < n && /[0-9]/.test(t[i])) i++;
        }
        if (startsIdent(i)) name(); else if (t[i] === '%') i++;
        push('number', start, '');
      } else if (c === '@' && startsIdent(i + 1)) {
        i++;
        push('at', start, name());
      } else if (c === '#' && (isName(t[i + 1]) || validEscape(i + 1))) {
        i++;
        name();
        push('hash', start, '');
      } else if (startsIdent(i)) {
        const v = name();
        if (t[i] === '(' && v.toLowerCase() === 'url') {
          i++;
          let k = i;
          while (k < n && isWs(t[k])) k++;
          if (t[k] === '"' || t[k] === "'") { push('function', start, v); continue; }
          i = k;
          let u = '', bad = false;
          while (i < n) {
            const d = t[i];
            if (d === ')') { i++; break; }
            if (isWs(d)) {
              while (i < n && isWs(t[i])) i++;
              if (i >= n) break;
              if (t[i] === ')') { i++; break; }
              bad = true;
              continue;
            }
            if (d === '"' || d === "'" || d === '(' || (d.charCodeAt(0) < 0x20 && d !== '\t') || d.charCodeAt(0) === 0x7f) { bad = true; i++; continue; }
            if (d === '\\') {
              if (validEscape(i)) { const [e, j] = escape(i); u += e; i = j; } else { bad = true; i++; }
              continue;
            }
            if (bad) { i++; continue; }
            u += d; i++;
          }
          push(bad ? 'bad-url' : 'url', start, u);
        } else if (t[i] === '(') {
          i++;
          push('function', start, v);
        } else push('ident', start, v);
      } else if (c === '\\') {
        i++; // an invalid escape stands for itself
        push('delim', start, c);
      } else {
        i++;
        push('()[]{};,:'.includes(c) ? c : 'delim', start, c);
      }
    }
    return out;
  }

  const CLOSER = { '(': ')', '[': ']', '{': '}', function: ')' };
  const IMAGE_SETS = ['image-set', '-webkit-image-set'];

  /* CSS text with every @import removed and every address (url(), src(), the strings of
   * image-set()) resolved or replaced by none, found by tokens rather than by matching text, so
   * escaped and odd spellings are caught. The text between addresses is kept as written. */
  function rewriteCssText(text, resolve, warn) {
    const t = String(text == null ? '' : text);
    const toks = cssSyntaxTokens(t);
    let out = '';
    let at = 0; // copied up to here
    const addr = (raw) => { const u = resolve(raw, 'css'); return u ? 'url(' + cssString(u) + ')' : 'none'; };
    // The index of the token closing the block opened at k (or the last token).
    const closeOf = (k) => {
      const stack = [CLOSER[toks[k].type]];
      for (let j = k + 1; j < toks.length; j++) {
        const ty = toks[j].type;
        if (CLOSER[ty]) stack.push(CLOSER[ty]);
        else if (ty === stack[stack.length - 1]) { stack.pop(); if (!stack.length) return j; }
      }
      return toks.length - 1;
    };
    const open = []; // the closing types of the open blocks; true marks an image-set()
    for (let k = 0; k < toks.length; k++) {
      const tk = toks[k];
      let replace = null, last = k;
      if (tk.type === 'at' && tk.value.toLowerCase() === 'import') {
        let j = k + 1, target = '';
        for (; j < toks.length; j++) {
          const ty = toks[j].type;
          if (!target && (ty === 'url' || ty === 'string')) target = toks[j].value;
          if (ty === ';') break;
          if (ty === 'function' && !target) {
            const str = toks.slice(j + 1, closeOf(j)).find((x) => x.type === 'string');
            if (str) target = str.value;
          }
          if (ty === '{') { j = closeOf(j); break; }
          if (CLOSER[ty]) j = closeOf(j);
        }
        if (warn) warn('Removed "@import ' + target.slice(0, 60) + '": a template lists its style sheets in template.json.');
        replace = '';
        last = Math.min(j, toks.length - 1);
      } else if (tk.type === 'url') {
        replace = addr(tk.value);
      } else if (tk.type === 'bad-url') {
        replace = 'none';
      } else if (tk.type === 'function' && /^(url|src)$/i.test(tk.value)) {
        last = closeOf(k);
        const str = toks.slice(k + 1, last).find((x) => x.type === 'string' || x.type === 'bad-string');
        replace = str && str.type === 'string' ? addr(str.value) : 'none';
      } else if ((tk.type === 'string' || tk.type === 'bad-string') && open.length && open[open.length - 1].set) {
        replace = tk.type === 'string' ? addr(tk.value) : 'none'; // a string directly inside image-set()
      } else if (CLOSER[tk.type]) {
        open.push({ close: CLOSER[tk.type], set: tk.type === 'function' && IMAGE_SETS.includes(tk.value.toLowerCase()) });
      } else if (open.length && tk.type === open[open.length - 1].close) {
        open.pop();
      }
      if (replace === null) continue;
      out += t.slice(at, tk.start) + replace;
      at = toks[last].end;
      k = last;
    }
    return out + t.slice(at);
  }

  /* The browser's own reading of a style sheet: its rules as the frame's engine parses them, in
   * an inert document (nothing in it loads). Null where there is no browser document. */
  let inertDoc = null;
  function parsedRules(text) {
    if (typeof document === 'undefined' || !document.implementation) return null;
    try {
      if (!inertDoc) inertDoc = document.implementation.createHTMLDocument('');
      const el = inertDoc.createElement('style');
      el.textContent = text;
      inertDoc.head.appendChild(el);
      const sheet = el.sheet;
      const rules = sheet ? Array.from(sheet.cssRules) : null;
      el.remove();
      return rules;
    } catch (e) {
      return null;
    }
  }

  const IMPORT_RULE = 3;

  /* Rewrites the parsed rules in place: each declaration block that holds an address is
   * rewritten, nested rules are walked. Answers the rules' text without @import rules. */
  function rewriteRules(rules, resolve, warn) {
    const parts = [];
    for (const rule of rules) {
      if (rule.type === IMPORT_RULE) {
        if (warn) warn('Removed "@import ' + String(rule.href || '').slice(0, 60) + '": a template lists its style sheets in template.json.');
        continue;
      }
      rewriteRule(rule, resolve, warn);
      parts.push(rule.cssText);
    }
    return parts.join('\n');
  }

  function rewriteRule(rule, resolve, warn) {
    const decl = rule.style;
    if (decl && typeof decl.cssText === 'string') {
      const before = decl.cssText;
      const after = rewriteCssText(before, resolve, warn);
      if (after !== before) decl.cssText = after;
    }
    let kids = null;
    try { kids = rule.cssRules ? Array.from(rule.cssRules) : null; } catch (e) { kids = null; }
    if (kids) {
      for (let i = kids.length - 1; i >= 0; i--) {
        if (kids[i].type === IMPORT_RULE && typeof rule.deleteRule === 'function') rule.deleteRule(i);
        else rewriteRule(kids[i], resolve, warn);
      }
    }
  }

  // Whether every address and import the browser reads in these parsed rules is one of `made`.
  function onlyKnownAddresses(rules, made) {
    let known = true;
    const check = (text) => {
      rewriteCssText(text, (raw) => { if (!made.has(raw)) known = false; return raw; }, () => { known = false; });
    };
    const walk = (list) => {
      for (const rule of list) {
        if (!known) return;
        if (rule.type === IMPORT_RULE) { known = false; return; }
        if (rule.style && typeof rule.style.cssText === 'string') check(rule.style.cssText);
        let kids = null;
        try { kids = rule.cssRules ? Array.from(rule.cssRules) : null; } catch (e) { kids = null; }
        if (kids) walk(kids);
      }
    };
    walk(rules);
    return known;
  }

  /* CSS with every @import removed and every address resolved (or replaced by none). The
   * addresses are found by tokens, so the text is kept as written; then, in a browser, the
   * result is read through its own CSS parser and every parsed rule and declaration checked:
   * should the browser see an address or import the tokens missed, the parsed rules themselves
   * are rewritten and written back out instead (and checked once more). */
  function rewriteCss(text, resolve, warn) {
    const src = String(text == null ? '' : text);
    if (!/[@(\\]/.test(src)) return src; // no function, at-rule or escape: nothing to find
    const made = new Set();
    const keep = (raw, kind) => {
      const u = resolve(raw, kind);
      if (u) made.add(u);
      return u;
    };
    const out = rewriteCssText(src, keep, warn);
    const rules = parsedRules(out);
    if (!rules || onlyKnownAddresses(rules, made)) return out;
    const parsed = parsedRules(src) || [];
    const written = rewriteRules(parsed, keep, warn);
    return rewriteCssText(written, (raw) => (made.has(raw) ? raw : null), null);
  }

  /* A style attribute's declarations: rewritten by tokens as written, then read back through the
   * browser's parser (a scratch element of the inert document) and checked in the same way. */
  function rewriteDeclarations(text, resolve, warn, decl) {
    const src = String(text == null ? '' : text);
    if (!/[(\\]/.test(src)) return src;
    const made = new Set();
    const keep = (raw, kind) => { const u = resolve(raw, kind); if (u) made.add(u); return u; };
    const out = rewriteCssText(src, keep, warn);
    const probe = scratchStyle(out);
    if (probe === null) return out;
    let known = true;
    rewriteCssText(probe, (raw) => { if (!made.has(raw)) known = false; return raw; }, () => { known = false; });
    if (known) return out;
    const parsed = decl && typeof decl.cssText === 'string' ? decl.cssText : scratchStyle(src) || '';
    const again = rewriteCssText(parsed, keep, warn);
    return rewriteCssText(again, (raw) => (made.has(raw) ? raw : null), null);
  }

  // The browser's serialisation of declarations set as a style attribute; null without a browser.
  function scratchStyle(text) {
    if (typeof document === 'undefined' || !document.implementation) return null;
    try {
      if (!inertDoc) inertDoc = document.implementation.createHTMLDocument('');
      const el = inertDoc.createElement('div');
      el.setAttribute('style', text);
      return el.style.cssText;
    } catch (e) {
      return null;
    }
  }

  // Style text safe to place inside a <style> element: it can never close it.
  function styleText(css) {
    return String(css).replace(/<\/(?=style)/gi, '<\\/');
  }

  // ---- the sanitiser -------------------------------------------------------------------------

  const SCRIPT_ELEMENTS = ['script'];
  const REMOVED_ELEMENTS = ['script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'form',
    'frame', 'frameset', 'noscript', 'template', 'audio', 'video', 'source', 'track', 'portal'];
  const URL_ATTRS = ['src', 'href', 'xlink:href', 'poster', 'background'];

  function removedWarning(name) {
    return SCRIPT_ELEMENTS.includes(name)
      ? 'Removed a <' + name + '> element: templates cannot contain scripts.'
      : 'Removed a <' + name + '> element: templates cannot contain embedded pages, forms or media.';
  }

  /* Parses markup in an inert document (nothing in it loads or runs) and cleans it: refused
   * elements removed with their warnings, event attributes dropped, URLs resolved, styles
   * rewritten. Returns the cleaned body element of that inert document. */
  function sanitizeBody(html, resolve, warn) {
    if (typeof DOMParser !== 'function') throw new Error('Sanitising needs a browser document.');
    // DOMParser documents have no browsing context: nothing in them loads or runs. The markup is
    // parsed in body context so that a template's own <style> in its <head> stays with it.
    const doc = new DOMParser().parseFromString('<!doctype html><html><head></head><body>' + String(html == null ? '' : html), 'text/html');
    const body = doc.body;
    for (const el of Array.from(body.querySelectorAll('*'))) {
      const name = el.localName.toLowerCase();
      if (!REMOVED_ELEMENTS.includes(name)) continue;
      warn(removedWarning(name));
      el.remove();
    }
    for (const el of Array.from(body.querySelectorAll('*'))) {
      const svgImage = el.localName === 'image' && el.namespaceURI === 'http://www.w3.org/2000/svg';
      for (const attr of Array.from(el.attributes)) {
        const name = attr.name.toLowerCase();
        if (name.startsWith('on') || name === 'srcset') { el.removeAttributeNode(attr); continue; }
        if (URL_ATTRS.includes(name)) {
          const kind = (name === 'href' || name === 'xlink:href') && !svgImage ? 'href' : 'src';
          const url = resolve(attr.value, kind);
          if (url === null) el.removeAttributeNode(attr); else attr.value = url;
        } else if (name === 'style') {
          attr.value = rewriteDeclarations(attr.value, resolve, warn, el.style);
        }
      }
      if (el.localName === 'style') el.textContent = rewriteCss(el.textContent, resolve, warn);
    }
    return body;
  }

  // The sanitised markup as text (the layout itself imports the cleaned nodes, never re-parses).
  function sanitize(html, resolve, warn) {
    return sanitizeBody(html, resolve || (() => null), warn || (() => {})).innerHTML;
  }

  // ---- the frame document --------------------------------------------------------------------

  const FRAME_CSP = "default-src 'none'; img-src data: blob:; font-src data: blob:; style-src 'unsafe-inline' data: blob:";
  const BASE_CSS = 'html,body{margin:0;padding:0;background:#fff}html{font-family:"Invoice Sans";font-size:12px;' +
    'line-height:1.35;color:#16233B;font-kerning:none;font-variant-ligatures:none;text-rendering:optimizeSpeed}';

  /* The frame's document. `o`: faces (list of @font-face rules), m (margins px), width (frame page
   * width px), vars (colour and settings CSS), css (rewritten template CSS), content (markup). */
  function frameHtml(o) {
    const W = o.width - o.m.r - o.m.l;
    return '<!doctype html><html><head><meta charset="utf-8">' +
      '<meta http-equiv="Content-Security-Policy" content="' + FRAME_CSP + '">' +
      '<style>' + styleText((o.faces || []).join('\n') + '\n' + BASE_CSS +
        'body{padding:60px ' + o.m.r + 'px 60px ' + o.m.l + 'px;width:' + W + 'px}' +
        '#__h,#__c,#__f{display:flow-root;position:relative;width:' + W + 'px}#__c{margin:60px 0}') + '</style>' +
      '<style>' + styleText(o.vars || '') + '</style>' +
      '<style>' + styleText(o.css || '') + '</style>' +
      '</head><body><div id="__h"></div><div id="__c">' + (o.content || '') + '</div><div id="__f"></div></body></html>';
  }

  // ---- colours, styles, boxes (pure) ---------------------------------------------------------

  const hex2 = (n) => Math.max(0, Math.min(255, Math.round(n))).toString(16).toUpperCase().padStart(2, '0');

  // A computed rgb()/rgba() colour as {hex, a}; null when it does not read or is invisible.
  // Computed colours repeat: each text is read once (the answers are shared, never changed).
  const colors = new Map();
  function parseColor(text) {
    const known = colors.get(text);
    if (known !== undefined) return known;
    const c = readColor(text);
    if (typeof text === 'string') {
      if (colors.size >= 1024) colors.clear();
      colors.set(text, c);
    }
    return c;
  }

  function readColor(text) {
    const m = /^rgba?\(\s*([^)]*)\)$/i.exec(String(text || '').trim());
    if (!m) return null;
    const parts = m[1].split(/\s*[,/]\s*|\s+/).filter(Boolean);
    if (parts.length !== 3 && parts.length !== 4) return null;
    const ch = parts.slice(0, 3).map(Number);
    if (ch.some((n) => !Number.isFinite(n))) return null;
    let a = 1;
    if (parts.length === 4) {
      const t = parts[3];
      a = t.endsWith('%') ? parseFloat(t) / 100 : Number(t);
      if (!Number.isFinite(a)) return null;
    }
    if (!(a > 0)) return null;
    return { hex: '#' + ch.map(hex2).join(''), a: Math.min(1, a) };
  }

  // The unsupported-style names an element shows. `cs` has getPropertyValue; before/after are
  // the pseudo-elements' `content` values.
  function unsupportedStyles(cs, before, after) {
    const v = (p) => String(cs.getPropertyValue(p) || '').trim();
    const names = [];
    const not = (p, none, name) => { const x = v(p); if (x && x !== none) names.push(name); };
    not('box-shadow', 'none', 'box-shadow');
    not('text-shadow', 'none', 'text-shadow');
    not('filter', 'none', 'filter');
    not('transform', 'none', 'transform');
    if (/gradient\(/i.test(v('background-image'))) names.push('gradients');
    not('clip-path', 'none', 'clip-path');
    not('mix-blend-mode', 'normal', 'mix-blend-mode');
    const shows = (c) => c !== undefined && c !== null && c !== '' && c !== 'none' && c !== 'normal';
    if (shows(before) || shows(after)) names.push('::before / ::after content');
    return names;
  }

  // A corner radius in px from a computed radius text, against the box width for percentages.
  function readRadius(text, width) {
    const t = String(text || '').trim().split(/\s+/)[0] || '0';
    if (t.endsWith('%')) return (parseFloat(t) / 100) * width || 0;
    return parseFloat(t) || 0;
  }

  function limitRadii(radii, w, h) {
    return radii.map((r) => Math.max(0, Math.min(r, w / 2, h / 2)));
  }

  // Sets an item's internal top and bottom marks (used to give it to a page, then dropped).
  function withMarks(it, top, bottom) {
    it._t = top;
    it._b = bottom;
    return it;
  }

  // Top, right, bottom and left from a computed border-width shorthand ("0px 0px 1px"), or null.
  function borderWidths(text) {
    const parts = typeof text === 'string' ? text.split(' ') : [];
    if (parts.length < 1 || parts.length > 4) return null;
    const v = [];
    for (const p of parts) {
      if (!/^\d+(?:\.\d+)?px$/.test(p)) return null;
      v.push(parseFloat(p));
    }
    if (v.length === 1) return [v[0], v[0], v[0], v[0]];
    if (v.length === 2) return [v[0], v[1], v[0], v[1]];
    if (v.length === 3) return [v[0], v[1], v[2], v[1]];
    return v;
  }

  // The background rect of a box, or null.
  function backgroundRect(box, color, radii, opacity) {
    if (!color) return null;
    return withMarks({ t: 'rect', x: box.x, y: box.y, w: box.w, h: box.h, r: limitRadii(radii, box.w, box.h),
      fill: color.hex, a: color.a * opacity }, box.y, box.y + box.h);
  }

  /* Border items of a box. `sides` is [top, right, bottom, left], each {w, color, style}. Four
   * equal solid sides give one stroked rect; otherwise one line per drawn side. */
  function borderItems(box, sides, radii, opacity) {
    const drawn = sides.map((s) => s.w > 0 && s.color && s.style !== 'none' && s.style !== 'hidden');
    const out = [];
    const s0 = sides[0];
    const uniform = drawn.every(Boolean) && sides.every((s) => s.w === s0.w && s.style === s0.style &&
      s.color.hex === s0.color.hex && s.color.a === s0.color.a) && s0.style === 'solid';
    if (uniform) {
      const w = s0.w;
      const r = limitRadii(radii, box.w, box.h).map((x) => Math.max(0, x - w / 2));
      out.push(withMarks({ t: 'rect', x: box.x + w / 2, y: box.y + w / 2, w: box.w - w, h: box.h - w, r,
        fill: null, stroke: s0.color.hex, sw: w, a: s0.color.a * opacity }, box.y, box.y + box.h));
      return out;
    }
    const L = box.x, T = box.y, R = box.x + box.w, B = box.y + box.h;
    const ends = [
      (w) => [L, T + w / 2, R, T + w / 2],
      (w) => [R - w / 2, T, R - w / 2, B],
      (w) => [L, B - w / 2, R, B - w / 2],
      (w) => [L + w / 2, T, L + w / 2, B],
    ];
    for (let i = 0; i < 4; i++) {
      if (!drawn[i]) continue;
      const s = sides[i];
      const [x1, y1, x2, y2] = ends[i](s.w);
      const it = { t: 'line', x1, y1, x2, y2, color: s.color.hex, w: s.w, a: s.color.a * opacity };
      if (s.style === 'dashed') it.dash = [3 * s.w, 2 * s.w];
      else if (s.style === 'dotted') it.dash = [s.w, s.w];
      out.push(withMarks(it, Math.min(y1, y2) - s.w / 2, Math.max(y1, y2) + s.w / 2));
    }
    return out;
  }

  // Text as `text-transform` shows it. `prev` is the character before it (for capitalize).
  function transformText(s, mode, prev) {
    if (mode === 'uppercase') return s.toUpperCase();
    if (mode === 'lowercase') return s.toLowerCase();
    if (mode === 'capitalize') {
      let out = '';
      let before = prev === undefined ? '' : prev;
      for (const ch of s) {
        out += before === '' || /\s/.test(before) || before === '-' ? ch.toUpperCase() : ch;
        before = ch;
      }
      return out;
    }
    return s;
  }

  // Runs broken over lines are drawn a character at a time up to this length, and line by
  // line past it.
  const LONG_RUN = 64;

  // Whether the code unit at i is the second half of a surrogate pair.
  function isLowSurrogate(text, i) {
    const c = text.charCodeAt(i);
    return c >= 0xdc00 && c <= 0xdfff;
  }

  // Runs of non-whitespace in a text as [start, end) code-unit offsets.
  function wordRuns(text) {
    const runs = [];
    const re = /\S+/g;
    let m;
    while ((m = re.exec(text))) runs.push([m.index, m.index + m[0].length]);
    return runs;
  }

  // ---- word boxes from glyph advances (pure) -------------------------------------------------

  /* Characters the frame draws one glyph each at its font's own advance: Latin, Greek and
   * Cyrillic letters, common punctuation and currency signs. No combining marks, right-to-left
   * letters, soft hyphens or invisible formatting characters. */
  function simpleChar(c) {
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0x2ff && c !== 0xad) || (c >= 0x370 && c <= 0x3ff) ||
      (c >= 0x400 && c <= 0x482) || (c >= 0x48a && c <= 0x4ff) || (c >= 0x2010 && c <= 0x2027) ||
      (c >= 0x202f && c <= 0x205e) || (c >= 0x20a0 && c <= 0x20c0);
  }

  // Whether words may be placed from glyph advances, and how many were (for the tests).
  const wordPlacing = { on: true, placed: 0 };

  // Block boxes whose own text runs are placed from their border box's left edge.
  const PLAIN_BLOCKS = new Set(['block', 'table-cell', 'flow-root', 'inline-block', 'table-caption']);

  const isCollapsible = (ch) => ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r' || ch === '\f';

  /* The text a text node shows on one line when it is all its block holds and its white space
   * collapses: each run of spaces, tabs and line breaks is one space, none at either end.
   * Answers {text, at} (at: each word run's offset in that text) or null when the text holds
   * anything but simple characters. */
  function shownText(data, runs) {
    if (!runs.length) return null;
    for (let i = 0; i < runs[0][0]; i++) if (!isCollapsible(data[i])) return null;
    for (let i = runs[runs.length - 1][1]; i < data.length; i++) if (!isCollapsible(data[i])) return null;
    let text = '';
    const at = [];
    for (let k = 0; k < runs.length; k++) {
      const [a, b] = runs[k];
      if (k > 0) {
        let space = false;
        for (let i = runs[k - 1][1]; i < a; i++) {
          const ch = data[i];
          if (!isCollapsible(ch)) { text += ch; space = false; } else if (!space) { text += ' '; space = true; }
        }
      }
      at.push(text.length);
      text += data.slice(a, b);
    }
    for (let i = 0; i < text.length; i++) if (!simpleChar(text.charCodeAt(i))) return null;
    return { text, at };
  }

  /* The left edges of a single-line run's words as the layout reports them for a part of the
   * run: the run's left edge in its block and the width of the text before the word, each cut
   * to 1/64 px, added, and cut to a whole px. `widths`: the advance of each character of the
   * shown text; `at`: each word's offset in it; `left`: the run's left edge from its block's
   * border box, `leftExact` when that edge is known to be a whole 1/64 px (a run set at the
   * block's start). Answers {lefts, total, tol}: the edges in px from that border box (null for a
   * word too close to a cut to be sure of), the run's width and how far off that width may be;
   * or null when the run's own edge cannot be told. */
  function wordLefts(widths, at, left, leftExact) {
    // Sums are exact when every advance is a multiple of 1/unit and the total fits a float's
    // 24 bits at that resolution; otherwise a value within the rounding a float sum can make
    // of a 1/64 px cut is not trusted.
    let unit = 1;
    for (const w of widths) {
      let k = 0;
      while (k < 24 && Math.floor(w * unit) !== w * unit) { unit *= 2; k++; }
      if (k >= 24) { unit = 0; break; }
    }
    const prefix = new Array(widths.length + 1);
    prefix[0] = 0;
    for (let i = 0; i < widths.length; i++) prefix[i + 1] = prefix[i] + widths[i];
    const total = prefix[widths.length];
    const exact = unit > 0 && unit <= 1 << 20 && total * unit < 1 << 24;
    const tol = exact ? 0 : (widths.length + 1) * Math.max(total, 1) * Math.pow(2, -22);
    const near = (u, margin) => Math.abs(u - Math.round(u)) <= margin;
    if (!(left >= 0)) return null;
    let base;
    if (leftExact) {
      if (Math.floor(left * 64) !== left * 64) return null;
      base = left;
    } else {
      // A run placed by alignment may sit a float's rounding away from a cut.
      if (near(left * 64, 0.02)) return null;
      base = Math.floor(left * 64) / 64;
    }
    const lefts = at.map((a) => {
      const u = prefix[a] * 64;
      if (!exact && a > 0 && near(u, tol * 64 + 1e-6)) return null; // (nothing before: exact)
      return Math.floor(base + Math.floor(u) / 64);
    });
    return { lefts, total, tol };
  }

  // ---- picture placement (pure) --------------------------------------------------------------

  // Splits a CSS value at top-level whitespace, keeping parenthesised groups whole.
  function cssTokens(text) {
    const out = [];
    let cur = '', depth = 0;
    for (const ch of String(text || '').trim()) {
      if (ch === '(') depth++;
      if (ch === ')') depth = Math.max(0, depth - 1);
      if (depth === 0 && /\s/.test(ch)) { if (cur) out.push(cur); cur = ''; } else cur += ch;
    }
    if (cur) out.push(cur);
    return out;
  }

  function firstLayer(text) {
    let depth = 0;
    const s = String(text || '');
    for (let i = 0; i < s.length; i++) {
      if (s[i] === '(') depth++;
      else if (s[i] === ')') depth--;
      else if (s[i] === ',' && depth === 0) return s.slice(0, i);
    }
    return s;
  }

  function positionToken(t) {
    let m;
    if ((m = /^(-?[\d.]+(?:e[-+]?\d+)?)%$/i.exec(t))) return { f: parseFloat(m[1]) / 100, off: 0 };
    if ((m = /^(-?[\d.]+(?:e[-+]?\d+)?)px$/i.exec(t))) return { f: 0, off: parseFloat(m[1]) };
    if ((m = /^calc\(\s*(-?[\d.]+)%\s*([-+])\s*(-?[\d.]+)px\s*\)$/i.exec(t))) {
      return { f: parseFloat(m[1]) / 100, off: (m[2] === '-' ? -1 : 1) * parseFloat(m[3]) };
    }
    if ((m = /^calc\(\s*(-?[\d.]+)px\s*([-+])\s*(-?[\d.]+)%\s*\)$/i.exec(t))) {
      return { f: (m[2] === '-' ? -1 : 1) * parseFloat(m[3]) / 100, off: parseFloat(m[1]) };
    }
    return { f: 0.5, off: 0 };
  }

  // `object-position` / `background-position` as [{f, off}, {f, off}].
  function parsePosition(text) {
    const t = cssTokens(firstLayer(text || '50% 50%'));
    const x = t.length ? positionToken(t[0]) : { f: 0.5, off: 0 };
    const y = t.length > 1 ? positionToken(t[1]) : { f: 0.5, off: 0 };
    return [x, y];
  }

  // The drawn size for `background-size` in a box, from the natural size {w, h}.
  function backgroundSize(text, box, natural) {
    const t = cssTokens(firstLayer(text || 'auto'));
    const read = (tok, ref) => {
      let m;
      if (tok && (m = /^(-?[\d.]+)%$/.exec(tok))) return (parseFloat(m[1]) / 100) * ref;
      if (tok && (m = /^(-?[\d.]+)px$/.exec(tok))) return parseFloat(m[1]);
      return null;
    };
    let w = read(t[0], box.w), h = read(t[1], box.h);
    const nw = natural.w || box.w, nh = natural.h || box.h;
    if (w === null && h === null) return { w: nw, h: nh };
    if (w === null) w = nh ? (h * nw) / nh : h;
    if (h === null) h = nw ? (w * nh) / nw : w;
    return { w, h };
  }

  // Whether `background-repeat` repeats across and down.
  function repeatOf(text) {
    const t = cssTokens(firstLayer(text || ''));
    const rep = (x) => x === 'repeat' || x === 'space' || x === 'round';
    return {
      x: rep(t[0]) || t[0] === 'repeat-x',
      y: t.length > 1 ? rep(t[1]) : rep(t[0]) || t[0] === 'repeat-y',
    };
  }

  const contain = (box, w, h) => {
    const k = Math.min(box.w / w, box.h / h);
    return { w: w * k, h: h * k };
  };

  /* Where a picture goes in a box: {mode: "none"|"cover"|"clip"|"draw", x, y, w, h}. `p` holds
   * box {x, y, w, h}, fit, natural {w, h} (0 when unknown), vector, position, size, repeat. */
  function placePicture(p) {
    const box = p.box;
    if (!(box.w > 0 && box.h > 0)) return { mode: 'none' };
    if (p.fit === 'cover') return { mode: 'cover', x: box.x, y: box.y, w: box.w, h: box.h };
    const pos = parsePosition(p.position);
    const at = (d) => ({ x: box.x + (box.w - d.w) * pos[0].f + pos[0].off, y: box.y + (box.h - d.h) * pos[1].f + pos[1].off });
    const natural = p.fit === 'fill' && !p.vector ? { w: box.w, h: box.h }
      : { w: p.natural.w || box.w, h: p.natural.h || box.h };
    if (p.fit === 'size') {
      let d = backgroundSize(p.size, box, natural);
      if (p.vector && d.w > 0 && d.h > 0) d = contain({ w: d.w, h: d.h }, natural.w, natural.h);
      if (!(d.w > 0 && d.h > 0)) return { mode: 'none' };
      const o = at(d);
      const rep = repeatOf(p.repeat);
      const out = o.x < box.x - EPS || o.y < box.y - EPS || o.x + d.w > box.x + box.w + EPS || o.y + d.h > box.y + box.h + EPS;
      return { mode: rep.x || rep.y || out ? 'clip' : 'draw', x: o.x, y: o.y, w: d.w, h: d.h, rx: rep.x, ry: rep.y };
    }
    if (p.fit === 'contain' || p.fit === 'scale-down' || p.vector) {
      const d = contain(box, natural.w, natural.h);
      const o = at(d);
      return { mode: 'draw', x: o.x, y: o.y, w: d.w, h: d.h };
    }
    return { mode: 'draw', x: box.x, y: box.y, w: box.w, h: box.h };
  }

  // ---- picture bytes (pure) ------------------------------------------------------------------

  /* Why SVG bytes must not be drawn, or "" when they may. The web view expands an SVG's own
   * entities without bound (a few hundred bytes of nested entities grow to gigabytes and stall
   * the page), so an SVG that declares any is refused: "<!ENTITY" anywhere, or a DOCTYPE with
   * an internal subset ("[" before its closing ">", quoted literals skipped; an unclosed one
   * counts). A DOCTYPE without a subset is harmless. The bytes are looked at whole, so the XML
   * declaration must name an encoding whose markup is ASCII (or none). The native store
   * applies the same rules with the same sentences. */
  const SVG_ENTITIES = 'That SVG declares entities of its own, which the app does not draw. ' +
    'Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.';
  const SVG_ENCODING = 'That SVG is written in a text encoding the app cannot check. ' +
    'Save it as UTF-8, or use PNG, JPG, WebP or GIF.';

  function svgRefusal(data) {
    const b = data instanceof Uint8Array ? data : typeof data === 'string' ? utf8(data) : new Uint8Array(data || 0);
    const lower = (c) => (c >= 65 && c <= 90 ? c + 32 : c);
    const find = (word, from) => {
      const w = Array.from(word, (ch) => ch.charCodeAt(0));
      for (let at = from || 0; at + w.length <= b.length; at++) {
        if (lower(b[at]) !== w[0]) continue;
        let k = 1;
        while (k < w.length && lower(b[at + k]) === w[k]) k++;
        if (k === w.length) return at;
      }
      return -1;
    };
    const text = (from, to) => String.fromCharCode.apply(null, b.subarray(from, to));
    // The encoding an XML declaration at the start names.
    let at = b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf ? 3 : 0;
    while (at < b.length && (b[at] === 32 || b[at] === 9 || b[at] === 10 || b[at] === 13)) at++;
    if (text(at, at + 5) === '<?xml') {
      let end = find('?>', at);
      if (end < 0) end = b.length;
      const decl = text(at, Math.min(end, at + 512));
      const m = /encoding/i.exec(decl);
      if (m) {
        const v = /^[\s=]*(?:"([^"]*)"|'([^']*)')/.exec(decl.slice(m.index + 8));
        const name = v ? (v[1] !== undefined ? v[1] : v[2]).toLowerCase() : '';
        if (!/^(utf-?8|us-ascii|ascii|latin1|iso-8859-.*|windows-125.*)$/.test(name)) return SVG_ENCODING;
      }
    }
    if (find('<!entity', 0) >= 0) return SVG_ENTITIES;
    for (let d = find('<!doctype', 0); d >= 0; d = find('<!doctype', d + 1)) {
      let k = d + 9;
      for (;; k++) {
        if (k >= b.length) return SVG_ENTITIES;
        const c = b[k];
        if (c === 0x5b) return SVG_ENTITIES; // [
        if (c === 0x3e) break; // >
        if (c === 0x22 || c === 0x27) {
          k = b.indexOf(c, k + 1);
          if (k < 0) return SVG_ENTITIES;
        }
      }
    }
    return '';
  }

  // Whether bytes are SVG by the media library's rule: after byte-order marks and white space
  // the first 4096 bytes begin with "<" and hold "<svg".
  function isSvgBytes(data) {
    const b = data instanceof Uint8Array ? data : new Uint8Array(data || 0);
    let head = new TextDecoder('utf-8').decode(b.subarray(0, 4096));
    head = head.replace(/^\uFEFF+/, '').replace(/^\s+/, '');
    return head.startsWith('<') && head.includes('<svg');
  }

  // The refusal for a picture's bytes of a type: SVG ones are looked at, anything else is "".
  function pictureRefusal(bytes, type) {
    if (!bytes) return '';
    return /svg/i.test(String(type || '')) || isSvgBytes(bytes) ? svgRefusal(bytes) : '';
  }

  const EXT_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif',
    webp: 'image/webp', svg: 'image/svg+xml', ttf: 'font/ttf', otf: 'font/otf', woff: 'font/woff',
    woff2: 'font/woff2' };

  // The content type of a template file by its extension.
  function typeByExt(path) {
    const m = /\.([a-z0-9]+)$/i.exec(String(path));
    const ext = m ? m[1].toLowerCase() : '';
    return Object.prototype.hasOwnProperty.call(EXT_TYPES, ext) ? EXT_TYPES[ext] : 'application/octet-stream';
  }

  function utf8(s) {
    if (typeof TextEncoder === 'function') return new TextEncoder().encode(s);
    return Uint8Array.from(Buffer.from(s, 'utf8'));
  }

  function base64Bytes(b64) {
    const clean = b64.replace(/[\s]/g, '');
    if (typeof atob === 'function') {
      const bin = atob(clean);
      const out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
      return out;
    }
    return Uint8Array.from(Buffer.from(clean, 'base64'));
  }

  // A data URL's {type, bytes}; null when it is not one or cannot be decoded.
  function dataUrlBytes(url) {
    const m = /^data:([^,]*),([\s\S]*)$/i.exec(String(url));
    if (!m) return null;
    const params = m[1].split(';');
    const type = (params[0] || 'text/plain').trim().toLowerCase();
    const isB64 = params.slice(1).some((p) => p.trim().toLowerCase() === 'base64');
    try {
      if (isB64) return { type, bytes: base64Bytes(decodeURIComponent(m[2])) };
    } catch (e) {
      return null;
    }
    // Percent-decoded text: escapes are bytes, everything else is UTF-8.
    const parts = [];
    const s = m[2];
    let text = '';
    const flush = () => { if (text) { parts.push(...utf8(text)); text = ''; } };
    for (let i = 0; i < s.length; i++) {
      if (s[i] === '%' && /^[0-9a-fA-F]{2}$/.test(s.slice(i + 1, i + 3))) {
        flush();
        parts.push(parseInt(s.slice(i + 1, i + 3), 16));
        i += 2;
      } else text += s[i];
    }
    flush();
    return { type, bytes: Uint8Array.from(parts) };
  }

  // ---- vectorising simple SVGs ---------------------------------------------------------------

  function readSvgColor(text) {
    const t = String(text).trim();
    let m;
    if ((m = /^#([0-9a-f]{3,4})$/i.exec(t))) {
      const c = m[1].split('').map((x) => parseInt(x + x, 16));
      return { hex: '#' + c.slice(0, 3).map(hex2).join(''), a: c.length === 4 ? c[3] / 255 : 1 };
    }
    if ((m = /^#([0-9a-f]{6}|[0-9a-f]{8})$/i.exec(t))) {
      const c = m[1].match(/../g).map((x) => parseInt(x, 16));
      return { hex: '#' + c.slice(0, 3).map(hex2).join(''), a: c.length === 4 ? c[3] / 255 : 1 };
    }
    if (/^rgba?\(/i.test(t)) {
      const m2 = /^rgba?\(\s*([^)]*)\)$/i.exec(t);
      if (!m2) return null;
      const parts = m2[1].split(/\s*[,/]\s*|\s+/).filter(Boolean);
      if (parts.length < 3 || parts.length > 4) return null;
      const ch = parts.slice(0, 3).map((p) => (p.endsWith('%') ? (parseFloat(p) * 255) / 100 : Number(p)));
      if (ch.some((n) => !Number.isFinite(n))) return null;
      let a = 1;
      if (parts[3] !== undefined) a = parts[3].endsWith('%') ? parseFloat(parts[3]) / 100 : Number(parts[3]);
      if (!Number.isFinite(a)) return null;
      return { hex: '#' + ch.map(hex2).join(''), a: Math.max(0, Math.min(1, a)) };
    }
    return null;
  }

  function styleDecls(el) {
    const out = {};
    for (const part of String(el.getAttribute('style') || '').split(';')) {
      const i = part.indexOf(':');
      if (i > 0) out[part.slice(0, i).trim().toLowerCase()] = part.slice(i + 1).trim();
    }
    return out;
  }

  const num = (el, name) => {
    const v = parseFloat(el.getAttribute(name));
    return Number.isFinite(v) ? v : 0;
  };

  function shapePath(el) {
    const n = (v) => String(Math.round(v * 1e6) / 1e6);
    switch (el.localName) {
      case 'path': return el.getAttribute('d') || '';
      case 'rect': {
        const x = num(el, 'x'), y = num(el, 'y'), w = num(el, 'width'), h = num(el, 'height');
        if (!(w > 0 && h > 0)) return '';
        return 'M' + n(x) + ' ' + n(y) + 'H' + n(x + w) + 'V' + n(y + h) + 'H' + n(x) + 'Z';
      }
      case 'circle':
      case 'ellipse': {
        const cx = num(el, 'cx'), cy = num(el, 'cy');
        const rx = el.localName === 'circle' ? num(el, 'r') : num(el, 'rx');
        const ry = el.localName === 'circle' ? num(el, 'r') : num(el, 'ry');
        if (!(rx > 0 && ry > 0)) return '';
        return 'M' + n(cx - rx) + ' ' + n(cy) + 'A' + n(rx) + ' ' + n(ry) + ' 0 1 0 ' + n(cx + rx) + ' ' + n(cy) +
          'A' + n(rx) + ' ' + n(ry) + ' 0 1 0 ' + n(cx - rx) + ' ' + n(cy) + 'Z';
      }
      case 'polygon': {
        const v = String(el.getAttribute('points') || '').trim().split(/[\s,]+/).filter(Boolean).map(Number);
        if (v.some((x) => !Number.isFinite(x))) return null;
        const pts = [];
        for (let i = 0; i + 1 < v.length; i += 2) pts.push(n(v[i]) + ' ' + n(v[i + 1]));
        if (pts.length < 2) return '';
        return 'M' + pts[0] + pts.slice(1).map((p) => 'L' + p).join('') + 'Z';
      }
      default: return null;
    }
  }

  const SKIPPED_SVG = ['title', 'desc', 'metadata'];
  const REFUSED_SVG_ATTRS = ['transform', 'clip-path', 'mask', 'filter'];

  /* A simple SVG (filled shapes, groups, no transforms or strokes) as {viewBox: [x, y, w, h],
   * paths: [{d, fill, a}]}; null for anything else. */
  function vectorize(text) {
    if (typeof DOMParser !== 'function') return null;
    let doc;
    try { doc = new DOMParser().parseFromString(String(text), 'image/svg+xml'); } catch (e) { return null; }
    const svg = doc && doc.documentElement;
    if (!svg || svg.localName !== 'svg' || svg.namespaceURI !== 'http://www.w3.org/2000/svg') return null;
    if (doc.getElementsByTagNameNS('*', 'parsererror').length) return null;
    let vb = String(svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).filter(Boolean).map(Number);
    if (!(vb.length === 4 && vb.every(Number.isFinite) && vb[2] > 0 && vb[3] > 0)) {
      const w = Number(String(svg.getAttribute('width') || '').replace(/px$/, ''));
      const h = Number(String(svg.getAttribute('height') || '').replace(/px$/, ''));
      if (!(w > 0 && h > 0)) return null;
      vb = [0, 0, w, h];
    }
    const paths = [];
    const refused = (el) => {
      const st = styleDecls(el);
      if (REFUSED_SVG_ATTRS.some((a) => el.hasAttribute(a) || st[a] !== undefined)) return true;
      const stroke = st.stroke !== undefined ? st.stroke : el.getAttribute('stroke');
      return stroke !== null && stroke !== undefined && stroke.trim() !== 'none';
    };
    const fillOf = (el, inherited) => {
      const st = styleDecls(el);
      if (st.fill !== undefined) return st.fill;
      if (el.hasAttribute('fill')) return el.getAttribute('fill');
      return inherited;
    };
    const walk = (parent, inherited) => {
      for (const el of Array.from(parent.children)) {
        if (SKIPPED_SVG.includes(el.localName)) continue;
        if (refused(el)) return false;
        const fill = String(fillOf(el, inherited)).trim();
        if (/url\(/i.test(fill)) return false;
        if (el.localName === 'g') {
          if (!walk(el, fill)) return false;
          continue;
        }
        if (fill === 'none') continue;
        const color = readSvgColor(fill);
        if (!color) return false;
        const d = shapePath(el);
        if (d === null) return false;
        if (!d) continue;
        let own = parseFloat(el.getAttribute('fill-opacity'));
        if (!Number.isFinite(own)) own = parseFloat(el.getAttribute('opacity'));
        if (!Number.isFinite(own)) own = 1;
        paths.push({ d, fill: color.hex, a: color.a * own });
      }
      return true;
    };
    if (refused(svg)) return null;
    if (!walk(svg, fillOf(svg, '#000000'))) return null;
    return paths.length ? { viewBox: vb, paths } : null;
  }

  // ---- fonts ---------------------------------------------------------------------------------
  /* Which faces exist for a render, how each is named by a key, and which one draws a piece of
   * text. The frame and the PDF must draw every word with the same face, or words would not fit
   * where the frame put them, so the frame's @font-face rules are derived from the same list of
   * fonts that `pickFont` chooses from.
   *
   * A font: {family, weight, style, key, bytes, url, cover (Set of code points or null), builtin
   * (a fonts.json face), base (a face of the built-in family)}. Keys: "IS-400"… for the built-in
   * family, "bf:" + family without spaces + "-" + weight (+ "i") for fonts.json faces, "tf:" + path
   * for a template's own files. */

  const BUILTIN_FAMILY = 'Invoice Sans';
  const builtinFaceCache = new WeakMap(); // bundle -> built-in faces
  const catalogCache = new WeakMap(); // bundle -> Map(family -> promise of faces)
  const coverCache = new WeakMap(); // font file bytes -> Set of code points, or null
  const objectUrls = new WeakMap(); // font file bytes -> object URL

  function builtinKey(weight, italic) {
    return 'IS-' + (weight >= 600 ? 700 : 400) + (italic ? 'i' : '');
  }

  function catalogKey(family, weight, italic) {
    return 'bf:' + String(family).replace(/\s+/g, '') + '-' + weight + (italic ? 'i' : '');
  }

  function fontkitOf(bundle) {
    if (bundle && bundle.fontkit) return bundle.fontkit;
    return root.fontkit && typeof root.fontkit.create === 'function' ? root.fontkit : null;
  }

  function fontBytes(v) {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (v && ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return null;
  }

  // An object URL for a font file, made once per file and kept for the page's life.
  function fontUrl(bytes) {
    if (objectUrls.has(bytes)) return objectUrls.get(bytes);
    const url = typeof URL !== 'undefined' && URL.createObjectURL && typeof Blob === 'function'
      ? URL.createObjectURL(new Blob([bytes], { type: 'font/ttf' })) : '';
    objectUrls.set(bytes, url);
    return url;
  }

  // The code points a font file maps, read once per file; null when it cannot be read.
  function coverOf(fontkit, bytes) {
    if (!bytes) return null;
    if (coverCache.has(bytes)) return coverCache.get(bytes);
    let cover = null;
    if (fontkit) {
      try {
        const set = fontkit.create(bytes).characterSet;
        cover = Array.isArray(set) && set.length ? new Set(set) : null;
      } catch (e) {
        cover = null;
      }
    }
    coverCache.set(bytes, cover);
    return cover;
  }

  // The built-in family's four faces for a font bundle, object URLs made once per bundle.
  function builtinFaces(bundle) {
    if (!bundle) return [];
    if (builtinFaceCache.has(bundle)) return builtinFaceCache.get(bundle);
    const styles = [['regular', 400, 'normal'], ['bold', 700, 'normal'], ['italic', 400, 'italic'], ['boldItalic', 700, 'italic']];
    const faces = [];
    for (const [name, weight, style] of styles) {
      const bytes = fontBytes(bundle[name]);
      if (!bytes) continue;
      faces.push({ family: BUILTIN_FAMILY, weight, style, key: builtinKey(weight, style === 'italic'), bytes,
        url: fontUrl(bytes), cover: null, builtin: false, base: true });
    }
    builtinFaceCache.set(bundle, faces);
    return faces;
  }

  /* A unicode-range value for a list of code points: sorted runs of consecutive values, each
   * "U+" and the first value in capital hex, "-" and the last when the run is longer than one. */
  function unicodeRange(codePoints) {
    const cps = Array.from(new Set(Array.from(codePoints || []).filter((c) => Number.isInteger(c) && c >= 0))).sort((a, b) => a - b);
    const runs = [];
    for (let i = 0; i < cps.length;) {
      let j = i;
      while (j + 1 < cps.length && cps[j + 1] === cps[j] + 1) j++;
      const hex = (c) => c.toString(16).toUpperCase();
      runs.push('U+' + hex(cps[i]) + (j > i ? '-' + hex(cps[j]) : ''));
      i = j + 1;
    }
    return runs.join(',');
  }

  // One @font-face rule; the family defaults to the font's own, a range is added when given.
  function faceRule(font, family, range) {
    return '@font-face{font-family:"' + String(family || font.family).replace(/"/g, '') + '";src:url("' + font.url +
      '");font-weight:' + font.weight + ';font-style:' + font.style + (range ? ';unicode-range:' + range : '') + '}';
  }

  function readWeight(w) {
    const t = String(w == null ? '' : w).trim().toLowerCase();
    if (t === 'bold') return 700;
    if (t === 'normal' || t === '') return 400;
    const n = Number(t);
    return Number.isFinite(n) ? n : 400;
  }

  // The face of a list closest to a weight and style: style first, then weight; first listed wins ties.
  function bestFace(fonts, weight, italic) {
    let best = null, bestScore = null;
    for (const f of fonts) {
      const score = [(f.style === 'italic') === italic ? 0 : 1, Math.abs(f.weight - weight)];
      if (!best || score[0] < bestScore[0] || (score[0] === bestScore[0] && score[1] < bestScore[1])) { best = f; bestScore = score; }
    }
    return best;
  }

  function unquote(s) {
    const t = String(s).trim();
    const m = /^(["'])([\s\S]*)\1$/.exec(t);
    return (m ? m[2] : t).trim();
  }

  // The face to draw a computed family list, weight and style with.
  function pickFont(familyList, weight, style, fonts) {
    const list = Array.isArray(fonts) ? fonts : [];
    const w = readWeight(weight);
    const italic = /italic|oblique/i.test(String(style || ''));
    const names = String(familyList || '').split(',').map((s) => unquote(s).toLowerCase()).filter(Boolean);
    for (const name of names) {
      const own = list.filter((f) => String(f.family).toLowerCase() === name);
      if (own.length) return bestFace(own, w, italic);
    }
    const base = list.filter((f) => f.base);
    if (base.length) return bestFace(base, w, italic);
    if (list.length) return list[0];
    return { family: BUILTIN_FAMILY, weight: 400, style: 'normal', key: 'IS-400', cover: null, builtin: false, base: true };
  }

  // ---- which families a template uses

  function escapeRe(s) {
    return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  // Whether a family name occurs in a text as a whole name (not inside a longer name), any case.
  function namesFamily(text, family) {
    const name = String(family || '').trim();
    if (!name) return false;
    return new RegExp('(^|[^A-Za-z0-9_-])' + escapeRe(name) + '(?![A-Za-z0-9_-])', 'i').test(String(text || ''));
  }

  // The fonts.json families a text names, in the catalogue's order.
  function usedFamilies(bundle, text) {
    const families = bundle && Array.isArray(bundle.families) ? bundle.families : [];
    return families.filter((f) => f && typeof f.family === 'string' && namesFamily(text, f.family)).map((f) => f.family);
  }

  // The faces of one fonts.json family, fetched and read once per bundle; none when they cannot be had.
  function catalogFonts(bundle, family) {
    if (!bundle || typeof bundle.load !== 'function') return Promise.resolve([]);
    let byName = catalogCache.get(bundle);
    if (!byName) { byName = new Map(); catalogCache.set(bundle, byName); }
    if (byName.has(family)) return byName.get(family);
    const kit = fontkitOf(bundle);
    const loading = Promise.resolve().then(() => bundle.load(family)).then((faces) => {
      const out = [];
      for (const face of Array.isArray(faces) ? faces : []) {
        const bytes = fontBytes(face && face.bytes);
        if (!bytes) continue;
        const weight = readWeight(face.weight);
        const style = face.style === 'italic' ? 'italic' : 'normal';
        out.push({ family, weight, style, key: catalogKey(family, weight, style === 'italic'), bytes, url: fontUrl(bytes),
          cover: coverOf(kit, bytes), builtin: true, base: false });
      }
      return out;
    }, () => []);
    byName.set(family, loading);
    return loading;
  }

  // ---- a template's own fonts

  // Every @font-face block of a style text: {start, end, body}.
  function fontFaceBlocks(css) {
    const text = String(css || '');
    const out = [];
    const re = /@font-face\s*\{/gi;
    let m;
    while ((m = re.exec(text))) {
      const open = m.index + m[0].length;
      const close = text.indexOf('}', open);
      const end = close < 0 ? text.length : close + 1;
      out.push({ start: m.index, end, body: text.slice(open, close < 0 ? text.length : close) });
      re.lastIndex = end;
    }
    return out;
  }

  // The value of one declaration in a block body, or ''.
  function declaration(body, prop) {
    const m = new RegExp('(?:^|[;{\\s])' + prop + '\\s*:\\s*([^;]*)', 'i').exec(String(body));
    return m ? m[1].trim() : '';
  }

  function firstUrl(src) {
    const m = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)/i.exec(String(src || ''));
    if (!m) return '';
    return (m[1] != null ? m[1] : m[2] != null ? m[2] : m[3] || '').trim();
  }

  /* A template's fonts from its @font-face rules: {fonts, families (every family a block declares),
   * refused (families left with no usable face), styles (the style text without the refused
   * blocks, so the frame does not lay those words out in a face the PDF cannot have)}. */
  function templateFonts(tpl, styles, fontkit, warn, normPath) {
    const css = String(styles || '');
    const fonts = [], families = [], refused = [];
    const drop = [];
    const say = typeof warn === 'function' ? warn : () => {};
    for (const block of fontFaceBlocks(css)) {
      const family = unquote(declaration(block.body, 'font-family'));
      const written = firstUrl(declaration(block.body, 'src'));
      if (!family || !written) continue;
      if (!families.some((f) => f.toLowerCase() === family.toLowerCase())) families.push(family);
      const path = normPath(written.replace(/[?#].*$/, '')) || '';
      const bytes = path ? fontBytes(fileOf(tpl, path)) : null;
      if (!bytes) {
        say('The font file "' + written + '" is not in the template.');
        drop.push(block);
        continue;
      }
      const ext = (/\.([^./]*)$/.exec(path) || ['', ''])[1].toLowerCase();
      if (ext.indexOf('woff') >= 0) {
        say('"' + path + '" is a WOFF font. Use the .ttf or .otf file so it can go into the PDF.');
        drop.push(block);
        continue;
      }
      const wWord = declaration(block.body, 'font-weight').split(/\s+/)[0].toLowerCase();
      const weight = wWord === 'bold' ? 700 : (wWord === 'normal' || wWord === '') ? 400 : (/^\d+(\.\d+)?$/.test(wWord) ? Number(wWord) : 400);
      const italic = /italic|oblique/i.test(declaration(block.body, 'font-style'));
      fonts.push({ family, weight, style: italic ? 'italic' : 'normal', key: 'tf:' + path, bytes, url: binaryUrl(tpl, path) || '',
        cover: coverOf(fontkit, bytes), builtin: false, base: false });
    }
    for (const fam of families) {
      if (!fonts.some((f) => f.family.toLowerCase() === fam.toLowerCase())) refused.push(fam);
    }
    // A kept face draws only the characters its file has (unless the rule says otherwise), so the
    // built-in faces declared under its family before it draw the rest in the frame, as in the PDF.
    const edits = drop.map((block) => ({ block, text: '' }));
    for (const block of fontFaceBlocks(css)) {
      if (drop.some((d) => d.start === block.start) || /unicode-range\s*:/i.test(block.body) || !css.slice(block.start, block.end).endsWith('}')) continue;
      const family = unquote(declaration(block.body, 'font-family'));
      const written = firstUrl(declaration(block.body, 'src'));
      const path = normPath(written.replace(/[?#].*$/, '')) || '';
      const font = fonts.find((f) => f.key === 'tf:' + path && f.family === family);
      if (!font || !font.cover) continue;
      const body = block.body.replace(/[\s;]*$/, '');
      edits.push({ block, text: css.slice(block.start, block.end - 1 - (block.body.length - body.length)) + ';unicode-range:' + unicodeRange(font.cover) + '}' });
    }
    edits.sort((a, b) => a.block.start - b.block.start);
    let kept = css;
    for (let i = edits.length - 1; i >= 0; i--) kept = kept.slice(0, edits[i].block.start) + edits[i].text + kept.slice(edits[i].block.end);
    return { fonts, families, refused, styles: kept };
  }

  // ---- families nobody supplies

  const GENERIC_FAMILIES = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'emoji', 'math',
    'fangsong', 'inherit', 'initial', 'unset', 'revert', 'revert-layer']);

  /* Family names that a style text (its @font-face blocks left out) or the markup asks for and
   * that nobody supplies, in first-seen order. `supplied` holds names in small letters. */
  function unbundledFamilies(styles, entry, supplied) {
    let css = String(styles || '');
    const blocks = fontFaceBlocks(css);
    for (let i = blocks.length - 1; i >= 0; i--) css = css.slice(0, blocks[i].start) + css.slice(blocks[i].end);
    const text = css + '\n' + markupCss(entry);
    const out = [];
    const seen = new Set();
    const re = /(?:^|[^-\w])font(?:-family)?\s*:([^;}]*)/gi;
    let m;
    while ((m = re.exec(text))) {
      const value = m[1].replace(/var\(\s*[^,)]*,?/gi, '').replace(/\)/g, '').replace(/!\s*important\s*$/i, '');
      for (const part of value.split(',')) {
        let name = part.trim().replace(/^[\s\S]*?\d(?:\.\d+)?(?:px|pt|em|rem|%)(?:\s*\/\s*\S+)?\s+/i, '');
        name = unquote(name);
        const low = name.toLowerCase();
        if (!name || /^\d/.test(name) || GENERIC_FAMILIES.has(low) || low.startsWith('ui-')) continue;
        if (supplied.has(low) || seen.has(low)) continue;
        seen.add(low);
        out.push(name);
      }
    }
    return out;
  }

  // The CSS inside markup: style attributes and style elements, entities decoded.
  function markupCss(html) {
    const text = String(html || '');
    const parts = [];
    const attr = /\sstyle\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;
    let m;
    while ((m = attr.exec(text))) parts.push(m[1] != null ? m[1] : m[2]);
    const el = /<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi;
    while ((m = el.exec(text))) parts.push(m[1]);
    return parts.join(';\n').replace(/&quot;/gi, '"').replace(/&#0*39;|&apos;/gi, "'").replace(/&amp;/gi, '&');
  }

  function unbundledWarning(names) {
    if (names.length === 1) {
      return 'Font not in the template: ' + names[0] + '. It is drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.';
    }
    return 'Fonts not in the template: ' + names.join(', ') + '. They are drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.';
  }

  /* The frame rules for a fonts.json family: the built-in faces under the family's name first,
   * then the family's own faces limited to the characters they have, so the built-in family draws
   * the rest, as the PDF does. */
  function catalogRules(base, own, family) {
    const rules = base.map((f) => faceRule(f, family));
    for (const f of own) rules.push(faceRule(f, family, f.cover ? unicodeRange(f.cover) : ''));
    return rules;
  }

  /* The fonts of one render: {fonts (pickFont's list: built-in faces, fonts.json faces, template
   * fonts, then built-in faces under every name that is drawn with them), faces (the frame's
   * @font-face rules), files (font key -> bytes for everything but the built-in four), styles
   * (the style text for the frame)}. */
  async function planFonts(o) {
    const bundle = o.bundle || null;
    const warn = typeof o.warn === 'function' ? o.warn : () => {};
    const kit = fontkitOf(bundle);
    const base = builtinFaces(bundle);
    const norm = (p) => templatesModule().normPath(p);
    const own = templateFonts(o.template, o.styles, kit, warn, norm);

    const named = [o.styles, o.entry, o.settings].map((t) => String(t || '')).join('\n');
    const catalog = [];
    const faces = base.map((f) => faceRule(f));
    const familyRules = [];
    for (const family of usedFamilies(bundle, named)) {
      const list = await catalogFonts(bundle, family);
      if (!list.length) continue;
      catalog.push(...list);
      familyRules.push(...catalogRules(base, list, family));
    }

    const supplied = new Set([BUILTIN_FAMILY.toLowerCase()]);
    for (const f of own.families) supplied.add(f.toLowerCase());
    for (const f of bundle && Array.isArray(bundle.families) ? bundle.families : []) {
      if (f && typeof f.family === 'string') supplied.add(f.family.toLowerCase());
    }
    const missing = unbundledFamilies(o.styles, o.entry, supplied);
    if (missing.length) warn(unbundledWarning(missing));

    // Names drawn with the built-in family: unsupplied ones, and template families whose files were refused.
    const aliases = missing.concat(own.refused.filter((f) => !missing.some((m) => m.toLowerCase() === f.toLowerCase())));
    const aliasFonts = [];
    for (const name of aliases) {
      for (const f of base) {
        faces.push(faceRule(f, name));
        aliasFonts.push(Object.assign({}, f, { family: name }));
      }
    }
    faces.push(...familyRules);
    /* The template's own faces: under each one's family, weight and style, the built-in face the
     * PDF draws its missing characters with, before the template's rule (which comes later in the
     * frame and keeps to the characters its file has). With the same weight and style the frame
     * joins the two into one face, as the PDF does; a style the template lacks gets none. */
    const fallbacks = new Set();
    for (const f of own.fonts) {
      const id = f.family.toLowerCase() + '|' + f.weight + '|' + f.style;
      const b = bestFace(base, f.weight, f.style === 'italic');
      if (!b || fallbacks.has(id)) continue;
      fallbacks.add(id);
      faces.push(faceRule(Object.assign({}, b, { weight: f.weight, style: f.style }), f.family));
    }

    const files = {};
    for (const f of catalog.concat(own.fonts)) files[f.key] = f.bytes;
    return { fonts: base.concat(catalog, own.fonts, aliasFonts), faces, files, styles: own.styles };
  }

  // ---- the preview's family names

  const previewNames = new WeakMap(); // font file bytes -> "tplfont-N"
  const previewFaces = new Set(); // name|weight|style registered with the document
  let previewCounter = 0;

  /* The family the SVG preview names for a font: "Invoice Sans" (declared by the application's
   * style sheet) for the built-in faces, else "tplfont-" + a counter, registered once per file,
   * weight and style with the application's document. */
  function previewFamily(font) {
    if (!font || font.base || /^IS-/.test(String(font.key || ''))) return BUILTIN_FAMILY;
    const bytes = fontBytes(font.bytes);
    if (!bytes) return String(font.family || BUILTIN_FAMILY);
    let name = previewNames.get(bytes);
    if (!name) {
      name = 'tplfont-' + (++previewCounter);
      previewNames.set(bytes, name);
    }
    const id = name + '|' + font.weight + '|' + font.style;
    if (!previewFaces.has(id) && typeof FontFace === 'function' && typeof document !== 'undefined' && document.fonts) {
      previewFaces.add(id);
      try {
        const face = new FontFace(name, bytes, { weight: String(font.weight), style: font.style === 'italic' ? 'italic' : 'normal' });
        document.fonts.add(face);
        face.load().catch(() => {});
      } catch (e) {
        previewFaces.delete(id);
      }
    }
    return name;
  }

  // How fonts reach a render: the plan of a template's fonts, picking a face, the preview family.
  /* The font plan of a template object, kept while its style text, entry page, settings and
   * font bundle stay the same (their joined text is the key, made once per render); its
   * warnings are given again on each use. Released with the template's object URLs. */
  const planCache = new WeakMap(); // template -> {key, bundle, plan, warnings}
  async function keptPlan(o) {
    const warn = typeof o.warn === 'function' ? o.warn : () => {};
    const tpl = o.template && typeof o.template === 'object' ? o.template : null;
    const key = [o.styles, o.entry, o.settings].map((t) => String(t || '')).join('\u0000');
    const kept = tpl ? planCache.get(tpl) : null;
    if (kept && kept.key === key && kept.bundle === (o.bundle || null)) {
      for (const w of kept.warnings) warn(w);
      return kept.plan;
    }
    const warnings = [];
    const plan = await planFonts(Object.assign({}, o, { warn: (w) => { warnings.push(w); warn(w); } }));
    if (tpl) planCache.set(tpl, { key, bundle: o.bundle || null, plan, warnings });
    return plan;
  }

  const fontHooks = { plan: keptPlan, pickFont, previewFamily };

  // ---- template files, media -----------------------------------------------------------------

  const templateUrls = new WeakMap(); // template -> Map(path -> object URL)
  const blobFiles = new Map(); // object URL -> {bytes, type}
  const media = new Map(); // registered media URL -> {bytes, type}

  function fileOf(tpl, path) {
    const files = tpl && tpl.files;
    if (!files) return undefined;
    if (files instanceof Map) return files.get(path);
    return Object.prototype.hasOwnProperty.call(files, path) ? files[path] : undefined;
  }

  function isBytes(v) {
    return v instanceof Uint8Array || v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  // The object URL of a binary file of the template, made once per template object.
  function binaryUrl(tpl, path) {
    const file = fileOf(tpl, path);
    if (!isBytes(file)) return null;
    let urls = templateUrls.get(tpl);
    if (!urls) { urls = new Map(); templateUrls.set(tpl, urls); }
    if (urls.has(path)) return urls.get(path);
    const type = typeByExt(path);
    const bytes = file instanceof ArrayBuffer ? new Uint8Array(file) : new Uint8Array(file.buffer, file.byteOffset, file.byteLength);
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.set(path, url);
    blobFiles.set(url, { bytes, type });
    return url;
  }

  // Lets templates use a library picture under a page-made URL.
  function addMedia(url, bytes, type) {
    media.set(String(url), { bytes: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), type: String(type || '') });
  }

  // Forgets a library picture.
  function dropMedia(url) {
    media.delete(String(url));
  }

  // Revokes the object URLs made for a template's files.
  function release(tpl) {
    if (tpl && typeof tpl === 'object') planCache.delete(tpl);
    const urls = templateUrls.get(tpl);
    if (!urls) return;
    for (const url of urls.values()) {
      URL.revokeObjectURL(url);
      blobFiles.delete(url);
      for (const key of Array.from(prepared.keys())) if (key.startsWith(url + '|')) prepared.delete(key);
    }
    templateUrls.delete(tpl);
  }

  // ---- browser plumbing ----------------------------------------------------------------------

  // How long a frame load, the frame's fonts and pictures, and one picture decode may take before
  // the render goes on without them (a load that never comes resets the frame).
  // A whole render gets `render` ms; past that the queue drops it and goes on with the next one.
  const TIMEOUTS = { load: 15000, settle: 8000, decode: 8000, render: 30000 };

  // Settles with the promise's value, or with `fallback` once `ms` pass; never rejects.
  function settleWithin(promise, ms, fallback) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(fallback), ms);
      Promise.resolve(promise).then((v) => { clearTimeout(timer); resolve(v); }, () => { clearTimeout(timer); resolve(fallback); });
    });
  }

  const FRAME_STYLE = 'position:fixed;left:-20000px;top:0;width:1200px;height:2400px;border:0;opacity:0;pointer-events:none';
  let frame = null;

  function layoutFrame() {
    if (!frame || !frame.isConnected) {
      frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-same-origin');
      frame.setAttribute('aria-hidden', 'true');
      frame.setAttribute('tabindex', '-1');
      frame.setAttribute('title', 'layout');
      frame.style.cssText = FRAME_STYLE;
      (document.body || document.documentElement).appendChild(frame);
    }
    frame.setAttribute('sandbox', 'allow-same-origin'); // the frame never gets scripts
    frame.style.cssText = FRAME_STYLE;
    return frame;
  }

  // The document the frame holds (its text and width): while the next render's fonts and style
  // are the same, the frame is kept and only its content replaced.
  let frameKey = null;

  // A frame that did not answer is thrown away, so the next render starts from a fresh one.
  function resetFrame() {
    if (frame) frame.remove();
    frame = null;
    frameKey = null;
  }

  // The kept frame's document, emptied for new content; null when it cannot be kept.
  function reuseFrame(key) {
    if (!frame || !frame.isConnected || frameKey !== key) return null;
    const doc = frame.contentDocument;
    const zones = doc ? ['__h', '__c', '__f'].map((id) => doc.getElementById(id)) : [];
    if (!doc || !doc.body || zones.some((z) => !z || z.parentNode !== doc.body)) return null;
    for (const z of zones) z.replaceChildren();
    for (const node of Array.from(doc.body.childNodes)) if (!zones.includes(node)) node.remove();
    return doc;
  }

  // Loads a document into the layout frame; resolves with its document, or null on time-out.
  function loadFrame(html, width) {
    const key = width + '|' + html;
    const kept = reuseFrame(key);
    if (kept) return Promise.resolve(kept);
    frameKey = null;
    const f = layoutFrame();
    f.style.width = width + 'px';
    return new Promise((resolve) => {
      let done = false;
      const finish = (doc) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        f.removeEventListener('load', onLoad);
        resolve(doc);
      };
      const onLoad = () => {
        const doc = f.contentDocument;
        if (doc && doc.getElementById('__c')) { frameKey = key; finish(doc); }
      };
      const timer = setTimeout(() => finish(null), TIMEOUTS.load);
      f.addEventListener('load', onLoad);
      f.srcdoc = html;
    });
  }

  const prepared = new Map(); // prepared pictures, for the page's life
  const cuts = new Map(); // cover and clip cuts, at most 80
  const CUT_LIMIT = 80;

  function putCut(key, value) {
    if (!cuts.has(key) && cuts.size + 1 > CUT_LIMIT) cuts.clear();
    cuts.set(key, value);
  }

  function decodeImage(url) {
    const img = new Image();
    img.decoding = 'async';
    img.src = url;
    return settleWithin(img.decode().then(() => img), TIMEOUTS.decode, null);
  }

  function bytesToBase64(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin);
  }

  function canvasBytes(canvas, kind) {
    const url = kind === 'jpg' ? canvas.toDataURL('image/jpeg', 0.92) : canvas.toDataURL('image/png');
    const bytes = dataUrlBytes(url);
    return bytes && bytes.bytes.length ? { bytes: bytes.bytes, href: url } : null;
  }

  function newCanvas(w, h) {
    const c = document.createElement('canvas');
    c.width = Math.max(1, Math.round(w));
    c.height = Math.max(1, Math.round(h));
    return c;
  }

  const isPng = (b) => b.length > 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
  const isJpeg = (b) => b.length > 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;

  // Bytes and type of a picture source the engine knows; null for anything else.
  function sourceBytes(src) {
    if (/^data:/i.test(src)) return dataUrlBytes(src);
    if (media.has(src)) return media.get(src);
    if (blobFiles.has(src)) return blobFiles.get(src);
    return null;
  }
  // Why the picture at a source may not be drawn, or ""; each source is looked at once (a data
  // URL is its own content, object URLs are never reused for other bytes).
  const refusals = new Map();
  function sourceRefusal(src) {
    if (refusals.has(src)) return refusals.get(src);
    const got = sourceBytes(src);
    const why = got ? pictureRefusal(got.bytes, got.type) : '';
    if (refusals.size >= 500) refusals.clear();
    refusals.set(src, why);
    return why;
  }


  /* A picture ready for the PDF: {vector} for simple SVGs, else {kind, bytes, key, href, nw, nh}.
   * Cached per source and rounded box size; null when it cannot be prepared. */
  async function preparePicture(src, bw, bh, images) {
    const cacheKey = src + '|' + Math.round(bw) + 'x' + Math.round(bh);
    const hit = prepared.get(cacheKey);
    if (hit) {
      if (hit.key && !images[hit.key]) images[hit.key] = { bytes: hit.bytes, kind: hit.kind };
      return hit;
    }
    const got = sourceBytes(src);
    if (!got || !got.bytes || !got.bytes.length) return null;
    const type = String(got.type || '').toLowerCase();
    let pic = null;
    if (type.includes('svg')) {
      let text = '';
      try { text = new TextDecoder().decode(got.bytes); } catch (e) { text = ''; }
      const v = vectorize(text);
      if (v) pic = { vector: v, src, nw: v.viewBox[2], nh: v.viewBox[3] };
    } else if ((type === 'image/png' && isPng(got.bytes)) || (/jpe?g/.test(type) && isJpeg(got.bytes))) {
      // Passed through only when the bytes really are that format; anything else is decoded
      // and re-encoded (or reported), never handed to the PDF as a picture it cannot read.
      const kind = type === 'image/png' ? 'png' : 'jpg';
      const img = await decodeImage(src);
      pic = { kind, bytes: got.bytes, key: 'img:' + src, href: src, nw: img ? img.naturalWidth : 0, nh: img ? img.naturalHeight : 0 };
    }
    if (!pic) {
      const img = await decodeImage(src);
      if (!img) return null;
      const nw = img.naturalWidth, nh = img.naturalHeight;
      let cw, ch;
      if (nw > 0 && nh > 0) {
        const k = 3 * Math.max(bw / nw, bh / nh);
        cw = nw * k; ch = nh * k;
      } else { cw = 3 * bw; ch = 3 * bh; }
      const canvas = newCanvas(cw, ch);
      const g = canvas.getContext('2d');
      if (!g) return null;
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      const enc = canvasBytes(canvas, 'png');
      if (!enc) return null;
      pic = { kind: 'png', bytes: enc.bytes, key: 'img:' + cacheKey, href: enc.href, nw, nh, raster: true };
    }
    prepared.set(cacheKey, pic);
    if (pic.key) images[pic.key] = { bytes: pic.bytes, kind: pic.kind };
    return pic;
  }

  async function coverCut(src, pic, box, pos, images) {
    const fx = pos[0].f, fy = pos[1].f;
    const key = src + '|' + Math.round(box.w) + 'x' + Math.round(box.h) + '|' + fx + ',' + fy;
    const kind = pic.kind === 'jpg' ? 'jpg' : 'png';
    let cut = cuts.get(key);
    if (!cut) {
      const img = await decodeImage(src);
      const nw = img ? img.naturalWidth : 0, nh = img ? img.naturalHeight : 0;
      if (!(nw > 0 && nh > 0)) return null;
      const k = Math.max(box.w / nw, box.h / nh);
      const sw = box.w / k, sh = box.h / k;
      const sx = (nw - sw) * fx, sy = (nh - sh) * fy;
      const cw = Math.max(1, Math.round(Math.min(sw, 3 * box.w)));
      const canvas = newCanvas(cw, (cw * box.h) / box.w);
      const g = canvas.getContext('2d');
      if (!g) return null;
      g.drawImage(img, sx, sy, sw, sh, 0, 0, canvas.width, canvas.height);
      const enc = canvasBytes(canvas, kind);
      if (!enc) return null;
      cut = { key: 'img:cover:' + key, bytes: enc.bytes, kind, href: enc.href };
      putCut(key, cut);
    }
    images[cut.key] = { bytes: cut.bytes, kind: cut.kind };
    return cut;
  }

  async function clipCut(src, pic, box, place, images) {
    const r = Math.round;
    const key = 'clip|' + src + '|' + r(box.w) + 'x' + r(box.h) + '|' + r(place.x - box.x) + ',' + r(place.y - box.y) +
      '|' + r(place.w) + 'x' + r(place.h) + (place.rx ? 'x' : '') + (place.ry ? 'y' : '');
    const kind = pic.kind === 'jpg' ? 'jpg' : 'png';
    let cut = cuts.get(key);
    if (!cut) {
      const img = await decodeImage(pic.raster ? pic.href : src);
      if (!img) return null;
      const k = Math.max(1, Math.min(3, 4000 / Math.max(box.w, box.h)));
      const canvas = newCanvas(box.w * k, box.h * k);
      const g = canvas.getContext('2d');
      if (!g) return null;
      const ox = place.x - box.x, oy = place.y - box.y;
      const xs = [], ys = [];
      if (place.rx) { for (let x = ox - Math.ceil(ox / place.w) * place.w; x < box.w; x += place.w) xs.push(x); } else xs.push(ox);
      if (place.ry) { for (let y = oy - Math.ceil(oy / place.h) * place.h; y < box.h; y += place.h) ys.push(y); } else ys.push(oy);
      for (const x of xs) for (const y of ys) g.drawImage(img, x * k, y * k, place.w * k, place.h * k);
      const enc = canvasBytes(canvas, kind);
      if (!enc) return null;
      cut = { key: 'img:' + key, bytes: enc.bytes, kind, href: enc.href };
      putCut(key, cut);
    }
    images[cut.key] = { bytes: cut.bytes, kind: cut.kind };
    return cut;
  }

  // ---- painting a zone -----------------------------------------------------------------------

  /* Paints one zone of the laid-out frame into px items relative to the zone's top-left corner,
   * with the keep-whole zones, forced breaks and table heads pagination needs. */
  async function paintZone(zone, st) {
    const doc = zone.ownerDocument;
    const win = doc.defaultView;
    const o = zone.getBoundingClientRect();
    const ox = o.left, oy = o.top;
    const out = { items: [], zones: [], forced: [], heads: [] };
    const rel = (r) => ({ x: r.left - ox, y: r.top - oy, w: r.width, h: r.height });
    const baselines = st.baselines;

    // The text top to baseline distance for a family, weight, style and size (each computed
    // value read once by the caller).
    const baseline = (family, weight, style, fontSize) => {
      const key = family + '|' + weight + '|' + style + '|' + fontSize;
      if (baselines.has(key)) return baselines.get(key);
      const probe = doc.createElement('span');
      probe.style.cssText = 'position:absolute;left:0;top:0;white-space:nowrap;line-height:normal;visibility:hidden;';
      probe.style.fontFamily = family;
      probe.style.fontWeight = weight;
      probe.style.fontStyle = style;
      probe.style.fontSize = fontSize;
      const text = doc.createTextNode('Hg');
      const mark = doc.createElement('span');
      mark.style.cssText = 'display:inline-block;width:0;height:0;vertical-align:baseline';
      probe.append(text, mark);
      doc.body.appendChild(probe);
      const range = doc.createRange();
      range.selectNodeContents(text);
      const off = mark.getBoundingClientRect().top - range.getBoundingClientRect().top;
      probe.remove();
      baselines.set(key, off);
      return off;
    };

    const paintPicture = async (src, box, fit, opacity, position, size, repeat) => {
      if (!(box.w > 0 && box.h > 0)) return;
      const pic = await preparePicture(src, box.w, box.h, st.images);
      if (!pic) {
        st.warn('An image could not be drawn (' + src.slice(0, 40) + '…). Use PNG, JPG or SVG.');
        return;
      }
      const keep = () => out.zones.push([box.y, box.y + box.h]);
      if (fit === 'cover') {
        const base = pic.vector ? { kind: 'png' } : pic;
        const cut = await coverCut(pic.raster ? pic.href : src, base, box, parsePosition(position), st.images);
        if (cut) {
          out.items.push(withMarks({ t: 'image', x: box.x, y: box.y, w: box.w, h: box.h, key: cut.key, href: cut.href, a: opacity }, box.y, box.y + box.h));
          keep();
          return;
        }
        fit = 'fill';
      }
      const place = placePicture({ box, fit, natural: { w: pic.nw, h: pic.nh }, vector: !!pic.vector, position, size, repeat });
      if (place.mode === 'none') return;
      if (place.mode === 'clip') {
        const cut = await clipCut(src, pic.vector ? { kind: 'png' } : pic, box, place, st.images);
        if (cut) {
          out.items.push(withMarks({ t: 'image', x: box.x, y: box.y, w: box.w, h: box.h, key: cut.key, href: cut.href, a: opacity }, box.y, box.y + box.h));
          keep();
        } else st.warn('An image could not be drawn (' + src.slice(0, 40) + '…). Use PNG, JPG or SVG.');
        return;
      }
      if (pic.vector) {
        const vb = pic.vector.viewBox;
        const k = place.w / vb[2];
        for (const p of pic.vector.paths) {
          out.items.push(withMarks({ t: 'path', d: p.d, x: place.x - vb[0] * k, y: place.y - vb[1] * k, k, fill: p.fill, a: p.a * opacity }, box.y, box.y + box.h));
        }
      } else {
        out.items.push(withMarks({ t: 'image', x: place.x, y: place.y, w: place.w, h: place.h, key: pic.key, href: pic.href, a: opacity }, box.y, box.y + box.h));
      }
      keep();
    };

    /* The computed text style of an element, each value read once for all its text nodes:
     * null when its text paints nothing. */
    const textStyle = (cs, visibility) => {
      if (visibility !== 'visible') return null;
      const color = parseColor(cs.color);
      if (!color) return null;
      const family = cs.fontFamily, weight = cs.fontWeight, style = cs.fontStyle, fontSize = cs.fontSize;
      const pickKey = family + '|' + weight + '|' + style;
      let font = st.picks.get(pickKey);
      if (!font) { font = st.hooks.pickFont(family, weight, style, st.fonts); st.picks.set(pickKey, font); }
      const spacing = cs.letterSpacing;
      return {
        color, font, size: parseFloat(fontSize) || 0, ls: spacing === 'normal' ? 0 : parseFloat(spacing) || 0,
        underline: /underline/.test(cs.textDecorationLine || cs.textDecoration || ''),
        off: baseline(family, weight, style, fontSize), transform: cs.textTransform,
        canvasFont: style + ' ' + weight + ' ' + fontSize + ' ' + family,
      };
    };

    const range = doc.createRange();
    const boxesOf = (node, a, b) => {
      range.setStart(node, a);
      range.setEnd(node, b);
      return Array.from(range.getClientRects()).filter((r) => r.width > 0 || r.height > 0);
    };

    /* The canvas font of an element whose text the frame sets glyph after glyph at the font's
     * own advances (no kerning, ligatures, features, spacing, case changes or underline) in a
     * block of its own; null otherwise. Read once per element, with `start` set when its runs
     * begin at the block's start edge. */
    const plainFont = (cs, ts) => {
      if (ts.plain !== undefined) return ts.plain;
      let font = null;
      // (When nothing in the style text or markup sets them, these keep the frame's own values.)
      if (!ts.underline && ts.ls === 0 && ts.transform === 'none' && PLAIN_BLOCKS.has(cs.display) && (st.plain ||
        ((cs.whiteSpace === 'normal' || cs.whiteSpace === 'nowrap') && cs.direction === 'ltr' && cs.writingMode === 'horizontal-tb' &&
        cs.fontKerning === 'none' && cs.textRendering === 'optimizespeed' && cs.fontVariant === 'none' &&
        cs.fontFeatureSettings === 'normal' && cs.fontVariationSettings === 'normal' && cs.fontStretch === '100%' &&
        cs.fontSizeAdjust === 'none' && cs.wordSpacing === '0px' && cs.zoom === '1'))) {
        font = ts.canvasFont;
        ts.start = cs.textAlign === 'left' || cs.textAlign === 'start';
        ts.checkKey = font + (ts.start ? '|start' : '|');
      }
      ts.plain = font;
      return font;
    };

    // The advance of each character of `text` in a canvas font, each measured once in the
    // frame's own fonts.
    const advances = (font, text) => {
      const words = st.words;
      let known = words.advances.get(font);
      if (!known) { known = new Map(); words.advances.set(font, known); }
      const out = new Array(text.length);
      for (let i = 0; i < text.length; i++) {
        const ch = text[i];
        let w = known.get(ch);
        if (w === undefined) {
          if (!words.ctx) words.ctx = doc.createElement('canvas').getContext('2d');
          if (words.font !== font) { words.ctx.font = font; words.font = font; }
          w = words.ctx.measureText(ch).width;
          known.set(ch, w);
        }
        out[i] = w;
      }
      return out;
    };

    /* The boxes of a text node's words without asking the layout for each: when the node is all
     * its block holds and shows on one line, its words' left edges follow from the glyph
     * advances (see wordLefts), checked against the run's width. The first few runs of each
     * font are measured as well, and the last word of every 32nd after; should one differ,
     * words are measured from then on and the zone is read again. Answers null to have the
     * words measured. */
    const placeWords = (node, text, runs, ts, cs, blockLeft) => {
      const words = st.words;
      const font = plainFont(cs, ts);
      if (!font) return null;
      const shown = shownText(text, runs);
      if (!shown) return null;
      range.selectNodeContents(node);
      const boxes = range.getClientRects();
      if (boxes.length !== 1) return null;
      const box = boxes[0];
      if (!(box.width > 0 || box.height > 0)) return null;
      const fit = wordLefts(advances(font, shown.text), shown.at, box.left - blockLeft, ts.start);
      if (!fit || !(Math.abs(fit.total - box.width) <= fit.tol)) return null;
      const rects = [];
      for (let k = 0; k < runs.length; k++) {
        if (fit.lefts[k] === null) {
          const r = boxesOf(node, runs[k][0], runs[k][1]);
          if (r.length !== 1) return null;
          rects.push(r[0]);
        } else {
          rects.push({ left: blockLeft + fit.lefts[k], top: box.top, width: 0, height: box.height });
        }
      }
      const key = ts.checkKey;
      const seen = words.seen.get(key) || 0;
      words.seen.set(key, seen + 1);
      if (seen < 4 || seen % 32 === 0) {
        for (let k = seen < 4 ? 0 : runs.length - 1; k < runs.length; k++) {
          const r = boxesOf(node, runs[k][0], runs[k][1]);
          if (r.length !== 1 || r[0].left !== rects[k].left || r[0].top !== rects[k].top || r[0].height !== rects[k].height) {
            words.on = false;
            words.redo = words.unchecked;
            return null;
          }
          rects[k] = r[0];
        }
      } else {
        words.unchecked = true;
      }
      wordPlacing.placed += runs.length;
      return rects;
    };

    /* The part of a long left-to-right text that can show on the page: a word of 20,000
     * characters runs far past the page's right edge, and drawing all of it (the preview's
     * SVG lays a text out in time that grows with its length) held the page for seconds.
     * Characters are kept until half their measured advances pass the room left plus an em,
     * so kerning or a measure that runs wide never cuts one that shows. */
    const onPage = (s, b, ts, cs) => {
      if (s.length <= 64 || !(b.x >= 0) || !(b.x + b.w > st.right) || (cs && cs.direction === 'rtl') || ts.ls < 0) return s;
      const room = st.right - b.x + ts.size;
      const widths = advances(ts.canvasFont, s);
      let sum = 0;
      for (let i = 0; i < s.length; i++) {
        sum += Math.max(0, widths[i]) + ts.ls;
        if (sum / 2 > room) {
          const end = i + 1 < s.length && /[\udc00-\udfff]/.test(s[i + 1]) ? i + 2 : i + 1;
          return s.slice(0, end);
        }
      }
      return s;
    };

    const paintText = (node, ts, opacity, cs, blockLeft) => {
      if (!ts) return;
      const { color, font, size, ls, underline, off } = ts;
      const text = node.data;
      const pageNumber = !!(node.parentElement && node.parentElement.hasAttribute('data-page-number'));
      /* A word at `at` in the node, drawn in the picked face, or in the built-in face when the
       * face lacks one of its characters. A word that mixes both (Ωmega in a face without Greek)
       * is laid out by the frame piece by piece, each piece in its own face: each piece is drawn
       * where the frame put it, so the word is as wide as its box and the space after it true. */
      const emit = (s, r, at) => {
        const lacks = (ch) => !font.cover.has(ch.codePointAt(0));
        if (font.cover && at !== undefined && text.slice(at, at + s.length) === s) {
          const chars = Array.from(s);
          if (chars.some(lacks) && !chars.every(lacks)) {
            const pieces = [];
            let i = 0;
            for (let k = 0; k < chars.length;) {
              let j = k, len = 0;
              while (j < chars.length && lacks(chars[j]) === lacks(chars[k])) len += chars[j++].length;
              const boxes = boxesOf(node, at + i, at + i + len);
              if (boxes.length !== 1) { pieces.length = 0; break; }
              pieces.push([s.slice(i, i + len), boxes[0]]);
              i += len;
              k = j;
            }
            if (pieces.length) {
              for (const [piece, box] of pieces) emitIn(piece, box);
              return;
            }
          }
        }
        emitIn(s, r);
      };
      const emitIn = (raw, r) => {
        const b = rel(r);
        const s = onPage(raw, b, ts, cs);
        let f = font;
        if (f.cover) {
          let missing = false;
          for (const ch of s) if (!f.cover.has(ch.codePointAt(0))) { missing = true; break; }
          if (missing) f = bestFace(st.fonts.filter((x) => x.base), f.weight, f.style === 'italic') || f;
        }
        const y = b.y + off;
        let ff = st.previews.get(f);
        if (ff === undefined) { ff = st.hooks.previewFamily(f); st.previews.set(f, ff); }
        const it = { t: 'text', s, x: b.x, y, size, color: color.hex, a: color.a * opacity, ls, fk: f.key,
          ff, fw: f.weight, fi: f.style === 'italic' };
        if (pageNumber) it._pn = true;
        out.items.push(withMarks(it, b.y, b.y + b.h));
        if (underline) {
          const uy = y + 0.12 * size;
          out.items.push(withMarks({ t: 'line', x1: b.x, y1: uy, x2: b.x + b.w, y2: uy, color: color.hex,
            w: Math.max(0.5, size / 14), a: color.a * opacity }, b.y, b.y + b.h));
        }
        // (the words of a line share one span)
        const z = out.zones[out.zones.length - 1];
        if (!z || z[0] !== b.y || z[1] !== b.y + b.h) out.zones.push([b.y, b.y + b.h]);
      };
      const runs = wordRuns(text);
      if (runs.length >= 2 && blockLeft !== undefined && st.words.on) {
        const rects = placeWords(node, text, runs, ts, cs, blockLeft);
        if (rects) {
          runs.forEach(([a, b], k) => emit(transformText(text.slice(a, b), ts.transform, a > 0 ? text[a - 1] : undefined), rects[k], a));
          return;
        }
      }
      for (const [a, b] of runs) {
        const rects = boxesOf(node, a, b);
        if (!rects.length) continue;
        const word = text.slice(a, b);
        if (rects.length === 1) {
          emit(transformText(word, ts.transform, a > 0 ? text[a - 1] : undefined), rects[0], a);
          continue;
        }
        if (b - a > LONG_RUN) {
          // A long run broken over lines: each line's part is found by halving, not by asking
          // the layout for every character (the web view answers that in time that grows with
          // the run's length, so a 100,000-character word took many seconds).
          // Each probe spans at most two lines: the end is found by doubling, then halving.
          const oneLine = (from, end) => boxesOf(node, from, end).length <= 1;
          const cut = (i) => (isLowSurrogate(text, i) ? i - 1 : i);
          let from = a;
          while (from < b) {
            let lo = Math.min(b, from + (isLowSurrogate(text, from + 1) ? 2 : 1)); // one character: one line
            let hi = b + 1; // the first end known to reach the next line
            for (let step = 32; lo < b; step *= 2) {
              let end = cut(Math.min(b, from + step));
              if (end <= lo) end = lo + (isLowSurrogate(text, lo + 1) ? 2 : 1);
              if (!oneLine(from, end)) { hi = end; break; }
              lo = end;
            }
            while (hi <= b && hi - lo > 1) {
              const mid = cut((lo + hi) >> 1);
              if (mid <= lo) break;
              if (oneLine(from, mid)) lo = mid; else hi = mid;
            }
            const part = boxesOf(node, from, lo);
            if (part.length) emit(transformText(text.slice(from, lo), ts.transform, from > 0 ? text[from - 1] : undefined), part[0]);
            from = lo;
          }
          continue;
        }
        let i = a, prev = a > 0 ? text[a - 1] : undefined;
        for (const ch of word) {
          const r = boxesOf(node, i, i + ch.length).find((x) => x.width > 0);
          if (r) emit(transformText(ch, ts.transform, prev), r);
          prev = ch;
          i += ch.length;
        }
      }
    };

    // Pictures are prepared once the walk is done, each drawn in its place in the paint order.
    const pictures = [];
    const SLOT = {};
    const picture = (...args) => {
      pictures.push(args);
      out.items.push(SLOT);
    };

    const walk = (el, inherited) => {
      const cs = win.getComputedStyle(el);
      const tag = el.localName;
      const display = cs.display;
      if (display === 'none' || tag === 'style' || tag === 'head' || tag === 'title') return;
      let own = parseFloat(cs.opacity);
      if (!Number.isFinite(own)) own = 1;
      const opacity = own * inherited;
      if (!(opacity > 0)) return;
      // Generated content is looked up only when the style text can make any.
      const before = st.pseudo ? win.getComputedStyle(el, '::before').content : undefined;
      const after = st.pseudo ? win.getComputedStyle(el, '::after').content : undefined;
      if (st.effects || before !== undefined) {
        for (const name of unsupportedStyles(cs, before, after)) st.unsupported.add(name);
      }
      const er = el.getBoundingClientRect();
      const r = rel(er);
      // Break properties are read only when the style text sets any (nothing else does).
      if (st.breaks) {
        if (cs.breakBefore === 'page' || cs.pageBreakBefore === 'always') out.forced.push(r.y);
        if (cs.breakAfter === 'page' || cs.pageBreakAfter === 'always') out.forced.push(r.y + r.h);
      }
      if (tag === 'tr' || display === 'table-row' || (st.breaks && (/avoid/.test(cs.breakInside || '') || /avoid/.test(cs.pageBreakInside || '')))) {
        out.zones.push([r.y, r.y + r.h]);
      }
      if (tag === 'thead') {
        const table = el.closest('table');
        if (table) out.heads.push({ top: r.y, bottom: r.y + r.h, tableBottom: rel(table.getBoundingClientRect()).y + table.getBoundingClientRect().height });
      }
      const visibility = cs.visibility;
      const visible = visibility === 'visible';
      if (visible) {
        const boxes = display === 'inline' ? Array.from(el.getClientRects()).map(rel) : [r];
        const bg = parseColor(cs.backgroundColor);
        const bgImage = cs.backgroundImage;
        const bgUrl = bgImage && bgImage !== 'none' ? /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/i.exec(bgImage) : null;
        // The four widths in one read of the shorthand when it reads as one to four px lengths;
        // a side's colour and style are read only when it has a width.
        const widths = borderWidths(cs.borderWidth);
        const side = (s, i) => {
          const w = widths ? widths[i] : parseFloat(cs.getPropertyValue('border-' + s + '-width')) || 0;
          if (!(w > 0)) return { w, color: null, style: 'none' };
          return { w, color: parseColor(cs.getPropertyValue('border-' + s + '-color')), style: cs.getPropertyValue('border-' + s + '-style') };
        };
        const sides = ['top', 'right', 'bottom', 'left'].map(side);
        const painted = bg || bgUrl || sides.some((x) => x.w > 0 && x.color);
        for (const b of boxes) {
          if (!painted || !(b.w > 0 && b.h > 0)) continue;
          // Corner radii shape only a background and a border drawn all round.
          const rounded = bg || sides.every((x) => x.w > 0 && x.color);
          const radii = rounded ? [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius]
            .map((x) => readRadius(x, b.w)) : [0, 0, 0, 0];
          const rect = backgroundRect(b, bg, radii, opacity);
          if (rect) out.items.push(rect);
          if (bgUrl) {
            const src = cssUnescape(bgUrl[1] !== undefined ? bgUrl[1] : bgUrl[2] !== undefined ? bgUrl[2] : bgUrl[3]);
            const bs = String(cs.backgroundSize || '').trim();
            const fit = bs === 'contain' || bs === 'cover' ? bs : 'size';
            picture(src, b, fit, opacity, cs.backgroundPosition, cs.backgroundSize, cs.backgroundRepeat);
          }
          for (const it of borderItems(b, sides, radii, opacity)) out.items.push(it);
        }
      }
      const html = el.namespaceURI === 'http://www.w3.org/1999/xhtml';
      if (tag === 'img' && html) {
        const src = el.getAttribute('src');
        if (visible && src) {
          const px = (p) => parseFloat(cs.getPropertyValue(p)) || 0;
          const left = px('border-left-width') + px('padding-left'), top = px('border-top-width') + px('padding-top');
          const box = { x: r.x + left, y: r.y + top,
            w: r.w - left - px('border-right-width') - px('padding-right'),
            h: r.h - top - px('border-bottom-width') - px('padding-bottom') };
          picture(src, box, cs.objectFit || 'fill', opacity, cs.objectPosition, '', '');
        }
        return;
      }
      if (tag === 'svg' && el.namespaceURI === 'http://www.w3.org/2000/svg') {
        if (visible) {
          const text = new XMLSerializer().serializeToString(el);
          picture('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(text), r, 'contain', opacity, '50% 50%', '', '');
        }
        return;
      }
      let ts; // read on the first text child that shows something
      const children = Array.from(el.childNodes);
      // A text that is all its element holds may have its words placed from the font's advances.
      const blockLeft = children.length === 1 && !st.pseudo ? er.left : undefined;
      for (const child of children) {
        if (child.nodeType === 3) {
          if (!/\S/.test(child.data)) continue;
          if (ts === undefined) ts = textStyle(cs, visibility);
          paintText(child, ts, opacity, cs, blockLeft);
        } else if (child.nodeType === 1) walk(child, opacity);
      }
    };

    st.words.unchecked = false;
    walk(zone, 1);
    if (st.words.redo) {
      // A placed word was off: the zone is read again with every word measured.
      st.words.redo = false;
      return paintZone(zone, st);
    }
    if (pictures.length) {
      const walked = out.items;
      const drawn = [];
      for (const args of pictures) {
        out.items = [];
        await paintPicture(...args);
        drawn.push(out.items);
      }
      out.items = [];
      let k = 0;
      for (const it of walked) {
        if (it === SLOT) for (const d of drawn[k++]) out.items.push(d);
        else out.items.push(it);
      }
    }
    out.items = joinLines(out.items);
    return out;
  }

  // ---- rendering one record ------------------------------------------------------------------

  function templatesModule() {
    if (root.InvoiceTemplates) return root.InvoiceTemplates;
    if (typeof require === 'function') {
      try { return require('./templates.js'); } catch (e) { /* not available */ }
    }
    throw new Error('The template module is not loaded.');
  }

  function errorResult(errors, warnings) {
    return { pages: [], fonts: {}, images: {}, errors, warnings };
  }

  /* Renders one record with one template into pages of primitives. Errors in the result mean
   * nothing could be drawn; warnings never stop a render. */
  // The largest filled page (markup and style text, in characters) the frame is given.
  const PAGE_LIMIT = 8 * 1024 * 1024;

  // The most pages one render makes. An invoice of several thousand items fits; a short
  // template that repeats empty paragraphs a hundred thousand times does not, and is stopped
  // with an error instead of freezing the page while a thousand pages are drawn.
  const MAX_PAGES = 200;

  /* The error for content that runs past MAX_PAGES pages, naming the template line that made
   * the first element below `y` (px from the content's top) when the filler told where its
   * elements came from. */
  function tooManyPages(entryPath, content, y, lines, T) {
    const all = content.getElementsByTagName('*');
    const top = content.getBoundingClientRect().top;
    let lo = 0, hi = all.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (all[mid].getBoundingClientRect().top - top <= y) lo = mid + 1; else hi = mid;
    }
    const line = T && typeof T.lineOfElement === 'function' ? T.lineOfElement(lines, Math.min(lo, all.length - 1)) : 0;
    const where = line ? entryPath + ', Line ' + line + ': ' : entryPath + ': ';
    return where + 'the page runs past ' + MAX_PAGES + ' pages' + (line ? ' here' : '') +
      ', so it was stopped. Check the {{#each}} blocks' + (line ? ' around this line.' : '.');
  }

  // Thrown inside a render the queue has dropped, so it never touches the frame again.
  function Dropped() {}
  function checkLive(job) {
    if (job && job.dropped) throw new Dropped();
  }

  async function renderNow(tpl, record, issuer, options, job) {
    if (typeof document === 'undefined') throw new Error('The layout engine needs a browser document.');
    const T = templatesModule();
    const opts = options || {};
    const warnings = [];
    const warn = (text) => { if (!warnings.includes(text)) warnings.push(text); };
    const meta = (tpl && tpl.meta) || {};
    const page = meta.page || {};
    const size = pageName(page.size);
    const dims = PAGES[size];
    const m = margins(page.margin == null ? '0' : page.margin);

    const entryName = meta.entry || 'invoice.html';
    const entryPath = T.normPath(entryName) || entryName;
    const entry = fileOf(tpl, entryPath);
    if (typeof entry !== 'string' || entry === '') return errorResult(['The template has no "' + entryName + '".'], warnings);

    const isDoc = T.isDocument ? T.isDocument(meta) : meta.kind === 'document';
    const ctx = isDoc ? T.docContext(record, issuer, meta, opts.media) : T.context(record, issuer, meta, opts.media);
    const filled = T.fill(T.markEditable(entry), ctx);
    for (const w of filled.warnings || []) warn(w);
    if (filled.errors && filled.errors.length) {
      return errorResult(filled.errors.map((e) => entryPath + ', ' + e), warnings);
    }

    let styles = isDoc ? T.DOC_BODY_CSS : '';
    for (const p of Array.isArray(meta.styles) ? meta.styles : ['style.css']) {
      const css = fileOf(tpl, p);
      if (typeof css === 'string') styles += css + '\n';
      else warn('The style sheet "' + p + '" listed in template.json is missing.');
    }
    if (filled.html.length + styles.length > PAGE_LIMIT) {
      return errorResult([entryPath + ', the filled page is larger than ' + (PAGE_LIMIT / 1048576) + ' MiB, so it was not laid out.'], warnings);
    }

    const hooks = fontHooks;
    const settingsText = Object.values(ctx.settings || {}).filter((v) => typeof v === 'string').join('\n');
    const plan = (await hooks.plan({ bundle: opts.fonts || null, template: tpl, styles, entry, settings: settingsText, warn })) ||
      { fonts: [], faces: [], files: {} };
    checkLive(job);

    const resolve = makeResolver({
      normPath: T.normPath,
      isMedia: (url) => media.has(url),
      binaryUrl: (path) => binaryUrl(tpl, path),
      refusal: sourceRefusal,
      warn,
    });
    const css = rewriteCss(typeof plan.styles === 'string' ? plan.styles : styles, resolve, warn);
    const body = sanitizeBody(filled.html, resolve, warn);
    const vars = T.cssVars(ctx.colors) + T.settingsCss(meta, ctx.settings || {});
    const html = frameHtml({ faces: plan.faces, m, width: dims.width, vars, css, content: '' });

    checkLive(job);
    const doc = await loadFrame(html, Math.ceil(dims.width + 200));
    checkLive(job);
    if (!doc) {
      resetFrame();
      return errorResult(['The page could not be laid out: the layout frame did not load in time.'], warnings);
    }
    // The cleaned nodes go in as nodes, so no markup is parsed a second time.
    const content = doc.getElementById('__c');
    for (const node of Array.from(body.childNodes)) content.appendChild(doc.importNode(node, true));
    void doc.body.offsetHeight; // starts font and picture loads for the new content
    // Failed loads are ignored; loads that never end are waited for only so long, and the frame
    // that holds them is thrown away once this render has read it.
    const late = {};
    const waits = [settleWithin(Promise.resolve(doc.fonts && doc.fonts.ready).catch(() => null), TIMEOUTS.settle, late)];
    for (const img of Array.from(doc.images)) waits.push(settleWithin(img.decode().catch(() => null), TIMEOUTS.settle, late));
    const stuck = (await Promise.all(waits)).includes(late);
    checkLive(job);
    // What the style text can do decides which computed styles are worth reading: generated
    // content, the effects the PDF cannot draw, and page-break properties come only from it
    // (an escape anywhere, or an inline SVG, and everything is read).
    const styleText = css + vars + Array.from(content.querySelectorAll('style')).map((el) => el.textContent).join('') +
      Array.from(content.querySelectorAll('[style]')).map((el) => el.getAttribute('style')).join(';');
    const escaped = styleText.includes('\\');
    const reads = {
      pseudo: escaped || /:(?:before|after)\b/i.test(styleText),
      // ("text-transform" alone does not count: only a transform of the box is not drawn.)
      effects: escaped || !!content.querySelector('svg') ||
        /shadow|filter|gradient|clip-path|blend|(?:^|[^a-z-])transform|-(?:webkit|moz|ms|o)-transform/i.test(styleText),
      breaks: escaped || /break/i.test(styleText),
      // (zoom and first-letter or first-line styles move or reshape runs)
      shapes: escaped || /zoom|first-letter|first-line/i.test(styleText),
      // Glyph spacing and line settings left at the frame's own (inherited by every element).
      plain: !escaped && !/white-space|text-wrap|direction|writing-mode|unicode-bidi|font-kerning|text-rendering|font-variant|font-feature|font-variation|font-stretch|font-width|font-size-adjust|font-synthesis|word-spacing|(?:^|[^-\w])(?:font|all)\s*:/i.test(styleText) &&
        !content.querySelector('[dir],bdo,bdi,pre,listing,xmp,plaintext,textarea,nobr'),
    };
    try {
      return await readFrame(doc, content, { m, dims, size, plan, warn, warnings, job, reads,
        source: { entryPath, lines: filled.lines, T } });
    } finally {
      if (stuck) resetFrame();
    }
  }

  /* A header or footer zone's items for a page whose number is `number`. The zone is painted
   * again only when its page-number elements moved or changed size; otherwise the last
   * painting is kept with the page number's text replaced. */
  async function zoneItems(z, number, st) {
    const sig = z.numbers.map((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(','); }).join(';');
    const last = z.last;
    if (last && last.sig === sig && last.numbered === z.numbers.length) {
      const same = last.items.every((it) => {
        if (!it._pn) return true;
        const f = st.fonts.find((x) => x.key === it.fk);
        return !(f && f.cover) || [...number].every((ch) => f.cover.has(ch.codePointAt(0)));
      });
      if (same) return last.items.map((it) => (it._pn ? Object.assign({}, it, { s: number }) : it));
    }
    const items = (await paintZone(z.zone, st)).items;
    z.last = { sig, items, numbered: items.filter((it) => it._pn).length };
    return items;
  }

  // Reads the laid-out frame back: zones, painting, pages, hot spots.
  async function readFrame(doc, content, o) {
    const { m, dims, size, plan, warn, warnings, job } = o;
    const source = o.source || { entryPath: 'invoice.html', lines: null, T: null };
    const pastPages = (y) => tooManyPages(source.entryPath, content, y, source.lines, source.T);
    const reads = o.reads || { pseudo: true, effects: true, breaks: true, shapes: true };
    const hooks = fontHooks;

    const headerZone = doc.getElementById('__h');
    const footerZone = doc.getElementById('__f');
    const headerEl = content.querySelector('[data-page="header"]');
    const footerEl = content.querySelector('[data-page="footer"]');
    if (headerEl) headerZone.appendChild(headerEl);
    if (footerEl) footerZone.appendChild(footerEl);

    const st = { fonts: plan.fonts, hooks, images: {}, warn, right: dims.width - m.l, unsupported: new Set(), baselines: new Map(), picks: new Map(), previews: new Map(),
      pseudo: reads.pseudo, effects: reads.effects, breaks: reads.breaks, plain: reads.plain,
      // Words placed from glyph advances: not where transforms, zoom or first-line styles move runs.
      words: { on: wordPlacing.on && !reads.effects && !reads.shapes, seen: new Map(), advances: new Map(), ctx: null, font: null, unchecked: false, redo: false } };
    const hh = headerZone.getBoundingClientRect().height;
    const fh = footerZone.getBoundingClientRect().height;
    const H = content.getBoundingClientRect().height;
    const room = dims.height - m.t - m.b - hh - fh;
    if (room < 40) return errorResult(['The header, footer and margins leave no room for content on the page.'], warnings);
    // Content far taller than the most pages a render makes is refused before it is read.
    if (H > room * MAX_PAGES) return errorResult([pastPages(room * MAX_PAGES)], warnings);
    const painted = await paintZone(content, st);
    checkLive(job);

    const heads = painted.heads;
    const reserve = (y) => { const h = headAt(heads, y, room); return h ? h.bottom - h.top : 0; };
    const starts = paginate(H, room, painted.zones, painted.forced, reserve, MAX_PAGES);
    if (starts.length > MAX_PAGES) {
      return errorResult([pastPages(starts[MAX_PAGES])], warnings);
    }
    if (starts.length === 1) {
      for (const el of Array.from(doc.querySelectorAll('[data-hide-single-page]'))) {
        el.style.setProperty('display', 'none', 'important');
        const parent = el.parentElement;
        if (parent && parent.classList.contains('blk') &&
          Array.from(parent.children).every((c) => doc.defaultView.getComputedStyle(c).display === 'none')) {
          parent.style.setProperty('display', 'none', 'important');
        }
      }
    }
    for (const el of Array.from(doc.querySelectorAll('[data-page-count]'))) el.textContent = String(starts.length);

    const g = { starts, m, frameH: dims.height, hh, fh, room, heads, page: { w: dims.w, h: dims.h } };
    g.slices = pageSlices(painted.items, starts);
    const pages = [];
    const numberEls = Array.from(doc.querySelectorAll('[data-page-number]'));
    const header = { zone: headerZone, numbers: numberEls.filter((el) => headerZone.contains(el)), last: null };
    const footer = { zone: footerZone, numbers: numberEls.filter((el) => footerZone.contains(el)), last: null };
    for (let i = 0; i < starts.length; i++) {
      for (const el of numberEls) el.textContent = String(i + 1);
      const head = headerEl ? await zoneItems(header, String(i + 1), st) : [];
      const foot = footerEl ? await zoneItems(footer, String(i + 1), st) : [];
      checkLive(job);
      pages.push(assemblePage(i, g, painted.items, head, foot));
    }

    const spots = [];
    const hRect = headerZone.getBoundingClientRect(), fRect = footerZone.getBoundingClientRect(), cRect = content.getBoundingClientRect();
    for (const el of Array.from(doc.querySelectorAll('[data-ed],[data-setting]'))) {
      const r = el.getBoundingClientRect();
      const zone = headerZone.contains(el) ? 'header' : footerZone.contains(el) ? 'footer' : 'content';
      const z = zone === 'header' ? hRect : zone === 'footer' ? fRect : cRect;
      spots.push({ zone, left: r.left - z.left, top: r.top - z.top, w: r.width, h: r.height,
        ed: el.getAttribute('data-ed') || '', set: el.getAttribute('data-setting') || '' });
    }
    const hot = hotSpots(spots, g);

    if (st.unsupported.size) warn('Not drawn in the PDF: ' + Array.from(st.unsupported).join(', ') + '.');
    return { pages, fonts: Object.assign({}, plan.files || {}), images: st.images, errors: [], warnings, size, hot };
  }

  /* One render within its time budget. A render whose frame has not answered by then is
   * dropped: it answers an error, its frame is thrown away, and it is marked so that, should it
   * wake up later, it stops before touching the frame the next render uses. */
  function renderWithin(tpl, record, issuer, options) {
    const job = { dropped: false };
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        job.dropped = true;
        resetFrame();
        resolve(errorResult(['The page could not be laid out in time, so this render was dropped.'], []));
      }, TIMEOUTS.render);
      renderNow(tpl, record, issuer, options, job).then(
        (v) => { clearTimeout(timer); resolve(v); },
        (e) => { clearTimeout(timer); if (!(e instanceof Dropped)) reject(e); });
    });
  }

  /* Renders run one at a time (they share the frame); a failed or dropped one never blocks the
   * next. What the person is looking at goes first: a render with `options.background` (a
   * thumbnail) waits while any other is waiting, so a change made while a page of thumbnails is
   * being drawn shows after at most the one thumbnail in progress. Each kind keeps call order.
   * A waiting render whose `options.wanted()` answers false by its turn (its thumbnail is gone)
   * is skipped: it answers `skipped` and an error, and draws nothing. */
  const waiting = { now: [], background: [] };
  let running = false;
  async function runQueue() {
    if (running) return;
    running = true;
    try {
      for (;;) {
        const job = waiting.now.shift() || waiting.background.shift();
        if (!job) break;
        let wanted = true;
        try { wanted = typeof job.options.wanted !== 'function' || job.options.wanted() !== false; } catch (e) { wanted = true; }
        if (!wanted) {
          job.resolve(Object.assign(errorResult(['The render was no longer wanted.'], []), { skipped: true }));
          continue;
        }
        try {
          job.resolve(await renderWithin(job.tpl, job.record, job.issuer, job.options));
        } catch (e) {
          job.reject(e);
        }
      }
    } finally {
      running = false;
    }
  }
  function render(tpl, record, issuer, options) {
    const o = options || {};
    return new Promise((resolve, reject) => {
      (o.background ? waiting.background : waiting.now).push({ tpl, record, issuer, options: o, resolve, reject });
      // Started on the next turn, so renders asked for together are ordered by kind first.
      Promise.resolve().then(runQueue);
    });
  }

  function normPath(p) {
    return templatesModule().normPath(p);
  }

  function engineModule() {
    if (root.InvoiceEngine) return root.InvoiceEngine;
    if (typeof require === 'function') {
      try { return require('./engine.js'); } catch (e) { /* not available */ }
    }
    throw new Error('The engine module is not loaded.');
  }

  // The PDF of a render result: its pages, with its own font files and pictures.
  function toPdf(PDFLib, result, options) {
    const o = options || {};
    return engineModule().pdfFromPages(PDFLib, result.pages, {
      fonts: o.fonts || null, fontFiles: result.fonts || {}, images: result.images || {}, title: o.title, author: o.author,
    });
  }

  return {
    render, toPdf, addMedia, dropMedia, release, sanitize, normPath, vectorize, joinLines,
    svgRefusal, pictureRefusal,
    // pure parts, exported for tests and for the font module
    PAGES, PT_PER_PX, FRAME_CSP, BASE_CSS, SCRIPT_ELEMENTS, REMOVED_ELEMENTS, URL_ATTRS,
    pageName, readLength, margins, paginate, headAt, sliceItems, pageSlices, assemblePage, hotSpots, toPoints,
    makeResolver, rewriteCss, rewriteCssText, rewriteDeclarations, cssTokens, styleText, frameHtml, parseColor, unsupportedStyles, readRadius,
    backgroundRect, borderItems, borderWidths, transformText, wordRuns, shownText, wordLefts, parsePosition, backgroundSize, repeatOf,
    placePicture, typeByExt, dataUrlBytes, pickFont, builtinKey, fontHooks, removedWarning,
    // fonts
    unicodeRange, faceRule, namesFamily, usedFamilies, catalogFonts, templateFonts, unbundledFamilies,
    unbundledWarning, catalogRules, planFonts, previewFamily, BUILTIN_FAMILY,
    // internal plumbing exposed for the browser tests
    _internal: { resetFrame, settleWithin, timeouts: TIMEOUTS, PAGE_LIMIT, MAX_PAGES, wordPlacing },
  };
});
