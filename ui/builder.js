/* InvoiceBuilder: the block builder's pure part.
 *
 * The catalogue of blocks (what each kind offers and the placeholder markup it
 * writes), the page settings and their CSS, the base style sheet and the
 * ready-made looks, the values and conditions offered to Text blocks and
 * shown-conditions, and the writers that turn a page held as data (nodes and
 * style rules) into the entry page and "style.css" of a template.  No
 * window or disk access (a Text's markup ends in the page's DOM sanitiser when
 * there is one): the dialog (builder-editor.js) adds `open`
 * and `confirm` to the same object in the page.
 *
 * A page as data:
 *   Node   = Block | Layout
 *   Block  = {kind, opts?, look?, id?, classes?, shown?: {mode: 'if'|'unless', cond}, style?, setting?}
 *   Layout = {layout: 'blk-box'|'blk-text'|'blk-img'|'blk-rule'|'blk-space'|'blk-shape'|'cols'|'col',
 *             name?, opts?, children?, content?, src?, w?, h?, fit?, id?, classes?, shown?, style?, setting?}
 *   Rules  = [{selector, style: {property: value}}]
 * Writing is deterministic: the same data gives the same bytes.
 *
 * Loaded as a classic <script> it sets the global `InvoiceBuilder` (keeping
 * what is already on it); under node it is also the module's export.
 */
(function (root, factory) {
  'use strict';
  var api = factory(root);
  var target = root.InvoiceBuilder && typeof root.InvoiceBuilder === 'object' ? root.InvoiceBuilder : {};
  Object.keys(api).forEach(function (k) { target[k] = api[k]; });
  root.InvoiceBuilder = target;
  if (typeof module === 'object' && module && module.exports) module.exports = target;
})(typeof globalThis !== 'undefined' ? globalThis : this, function (root) {
  'use strict';

  var nodeRequire = typeof require === 'function' ? require : null;
  function lib(globalName, file) {
    if (root[globalName]) return root[globalName];
    if (nodeRequire) return nodeRequire(file);
    throw new Error(globalName + ' is not loaded.');
  }
  function E() { return lib('InvoiceEngine', './engine.js'); }
  function T() { return lib('InvoiceTemplates', './templates.js'); }

  var hasOwn = Object.prototype.hasOwnProperty;
  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function own(o, k) { return isObj(o) && hasOwn.call(o, k) ? o[k] : undefined; }
  function str(v) { return typeof v === 'string' ? v : ''; }
  function freezeDeep(o) {
    if (o && typeof o === 'object' && !Object.isFrozen(o)) {
      Object.freeze(o);
      Object.keys(o).forEach(function (k) { freezeDeep(o[k]); });
    }
    return o;
  }
  function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }

  // Text for markup: HTML-escaped, and braces written as character references so typed text
  // can never open a placeholder.
  function esc(s) {
    return T().htmlEsc(s).replace(/\{/g, '&#123;').replace(/\}/g, '&#125;');
  }
  function attrEsc(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // ---------------------------------------------------------------------------
  // The printed-word rule.

  // The built-in printed words in their order, without those holding braces: [[key, text]].
  var wordList = null;
  function builtinWords() {
    if (!wordList) {
      var w = E().WORDS;
      wordList = Object.keys(w).filter(function (k) { return w[k].indexOf('{') < 0 && w[k].indexOf('}') < 0; })
        .map(function (k) { return [k, w[k]]; });
    }
    return wordList;
  }

  // The placeholder of the printed word a text names, as written, in capitals or in small letters; '' when none.
  function wordCode(t) {
    var list = builtinWords();
    for (var i = 0; i < list.length; i++) {
      var k = list[i][0], w = list[i][1];
      if (t === w) return '{{words.' + k + '}}';
      if (t === w.toUpperCase()) return '{{upper.' + k + '}}';
      if (t === w.toLowerCase()) return '{{lower.' + k + '}}';
    }
    return '';
  }

  // A label as markup: a built-in printed word in the document's language (a trailing colon and the
  // spaces around kept), any other text as typed.
  function wd(text) {
    var t = str(text);
    var m = /^(\s*)([\s\S]*?)(\s*)$/.exec(t);
    var lead = m[1], core = m[2], tail = m[3];
    if (!core) return esc(t);
    var code = wordCode(core);
    if (code) return esc(lead) + code + esc(tail);
    var c = /^([\s\S]*?)(\s*:)$/.exec(core);
    if (c && c[1]) {
      code = wordCode(c[1]);
      if (code) return esc(lead) + code + esc(c[2]) + esc(tail);
    }
    return esc(t);
  }

  // ---------------------------------------------------------------------------
  // The line rule.

  function nbsp(s) { return esc(s).replace(/ /g, '&nbsp;'); }

  // A list of the issuer or client, one entry per line or all on one line with separators.
  function lineList(path, inline, sep) {
    if (!inline) return '{{#each ' + path + '}}<div class="blk-line">{{this}}</div>{{/each}}';
    return '{{#if ' + path + '}}<div class="blk-line">{{#each ' + path + '}}{{#unless @first}}<span class="blk-sep">' +
      nbsp(sep) + '</span>{{/unless}}{{this}}{{/each}}</div>{{/if}}';
  }

  // ---------------------------------------------------------------------------
  // Block kinds.

  function opt(name, label, def, type, extra) {
    var o = { name: name, label: label, def: def, type: type || (typeof def === 'boolean' ? 'bool' : 'text') };
    if (extra) Object.keys(extra).forEach(function (k) { o[k] = extra[k]; });
    return o;
  }
  function choice(name, label, def, choices, extra) {
    return opt(name, label, def, 'select', Object.assign({ choices: choices }, extra || {}));
  }

  // The facts an Invoice fact block can show: [value, label, placeholder].
  var FACTS = [
    ['number', 'Invoice number', 'invoice.number'],
    ['date', 'Date', 'invoice.dateText'],
    ['due', 'Due', 'invoice.dueText'],
    ['currency', 'Currency', 'invoice.currency'],
    ['total', 'Amount due', 'totals.totalText'],
    ['subtotal', 'Subtotal', 'totals.subtotalText'],
    ['tax', 'Tax', 'totals.taxText'],
    ['client', 'Billed to', 'client.name'],
    ['issuer', 'From', 'issuer.name']
  ];
  function factOf(what) {
    for (var i = 0; i < FACTS.length; i++) if (FACTS[i][0] === what) return FACTS[i];
    return FACTS[0];
  }

  var FIELD_PARTS = [['name', 'The name'], ['nameAddress', 'Name and address'], ['address', 'The address'],
    ['position', 'Position (a person)'], ['idNo', 'Personal number (a person)'], ['ids', 'Tax and company numbers']];

  var SIGN_SETTING = { id: 'signatureImage', type: 'image', label: 'Handwritten signature',
    hint: 'A scan of the signature from the media library, best with a transparent background.', default: '' };
  var STAMP_SETTING = { id: 'stamp', type: 'image', label: 'Stamp',
    hint: 'A company stamp from the media library, best with a transparent background.', default: '' };
  var DOC_STAMP_SETTING = { id: 'stamp', type: 'image', label: 'Stamp',
    hint: 'The company stamp from the media library, best with a transparent background.', default: '' };

  function sizeStyle(w, h) {
    var ws = lengthOf(w), hs = lengthOf(h);
    var d = [];
    if (ws) d.push('width:' + ws);
    if (hs) d.push('height:' + hs);
    if (ws && !hs) d.push('height:auto');
    if (hs && !ws) d.push('width:auto');
    return d.length ? ' style="' + attrEsc(d.join(';')) + '"' : '';
  }

  function labelDiv(label) { return label.trim() ? '<div class="blk-label">' + wd(label) + '</div>' : ''; }

  // The fields of a document type of a kind: 'party' (persons and clients), 'text' (every other).
  function docFields(doc, of) {
    var list = isObj(doc) && Array.isArray(doc.fields) ? doc.fields : [];
    return list.filter(function (f) {
      if (!isObj(f) || typeof f.id !== 'string' || !PATH_SEG.test(f.id)) return false;
      var party = f.type === 'person' || f.type === 'client';
      return of === 'party' ? party : of === 'text' ? !party : true;
    });
  }
  function fieldById(doc, id) {
    var all = docFields(doc, 'any');
    for (var i = 0; i < all.length; i++) if (all[i].id === id) return all[i];
    return null;
  }
  var PATH_SEG = /^[A-Za-z_][A-Za-z0-9_-]*$/;

  var K = [];
  function kind(id, label, offer, options, code, extra) {
    var k = { id: id, label: label, offer: offer, options: options, code: code };
    if (extra) Object.keys(extra).forEach(function (x) { k[x] = extra[x]; });
    K.push(k);
  }

  kind('logo', 'Logo', 'both', [
    opt('w', 'Width', ''), opt('h', 'Height', ''),
    opt('plate', 'For a coloured band (logo on a white plate, or the mark)', false)
  ], function (o) {
    var size = sizeStyle(o.w, o.h);
    if (!o.plate) return '{{#if issuer.hasLogo}}<img class="blk-logo" src="{{issuer.logo}}" alt=""' + size + '>{{/if}}';
    return '{{#if issuer.ownLogo}}<span class="blk-plate"><img class="blk-logo" src="{{issuer.logo}}" alt=""' + size +
      '></span>{{else}}{{#if issuer.showMark}}<img class="blk-logo" src="{{issuer.markOnAccent}}" alt=""' + size +
      '>{{/if}}{{/if}}';
  });

  kind('name', 'Issuer name', 'both', [
    choice('show', 'Shows', 'name', [['name', 'The name'], ['wordmark', 'The wordmark'], ['lastName', 'The last word of the name']]),
    opt('tag', 'Tagline', true)
  ], function (o) {
    var tag = '{{#if issuer.tagline}}<div class="blk-tag">{{issuer.tagline}}</div>{{/if}}';
    if (o.show === 'wordmark') {
      return '{{#if issuer.wordmark}}<div class="blk-name">{{issuer.wordmark}}</div>' + (o.tag ? tag : '') + '{{/if}}';
    }
    var path = o.show === 'lastName' ? 'issuer.lastName' : 'issuer.name';
    return '{{#if ' + path + '}}<div class="blk-name">{{' + path + '}}</div>{{/if}}' + (o.tag ? tag : '');
  });

  kind('title', 'Title', 'inv', [opt('title', 'Text', 'INVOICE')], function (o) {
    return '<div class="blk-title">' + wd(o.title) + '</div>';
  });

  var INLINE = 'Each kind of line on one line', SEP = 'Between them, on one line';
  kind('from', 'From', 'both', [
    opt('label', 'Label', 'From'), opt('showName', 'Name', true), opt('address', 'Address', true),
    opt('ids', 'Tax and company numbers', true), opt('contacts', 'Phone, email, website', true),
    opt('inline', INLINE, false), opt('sep', SEP, ' · ')
  ], function (o) {
    return labelDiv(o.label) + (o.showName ? '<div class="blk-strong">{{issuer.name}}</div>' : '') +
      (o.address ? lineList('issuer.addressLines', o.inline, o.sep) : '') +
      (o.ids ? lineList('issuer.idLines', o.inline, o.sep) : '') +
      (o.contacts ? lineList('issuer.contacts', o.inline, o.sep) : '');
  });

  kind('to', 'Bill to', 'inv', [
    opt('label', 'Label', 'Bill to'), opt('attn', 'Contact person', true), opt('ids', 'Tax and company numbers', true),
    opt('inline', INLINE, false), opt('sep', SEP, ' · ')
  ], function (o) {
    return labelDiv(o.label) + '<div class="blk-strong">{{client.name}}</div>' +
      (o.attn ? '{{#if client.contact}}<div class="blk-line">{{words.attn}} {{client.contact}}</div>{{/if}}' : '') +
      lineList('client.addressLines', o.inline, o.sep) + (o.ids ? lineList('client.idLines', o.inline, o.sep) : '');
  });

  kind('fact', 'Invoice fact', 'inv', [
    choice('what', 'Shows', 'number', FACTS.map(function (f) { return [f[0], f[1]]; })),
    opt('label', 'Label (empty: none)', 'Invoice number', 'text', { follows: 'what' }),
    opt('inline', 'Label beside the value', false)
  ], function (o, ctx, given) {
    var f = factOf(o.what);
    var label = given && typeof given.label === 'string' ? given.label : f[1];
    return '<div class="blk-fact' + (o.inline ? ' inline' : '') + '">' + labelDiv(label) +
      '<div class="blk-value">{{' + f[2] + '}}</div></div>';
  });

  kind('lines', 'Contact lines', 'both', [
    choice('which', 'Shows', 'contacts', [['contacts', 'Phone, email, website'], ['address', 'The address'],
      ['ids', 'Tax and company numbers']]),
    opt('inline', 'On one line', true), opt('sep', SEP, ' · ')
  ], function (o) {
    var path = o.which === 'address' ? 'issuer.addressLines' : o.which === 'ids' ? 'issuer.idLines' : 'issuer.contacts';
    return lineList(path, o.inline, o.sep);
  });

  kind('pageno', 'Page number', 'both', [
    opt('text', 'Text ({n} the page, {N} how many)', 'Page {n} of {N}'),
    opt('hide', 'Hidden when there is one page', true)
  ], function (o) {
    var parts = str(o.text).split(/(\{n\}|\{N\})/);
    var out = parts.map(function (p) {
      if (p === '{n}') return '<span data-page-number></span>';
      if (p === '{N}') return '<span data-page-count></span>';
      return wd(p);
    }).join('');
    return '<div class="blk-pageno"' + (o.hide ? ' data-hide-single-page' : '') + '>' + out + '</div>';
  });

  kind('header', 'Header', 'hidden', [opt('showLogo', 'Logo', true), opt('title', 'Title', 'INVOICE')], function (o) {
    return '<div class="blk-head">' +
      (o.showLogo ? '{{#if issuer.hasLogo}}<img class="blk-logo" src="{{issuer.logo}}" alt="">{{/if}}' : '') +
      '<div class="blk-who"><div class="blk-name">{{issuer.name}}</div>' +
      '{{#if issuer.tagline}}<div class="blk-tag">{{issuer.tagline}}</div>{{/if}}</div>' +
      '<div class="blk-title">' + wd(o.title) + '</div></div>';
  });

  kind('parties', 'From and to', 'hidden', [
    opt('from', 'From', 'From'), opt('to', 'Bill to', 'Bill to'), opt('showFrom', 'From', true)
  ], function (o) {
    var from = '<div class="blk-side">' + labelDiv(o.from) + '<div class="blk-strong">{{issuer.name}}</div>' +
      lineList('issuer.addressLines') + lineList('issuer.idLines') + lineList('issuer.contacts') + '</div>';
    var to = '<div class="blk-side">' + labelDiv(o.to) + '<div class="blk-strong">{{client.name}}</div>' +
      '{{#if client.contact}}<div class="blk-line">{{words.attn}} {{client.contact}}</div>{{/if}}' +
      lineList('client.addressLines') + lineList('client.idLines') + '</div>';
    return '<div class="blk-parties">' + (o.showFrom ? from : '') + to + '</div>';
  });

  kind('details', 'Invoice details', 'hidden', [opt('showDue', 'Due date', true)], function (o) {
    function cell(word, path) {
      return '<div><div class="blk-label">{{words.' + word + '}}</div><div class="blk-value">{{' + path + '}}</div></div>';
    }
    return '<div class="blk-details">' + cell('invoiceNo', 'invoice.number') + cell('date', 'invoice.dateText') +
      (o.showDue ? '{{#if invoice.dueText}}' + cell('dueDate', 'invoice.dueText') + '{{/if}}' : '') + '</div>';
  });

  kind('items', 'Items', 'items', [
    opt('num', 'Row numbers', false), opt('numLabel', 'Row number title', '#'), opt('desc', 'Description', 'Description'),
    opt('showQty', 'Quantity', true), opt('qtyLabel', 'Quantity title', 'Qty'),
    opt('showRate', 'Rate', true), opt('rateLabel', 'Rate title', 'Rate'),
    opt('showAmount', 'Amount', true), opt('amountLabel', 'Amount title', 'Amount'),
    opt('head', 'Column titles', true)
  ], function (o) {
    var cols = [];
    if (o.num) cols.push(['i', o.numLabel, '{{@number}}']);
    cols.push(['d', o.desc, '{{#each descLines}}<div>{{this}}</div>{{/each}}']);
    if (o.showQty) cols.push(['n', o.qtyLabel, '{{qtyText}}']);
    if (o.showRate) cols.push(['n', o.rateLabel, '{{rateText}}']);
    if (o.showAmount) cols.push(['n', o.amountLabel, '{{amountText}}']);
    var head = o.head ? '<thead><tr>' + cols.map(function (c) {
      return '<th class="' + c[0] + '">' + wd(c[1]) + '</th>';
    }).join('') + '</tr></thead>' : '';
    return '<table class="blk-items">' + head + '<tbody>{{#each items}}<tr>' + cols.map(function (c) {
      return '<td class="' + c[0] + '">' + c[2] + '</td>';
    }).join('') + '</tr>{{/each}}</tbody></table>';
  });

  kind('totals', 'Totals', 'items', [
    opt('sub', 'Subtotal', true), opt('subLabel', 'Subtotal label', 'Subtotal'), opt('taxLabel', 'Tax label', 'Tax'),
    opt('rate', 'Tax rate after the label', true), opt('taxAlways', 'Tax line even without tax', false),
    opt('label', 'Total label', 'Total due')
  ], function (o) {
    function row(cls, label, value) { return '<div class="row ' + cls + '"><span>' + label + '</span><span>' + value + '</span></div>'; }
    var tax = row('tax', wd(o.taxLabel) + (o.rate ? ' ({{totals.taxRateText}}%)' : ''), '{{totals.taxText}}');
    return '<div class="blk-totals">' + (o.sub ? row('sub', wd(o.subLabel), '{{totals.subtotalText}}') : '') +
      (o.taxAlways ? tax : '{{#if totals.hasTax}}' + tax + '{{/if}}') +
      row('total', wd(o.label), '{{totals.totalText}}') + '</div>';
  });

  kind('payment', 'Payment', 'inv', [
    opt('title', 'Title', 'Payment'), opt('table', 'Labels in a column of their own', false),
    opt('bankLabel', 'Bank', 'Bank'), opt('addrLabel', 'Bank address label', ''), opt('ibanLabel', 'IBAN', 'IBAN'),
    opt('swiftLabel', 'SWIFT', 'SWIFT'), opt('ref', 'Reference (the invoice number)', true),
    opt('refLabel', 'Reference', 'Reference'), opt('colon', 'A colon after the labels', true),
    opt('joined', 'Bank name and address on one line', false),
    opt('before', 'Before each value', ''), opt('after', 'After each value', '')
  ], function (o) {
    function val(code, bold) {
      var v = esc(o.before) + code + esc(o.after);
      return bold ? '<b>' + v + '</b>' : v;
    }
    function row(label, value) {
      var k = label.trim() ? '<span class="blk-k">' + wd(label) + (o.colon ? ':' : '') + '</span> ' : '';
      if (o.table) return '<tr><td class="blk-k">' + (label.trim() ? wd(label) + (o.colon ? ':' : '') : '') + '</td><td>' + value + '</td></tr>';
      return '<div class="blk-row">' + k + value + '</div>';
    }
    var rows = '';
    if (o.joined) {
      var addr = '{{#if issuer.bank.address}}, ' + val('{{issuer.bank.address}}') + '{{/if}}';
      rows += '{{#if issuer.bank.name}}' + row(o.bankLabel, val('{{issuer.bank.name}}', true) + addr) +
        '{{else}}{{#if issuer.bank.address}}' + row(o.bankLabel, val('{{issuer.bank.address}}')) + '{{/if}}{{/if}}';
    } else {
      rows += '{{#if issuer.bank.name}}' + row(o.bankLabel, val('{{issuer.bank.name}}', true)) + '{{/if}}';
      rows += '{{#if issuer.bank.address}}' + row(o.addrLabel, val('{{issuer.bank.address}}')) + '{{/if}}';
    }
    rows += '{{#if issuer.bank.iban}}' + row(o.ibanLabel, val('{{issuer.bank.iban}}', true)) + '{{/if}}';
    rows += '{{#if issuer.bank.swift}}' + row(o.swiftLabel, val('{{issuer.bank.swift}}', true)) + '{{/if}}';
    if (o.ref) rows += row(o.refLabel, val('{{invoice.number}}', true));
    return '{{#if issuer.hasBank}}<div class="blk-pay">' + labelDiv(o.title) +
      (o.table ? '<table class="blk-paytable">' + rows + '</table>' : rows) + '</div>{{/if}}';
  });

  kind('notes', 'Notes', 'inv', [opt('title', 'Title', 'Notes')], function (o) {
    return '{{#if invoice.notesLines}}<div class="blk-notes">' + labelDiv(o.title) +
      '{{#each invoice.notesLines}}<div>{{this}}</div>{{/each}}</div>{{/if}}';
  });

  kind('signature', 'Signature', 'inv', [
    opt('label', 'Under the line', ''), opt('empty', 'A line and the name when there is no signature image', true)
  ], function (o) {
    var name = '<div class="blk-signame">' + (str(o.label).trim() ? wd(o.label) : '{{issuer.name}}') + '</div>';
    return '<div class="blk-sign" data-setting="signatureImage">{{#if settings.signatureImage}}' +
      '<img class="blk-sig" src="{{settings.signatureImage}}" alt="">' + name +
      (o.empty ? '{{else}}<div class="blk-sigline"></div>' + name : '') + '{{/if}}</div>';
  }, { settings: [SIGN_SETTING] });

  kind('thanks', 'Closing line', 'both', [
    opt('before', 'Before it', ''), opt('after', 'After it', ''),
    opt('orName', "The issuer's name when there is no closing line", false)
  ], function (o) {
    return '{{#if issuer.thanks}}<div class="blk-thanks">' + esc(o.before) + '{{issuer.thanks}}' + esc(o.after) + '</div>' +
      (o.orName ? '{{else}}<div class="blk-thanks">{{issuer.name}}</div>' : '') + '{{/if}}';
  });

  kind('stamp', 'Stamp', 'inv', [], function () {
    return '<div class="blk-stampbox" data-setting="stamp">{{#if settings.stamp}}' +
      '<img class="blk-stamp" src="{{settings.stamp}}" alt="">{{/if}}</div>';
  }, { settings: [STAMP_SETTING] });

  kind('doctitle', 'Title and number', 'doc', [opt('number', 'The number under the title', true)], function (o) {
    return '{{#if document.title}}<div class="blk-title">{{document.title}}</div>{{/if}}' +
      (o.number ? '{{#if document.number}}<div class="blk-docno">{{words.no}} {{document.number}}</div>{{/if}}' : '');
  });

  kind('docbody', 'Body text', 'doc', [], function () {
    return '<div class="blk-body">{{{document.body}}}</div>';
  });

  kind('field', 'Field', 'doc', [
    opt('field', 'Shows', '', 'docField', { of: 'any' }),
    choice('part', 'Of a person or client', 'name', FIELD_PARTS),
    opt('label', 'Its label before it', false), opt('colon', 'A colon after the label', true)
  ], function (o, ctx) {
    var doc = ctx.doc;
    var all = docFields(doc, 'any');
    if (!all.length) return '(no field)';
    var f = o.field ? fieldById(doc, o.field) : all[0];
    if (!f) return '';
    var p = 'fields.' + f.id;
    var label = o.label ? '<div class="blk-label">{{labels.' + f.id + '}}' + (o.colon ? ':' : '') + '</div>' : '';
    if (f.type === 'person' || f.type === 'client') {
      var part = o.part, body;
      if (part === 'nameAddress') body = '<div class="blk-strong">{{' + p + '.name}}</div>' + lineList(p + '.addressLines');
      else if (part === 'address') body = lineList(p + '.addressLines');
      else if (part === 'ids') body = lineList(p + '.idLines');
      else if (part === 'position' || part === 'idNo') body = '<div class="blk-fieldv">{{' + p + '.' + part + '}}</div>';
      else body = '<div class="blk-fieldv">{{' + p + '.name}}</div>';
      return '{{#if ' + p + '.has}}' + label + body + '{{/if}}';
    }
    return '{{#if ' + p + '}}' + label + '<div class="blk-fieldv' + (f.type === 'longtext' ? ' blk-pre' : '') +
      '">{{' + p + '}}</div>{{/if}}';
  });

  kind('when', 'Date and place', 'doc', [opt('place', 'Place', true), opt('inline', 'On one line', false)], function (o) {
    var date = '{{words.date}}: {{document.dateText}}', place = '{{words.place}}: {{document.place}}';
    if (o.inline) {
      return '<div class="blk-when">' + date + (o.place ? '{{#if document.place}}, ' + place + '{{/if}}' : '') + '</div>';
    }
    return '<div class="blk-when"><div>' + date + '</div>' +
      (o.place ? '{{#if document.place}}<div>' + place + '</div>{{/if}}' : '') + '</div>';
  });

  kind('docsign', 'Signature', 'doc', [
    opt('who', 'Signs for', 'issuer', 'docField', { of: 'party', none: ['issuer', 'The issuer'] }),
    opt('forLine', '"For …" above it', false),
    opt('role', 'The role, from', '', 'docField', { of: 'text', none: ['', 'Nothing'] }),
    opt('person', 'The name, from', '', 'docField', { of: 'text', none: ['', 'Nothing'] }),
    opt('images', "The issuer's signature and stamp images", true),
    choice('under', 'Under the line', 'sign', [['sign', '(signature and stamp)'], ['signOnly', '(signature)'], ['', 'Nothing']])
  ], function (o, ctx) {
    var doc = ctx.doc;
    var party = o.who && o.who !== 'issuer' ? fieldById(doc, o.who) : null;
    if (party && party.type !== 'person' && party.type !== 'client') party = null;
    var forIssuer = !party;
    var signer = party ? '{{fields.' + party.id + '.name}}' : '{{issuer.name}}';
    var out = '<div class="blk-dsign">';
    if (o.forLine) out += '<div class="blk-for">{{words.for}} ' + signer + '</div>';
    var role = o.role ? fieldById(doc, o.role) : null;
    if (role) out += '<div class="blk-role">{{fields.' + role.id + '}}</div>';
    var person = o.person ? fieldById(doc, o.person) : null;
    if (person) out += '<div class="blk-sname">{{fields.' + person.id + '}}</div>';
    if (forIssuer && o.images) {
      out += '<div class="blk-art" data-setting="signatureImage stamp">' +
        '{{#if settings.stamp}}<img class="blk-dstamp" src="{{settings.stamp}}" alt="">{{/if}}' +
        '{{#if settings.signatureImage}}<img class="blk-dsig" src="{{settings.signatureImage}}" alt="">{{/if}}</div>';
    } else {
      out += '<div class="blk-art"></div>';
    }
    out += '<div class="blk-sline">' + (o.under === 'sign' || o.under === 'signOnly' ? '({{words.' + o.under + '}})' : '') + '</div>';
    return out + '</div>';
  }, { settings: [SIGN_SETTING, DOC_STAMP_SETTING] });

  kind('footer', 'Page footer', 'hidden', [opt('pages', 'Page numbers', true)], function (o) {
    return '<div class="blk-foot"><span class="blk-foot-name">{{issuer.name}}</span>' +
      '<span class="blk-foot-contacts">{{#each issuer.contacts}}<span>{{this}}</span>{{/each}}</span>' +
      (o.pages ? '<span class="blk-foot-pages" data-hide-single-page>{{words.page}} <span data-page-number></span> ' +
        '{{words.of}} <span data-page-count></span></span>' : '') + '</div>';
  }, { tag: 'footer', attrs: function () { return [['data-page', 'footer']]; } });

  var CODE = {}, ATTRS = {};
  var KINDS = {};
  K.forEach(function (k) {
    CODE[k.id] = k.code;
    if (k.attrs) ATTRS[k.id] = k.attrs;
    var entry = { label: k.label, offer: k.offer, tag: k.tag || 'section', options: k.options };
    if (k.settings) entry.settings = k.settings;
    KINDS[k.id] = entry;
  });
  freezeDeep(KINDS);
  var KIND_ORDER = Object.keys(KINDS);

  // Whether a kind is offered in a mode ('invoice', or 'document' with or without items).
  function offered(kindId, mode, withItems) {
    var k = own(KINDS, kindId);
    if (!k || k.offer === 'hidden') return false;
    if (k.offer === 'both') return true;
    if (mode === 'document') return k.offer === 'doc' || (k.offer === 'items' && !!withItems);
    return k.offer === 'inv' || k.offer === 'items';
  }

  // A kind's options with the defaults for what is missing or of the wrong type.
  function optionsOf(kindId, opts) {
    var k = own(KINDS, kindId);
    var out = {};
    if (!k) return out;
    k.options.forEach(function (o) {
      var v = own(opts, o.name);
      if (o.type === 'bool') out[o.name] = typeof v === 'boolean' ? v : o.def;
      else if (o.type === 'select') {
        out[o.name] = o.choices.some(function (c) { return c[0] === v; }) ? v : o.def;
      } else out[o.name] = typeof v === 'string' ? v : o.def;
    });
    return out;
  }

  var currentDoc = null;
  // The document type the document blocks write for when a call names none; returns it.
  function setDoc(doc) {
    currentDoc = isObj(doc) ? T().normDocMeta(doc) : null;
    if (currentDoc && isObj(doc) && doc.items) currentDoc.items = true;
    return currentDoc;
  }

  function ctxOf(ctx) {
    var c = isObj(ctx) ? ctx : {};
    return { mode: c.mode === 'document' ? 'document' : 'invoice', doc: isObj(c.doc) ? c.doc : currentDoc };
  }

  // The placeholder markup inside a block's element.
  function blockCode(kindId, opts, ctx) {
    if (!hasOwn.call(CODE, kindId)) return '';
    return CODE[kindId](optionsOf(kindId, opts), ctxOf(ctx), isObj(opts) ? opts : {});
  }
  function blockTag(kindId) { var k = own(KINDS, kindId); return k ? k.tag : 'section'; }
  // The attributes a block's element carries besides its id and classes: [[name, value]] ('' writes the bare name
  // unless a third entry is true).
  function blockAttrs(kindId, opts) {
    return hasOwn.call(ATTRS, kindId) ? ATTRS[kindId](optionsOf(kindId, opts)) : [];
  }

  // ---------------------------------------------------------------------------
  // Stylable parts and layout blocks.

  var PARTS = freezeDeep({
    logo: [['.blk-logo', 'Logo']],
    name: [['.blk-name', 'Name'], ['.blk-tag', 'Tagline']],
    title: [['.blk-title', 'Title']],
    from: [['.blk-label', 'Label'], ['.blk-strong', 'Name'], ['.blk-line', 'Address and contact lines'], ['.blk-sep', 'Separators']],
    to: [['.blk-label', 'Label'], ['.blk-strong', 'Name'], ['.blk-line', 'Address lines'], ['.blk-sep', 'Separators']],
    fact: [['.blk-label', 'Label'], ['.blk-value', 'Value']],
    lines: [['.blk-line', 'The lines'], ['.blk-sep', 'Separators']],
    pageno: [['.blk-pageno', 'Text']],
    header: [['.blk-logo', 'Logo'], ['.blk-name', 'Name'], ['.blk-tag', 'Tagline'], ['.blk-title', 'Title']],
    parties: [['.blk-side', 'Each side'], ['.blk-label', 'Labels'], ['.blk-strong', 'Names'], ['.blk-line', 'Address and contact lines']],
    details: [['.blk-details', 'The box'], ['.blk-label', 'Labels'], ['.blk-value', 'Values']],
    items: [['.blk-items', 'The table'], ['th', 'Column titles'], ['td', 'Cells'], ['td.d', 'Descriptions'], ['td.n', 'Numbers'],
      ['td.i', 'Row numbers'], ['tbody tr:nth-child(even) td', 'Every other row']],
    totals: [['.blk-totals', 'The box'], ['.row', 'Rows'], ['.sub', 'Subtotal line'], ['.tax', 'Tax line'], ['.total', 'Total line']],
    payment: [['.blk-pay', 'Text'], ['.blk-label', 'Title'], ['.blk-k', 'Labels'], ['b', 'Bank details']],
    notes: [['.blk-notes', 'Text'], ['.blk-label', 'Title']],
    signature: [['.blk-sig', 'Signature'], ['.blk-sigline', 'Line'], ['.blk-signame', 'Name']],
    thanks: [['.blk-thanks', 'Text']],
    stamp: [['.blk-stamp', 'Stamp']],
    doctitle: [['.blk-title', 'Title'], ['.blk-docno', 'Number']],
    docbody: [['.blk-body', 'Text'], ['.blk-body h2', 'Headings'], ['.blk-body p', 'Paragraphs'], ['.blk-body .num', 'Clause numbers']],
    field: [['.blk-fieldv', 'Value'], ['.blk-label', 'Label'], ['.blk-strong', 'Name'], ['.blk-line', 'Lines']],
    when: [['.blk-when', 'Text']],
    docsign: [['.blk-for', '"For …"'], ['.blk-role', 'Role'], ['.blk-sname', 'Name'], ['.blk-art', 'Signature space'], ['.blk-sline', 'Line']],
    footer: [['.blk-foot', 'The footer line'], ['.blk-foot-name', 'Name'], ['.blk-foot-contacts', 'Contacts'], ['.blk-foot-pages', 'Page numbers']]
  });

  var LAYOUT = freezeDeep({
    'blk-box': 'Container', 'blk-shape': 'Shape', 'blk-text': 'Text', 'blk-img': 'Image',
    'blk-rule': 'Line', 'blk-space': 'Space', 'cols': 'Two columns', 'col': 'Column'
  });
  var TEXT_STARTER = 'Your text. Placeholders such as {{invoice.number}} or {{client.name}} work here too.';

  var RESERVED = freezeDeep({ names: ['blk', 'col', 'cols'], prefixes: ['blk-', 'b-', 'gjs-', 'tb-'] });
  var CLASS_NAME = /^-?[A-Za-z_][A-Za-z0-9_-]*$/;
  function reservedClass(name) {
    return RESERVED.names.indexOf(name) >= 0 || RESERVED.prefixes.some(function (p) { return name.indexOf(p) === 0; });
  }
  // Whether a name can be a class of the user's own.
  function validClass(name) { return typeof name === 'string' && CLASS_NAME.test(name) && !reservedClass(name); }

  // ---------------------------------------------------------------------------
  // Lengths, page settings and their CSS.

  // A typed length: '' for none (empty or "auto"), "Npt" for a plain number, the text for a number with
  // a unit, null when it is not a length.
  function lengthOf(v) {
    var s = typeof v === 'number' ? (isFinite(v) ? String(v) : 'x') : str(v).trim();
    if (s === '' || s.toLowerCase() === 'auto') return '';
    var m = /^(\d+(?:\.\d*)?|\.\d+)(pt|px|mm|cm|in|%)?$/i.exec(s);
    if (!m) return null;
    return m[2] ? m[1] + m[2].toLowerCase() : m[1] + 'pt';
  }

  var PAPER = freezeDeep({ A4: { w: 793.7, h: 1122.5 }, Letter: { w: 816, h: 1056 } });
  var PAGE = freezeDeep({
    size: 'A4', margin: 15, mTop: '', mRight: '', mBottom: '', mLeft: '', font: '', fontSize: 9, lineHeight: 1.35,
    accent: '', text: '', labels: '', soft: '', lines: ''
  });
  var SIDES = ['mTop', 'mRight', 'mBottom', 'mLeft'];
  var PAGE_COLORS = ['accent', 'text', 'labels', 'soft', 'lines'];
  var BAD_FONT = /["\\;{}<>]/;

  function inRange(v, lo, hi) { return typeof v === 'number' && isFinite(v) && v >= lo && v <= hi; }

  // Page settings with every value checked; families, when given, are the font families offered.
  function cleanPage(p, families) {
    var out = {};
    out.size = own(p, 'size') === 'Letter' ? 'Letter' : 'A4';
    var m = own(p, 'margin');
    out.margin = inRange(m, 0, 100) ? m : PAGE.margin;
    SIDES.forEach(function (k) { var v = own(p, k); out[k] = inRange(v, 0, 100) ? v : ''; });
    var f = own(p, 'font');
    var okFont = typeof f === 'string' && f.trim() === f && f.length <= 80 && !BAD_FONT.test(f) &&
      (!Array.isArray(families) || families.indexOf(f) >= 0);
    out.font = okFont ? f : '';
    var fs = own(p, 'fontSize'), lh = own(p, 'lineHeight');
    out.fontSize = inRange(fs, 6, 16) ? fs : PAGE.fontSize;
    out.lineHeight = inRange(lh, 1, 2.5) ? lh : PAGE.lineHeight;
    PAGE_COLORS.forEach(function (k) {
      var c = own(p, k);
      out[k] = typeof c === 'string' && /^#[0-9A-Fa-f]{6}$/.test(c) ? c.toUpperCase() : '';
    });
    return out;
  }

  function num(n) { return String(Math.round(n * 1000) / 1000); }

  // The page's margins for the manifest: "Nmm" when all sides are equal, else the four sides.
  function marginsOf(page) {
    var p = cleanPage(page);
    var s = SIDES.map(function (k) { return p[k] === '' ? p.margin : p[k]; });
    if (s[0] === s[1] && s[1] === s[2] && s[2] === s[3]) return num(s[0]) + 'mm';
    return s.map(function (n) { return num(n) + 'mm'; }).join(' ');
  }

  function kebab(k) { return k.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }

  // The CSS of the page settings: only what differs from the defaults ('' when nothing does).
  function pageCss(page, colorsFn) {
    var p = cleanPage(page);
    var vars = [];
    if (p.accent) {
      var set = (colorsFn || T().colors)(p.accent);
      Object.keys(set).forEach(function (k) {
        if (/^(accent|onAccent)/.test(k)) vars.push('--' + kebab(k) + ': ' + set[k]);
      });
    }
    if (p.text) vars.push('--ink: ' + p.text);
    if (p.labels) vars.push('--grey: ' + p.labels);
    if (p.soft) vars.push('--soft: ' + p.soft);
    if (p.lines) { vars.push('--line: ' + p.lines); vars.push('--line2: ' + p.lines); }
    var html = [];
    if (p.font) html.push('font-family: "' + p.font + '"');
    if (p.fontSize !== PAGE.fontSize) html.push('font-size: ' + num(p.fontSize) + 'pt');
    if (p.lineHeight !== PAGE.lineHeight) html.push('line-height: ' + num(p.lineHeight));
    if (p.text) html.push('color: ' + p.text);
    var out = '';
    if (vars.length) out += ':root { ' + vars.join('; ') + '; }\n';
    if (html.length) out += 'html { ' + html.join('; ') + '; }\n';
    return out;
  }

  // ---------------------------------------------------------------------------
  // Style sheets: reading rules and warnings.

  // Skips a comment or string starting at i; returns the index after it, or i when none starts there.
  function skipQuoted(t, i) {
    var c = t.charAt(i);
    if (c === '/' && t.charAt(i + 1) === '*') {
      var e = t.indexOf('*/', i + 2);
      return e < 0 ? t.length : e + 2;
    }
    if (c === '"' || c === "'") {
      for (var j = i + 1; j < t.length; j++) {
        var d = t.charAt(j);
        if (d === '\\') { j++; continue; }
        if (d === c || d === '\n') return j + 1;
      }
      return t.length;
    }
    return i;
  }

  // The top-level rules of a style sheet: [{selector, start, open, close}] (positions of the selector's
  // first character, its "{" and its "}"); at-rules are left out.
  function cssRules(css) {
    var t = str(css);
    var out = [];
    var i = 0, start = -1, atRule = false;
    while (i < t.length) {
      var n = skipQuoted(t, i);
      if (n !== i) {
        if (start < 0 && t.charAt(i) !== '/') start = i;
        i = n;
        continue;
      }
      var c = t.charAt(i);
      if (start < 0 && /\S/.test(c)) { start = i; atRule = c === '@'; }
      if (c === ';' && atRule) { start = -1; atRule = false; i++; continue; }
      if (c === '{') {
        var depth = 1, j = i + 1;
        while (j < t.length && depth) {
          var m = skipQuoted(t, j);
          if (m !== j) { j = m; continue; }
          var d = t.charAt(j);
          if (d === '{') depth++;
          else if (d === '}') depth--;
          j++;
        }
        var close = depth ? t.length : j - 1;
        if (!atRule && start >= 0) {
          out.push({ selector: t.slice(start, i).replace(/\/\*[\s\S]*?\*\//g, '').trim(), start: start, open: i, close: close });
        }
        start = -1; atRule = false;
        i = close + 1;
        continue;
      }
      if (c === '}') { start = -1; atRule = false; }
      i++;
    }
    return out;
  }

  // A style sheet with its comments blanked out (line breaks kept, so lines keep their numbers).
  function withoutComments(t) {
    var out = '', i = 0;
    while (i < t.length) {
      var n = skipQuoted(t, i);
      if (n === i) { out += t.charAt(i++); continue; }
      var piece = t.slice(i, n);
      out += t.charAt(i) === '/' ? piece.replace(/[^\n]/g, ' ') : piece;
      i = n;
    }
    return out;
  }

  var PDF_PROPS = ['box-shadow', 'text-shadow', 'filter', 'transform', 'clip-path', 'mix-blend-mode'];
  var NET_MSG = "Files from the internet aren't loaded. Add images and fonts to the template instead.";

  // Warnings for what the PDF does not draw or load: [{line, message}] in line order.
  function cssProblems(css) {
    var t = withoutComments(str(css));
    var out = [];
    t.split('\n').forEach(function (line, i) {
      var n = i + 1, m;
      var re = new RegExp('(^|[\\s;{])(' + PDF_PROPS.join('|') + ')\\s*:', 'gi');
      while ((m = re.exec(line))) out.push({ line: n, message: "The PDF doesn't draw " + m[2].toLowerCase() + '.' });
      if (/gradient\s*\(/i.test(line)) out.push({ line: n, message: "The PDF doesn't draw gradients." });
      if (/:{1,2}(before|after)\b/i.test(line)) {
        out.push({ line: n, message: "Text added with ::before or ::after isn't drawn in the PDF." });
      }
      if (/@import\b/i.test(line) || /url\(\s*["']?\s*(https?:|\/\/)/i.test(line)) out.push({ line: n, message: NET_MSG });
    });
    return out;
  }

  // ---------------------------------------------------------------------------
  // The base style sheet, the looks and the heads of the files.

  var STYLE_HEAD = '/* Written by the template builder, and written again each time the template is saved there.\n' +
    '   Put CSS of your own in custom.css: it loads after this file, so it wins, and the builder keeps it. */\n';
  var CUSTOM_HEAD = "/* CSS of your own. It loads after the builder's styles (style.css), so it wins, and the builder never rewrites it.\n" +
    "   The class names of the blocks are listed in the builder's CSS tab. */\n";

  var BASE_CSS = [
    'html { font-family: "Invoice Sans"; font-size: 9pt; line-height: 1.35; color: var(--ink); }',
    '.blk { display: block; margin: 0 0 14pt; }',
    '.blk:empty { display: none; }',
    '.blk-label { font-size: 7.5pt; text-transform: uppercase; letter-spacing: .06em; color: var(--grey); margin-bottom: 2pt; }',
    '.blk-name { font-size: 15pt; font-weight: 700; }',
    '.blk-tag { color: var(--soft); }',
    '.blk-strong { font-weight: 700; }',
    '.blk-title { font-size: 22pt; font-weight: 700; color: var(--accent); letter-spacing: .04em; }',
    '.blk-logo { display: block; width: 48pt; height: 48pt; object-fit: contain; }',
    '.blk-plate { display: inline-block; background: #FFFFFF; border-radius: 6pt; padding: 5pt; }',
    '.blk-fact.inline { display: flex; gap: 6pt; align-items: baseline; }',
    '.blk-fact.inline .blk-label { margin-bottom: 0; }',
    '.blk-head { display: flex; align-items: center; gap: 12pt; }',
    '.blk-who { flex: 1 1 0%; }',
    '.blk-parties { display: flex; gap: 24pt; }',
    '.blk-side { flex: 1 1 0%; }',
    '.blk-details { display: flex; gap: 28pt; padding: 8pt 10pt; background: var(--accent-pale); border-radius: 4pt; }',
    '.blk-items { width: 100%; border-collapse: collapse; }',
    '.blk-items th { font-size: 7.5pt; font-weight: 400; text-transform: uppercase; color: var(--grey); text-align: left; padding: 0 6pt 4pt; border-bottom: 1pt solid var(--ink); }',
    '.blk-items td { padding: 6pt; border-bottom: .6pt solid var(--line); vertical-align: top; }',
    '.blk-items .n { text-align: right; white-space: nowrap; }',
    '.blk-items .i { width: 20pt; }',
    '.blk-totals { width: 46%; margin-left: auto; }',
    '.blk-totals .row { display: flex; justify-content: space-between; gap: 10pt; padding: 3pt 0; }',
    '.blk-totals .row span:last-child { white-space: nowrap; }',
    '.blk-totals .total { font-size: 12pt; font-weight: 700; color: var(--accent-text); border-top: 1pt solid var(--ink); margin-top: 3pt; padding-top: 5pt; }',
    '.blk-pay, .blk-notes { font-size: 9pt; }',
    '.blk-paytable { border-collapse: collapse; }',
    '.blk-paytable td { padding: 1pt 10pt 1pt 0; vertical-align: top; }',
    '.blk-k { color: var(--grey); }',
    '.blk-stamp { display: block; height: 70pt; width: auto; max-width: 160pt; }',
    '.blk-sign { width: 200pt; }',
    '.blk-sig { display: block; height: 44pt; width: auto; max-width: 200pt; }',
    '.blk-sigline { height: 36pt; border-bottom: .6pt solid var(--ink); }',
    '.blk-signame { margin-top: 3pt; }',
    '.blk-thanks { font-style: italic; color: var(--soft); }',
    '.b-doctitle { text-align: center; }',
    '.b-doctitle .blk-title { font-size: 14pt; letter-spacing: .3em; margin-right: -.3em; }',
    '.blk-docno { color: var(--soft); margin-top: 3pt; }',
    '.blk-pre { white-space: pre-line; }',
    '.blk-dsign { width: 200pt; margin: 0 auto; text-align: center; break-inside: avoid; }',
    '.blk-art { position: relative; height: 72pt; }',
    '.blk-dstamp { position: absolute; left: 0; top: 0; height: 72pt; width: auto; max-width: 110pt; }',
    '.blk-dsig { position: absolute; right: 0; bottom: 0; height: 56pt; width: auto; max-width: 160pt; }',
    '.blk-sline { border-top: .6pt solid var(--ink); padding-top: 3pt; font-size: 7.5pt; color: var(--grey); }',
    '.blk-foot { display: flex; justify-content: space-between; gap: 12pt; font-size: 7.5pt; color: var(--grey); border-top: .6pt solid var(--line); padding-top: 6pt; }',
    '.blk-foot-contacts span + span { margin-left: 10pt; }',
    '.blk-text { line-height: 1.45; }',
    '.blk-rule { border-top: 1pt solid var(--line); margin: 10pt 0; }',
    '.blk-space { height: 18pt; }',
    '.blk-img { display: block; max-width: 100%; max-height: 160pt; object-fit: contain; object-position: left top; margin: 0 0 14pt; }',
    '.blk-box { display: flex; flex-direction: row; gap: 12pt; break-inside: avoid; margin: 0 0 14pt; }',
    '.blk-box > .blk, .blk-box > .blk-box, .blk-box > .blk-img, .blk-box > .blk-rule { margin-top: 0; margin-bottom: 0; }',
    '.cols { display: flex; gap: 18pt; margin: 0 0 14pt; }',
    '.col { flex: 1 1 0%; min-width: 0; }',
    '.blk-shape { height: 24pt; background: var(--accent-pale); margin: 0 0 14pt; }',
    '.blk-pagehead { margin: 0; }',
    '.blk-footer { margin: 0; font-size: 7.5pt; color: var(--grey); border-top: .6pt solid var(--line); padding-top: 6pt; }',
    '.blk-footer .blk-name, .blk-footer .blk-title, .blk-footer .blk-value, .blk-footer .blk-pageno { font-size: 7.5pt; }',
    '.blk-footer .blk-line { margin: 0; }'
  ].join('\n') + '\n';

  // What the base style sheet sets, by selector (for the CSS tab's class reference).
  var CSS_REFERENCE = (function () {
    var ref = {};
    cssRules(BASE_CSS).forEach(function (r) {
      var body = BASE_CSS.slice(r.open + 1, r.close).trim().replace(/;$/, '');
      r.selector.split(',').forEach(function (s) {
        s = s.trim();
        ref[s] = ref[s] ? ref[s] + '; ' + body : body;
      });
    });
    return freezeDeep(ref);
  })();

  // Ready-made looks: kind → [{id, label, sets: {option: value}, css: [[part selector, declarations]]}].
  function look(id, label, sets, css) { return { id: id, label: label, sets: sets || {}, css: css || [] }; }
  var VARIANTS = freezeDeep({
    items: [
      look('plain', 'Lines'),
      look('striped', 'Striped', { head: true }, [
        ['.blk-items th', 'border-bottom: 1.5pt solid var(--accent); color: var(--accent-text)'],
        ['.blk-items td', 'border-bottom: 0'],
        ['.blk-items tbody tr:nth-child(even) td', 'background: var(--accent-pale)']]),
      look('band', 'Coloured head', { head: true }, [
        ['.blk-items th', 'background: var(--accent); color: var(--on-accent); padding: 5pt 6pt; border-bottom: 0']]),
      look('grid', 'Grid', { head: true }, [
        ['.blk-items th', 'border: .6pt solid var(--line); background: var(--accent-pale); padding: 5pt 6pt'],
        ['.blk-items td', 'border: .6pt solid var(--line)']])
    ],
    totals: [
      look('plain', 'Lines', { sub: true }),
      look('boxed', 'Boxed', { sub: true }, [
        ['.blk-totals', 'background: var(--accent-pale); padding: 8pt 10pt; border-radius: 4pt'],
        ['.blk-totals .total', 'border-top-color: var(--accent)']]),
      look('band', 'Total on a band', { sub: true }, [
        ['.blk-totals .row', 'padding-left: 8pt; padding-right: 8pt'],
        ['.blk-totals .total', 'background: var(--accent); color: var(--on-accent); border-top: 0; border-radius: 3pt; padding-bottom: 5pt']]),
      look('big', 'Total only, large', { sub: false }, [
        ['.blk-totals .total', 'display: block; font-size: 20pt; border-top: 0; text-align: right'],
        ['.blk-totals .total span:first-child', 'display: block; font-size: 7.5pt; font-weight: 400; text-transform: uppercase; letter-spacing: .06em; color: var(--grey)']])
    ],
    payment: [
      look('plain', 'Lines', { table: false, colon: true }),
      look('table', 'Table', { table: true, colon: false }),
      look('card', 'Card', { table: true, colon: false }, [
        ['.blk-pay', 'background: var(--accent-pale); padding: 8pt 10pt; border-radius: 4pt']]),
      look('rule', 'Line beside', { table: false, colon: true }, [
        ['.blk-pay', 'border-left: 2pt solid var(--accent); padding-left: 8pt']])
    ],
    notes: [
      look('plain', 'Plain'),
      look('tinted', 'Tinted', null, [['.blk-notes', 'background: var(--accent-pale); padding: 8pt 10pt; border-radius: 4pt']]),
      look('rule', 'Line beside', null, [['.blk-notes', 'border-left: 2pt solid var(--accent); padding-left: 8pt']])
    ],
    title: [
      look('plain', 'Accent'),
      look('large', 'Large, dark', null, [['.blk-title', 'font-size: 32pt; color: var(--ink)']]),
      look('underline', 'Underlined', null, [['.blk-title', 'border-bottom: 2pt solid var(--accent); padding-bottom: 3pt']]),
      look('band', 'On a band', null, [['.blk-title', 'background: var(--accent); color: var(--on-accent); font-size: 16pt; padding: 3pt 10pt']])
    ],
    fact: [
      look('plain', 'Label above', { inline: false }),
      look('inline', 'Label beside', { inline: true }),
      look('chip', 'Chip', { inline: false }, [['.blk-fact', 'display: inline-block; background: var(--accent-pale); padding: 4pt 8pt; border-radius: 4pt']])
    ],
    from: [
      look('plain', 'Plain'),
      look('card', 'Card', null, [['', 'background: var(--accent-pale); padding: 8pt 10pt; border-radius: 4pt']]),
      look('rule', 'Line beside', null, [['', 'border-left: 2pt solid var(--accent); padding-left: 8pt']])
    ],
    to: [
      look('plain', 'Plain'),
      look('card', 'Card', null, [['', 'background: var(--accent-pale); padding: 8pt 10pt; border-radius: 4pt']]),
      look('rule', 'Line beside', null, [['', 'border-left: 2pt solid var(--accent); padding-left: 8pt']])
    ],
    thanks: [
      look('plain', 'Quiet'),
      look('large', 'Large, accent', null, [['.blk-thanks', 'font-size: 13pt; color: var(--accent-text)']]),
      look('caps', 'Small capitals', null, [['.blk-thanks', 'font-style: normal; text-transform: uppercase; letter-spacing: .14em; font-size: 7.5pt; color: var(--grey)']])
    ]
  });

  function lookOf(kindId, id) {
    var list = own(VARIANTS, kindId);
    if (!list || !id) return null;
    for (var i = 1; i < list.length; i++) if (list[i].id === id) return list[i];
    return null;
  }

  // The CSS of a look, scoped so it weighs no more than the base rules ('' for a kind's own look).
  function variantCss(kindId, id) {
    var v = lookOf(kindId, id);
    if (!v || !v.css.length) return '';
    var scope = ':where(.b-' + kindId + '.blk-v-' + v.id + ')';
    var out = '/* ' + KINDS[kindId].label + ': ' + v.label + ' */\n';
    v.css.forEach(function (r) {
      var sel = r[0] ? scope + ' ' + r[0] : scope;
      out += sel + ' { ' + r[1] + '; }\n';
    });
    return out;
  }

  // ---------------------------------------------------------------------------
  // Containers and the ready-made pages.

  var ALONG = { start: 'flex-start', center: 'center', end: 'flex-end', spread: 'space-between', stretch: 'stretch' };
  var ACROSS = { start: 'flex-start', center: 'center', end: 'flex-end', stretch: 'stretch', baseline: 'baseline' };
  var GRID_ALONG = { start: 'start', center: 'center', end: 'end', spread: 'stretch', stretch: 'stretch' };

  // A container's options with defaults.
  function boxOpts(o) {
    var dir = ['row', 'column', 'grid'].indexOf(own(o, 'dir')) >= 0 ? o.dir : 'row';
    var cols = own(o, 'cols');
    var gap = own(o, 'gap');
    var keep = own(o, 'keep');
    var area = own(o, 'area');
    return {
      dir: dir,
      cols: typeof cols === 'number' && cols >= 1 && cols <= 6 ? Math.round(cols) : 2,
      along: hasOwn.call(ALONG, own(o, 'along')) ? o.along : 'start',
      across: hasOwn.call(ACROSS, own(o, 'across')) ? o.across : 'start',
      gap: inRange(gap, 0, 200) ? gap : 12,
      wrap: own(o, 'wrap') === true,
      keep: typeof keep === 'boolean' ? keep : dir !== 'column',
      area: area === 'head' || area === 'foot' ? area : ''
    };
  }

  // The declarations of a container's own style: [[property, value]].
  function boxStyle(opts) {
    var o = boxOpts(opts);
    var d = [];
    if (o.dir === 'grid') {
      d.push(['display', 'grid'], ['grid-template-columns', 'repeat(' + o.cols + ', minmax(0, 1fr))'],
        ['justify-items', GRID_ALONG[o.along]], ['align-items', ACROSS[o.across] === 'flex-start' ? 'start' :
          ACROSS[o.across] === 'flex-end' ? 'end' : ACROSS[o.across]]);
    } else {
      d.push(['display', 'flex'], ['flex-direction', o.dir], ['justify-content', ALONG[o.along] === 'stretch' ? 'flex-start' : ALONG[o.along]],
        ['align-items', ACROSS[o.across]]);
      if (o.wrap && o.dir === 'row') d.push(['flex-wrap', 'wrap']);
    }
    d.push(['gap', num(o.gap) + 'pt']);
    if (!o.keep) d.push(['break-inside', 'auto']);
    return d;
  }

  function B(kindId, opts, more) {
    var n = { kind: kindId };
    if (opts) n.opts = opts;
    if (more) Object.keys(more).forEach(function (k) { n[k] = more[k]; });
    return n;
  }
  function box(name, opts, children, more) {
    var n = { layout: 'blk-box', name: name, opts: opts, children: children };
    if (more) Object.keys(more).forEach(function (k) { n[k] = more[k]; });
    return n;
  }
  var FILL = { flex: '1 1 0%' };

  var SETS = freezeDeep({
    'Header': box('Header', { dir: 'row', across: 'center', gap: 12 },
      [B('logo'), B('name', null, { style: FILL }), B('title')]),
    'From and to': box('From and to', { dir: 'row', gap: 24 },
      [B('from', null, { style: FILL }), B('to', null, { style: FILL })]),
    'Invoice details': box('Invoice details', { dir: 'row', gap: 28 },
      [B('fact', { what: 'number', label: 'Invoice number' }), B('fact', { what: 'date', label: 'Date' }),
        B('fact', { what: 'due', label: 'Due' }, { shown: { mode: 'if', cond: 'invoice.dueText' } })],
      { style: { padding: '8pt 10pt', background: 'var(--accent-pale)', 'border-radius': '4pt' } }),
    'Page footer': box('Page footer', { dir: 'row', along: 'spread', gap: 12, area: 'foot' },
      [B('name', { tag: false }), B('lines', { which: 'contacts' }), B('pageno')]),
    'On every page': box('On every page', { dir: 'column', across: 'stretch', gap: 0, area: 'head' }, [])
  });

  var STARTER = freezeDeep([
    clone(SETS['Header']), clone(SETS['From and to']), clone(SETS['Invoice details']),
    B('items'), B('totals'),
    box('Payment and notes', { dir: 'row', gap: 18 }, [B('payment', null, { style: FILL }), B('notes', null, { style: FILL })]),
    B('thanks'),
    clone(SETS['Page footer'])
  ]);

  var DOC_STARTER = freezeDeep([
    box('Letterhead', { dir: 'row', along: 'spread', across: 'start', gap: 24 },
      [B('logo'), B('from', { label: '' }, { style: { flex: '1 1 0%', 'text-align': 'right' } })]),
    B('doctitle'), B('docbody'), B('when'),
    box('Signatures', { dir: 'row', along: 'end' }, [B('docsign')]),
    box('Page footer', { dir: 'row', along: 'end', area: 'foot' }, [B('pageno')])
  ]);

  // ---------------------------------------------------------------------------
  // Values for Text blocks and shown-conditions.

  function group(name, rows) { return { group: name, values: rows.map(function (r) { return { value: r[0], label: r[1] }; }) }; }
  var ISSUER_GROUP = group('Issuer', [
    ['issuer.name', 'Name'], ['issuer.firstName', 'Name without its last word'], ['issuer.lastName', 'Last word of the name'],
    ['issuer.tagline', 'Tagline'], ['issuer.wordmark', 'Wordmark'], ['issuer.thanks', 'Closing line'],
    ['issuer.email', 'Email'], ['issuer.phone', 'Phone'], ['issuer.website', 'Website'], ['issuer.taxId', 'Tax ID'],
    ['issuer.regNo', 'Registration number'], ['#issuer.addressLines', 'Address, line by line'],
    ['#issuer.idLines', 'Tax and company numbers, line by line'], ['#issuer.contacts', 'Phone, email, website, line by line']
  ]);
  var BANK_GROUP = group('Bank', [['issuer.bank.name', 'Bank'], ['issuer.bank.address', 'Bank address'],
    ['issuer.bank.iban', 'IBAN'], ['issuer.bank.swift', 'SWIFT']]);

  var FIELDS = freezeDeep([
    group('Invoice', [['invoice.number', 'Number'], ['invoice.dateText', 'Date'], ['invoice.dueText', 'Due date'],
      ['invoice.currency', 'Currency']]),
    group('Amounts', [['totals.subtotalText', 'Subtotal'], ['totals.taxRateText', 'Tax rate'], ['totals.taxText', 'Tax'],
      ['totals.totalText', 'Total']]),
    ISSUER_GROUP,
    group('Client', [['client.name', 'Name'], ['client.contact', 'Contact person'],
      ['#client.addressLines', 'Address, line by line'], ['#client.idLines', 'Tax and company numbers, line by line']]),
    BANK_GROUP,
    group('Words (in the invoice\'s language)', [['words.invoice', 'Invoice'], ['words.billTo', 'Bill to'], ['words.from', 'From'],
      ['words.date', 'Date'], ['words.dueDate', 'Due date'], ['words.invoiceNo', 'Invoice no.'],
      ['words.description', 'Description'], ['words.amount', 'Amount'], ['words.subtotal', 'Subtotal'], ['words.tax', 'Tax'],
      ['words.total', 'Total'], ['words.totalDue', 'Total due'], ['words.payment', 'Payment details'], ['words.bank', 'Bank'],
      ['words.reference', 'Reference'], ['words.notes', 'Notes'], ['upper.invoice', 'INVOICE']])
  ]);

  // The values offered in document mode for a document type.
  function docValues(doc) {
    var d = isObj(doc) ? doc : currentDoc;
    var rows = [];
    docFields(d, 'any').forEach(function (f) {
      var l = str(f.label) || f.id, p = 'fields.' + f.id;
      if (f.type === 'person' || f.type === 'client') {
        rows.push([p + '.name', l + ' · name'], [p + '.address', l + ' · address'],
          ['#' + p + '.addressLines', l + ' · address, line by line']);
        if (f.type === 'person') rows.push([p + '.position', l + ' · position'], [p + '.idNo', l + ' · personal no.']);
      } else {
        rows.push([p, l]);
      }
      rows.push(['labels.' + f.id, l + ' · label']);
    });
    return [
      group('This document', [['document.title', 'Title'], ['document.number', 'Number'], ['document.dateText', 'Date'],
        ['document.place', 'Place']]),
      group('Its fields', rows),
      clone(ISSUER_GROUP), clone(BANK_GROUP),
      group('Words (in the document\'s language)', [['words.no', 'No.'], ['words.date', 'Date'], ['words.place', 'Place'],
        ['words.subject', 'Subject'], ['words.for', 'For'], ['words.issuedBy', 'Issued by'],
        ['words.sign', 'signature and stamp'], ['words.signOnly', 'signature']])
    ];
  }

  // The code a value of the "+ Value" list puts into a Text: a list as every entry on its own line.
  function fieldCode(v) {
    var s = str(v).trim();
    if (s.charAt(0) === '#') return '{{#each ' + s.slice(1) + '}}{{this}}<br>{{/each}}';
    return '{{' + s + '}}';
  }

  function cond(path, label, grp) { return { cond: path, label: label, group: grp || 'invoice' }; }
  var CONDITIONS = freezeDeep([
    cond('issuer.hasBank', 'the issuer has bank details'), cond('invoice.notesLines', 'the invoice has notes'),
    cond('totals.hasTax', 'the invoice has tax'), cond('invoice.dueText', 'the invoice has a due date'),
    cond('issuer.hasLogo', 'the issuer has a logo'), cond('issuer.ownLogo', 'the issuer uploaded a logo'),
    cond('issuer.tagline', 'the issuer has a tagline'), cond('issuer.wordmark', 'the issuer has a wordmark'),
    cond('issuer.thanks', 'the issuer has a closing line'), cond('issuer.contacts', 'the issuer has a phone, email or website'),
    cond('issuer.idLines', 'the issuer has tax or company numbers'), cond('issuer.city', 'the issuer has a city'),
    cond('client.contact', 'the client has a contact person'), cond('client.idLines', 'the client has tax or company numbers'),
    cond('settings.signatureImage', 'a signature image is chosen'), cond('settings.stamp', 'a stamp is chosen')
  ]);

  var PLAIN_ID = /^[A-Za-z_][A-Za-z0-9_]*$/;
  // The template's own settings as conditions.
  function settingConditions(settings, listed) {
    var out = [];
    (Array.isArray(settings) ? settings : []).forEach(function (s) {
      if (!isObj(s) || typeof s.id !== 'string' || !PLAIN_ID.test(s.id)) return;
      var path = 'settings.' + s.id;
      if (listed.indexOf(path) >= 0) return;
      var tail = s.type === 'text' ? ' is filled in' : s.type === 'toggle' ? ' is on' : s.type === 'image' ? ' is chosen' : '';
      if (!tail) return;
      var label = str(s.label).replace(/\s*\([^()]*\)\s*$/, '').trim() || s.id;
      listed.push(path);
      out.push(cond(path, '“' + label + '”' + tail, 'settings'));
    });
    return out;
  }

  // The conditions of an invoice design with its own settings.
  function conditionsFor(settings) {
    var list = CONDITIONS.map(function (c) { return { cond: c.cond, label: c.label, group: c.group }; });
    var listed = list.map(function (c) { return c.cond; });
    return list.concat(settingConditions(settings, listed));
  }

  // The conditions of a document type.
  function docConditions(doc, settings) {
    var d = isObj(doc) ? doc : currentDoc;
    var list = [cond('document.number', 'the document has a number', 'document'),
      cond('document.place', 'the document has a place', 'document')];
    docFields(d, 'any').forEach(function (f) {
      var party = f.type === 'person' || f.type === 'client';
      list.push(cond('fields.' + f.id + (party ? '.has' : ''), '“' + (str(f.label) || f.id) + '”' +
        (party ? ' is chosen' : ' is filled in'), 'document'));
    });
    CONDITIONS.forEach(function (c) {
      if (/^(issuer|settings)\./.test(c.cond)) list.push({ cond: c.cond, label: c.label, group: c.group });
    });
    var listed = list.map(function (c) { return c.cond; });
    return list.concat(settingConditions(settings, listed));
  }

  // A new field's id from its label: camel case of its words, unique among the others.
  function fieldId(label, others) {
    var words = str(label).normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(/[^A-Za-z0-9]+/g, ' ').trim().split(' ').filter(Boolean);
    var id = words.map(function (w, i) {
      var l = w.toLowerCase();
      return i ? l.charAt(0).toUpperCase() + l.slice(1) : l;
    }).join('').replace(/^[^A-Za-z]+/, '').slice(0, 30);
    if (!id) id = 'field';
    var taken = Array.isArray(others) ? others : [];
    if (taken.indexOf(id) < 0) return id;
    for (var n = 2; ; n++) if (taken.indexOf(id + n) < 0) return id + n;
  }

  // ---------------------------------------------------------------------------
  // Writing the page.

  var ID_RE = /^[A-Za-z][\w-]*$/;
  var COND_RE = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z0-9_-]+)*$/;
  var LAYOUT_KINDS = Object.keys(LAYOUT);

  function childrenOf(n) { return isObj(n) && Array.isArray(n.children) ? n.children : []; }
  function validNode(n) {
    return isObj(n) && (hasOwn.call(CODE, n.kind) || LAYOUT_KINDS.indexOf(n.layout) >= 0);
  }

  function walk(nodes, fn) {
    (Array.isArray(nodes) ? nodes : []).forEach(function (n) {
      if (!validNode(n)) return;
      fn(n);
      if (n.layout) walk(childrenOf(n), fn);
    });
  }

  // The declarations of a node's own style: [[property, value]], checked.
  function ownStyle(n) {
    var d = [];
    if (n.layout === 'blk-box') d = boxStyle(n.opts);
    if (n.layout === 'blk-img') {
      var w = lengthOf(n.w), h = lengthOf(n.h);
      if (w) d.push(['width', w]);
      if (h) d.push(['height', h]);
      if (n.fit === 'cover') d.push(['object-fit', 'cover']);
    }
    return mergeDecl(d, n.style);
  }

  var PROP_RE = /^-?[A-Za-z][A-Za-z0-9-]*$/;
  function cleanValue(v) {
    var s = typeof v === 'number' ? String(v) : str(v);
    s = s.replace(/[\r\n]+/g, ' ').trim();
    if (!s || /[{};<>]|\/\*/.test(s)) return '';
    return s;
  }
  function mergeDecl(base, style) {
    var out = base.slice();
    if (isObj(style)) {
      Object.keys(style).forEach(function (p) {
        var v = cleanValue(style[p]);
        if (!PROP_RE.test(p) || !v) return;
        var at = -1;
        for (var i = 0; i < out.length; i++) if (out[i][0] === p) at = i;
        if (at >= 0) out[at] = [p, v]; else out.push([p, v]);
      });
    }
    return out;
  }

  // A copy of the nodes where each one that has a style of its own carries an id ("b1", "b2"… in tree
  // order, skipping ids already used).
  function withIds(nodes) {
    var copy = clone(Array.isArray(nodes) ? nodes : []);
    var used = Object.create(null);
    walk(copy, function (n) { if (typeof n.id === 'string' && ID_RE.test(n.id)) used[n.id] = true; });
    var next = 1;
    walk(copy, function (n) {
      if (typeof n.id === 'string' && ID_RE.test(n.id)) return;
      delete n.id;
      if (!ownStyle(n).length) return;
      while (used['b' + next]) next++;
      n.id = 'b' + next;
      used[n.id] = true;
    });
    return copy;
  }

  function classesOf(n) {
    return (Array.isArray(n.classes) ? n.classes : []).filter(function (c, i, a) {
      return validClass(c) && a.indexOf(c) === i;
    });
  }

  function settingAttr(n) {
    var s = str(n.setting).split(/[\s,]+/).filter(function (x) { return /^[A-Za-z][A-Za-z0-9_-]{0,40}$/.test(x); });
    return s.length ? [['data-setting', s.join(' ')]] : [];
  }

  function openTag(tag, n, cls, attrs) {
    var out = '<' + tag;
    if (typeof n.id === 'string' && ID_RE.test(n.id)) out += ' id="' + n.id + '"';
    out += ' class="' + attrEsc(cls.join(' ')) + '"';
    attrs.forEach(function (a) { out += a[1] === '' && !a[2] ? ' ' + a[0] : ' ' + a[0] + '="' + attrEsc(a[1]) + '"'; });
    return out + '>';
  }

  // Elements a Text may not hold (they go with what is inside them), and those that are only a tag.
  var DROPPED = ['script', 'iframe', 'object', 'form', 'frame', 'frameset', 'noscript', 'template',
    'audio', 'video', 'portal', 'applet', 'svg', 'math'];
  var DROPPED_TAGS = ['embed', 'link', 'meta', 'base', 'source', 'track', 'param'];
  var URL_ATTR = /^(src|href|xlink:href|action|formaction|poster|background|data|srcset)$/;
  var BAD_URL = /^(javascript|vbscript|data\s*:\s*text\/html|livescript)\s*:?/;

  // An attribute's URL as the browser reads it: character references decoded, blanks and controls gone.
  function urlText(v) {
    return v.replace(/&#x([0-9a-f]+);?|&#([0-9]+);?|&(colon|tab|newline|nbsp);/gi, function (all, hex, dec, name) {
      if (name) return name.toLowerCase() === 'colon' ? ':' : ' ';
      var code = hex ? parseInt(hex, 16) : parseInt(dec, 10);
      return code > 0 && code < 0x110000 ? String.fromCodePoint(code) : '';
    }).replace(/[\s\u0000-\u001f\u00a0]+/g, '').toLowerCase();
  }

  // One tag from `<` at i: {end, name, closing, attrs: [[name, value|null, raw]]} or null when it is no tag.
  function readTag(t, i) {
    var m = /^<(\/?)([A-Za-z][A-Za-z0-9:-]*)/.exec(t.slice(i, i + 80));
    if (!m) return null;
    var j = i + m[0].length, attrs = [];
    while (j < t.length) {
      var c = t.charAt(j);
      if (c === '>') return { end: j + 1, name: m[2].toLowerCase(), closing: m[1] === '/', attrs: attrs };
      if (/[\s\/]/.test(c)) { j++; continue; }
      var a = /^[^\s"'>\/=]+/.exec(t.slice(j));
      if (!a) { j++; continue; }
      var name = a[0];
      j += name.length;
      var k = j;
      while (/\s/.test(t.charAt(k))) k++;
      var value = null;
      if (t.charAt(k) === '=') {
        k++;
        while (/\s/.test(t.charAt(k))) k++;
        var q = t.charAt(k);
        if (q === '"' || q === "'") {
          var e = t.indexOf(q, k + 1);
          if (e < 0) e = t.length;
          value = t.slice(k + 1, e);
          j = e + 1;
        } else {
          var u = /^[^\s>]*/.exec(t.slice(k))[0];
          value = u;
          j = k + u.length;
        }
      }
      attrs.push([name, value]);
    }
    return { end: t.length, name: m[2].toLowerCase(), closing: m[1] === '/', attrs: attrs };
  }

  // A URL a Text may keep: its own relative paths, blob: and data: images; never a script URL,
  // other data, or an address on the web (nothing a template shows is fetched from outside).
  function localUrl(url) {
    var u = str(url).replace(/[\u0000-\u0020\u007f]+/g, '');
    if (!u || u.charAt(0) === '#') return u;
    if (/^data:/i.test(u)) return /^data:image\//i.test(u) ? url : null;
    if (/^blob:/i.test(u)) return url;
    if (/^[a-z][a-z0-9+.-]*:/i.test(u) || u.indexOf('//') === 0 || u.indexOf('\\') === 0) return null;
    return url;
  }

  /* A Text's markup, made safe. The string pass comes first; where the page's DOM sanitiser is
   * at hand (in a browser) it has the last word, since what it writes is what a browser parses
   * back. Run the other way round, the string pass reads a <style> element's text as tags and
   * can rebuild harmless text into a live attribute. */
  function cleanMarkup(html) {
    var s = stripMarkup(html);
    var R = root.InvoiceRender;
    if (R && typeof R.sanitize === 'function' && typeof DOMParser === 'function') {
      try { s = R.sanitize(s, localUrl); } catch (e) { s = ''; }
    }
    return s;
  }

  // The string pass: no scripts, frames or embedded objects, no event attributes, no script URLs.
  // Everything else (placeholders included) stays as written.
  function stripMarkup(html) {
    var t = str(html);
    var out = '', i = 0;
    while (i < t.length) {
      var lt = t.indexOf('<', i);
      if (lt < 0) { out += t.slice(i); break; }
      out += t.slice(i, lt);
      if (t.startsWith('<!--', lt)) {
        var ce = t.indexOf('-->', lt + 4);
        i = ce < 0 ? t.length : ce + 3;
        continue;
      }
      if (/^<[!?]/.test(t.slice(lt, lt + 2))) {
        var ge = t.indexOf('>', lt);
        i = ge < 0 ? t.length : ge + 1;
        continue;
      }
      var tag = readTag(t, lt);
      if (!tag) { out += '&lt;'; i = lt + 1; continue; }
      i = tag.end;
      if (DROPPED_TAGS.indexOf(tag.name) >= 0) continue;
      if (DROPPED.indexOf(tag.name) >= 0) {
        if (tag.closing) continue;
        // skip to the matching close (nested ones of the same name counted)
        var depth = 1, re = new RegExp('<(/?)' + tag.name + '(?=[\\s>/])', 'gi'), m;
        re.lastIndex = i;
        while (depth && (m = re.exec(t))) {
          var inner = readTag(t, m.index);
          if (!inner) continue;
          depth += m[1] ? -1 : 1;
          re.lastIndex = inner.end;
          i = inner.end;
        }
        if (depth) i = t.length;
        continue;
      }
      if (tag.closing) { out += '</' + tag.name + '>'; continue; }
      var kept = tag.attrs.filter(function (a) {
        var n = a[0].toLowerCase();
        if (n.indexOf('on') === 0) return false;
        if (URL_ATTR.test(n) && a[1] !== null && BAD_URL.test(urlText(a[1]))) return false;
        if (n === 'style' && a[1] !== null && /expression\s*\(|javascript:/i.test(a[1])) return false;
        return /^[A-Za-z_:][A-Za-z0-9_.:-]*$/.test(a[0]);
      });
      out += '<' + tag.name + kept.map(function (a) {
        return a[1] === null ? ' ' + a[0] : ' ' + a[0] + '="' + a[1].replace(/"/g, '&quot;') + '"';
      }).join('') + '>';
    }
    return out;
  }
  function blankMarkup(html) {
    return !str(html).replace(/<br\s*\/?>|&nbsp;|&#160;|<\/?(p|div|span)(\s[^>]*)?>/gi, '').trim();
  }

  function nodeHtml(n, ctx, pad) {
    var shown = isObj(n.shown) && (n.shown.mode === 'if' || n.shown.mode === 'unless') &&
      typeof n.shown.cond === 'string' && COND_RE.test(n.shown.cond) ? n.shown : null;
    var pre = shown ? '{{#' + shown.mode + ' ' + shown.cond + '}}' : '';
    var post = shown ? '{{/' + shown.mode + '}}' : '';
    var own = classesOf(n);
    var set = settingAttr(n);
    if (n.kind) {
      var cls = ['blk', 'b-' + n.kind];
      var lk = lookOf(n.kind, n.look);
      if (lk) cls.push('blk-v-' + lk.id);
      var tag = blockTag(n.kind);
      return pad + pre + openTag(tag, n, cls.concat(own), set.concat(blockAttrs(n.kind, n.opts))) +
        blockCode(n.kind, n.opts, ctx) + '</' + tag + '>' + post + '\n';
    }
    var L = n.layout;
    if (L === 'blk-text') {
      var content = cleanMarkup(typeof n.content === 'string' ? n.content : TEXT_STARTER);
      if (blankMarkup(content)) content = '';
      return pad + pre + openTag('div', n, ['blk', 'blk-text'].concat(own), set) + content + '</div>' + post + '\n';
    }
    if (L === 'blk-img') {
      var src = typeof n.src === 'string' && n.src.indexOf('assets/') === 0 && T().normPath(n.src) === n.src &&
        !/[{}\u0000-\u001f]/.test(n.src) ? n.src : '';
      return pad + pre + openTag('img', n, ['blk-img'].concat(own), [['src', src, true], ['alt', '', true]].concat(set)) + post + '\n';
    }
    if (L === 'blk-rule' || L === 'blk-space' || L === 'blk-shape') {
      return pad + pre + openTag('div', n, [L].concat(own), set) + '</div>' + post + '\n';
    }
    var elTag = 'div', base = [L], attrs = set;
    if (L === 'blk-box') {
      var area = boxOpts(n.opts).area;
      if (area === 'head') { base.push('blk-pagehead'); attrs = attrs.concat([['data-page', 'header']]); }
      if (area === 'foot') { elTag = 'footer'; base.push('blk-footer'); attrs = attrs.concat([['data-page', 'footer']]); }
    }
    var kids = childrenOf(n).filter(validNode);
    var open = pad + pre + openTag(elTag, n, base.concat(own), attrs);
    if (!kids.length) return open + '</' + elTag + '>' + post + '\n';
    return open + '\n' + kids.map(function (k) { return nodeHtml(k, ctx, pad + '  '); }).join('') +
      pad + '</' + elTag + '>' + post + '\n';
  }

  // The entry page's markup for the nodes (without the builder note).
  function pageHtml(nodes, ctx) {
    var list = withIds(nodes);
    return list.filter(validNode).map(function (n) { return nodeHtml(n, ctx, ''); }).join('');
  }

  function declText(d) { return d.map(function (x) { return x[0] + ': ' + x[1]; }).join('; '); }

  // What is on the page: ids, kinds, classes of the user's own.
  function pageNames(nodes) {
    var ids = Object.create(null), kinds = Object.create(null), classes = Object.create(null), looks = [];
    walk(nodes, function (n) {
      if (typeof n.id === 'string' && ID_RE.test(n.id)) ids[n.id] = true;
      if (n.kind) {
        kinds[n.kind] = true;
        var lk = lookOf(n.kind, n.look);
        if (lk && !looks.some(function (x) { return x[0] === n.kind && x[1] === lk.id; })) looks.push([n.kind, lk.id]);
      }
      classesOf(n).forEach(function (c) { classes[c] = true; });
    });
    return { ids: ids, kinds: kinds, classes: classes, looks: looks };
  }

  // Classes the blocks' own markup (and a document body) uses besides those beginning "blk-".
  var INNER_CLASSES = ['n', 'd', 'i', 'row', 'sub', 'tax', 'total', 'inline', 'num', 'doc-body', 'doc-keep', 'doc-list',
    'doc-li', 'doc-lt', 'a-center', 'a-right', 'a-justify', 'a-left'];

  // Whether a rule's selector only names what is on the page.
  function ruleUsed(selector, names) {
    var sel = selector.replace(/"[^"]*"|'[^']*'/g, '');
    var m, re = /#([A-Za-z][\w-]*)/g;
    while ((m = re.exec(sel))) if (!names.ids[m[1]]) return false;
    re = /\.(-?[A-Za-z_][\w-]*)/g;
    while ((m = re.exec(sel))) {
      var c = m[1];
      if (c.indexOf('b-') === 0) { if (!names.kinds[c.slice(2)]) return false; }
      else if (!reservedClass(c) && INNER_CLASSES.indexOf(c) < 0 && !names.classes[c]) return false;
    }
    return true;
  }

  // The whole "style.css": head, base sheet, looks in use, page settings, styles from the editor.
  function styleCss(o) {
    var opts = isObj(o) ? o : {};
    var nodes = withIds(opts.nodes);
    var names = pageNames(nodes);
    var out = STYLE_HEAD + '\n' + BASE_CSS;
    if (names.looks.length) {
      var order = KIND_ORDER;
      var looks = names.looks.slice().sort(function (a, b) {
        return order.indexOf(a[0]) - order.indexOf(b[0]) ||
          VARIANTS[a[0]].findIndex(function (v) { return v.id === a[1]; }) - VARIANTS[b[0]].findIndex(function (v) { return v.id === b[1]; });
      });
      var lcss = looks.map(function (l) { return variantCss(l[0], l[1]); }).join('');
      if (lcss) out += '\n/* Ready-made looks of blocks (Block › Look › Style). */\n' + lcss;
    }
    var pc = pageCss(opts.page, opts.colors);
    if (pc) out += '\n/* The page (the Page tab). */\n' + pc;
    out += '\n/* Styles chosen in the Style tab. */\n';
    walk(nodes, function (n) {
      var d = ownStyle(n);
      if (d.length && n.id) out += '#' + n.id + ' { ' + declText(d) + '; }\n';
    });
    (Array.isArray(opts.rules) ? opts.rules : []).forEach(function (r) {
      if (!isObj(r) || typeof r.selector !== 'string') return;
      var sel = r.selector.replace(/\s+/g, ' ').trim();
      if (!sel || /[{}<>@;]|\/\*/.test(sel) || !ruleUsed(sel, names)) return;
      var d = mergeDecl([], r.style);
      if (d.length) out += sel + ' { ' + declText(d) + '; }\n';
    });
    return out;
  }

  // The settings the page's markup uses, of those the blocks declare (in the kinds' order, once each).
  // The mode ('invoice' or 'document') picks the kinds; without one, a page showing the document is one.
  function declaredSettings(html, mode) {
    var t = str(html);
    var out = [], seen = Object.create(null);
    var doc = mode ? mode === 'document' : /\{\{\{?\s*document\.|class="blk b-(docsign|doctitle|docbody|field|when)[ "]/.test(t);
    KIND_ORDER.forEach(function (k) {
      var kd = KINDS[k];
      if (!kd.settings) return;
      if (doc ? kd.offer === 'inv' : kd.offer === 'doc') return;
      kd.settings.forEach(function (s) {
        if (seen[s.id] || t.indexOf('settings.' + s.id) < 0) return;
        if (!new RegExp('settings\\.' + s.id + '(?![A-Za-z0-9_-])').test(t)) return;
        seen[s.id] = true;
        out.push(clone(s));
      });
    });
    return out;
  }

  return {
    KINDS: KINDS,
    PARTS: PARTS,
    LAYOUT: LAYOUT,
    TEXT_STARTER: TEXT_STARTER,
    validClass: validClass,
    BASE_CSS: BASE_CSS,
    CSS_REFERENCE: CSS_REFERENCE,
    STYLE_HEAD: STYLE_HEAD,
    CUSTOM_HEAD: CUSTOM_HEAD,
    STARTER: STARTER,
    DOC_STARTER: DOC_STARTER,
    SETS: SETS,
    VARIANTS: VARIANTS,
    variantCss: variantCss,
    PAGE: PAGE,
    PAPER: PAPER,
    cleanPage: cleanPage,
    pageCss: pageCss,
    marginsOf: marginsOf,
    lengthOf: lengthOf,
    cssRules: cssRules,
    cssProblems: cssProblems,
    FIELDS: FIELDS,
    docValues: docValues,
    CONDITIONS: CONDITIONS,
    conditionsFor: conditionsFor,
    docConditions: docConditions,
    setDoc: setDoc,
    fieldCode: fieldCode,
    fieldId: fieldId,
    wd: wd,
    offered: offered,
    optionsOf: optionsOf,
    boxOpts: boxOpts,
    boxStyle: boxStyle,
    blockCode: blockCode,
    blockTag: blockTag,
    cleanMarkup: cleanMarkup,
    withIds: withIds,
    pageHtml: pageHtml,
    styleCss: styleCss,
    declaredSettings: declaredSettings
  };
});
