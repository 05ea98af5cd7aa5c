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

  let filters = null;
  function canFilter() {
    if (filters === null) {
      try {
        const g = mk(1, 1).getContext('2d');
        g.filter = 'blur(2px)';
        filters = g.filter === 'blur(2px)';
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

  const ops = {
    rotate, flip, crop, opaqueBox, removeColour, applyMask, borderColour, hasAlpha, drawText, drawShape, toCanvas, encodeWithin,
  };
  const effects = { blurCanvas, greyCanvas, fillGaps, tint, opaque, maskFrom, maskCanvas, withoutSubject, canFilter };

  root.InvoiceImageEditor = {
    ops,
    mask,
    effects,
    confirm: (q) => Promise.resolve(window.confirm(q)),
  };
})(typeof window !== 'undefined' ? window : globalThis);
