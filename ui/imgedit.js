/* The image editor's pixel work: operations on canvases (ops) and on subject masks (mask).
   Loaded by the page after imgedit-libs.min.js; sets InvoiceImageEditor. The mask operations work
   on typed arrays only and are also exported for node. */
(function (root) {
  'use strict';

  const MAX_SIDE = 6000;
  const MASK_SIDE = 2048;

  /* ---------- masks: {id, w, h, a}, one byte per pixel, 255 = subject ---------- */

  let maskIds = 0;

  function newMask(w, h, a) {
    w = Math.max(1, Math.round(w));
    h = Math.max(1, Math.round(h));
    return { id: ++maskIds, w, h, a: a || new Uint8Array(w * h) };
  }

  function maskSize(w, h) {
    const k = Math.min(1, MASK_SIDE / Math.max(w, h));
    return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
  }

  // quarter 1 turns right, 2 half way, 3 left.
  function maskRotate(m, quarter) {
    const q = ((quarter % 4) + 4) % 4;
    const { w, h, a } = m;
    if (q === 0) return newMask(w, h, a.slice());
    const odd = q % 2 === 1;
    const out = newMask(odd ? h : w, odd ? w : h);
    const b = out.a;
    const ow = out.w;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let nx, ny;
        if (q === 1) { nx = h - 1 - y; ny = x; }
        else if (q === 2) { nx = w - 1 - x; ny = h - 1 - y; }
        else { nx = y; ny = w - 1 - x; }
        b[ny * ow + nx] = a[y * w + x];
      }
    }
    return out;
  }

  function maskFlip(m, horizontal) {
    const { w, h, a } = m;
    const out = newMask(w, h);
    const b = out.a;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        b[y * w + x] = horizontal ? a[y * w + (w - 1 - x)] : a[(h - 1 - y) * w + x];
      }
    }
    return out;
  }

  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);

  function maskCrop(m, x0, y0, x1, y1) {
    x0 = clamp(Math.round(x0), 0, m.w - 1);
    y0 = clamp(Math.round(y0), 0, m.h - 1);
    x1 = clamp(Math.round(x1), x0 + 1, m.w);
    y1 = clamp(Math.round(y1), y0 + 1, m.h);
    const out = newMask(x1 - x0, y1 - y0);
    for (let y = y0; y < y1; y++) out.a.set(m.a.subarray(y * m.w + x0, y * m.w + x1), (y - y0) * out.w);
    return out;
  }

  function maskPad(m, p) {
    p = Math.max(0, Math.round(p));
    if (!p) return m;
    const out = newMask(m.w + 2 * p, m.h + 2 * p);
    for (let y = 0; y < m.h; y++) out.a.set(m.a.subarray(y * m.w, (y + 1) * m.w), (y + p) * out.w + p);
    return out;
  }

  // Largest (grow) or smallest value within r of each place of one line, in constant time per
  // place: running extremes from the start and from the end of each block of 2r + 1.
  function line(src, n, stride, off, r, grow, buf, g, hh, dst) {
    const k = 2 * r + 1;
    const pad = grow ? 0 : 255;
    const len = Math.ceil((n + 2 * r) / k) * k;
    for (let i = 0; i < len; i++) {
      const j = i - r;
      buf[i] = j >= 0 && j < n ? src[off + j * stride] : pad;
    }
    for (let s = 0; s < len; s += k) {
      let v = buf[s];
      g[s] = v;
      for (let i = s + 1; i < s + k; i++) {
        const x = buf[i];
        v = grow ? (x > v ? x : v) : (x < v ? x : v);
        g[i] = v;
      }
      v = buf[s + k - 1];
      hh[s + k - 1] = v;
      for (let i = s + k - 2; i >= s; i--) {
        const x = buf[i];
        v = grow ? (x > v ? x : v) : (x < v ? x : v);
        hh[i] = v;
      }
    }
    for (let i = 0; i < n; i++) {
      const a = hh[i], b = g[i + 2 * r];
      dst[off + i * stride] = grow ? (a > b ? a : b) : (a < b ? a : b);
    }
  }

  function morph(a, w, h, r, grow) {
    r = Math.max(0, Math.round(r));
    const out = new Uint8Array(a);
    if (!r) return out;
    const n = Math.max(w, h) + 4 * r + 2;
    const buf = new Uint8Array(n), g = new Uint8Array(n), hh = new Uint8Array(n);
    const tmp = new Uint8Array(w * h);
    for (let y = 0; y < h; y++) line(a, w, 1, y * w, r, grow, buf, g, hh, tmp);
    for (let x = 0; x < w; x++) line(tmp, h, w, x, r, grow, buf, g, hh, out);
    return out;
  }

  function boxLine(src, n, stride, off, q, dst, sums) {
    const k = 2 * q + 1;
    let s = 0;
    for (let i = -q; i <= q; i++) s += src[off + clamp(i, 0, n - 1) * stride];
    for (let i = 0; i < n; i++) {
      sums[i] = s;
      s += src[off + clamp(i + q + 1, 0, n - 1) * stride] - src[off + clamp(i - q, 0, n - 1) * stride];
    }
    for (let i = 0; i < n; i++) dst[off + i * stride] = Math.floor(sums[i] / k + 0.5);
  }

  function soften(a, w, h, r) {
    const q = Math.max(1, Math.round(r / 1.4));
    let cur = new Uint8Array(a);
    const tmp = new Uint8Array(w * h);
    const sums = new Float64Array(Math.max(w, h));
    for (let pass = 0; pass < 2; pass++) {
      for (let y = 0; y < h; y++) boxLine(cur, w, 1, y * w, q, tmp, sums);
      for (let x = 0; x < w; x++) boxLine(tmp, h, w, x, q, cur, sums);
    }
    return cur;
  }

  function refineMask(m, grow, soft) {
    grow = Math.round(grow || 0);
    soft = Math.round(soft || 0);
    if (!grow && soft <= 0) return m;
    let a = m.a;
    if (grow) a = morph(a, m.w, m.h, Math.abs(grow), grow > 0);
    if (soft > 0) a = soften(a, m.w, m.h, soft);
    return { id: m.id, w: m.w, h: m.h, a };
  }

  const FAR = 1e9;

  // Chamfer distance (1 to a side, √2 to a diagonal) to the nearest value above thr.
  function distance(a, w, h, thr) {
    const d = new Float32Array(w * h);
    const S2 = Math.SQRT2;
    for (let i = 0; i < w * h; i++) d[i] = a[i] > thr ? 0 : FAR;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = y * w + x;
        let v = d[i];
        if (!v) continue;
        if (x > 0) v = Math.min(v, d[i - 1] + 1);
        if (y > 0) {
          v = Math.min(v, d[i - w] + 1);
          if (x > 0) v = Math.min(v, d[i - w - 1] + S2);
          if (x < w - 1) v = Math.min(v, d[i - w + 1] + S2);
        }
        d[i] = v;
      }
    }
    for (let y = h - 1; y >= 0; y--) {
      for (let x = w - 1; x >= 0; x--) {
        const i = y * w + x;
        let v = d[i];
        if (!v) continue;
        if (x < w - 1) v = Math.min(v, d[i + 1] + 1);
        if (y < h - 1) {
          v = Math.min(v, d[i + w] + 1);
          if (x < w - 1) v = Math.min(v, d[i + w + 1] + S2);
          if (x > 0) v = Math.min(v, d[i + w - 1] + S2);
        }
        d[i] = v;
      }
    }
    return d;
  }

  function outlineMask(m, width) {
    const d = distance(m.a, m.w, m.h, 127);
    const out = newMask(m.w, m.h);
    for (let i = 0; i < out.a.length; i++) {
      const band = Math.round(clamp(width + 0.5 - d[i], 0, 1) * 255);
      out.a[i] = Math.max(m.a[i], band);
    }
    return out;
  }

  function maskBox(m, thr) {
    let x0 = m.w, y0 = m.h, x1 = -1, y1 = -1;
    for (let y = 0; y < m.h; y++) {
      for (let x = 0; x < m.w; x++) {
        if (m.a[y * m.w + x] > thr) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          y1 = y;
        }
      }
    }
    return x1 < 0 ? null : { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
  }

  const mask = { newMask, maskSize, maskRotate, maskFlip, maskCrop, maskPad, morph, soften, refineMask, distance, outlineMask, maskBox };

  if (typeof module === 'object' && module && module.exports && typeof document === 'undefined') {
    module.exports = { MAX_SIDE, MASK_SIDE, ...mask };
    return;
  }

  /* ---------- canvases ---------- */

  function mk(w, h) {
    const c = document.createElement('canvas');
    c.width = Math.max(1, Math.round(w));
    c.height = Math.max(1, Math.round(h));
    return c;
  }
  function ctx(c) { return c.getContext('2d', { willReadFrequently: true }); }
  function pixels(c) { return ctx(c).getImageData(0, 0, c.width, c.height); }
  function copy(src) {
    const c = mk(src.width, src.height);
    c.getContext('2d').drawImage(src, 0, 0);
    return c;
  }
  function scaled(src, w, h) {
    const c = mk(w, h);
    const g = c.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(src, 0, 0, c.width, c.height);
    return c;
  }

  function toCanvas(url, type) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.decoding = 'async';
      img.onload = () => {
        try {
          let w = img.naturalWidth || 0, h = img.naturalHeight || 0;
          if (!w || !h) { w = 600; h = 400; }
          if (/svg/.test(String(type || ''))) {
            const up = Math.max(2, 1600 / Math.max(w, h));
            w *= up; h *= up;
          }
          const k = Math.min(1, MAX_SIDE / Math.max(w, h));
          const c = mk(w * k, h * k);
          const g = c.getContext('2d');
          g.imageSmoothingQuality = 'high';
          g.drawImage(img, 0, 0, c.width, c.height);
          resolve(c);
        } catch (e) {
          reject(new Error('the image could not be read'));
        }
      };
      img.onerror = () => reject(new Error('the image could not be read'));
      img.src = url;
    });
  }

  function rotate(src, quarter) {
    const q = ((quarter % 4) + 4) % 4;
    const odd = q % 2 === 1;
    const c = mk(odd ? src.height : src.width, odd ? src.width : src.height);
    const g = c.getContext('2d');
    g.translate(c.width / 2, c.height / 2);
    g.rotate((q * Math.PI) / 2);
    g.drawImage(src, -src.width / 2, -src.height / 2);
    return c;
  }

  function flip(src, horizontal) {
    const c = mk(src.width, src.height);
    const g = c.getContext('2d');
    if (horizontal) { g.translate(c.width, 0); g.scale(-1, 1); }
    else { g.translate(0, c.height); g.scale(1, -1); }
    g.drawImage(src, 0, 0);
    return c;
  }

  function crop(src, r) {
    const c = mk(r.width, r.height);
    c.getContext('2d').drawImage(src, -Math.round(r.x), -Math.round(r.y));
    return c;
  }

  function opaqueBox(src) {
    const { data, width: w, height: h } = pixels(src);
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (data[(y * w + x) * 4 + 3] > 8) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          y1 = y;
        }
      }
    }
    return x1 < 0 ? null : { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
  }

  function hasAlpha(src) {
    const d = pixels(src).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] < 255) return true;
    return false;
  }

  function borderColour(src) {
    const { data, width: w, height: h } = pixels(src);
    const s = Math.max(1, Math.min(8, Math.floor(Math.min(w, h) / 10)));
    let r = 0, g = 0, b = 0, n = 0;
    const corners = [[0, 0], [w - s, 0], [0, h - s], [w - s, h - s]];
    for (const [cx, cy] of corners) {
      for (let y = Math.max(0, cy); y < Math.min(h, cy + s); y++) {
        for (let x = Math.max(0, cx); x < Math.min(w, cx + s); x++) {
          const i = (y * w + x) * 4;
          if (data[i + 3] > 8) { r += data[i]; g += data[i + 1]; b += data[i + 2]; n++; }
        }
      }
    }
    return n ? [Math.round(r / n), Math.round(g / n), Math.round(b / n)] : [255, 255, 255];
  }

  function removeColour(src, rgb, tolerance, edges) {
    const c = copy(src);
    const g = ctx(c);
    const img = g.getImageData(0, 0, c.width, c.height);
    const d = img.data;
    const w = c.width, h = c.height;
    const thr = 4.42 * tolerance;
    const soft = 1.35 * thr + 6;
    const dist = (p) => {
      const dr = d[p * 4] - rgb[0], dg = d[p * 4 + 1] - rgb[1], db = d[p * 4 + 2] - rgb[2];
      return Math.sqrt(dr * dr + dg * dg + db * db);
    };
    const factor = (v) => (v <= thr ? 0 : v >= soft ? 1 : (v - thr) / (soft - thr));
    if (!edges) {
      for (let p = 0; p < w * h; p++) d[p * 4 + 3] = Math.round(d[p * 4 + 3] * factor(dist(p)));
    } else {
      const seen = new Uint8Array(w * h);
      const stack = [];
      const enter = (p) => {
        if (seen[p]) return;
        if (dist(p) < soft) { seen[p] = 1; stack.push(p); }
      };
      for (let x = 0; x < w; x++) { enter(x); enter((h - 1) * w + x); }
      for (let y = 0; y < h; y++) { enter(y * w); enter(y * w + w - 1); }
      while (stack.length) {
        const p = stack.pop();
        d[p * 4 + 3] = Math.round(d[p * 4 + 3] * factor(dist(p)));
        const x = p % w, y = (p - x) / w;
        if (x > 0) enter(p - 1);
        if (x < w - 1) enter(p + 1);
        if (y > 0) enter(p - w);
        if (y < h - 1) enter(p + w);
      }
    }
    g.putImageData(img, 0, 0);
    return c;
  }

  function applyMask(src, maskC) {
    const c = copy(src);
    const g = ctx(c);
    const img = g.getImageData(0, 0, c.width, c.height);
    const m = pixels(scaled(maskC, c.width, c.height)).data;
    const d = img.data;
    for (let i = 3; i < d.length; i += 4) d[i] = Math.round((d[i] * m[i - 3]) / 255);
    g.putImageData(img, 0, 0);
    return c;
  }

  /* ---------- texts and shapes ---------- */

  function textFont(t) {
    return (t.italic ? 'italic ' : '') + (t.bold ? '700 ' : '400 ') + t.size + 'px "' + String(t.family).replace(/["\\]/g, '') + '", sans-serif';
  }

  function drawText(t) {
    const lines = String(t.text ?? '').split(/\r?\n/);
    const font = textFont(t);
    const probe = mk(1, 1).getContext('2d');
    probe.font = font;
    const pad = Math.ceil(0.2 * t.size) + 2;
    const lh = 1.25 * t.size;
    const width = Math.max(1, ...lines.map((l) => probe.measureText(l).width));
    const c = mk(Math.ceil(width) + 2 * pad, Math.ceil(lh * lines.length) + 2 * pad);
    const g = c.getContext('2d');
    g.font = font;
    g.fillStyle = t.colour;
    g.textBaseline = 'middle';
    const align = t.align === 'center' || t.align === 'right' ? t.align : 'left';
    g.textAlign = align;
    const x = align === 'left' ? pad : align === 'center' ? c.width / 2 : c.width - pad;
    lines.forEach((l, i) => g.fillText(l, x, pad + lh * i + lh / 2));
    return c;
  }

  // A shape on a canvas with room p around it; the start point sits at (sx, sy) of the canvas.
  function drawShape(s) {
    const wd = Math.max(1, s.width);
    const p = Math.ceil(wd / 2 + (s.type === 'arrow' ? 3 * wd + 8 : 0) + 2);
    const x0 = Math.min(0, s.dx), y0 = Math.min(0, s.dy);
    const c = mk(Math.abs(s.dx) + 2 * p, Math.abs(s.dy) + 2 * p);
    const g = c.getContext('2d');
    const sx = p - x0, sy = p - y0;
    const ex = sx + s.dx, ey = sy + s.dy;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.lineWidth = wd;
    g.strokeStyle = s.colour;
    g.setLineDash(s.dashed ? [2.5 * wd, 2 * wd] : []);
    g.beginPath();
    if (s.type === 'rect') {
      g.rect(Math.min(sx, ex), Math.min(sy, ey), Math.abs(s.dx), Math.abs(s.dy));
    } else if (s.type === 'ellipse') {
      g.ellipse((sx + ex) / 2, (sy + ey) / 2, Math.abs(s.dx) / 2, Math.abs(s.dy) / 2, 0, 0, 2 * Math.PI);
    }
    if (s.type === 'rect' || s.type === 'ellipse') {
      if (s.fill) { g.fillStyle = s.fill; g.fill(); }
      g.stroke();
    } else {
      const len = Math.hypot(s.dx, s.dy);
      let lx = ex, ly = ey;
      const head = Math.min(len, 4 * wd + 12);
      if (s.type === 'arrow' && len > 0) {
        lx = ex - (s.dx / len) * head * 0.6;
        ly = ey - (s.dy / len) * head * 0.6;
      }
      g.moveTo(sx, sy);
      g.lineTo(lx, ly);
      g.stroke();
      if (s.type === 'arrow' && len > 0) {
        const ux = s.dx / len, uy = s.dy / len;
        const bx = ex - ux * head, by = ey - uy * head;
        const half = head / 2;
        g.setLineDash([]);
        g.fillStyle = s.colour;
        g.beginPath();
        g.moveTo(ex, ey);
        g.lineTo(bx - uy * half, by + ux * half);
        g.lineTo(bx + uy * half, by - ux * half);
        g.closePath();
        g.fill();
        g.stroke();
      }
    }
    return { canvas: c, p, sx, sy };
  }

  /* ---------- encoding within a size ---------- */

  function encode(c, type, quality) {
    return new Promise((resolve) => {
      try { c.toBlob((b) => resolve(b || null), type, quality); } catch { resolve(null); }
    });
  }

  async function encodeWithin(c, alpha, photo, max) {
    const tries = alpha
      ? [['image/png'], ['image/webp', 0.92], ['image/webp', 0.8]]
      : photo
        ? [['image/jpeg', 0.92], ['image/jpeg', 0.85]]
        : [['image/png'], ['image/jpeg', 0.92], ['image/jpeg', 0.85]];
    const limit = max > 0 ? max : Infinity;
    let best = null;
    for (const [type, q] of tries) {
      const blob = await encode(c, type, q);
      if (!blob || blob.type !== type) continue;
      if (blob.size <= limit) return { blob, type, w: c.width, h: c.height };
      if (!best || blob.size < best.size) best = { size: blob.size, type, q };
    }
    if (!best) return null;
    let last = best.size, w = c.width, h = c.height;
    for (let round = 0; round < 6; round++) {
      const k = Math.min(0.95, Math.sqrt(limit / last) * 0.92);
      w = Math.max(1, Math.round(w * k));
      h = Math.max(1, Math.round(h * k));
      const blob = await encode(scaled(c, w, h), best.type, best.q);
      if (!blob) return null;
      if (blob.size <= limit) return { blob, type: best.type, w, h };
      last = blob.size;
    }
    return null;
  }

  /* ---------- effects ---------- */

  // Whether canvas filters work. Some web views take the property and read it back but draw
  // as if it were not set, so a dot is drawn through a blur and its neighbour looked at.
  let filters = null;
  function canFilter() {
    if (filters === null) {
      try {
        const g = mk(5, 5).getContext('2d', { willReadFrequently: true });
        g.filter = 'blur(1px)';
        filters = g.filter === 'blur(1px)';
        if (filters) {
          const dot = mk(1, 1);
          dot.getContext('2d').fillRect(0, 0, 1, 1);
          g.drawImage(dot, 2, 2);
          filters = g.getImageData(1, 2, 1, 1).data[3] > 0;
        }
      } catch { filters = false; }
    }
    return filters;
  }

  function blurCanvas(src, r, edges) {
    const w = src.width, h = src.height;
    if (!(r >= 0.5)) return copy(src);
    if (canFilter()) {
      const c = mk(w, h);
      const g = c.getContext('2d');
      g.filter = 'blur(' + Math.round(r * 10) / 10 + 'px)';
      if (edges) {
        const p = Math.ceil(2 * r);
        const big = mk(w + 2 * p, h + 2 * p);
        const b = big.getContext('2d');
        b.drawImage(src, p, p);
        b.drawImage(src, 0, 0, w, 1, p, 0, w, p);
        b.drawImage(src, 0, h - 1, w, 1, p, p + h, w, p);
        b.drawImage(big, p, 0, 1, h + 2 * p, 0, 0, p, h + 2 * p);
        b.drawImage(big, p + w - 1, 0, 1, h + 2 * p, p + w, 0, p, h + 2 * p);
        g.drawImage(big, -p, -p);
      } else {
        g.drawImage(src, 0, 0);
      }
      return c;
    }
    let cur = src;
    const least = w / Math.max(1, r / 2);
    while (Math.floor(cur.width / 2) >= least && cur.width > 2 && cur.height > 2) {
      cur = scaled(cur, Math.ceil(cur.width / 2), Math.ceil(cur.height / 2));
    }
    while (cur.width * 2 < w) cur = scaled(cur, cur.width * 2, cur.height * 2);
    return scaled(cur, w, h);
  }

  function greyCanvas(src) {
    if (canFilter()) {
      const c = mk(src.width, src.height);
      const g = c.getContext('2d');
      g.filter = 'grayscale(1)';
      g.drawImage(src, 0, 0);
      return c;
    }
    const c = copy(src);
    const g = ctx(c);
    const img = g.getImageData(0, 0, c.width, c.height);
    const d = img.data;
    for (let i = 0; i < d.length; i += 4) {
      const l = Math.round(0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2]);
      d[i] = d[i + 1] = d[i + 2] = l;
    }
    g.putImageData(img, 0, 0);
    return c;
  }

  function fillGaps(src, most) {
    const k = Math.min(1, most / Math.max(src.width, src.height));
    const levels = [scaled(src, src.width * k, src.height * k)];
    while (levels[levels.length - 1].width > 1 || levels[levels.length - 1].height > 1) {
      const l = levels[levels.length - 1];
      levels.push(scaled(l, Math.ceil(l.width / 2), Math.ceil(l.height / 2)));
    }
    const last = levels[levels.length - 1];
    const g = ctx(last);
    const img = g.getImageData(0, 0, last.width, last.height);
    const d = img.data;
    for (let i = 0; i < d.length; i += 4) {
      if (!d[i + 3]) { d[i] = d[i + 1] = d[i + 2] = 128; }
      else { const a = d[i + 3] / 255; d[i] = Math.round(d[i] * a + 128 * (1 - a)); d[i + 1] = Math.round(d[i + 1] * a + 128 * (1 - a)); d[i + 2] = Math.round(d[i + 2] * a + 128 * (1 - a)); }
      d[i + 3] = 255;
    }
    g.putImageData(img, 0, 0);
    let below = last;
    for (let i = levels.length - 2; i >= 0; i--) {
      const l = levels[i];
      const c = mk(l.width, l.height);
      const cg = c.getContext('2d');
      cg.imageSmoothingQuality = 'high';
      cg.drawImage(below, 0, 0, c.width, c.height);
      cg.drawImage(l, 0, 0);
      below = c;
    }
    return opaque(below);
  }

  function tint(c, colour) {
    const out = copy(c);
    const g = out.getContext('2d');
    g.globalCompositeOperation = 'source-in';
    g.fillStyle = colour;
    g.fillRect(0, 0, out.width, out.height);
    return out;
  }

  function opaque(src) {
    const c = copy(src);
    const g = ctx(c);
    const img = g.getImageData(0, 0, c.width, c.height);
    const d = img.data;
    for (let i = 3; i < d.length; i += 4) if (d[i]) d[i] = 255;
    g.putImageData(img, 0, 0);
    return c;
  }

  function maskFrom(c, w, h, alpha) {
    const d = pixels(scaled(c, w, h)).data;
    const m = newMask(w, h);
    for (let i = 0; i < m.a.length; i++) m.a[i] = d[i * 4 + (alpha ? 3 : 0)];
    return m;
  }

  function maskCanvas(m) {
    const c = mk(m.w, m.h);
    const g = c.getContext('2d');
    const img = g.createImageData(m.w, m.h);
    const d = img.data;
    for (let i = 0; i < m.a.length; i++) {
      d[i * 4] = d[i * 4 + 1] = d[i * 4 + 2] = 255;
      d[i * 4 + 3] = m.a[i];
    }
    g.putImageData(img, 0, 0);
    return c;
  }

  function withoutSubject(src, m, widen) {
    const a = widen > 0 ? morph(m.a, m.w, m.h, widen, true) : m.a;
    const stencil = maskCanvas({ w: m.w, h: m.h, a });
    const c = copy(src);
    const g = c.getContext('2d');
    g.globalCompositeOperation = 'destination-out';
    g.imageSmoothingQuality = 'high';
    g.drawImage(stencil, 0, 0, c.width, c.height);
    return c;
  }


  /* ---------- light and colour ---------- */

  const NO_ADJ = { brightness: 0, contrast: 0, saturation: 0, warmth: 0, sharpness: 0 };
  const adjusted = (a) => !!a && Object.keys(NO_ADJ).some((k) => a[k]);

  function adjust(src, a) {
    const b = (a.brightness || 0) / 100, ct = (a.contrast || 0) / 100, sat = 1 + (a.saturation || 0) / 100;
    const wm = (a.warmth || 0) / 100, sh = (a.sharpness || 0) / 100;
    const c = copy(src);
    const g = ctx(c);
    const img = g.getImageData(0, 0, c.width, c.height);
    const d = img.data;
    if (sh) {
      const r = Math.max(1, Math.round(Math.min(c.width, c.height) / 500));
      const bl = pixels(blurCanvas(src, r, true)).data;
      for (let i = 0; i < d.length; i += 4) {
        for (let k = 0; k < 3; k++) d[i + k] = clamp(Math.round(d[i + k] + (d[i + k] - bl[i + k]) * 1.5 * sh), 0, 255);
      }
    }
    const cf = ct >= 0 ? 1 + 1.5 * ct : 1 + ct;
    const tables = [0.12 * wm, 0.03 * wm, -0.12 * wm].map((shift) => {
      const t = new Uint8ClampedArray(256);
      for (let v = 0; v < 256; v++) t[v] = clamp(Math.round(((v / 255 + 0.4 * b + shift - 0.5) * cf + 0.5) * 255), 0, 255);
      return t;
    });
    for (let i = 0; i < d.length; i += 4) {
      let r = tables[0][d[i]], gg = tables[1][d[i + 1]], bb = tables[2][d[i + 2]];
      if (sat !== 1) {
        const l = 0.299 * r + 0.587 * gg + 0.114 * bb;
        r = clamp(Math.round(l + (r - l) * sat), 0, 255);
        gg = clamp(Math.round(l + (gg - l) * sat), 0, 255);
        bb = clamp(Math.round(l + (bb - l) * sat), 0, 255);
      }
      d[i] = r; d[i + 1] = gg; d[i + 2] = bb;
    }
    g.putImageData(img, 0, 0);
    return c;
  }

  // Brightness and contrast that spread the picture's light over the whole range, or null.
  function autoLevels(src) {
    const k = Math.min(1, 400 / Math.max(src.width, src.height));
    const d = pixels(scaled(src, src.width * k, src.height * k)).data;
    const hist = new Uint32Array(256);
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 3] > 128) { hist[Math.round(0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2])]++; n++; }
    }
    if (!n) return null;
    let run = 0, lo = -1, hi = -1;
    for (let v = 0; v < 256; v++) {
      run += hist[v];
      if (lo < 0 && run >= 0.01 * n) lo = v / 255;
      if (hi < 0 && run >= 0.99 * n) hi = v / 255;
    }
    if (hi - lo < 0.05) return { flat: true };
    const cf = Math.min(1.9, 1 / (hi - lo));
    const B = 0.5 - (lo + hi) / 2;
    return {
      brightness: clamp(Math.round((B / 0.4) * 100), -100, 100),
      contrast: clamp(cf >= 1 ? Math.round(((cf - 1) / 1.5) * 100) : Math.round((cf - 1) * 100), -100, 100),
    };
  }

  /* ---------- the subject: its look drawn from its pixels and mask ---------- */

  const LOOK = {
    grow: 0, soften: 0, bg: 'remove', amount: 40, bgc: '#FFFFFF', bgc2: '#2378D6', image: null, imageName: '',
    outline: 0, outlineC: '#FFFFFF', shadow: 0, shadowC: '#000000', glow: 0, glowC: '#FDE047', silhouette: '', from: 'ai',
  };
  const BG_MODES = [['remove', 'Remove'], ['keep', 'Keep'], ['blur', 'Blur'], ['grey', 'Black and white'], ['darken', 'Darken'],
    ['lighten', 'Lighten'], ['colour', 'Colour'], ['gradient', 'Gradient'], ['image', 'Image']];
  const ALPHA_MODES = ['remove', 'colour', 'gradient', 'image'];

  // Derived drawings, by mask id and settings; the oldest go when there are many.
  const cache = new Map();
  function cached(key, make) {
    if (cache.has(key)) return cache.get(key);
    const v = make();
    cache.set(key, v);
    if (cache.size > 48) cache.delete(cache.keys().next().value);
    return v;
  }

  function refined(m, look, k) {
    const g = Math.round((look.grow || 0) / k), s = Math.round((look.soften || 0) / k);
    return cached('r:' + m.id + ':' + g + ':' + s, () => {
      const r = refineMask(m, g, s);
      return { mask: r, stencil: maskCanvas(r), key: m.id + ':' + g + ':' + s };
    });
  }

  // The subject with its outline band (outlineMask of the refined mask padded by qm mask pixels) in
  // the outline's colour, at mask size: one per refined mask and padding, changed in place. The
  // pixels less than qm away from the subject are ordered by their distance once, so a new width
  // rewrites only those whose distance lies between the old width and the new one, and keeps the
  // sums over f × f blocks (for the soft stamps) up to date. Its canvas is written when asked for.
  const bands = new Map();
  const LITTLE = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const pixel = (r, g, b, a) => (LITTLE ? (a << 24) | (b << 16) | (g << 8) | r : (r << 24) | (g << 16) | (b << 8) | a) >>> 0;
  const WHITE = [255, 255, 255];

  function band(ref, qm, width, rgb) {
    const key = ref.key + ':' + qm;
    let b = bands.get(key);
    if (!b) {
      const m = maskPad(ref.mask, qm);
      const d = distance(m.a, m.w, m.h, 127);
      // Buckets of a quarter pixel of distance, each with its pixels' places, distances and values.
      const nb = 4 * qm;
      const start = new Int32Array(nb + 1);
      for (let i = 0; i < d.length; i++) { const v = d[i]; if (v > 0 && v < qm) start[((v * 4) | 0) + 1]++; }
      for (let i = 0; i < nb; i++) start[i + 1] += start[i];
      const order = new Int32Array(start[nb]), dist = new Float32Array(start[nb]), value = new Uint8Array(start[nb]);
      const at = start.slice(0, nb);
      for (let i = 0; i < d.length; i++) {
        const v = d[i];
        if (v > 0 && v < qm) { const n = at[(v * 4) | 0]++; order[n] = i; dist[n] = v; value[n] = m.a[i]; }
      }
      const img = new ImageData(m.w, m.h);
      b = { m, nb, start, order, dist, value, img, px: new Uint32Array(img.data.buffer), cpu: null, gpu: null, drawn: false, layer: null, dirty: null, small: new Map(), width: -1, rgb: null };
      bands.set(key, b);
      if (bands.size > 2) bands.delete(bands.keys().next().value);
    }
    if (!rgb) rgb = b.rgb || WHITE;
    const same = b.rgb && b.rgb[0] === rgb[0] && b.rgb[1] === rgb[1] && b.rgb[2] === rgb[2];
    if (same && b.width === width) return b;
    const hue = pixel(rgb[0], rgb[1], rgb[2], 0);
    const blocks = [...b.small.values()];
    const lo = Math.min(b.width, width) - 0.5, hi = Math.max(b.width, width) + 0.5;
    const from = b.start[Math.max(0, Math.floor(lo * 4))], to = b.start[Math.min(b.nb, Math.floor(hi * 4) + 1)];
    // Rewriting everything is quicker than following many scattered pixels.
    if (!same || b.width < 0.5 || width < 0.5 || to - from > b.px.length / 4) {
      rewrite(b, width, hue);
      for (const s of blocks) sums(b, s);
    } else {
      follow(b, from, to, width, hue, blocks);
    }
    b.width = width;
    b.rgb = rgb;
    return b;
  }

  // Writes all the band's pixels for a width: the subject (distance 0) and what lies qm or more
  // away first, then the pixels in between.
  function rewrite(b, width, hue) {
    const { px, order, dist, value } = b, a = b.m.a, top = width + 0.5;
    const o0 = top >= 1 ? 255 : Math.round(top * 255);
    for (let i = 0; i < px.length; i++) {
      const x = a[i] > 127 && o0 > a[i] ? o0 : a[i];
      px[i] = LITTLE ? (hue | (x << 24)) >>> 0 : (hue | x) >>> 0;
    }
    for (let n = 0; n < order.length; n++) {
      const v = top - dist[n];
      const o = v <= 0 ? 0 : v >= 1 ? 255 : Math.round(v * 255);
      const x = value[n] > o ? value[n] : o;
      px[order[n]] = LITTLE ? (hue | (x << 24)) >>> 0 : (hue | x) >>> 0;
    }
    b.dirty = { x0: 0, y0: 0, x1: b.m.w - 1, y1: b.m.h - 1 };
  }

  // Rewrites the band's pixels in order positions from to to (their distances lie between its
  // width and the new one) that the new width changes, with the block sums and the changed box.
  function follow(b, from, to, width, hue, blocks) {
    const { px, order, dist, value } = b, W = b.m.w;
    const box = b.dirty || { x0: W, y0: b.m.h, x1: -1, y1: -1 };
    const top = width + 0.5, before = b.width + 0.5;
    for (let n = from; n < to; n++) {
      const dn = dist[n], an = value[n];
      let v = top - dn;
      let o = v <= 0 ? 0 : v >= 1 ? 255 : Math.round(v * 255);
      const x = an > o ? an : o;
      v = before - dn;
      o = v <= 0 ? 0 : v >= 1 ? 255 : Math.round(v * 255);
      const was = an > o ? an : o;
      if (was === x) continue;
      const i = order[n];
      px[i] = LITTLE ? (hue | (x << 24)) >>> 0 : (hue | x) >>> 0;
      const y = (i / W) | 0, c = i - y * W;
      if (y < box.y0) box.y0 = y;
      if (y > box.y1) box.y1 = y;
      if (c < box.x0) box.x0 = c;
      if (c > box.x1) box.x1 = c;
      for (let k = 0; k < blocks.length; k++) {
        const s = blocks[k];
        s.sum[s.row[y] + s.col[c]] += x - was;
      }
    }
    if (box.y1 >= 0) b.dirty = box;
  }

  // The band's canvas, brought up to date. Its pixels are written to a canvas kept in memory,
  // which takes them far quicker than one kept for drawing; once it is drawn again unchanged it
  // is copied to one kept for drawing, which draws quicker.
  function bandCanvas(b) {
    if (!b.cpu) {
      b.cpu = mk(b.m.w, b.m.h);
      b.cpu.getContext('2d', { willReadFrequently: true });
    }
    const r = b.dirty;
    if (r) {
      b.cpu.getContext('2d').putImageData(b.img, 0, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
      b.dirty = null;
      b.drawn = false;
      return b.cpu;
    }
    if (!b.drawn) {
      if (!b.gpu) b.gpu = mk(b.m.w, b.m.h);
      const g = b.gpu.getContext('2d');
      g.globalCompositeOperation = 'copy';
      g.drawImage(b.cpu, 0, 0);
      b.drawn = true;
    }
    return b.gpu;
  }

  // The band's canvas at bw × bh (a picture larger than its mask), stretched smoothly once per
  // width and colour.
  function bandAt(b, bw, bh) {
    if (bw === b.m.w && bh === b.m.h) return bandCanvas(b);
    const key = b.width + ':' + b.rgb + ':' + bw + 'x' + bh;
    if (!b.layer || b.layer.key !== key) {
      const B = bandCanvas(b);
      const c = b.layer && b.layer.canvas.width === bw && b.layer.canvas.height === bh ? b.layer.canvas : mk(bw, bh);
      const g = c.getContext('2d');
      g.globalCompositeOperation = 'copy';
      g.imageSmoothingQuality = 'high';
      g.drawImage(B, 0, 0, bw, bh);
      b.layer = { canvas: c, key };
    }
    return b.layer.canvas;
  }

  function sums(b, s) {
    const { px } = b, W = b.m.w, H = b.m.h, f = s.f, sum = s.sum;
    sum.fill(0);
    for (let y = 0; y < H; y++) {
      const row = ((y / f) | 0) * s.w;
      for (let x0 = 0, j = row; x0 < W; x0 += f, j++) {
        let t = 0;
        for (let i = y * W + x0, e = y * W + Math.min(W, x0 + f); i < e; i++) t += LITTLE ? px[i] >>> 24 : px[i] & 255;
        sum[j] += t;
      }
    }
  }

  // A colour as [r, g, b, a], 0 to 255.
  const colours = new Map();
  function rgba(colour) {
    let c = colours.get(colour);
    if (!c) {
      const g = mk(1, 1).getContext('2d', { willReadFrequently: true });
      g.fillStyle = colour;
      g.fillRect(0, 0, 1, 1);
      const p = g.getImageData(0, 0, 1, 1).data;
      c = [p[0], p[1], p[2], p[3]];
      if (colours.size > 64) colours.clear();
      colours.set(colour, c);
    }
    return c;
  }

  // The band's alpha summed over f × f blocks, kept up to date with the band.
  function shrunk(b, f) {
    let s = b.small.get(f);
    if (!s) {
      const w = Math.ceil(b.m.w / f), h = Math.ceil(b.m.h / f);
      s = { f, w, h, sum: new Int32Array(w * h), row: new Int32Array(b.m.h), col: new Int32Array(b.m.w) };
      for (let y = 0; y < b.m.h; y++) s.row[y] = ((y / f) | 0) * w;
      for (let x = 0; x < b.m.w; x++) s.col[x] = (x / f) | 0;
      sums(b, s);
      b.small.set(f, s);
      if (b.small.size > 3) b.small.delete(b.small.keys().next().value);
    }
    return s;
  }

  // Three running box blurs along the rows and then down the columns come close to a Gaussian
  // blur of standard deviation sigma; outside counts as transparent.
  function gaussBlur(a, w, h, sigma) {
    const wl0 = Math.floor(Math.sqrt(4 * sigma * sigma + 1));
    const wl = wl0 % 2 ? wl0 : wl0 - 1;
    const m = Math.round((12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4 * wl - 4));
    const tmp = new Float32Array(a.length), acc = new Float32Array(w);
    for (let pass = 0; pass < 3; pass++) {
      const r = ((pass < m ? wl : wl + 2) - 1) / 2;
      if (r < 1) continue;
      for (let y = 0; y < h; y++) boxRow(a, tmp, y * w, w, r);
      boxColumns(tmp, a, acc, w, h, r);
    }
  }
  function boxRow(a, out, o, w, r) {
    const k = 1 / (2 * r + 1);
    let s = 0;
    for (let i = 0; i < r && i < w; i++) s += a[o + i];
    for (let x = 0; x < w; x++) {
      if (x + r < w) s += a[o + x + r];
      if (x > r) s -= a[o + x - r - 1];
      out[o + x] = s * k;
    }
  }
  // Down the columns, a whole row at a time.
  function boxColumns(a, out, acc, w, h, r) {
    const k = 1 / (2 * r + 1);
    acc.fill(0);
    for (let y = 0; y < r && y < h; y++) for (let x = 0, o = y * w; x < w; x++) acc[x] += a[o + x];
    for (let y = 0; y < h; y++) {
      const o = y * w;
      if (y + r < h) for (let x = 0, p = (y + r) * w; x < w; x++) acc[x] += a[p + x];
      if (y > r) for (let x = 0, p = (y - r - 1) * w; x < w; x++) acc[x] -= a[p + x];
      for (let x = 0; x < w; x++) out[o + x] = acc[x] * k;
    }
  }

  // The band's shape blurred by r band pixels, in one colour, laid over itself when `twice`:
  // worked out on the f × f block means, where the blur is a few pixels wide (the blocks already
  // blur by a little), and drawn stretched by f. A soft shape loses nothing that way.
  function softStamp(ref, qm, width, f, colour, r, twice) {
    return cached('g:' + ref.key + ':' + qm + ':' + width + ':' + f + ':' + colour + ':' + r + ':' + !!twice, () => {
      const s = shrunk(band(ref, qm, width, null), f);
      const a = new Float32Array(s.sum.length);
      const n = 1 / (f * f);
      for (let i = 0; i < a.length; i++) a[i] = s.sum[i] * n;
      gaussBlur(a, s.w, s.h, Math.sqrt(Math.max(0, r * r - (f * f - 1) / 12)) / f);
      const c = mk(s.w, s.h);
      const g = ctx(c);
      const img = g.createImageData(s.w, s.h);
      const px = new Uint32Array(img.data.buffer);
      const [cr, cg, cb, ca] = rgba(colour);
      const hue = pixel(cr, cg, cb, 0), ka = ca / 255;
      for (let i = 0; i < a.length; i++) {
        let v = a[i] > 255 ? 255 : a[i] > 0 ? a[i] : 0;
        if (twice) v = 2 * v - (v * v) / 255;
        const x = Math.round(v * ka);
        px[i] = LITTLE ? (hue | (x << 24)) >>> 0 : (hue | x) >>> 0;
      }
      g.putImageData(img, 0, 0);
      return c;
    });
  }

  // The shadow (half opaque, moved by 0.6 × shadow layer pixels to the right and down) under the
  // glow (drawn twice), in one canvas at 1 / f of the band's scale, where its pixels are one f × f
  // block of the band's each: a soft shape loses nothing where its blur is a few pixels wide.
  const SOFT = 1.5;
  function softLayer(ref, qm, width, look, k, bw) {
    const rs = (0.5 * look.shadow) / k, rg = (0.5 * look.glow) / k;
    const least = Math.min(look.shadow > 0 ? rs : Infinity, look.glow > 0 ? rg : Infinity);
    const f = Math.max(1, Math.floor(least / SOFT));
    const key = 'f:' + ref.key + ':' + qm + ':' + width + ':' + look.shadow + ':' + look.shadowC + ':' + look.glow + ':' + look.glowC + ':' + bw;
    return cached(key, () => {
      // Layer pixels to one of its pixels.
      const unit = (f * bw) / (ref.mask.w + 2 * qm);
      const o = look.shadow > 0 ? (0.6 * look.shadow) / unit : 0;
      const w = Math.ceil((ref.mask.w + 2 * qm) / f), h = Math.ceil((ref.mask.h + 2 * qm) / f);
      const c = mk(w + Math.ceil(o), h + Math.ceil(o));
      const g = ctx(c);
      if (look.shadow > 0) {
        g.globalAlpha = 0.5;
        g.drawImage(softStamp(ref, qm, width, f, look.shadowC, rs, false), o, o);
        g.globalAlpha = 1;
      }
      if (look.glow > 0) g.drawImage(softStamp(ref, qm, width, f, look.glowC, rg, true), 0, 0);
      return { canvas: c, unit };
    });
  }

  function blurredBackground(src, ref, amount, k) {
    return cached('b:' + ref.key + ':' + amount + ':' + src.width + 'x' + src.height, () => {
      const s = Math.min(1, 1200 / Math.max(src.width, src.height));
      const small = scaled(src, src.width * s, src.height * s);
      const m = ref.mask;
      const cut = withoutSubject(small, m, Math.max(2, Math.round(Math.max(m.w, m.h) / 100)));
      const filled = fillGaps(cut, 1200);
      const r = Math.max(1, ((amount / 100) * Math.max(filled.width, filled.height)) / 30);
      return blurCanvas(filled, r, true);
    });
  }

  function drawBackground(g, src, ref, look, k, p) {
    const sw = src.width, sh = src.height;
    const mode = look.bg === 'image' && !look.image ? 'remove' : look.bg;
    if (mode === 'remove') return;
    g.save();
    g.beginPath();
    g.rect(p, p, sw, sh);
    g.clip();
    g.imageSmoothingQuality = 'high';
    if (mode === 'keep') g.drawImage(src, p, p);
    else if (mode === 'colour') { g.fillStyle = look.bgc; g.fillRect(p, p, sw, sh); }
    else if (mode === 'gradient') {
      const gr = g.createLinearGradient(0, p, 0, p + sh);
      gr.addColorStop(0, look.bgc); gr.addColorStop(1, look.bgc2);
      g.fillStyle = gr; g.fillRect(p, p, sw, sh);
    } else if (mode === 'image') {
      const im = look.image;
      const s = Math.max(sw / im.width, sh / im.height);
      g.drawImage(im, p + (sw - im.width * s) / 2, p + (sh - im.height * s) / 2, im.width * s, im.height * s);
    } else if (mode === 'grey') g.drawImage(greyCanvas(src), p, p);
    else if (mode === 'darken' || mode === 'lighten') {
      g.drawImage(src, p, p);
      g.globalAlpha = (look.amount / 100) * 0.85;
      g.fillStyle = mode === 'darken' ? '#000' : '#fff';
      g.fillRect(p, p, sw, sh);
    } else if (mode === 'blur') g.drawImage(blurredBackground(src, ref, look.amount, k), p, p, sw, sh);
    g.restore();
  }

  // The subject cut out of its picture (in one colour when asked), kept per picture.
  const cuts = new WeakMap();
  function subjectCut(src, ref, colour) {
    const key = ref.key + ':' + (colour || '');
    const had = cuts.get(src);
    if (had && had.key === key) return had.canvas;
    const subj = mk(src.width, src.height);
    const sg = subj.getContext('2d');
    sg.drawImage(src, 0, 0);
    sg.globalCompositeOperation = 'destination-in';
    sg.imageSmoothingQuality = 'high';
    sg.drawImage(ref.stencil, 0, 0, src.width, src.height);
    const canvas = colour ? tint(subj, colour) : subj;
    cuts.set(src, { key, canvas });
    return canvas;
  }

  // What a subject layer shows: {canvas, p} with the padding p around the picture.
  function compose(src, m, look) {
    const sw = src.width, sh = src.height;
    const k = sw / m.w;
    const removed = look.bg === 'remove' || (look.bg === 'image' && !look.image);
    const p = removed ? Math.ceil(Math.max(look.outline, 1.3 * look.glow, 1.7 * look.shadow)) : 0;
    const out = mk(sw + 2 * p, sh + 2 * p);
    const g = out.getContext('2d');
    const ref = refined(m, look, k);
    drawBackground(g, src, ref, look, k, p);
    if (look.shadow > 0 || look.glow > 0 || look.outline > 0) {
      // The stamps cover the picture and q layer pixels on every side. The padding goes up in
      // steps of 32 mask pixels, so a moving outline slider keeps changing the same band.
      const qm = Math.ceil((Math.ceil(Math.max(look.outline, 1) / k) + 2) / 32) * 32;
      const q = qm * k, width = look.outline / k;
      const bw = Math.round(sw + 2 * q), bh = Math.round(sh + 2 * q);
      if (look.shadow > 0 || look.glow > 0) {
        // Smooth: stretching it straight between pixels is enough.
        const f = softLayer(ref, qm, width, look, k, bw);
        g.imageSmoothingQuality = 'low';
        g.drawImage(f.canvas, p - q, p - q, f.canvas.width * f.unit, f.canvas.height * f.unit);
      }
      if (look.outline > 0) {
        const c = rgba(look.outlineC);
        g.globalAlpha = c[3] / 255;
        g.drawImage(bandAt(band(ref, qm, width, c), bw, bh), p - q, p - q);
        g.globalAlpha = 1;
      }
    }
    g.drawImage(subjectCut(src, ref, look.silhouette), p, p);
    return { canvas: out, p };
  }

  /* ---------- the editor ---------- */

  const SWATCHES = ['#000000', '#FFFFFF', '#16233B', '#D92D20', '#F79009', '#FDE047', '#12B76A', '#2378D6', '#7A5AF8'];
  const STEPS = 40;
  const TOOLS = [
    ['move', 'Select and move', 'V', 'mouse-pointer-2'], ['hand', 'Pan', 'H', 'hand'], null,
    ['crop', 'Crop', 'C', 'crop'], ['canvas', 'Canvas: size and background', '', 'frame'], null,
    ['text', 'Text', 'T', 'type'], ['paint', 'Brush', 'B', 'brush'], ['shape', 'Lines and shapes', 'U', 'shapes'], null,
    ['bg', 'Subject and background', '', 'wand-sparkles'], ['adjust', 'Adjust: light, colour, sharpness', 'A', 'sliders-horizontal'], null,
    ['erase', 'Erase', 'E', 'eraser'], ['restore', 'Restore', 'R', 'history'], null,
    ['add', 'Add an image from the library', '', 'image-plus'],
  ];
  const SHAPES = [['line', 'Line'], ['arrow', 'Arrow'], ['rect', 'Rectangle'], ['ellipse', 'Ellipse']];
  const RATIOS = [['Free', NaN], ['Square', 1], ['4:3', 1.3333], ['16:9', 1.7778], ['Original', 0]];

  const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const icon = (name) => (typeof InvoiceIcons === 'object' && InvoiceIcons && typeof InvoiceIcons.svg === 'function' ? InvoiceIcons.svg(name) : '') || '';
  const limitText = (max) => (max >= 1048576 ? Math.round(max / 1048576) + ' MB' : Math.round(max / 1024) + ' KB');
  const nextFrame = () => new Promise((r) => setTimeout(r, 30));

  // The note that says why a saved picture differs from what was asked.
  function saveNote(res, w, h, type, maxBytes) {
    const limit = limitText(maxBytes);
    if (res.w !== w) return 'It was made smaller (' + res.w + ' \u00d7 ' + res.h + ') to stay under ' + limit + '.';
    if (res.type === 'image/webp') return 'It was saved as WebP to stay under ' + limit + '.';
    if (res.type === 'image/jpeg' && !/jpe?g/i.test(String(type || ''))) return 'It was saved as JPG to stay under ' + limit + '.';
    return '';
  }

  let styled = false;
  function addStyles(fontCss) {
    if (styled) return;
    styled = true;
    const s = document.createElement('style');
    s.id = 'imged-style';
    s.textContent = (root.InvoiceImageLibs.cropperCss || '') + '\n' + EDITOR_CSS + '\n' + (fontCss || '');
    document.head.appendChild(s);
  }

  const EDITOR_CSS = `
dialog.imged{width:100vw;height:100vh;max-width:100vw;max-height:100vh;margin:0;padding:0;border:0;background:var(--bg,#f4f6fa);color:var(--ink,#16233b);font:13px/1.4 var(--font-body,sans-serif)}
dialog.imged::backdrop{background:rgba(0,0,0,.4)}
.ie{outline:none;display:grid;grid-template-columns:46px minmax(0,1fr) 290px;grid-template-rows:auto 1fr auto;height:100%}
.ie-head{grid-column:1/4;display:flex;align-items:center;gap:6px;padding:6px 10px;border-bottom:1px solid var(--line,#d5dbe5);background:var(--surface,#fff)}
.ie-head h2{font-size:15px;margin:0 auto 0 0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.ie-rail{display:flex;flex-direction:column;align-items:center;gap:2px;padding:6px 0;border-right:1px solid var(--line,#d5dbe5);background:var(--surface,#fff);overflow:auto}
.ie-rail hr{width:26px;border:0;border-top:1px solid var(--line,#d5dbe5);margin:4px 0}
.ie-tool,.ie-ib{width:34px;height:32px;display:inline-grid;place-items:center;border:1px solid transparent;border-radius:6px;background:none;color:inherit;cursor:pointer;padding:0}
.ie-tool:hover,.ie-ib:hover{border-color:var(--line,#d5dbe5)}
.ie-tool.on{background:var(--accent-soft,#e3edfb);border-color:var(--accent,#2378d6)}
.ie-tool svg,.ie-ib svg{width:18px;height:18px}
.ie-ib:disabled{opacity:.4;cursor:default}
.ie-stage{position:relative;overflow:hidden;background:var(--bg,#eef1f6);min-width:0;min-height:0}
.ie-stage.hand{cursor:grab}
.ie-busy{position:absolute;inset:0;display:grid;place-items:center;background:rgba(0,0,0,.25);z-index:5}
.ie-busy span{background:var(--surface,#fff);padding:10px 16px;border-radius:8px;box-shadow:var(--shadow,0 2px 8px rgba(0,0,0,.2))}
.ie-crop{position:absolute;inset:16px;z-index:4;background:var(--bg,#eef1f6)}
.ie-crop img{display:block;max-width:100%}
.ie-side{border-left:1px solid var(--line,#d5dbe5);background:var(--surface,#fff);display:flex;flex-direction:column;min-height:0;min-width:0}
.ie-panel{padding:10px 12px;overflow:auto;flex:1 1 auto;min-height:120px}
.ie-panel h3{font-size:14px;margin:0 0 6px}
.ie-panel h4{font-size:12px;margin:10px 0 4px;text-transform:uppercase;letter-spacing:.04em;color:var(--muted,#5b677a)}
.ie-panel p{margin:4px 0 8px;color:var(--muted,#5b677a)}
.ie-row{display:flex;flex-wrap:wrap;gap:6px;align-items:center;margin:4px 0}
.ie-row label{display:flex;align-items:center;gap:4px}
label.ie-row{flex-wrap:nowrap;align-items:flex-start}
label.ie-row input{margin-top:2px;flex:none}
.ie-num{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:6px}
.ie-num input,.ie-fld input,.ie-fld select{width:100%;box-sizing:border-box}
.ie-num label,.ie-fld{display:flex;flex-direction:column;gap:2px;font-size:12px}
.ie input[type=number],.ie input[type=text],.ie select,.ie textarea{font:inherit;padding:3px 6px;border:1px solid var(--line,#d5dbe5);border-radius:5px;background:var(--surface,#fff);color:inherit;min-width:0}
.ie textarea{width:100%;min-height:54px;resize:vertical}
.ie input[type=range]{width:100%}
.ie-sw{display:flex;flex-wrap:wrap;gap:3px;align-items:center}
.ie-sw button{width:20px;height:20px;border-radius:4px;border:1px solid var(--line,#d5dbe5);padding:0;cursor:pointer}
.ie-sw button.on{outline:2px solid var(--accent,#2378d6);outline-offset:1px}
.ie input[type=color]{box-sizing:border-box;width:44px;height:28px;padding:2px;border:1px solid var(--line,#d5dbe5);border-radius:5px;background:var(--surface,#fff);cursor:pointer;flex:none}
.ie input[type=color]::-webkit-color-swatch-wrapper{padding:0}
.ie input[type=color]::-webkit-color-swatch{border:0;border-radius:3px}
.ie-sw input[type=color]{width:26px;height:22px;padding:1px;border-radius:4px}
.ie-anchor{display:grid;grid-template-columns:repeat(3,22px);gap:2px}
.ie-anchor button{width:22px;height:22px;border:1px solid var(--line,#d5dbe5);background:var(--surface,#fff);border-radius:3px;padding:0}
.ie-anchor button.on{background:var(--accent,#2378d6)}
.ie-layers{border-top:1px solid var(--line,#d5dbe5);flex:0 1 45%;display:flex;flex-direction:column;min-height:100px}
.ie-lhead{display:flex;align-items:center;gap:2px;padding:4px 8px}
.ie-lhead strong{margin-right:auto}
.ie-list{overflow:auto;flex:1 1 auto}
.ie-layer{display:grid;grid-template-columns:40px minmax(0,1fr) auto auto;gap:6px;align-items:center;padding:4px 8px;cursor:pointer;border-top:1px solid var(--line,#eef1f6)}
.ie-layer.on{background:var(--accent-soft,#e3edfb)}
.ie-layer img,.ie-layer .ie-thumb{width:40px;height:30px;object-fit:contain;background:repeating-conic-gradient(#e9edf3 0 25%,#fff 0 50%) 0 0/8px 8px;border-radius:3px}
.ie-layer .ie-ln{overflow:hidden}
.ie-layer .ie-ln b{display:block;font-weight:600;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.ie-layer .ie-ln span{font-size:11px;color:var(--muted,#5b677a)}
.ie-foot{grid-column:1/4;display:flex;align-items:center;gap:8px;padding:8px 10px;border-top:1px solid var(--line,#d5dbe5);background:var(--surface,#fff)}
.ie-foot label{display:flex;align-items:center;gap:6px}
.ie-foot input{width:min(260px,30vw)}
.ie-msg{flex:1 1 auto;color:var(--crit,#d92d20);overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.ie-size{color:var(--muted,#5b677a);white-space:nowrap}
@media (max-width:900px){.ie{grid-template-columns:42px 1fr 240px}.ie-foot input{width:150px}.ie-head h2{font-size:14px}}
`;

  function open(opts = {}) {
    const L = root.InvoiceImageLibs;
    if (!L || !L.Konva) return Promise.reject(new Error('The image editor did not load.'));
    addStyles(opts.fontCss);
    return toCanvas(opts.url, opts.type).then(async (first) => {
      const families = [...(Array.isArray(opts.families) && opts.families.length ? opts.families : ['Arial']), 'Georgia', 'Courier New'];
      if (document.fonts && document.fonts.load) {
        const faces = [];
        for (const f of families) for (const face of ['', 'bold ', 'italic ', 'italic bold ']) faces.push(document.fonts.load(face + '16px "' + f + '"').catch(() => null));
        await Promise.all(faces);
      }
      return new Promise((resolve) => new Editor(L, opts, first, families, resolve));
    });
  }

  class Editor {
    constructor(L, opts, first, families, resolve) {
      this.L = L;
      this.K = L.Konva;
      this.opts = opts;
      this.families = families;
      this.resolve = resolve;
      const S = Math.min(first.width, first.height);
      this.W = first.width;
      this.H = first.height;
      this.bg = '';
      // The colour "Colour" gives the background: the last one picked.
      this.bgPick = '#16233b';
      this.layers = [];
      this.ids = 0;
      this.undo = [];
      this.redo = [];
      this.dirty = false;
      this.tool = 'move';
      this.brush = 40;
      this.tol = 12;
      this.edges = true;
      this.colour = borderColour(first);
      this.picking = false;
      this.cmode = 'space';
      this.anchor = [0.5, 0.5];
      this.keep = true;
      this.paint = { colour: '#D92D20', size: Math.max(4, Math.round(S / 80)), opacity: 100 };
      this.nextShape = { type: 'arrow', colour: '#D92D20', width: Math.max(2, Math.round(S / 150)), fill: '', dashed: false };
      this.nextText = { family: families[0], size: Math.max(16, Math.round(S / 10)), bold: true, italic: false, colour: '#16233B', align: 'left' };
      this.zoom = 1;
      this.pan = { x: 0, y: 0 };
      this.busyOn = false;
      this.crop = null;
      this.space = false;
      this.visited = null;
      this.margin = 10;
      this.square = false;
      this.fillGap = true;
      this.sel = this.addLayer({ kind: 'image', name: opts.name ? String(opts.name) : 'Image', src: first, work: first });
      this.build();
      this.dlg.showModal();
      if (typeof opts.onOpen === 'function') opts.onOpen({ dirty: () => this.dirty, editor: this });
      this.fit();
      this.sync();
    }

    /* ----- layers ----- */

    addLayer(l, at) {
      const layer = {
        id: ++this.ids, name: l.name, kind: l.kind, text: l.text || null, shape: l.shape || null, src: l.src, work: l.work || l.src,
        locked: false, visible: true, opacity: 1, sx: 1, sy: 1, rot: 0,
        x: l.x ?? this.W / 2, y: l.y ?? this.H / 2, adj: { ...NO_ADJ }, shown: null, shownOf: null, sub: null,
      };
      if (at == null) this.layers.push(layer); else this.layers.splice(at, 0, layer);
      return layer;
    }

    layerById(id) { return this.layers.find((l) => l.id === id) || null; }
    get selLayer() { return typeof this.sel === 'object' && this.sel ? this.sel : null; }

    // What a layer shows: its pixels with its adjustments, worked out when either changes.
    shownOf(l) {
      if (!adjusted(l.adj)) return l.work;
      const key = JSON.stringify(l.adj);
      if (l.shown && l.shownOf === l.work && l.shownKey === key) return l.shown;
      l.shown = adjust(l.work, l.adj);
      l.shownOf = l.work;
      l.shownKey = key;
      return l.shown;
    }

    // A layer's local pixel (px, py) on the canvas, and back.
    toWorld(l, px, py) {
      const dx = (px - l.work.width / 2) * l.sx, dy = (py - l.work.height / 2) * l.sy;
      const a = (l.rot * Math.PI) / 180;
      return { x: l.x + dx * Math.cos(a) - dy * Math.sin(a), y: l.y + dx * Math.sin(a) + dy * Math.cos(a) };
    }
    toLocal(l, x, y) {
      const a = (-l.rot * Math.PI) / 180;
      const dx = x - l.x, dy = y - l.y;
      return { x: (dx * Math.cos(a) - dy * Math.sin(a)) / l.sx + l.work.width / 2, y: (dx * Math.sin(a) + dy * Math.cos(a)) / l.sy + l.work.height / 2 };
    }
    bbox(l) {
      const pts = [[0, 0], [l.work.width, 0], [0, l.work.height], [l.work.width, l.work.height]].map(([a, b]) => this.toWorld(l, a, b));
      const xs = pts.map((p) => p.x), ys = pts.map((p) => p.y);
      return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
    }
    hit(l, x, y) {
      const p = this.toLocal(l, x, y);
      if (p.x < 0 || p.y < 0 || p.x >= l.work.width || p.y >= l.work.height) return false;
      if (l.kind === 'text' || l.kind === 'shape') return true;
      return ctx(l.work).getImageData(Math.floor(p.x), Math.floor(p.y), 1, 1).data[3] > 10;
    }
    onLayer(l, x, y) {
      const p = this.toLocal(l, x, y);
      return p.x >= 0 && p.y >= 0 && p.x < l.work.width && p.y < l.work.height;
    }

    redrawText(l) {
      l.work = l.src = drawText(l.text);
      const first = String(l.text.text).split(/\r?\n/)[0].trim().slice(0, 40);
      l.name = first || 'Text';
    }
    // Draws a shape again, keeping its start point where it was on the canvas.
    redrawShape(l) {
      const old = l.work && l.shapeStart ? this.toWorld(l, l.shapeStart.x, l.shapeStart.y) : null;
      const d = drawShape(l.shape);
      l.work = l.src = d.canvas;
      l.shapeStart = { x: d.sx, y: d.sy };
      if (old) {
        const now = this.toWorld(l, d.sx, d.sy);
        l.x += old.x - now.x;
        l.y += old.y - now.y;
      }
    }
    plain(l) {
      if (l.kind === 'text' || l.kind === 'shape') { l.kind = 'image'; l.text = null; l.shape = null; l.src = l.work; }
    }

    /* ----- history ----- */

    snap() {
      return {
        W: this.W, H: this.H, bg: this.bg, sel: this.sel === 'canvas' ? 'canvas' : this.selLayer ? this.selLayer.id : null,
        layers: this.layers.map((l) => ({ ...l, text: l.text && { ...l.text }, shape: l.shape && { ...l.shape }, adj: { ...l.adj }, sub: l.sub && { ...l.sub, look: { ...l.sub.look } } })),
      };
    }
    change() {
      this.undo.push(this.snap());
      if (this.undo.length > STEPS) this.undo.shift();
      this.redo = [];
      this.dirty = true;
    }
    takeBack() { this.undo.pop(); }
    restore(s) {
      this.W = s.W; this.H = s.H; this.bg = s.bg;
      this.layers = s.layers.map((l) => ({ ...l, text: l.text && { ...l.text }, shape: l.shape && { ...l.shape }, adj: { ...l.adj }, sub: l.sub && { ...l.sub, look: { ...l.sub.look } } }));
      this.sel = s.sel === 'canvas' ? 'canvas' : this.layerById(s.sel);
    }
    doUndo() {
      if (this.busyOn || !this.undo.length) return;
      this.endCrop();
      this.redo.push(this.snap());
      this.restore(this.undo.pop());
      this.dirty = true;
      this.sync();
    }
    doRedo() {
      if (this.busyOn || !this.redo.length) return;
      this.endCrop();
      this.undo.push(this.snap());
      this.restore(this.redo.pop());
      this.sync();
    }
    // Fields that change continuously make one step per visit.
    fieldStep(el) {
      if (this.visited === el) return;
      this.visited = el;
      this.change();
    }

    /* ----- the dialog ----- */

    build() {
      const o = this.opts;
      const d = document.createElement('dialog');
      d.className = 'imged';
      d.setAttribute('aria-label', o.name ? 'Edit ' + o.name : 'Edit image');
      const rail = TOOLS.map((t) => (t ? `<button type="button" class="ie-tool" data-tool="${t[0]}" title="${esc(t[1] + (t[2] ? ' (' + t[2] + ')' : ''))}" aria-label="${esc(t[1])}">${icon(t[3]) || esc(t[1][0])}</button>` : '<hr>')).join('');
      d.innerHTML = `<div class="ie" tabindex="-1"><div class="ie-head"><h2>${esc(o.name ? 'Edit ' + o.name : 'Edit image')}</h2>` +
        `<button type="button" class="ie-ib" data-do="undo" title="Undo (Ctrl+Z)" aria-label="Undo">${icon('undo-2') || '\u21b6'}</button>` +
        `<button type="button" class="ie-ib" data-do="redo" title="Redo (Ctrl+Y)" aria-label="Redo">${icon('redo-2') || '\u21b7'}</button>` +
        `<button type="button" class="ie-ib" data-do="zout" title="Zoom out (-)" aria-label="Zoom out">${icon('zoom-out') || '\u2212'}</button>` +
        `<span class="ie-zoom" aria-live="polite"></span>` +
        `<button type="button" class="ie-ib" data-do="zin" title="Zoom in (+)" aria-label="Zoom in">${icon('zoom-in') || '+'}</button>` +
        `<button type="button" class="ie-ib" data-do="fit" title="Fit the canvas in view (Ctrl+0)" aria-label="Fit the canvas in view">${icon('maximize') || '\u2922'}</button></div>` +
        `<div class="ie-rail" role="toolbar" aria-orientation="vertical" aria-label="Tools">${rail}</div>` +
        '<div class="ie-stage"></div>' +
        '<div class="ie-side"><div class="ie-panel"></div><div class="ie-layers"><div class="ie-lhead"><strong>Layers</strong>' +
        `<button type="button" class="ie-ib" data-do="add" title="Add an image from the library" aria-label="Add an image from the library"${o.pick ? '' : ' disabled'}>${icon('image-plus') || '+'}</button>` +
        `<button type="button" class="ie-ib" data-do="dup" title="Duplicate the layer" aria-label="Duplicate the layer">${icon('copy') || '\u2750'}</button>` +
        `<button type="button" class="ie-ib" data-do="up" title="Bring forward" aria-label="Bring forward">${icon('arrow-up') || '\u2191'}</button>` +
        `<button type="button" class="ie-ib" data-do="down" title="Send backward" aria-label="Send backward">${icon('arrow-down') || '\u2193'}</button>` +
        `<button type="button" class="ie-ib" data-do="del" title="Delete the layer" aria-label="Delete the layer">${icon('trash-2') || '\u00d7'}</button></div>` +
        '<div class="ie-list" role="listbox" aria-label="Layers"></div></div></div>' +
        `<div class="ie-foot"><label>Save as <input type="text" class="ie-name" maxlength="120" value="${esc((o.name ? String(o.name) : 'Image') + ' (edited)')}"></label>` +
        '<span class="ie-msg" role="alert"></span><span class="ie-size"></span>' +
        '<button type="button" class="btn" data-do="cancel">Cancel</button><button type="button" class="btn primary" data-do="save">Save as new image</button></div></div>';
      document.body.appendChild(d);
      this.dlg = d;
      this.q = (s) => d.querySelector(s);
      this.stageEl = this.q('.ie-stage');
      this.panel = this.q('.ie-panel');
      const K = this.K;
      this.stage = new K.Stage({ container: this.stageEl, width: Math.max(1, this.stageEl.clientWidth), height: Math.max(1, this.stageEl.clientHeight) });
      this.back = new K.Layer({ listening: false });
      this.front = new K.Layer();
      this.ui = new K.Layer();
      this.stage.add(this.back, this.front, this.ui);
      this.tr = new K.Transformer({
        rotationSnaps: [0, 90, 180, 270], rotationSnapTolerance: 4, keepRatio: true, flipEnabled: true, ignoreStroke: true,
        anchorSize: 9, borderStroke: '#2378D6', anchorStroke: '#2378D6',
      });
      this.ctr = new K.Transformer({ rotateEnabled: false, keepRatio: false, flipEnabled: false, enabledAnchors: ['top-center', 'bottom-center', 'middle-left', 'middle-right'], borderStroke: '#2378D6', anchorStroke: '#2378D6' });
      this.ui.add(this.tr, this.ctr);
      this.tr.on('transformstart', () => this.change());
      this.tr.on('transformend', () => this.transformed());
      this.ctr.on('transformstart', () => this.change());
      this.ctr.on('transformend', () => this.canvasResized());
      // A view that changes size keeps what was in its middle there.
      this.ro = new ResizeObserver(() => {
        const w = Math.max(1, this.stageEl.clientWidth), h = Math.max(1, this.stageEl.clientHeight);
        if (this.viewSize) this.pan = { x: this.pan.x + (w - this.viewSize.w) / 2, y: this.pan.y + (h - this.viewSize.h) / 2 };
        this.viewSize = { w, h };
        this.stage.size({ width: w, height: h });
        this.view();
      });
      this.ro.observe(this.stageEl);
      // The dialog's own Escape goes through the editor's order (once, when the key was not seen).
      d.addEventListener('cancel', (e) => { e.preventDefault(); if (performance.now() - (this.escAt || 0) > 100) this.escape(); });
      // Keys anywhere while the editor is the top dialog are the editor's, never the page's.
      this.onKey = (e) => { if (!this.covered()) this.key(e); };
      this.onKeyUp = (e) => {
        if (this.covered()) return;
        e.stopPropagation();
        if (e.key === ' ') { this.space = false; this.stageEl.classList.toggle('hand', this.tool === 'hand'); }
      };
      document.addEventListener('keydown', this.onKey, true);
      document.addEventListener('keyup', this.onKeyUp, true);
      d.addEventListener('click', (e) => this.click(e));
      d.addEventListener('input', (e) => this.input(e));
      d.addEventListener('change', (e) => this.input(e, true));
      d.addEventListener('focusout', (e) => { if (this.visited === e.target) this.visited = null; });
      this.stageEl.addEventListener('pointerdown', (e) => this.down(e));
      this.stageEl.addEventListener('wheel', (e) => {
        e.preventDefault();
        const r = this.stageEl.getBoundingClientRect();
        this.zoomAt(this.zoom * (e.deltaY > 0 ? 0.9 : 1.1), e.clientX - r.left, e.clientY - r.top);
      }, { passive: false });
      this.stageEl.addEventListener('contextmenu', (e) => e.preventDefault());
      // A double click on a text with the move tool: the text selected, its words ready to type over.
      this.stageEl.addEventListener('dblclick', (e) => {
        if (this.busyOn || this.crop || this.tool !== 'move') return;
        const p = this.world(e);
        const t = this.layers.slice().reverse().find((x) => x.kind === 'text' && x.visible && !x.locked && this.hit(x, p.x, p.y));
        if (!t) return;
        if (this.sel !== t) this.select(t);
        this.focusText(true);
      });
    }

    covered() { return !!document.querySelector('dialog[open]:not(.imged)'); }

    msg(text) { this.q('.ie-msg').textContent = text || ''; }

    async busy(label, job) {
      if (this.busyOn) return undefined;
      this.busyOn = true;
      const el = document.createElement('div');
      el.className = 'ie-busy';
      el.innerHTML = `<span>${esc(label)}</span>`;
      this.stageEl.appendChild(el);
      try {
        await nextFrame();
        return await job();
      } catch (e) {
        this.msg(e && e.message ? e.message : String(e));
        return undefined;
      } finally {
        el.remove();
        this.busyOn = false;
      }
    }

    /* ----- view ----- */

    fit() {
      const vw = this.stageEl.clientWidth, vh = this.stageEl.clientHeight;
      this.viewSize = { w: Math.max(1, vw), h: Math.max(1, vh) };
      this.zoom = Math.max(0.02, Math.min(1, (vw - 48) / this.W, (vh - 48) / this.H));
      this.pan = { x: (vw - this.W * this.zoom) / 2, y: (vh - this.H * this.zoom) / 2 };
      this.view();
    }
    zoomAt(z, px, py) {
      z = Math.max(0.02, Math.min(16, z));
      const wx = (px - this.pan.x) / this.zoom, wy = (py - this.pan.y) / this.zoom;
      this.zoom = z;
      this.pan = { x: px - wx * z, y: py - wy * z };
      this.view();
    }
    zoomBy(f) { this.zoomAt(this.zoom * f, this.stageEl.clientWidth / 2, this.stageEl.clientHeight / 2); }
    view() {
      this.stage.scale({ x: this.zoom, y: this.zoom });
      this.stage.position(this.pan);
      this.q('.ie-zoom').textContent = Math.round(this.zoom * 100) + '%';
      this.stage.batchDraw();
    }
    world(e) {
      const r = this.stageEl.getBoundingClientRect();
      return { x: (e.clientX - r.left - this.pan.x) / this.zoom, y: (e.clientY - r.top - this.pan.y) / this.zoom };
    }

    // Draws the stage and the side from the state.
    sync() {
      const K = this.K;
      this.back.destroyChildren();
      this.front.destroyChildren();
      this.nodes = new Map();
      const ghost = new K.Group({ opacity: 0.3 });
      const sq = document.createElement('canvas');
      sq.width = sq.height = 16;
      const g = sq.getContext('2d');
      g.fillStyle = '#fff'; g.fillRect(0, 0, 16, 16);
      g.fillStyle = '#E9EDF3'; g.fillRect(0, 0, 8, 8); g.fillRect(8, 8, 8, 8);
      const base = this.bg ? new K.Rect({ width: this.W, height: this.H, fill: this.bg }) : new K.Rect({ width: this.W, height: this.H, fillPatternImage: sq });
      this.back.add(ghost, base);
      const clip = new K.Group({ clip: { x: 0, y: 0, width: this.W, height: this.H } });
      this.front.add(clip);
      for (const l of this.layers) {
        const attrs = () => ({ image: this.shownOf(l), x: l.x, y: l.y, offsetX: l.work.width / 2, offsetY: l.work.height / 2, scaleX: l.sx, scaleY: l.sy, rotation: l.rot, visible: l.visible });
        ghost.add(new K.Image({ ...attrs(), listening: false }));
        const n = new K.Image({ ...attrs(), opacity: l.opacity, listening: false });
        clip.add(n);
        this.nodes.set(l.id, n);
      }
      this.edge = new K.Rect({ width: this.W, height: this.H, stroke: '#2378D6', strokeWidth: 1, strokeScaleEnabled: false, listening: false });
      this.front.add(this.edge);
      this.canvasBox = new K.Rect({ width: this.W, height: this.H, listening: false });
      this.front.add(this.canvasBox);
      const l = this.selLayer;
      const n = l && l.visible ? this.nodes.get(l.id) : null;
      const handles = n && !l.locked && (this.tool === 'move' || this.tool === 'text' || this.tool === 'shape' || this.tool === 'bg') && !this.crop;
      // The transformer follows a stand-in outside the clip, so its handles show past the edge.
      this.proxy = handles ? new K.Rect({ x: l.x, y: l.y, width: l.work.width, height: l.work.height, offsetX: l.work.width / 2, offsetY: l.work.height / 2, scaleX: l.sx, scaleY: l.sy, rotation: l.rot }) : null;
      if (this.proxy) {
        this.front.add(this.proxy);
        this.tr.nodes([this.proxy]);
        this.tr.keepRatio(l.kind !== 'shape');
        this.tr.flipEnabled(l.kind !== 'text');
        this.tr.enabledAnchors(l.kind === 'text' ? ['top-left', 'top-right', 'bottom-left', 'bottom-right'] : ['top-left', 'top-center', 'top-right', 'middle-right', 'middle-left', 'bottom-left', 'bottom-center', 'bottom-right']);
        this.proxy.on('transform', () => {
          const node = this.nodes.get(l.id);
          node.setAttrs({ x: this.proxy.x(), y: this.proxy.y(), scaleX: this.proxy.scaleX(), scaleY: this.proxy.scaleY(), rotation: this.proxy.rotation() });
        });
      } else this.tr.nodes([]);
      this.ctr.nodes(this.sel === 'canvas' && !this.crop ? [this.canvasBox] : []);
      this.view();
      this.side();
    }

    // Handles moved a layer: its placement, with a text's or shape's scale folded into its settings.
    transformed() {
      const l = this.selLayer;
      if (!l || !this.proxy) return;
      const p = this.proxy;
      l.x = p.x(); l.y = p.y(); l.sx = p.scaleX(); l.sy = p.scaleY(); l.rot = p.rotation();
      this.fold(l);
      this.sync();
    }
    fold(l) {
      if (l.kind === 'text') {
        l.text.size = Math.max(4, Math.round(l.text.size * Math.sqrt(Math.abs(l.sx * l.sy)) * 10) / 10);
        l.sx = l.sy = 1;
        const c = { x: l.x, y: l.y };
        this.redrawText(l);
        l.x = c.x; l.y = c.y;
      } else if (l.kind === 'shape' && (Math.abs(l.sx) !== 1 || Math.abs(l.sy) !== 1)) {
        const start = this.toWorld(l, l.shapeStart.x, l.shapeStart.y);
        l.shape.dx = Math.round(l.shape.dx * Math.abs(l.sx));
        l.shape.dy = Math.round(l.shape.dy * Math.abs(l.sy));
        l.sx = Math.sign(l.sx) || 1; l.sy = Math.sign(l.sy) || 1;
        const d = drawShape(l.shape);
        l.work = l.src = d.canvas;
        l.shapeStart = { x: d.sx, y: d.sy };
        const now = this.toWorld(l, d.sx, d.sy);
        l.x += start.x - now.x; l.y += start.y - now.y;
      }
    }

    canvasResized() {
      const b = this.canvasBox;
      const nw = clamp(Math.round(b.width() * b.scaleX()), 1, MAX_SIDE), nh = clamp(Math.round(b.height() * b.scaleY()), 1, MAX_SIDE);
      const ox = b.x(), oy = b.y();
      if (this.cmode === 'scale') {
        const kx = nw / this.W, ky = nh / this.H;
        for (const l of this.layers) { l.x = (l.x - ox) * kx + 0; l.y = (l.y - oy) * ky; l.sx *= kx; l.sy *= ky; this.fold(l); }
      } else {
        for (const l of this.layers) { l.x -= ox; l.y -= oy; }
      }
      this.W = nw; this.H = nh;
      this.sync();
    }

    /* ----- the side panel ----- */

    side() {
      this.q('.ie-size').textContent = this.W + ' \u00d7 ' + this.H + ' px';
      for (const b of this.dlg.querySelectorAll('.ie-tool')) b.classList.toggle('on', b.dataset.tool === this.tool);
      this.q('[data-do="undo"]').disabled = !this.undo.length;
      this.q('[data-do="redo"]').disabled = !this.redo.length;
      this.stageEl.classList.toggle('hand', this.tool === 'hand');
      this.list();
      const a = document.activeElement;
      if (this.panel.contains(a) && /INPUT|TEXTAREA|SELECT/.test(a.tagName) && this.keepPanel) return;
      // The focus stays on the same control when the panel is drawn again.
      const was = this.panel.contains(a) ? (a.dataset.do && `[data-do="${a.dataset.do}"]`) || (a.dataset.f && `[data-f="${a.dataset.f}"]`) : null;
      this.panel.innerHTML = this.panelHtml();
      const again = was && this.panel.querySelector(was);
      if (again) again.focus();
      else if (was) this.q('.ie').focus();
    }

    list() {
      const l = this.layers.slice().reverse();
      const facts = (x) => (x.kind === 'text' ? 'Text' : x.kind === 'shape' ? 'Shape' : x.kind === 'paint' ? 'Drawing' : x.work.width + ' \u00d7 ' + x.work.height + ' px' + (x.sub ? ' \u00b7 subject' : '')) +
        (adjusted(x.adj) ? ' \u00b7 adjusted' : '') + (x.visible ? '' : ' \u00b7 hidden') + (x.locked ? ' \u00b7 locked' : '');
      const thumb = (x) => {
        const k = Math.min(1, 64 / Math.max(x.work.width, x.work.height));
        return scaled(x.work, x.work.width * k, x.work.height * k).toDataURL();
      };
      this.q('.ie-list').innerHTML = l.map((x) => `<div class="ie-layer${x === this.sel ? ' on' : ''}" role="option" aria-selected="${x === this.sel}" data-layer="${x.id}">` +
        `<img src="${thumb(x)}" alt=""><div class="ie-ln"><b>${esc(x.name)}</b><span>${esc(facts(x))}</span></div>` +
        `<button type="button" class="ie-ib" data-do="hide" data-id="${x.id}" title="${x.visible ? 'Hide' : 'Show'}" aria-label="${x.visible ? 'Hide' : 'Show'}">${icon(x.visible ? 'eye' : 'eye-off') || (x.visible ? '\u25c9' : '\u25cb')}</button>` +
        `<button type="button" class="ie-ib" data-do="lock" data-id="${x.id}" title="${x.locked ? 'Unlock' : 'Lock'}" aria-label="${x.locked ? 'Unlock' : 'Lock'}">${icon(x.locked ? 'lock' : 'lock-open') || (x.locked ? '\u25a3' : '\u25a1')}</button></div>`).join('') +
        `<div class="ie-layer${this.sel === 'canvas' ? ' on' : ''}" role="option" aria-selected="${this.sel === 'canvas'}" data-layer="canvas"><div class="ie-thumb" style="${this.bg ? 'background:' + esc(this.bg) : ''}"></div>` +
        `<div class="ie-ln"><b>Canvas</b><span>${esc(this.W + ' \u00d7 ' + this.H + ' px \u00b7 ' + (!this.bg ? 'transparent' : this.bg.toLowerCase() === '#ffffff' ? 'white' : this.bg))}</span></div></div>`;
    }

    swatches(field, value, none) {
      const v = String(value || '').toUpperCase();
      return `<div class="ie-sw" data-field="${field}">` + (none ? `<button type="button" data-colour="" title="None" aria-label="None" class="${v ? '' : 'on'}" style="background:linear-gradient(135deg,#fff 45%,#d92d20 47%,#d92d20 53%,#fff 55%)"></button>` : '') +
        SWATCHES.map((c) => `<button type="button" data-colour="${c}" title="${c}" aria-label="${c}" class="${v === c ? 'on' : ''}" style="background:${c}"></button>`).join('') +
        `<input type="color" data-f="${field}" value="${/^#[0-9A-F]{6}$/.test(v) ? v.toLowerCase() : '#16233b'}" aria-label="Any colour"></div>`;
    }

    panelHtml() {
      const l = this.selLayer;
      const t = this.tool;
      const range = (f, label, v, lo, hi) => `<label class="ie-fld">${esc(label)} <input type="range" data-f="${f}" min="${lo}" max="${hi}" value="${v}"></label>`;
      if (t === 'hand') return '<h3>Pan</h3><p>Drag to look around the canvas; scroll to zoom. Hold Space with any tool to pan.</p>';
      if (t === 'crop') {
        const onLayer = this.crop ? this.crop.layer : !!l;
        return `<h3>Crop</h3><div class="ie-row"><label><input type="radio" name="ie-cw" data-f="cropwhat" value="canvas"${onLayer ? '' : ' checked'}> Canvas</label>` +
          `<label><input type="radio" name="ie-cw" data-f="cropwhat" value="layer"${onLayer ? ' checked' : ''}${l ? '' : ' disabled'}> Selected layer</label></div>` +
          `<p>${esc((onLayer && l ? 'Cuts ' + l.name + ' itself; the rest of the canvas stays.' + (l.kind === 'text' || l.kind === 'shape' ? ' A cropped text or shape becomes a picture.' : '') : 'Cuts the whole canvas: everything outside the frame goes.') + ' Drag the frame and its handles.')}</p>` +
          `<div class="ie-row">${RATIOS.map(([n], i) => `<button type="button" class="btn small" data-ratio="${i}">${esc(n)}</button>`).join('')}</div>` +
          '<div class="ie-row"><button type="button" class="btn primary" data-do="crop-apply">Crop</button><button type="button" class="btn" data-do="crop-cancel">Cancel</button></div>';
      }
      if (t === 'text') {
        const s = l && l.kind === 'text' ? l.text : this.nextText;
        return '<h3>Text</h3><p>Click the canvas where the text goes, then type. Click a text to change it; drag it to move it.</p>' +
          (l && l.kind === 'text' ? `<label class="ie-fld">Text <textarea data-f="text" class="ie-textbox">${esc(s.text)}</textarea></label>` : '') + this.textFields(s);
      }
      if (t === 'paint') {
        const own = l && l.kind === 'paint';
        return `<h3>Brush</h3><p>${esc('Paint on the canvas. Strokes go on a drawing layer of their own' + (own ? ' (this one)' : ', made with the first stroke') + ', so they can be moved, erased or deleted later.')}</p>` +
          `<h4>Colour</h4>${this.swatches('pcolour', this.paint.colour)}` + range('psize', 'Size', this.paint.size, 1, 200) + range('popacity', 'Opacity', this.paint.opacity, 5, 100);
      }
      if (t === 'shape') {
        const s = l && l.kind === 'shape' ? l.shape : this.nextShape;
        return '<h3>Lines and shapes</h3><p>' + (l && l.kind === 'shape' ? 'Drag on the canvas for another one. Hold Shift for straight lines, squares and circles.' : 'Drag on the canvas to draw. Hold Shift for straight lines at 45\u00b0, squares and circles.') + '</p>' +
          this.shapeFields(s);
      }
      if (t === 'erase' || t === 'restore') {
        if (!l) return `<h3>${t === 'erase' ? 'Erase' : 'Restore'}</h3><p>${esc('Choose a layer in the list below' + (this.layers.length ? '' : ', or add an image') + '.')}</p>`;
        const text = t === 'erase' ? 'Paint over what should become transparent. Restore brings it back.' + (l.kind === 'text' || l.kind === 'shape' ? ' Erasing turns this ' + l.kind + ' into a picture.' : '') + ' [ and ] change the brush size.'
          : 'Paint over erased or removed parts to bring them back as they were.';
        const sub = l.sub ? (t === 'erase' ? 'On this layer Erase changes the subject\'s outline: what you paint over becomes background (' +
          (l.sub.look.bg === 'remove' ? 'removed' : BG_MODES.find(([v]) => v === l.sub.look.bg)[1].toLowerCase()) + '). Restore makes it subject again.'
          : 'On this layer Restore adds what you paint over to the subject; Erase takes it away.') : '';
        return `<h3>${esc((t === 'erase' ? 'Erase ' : 'Restore ') + l.name)}</h3><p>${esc(sub || text)}</p>` + range('brush', 'Brush size', this.brush, 2, 300);
      }
      if (t === 'adjust') {
        if (!l) return '<h3>Adjust: light, colour, sharpness</h3><p>Choose a layer in the list below.</p>';
        const a = l.adj;
        return `<h3>${esc('Adjust ' + l.name)}</h3><h4>Light</h4>` + range('brightness', 'Brightness', a.brightness, -100, 100) + range('contrast', 'Contrast', a.contrast, -100, 100) +
          '<h4>Colour</h4>' + range('saturation', 'Saturation', a.saturation, -100, 100) + range('warmth', 'Warmth', a.warmth, -100, 100) + '<p>Saturation all the way down makes it black and white.</p>' +
          '<h4>Detail</h4>' + range('sharpness', 'Sharpness', a.sharpness, 0, 100) +
          '<div class="ie-row"><button type="button" class="btn" data-do="auto">Auto light</button>' + (adjusted(a) ? '<button type="button" class="btn" data-do="adj-reset">Reset</button>' : '') + '</div>' +
          '<p>The layer\'s own pixels stay as they are, so the adjustments can be changed or reset at any time. Brushes paint on the pixels; the adjustments go on top.</p>';
      }
      if (t === 'bg') {
        if (!l) return '<h3>Subject and background</h3><p>Choose a layer in the list below.</p>';
        if (l.sub) return this.subjectPanel(l);
        const ai = this.opts.removeBackground;
        const cutout = l.kind !== 'text' && l.kind !== 'shape' && hasAlpha(l.work);
        const rgb = 'rgb(' + this.colour.join(',') + ')';
        return `<h3>${esc('Subject and background')}</h3>` +
          (ai ? `<p>${esc(this.opts.aiLabel || 'The AI model finds the subject and removes the rest.')} Then you can blur or change the background, add an outline, a shadow or a glow, lift the subject onto its own layer, or frame it.</p>` +
            '<div class="ie-row"><button type="button" class="btn primary" data-do="find">Find the subject</button></div>'
            : `<p>${esc(this.opts.aiNote || 'The full package of Ledgerwick adds an AI model that finds the subject in photos and scans. Here the background is removed by its colour.')}</p>`) +
          (cutout ? `<p><b>A cut-out picture</b>${esc(': ' + l.name + ' has transparent parts. Its outline can take an outline, a shadow, a glow or a new background.')}</p><div class="ie-row"><button type="button" class="btn" data-do="use-outline">Use its outline</button></div>` : '') +
          '<p><b>By colour</b>: best for logos and scans on a plain background.</p>' +
          `<div class="ie-row"><span class="ie-swatch" style="display:inline-block;width:22px;height:22px;border:1px solid #999;border-radius:4px;background:${rgb}"></span><button type="button" class="btn small" data-do="pick">Pick the colour</button></div>` +
          range('tol', 'Tolerance', this.tol, 0, 60) +
          `<label class="ie-row"><input type="checkbox" data-f="edges"${this.edges ? ' checked' : ''}> Only around the edges (keeps the same colour inside)</label>` +
          '<div class="ie-row"><button type="button" class="btn" data-do="remove-colour">Remove this colour</button></div><p>Fix the edges with Erase and Restore.</p>';
      }
      if (this.sel === 'canvas' || t === 'canvas') return this.canvasPanel();
      if (!l) return '<h3>Select and move</h3><p>Click an image, a text or a shape to select it, then drag it or pull its handles. Click the canvas itself to change its size and background. Drag empty space to look around, scroll to zoom.</p>';
      const b = this.bbox(l);
      const num = (f, label, v, lo, hi) => `<label>${esc(label)} <input type="number" data-f="${f}" value="${Math.round(v)}"${lo != null ? ` min="${lo}" max="${hi}"` : ''}></label>`;
      const kind = l.kind === 'text' ? 'Text' : l.kind === 'shape' ? 'Shape' : l.kind === 'paint' ? 'Drawing' : 'Layer';
      const pic = l.kind === 'image' || l.kind === 'paint';
      return `<h3>${esc(kind + ': ' + l.name)}</h3><div class="ie-num">` + num('x', 'X', b.x) + num('y', 'Y', b.y) +
        num('w', 'Width', l.work.width * Math.abs(l.sx)) + num('h', 'Height', l.work.height * Math.abs(l.sy)) +
        num('rot', 'Turn (\u00b0)', ((l.rot + 540) % 360) - 180, -180, 180) + num('opacity', 'Opacity (%)', l.opacity * 100, 0, 100) + '</div>' +
        '<div class="ie-row"><button type="button" class="btn small" data-do="rotl">Rotate left</button><button type="button" class="btn small" data-do="rotr">Rotate right</button>' +
        (l.kind !== 'text' ? '<button type="button" class="btn small" data-do="flipx">Flip across</button><button type="button" class="btn small" data-do="flipy">Flip down</button>' : '') +
        (pic ? '<button type="button" class="btn small" data-do="trim">Trim empty edges</button>' : '') + '<button type="button" class="btn small" data-do="fitl">Fit to the canvas</button></div>' +
        (l.kind === 'text' ? `<label class="ie-fld">Text <textarea data-f="text" class="ie-textbox">${esc(l.text.text)}</textarea></label>` + this.textFields(l.text) : '') +
        (l.kind === 'shape' ? this.shapeFields(l.shape) : '') +
        (pic ? '<p>Hold Shift while pulling a corner to change the proportions. Arrow keys nudge it.</p>' : '');
    }

    textFields(s) {
      return `<label class="ie-fld">Font <select data-f="family">${this.families.map((f) => `<option${f === s.family ? ' selected' : ''}>${esc(f)}</option>`).join('')}</select></label>` +
        `<label class="ie-fld">Size (px) <input type="number" data-f="tsize" min="4" max="2000" value="${s.size}"></label>` +
        `<div class="ie-row"><label><input type="checkbox" data-f="bold"${s.bold ? ' checked' : ''}> Bold</label><label><input type="checkbox" data-f="italic"${s.italic ? ' checked' : ''}> Italic</label></div>` +
        `<div class="ie-row">${[['left', 'Align left'], ['center', 'Centre'], ['right', 'Align right']].map(([v, n]) => `<button type="button" class="btn small${s.align === v ? ' primary' : ''}" data-align="${v}">${esc(n)}</button>`).join('')}</div>` +
        `<h4>Colour</h4>${this.swatches('tcolour', s.colour)}`;
    }
    shapeFields(s) {
      return `<div class="ie-row">${SHAPES.map(([v, n]) => `<button type="button" class="btn small${s.type === v ? ' primary' : ''}" data-shape="${v}">${esc(n)}</button>`).join('')}</div>` +
        `<h4>Line colour</h4>${this.swatches('scolour', s.colour)}` +
        `<label class="ie-fld">Line width <input type="range" data-f="swidth" min="1" max="60" value="${s.width}"></label>` +
        `<label class="ie-row"><input type="checkbox" data-f="dashed"${s.dashed ? ' checked' : ''}> Dashed</label>` +
        (s.type === 'rect' || s.type === 'ellipse' ? `<h4>Fill</h4>${this.swatches('sfill', s.fill, true)}` : '');
    }
    canvasPanel() {
      const space = this.cmode === 'space';
      return '<h3>Canvas</h3><div class="ie-row">' +
        `<label><input type="radio" name="ie-cm" data-f="cmode" value="space"${space ? ' checked' : ''}> Add or cut space</label>` +
        `<label><input type="radio" name="ie-cm" data-f="cmode" value="scale"${space ? '' : ' checked'}> Scale everything</label></div>` +
        `<p>${space ? 'Pull the canvas edges to add room around the picture or cut it; the picture stays as it is.' : 'Pull the canvas edges to make the whole picture bigger or smaller.'}</p>` +
        `<div class="ie-num"><label>Width <input type="number" data-f="cw" min="1" max="${MAX_SIDE}" value="${this.W}"></label><label>Height <input type="number" data-f="ch" min="1" max="${MAX_SIDE}" value="${this.H}"></label></div>` +
        `<label class="ie-row"><input type="checkbox" data-f="keep"${this.keep ? ' checked' : ''}> Keep proportions</label>` +
        (space ? `<div class="ie-anchor" role="group" aria-label="Anchor">${[0, 0.5, 1].map((y) => [0, 0.5, 1].map((x) => `<button type="button" data-anchor="${x},${y}" class="${this.anchor[0] === x && this.anchor[1] === y ? 'on' : ''}" aria-label="${x},${y}"></button>`).join('')).join('')}</div><p>Where the picture stays when the numbers add or cut space.</p>`
          : '<p>Smaller images make smaller PDFs. A logo rarely needs more than 1200 px.</p>') +
        '<div class="ie-row"><button type="button" class="btn" data-do="csize">Apply the size</button><button type="button" class="btn" data-do="cfit">Fit to the picture</button></div>' +
        '<h4>Background</h4><div class="ie-row">' +
        `<label><input type="radio" name="ie-bg" data-f="bgk" value="none"${this.bg ? '' : ' checked'}> Transparent</label>` +
        `<label><input type="radio" name="ie-bg" data-f="bgk" value="white"${this.bg.toLowerCase() === '#ffffff' ? ' checked' : ''}> White</label>` +
        `<label><input type="radio" name="ie-bg" data-f="bgk" value="colour"${this.bg && this.bg.toLowerCase() !== '#ffffff' ? ' checked' : ''}> Colour</label>` +
        `<input type="color" data-f="bgc" value="${esc(this.bg && this.bg.toLowerCase() !== '#ffffff' ? this.bg : this.bgPick)}" aria-label="Background colour" title="Background colour"></div>`;
    }

    /* ----- tools and commands ----- */

    setTool(t) {
      if (this.busyOn) return;
      if (this.crop && t !== 'crop') this.endCrop();
      this.picking = false;
      if (t === 'add') { this.addImage(); return; }
      this.tool = t;
      if (t === 'canvas') this.sel = 'canvas';
      else if (this.sel === 'canvas') this.sel = null;
      if (t === 'crop') { this.sync(); this.startCrop(); return; }
      this.sync();
    }
    select(l) {
      this.sel = l;
      if (l && l !== 'canvas') {
        const keeps = this.tool === 'erase' || this.tool === 'restore' || this.tool === 'bg' || this.tool === 'adjust' ||
          (this.tool === 'text' && l.kind === 'text') || (this.tool === 'shape' && l.kind === 'shape') || (this.tool === 'paint' && l.kind === 'paint');
        if (!keeps) this.tool = 'move';
      }
      this.sync();
    }

    async addImage() {
      if (!this.opts.pick || this.busyOn) return;
      const got = await this.opts.pick();
      if (!got) return;
      const info = typeof got === 'string' ? { url: got } : got;
      await this.busy('Adding the image\u2026', async () => {
        let c;
        try { c = await toCanvas(info.url, info.type); } catch (e) { throw new Error('Could not add the image: ' + e.message); }
        this.change();
        const l = this.addLayer({ kind: 'image', name: info.name || 'Image', src: c });
        const k = Math.min(1, this.W / 2 / c.width, this.H / 2 / c.height);
        l.sx = l.sy = k;
        this.sel = l;
        this.tool = 'move';
        this.sync();
      });
    }

    command(what, el) {
      const l = this.selLayer;
      const idx = l ? this.layers.indexOf(l) : -1;
      switch (what) {
        case 'undo': return this.doUndo();
        case 'redo': return this.doRedo();
        case 'zin': return this.zoomBy(1.25);
        case 'zout': return this.zoomBy(0.8);
        case 'fit': return this.fit();
        case 'cancel': return this.cancel();
        case 'save': return this.save();
        case 'add': return this.addImage();
        case 'crop-apply': return this.applyCrop();
        case 'crop-cancel': this.endCrop(); this.tool = 'move'; return this.sync();
        case 'hide': case 'lock': {
          const x = this.layerById(Number(el.dataset.id));
          if (!x) return undefined;
          this.change();
          if (what === 'hide') x.visible = !x.visible; else x.locked = !x.locked;
          return this.sync();
        }
        default: break;
      }
      if (what === 'csize') return this.applySize();
      if (what === 'cfit') return this.fitPicture();
      if (what === 'pick') { if (l) { this.picking = true; this.msg('Click the colour to remove in ' + l.name + '.'); } return undefined; }
      if (!l) return undefined;
      switch (what) {
        case 'dup': return this.duplicate();
        case 'del': return this.remove();
        case 'up': if (idx < this.layers.length - 1) { this.change(); this.layers.splice(idx, 1); this.layers.splice(idx + 1, 0, l); this.sync(); } return undefined;
        case 'down': if (idx > 0) { this.change(); this.layers.splice(idx, 1); this.layers.splice(idx - 1, 0, l); this.sync(); } return undefined;
        case 'rotl': return this.turn(3);
        case 'rotr': return this.turn(1);
        case 'flipx': case 'flipy': return this.mirror(what === 'flipx');
        case 'trim': return this.trim();
        case 'fitl': {
          this.change();
          const k = Math.min(this.W / l.work.width, this.H / l.work.height);
          l.rot = 0; l.sx = l.sy = k; l.x = this.W / 2; l.y = this.H / 2;
          this.fold(l);
          return this.sync();
        }
        case 'auto': {
          const a = autoLevels(l.work);
          if (!a) { this.msg(l.name + ' has no light to spread out.'); return undefined; }
          if (a.flat) return undefined;
          this.change();
          l.adj = { ...l.adj, ...a };
          return this.sync();
        }
        case 'adj-reset': this.change(); l.adj = { ...NO_ADJ }; return this.sync();
        case 'use-outline': return this.useOutline(l);
        case 'keep-plain': if (l.sub) { this.change(); this.keepPlain(l); this.sync(); } return undefined;
        case 'lift': return l.sub ? this.lift(l) : undefined;
        case 'frame': return l.sub ? this.frameCanvas(l) : undefined;
        case 'centre': return l.sub ? this.centreSubject(l) : undefined;
        case 'bg-image': return l.sub ? this.backgroundImage(l) : undefined;
        case 'remove-colour': return this.busy('Removing the colour\u2026', async () => {
          this.change();
          this.keepPlain(l);
          this.plain(l);
          l.work = removeColour(l.work, this.colour, this.tol, this.edges);
          this.sync();
        });
        case 'find': return this.findSubject(l);
        default: return undefined;
      }
    }

    async findSubject(l) {
      const run = this.opts.removeBackground;
      if (!run) return;
      await this.busy('Finding the subject\u2026 This can take a little while.', async () => {
        this.change();
        if (l.sub && l.sub.look.from === 'alpha') { this.keepPlain(l); l.src = l.work; }
        this.plain(l);
        const src = l.sub ? l.src : l.work;
        let answer;
        try { answer = await run(src); } catch (e) { this.takeBack(); throw e; }
        const size = maskSize(src.width, src.height);
        if (!l.sub) l.src = src;
        this.makeSubject(l, maskFrom(answer, size.w, size.h, false), 'ai');
        this.sync();
      });
    }

    async backgroundImage(l) {
      const got = await this.opts.pick();
      if (!got) return;
      const info = typeof got === 'string' ? { url: got } : got;
      await this.busy('Adding the image\u2026', async () => {
        let c;
        try { c = await toCanvas(info.url, info.type); } catch (e) { throw new Error('Could not use the image: ' + e.message); }
        this.change();
        l.sub.look = { ...l.sub.look, bg: 'image', image: c, imageName: info.name || 'Image' };
        this.recompose(l);
        this.sync();
      });
    }

    duplicate() {
      const l = this.selLayer;
      if (!l) return;
      this.change();
      const c = this.addLayer({ kind: l.kind, name: l.kind === 'text' || l.kind === 'shape' ? l.name : l.name + ' (copy)', src: l.src, work: l.work }, this.layers.indexOf(l) + 1);
      Object.assign(c, { text: l.text && { ...l.text }, shape: l.shape && { ...l.shape }, shapeStart: l.shapeStart, adj: { ...l.adj }, sub: l.sub && { ...l.sub, look: { ...l.sub.look } }, sx: l.sx, sy: l.sy, rot: l.rot, opacity: l.opacity, x: l.x + 24 / this.zoom, y: l.y + 24 / this.zoom });
      this.sel = c;
      this.sync();
    }
    remove() {
      const l = this.selLayer;
      if (!l) return;
      this.change();
      const i = this.layers.indexOf(l);
      this.layers.splice(i, 1);
      this.sel = this.layers[i] || this.layers[i - 1] || null;
      this.sync();
    }
    turn(q) {
      const l = this.selLayer;
      this.change();
      if (l.kind === 'text' || l.kind === 'shape') {
        l.rot = ((l.rot + (q === 1 ? 90 : -90) + 540) % 360) - 180;
        return this.sync();
      }
      const b = this.bbox(l);
      const full = Math.abs(b.x) <= 1.5 && Math.abs(b.y) <= 1.5 && Math.abs(b.width - this.W) <= 1.5 && Math.abs(b.height - this.H) <= 1.5;
      if (l.sub) { l.src = rotate(l.src, q); l.sub.mask = maskRotate(l.sub.mask, q); this.recompose(l); }
      else { l.work = rotate(l.work, q); l.src = rotate(l.src, q); }
      const t = l.sx; l.sx = l.sy; l.sy = t;
      if (full && this.W !== this.H) {
        const dx = (this.H - this.W) / 2, dy = (this.W - this.H) / 2;
        const w = this.W; this.W = this.H; this.H = w;
        for (const x of this.layers) { x.x += dx; x.y += dy; }
      }
      return this.sync();
    }
    mirror(horizontal) {
      const l = this.selLayer;
      if (l.kind === 'text') { this.msg('Text is not mirrored; turn it instead.'); return; }
      this.change();
      if (l.kind === 'shape') { if (horizontal) l.sx = -l.sx; else l.sy = -l.sy; }
      else if (l.sub) { l.src = flip(l.src, horizontal); l.sub.mask = maskFlip(l.sub.mask, horizontal); this.recompose(l); }
      else { l.work = flip(l.work, horizontal); l.src = flip(l.src, horizontal); }
      this.sync();
    }
    trim() {
      const l = this.selLayer;
      const b = opaqueBox(l.work);
      if (!b) { this.msg(l.name + ' is empty.'); return; }
      if (b.width === l.work.width && b.height === l.work.height) { this.msg(l.name + ' has no transparent edges to trim.'); return; }
      this.change();
      if (!this.cutLayer(l, b)) this.takeBack();
      this.sync();
    }
    // Cuts a layer's pixels to a rectangle of them, leaving what stays where it was.
    cutLayer(l, r) {
      const c = this.toWorld(l, r.x + r.width / 2, r.y + r.height / 2);
      if (l.sub) {
        const p = l.sub.pad, sw = l.src.width, sh = l.src.height;
        const x0 = Math.max(0, r.x - p), y0 = Math.max(0, r.y - p), x1 = Math.min(sw, r.x + r.width - p), y1 = Math.min(sh, r.y + r.height - p);
        if (x1 - x0 < 1 || y1 - y0 < 1) { this.msg('That leaves nothing of ' + l.name + '.'); return false; }
        const m = l.sub.mask, k = m.w / sw;
        l.src = crop(l.src, { x: x0, y: y0, width: x1 - x0, height: y1 - y0 });
        l.sub.mask = maskCrop(m, x0 * k, y0 * k, x1 * k, y1 * k);
        this.recompose(l);
        const mid = { x: (x0 + x1) / 2 + p, y: (y0 + y1) / 2 + p };
        const a = (l.rot * Math.PI) / 180;
        const dx = (mid.x - (sw + 2 * p) / 2) * l.sx, dy = (mid.y - (sh + 2 * p) / 2) * l.sy;
        l.x += dx * Math.cos(a) - dy * Math.sin(a);
        l.y += dx * Math.sin(a) + dy * Math.cos(a);
        return true;
      }
      this.plain(l);
      l.work = crop(l.work, r);
      l.src = crop(l.src, r);
      l.x = c.x; l.y = c.y;
      return true;
    }
    applySize() {
      const w = Number(this.q('[data-f="cw"]').value), h = Number(this.q('[data-f="ch"]').value);
      if (!(w >= 1 && w <= MAX_SIDE && h >= 1 && h <= MAX_SIDE)) { this.msg('Use a size from 1 to ' + MAX_SIDE + ' px.'); return; }
      const nw = Math.round(w), nh = Math.round(h);
      if (nw === this.W && nh === this.H) return;
      this.change();
      if (this.cmode === 'scale') {
        const kx = nw / this.W, ky = nh / this.H;
        for (const l of this.layers) { l.x *= kx; l.y *= ky; l.sx *= kx; l.sy *= ky; this.fold(l); }
      } else {
        const dx = (nw - this.W) * this.anchor[0], dy = (nh - this.H) * this.anchor[1];
        for (const l of this.layers) { l.x += dx; l.y += dy; }
      }
      this.W = nw; this.H = nh;
      this.sync();
    }
    fitPicture() {
      const flat = this.flatten(false);
      const b = opaqueBox(flat.big);
      if (!b) { this.msg('There is nothing on the canvas.'); return; }
      const x = b.x - flat.ox, y = b.y - flat.oy;
      if (x === 0 && y === 0 && b.width === this.W && b.height === this.H) { this.msg('The canvas already fits the picture.'); return; }
      this.change();
      for (const l of this.layers) { l.x -= x; l.y -= y; }
      this.W = clamp(b.width, 1, MAX_SIDE); this.H = clamp(b.height, 1, MAX_SIDE);
      this.sync();
    }

    // Every visible layer drawn: at the canvas (big false: only the canvas; true: with what lies past it).
    flatten(clipped, shrink) {
      let ox = 0, oy = 0, w = this.W, h = this.H;
      if (clipped === false) {
        const boxes = this.layers.filter((l) => l.visible).map((l) => this.bbox(l));
        const x0 = Math.floor(Math.min(0, ...boxes.map((b) => b.x))), y0 = Math.floor(Math.min(0, ...boxes.map((b) => b.y)));
        const x1 = Math.ceil(Math.max(this.W, ...boxes.map((b) => b.x + b.width))), y1 = Math.ceil(Math.max(this.H, ...boxes.map((b) => b.y + b.height)));
        ox = -x0; oy = -y0; w = Math.min(MAX_SIDE * 2, x1 - x0); h = Math.min(MAX_SIDE * 2, y1 - y0);
      }
      const c = mk(w, h);
      const g = c.getContext('2d');
      if (clipped !== false && this.bg) { g.fillStyle = this.bg; g.fillRect(0, 0, w, h); }
      for (const l of this.layers) {
        if (!l.visible) continue;
        const img = (shrink && shrink.get(l)) || this.shownOf(l);
        g.save();
        g.globalAlpha = l.opacity;
        g.translate(l.x + ox, l.y + oy);
        g.rotate((l.rot * Math.PI) / 180);
        g.scale(l.sx, l.sy);
        g.imageSmoothingQuality = 'high';
        g.drawImage(img, -l.work.width / 2, -l.work.height / 2, l.work.width, l.work.height);
        g.restore();
      }
      return clipped === false ? { big: c, ox, oy } : c;
    }

    /* ----- crop ----- */

    startCrop() {
      const l = this.selLayer;
      const layer = !!l && this.cropWhat === 'layer';
      const pic = layer ? l.work : this.flatten(true);
      const box = document.createElement('div');
      box.className = 'ie-crop';
      const img = document.createElement('img');
      img.alt = '';
      img.src = pic.toDataURL();
      box.appendChild(img);
      this.stageEl.appendChild(box);
      this.crop = { layer, box, pic, cropper: null, ratio: pic.width / pic.height, aspect: NaN };
      const C = this.L.Cropper;
      img.addEventListener('load', () => {
        if (!this.crop || this.crop.box !== box) return;
        this.crop.cropper = new C(img, { viewMode: 1, autoCropArea: 1, background: false, zoomable: false, rotatable: false, scalable: false, movable: false });
      }, { once: true });
      this.sync();
    }
    endCrop() {
      if (!this.crop) return;
      if (this.crop.cropper) this.crop.cropper.destroy();
      this.crop.box.remove();
      this.crop = null;
    }
    applyCrop() {
      const cr = this.crop;
      if (!cr || !cr.cropper) return;
      const d = cr.cropper.getData(true);
      const r = { x: clamp(d.x, 0, cr.pic.width - 1), y: clamp(d.y, 0, cr.pic.height - 1) };
      r.width = clamp(d.width, 1, cr.pic.width - r.x);
      r.height = clamp(d.height, 1, cr.pic.height - r.y);
      // The cropper rounds each side on its own, so a fixed proportion can come out a pixel off
      // (696 × 697 for a square): the longer side gives way.
      if (cr.aspect > 0) {
        if (r.width / r.height > cr.aspect) r.width = Math.max(1, Math.round(r.height * cr.aspect));
        else r.height = Math.max(1, Math.round(r.width / cr.aspect));
      }
      if (r.x === 0 && r.y === 0 && r.width === cr.pic.width && r.height === cr.pic.height) { this.endCrop(); this.tool = 'move'; this.sync(); return; }
      this.change();
      if (cr.layer) { if (!this.cutLayer(this.selLayer, r)) this.takeBack(); }
      else {
        for (const l of this.layers) { l.x -= r.x; l.y -= r.y; }
        this.W = r.width; this.H = r.height;
      }
      this.endCrop();
      this.tool = 'move';
      this.sync();
      this.fit();
    }

    /* ----- pointer ----- */

    down(e) {
      if (this.busyOn || this.crop) return;
      // Presses on the transform handles are theirs.
      this.stage.setPointersPositions(e);
      const at = this.stage.getPointerPosition();
      const on = at && this.stage.getIntersection(at);
      if (on && on.findAncestor && on.findAncestor('Transformer')) return;
      if (e.button === 2) return;
      const p = this.world(e);
      const l = this.selLayer;
      if (this.picking) {
        this.picking = false;
        if (l && this.onLayer(l, p.x, p.y)) {
          const q = this.toLocal(l, p.x, p.y);
          const px = ctx(l.work).getImageData(Math.floor(q.x), Math.floor(q.y), 1, 1).data;
          this.colour = [px[0], px[1], px[2]];
        }
        this.msg('');
        this.sync();
        return;
      }
      if (this.space || this.tool === 'hand' || e.button === 1) { this.panDrag(e); return; }
      const t = this.tool;
      if (t === 'move' || t === 'bg' || t === 'canvas' || t === 'adjust') {
        const top = this.layers.slice().reverse().find((x) => x.visible && !x.locked && this.hit(x, p.x, p.y)) ||
          (l && l.visible && !l.locked && this.onLayer(l, p.x, p.y) ? l : null);
        if (top) { if (top !== this.sel) this.select(top); this.layerDrag(e, top); return; }
        const inside = p.x >= 0 && p.y >= 0 && p.x < this.W && p.y < this.H;
        if (t === 'move' || t === 'canvas') { this.sel = inside ? 'canvas' : null; this.sync(); }
        this.panDrag(e);
        return;
      }
      if (t === 'text') {
        const hitText = this.layers.slice().reverse().find((x) => x.kind === 'text' && x.visible && !x.locked && this.hit(x, p.x, p.y));
        if (hitText) { this.select(hitText); this.layerDrag(e, hitText, () => this.focusText()); return; }
        this.change();
        const s = { ...this.nextText, text: 'Your text' };
        const n = this.addLayer({ kind: 'text', name: 'Your text', text: s, src: drawText(s) });
        this.redrawText(n);
        n.x = p.x + n.work.width / 2; n.y = p.y;
        this.sel = n;
        this.sync();
        // when the press ends, after it has moved the focus where it goes
        this.drag(e, () => {}, () => this.focusText(true));
        return;
      }
      if (t === 'shape') {
        if (l && l.kind === 'shape' && !l.locked && this.hit(l, p.x, p.y)) { this.layerDrag(e, l); return; }
        this.shapeDrag(e, p);
        return;
      }
      if (t === 'paint') { this.paintDrag(e, p); return; }
      if (t === 'erase' || t === 'restore') { this.eraseDrag(e, p); }
    }

    focusText(all) {
      const box = this.q('.ie-textbox');
      if (!box) return;
      box.focus();
      if (all) box.select();
    }

    drag(e, move, up) {
      const id = e.pointerId;
      const mv = (ev) => { if (ev.pointerId === id) move(ev); };
      const end = (ev) => {
        if (ev.pointerId !== id) return;
        window.removeEventListener('pointermove', mv);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
        if (up) up(ev);
      };
      window.addEventListener('pointermove', mv);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
    }
    panDrag(e) {
      const sx = e.clientX, sy = e.clientY, p0 = { ...this.pan };
      this.drag(e, (ev) => { this.pan = { x: p0.x + ev.clientX - sx, y: p0.y + ev.clientY - sy }; this.view(); });
    }
    layerDrag(e, l, after) {
      const sx = e.clientX, sy = e.clientY, x0 = l.x, y0 = l.y;
      let moving = false;
      this.drag(e, (ev) => {
        if (!moving && Math.hypot(ev.clientX - sx, ev.clientY - sy) < 2) return;
        if (!moving) { moving = true; this.change(); }
        l.x = x0 + (ev.clientX - sx) / this.zoom;
        l.y = y0 + (ev.clientY - sy) / this.zoom;
        const n = this.nodes.get(l.id);
        if (n) n.position({ x: l.x, y: l.y });
        if (this.proxy) this.proxy.position({ x: l.x, y: l.y });
        this.stage.batchDraw();
      }, () => { if (moving) this.sync(); if (after) after(); });
    }
    shapeDrag(e, p) {
      const sx = e.clientX, sy = e.clientY;
      let l = null;
      this.drag(e, (ev) => {
        if (!l && Math.hypot(ev.clientX - sx, ev.clientY - sy) < 3) return;
        let dx = (ev.clientX - sx) / this.zoom, dy = (ev.clientY - sy) / this.zoom;
        const s = this.nextShape;
        if (ev.shiftKey) {
          if (s.type === 'rect' || s.type === 'ellipse') { const m = Math.max(Math.abs(dx), Math.abs(dy)); dx = Math.sign(dx || 1) * m; dy = Math.sign(dy || 1) * m; }
          else { const a = Math.round(Math.atan2(dy, dx) / (Math.PI / 4)) * (Math.PI / 4), len = Math.hypot(dx, dy); dx = Math.cos(a) * len; dy = Math.sin(a) * len; }
        }
        if (!l) {
          this.change();
          l = this.addLayer({ kind: 'shape', name: SHAPES.find((x) => x[0] === s.type)[1], shape: { ...s, dx: 0, dy: 0 }, src: mk(1, 1) });
          this.sel = l;
        }
        l.shape.dx = Math.round(dx); l.shape.dy = Math.round(dy);
        const d = drawShape(l.shape);
        l.work = l.src = d.canvas;
        l.shapeStart = { x: d.sx, y: d.sy };
        l.sx = l.sy = 1; l.rot = 0;
        l.x = p.x - d.sx + d.canvas.width / 2; l.y = p.y - d.sy + d.canvas.height / 2;
        this.sync();
      });
    }
    paintDrag(e, p) {
      let l = this.selLayer;
      this.change();
      if (!(l && l.kind === 'paint' && l.visible && !l.locked)) {
        const n = this.layers.filter((x) => x.kind === 'paint').length;
        const at = l ? this.layers.indexOf(l) + 1 : this.layers.length;
        l = this.addLayer({ kind: 'paint', name: n ? 'Drawing ' + (n + 1) : 'Drawing', src: mk(this.W, this.H) }, at);
        this.sel = l;
        this.sync();
      }
      const base = l.work;
      const stroke = mk(base.width, base.height);
      const sg = stroke.getContext('2d');
      sg.lineCap = 'round'; sg.lineJoin = 'round';
      sg.strokeStyle = this.paint.colour;
      sg.lineWidth = this.paint.size / this.zoom / Math.abs(l.sx);
      const out = mk(base.width, base.height);
      const og = out.getContext('2d');
      let last = this.toLocal(l, p.x, p.y);
      const draw = (q) => {
        sg.beginPath(); sg.moveTo(last.x, last.y); sg.lineTo(q.x + 0.01, q.y); sg.stroke();
        last = q;
        og.clearRect(0, 0, out.width, out.height);
        og.globalAlpha = 1; og.drawImage(base, 0, 0);
        og.globalAlpha = this.paint.opacity / 100; og.drawImage(stroke, 0, 0);
        l.work = l.src = out;
        const node = this.nodes.get(l.id);
        if (node) { node.image(out); this.stage.batchDraw(); }
      };
      draw(last);
      this.drag(e, (ev) => { const w = this.world(ev); draw(this.toLocal(l, w.x, w.y)); }, () => this.sync());
    }
    eraseDrag(e, p) {
      const l = this.selLayer;
      if (!l) { this.msg('Choose a layer to paint on, in the list of layers.'); return; }
      if (!l.visible) { this.msg(l.name + ' is hidden. Show it to paint on it.'); return; }
      if (l.sub) { this.maskDrag(e, p); return; }
      this.change();
      this.plain(l);
      const out = copy(l.work);
      const g = out.getContext('2d');
      const r = this.brush / 2 / this.zoom / Math.abs(l.sx);
      const restore = this.tool === 'restore';
      const dab = (q) => {
        g.save();
        g.beginPath(); g.arc(q.x, q.y, r, 0, 2 * Math.PI);
        if (restore) { g.clip(); g.clearRect(q.x - r - 1, q.y - r - 1, 2 * r + 2, 2 * r + 2); g.drawImage(l.src, 0, 0); }
        else { g.globalCompositeOperation = 'destination-out'; g.fill(); }
        g.restore();
      };
      let last = this.toLocal(l, p.x, p.y);
      dab(last);
      l.work = out;
      const node = this.nodes.get(l.id);
      if (node) { node.image(out); this.stage.batchDraw(); }
      this.drag(e, (ev) => {
        const w = this.world(ev);
        const q = this.toLocal(l, w.x, w.y);
        const dist = Math.hypot(q.x - last.x, q.y - last.y);
        const step = Math.max(0.5, r / 3);
        for (let s = step; s <= dist; s += step) dab({ x: last.x + ((q.x - last.x) * s) / dist, y: last.y + ((q.y - last.y) * s) / dist });
        if (dist >= step) last = q;
        this.stage.batchDraw();
      }, () => this.sync());
    }

    /* ----- subject layers ----- */

    recompose(l) {
      const r = compose(l.src, l.sub.mask, l.sub.look);
      l.work = r.canvas;
      l.sub.pad = r.p;
    }
    // Composes at most once per animation frame while a slider or brush moves.
    recomposeSoon(l) {
      if (this.frame) return;
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        if (!l.sub) return;
        this.recompose(l);
        const n = this.nodes.get(l.id);
        if (n) { n.setAttrs({ image: this.shownOf(l), offsetX: l.work.width / 2, offsetY: l.work.height / 2 }); this.stage.batchDraw(); }
      });
    }
    makeSubject(l, mask, from) {
      const look = { ...(l.sub ? l.sub.look : LOOK), from };
      if (from === 'alpha' && !ALPHA_MODES.includes(look.bg)) look.bg = 'remove';
      l.sub = { mask, look, pad: 0 };
      this.recompose(l);
    }
    // Keeps what a subject layer shows as its pixels; its original, at the padding, for Restore.
    keepPlain(l) {
      if (!l.sub) return;
      const kept = mk(l.work.width, l.work.height);
      kept.getContext('2d').drawImage(l.src, l.sub.pad, l.sub.pad);
      l.src = kept;
      l.sub = null;
    }
    async useOutline(l) {
      await this.busy('Reading the outline\u2026', async () => {
        this.change();
        this.keepPlain(l);
        this.plain(l);
        const size = maskSize(l.work.width, l.work.height);
        const m = maskFrom(l.work, size.w, size.h, true);
        l.src = opaque(l.work);
        this.makeSubject(l, m, 'alpha');
        this.sync();
      });
    }
    subjectBox(l) {
      const { mask: m } = refined(l.sub.mask, l.sub.look, l.src.width / l.sub.mask.w);
      const b = maskBox(m, 8);
      if (!b) return null;
      const k = l.src.width / m.w, p = l.sub.pad;
      const look = l.sub.look;
      const wide = look.bg === 'remove' || (look.bg === 'image' && !look.image) ? look.outline : 0;
      const x0 = b.x * k + p - wide, y0 = b.y * k + p - wide, x1 = (b.x + b.width) * k + p + wide, y1 = (b.y + b.height) * k + p + wide;
      const pts = [[x0, y0], [x1, y0], [x0, y1], [x1, y1]].map(([a, c]) => this.toWorld(l, a, c));
      const xs = pts.map((q) => q.x), ys = pts.map((q) => q.y);
      return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
    }
    frameCanvas(l) {
      const b = this.subjectBox(l);
      if (!b) { this.msg('There is no subject to frame.'); return; }
      this.change();
      const margin = (Math.max(b.width, b.height) * this.margin) / 100;
      let w = b.width + 2 * margin, h = b.height + 2 * margin;
      if (this.square) w = h = Math.max(w, h);
      w = clamp(Math.round(w), 1, MAX_SIDE); h = clamp(Math.round(h), 1, MAX_SIDE);
      const dx = w / 2 - (b.x + b.width / 2), dy = h / 2 - (b.y + b.height / 2);
      for (const x of this.layers) { x.x += dx; x.y += dy; }
      this.W = w; this.H = h;
      this.sync();
      this.fit();
    }
    centreSubject(l) {
      const b = this.subjectBox(l);
      if (!b) { this.msg('There is no subject to centre.'); return; }
      this.change();
      l.x += this.W / 2 - (b.x + b.width / 2);
      l.y += this.H / 2 - (b.y + b.height / 2);
      this.sync();
    }
    async lift(l) {
      if (l.sub.look.from === 'alpha') { this.msg(l.name + ' has no background to lift it from.'); return; }
      const look = l.sub.look;
      const plainBg = look.bg === 'remove' || look.bg === 'keep';
      const filling = plainBg && this.fillGap;
      await this.busy(filling ? 'Lifting the subject and filling the gap\u2026' : 'Lifting the subject\u2026', async () => {
        this.change();
        const m = l.sub.mask;
        const p = l.sub.pad;
        let back;
        if (plainBg) {
          const cut = withoutSubject(l.src, m, filling ? Math.max(2, Math.round(Math.max(m.w, m.h) / 100)) : 0);
          if (filling) {
            back = mk(cut.width, cut.height);
            const g = back.getContext('2d');
            g.imageSmoothingQuality = 'high';
            g.drawImage(fillGaps(cut, 1600), 0, 0, cut.width, cut.height);
            g.drawImage(cut, 0, 0);
          } else back = cut;
        } else {
          back = mk(l.src.width, l.src.height);
          const ref = refined(m, look, l.src.width / m.w);
          drawBackground(back.getContext('2d'), l.src, ref, look, l.src.width / m.w, 0);
        }
        const base = l.name.replace(/ \((subject|background)\)$/, '');
        const below = this.addLayer({ kind: 'image', name: base + ' (background)', src: back }, this.layers.indexOf(l));
        // The picture's place: the subject layer's centre, with its scale and turn.
        Object.assign(below, { x: l.x, y: l.y, sx: l.sx, sy: l.sy, rot: l.rot, opacity: l.opacity });
        l.name = base + ' (subject)';
        l.sub.look = { ...look, bg: 'remove' };
        this.recompose(l);
        this.sync();
        return p;
      });
    }
    // Erase and Restore on a subject layer paint its mask.
    maskDrag(e, p) {
      const l = this.selLayer;
      this.change();
      const m0 = l.sub.mask;
      const m = newMask(m0.w, m0.h, m0.a.slice());
      l.sub.mask = m;
      const k = l.src.width / m.w;
      const r = Math.max(0.5, this.brush / 2 / this.zoom / Math.abs(l.sx) / k);
      const restore = this.tool === 'restore';
      const toMask = (w) => { const q = this.toLocal(l, w.x, w.y); return { x: (q.x - l.sub.pad) / k, y: (q.y - l.sub.pad) / k }; };
      const dab = (c) => {
        const x0 = Math.max(0, Math.floor(c.x - r - 1)), x1 = Math.min(m.w - 1, Math.ceil(c.x + r + 1));
        const y0 = Math.max(0, Math.floor(c.y - r - 1)), y1 = Math.min(m.h - 1, Math.ceil(c.y + r + 1));
        for (let y = y0; y <= y1; y++) {
          for (let x = x0; x <= x1; x++) {
            const cov = clamp(r + 0.5 - Math.hypot(x + 0.5 - c.x, y + 0.5 - c.y), 0, 1);
            if (!cov) continue;
            const i = y * m.w + x;
            m.a[i] = restore ? Math.max(m.a[i], Math.round(255 * cov)) : Math.min(m.a[i], 255 - Math.round(255 * cov));
          }
        }
      };
      let last = toMask(p);
      dab(last);
      // Every dab makes the mask new for the drawings cached by its id.
      const touched = () => { m.id = ++maskIds; this.recomposeSoon(l); };
      touched();
      this.drag(e, (ev) => {
        const q = toMask(this.world(ev));
        const dist = Math.hypot(q.x - last.x, q.y - last.y);
        const step = Math.max(0.5, r / 3);
        for (let s = step; s <= dist; s += step) dab({ x: last.x + ((q.x - last.x) * s) / dist, y: last.y + ((q.y - last.y) * s) / dist });
        if (dist >= step) { last = q; touched(); }
      }, () => { m.id = ++maskIds; this.recompose(l); this.sync(); });
    }

    subjectPanel(l) {
      const look = l.sub.look;
      const L2 = Math.max(20, Math.round(Math.min(l.src.width, l.src.height) / 8));
      const e = Math.max(10, Math.round(L2 / 3));
      const range = (f, label, v, lo, hi) => `<label class="ie-fld">${esc(label)} <input type="range" data-f="lk-${f}" min="${lo}" max="${hi}" value="${v}"></label>`;
      const modes = look.from === 'alpha' ? BG_MODES.filter(([v]) => ALPHA_MODES.includes(v)) : BG_MODES;
      const removed = look.bg === 'remove' || (look.bg === 'image' && !look.image);
      const effects = look.outline > 0 || look.shadow > 0 || look.glow > 0;
      let bgFields = '';
      if (look.bg === 'blur' || look.bg === 'darken' || look.bg === 'lighten') bgFields = range('amount', look.bg === 'blur' ? 'Blur' : 'Amount', look.amount, 1, 100);
      if (look.bg === 'colour') bgFields = `<h4>Colour</h4>${this.swatches('lk-bgc', look.bgc)}`;
      if (look.bg === 'gradient') bgFields = `<h4>Top</h4>${this.swatches('lk-bgc', look.bgc)}<h4>Bottom</h4>${this.swatches('lk-bgc2', look.bgc2)}`;
      if (look.bg === 'image') bgFields = `<div class="ie-row">${look.image ? esc(look.imageName) + ' ' : ''}<button type="button" class="btn small" data-do="bg-image"${this.opts.pick ? '' : ' disabled'}>${look.image ? 'Another image' : 'Choose an image'}</button></div>`;
      const bgName = look.bg === 'remove' ? 'removed' : BG_MODES.find(([v]) => v === look.bg)[1].toLowerCase();
      return `<h3>${esc('Subject and background: ' + l.name)}</h3>` +
        '<h4>Edges</h4>' + range('grow', 'Grow or shrink', look.grow, -e, e) + range('soften', 'Soften', look.soften, 0, e) +
        '<p>Touch up with Erase and Restore: on this layer they change the subject\'s outline.</p>' +
        `<h4>Background</h4><label class="ie-fld"><select data-f="lk-bg" aria-label="Background">${modes.map(([v, n]) => `<option value="${v}"${v === look.bg ? ' selected' : ''}>${esc(n)}</option>`).join('')}</select></label>` + bgFields +
        '<h4>Subject</h4>' + range('outline', 'Outline', look.outline, 0, L2) + (look.outline > 0 ? this.swatches('lk-outlineC', look.outlineC) : '') +
        range('shadow', 'Shadow', look.shadow, 0, L2) + (look.shadow > 0 ? this.swatches('lk-shadowC', look.shadowC) : '') +
        range('glow', 'Glow', look.glow, 0, L2) + (look.glow > 0 ? this.swatches('lk-glowC', look.glowC) : '') +
        `<h4>Fill with one colour</h4>${this.swatches('lk-silhouette', look.silhouette, true)}` +
        (effects && !removed ? '<p>The effects reach past the picture\'s edge when the background is removed.</p>' : '') +
        (look.from !== 'alpha' ? `<h4>Its own layer</h4><p>${esc('Splits ' + l.name + ' in two: the subject, and below it the background' + (look.bg === 'remove' || look.bg === 'keep' ? '' : ' as it is now') + '. Then each moves on its own.')}</p>` +
          (look.bg === 'remove' || look.bg === 'keep' ? `<label class="ie-row"><input type="checkbox" data-f="fillgap"${this.fillGap ? ' checked' : ''}> Fill the gap behind the subject with the colours around it</label>` : '') +
          '<div class="ie-row"><button type="button" class="btn" data-do="lift">Lift the subject</button></div>' : '') +
        `<h4>Framing</h4><label class="ie-fld">Margin <input type="range" data-f="margin" min="0" max="50" value="${this.margin}"></label>` +
        `<label class="ie-row"><input type="checkbox" data-f="square"${this.square ? ' checked' : ''}> Square (for an avatar or an icon)</label>` +
        '<div class="ie-row"><button type="button" class="btn small" data-do="frame">Fit the canvas to the subject</button><button type="button" class="btn small" data-do="centre">Centre it on the canvas</button></div>' +
        '<div class="ie-row">' + (this.opts.removeBackground && look.from !== 'alpha' ? '<button type="button" class="btn small" data-do="find">Find the subject again</button>' : '') +
        '<button type="button" class="btn small" data-do="keep-plain">Keep as a plain picture</button></div>' +
        '<p>A plain picture keeps how it looks now; its edges, background and effects can\'t be changed any more.</p>' +
        `<p class="ie-bgname" hidden>${esc(bgName)}</p>`;
    }

    /* ----- events ----- */

    click(e) {
      const t = e.target.closest('[data-tool],[data-do],[data-layer],[data-colour],[data-align],[data-shape],[data-anchor],[data-ratio]');
      if (!t || this.busyOn) return;
      if (t.dataset.tool) return this.setTool(t.dataset.tool);
      if (t.dataset.do) return this.command(t.dataset.do, t);
      const l = this.selLayer;
      if (t.dataset.layer) {
        if (e.target.closest('[data-do]')) return undefined;
        return this.select(t.dataset.layer === 'canvas' ? 'canvas' : this.layerById(Number(t.dataset.layer)));
      }
      if (t.dataset.colour != null) return this.setField(t.closest('[data-field]').dataset.field, t.dataset.colour, true);
      if (t.dataset.align) return this.setField('align', t.dataset.align, true);
      if (t.dataset.shape) return this.setField('stype', t.dataset.shape, true);
      if (t.dataset.anchor) { this.anchor = t.dataset.anchor.split(',').map(Number); return this.sync(); }
      if (t.dataset.ratio && this.crop && this.crop.cropper) {
        const r = RATIOS[Number(t.dataset.ratio)][1];
        this.crop.aspect = r === 0 ? this.crop.ratio : r;
        this.crop.cropper.setAspectRatio(this.crop.aspect);
      }
      return l;
    }

    input(e, committed) {
      const el = e.target;
      if (el.classList.contains('ie-name')) return;
      const f = el.dataset && el.dataset.f;
      if (!f) return;
      const v = el.type === 'checkbox' ? el.checked : el.value;
      if (f === 'cropwhat') { this.cropWhat = v; this.endCrop(); this.startCrop(); return; }
      if (f === 'cmode') { this.cmode = v; this.sync(); return; }
      if (f === 'keep') { this.keep = v; return; }
      if (f === 'cw' || f === 'ch') {
        if (this.keep && !committed) {
          const other = this.q(f === 'cw' ? '[data-f="ch"]' : '[data-f="cw"]');
          const n = Number(v);
          if (n > 0) other.value = Math.round(f === 'cw' ? (n * this.H) / this.W : (n * this.W) / this.H);
        }
        return;
      }
      if (['x', 'y', 'w', 'h', 'rot', 'opacity'].includes(f) && !committed) return;
      this.setField(f, v, committed, el);
    }

    setField(f, v, once, el) {
      const l = this.selLayer;
      const step = () => (once || !el ? this.change() : this.fieldStep(el));
      const num = Number(v);
      if (f === 'pcolour') { this.paint.colour = v; return this.sync(); }
      if (f === 'psize') { this.paint.size = clamp(num, 1, 200); return undefined; }
      if (f === 'popacity') { this.paint.opacity = clamp(num, 5, 100); return undefined; }
      if (f === 'brush') { this.brush = clamp(num, 2, 300); return undefined; }
      if (f === 'tol') { this.tol = clamp(num, 0, 60); return undefined; }
      if (f === 'edges') { this.edges = !!v; return undefined; }
      if (f === 'bgk' || f === 'bgc') {
        step();
        if (f === 'bgc') this.bgPick = v;
        this.bg = f === 'bgc' ? v : v === 'none' ? '' : v === 'white' ? '#ffffff' : this.bgPick;
        return this.sync();
      }
      const textOf = l && l.kind === 'text' ? l.text : null;
      const shapeOf = l && l.kind === 'shape' ? l.shape : null;
      if (['family', 'tsize', 'bold', 'italic', 'tcolour', 'align', 'text'].includes(f)) {
        const s = textOf || this.nextText;
        if (textOf) step();
        const key = { tsize: 'size', tcolour: 'colour' }[f] || f;
        s[key] = f === 'tsize' ? clamp(num || 4, 4, 2000) : v;
        if (textOf) {
          const c = { x: l.x, y: l.y };
          this.redrawText(l);
          l.x = c.x; l.y = c.y;
          this.keepPanel = f === 'text';
          this.sync();
          this.keepPanel = false;
          return undefined;
        }
        return this.sync();
      }
      if (['stype', 'scolour', 'swidth', 'dashed', 'sfill'].includes(f)) {
        const s = shapeOf || this.nextShape;
        if (shapeOf) step();
        const key = { stype: 'type', scolour: 'colour', swidth: 'width', sfill: 'fill' }[f] || f;
        s[key] = f === 'swidth' ? clamp(num, 1, 60) : v;
        if (shapeOf) {
          if (f === 'stype') l.name = SHAPES.find((x) => x[0] === v)[1];
          this.redrawShape(l);
        }
        return this.sync();
      }
      if (f === 'margin') { this.margin = clamp(num, 0, 50); return undefined; }
      if (f === 'square') { this.square = !!v; return undefined; }
      if (f === 'fillgap') { this.fillGap = !!v; return undefined; }
      if (!l) return undefined;
      if (f.startsWith('lk-') && l.sub) {
        const key = f.slice(3);
        step();
        const colourKey = /C$|^bgc2?$|^silhouette$/.test(key);
        l.sub.look = { ...l.sub.look, [key]: colourKey || key === 'bg' ? v : num };
        if (once || key === 'bg' || colourKey) { this.recompose(l); this.sync(); } else this.recomposeSoon(l);
        return undefined;
      }
      if (['brightness', 'contrast', 'saturation', 'warmth', 'sharpness'].includes(f)) {
        step();
        l.adj = { ...l.adj, [f]: num };
        if (once) { this.sync(); return undefined; }
        // worked out at most once per animation frame while the slider moves
        if (!this.adjFrame) {
          this.adjFrame = requestAnimationFrame(() => {
            this.adjFrame = 0;
            const n = this.nodes.get(l.id);
            if (n) { n.image(this.shownOf(l)); this.stage.batchDraw(); }
          });
        }
        return undefined;
      }
      if (['x', 'y', 'w', 'h', 'rot', 'opacity'].includes(f)) {
        if (!Number.isFinite(num)) return undefined;
        this.change();
        const b = this.bbox(l);
        if (f === 'x') l.x += num - b.x;
        if (f === 'y') l.y += num - b.y;
        if (f === 'w' || f === 'h') {
          const k = f === 'w' ? Math.max(1, num) / (l.work.width * Math.abs(l.sx)) : Math.max(1, num) / (l.work.height * Math.abs(l.sy));
          if (f === 'w' || this.keep || l.kind === 'text') l.sx *= k;
          if (f === 'h' || this.keep || l.kind === 'text') l.sy *= k;
          this.fold(l);
        }
        if (f === 'rot') l.rot = clamp(num, -180, 180);
        if (f === 'opacity') l.opacity = clamp(num, 0, 100) / 100;
        return this.sync();
      }
      return undefined;
    }

    key(e) {
      e.stopPropagation();
      const t = e.target;
      const typing = t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
      if (typing) {
        if (e.key === 'Escape' && t.tagName === 'TEXTAREA') { e.preventDefault(); t.blur(); }
        return;
      }
      if (this.busyOn) { if (e.key === 'Escape') { e.preventDefault(); this.escAt = performance.now(); } return; }
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key;
      const l = this.selLayer;
      if (mod) {
        const c = k.toLowerCase();
        if (c === 'z') { e.preventDefault(); if (e.shiftKey) this.doRedo(); else this.doUndo(); }
        else if (c === 'y') { e.preventDefault(); this.doRedo(); }
        else if (c === '0') { e.preventDefault(); this.fit(); }
        else if (c === 'd') { e.preventDefault(); this.duplicate(); }
        return;
      }
      if (k === ' ') { e.preventDefault(); this.space = true; this.stageEl.classList.add('hand'); return; }
      if ((k === 'Delete' || k === 'Backspace') && !this.crop) { e.preventDefault(); this.remove(); return; }
      if (k.startsWith('Arrow') && l && !l.locked) {
        e.preventDefault();
        const d = e.shiftKey ? 10 : 1;
        if (!e.repeat || !this.nudging) this.change();
        this.nudging = true;
        l.x += k === 'ArrowLeft' ? -d : k === 'ArrowRight' ? d : 0;
        l.y += k === 'ArrowUp' ? -d : k === 'ArrowDown' ? d : 0;
        this.sync();
        return;
      }
      this.nudging = false;
      if (k === '[' || k === ']') {
        const f = k === '[' ? 0.8 : 1.25;
        if (this.tool === 'paint') this.paint.size = clamp(Math.round(this.paint.size * f), 1, 200);
        else this.brush = clamp(Math.round(this.brush * f), 2, 300);
        this.sync();
        return;
      }
      if (k === '+' || k === '=') { this.zoomBy(1.25); return; }
      if (k === '-') { this.zoomBy(0.8); return; }
      if (k === 'Enter' && l && l.kind === 'text') { e.preventDefault(); this.focusText(); return; }
      if (k === 'Escape') { e.preventDefault(); this.escAt = performance.now(); this.escape(); return; }
      const tool = TOOLS.find((x) => x && x[2] && x[2].toLowerCase() === k.toLowerCase());
      if (tool && !e.altKey) this.setTool(tool[0]);
    }

    escape() {
      if (this.busyOn) return;
      if (this.picking) { this.picking = false; this.msg(''); return; }
      if (this.crop) { this.endCrop(); this.tool = 'move'; this.sync(); return; }
      if (this.sel) { this.sel = null; this.sync(); return; }
      this.cancel();
    }

    async cancel() {
      if (this.busyOn) return;
      if (this.dirty) {
        const yes = await InvoiceImageEditor.confirm('Discard your changes to this image?');
        if (!yes) return;
      }
      this.close(null);
    }

    close(result) {
      this.endCrop();
      document.removeEventListener('keydown', this.onKey, true);
      document.removeEventListener('keyup', this.onKeyUp, true);
      this.ro.disconnect();
      this.stage.destroy();
      this.dlg.close();
      this.dlg.remove();
      this.resolve(result);
    }

    async save() {
      if (this.busyOn) return;
      this.endCrop();
      const name = this.q('.ie-name').value.trim().slice(0, 120);
      if (!name) { this.msg('Give the new image a name.'); return; }
      if (!this.layers.some((l) => l.visible)) { this.msg('The canvas is empty: show or add a layer first.'); return; }
      await this.busy('Saving\u2026', async () => {
        const shrink = new Map();
        const pica = this.L.pica ? this.L.pica() : null;
        for (const l of this.layers) {
          if (!l.visible || !pica) continue;
          const sw = Math.round(l.work.width * Math.abs(l.sx)), sh = Math.round(l.work.height * Math.abs(l.sy));
          if (Math.abs(l.sx) < 0.7 && Math.abs(l.sy) < 0.7 && sw >= 1 && sh >= 1) {
            const to = mk(sw, sh);
            try { shrink.set(l, await pica.resize(this.shownOf(l), to, { filter: 'mks2013' })); } catch (e) { /* drawn from the full pixels */ }
          }
        }
        const c = this.flatten(true, shrink);
        const res = await encodeWithin(c, hasAlpha(c), /jpe?g/i.test(String(this.opts.type || '')), this.opts.maxBytes);
        if (!res) throw new Error('The picture could not be saved.');
        const note = this.opts.maxBytes ? saveNote(res, c.width, c.height, this.opts.type, this.opts.maxBytes) : '';
        this.close({ blob: res.blob, type: res.type, name, w: res.w, h: res.h, note });
      });
    }
  }

  const ops = {
    rotate, flip, crop, opaqueBox, removeColour, applyMask, borderColour, hasAlpha, drawText, drawShape, toCanvas, encodeWithin,
  };
  const effects = { blurCanvas, greyCanvas, fillGaps, tint, opaque, maskFrom, maskCanvas, withoutSubject, canFilter, adjust, autoLevels, saveNote, compose, LOOK };

  const InvoiceImageEditor = root.InvoiceImageEditor = {
    open,
    ops,
    mask,
    effects,
    confirm: (q) => Promise.resolve(window.confirm(q)),
  };
})(typeof window !== 'undefined' ? window : globalThis);
