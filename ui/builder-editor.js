/* The block builder's editor: a full-window dialog over the page with the block list on the left,
 * the page in the middle (a GrapesJS canvas showing every block filled with the sample data) and the
 * settings of the selected block or of the whole template on the right.
 *
 * It adds `open` and `confirm` to InvoiceBuilder (ui/builder.js). The page as data is the builder's
 * neutral form (nodes: blocks and layout elements; rules: the Style tab's rules); the canvas holds one
 * GrapesJS component per node, each carrying its node, and saving turns the components back into nodes
 * and writes them with the builder's own pageHtml/styleCss, so what the canvas saves and what a script
 * builds from the same data agree byte for byte. The canvas draws every node from that same markup.
 *
 * A project read from a file is data, never code: nothing of it reaches GrapesJS as it is; the nodes
 * are read field by field, and a Text's markup is cleaned before it is drawn and when it is saved. */
(function (root) {
  'use strict';

  const B = root.InvoiceBuilder || (root.InvoiceBuilder = {});

  const PX_PER_MM = 96 / 25.4;
  const PT_PER_MM = 72 / 25.4;
  const PAPER = {
    A4: { w: 793.7, h: 1122.5, wPt: 595.28, hPt: 841.89 },
    Letter: { w: 816, h: 1056, wPt: 612, hPt: 792 },
  };
  const FADED_CLASS = 'lwb-faded';
  const EMPTY_TEXT = 'Empty text';

  // ---- small helpers ----------------------------------------------------------------------------

  function esc(s) {
    return String(s == null ? '' : s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function icon(name) {
    const I = root.InvoiceIcons;
    return I && typeof I.svg === 'function' ? I.svg(name) : '';
  }
  function clone(x) { return x === undefined ? undefined : JSON.parse(JSON.stringify(x)); }
  function isObj(x) { return !!x && typeof x === 'object' && !Array.isArray(x); }
  function own(o, k) { return isObj(o) && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined; }
  function round2(n) { return Math.round(n * 100) / 100; }
  function ptText(n) { return round2(n) + 'pt'; }

  // ---- cleaning what comes from files -------------------------------------------------------------

  const BAD_TAGS = /^(script|iframe|object|embed)$/i;
  const BAD_URL = /^\s*(javascript|vbscript)\s*:/i;
  function badUrl(v) {
    // Browsers ignore control characters and white space inside a scheme ("java\tscript:").
    return typeof v === 'string' && BAD_URL.test(v.replace(/[\u0000-\u0020\u007f]+/g, ''));
  }

  /* A project from a file with every script property, script/iframe/object/embed element, on*
   * attribute and javascript: URL taken out (a copy; the file's object is not changed). */
  function cleanProject(p) {
    let copy;
    try { copy = JSON.parse(JSON.stringify(p)); } catch (e) { return null; }
    function walk(x) {
      if (Array.isArray(x)) {
        for (let i = x.length - 1; i >= 0; i--) {
          const v = x[i];
          if (isObj(v) && (BAD_TAGS.test(String(v.tagName || '')) || BAD_TAGS.test(String(v.type || '')))) x.splice(i, 1);
          else if (typeof v === 'string' && badUrl(v)) x.splice(i, 1);
          else walk(v);
        }
        return;
      }
      if (!isObj(x)) return;
      for (const k of Object.keys(x)) {
        const v = x[k];
        if (/^script/i.test(k) || /^on/i.test(k) || badUrl(v)) { delete x[k]; continue; }
        if (typeof v === 'string' && /<|&/.test(v) && (k === 'content' || k === 'components')) x[k] = cleanMarkup(v);
        else if (isObj(v) && (BAD_TAGS.test(String(v.tagName || '')) || BAD_TAGS.test(String(v.type || '')))) delete x[k];
        else walk(v);
      }
    }
    walk(copy);
    return copy;
  }

  // URLs the canvas may show: anything but script URLs (local asset paths, blob: and data: images).
  function keepUrl(url) {
    if (badUrl(url)) return null;
    if (/^\s*data:/i.test(url) && !/^\s*data:image\//i.test(url)) return null;
    return url;
  }

  /* Markup of the user's own (a Text block) cleaned: scripts and embedded pages removed, event
   * attributes and script URLs dropped. The page's sanitiser does it in an inert document. */
  function cleanMarkup(html) {
    let s = String(html == null ? '' : html);
    const R = root.InvoiceRender;
    if (R && typeof R.sanitize === 'function' && typeof DOMParser === 'function') {
      try { s = R.sanitize(s, keepUrl); } catch (e) { s = ''; }
    } else if (typeof B.cleanMarkup === 'function') {
      s = B.cleanMarkup(s);
    }
    if (typeof B.cleanMarkup === 'function') s = B.cleanMarkup(s);
    return s;
  }

  // ---- nodes --------------------------------------------------------------------------------------

  const LAYOUTS = ['blk-box', 'blk-text', 'blk-img', 'blk-rule', 'blk-space', 'blk-shape', 'cols', 'col'];
  const HOLDERS = ['blk-box', 'cols', 'col'];
  const NODE_KEYS = ['kind', 'layout', 'name', 'opts', 'look', 'id', 'classes', 'shown', 'style', 'content', 'src',
    'w', 'h', 'fit', 'setting'];

  function isHolder(n) { return !!n && HOLDERS.includes(n.layout); }

  /* One node read field by field from outside data: only the known fields of the known kinds, in
   * their types; children read the same way. Unknown things are left out. */
  function readNode(x) {
    if (!isObj(x)) return null;
    const n = {};
    const kinds = B.KINDS || {};
    if (typeof x.kind === 'string' && (Object.prototype.hasOwnProperty.call(kinds, x.kind) || !B.KINDS)) n.kind = x.kind;
    else if (typeof x.layout === 'string' && LAYOUTS.includes(x.layout)) n.layout = x.layout;
    else return null;
    if (typeof x.name === 'string') n.name = x.name.slice(0, 200);
    if (isObj(x.opts)) {
      n.opts = {};
      for (const k of Object.keys(x.opts)) {
        const v = x.opts[k];
        if (/^on/i.test(k) || /^script/i.test(k)) continue;
        if (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') n.opts[k] = v;
      }
    }
    if (typeof x.look === 'string' && x.look) n.look = x.look;
    if (typeof x.id === 'string' && /^[A-Za-z][\w-]*$/.test(x.id)) n.id = x.id;
    if (Array.isArray(x.classes)) {
      const cl = x.classes.filter((c) => typeof c === 'string' && /^-?[A-Za-z_][\w-]*$/.test(c));
      if (cl.length) n.classes = cl;
    }
    if (isObj(x.shown) && (x.shown.mode === 'if' || x.shown.mode === 'unless') && typeof x.shown.cond === 'string' &&
      /^[A-Za-z_][\w.]*$/.test(x.shown.cond)) n.shown = { mode: x.shown.mode, cond: x.shown.cond };
    if (isObj(x.style)) {
      const st = {};
      for (const k of Object.keys(x.style)) {
        const v = x.style[k];
        if (!/^-?[a-z][a-z0-9-]*$/.test(k)) continue;
        if ((typeof v === 'string' || typeof v === 'number') && !/[{}<>]/.test(String(v)) && !badUrl(String(v).replace(/^url\(\s*["']?/i, ''))) st[k] = String(v);
      }
      if (Object.keys(st).length) n.style = st;
    }
    if (n.layout === 'blk-text') n.content = typeof x.content === 'string' ? cleanMarkup(x.content) : '';
    if (n.layout === 'blk-img') {
      if (typeof x.src === 'string' && /^assets\/[^"'<>\\]+$/.test(x.src) && !x.src.includes('..')) n.src = x.src;
      for (const k of ['w', 'h']) if (typeof x[k] === 'string' || typeof x[k] === 'number') n[k] = String(x[k]);
      if (x.fit === 'cover' || x.fit === 'contain') n.fit = x.fit;
    }
    if (typeof x.setting === 'string' && /^[\w -]+$/.test(x.setting)) n.setting = x.setting;
    if (isHolder(n)) n.children = (Array.isArray(x.children) ? x.children : []).map(readNode).filter(Boolean);
    return n;
  }

  /* The nodes of a project: the builder's own form ({nodes}), or a GrapesJS project whose
   * components carry their node (each as `node`, children as `components`). */
  function projectNodes(p) {
    const c = cleanProject(p);
    if (!isObj(c)) return null;
    if (Array.isArray(c.nodes)) return { nodes: c.nodes.map(readNode).filter(Boolean), rules: readRules(c.rules) };
    const page = Array.isArray(c.pages) ? c.pages[0] : null;
    const frame = page && Array.isArray(page.frames) ? page.frames[0] : null;
    const wrap = frame && (frame.component || (Array.isArray(page.component) ? null : page.component));
    if (!isObj(wrap)) return null;
    const fromGjs = (comp) => {
      if (!isObj(comp) || !isObj(comp.node)) return null;
      const n = Object.assign({}, comp.node);
      if (isHolder(n)) n.children = (Array.isArray(comp.components) ? comp.components : []).map(fromGjs).filter(Boolean);
      return readNode(n);
    };
    return { nodes: (Array.isArray(wrap.components) ? wrap.components : []).map(fromGjs).filter(Boolean), rules: readRules(c.rules) };
  }

  function readRules(rules) {
    if (!Array.isArray(rules)) return [];
    const out = [];
    for (const r of rules) {
      if (!isObj(r) || typeof r.selector !== 'string' || !isObj(r.style) || /[{}<>@]/.test(r.selector)) continue;
      const st = {};
      for (const k of Object.keys(r.style)) {
        const v = r.style[k];
        if (/^-?[a-z][a-z0-9-]*$/.test(k) && (typeof v === 'string' || typeof v === 'number') && !/[{}<>]/.test(String(v))) st[k] = String(v);
      }
      out.push({ selector: r.selector.trim(), style: st });
    }
    return out;
  }

  // The ids the nodes use, for giving out new ones.
  function usedIds(nodes, set) {
    const s = set || new Set();
    for (const n of nodes) {
      if (n.id) s.add(n.id);
      if (n.children) usedIds(n.children, s);
    }
    return s;
  }

  function nextId(used) {
    for (let i = 1; ; i++) if (!used.has('b' + i)) { used.add('b' + i); return 'b' + i; }
  }

  function needsId(n) {
    return !!(n.style && Object.keys(n.style).length) || n.layout === 'blk-box' || n.layout === 'blk-img';
  }

  // Ids for the nodes that need one (a style of their own), in tree order, as the writer gives them.
  function giveIds(nodes) {
    if (typeof B.withIds === 'function') {
      try { return B.withIds(nodes); } catch (e) { /* the own rule below */ }
    }
    const used = usedIds(nodes);
    const walk = (list) => list.map((n) => {
      const m = Object.assign({}, n);
      if (!m.id && needsId(m)) m.id = nextId(used);
      if (m.children) m.children = walk(m.children);
      return m;
    });
    return walk(nodes);
  }

  function countBlocks(nodes) {
    let k = 0;
    for (const n of nodes) {
      if (isHolder(n)) k += countBlocks(n.children || []);
      else k++;
    }
    return k;
  }

  // ---- what the catalogue offers -----------------------------------------------------------------

  function kindInfo(kind) { return (B.KINDS && B.KINDS[kind]) || null; }
  function kindLabel(kind) { const k = kindInfo(kind); return (k && k.label) || kind; }
  function layoutLabel(layout) {
    const L = B.LAYOUT && B.LAYOUT[layout];
    if (L && typeof L === 'object' && L.label) return L.label;
    if (typeof L === 'string') return L;
    return ({ 'blk-box': 'Container', 'blk-shape': 'Shape', 'blk-text': 'Text', 'blk-img': 'Image', 'blk-rule': 'Line',
      'blk-space': 'Space', cols: 'Two columns', col: 'Column' })[layout] || layout;
  }
  function nodeLabel(n) {
    if (!n) return '';
    if (n.name) return n.name;
    return n.kind ? kindLabel(n.kind) : layoutLabel(n.layout);
  }

  // The default option values of a kind, as a new block starts.
  function kindDefaults(kind) {
    const k = kindInfo(kind);
    const out = {};
    const list = k && (k.opts || k.options);
    if (Array.isArray(list)) {
      for (const o of list) if (o && o.name !== undefined) out[o.name] = o.def !== undefined ? o.def : o.default;
    } else if (isObj(list)) {
      for (const name of Object.keys(list)) {
        const o = list[name];
        out[name] = isObj(o) ? (o.def !== undefined ? o.def : o.default) : o;
      }
    }
    return out;
  }

  function kindOptions(kind) {
    const k = kindInfo(kind);
    const list = k && (k.opts || k.options);
    if (Array.isArray(list)) return list;
    if (isObj(list)) return Object.keys(list).map((name) => Object.assign({ name }, isObj(list[name]) ? list[name] : { def: list[name] }));
    return [];
  }

  function setNodes(label) {
    const S = B.SETS;
    if (!S) return null;
    const v = Array.isArray(S) ? (S.find((s) => s && (s.name === label || s.label === label)) || null) : S[label];
    if (!v) return null;
    const node = v.node || v.nodes || v;
    return clone(Array.isArray(node) ? node : [node]);
  }

  const TILE_ICONS = {
    Header: 'panel-top', Logo: 'badge', 'Issuer name': 'building-2', Title: 'heading', 'From and to': 'arrow-left-right',
    From: 'send', 'Bill to': 'inbox', 'Invoice details': 'calendar-days', 'Invoice fact': 'hash', Items: 'table-properties',
    Totals: 'sigma', Payment: 'landmark', Notes: 'sticky-note', Signature: 'signature', Stamp: 'stamp',
    'Closing line': 'quote', 'Contact lines': 'at-sign', 'Page footer': 'panel-bottom', 'Page number': 'files',
    'Title and number': 'heading', Field: 'tag', 'Body text': 'type', 'Date and place': 'map-pin',
    Container: 'square-dashed', 'On every page': 'panel-top', Image: 'image', 'Two columns': 'columns-2', Text: 'type',
    Line: 'minus', Space: 'move-vertical', Shape: 'square',
  };

  // The tiles of a mode: [{cat, items: [{label, make: () => [nodes]}]}].
  function tilesFor(st) {
    const kind = (k) => ({ label: kindLabel(k), make: () => [{ kind: k, opts: kindDefaults(k) }] });
    const set = (label) => ({ label, make: () => setNodes(label) || [{ layout: 'blk-box', name: label, opts: {}, children: [] }] });
    const lay = (layout, label, extra) => ({ label, make: () => [Object.assign({ layout }, clone(extra || {}))] });
    let first;
    if (st.mode === 'document') {
      const items = !!(st.doc && st.doc.items);
      first = { cat: 'Document', items: [kind('logo'), kind('name'), kind('from'), kind('lines'), kind('doctitle'), kind('field'),
        kind('docbody')].concat(items ? [kind('items'), kind('totals')] : [])
        .concat([kind('when'), kind('docsign'), kind('thanks'), set('Page footer'), kind('pageno')]) };
      first.items.find((t) => t.label === kindLabel('doctitle')).label = 'Title and number';
    } else {
      first = { cat: 'Invoice', items: [set('Header'), kind('logo'), kind('name'), kind('title'), set('From and to'), kind('from'),
        kind('to'), set('Invoice details'), kind('fact'), kind('items'), kind('totals'), kind('payment'), kind('notes'),
        kind('signature'), kind('stamp'), kind('thanks'), kind('lines'), set('Page footer'), kind('pageno')] };
    }
    const layout = { cat: 'Layout', items: [
      lay('blk-box', 'Container', { opts: { dir: 'row' }, children: [] }),
      set('On every page'),
    ].concat(st.opts.pickImage ? [lay('blk-img', 'Image', { src: '' })] : []).concat([
      { label: 'Two columns', make: () => [{ layout: 'blk-box', opts: { dir: 'row', gap: 18 }, children: [
        { layout: 'blk-box', opts: { dir: 'column' }, style: { flex: '1 1 0%' }, children: [] },
        { layout: 'blk-box', opts: { dir: 'column' }, style: { flex: '1 1 0%' }, children: [] }] }] },
      lay('blk-text', 'Text', { content: 'Your text. Placeholders such as {{invoice.number}} or {{client.name}} work here too.' }),
      lay('blk-rule', 'Line'), lay('blk-space', 'Space'), lay('blk-shape', 'Shape'),
    ]) };
    if (st.mode === 'document') {
      for (const t of layout.items) if (t.label === 'Text') t.make = () => [{ layout: 'blk-text', content: 'Your text. Placeholders such as {{document.number}} or {{issuer.name}} work here too.' }];
    }
    return [first, layout];
  }

  // ---- the dialog's own look ---------------------------------------------------------------------

  const CSS = `
.lwb{position:fixed;inset:0;width:100vw;height:100vh;max-width:none;max-height:none;margin:0;padding:0;border:0;
  background:var(--bg,#F2F5FA);color:var(--ink,#16233B);font:14px/1.45 var(--font-body,system-ui,sans-serif);
  display:none;grid-template-rows:auto minmax(0,1fr) auto;z-index:50}
.lwb[open]{display:grid}
.lwb::backdrop{background:rgba(10,16,28,.45)}
.lwb button{font:inherit;color:inherit}
.lwb-head,.lwb-foot{display:flex;align-items:center;gap:10px;padding:8px 14px;background:var(--surface,#fff);
  border-bottom:1px solid var(--line,#DCE3EE);min-width:0;flex-wrap:wrap}
.lwb-foot{border-bottom:0;border-top:1px solid var(--line,#DCE3EE)}
.lwb-head h2{font-size:16px;margin:0;white-space:nowrap}
.lwb-badge{font-size:11px;text-transform:uppercase;letter-spacing:.05em;padding:1px 7px;border-radius:999px;
  background:var(--accent-soft,#E8F2FD);color:var(--accent,#2378D6);font-weight:600}
.lwb-namefield{display:flex;align-items:center;gap:6px;color:var(--muted,#627089);font-size:13px;min-width:0}
.lwb-namefield input{width:260px;max-width:30vw}
.lwb input[type=text],.lwb input[type=number],.lwb select,.lwb textarea{font:inherit;font-size:13px;color:var(--ink,#16233B);
  background:var(--surface,#fff);border:1px solid var(--line,#DCE3EE);border-radius:6px;padding:4px 7px;min-width:0}
.lwb textarea{width:100%;font-family:ui-monospace,monospace;font-size:12px}
.lwb-status{flex:1;min-width:120px;color:var(--accent,#2378D6);font-size:13px}
.lwb-btn{display:inline-flex;align-items:center;gap:5px;border:1px solid var(--line,#DCE3EE);background:var(--surface,#fff);
  border-radius:7px;padding:5px 11px;cursor:pointer;font-size:13px;white-space:nowrap}
.lwb-btn:hover{border-color:var(--accent,#2378D6)}
.lwb-btn:disabled{opacity:.45;cursor:default}
.lwb-btn.primary{background:var(--accent,#2378D6);color:var(--accent-ink,#fff);border-color:var(--accent,#2378D6)}
.lwb-btn.small{padding:2px 8px;font-size:12px}
.lwb-btn[aria-pressed=true]{background:var(--accent-soft,#E8F2FD);border-color:var(--accent,#2378D6)}
.lwb-body{display:grid;grid-template-columns:230px minmax(0,1fr) var(--lwb-right,300px);min-height:0}
.lwb-left,.lwb-right{background:var(--surface,#fff);display:flex;flex-direction:column;min-height:0;min-width:0}
.lwb-left{border-right:1px solid var(--line,#DCE3EE)}
.lwb-right{border-left:1px solid var(--line,#DCE3EE)}
.lwb-tabs{display:flex;gap:2px;padding:6px 8px 0;border-bottom:1px solid var(--line,#DCE3EE);flex-wrap:wrap}
.lwb-tabs button{border:0;background:none;padding:6px 10px;cursor:pointer;border-bottom:2px solid transparent;font-size:13px}
.lwb-tabs button[aria-selected=true]{border-bottom-color:var(--accent,#2378D6);color:var(--accent,#2378D6);font-weight:600}
.lwb-pane{overflow:auto;padding:10px;flex:1;min-height:0}
.lwb-hint{color:var(--muted,#627089);font-size:12px;margin:0 0 8px}
.lwb-cat h3{font-size:11px;text-transform:uppercase;letter-spacing:.06em;color:var(--muted,#627089);margin:10px 0 6px}
.lwb-tiles{display:grid;grid-template-columns:1fr 1fr;gap:6px}
.lwb-tile{display:flex;flex-direction:column;align-items:center;gap:4px;padding:8px 4px;border:1px solid var(--line,#DCE3EE);
  border-radius:8px;background:var(--surface,#fff);cursor:grab;font-size:12px;text-align:center;line-height:1.2}
.lwb-tile .ico{width:20px;height:20px;color:var(--accent,#2378D6)}
.lwb-tile:hover{border-color:var(--accent,#2378D6)}
.lwb-tile[aria-pressed=true]{background:var(--accent-soft,#E8F2FD);border-color:var(--accent,#2378D6);box-shadow:0 0 0 1px var(--accent,#2378D6)}
.lwb-canvas{position:relative;min-width:0;min-height:0;background:var(--bg,#F2F5FA);overflow:auto}
.lwb-gjs{height:100%}
.lwb .gjs-editor{background:transparent}
.lwb .gjs-cv-canvas{width:100%;height:100%;top:0;background:transparent}
.lwb .gjs-cv-canvas__frames{display:flex;justify-content:center}
.lwb .gjs-frame-wrapper{box-shadow:var(--shadow,0 4px 16px rgba(0,0,0,.12))}
.lwb.lwb-armed .gjs-cv-canvas{cursor:crosshair}
.lwb-switch{display:flex;gap:0;padding:8px 8px 0}
.lwb-switch button{flex:1;border:1px solid var(--line,#DCE3EE);background:var(--surface,#fff);padding:5px;cursor:pointer;font-size:13px}
.lwb-switch button:first-child{border-radius:7px 0 0 7px}
.lwb-switch button:last-child{border-radius:0 7px 7px 0}
.lwb-switch button[aria-pressed=true]{background:var(--accent,#2378D6);color:var(--accent-ink,#fff);border-color:var(--accent,#2378D6)}
.lwb-sec{border-top:1px solid var(--line,#DCE3EE);padding:8px 0;margin-top:4px}
.lwb-sec:first-child{border-top:0;margin-top:0}
.lwb-sec h4{font-size:12px;margin:0 0 6px;text-transform:uppercase;letter-spacing:.05em;color:var(--muted,#627089)}
.lwb-row{display:flex;flex-direction:column;gap:3px;margin:0 0 8px;font-size:13px}
.lwb-row.check{flex-direction:row;align-items:center;gap:6px}
.lwb-row>span{color:var(--muted,#627089);font-size:12px}
.lwb-inline{display:flex;gap:6px;flex-wrap:wrap;align-items:center}
.lwb-inline input[type=text],.lwb-inline input[type=number]{width:70px}
.lwb-err{color:var(--crit,#C23B33);font-size:12px;margin:2px 0 6px}
.lwb-warn{color:var(--warn,#9A6A00);font-size:12px}
.lwb-msg{flex:1;min-width:100px;color:var(--crit,#C23B33);font-size:13px}
.lwb-foothint{color:var(--muted,#627089);font-size:12px}
.lwb-choices{display:flex;flex-wrap:wrap;gap:4px;margin-bottom:8px}
.lwb-swatch{width:22px;height:22px;border-radius:5px;border:1px solid var(--line,#DCE3EE);cursor:pointer;padding:0}
.lwb-looks{display:grid;grid-template-columns:1fr 1fr;gap:6px;margin-bottom:8px}
.lwb-look{border:1px solid var(--line,#DCE3EE);border-radius:7px;padding:8px 6px;background:var(--surface,#fff);cursor:pointer;font-size:12px}
.lwb-look[aria-pressed=true]{border-color:var(--accent,#2378D6);box-shadow:0 0 0 1px var(--accent,#2378D6)}
.lwb-rings{display:grid;grid-template-columns:repeat(3,1fr);gap:4px;align-items:center;text-align:center;
  border:1px dashed var(--line,#DCE3EE);border-radius:8px;padding:6px;margin-bottom:8px}
.lwb-rings input{width:100%;text-align:center}
.lwb-rings .inner{grid-column:1/4;display:grid;grid-template-columns:repeat(3,1fr);gap:4px;border:1px solid var(--line,#DCE3EE);border-radius:6px;padding:5px}
.lwb-rule{border:1px solid var(--line,#DCE3EE);border-radius:7px;padding:6px;margin-bottom:8px}
.lwb-rule code{font-size:12px;word-break:break-all}
.lwb-ref button{border:0;background:none;color:var(--accent,#2378D6);cursor:pointer;padding:0;font:12px ui-monospace,monospace}
.lwb-ref li{font-size:12px;margin:2px 0}
.lwb-ref ul{margin:2px 0 8px;padding-left:14px}
.lwb-code{min-height:240px;border:1px solid var(--line,#DCE3EE);border-radius:6px;overflow:hidden}
.lwb-code .cm-editor{height:340px}
.lwb-layers{font-size:13px}
.lwb .gjs-layer{background:transparent;color:var(--ink,#16233B)}
.lwb .gjs-layer-item{color:var(--ink,#16233B);background:transparent}
.lwb .gjs-layer.gjs-selected .gjs-layer-item{background:var(--accent-soft,#E8F2FD)}
.lwb .gjs-layer-name{color:var(--ink,#16233B)}
.lwb-ask{position:fixed;inset:0;display:grid;place-items:center;background:rgba(10,16,28,.4);z-index:10}
.lwb-ask>div{background:var(--surface,#fff);border-radius:10px;padding:18px 20px;box-shadow:var(--shadow);max-width:380px}
.lwb-ask h2{font-size:16px;margin:0 0 8px}
.lwb-ask .acts{display:flex;justify-content:flex-end;gap:8px;margin-top:14px}
.lwb-ask .danger{background:var(--crit,#C23B33);border-color:var(--crit,#C23B33);color:#fff}
@media (max-width:1000px){.lwb-body{grid-template-columns:170px minmax(0,1fr) var(--lwb-right,250px)}
  .lwb-tiles{grid-template-columns:1fr}.lwb-foothint{display:none}.lwb-namefield input{width:150px}}
`;

  // Canvas-only drawing aids (never saved).
  const CANVAS_AIDS = `
.blk-box:empty,.cols:empty,.col:empty{outline:1px dashed #9AA8BD;outline-offset:-1px;min-height:48px}
.lwb-empty-text::before{content:"${EMPTY_TEXT}";color:#9AA8BD;font-style:italic}
.${FADED_CLASS}{opacity:.35}
[data-page-number],[data-page-count]{}
#lwb-mark{position:absolute;pointer-events:none;z-index:2147483647;background:#2378D6;display:none}
#lwb-mark.box{background:rgba(35,120,214,.16);outline:2px solid #2378D6}
.lwb-outline{outline:2px solid #E8A33D !important;outline-offset:1px}
`;

  function ensureStyles() {
    const doc = root.document;
    if (!doc.getElementById('lwb-style')) {
      const s = doc.createElement('style');
      s.id = 'lwb-style';
      s.textContent = CSS;
      doc.head.appendChild(s);
    }
    if (!doc.querySelector('link[href$="grapes.min.css"]')) {
      const l = doc.createElement('link');
      l.rel = 'stylesheet';
      l.href = 'grapes.min.css';
      doc.head.appendChild(l);
    }
  }

  // ---- confirm -----------------------------------------------------------------------------------

  // The builder's own question box; the page replaces it with its own dialog.
  function ownConfirm(question) {
    return new Promise((resolve) => {
      const host = root.document.querySelector('.lwb[open]') || root.document.body;
      const box = root.document.createElement('div');
      box.className = 'lwb-ask';
      box.innerHTML = `<div role="alertdialog" aria-label="${esc(question)}"><h2>${esc(question)}</h2><p>It is not saved anywhere.</p>` +
        '<div class="acts"><button type="button" class="lwb-btn" data-ask="no">Cancel</button>' +
        '<button type="button" class="lwb-btn danger" data-ask="yes">Discard</button></div></div>';
      const done = (v) => { box.remove(); resolve(v); };
      box.addEventListener('click', (e) => {
        const b = e.target.closest('[data-ask]');
        if (b) done(b.dataset.ask === 'yes');
      });
      box.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); done(false); } });
      host.appendChild(box);
      box.querySelector('[data-ask="no"]').focus();
    });
  }
  if (typeof B.confirm !== 'function') B.confirm = ownConfirm;

  // ---- open --------------------------------------------------------------------------------------

  let current = null;

  function open(options) {
    if (current) return Promise.reject(new Error('The template builder is already open.'));
    if (typeof root.grapesjs !== 'object' && typeof root.grapesjs !== 'function') {
      return Promise.reject(new Error('The editor library is not loaded.'));
    }
    const o = Object.assign({}, options || {});
    return new Promise((resolve, reject) => {
      try {
        current = new Builder(o, (v) => { current = null; resolve(v); });
      } catch (e) {
        if (current) { try { current.destroy(); } catch (x) { /* already gone */ } }
        current = null;
        reject(e);
      }
    });
  }

  class Builder {
    constructor(o, done) {
      this.opts = o;
      this.done = done;
      this.mode = o.kind === 'document' ? 'document' : 'invoice';
      this.doc = o.document ? clone(o.document) : null;
      this.context = o.context || {};
      this.page = typeof B.cleanPage === 'function' ? B.cleanPage(o.page || {}) : Object.assign({ size: 'A4', margin: 15 }, o.page || {});
      this.customCss = typeof o.customCss === 'string' ? o.customCss : (B.CUSTOM_HEAD || '');
      this.assetUrls = Object.assign({}, o.assetUrls || {});
      this.newAssets = new Map();
      this.ownUrls = [];
      for (const [p, v] of Object.entries(o.assets || {})) this.addAsset(p, v);
      let start = null;
      if (o.project) start = projectNodes(o.project);
      if (!start && Array.isArray(o.components)) start = { nodes: o.components.map(readNode).filter(Boolean), rules: readRules(o.rules) };
      if (!start) {
        const s = this.mode === 'document' ? B.DOC_STARTER : B.STARTER;
        start = { nodes: (Array.isArray(s) ? clone(s) : []).map(readNode).filter(Boolean), rules: [] };
      }
      this.rules = start.rules;
      this.armed = null;
      this.side = 'block';
      this.sub = { block: 'content', template: this.mode === 'document' ? 'fields' : 'page' };
      this.part = '';
      this.undo = [];
      this.redo = [];
      this.keySeq = 0;
      this.build();
      this.nameEl.value = String(o.name || '').slice(0, 120);
      this.start = start;
      this.editor.onReady(() => this.ready());
    }

    // The editor is set up: the page's nodes on the canvas, the state to compare with.
    ready() {
      if (!this.editor || this.isReady) return;
      this.loadNodes(giveIds(this.start.nodes));
      this.isReady = true;
      this.base = this.snapshotText();
      this.undo = [this.base];
      this.updateUndo();
      this.frameReady();
      this.dlg.dataset.ready = 'true';
    }

    addAsset(path, v) {
      let bytes = v instanceof Uint8Array ? v : (v && v.bytes instanceof Uint8Array ? v.bytes : null);
      if (!bytes && v && v.bytes && typeof v.bytes.length === 'number') bytes = Uint8Array.from(v.bytes);
      if (!bytes) return;
      const type = (v && v.type) || 'image/png';
      this.newAssets.set(path, bytes);
      if (!this.assetUrls[path]) {
        const url = URL.createObjectURL(new Blob([bytes], { type }));
        this.ownUrls.push(url);
        this.assetUrls[path] = url;
      }
    }

    get ctx() { return { mode: this.mode, doc: this.doc || undefined }; }

    // ---- the dialog --------------------------------------------------------------------------

    build() {
      ensureStyles();
      const doc = root.document;
      const dlg = doc.createElement('dialog');
      dlg.className = 'lwb';
      dlg.setAttribute('aria-label', this.mode === 'document' ? 'Document type builder' : 'Template builder');
      const what = this.mode === 'document' ? 'document' : 'invoice';
      dlg.innerHTML = `
<header class="lwb-head">
  <h2>${this.mode === 'document' ? 'Document type builder' : 'Template builder'}</h2><span class="lwb-badge">Preview</span>
  <label class="lwb-namefield">Template name <input type="text" class="lwb-name" maxlength="120" spellcheck="false"></label>
  <span class="lwb-status" role="status"></span>
  <button type="button" class="lwb-btn" data-b="undo" title="Undo (Ctrl+Z)">${icon('undo-2')}Undo</button>
  <button type="button" class="lwb-btn" data-b="redo" title="Redo (Ctrl+Shift+Z)">${icon('redo-2')}Redo</button>
</header>
<div class="lwb-body">
  <aside class="lwb-left">
    <div class="lwb-tabs" role="tablist"><button type="button" role="tab" data-left="blocks" aria-selected="true">Blocks</button><button type="button" role="tab" data-left="layers" aria-selected="false">Layers</button></div>
    <div class="lwb-pane" data-pane="blocks"><p class="lwb-hint">Drag a block onto the page, or click it and then click on the page where it goes. Each one fills itself in for every ${what}.</p><div class="lwb-cats"></div></div>
    <div class="lwb-pane" data-pane="layers" hidden><p class="lwb-hint">Everything on the page, inside what it is in. Click one to select it; drag to move it.</p><div class="lwb-layers"></div></div>
  </aside>
  <main class="lwb-canvas"><div class="lwb-gjs"></div></main>
  <aside class="lwb-right">
    <div class="lwb-switch"><button type="button" data-side="block" aria-pressed="true">Block</button><button type="button" data-side="template" aria-pressed="false">Template</button></div>
    <div class="lwb-tabs lwb-sub" role="tablist"></div>
    <div class="lwb-pane lwb-panel"></div>
  </aside>
</div>
<footer class="lwb-foot">
  <span class="lwb-msg" role="alert"></span>
  <span class="lwb-foothint">Only styles the PDF can draw are offered. Delete a block with the Delete key.</span>
  <button type="button" class="lwb-btn" data-b="cancel">Cancel</button>
  <button type="button" class="lwb-btn primary" data-b="save">${this.mode === 'document' ? 'Save document type' : 'Save template'}</button>
</footer>`;
      doc.body.appendChild(dlg);
      this.dlg = dlg;
      this.nameEl = dlg.querySelector('.lwb-name');
      this.statusEl = dlg.querySelector('.lwb-status');
      this.msgEl = dlg.querySelector('.lwb-msg');
      this.panel = dlg.querySelector('.lwb-panel');
      this.subEl = dlg.querySelector('.lwb-sub');
      this.renderTiles();

      dlg.addEventListener('cancel', (e) => { e.preventDefault(); this.onEscape(); });
      dlg.addEventListener('keydown', (e) => this.onKey(e));
      dlg.addEventListener('click', (e) => this.onClick(e));
      this.nameEl.addEventListener('input', () => { this.msg(''); });
      // Keys typed in the settings never reach the canvas's shortcuts (Delete edits text there).
      for (const el of [dlg.querySelector('.lwb-right'), dlg.querySelector('.lwb-head')]) {
        el.addEventListener('keydown', (e) => { if (e.key !== 'Escape' || e.target.closest('.lwb-code,.lwb-rule')) e.stopPropagation(); });
      }
      dlg.showModal();
      this.initEditor(dlg.querySelector('.lwb-gjs'));
      this.renderPanel();
    }

    renderTiles() {
      const host = this.dlg.querySelector('.lwb-cats');
      this.tiles = [];
      host.innerHTML = '';
      for (const cat of tilesFor(this)) {
        const sec = root.document.createElement('div');
        sec.className = 'lwb-cat';
        sec.innerHTML = `<h3>${esc(cat.cat)}</h3><div class="lwb-tiles"></div>`;
        const grid = sec.querySelector('.lwb-tiles');
        for (const t of cat.items) {
          const i = this.tiles.push(t) - 1;
          const b = root.document.createElement('button');
          b.type = 'button';
          b.className = 'lwb-tile';
          b.draggable = true;
          b.dataset.tile = String(i);
          b.setAttribute('aria-pressed', 'false');
          b.innerHTML = icon(TILE_ICONS[t.label] || 'square') + `<span>${esc(t.label)}</span>`;
          b.addEventListener('dragstart', (e) => this.tileDrag(t, e));
          b.addEventListener('dragend', () => { try { this.editor.BlockManager.endDrag(); } catch (x) { /* no drag */ } });
          grid.appendChild(b);
        }
        host.appendChild(sec);
      }
    }

    msg(text) { this.msgEl.textContent = text || ''; }

    // ---- GrapesJS ----------------------------------------------------------------------------

    initEditor(host) {
      const self = this;
      const size = this.page.size === 'Letter' ? 'Letter' : 'A4';
      const editor = root.grapesjs.init({
        container: host,
        height: '100%',
        width: 'auto',
        telemetry: false,
        storageManager: false,
        undoManager: false,
        noticeOnUnload: false,
        cssIcons: '',
        showDevices: false,
        showToolbar: false,
        protectedCss: '',
        panels: { defaults: [] },
        blockManager: { blocks: [] },
        layerManager: { appendTo: this.dlg.querySelector('.lwb-layers'), showWrapper: false },
        selectorManager: { componentFirst: true },
        styleManager: { sectors: [] },
        deviceManager: { devices: [{ id: 'A4', name: 'A4', width: PAPER.A4.w + 'px' }, { id: 'Letter', name: 'Letter', width: PAPER.Letter.w + 'px' }] },
        parser: { optionsHtml: { allowScripts: false, allowUnsafeAttr: false, allowUnsafeAttrValue: false } },
        canvas: { scripts: [], styles: [], notTextable: [] },
        richTextEditor: { actions: [] },
        assetManager: { assets: [], upload: false },
      });
      this.editor = editor;
      // Only the Delete key of the editor's own shortcuts; undo and redo are the builder's.
      try {
        const km = editor.Keymaps;
        for (const id of Object.keys(km.getAll())) if (id !== 'core:component-delete') km.remove(id);
      } catch (e) { /* keymaps as they are */ }
      editor.setDevice(size);
      this.defineTypes();

      editor.on('canvas:frame:load', () => this.frameReady());
      editor.on('load', () => this.frameReady());
      editor.on('component:selected', () => { if (!this.restoring) { this.part = ''; this.renderPanel(); } });
      editor.on('component:deselected', () => { if (!this.restoring) this.renderPanel(); });
      editor.on('component:remove', () => this.changed());
      editor.on('component:drag:end', () => this.changed());
      editor.on('block:drag:stop', (comp) => {
        if (comp) {
          const list = Array.isArray(comp) ? comp : [comp];
          const last = list[list.length - 1];
          this.changed();
          if (last && last.get && last.get('node')) editor.select(last);
        }
      });
      editor.on('component:add', (comp) => {
        // A block dropped from a tile arrives as its node; everything else is already drawn.
        if (comp && comp.get && comp.get('node')) this.scheduleCss();
      });
      this.selfRef = self;
    }

    defineTypes() {
      const self = this;
      const dc = this.editor.DomComponents;
      dc.addType('lw', {
        isComponent: () => false,
        model: {
          defaults: {
            tagName: 'div', node: null, draggable: true, droppable: false, copyable: false, stylable: false,
            editable: false, highlightable: true, layerable: true, selectable: true, hoverable: true,
            removable: true, badgable: true,
          },
          init() {
            const n = this.get('node') || {};
            this.set('droppable', isHolder(n) ? (src) => self.mayDrop(this, src) : false);
            this.set('name', nodeLabel(n));
          },
        },
        view: {
          updateAttributes() { self.paintAttrs(this); },
          updateClasses() { },
          onRender() { self.paintInside(this); },
          events: { dblclick: 'onDbl' },
          onDbl(e) { self.editText(this, e); },
        },
      });
    }

    // A block may go into a holder; an area may not go into another area.
    mayDrop(holder, src) {
      return true;
    }

    frameReady() {
      const cv = this.editor.Canvas;
      const doc = cv.getDocument();
      if (!doc || !doc.head) return;
      if (this.frameDoc === doc) { this.refreshCss(); return; }
      this.frameDoc = doc;
      for (const id of ['lwb-base', 'lwb-style', 'lwb-doc', 'lwb-custom', 'lwb-aids']) {
        if (!doc.getElementById(id)) {
          const s = doc.createElement('style');
          s.id = id;
          doc.head.appendChild(s);
        }
      }
      doc.getElementById('lwb-aids').textContent = CANVAS_AIDS;
      const mark = doc.createElement('div');
      mark.id = 'lwb-mark';
      doc.documentElement.appendChild(mark);
      this.mark = mark;
      const win = cv.getWindow();
      doc.addEventListener('mousemove', (e) => this.aim(e), true);
      doc.addEventListener('mousedown', (e) => { if (this.armed) { e.preventDefault(); e.stopPropagation(); } }, true);
      doc.addEventListener('mouseup', (e) => { if (this.armed) { e.preventDefault(); e.stopPropagation(); } }, true);
      doc.addEventListener('click', (e) => this.canvasClick(e), true);
      doc.addEventListener('dragstart', (e) => { if (this.armed) e.preventDefault(); }, true);
      doc.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') { e.preventDefault(); this.onEscape(); }
        else this.onKey(e);
      });
      win.addEventListener('scroll', () => this.hideMark());
      this.refreshCss();
      this.paintAll();
    }

    // ---- nodes ⇄ components -------------------------------------------------------------------

    defOf(n) {
      const node = Object.assign({}, n);
      const kids = node.children;
      delete node.children;
      node._k = ++this.keySeq;
      const def = { type: 'lw', tagName: this.tagOf(node), node };
      if (isHolder(node)) def.components = (kids || []).map((c) => this.defOf(c));
      return def;
    }

    tagOf(n) {
      if (n.kind) return typeof B.blockTag === 'function' ? B.blockTag(n.kind) : (n.kind === 'footer' ? 'footer' : 'section');
      if (n.layout === 'blk-box' && n.opts && n.opts.area === 'foot') return 'footer';
      if (n.layout === 'blk-img') return 'img';
      return 'div';
    }

    nodeOf(comp) {
      const n = Object.assign({}, comp.get('node'));
      delete n._k;
      if (isHolder(n)) n.children = comp.components().map((c) => this.nodeOf(c)).filter(Boolean);
      return n;
    }

    nodes() {
      const w = this.editor.getWrapper();
      return w ? w.components().filter((c) => c.get('node')).map((c) => this.nodeOf(c)) : [];
    }

    loadNodes(nodes) {
      const w = this.editor.getWrapper();
      this.restoring = true;
      try {
        this.editor.select(null);
        w.components().reset(nodes.map((n) => this.defOf(n)));
      } finally { this.restoring = false; }
      this.refreshCss();
    }

    comps() {
      const out = [];
      const walk = (c) => c.components().forEach((x) => { if (x.get('node')) { out.push(x); walk(x); } });
      const w = this.editor.getWrapper();
      if (w) walk(w);
      return out;
    }

    // ---- drawing -------------------------------------------------------------------------------

    fillText(src) {
      const f = this.opts.fill || (root.InvoiceTemplates && root.InvoiceTemplates.fill);
      if (typeof f !== 'function') return String(src);
      try {
        const r = f(String(src), this.context);
        return r && typeof r === 'object' ? String(r.html || '') : String(r || '');
      } catch (e) { return ''; }
    }

    // Whether a shown-condition holds for the sample.
    holds(shown) {
      if (!shown || !shown.cond) return true;
      const on = this.fillText('{{#if ' + shown.cond + '}}1{{/if}}') === '1';
      return shown.mode === 'unless' ? !on : on;
    }

    // The element the writer makes of one node (its children left out), filled with the sample.
    drawn(n) {
      const shallow = Object.assign({}, n);
      delete shallow.shown;
      delete shallow._k;
      if (isHolder(shallow)) shallow.children = [];
      let markup = '';
      if (typeof B.pageHtml === 'function') {
        try { markup = B.pageHtml([shallow], this.ctx); } catch (e) { markup = ''; }
      }
      const filled = cleanMarkup(this.fillText(markup));
      const tpl = root.document.createElement('template');
      tpl.innerHTML = filled;
      return tpl.content.firstElementChild;
    }

    paintAttrs(view) {
      const n = view.model.get('node');
      if (!n) return;
      const el = view.el;
      const made = this.drawn(n);
      view._lwMade = made;
      for (const a of Array.from(el.attributes)) if (a.name !== 'data-gjs-type') el.removeAttribute(a.name);
      if (made) for (const a of Array.from(made.attributes)) el.setAttribute(a.name, a.value);
      if (n.id) el.id = n.id;
      if (!this.holds(n.shown)) el.classList.add(FADED_CLASS);
      if (n.layout === 'blk-img' && n.src) el.setAttribute('src', this.assetUrls[n.src] || '');
      el.setAttribute('data-lwk', String(n._k));
    }

    paintInside(view) {
      const n = view.model.get('node');
      if (!n || isHolder(n) || view._lwEditing) return;
      const made = view._lwMade || this.drawn(n);
      const el = view.el;
      if (n.layout === 'blk-img') return;
      el.innerHTML = made ? made.innerHTML : '';
      for (const m of el.querySelectorAll('[data-page-number],[data-page-count]')) m.textContent = '1';
      for (const img of el.querySelectorAll('img[src^="assets/"]')) {
        const u = this.assetUrls[img.getAttribute('src')];
        if (u) img.setAttribute('src', u);
      }
      el.classList.toggle('lwb-empty-text', n.layout === 'blk-text' && !el.textContent.trim() && !el.querySelector('img'));
    }

    paint(comp) {
      const v = comp.getView && comp.getView();
      if (!v) return;
      this.paintAttrs(v);
      this.paintInside(v);
    }

    paintAll() { for (const c of this.comps()) this.paint(c); }

    // The canvas's style sheets: paper and base, the template's style sheet as saving writes it,
    // the document body's style sheet, then custom.css last.
    refreshCss() {
      const doc = this.frameDoc;
      if (!doc || !doc.getElementById('lwb-base')) return;
      const p = PAPER[this.page.size === 'Letter' ? 'Letter' : 'A4'];
      const m = this.margins();
      const px = (mm) => round2(mm * PX_PER_MM) + 'px';
      const base = `html{font-family:"Invoice Sans";font-size:12px;line-height:1.35;color:var(--ink,#16233B);background:#e9edf3}
body{margin:0;position:relative;box-sizing:border-box;width:${p.w}px;min-height:${p.h}px;background:#fff;
border:solid transparent;border-width:${px(m.t)} ${px(m.r)} ${px(m.b)} ${px(m.l)};box-shadow:inset 0 0 0 1px rgba(35,120,214,.10)}
` + (this.opts.fontCss || '') + '\n' + (this.opts.varsCss || '');
      doc.getElementById('lwb-base').textContent = base;
      doc.getElementById('lwb-style').textContent = this.withUrls(this.styleText(this.nodes()));
      doc.getElementById('lwb-doc').textContent = this.mode === 'document' ? (this.opts.docCss || '') : '';
      doc.getElementById('lwb-custom').textContent = this.withUrls(this.customCss);
    }

    scheduleCss() {
      if (this.cssTimer) return;
      this.cssTimer = setTimeout(() => { this.cssTimer = null; this.refreshCss(); }, 0);
    }

    margins() {
      const pg = this.page;
      const one = (k) => (pg[k] === '' || pg[k] == null ? Number(pg.margin) : Number(pg[k])) || 0;
      return { t: one('mTop'), r: one('mRight'), b: one('mBottom'), l: one('mLeft') };
    }

    styleText(nodes) {
      if (typeof B.styleCss !== 'function') return '';
      try {
        return B.styleCss({ nodes, rules: this.rules, page: this.page, colors: this.opts.colors });
      } catch (e) { return ''; }
    }

    // Image paths under "assets/" shown from the template's images.
    withUrls(css) {
      return String(css || '').replace(/url\(\s*(["']?)(assets\/[^"')]+)\1\s*\)/g, (all, q, p) => {
        const u = this.assetUrls[p];
        return u ? `url("${u}")` : all;
      });
    }

    // ---- changes and undo ----------------------------------------------------------------------

    snapshot() {
      return { nodes: this.nodes(), rules: this.rules, page: this.page, customCss: this.customCss };
    }
    snapshotText() { return JSON.stringify(this.snapshot()); }

    // After each finished change: the canvas's CSS again and one step for Undo.
    changed() {
      if (this.restoring || !this.isReady) return;
      if (this.changeTimer) return;
      this.changeTimer = setTimeout(() => {
        this.changeTimer = null;
        if (!this.editor) return;
        this.refreshCss();
        const s = this.snapshotText();
        if (s !== this.undo[this.undo.length - 1]) {
          this.undo.push(s);
          if (this.undo.length > 200) this.undo.shift();
          this.redo = [];
        }
        this.updateUndo();
        this.renderLayersSoon();
      }, 0);
    }

    flushChange() {
      if (this.changeTimer) {
        clearTimeout(this.changeTimer);
        this.changeTimer = null;
        this.changed();
        if (this.changeTimer) { clearTimeout(this.changeTimer); this.changeTimer = null; }
        const s = this.snapshotText();
        if (s !== this.undo[this.undo.length - 1]) { this.undo.push(s); this.redo = []; }
        this.refreshCss();
        this.updateUndo();
      }
    }

    renderLayersSoon() { /* the layer manager follows the components itself */ }

    updateUndo() {
      this.dlg.querySelector('[data-b="undo"]').disabled = this.undo.length < 2;
      this.dlg.querySelector('[data-b="redo"]').disabled = this.redo.length === 0;
    }

    restore(text) {
      const s = JSON.parse(text);
      const sel = this.editor.getSelected();
      const selId = sel && sel.get('node') ? this.pathOf(sel) : null;
      this.rules = s.rules;
      this.page = s.page;
      this.customCss = s.customCss;
      this.loadNodes(s.nodes);
      this.applyPaper();
      if (selId) {
        const c = this.byPath(selId);
        if (c) { this.restoring = true; this.editor.select(c); this.restoring = false; }
      }
      this.renderPanel();
    }

    pathOf(comp) {
      const path = [];
      let c = comp;
      while (c && c.get('node')) { path.unshift(c.index()); c = c.parent(); }
      return path;
    }
    byPath(path) {
      let c = this.editor.getWrapper();
      for (const i of path) { c = c && c.components().at(i); }
      return c && c.get('node') ? c : null;
    }

    doUndo() {
      this.flushChange();
      if (this.undo.length < 2) return;
      this.redo.push(this.undo.pop());
      this.restore(this.undo[this.undo.length - 1]);
      this.updateUndo();
    }
    doRedo() {
      this.flushChange();
      if (!this.redo.length) return;
      const s = this.redo.pop();
      this.undo.push(s);
      this.restore(s);
      this.updateUndo();
    }

    isDirty() {
      this.flushChange();
      return this.snapshotText() !== this.base || this.nameEl.value !== String(this.opts.name || '').slice(0, 120);
    }

    // Changes one node: its fields patched, drawn again, one step for Undo.
    setNode(comp, patch, opts) {
      const n = Object.assign({}, comp.get('node'), patch);
      for (const k of Object.keys(patch)) if (patch[k] === undefined) delete n[k];
      if (n.style && !Object.keys(n.style).length) delete n.style;
      if (needsId(n) && !n.id) n.id = nextId(usedIds(this.nodes()));
      const tag = this.tagOf(n);
      if (tag !== comp.get('tagName')) {
        // Another element (a page footer area): the component made again in its place.
        const parent = comp.parent();
        const at = comp.index();
        const kids = isHolder(n) ? comp.components().map((c) => this.nodeOf(c)) : [];
        const def = this.defOf(Object.assign({}, n, { children: kids }));
        comp.remove();
        const made = parent.components().add(def, { at });
        const c = Array.isArray(made) ? made[0] : made;
        this.restoring = true;
        this.editor.select(c);
        this.restoring = false;
        this.changed();
        return c;
      }
      comp.set('node', n);
      comp.set('name', nodeLabel(n));
      if (isHolder(n)) comp.set('droppable', (src) => this.mayDrop(comp, src));
      this.paint(comp);
      if (!opts || !opts.quiet) this.changed();
      else this.scheduleCss();
      return comp;
    }

    // ---- Text editing ----------------------------------------------------------------------------

    editText(view, e) {
      const comp = view.model;
      const n = comp.get('node');
      if (!n || n.layout !== 'blk-text' || this.armed || view._lwEditing) return;
      e.preventDefault();
      e.stopPropagation();
      const el = view.el;
      view._lwEditing = true;
      el.classList.remove('lwb-empty-text');
      el.innerHTML = cleanMarkup(n.content || '');
      el.contentEditable = 'true';
      el.focus();
      const stopKeys = (ev) => {
        ev.stopPropagation();
        if (ev.key === 'Escape') { ev.preventDefault(); el.blur(); }
      };
      const end = () => {
        el.removeEventListener('keydown', stopKeys);
        el.removeEventListener('blur', end);
        el.contentEditable = 'false';
        view._lwEditing = false;
        const content = cleanMarkup(el.innerHTML);
        if (content !== (n.content || '')) this.setNode(comp, { content });
        else this.paint(comp);
        this.renderPanel();
      };
      el.addEventListener('keydown', stopKeys);
      el.addEventListener('blur', end);
      this.textEnd = end;
    }

    // ---- arm and place -------------------------------------------------------------------------

    onClick(e) {
      const t = e.target;
      const tile = t.closest('.lwb-tile');
      if (tile) { this.toggleArm(Number(tile.dataset.tile)); return; }
      const b = t.closest('[data-b]');
      if (b) {
        const act = b.dataset.b;
        if (act === 'undo') this.doUndo();
        else if (act === 'redo') this.doRedo();
        else if (act === 'cancel') this.cancel();
        else if (act === 'save') this.save();
        return;
      }
      const lt = t.closest('[data-left]');
      if (lt) {
        for (const x of this.dlg.querySelectorAll('[data-left]')) x.setAttribute('aria-selected', String(x === lt));
        for (const p of this.dlg.querySelectorAll('[data-pane]')) p.hidden = p.dataset.pane !== lt.dataset.left;
        if (lt.dataset.left === 'layers') { try { this.editor.LayerManager.render(); } catch (x) { /* drawn already */ } }
        return;
      }
      const sd = t.closest('[data-side]');
      if (sd) { this.side = sd.dataset.side; this.renderPanel(); return; }
      const sub = t.closest('[data-sub]');
      if (sub) { this.sub[this.side] = sub.dataset.sub; this.renderPanel(); }
    }

    toggleArm(i) {
      if (this.armed && this.armed.i === i) { this.disarm(); return; }
      const t = this.tiles[i];
      this.armed = { i, tile: t };
      for (const x of this.dlg.querySelectorAll('.lwb-tile')) x.setAttribute('aria-pressed', String(Number(x.dataset.tile) === i));
      this.dlg.classList.add('lwb-armed');
      this.statusEl.textContent = 'Click on the page where the ' + t.label + ' goes. Shift-click to place more, Esc to stop.';
    }

    disarm() {
      this.armed = null;
      for (const x of this.dlg.querySelectorAll('.lwb-tile')) x.setAttribute('aria-pressed', 'false');
      this.dlg.classList.remove('lwb-armed');
      this.statusEl.textContent = '';
      this.hideMark();
    }

    hideMark() { if (this.mark) this.mark.style.display = 'none'; }

    compAt(el) {
      let x = el;
      while (x && x.nodeType === 1) {
        const v = x.__gjsv;
        if (v && v.model && v.model.get('node')) return v.model;
        if (v && v.model && v.model === this.editor.getWrapper()) return v.model;
        x = x.parentElement;
      }
      return this.editor.getWrapper();
    }

    // Where a block placed at the pointer goes: {holder, at, line: {x, y, w, h} | box}.
    target(e) {
      const doc = this.frameDoc;
      const el = doc.elementFromPoint(e.clientX, e.clientY);
      const wrapper = this.editor.getWrapper();
      let comp = el ? this.compAt(el) : wrapper;
      const holderOf = (c) => c === wrapper || (c.get('node') && isHolder(c.get('node')));
      let holder, ref;
      if (holderOf(comp)) { holder = comp; ref = null; } else { holder = comp.parent(); ref = comp; }
      const hel = holder.getView().el;
      const dirOf = (h) => {
        const cs = doc.defaultView.getComputedStyle(h.getView().el);
        if (cs.display.includes('grid')) return 'grid';
        if (cs.display.includes('flex') && cs.flexDirection.startsWith('row')) return 'row';
        return 'column';
      };
      const dir = holder === wrapper ? 'column' : dirOf(holder);
      const kids = holder.components().filter((c) => c.get('node'));
      const rectOf = (c) => c.getView().el.getBoundingClientRect();
      let at;
      let after = false;
      if (ref) {
        const r = rectOf(ref);
        if (dir === 'row') after = e.clientX > r.left + r.width / 2;
        else if (dir === 'grid') after = e.clientY > r.bottom ? true : e.clientY < r.top ? false : e.clientX > r.left + r.width / 2;
        else after = e.clientY > r.top + r.height / 2;
        at = kids.indexOf(ref) + (after ? 1 : 0);
      } else if (!kids.length) {
        const r = hel.getBoundingClientRect();
        return { holder, at: 0, box: r };
      } else {
        at = kids.length;
        for (let i = 0; i < kids.length; i++) {
          const r = rectOf(kids[i]);
          const before = dir === 'row' ? e.clientX < r.left + r.width / 2 && e.clientY < r.bottom
            : dir === 'grid' ? (e.clientY < r.top || (e.clientY <= r.bottom && e.clientX < r.left + r.width / 2))
              : e.clientY < r.top + r.height / 2;
          if (before) { at = i; break; }
        }
      }
      // The line: at the edge of the neighbour it goes next to.
      const side = at < kids.length ? { c: kids[at], edge: 'start' } : { c: kids[kids.length - 1], edge: 'end' };
      const r = rectOf(side.c);
      const line = dir === 'row' || (dir === 'grid' && ref && e.clientY >= r.top && e.clientY <= r.bottom)
        ? { x: (side.edge === 'start' ? r.left : r.right) - 1, y: r.top, w: 3, h: r.height }
        : { x: r.left, y: (side.edge === 'start' ? r.top : r.bottom) - 1, w: r.width, h: 3 };
      return { holder, at, line };
    }

    aim(e) {
      if (!this.armed || !this.mark) return;
      const t = this.target(e);
      const win = this.frameDoc.defaultView;
      const m = this.mark;
      const r = t.box || { left: t.line.x, top: t.line.y, width: t.line.w, height: t.line.h };
      m.className = t.box ? 'box' : '';
      Object.assign(m.style, {
        display: 'block', left: (r.left + win.scrollX) + 'px', top: (r.top + win.scrollY) + 'px',
        width: Math.max(3, r.width) + 'px', height: Math.max(3, r.height) + 'px',
      });
    }

    canvasClick(e) {
      if (this.armed) {
        e.preventDefault();
        e.stopPropagation();
        const t = this.target(e);
        this.place(this.armed.tile, t.holder, t.at);
        if (!e.shiftKey) this.disarm();
        else this.aim(e);
        return;
      }
      // The empty page (its margins or below everything): nothing selected, the template's settings.
      const comp = this.compAt(e.target);
      if (comp === this.editor.getWrapper()) {
        setTimeout(() => { this.editor.select(null); this.side = 'template'; this.renderPanel(); }, 0);
        return;
      }
      // A part of the selected block: the deepest part that holds the click.
      const sel = this.editor.getSelected();
      if (sel && comp === sel && sel.get('node') && sel.get('node').kind) {
        const part = this.partAt(sel, e.target);
        if (part !== this.part) { this.part = part; setTimeout(() => this.renderPanel(), 0); }
      }
    }

    partAt(comp, el) {
      const n = comp.get('node');
      const parts = this.partsOf(n.kind);
      const host = comp.getView().el;
      let best = '';
      let depth = -1;
      for (const p of parts) {
        let x;
        try { x = Array.from(host.querySelectorAll(p.sel)); } catch (e) { x = []; }
        for (const m of x) {
          if (m.contains(el)) {
            let d = 0;
            for (let y = m; y && y !== host; y = y.parentElement) d++;
            if (d > depth) { depth = d; best = p.sel; }
          }
        }
      }
      return best;
    }

    partsOf(kind) {
      const P = B.PARTS && B.PARTS[kind];
      if (!P) return [];
      if (Array.isArray(P)) return P.map((x) => Array.isArray(x) ? { sel: x[0], label: x[1] } : { sel: x.sel || x.selector, label: x.label });
      return Object.keys(P).map((sel) => ({ sel, label: P[sel] }));
    }

    place(tile, holder, at) {
      let nodes = tile.make();
      if (!nodes || !nodes.length) return;
      nodes = nodes.map(readNode).filter(Boolean);
      const used = usedIds(this.nodes());
      const ids = (list) => list.forEach((n) => { if (n.id && used.has(n.id)) delete n.id; if (!n.id && needsId(n)) n.id = nextId(used); else if (n.id) used.add(n.id); if (n.children) ids(n.children); });
      ids(nodes);
      const made = holder.components().add(nodes.map((n) => this.defOf(n)), { at });
      const list = Array.isArray(made) ? made : [made];
      this.changed();
      const last = list[list.length - 1];
      if (last) {
        this.restoring = true;
        this.editor.select(last);
        this.restoring = false;
        this.side = 'block';
        this.part = '';
        this.renderPanel();
        const n = last.get('node');
        if (n && n.layout === 'blk-img' && !n.src) this.pickImageFor(last, true);
      }
    }

    tileDrag(tile, e) {
      if (this.armed) this.disarm();
      const nodes = (tile.make() || []).map(readNode).filter(Boolean);
      const used = usedIds(this.nodes());
      const ids = (list) => list.forEach((n) => { if (!n.id && needsId(n)) n.id = nextId(used); if (n.children) ids(n.children); });
      ids(nodes);
      const bm = this.editor.BlockManager;
      const id = 'lwb-drag';
      bm.remove(id);
      const block = bm.add(id, { label: tile.label, content: nodes.map((n) => this.defOf(n)) });
      try { bm.startDrag(block, e); } catch (x) { /* no native drag here */ }
    }

    async pickImageFor(comp, isNew) {
      const pick = this.opts.pickImage;
      let got = null;
      try { got = pick ? await pick() : null; } catch (e) { got = null; }
      if (!got || !got.bytes) {
        if (isNew) { comp.remove(); this.changed(); }
        return;
      }
      const path = this.assetPath(got);
      this.addAsset(path, { bytes: got.bytes instanceof Uint8Array ? got.bytes : Uint8Array.from(got.bytes), type: got.type });
      this.setNode(comp, { src: path });
      this.renderPanel();
    }

    assetPath(img) {
      const ext = String(img.ext || (img.type || '').split('/')[1] || 'png').toLowerCase().replace(/[^a-z0-9]/g, '') || 'png';
      const baseName = String(img.name || 'image').replace(/\.[^.]*$/, '').toLowerCase().replace(/[^a-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '') || 'image';
      let p = `assets/${baseName}.${ext}`;
      for (let i = 2; this.assetUrls[p]; i++) p = `assets/${baseName}-${i}.${ext}`;
      return p;
    }

    // ---- keys, closing -------------------------------------------------------------------------

    onKey(e) {
      const mod = e.ctrlKey || e.metaKey;
      if (!mod) return;
      const inField = e.target && e.target.closest && e.target.closest('input,textarea,select,[contenteditable=true],.cm-editor');
      if (inField) return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) { e.preventDefault(); this.doUndo(); }
      else if ((k === 'z' && e.shiftKey) || k === 'y') { e.preventDefault(); this.doRedo(); }
    }

    onEscape() {
      if (this.asking) return;
      if (this.armed) { this.disarm(); return; }
      const a = root.document.activeElement;
      if (a && a.closest && a.closest('.lwb-code,.lwb-rule')) return;
      this.cancel();
    }

    async cancel() {
      if (this.asking) return;
      if (this.isDirty()) {
        this.asking = true;
        let ok = false;
        try { ok = await B.confirm('Discard this template?'); } finally { this.asking = false; }
        if (!ok) return;
      }
      this.finish(null);
    }

    finish(result) {
      this.destroy();
      this.done(result);
    }

    destroy() {
      clearTimeout(this.changeTimer);
      clearTimeout(this.cssTimer);
      clearTimeout(this.customTimer);
      if (this.bodyHandle && typeof this.bodyHandle.destroy === 'function') { try { this.bodyHandle.destroy(); } catch (e) { /* gone */ } }
      if (this.codeView) { try { this.codeView.destroy(); } catch (e) { /* gone */ } }
      if (this.editor) { try { this.editor.destroy(); } catch (e) { /* gone */ } }
      this.editor = null;
      for (const u of this.ownUrls) URL.revokeObjectURL(u);
      if (this.dlg) { try { this.dlg.close(); } catch (e) { /* closed */ } this.dlg.remove(); }
    }

    // ---- saving --------------------------------------------------------------------------------

    save() {
      if (this.textEnd) { try { this.textEnd(); } catch (e) { /* ended */ } this.textEnd = null; }
      this.flushChange();
      const name = this.nameEl.value.trim().slice(0, 120);
      if (!name) { this.msg('Give the template a name.'); this.nameEl.focus(); return; }
      const nodes = this.nodes();
      if (!countBlocks(nodes)) { this.msg('Add at least one block to the page.'); return; }
      if (this.mode === 'document' && this.doc && Array.isArray(this.doc.fields) &&
        this.doc.fields.some((f) => !String(f && f.label || '').trim())) {
        this.side = 'template';
        this.sub.template = 'fields';
        this.renderPanel();
        this.msg('Every field needs a label (Template › Fields).');
        return;
      }
      let result;
      try {
        result = this.result(name, nodes);
      } catch (e) {
        this.msg(String(e && e.message || e));
        return;
      }
      this.finish(result);
    }

    result(name, nodesIn) {
      const nodes = giveIds(nodesIn.map((n) => cleanNode(n)));
      const html = B.pageHtml(nodes, this.ctx);
      const css = B.styleCss({ nodes, rules: this.rules, page: this.page, colors: this.opts.colors });
      const settings = typeof B.declaredSettings === 'function' ? B.declaredSettings(html) : [];
      const assets = {};
      for (const [p, bytes] of this.newAssets) {
        if (html.includes('"' + p + '"') || css.includes(p) || this.customCss.includes(p)) assets[p] = bytes;
      }
      const margin = typeof B.marginsOf === 'function' ? B.marginsOf(this.page) : this.page.margin + 'mm';
      const out = {
        name, html, css, customCss: this.customCss, page: clone(this.page),
        pageMeta: { size: this.page.size, margin }, settings, assets,
        project: { format: 1, nodes, rules: clone(this.rules) },
      };
      if (this.mode === 'document') { out.kind = 'document'; out.document = clone(this.doc); }
      return out;
    }

    // ---- panels --------------------------------------------------------------------------------

    renderPanel() {
      if (!this.dlg || !this.editor) return;
      const sel = this.editor.getSelected();
      const node = sel && sel.get('node');
      for (const b of this.dlg.querySelectorAll('[data-side]')) b.setAttribute('aria-pressed', String(b.dataset.side === this.side));
      const subs = this.side === 'block'
        ? [['content', 'Content'], ['layout', 'Layout'], ['look', 'Look'], ['css', 'CSS']]
        : (this.mode === 'document' ? [['fields', 'Fields']] : []).concat([['page', 'Page'], ['css', 'CSS']]);
      if (!subs.some((s) => s[0] === this.sub[this.side])) this.sub[this.side] = subs[0][0];
      const cur = this.sub[this.side];
      this.subEl.innerHTML = subs.map(([id, label]) => `<button type="button" role="tab" data-sub="${id}" aria-selected="${id === cur}">${label}</button>`).join('');
      const wide = this.side === 'template' && cur === 'css';
      this.dlg.style.setProperty('--lwb-right', wide ? 'min(520px, 40vw)' : '300px');
      if (this.codeView) { try { this.codeView.destroy(); } catch (e) { /* gone */ } this.codeView = null; }
      if (this.bodyHandle && !(this.side === 'template' && cur === 'fields')) {
        try { this.bodyHandle.destroy(); } catch (e) { /* gone */ }
        this.bodyHandle = null;
      }
      const P = PANELS;
      this.panel.innerHTML = '';
      if (this.side === 'block') {
        if (!node) {
          this.panel.innerHTML = '<p class="lwb-hint">Click a block on the page to change it. Click a part of it, such as its title, to style just that part. Click the empty page for the template\'s settings.</p>';
          return;
        }
        if (P && P[cur]) P[cur](this, sel, node, this.panel);
      } else if (P && P['t-' + cur]) {
        P['t-' + cur](this, this.panel);
      }
    }

    setPage(patch, finished) {
      const p = Object.assign({}, this.page, patch);
      this.page = typeof B.cleanPage === 'function' ? B.cleanPage(p) : p;
      this.applyPaper();
      this.refreshCss();
      if (finished !== false) this.changed();
    }

    applyPaper() {
      const size = this.page.size === 'Letter' ? 'Letter' : 'A4';
      if (this.editor.getDevice() !== size) this.editor.setDevice(size);
      this.refreshCss();
    }

    setCustomCss(text, finished) {
      this.customCss = text;
      clearTimeout(this.customTimer);
      this.customTimer = setTimeout(() => { this.refreshCss(); if (finished !== false) this.changed(); }, 200);
    }
  }

  function cleanNode(n) {
    const m = Object.assign({}, n);
    delete m._k;
    if (m.layout === 'blk-text') m.content = cleanMarkup(m.content || '');
    if (m.children) m.children = m.children.map(cleanNode);
    return m;
  }

  const PANELS = {};

  B.open = open;
  B.editorInternals = { cleanProject, cleanMarkup, readNode, projectNodes, PAPER, PT_PER_MM, esc, icon, isHolder, nodeLabel,
    kindOptions, kindDefaults, kindLabel, layoutLabel, clone, ptText, round2, current: () => current };
})(typeof window !== 'undefined' ? window : globalThis);
