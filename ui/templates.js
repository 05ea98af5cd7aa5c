/* InvoiceTemplates: the page's pure template module.
 *
 * Template packages (zip reading and writing, the manifest and its
 * normalisation), the placeholder language (parse, fill, markEditable) and the
 * contexts a template sees (invoice and document contexts, colours, settings,
 * document bodies).  No document, window or disk access: everything here is a
 * function of its arguments, so it runs the same in the page and under node.
 *
 * Loaded as a classic <script> it sets the global `InvoiceTemplates`; under
 * node it is also the module's export.  The zip library (fflate) is always
 * passed in by the caller; the engine (`InvoiceEngine`) is taken from the
 * global object, or required beside this file under node.
 *
 * Names that come from outside (file paths, setting ids, word keys,
 * placeholder segments) may be "__proto__", "constructor" or "toString":
 * lookups go through own-property checks, keyed maps are null-prototype
 * objects, and keys are written with defineProperty so no name can reach an
 * object's prototype.
 */
(function (root, factory) {
  'use strict';
  var api = factory(root);
  root.InvoiceTemplates = api;
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function (root) {
  'use strict';

  var nodeRequire = typeof require === 'function' ? require : null;
  var engine = null;
  // The engine module: the page's global, or the file beside this one under node.
  function E() {
    if (engine) return engine;
    engine = root.InvoiceEngine || (nodeRequire ? nodeRequire('./engine.js') : null);
    if (!engine) throw new Error('InvoiceEngine is not loaded.');
    return engine;
  }

  // ---------------------------------------------------------------------------
  // Small helpers for untrusted keys and values.

  var hasOwn = Object.prototype.hasOwnProperty;
  function has(o, k) { return o !== null && typeof o === 'object' && hasOwn.call(o, k); }
  function own(o, k) { return has(o, k) ? o[k] : undefined; }
  // Writes k as an ordinary own property, even when k is "__proto__".
  function put(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }
  function dict() { return Object.create(null); }
  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function str(v) { return typeof v === 'string' ? v : ''; }
  // The text form of a plain value: texts as they are, numbers and booleans written out, else empty.
  function text(v) {
    if (typeof v === 'string') return v;
    if ((typeof v === 'number' && isFinite(v)) || typeof v === 'boolean') return String(v);
    return '';
  }
  // The first n UTF-16 units of a text, never ending on the first half of a surrogate pair.
  function cut(s, n) {
    if (s.length <= n) return s;
    var c = s.charCodeAt(n - 1);
    return s.slice(0, c >= 0xd800 && c <= 0xdbff ? n - 1 : n);
  }
  // Number(v) when finite, else the fallback (so null and "" read as 0, as JSON tools expect).
  function numOr(v, d) {
    if (typeof v === 'symbol' || typeof v === 'bigint') return d;
    var n;
    try { n = Number(v); } catch (e) { return d; }
    return isFinite(n) ? n : d;
  }

  // ---------------------------------------------------------------------------
  // Paths and the manifest.

  var TEXT_FILE = /\.(html?|css|json|txt|md)$/i;
  var IGNORED_SEGMENT = /^(__macosx|\.ds_store|thumbs\.db|desktop\.ini)$/i;

  // The normal form of a package path, or null when it is empty or climbs out of the package.
  function normPath(p) {
    if (typeof p !== 'string') return null;
    var out = [];
    var parts = p.replace(/\\/g, '/').split('/');
    for (var i = 0; i < parts.length; i++) {
      var s = parts[i];
      if (s === '' || s === '.') continue;
      if (s === '..') {
        if (!out.length) return null;
        out.pop();
        continue;
      }
      out.push(s);
    }
    return out.length ? out.join('/') : null;
  }

  var SETTING_ID = /^[A-Za-z][A-Za-z0-9_-]{0,40}$/;
  var SETTING_TYPES = ['color', 'choice', 'toggle', 'range', 'text', 'image'];
  var CSS_NAME = /^--[A-Za-z0-9_-]{1,60}$/;
  var UNITS = ['pt', 'px', 'mm', '%', 'em'];
  var BAD_OPTION = /[;{}<>\\]/;
  var FIELD_TYPES = ['text', 'longtext', 'date', 'amount', 'number', 'choice', 'person', 'client'];

  function choiceOptions(list) {
    var out = [];
    if (!Array.isArray(list)) return out;
    for (var i = 0; i < list.length && out.length < 20; i++) {
      var e = list[i], value, label;
      if (Array.isArray(e)) { value = text(e[0]); label = e.length > 1 ? text(e[1]) : ''; }
      else if (isObj(e)) { value = text(own(e, 'value')); label = text(own(e, 'label')); }
      else { value = text(e); label = ''; }
      if (!value || BAD_OPTION.test(value)) continue;
      out.push({ value: value, label: label || value });
    }
    return out;
  }

  // One checked template setting, or null when it must be skipped.
  function normSetting(x) {
    if (!isObj(x)) return null;
    var id = typeof own(x, 'id') === 'string' ? x.id.trim() : '';
    if (!SETTING_ID.test(id)) return null;
    var type = own(x, 'type');
    if (SETTING_TYPES.indexOf(type) < 0) return null;
    var s = { id: id, type: type, label: cut(str(own(x, 'label')) || id, 80) };
    var css = own(x, 'css');
    if (type !== 'text' && type !== 'image' && typeof css === 'string' && CSS_NAME.test(css)) s.css = css;
    if (type === 'image') {
      var hint = cut(str(own(x, 'hint')), 160);
      if (hint) s.hint = hint;
    }
    if (type === 'range') {
      s.min = numOr(own(x, 'min'), 0);
      s.max = numOr(own(x, 'max'), 100);
      if (s.max < s.min) s.max = s.min;
      var step = numOr(own(x, 'step'), 1);
      s.step = step > 0 ? step : 1;
      var unit = own(x, 'unit');
      s.unit = UNITS.indexOf(unit) >= 0 ? unit : '';
    }
    if (type === 'choice') {
      s.options = choiceOptions(own(x, 'options'));
      if (!s.options.length) return null;
    }
    s.default = settingValue(s, own(x, 'default'), true);
    return s;
  }

  // The checked list of template settings (first 40 entries examined, ids unique, first wins).
  function normSettings(list) {
    var out = [], seen = dict();
    if (!Array.isArray(list)) return out;
    for (var i = 0; i < list.length && i < 40; i++) {
      var s = normSetting(list[i]);
      if (!s || seen[s.id]) continue;
      seen[s.id] = true;
      out.push(s);
    }
    return out;
  }

  // The checked document field list of a document type.
  function normFields(list) {
    var out = [], seen = dict();
    if (!Array.isArray(list)) return out;
    for (var i = 0; i < list.length && i < 60; i++) {
      var x = list[i];
      if (!isObj(x)) continue;
      var id = typeof own(x, 'id') === 'string' ? x.id.trim() : '';
      if (!SETTING_ID.test(id) || seen[id]) continue;
      var type = own(x, 'type');
      if (FIELD_TYPES.indexOf(type) < 0) continue;
      var f = { id: id, type: type, label: cut(str(own(x, 'label')) || id, 80) };
      if (type === 'choice') {
        var opts = Array.isArray(own(x, 'options')) ? x.options : [];
        f.options = [];
        for (var j = 0; j < opts.length && f.options.length < 30; j++) {
          var o = cut(text(opts[j]), 120);
          if (o) f.options.push(o);
        }
        if (!f.options.length) continue;
      }
      var d = own(x, 'default');
      if (type !== 'person' && type !== 'client' && d !== undefined && d !== null) {
        f.default = type === 'amount' || type === 'number' ? numOr(d, 0) : cut(text(d), 2000);
      }
      if (own(x, 'required')) f.required = true;
      var hint = cut(str(own(x, 'hint')), 160);
      if (hint) f.hint = hint;
      seen[id] = true;
      out.push(f);
    }
    return out;
  }

  // The checked document-type section of a manifest.
  function normDocMeta(v) {
    var x = isObj(v) ? v : {};
    var m = {
      type: cut(str(own(x, 'type')), 80),
      language: E().normLang(own(x, 'language')) || 'en',
      title: cut(str(own(x, 'title')), 200),
      numberFormat: cut(str(own(x, 'numberFormat')), 60),
      fields: normFields(own(x, 'fields')),
      body: cut(str(own(x, 'body')), 100000)
    };
    if (own(x, 'items')) m.items = true;
    var g = own(x, 'group');
    if (typeof g === 'string' && /^[a-z][a-z-]{0,30}$/.test(g)) m.group = g;
    return m;
  }

  // True when a manifest describes a document type.
  function isDocument(meta) { return isObj(meta) && meta.kind === 'document'; }

  function normPage(p) {
    var page = { size: 'A4', margin: '15mm' };
    if (!isObj(p)) return page;
    if (own(p, 'size') === 'Letter') page.size = 'Letter';
    var m = own(p, 'margin');
    if (typeof m === 'string' && m !== '') page.margin = m;
    else if (typeof m === 'number' && isFinite(m) && m !== 0) page.margin = String(m);
    return page;
  }

  // The normalised manifest of any value; never fails.
  function normMeta(v) {
    var x = isObj(v) ? v : {};
    var name = cut(str(own(x, 'name')), 120);
    var version = own(x, 'version');
    var m = {
      format: 1,
      name: name || 'Untitled template',
      version: typeof version === 'string' ? cut(version, 40) : '1.0',
      author: str(own(x, 'author')),
      description: str(own(x, 'description')),
      page: normPage(own(x, 'page')),
      entry: normPath(own(x, 'entry')) || 'invoice.html',
      styles: ['style.css']
    };
    var styles = own(x, 'styles');
    if (Array.isArray(styles)) {
      m.styles = [];
      for (var i = 0; i < styles.length; i++) {
        var p = normPath(styles[i]);
        if (p) m.styles.push(p);
      }
    }
    var cat = own(x, 'category');
    if (typeof cat === 'string' && /^[A-Za-z][A-Za-z-]{0,30}$/.test(cat.trim())) m.category = cat.trim().toLowerCase();
    var ff = own(x, 'forkedFrom');
    if (isObj(ff)) m.forkedFrom = { id: text(own(ff, 'id')), name: text(own(ff, 'name')), version: text(own(ff, 'version')) };
    var settings = normSettings(own(x, 'settings'));
    if (settings.length) m.settings = settings;
    if (own(x, 'kind') === 'document') {
      m.kind = 'document';
      m.document = normDocMeta(own(x, 'document'));
    }
    var words = E().normWords(own(x, 'words'), 200);
    if (Object.keys(words).length) m.words = words;
    return m;
  }

  // The manifest as the text of "template.json".
  function metaJson(meta) { return JSON.stringify(meta, null, 2) + '\n'; }

  // ---------------------------------------------------------------------------
  // Zip reading and writing.
  //
  // The container is read and written here; fflate only inflates and deflates.
  // Reading trusts nothing the zip declares: the input, the entry count and the
  // total unpacked size are capped, every entry is inflated in small steps and
  // stopped as soon as it yields more than it declared, so a zip bomb is refused
  // after at most the cap, and buffers are sized by bytes actually produced.

  var MAX_ZIP = 52428800;             // 50 MiB, the largest template the store keeps
  var MAX_ENTRIES = 5000;
  var MAX_UNPACKED = 200 * 1048576;   // real bytes produced by all kept entries together
  var MAX_STORED_UNPACKED = MAX_ZIP;  // what a stored template may hold once unpacked
  var INFLATE_STEP = 16384;           // compressed bytes fed per step (at most ~16 MiB out)

  var NOT_ZIP = 'This is not a readable zip file.';
  var ZIP_TOO_BIG = 'The template is larger than 50 MB.';
  var TOO_MANY = 'The zip holds too many files to be a template.';
  var UNPACKED_TOO_BIG = 'The files in the zip are too large once unpacked.';

  function ZipFault(message) { this.message = message; }

  var CRC_TABLE = (function () {
    var t = new Int32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c;
    }
    return t;
  })();
  function crc32(bytes) {
    var c = -1;
    for (var i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  function asBytes(v) {
    if (v instanceof Uint8Array) return v;
    if (typeof ArrayBuffer !== 'undefined') {
      if (v instanceof ArrayBuffer) return new Uint8Array(v);
      if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    }
    return null;
  }

  var utf8Strict = null;
  function entryName(bytes, utf8Flag) {
    if (!utf8Strict) utf8Strict = new TextDecoder('utf-8', { fatal: true });
    if (utf8Flag) return new TextDecoder('utf-8').decode(bytes);
    try { return utf8Strict.decode(bytes); } catch (e) { /* an old tool's code page */ }
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return s;
  }

  // The central directory's entries, checked against the bytes; throws ZipFault.
  function readDirectory(buf, maxEntries) {
    var len = buf.length;
    function u16(p) { return buf[p] | (buf[p + 1] << 8); }
    function u32(p) { return (buf[p] | (buf[p + 1] << 8) | (buf[p + 2] << 16)) + buf[p + 3] * 16777216; }
    function u64(p) { return u32(p) + u32(p + 4) * 4294967296; }
    function inside(p, n) { return p >= 0 && n >= 0 && p + n <= len; }
    if (len < 22) throw new ZipFault(NOT_ZIP);
    var eocd = -1;
    for (var i = len - 22, stop = Math.max(0, len - 22 - 65535); i >= stop; i--) {
      if (u32(i) === 0x06054b50) { eocd = i; break; }
    }
    if (eocd < 0) throw new ZipFault(NOT_ZIP);
    var count = u16(eocd + 10), cdOff = u32(eocd + 16);
    if ((count === 0xFFFF || cdOff === 0xFFFFFFFF) && eocd >= 20 && u32(eocd - 20) === 0x07064b50) {
      var z = u64(eocd - 12);
      if (!inside(z, 56) || u32(z) !== 0x06064b50) throw new ZipFault(NOT_ZIP);
      count = u64(z + 32);
      cdOff = u64(z + 48);
    }
    if (count > (maxEntries || MAX_ENTRIES)) throw new ZipFault(TOO_MANY);
    var entries = [];
    var p = cdOff;
    for (var k = 0; k < count; k++) {
      if (!inside(p, 46) || u32(p) !== 0x02014b50) throw new ZipFault(NOT_ZIP);
      var flags = u16(p + 8), nl = u16(p + 28), el = u16(p + 30), cl = u16(p + 32);
      if (!inside(p + 46, nl + el + cl)) throw new ZipFault(NOT_ZIP);
      var e = {
        name: entryName(buf.subarray(p + 46, p + 46 + nl), flags & 0x800),
        flags: flags,
        method: u16(p + 10),
        crc: u32(p + 16),
        csize: u32(p + 20),
        usize: u32(p + 24),
        offset: u32(p + 42)
      };
      // ZIP64 sizes and offset live in an extra field when the 32-bit ones are full.
      for (var x = p + 46 + nl, xe = x + el; x + 4 <= xe;) {
        var tag = u16(x), sz = u16(x + 2), q = x + 4;
        if (x + 4 + sz > xe) break;
        if (tag === 1) {
          if (e.usize === 0xFFFFFFFF && q + 8 <= x + 4 + sz) { e.usize = u64(q); q += 8; }
          if (e.csize === 0xFFFFFFFF && q + 8 <= x + 4 + sz) { e.csize = u64(q); q += 8; }
          if (e.offset === 0xFFFFFFFF && q + 8 <= x + 4 + sz) { e.offset = u64(q); q += 8; }
        }
        x += 4 + sz;
      }
      entries.push(e);
      p += 46 + nl + el + cl;
    }
    return entries;
  }

  // The data range of one entry, from its local header.
  function entryData(buf, e) {
    var o = e.offset;
    if (o + 30 > buf.length || (buf[o] | (buf[o + 1] << 8) | (buf[o + 2] << 16) | (buf[o + 3] << 24)) !== 0x04034b50) {
      throw new ZipFault(NOT_ZIP);
    }
    var start = o + 30 + (buf[o + 26] | (buf[o + 27] << 8)) + (buf[o + 28] | (buf[o + 29] << 8));
    if (start + e.csize > buf.length) throw new ZipFault(NOT_ZIP);
    return buf.subarray(start, start + e.csize);
  }

  // The entry's real bytes; never more than it declared, and its checksum must match.
  function inflateEntry(buf, e, fflate) {
    if (e.flags & 1) throw new ZipFault(NOT_ZIP);          // encrypted
    var data = entryData(buf, e);
    var out;
    if (e.method === 0) {
      if (e.csize !== e.usize) throw new ZipFault(NOT_ZIP);
      out = data.slice();
    } else if (e.method === 8) {
      var chunks = [], size = 0, ended = false, overrun = {};
      var inf = new fflate.Inflate(function (chunk, final) {
        size += chunk.length;
        if (size > e.usize) throw overrun;
        if (chunk.length) chunks.push(chunk);
        if (final) ended = true;
      });
      try {
        if (!data.length) inf.push(data, true);
        for (var i = 0; i < data.length && !ended; i += INFLATE_STEP) {
          var end = Math.min(data.length, i + INFLATE_STEP);
          inf.push(data.subarray(i, end), end === data.length);
        }
      } catch (err) {
        throw new ZipFault(NOT_ZIP);
      }
      if (size !== e.usize) throw new ZipFault(NOT_ZIP);
      out = new Uint8Array(size);
      for (var j = 0, at = 0; j < chunks.length; at += chunks[j].length, j++) out.set(chunks[j], at);
    } else {
      throw new ZipFault(NOT_ZIP);
    }
    if (crc32(out) !== e.crc) throw new ZipFault(NOT_ZIP);
    return out;
  }

  function isIgnored(name) {
    if (name.charAt(name.length - 1) === '/') return true;
    var segs = name.split('/');
    for (var i = 0; i < segs.length; i++) if (IGNORED_SEGMENT.test(segs[i])) return true;
    return false;
  }

  // The first folder every path shares, when the zip was made of the template's folder.
  function topFolder(names) {
    if (!names.length || names.indexOf('template.json') >= 0) return '';
    var first = null;
    for (var i = 0; i < names.length; i++) {
      var cut = names[i].indexOf('/');
      if (cut < 1) return '';
      var seg = names[i].slice(0, cut);
      if (first === null) first = seg;
      else if (seg !== first) return '';
    }
    return first + '/';
  }

  // Reads a template zip: {meta, files, errors, warnings}; never throws.
  function unpack(bytes, fflate) {
    var buf = asBytes(bytes);
    var fail = function (msg) { return { meta: null, files: dict(), errors: [msg], warnings: [] }; };
    if (!buf) return fail(NOT_ZIP);
    if (buf.length > MAX_ZIP) return fail(ZIP_TOO_BIG);
    var files = dict(), warnings = [], errors = [];
    try {
      var entries = readDirectory(buf);
      var kept = [];
      for (var i = 0; i < entries.length; i++) {
        var n = entries[i].name.replace(/\\/g, '/');
        if (!isIgnored(n)) kept.push({ e: entries[i], name: n });
      }
      var strip = topFolder(kept.map(function (k) { return k.name; }));
      var wanted = [], declared = 0;
      for (i = 0; i < kept.length; i++) {
        var path = normPath(strip ? kept[i].name.slice(strip.length) : kept[i].name);
        if (!path) {
          warnings.push('Skipped "' + kept[i].e.name + '": it points outside the template.');
          continue;
        }
        declared += kept[i].e.usize;
        if (declared > MAX_UNPACKED) throw new ZipFault(UNPACKED_TOO_BIG);
        wanted.push({ e: kept[i].e, path: path });
      }
      var decoder = new TextDecoder('utf-8');
      for (i = 0; i < wanted.length; i++) {
        var data = inflateEntry(buf, wanted[i].e, fflate);
        files[wanted[i].path] = TEXT_FILE.test(wanted[i].path) ? decoder.decode(data) : data;
      }
    } catch (err) {
      if (err instanceof ZipFault) return fail(err.message);
      return fail(NOT_ZIP);
    }
    var meta = null;
    if (typeof files['template.json'] !== 'string') {
      errors.push('The zip has no template.json.');
    } else {
      var raw, parsed = false;
      try { raw = JSON.parse(files['template.json']); parsed = true; }
      catch (err) { errors.push('template.json is not valid JSON (' + err.message + ').'); }
      if (parsed) {
        meta = normMeta(raw);
        if (typeof files[meta.entry] !== 'string') {
          errors.push('The page file "' + meta.entry + '" named in template.json is not in the zip.');
        }
        for (i = 0; i < meta.styles.length; i++) {
          if (typeof files[meta.styles[i]] !== 'string') {
            warnings.push('The style sheet "' + meta.styles[i] + '" named in template.json is not in the zip.');
          }
        }
      }
    }
    return { meta: meta, files: files, errors: errors, warnings: warnings };
  }

  /* Whether the template store takes this zip, judged from its directory alone (nothing is
   * inflated): the store's size, its entry count and the total its files unpack to, the last
   * capped at what the store keeps (a template that unpacks to more is slow to open at every
   * start). Answers the store's sentence, or '' when it fits. The declared sizes are enough:
   * reading never takes more from an entry than it declared. Given a number (the zip's size,
   * before its bytes are read), only the size is judged. */
  function storeProblem(bytes) {
    if (typeof bytes === 'number') return bytes > MAX_ZIP ? ZIP_TOO_BIG : '';
    var buf = asBytes(bytes);
    if (!buf) return NOT_ZIP;
    if (buf.length > MAX_ZIP) return ZIP_TOO_BIG;
    try {
      var entries = readDirectory(buf), total = 0;
      for (var i = 0; i < entries.length; i++) {
        total += entries[i].usize;
        if (total > MAX_STORED_UNPACKED) return UNPACKED_TOO_BIG;
      }
    } catch (err) {
      return err instanceof ZipFault ? err.message : NOT_ZIP;
    }
    return '';
  }

  // Any zip, read on demand: the directory first, then only the entries asked for, each
  // inflated as carefully as a template's files. `limits`: `entries` (the most the directory may
  // list), `entry` (the most bytes of one entry), `total` (of all entries read together) and
  // `tooLarge` (the message when an entry would pass either). Sizes are the declared ones, and
  // no entry yields more than it declared, so the caps hold for the real bytes. Throws ZipFault
  // (an object with a `message`): NOT_ZIP when the file or an entry is not sound.
  function openZip(bytes, fflate, limits) {
    var lim = limits || {};
    var buf = asBytes(bytes);
    if (!buf) throw new ZipFault(NOT_ZIP);
    var maxEntry = lim.entry || MAX_UNPACKED, maxTotal = lim.total || MAX_UNPACKED;
    var entries = readDirectory(buf, lim.entries || MAX_ENTRIES);
    var byName = new Map(), names = [], total = 0;
    for (var i = 0; i < entries.length; i++) {
      var n = entries[i].name.replace(/\\/g, '/');
      if (!byName.has(n)) { byName.set(n, entries[i]); names.push(n); }
    }
    return {
      names: names,
      has: function (name) { return byName.has(name); },
      size: function (name) { var e = byName.get(name); return e ? e.usize : 0; },
      read: function (name) {
        var e = byName.get(name);
        if (!e) return null;
        if (e.usize > maxEntry || total + e.usize > maxTotal) throw new ZipFault(lim.tooLarge || UNPACKED_TOO_BIG);
        var out = inflateEntry(buf, e, fflate);
        total += out.length;
        return out;
      }
    };
  }

  function dosTime(d) {
    var y = Math.max(1980, d.getFullYear());
    return {
      time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
      date: ((y - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate()
    };
  }

  // A template's files as zip bytes: paths sorted, text as UTF-8, Deflate level 6.
  function pack(tpl, fflate) {
    var src = tpl && tpl.files ? tpl.files : {};
    var enc = new TextEncoder();
    var paths = Object.keys(src).sort();
    var stamp = dosTime(new Date());
    var parts = [], central = [], offset = 0, count = 0;
    function le(n, size) {
      var b = new Uint8Array(size);
      for (var i = 0; i < size; i++) { b[i] = n & 255; n = Math.floor(n / 256); }
      return b;
    }
    function header(sig, fields) {
      var out = [le(sig, 4)];
      for (var i = 0; i < fields.length; i++) out.push(le(fields[i][0], fields[i][1]));
      return out;
    }
    for (var i = 0; i < paths.length; i++) {
      var v = src[paths[i]];
      var data = typeof v === 'string' ? enc.encode(v) : asBytes(v);
      if (!data) continue;
      var name = enc.encode(paths[i]);
      var packed = fflate.deflateSync(data, { level: 6 });
      var crc = crc32(data);
      var common = [[0x0800, 2], [8, 2], [stamp.time, 2], [stamp.date, 2], [crc, 4],
        [packed.length, 4], [data.length, 4], [name.length, 2], [0, 2]];
      var local = header(0x04034b50, [[20, 2]].concat(common));
      local.push(name, packed);
      central.push.apply(central, header(0x02014b50, [[20, 2], [20, 2]].concat(common)
        .concat([[0, 2], [0, 2], [0, 2], [0, 4], [offset, 4]])));
      central.push(name);
      count++;
      for (var j = 0; j < local.length; j++) { parts.push(local[j]); offset += local[j].length; }
    }
    var cdSize = 0;
    for (i = 0; i < central.length; i++) cdSize += central[i].length;
    var tail = header(0x06054b50, [[0, 2], [0, 2], [count, 2], [count, 2], [cdSize, 4], [offset, 4], [0, 2]]);
    var all = parts.concat(central, tail), total = 0;
    for (i = 0; i < all.length; i++) total += all[i].length;
    var out = new Uint8Array(total);
    for (i = 0, total = 0; i < all.length; total += all[i].length, i++) out.set(all[i], total);
    return out;
  }

  // A copy of a template under a new id and name, recording where it came from.
  function fork(tpl, id, name) {
    var files = dict();
    var src = tpl && tpl.files ? tpl.files : {};
    Object.keys(src).forEach(function (p) {
      var v = src[p];
      files[p] = typeof v === 'string' ? v : new Uint8Array(asBytes(v) || 0);
    });
    var base = normMeta(tpl && tpl.meta);
    var meta = {};
    Object.keys(base).forEach(function (k) { if (k !== 'forkedFrom') meta[k] = base[k]; });
    meta.name = cut(typeof name === 'string' && name ? name : base.name + ' copy', 120);
    meta.version = '1.0';
    meta.forkedFrom = { id: text(tpl && tpl.id), name: base.name, version: base.version };
    files['template.json'] = metaJson(meta);
    return { id: id, builtin: false, meta: meta, files: files };
  }

  // ---------------------------------------------------------------------------
  // The placeholder language.

  function htmlEsc(s) {
    return String(s === undefined || s === null ? '' : s)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  var BLOCKS = ['if', 'unless', 'each'];

  // Parses template text into a tree; every problem is listed with its line.
  function parse(src) {
    var t = src === undefined || src === null ? '' : String(src);
    var ast = [], errors = [], open = [];
    var pos = 0, seenAt = 0, line = 1;
    function lineAt(i) {
      for (; seenAt < i; seenAt++) if (t.charCodeAt(seenAt) === 10) line++;
      return line;
    }
    function out() {
      if (!open.length) return ast;
      var b = open[open.length - 1];
      return b.inElse ? b.node.second : b.node.first;
    }
    function addText(s) { if (s) out().push({ type: 'text', text: s }); }
    while (pos < t.length) {
      var i = t.indexOf('{{', pos);
      if (i < 0) { addText(t.slice(pos)); break; }
      addText(t.slice(pos, i));
      var n = lineAt(i);
      if (t.startsWith('{{!--', i)) {
        var ce = t.indexOf('--}}', i + 5);
        if (ce < 0) { errors.push('Line ' + n + ': a {{!-- comment --}} is never closed.'); pos = t.length; break; }
        pos = ce + 4;
        continue;
      }
      var raw = t.charAt(i + 2) === '{';
      var close = raw ? '}}}' : '}}';
      var end = t.indexOf(close, i + (raw ? 3 : 2));
      if (end < 0) {
        errors.push('Line ' + n + ': "' + t.substr(i, 20) + '…" is missing its closing ' + close + '.');
        pos = t.length;
        break;
      }
      var content = t.slice(i + (raw ? 3 : 2), end).trim();
      pos = end + close.length;
      if (content.charAt(0) === '!') continue;
      if (raw) { out().push({ type: 'value', path: content, raw: true, line: n }); continue; }
      var m;
      if ((m = /^#\s*(\w*)([\s\S]*)$/.exec(content))) {
        var w = m[1], path = m[2].trim();
        if (BLOCKS.indexOf(w) < 0) { errors.push('Line ' + n + ': {{#' + w + '}} is not supported. Use #if, #unless or #each.'); continue; }
        if (!path) { errors.push('Line ' + n + ': {{#' + w + '}} needs a name, e.g. {{#' + w + ' items}}.'); continue; }
        var node = { type: 'block', kind: w, path: path, first: [], second: [], line: n };
        out().push(node);
        open.push({ node: node, inElse: false });
        continue;
      }
      if ((m = /^\/\s*(\w*)/.exec(content))) {
        var cw = m[1];
        if (!open.length) { errors.push('Line ' + n + ': {{/' + cw + '}} has no matching {{#' + cw + '}}.'); continue; }
        var top = open[open.length - 1].node;
        if (top.kind !== cw) errors.push('Line ' + n + ': {{/' + cw + '}} closes {{#' + top.kind + '}} from line ' + top.line + '.');
        open.pop();
        continue;
      }
      if (content === 'else') {
        if (!open.length) errors.push('Line ' + n + ': {{else}} is outside any {{#if}}, {{#unless}} or {{#each}}.');
        else open[open.length - 1].inElse = true;
        continue;
      }
      if (!content) { errors.push('Line ' + n + ': empty {{ }}.'); continue; }
      out().push({ type: 'value', path: content, raw: false, line: n });
    }
    for (var k = open.length - 1; k >= 0; k--) {
      var b = open[k].node;
      errors.push('Line ' + b.line + ': {{#' + b.kind + ' ' + b.path + '}} is never closed.');
    }
    return { ast: ast, errors: errors };
  }

  var INDEX_KEY = /^(0|[1-9][0-9]*)$/;
  // Whether data (an object or a list) has key as its own entry; a list's keys are its indexes.
  function hasKey(data, key) {
    if (Array.isArray(data)) return INDEX_KEY.test(key) && Number(key) < data.length;
    return data !== null && typeof data === 'object' && hasOwn.call(data, key);
  }

  // A path read once: how many scopes it steps out, and what it names then.
  function readPath(rawPath) {
    var path = String(rawPath).trim();
    var ups = 0;
    while (path.startsWith('../')) { path = path.slice(3); ups++; }
    if (path === 'this' || path === '.') return { ups: ups, self: true };
    if (path.startsWith('this.')) path = path.slice(5);
    if (path.charAt(0) === '@') return { ups: ups, loopVar: path };
    return { ups: ups, segs: path.split('.') };
  }

  // {found, value} for a path (its text, or a node whose path is read once) in a scope chain.
  function lookup(scope, rawPath) {
    var p;
    if (rawPath && typeof rawPath === 'object') p = rawPath.read || (rawPath.read = readPath(rawPath.path));
    else p = readPath(rawPath);
    for (var up = 0; up < p.ups; up++) if (scope.parent) scope = scope.parent;
    if (p.self) return { found: true, value: scope.data };
    if (p.loopVar) {
      for (var s = scope; s; s = s.parent) if (s.vars && hasOwn.call(s.vars, p.loopVar)) return { found: true, value: s.vars[p.loopVar] };
      return { found: false };
    }
    var segs = p.segs;
    var at = scope;
    while (at && !hasKey(at.data, segs[0])) at = at.parent;
    if (!at) return { found: false };
    var v = at.data;
    for (var i = 0; i < segs.length; i++) {
      if (v === undefined || v === null) return { found: true, value: undefined };
      v = hasKey(v, segs[i]) ? v[segs[i]] : undefined;
    }
    return { found: true, value: v };
  }

  // The printed form of a value: lists, objects and missing values print nothing.
  function printed(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number') return String(v);
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    if (typeof v === 'bigint') return String(v);
    return '';
  }

  function truthy(v) {
    if (Array.isArray(v)) return v.length > 0;
    return !(v === undefined || v === null || v === false || v === 0 || v === '' || (typeof v === 'number' && v !== v));
  }

  // The loop variables of one pass.
  function LoopVars(j, key, n) {
    this['@index'] = j;
    this['@number'] = j + 1;
    this['@key'] = key;
    this['@first'] = j === 0;
    this['@last'] = j === n - 1;
  }

  // What an each block runs over: {length, keys} (keys null for a list, the object's keys else).
  function eachOf(v) {
    if (Array.isArray(v)) return { length: v.length, keys: null };
    if (v !== null && typeof v === 'object') { var k = Object.keys(v); return { length: k.length, keys: k }; }
    return { length: 0, keys: null };
  }

  // A template is outside input: its output and its work are capped, so nested loops over a
  // long list answer with an error instead of freezing the page.
  var FILL_LIMITS = Object.freeze({ output: 8 * 1024 * 1024, steps: 2000000 });

  // Fills a template with a context: {html, errors, warnings}.  Runs over an
  // explicit stack so that deeply nested blocks cannot exhaust the call stack.
  // Stops with a line-numbered error once the output passes FILL_LIMITS.output characters
  // or the run passes FILL_LIMITS.steps steps (each node visited and each loop pass is one).
  function fill(src, ctx, limits) {
    var parsed = parse(src);
    var cap = limits || FILL_LIMITS;
    var html = [], warnings = [], warned = new Set();
    var size = 0, steps = 0, stopped = null;
    // Where the output's elements come from, for errors found only once it is laid out:
    // [elements before, line] each time the line that emits start tags changes.
    var tags = 0, lines = [];
    function warn(node, r) {
      if (r.found) return;
      var key = node.line + '\u0000' + node.path;
      if (warned.has(key)) return;
      warned.add(key);
      warnings.push('Line ' + node.line + ': {{' + node.path + '}} is not a known placeholder.');
    }
    function emit(s, node) {
      size += s.length;
      if (size > cap.output) {
        stopped = 'Line ' + node.line + ': the filled page passes ' + Math.round(cap.output / 1048576) +
          ' MiB here, so it was stopped. Check the {{#each}} blocks around this line.';
        return;
      }
      html.push(s);
      var n = 0;
      for (var k = s.indexOf('<'); k >= 0; k = s.indexOf('<', k + 1)) {
        var c = s.charCodeAt(k + 1) | 32;
        if (c >= 97 && c <= 122) n++;
      }
      if (n) {
        if (!lines.length || lines[lines.length - 1][1] !== node.line) lines.push([tags, node.line]);
        tags += n;
      }
    }
    var stack = [{ nodes: parsed.ast, i: 0, scope: { data: ctx, vars: null, parent: null } }];
    var lastLine = 1;
    while (stack.length && !stopped) {
      if (++steps > cap.steps) {
        stopped = 'Line ' + lastLine + ': the template takes more than ' + cap.steps.toLocaleString('en-US') +
          ' steps to fill, so it was stopped. Check the {{#each}} blocks around this line.';
        break;
      }
      var f = stack[stack.length - 1];
      if (f.entries) {
        if (f.j >= f.entries.length) { stack.pop(); continue; }
        lastLine = f.node.line;
        var j = f.j++;
        var key = f.keys ? f.keys[j] : j;
        var vars = new LoopVars(j, key, f.entries.length);
        stack.push({ nodes: f.node.first, i: 0, scope: { data: f.keys ? f.source[key] : f.source[j], vars: vars, parent: f.scope } });
        continue;
      }
      if (f.i >= f.nodes.length) { stack.pop(); continue; }
      var node = f.nodes[f.i++];
      if (node.type === 'text') { emit(node.text, { line: lastLine }); continue; }
      lastLine = node.line;
      var r = lookup(f.scope, node);
      warn(node, r);
      if (node.type === 'value') {
        var s = printed(r.value);
        emit(node.raw ? s : htmlEsc(s), node);
        continue;
      }
      if (node.kind === 'each') {
        var list = eachOf(r.value);
        if (list.length) stack.push({ node: node, entries: list, keys: list.keys, source: r.value, j: 0, scope: f.scope });
        else stack.push({ nodes: node.second, i: 0, scope: f.scope });
        continue;
      }
      var yes = truthy(r.value) !== (node.kind === 'unless');
      stack.push({ nodes: yes ? node.first : node.second, i: 0, scope: f.scope });
    }
    return { html: html.join(''), errors: stopped ? parsed.errors.concat([stopped]) : parsed.errors, warnings: warnings, lines: lines };
  }

  // The template line that emitted the element with that index (document order, from 0) in a
  // filled page, by the `lines` fill gave; 0 when unknown. The browser's parser adds or drops
  // an element here and there (a table's body), so it points at the line around it.
  function lineOfElement(lines, index) {
    if (!Array.isArray(lines) || !lines.length) return 0;
    var lo = 0, hi = lines.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (lines[mid][0] <= index) lo = mid; else hi = mid - 1;
    }
    return lines[lo][1];
  }

  var EDITABLE = Object.freeze({
    'issuer.logo': 'logo',
    'issuer.name': 'name',
    'issuer.thanks': 'thanks',
    'issuer.tagline': 'tagline',
    'issuer.wordmark': 'wordmark',
    'issuer.email': 'email',
    'issuer.phone': 'phone',
    'issuer.website': 'website'
  });
  var EDITABLE_RE = /\{\{\{\s*(issuer\.(?:logo|name|thanks|tagline|wordmark|email|phone|website))\s*\}\}\}|\{\{\s*(issuer\.(?:logo|name|thanks|tagline|wordmark|email|phone|website))\s*\}\}/g;
  var VOID_TAGS = ['img', 'br', 'hr', 'input', 'meta', 'link', 'wbr', 'source', 'col', 'area'];

  // The end of the tag starting at `start` (its ">"), skipping quoted values; -1 when none.
  function tagEnd(t, start) {
    for (var i = start + 1; i < t.length; i++) {
      var c = t.charAt(i);
      if (c === '"' || c === "'") {
        var q = t.indexOf(c, i + 1);
        if (q < 0) return -1;
        i = q;
      } else if (c === '>') {
        return i;
      }
    }
    return -1;
  }

  // Adds data-ed attributes to the elements that show the issuer's editable fields.
  function markEditable(src) {
    var t = src === undefined || src === null ? '' : String(src);
    var spots = new Map(), m;
    EDITABLE_RE.lastIndex = 0;
    while ((m = EDITABLE_RE.exec(t))) {
      var path = m[1] || m[2], k = m.index;
      var lt = t.lastIndexOf('<', k - 1), gt = t.lastIndexOf('>', k - 1);
      if (k === 0) lt = gt = -1;
      var inTag = lt > gt;
      var start = inTag ? lt : (gt < 0 ? -1 : t.lastIndexOf('<', gt));
      if (start < 0) continue;
      var nm = /^<([A-Za-z][A-Za-z0-9-]*)/.exec(t.slice(start, start + 64));
      if (!nm) continue;
      if (!inTag && VOID_TAGS.indexOf(nm[1].toLowerCase()) >= 0) continue;
      var end = tagEnd(t, start);
      if (end < 0) continue;
      if (/\sdata-ed=/.test(t.slice(start, end))) continue;
      var at = t.charAt(end - 1) === '/' ? end - 1 : end;
      var list = spots.get(at);
      if (!list) spots.set(at, (list = []));
      if (list.indexOf(path) < 0) list.push(path);
    }
    var points = Array.from(spots.keys()).sort(function (a, b) { return b - a; });
    for (var i = 0; i < points.length; i++) {
      var p = points[i];
      t = t.slice(0, p) + ' data-ed="' + spots.get(p).join(' ') + '"' + t.slice(p);
    }
    return t;
  }

  // ---------------------------------------------------------------------------
  // Colours, template settings and the contexts templates see.

  var DEFAULT_ACCENT = '#2F8DE4';
  var FIXED_COLORS = [['ink', '#16233B'], ['text', '#2B3445'], ['soft', '#4A5568'], ['grey', '#8A93A8'],
    ['line', '#E3E8F0'], ['line2', '#D3DEEC'], ['navy', '#1E2A3A']];

  // The colour set derived from an accent (the default accent when it is not a colour).
  function colors(accent) {
    var e = E();
    var acc = e.normHex(typeof accent === 'string' ? accent : '') || DEFAULT_ACCENT;
    var standard = acc === DEFAULT_ACCENT;
    var light = standard ? '#4A9BF2' : e.mix(acc, '#FFFFFF', 0.12);
    var on = e.lum(acc) > 0.4 ? '#16233B' : '#FFFFFF';
    var c = {
      accent: acc,
      accentSoft: e.mix(acc, '#FFFFFF', 0.9),
      accentPale: standard ? '#EDF5FE' : e.mix(acc, '#FFFFFF', 0.92),
      accentLight: light,
      accentText: e.lum(acc) > 0.3 ? e.mix(acc, '#000000', 0.45) : acc,
      onAccent: on,
      onAccentMuted: e.mix(on, acc, 0.28),
      onAccentLight: standard ? '#FFFFFF' : (e.lum(light) > 0.4 ? '#16233B' : '#FFFFFF')
    };
    for (var i = 0; i < FIXED_COLORS.length; i++) c[FIXED_COLORS[i][0]] = FIXED_COLORS[i][1];
    return c;
  }

  // The colour set as CSS custom properties (accentSoft becomes --accent-soft).
  function cssVars(set) {
    var decl = Object.keys(set || {}).map(function (k) {
      return '--' + k.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }) + ':' + set[k];
    });
    return ':root{' + decl.join(';') + '}';
  }

  // A setting's value made valid for its type; in default mode a misfit takes
  // the type's fallback, otherwise the setting's own default.
  function settingValue(s, v, defaultMode) {
    var type = s && s.type;
    var ok = false, out;
    if (type === 'color') {
      if (v === 'accent') { ok = true; out = v; }
      else if (typeof v === 'string' && E().normHex(v)) { ok = true; out = E().normHex(v); }
    } else if (type === 'toggle') {
      if (v === true || v === false) { ok = true; out = v; }
    } else if (type === 'range') {
      var n = typeof v === 'number' ? v : (typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
      if (isFinite(n)) {
        var min = numOr(s.min, 0), max = Math.max(min, numOr(s.max, 100));
        ok = true;
        out = Math.min(max, Math.max(min, n));
      }
    } else if (type === 'choice') {
      var opts = Array.isArray(s.options) ? s.options : [];
      var want = typeof v === 'string' || typeof v === 'number' ? String(v) : null;
      for (var i = 0; i < opts.length && !ok; i++) if (opts[i] && opts[i].value === want) { ok = true; out = want; }
    } else if (type === 'image') {
      if (v === '' || (typeof v === 'string' && E().mediaId(v))) { ok = true; out = v; }
    } else if (type === 'text') {
      if (typeof v === 'string') { ok = true; out = cut(v, 300); }
    }
    if (ok) return out;
    if (!defaultMode) return s ? s.default : undefined;
    if (type === 'color') return 'accent';
    if (type === 'toggle') return true;
    if (type === 'range') return numOr(s.min, 0);
    if (type === 'choice') return s.options && s.options.length ? s.options[0].value : '';
    return '';
  }

  function mediaUrl(media, ref) {
    if (typeof media !== 'function' || !ref) return '';
    var url = media(ref);
    return typeof url === 'string' ? url : '';
  }

  // The issuer's values of a template's settings: {setting id: value}.
  function settingsFor(manifest, issuer, media, lang) {
    var e = E();
    var design = e.template(isObj(issuer) ? issuer : {});
    var stored = own(design.custom, design.id);
    var list = isObj(manifest) && Array.isArray(manifest.settings) ? manifest.settings : [];
    var pt = null, ptRead = false;
    var out = dict();
    for (var i = 0; i < list.length; i++) {
      var s = list[i];
      if (!isObj(s) || typeof s.id !== 'string') continue;
      var v;
      if (s.type === 'text' && !has(stored, s.id)) {
        if (!ptRead) { pt = e.packTemplate(lang, design.id); ptRead = true; }
        var d = own(own(own(pt, 'settings'), s.id), 'default');
        v = typeof d === 'string' ? d : settingValue(s, undefined, false);
      } else {
        v = settingValue(s, own(stored, s.id), false);
      }
      if (s.type === 'color' && v === 'accent') v = design.accent;
      if (s.type === 'image') v = mediaUrl(media, v);
      out[s.id] = v;
    }
    return out;
  }

  // The settings that name a CSS custom property, as one :root rule (empty when none).
  function settingsCss(manifest, values) {
    var list = isObj(manifest) && Array.isArray(manifest.settings) ? manifest.settings : [];
    var decl = [];
    for (var i = 0; i < list.length; i++) {
      var s = list[i];
      if (!isObj(s) || !s.css) continue;
      var v = own(values, s.id);
      if (s.type === 'range') v = printed(v) + (s.unit || '');
      else if (s.type === 'toggle') v = v ? 1 : 0;
      else v = printed(v);
      decl.push(s.css + ':' + v);
    }
    return decl.length ? ':root{' + decl.join(';') + '}' : '';
  }

  var SVG_URL = 'data:image/svg+xml;charset=utf-8,';
  function notBlank(v) { return text(v).trim() !== ''; }
  function lines(s) { return text(s).split('\n').filter(notBlank); }

  // A party as templates see it: its fields in the drawing language plus printed lines and name parts.
  function party(p, lang, w) {
    var e = E();
    var q = e.inLang(e.normParty(isObj(p) ? p : {}), lang);
    var out = {};
    Object.keys(q).forEach(function (k) { put(out, k, q[k]); });
    out.addressLines = e.addressLines(q);
    out.idLines = e.idLines(q, w);
    out.ids = (Array.isArray(q.ids) ? q.ids : []).filter(function (x) { return isObj(x) && notBlank(x.value); });
    var name = text(q.name).trim();
    var cutAt = name.search(/\s+\S*$/);
    var last = name.split(/\s+/).pop() || '';
    out.firstName = cutAt > 0 ? name.slice(0, cutAt).trim() : name;
    out.lastName = last;
    return out;
  }

  function upperLower(w) {
    var up = {}, low = {};
    Object.keys(w).forEach(function (k) {
      put(up, k, text(w[k]).toUpperCase());
      put(low, k, text(w[k]).toLowerCase());
    });
    return { upper: up, lower: low };
  }

  // Appends keys in the given order, moving any that already exist to the end.
  function setLast(o, k, v) { delete o[k]; put(o, k, v); }

  // What an invoice template sees.
  function context(inv, issuer, manifest, media) {
    var e = E();
    inv = isObj(inv) ? inv : {};
    issuer = isObj(issuer) ? issuer : {};
    manifest = isObj(manifest) ? manifest : {};
    var lang = e.normLang(inv.language) || 'en';
    var design = e.template(issuer);
    var w = e.words(lang, design.id, manifest.words);
    var cur = text(inv.currency) || 'EUR';
    var col = colors(design.accent);

    var iss = party(issuer, lang, w);
    ['phone', 'email', 'website'].forEach(function (k) { setLast(iss, k, text(iss[k])); });
    setLast(iss, 'contacts', [iss.phone, iss.email, iss.website].filter(function (s) { return s !== ''; }));
    ['wordmark', 'tagline', 'thanks'].forEach(function (k) { setLast(iss, k, text(iss[k])); });
    var b = isObj(iss.bank) ? iss.bank : {};
    var bank = { name: text(b.name), address: text(b.address), iban: text(b.iban), swift: text(b.swift) };
    setLast(iss, 'bank', bank);
    setLast(iss, 'hasBank', !!(bank.name || bank.address || bank.iban || bank.swift));
    var logo = text(issuer.logo);
    if (e.mediaId(logo)) logo = mediaUrl(media, logo);
    var mark = SVG_URL + encodeURIComponent(e.markSvg(52, col.accent));
    setLast(iss, 'logo', logo || (design.mark ? mark : ''));
    setLast(iss, 'hasLogo', !!logo || !!design.mark);
    setLast(iss, 'ownLogo', !!logo);
    setLast(iss, 'showMark', !logo && !!design.mark);
    setLast(iss, 'mark', mark);
    setLast(iss, 'markOnAccent', SVG_URL + encodeURIComponent(e.markSvg(52, col.onAccent, col.onAccent)));
    setLast(iss, 'accent', col.accent);

    var sums = e.calc({ items: Array.isArray(inv.items) ? inv.items : [], taxRate: inv.taxRate });
    var items = sums.items.map(function (it) {
      return {
        desc: text(it.desc), descLines: lines(it.desc),
        qty: it.qty, qtyText: e.qtyText(it.qty),
        rate: it.rate, rateText: e.money(it.rate, cur, true),
        amount: it.amount, amountText: e.money(it.amount, cur)
      };
    });
    var ul = upperLower(w);
    var date = text(inv.date), due = text(inv.due);
    return {
      invoice: {
        number: text(inv.number), date: date, dateText: e.fmtDateIn(date, lang),
        due: due, dueText: e.fmtDateIn(due, lang), language: lang, currency: cur,
        status: text(inv.status), notes: text(inv.notes), notesLines: lines(inv.notes)
      },
      issuer: iss,
      client: party(inv.client, lang, w),
      items: items,
      totals: {
        subtotal: sums.subtotal, subtotalText: e.money(sums.subtotal, cur),
        taxRate: sums.taxRate, taxRateText: e.pctText(sums.taxRate),
        tax: sums.tax, taxText: e.money(sums.tax, cur), hasTax: sums.taxRate !== 0,
        total: sums.total, totalText: e.money(sums.total, cur)
      },
      words: w,
      upper: ul.upper,
      lower: ul.lower,
      colors: col,
      settings: settingsFor(manifest, issuer, media, lang)
    };
  }

  // A reading of a pack's number default; NaN when it is not one.
  function packNumber(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' && v.trim() !== '') return Number(v.trim());
    return NaN;
  }

  // A document type's texts in a language, from the installed language pack.
  function docMetaIn(meta, typeId, lang) {
    var e = E();
    var m = isObj(meta) ? meta : normDocMeta({});
    var code = e.normLang(lang);
    var entry = code ? e.packTemplate(code, typeId) : null;
    var out = {};
    Object.keys(m).forEach(function (k) { put(out, k, m[k]); });
    if (!entry || code === m.language) {
      if (code) out.language = code;
      return out;
    }
    out.language = code;
    out.translated = true;
    if (typeof entry.name === 'string') out.type = entry.name;
    ['title', 'numberFormat', 'body', 'description'].forEach(function (k) {
      if (typeof entry[k] === 'string') out[k] = entry[k];
    });
    var pf = isObj(entry.fields) ? entry.fields : null;
    out.fields = (Array.isArray(m.fields) ? m.fields : []).map(function (f) {
      var t = own(pf, f.id);
      var g = {};
      Object.keys(f).forEach(function (k) { put(g, k, f[k]); });
      if (!isObj(t)) return g;
      if (typeof t.label === 'string') g.label = t.label;
      if (typeof t.hint === 'string') g.hint = t.hint;
      if (Array.isArray(t.options) && Array.isArray(f.options) && t.options.length === f.options.length) g.options = t.options.slice();
      if (has(t, 'default') && f.type !== 'person' && f.type !== 'client') {
        if (f.type === 'amount' || f.type === 'number') {
          var n = packNumber(t.default);
          if (isFinite(n)) g.default = n;
        } else {
          g.default = text(t.default);
        }
      }
      return g;
    });
    return out;
  }

  function empty(v) { return v === undefined || v === null || v === ''; }

  // What a document template sees.
  function docContext(doc, issuer, manifest, media) {
    var e = E();
    doc = isObj(doc) ? doc : {};
    issuer = isObj(issuer) ? issuer : {};
    manifest = isObj(manifest) ? manifest : {};
    var typeMeta = isObj(manifest.document) ? manifest.document : normDocMeta({});
    var lang = e.normLang(doc.language) || e.normLang(typeMeta.language) || 'en';
    var meta = docMetaIn(typeMeta, doc.typeId, lang);
    var typeId = text(doc.typeId);
    var drawAs = issuer;
    if (typeId) {
      drawAs = {};
      Object.keys(issuer).forEach(function (k) { put(drawAs, k, issuer[k]); });
      var design = e.template(issuer), switched = {};
      Object.keys(design).forEach(function (k) { put(switched, k, design[k]); });
      switched.id = typeId;
      drawAs.template = switched;
    }
    var cur = text(doc.currency) || 'EUR';
    var ic = context({
      items: meta.items && Array.isArray(doc.items) ? doc.items : [],
      currency: cur,
      taxRate: empty(doc.taxRate) ? 0 : doc.taxRate,
      language: lang
    }, drawAs, manifest, media);

    var stored = isObj(doc.fields) ? doc.fields : {};
    var fields = {}, labels = {};
    (Array.isArray(meta.fields) ? meta.fields : []).forEach(function (f) {
      if (!isObj(f) || typeof f.id !== 'string') return;
      var v = own(stored, f.id);
      var out;
      if (f.type === 'person' || f.type === 'client') {
        var snap = isObj(v) && isObj(v.snap) ? v.snap : {};
        out = party(snap, lang, ic.words);
        out.position = text(snap.position);
        out.idNo = text(snap.idNo);
        out.address = out.addressLines.join(', ');
        out.has = notBlank(snap.name);
      } else {
        if (empty(v)) v = f.default;
        if (f.type === 'date') out = e.fmtDateIn(text(v), lang);
        else if (f.type === 'amount') out = empty(v) ? '' : e.money(e.num(v), cur);
        else out = printed(v);
      }
      put(fields, f.id, out);
      put(labels, f.id, text(f.label));
    });

    var date = text(doc.date);
    var document = {
      title: text(doc.title) || text(meta.title),
      number: text(doc.number),
      date: date,
      dateText: e.fmtDateIn(date, lang),
      place: text(doc.place),
      status: text(doc.status) || 'draft',
      language: lang,
      body: ''
    };
    if (meta.items) document.currency = cur;
    var iss = ic.issuer;
    iss.address = iss.addressLines.join(', ');
    var ctx = {
      document: document, fields: fields, labels: labels, issuer: iss,
      words: ic.words, upper: ic.upper, lower: ic.lower, colors: ic.colors, settings: ic.settings
    };
    if (meta.items) { ctx.items = ic.items; ctx.totals = ic.totals; }
    document.body = bodyHtml(text(doc.body) || text(meta.body), ctx);
    return ctx;
  }

  // ---------------------------------------------------------------------------
  // Document bodies: a small HTML subset with placeholders.

  var BODY_TOKEN = /<\/?[A-Za-z][A-Za-z0-9]*[^>]*>|<|[^<]+/g;
  var BODY_TAGS = ['p', 'h2', 'h3', 'b', 'strong', 'i', 'em', 'u', 'br', 'ol', 'ul', 'li', 'div'];
  var DOTTED = /^[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)*$/;
  var ALIGNS = ['center', 'right', 'justify', 'left'];

  // Text runs: bare ampersands and ">" escaped, existing entities kept.
  function bodyText(s) {
    return s.replace(/&(?!(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#[xX][0-9A-Fa-f]+);)/g, '&amp;').replace(/>/g, '&gt;');
  }

  function tagInfo(tok) {
    var m = /^<(\/?)([A-Za-z][A-Za-z0-9]*)/.exec(tok);
    return { closing: m[1] === '/', name: m[2].toLowerCase(), attrs: tok.slice(m[0].length, -1) };
  }

  function attr(attrs, name) {
    var re = /([^\s"'=<>\/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?/g, m;
    while ((m = re.exec(attrs))) {
      if (m[1].toLowerCase() === name) {
        var v = m[2] || '';
        return v.charAt(0) === '"' || v.charAt(0) === "'" ? v.slice(1, -1) : v;
      }
    }
    return '';
  }

  // The alignment a p or div asks for through its style or align attribute, or ''.
  function alignOf(attrs, alsoAttr) {
    var m = /(?:^|;)\s*text-align\s*:\s*([A-Za-z]+)/i.exec(attr(attrs, 'style'));
    var a = m ? m[1].toLowerCase() : '';
    if (ALIGNS.indexOf(a) < 0 && alsoAttr) a = attr(attrs, 'align').trim().toLowerCase();
    return ALIGNS.indexOf(a) >= 0 ? a : '';
  }

  function bodyTokens(body) {
    return text(body).replace(/<!--[\s\S]*?-->/g, '').match(BODY_TOKEN) || [];
  }

  // The paths that hold a person or a client: a document's person and client fields (and an
  // invoice's client).
  var PARTY_PATH = /^(client|fields\.[A-Za-z][A-Za-z0-9_]*)$/;

  // The value a body placeholder prints: a person or client gives its name, any other object
  // (the issuer, its bank) nothing.
  function bodyValue(ctx, path) {
    var v = ctx;
    var segs = path.split('.');
    for (var i = 0; i < segs.length; i++) {
      if (!hasKey(v, segs[i])) return '';
      v = v[segs[i]];
    }
    if (isObj(v)) v = PARTY_PATH.test(path) && typeof v.name === 'string' ? v.name : '';
    return htmlEsc(printed(v)).replace(/\n/g, '<br>');
  }

  // A document body as drawable HTML, its placeholders filled from the context.
  function bodyHtml(body, ctx) {
    var toks = bodyTokens(body);
    var out = ['<div class="doc-body">'];
    var lists = [];     // {ordered, count, li}: open lists, innermost last
    var keep = false;
    function closeKeep() { if (keep) { out.push('</div>'); keep = false; } }
    function closeLi(l) { if (l.li) { out.push('</div></div>'); l.li = false; } }
    for (var i = 0; i < toks.length; i++) {
      var tok = toks[i];
      if (tok === '<') { out.push('&lt;'); continue; }
      if (tok.charAt(0) !== '<') {
        out.push(bodyText(tok).replace(/\{\{\{?([\s\S]*?)\}?\}\}/g, function (all, inner) {
          var p = inner.trim();
          return DOTTED.test(p) ? bodyValue(ctx, p) : '';
        }));
        continue;
      }
      var t = tagInfo(tok), n = t.name;
      if (BODY_TAGS.indexOf(n) < 0) continue;
      var top = lists[lists.length - 1];
      if (n === 'br') { out.push('<br>'); continue; }
      if (n === 'b' || n === 'strong' || n === 'i' || n === 'em' || n === 'u') {
        var tag = n === 'strong' ? 'b' : n === 'em' ? 'i' : n;
        out.push(t.closing ? '</' + tag + '>' : '<' + tag + '>');
        continue;
      }
      if (n === 'ol' || n === 'ul') {
        // a keep group never spans list structure, so the markup stays well nested
        closeKeep();
        if (!t.closing) { lists.push({ ordered: n === 'ol', count: 0, li: false }); out.push('<div class="doc-list">'); }
        else if (top) { closeLi(top); lists.pop(); out.push('</div>'); }
        continue;
      }
      if (n === 'li') {
        if (!top) continue;
        closeKeep();
        if (t.closing) { closeLi(top); continue; }
        closeLi(top);
        top.count++;
        var marker = '•';
        if (top.ordered) {
          var nums = [];
          for (var j = 0; j < lists.length; j++) if (lists[j].ordered) nums.push(lists[j].count);
          marker = nums.join('.') + '.';
        }
        top.li = true;
        out.push('<div class="doc-li"><span class="num">' + marker + '</span><div class="doc-lt">');
        continue;
      }
      if (n === 'h2' || n === 'h3') {
        if (t.closing) { out.push('</' + n + '>'); continue; }
        closeKeep();
        keep = true;
        out.push('<div class="doc-keep"><' + n + '>');
        continue;
      }
      // p and div
      if (t.closing) { out.push('</p>'); closeKeep(); continue; }
      var a = alignOf(t.attrs, true);
      out.push(a ? '<p class="a-' + a + '">' : '<p>');
    }
    closeKeep();
    while (lists.length) { closeLi(lists[lists.length - 1]); lists.pop(); out.push('</div>'); }
    out.push('</div>');
    return out.join('');
  }

  // Editor HTML tidied to the stored body subset; placeholders stay as written.
  function cleanBody(html) {
    var toks = bodyTokens(html);
    var out = [];
    for (var i = 0; i < toks.length; i++) {
      var tok = toks[i];
      if (tok === '<') { out.push('&lt;'); continue; }
      if (tok.charAt(0) !== '<') { out.push(bodyText(tok)); continue; }
      var t = tagInfo(tok), n = t.name;
      if (BODY_TAGS.indexOf(n) < 0) continue;
      if (n === 'br') { out.push('<br>'); continue; }
      n = n === 'strong' ? 'b' : n === 'em' ? 'i' : n === 'div' ? 'p' : n;
      if (t.closing) { out.push('</' + n + '>'); continue; }
      var a = n === 'p' || n === 'h2' || n === 'h3' ? alignOf(t.attrs, false) : '';
      out.push(a && a !== 'left' ? '<' + n + ' style="text-align:' + a + '">' : '<' + n + '>');
    }
    return out.join('').replace(/<p><\/p>/g, '<p><br></p>');
  }

  var DOC_BODY_CSS = '.doc-body p{margin:0 0 .7em}.doc-body h2{font-size:1.15em;margin:1em 0 .4em}' +
    '.doc-body h3{font-size:1em;margin:.9em 0 .3em}.doc-keep{break-inside:avoid}.doc-list{margin:0 0 .7em}' +
    '.doc-li{display:flex;gap:.5em;margin:0 0 .35em}.doc-li>.num{flex:none;min-width:1.4em}' +
    '.doc-lt{flex:1;min-width:0}.doc-lt>p:last-child,.doc-lt>.doc-list:last-child{margin-bottom:0}' +
    '.a-center{text-align:center}.a-right{text-align:right}.a-justify{text-align:justify}\n';

  // ---------------------------------------------------------------------------
  // The placeholder reference shown beside the template editor.

  var REFERENCE = Object.freeze([
    ['invoice.number', 'Invoice number'],
    ['invoice.dateText / invoice.dueText', 'Dates, e.g. Nov 24, 2026 (raw: invoice.date, invoice.due)'],
    ['invoice.currency', 'EUR, USD…'],
    ['invoice.notes / invoice.notesLines', 'Notes, as text or a list of lines'],
    ['issuer.name', 'Issuer name'],
    ['issuer.firstName / lastName', 'The name without its last word, and the last word (Mara / Lindqvist)'],
    ['issuer.addressLines', 'List: street lines, "postal code city", region, country'],
    ['issuer.idLines', 'List: "Tax ID: …", "Reg. No.: …", "DUNS: …", custom identifiers'],
    ['issuer.taxId / regNo / duns / ids', 'Single identifiers; ids is a list of { label, value }'],
    ['issuer.phone / email / website / contacts', 'Contacts; contacts is a list of the ones filled in'],
    ['issuer.bank.name / address / iban / swift, issuer.hasBank', 'Bank account'],
    ['issuer.logo, issuer.hasLogo', 'Logo image: the uploaded logo, or the default mark if the issuer shows it'],
    ['issuer.ownLogo, issuer.showMark, issuer.mark, issuer.markOnAccent',
      'Whether a logo was uploaded / the mark is shown; the mark in the accent colour, or in the colour that reads on the accent'],
    ['issuer.wordmark / tagline / thanks', 'Footer texts'],
    ['client.name / contact', 'Client name and contact person'],
    ['client.addressLines / idLines', 'Same lists as for the issuer'],
    ['items', 'List of lines: desc, descLines, qty, qtyText, rate, rateText, amount, amountText'],
    ['totals.subtotalText / taxRateText / taxText / totalText, totals.hasTax', 'Totals'],
    ['colors.accent / accentSoft / accentPale / accentLight / accentText / onAccent / onAccentMuted / onAccentLight',
      'Issuer colours; also CSS variables var(--accent), var(--accent-soft), var(--on-accent-muted)…'],
    ['words.<key>', 'Printed words in the invoice\'s language: invoice, billTo, date, dueDate, description, qty, rate, ' +
      'amount, subtotal, tax, total, totalDue, payment, bank, iban, swift, notes, page, of… (English unless a language ' +
      'pack gives them), and the template\'s own words (template.json "words")'],
    ['upper.<key> / lower.<key>', 'The same words in capitals / in small letters (BILL TO, bill to)'],
    ['settings.<id>', 'Values of the settings this template offers (template.json "settings"), as chosen for the issuer in the studio'],
    ['settings.<id> (type "image")', 'An image the issuer picks from the media library (signature, stamp…): its URL for ' +
      'src="…", empty when none is chosen; use {{#if settings.<id>}}'],
    ['data-setting="<id> <id>"', 'On an element: clicking it in the studio\'s Customise mode opens those settings'],
    ['@index, @number, @first, @last', 'Inside {{#each}}: position in the list'],
    ['<span data-page-number></span> / <span data-page-count></span>', 'Page number and page count (in header or footer)']
  ].map(Object.freeze));

  var DOC_REFERENCE = Object.freeze([
    ['document.title / number / dateText / place',
      'The document: its title, number (empty for types without numbers), date as written in its language, place'],
    ['{{{document.body}}}', 'The document\'s text, with its fields filled in (three braces: it is HTML)'],
    ['fields.<id>', 'A field of this type (template.json "document.fields"): text; dates and amounts written out'],
    ['fields.<id>.name / position / idNo / addressLines / idLines', 'A person or client field: their details'],
    ['labels.<id>', 'A field\'s label, in the document\'s language'],
    ['issuer.*, words.*, colors.*, settings.*', 'As in invoice templates'],
    ['items, totals', 'For types with items (quotes, delivery notes): as in invoice templates']
  ].map(Object.freeze));

  return {
    TEXT_FILE: TEXT_FILE,
    normPath: normPath,
    normMeta: normMeta,
    normFields: normFields,
    normDocMeta: normDocMeta,
    isDocument: isDocument,
    metaJson: metaJson,
    unpack: unpack,
    storeProblem: storeProblem,
    openZip: openZip,
    NOT_ZIP: NOT_ZIP,
    pack: pack,
    fork: fork,
    parse: parse,
    fill: fill,
    lineOfElement: lineOfElement,
    FILL_LIMITS: FILL_LIMITS,
    htmlEsc: htmlEsc,
    markEditable: markEditable,
    EDITABLE: EDITABLE,
    context: context,
    docContext: docContext,
    colors: colors,
    cssVars: cssVars,
    settingValue: settingValue,
    settingsFor: settingsFor,
    settingsCss: settingsCss,
    bodyHtml: bodyHtml,
    cleanBody: cleanBody,
    DOC_BODY_CSS: DOC_BODY_CSS,
    docMetaIn: docMetaIn,
    REFERENCE: REFERENCE,
    DOC_REFERENCE: DOC_REFERENCE
  };
});
