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

