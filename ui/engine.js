/*
 * InvoiceEngine: the page's pure functions for records, money, dates and
 * numbering. No DOM, no state of the page: everything here takes its input
 * as arguments, so the same file runs in the page (as the global
 * `InvoiceEngine`) and under node (as a CommonJS module) for the tests.
 *
 * Data read from disk or from a file is never trusted. Every normaliser
 * accepts any JSON value without throwing, keeps unknown keys of records,
 * and gives the rest of the page values of the shapes it expects.
 */
// Adds the names a later block of this file returns to InvoiceEngine: the page's global, or this
// file's exports under node. Each block is a factory handed the engine as it stands.
function addEngineBlock(factory) {
  var target = (typeof module === 'object' && module.exports) ? module.exports
    : (typeof globalThis !== 'undefined' ? globalThis : this).InvoiceEngine;
  if (!target) return;
  var names = factory(target);
  Object.keys(names).forEach(function (k) { target[k] = names[k]; });
}

(function (root, factory) {
  'use strict';
  var engine = factory();
  if (root) root.InvoiceEngine = engine;
  if (typeof module === 'object' && module.exports) module.exports = engine;
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  // ---------------------------------------------------------------------------
  // Small helpers. Keys that come from data ("__proto__", "constructor",
  // "toString") are ordinary keys here: reads check own properties and writes
  // define properties instead of assigning them.

  var hasOwn = Object.prototype.hasOwnProperty;

  function own(o, k) {
    return o !== null && o !== undefined && typeof o === 'object' && hasOwn.call(o, k);
  }

  // The own value of a key, or undefined.
  function get(o, k) {
    return own(o, k) ? o[k] : undefined;
  }

  function isObj(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // Sets a key as an own, plain data property, whatever its name.
  function put(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }

  // A shallow copy of a record, key by key in stored order; not an object gives {}.
  function copy(o) {
    var out = {};
    if (!isObj(o)) return out;
    var keys = Object.keys(o);
    for (var i = 0; i < keys.length; i++) put(out, keys[i], o[keys[i]]);
    return out;
  }

  // The text form of a value: absent and null give empty text. An object
  // from disk may carry its own "toString" key, which makes String() throw.
  function textOf(v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'string') return v;
    try {
      return String(v);
    } catch (e) {
      return '';
    }
  }

  // A present text stays, anything else becomes its text form (null: empty).
  function textField(v) {
    return typeof v === 'string' ? v : textOf(v);
  }

  // The first n UTF-16 units of a text, never ending on the first half of a
  // surrogate pair: a lone surrogate breaks encodeURIComponent and strict
  // JSON readers later on.
  function cut(s, n) {
    s = textOf(s);
    if (s.length <= n) return s;
    if (n <= 0) return '';
    var c = s.charCodeAt(n - 1);
    if (c >= 0xd800 && c <= 0xdbff) n -= 1;
    return s.slice(0, n);
  }

  function isBlank(s) {
    return typeof s !== 'string' || s.trim() === '';
  }

  // x kept between lo and hi; a negative zero becomes 0.
  function clamp(x, lo, hi) {
    return (x < lo ? lo : x > hi ? hi : x) + 0;
  }

  // ---------------------------------------------------------------------------
  // Constants of records and designs.

  var DEFAULT_ACCENT = '#2F8DE4';

  // Old `layout` names of issuer designs and the built-in templates they became.
  var BUILTIN = { classic: 'builtin:classic', modern: 'builtin:modern', minimal: 'builtin:minimal' };

  // Fixed drawing colours of the designs.
  var C = {
    ink: '#16233B',
    text: '#2B3445',
    soft: '#4A5568',
    grey: '#8A93A8',
    line: '#E3E8F0',
    line2: '#D3DEEC',
    navy: '#1E2A3A',
    white: '#FFFFFF'
  };

  // The keys a party may carry per language, in this order.
  var I18N_KEYS = ['name', 'contact', 'street', 'postalCode', 'city', 'region', 'country', 'bankName', 'bankAddress', 'tagline', 'thanks'];

  var DOC_STATUS = ['draft', 'final'];
  var MARK_KINDS = ['signature', 'stamp'];

  // The currencies the editors offer, in this order, and the ones printed with a symbol.
  var CURRENCIES = ['EUR', 'USD', 'GBP', 'CHF', 'MKD', 'BGN'];
  var CURRENCY_SYMBOLS = { EUR: '\u20ac', USD: '$', GBP: '\u00a3' };

  var PARTY_TEXTS = ['name', 'contact', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns'];
  var BANK_KEYS = ['name', 'address', 'iban', 'swift'];
  var ISSUER_TEXTS = ['phone', 'email', 'website', 'wordmark', 'tagline', 'thanks', 'currency', 'numberFormat', 'logo', 'emailSubject', 'emailBody'];
  var INVOICE_TEXTS = ['issuerId', 'sentOn', 'number', 'clientId', 'date', 'due', 'currency', 'notes', 'status', 'paidOn', 'createdAt', 'updatedAt'];

  var ISSUER_SNAPSHOT_TEXTS = ['name', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns', 'phone', 'email', 'website', 'wordmark', 'tagline', 'thanks'];
  var CLIENT_SNAPSHOT_TEXTS = ['name', 'contact', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns'];
  var PERSON_SNAPSHOT_TEXTS = ['name', 'position', 'idNo', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns'];

  // English labels of the identifier rows, used when no printed words are given.
  var ID_LABELS = { taxId: 'Tax ID', regNo: 'Reg. No.', duns: 'DUNS' };

  var OLD_DOC_TYPE_RE = /^(builtin:doc-[a-z]+)-([a-z]{2,3})$/;
  var FIELD_ID_RE = /^[A-Za-z][\w-]{0,40}$/;
  var MEDIA_REF_RE = /^media:([0-9a-f]{32})$/;
  var PNG_DATA_RE = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;
  var DATE_RE = /^(\d{4})-(\d{2})-(\d{2})/;

  // ---------------------------------------------------------------------------
  // Language codes. The printed words and language packs (further below) share
  // these; records need them to check the language of a party or record.

  var LANG_RE = /^[a-z]{2,3}(-[A-Z]{2})?$/;

  // A language code, or empty text when v is not one.
  function normLang(v) {
    return typeof v === 'string' && LANG_RE.test(v) ? v : '';
  }

  // ---------------------------------------------------------------------------
  // Record ids.

  // A new record id: the time in milliseconds in base 36, then a random
  // number below one million in base 36.
  function uid() {
    return Date.now().toString(36) + Math.floor(Math.random() * 1000000).toString(36);
  }

  // The stored id as text, or a new one when it is missing or empty.
  function keepId(v) {
    var id = textOf(v);
    return id === '' ? uid() : id;
  }

  // ---------------------------------------------------------------------------
  // Colours.

  // "#RRGGBB" in upper case from 3 or 6 hex digits with an optional "#"; else empty.
  function normHex(h) {
    if (typeof h !== 'string') return '';
    var m = /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(h.trim());
    if (!m) return '';
    var d = m[1];
    if (d.length === 3) d = d[0] + d[0] + d[1] + d[1] + d[2] + d[2];
    return '#' + d.toUpperCase();
  }

  function channels(h) {
    var n = normHex(h) || '#000000';
    return [parseInt(n.slice(1, 3), 16), parseInt(n.slice(3, 5), 16), parseInt(n.slice(5, 7), 16)];
  }

  function hex2(v) {
    var s = clamp(Math.round(v), 0, 255).toString(16).toUpperCase();
    return s.length < 2 ? '0' + s : s;
  }

  // Colour a moved toward colour b by t, as "#RRGGBB".
  function mix(a, b, t) {
    var x = channels(a);
    var y = channels(b);
    t = Number(t);
    if (!isFinite(t)) t = 0;
    return '#' + hex2(x[0] + (y[0] - x[0]) * t) + hex2(x[1] + (y[1] - x[1]) * t) + hex2(x[2] + (y[2] - x[2]) * t);
  }

  // Relative luminance of a colour, 0 to 1.
  function lum(h) {
    var c = channels(h).map(function (v) {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  }

  // The ink colour readable on a fill.
  function onFill(bg) {
    return lum(bg) > 0.4 ? C.ink : C.white;
  }

  // An accent darkened enough to read on white.
  function onWhite(acc) {
    return lum(acc) > 0.3 ? mix(acc, '#000000', 0.45) : acc;
  }

  // ---------------------------------------------------------------------------
  // Parties and their parts.

  // Custom identifiers: a list of {label, value} texts, empty pairs dropped.
  function normIds(v) {
    if (!Array.isArray(v)) return [];
    var out = [];
    for (var i = 0; i < v.length; i++) {
      var e = v[i];
      if (!isObj(e)) continue;
      var label = textField(get(e, 'label'));
      var value = textField(get(e, 'value'));
      if (label === '' && value === '') continue;
      out.push({ label: label, value: value });
    }
    return out;
  }

  // A party's translations: up to 30 language codes (never "en"), each with
  // its non-blank texts cut to 300; codes without texts are dropped.
  function normI18n(v) {
    var out = {};
    if (!isObj(v)) return out;
    var codes = Object.keys(v);
    var taken = 0;
    for (var i = 0; i < codes.length && taken < 30; i++) {
      var code = codes[i];
      if (!LANG_RE.test(code) || code === 'en') continue;
      taken++;
      var tr = v[code];
      if (!isObj(tr)) continue;
      var texts = {};
      var any = false;
      for (var j = 0; j < I18N_KEYS.length; j++) {
        var val = get(tr, I18N_KEYS[j]);
        if (typeof val === 'string' && val.trim() !== '') {
          texts[I18N_KEYS[j]] = cut(val, 300);
          any = true;
        }
      }
      if (any) put(out, code, texts);
    }
    return out;
  }

  // Puts the normalised translations of src on o, or removes o's when there are none.
  function withI18n(o, src) {
    var m = normI18n(get(src, 'i18n'));
    if (Object.keys(m).length) put(o, 'i18n', m);
    else delete o.i18n;
    return o;
  }

  // A party with every party field: an old free-text `address` becomes the
  // street, missing texts become empty, other types become their text form.
  function normParty(x) {
    var p = copy(x);
    var street = get(p, 'street');
    if (street === undefined) put(p, 'street', get(p, 'address'));
    delete p.address;
    for (var i = 0; i < PARTY_TEXTS.length; i++) put(p, PARTY_TEXTS[i], textField(get(p, PARTY_TEXTS[i])));
    put(p, 'ids', normIds(get(p, 'ids')));
    return p;
  }

  // The party as written in a language: its filled translated texts over the usual ones.
  function inLang(p, lang) {
    var tr = own(p, 'i18n') && isObj(p.i18n) && typeof lang === 'string' ? get(p.i18n, lang) : undefined;
    if (!isObj(tr)) return p;
    var out = copy(p);
    var bank = null;
    for (var i = 0; i < I18N_KEYS.length; i++) {
      var k = I18N_KEYS[i];
      var v = get(tr, k);
      if (typeof v !== 'string' || v === '') continue;
      if (k === 'bankName' || k === 'bankAddress') {
        if (!bank) bank = copy(get(out, 'bank'));
        put(bank, k === 'bankName' ? 'name' : 'address', v);
      } else {
        put(out, k, v);
      }
    }
    if (bank) put(out, 'bank', bank);
    return out;
  }

  // The street lines, postal code and city, region and country as printed.
  function addressLines(p) {
    if (!isObj(p)) return [];
    var street = get(p, 'street');
    if (street === undefined) street = get(p, 'address');
    var lines = textOf(street).split(/\r\n|\r|\n/).map(function (s) {
      return s.trim();
    }).filter(function (s) {
      return s !== '';
    });
    var city = textOf(get(p, 'city')).trim();
    var town = [textOf(get(p, 'postalCode')).trim(), city].filter(function (s) {
      return s !== '';
    }).join(' ');
    if (town) lines.push(town);
    var region = textOf(get(p, 'region')).trim();
    if (region && region.toLowerCase() !== city.toLowerCase()) lines.push(region);
    var country = textOf(get(p, 'country')).trim();
    if (country) lines.push(country);
    return lines;
  }

  // The identifier rows as printed: "label: value", or the value alone.
  function idLines(p, w) {
    if (!isObj(p)) return [];
    function label(k) {
      return own(w, k) ? textOf(w[k]) : ID_LABELS[k];
    }
    var rows = [
      [label('taxId'), get(p, 'taxId')],
      [label('regNo'), get(p, 'regNo')],
      [label('duns'), get(p, 'duns')]
    ];
    var ids = normIds(get(p, 'ids'));
    for (var i = 0; i < ids.length; i++) rows.push([ids[i].label, ids[i].value]);
    var out = [];
    for (var j = 0; j < rows.length; j++) {
      var l = textOf(rows[j][0]).trim();
      var v = textOf(rows[j][1]).trim();
      if (v === '') continue;
      out.push(l === '' ? v : l + ': ' + v);
    }
    return out;
  }

  // ---------------------------------------------------------------------------
  // Library image references.

  // The 32 hex digits of a "media:" reference, else empty text.
  function mediaId(ref) {
    if (typeof ref !== 'string') return '';
    var m = MEDIA_REF_RE.exec(ref);
    return m ? m[1] : '';
  }

  function mediaRef(id) {
    return 'media:' + textOf(id);
  }

  // The images an issuer or frozen issuer uses: its logo, then every
  // reference among its design's custom values, each once.
  function mediaRefs(iss) {
    var out = [];
    function add(v) {
      var id = mediaId(v);
      if (id && out.indexOf(id) < 0) out.push(id);
    }
    if (!isObj(iss)) return out;
    add(get(iss, 'logo'));
    var custom = get(get(iss, 'template'), 'custom');
    if (isObj(custom)) {
      Object.keys(custom).forEach(function (tid) {
        var vals = custom[tid];
        if (!isObj(vals)) return;
        Object.keys(vals).forEach(function (sid) {
          add(vals[sid]);
        });
      });
    }
    return out;
  }

  // The images a document uses: those of its frozen issuer (its design's settings for the
  // document's type among them), then each signature or stamp spot showing a library image.
  function docMediaRefs(doc) {
    var out = isObj(doc) ? mediaRefs(get(doc, 'issuer')) : [];
    var marks = isObj(doc) ? get(doc, 'marks') : null;
    (Array.isArray(marks) ? marks : []).forEach(function (m) {
      var id = isObj(m) ? mediaId(get(m, 'src')) : '';
      if (id && out.indexOf(id) < 0) out.push(id);
    });
    return out;
  }

  // Who uses an image: the issuers that name it, how many invoices froze it and how many
  // documents show it (frozen with their issuer or in a spot).
  function mediaUse(id, issuers, invoices, documents) {
    var users = (Array.isArray(issuers) ? issuers : []).filter(function (iss) {
      return mediaRefs(iss).indexOf(id) >= 0;
    });
    var count = 0;
    (Array.isArray(invoices) ? invoices : []).forEach(function (inv) {
      if (mediaRefs(get(inv, 'issuer')).indexOf(id) >= 0) count++;
    });
    var docs = 0;
    (Array.isArray(documents) ? documents : []).forEach(function (doc) {
      if (docMediaRefs(doc).indexOf(id) >= 0) docs++;
    });
    return { issuers: users, invoices: count, documents: docs };
  }

  // ---------------------------------------------------------------------------
  // Issuer designs.

  // Per-template custom values of a design: up to 100 templates, 60 settings
  // each; true, false, finite numbers and texts of at most 300 are kept.
  function normCustom(v) {
    var out = {};
    if (!isObj(v)) return out;
    var tids = Object.keys(v).slice(0, 100);
    for (var i = 0; i < tids.length; i++) {
      var vals = v[tids[i]];
      if (!isObj(vals)) continue;
      var kept = {};
      var any = false;
      var sids = Object.keys(vals).slice(0, 60);
      for (var j = 0; j < sids.length; j++) {
        var val = vals[sids[j]];
        var ok = typeof val === 'boolean' || (typeof val === 'number' && isFinite(val)) || (typeof val === 'string' && val.length <= 300);
        if (!ok) continue;
        put(kept, sids[j], val);
        any = true;
      }
      if (any) put(out, tids[i], kept);
    }
    return out;
  }

  // The resolved design of an issuer or snapshot: {id, accent, mark, custom?}.
  function template(co) {
    var t = get(co, 'template');
    if (!isObj(t)) t = {};
    var storedId = get(t, 'id');
    var id = typeof storedId === 'string' || typeof storedId === 'number' ? String(storedId) : '';
    if (id === '') {
      var layout = get(t, 'layout');
      id = typeof layout === 'string' && own(BUILTIN, layout) ? BUILTIN[layout] : 'builtin:classic';
    }
    var out = { id: id, accent: normHex(get(t, 'accent')) || DEFAULT_ACCENT, mark: get(t, 'mark') !== false };
    var custom = normCustom(get(t, 'custom'));
    if (Object.keys(custom).length) out.custom = custom;
    return out;
  }

  // ---------------------------------------------------------------------------
  // Issuers, clients and persons.

  function blankBank() {
    return { name: '', address: '', iban: '', swift: '' };
  }

  // A new issuer without an id, with the default texts and design.
  function blankIssuer() {
    return {
      name: '',
      contact: '',
      street: '',
      city: '',
      postalCode: '',
      region: '',
      country: '',
      taxId: '',
      regNo: '',
      duns: '',
      ids: [],
      bank: blankBank(),
      phone: '',
      email: '',
      website: '',
      wordmark: '',
      tagline: '',
      thanks: 'Thank you for the business!',
      currency: 'EUR',
      taxRate: 0,
      termsDays: 14,
      numberFormat: '{n}-{yyyy}',
      logo: '',
      template: { id: 'builtin:modern', accent: DEFAULT_ACCENT, mark: false },
      emailSubject: 'Invoice {number} from {issuer}',
      emailBody: 'Hello,\n\nPlease find attached invoice {number} for {total}, due on {due}.\n\nKind regards,\n{issuer}'
    };
  }

  // A stored count of an issuer: numbers stay, text is read as typed, null and absent give the default.
  function countOr(v, dflt) {
    if (v === null || v === undefined) return dflt;
    if (typeof v === 'number' && isFinite(v)) return v;
    return num(v);
  }

  // A complete issuer. `legacy` makes a design without a stored `mark` show
  // the default mark (the company of the old single-company form).
  function normIssuer(x, legacy) {
    var src = isObj(x) ? x : {};
    var blank = blankIssuer();
    var o = blankIssuer();
    var p = normParty(src);
    Object.keys(p).forEach(function (k) {
      put(o, k, p[k]);
    });
    for (var i = 0; i < ISSUER_TEXTS.length; i++) {
      var k = ISSUER_TEXTS[i];
      var v = get(o, k);
      put(o, k, v === null || v === undefined ? blank[k] : textField(v));
    }
    put(o, 'taxRate', countOr(get(src, 'taxRate'), blank.taxRate));
    put(o, 'termsDays', countOr(get(src, 'termsDays'), blank.termsDays));

    var bank = blankBank();
    var sb = get(src, 'bank');
    if (isObj(sb)) {
      Object.keys(sb).forEach(function (k) {
        put(bank, k, sb[k]);
      });
    }
    BANK_KEYS.forEach(function (k) {
      bank[k] = textField(bank[k]);
    });
    put(o, 'bank', bank);

    var design = get(src, 'template');
    design = isObj(design) ? copy(design) : {};
    var mark = get(design, 'mark');
    if (mark === undefined || mark === null) put(design, 'mark', !!legacy);
    put(o, 'template', template({ template: design }));

    put(o, 'id', keepId(get(src, 'id')));
    var lang = normLang(get(src, 'language'));
    if (lang) put(o, 'language', lang);
    else delete o.language;
    withI18n(o, src);
    if (own(o, 'docNumbers') && !isObj(o.docNumbers)) delete o.docNumbers;
    return o;
  }

  // Makes the listed keys texts: null and absent give empty text.
  function texts(o, keys) {
    for (var i = 0; i < keys.length; i++) put(o, keys[i], textField(get(o, keys[i])));
    return o;
  }

  // A client with every field; it gets its id from the client form on first save.
  function normClient(x) {
    var o = texts(normParty(x), ['email', 'phone', 'notes']);
    var id = get(o, 'id');
    if (id === null || id === undefined) delete o.id;
    else put(o, 'id', textOf(id));
    var lang = normLang(get(o, 'language'));
    if (lang) put(o, 'language', lang);
    else delete o.language;
    return withI18n(o, x);
  }

  function blankClient() {
    return normParty({ email: '', phone: '', notes: '' });
  }

  // A person named in documents, kept per issuer.
  function normPerson(x) {
    var o = texts(normParty(x), ['position', 'idNo', 'email', 'phone', 'notes', 'issuerId']);
    delete o.contact;
    put(o, 'id', keepId(get(o, 'id')));
    return withI18n(o, x);
  }

  function blankPerson(issuerId) {
    return normPerson({ issuerId: issuerId || '', id: '' });
  }

  // ---------------------------------------------------------------------------
  // Frozen snapshots: rebuilt from their known keys only, in a fixed order,
  // so that two snapshots compare by their JSON text.

  function pickTexts(p, keys) {
    var out = {};
    for (var i = 0; i < keys.length; i++) {
      var v = get(p, keys[i]);
      out[keys[i]] = v === undefined || v === null || v === '' || v === 0 || v === false ? '' : textOf(v);
    }
    return out;
  }

  function withSnapshotI18n(s, p) {
    var m = normI18n(get(p, 'i18n'));
    if (Object.keys(m).length) s.i18n = m;
    return s;
  }

  // The issuer's details and design as frozen into an invoice or document.
  function issuerSnapshot(iss) {
    var p = normParty(iss);
    var s = pickTexts(p, ISSUER_SNAPSHOT_TEXTS);
    s.ids = normIds(p.ids);
    var bank = blankBank();
    var sb = get(p, 'bank');
    BANK_KEYS.forEach(function (k) {
      bank[k] = textOf(get(sb, k));
    });
    s.bank = bank;
    var logo = get(p, 'logo');
    if (mediaId(logo)) s.logo = logo;
    s.template = template(p);
    return withSnapshotI18n(s, p);
  }

  // The client's details as frozen into an invoice or a document's client field.
  function clientSnapshot(c) {
    var p = normParty(c);
    var s = pickTexts(p, CLIENT_SNAPSHOT_TEXTS);
    s.ids = normIds(p.ids);
    return withSnapshotI18n(s, p);
  }

  // A person's details as frozen into a document's person field.
  function personSnapshot(x) {
    var p = normParty(x);
    var s = pickTexts(p, PERSON_SNAPSHOT_TEXTS);
    s.ids = normIds(p.ids);
    return withSnapshotI18n(s, p);
  }

  function jsonText(v) {
    try {
      return JSON.stringify(v);
    } catch (e) {
      return undefined;
    }
  }

  // Whether a frozen snapshot a still equals a fresh one b. A snapshot frozen
  // before logos were frozen is compared without the fresh one's logo.
  function sameSnapshot(a, b) {
    if (isObj(a) && isObj(b) && !own(a, 'logo') && own(b, 'logo')) {
      b = copy(b);
      delete b.logo;
    }
    return jsonText(a) === jsonText(b);
  }

  // The issuer a record is drawn with: the current issuer with the record's
  // frozen details over it.
  function effectiveIssuer(inv, current) {
    var cur = isObj(current) ? current : {};
    var snap = get(inv, 'issuer');
    if (!isObj(snap)) return cur;
    var out = copy(cur);
    Object.keys(snap).forEach(function (k) {
      put(out, k, snap[k]);
    });
    put(out, 'logo', own(snap, 'logo') ? snap.logo : textOf(get(cur, 'logo')));
    return out;
  }

  // ---------------------------------------------------------------------------
  // Invoices and documents.

  // A line of an invoice read from disk: texts and numbers of the right type;
  // a stored amount stays unless it is not a number.
  function normStoredItem(x) {
    var it = copy(x);
    put(it, 'desc', textField(get(it, 'desc')));
    var qty = get(it, 'qty');
    var rate = get(it, 'rate');
    put(it, 'qty', typeof qty === 'number' && isFinite(qty) ? qty : num(qty));
    put(it, 'rate', typeof rate === 'number' && isFinite(rate) ? rate : num(rate));
    var amount = get(it, 'amount');
    put(it, 'amount', typeof amount === 'number' && isFinite(amount) ? amount : round2(it.qty * it.rate));
    return it;
  }

  // An invoice read from disk: what the editor wrote stays as it is, but a
  // value of the wrong type (a number where text belongs, items that are not
  // a list, a total stored as text) is read into the right type, so that
  // lists, sums and editors can trust it. The issuer snapshot is rebuilt when
  // present, the client snapshot always.
  function normInvoice(x) {
    var o = copy(x);
    texts(o, INVOICE_TEXTS);
    var items = get(o, 'items');
    put(o, 'items', Array.isArray(items) ? items.filter(isObj).map(normStoredItem) : []);
    var rate = get(o, 'taxRate');
    put(o, 'taxRate', typeof rate === 'number' && isFinite(rate) ? rate : num(rate));
    var sums = calc(o);
    ['subtotal', 'tax', 'total'].forEach(function (k) {
      var v = get(o, k);
      if (typeof v === 'number' && isFinite(v)) return;
      put(o, k, v === undefined || v === null ? sums[k] : round2(num(v)));
    });
    var snap = get(o, 'issuer');
    if (isObj(snap)) put(o, 'issuer', issuerSnapshot(snap));
    else delete o.issuer;
    put(o, 'client', clientSnapshot(get(o, 'client')));
    var lang = normLang(get(o, 'language'));
    if (lang) put(o, 'language', lang);
    else delete o.language;
    put(o, 'id', keepId(get(o, 'id')));
    return o;
  }

  // Signature and stamp spots: at most 20, rebuilt from their known keys.
  function normMarks(list) {
    if (!Array.isArray(list)) return [];
    var out = [];
    for (var i = 0; i < list.length && out.length < 20; i++) {
      var m = list[i];
      if (!isObj(m)) continue;
      var kind = get(m, 'kind');
      if (kind !== 'signature' && kind !== 'stamp') continue;
      var id = cut(textOf(get(m, 'id')), 40);
      var w = round2(num(get(m, 'w')));
      var h = round2(num(get(m, 'h')));
      var src = get(m, 'src');
      var srcOk = mediaId(src) !== '' || (typeof src === 'string' && src.length < 800000 && PNG_DATA_RE.test(src));
      out.push({
        id: id === '' ? uid() : id,
        kind: kind,
        page: clamp(Math.trunc(num(get(m, 'page'))), 0, 200),
        x: round2(num(get(m, 'x'))),
        y: round2(num(get(m, 'y'))),
        w: clamp(w === 0 ? 150 : w, 12, 600),
        h: clamp(h === 0 ? 50 : h, 8, 800),
        src: srcOk ? src : ''
      });
    }
    return out;
  }

  // A document's field values: person or client references, finite numbers or texts.
  function normFields(v) {
    var out = {};
    if (!isObj(v)) return out;
    var keys = Object.keys(v).slice(0, 200);
    for (var i = 0; i < keys.length; i++) {
      var k = keys[i];
      if (!FIELD_ID_RE.test(k)) continue;
      var val = v[k];
      var res;
      if (isObj(val)) {
        var kind = get(val, 'kind') === 'client' ? 'client' : 'person';
        var snap = get(val, 'snap');
        res = {
          kind: kind,
          ref: textOf(get(val, 'ref')),
          snap: isObj(snap) ? (kind === 'client' ? clientSnapshot(snap) : personSnapshot(snap)) : null
        };
      } else if (typeof val === 'number' && isFinite(val)) {
        res = val;
      } else {
        res = cut(textOf(val), 20000);
      }
      put(out, k, res);
    }
    return out;
  }

  var DOCUMENT_TEXTS = ['issuerId', 'typeId', 'title', 'number', 'date', 'place', 'currency', 'createdAt', 'updatedAt'];

  // A document with every field; an old per-language type id becomes the type
  // without a language, and its language moves to the document.
  function normDocument(x) {
    var o = copy(x);
    var old = OLD_DOC_TYPE_RE.exec(textOf(get(o, 'typeId')));
    if (old) {
      put(o, 'typeId', old[1]);
      var had = get(o, 'language');
      if ((had === undefined || had === null || had === '') && old[2] !== 'en') put(o, 'language', old[2]);
    }
    texts(o, DOCUMENT_TEXTS);
    var status = get(o, 'status');
    put(o, 'status', DOC_STATUS.indexOf(status) >= 0 ? status : 'draft');
    var lang = normLang(get(o, 'language'));
    if (lang) put(o, 'language', lang);
    else delete o.language;
    put(o, 'fields', normFields(get(o, 'fields')));
    put(o, 'body', textOf(get(o, 'body')));
    var items = get(o, 'items');
    if (Array.isArray(items)) {
      put(o, 'items', items.map(function (it) {
        var qty = num(get(it, 'qty'));
        var rate = num(get(it, 'rate'));
        return { desc: textOf(get(it, 'desc')), qty: qty, rate: rate, amount: round2(qty * rate) };
      }));
    } else {
      delete o.items;
    }
    put(o, 'taxRate', num(get(o, 'taxRate')));
    var marks = normMarks(get(o, 'marks'));
    if (marks.length) put(o, 'marks', marks);
    else delete o.marks;
    var snap = get(o, 'issuer');
    if (isObj(snap)) put(o, 'issuer', issuerSnapshot(snap));
    else delete o.issuer;
    put(o, 'id', keepId(get(o, 'id')));
    return o;
  }

  // ---------------------------------------------------------------------------
  // The workspace document.

  // Rebuilds an object's keys, folding old per-language document type ids
  // into the type id; a key already in the new form always wins, among old
  // keys the one more documents used, the earlier on a tie.
  function foldTypeKeys(obj, docCounts) {
    var out = {};
    var weights = new Map();
    Object.keys(obj).forEach(function (k) {
      var m = OLD_DOC_TYPE_RE.exec(k);
      var target = m ? m[1] : k;
      var weight = m ? docCounts.get(k) || 0 : Infinity;
      if (!weights.has(target) || weight > weights.get(target)) {
        weights.set(target, weight);
        put(out, target, obj[k]);
      }
    });
    return out;
  }

  // The normalised version 2 workspace of any stored document, and whether it
  // was upgraded from the old single-company form.
  function migrate(raw) {
    var src = isObj(raw) ? raw : {};
    var migrated = false;
    var storedIssuers = get(src, 'issuers');
    var issuers = Array.isArray(storedIssuers) ? storedIssuers.map(function (x) {
      return normIssuer(x);
    }) : [];
    var company = get(src, 'company');
    if (!issuers.length && company) {
      migrated = true;
      var co = copy(company);
      if (textOf(get(co, 'id')) === '') put(co, 'id', 'issuer-1');
      issuers = [normIssuer(co, true)];
    }
    var first = issuers.length ? issuers[0].id : '';
    var byId = new Map();
    issuers.forEach(function (iss) {
      if (!byId.has(iss.id)) byId.set(iss.id, iss);
    });

    function withIssuerId(x) {
      var o = copy(x);
      if (textOf(get(o, 'issuerId')) === '' && first) put(o, 'issuerId', first);
      return o;
    }

    var invoices = listOf(get(src, 'invoices')).map(function (x) {
      var inv = normInvoice(withIssuerId(x));
      if (!own(inv, 'issuer') && byId.has(inv.issuerId)) put(inv, 'issuer', issuerSnapshot(byId.get(inv.issuerId)));
      return inv;
    });
    var storedClients = get(src, 'clients');
    // A client needs an id to be opened, edited or deleted; one stored without (a null entry
    // or a hand-edited file) gets a new one rather than sitting in the list untouchable.
    var clients = Array.isArray(storedClients) ? storedClients.map(function (x) {
      var client = normClient(x);
      if (!get(client, 'id')) put(client, 'id', uid());
      return client;
    }) : [];

    var storedDocs = listOf(get(src, 'documents'));
    var docCounts = new Map();
    storedDocs.forEach(function (d) {
      var t = textOf(get(d, 'typeId'));
      docCounts.set(t, (docCounts.get(t) || 0) + 1);
    });
    var documents = storedDocs.map(function (x) {
      return normDocument(withIssuerId(x));
    });
    var persons = listOf(get(src, 'persons')).map(function (x) {
      return normPerson(withIssuerId(x));
    });
    var languages = normPacks(get(src, 'languages'));

    issuers.forEach(function (iss) {
      if (isObj(get(iss, 'docNumbers'))) put(iss, 'docNumbers', foldTypeKeys(iss.docNumbers, docCounts));
      if (isObj(iss.template.custom)) iss.template.custom = foldTypeKeys(iss.template.custom, docCounts);
    });

    return {
      version: 2,
      issuers: issuers,
      clients: clients,
      invoices: invoices,
      documents: documents,
      persons: persons,
      languages: languages,
      migrated: migrated
    };
  }

  // The entries of a stored list that are objects.
  function listOf(v) {
    return Array.isArray(v) ? v.filter(isObj) : [];
  }

  // ---------------------------------------------------------------------------
  // Money.

  var NUMBER_START_RE = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;

  // A typed number: white space removed, the first comma read as the point,
  // the longest leading decimal number; 0 when none can be read.
  function num(v) {
    if (typeof v === 'number') return isFinite(v) ? v + 0 : 0;
    var s = textOf(v).replace(/[\s\u0085]+/g, '').replace(',', '.');
    var m = NUMBER_START_RE.exec(s);
    if (!m) return 0;
    var n = Number(m[0]);
    return isFinite(n) ? n + 0 : 0;
  }

  // A number rounded to cents, halves toward positive infinity. Amounts that
  // are not finite become 0, so they never reach the saved document as null.
  function round2(x) {
    x = Number(x);
    if (!isFinite(x)) return 0;
    var r = Math.round((x + Number.EPSILON) * 100) / 100;
    return (isFinite(r) ? r : x) + 0;
  }

  // Digits of a whole part grouped by three with one space.
  function group(digits) {
    var out = '';
    for (var i = digits.length; i > 0; i -= 3) {
      var start = Math.max(0, i - 3);
      out = digits.slice(start, i) + (out ? ' ' + out : '');
    }
    return out;
  }

  // A number with `dec` decimals (default 2) and thousands grouped by spaces.
  function fmtNum(n, dec) {
    n = num(n);
    dec = dec === undefined || dec === null ? 2 : clamp(Math.trunc(num(dec)), 0, 20);
    var a = Math.abs(n);
    var fixed;
    if (a >= 1e21) {
      // toFixed switches to exponent notation here; such values are whole numbers.
      fixed = BigInt(a).toString() + (dec ? '.' + '0'.repeat(dec) : '');
    } else {
      fixed = a.toFixed(dec);
    }
    var dot = fixed.indexOf('.');
    var whole = dot < 0 ? fixed : fixed.slice(0, dot);
    var frac = dot < 0 ? '' : fixed.slice(dot);
    return (n < 0 ? '-' : '') + group(whole) + frac;
  }

  // An amount with its currency: "€ 1 234.50", or "1 234.50 CHF".
  // `trim` leaves out the decimals of a whole amount.
  function money(n, cur, trim) {
    var body = trim && Number.isInteger(round2(num(n))) ? fmtNum(n, 0) : fmtNum(n, 2);
    var code = textOf(cur);
    if (own(CURRENCY_SYMBOLS, code)) return CURRENCY_SYMBOLS[code] + ' ' + body;
    return body + ' ' + code;
  }

  // A quantity as printed: no decimals when whole, else two.
  function qtyText(q) {
    return fmtNum(q, Number.isInteger(num(q)) ? 0 : 2);
  }

  // A tax rate as printed: no decimals when whole, else two.
  function pctText(r) {
    return fmtNum(r, Number.isInteger(num(r)) ? 0 : 2);
  }

  // The lines and totals of an invoice, each amount rounded to cents.
  function calc(inv) {
    var list = get(inv, 'items');
    var items = (Array.isArray(list) ? list : []).map(function (it) {
      var qty = num(get(it, 'qty'));
      var rate = num(get(it, 'rate'));
      return { desc: textOf(get(it, 'desc')), qty: qty, rate: rate, amount: round2(qty * rate) };
    });
    var sum = 0;
    for (var i = 0; i < items.length; i++) sum += items[i].amount;
    var subtotal = round2(sum);
    var taxRate = num(get(inv, 'taxRate'));
    var tax = round2((subtotal * taxRate) / 100);
    return { items: items, subtotal: subtotal, taxRate: taxRate, tax: tax, total: round2(subtotal + tax) };
  }

  // ---------------------------------------------------------------------------
  // Dates.

  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

  // The year, month and day of a date text, or null when it does not begin
  // with a real calendar month and day.
  function dateParts(iso) {
    if (typeof iso !== 'string') return null;
    var m = DATE_RE.exec(iso);
    if (!m) return null;
    var y = +m[1];
    var mo = +m[2];
    var d = +m[3];
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
    return { y: y, m: mo, d: d };
  }

  // A date in English: "Sep 28, 2026"; empty when the text is not a date.
  function fmtDate(iso) {
    var p = dateParts(iso);
    return p ? MONTHS[p.m - 1] + ' ' + p.d + ', ' + iso.slice(0, 4) : '';
  }

  function pad(n, w) {
    var s = String(n);
    while (s.length < w) s = '0' + s;
    return s;
  }

  function localDate(d) {
    return pad(d.getFullYear(), 4) + '-' + pad(d.getMonth() + 1, 2) + '-' + pad(d.getDate(), 2);
  }

  // The local date today (or of `now`, a Date or a time in milliseconds).
  function today(now) {
    var d = now === undefined ? new Date() : new Date(now instanceof Date ? now.getTime() : now);
    return isNaN(d.getTime()) ? localDate(new Date()) : localDate(d);
  }

  // The date n calendar days after s, counted from noon so that a
  // daylight-saving change never moves the day; empty when s is not a date.
  function addDays(s, n) {
    var p = dateParts(s);
    if (!p) return '';
    var d = new Date(2000, 0, 1, 12, 0, 0, 0);
    d.setFullYear(p.y, p.m - 1, p.d);
    d.setDate(d.getDate() + Math.trunc(num(n)));
    return isNaN(d.getTime()) ? '' : localDate(d);
  }

  // The status an invoice shows: "paid", "draft", "overdue" (past due, never
  // stored) or "issued". Due today is not overdue.
  function statusOf(inv, now) {
    var status = get(inv, 'status');
    if (status === 'paid') return 'paid';
    if (status === 'draft') return 'draft';
    var due = textOf(get(inv, 'due'));
    return due !== '' && due < today(now) ? 'overdue' : 'issued';
  }

  // The invoices' totals per currency, in the order the currencies first
  // appear; an invoice without a currency counts as EUR.
  function sums(list) {
    var out = {};
    (Array.isArray(list) ? list : []).forEach(function (inv) {
      if (!isObj(inv)) return;
      var cur = textOf(get(inv, 'currency')) || 'EUR';
      put(out, cur, round2((own(out, cur) ? out[cur] : 0) + num(get(inv, 'total'))));
    });
    return out;
  }

  // Sums per currency as one text, "€ 1 200.00 + $ 300.00"; no sums show
  // zero in `cur` (default EUR).
  function showSums(m, cur) {
    var keys = isObj(m) ? Object.keys(m) : [];
    if (!keys.length) return money(0, textOf(cur) || 'EUR');
    return keys.map(function (c) {
      return money(m[c], c);
    }).join(' + ');
  }

  // ---------------------------------------------------------------------------
  // Numbering. A number format is matched by a small matcher of its own
  // rather than a regular expression built from it: whatever the user typed
  // (braces, dots, stars) is literal, and no format can make matching slow.

  var PLACEHOLDER_RE = /\{(n|yyyy|yy|mm)\}/g;

  // The parts of a format: literal texts and placeholder names.
  function formatParts(fmt) {
    var out = [];
    var last = 0;
    var m;
    PLACEHOLDER_RE.lastIndex = 0;
    while ((m = PLACEHOLDER_RE.exec(fmt))) {
      if (m.index > last) out.push({ lit: fmt.slice(last, m.index) });
      out.push({ ph: m[1] });
      last = PLACEHOLDER_RE.lastIndex;
    }
    if (last < fmt.length) out.push({ lit: fmt.slice(last) });
    return out;
  }

  // The matcher's segments: literal texts and digit runs; the first "{n}" is captured.
  function segments(parts) {
    var captured = false;
    return parts.map(function (p) {
      if (p.lit !== undefined) return { lit: p.lit };
      if (p.ph === 'n') {
        var cap = !captured;
        captured = true;
        return { min: 1, max: Infinity, cap: cap };
      }
      var k = p.ph === 'yyyy' ? 4 : 2;
      return { min: k, max: k, cap: false };
    });
  }

  function isDigit(c) {
    return c >= 48 && c <= 57;
  }

  // Matches a whole text against the segments; the captured digits (empty
  // when the format has no "{n}"), or null when it does not match. The digits
  // are those the greedy pattern would capture.
  function matchSegments(segs, s) {
    var len = s.length;
    // digitEnd[i]: where the run of digits starting at i ends.
    var digitEnd = new Uint32Array(len + 1);
    digitEnd[len] = len;
    for (var i = len - 1; i >= 0; i--) digitEnd[i] = isDigit(s.charCodeAt(i)) ? digitEnd[i + 1] : i;
    // can[k][pos]: segments k.. match s from pos to its end.
    var can = new Array(segs.length + 1);
    can[segs.length] = new Uint8Array(len + 1);
    can[segs.length][len] = 1;
    for (var k = segs.length - 1; k >= 0; k--) {
      var next = can[k + 1];
      var cur = new Uint8Array(len + 1);
      var g = segs[k];
      if (g.lit !== undefined) {
        for (var p = 0; p + g.lit.length <= len; p++) {
          if (next[p + g.lit.length] && s.startsWith(g.lit, p)) cur[p] = 1;
        }
      } else {
        // prefix[e]: how many positions below e the rest can start from.
        var prefix = new Uint32Array(len + 2);
        for (var e = 0; e <= len; e++) prefix[e + 1] = prefix[e] + next[e];
        for (var q = 0; q <= len; q++) {
          var lo = q + g.min;
          var hi = Math.min(digitEnd[q], q + g.max);
          if (lo <= hi && prefix[hi + 1] - prefix[lo] > 0) cur[q] = 1;
        }
      }
      can[k] = cur;
    }
    if (!can[0][0]) return null;
    var pos = 0;
    var capture = '';
    for (var j = 0; j < segs.length; j++) {
      var seg = segs[j];
      if (seg.lit !== undefined) {
        pos += seg.lit.length;
        continue;
      }
      var end = Math.min(digitEnd[pos], pos + seg.max);
      while (!can[j + 1][end]) end--;
      if (seg.cap) capture = s.slice(pos, end);
      pos = end;
    }
    return capture;
  }

  // The year and month numbers are made for: the date given, else today.
  function referenceDate(dateIso, now) {
    var s = typeof dateIso === 'string' && /^\d{4}-\d{2}/.test(dateIso) ? dateIso : today(now);
    return { year: s.slice(0, 4), month: s.slice(5, 7) };
  }

  // The next number of an issuer's records in a format: one above the
  // highest running number of the records that match it (per year when the
  // format has a year), never reusing a freed lower number. Running numbers
  // of any size are counted exactly.
  function nextNumber(invoices, issuer, dateIso, skipId, now) {
    var fmt = textOf(get(issuer, 'numberFormat'));
    if (fmt === '') fmt = '{n}-{yyyy}';
    var ref = referenceDate(dateIso, now);
    var parts = formatParts(fmt);
    var segs = segments(parts);
    var perYear = parts.some(function (p) {
      return p.ph === 'yyyy' || p.ph === 'yy';
    });
    var issuerId = textOf(get(issuer, 'id'));
    var skip = skipId === undefined || skipId === null ? '' : textOf(skipId);
    var high = 0n;
    (Array.isArray(invoices) ? invoices : []).forEach(function (r) {
      if (!isObj(r)) return;
      if (skip !== '' && textOf(get(r, 'id')) === skip) return;
      if (textOf(get(r, 'issuerId')) !== issuerId) return;
      if (perYear && textOf(get(r, 'date')).slice(0, 4) !== ref.year) return;
      var digits = matchSegments(segs, textOf(get(r, 'number')));
      if (!digits) return;
      var n = BigInt(digits);
      if (n > high) high = n;
    });
    var running = (high + 1n).toString();
    return parts.map(function (p) {
      if (p.lit !== undefined) return p.lit;
      if (p.ph === 'n') return running;
      if (p.ph === 'yyyy') return ref.year;
      if (p.ph === 'yy') return ref.year.slice(2);
      return ref.month;
    }).join('');
  }

  // The next number of an issuer's documents of one type, or empty when the
  // type is not numbered (an empty format).
  function nextDocNumber(documents, issuer, typeId, fmt, dateIso, skipId, now) {
    fmt = textOf(fmt);
    if (fmt === '') return '';
    var type = textOf(typeId);
    var sameType = (Array.isArray(documents) ? documents : []).filter(function (d) {
      return textOf(get(d, 'typeId')) === type;
    });
    return nextNumber(sameType, { id: textOf(get(issuer, 'id')), numberFormat: fmt }, dateIso, skipId, now);
  }

  // The numbers held by unsaved new drafts open in other editor tabs, as
  // records: drafts with an id (already saved), without a number, and the
  // draft `self` itself are left out.
  function draftNumbers(drafts, self, keys) {
    return (Array.isArray(drafts) ? drafts : []).filter(function (d) {
      return isObj(d) && d !== self && textOf(get(d, 'id')) === '' && textOf(get(d, 'number')).trim() !== '';
    }).map(function (d) {
      var r = {};
      keys.forEach(function (k) {
        r[k] = textOf(get(d, k));
      });
      r.number = r.number.trim();
      return r;
    });
  }

  // The invoice editor's next free number: the next number over the saved
  // invoices and the numbers of new invoice drafts open in other tabs, so two
  // new invoices opened side by side get different numbers. `self` is the
  // draft being numbered; when it is a saved invoice, its own number is skipped.
  function freeNumber(invoices, drafts, issuer, dateIso, self, now) {
    var list = (Array.isArray(invoices) ? invoices : []).concat(draftNumbers(drafts, self, ['issuerId', 'number', 'date']));
    return nextNumber(list, issuer, dateIso, textOf(get(self, 'id')), now);
  }

  // The document editor's next free number, likewise with new document drafts
  // of other tabs; `fmt` is the type's format in the draft's language.
  function freeDocNumber(documents, drafts, issuer, typeId, fmt, dateIso, self, now) {
    var list = (Array.isArray(documents) ? documents : []).concat(draftNumbers(drafts, self, ['issuerId', 'typeId', 'number', 'date']));
    return nextDocNumber(list, issuer, typeId, fmt, dateIso, textOf(get(self, 'id')), now);
  }

  // ---------------------------------------------------------------------------
  // Printed words and language packs.
  //
  // English is built in; every other language is an installed pack, checked
  // by `normPack` and held in one set (`setPacks`). Words are laid in layers:
  // English, the template's own words, the pack's words, the pack's words for
  // that template; later layers win key by key.

  var PACK_FORMAT = 'ledgerwick-language';

  var WORDS = Object.freeze({
    invoice: 'Invoice', invoiceNo: 'Invoice no.', invoiceNumber: 'Invoice number', no: 'No.',
    date: 'Date', issued: 'Issued', invoiceDate: 'Invoice date', due: 'Due', dueDate: 'Due date',
    from: 'From', billTo: 'Bill to', billedTo: 'Billed to', to: 'To', attn: 'Attn:',
    customer: 'Customer', payTo: 'Pay to', description: 'Description', qty: 'Qty', rate: 'Rate',
    unitPrice: 'Unit price', amount: 'Amount', currency: 'Currency', subtotal: 'Subtotal',
    tax: 'Tax', total: 'Total', totalDue: 'Total due', amountDue: 'Amount due',
    payment: 'Payment details', bank: 'Bank',
    bankAccount: 'Bank account', bankAddress: 'Bank address', iban: 'IBAN', swift: 'SWIFT',
    reference: 'Reference', notes: 'Notes', address: 'Address', page: 'Page', of: 'of',
    pageOf: 'Page {n} of {N}', taxId: 'Tax ID', regNo: 'Reg. No.', duns: 'DUNS', name: 'Name',
    position: 'Position', personalNo: 'Personal no.', place: 'Place', subject: 'Subject',
    for: 'For', issuedBy: 'Issued by', sign: 'signature and stamp', signOnly: 'signature'
  });
  var WORD_KEYS = Object.keys(WORDS);

  var WORD_KEY_RE = /^[A-Za-z][A-Za-z0-9_]{0,40}$/;
  var PACK_ID_RE = /^[A-Za-z][\w-]{0,40}$/;
  var DATE_ORDERS = ['dmy', 'mdy', 'ymd'];
  var DATE_SEPS = ['.', '/', '-', ' ', '. '];
  var SAMPLE_PERSON_KEYS = ['name', 'position', 'idNo', 'street', 'postalCode', 'city'];
  var SAMPLE_CLIENT_KEYS = ['name', 'street', 'postalCode', 'city'];

  // A text cut to n units and trimmed; anything but a text gives empty.
  function trimCut(v, n) {
    return typeof v === 'string' ? cut(v, n).trim() : '';
  }

  // A template's own words: up to max keys (default 200) of the key form, each
  // a text with non-blank content, cut to 300.
  function normWords(v, max) {
    var out = {};
    if (!isObj(v)) return out;
    var limit = typeof max === 'number' && max >= 0 ? max : 200;
    var keys = Object.keys(v).slice(0, limit);
    for (var i = 0; i < keys.length; i++) {
      var w = v[keys[i]];
      if (WORD_KEY_RE.test(keys[i]) && !isBlank(w)) put(out, keys[i], cut(w, 300));
    }
    return out;
  }

  function normPackDate(v) {
    var d = isObj(v) ? v : {};
    var out = {
      order: DATE_ORDERS.indexOf(get(d, 'order')) >= 0 ? get(d, 'order') : 'dmy',
      sep: DATE_SEPS.indexOf(get(d, 'sep')) >= 0 ? get(d, 'sep') : '.',
      style: 'numeric'
    };
    var months = get(d, 'months');
    if (Array.isArray(months) && months.length === 12 && months.every(function (m) { return !isBlank(m); })) {
      out.months = months.map(function (m) { return cut(m.trim(), 30); });
      if (get(d, 'style') === 'long') out.style = 'long';
    }
    return out;
  }

  function normTexts(v, keys, n) {
    var out = {};
    for (var i = 0; i < keys.length; i++) {
      var t = trimCut(get(v, keys[i]), n);
      if (t) put(out, keys[i], t);
    }
    return out;
  }

  function normSample(v) {
    var items = get(v, 'items');
    return {
      person: normTexts(get(v, 'person'), SAMPLE_PERSON_KEYS, 200),
      client: normTexts(get(v, 'client'), SAMPLE_CLIENT_KEYS, 200),
      items: (Array.isArray(items) ? items.slice(0, 5) : []).map(function (s) {
        return trimCut(s, 200);
      }).filter(function (s) { return s !== ''; })
    };
  }

  // One field's texts in a pack's template entry, or null when nothing is left.
  function normPackField(v) {
    var f = normTexts(v, ['label', 'hint'], 300);
    var opts = get(v, 'options');
    if (Array.isArray(opts)) {
      var list = opts.slice(0, 40).map(function (s) { return trimCut(s, 200); });
      if (list.length && list.every(function (s) { return s !== ''; })) f.options = list;
    }
    var d = get(v, 'default');
    if (typeof d === 'string' && !isBlank(d)) f.default = cut(d, 2000);
    else if (typeof d === 'number' && isFinite(d)) f.default = d;
    return Object.keys(f).length ? f : null;
  }

  // A pack's texts for one template or document type, or null when nothing is left.
  function normPackEntry(v) {
    var e = normTexts(v, ['name', 'title', 'description', 'numberFormat'], 300);
    var words = normWords(get(v, 'words'));
    if (Object.keys(words).length) e.words = words;
    var s = get(v, 'settings');
    if (isObj(s)) {
      var settings = {};
      Object.keys(s).slice(0, 60).forEach(function (id) {
        var d = get(s[id], 'default');
        if (PACK_ID_RE.test(id) && isObj(s[id]) && typeof d === 'string') put(settings, id, { default: cut(d, 500) });
      });
      if (Object.keys(settings).length) e.settings = settings;
    }
    var body = get(v, 'body');
    if (!isBlank(body)) e.body = cut(body, 100000);
    var f = get(v, 'fields');
    if (isObj(f)) {
      var fields = {};
      Object.keys(f).filter(function (id) { return PACK_ID_RE.test(id) && isObj(f[id]); }).slice(0, 60).forEach(function (id) {
        var one = normPackField(f[id]);
        if (one) put(fields, id, one);
      });
      if (Object.keys(fields).length) e.fields = fields;
    }
    return Object.keys(e).length ? e : null;
  }

  // A checked language pack, or null when the value is not one.
  function normPack(x) {
    if (!isObj(x) || get(x, 'format') !== PACK_FORMAT) return null;
    var code = typeof get(x, 'code') === 'string' ? cut(x.code, 12) : '';
    if (!LANG_RE.test(code) || code === 'en') return null;
    var words = {};
    var w = get(x, 'words');
    for (var i = 0; i < WORD_KEYS.length; i++) {
      var t = trimCut(get(w, WORD_KEYS[i]), 200);
      if (t) words[WORD_KEYS[i]] = t;
    }
    var templates = {};
    var tp = get(x, 'templates');
    if (isObj(tp)) {
      Object.keys(tp).slice(0, 500).forEach(function (id) {
        if (id.length < 1 || id.length > 120 || !isObj(tp[id])) return;
        var entry = normPackEntry(tp[id]);
        if (entry) put(templates, id, entry);
      });
    }
    return {
      format: PACK_FORMAT,
      version: 1,
      code: code,
      name: trimCut(get(x, 'name'), 60) || code,
      english: trimCut(get(x, 'english'), 60),
      author: trimCut(get(x, 'author'), 120),
      date: normPackDate(get(x, 'date')),
      words: words,
      sample: normSample(get(x, 'sample')),
      templates: templates
    };
  }

  // The checked packs of a list, one per code (the later wins), sorted by code.
  function normPacks(list) {
    var byCode = new Map();
    (Array.isArray(list) ? list : []).forEach(function (x) {
      var p = normPack(x);
      if (p) byCode.set(p.code, p);
    });
    return Array.from(byCode.keys()).sort().map(function (c) { return byCode.get(c); });
  }

  // Absent, null, empty, or a list of nothing but empty entries.
  function blankValue(v) {
    if (v === undefined || v === null || v === '') return true;
    return Array.isArray(v) && v.every(function (x) { return x === null || x === ''; });
  }

  // How many texts a value brings: a list its non-blank entries, an object the sum over its keys.
  function textCount(v) {
    if (Array.isArray(v)) return v.filter(function (x) { return !blankValue(x); }).length;
    if (isObj(v)) return Object.keys(v).reduce(function (n, k) { return n + textCount(v[k]); }, 0);
    return blankValue(v) ? 0 : 1;
  }

  var PACK_IDENTITY = ['format', 'version', 'code', 'name', 'english', 'author'];

  // Brings an installed pack up to date from a newer one of the same code:
  // blanks are filled, the installed pack's own translations never replaced.
  function fillPack(mine, from) {
    var a = normPack(mine), b = normPack(from);
    if (!a || !b || a.code !== b.code) return { pack: a, added: 0 };
    var added = 0;
    var hadMonths = !!a.date.months;
    (function fill(m, f, top) {
      Object.keys(f).forEach(function (k) {
        var fv = f[k], mv = get(m, k);
        if (blankValue(mv)) {
          if (blankValue(fv)) return;
          put(m, k, JSON.parse(JSON.stringify(fv)));
          if (!(top && PACK_IDENTITY.indexOf(k) >= 0)) added += textCount(fv);
        } else if (isObj(fv) && isObj(mv)) {
          fill(mv, fv, false);
        }
      });
    })(a, b, true);
    if (!hadMonths && b.date.months) {
      var d = {};
      Object.keys(a.date).forEach(function (k) { d[k] = a.date[k]; });
      Object.keys(b.date).forEach(function (k) { d[k] = b.date[k]; });
      a.date = d;
    }
    return { pack: normPack(a), added: added };
  }

  // The installed packs, by code.
  var installed = new Map();

  // Replaces the installed set with the packs of the workspace.
  function setPacks(list) {
    installed = new Map();
    normPacks(list).forEach(function (p) { installed.set(p.code, p); });
  }

  // The installed packs, sorted by code.
  function packs() {
    return Array.from(installed.keys()).sort().map(function (c) { return installed.get(c); });
  }

  // The installed pack of a code, or null.
  function pack(code) {
    return typeof code === 'string' && installed.has(code) ? installed.get(code) : null;
  }

  // The language choices: English first, then every installed pack.
  function languages() {
    return [{ code: 'en', name: 'English' }].concat(packs().map(function (p) {
      return { code: p.code, name: p.name };
    }));
  }

  // A language's name: English, an installed pack's own name, else the code.
  function langName(code) {
    if (!code || code === 'en') return 'English';
    var p = pack(code);
    return p ? p.name : textOf(code);
  }

  function mergeEntries(twin, mine) {
    var out = {};
    Object.keys(twin).forEach(function (k) { put(out, k, twin[k]); });
    Object.keys(mine).forEach(function (k) {
      if ((k === 'words' || k === 'settings') && isObj(out[k]) && isObj(mine[k])) {
        var m = {};
        Object.keys(out[k]).forEach(function (j) { put(m, j, out[k][j]); });
        Object.keys(mine[k]).forEach(function (j) { put(m, j, mine[k][j]); });
        put(out, k, m);
      } else {
        put(out, k, mine[k]);
      }
    });
    return out;
  }

  // A pack's texts for a template; a "-blocks" design also takes its twin's texts.
  function packTemplate(lang, id) {
    var p = pack(lang);
    if (!p || typeof id !== 'string' || !id) return null;
    var t = p.templates;
    var bare = id.indexOf('builtin:') === 0 ? id.slice(8) : id;
    var mine = get(t, id) || get(t, bare) || null;
    var twin = null;
    if (/-blocks$/.test(bare)) {
      var base = bare.slice(0, -7);
      twin = get(t, 'builtin:' + base) || get(t, base) || null;
    }
    if (!twin) return mine;
    if (!mine) return twin;
    return mergeEntries(twin, mine);
  }

  function layWords(out, w) {
    if (!isObj(w)) return;
    Object.keys(w).forEach(function (k) {
      if (typeof w[k] === 'string') put(out, k, w[k]);
    });
  }

  // The printed words of a language for a template, with the template's own words.
  function words(lang, templateId, ownWords) {
    var out = {};
    layWords(out, WORDS);
    layWords(out, ownWords);
    var p = pack(lang);
    if (p) {
      layWords(out, p.words);
      var entry = packTemplate(lang, templateId);
      if (entry) layWords(out, entry.words);
    }
    return out;
  }

  // The share of the English word keys a pack fills, 0 to 1.
  function wordsDone(p) {
    var w = get(p, 'words');
    var n = WORD_KEYS.filter(function (k) { return !isBlank(get(w, k)); }).length;
    return n / WORD_KEYS.length;
  }

  function pad2(n) {
    return n < 10 ? '0' + n : String(n);
  }

  // A date written in a language (a code or a pack); English without a pack.
  function fmtDateIn(iso, lang) {
    var p = isObj(lang) ? lang : pack(lang);
    if (!p) return fmtDate(iso);
    var parts = dateParts(iso);
    if (!parts) return '';
    var d = isObj(get(p, 'date')) ? p.date : {};
    var order = DATE_ORDERS.indexOf(get(d, 'order')) >= 0 ? d.order : 'dmy';
    var y = iso.slice(0, 4);
    var months = get(d, 'months');
    if (get(d, 'style') === 'long' && Array.isArray(months) && months.length === 12) {
      var mon = textOf(months[parts.m - 1]);
      if (order === 'mdy') return mon + ' ' + parts.d + ', ' + y;
      if (order === 'ymd') return y + ' ' + mon + ' ' + parts.d;
      return parts.d + ' ' + mon + ' ' + y;
    }
    var sep = DATE_SEPS.indexOf(get(d, 'sep')) >= 0 ? d.sep : '.';
    var dd = pad2(parts.d), mm = pad2(parts.m);
    if (order === 'mdy') return [mm, dd, y].join(sep);
    if (order === 'ymd') return [y, mm, dd].join(sep);
    return [dd, mm, y].join(sep);
  }

  // Made-up English data for previews.
  var SAMPLE = Object.freeze({
    person: Object.freeze({
      name: 'Mara Lindqvist', position: 'software developer', idNo: '1503988450012',
      street: '1 Example Street', postalCode: '2000', city: 'Riverton'
    }),
    client: Object.freeze({ name: 'Client Company Ltd', street: '10 Example Road', postalCode: '3000', city: 'Lakeside' }),
    items: Object.freeze(['Consulting and development', 'Hosting and maintenance'])
  });

  // Preview data in a language: the installed pack's samples over the English ones.
  function sampleIn(lang) {
    var p = pack(lang);
    var s = p ? p.sample : {};
    function over(base, mine) {
      var out = {};
      Object.keys(base).forEach(function (k) { out[k] = base[k]; });
      if (isObj(mine)) Object.keys(mine).forEach(function (k) { if (typeof mine[k] === 'string') put(out, k, mine[k]); });
      return out;
    }
    var items = get(s, 'items');
    return {
      person: over(SAMPLE.person, get(s, 'person')),
      client: over(SAMPLE.client, get(s, 'client')),
      items: (Array.isArray(items) && items.length ? items : SAMPLE.items).slice()
    };
  }

  // ---------------------------------------------------------------------------
  // The default mark: a ring in the accent and a corner bracket.

  function markPoint(r, deg) {
    var a = deg * Math.PI / 180;
    var x = Math.round((26 + r * Math.cos(a)) * 100) / 100;
    var y = Math.round((26 + r * Math.sin(a)) * 100) / 100;
    return x + ' ' + y;
  }

  function attrText(s) {
    return textOf(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  // The default mark as SVG text of a size, ring colour and corner colour.
  function markSvg(size, ring, corner) {
    var s = attrText(size);
    var ringPath = 'M' + markPoint(25, 80) + 'A25 25 0 1 1 ' + markPoint(25, 370) + 'L' + markPoint(17, 370) +
      'A17 17 0 1 0 ' + markPoint(17, 80) + 'Z';
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 52 52" width="' + s + '" height="' + s +
      '" aria-hidden="true"><path fill="' + attrText(ring || DEFAULT_ACCENT) + '" d="' + ringPath + '"/>' +
      '<path fill="' + attrText(corner || C.navy) + '" d="M45 33L52 33L52 52L34 52L34 45L45 45Z"/></svg>';
  }

  // ---------------------------------------------------------------------------

  return {
    // The own-key helpers, shared with the blocks below so every part of the engine reads
    // data-given keys the same way.
    _data: Object.freeze({ own: own, get: get, isObj: isObj }),
    DEFAULT_ACCENT: DEFAULT_ACCENT,
    BUILTIN: BUILTIN,
    uid: uid,
    blankIssuer: blankIssuer,
    normIssuer: normIssuer,
    normHex: normHex,
    template: template,
    migrate: migrate,
    mix: mix,
    lum: lum,
    onFill: onFill,
    onWhite: onWhite,
    C: C,
    issuerSnapshot: issuerSnapshot,
    effectiveIssuer: effectiveIssuer,
    sameSnapshot: sameSnapshot,
    mediaId: mediaId,
    mediaRef: mediaRef,
    mediaRefs: mediaRefs,
    mediaUse: mediaUse,
    docMediaRefs: docMediaRefs,
    normParty: normParty,
    normClient: normClient,
    blankClient: blankClient,
    clientSnapshot: clientSnapshot,
    addressLines: addressLines,
    idLines: idLines,
    I18N_KEYS: I18N_KEYS,
    normI18n: normI18n,
    inLang: inLang,
    normPerson: normPerson,
    blankPerson: blankPerson,
    personSnapshot: personSnapshot,
    normDocument: normDocument,
    DOC_STATUS: DOC_STATUS,
    normMarks: normMarks,
    MARK_KINDS: MARK_KINDS,
    normCustom: normCustom,
    normIds: normIds,
    withI18n: withI18n,
    normInvoice: normInvoice,

    num: num,
    round2: round2,
    fmtNum: fmtNum,
    money: money,
    fmtDate: fmtDate,
    calc: calc,
    nextNumber: nextNumber,
    qtyText: qtyText,
    pctText: pctText,
    nextDocNumber: nextDocNumber,
    today: today,
    addDays: addDays,
    statusOf: statusOf,
    sums: sums,
    showSums: showSums,
    freeNumber: freeNumber,
    freeDocNumber: freeDocNumber,
    CURRENCIES: CURRENCIES,
    CURRENCY_SYMBOLS: CURRENCY_SYMBOLS,

    // Printed words and language packs.
    fmtDateIn: fmtDateIn,
    WORDS: WORDS,
    LANG_RE: LANG_RE,
    PACK_FORMAT: PACK_FORMAT,
    normPack: normPack,
    normPacks: normPacks,
    fillPack: fillPack,
    normWords: normWords,
    packTemplate: packTemplate,
    setPacks: setPacks,
    packs: packs,
    pack: pack,
    languages: languages,
    langName: langName,
    words: words,
    wordsDone: wordsDone,
    normLang: normLang,
    SAMPLE: SAMPLE,
    sampleIn: sampleIn,

    // The default mark.
    markSvg: markSvg
  };
});

// ===========================================================================
// Drawing: the SVG preview and the PDF writer, and the glue that renders and
// shows previews (render cache, delayed preview, page strip). Pages are lists
// of drawing primitives in PDF points with y from the top; both outputs read
// the same items in the same order, so the preview shows what the PDF holds.
// Kept as its own block that adds its names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function () {
  'use strict';

  const hasOwn = Object.prototype.hasOwnProperty;
  const PAGE_W = 595, PAGE_H = 842;
  // What a saved PDF names as its creator and producer: this application and its version.
  const MADE_BY = 'Ledgerwick 2.6.0';
  const SVG_FAMILY = "'Invoice Sans', Arimo, 'Liberation Sans', Helvetica, Arial, sans-serif";

  // The built-in family's key for a face: "IS-400", "IS-700", "IS-400i", "IS-700i".
  function baseKey(bold, italic) {
    return 'IS-' + (bold ? '700' : '400') + (italic ? 'i' : '');
  }

  function esc(text) {
    return String(text == null ? '' : text).replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function numOr(v, d) {
    const n = typeof v === 'number' ? v : parseFloat(v);
    return Number.isFinite(n) ? n : d;
  }

  // A number for SVG: two decimals at most, shortest form (12, 12.5, 0.33).
  function n2(v) {
    const r = Math.round(numOr(v, 0) * 100) / 100;
    return String(r === 0 ? 0 : r);
  }

  function radii(r) {
    const list = Array.isArray(r) ? r : [];
    return [0, 1, 2, 3].map(function (i) { return Math.max(0, numOr(list[i], 0)); });
  }

  /* The outline of a rectangle with corner radii [top-left, top-right, bottom-right, bottom-left]
   * as SVG path data; corners without a radius stay square. */
  function roundRectPath(x, y, w, h, r) {
    const [a, b, c, d] = radii(r);
    const arc = (rad, ex, ey) => ' A' + rad + ' ' + rad + ' 0 0 1 ' + n2(ex) + ' ' + n2(ey);
    let p = 'M' + n2(x + a) + ' ' + n2(y);
    p += ' L' + n2(x + w - b) + ' ' + n2(y);
    if (b) p += arc(b, x + w, y + b);
    p += ' L' + n2(x + w) + ' ' + n2(y + h - c);
    if (c) p += arc(c, x + w - c, y + h);
    p += ' L' + n2(x + d) + ' ' + n2(y + h);
    if (d) p += arc(d, x, y + h - d);
    p += ' L' + n2(x) + ' ' + n2(y + a);
    if (a) p += arc(a, x + a, y);
    return p + ' Z';
  }

  function opacityOf(it) {
    const a = numOr(it && it.a, 1);
    return a < 1 ? a : 1;
  }

  function opacityAttr(it) {
    const a = opacityOf(it);
    return a < 1 ? ' opacity="' + n2(a) + '"' : '';
  }

  function pageItems(page) {
    const bg = Array.isArray(page && page.bg) ? page.bg : [];
    const fg = Array.isArray(page && page.fg) ? page.fg : [];
    return bg.concat(fg);
  }

  /* The escaped content of an SVG text element. The web view lays out the characters of one
   * text run in time that grows with the square of its length (a 20,000-character word took
   * minutes), so a long text is set as pieces of at most TEXT_PIECE characters in <tspan>s,
   * which continue where the one before ended. A piece never ends inside a surrogate pair or
   * before a combining mark or joiner, so nothing is drawn differently. */
  const TEXT_PIECE = 96;
  const JOINS_BACK = /[\u0300-\u036f\u0483-\u0489\u0591-\u05bd\u0610-\u061a\u064b-\u065f\u0e31\u0e34-\u0e3a\u0e47-\u0e4e\u1ab0-\u1aff\u1dc0-\u1dff\u200c\u200d\u20d0-\u20ff\ufe00-\ufe0f\ufe20-\ufe2f\udc00-\udfff]/;
  function textPieces(text) {
    const t = String(text == null ? '' : text);
    if (t.length <= 2 * TEXT_PIECE) return esc(t);
    let out = '';
    let at = 0;
    while (at < t.length) {
      let end = Math.min(t.length, at + TEXT_PIECE);
      // (a run of marks longer than a piece is cut where it must be)
      while (end < t.length && end > at + 1 && JOINS_BACK.test(t[end])) end--;
      if (end <= at + 1 && end < t.length) end = Math.min(t.length, at + TEXT_PIECE);
      out += '<tspan>' + esc(t.slice(at, end)) + '</tspan>';
      at = end;
    }
    return out;
  }

  /* The part of a left-set text that can show on a page `pageW` wide: no character is drawn
   * narrower than a twentieth of the font size, so past that many widths of the page nothing
   * more is seen. A 100 KB word, laid out in the preview whole, held the page for seconds. */
  function visiblePart(it, pageW) {
    const t = String(it.s == null ? '' : it.s);
    const size = numOr(it.size, 0);
    if (it.align === 'right' || it.align === 'center' || numOr(it.ls, 0) < 0 || !(size > 0)) return t;
    const most = Math.ceil((pageW - Math.min(numOr(it.x, 0), 0)) / (size / 10)) + 1;
    if (t.length <= most) return t;
    let end = most;
    if (/[\udc00-\udfff]/.test(t[end])) end--;
    return t.slice(0, end);
  }

  function svgItem(it, pageW) {
    if (!it || typeof it !== 'object') return '';
    switch (it.t) {
      case 'rect': {
        let s = '<path d="' + esc(roundRectPath(numOr(it.x, 0), numOr(it.y, 0), numOr(it.w, 0), numOr(it.h, 0), it.r)) + '"' +
          ' fill="' + (it.fill ? esc(it.fill) : 'none') + '"';
        if (it.stroke) s += ' stroke="' + esc(it.stroke) + '" stroke-width="' + n2(numOr(it.sw, 0.75)) + '"';
        return s + opacityAttr(it) + '/>';
      }
      case 'line': {
        let s = '<line x1="' + n2(it.x1) + '" y1="' + n2(it.y1) + '" x2="' + n2(it.x2) + '" y2="' + n2(it.y2) + '"' +
          ' stroke="' + esc(it.color || '#000000') + '" stroke-width="' + n2(numOr(it.w, 0.7)) + '"';
        if (Array.isArray(it.dash) && it.dash.length) s += ' stroke-dasharray="' + it.dash.map(n2).join(' ') + '"';
        return s + opacityAttr(it) + '/>';
      }
      case 'text': {
        let s = '<text x="' + n2(it.x) + '" y="' + n2(it.y) + '" font-size="' + n2(it.size) + '" fill="' + esc(it.color || '#000000') + '"';
        if (it.ff) s += ' font-family="' + esc(it.ff) + '"';
        const weight = it.fw != null && it.fw !== '' ? it.fw : (it.bold ? 700 : null);
        if (weight != null) s += ' font-weight="' + esc(weight) + '"';
        if (it.fi) s += ' font-style="italic"';
        if (it.align === 'right') s += ' text-anchor="end"';
        else if (it.align === 'center') s += ' text-anchor="middle"';
        if (numOr(it.ls, 0)) s += ' letter-spacing="' + n2(it.ls) + '"';
        return s + opacityAttr(it) + ' xml:space="preserve">' + textPieces(visiblePart(it, numOr(pageW, PAGE_W))) + '</text>';
      }
      case 'image':
        return '<image href="' + esc(it.href || '') + '" x="' + n2(it.x) + '" y="' + n2(it.y) + '" width="' + n2(it.w) +
          '" height="' + n2(it.h) + '" preserveAspectRatio="' + (it.fit === 'contain' ? 'xMidYMid meet' : 'none') + '"' + opacityAttr(it) + '/>';
      case 'path':
        return '<path transform="translate(' + n2(it.x) + ' ' + n2(it.y) + ') scale(' + numOr(it.k, 1) + ')" d="' + esc(it.d || '') +
          '" fill="' + esc(it.fill || '#000000') + '"' + opacityAttr(it) + '/>';
      default:
        return '';
    }
  }

  // SVG text of one page; the label names it for assistive technology.
  function toSvg(page, label) {
    const w = numOr(page && page.w, PAGE_W), h = numOr(page && page.h, PAGE_H);
    let s = '<svg class="paper" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ' + n2(w) + ' ' + n2(h) + '" role="img"' +
      ' aria-label="' + esc(label == null ? 'Invoice' : label) + '" font-family="' + SVG_FAMILY + '">';
    s += '<rect width="' + n2(w) + '" height="' + n2(h) + '" fill="#fff"/>';
    for (const it of pageItems(page)) s += svgItem(it, w);
    return s + '</svg>';
  }

  // ---- text cleaning for the PDF ----------------------------------------------------------------

  // The 27 characters Windows-1252 puts at 0x80-0x9F; standard Helvetica draws them.
  const CP1252_EXTRA = new Set(Array.from('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ'));
  const FOLD = { 'đ': 'd', 'Đ': 'D', 'ł': 'l', 'Ł': 'L', 'ı': 'i' };

  /* A text made drawable in standard Helvetica: {text, lost}. Latin-1 and the Windows-1252
   * extras stay, a few letters and accented ones fold to plain ASCII, the rest become "?". */
  function cleanForStandard(text) {
    let out = '', lost = false;
    for (const ch of String(text == null ? '' : text)) {
      const c = ch.codePointAt(0);
      if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || CP1252_EXTRA.has(ch)) { out += ch; continue; }
      if (ch === '\t') { out += ' '; continue; }
      if (hasOwn.call(FOLD, ch)) { out += FOLD[ch]; continue; }
      const bare = ch.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
      if (bare.length === 1 && bare.charCodeAt(0) >= 0x20 && bare.charCodeAt(0) <= 0x7e) { out += bare; continue; }
      out += '?';
      lost = true;
    }
    return { text: out, lost };
  }

  /* A text made drawable in an embedded font with the given character set: {text, lost}. A tab
   * becomes a space, characters the font lacks become "?", other control characters vanish. */
  function cleanForSet(text, set) {
    let out = '', lost = false;
    for (const ch of String(text == null ? '' : text)) {
      const c = ch.codePointAt(0);
      if (ch === '\t') { out += ' '; continue; }
      if (set.has(c)) { out += ch; continue; }
      if (c >= 0x20) { out += '?'; lost = true; }
    }
    return { text: out, lost };
  }

  // ---- subsetting that keeps every glyph -----------------------------------------------------------

  /* The font library as the PDF library should see it. Its TrueType subsetter writes the short
   * `loca` form (offsets halved) without padding glyph records to even length, so after the first
   * odd-length record every glyph is read one byte off and drawn blank or garbled (Arimo and Inter
   * have hundreds of odd-length records). Padding each record to even length keeps the offsets
   * exact in either form. Every subset is still checked against its font before it is used. */
  const fixedKits = new WeakMap();
  function evenGlyphFontkit(fontkit) {
    if (!fontkit || typeof fontkit.create !== 'function') return fontkit;
    if (fixedKits.has(fontkit)) return fixedKits.get(fontkit);
    const kit = Object.create(fontkit);
    const parsed = new WeakMap(); // font file bytes -> font, so each file is read once per page life
    kit.create = function (data) {
      if (data && typeof data === 'object' && arguments.length === 1 && parsed.has(data)) return parsed.get(data);
      const font = fontkit.create.apply(fontkit, arguments);
      if (data && typeof data === 'object' && arguments.length === 1) parsed.set(data, font);
      if (font && typeof font.layout === 'function') memoLayout(font);
      if (font && typeof font.getGlyph === 'function') keepCodePoints(font);
      if (font && typeof font.createSubset === 'function') {
        const make = font.createSubset;
        font.createSubset = function () {
          const subset = make.apply(this, arguments);
          padGlyphRecords(subset);
          return subset;
        };
      }
      return font;
    };
    fixedKits.set(fontkit, kit);
    return kit;
  }

  /* A parsed font is kept for the page's life, and the font library keeps each glyph it made
   * with the characters it was first asked for. A glyph first made without any (a part of an
   * accented letter, written into an earlier subset) would then reach a later document's text
   * map without its character, and copying or searching that document would lose it; it takes
   * the characters of the first request that names some, as in a newly parsed font. */
  function keepCodePoints(font) {
    const getGlyph = font.getGlyph;
    font.getGlyph = function (id, characters) {
      const glyph = getGlyph.apply(this, arguments);
      if (glyph && Array.isArray(characters) && characters.length && Array.isArray(glyph.codePoints) && !glyph.codePoints.length) {
        glyph.codePoints = characters.slice();
      }
      return glyph;
    };
  }

  /* The PDF library shapes every text twice (to measure it and to draw it), and invoices repeat
   * words; shaping is most of the writer's time, so runs are kept per font (at most 4096). */
  function memoLayout(font) {
    const layout = font.layout;
    const runs = new Map();
    const featureKeys = new WeakMap();
    font.layout = function (text, features) {
      let fk = '';
      if (features && typeof features === 'object') {
        fk = featureKeys.get(features);
        if (fk === undefined) { fk = JSON.stringify(features); featureKeys.set(features, fk); }
      } else if (features) fk = JSON.stringify(features);
      const key = fk + '\u0000' + text;
      let run = runs.get(key);
      if (!run) {
        run = layout.apply(this, arguments);
        if (runs.size >= 4096) runs.clear();
        runs.set(key, run);
      }
      return run;
    };
  }

  function padGlyphRecords(subset) {
    const add = subset && subset._addGlyph;
    if (typeof add !== 'function' || subset.cff) return;
    subset._addGlyph = function () {
      const index = add.apply(this, arguments);
      const list = this.glyf;
      const rec = Array.isArray(list) ? list[list.length - 1] : null;
      if (rec && rec.length % 2 === 1) {
        const Ctor = rec.constructor;
        const padded = typeof Ctor.alloc === 'function' ? Ctor.alloc(rec.length + 1) : new Ctor(rec.length + 1);
        padded.set(rec, 0);
        padded[rec.length] = 0;
        list[list.length - 1] = padded;
        this.offset += 1;
      }
      return index;
    };
  }

  /* The font library writes a subset through a stream stand-in that hands its bytes over in
   * later timer turns (which the web view stretches to 4 ms each). This writes it at once, in
   * memory, with the library's own encoder; the answer is kept on the embedder (for its glyph
   * count), so the subset check and the embedding share one set of bytes. */
  const encoders = new WeakMap(); // subset prototype -> the library's EncodeStream class
  function encoderOf(subset) {
    const proto = Object.getPrototypeOf(subset);
    if (!encoders.has(proto)) {
      let Ctor = null;
      try {
        // The stand-in made for an empty subset: only its class is wanted.
        const probe = subset.encodeStream.call({ encode() {} });
        Ctor = probe && probe.constructor;
      } catch (e) {
        Ctor = null;
      }
      encoders.set(proto, Ctor);
    }
    return encoders.get(proto);
  }

  // A subset's bytes depend only on the font and its glyphs in the order they were added: the
  // last few of each font are kept for the next documents (invoices are written again and again).
  const writtenSubsets = new WeakMap(); // font -> Map(glyph list -> bytes)

  function writeSubset(emb) {
    const subset = emb.subset;
    const memo = emb.__written;
    if (memo && memo.count === subset.glyphs.length) return memo.bytes;
    const font = emb.font && typeof emb.font === 'object' ? emb.font : null;
    const list = subset.glyphs.join(',');
    let known = font ? writtenSubsets.get(font) : null;
    if (known && known.has(list)) {
      const bytes = known.get(list);
      emb.__written = { count: subset.glyphs.length, bytes };
      return bytes;
    }
    const Ctor = encoderOf(subset);
    if (!Ctor) return null;
    const parts = [];
    const s = new Ctor();
    s.push = (chunk) => { if (chunk) parts.push(chunk); return true; };
    subset.encode(s);
    s.flush();
    let n = 0;
    for (const p of parts) n += p.length;
    const bytes = new Uint8Array(n);
    let at = 0;
    for (const p of parts) { bytes.set(p, at); at += p.length; }
    emb.__written = { count: subset.glyphs.length, bytes };
    if (font) {
      if (!known) { known = new Map(); writtenSubsets.set(font, known); }
      if (known.size >= 8) known.delete(known.keys().next().value);
      known.set(list, bytes);
    }
    return bytes;
  }

  // Serves the embedder's subset from the in-memory writer (its own way as a fallback).
  function useMemoryWriter(pdfFont) {
    const emb = pdfFont && pdfFont.embedder;
    if (!emb || !emb.subset || emb.__memoryWriter) return;
    const own = emb.serializeFont;
    emb.serializeFont = async function () {
      const bytes = writeSubset(this);
      return bytes || own.call(this);
    };
    emb.__memoryWriter = true;
  }

  // The raw record of glyph `gid` in a font's glyf table.
  function glyphRecord(font, gid) {
    const offsets = font.loca && font.loca.offsets;
    if (!offsets || gid + 1 >= offsets.length) return null;
    const from = offsets[gid], to = offsets[gid + 1];
    const stream = font._getTableStream('glyf');
    if (!stream || to < from) return null;
    stream.pos += from;
    return stream.readBuffer(to - from);
  }

  const verdicts = new WeakMap(); // font -> Map(glyph list -> whether its subset is faithful)

  /* Whether an embedded subset draws every glyph it was given exactly as the full font does:
   * the subset is written, read back, and each simple glyph's record compared byte for byte
   * (a record may carry one byte of padding); composite glyphs, whose component numbers the
   * subset renumbers, are compared by outline. The verdict is kept per font and glyph list. */
  async function subsetIsFaithful(fontkit, pdfFont) {
    const emb = pdfFont && pdfFont.embedder;
    if (!emb || !emb.subset || !emb.glyphIdMap) return true; // not a subset
    if (emb.isCFF && emb.isCFF()) return false; // a CFF subset cannot be read back to check
    const list = Array.from(emb.glyphIdMap.keys()).join(',');
    let known = verdicts.get(emb.font);
    if (!known) { known = new Map(); verdicts.set(emb.font, known); }
    if (known.has(list)) return known.get(list);
    const bytes = writeSubset(emb) || await emb.serializeFont();
    const sub = fontkit.create(bytes);
    let faithful = true;
    for (const [gid, sid] of emb.glyphIdMap) {
      const a = glyphRecord(emb.font, gid), b = glyphRecord(sub, sid);
      if (!a || !b) { faithful = false; break; }
      const composite = a.length >= 2 && ((a[0] << 8) | a[1]) >= 0x8000;
      if (composite) {
        if (emb.font.getGlyph(gid).path.toSVG() !== sub.getGlyph(sid).path.toSVG()) { faithful = false; break; }
        continue;
      }
      if (!(b.length === a.length || (b.length === a.length + 1 && b[a.length] === 0))) { faithful = false; break; }
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) { faithful = false; break; }
      if (!faithful) break;
    }
    if (known.size >= 256) known.clear();
    known.set(list, faithful);
    return faithful;
  }

  // ---- the PDF writer ------------------------------------------------------------------------------

  const STD_FONTS = ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'];

  /* Shaping features for embedded text. Ligatures stay off: the layout frame measured every word
   * without them. Positioning features are off too: the PDF library draws glyphs at their advance
   * widths and never reads positions, so they would only cost time. */
  const SHAPING = { liga: false, clig: false, dlig: false, calt: false, kern: false, mark: false, mkmk: false, curs: false, dist: false };

  function standardName(key) {
    const k = String(key);
    const bold = k.indexOf('700') >= 0 || k === 'bold';
    const oblique = /i$/.test(k);
    return STD_FONTS[(bold ? 1 : 0) + (oblique ? 2 : 0)];
  }

  function colorOf(PDFLib, hex) {
    const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex || ''));
    if (!m) return PDFLib.rgb(0, 0, 0);
    return PDFLib.rgb(parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255);
  }

  function bytesOf(v) {
    if (!v) return null;
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    if (Array.isArray(v)) return Uint8Array.from(v);
    return null;
  }

  function ownValue(map, key) {
    if (!map) return undefined;
    if (map instanceof Map) return map.get(key);
    return hasOwn.call(map, key) ? map[key] : undefined;
  }

  // An OpenType file with CFF outlines ("OTTO"); its subsets cannot be read back to be checked.
  function isCffFile(bytes) {
    return bytes && bytes.length > 4 && bytes[0] === 0x4f && bytes[1] === 0x54 && bytes[2] === 0x54 && bytes[3] === 0x4f;
  }

  /* A subset is named with a six-letter tag before its PostScript name ("KQBMXA+Inter-Bold"),
   * as readers expect of subsets; the tag comes from the font key, so it is stable. */
  function nameSubset(pdfFont, key) {
    const emb = pdfFont && pdfFont.embedder;
    if (!emb) return;
    let h = parseInt(textHash('subset|' + key).split('.')[0], 36);
    let tag = '';
    for (let i = 0; i < 6; i++) { tag += String.fromCharCode(65 + (h % 26)); h = Math.floor(h / 26) + 7 * (i + 1); }
    const ps = String((emb.font && emb.font.postscriptName) || 'Font').replace(/[^\x21-\x7e]|[()<>\[\]{}\/%#]/g, '');
    emb.customName = tag + '+' + (ps || 'Font');
  }

  // A number for a content stream: rounded to 0.001 pt, in its shortest form.
  function pn(v) {
    const r = Math.round(v * 1000) / 1000;
    return r === 0 ? '0' : String(r);
  }

  // "r g b" of a "#RRGGBB" colour (black when it does not read); each colour is worked out once.
  const rgbTexts = new Map();
  function rgbText(hex) {
    const known = rgbTexts.get(hex);
    if (known) return known;
    const text = rgbOf(hex);
    if (rgbTexts.size < 4096) rgbTexts.set(hex, text);
    return text;
  }

  function rgbOf(hex) {
    const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex || ''));
    if (!m) return '0 0 0';
    return [m[1], m[2], m[3]].map((c) => pn(parseInt(c, 16) / 255)).join(' ');
  }

  const KAPPA = 0.5522847498307936; // a quarter circle as one cubic curve

  /* One page's content stream, written compactly: the graphics state (colours, line width, dash,
   * opacity, font, size, character spacing) is set only when it changes; runs of text share one
   * text object and move relative to the previous line start, in thousandths of a point. */
  class PageStream {
    constructor() {
      this.parts = [];
      this.inText = false;
      this.st = { fill: '0 0 0', stroke: '0 0 0', lw: '1', dash: '[] 0 d', a: 1, font: null, size: null, tc: '0' };
      this.lx = 0;
      this.ly = 0;
    }

    op(text) { this.parts.push(text); }

    endText() {
      if (this.inText) { this.parts.push('ET'); this.inText = false; }
    }

    // Opacity a (0-1); `nameFor(a)` names its graphics state on the page.
    alpha(a, nameFor) {
      if (a === this.st.a) return;
      this.parts.push('/' + nameFor(a) + ' gs');
      this.st.a = a;
    }

    fill(hex) {
      const c = rgbText(hex);
      if (c !== this.st.fill) { this.parts.push(c + ' rg'); this.st.fill = c; }
    }

    stroke(hex) {
      const c = rgbText(hex);
      if (c !== this.st.stroke) { this.parts.push(c + ' RG'); this.st.stroke = c; }
    }

    lineWidth(wd) {
      const v = pn(wd);
      if (v !== this.st.lw) { this.parts.push(v + ' w'); this.st.lw = v; }
    }

    dash(list) {
      const d = list ? '[' + list.map(pn).join(' ') + '] 0 d' : '[] 0 d';
      if (d !== this.st.dash) { this.parts.push(d); this.st.dash = d; }
    }

    // A rectangle with corner radii [tl, tr, br, bl], y from the top of a page h high.
    rect(x, y, w, h, r, pageH) {
      const list = Array.isArray(r) ? r : [];
      const [a, b, c, d] = [0, 1, 2, 3].map((i) => Math.max(0, numOr(list[i], 0)));
      const Y = (v) => pn(pageH - v);
      // Written as a path that returns to its start before closing, not as "re" or a four-point
      // path: readers snap those to whole pixels, which would move the box's edges.
      const P = (px, py) => pn(px) + ' ' + Y(py);
      const k = KAPPA;
      let p = P(x + a, y) + ' m ' + P(x + w - b, y) + ' l';
      if (b) p += ' ' + P(x + w - b + b * k, y) + ' ' + P(x + w, y + b - b * k) + ' ' + P(x + w, y + b) + ' c';
      p += ' ' + P(x + w, y + h - c) + ' l';
      if (c) p += ' ' + P(x + w, y + h - c + c * k) + ' ' + P(x + w - c + c * k, y + h) + ' ' + P(x + w - c, y + h) + ' c';
      p += ' ' + P(x + d, y + h) + ' l';
      if (d) p += ' ' + P(x + d - d * k, y + h) + ' ' + P(x, y + h - d + d * k) + ' ' + P(x, y + h - d) + ' c';
      p += ' ' + P(x, y + a) + ' l';
      if (a) p += ' ' + P(x, y + a - a * k) + ' ' + P(x + a - a * k, y) + ' ' + P(x + a, y) + ' c';
      this.parts.push(p + ' h');
    }

    // One text at baseline (x, y) in PDF space, its glyphs already encoded ("<…>").
    text(glyphs, x, y, font, size, hex, a, nameFor, ls) {
      this.alpha(a, nameFor);
      if (!this.inText) { this.parts.push('BT'); this.inText = true; this.lx = 0; this.ly = 0; }
      const sz = pn(size);
      if (font !== this.st.font || sz !== this.st.size) { this.parts.push('/' + font + ' ' + sz + ' Tf'); this.st.font = font; this.st.size = sz; }
      this.fill(hex);
      const tc = pn(ls);
      if (tc !== this.st.tc) { this.parts.push(tc + ' Tc'); this.st.tc = tc; }
      const X = Math.round(x * 1000), Y = Math.round(y * 1000);
      this.parts.push(pn((X - this.lx) / 1000) + ' ' + pn((Y - this.ly) / 1000) + ' Td ' + glyphs + ' Tj');
      this.lx = X;
      this.ly = Y;
    }

    bytes() {
      const text = this.parts.join('\n');
      const out = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
      return out;
    }
  }

  /* One pass of the writer. `how` maps a font key to "full" (embed the whole file) or "standard"
   * (standard Helvetica) once a pass has shown that its subset or its file cannot be used;
   * the answer lists the keys that need another pass. */
  async function writePass(PDFLib, pages, options, how) {
    const o = options || {};
    const bundle = o.fonts || null;
    const kit = bundle && bundle.fontkit ? evenGlyphFontkit(bundle.fontkit) : null;
    const canEmbed = !!(kit && bytesOf(bundle.regular) && bytesOf(bundle.bold));
    const doc = await PDFLib.PDFDocument.create();
    if (canEmbed) doc.registerFontkit(kit);
    if (o.title) doc.setTitle(String(o.title));
    if (o.author) doc.setAuthor(String(o.author));
    doc.setCreator(MADE_BY);
    doc.setProducer(MADE_BY);

    const fonts = new Map(); // key -> {font, set (null for standard), mode}
    const standards = new Map();
    const standardFont = async (key) => {
      const name = standardName(key);
      if (!standards.has(name)) standards.set(name, await doc.embedFont(PDFLib.StandardFonts[name.replace(/-/g, '')] || name));
      return { font: standards.get(name), set: null, mode: 'standard', words: new Map() };
    };
    const builtinBytes = (key) => {
      if (key === 'IS-400') return bytesOf(bundle.regular);
      if (key === 'IS-700') return bytesOf(bundle.bold);
      if (key === 'IS-400i') return bytesOf(bundle.italic) || bytesOf(bundle.regular);
      if (key === 'IS-700i') return bytesOf(bundle.boldItalic) || bytesOf(bundle.bold);
      return null;
    };
    const fontFor = async (key) => {
      if (fonts.has(key)) return fonts.get(key);
      let entry = null;
      const bytes = canEmbed ? (bytesOf(ownValue(o.fontFiles, key)) || builtinBytes(key)) : null;
      const mode = how.get(key) || (isCffFile(bytes) ? 'full' : 'subset');
      if (bytes && mode !== 'standard') {
        try {
          const font = await doc.embedFont(bytes, { subset: mode === 'subset', features: SHAPING });
          if (mode === 'subset') { nameSubset(font, key); useMemoryWriter(font); }
          entry = { font, set: new Set(font.getCharacterSet()), mode, words: new Map() };
        } catch (e) {
          how.set(key, 'standard');
        }
      }
      if (!entry) entry = await standardFont(key);
      fonts.set(key, entry);
      return entry;
    };

    const images = new Map();
    const imageFor = async (key) => {
      if (images.has(key)) return images.get(key);
      let img = null;
      const src = ownValue(o.images, key);
      const bytes = src && bytesOf(src.bytes);
      if (bytes) {
        try {
          img = src.kind === 'jpg' ? await doc.embedJpg(bytes) : await doc.embedPng(bytes);
          await img.embed();
        } catch (e) {
          img = null; // a picture that cannot be embedded is left out
        }
      }
      images.set(key, img);
      return img;
    };

    // Names shared by every page: one per font, picture and opacity, each object made once.
    const names = { font: new Map(), image: new Map(), alpha: new Map() };
    const nameOf = (kind, prefix, key) => {
      if (!names[kind].has(key)) names[kind].set(key, prefix + (names[kind].size + 1));
      return names[kind].get(key);
    };
    const alphaRefs = new Map();
    const alphaRef = (a) => {
      if (!alphaRefs.has(a)) alphaRefs.set(a, doc.context.register(doc.context.obj({ Type: 'ExtGState', ca: a, CA: a })));
      return alphaRefs.get(a);
    };

    let lost = false;

    // Resources a stream uses, by kind: name -> a function answering the object's reference.
    const newUse = () => ({ Font: new Map(), XObject: new Map(), ExtGState: new Map() });
    const resourcesOf = (used) => {
      const res = {};
      for (const kind of ['Font', 'XObject', 'ExtGState']) {
        if (!used[kind].size) continue;
        const dict = new Map();
        for (const [name, ref] of used[kind]) dict.set(PDFLib.PDFName.of(name), ref());
        res[kind] = PDFLib.PDFDict.fromMapWithContext(dict, doc.context);
      }
      return doc.context.obj(res);
    };

    // Draws items into a content stream `cs` on a page h high, noting the resources in `used`.
    const drawItems = async (items, cs, used, h) => {
      const useAlpha = (a) => {
        const name = nameOf('alpha', 'G', a);
        if (!used.ExtGState.has(name)) used.ExtGState.set(name, () => alphaRef(a));
        return name;
      };
      for (const it of items) {
        if (!it || typeof it !== 'object') continue;
        const opacity = opacityOf(it);
        try {
          if (it.t === 'text') {
            const key = it.fk || baseKey(!!it.bold, false);
            const f = fonts.get(key) || await fontFor(key); // (a known font without a wait)
            // Invoices repeat their words: each is cleaned and encoded once per font.
            let enc = f.words.get(it.s);
            if (!enc) {
              const c = f.set ? cleanForSet(it.s, f.set) : cleanForStandard(it.s);
              enc = { text: c.text, lost: c.lost, glyphs: c.text ? f.font.encodeText(c.text).toString() : '' };
              f.words.set(it.s, enc);
            }
            const clean = enc;
            if (clean.lost) lost = true;
            if (!clean.text) continue;
            const size = numOr(it.size, 12);
            const ls = numOr(it.ls, 0);
            let x = numOr(it.x, 0);
            if (it.align === 'right' || it.align === 'center') {
              const width = f.font.widthOfTextAtSize(clean.text, size) + ls * (clean.text.length - 1);
              x -= it.align === 'right' ? width : width / 2;
            }
            const glyphs = enc.glyphs;
            const fname = nameOf('font', 'F', key);
            if (!used.Font.has(fname)) used.Font.set(fname, () => f.font.ref);
            cs.text(glyphs, x, h - numOr(it.y, 0), fname, size, it.color, opacity, useAlpha, ls);
          } else if (it.t === 'rect') {
            if (!it.fill && !it.stroke) continue;
            cs.endText();
            cs.alpha(opacity, useAlpha);
            if (it.fill) cs.fill(it.fill);
            if (it.stroke) { cs.stroke(it.stroke); cs.lineWidth(numOr(it.sw, 0.75)); cs.dash(null); }
            cs.rect(numOr(it.x, 0), numOr(it.y, 0), numOr(it.w, 0), numOr(it.h, 0), it.r, h);
            cs.op(it.fill && it.stroke ? 'B' : it.fill ? 'f' : 'S');
          } else if (it.t === 'line') {
            cs.endText();
            cs.alpha(opacity, useAlpha);
            cs.stroke(it.color);
            cs.lineWidth(numOr(it.w, 0.7));
            cs.dash(Array.isArray(it.dash) && it.dash.length ? it.dash.map((v) => numOr(v, 0)) : null);
            cs.op(pn(numOr(it.x1, 0)) + ' ' + pn(h - numOr(it.y1, 0)) + ' m ' + pn(numOr(it.x2, 0)) + ' ' + pn(h - numOr(it.y2, 0)) + ' l S');
          } else if (it.t === 'image') {
            const img = await imageFor(it.key);
            if (!img) continue;
            let iw = numOr(it.w, 0), ih = numOr(it.h, 0);
            let ix = numOr(it.x, 0), iy = numOr(it.y, 0);
            // "contain": the whole picture in proportion, centred in its box.
            if (it.fit === 'contain' && img.width > 0 && img.height > 0) {
              const k = Math.min(iw / img.width, ih / img.height);
              ix += (iw - img.width * k) / 2;
              iy += (ih - img.height * k) / 2;
              iw = img.width * k;
              ih = img.height * k;
            }
            const xname = nameOf('image', 'I', it.key);
            used.XObject.set(xname, () => img.ref);
            cs.endText();
            cs.op('q' + (opacity === 1 ? '' : ' /' + useAlpha(opacity) + ' gs') + ' ' + pn(iw) + ' 0 0 ' + pn(ih) + ' ' +
              pn(ix) + ' ' + pn(h - iy - ih) + ' cm /' + xname + ' Do Q');
          } else if (it.t === 'path') {
            if (!it.d) continue;
            const ops = PDFLib.drawSvgPath(String(it.d), {
              x: numOr(it.x, 0), y: h - numOr(it.y, 0), scale: numOr(it.k, 1), color: colorOf(PDFLib, it.fill),
              graphicsState: opacity === 1 ? undefined : useAlpha(opacity),
            });
            const text = ops.filter(Boolean).map((o) => o.toString()).join('\n');
            cs.endText();
            cs.op(text);
          }
        } catch (e) {
          // An item the PDF library cannot draw (say, malformed path data) is left out; a text
          // left out counts as lost characters.
          if (it.t === 'text') lost = true;
        }
      }
      cs.endText();
    };

    /* What every page draws alike, first (the header) and last (the footer, up to where the page
     * number differs), is written once as a form and only invoked on each page. */
    const list = (Array.isArray(pages) ? pages : []).map((page) => ({
      page, w: numOr(page && page.w, PAGE_W), h: numOr(page && page.h, PAGE_H), items: pageItems(page),
    }));
    const keys = new Map();
    const keyOf = (it) => {
      if (!keys.has(it)) keys.set(it, JSON.stringify(it));
      return keys.get(it);
    };
    let head = 0, tail = 0;
    if (list.length > 1 && list.every((p) => p.w === list[0].w && p.h === list[0].h)) {
      const shortest = Math.min(...list.map((p) => p.items.length));
      const sameAt = (at) => list.every((p) => keyOf(at(p)) === keyOf(at(list[0])));
      while (head < shortest && sameAt((p) => p.items[head])) head++;
      while (tail < shortest - head && sameAt((p) => p.items[p.items.length - 1 - tail])) tail++;
    }
    const form = async (items, name) => {
      if (!items.length) return null;
      const cs = new PageStream();
      const used = newUse();
      await drawItems(items, cs, used, list[0].h);
      const stream = doc.context.flateStream(cs.bytes(), {
        // The box reaches well past the page, so the form clips nothing the page would show.
        Type: 'XObject', Subtype: 'Form', BBox: [-list[0].w, -list[0].h, 2 * list[0].w, 2 * list[0].h], Resources: resourcesOf(used),
      });
      const ref = doc.context.register(stream);
      return { name, ref };
    };
    // A form costs an object and its resources: it pays once it spares enough repeats.
    const pays = (n) => n * (list.length - 1) >= 60;
    const first = await form(pays(head) ? list[0].items.slice(0, head) : [], 'H1');
    const last = await form(pays(tail) ? list[0].items.slice(list[0].items.length - tail) : [], 'H2');

    for (const { w, h, items } of list) {
      const pdfPage = doc.addPage([w, h]);
      const cs = new PageStream();
      const used = newUse();
      const own = items.slice(first ? head : 0, items.length - (last ? tail : 0));
      if (first) { cs.op('/' + first.name + ' Do'); used.XObject.set(first.name, () => first.ref); }
      // The page's own part runs in its own graphics state, so the closing form starts afresh.
      if (last && own.length) cs.op('q');
      await drawItems(own, cs, used, h);
      if (last && own.length) cs.op('Q');
      if (last) { cs.op('/' + last.name + ' Do'); used.XObject.set(last.name, () => last.ref); }
      pdfPage.node.set(PDFLib.PDFName.of('Resources'), resourcesOf(used));
      pdfPage.node.set(PDFLib.PDFName.of('Contents'), doc.context.register(doc.context.flateStream(cs.bytes())));
    }

    // Fonts are checked and written now, so a bad one can be replaced before the file is made.
    const retry = [];
    for (const [key, f] of fonts) {
      if (f.mode === 'standard') continue;
      try {
        if (f.mode === 'subset' && !(await subsetIsFaithful(bundle.fontkit, f.font))) {
          how.set(key, 'full');
          retry.push(key);
          continue;
        }
        await f.font.embed();
      } catch (e) {
        how.set(key, f.mode === 'subset' ? 'full' : 'standard');
        retry.push(key);
      }
    }
    if (retry.length) return { retry };
    return { out: { bytes: await doc.save({ objectsPerTick: Infinity }), lost } };
  }

  /* Writes pages of primitives as a PDF: {bytes, lost}. Fonts are embedded as subsets once per
   * key; a subset that would not draw every glyph is replaced by the whole file, and a file that
   * cannot be embedded by standard Helvetica, so a page is never refused. */
  async function pdfFromPages(PDFLib, pages, options) {
    const how = new Map();
    for (let pass = 0; pass < 4; pass++) {
      const r = await writePass(PDFLib, pages, options, how);
      if (r.out) return r.out;
    }
    // Each retry moves at least one key one step towards standard Helvetica, which always works.
    for (const key of how.keys()) how.set(key, 'standard');
    const r = await writePass(PDFLib, pages, Object.assign({}, options, { fonts: null }), how);
    return r.out;
  }

  // ---- render cache, delayed preview, page strip ---------------------------------------------------

  // 32-bit FNV-1a over the UTF-16 code units, base 36, then "." and the length.
  function textHash(text) {
    const s = String(text);
    let h = 2166136261;
    for (let i = 0; i < s.length; i++) {
      h ^= s.charCodeAt(i);
      h = Math.imul(h, 16777619) >>> 0;
    }
    return (h >>> 0).toString(36) + '.' + s.length;
  }

  // The cache key of a render and the text it stands for: {key, text}.
  function renderKey(tpl, record, issuer) {
    const text = JSON.stringify([record === undefined ? null : record, issuer === undefined ? null : issuer]);
    const id = tpl && tpl.id != null ? tpl.id : '';
    const stamp = tpl && tpl.stamp != null ? tpl.stamp : '';
    return { key: id + '|' + stamp + '|' + textHash(text), text };
  }

  /* At most `limit` render results, first in first out. A hit needs the stored record text to
   * match too: two records may share a 32-bit hash and a length. */
  function makeRenderCache(limit) {
    const max = limit > 0 ? limit : 60;
    const entries = new Map();
    return {
      get(key, text) {
        const e = entries.get(key);
        return e && e.text === text ? e.result : undefined;
      },
      put(key, text, result) {
        entries.delete(key);
        entries.set(key, { text, result });
        while (entries.size > max) entries.delete(entries.keys().next().value);
      },
      get size() { return entries.size; },
      keys() { return Array.from(entries.keys()); },
    };
  }

  /* `renderInvoice` (record, issuer, template or nothing) for the application module. `deps`:
   * fontsReady() → promise of the font bundle, tplOf(issuer) → template, render(tpl, record,
   * issuer, {fonts, media, background, wanted}), mediaReady(issuer) → promise, media (MediaRef →
   * URL), cache. `how` (optional): {background: a thumbnail, drawn after everything else waiting;
   * wanted() → false once nobody will show it}. A render skipped as unwanted is not cached. */
  function makeRenderInvoice(deps) {
    const cache = deps.cache || makeRenderCache(60);
    return async function renderInvoice(record, issuer, tpl, how) {
      const h = how || {};
      const fonts = await deps.fontsReady();
      const template = tpl || deps.tplOf(issuer);
      if (!template) return { pages: [], fonts: {}, images: {}, errors: ['No templates are available.'], warnings: [] };
      const { key, text } = renderKey(template, record, issuer);
      const hit = cache.get(key, text);
      if (hit) return hit;
      if (deps.mediaReady) await deps.mediaReady(issuer);
      const opts = { fonts: fonts || null, media: deps.media };
      if (h.background) opts.background = true;
      if (typeof h.wanted === 'function') opts.wanted = h.wanted;
      const result = await deps.render(template, record, issuer, opts);
      if (!(result && result.skipped)) cache.put(key, text, result);
      return result;
    };
  }

  // HTML of the page strip: every page's SVG (or the first only), or the errors.
  function pagesHtml(result, label, first) {
    const r = result || {};
    if (Array.isArray(r.errors) && r.errors.length) {
      return '<div class="note">' + r.errors.map(esc).join('<br>') + '</div>';
    }
    const name = label == null ? 'Invoice' : String(label);
    const pages = Array.isArray(r.pages) ? (first ? r.pages.slice(0, 1) : r.pages) : [];
    return pages.map((p, i) => toSvg(p, name + ', page ' + (i + 1))).join('<div style="height:16px"></div>');
  }

  /* `showRender` (element or id, record, issuer, label, options) for the application module.
   * Each call is the newest request for its element; an older one that wakes or finishes late
   * does nothing. `deps`: renderInvoice, find(element or id) → element or null, setTimeout.
   * `options.background` marks a thumbnail: it is drawn after the renders the person waits for. */
  function makeShowRender(deps) {
    const latest = new Map(); // element or id -> request number
    let counter = 0;
    const wait = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
    return function showRender(target, record, issuer, label, options) {
      const o = options || {};
      const id = ++counter;
      latest.set(target, id);
      const stale = () => latest.get(target) !== id;
      const delay = o.delay == null ? 120 : o.delay;
      wait(async () => {
        if (stale()) return;
        let result;
        try {
          // Nobody wants it once a newer request for the element came or the element went.
          result = await deps.renderInvoice(record, issuer, o.tpl, { background: !!o.background, wanted: () => !stale() && !!deps.find(target) });
        } catch (e) {
          result = { pages: [], fonts: {}, images: {}, errors: [String(e && e.message ? e.message : e)], warnings: [] };
        }
        if (stale()) return;
        latest.delete(target);
        const el = deps.find(target);
        if (!el) return;
        const failed = Array.isArray(result.errors) && result.errors.length > 0;
        if (!(failed && o.keepOnError && el.querySelector && el.querySelector('svg.paper'))) {
          el.innerHTML = !failed && typeof o.html === 'function' ? o.html(result) : pagesHtml(result, label, o.first);
        }
        if (typeof o.done === 'function') o.done(result);
      }, delay);
    };
  }

  return {
    W: PAGE_W, H: PAGE_H, FONT: SVG_FAMILY,
    baseKey, toSvg, textPieces, roundRectPath, svgNumber: n2, esc,
    cleanForStandard, cleanForSet, evenGlyphFontkit, subsetIsFaithful, pdfFromPages,
    textHash, renderKey, makeRenderCache, makeRenderInvoice, pagesHtml, makeShowRender,
  };
});

// ===========================================================================
// Rights: the roles, the eight rights and what each action button needs, the
// checks that decide what the signed-in person is offered and the sentence
// shown when they try anyway, and the texts that describe a person's access.
// The native side checks every rule again; these only decide what the page
// offers. A person is the `Profile` the native side answers (null in a plain
// folder, where everything is allowed). Kept as its own block that adds its
// names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function () {
  'use strict';

  const hasOwn = Object.prototype.hasOwnProperty;
  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function field(o, k) { return isObj(o) && hasOwn.call(o, k) ? o[k] : undefined; }
  // A lookup table from pairs that no key of the data ("__proto__", "constructor") can reach past.
  function table(pairs) {
    const t = Object.create(null);
    for (const [k, v] of pairs) t[k] = v;
    return Object.freeze(t);
  }

  const RIGHTS = Object.freeze(['deleteInvoices', 'editIssued', 'manageClients', 'manageIssuers', 'manageTemplates',
    'manageMedia', 'exportData', 'sendInvoices']);

  const RIGHT_LABEL = table([
    ['deleteInvoices', 'Delete invoices and documents'],
    ['editIssued', 'Change issued and paid invoices and final documents'],
    ['manageClients', 'Change and delete clients and people'],
    ['manageIssuers', 'Change issuer details and design'],
    ['manageTemplates', 'Add and change templates and languages'],
    ['manageMedia', 'Add and change shared images'],
    ['exportData', 'Export data'],
    ['sendInvoices', 'Send invoices'],
  ]);

  // The order in which forms and texts list rights.
  const RIGHT_ORDER = Object.freeze(['sendInvoices', 'deleteInvoices', 'editIssued', 'manageClients', 'manageIssuers',
    'manageTemplates', 'manageMedia', 'exportData']);

  const ROLES = table([
    ['admin', Object.freeze({ label: 'Admin', about: 'Everything, including people, their rights and the activity log.' })],
    ['editor', Object.freeze({ label: 'Editor', about: 'Makes and changes invoices for the issuers they are given.' })],
    ['viewer', Object.freeze({ label: 'Viewer', about: 'Sees the invoices of their issuers and downloads PDFs. Changes nothing.' })],
  ]);

  // The only right a viewer, who holds no signing key, can use.
  const VIEWER_RIGHTS = Object.freeze(['exportData']);

  const EDITOR_RIGHTS = ['manageClients', 'sendInvoices', 'manageMedia'];

  // A role's rights before anyone changes them: all eight names, each true or false.
  function defaultRights(role) {
    const out = {};
    for (const r of RIGHTS) out[r] = role === 'admin' || (role === 'editor' && EDITOR_RIGHTS.includes(r));
    return out;
  }

  // What each action button needs, by its action name; an action not listed needs nothing.
  const NEEDS = table(Object.entries({
    write: ['new', 'save', 'dup', 'inv-dup', 'paid', 'item-add', 'item-del', 'repeat-into', 'issuer-refresh',
      'client-refresh', 'client-new', 'client-invoice', 'client-repeat', 'issuer-invoice', 'media-add', 'media-del',
      'media-save', 'media-open-editor', 'media-batch-bg', 'doc-new', 'doc-save', 'doc-dup', 'doc-reset-body', 'doc-field-new', 'doc-fmt',
      'doc-item-add', 'doc-item-del', 'doc-refresh', 'doc-mark-add', 'doc-mark-draw', 'doc-mark-image', 'doc-mark-del',
      'pers-new', 'pers-doc'],
    deleteInvoices: ['inv-del', 'del', 'doc-del'],
    sendInvoices: ['send', 'send-draft'],
    manageClients: ['client-edit', 'client-edit-draft', 'client-del', 'pers-edit', 'pers-del'],
    manageIssuers: ['issuer-save', 'tpl-pick', 'tpl-accent', 'logo-clear', 'iid-add', 'iid-del', 'pv-use', 'cz-save',
      'inv-design', 'logo-pick', 'cz-image', 'cz-image-clear', 'logos-move', 'doc-numfmt', 'doc-customise'],
    manageTemplates: ['tpl-new', 'tpl-import', 'tpl-edit', 'tpl-fork', 'pv-fork', 'tpl-del', 'tpl-build', 'tpl-build-edit',
      'tpl-rename', 'tpl-title', 'tpl-save', 'tpl-file-add', 'tpl-file-del', 'doc-build', 'doctype-new', 'lt-save',
      'lt-copy', 'lang-add', 'lang-fill', 'lang-import', 'lang-new', 'lang-edit', 'lang-del', 'lang-save'],
    manageMedia: ['media-samples'],
    exportData: ['data-export'],
    admin: ['issuer-new', 'issuer-del', 'extras-install', 'data-import', 'protect', 'new-recovery', 'person-new',
      'person-edit', 'person-reset', 'person-del'],
  }).flatMap(([need, acts]) => acts.map((a) => [a, need])));

  // Whether a person (null: a plain folder) meets a need ("" needs nothing).
  function can(me, need) {
    if (!need || !me || field(me, 'admin') === true) return true;
    if (need === 'admin') return false;
    const write = field(me, 'canWrite') === true;
    if (need === 'write') return write;
    if (field(field(me, 'rights'), need) !== true) return false;
    return VIEWER_RIGHTS.includes(need) || write;
  }

  // Why a person may not meet a need, as the sentence shown when they try anyway.
  function whyNot(me, need) {
    if (need === 'admin') return 'Only an admin can do that.';
    if (field(me, 'canWrite') !== true && !VIEWER_RIGHTS.includes(need)) return 'You can view this data, not change it.';
    const label = typeof need === 'string' && RIGHT_LABEL[need] ? RIGHT_LABEL[need] : String(need);
    return "You don't have the right to do that (" + label.toLowerCase() + '). An admin can give it to you.';
  }

  // The need of an action by the table; the studio's mode switch needs what the chosen mode needs.
  function needFor(act, v) {
    if (act === 'st-mode') return v === 'customise' ? 'manageIssuers' : v === 'code' ? 'manageTemplates' : '';
    return (typeof act === 'string' && NEEDS[act]) || '';
  }

  // Changing an invoice needs write access while it is new or a draft, the right to change issued ones after.
  function invoiceNeed(inv) { return !isObj(inv) || field(inv, 'status') === 'draft' ? 'write' : 'editIssued'; }
  // Changing a document needs write access until it is final.
  function documentNeed(doc) { return !isObj(doc) || field(doc, 'status') !== 'final' ? 'write' : 'editIssued'; }

  // Which issuers a person's access covers, in words; `list` is the workspace's issuers.
  function accessText(role, issuers, list) {
    if (role === 'admin' || issuers === 'all') return 'All issuers';
    const ids = Array.isArray(issuers) ? issuers : [];
    if (!ids.length) return 'No issuers yet';
    const all = Array.isArray(list) ? list : [];
    return ids.map((id) => {
      const iss = all.find((i) => isObj(i) && field(i, 'id') === id);
      return iss ? String(field(iss, 'name') ?? '') : 'an issuer that was deleted';
    }).join(', ');
  }

  // What a person can do, in words: the role's base, then the rights they hold in form order.
  function canText(role, rights) {
    if (role === 'admin') return 'Everything';
    const viewer = role === 'viewer';
    const held = RIGHT_ORDER.filter((r) => field(rights, r) === true && (!viewer || VIEWER_RIGHTS.includes(r)));
    return [viewer ? 'View invoices and download PDFs' : 'Make invoices and change drafts']
      .concat(held.map((r) => RIGHT_LABEL[r].toLowerCase())).join(', ');
  }

  return {
    RIGHTS, RIGHT_LABEL, RIGHT_ORDER, ROLES, VIEWER_RIGHTS, defaultRights, NEEDS,
    can, whyNot, needFor, invoiceNeed, documentNeed, accessText, canText,
  };
});

// ===========================================================================
// Template library and mail: the library's lookups, a template's use, its
// stamps and export name, the name written into a manifest and the demo
// issuer; for saved PDFs their file names, and the message and "mailto:"
// link that Send opens. Pure functions over the lists they are given; kept
// as its own block that adds its names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function (E) {
  'use strict';

  const hasOwn = Object.prototype.hasOwnProperty;
  const CLASSIC = 'builtin:classic';

  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function field(o, k) { return isObj(o) && hasOwn.call(o, k) ? o[k] : undefined; }
  function text(v) { return v === undefined || v === null ? '' : String(v); }
  function listOf(v) { return Array.isArray(v) ? v : []; }

  // ---- the library's lookups ------------------------------------------------------------------

  // True when the template is a document type (its manifest has kind "document").
  function isDocTpl(t) { return !!(t && isObj(t.meta) && t.meta.kind === 'document'); }

  // The library without its document types.
  function invoiceTpls(list) { return listOf(list).filter(function (t) { return isObj(t) && !isDocTpl(t); }); }

  function findTpl(list, id) {
    const want = text(id);
    return listOf(list).find(function (t) { return isObj(t) && text(t.id) === want; }) || null;
  }

  // The template with that id, else the shipped classic design, else the first invoice
  // template, else null: a design whose template is gone still draws.
  function tplOf(list, id) {
    return findTpl(list, id) || findTpl(list, CLASSIC) || invoiceTpls(list)[0] || null;
  }

  // The name of the template `tplOf` gives: "Untitled template" without a name, "No template"
  // when the library is empty.
  function tplName(list, id) {
    const t = tplOf(list, id);
    if (!t) return 'No template';
    const name = isObj(t.meta) ? text(t.meta.name) : '';
    return name || 'Untitled template';
  }

  // What holds a template: {issuers: those whose design names it, invoices: how many saved
  // invoices were drawn with it (their frozen issuer's design names it)}.
  function templateUse(id, issuers, invoices) {
    const want = text(id);
    const users = listOf(issuers).filter(function (i) { return isObj(i) && E.template(i).id === want; });
    let n = 0;
    listOf(invoices).forEach(function (inv) {
      const snap = field(inv, 'issuer');
      if (isObj(snap) && E.template(snap).id === want) n++;
    });
    return { issuers: users, invoices: n };
  }

  // Whether anything holds the template back from deletion.
  function inUse(use) { return !!use && (use.issuers.length > 0 || use.invoices > 0); }

  // The text of the dialog that refuses to delete a template in use.
  function inUseText(use) {
    let s = '';
    if (use.issuers.length) {
      s += 'Issuers using it: ' + use.issuers.map(function (i) { return text(field(i, 'name')); }).join(', ') + '. ';
    }
    if (use.invoices === 1) s += '1 saved invoice was drawn with it. ';
    else if (use.invoices > 1) s += use.invoices + ' saved invoices were drawn with it. ';
    return s + 'It is kept so those invoices keep their look. Pick another template for the issuers first.';
  }

  // ---- stamps, names and manifests ------------------------------------------------------------

  // The stamp of a user template as read from disk: "u" + id + "." + the zip's size.
  function loadedStamp(id, size) { return 'u' + text(id) + '.' + text(size); }

  // A fresh stamp for a saved template: "u", the time in base 36, five random base-36 digits.
  // `now` and `random` default to the clock and Math.random.
  function saveStamp(now, random) {
    const t = now === undefined ? Date.now() : now;
    const rnd = random || Math.random;
    let tail = '';
    for (let i = 0; i < 5; i++) tail += Math.min(35, Math.floor(rnd() * 36)).toString(36);
    return 'u' + t.toString(36) + tail;
  }

  // A new user template id: "tpl-" and a page id.
  function newTemplateId() { return 'tpl-' + E.uid(); }

  // The file name a template is exported under: its name (or "Template"), a space and its
  // version, trimmed, then ".zip".
  function exportName(meta) {
    const name = text(field(meta, 'name')) || 'Template';
    return (name + ' ' + text(field(meta, 'version'))).trim() + '.zip';
  }

  // The answer of the name dialog: {name, description} trimmed, the name cut to 120 UTF-16
  // units; null when the name is empty.
  function nameAnswer(name, description) {
    const n = text(name).trim().slice(0, 120).trim();
    if (!n) return null;
    return { name: n, description: text(description).trim() };
  }

  // The manifest object to write for a new name and description: the stored "template.json"
  // with every other key as written, or the normalised manifest when that text is not a JSON
  // object.
  function withName(storedText, meta, name, description) {
    let obj = null;
    try {
      const v = JSON.parse(text(storedText));
      if (isObj(v)) obj = v;
    } catch (e) { /* not JSON: start from the normalised manifest */ }
    if (!obj) obj = JSON.parse(JSON.stringify(isObj(meta) ? meta : {}));
    obj.name = text(name);
    obj.description = text(description);
    return obj;
  }

  // The issuer templates are shown with: the scoped issuer, else the first by name, else a
  // made-up company on documentation addresses.
  function demoIssuer(issuers, scope) {
    const list = listOf(issuers).filter(isObj);
    if (text(scope) !== 'all') {
      const own = list.find(function (i) { return text(i.id) === text(scope); });
      if (own) return own;
    }
    if (list.length) {
      return list.slice().sort(function (a, b) { return text(a.name).localeCompare(text(b.name)); })[0];
    }
    return E.normIssuer({
      id: 'demo', name: 'Your Company Ltd', street: '1 Example Street', postalCode: '1000', city: 'City',
      country: 'Country', taxId: 'XX123456789', phone: '+1 555 0100', email: 'hello@example.com',
      website: 'www.example.com',
      bank: { name: 'Example Bank', iban: 'XX00 0000 0000 0000 0000', swift: 'EXAMPLEX' },
      template: { mark: true },
    });
  }

  // ---- PDF file names -------------------------------------------------------------------------

  // A PDF's file name from its parts: the non-empty ones joined by " - ", each run of
  // \ / : * ? < > | " made one space, trimmed, `fallback` when nothing is left, then ".pdf".
  function pdfName(parts, fallback) {
    const joined = listOf(parts).map(text).filter(function (s) { return s.trim() !== ''; }).join(' - ');
    const clean = joined.replace(/[\\/:*?<>|"]+/g, ' ').trim();
    return (clean || text(fallback)) + '.pdf';
  }

  // An invoice's PDF file name: issuer, client and number, else "Invoice.pdf".
  function invoicePdfName(inv, iss) {
    return pdfName([field(iss, 'name'), field(field(inv, 'client'), 'name'), field(inv, 'number')], 'Invoice');
  }

  // An invoice's PDF title: "Invoice" and its number.
  function invoicePdfTitle(inv) { return ('Invoice ' + text(field(inv, 'number'))).trim(); }

  // ---- the message Send opens -----------------------------------------------------------------

  const DEFAULT_SUBJECT = 'Invoice {number} from {issuer}';
  const MAIL_KEYS = /\{(number|total|due|date|client|issuer)\}/g;

  // The text with its placeholders filled; values go in as written (no replacement patterns).
  function fillMail(template, values) {
    return text(template).replace(MAIL_KEYS, function (m, k) { return text(values[k]); });
  }

  // The values a message's placeholders take for an invoice and its effective issuer.
  function mailValues(inv, iss) {
    const cur = text(field(inv, 'currency')) || 'EUR';
    return {
      number: text(field(inv, 'number')),
      total: E.money(E.calc(inv).total, cur),
      due: E.fmtDate(field(inv, 'due')),
      date: E.fmtDate(field(inv, 'date')),
      client: text(field(field(inv, 'client'), 'name')),
      issuer: text(field(iss, 'name')),
    };
  }

  // {subject, body} of the message for an invoice: the issuer's texts, or the defaults when
  // they are empty, filled.
  function emailFor(inv, iss) {
    const v = mailValues(inv, iss);
    const subject = text(field(iss, 'emailSubject'));
    const body = text(field(iss, 'emailBody'));
    return {
      subject: fillMail(subject.trim() ? subject : DEFAULT_SUBJECT, v),
      body: fillMail(body.trim() ? body : E.blankIssuer().emailBody, v),
    };
  }

  // Lone surrogates cannot be written as UTF-8: they become U+FFFD.
  function wellFormed(s) {
    if (typeof s.toWellFormed === 'function') return s.toWellFormed();
    return s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  }

  // Percent-encoding for a mail link: only letters, digits and - _ . ! ~ * ' ( ) stay, and
  // "@" and "," are left readable.
  function mailEncode(s) {
    return encodeURIComponent(wellFormed(text(s))).replace(/%40/g, '@').replace(/%2C/g, ',');
  }

  // The "mailto:" link for a recipient (trimmed; may be empty), subject and body, the body's
  // line breaks written as CR LF.
  function mailtoUrl(to, subject, body) {
    const b = text(body).replace(/\r?\n/g, '\r\n');
    return 'mailto:' + mailEncode(text(to).trim()) + '?subject=' + mailEncode(subject) + '&body=' + mailEncode(b);
  }

  // The current e-mail address of an invoice's client record; empty when it has none or the
  // client was deleted (a frozen address is never used).
  function mailRecipient(inv, clients) {
    const id = text(field(inv, 'clientId'));
    if (!id) return '';
    const c = listOf(clients).find(function (x) { return isObj(x) && text(x.id) === id; });
    return c ? text(c.email).trim() : '';
  }

  // The message after the mail program opened.
  function sentText(recipient, clientName) {
    if (text(recipient)) return 'Email opened. Drag the PDF from the folder into it.';
    return 'Email opened. Add ' + (text(clientName) || 'the client') + '\'s address and drag the PDF into it.';
  }

  return {
    isDocTpl: isDocTpl, invoiceTpls: invoiceTpls, tplOf: tplOf, tplName: tplName,
    templateUse: templateUse, inUse: inUse, inUseText: inUseText,
    loadedStamp: loadedStamp, saveStamp: saveStamp, newTemplateId: newTemplateId,
    exportName: exportName, nameAnswer: nameAnswer, withName: withName, demoIssuer: demoIssuer,
    pdfName: pdfName, invoicePdfName: invoicePdfName, invoicePdfTitle: invoicePdfTitle,
    fillMail: fillMail, emailFor: emailFor, mailEncode: mailEncode, mailtoUrl: mailtoUrl,
    mailRecipient: mailRecipient, sentText: sentText,
  };
});

// ===========================================================================
// Invoices, issuers and clients: the rules of the lists and editors that need
// no page. The application module keeps the state and the screens; it hands
// these functions what they need to know (`ctx`) and draws what they answer.
// Draft functions change the draft they are given, as the editors do; all
// others leave their input alone. Kept as its own block that adds its names
// to InvoiceEngine.
// ===========================================================================
addEngineBlock(function (E) {
  'use strict';

  var own = E._data.own, get = E._data.get, isObj = E._data.isObj;

  function text(v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'string') return v;
    try { return String(v); } catch (e) { return ''; }
  }
  function blank(v) {
    return text(v).trim() === '';
  }
  function setKey(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }
  // A deep copy of JSON data (drafts and records hold nothing else).
  function clone(v) {
    return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
  }
  function plural(n, one, many) {
    return n + (n === 1 ? one : many);
  }
  function byId(list, id) {
    var key = text(id);
    if (key === '' || !Array.isArray(list)) return null;
    for (var i = 0; i < list.length; i++) {
      if (isObj(list[i]) && text(list[i].id) === key) return list[i];
    }
    return null;
  }

  // The six accents new issuers take in turn.
  var ACCENTS = ['#2F8DE4', '#0F766E', '#6D28D9', '#C2410C', '#BE123C', '#334155'];

  // The accent of the next new issuer when `count` issuers exist.
  function accentFor(count) {
    var n = Math.max(0, Math.trunc(E.num(count)));
    return ACCENTS[n % ACCENTS.length];
  }

  // ---------------------------------------------------------------------------
  // Dates typed into the editors.

  // Whether a text is a real calendar date "YYYY-MM-DD" (no 31st of April,
  // no 29th of February outside leap years), with a year from 1 to 9999.
  function isDate(s) {
    if (typeof s !== 'string') return false;
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
    if (!m) return false;
    var y = +m[1], mo = +m[2], d = +m[3];
    if (y < 1 || mo < 1 || mo > 12 || d < 1) return false;
    var leap = (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
    var days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][mo - 1];
    return d <= days;
  }

  // The due date `days` after a date: empty when the date is not a real
  // date or the result would leave the four-digit years (so a huge number of
  // days never makes a date of NaN or of a sixth-digit year).
  function dueAfter(date, days) {
    if (!isDate(date)) return '';
    var out = E.addDays(date, Math.trunc(E.num(days)));
    return isDate(out) ? out : '';
  }

  // ---------------------------------------------------------------------------
  // Issuers.

  var ISSUER_TRIM = ['name', 'street', 'city', 'postalCode', 'region', 'country', 'taxId', 'regNo', 'duns',
    'phone', 'email', 'website', 'wordmark', 'tagline', 'thanks', 'numberFormat', 'emailSubject'];

  // The longest payment term kept: a hundred years. Longer terms would make
  // due dates past what a date field can show.
  var MAX_TERMS = 36500;

  // Identifiers as saved from a party form: both texts trimmed, rows without a value dropped.
  function tidyIds(v) {
    return (Array.isArray(v) ? v : []).filter(isObj).map(function (r) {
      return { label: text(r.label).trim(), value: text(r.value).trim() };
    }).filter(function (r) {
      return r.value !== '';
    });
  }

  // The issuer record an editor draft saves as: normalised, texts trimmed,
  // numbers read, an empty number format given the default. Texts in other
  // languages are left as typed. A new draft (id null) receives its id here.
  function tidyIssuer(draft) {
    var rec = E.normIssuer(clone(isObj(draft) ? draft : {}));
    rec.emailBody = text(rec.emailBody).replace(/\s+$/, '');
    ISSUER_TRIM.forEach(function (k) {
      setKey(rec, k, text(get(rec, k)).trim());
    });
    rec.ids = tidyIds(rec.ids);
    var bank = isObj(rec.bank) ? rec.bank : {};
    Object.keys(bank).forEach(function (k) {
      if (typeof bank[k] === 'string') bank[k] = bank[k].trim();
    });
    rec.taxRate = E.num(rec.taxRate);
    rec.termsDays = Math.min(MAX_TERMS, Math.max(0, Math.round(E.num(rec.termsDays))));
    if (rec.numberFormat === '') rec.numberFormat = '{n}-{yyyy}';
    return rec;
  }

  // The first reason a tidied issuer cannot be saved, or empty text.
  function issuerProblem(rec) {
    if (blank(get(rec, 'name'))) return 'Add the issuer name.';
    if (text(get(rec, 'numberFormat')).indexOf('{n}') < 0) return 'The number format needs {n} for the running number.';
    return '';
  }

  // How many invoices, documents and persons still need an issuer.
  function issuerUse(id, ws) {
    var key = text(id);
    var count = function (list) {
      return (Array.isArray(list) ? list : []).filter(function (r) {
        return isObj(r) && text(r.issuerId) === key;
      }).length;
    };
    return { invoices: count(ws && ws.invoices), documents: count(ws && ws.documents), persons: count(ws && ws.persons) };
  }

  // Why an issuer cannot be deleted, or empty text when nothing needs it.
  function issuerRefusal(name, use) {
    var parts = [];
    var n = use || {};
    if (n.invoices > 0) parts.push(plural(n.invoices, ' invoice', ' invoices'));
    if (n.documents > 0) parts.push(plural(n.documents, ' document', ' documents'));
    if (n.persons > 0) parts.push(plural(n.persons, ' person', ' persons') + ' in People');
    if (!parts.length) return '';
    return text(name) + ' has ' + parts.join(', ') + ', so it is kept to keep those records complete.';
  }

  // The next number an issuer draft's typed format gives today (the default when empty).
  function issuerNextNumber(invoices, draft, dateIso) {
    var fmt = text(get(draft, 'numberFormat')).trim() || '{n}-{yyyy}';
    return E.nextNumber(invoices, { id: text(get(draft, 'id')), numberFormat: fmt }, dateIso);
  }

  // ---------------------------------------------------------------------------
  // Clients.

  // The client record a client form saves as, or null without a name: every
  // top-level text trimmed, identifiers tidied, texts in other languages kept.
  function tidyClient(draft) {
    var rec = E.normClient(clone(isObj(draft) ? draft : {}));
    Object.keys(rec).forEach(function (k) {
      if (typeof rec[k] === 'string') rec[k] = rec[k].trim();
    });
    rec.ids = tidyIds(rec.ids);
    return rec.name === '' ? null : rec;
  }

  // A client's invoices among `list` (not drafts): how many, their sums and the newest.
  function clientStats(clientId, list) {
    var key = text(clientId);
    var mine = (Array.isArray(list) ? list : []).filter(function (inv) {
      return isObj(inv) && key !== '' && text(inv.clientId) === key && inv.status !== 'draft';
    });
    return { count: mine.length, sums: E.sums(mine), last: newest(mine) };
  }

  // The newest of some invoices by date, then by creation time; null when none.
  function newest(list) {
    var best = null;
    (Array.isArray(list) ? list : []).forEach(function (inv) {
      if (!isObj(inv)) return;
      if (!best) { best = inv; return; }
      var d = text(inv.date), bd = text(best.date);
      if (d > bd || (d === bd && text(inv.createdAt) > text(best.createdAt))) best = inv;
    });
    return best;
  }

  // ---------------------------------------------------------------------------
  // The invoice list.

  // Compares two numbers as texts, runs of digits by their value: "INV-9"
  // before "INV-10". Equal values with other leading zeros fall back to the text.
  function compareNumbers(a, b) {
    var re = /(\d+)|(\D+)/g;
    var x = text(a).match(re) || [];
    var y = text(b).match(re) || [];
    for (var i = 0; i < x.length && i < y.length; i++) {
      var p = x[i], q = y[i];
      var pd = /^\d/.test(p), qd = /^\d/.test(q);
      if (pd && qd) {
        var ps = p.replace(/^0+/, ''), qs = q.replace(/^0+/, '');
        if (ps.length !== qs.length) return ps.length < qs.length ? -1 : 1;
        if (ps !== qs) return ps < qs ? -1 : 1;
      } else if (p !== q) {
        if (pd !== qd) return pd ? -1 : 1;
        return p < q ? -1 : 1;
      }
    }
    if (x.length !== y.length) return x.length < y.length ? -1 : 1;
    var s = text(a), t = text(b);
    return s === t ? 0 : s < t ? -1 : 1;
  }

  // Invoices newest first: by date, then by number, highest first.
  function sortInvoices(list) {
    return (Array.isArray(list) ? list : []).filter(isObj).slice().sort(function (a, b) {
      var da = text(a.date), db = text(b.date);
      if (da !== db) return da < db ? 1 : -1;
      return compareNumbers(b.number, a.number);
    });
  }

  // The four tiles of the Invoices page for a year: each {sums, count}.
  // Drafts count in none; "paid in" goes by the day of payment (the date
  // when none was kept), so a December invoice paid in January counts there.
  function invoiceTiles(list, year, now) {
    var y = text(year);
    var live = (Array.isArray(list) ? list : []).filter(function (inv) {
      return isObj(inv) && inv.status !== 'draft';
    });
    var tile = function (rows) { return { sums: E.sums(rows), count: rows.length }; };
    var inYear = function (d) { return text(d).slice(0, 4) === y; };
    return {
      invoiced: tile(live.filter(function (inv) { return inYear(inv.date); })),
      outstanding: tile(live.filter(function (inv) { return inv.status !== 'paid'; })),
      overdue: tile(live.filter(function (inv) { return inv.status !== 'paid' && E.statusOf(inv, now) === 'overdue'; })),
      paid: tile(live.filter(function (inv) { return inv.status === 'paid' && inYear(inv.paidOn || inv.date); }))
    };
  }

  // The rows the list shows: sorted, of the status filter, holding the
  // search text (number, client and, when `issuerName` is given, issuer).
  // `sorted`: the list is sortInvoices' answer already (the page keeps it
  // between keystrokes).
  function invoiceRows(list, opts) {
    var o = opts || {};
    var filter = text(o.filter) || 'all';
    var q = text(o.q).trim().toLowerCase();
    return (o.sorted ? (Array.isArray(list) ? list : []).filter(isObj) : sortInvoices(list)).filter(function (inv) {
      if (filter !== 'all' && E.statusOf(inv, o.now) !== filter) return false;
      if (!q) return true;
      var hay = text(inv.number) + ' ' + text(get(inv.client, 'name'));
      if (typeof o.issuerName === 'function') hay += ' ' + text(o.issuerName(inv));
      return hay.toLowerCase().indexOf(q) >= 0;
    });
  }

  // ---------------------------------------------------------------------------
  // Invoice drafts. `ctx` describes the workspace around a draft:
  //   issuers, clients: the lists; scoped: the invoices in scope;
  //   defaultIssuer: the issuer new invoices start with, or null;
  //   freeNumber(issuer, date, self): the next number no saved invoice or
  //     other open draft holds; today: the local date; installed: the
  //     language codes with an installed pack.

  function blankItem() {
    return { desc: '', qty: 1, rate: '' };
  }

  function lineCopies(items) {
    var out = (Array.isArray(items) ? items : []).filter(isObj).map(function (it) {
      return { desc: text(it.desc), qty: it.qty === undefined || it.qty === null ? '' : it.qty, rate: it.rate === undefined || it.rate === null ? '' : it.rate };
    });
    return out.length ? out : [blankItem()];
  }

  function installed(ctx, code) {
    var list = ctx && Array.isArray(ctx.installed) ? ctx.installed : [];
    return code !== '' && list.indexOf(code) >= 0;
  }

  // The language a new invoice or document starts in: the client's, else
  // the issuer's, each only when its pack is installed; else English.
  function startLang(ctx, cl, iss) {
    var c = text(get(cl, 'language'));
    if (installed(ctx, c)) return c;
    var i = text(get(iss, 'language'));
    if (installed(ctx, i)) return i;
    return 'en';
  }

  function issuerTax(iss) {
    var t = get(iss, 'taxRate');
    return typeof t === 'number' && isFinite(t) ? t : E.num(t);
  }

  // A new draft. opts: {issuerId, clientId, from (an invoice to copy)}.
  function newDraft(ctx, opts) {
    var o = opts || {};
    var from = isObj(o.from) ? o.from : null;
    var iss = byId(ctx.issuers, o.issuerId) || (from && byId(ctx.issuers, from.issuerId)) || ctx.defaultIssuer || E.blankIssuer();
    var date = ctx.today;
    var cl = byId(ctx.clients, o.clientId) || (from && byId(ctx.clients, from.clientId)) || null;
    if (!cl && !text(o.clientId) && !from) {
      var last = null;
      (Array.isArray(ctx.scoped) ? ctx.scoped : []).forEach(function (inv) {
        if (isObj(inv) && (!last || text(inv.createdAt) > text(last.createdAt))) last = inv;
      });
      cl = last ? byId(ctx.clients, last.clientId) : null;
    }
    var fromLang = from ? text(from.language) : '';
    var d = {
      id: null,
      issuerId: text(iss.id),
      issuerSnap: null,
      number: '',
      numberTouched: false,
      clientId: cl ? text(cl.id) : from ? text(from.clientId) : '',
      client: cl ? E.clientSnapshot(cl) : from && isObj(from.client) ? E.clientSnapshot(from.client) : null,
      date: date,
      due: dueAfter(date, iss.termsDays),
      dueTouched: false,
      currency: text(iss.currency) || 'EUR',
      currencyTouched: false,
      taxRate: issuerTax(iss),
      taxTouched: false,
      items: [blankItem()],
      notes: '',
      status: 'issued',
      paidOn: '',
      createdAt: '',
      language: fromLang || startLang(ctx, cl, iss),
      languageTouched: !!fromLang,
      issuerTouched: false
    };
    d.number = text(ctx.freeNumber(iss, date, d));
    if (from) copyLines(d, from);
    return d;
  }

  var DRAFT_ONLY = ['issuerSnap', 'numberTouched', 'dueTouched', 'currencyTouched', 'taxTouched', 'languageTouched', 'issuerTouched'];

  // A draft of a saved invoice: everything it holds, with every choice
  // marked as the user's (a saved number, dates, currency, tax and language
  // no longer follow the issuer).
  function draftFrom(ctx, inv) {
    var src = isObj(inv) ? clone(inv) : {};
    var d = src;
    DRAFT_ONLY.forEach(function (k) { delete d[k]; });
    var first = Array.isArray(ctx.issuers) && isObj(ctx.issuers[0]) ? text(ctx.issuers[0].id) : '';
    d.id = text(src.id) || null;
    d.issuerId = text(src.issuerId) || first;
    d.issuerSnap = isObj(src.issuer) ? src.issuer : null;
    delete d.issuer;
    d.number = text(src.number);
    d.clientId = text(src.clientId);
    d.client = isObj(src.client) ? E.clientSnapshot(src.client) : null;
    d.date = text(src.date);
    d.due = text(src.due);
    d.currency = text(src.currency) || 'EUR';
    d.taxRate = src.taxRate === undefined || src.taxRate === null ? 0 : src.taxRate;
    d.items = lineCopies(src.items);
    d.notes = text(src.notes);
    d.status = text(src.status) || 'issued';
    d.paidOn = text(src.paidOn);
    d.createdAt = text(src.createdAt);
    d.language = text(src.language) || 'en';
    d.numberTouched = true;
    d.dueTouched = true;
    d.currencyTouched = true;
    d.taxTouched = true;
    d.languageTouched = true;
    d.issuerTouched = true;
    return d;
  }

  // Takes the lines, currency, tax and notes of an earlier invoice.
  function copyLines(d, from) {
    var f = isObj(from) ? from : {};
    d.items = lineCopies(f.items);
    if (!blank(f.currency)) d.currency = text(f.currency);
    if (f.taxRate !== undefined && f.taxRate !== null) d.taxRate = f.taxRate;
    d.notes = text(f.notes);
    d.currencyTouched = true;
    d.taxTouched = true;
    return d;
  }

  // Switches a draft to another issuer; false when no issuer has that id.
  // A new issuer drops the frozen details; what the user has not chosen
  // follows the new issuer.
  function setIssuer(ctx, d, id) {
    var iss = byId(ctx.issuers, id);
    if (!iss) return false;
    if (text(d.issuerId) !== text(iss.id)) d.issuerSnap = null;
    d.issuerId = text(iss.id);
    if (!d.id && !d.numberTouched) d.number = text(ctx.freeNumber(iss, d.date, d));
    if (!d.dueTouched && !blank(d.date)) d.due = dueAfter(d.date, iss.termsDays);
    if (!d.currencyTouched) d.currency = text(iss.currency) || 'EUR';
    if (!d.taxTouched) d.taxRate = issuerTax(iss);
    return true;
  }

  // A new date: the due date and a new draft's number follow unless typed.
  function setDraftDate(ctx, d, date) {
    d.date = text(date);
    if (blank(d.date)) return;
    var iss = byId(ctx.issuers, d.issuerId);
    if (!d.dueTouched) d.due = dueAfter(d.date, iss ? iss.termsDays : 14);
    if (!d.id && !d.numberTouched && iss) d.number = text(ctx.freeNumber(iss, d.date, d));
  }

  // The language choices of a draft ({code, name}, English first), or null
  // when there is only one. `langs` is the installed list with English first.
  function invLangs(d, langs) {
    var list = (Array.isArray(langs) ? langs : [{ code: 'en', name: 'English' }]).map(function (l) {
      return { code: text(l.code), name: text(l.name) };
    });
    var mine = text(get(d, 'language')) || 'en';
    if (!list.some(function (l) { return l.code === mine; })) list.push({ code: mine, name: mine + ' (not added)' });
    return list.length > 1 ? list : null;
  }

  // The invoice a draft draws as.
  function draftInv(d) {
    var out = { issuerId: text(d.issuerId) };
    if (isObj(d.issuerSnap)) out.issuer = d.issuerSnap;
    out.number = text(d.number);
    out.client = isObj(d.client) ? d.client : { name: '' };
    out.date = text(d.date);
    out.due = text(d.due);
    out.currency = text(d.currency);
    out.taxRate = d.taxRate;
    out.items = Array.isArray(d.items) ? d.items : [];
    out.notes = text(d.notes);
    out.language = text(d.language) || 'en';
    return out;
  }

  // The first reason a draft cannot be saved, or empty text; the number is
  // trimmed first. Dates must be real calendar dates, not only filled in.
  function draftProblem(ctx, d) {
    d.number = text(d.number).trim();
    var iss = byId(ctx.issuers, d.issuerId);
    if (!iss) return 'Choose who the invoice is from.';
    if (!isObj(d.client) || blank(d.client.name)) return 'Choose a client, or add one with + New client.';
    if (d.number === '') return 'Add an invoice number.';
    var self = text(d.id);
    var taken = (Array.isArray(ctx.invoices) ? ctx.invoices : []).some(function (inv) {
      return isObj(inv) && text(inv.id) !== self && text(inv.issuerId) === text(iss.id) && text(inv.number).trim() === d.number;
    });
    if (taken) return 'Invoice number ' + d.number + ' is already used by ' + text(iss.name) + '. Pick another.';
    if (!isDate(d.date) || !isDate(d.due)) return 'Set the invoice date and the due date.';
    if (!(Array.isArray(d.items) ? d.items : []).some(function (it) { return isObj(it) && !blank(it.desc); })) {
      return 'Add at least one item with a description.';
    }
    return '';
  }

  // The keys the editor writes, in its order; a stored invoice's other keys
  // ride along unchanged.
  var INVOICE_KEYS = ['issuerId', 'issuer', 'sentOn', 'number', 'clientId', 'client', 'date', 'due', 'currency', 'items',
    'taxRate', 'notes', 'status', 'paidOn', 'createdAt', 'updatedAt', 'language', 'subtotal', 'tax', 'total', 'id'];

  // The invoice record a checked draft saves as (without its id, which the
  // save gives). `stored` is the saved invoice the draft came from, or null;
  // `now` the ISO time of the save.
  function draftRecord(ctx, d, stored, now) {
    var iss = byId(ctx.issuers, d.issuerId);
    var status = d.status === 'draft' || d.status === 'paid' ? d.status : 'issued';
    var lines = E.calc({ items: d.items, taxRate: d.taxRate }).items.filter(function (it) {
      return !blank(it.desc) || it.amount !== 0;
    });
    var rec = {
      issuerId: text(d.issuerId),
      issuer: isObj(d.issuerSnap) ? d.issuerSnap : E.issuerSnapshot(iss || {}),
      sentOn: text(get(stored, 'sentOn')),
      number: text(d.number).trim(),
      clientId: text(d.clientId),
      client: isObj(d.client) ? d.client : E.clientSnapshot({}),
      date: text(d.date),
      due: text(d.due),
      currency: text(d.currency) || 'EUR',
      items: lines,
      taxRate: E.num(d.taxRate),
      notes: text(d.notes),
      status: status,
      paidOn: status === 'paid' ? text(d.paidOn) || ctx.today : '',
      createdAt: text(d.createdAt) || now,
      updatedAt: now
    };
    var lang = text(d.language);
    if (lang && lang !== 'en') rec.language = lang;
    var sums = E.calc(rec);
    rec.subtotal = sums.subtotal;
    rec.tax = sums.tax;
    rec.total = sums.total;
    if (isObj(stored)) {
      Object.keys(stored).forEach(function (k) {
        if (INVOICE_KEYS.indexOf(k) < 0) setKey(rec, k, clone(stored[k]));
      });
    }
    return rec;
  }

  // ---------------------------------------------------------------------------
  // The invoices an issuer's design is shown with.

  // An issuer's invoices, newest first by `newest`: its latest, or null.
  function latestOf(invoices, issuerId) {
    var key = text(issuerId);
    if (key === '') return null;
    return newest((Array.isArray(invoices) ? invoices : []).filter(function (inv) {
      return isObj(inv) && text(inv.issuerId) === key;
    }));
  }

  // Payment terms as a whole number of days, at least 0.
  function termsOf(iss) {
    return Math.min(MAX_TERMS, Math.max(0, Math.round(E.num(get(iss, 'termsDays')))));
  }

  // An invoice to show an issuer's design with: unless `madeUp`, the issuer's latest invoice;
  // otherwise (or without one) a made-up invoice dated `today` with the next number.
  function sampleFor(invoices, iss, madeUp, today) {
    if (!madeUp) {
      var last = latestOf(invoices, get(iss, 'id'));
      if (last) return last;
    }
    return {
      issuerId: text(get(iss, 'id')),
      number: E.nextNumber(invoices, iss, today),
      date: today,
      due: dueAfter(today, termsOf(iss)),
      currency: text(get(iss, 'currency')) || 'EUR',
      taxRate: E.num(get(iss, 'taxRate')),
      status: 'issued',
      notes: '',
      client: { name: 'Client Company Ltd', street: '1 Example Street', postalCode: '1000', city: 'City', country: 'Country' },
      items: [
        { desc: 'Consulting and development', qty: 40, rate: 85 },
        { desc: 'Hosting and maintenance', qty: 1, rate: 250 }
      ]
    };
  }

  // A made-up invoice made long enough for several pages: two lines of notes and 36 lines of
  // work, every fifth with a long description.
  function longSample(inv) {
    var out = clone(inv);
    out.notes = 'Payment within 14 days.\nPlease quote the invoice number with your payment.';
    out.items = [];
    for (var i = 0; i < 36; i++) {
      out.items.push({
        desc: i % 5 === 0
          ? 'Development and maintenance, sprint ' + (i + 1) + ', including code review, testing on all supported platforms and release notes'
          : 'Development work, sprint ' + (i + 1),
        qty: 1 + (i % 7),
        rate: 85 + (i % 3) * 10
      });
    }
    return out;
  }

  // What the issuer editor previews for its draft: {issuer, invoice, own}. The issuer is the
  // draft with its number format trimmed (or the default); the invoice is the saved issuer's
  // latest invoice made into the next one (no id, no frozen issuer, the next number, dated
  // today, due after the terms, issued, unpaid, without notes), else a made-up one. `own`
  // says which.
  function nextSample(invoices, draft, today) {
    var iss = clone(isObj(draft) ? draft : {});
    iss.numberFormat = text(get(iss, 'numberFormat')).trim() || '{n}-{yyyy}';
    var last = text(get(iss, 'id')) ? latestOf(invoices, iss.id) : null;
    if (!last) return { issuer: iss, invoice: sampleFor(invoices, iss, true, today), own: false };
    var inv = clone(last);
    delete inv.id;
    delete inv.issuer;
    inv.number = E.nextNumber(invoices, iss, today);
    inv.date = today;
    inv.due = dueAfter(today, termsOf(iss));
    inv.status = 'issued';
    delete inv.paidOn;
    inv.notes = '';
    return { issuer: iss, invoice: inv, own: true };
  }

  // A copy of a stored invoice marked paid today.
  function paidCopy(inv, today, now) {
    var out = clone(inv);
    out.status = 'paid';
    out.paidOn = today;
    out.updatedAt = now;
    return out;
  }

  return {
    ACCENTS: ACCENTS, accentFor: accentFor, isDate: isDate, dueAfter: dueAfter,
    tidyIssuer: tidyIssuer, issuerProblem: issuerProblem, issuerUse: issuerUse, issuerRefusal: issuerRefusal,
    issuerNextNumber: issuerNextNumber, tidyIds: tidyIds, tidyClient: tidyClient, clientStats: clientStats,
    newestInvoice: newest, compareNumbers: compareNumbers, sortInvoices: sortInvoices, invoiceTiles: invoiceTiles,
    invoiceRows: invoiceRows, blankItem: blankItem, startLang: startLang, newDraft: newDraft, draftFrom: draftFrom,
    copyLines: copyLines, setIssuer: setIssuer, setDraftDate: setDraftDate, invLangs: invLangs, draftInv: draftInv,
    draftProblem: draftProblem, draftRecord: draftRecord, paidCopy: paidCopy,
    latestOf: latestOf, sampleFor: sampleFor, longSample: longSample, nextSample: nextSample
  };
});

// ===========================================================================
// Documents and persons: the rules of the Documents page, the document
// editor and the People page that need no page. The application module hands
// them what they need to know about the workspace (`ctx`): issuers, clients,
// persons, documents, the installed document types (`types`), `typeIn(t,
// lang)` (a type's meta in a language), `cleanBody`, the document drafts open
// in tabs (`drafts`), the installed language codes (`installed`), `today` and
// the issuer scope (`scope`). Draft functions change the draft they are
// given, as the editor does; all others leave their input alone. Kept as its
// own block that adds its names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function (E) {
  'use strict';

  var get = E._data.get, isObj = E._data.isObj;

  function text(v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'string') return v;
    try { return String(v); } catch (e) { return ''; }
  }
  function blank(v) { return text(v).trim() === ''; }
  function list(v) { return Array.isArray(v) ? v : []; }
  function setKey(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }
  function clone(v) { return v === undefined ? v : JSON.parse(JSON.stringify(v)); }
  function byId(items, id) {
    var key = text(id);
    if (key === '') return null;
    return list(items).filter(function (r) { return isObj(r) && text(r.id) === key; })[0] || null;
  }
  function nameOf(p) { return isObj(p) ? text(p.name) : ''; }
  function byName(a, b) { return nameOf(a).localeCompare(nameOf(b)); }

  // An empty type meta: what a document whose type is missing reads as.
  function emptyMeta() { return { type: '', language: 'en', title: '', numberFormat: '', fields: [], body: '' }; }

  // ---- document types --------------------------------------------------------

  function typeOwn(t) { return isObj(t) && isObj(t.meta) && isObj(t.meta.document) ? t.meta.document : null; }
  function typeLang(t) { var m = typeOwn(t); return (m && text(m.language)) || 'en'; }
  function tplName(t) { return isObj(t) && isObj(t.meta) ? text(t.meta.name) : ''; }

  function typeById(ctx, id) {
    var key = text(id);
    if (key === '') return null;
    return list(ctx.types).filter(function (t) { return isObj(t) && t.id === key; })[0] || null;
  }

  // A type's meta in a language (its own language when none is given).
  function typeIn(ctx, t, lang) {
    if (!typeOwn(t)) return emptyMeta();
    var m = ctx.typeIn(t, text(lang) || typeLang(t));
    return isObj(m) ? m : emptyMeta();
  }

  // Whether a type has its texts in a language.
  function typeHas(ctx, t, lang) {
    var code = text(lang);
    if (code === '' || code === typeLang(t)) return true;
    return typeIn(ctx, t, code).translated === true;
  }

  // The name a type goes by in a language: its type name there, else its template name.
  function typeNameIn(ctx, t, lang) { return text(typeIn(ctx, t, lang).type) || tplName(t); }

  // The installed document types, by type name (else template name).
  function docTypes(ctx) {
    return list(ctx.types).filter(typeOwn).slice().sort(function (a, b) {
      return typeNameIn(ctx, a, '').localeCompare(typeNameIn(ctx, b, ''));
    });
  }

  function docTypeOf(ctx, d) { return typeById(ctx, get(d, 'typeId')); }
  function docLangOf(ctx, d) {
    var t = docTypeOf(ctx, d);
    return text(get(d, 'language')) || (t ? typeLang(t) : '') || 'en';
  }
  function docMeta(ctx, d) {
    var t = docTypeOf(ctx, d);
    return t ? typeIn(ctx, t, docLangOf(ctx, d)) : emptyMeta();
  }
  function docTypeName(ctx, d) {
    var t = docTypeOf(ctx, d);
    if (!t) return 'Document';
    return text(docMeta(ctx, d).type) || tplName(t);
  }

  // A document's name in lists, tabs and messages: its title, then "No. " and its number.
  function docLabel(ctx, d) {
    var title = text(get(d, 'title')) || text(docMeta(ctx, d).title) || docTypeName(ctx, d);
    var num = text(get(d, 'number'));
    return [title, num ? 'No. ' + num : ''].filter(Boolean).join(' ');
  }

  // The names of the persons and clients a document names, in field order.
  function docParties(ctx, d) {
    var fields = isObj(get(d, 'fields')) ? d.fields : {};
    var ids = docMeta(ctx, d).fields.map(function (f) { return f.id; });
    Object.keys(fields).forEach(function (k) { if (ids.indexOf(k) < 0) ids.push(k); });
    var out = [];
    ids.forEach(function (k) {
      var v = get(fields, k);
      if (isObj(v) && isObj(v.snap) && !blank(v.snap.name)) out.push(text(v.snap.name));
    });
    return out;
  }

  // ---- numbers ---------------------------------------------------------------

  // The number format of a type for an issuer: the issuer's own key wins even
  // when empty (that type is then not numbered for it).
  function docFormat(ctx, iss, typeId, lang) {
    var mine = get(iss, 'docNumbers');
    if (isObj(mine) && E._data.own(mine, text(typeId))) return text(mine[text(typeId)]);
    var t = typeById(ctx, typeId);
    return t ? text(typeIn(ctx, t, lang).numberFormat) : '';
  }

  // The next free number of an issuer's documents of a type for a date,
  // counting new drafts in other tabs; the format in the draft's language.
  function docFreeNumber(ctx, iss, typeId, date, self) {
    var lang = self ? docLangOf(ctx, self) : 'en';
    var fmt = docFormat(ctx, iss, typeId, lang);
    return text(E.freeDocNumber(ctx.documents, ctx.drafts, iss, typeId, fmt, date, self || null));
  }

  // A new draft's number follows its issuer, type, language and date until typed.
  function renumberDoc(ctx, d) {
    if (text(d.id) !== '' || d.numberTouched) return;
    var iss = byId(ctx.issuers, d.issuerId);
    d.number = iss ? docFreeNumber(ctx, iss, d.typeId, d.date, d) : '';
  }

  // ---- drafts ------------------------------------------------------------------

  function isInstalled(ctx, code) { return code === 'en' || list(ctx.installed).indexOf(code) >= 0; }

  function startIssuer(ctx) {
    var scoped = ctx.scope && ctx.scope !== 'all' ? byId(ctx.issuers, ctx.scope) : null;
    if (scoped) return scoped;
    var recent = null;
    list(ctx.documents).forEach(function (d) {
      if (isObj(d) && byId(ctx.issuers, d.issuerId) && (!recent || text(d.createdAt) > text(recent.createdAt))) recent = d;
    });
    if (recent) return byId(ctx.issuers, recent.issuerId);
    return list(ctx.issuers).filter(isObj).slice().sort(byName)[0] || null;
  }

  function cityIn(iss, lang) { return iss ? text(E.inLang(iss, lang).city) : ''; }

  // A new document of a type: the type's defaults under the preset values.
  function newDocDraft(ctx, typeId, preset, lang) {
    var t = typeById(ctx, typeId);
    var iss = startIssuer(ctx);
    var code = text(lang);
    if (!isInstalled(ctx, code)) code = t ? typeLang(t) : 'en';
    var meta = t ? typeIn(ctx, t, code) : emptyMeta();
    var fields = {};
    meta.fields.forEach(function (f) { if (f.default !== undefined) setKey(fields, f.id, f.default); });
    if (isObj(preset)) Object.keys(preset).forEach(function (k) { setKey(fields, k, clone(preset[k])); });
    var d = {
      id: '',
      issuerId: iss ? text(iss.id) : '',
      typeId: text(typeId),
      language: code,
      title: text(meta.title) || text(meta.type) || tplName(t),
      number: '',
      date: ctx.today,
      place: cityIn(iss, code),
      status: 'draft',
      fields: fields,
      body: text(meta.body),
      currency: (iss && text(iss.currency)) || 'EUR',
      taxRate: iss ? E.num(iss.taxRate) : 0,
      numberTouched: false
    };
    if (meta.items) d.items = [{ desc: '', qty: 1, rate: 0 }];
    if (iss) d.number = docFreeNumber(ctx, iss, d.typeId, d.date, d);
    return d;
  }

  // A document of a type filled with made-up values, for previews.
  function sampleDoc(ctx, t, iss, lang) {
    var code = text(lang);
    if (!isInstalled(ctx, code)) code = typeOwn(t) ? typeLang(t) : 'en';
    var meta = typeIn(ctx, t, code);
    var sample = E.sampleIn(code);
    var firstClient = list(ctx.clients).filter(isObj)[0];
    var fields = {};
    meta.fields.forEach(function (f) {
      var v;
      switch (f.type) {
        case 'person': v = { kind: 'person', ref: '', snap: E.personSnapshot(sample.person) }; break;
        case 'client': v = { kind: 'client', ref: '', snap: E.clientSnapshot(firstClient || sample.client) }; break;
        case 'date': v = ctx.today; break;
        case 'amount': v = f.default !== undefined ? f.default : 1500; break;
        case 'number': v = f.default !== undefined ? f.default : 3; break;
        case 'choice': v = f.default !== undefined ? f.default : list(f.options)[0]; break;
        default: v = blank(f.default) ? text(f.label) : f.default;
      }
      setKey(fields, f.id, v);
    });
    var fmt = text(meta.numberFormat);
    var d = {
      id: 'sample',
      issuerId: text(get(iss, 'id')),
      typeId: isObj(t) ? text(t.id) : '',
      language: code,
      title: text(meta.title),
      number: fmt ? text(E.nextDocNumber([], iss, isObj(t) ? t.id : '', fmt, ctx.today)) : '',
      date: ctx.today,
      place: cityIn(isObj(iss) ? iss : null, code) || text(sample.person.city),
      status: 'final',
      fields: fields,
      body: text(meta.body),
      currency: text(get(iss, 'currency')) || 'EUR',
      taxRate: 0
    };
    if (meta.items) {
      d.items = [{ desc: text(sample.items[0]), qty: 40, rate: 85, amount: 3400 },
        { desc: text(sample.items[1] || sample.items[0]), qty: 1, rate: 250, amount: 250 }];
    }
    return d;
  }

  // A saved document as an editor draft.
  function docDraftFrom(doc) {
    var d = clone(isObj(doc) ? doc : {});
    delete d.issuer;
    d.numberTouched = true;
    return d;
  }

  // What is drawn and saved of a draft: everything but the editor's own keys.
  function docForRender(d) {
    var out = {};
    Object.keys(isObj(d) ? d : {}).forEach(function (k) { if (k !== 'numberTouched') setKey(out, k, d[k]); });
    return out;
  }

  // Moves a draft to another language; answers the message to show, or empty.
  function switchDocLang(ctx, d, lang) {
    var t = docTypeOf(ctx, d);
    var code = text(lang);
    if (!t || code === '') return '';
    var cur = docLangOf(ctx, d);
    var from = typeIn(ctx, t, cur);
    var to = typeIn(ctx, t, code);
    if (blank(d.title) || text(d.title) === text(from.title)) { if (text(to.title)) d.title = text(to.title); }
    var iss = byId(ctx.issuers, d.issuerId);
    if (iss && text(d.place) === cityIn(iss, cur)) { var c = cityIn(iss, code); if (c) d.place = c; }
    if (!isObj(d.fields)) d.fields = {};
    from.fields.forEach(function (f, i) {
      var v = get(d.fields, f.id);
      if (f.type !== 'choice' || typeof v !== 'string') return;
      var k = list(f.options).indexOf(v);
      var g = to.fields[i];
      if (k >= 0 && g && list(g.options)[k] !== undefined) setKey(d.fields, f.id, g.options[k]);
    });
    d.language = code;
    var msg = '';
    var body = get(d, 'body');
    if (body === undefined || body === null || ctx.cleanBody(text(body)) === ctx.cleanBody(text(from.body))) d.body = text(to.body);
    else msg = 'The text was changed, so it stays as it is. Reset to the type\'s text takes its ' + E.langName(code) + ' version.';
    renumberDoc(ctx, d);
    return msg;
  }

  // Puts a person or client (by id) into a field, with its details as they are now.
  function setParty(ctx, d, f, id) {
    var kind = f.type === 'client' ? 'client' : 'person';
    var rec = byId(kind === 'client' ? ctx.clients : ctx.persons, id);
    if (!isObj(d.fields)) d.fields = {};
    if (!rec) { delete d.fields[f.id]; return false; }
    setKey(d.fields, f.id, { kind: kind, ref: text(rec.id), snap: kind === 'client' ? E.clientSnapshot(rec) : E.personSnapshot(rec) });
    return true;
  }

  // Another issuer: a new draft's untyped number follows, people of the old one leave the fields.
  function setDocIssuer(ctx, d, id) {
    d.issuerId = text(id);
    var fields = isObj(d.fields) ? d.fields : {};
    docMeta(ctx, d).fields.forEach(function (f) {
      var v = get(fields, f.id);
      if (f.type !== 'person' || !isObj(v)) return;
      var p = byId(ctx.persons, v.ref);
      if (p && text(p.issuerId) !== d.issuerId) delete fields[f.id];
    });
    renumberDoc(ctx, d);
  }

  function setDocDate(ctx, d, date) {
    d.date = text(date);
    if (!blank(d.date)) renumberDoc(ctx, d);
  }

  // ---- saving ------------------------------------------------------------------

  function filled(f, v) {
    if (f.type === 'person' || f.type === 'client') return isObj(v) && text(v.ref) !== '';
    if (typeof v === 'number') return isFinite(v);
    return !blank(v);
  }

  // The first reason a draft cannot be saved, or empty text.
  function docProblem(ctx, d) {
    var iss = byId(ctx.issuers, d.issuerId);
    if (!iss) return 'Choose an issuer.';
    var num = text(d.number).trim();
    var self = text(d.id);
    if (num !== '') {
      var taken = list(ctx.documents).some(function (x) {
        return isObj(x) && text(x.id) !== self && text(x.issuerId) === text(iss.id) && text(x.typeId) === text(d.typeId) &&
          text(x.number).trim() === num;
      });
      if (taken) return 'Number ' + num + ' is already used by another ' + docTypeName(ctx, d).toLowerCase() + ' of ' + text(iss.name) + '.';
    }
    if (d.status === 'final') {
      var fields = isObj(d.fields) ? d.fields : {};
      var missing = docMeta(ctx, d).fields.filter(function (f) { return f.required && !filled(f, get(fields, f.id)); });
      if (missing.length) {
        return 'Fill in ' + missing.map(function (f) { return text(f.label); }).join(', ') + ' before making it final, or keep it as a draft.';
      }
    }
    return '';
  }

  // The record a checked draft saves as: the issuer frozen anew, times set.
  function docRecord(ctx, d, stored, now) {
    var src = docForRender(d);
    src.number = text(src.number).trim();
    src.issuer = E.issuerSnapshot(byId(ctx.issuers, d.issuerId) || {});
    src.createdAt = text(get(stored, 'createdAt')) || now;
    src.updatedAt = now;
    src.id = text(d.id);
    return E.normDocument(src);
  }

  // A copy of a document as a new draft: no id, issuer, times; a draft of today, numbered anew.
  function docCopy(ctx, doc) {
    var d = docForRender(clone(doc));
    delete d.id;
    delete d.issuer;
    delete d.createdAt;
    delete d.updatedAt;
    d.id = '';
    d.status = 'draft';
    d.date = ctx.today;
    d.numberTouched = false;
    var iss = byId(ctx.issuers, d.issuerId);
    d.number = iss ? docFreeNumber(ctx, iss, d.typeId, d.date, d) : '';
    return d;
  }

  // A document's PDF file name: its title (else its type's name), the first person or
  // client it names and its number; "Document.pdf" when nothing is left.
  function docPdfName(ctx, d) {
    return E.pdfName([text(get(d, 'title')) || docTypeName(ctx, d), docParties(ctx, d)[0] || '', text(get(d, 'number'))], 'Document');
  }

  // ---- the Documents page --------------------------------------------------------

  // A search text as its words: lower case, empty words dropped.
  function searchWords(q) { return text(q).toLowerCase().split(/\s+/).filter(Boolean); }
  function matches(words, hay) {
    var h = hay.toLowerCase();
    return words.every(function (w) { return h.indexOf(w) >= 0; });
  }

  // The documents a list shows: {rows, counts}. opts: {filter, q, issuerName(d)}.
  function docRows(ctx, docs, opts) {
    var o = opts || {};
    var all = list(docs).filter(isObj);
    var counts = { all: all.length, draft: 0, final: 0 };
    all.forEach(function (d) { if (d.status === 'final') counts.final++; else counts.draft++; });
    var words = searchWords(o.q);
    var rows = all.filter(function (d) {
      if (o.filter === 'final' && d.status !== 'final') return false;
      if (o.filter === 'draft' && d.status === 'final') return false;
      if (!words.length) return true;
      var hay = [docLabel(ctx, d), docTypeName(ctx, d), text(d.place)].concat(docParties(ctx, d),
        [o.issuerName ? text(o.issuerName(d)) : '']).join(' ');
      return matches(words, hay);
    }).sort(function (a, b) {
      return text(b.date).localeCompare(text(a.date)) || text(b.createdAt).localeCompare(text(a.createdAt));
    });
    return { rows: rows, counts: counts };
  }

  // The types the chooser lists for a language and search: those with text in it, then the others.
  function typeChoices(ctx, lang, q) {
    var words = searchWords(q);
    var have = [], lack = [];
    docTypes(ctx).forEach(function (t) {
      var m = typeIn(ctx, t, lang), o = typeOwn(t);
      var hay = [text(m.type), text(o.type), tplName(t), text(m.description), text(t.meta.description)].join(' ');
      if (words.length && !matches(words, hay)) return;
      var row = { t: t, name: text(m.type) || tplName(t), description: text(m.description) || text(t.meta.description) };
      (typeHas(ctx, t, lang) ? have : lack).push(row);
    });
    return { have: have, lack: lack };
  }

  // ---- the body editor's placeholders ----------------------------------------------

  var PART_WORD = { name: 'name', position: 'position', idNo: 'personalNo', address: 'address' };
  var FIXED_CHIPS = [['document.place', 'Place'], ['document.dateText', 'Date'], ['document.number', 'Number'],
    ['document.title', 'Title'], ['issuer.name', 'Our name'], ['issuer.address', 'Our address']];

  function lowerFirst(w) { return /^[A-Z]{2}/.test(w) ? w : w.charAt(0).toLowerCase() + w.slice(1); }

  // The label a placeholder's chip shows. `words`: the printed words of the document's language.
  function chipLabel(meta, path, words) {
    var p = text(path);
    for (var i = 0; i < FIXED_CHIPS.length; i++) if (FIXED_CHIPS[i][0] === p) return FIXED_CHIPS[i][1];
    var m = /^fields\.([A-Za-z][\w-]*)(?:\.([A-Za-z]\w*))?$/.exec(p);
    var f = m ? list(meta && meta.fields).filter(function (x) { return x.id === m[1]; })[0] : null;
    if (!f) return p;
    if (!m[2]) return text(f.label);
    var key = get(PART_WORD, m[2]);
    var w = key && isObj(words) && typeof get(words, key) === 'string' && words[key] ? lowerFirst(words[key]) : m[2];
    return text(f.label) + ' \u00b7 ' + w;
  }

  // What "+ Field" offers, in order: {path, label}.
  function fieldChoices(meta, words) {
    var fs = list(meta && meta.fields);
    var paths = [];
    fs.forEach(function (f) { if (f.type === 'person') ['name', 'position', 'idNo', 'address'].forEach(function (k) { paths.push('fields.' + f.id + '.' + k); }); });
    fs.forEach(function (f) { if (f.type === 'client') ['name', 'address'].forEach(function (k) { paths.push('fields.' + f.id + '.' + k); }); });
    fs.forEach(function (f) { if (f.type !== 'person' && f.type !== 'client') paths.push('fields.' + f.id); });
    paths.push('document.place', 'document.dateText', 'document.number', 'issuer.name', 'issuer.address');
    return paths.map(function (p) { return { path: p, label: chipLabel(meta, p, words) }; });
  }

  function htmlText(v) {
    return text(v).replace(/[&<>"']/g, function (c) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]; });
  }

  var CHIP_PATH = /^[A-Za-z][A-Za-z0-9_.]*$/;

  // One placeholder's chip in the body editor.
  function chipHtml(path, label) {
    return '<span class="ph-chip" contenteditable="false" data-ph="' + htmlText(path) + '">' + htmlText(label) + '</span>';
  }

  // A tidied body (`cleanBody`'s output, whose tags carry no braces) for the
  // editor: each placeholder becomes its chip. `labelOf(path)` names it.
  function bodyChips(cleaned, labelOf) {
    return text(cleaned).replace(/\{\{\s*([A-Za-z][A-Za-z0-9_.]*)\s*\}\}/g, function (all, p) {
      return chipHtml(p, labelOf(p));
    });
  }

  // The editor's markup with each chip back as its placeholder (then tidied by `cleanBody`). The
  // editor keeps a space typed right after a chip as a no-break space so that it shows; stored,
  // it is a plain space again.
  function chipsBack(html) {
    return text(html).replace(/<span\b[^>]*?\sdata-ph="([^"]*)"[^>]*>[\s\S]*?<\/span>(&nbsp;|\u00a0)?/g, function (all, p, space) {
      var path = p.replace(/&amp;/g, '&');
      return (CHIP_PATH.test(path) ? '{{' + path + '}}' : '') + (space ? ' ' : '');
    });
  }

  // ---- people ----------------------------------------------------------------------

  // How many documents name a person in a person field.
  function personDocCount(id, docs) {
    var key = text(id);
    return list(docs).filter(function (d) {
      var f = isObj(d) && isObj(d.fields) ? d.fields : {};
      return Object.keys(f).some(function (k) { return isObj(f[k]) && f[k].kind === 'person' && text(f[k].ref) === key; });
    }).length;
  }

  // The People page's persons for a search, by name.
  function personRows(persons, q) {
    var words = searchWords(q);
    return list(persons).filter(isObj).filter(function (p) {
      if (!words.length) return true;
      return matches(words, [p.name, p.position, p.idNo, p.email].map(text).concat(E.addressLines(p)).join(' '));
    }).sort(byName);
  }

  // The question's text when a person is deleted.
  function deletePersonText(name, count) {
    if (!count) return 'Their details are removed from People.';
    return count + (count === 1 ? ' document' : ' documents') + ' name ' + (text(name) || 'them') +
      '; they keep the details they were made with.';
  }

  // The person record a form draft saves as, or null without a name: top-level texts trimmed,
  // identifiers trimmed and those without a value dropped.
  function tidyPerson(draft) {
    var rec = E.normPerson(clone(isObj(draft) ? draft : {}));
    Object.keys(rec).forEach(function (k) { if (typeof rec[k] === 'string') rec[k] = rec[k].trim(); });
    rec.ids = E.tidyIds(rec.ids);
    return rec.name === '' ? null : rec;
  }

  return {
    docTypes: docTypes, docTypeById: typeById, typeIn: typeIn, typeHas: typeHas, typeLang: typeLang,
    docTypeOf: docTypeOf, docLangOf: docLangOf, docMeta: docMeta, docTypeName: docTypeName, docLabel: docLabel,
    docParties: docParties, docFormat: docFormat, docFreeNumber: docFreeNumber, renumberDoc: renumberDoc,
    newDocDraft: newDocDraft, sampleDoc: sampleDoc, docDraftFrom: docDraftFrom, docForRender: docForRender,
    switchDocLang: switchDocLang, setParty: setParty, setDocIssuer: setDocIssuer, setDocDate: setDocDate,
    docProblem: docProblem, docRecord: docRecord, docCopy: docCopy, docPdfName: docPdfName, searchWords: searchWords, docRows: docRows,
    typeChoices: typeChoices, chipLabel: chipLabel, fieldChoices: fieldChoices, bodyChips: bodyChips,
    chipsBack: chipsBack, personDocCount: personDocCount, personRows: personRows,
    deletePersonText: deletePersonText, tidyPerson: tidyPerson
  };
});

// ===========================================================================
// Activity log vocabulary: the kinds the Activity page filters by, the
// sentence each entry is shown as, and the temporary passwords the Users
// page hands out. Entries come from a file anyone holding the audit public
// key could have added to, so nothing here trusts their shape: every field
// may be missing or of another type, and nothing throws. Kept as its own
// block that adds its names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function (E) {
  'use strict';

  var hasOwn = Object.prototype.hasOwnProperty;

  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function field(o, k) { return isObj(o) && hasOwn.call(o, k) ? o[k] : undefined; }
  // A text from the log: texts as they are, numbers and booleans written out, anything else empty.
  function text(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' || typeof v === 'boolean') return String(v);
    return '';
  }
  // A count from the log: a finite number (or a text of one), else 0.
  function count(v) {
    var n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    return isFinite(n) ? n : 0;
  }
  function plural(n, w) { return n + ' ' + w + (n === 1 ? '' : 's'); }

  // The filter kinds of the Activity page, in the order they are offered.
  var LOG_KINDS = Object.freeze([
    ['all', 'All activity'], ['signin', 'Signing in and out'], ['invoices', 'Invoices'], ['documents', 'Documents'],
    ['clients', 'Clients'], ['persons', 'People'], ['issuers', 'Issuers'], ['templates', 'Templates and languages'],
    ['media', 'Media library'], ['people', 'Users and settings'], ['transfer', 'Exports and imports'],
    ['refused', 'Refused changes'], ['files', 'File saves']
  ].map(function (k) { return Object.freeze({ id: k[0], label: k[1] }); }));

  var KIND_OF_PREFIX = new Map([
    ['signin', 'signin'], ['signout', 'signin'], ['password', 'signin'], ['invoice', 'invoices'],
    ['client', 'clients'], ['document', 'documents'], ['persons', 'persons'], ['issuer', 'issuers'],
    ['template', 'templates'], ['language', 'templates'], ['media', 'media'], ['export', 'transfer'],
    ['import', 'transfer']
  ]);

  function actionOf(entry) { return typeof field(entry, 'action') === 'string' ? entry.action : ''; }
  function keptOf(entry) {
    var kept = field(field(entry, 'detail'), 'kept');
    return Array.isArray(kept) ? kept : [];
  }

  // The kind of an entry: one of the ids of LOG_KINDS other than "all".
  function logKind(entry) {
    var action = actionOf(entry);
    if (action === 'data.save') return keptOf(entry).length ? 'refused' : 'files';
    var prefix = action.split('.')[0];
    return KIND_OF_PREFIX.get(prefix) || 'people';
  }

  // Whether an entry is shown under a kind: "all" leaves out the file saves, "files" is exactly them.
  function logIn(entry, kind) {
    if (kind === 'all') return logKind(entry) !== 'files';
    if (kind === 'files') return actionOf(entry) === 'data.save';
    return logKind(entry) === kind;
  }

  // A role's label in lower case; an unknown role as its own text.
  function roleText(role) {
    var r = text(role);
    var roles = E.ROLES;
    var def = roles && hasOwn.call(roles, r) ? roles[r] : null;
    var label = def && typeof def.label === 'string' ? def.label : r;
    return label.toLowerCase();
  }

  var SIGNOUT = new Map([
    ['button', 'Locked the app'], ['idle', 'The app locked after time without use'], ['close', 'Closed the app'],
    ['recovery', 'Locked the app after using the recovery key'], ['import', 'Signed out by importing a workspace']
  ]);

  // The sentences whose target simply follows a fixed beginning.
  var LEADS = new Map([
    ['export.workspace', 'Exported the whole workspace to '], ['export.readable', 'Exported a readable copy to '],
    ['person.remove', 'Removed '], ['keys.replace.skipped', 'Set aside a file that could not be re-encrypted: '],
    ['language.add', 'Added the language '], ['language.edit', 'Changed the translation of '],
    ['language.delete', 'Removed the language '],
    ['invoice.add', 'Created invoice '], ['invoice.edit', 'Changed invoice '], ['invoice.delete', 'Deleted invoice '],
    ['invoice.sent', 'Sent invoice '], ['invoice.pdf', 'Downloaded the PDF of invoice '],
    ['document.add', 'Created the document '], ['document.edit', 'Changed the document '],
    ['document.delete', 'Deleted the document '], ['document.pdf', 'Downloaded the PDF of the document '],
    ['client.add', 'Added the client '], ['client.edit', 'Changed the client '], ['client.delete', 'Deleted the client '],
    ['issuer.add', 'Added the issuer '], ['issuer.edit', 'Changed the issuer '], ['issuer.delete', 'Deleted the issuer '],
    ['issuer.design', 'Customised the invoice design of '], ['extras.install', 'Installed the extras ']
  ]);

  var FIXED = new Map([
    ['signin', 'Signed in'], ['signin.recovery', 'Signed in with the recovery key'],
    ['password.change', 'Changed their password'], ['vault.setup', 'Switched on protection with passwords'],
    ['recovery.new', 'Made a new recovery key'], ['media.private', 'Made an image private']
  ]);

  function importData(t, d) {
    if (text(field(d, 'mode')) === 'replace') return 'Replaced the data with ' + t;
    var parts = [plural(count(field(d, 'invoices')), 'invoice')];
    var docs = count(field(d, 'documents'));
    if (docs) parts.push(plural(docs, 'document'));
    var persons = count(field(d, 'persons'));
    if (persons) parts.push(plural(persons, 'person'));
    parts.push(plural(count(field(d, 'clients')), 'client'), plural(count(field(d, 'issuers')), 'issuer'),
      plural(count(field(d, 'templates')), 'template'));
    var images = count(field(d, 'images'));
    if (images) parts.push(plural(images, 'image'));
    return 'Imported ' + t + ': added ' + parts.join(', ');
  }

  function templateName(names, id) {
    var name = '';
    try { name = names && typeof names.template === 'function' ? text(names.template(id)) : ''; } catch (e) { name = ''; }
    return name || 'a template that was deleted';
  }

  // One entry as a sentence without the person, e.g. "Created invoice 7-2025". `names.template(id)`
  // names a template by its id (falsy when there is none).
  function describeLog(entry, names) {
    var action = actionOf(entry);
    var t = text(field(entry, 'target'));
    var d = field(entry, 'detail');
    if (FIXED.has(action)) return FIXED.get(action);
    if (LEADS.has(action)) return LEADS.get(action) + t;
    switch (action) {
      case 'signin.failed':
        return 'Tried to sign in with a wrong ' + (field(field(entry, 'user'), 'id') === 'recovery' ? 'recovery key' : 'password');
      case 'signout':
        return SIGNOUT.get(text(field(d, 'reason'))) || 'Signed out';
      case 'import.workspace': {
        var backup = text(field(d, 'backup'));
        return 'Replaced the data with an imported workspace' + (backup ? ' (the previous data is in ' + backup + ')' : '');
      }
      case 'import.data': return importData(t, d);
      case 'person.add': return 'Added ' + t + ' as ' + roleText(field(d, 'role'));
      case 'person.update': return 'Changed the access of ' + t + ' (' + roleText(field(d, 'role')) + ')';
      case 'person.reset':
        return field(d, 'temporary') === false ? 'Set a new password for ' + t + ' with the recovery key' : 'Gave ' + t + ' a temporary password';
      case 'settings.lock': {
        var minutes = count(field(d, 'minutes'));
        return minutes ? 'Set the app to lock after ' + minutes + ' minutes without use' : 'Turned off locking after time without use';
      }
      case 'keys.replace.failed': return 'Replacing keys did not finish: ' + (text(field(d, 'error')) || 'unknown error');
      case 'data.save': {
        var kept = keptOf(entry);
        if (kept.length) return 'Tried to change without the right: ' + kept.map(text).join(', ');
        var changed = field(d, 'changed');
        return 'Saved ' + plural(Array.isArray(changed) ? changed.length : 0, 'data file');
      }
      case 'template.save': return 'Saved the template ' + templateName(names, t);
      case 'template.delete': return 'Deleted the template ' + templateName(names, t);
      case 'invoice.paid': return 'Marked invoice ' + t + ' as paid';
      case 'persons.add': return 'Added ' + t + ' to People';
      case 'persons.edit': return 'Changed the details of ' + t + ' in People';
      case 'persons.delete': return 'Removed ' + t + ' from People';
      case 'issuer.template': return 'Chose the template ' + text(field(d, 'template')) + ' for ' + t;
      case 'media.add': return t ? 'Added the image ' + t + ' to the media library' : 'Added a private image to the media library';
      case 'media.edit': return t ? 'Renamed or tagged the image ' + t : 'Changed a private image';
      case 'media.delete': return t ? 'Deleted the image ' + t + ' from the media library' : 'Deleted a private image';
      case 'media.share': return 'Shared the image ' + t + ' with everyone';
      case 'media.logos': return 'Moved ' + plural(count(field(d, 'count')), 'logo') + ' into the media library';
      default: return (action || 'Unknown action') + (t ? ' ' + t : '');
    }
  }

  var PASSWORD_ALPHABET = 'abcdefghjkmnpqrstuvwxyz23456789';

  // A new temporary password: 12 characters of PASSWORD_ALPHABET in three groups of four joined
  // by "-". `randomBytes` fills a Uint8Array from a secure source (crypto.getRandomValues);
  // bytes 248 to 255 are dropped so that every character is equally likely.
  function tempPassword(randomBytes) {
    var out = '';
    for (var round = 0; out.length < 12; round++) {
      if (round >= 64) throw new Error('The random source gave no usable bytes.');
      var buf = new Uint8Array(16);
      var got = randomBytes(buf);
      var bytes = got instanceof Uint8Array ? got : buf;
      for (var i = 0; i < bytes.length && out.length < 12; i++) {
        if (bytes[i] < 248) out += PASSWORD_ALPHABET[bytes[i] % 31];
      }
    }
    return out.slice(0, 4) + '-' + out.slice(4, 8) + '-' + out.slice(8, 12);
  }

  return {
    LOG_KINDS: LOG_KINDS, logKind: logKind, logIn: logIn, describeLog: describeLog,
    PASSWORD_ALPHABET: PASSWORD_ALPHABET, tempPassword: tempPassword
  };
});

// ===========================================================================
// Bringing a readable copy in: the merge of its records into the current
// workspace. Pure: it reads both workspaces and answers new lists. Kept as
// its own block that adds its names to InvoiceEngine.
// ===========================================================================
addEngineBlock(function () {
  'use strict';

  var hasOwn = Object.prototype.hasOwnProperty;
  var MERGED = ['issuers', 'clients', 'invoices', 'documents', 'persons', 'languages'];

  function listOf(o, k) {
    var v = o !== null && typeof o === 'object' && hasOwn.call(o, k) ? o[k] : undefined;
    return Array.isArray(v) ? v : [];
  }

  // A record's key (a language pack's code), or '' when it has none.
  function keyOf(rec, field) {
    if (rec === null || typeof rec !== 'object' || !hasOwn.call(rec, field)) return '';
    var k = rec[field];
    if (typeof k === 'number') k = String(k);
    return typeof k === 'string' ? k : '';
  }

  // Adds (mode "add") or replaces (any other mode: "replace") the current lists by the imported
  // ones, record by record; a key already present, or missing, keeps the imported record out.
  function mergeData(cur, inc, mode) {
    var replace = mode === 'replace';
    var data = {}, added = {}, kept = {};
    MERGED.forEach(function (name) {
      var field = name === 'languages' ? 'code' : 'id';
      var now = listOf(cur, name);
      var base = replace ? [] : now.slice();
      // A Set, so keys such as "__proto__" or "constructor" are keys like any other.
      var seen = new Set();
      base.forEach(function (r) { var k = keyOf(r, field); if (k) seen.add(k); });
      var skipped = 0;
      listOf(inc, name).forEach(function (r) {
        var k = keyOf(r, field);
        if (!k || seen.has(k)) { skipped++; return; }
        seen.add(k);
        base.push(r);
      });
      data[name] = base;
      added[name] = replace ? base.length : base.length - now.length;
      kept[name] = skipped;
    });
    var clashes = [], pairs = new Set();
    data.invoices.forEach(function (inv) {
      if (inv === null || typeof inv !== 'object') return;
      var number = inv.number == null ? '' : String(inv.number);
      var key = String(inv.issuerId == null ? '' : inv.issuerId) + '|' + number;
      if (pairs.has(key)) { if (clashes.indexOf(number) < 0) clashes.push(number); } else pairs.add(key);
    });
    return { data: data, added: added, kept: kept, clashes: clashes };
  }

  // "1 invoice", "2 invoices", "0 templates".
  function countText(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }

  return { mergeData: mergeData, countText: countText };
});

// -----------------------------------------------------------------------------
// The Languages page's rules: the languages the data uses without a pack, a
// pack's facts, the checks of a new language, and how typing on the
// translation page changes the pack being translated.
addEngineBlock(function (E) {
  'use strict';

  var get = E._data.get, isObj = E._data.isObj, own = E._data.own;

  // The date every example in the languages pages is written with.
  var EXAMPLE_DATE = '2026-09-28';

  function list(v) { return Array.isArray(v) ? v : []; }
  function text(v) { return typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v); }
  function put(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }
  function drop(o, k) { if (own(o, k)) delete o[k]; }
  // The object under a key, made when it is missing (never one from the prototype chain).
  function child(o, k) {
    var v = get(o, k);
    if (!isObj(v)) { v = {}; put(o, k, v); }
    return v;
  }
  function emptyObj(v) { return isObj(v) && Object.keys(v).length === 0; }

  // The language codes the data uses without an installed pack, sorted. `data` holds the record
  // lists and `types` (the library's templates, for a document's type language); `installed`
  // lists the installed codes.
  function missingLangs(data, installed) {
    var have = new Set(list(installed).map(text));
    var found = new Set();
    function add(code) {
      var c = E.normLang(code);
      if (c && c !== 'en' && !have.has(c)) found.add(c);
    }
    function party(p) {
      if (!isObj(p)) return;
      add(get(p, 'language'));
      var m = get(p, 'i18n');
      if (isObj(m)) Object.keys(m).forEach(add);
    }
    var d = isObj(data) ? data : {};
    list(d.invoices).forEach(function (inv) { if (isObj(inv)) add(get(inv, 'language')); });
    var types = list(d.types);
    list(d.documents).forEach(function (doc) {
      if (!isObj(doc)) return;
      var own1 = E.normLang(get(doc, 'language'));
      if (own1) { add(own1); return; }
      var id = text(get(doc, 'typeId'));
      var t = types.filter(function (x) { return isObj(x) && x.id === id; })[0];
      var m = t && isObj(t.meta) && isObj(t.meta.document) ? t.meta.document : null;
      if (m) add(get(m, 'language'));
    });
    list(d.clients).forEach(party);
    list(d.issuers).forEach(party);
    list(d.persons).forEach(party);
    return Array.from(found).sort();
  }

  // "Words 51 of 51 · 16 templates · dates like 28.09.2026".
  function packFacts(p) {
    var n = Object.keys(isObj(get(p, 'words')) ? p.words : {}).filter(function (k) {
      return own(E.WORDS, k) && text(p.words[k]).trim() !== '';
    }).length;
    var t = isObj(get(p, 'templates')) ? Object.keys(p.templates).length : 0;
    return 'Words ' + n + ' of ' + Object.keys(E.WORDS).length + ' · ' + t + (t === 1 ? ' template' : ' templates') +
      ' · dates like ' + E.fmtDateIn(EXAMPLE_DATE, isObj(p) ? p : null);
  }

  // The example date in a draft's style, as it would print once saved (so the month names
  // count only when all twelve are there).
  function exampleDate(p) {
    var n = E.normPack(p);
    return E.fmtDateIn(EXAMPLE_DATE, n || (isObj(p) ? p : null));
  }

  // Why a new language can not be made, or empty text. `installed`: the installed packs.
  function newLangProblem(v, installed) {
    var code = text(get(v, 'code')).trim();
    if (!/^[a-z]{2,3}(-[A-Z]{2})?$/.test(code)) return 'The code is two or three small letters, e.g. de.';
    if (code === 'en') return 'English is built in.';
    var have = list(installed).filter(function (p) { return isObj(p) && p.code === code; })[0];
    if (have) return text(have.name || code) + ' is added already: translate it from its card.';
    if (text(get(v, 'name')).trim() === '') return 'Give its name.';
    return '';
  }

  // A new, empty pack: its names, and day-month-year dates with "." in numbers.
  function newPackOf(v) {
    return E.normPack({
      format: E.PACK_FORMAT, version: 1, code: text(get(v, 'code')).trim(),
      name: text(get(v, 'name')).trim(), english: text(get(v, 'english')).trim(),
      date: { order: 'dmy', sep: '.', style: 'numeric' }
    });
  }

  // A pack file's name ("Macedonian (mk).json") and its text (two-space JSON and a newline).
  function packFileName(p) {
    return (text(get(p, 'english')).trim() || text(get(p, 'name')).trim() || text(get(p, 'code'))) + ' (' + text(get(p, 'code')) + ').json';
  }
  function packFileText(p) { return JSON.stringify(p, null, 2) + '\n'; }

  // Drops the emptied containers along a path of keys, innermost first.
  function prune(root, path) {
    for (var i = path.length; i > 0; i--) {
      var parent = root;
      for (var j = 0; j < i - 1; j++) parent = get(parent, path[j]);
      if (!isObj(parent)) return;
      if (emptyObj(get(parent, path[i - 1]))) drop(parent, path[i - 1]);
      else return;
    }
  }

  // Sets a trimmed text under a key, or removes the key when the text is empty.
  function setText(o, k, v, keep) {
    var t = keep ? text(v) : text(v).trim();
    if (t.trim() === '') drop(o, k);
    else put(o, k, t);
  }

  var ENTRY_TEXTS = ['name', 'title', 'description', 'numberFormat', 'body'];
  var FIELD_TEXTS = ['label', 'hint', 'default'];

  // One typed value of the translation page into the pack being translated (`field` is the
  // input's data-lt path). Answers whether the path was understood.
  function ltInput(draft, field, value) {
    if (!isObj(draft)) return false;
    var f = text(field);
    var v = text(value);
    var m;
    if ((m = /^date\.(order|sep|style)$/.exec(f))) {
      put(child(draft, 'date'), m[1], v);
      return true;
    }
    if ((m = /^date\.months\.(\d{1,2})$/.exec(f))) {
      var i = Number(m[1]);
      if (i > 11) return false;
      var date = child(draft, 'date');
      var months = Array.isArray(get(date, 'months')) ? date.months.slice(0, 12) : [];
      while (months.length < 12) months.push('');
      months[i] = v.trim();
      put(date, 'months', months.map(text));
      return true;
    }
    if ((m = /^words\.([A-Za-z][A-Za-z0-9_]{0,40})$/.exec(f))) {
      setText(child(draft, 'words'), m[1], v);
      return true;
    }
    if ((m = /^sample\.(person|client)\.([A-Za-z]+)$/.exec(f))) {
      setText(child(child(draft, 'sample'), m[1]), m[2], v);
      return true;
    }
    if ((m = /^sample\.items\.(\d)$/.exec(f))) {
      var s = child(draft, 'sample');
      var items = list(get(s, 'items')).map(text);
      items[Number(m[1])] = v.trim();
      put(s, 'items', items.filter(function (x) { return text(x) !== ''; }));
      return true;
    }
    if (f.indexOf('templates.') !== 0) return false;
    var rest = f.slice(10);
    var dot = rest.indexOf('.');
    if (dot < 1) return false;
    var id = rest.slice(0, dot);
    var key = rest.slice(dot + 1);
    var tpls = child(draft, 'templates');
    var entry = child(tpls, id);
    if (ENTRY_TEXTS.indexOf(key) >= 0) {
      setText(entry, key, v);
      prune(draft, ['templates', id]);
      return true;
    }
    if ((m = /^fields\.([A-Za-z][\w-]{0,40})\.(label|hint|default|options)$/.exec(key))) {
      var fld = child(child(entry, 'fields'), m[1]);
      if (m[2] === 'options') {
        var opts = v.split('/').map(function (x) { return x.trim(); }).filter(function (x) { return x !== ''; });
        if (opts.length) put(fld, 'options', opts); else drop(fld, 'options');
      } else {
        setText(fld, m[2], v);
      }
      prune(draft, ['templates', id, 'fields', m[1]]);
      return true;
    }
    if ((m = /^words\.([A-Za-z][A-Za-z0-9_]{0,40})$/.exec(key))) {
      setText(child(entry, 'words'), m[1], v);
      prune(draft, ['templates', id, 'words']);
      return true;
    }
    if ((m = /^settings\.([A-Za-z][\w-]{0,40})\.default$/.exec(key))) {
      var set = child(entry, 'settings');
      if (v.trim() === '') drop(set, m[1]);
      else put(set, m[1], { default: v });
      prune(draft, ['templates', id, 'settings']);
      return true;
    }
    prune(draft, ['templates', id]);
    return false;
  }

  // The draft's entry for a template: under its id, else under its id without "builtin:".
  function ltEntry(draft, id) {
    var t = get(draft, 'templates');
    var key = text(id);
    var bare = key.indexOf('builtin:') === 0 ? key.slice(8) : key;
    var e = get(t, key);
    if (isObj(e)) return e;
    e = get(t, bare);
    return isObj(e) ? e : null;
  }

  return {
    EXAMPLE_DATE: EXAMPLE_DATE, missingLangs: missingLangs, packFacts: packFacts, exampleDate: exampleDate,
    newLangProblem: newLangProblem, newPackOf: newPackOf, packFileName: packFileName, packFileText: packFileText,
    ltInput: ltInput, ltEntry: ltEntry
  };
});

// ===========================================================================
// Signature and stamp spots on a document's pages: their default sizes and
// ink, their names, where a new one goes, how a drag moves or sizes one, and
// how their pictures join a render result's pages for the PDF. The page
// module draws the spots, captures the pointer and loads the pictures; what
// is here needs no page. Kept as its own block that adds its names to
// InvoiceEngine.
// ===========================================================================
addEngineBlock(function (E) {
  'use strict';

  // Default sizes of a new spot, in points.
  var MARK_SIZE = { signature: { w: 150, h: 50 }, stamp: { w: 96, h: 96 } };
  // The signature pad's inks; blue is the one a pad starts with.
  var MARK_INK = { black: '#111827', blue: '#1E3A8A' };
  // The page a spot is placed on when there is no preview yet: A4 in points.
  var MARK_PAGE = { w: 595.28, h: 841.89 };
  var DRAWN_RE = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;

  function list(v) { return Array.isArray(v) ? v : []; }
  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function n(v, d) {
    var x = typeof v === 'number' ? v : parseFloat(v);
    return isFinite(x) ? x : d;
  }
  function setKey(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    return o;
  }

  // "Signature" or "Stamp", numbered among the spots of its kind when there are several.
  function markName(m, i, marks) {
    var kind = isObj(m) && m.kind === 'stamp' ? 'stamp' : 'signature';
    var word = kind === 'stamp' ? 'Stamp' : 'Signature';
    var all = list(marks);
    var same = all.filter(function (x) { return isObj(x) && x.kind === kind; }).length;
    if (same < 2) return word;
    var at = 0;
    for (var j = 0; j <= i && j < all.length; j++) if (isObj(all[j]) && all[j].kind === kind) at++;
    return word + ' ' + at;
  }

  // What a spot shows: "media" (a library image), "drawn" (a drawn signature) or "" (empty).
  function markSource(m) {
    var src = isObj(m) ? m.src : '';
    if (E.mediaId(src) !== '') return 'media';
    return typeof src === 'string' && DRAWN_RE.test(src) ? 'drawn' : '';
  }

  /* A new spot of a kind (without its id) for a document that already has `marks`, on the page
   * {index, w, h} (the preview's last page), else on the first page of A4. Each further spot of
   * a kind steps 18 points left and down. */
  function markPlace(kind, marks, page) {
    var k = kind === 'stamp' ? 'stamp' : 'signature';
    var size = MARK_SIZE[k];
    var p = isObj(page) ? page : {};
    var pw = n(p.w, MARK_PAGE.w), ph = n(p.h, MARK_PAGE.h);
    var count = list(marks).filter(function (x) { return isObj(x) && x.kind === k; }).length;
    var step = 18 * count;
    var x = k === 'signature' ? pw - 60 - size.w - step : pw - 72 - 150 - size.w - step;
    var y = k === 'signature' ? ph - 190 + step : ph - 210 + step;
    return { kind: k, page: Math.max(0, Math.trunc(n(p.index, 0))), x: E.round2(x), y: E.round2(y), w: size.w, h: size.h, src: '' };
  }

  // The page a spot is drawn on: its own, clamped to the last of `count` pages.
  function markPageOf(m, count) {
    var last = Math.max(0, Math.trunc(n(count, 1)) - 1);
    var p = Math.trunc(n(isObj(m) ? m.page : 0, 0));
    return Math.min(Math.max(p, 0), last);
  }

  // A moved spot's corner: at most half of it hangs outside the page of pw × ph points.
  function markMove(start, dx, dy, pw, ph) {
    var w = n(start.w, 0), h = n(start.h, 0);
    return {
      x: Math.min(Math.max(n(start.x, 0) + dx, -w / 2), pw - w / 2),
      y: Math.min(Math.max(n(start.y, 0) + dy, -h / 2), ph - h / 2)
    };
  }

  /* A resized spot's size: the width follows the pointer up to the page's right edge and down
   * to 24; the height keeps the starting proportions, or with `free` follows the pointer down
   * to 12. */
  function markResize(start, dx, dy, pw, free) {
    var w0 = n(start.w, 0), h0 = n(start.h, 0);
    var w = Math.max(24, Math.min(w0 + dx, pw - n(start.x, 0)));
    var h = free ? Math.max(12, h0 + dy) : (h0 > 0 ? w / (w0 / h0) : h0);
    return { w: w, h: h };
  }

  // The spot's box once a drag ends: null when nothing moved, else all four rounded.
  function markSettle(start, now) {
    var keys = ['x', 'y', 'w', 'h'];
    if (keys.every(function (k) { return now[k] === start[k]; })) return null;
    var out = {};
    keys.forEach(function (k) { out[k] = E.round2(now[k]); });
    return out;
  }

  // The PDF image key of a spot's picture: it changes whenever the picture does.
  function markKey(m) {
    return 'mark-' + String(m.id) + '-' + E.textHash(String(m.src == null ? '' : m.src));
  }

  /* A copy of a render result with the spots' pictures on its pages, above everything else.
   * `pictures` maps a spot's id to {bytes, kind, href}; a spot without one is left out. The
   * result's image table and its pages' foreground lists are copies: the result (which the
   * render cache keeps) is never changed. */
  function placeMarks(r, marks, pictures) {
    var pages = isObj(r) ? list(r.pages) : [];
    var shown = list(marks).filter(function (m) { return isObj(m) && pictures && pictures.has(m.id); });
    if (!shown.length || !pages.length) return r;
    var out = Object.assign({}, r);
    var images = {};
    var had = isObj(r.images) ? r.images : {};
    Object.keys(had).forEach(function (k) { setKey(images, k, had[k]); });
    out.images = images;
    out.pages = pages.map(function (p) {
      var copy = Object.assign({}, p);
      copy.fg = list(p && p.fg).slice();
      return copy;
    });
    shown.forEach(function (m) {
      var pic = pictures.get(m.id);
      var key = markKey(m);
      setKey(images, key, { bytes: pic.bytes, kind: pic.kind === 'jpg' ? 'jpg' : 'png' });
      out.pages[markPageOf(m, pages.length)].fg.push({
        t: 'image', x: n(m.x, 0), y: n(m.y, 0), w: n(m.w, 0), h: n(m.h, 0), key: key, href: String(pic.href || ''), a: 1, fit: 'contain'
      });
    });
    return out;
  }

  return {
    MARK_SIZE: MARK_SIZE, MARK_INK: MARK_INK, MARK_PAGE: MARK_PAGE,
    markName: markName, markSource: markSource, markPlace: markPlace, markPageOf: markPageOf,
    markMove: markMove, markResize: markResize, markSettle: markSettle, markKey: markKey, placeMarks: placeMarks
  };
});
