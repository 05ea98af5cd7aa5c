'use strict';

/* ---------- small helpers ---------- */

const $ = (id) => document.getElementById(id);

// The one way any value enters the page's markup: as text, safe in content and in quoted attributes.
function esc(v) {
  return String(v ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// An error's text for the user: a text as it is, else its message, else "unknown error".
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string' && e.message) return e.message;
  return 'unknown error';
}

// The engine module, or null while it is missing.
function engine() { return typeof InvoiceEngine === 'object' && InvoiceEngine ? InvoiceEngine : null; }

// Per-computer preferences: storage can be missing or refuse; the defaults then stay in force.
function lsGet(key) { try { return window.localStorage.getItem(key); } catch (e) { return null; } }
function lsSet(key, value) { try { window.localStorage.setItem(key, String(value)); } catch (e) { /* ignored */ } }
function lsDel(key) { try { window.localStorage.removeItem(key); } catch (e) { /* ignored */ } }


// "1 image", "3 images": a count and its word, with "s" unless the count is one.
function countText(n, word) { return engine().countText(n, word); }

// Sums per currency as markup, "€ 1 200.00 + $ 300.00": each amount stays whole on one line, a
// line may break only between them, the "+" going with the amount after it; no sums show zero
// in `cur`.
function sumsHtml(sums, cur) {
  const keys = sums && typeof sums === 'object' ? Object.keys(sums) : [];
  const one = (v, c) => `<span class="money">${esc(IE.money(v, c))}</span>`;
  if (!keys.length) return one(0, cur || 'EUR');
  return keys.map((c, i) => (i ? ` <span class="nowrap">+ ${one(sums[c], c)}</span>` : one(sums[c], c))).join('');
}

// The words of a search: lower case, split at white space, empty ones dropped.
function searchWords(text) { return String(text ?? '').toLowerCase().split(/\s+/).filter((w) => w !== ''); }

// The bytes a bridge answer or a caller hands over, as a Uint8Array; null when it holds none.
function asBytes(v) {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer || Object.prototype.toString.call(v) === '[object ArrayBuffer]') return new Uint8Array(v);
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  if (Array.isArray(v)) return Uint8Array.from(v);
  return null;
}
