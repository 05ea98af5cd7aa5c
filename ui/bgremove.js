/* Background removal by the extras' AI model: turns a picture into the request of the native
 * "ai_mask" command and its answer into a mask canvas. Loaded by the page on the first mask;
 * also a node module for its tests. */
(function (root, factory) {
  const mod = factory();
  if (typeof module === 'object' && module.exports) module.exports = mod;
  else root.InvoiceBackground = mod;
})(typeof self !== 'undefined' ? self : this, () => {
  'use strict';

  const KEEP = 8;
  const BAD_ANSWER = 'the AI model gave an unexpected answer';

  // Answers by the fingerprint of the bytes sent, oldest first (a Map keeps insertion order).
  const cache = new Map();

  function canvasOf(w, h) {
    if (typeof document === 'object' && document && typeof document.createElement === 'function') {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      return c;
    }
    return new OffscreenCanvas(w, h);
  }

  function bytesOf(v) {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer || Object.prototype.toString.call(v) === '[object ArrayBuffer]') return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    if (Array.isArray(v)) return Uint8Array.from(v);
    return null;
  }

  // The mask of a picture: white is the subject, black the background. `run(rgba)` sends the
  // N × N RGBA bytes to the model and resolves to its answer.
  async function mask(canvas, background, run) {
    const size = background && Number(background.size) > 0 ? Math.floor(Number(background.size)) : 1024;
    const c = canvasOf(size, size);
    const g = c.getContext('2d', { willReadFrequently: true });
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, size, size);
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(canvas, 0, 0, size, size);
    const px = g.getImageData(0, 0, size, size).data;
    const rgba = new Uint8Array(px.buffer, px.byteOffset, px.byteLength);
    const bytes = await answer(rgba, run);
    if (bytes.length < 8) throw new Error(BAD_ANSWER);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const w = view.getUint32(0, true);
    const h = view.getUint32(4, true);
    if (!w || !h || bytes.length < 8 + w * h) throw new Error(BAD_ANSWER);
    const out = canvasOf(w, h);
    const og = out.getContext('2d');
    const img = og.createImageData(w, h);
    const d = img.data;
    for (let i = 0, n = w * h; i < n; i++) {
      const v = bytes[8 + i];
      d[i * 4] = v;
      d[i * 4 + 1] = v;
      d[i * 4 + 2] = v;
      d[i * 4 + 3] = 255;
    }
    og.putImageData(img, 0, 0);
    return out;
  }

  // The model's answer for these bytes: a kept one when the same bytes were sent lately.
  async function answer(rgba, run) {
    const key = fingerprint(rgba);
    if (cache.has(key)) {
      const kept = cache.get(key);
      cache.delete(key);
      cache.set(key, kept);
      return kept;
    }
    const got = bytesOf(await run(rgba));
    if (!got) throw new Error(BAD_ANSWER);
    const bytes = new Uint8Array(got);  // a copy of its own, whatever the caller does with theirs
    cache.set(key, bytes);
    while (cache.size > KEEP) cache.delete(cache.keys().next().value);
    return bytes;
  }

  // A short key for a run of bytes, read as 32-bit words in the machine's byte order.
  function fingerprint(bytes) {
    const b = bytesOf(bytes) || new Uint8Array(0);
    const count = b.byteLength >>> 2;
    const words = b.byteOffset % 4 === 0
      ? new Uint32Array(b.buffer, b.byteOffset, count)
      : new Uint32Array(b.slice(0, count * 4).buffer);
    let h1 = 0x811c9dc5;
    let h2 = (0x01000193 ^ count) >>> 0;
    for (let i = 0; i < count; i++) {
      const u = words[i];
      h1 = Math.imul(h1 ^ u, 0x01000193) >>> 0;
      h2 = Math.imul(h2 ^ (u >>> 7), 0x5bd1e995) >>> 0;
    }
    return count + ':' + h1.toString(16) + ':' + h2.toString(16);
  }

  return { mask, answer, fingerprint };
});
