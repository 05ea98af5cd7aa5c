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
  const CANVAS_GAP = 12; // pixels beside the paper on the canvas
  const NAME_MAX = 120; // a block's name as read from a file
  const LABEL_MAX = 60; // a name as the layers and the badge show it

  // ---- small helpers ----------------------------------------------------------------------------

  // Text for markup, in content and in quoted attributes: the templates' escaping (templates.js).
  function esc(s) { return root.InvoiceTemplates.htmlEsc(s); }
  function icon(name) {
    const I = root.InvoiceIcons;
    return I && typeof I.svg === 'function' ? I.svg(name) : '';
  }
  function clone(x) { return x === undefined ? undefined : JSON.parse(JSON.stringify(x)); }
  function isObj(x) { return !!x && typeof x === 'object' && !Array.isArray(x); }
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

  // Markup of the user's own (a Text block) cleaned by the builder's cleaner (builder.js), whose
  // last pass is the page's sanitiser: no scripts, event attributes or addresses on the web.
  function cleanMarkup(html) {
    return typeof B.cleanMarkup === 'function' ? B.cleanMarkup(html) : '';
  }

  // ---- nodes --------------------------------------------------------------------------------------

  const LAYOUTS = ['blk-box', 'blk-text', 'blk-img', 'blk-rule', 'blk-space', 'blk-shape', 'cols', 'col'];
  const HOLDERS = ['blk-box', 'cols', 'col'];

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
    if (typeof x.name === 'string') n.name = x.name.replace(/[\u0000-\u001f\u007f]/g, '').slice(0, NAME_MAX);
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
  function layoutLabel(layout) { return (B.LAYOUT && B.LAYOUT[layout]) || layout; }
  function nodeLabel(n) {
    if (!n) return '';
    if (n.name) return n.name;
    return n.kind ? kindLabel(n.kind) : layoutLabel(n.layout);
  }
  // A node's label as the editor library draws it (layers, the hover badge): short, plain text.
  function shownLabel(n) {
    const s = nodeLabel(n);
    return s.length > LABEL_MAX ? s.slice(0, LABEL_MAX - 1) + '…' : s;
  }

  // The default option values of a kind, as a new block starts.
  function kindDefaults(kind) { return B.optionsOf(kind, {}); }

  // A kind's options: [{name, type, def, choices?, follows?…}].
  function kindOptions(kind) {
    const k = kindInfo(kind);
    return (k && Array.isArray(k.options)) ? k.options : [];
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
      lay('blk-text', 'Text', { content: B.TEXT_STARTER }),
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
  border-bottom:1px solid var(--line,#DCE3EE);min-width:0}
.lwb-foot{border-bottom:0;border-top:1px solid var(--line,#DCE3EE)}
.lwb-head h2{font-size:16px;margin:0;white-space:nowrap}
.lwb-badge{font-size:11px;text-transform:uppercase;letter-spacing:.05em;padding:1px 7px;border-radius:999px;
  background:var(--accent-soft,#E8F2FD);color:var(--accent,#2378D6);font-weight:600}
.lwb-namefield{display:flex;align-items:center;gap:6px;color:var(--muted,#627089);font-size:13px;min-width:0}
.lwb-namefield input{width:260px;max-width:30vw}
.lwb input[type=text],.lwb input[type=number],.lwb select,.lwb textarea{font:inherit;font-size:13px;color:var(--ink,#16233B);
  background:var(--surface,#fff);border:1px solid var(--line,#DCE3EE);border-radius:6px;padding:4px 7px;min-width:0}
.lwb textarea{width:100%;font-family:ui-monospace,monospace;font-size:12px}
.lwb-status{flex:1;min-width:0;color:var(--accent,#2378D6);font-size:13px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.lwb-btn{display:inline-flex;align-items:center;gap:5px;border:1px solid var(--line,#DCE3EE);background:var(--surface,#fff);
  border-radius:7px;padding:5px 11px;cursor:pointer;font-size:13px;white-space:nowrap}
.lwb-btn:hover{border-color:var(--accent,#2378D6)}
.lwb-btn:disabled{opacity:.45;cursor:default}
.lwb-btn.primary{background:var(--accent,#2378D6);color:var(--accent-ink,#fff);border-color:var(--accent,#2378D6)}
.lwb-btn.small{padding:2px 8px;font-size:12px}
.lwb-btn[aria-pressed=true]{background:var(--accent-soft,#E8F2FD);border-color:var(--accent,#2378D6)}
.lwb-body{display:grid;grid-template-columns:var(--lwb-left,210px) minmax(0,1fr) var(--lwb-right,290px);min-height:0}
.lwb-left,.lwb-right{background:var(--surface,#fff);display:flex;flex-direction:column;min-height:0;min-width:0}
.lwb-left{border-right:1px solid var(--line,#DCE3EE)}
.lwb-right{border-left:1px solid var(--line,#DCE3EE)}
.lwb-tabs{display:flex;gap:2px;padding:6px 8px 0;border-bottom:1px solid var(--line,#DCE3EE);flex-wrap:wrap}
.lwb-tabs button{border:0;background:none;padding:6px 10px;cursor:pointer;border-bottom:2px solid transparent;font-size:13px}
.lwb-tabs button[aria-selected=true]{border-bottom-color:var(--accent,#2378D6);color:var(--accent,#2378D6);font-weight:600}
.lwb .lwb-pane{overflow:hidden auto;padding:10px;flex:1;min-height:0}
.lwb input[type=color]{width:34px;height:26px;padding:1px 2px;border:1px solid var(--line,#DCE3EE);border-radius:5px;background:var(--surface,#fff)}
.lwb-hint{color:var(--muted,#627089);font-size:12px;margin:0 0 8px}
.lwb-cat h3{font-size:11px;text-transform:uppercase;letter-spacing:.06em;color:var(--muted,#627089);margin:10px 0 6px}
.lwb-tiles{display:grid;grid-template-columns:1fr 1fr;gap:6px}
.lwb-tile{display:flex;flex-direction:column;align-items:center;gap:4px;padding:8px 4px;border:1px solid var(--line,#DCE3EE);
  border-radius:8px;background:var(--surface,#fff);cursor:grab;font-size:12px;text-align:center;line-height:1.2}
.lwb-tile .ico{width:20px;height:20px;color:var(--accent,#2378D6)}
.lwb-tile:hover{border-color:var(--accent,#2378D6)}
.lwb-tile[aria-pressed=true]{background:var(--accent-soft,#E8F2FD);border-color:var(--accent,#2378D6);box-shadow:0 0 0 1px var(--accent,#2378D6)}
.lwb-canvas{position:relative;min-width:0;min-height:0;background:var(--bg,#F2F5FA);overflow:hidden}
.lwb-gjs{height:100%;position:relative}
.lwb .gjs-editor{background:transparent}
.lwb .gjs-cv-canvas{width:100%;height:100%;top:0;background:transparent}
.lwb .gjs-cv-canvas__frames{display:flex;justify-content:center}
.lwb .gjs-toolbar-item{display:inline-flex;align-items:center;justify-content:center;width:22px;height:22px}
.lwb .gjs-toolbar-item .ico{width:14px;height:14px}
.lwb .gjs-frame-wrapper{box-shadow:var(--shadow,0 4px 16px rgba(0,0,0,.12))}
.lwb .gjs-frame-wrapper,.lwb .gjs-frame{transition:none}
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
.lwb-sides{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));gap:5px}
.lwb-sides input{width:100%}
.lwb-err{color:var(--crit,#C23B33);font-size:12px;margin:2px 0 6px}
.lwb-warn{color:var(--warn,#9A6A00);font-size:12px}
.lwb-msg{flex:1;min-width:0;color:var(--crit,#C23B33);font-size:13px}
.lwb-foothint{color:var(--muted,#627089);font-size:12px}
.lwb-choices{display:flex;flex-wrap:wrap;gap:4px;margin-bottom:8px}
.lwb-swatch{width:22px;height:22px;border-radius:5px;border:1px solid var(--line,#DCE3EE);cursor:pointer;padding:0}
.lwb-swatch[aria-pressed=true]{box-shadow:0 0 0 2px var(--surface,#fff),0 0 0 4px var(--accent,#2378D6)}
.lwb-looks{display:grid;grid-template-columns:1fr 1fr;gap:6px;margin-bottom:8px}
.lwb-look{border:1px solid var(--line,#DCE3EE);border-radius:7px;padding:8px 6px;background:var(--surface,#fff);cursor:pointer;font-size:12px}
.lwb-look[aria-pressed=true]{border-color:var(--accent,#2378D6);box-shadow:0 0 0 1px var(--accent,#2378D6)}
.lwb-ring{border:1px dashed var(--line,#DCE3EE);border-radius:8px;padding:5px;margin-bottom:6px}
.lwb-ring .lwb-ring{border-style:solid;margin:0;background:var(--bg,#F2F5FA)}
.lwb-ring .lab{display:flex;align-items:center;gap:6px;font-size:12px;color:var(--muted,#627089);margin-bottom:4px}
.lwb-ring .lab input{width:56px}
.lwb-ring .g{display:grid;grid-template-columns:52px minmax(0,1fr) 52px;gap:4px;align-items:center;justify-items:center}
.lwb-ring .g>input{width:52px;text-align:center;padding:3px 2px}
.lwb-ring .g .lwb-ring{justify-self:stretch}
.lwb-ring .lwb-ring .g{grid-template-columns:44px minmax(0,1fr) 44px}
.lwb-ring .lwb-ring .g>input{width:44px}
.lwb-rule{border:1px solid var(--line,#DCE3EE);border-radius:7px;padding:6px;margin-bottom:8px}
.lwb-rule code{font-size:12px;word-break:break-all}
.lwb-ref button{border:0;background:none;color:var(--accent,#2378D6);cursor:pointer;padding:0;font:12px ui-monospace,monospace}
.lwb-ref li{font-size:12px;margin:2px 0}
.lwb-ref ul{margin:2px 0 8px;padding-left:14px}
.lwb-code{min-height:240px;border:1px solid var(--line,#DCE3EE);border-radius:6px;overflow:hidden}
.lwb-code .cm-editor{height:340px}
.lwb-layers{font-size:13px;overflow-x:clip;margin:0 -6px}
.lwb .lwb-layers .gjs-layer-item{box-sizing:border-box;max-width:100%}
.lwb .gjs-layer{background:transparent;color:var(--ink,#16233B)}
.lwb .gjs-layer-item{color:var(--ink,#16233B);background:transparent}
.lwb .gjs-layer.gjs-selected .gjs-layer-item{background:var(--accent-soft,#E8F2FD)}
.lwb .gjs-layer-name{color:var(--ink,#16233B)}
.lwb-ask{position:fixed;inset:0;display:grid;place-items:center;background:rgba(10,16,28,.4);z-index:10}
.lwb-ask>div{background:var(--surface,#fff);border-radius:10px;padding:18px 20px;box-shadow:var(--shadow);max-width:380px}
.lwb-ask h2{font-size:16px;margin:0 0 8px}
.lwb-ask .acts{display:flex;justify-content:flex-end;gap:8px;margin-top:14px}
.lwb-ask .danger{background:var(--crit,#C23B33);border-color:var(--crit,#C23B33);color:#fff}
@media (max-width:1099px){.lwb{--lwb-left:96px}.lwb.lwb-layers-open{--lwb-left:210px}
  .lwb-body{grid-template-columns:var(--lwb-left) minmax(0,1fr) var(--lwb-right,240px)}
  .lwb-left .lwb-tabs{padding:4px 2px 0;gap:0;flex-wrap:nowrap;justify-content:center}.lwb-left .lwb-tabs button{padding:5px 3px;font-size:11.5px}
  .lwb-left .lwb-pane{padding:8px 6px}.lwb-left [data-pane=blocks]>.lwb-hint{display:none}
  .lwb-cat h3{font-size:10px;letter-spacing:.04em;margin:4px 0 5px;text-align:center}
  .lwb-tiles{grid-template-columns:1fr;gap:5px}.lwb-tile{padding:6px 2px;font-size:11px;gap:3px;overflow-wrap:anywhere}
  .lwb-tile .ico{width:17px;height:17px}.lwb-foothint{display:none}
  .lwb-sides{grid-template-columns:repeat(2,minmax(0,1fr))}
  .lwb-namefield input{width:130px}.lwb-tabs button{padding:6px 7px}.lwb-head h2{font-size:14px}.lwb-head .lwb-btn{padding:4px 8px}}
`;

  // Canvas-only drawing aids (never saved). The PDF paints the page in its order, pinned shapes
  // included; the blocks of the canvas are positioned (in place) so that it does the same, and a
  // shape pinned before the text does not hide it.
  const CANVAS_AIDS = `
.blk-box:empty,.cols:empty,.col:empty{outline:1px dashed #9AA8BD;outline-offset:-1px;min-height:48px}
.lwb-empty-text::before{content:"${EMPTY_TEXT}";color:#9AA8BD;font-style:italic}
section.blk:empty,footer.blk:empty{display:block;min-height:14px;outline:1px dotted #C3CCD9;outline-offset:-1px}
section.blk:empty::before,footer.blk:empty::before{content:attr(data-lwb-label);color:#9AA8BD;font-size:10px;font-style:italic}
.${FADED_CLASS}{opacity:.35}
:where(section.blk,footer.blk,.blk-text,.blk-img,.blk-rule,.blk-space){position:relative}
[data-page-number],[data-page-count]{}
.lwb-textbar select{font:12px system-ui,sans-serif;padding:3px 5px;border:1px solid #2378D6;border-radius:5px;background:#fff;color:#16233B}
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
  function ownConfirm(question, text, label) {
    return new Promise((resolve) => {
      const host = root.document.querySelector('.lwb[open]') || root.document.body;
      const box = root.document.createElement('div');
      box.className = 'lwb-ask';
      box.innerHTML = `<div role="alertdialog" aria-label="${esc(question)}"><h2>${esc(question)}</h2><p>${esc(text || 'It is not saved anywhere.')}</p>` +
        '<div class="acts"><button type="button" class="lwb-btn" data-ask="no">Cancel</button>' +
        `<button type="button" class="lwb-btn danger" data-ask="yes">${esc(label || 'Discard')}</button></div></div>`;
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
      if (this.mode === 'document' && typeof B.setDoc === 'function') { try { B.setDoc(this.doc); } catch (e) { /* none */ } }
      this.context = o.context || {};
      this.page = typeof B.cleanPage === 'function' ? B.cleanPage(o.page || {}, o.families) : Object.assign({ size: 'A4', margin: 15 }, o.page || {});
      this.customCss = typeof o.customCss === 'string' ? o.customCss : (B.CUSTOM_HEAD || '');
      this.assetUrls = Object.assign(Object.create(null), o.assetUrls || {});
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
      // The page itself is never selected: clicking it shows the template's settings.
      this.editor.getWrapper().set({ selectable: false, hoverable: false, badgable: false, highlightable: false });
      this.isReady = true;
      this.base = this.snapshotText();
      this.undo = [this.base];
      this.updateUndo();
      this.frameReady();
      // Selecting listens to the frame that exists when it starts: started again on the drawn one.
      try {
        this.editor.stopCommand('select-comp');
        this.editor.runCommand('select-comp');
      } catch (e) { /* selecting as it is */ }
      this.fitZoom();
      // Refitted whenever the room between the panels changes: the window, or a panel widening.
      this.onResize = () => this.fitZoom();
      if (typeof root.ResizeObserver === 'function') {
        this.resizer = new root.ResizeObserver(() => this.fitZoom());
        this.resizer.observe(this.dlg.querySelector('.lwb-canvas'));
      } else root.addEventListener('resize', this.onResize);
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

    // The paper's name ("A4" or "Letter") and its sizes.
    get paperSize() { return this.page.size === 'Letter' ? 'Letter' : 'A4'; }
    get paper() { return PAPER[this.paperSize]; }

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
    <div class="lwb-pane" data-pane="blocks" title="Drag a block onto the page, or click it and then click on the page where it goes. Each one fills itself in for every ${what}."><p class="lwb-hint">Drag a block onto the page, or click it and then click on the page where it goes. Each one fills itself in for every ${what}.</p><div class="lwb-cats"></div></div>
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
          b.title = t.label;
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
        showToolbar: true,
        protectedCss: '',
        panels: { defaults: [] },
        blockManager: { blocks: [] },
        // A block's name comes from the file: the library writes names into its markup, so our
        // components answer getName() escaped; where it writes them as text it gets the plain one.
        // Renaming in the list is off: a name there is the block's, never the layer's own.
        layerManager: {
          appendTo: this.dlg.querySelector('.lwb-layers'), showWrapper: false,
          extend: {
            updateName() { this.getInputName().textContent = shownLabel(this.model.get('node')); },
            handleEdit(e) { if (e) e.stopPropagation(); },
          },
        },
        selectorManager: { componentFirst: true },
        styleManager: { sectors: [] },
        deviceManager: { devices: [{ id: 'A4', name: 'A4', width: PAPER.A4.w + 'px' }, { id: 'Letter', name: 'Letter', width: PAPER.Letter.w + 'px' }] },
        parser: { optionsHtml: { allowScripts: false, allowUnsafeAttr: false, allowUnsafeAttrValue: false } },
        canvas: {
          scripts: [], styles: [], notTextable: [],
          customBadgeLabel: (comp) => `<div class="gjs-badge__name">${esc(shownLabel(comp.get('node')))}</div>`,
        },
        richTextEditor: { actions: [] },
        assetManager: { assets: [], upload: false },
      });
      this.editor = editor;
      // Only the Delete key of the editor's own shortcuts; undo and redo are the builder's.
      try {
        const km = editor.Keymaps;
        for (const id of Object.keys(km.getAll())) if (id !== 'core:component-delete') km.remove(id);
      } catch (e) { /* keymaps as they are */ }
      editor.setDevice(this.paperSize);
      // The canvas is drawn to fit its room and never panned (the space bar would pan a zoomed one).
      editor.Commands.add('core:canvas-move', { run() {}, stop() {} });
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
          if (last && last.get && last.get('node')) {
            editor.select(last);
            const n = last.get('node');
            if (n.layout === 'blk-img' && !n.src) this.pickImageFor(last, true);
          }
        }
      });
      editor.on('component:add', (comp) => {
        // A block dropped from a tile arrives as its node; everything else is already drawn.
        if (comp && comp.get && comp.get('node')) this.scheduleCss();
      });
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
            toolbar: [
              { label: icon('move-vertical') || '↕', command: 'tlb-move', attributes: { title: 'Drag to move it' } },
              { label: icon('trash-2') || '×', command: 'tlb-delete', attributes: { title: 'Delete' } },
            ],
          },
          init() {
            const n = this.get('node') || {};
            this.set('droppable', isHolder(n) ? (src) => self.mayDrop(this, src) : false);
            this.set('name', nodeLabel(n));
          },
          // Markup, wherever the library puts it (its layer list, badge and selector tags).
          getName() { return esc(shownLabel(this.get('node'))); },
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

    // Anything may go into a container but the page-header and page-footer areas, which stay on the page.
    mayDrop(holder, src) {
      const list = Array.isArray(src) ? src : [src];
      return !list.some((x) => {
        const n = x && (typeof x.get === 'function' ? x.get('node') : x.node);
        return !!(n && n.layout === 'blk-box' && n.opts && n.opts.area);
      });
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
      // Where the frame's scroll bar takes room of its own, the frame is made that much wider,
      // so the whole paper shows beside it and nothing scrolls sideways.
      const bar = Math.max(0, Math.round(win.innerWidth - doc.documentElement.clientWidth));
      if (bar !== (this.scrollbar || 0)) {
        this.scrollbar = bar;
        for (const id of Object.keys(PAPER)) {
          const d = this.editor.Devices.get(id);
          if (d) d.set('width', PAPER[id].w + bar + 'px');
        }
        const fm = this.editor.getModel().getCurrentFrameModel();
        if (fm) fm.set({ width: this.paper.w + bar + 'px' }, { noUndo: 1 });
        this.fitZoom();
      }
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
      if (n.kind) el.setAttribute('data-lwb-label', kindLabel(n.kind) + ' (empty for this sample)');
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
      const p = this.paper;
      const m = this.margins();
      const px = (mm) => round2(mm * PX_PER_MM) + 'px';
      const base = `html{font-family:"Invoice Sans";font-size:12px;line-height:1.35;color:var(--ink,#16233B);overflow-y:scroll}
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

    /* A style sheet from the file as the canvas may load it: rewritten by the layout frame's own
     * rewriter (ui/render.js), so every @import and every address on the web is gone, and paths
     * under "assets/" show the template's images. Without the rewriter nothing of it is shown. */
    withUrls(css) {
      const R = root.InvoiceRender;
      if (!R || typeof R.rewriteCss !== 'function' || typeof R.makeResolver !== 'function') return '';
      const own = new Set(Object.values(this.assetUrls));
      const resolve = R.makeResolver({
        normPath: (p) => root.InvoiceTemplates.normPath(p),
        isMedia: (u) => own.has(u),
        binaryUrl: (p) => (typeof this.assetUrls[p] === 'string' ? this.assetUrls[p] : null),
        warn: () => {},
      });
      try { return R.rewriteCss(String(css || ''), resolve, null); } catch (e) { return ''; }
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
        if (this.editor) this.record();
      }, 0);
    }

    // A change waiting for its step taken now (before Undo, Redo, saving or the dirty check).
    flushChange() {
      if (!this.changeTimer) return;
      clearTimeout(this.changeTimer);
      this.changeTimer = null;
      this.record();
    }

    // The canvas's CSS again and the state as one step for Undo, unless it is the last one.
    record() {
      this.refreshCss();
      const s = this.snapshotText();
      if (s !== this.undo[this.undo.length - 1]) {
        this.undo.push(s);
        if (this.undo.length > 200) this.undo.shift();
        this.redo = [];
      }
      this.updateUndo();
    }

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
      return this.snapshotText() !== this.base || !!this.docDirty || this.nameEl.value !== String(this.opts.name || '').slice(0, 120);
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

    // Changes the node's own style (a value undefined or '' removed) and shows the panel again.
    setStyle(comp, patch) {
      this.setNode(comp, { style: withStyle(comp.get('node'), patch) });
      this.renderPanel();
    }

    // ---- Text editing ----------------------------------------------------------------------------

    editText(view, e) {
      const comp = view.model;
      const n = comp.get('node');
      if (!n || n.layout !== 'blk-text' || this.armed || view._lwEditing) return;
      e.preventDefault();
      e.stopPropagation();
      const el = view.el;
      const doc = el.ownerDocument;
      view._lwEditing = true;
      el.classList.remove('lwb-empty-text');
      el.innerHTML = cleanMarkup(n.content || '');
      el.contentEditable = 'true';
      el.focus();
      // The text's own toolbar: "+ Value…" puts a placeholder in at the caret.
      const bar = doc.createElement('div');
      bar.className = 'lwb-textbar';
      bar.innerHTML = '<select aria-label="+ Value…">' + valueChoices(this) + '</select>';
      const r = el.getBoundingClientRect();
      const win = doc.defaultView;
      Object.assign(bar.style, { position: 'absolute', left: (r.left + win.scrollX) + 'px', top: Math.max(0, r.top + win.scrollY - 30) + 'px', zIndex: 2147483646 });
      doc.documentElement.appendChild(bar);
      let range = null;
      const keep = () => {
        const s = doc.getSelection();
        if (s && s.rangeCount && el.contains(s.anchorNode)) range = s.getRangeAt(0).cloneRange();
      };
      el.addEventListener('keyup', keep);
      el.addEventListener('mouseup', keep);
      const sel = bar.querySelector('select');
      sel.addEventListener('mousedown', keep);
      sel.addEventListener('change', () => {
        if (!sel.value) return;
        const t = doc.createTextNode(B.fieldCode(sel.value));
        sel.value = '';
        if (range && el.contains(range.startContainer)) {
          range.deleteContents();
          range.insertNode(t);
        } else el.appendChild(t);
        el.focus();
        const s = doc.getSelection();
        const after = doc.createRange();
        after.setStartAfter(t);
        after.collapse(true);
        s.removeAllRanges();
        s.addRange(after);
        range = after.cloneRange();
      });
      const stopKeys = (ev) => {
        ev.stopPropagation();
        if (ev.key === 'Escape') { ev.preventDefault(); el.blur(); end(); }
      };
      const onBlur = (ev) => {
        if (ev.relatedTarget && bar.contains(ev.relatedTarget)) return;
        setTimeout(() => { if (!el.contains(doc.activeElement) && !bar.contains(doc.activeElement)) end(); }, 0);
      };
      const end = () => {
        if (!view._lwEditing) return;
        el.removeEventListener('keydown', stopKeys);
        el.removeEventListener('blur', onBlur);
        el.removeEventListener('keyup', keep);
        el.removeEventListener('mouseup', keep);
        bar.remove();
        el.contentEditable = 'false';
        view._lwEditing = false;
        this.textEnd = null;
        const content = cleanMarkup(el.innerHTML);
        if (content !== (comp.get('node').content || '')) this.setNode(comp, { content });
        else this.paint(comp);
        this.renderPanel();
      };
      el.addEventListener('keydown', stopKeys);
      el.addEventListener('blur', onBlur);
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
        // In a narrow window the left panel is a rail of tiles; the layers get the room they need.
        this.dlg.classList.toggle('lwb-layers-open', lt.dataset.left === 'layers');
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
      const wrapper = this.editor.getWrapper();
      if (holder !== wrapper && nodes.some((n) => n.layout === 'blk-box' && n.opts && n.opts.area)) {
        // A page area goes on the page, after the top-level element it was aimed inside.
        let top = holder;
        while (top.parent() && top.parent() !== wrapper) top = top.parent();
        at = top.index() + 1;
        holder = wrapper;
      }
      this.freshIds(nodes);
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

    // New nodes (changed in place) given ids the page does not use yet where they need one.
    freshIds(nodes) {
      const used = usedIds(this.nodes());
      const ids = (list) => list.forEach((n) => {
        if (n.id && used.has(n.id)) delete n.id;
        if (!n.id && needsId(n)) n.id = nextId(used);
        else if (n.id) used.add(n.id);
        if (n.children) ids(n.children);
      });
      ids(nodes);
    }

    tileDrag(tile, e) {
      if (this.armed) this.disarm();
      const nodes = (tile.make() || []).map(readNode).filter(Boolean);
      this.freshIds(nodes);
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
      if (this.onResize) root.removeEventListener('resize', this.onResize);
      if (this.resizer) { this.resizer.disconnect(); this.resizer = null; }
      clearTimeout(this.customTimer);
      if (this.bodyHandle && typeof this.bodyHandle.destroy === 'function') { try { this.bodyHandle.destroy(); } catch (e) { /* gone */ } }
      if (this.codeView) { try { this.codeView.destroy(); } catch (e) { /* gone */ } }
      if (this.editor) { try { this.editor.destroy(); } catch (e) { /* gone */ } }
      this.editor = null;
      for (const u of this.ownUrls) URL.revokeObjectURL(u);
      if (this.dlg) { try { this.dlg.close(); } catch (e) { /* closed */ } this.dlg.remove(); }
    }

    // ---- what the panels ask for -------------------------------------------------------------------

    // The selector and current declarations a Style-tab change writes to.
    styleTarget(comp, part, applies) {
      const n = comp.get('node');
      if (applies === 'this' && !part) return { selector: '', style: n.style || {} };
      let head;
      if (applies === 'kind' && n.kind) head = '.b-' + n.kind;
      else if (applies && applies.startsWith('.')) head = applies;
      else head = '#' + (n.id || '…');
      const selector = part ? head + ' ' + part : head;
      const r = this.rules.find((x) => x.selector === selector);
      return { selector, style: r ? r.style : {} };
    }

    setStyleAt(comp, part, applies, patch) {
      let n = comp.get('node');
      if (applies === 'this' && !part) {
        this.setNode(comp, { style: withStyle(n, patch) });
        this.renderPanel();
        return;
      }
      if (applies === 'this' && !n.id) { comp = this.setNode(comp, { id: nextId(usedIds(this.nodes())) }, { quiet: true }); n = comp.get('node'); }
      const { selector } = this.styleTarget(comp, part, applies);
      const rules = this.rules.map((r) => ({ selector: r.selector, style: Object.assign({}, r.style) }));
      let r = rules.find((x) => x.selector === selector);
      if (!r) rules.push(r = { selector, style: {} });
      for (const k of Object.keys(patch)) { if (patch[k] === undefined) delete r.style[k]; else r.style[k] = patch[k]; }
      this.rules = rules.filter((x) => Object.keys(x.style).length);
      this.refreshCss();
      this.changed();
      this.renderPanel();
    }

    // The elements a Style-tab target reaches, outlined for a moment.
    flashTarget(comp) {
      const doc = this.frameDoc;
      if (!doc) return;
      const n = comp.get('node');
      const applies = this.applies && this.applies.k === n._k ? this.applies.v : 'this';
      const t = this.styleTarget(comp, this.part, applies);
      let els = [];
      if (!t.selector) els = [comp.getView().el];
      else if (applies === 'this') els = this.part ? Array.from(comp.getView().el.querySelectorAll(this.part)) : [comp.getView().el];
      else { try { els = Array.from(doc.body.querySelectorAll(t.selector)); } catch (e) { els = []; } }
      for (const el of els) el.classList.add('lwb-outline');
      setTimeout(() => { for (const el of els) el.classList.remove('lwb-outline'); }, 1200);
    }

    chooseLook(comp, id) {
      const n = comp.get('node');
      const looks = (B.VARIANTS && B.VARIANTS[n.kind]) || [];
      const look = looks.find((l) => l.id === id);
      const defs = kindDefaults(n.kind);
      const opts = Object.assign({}, n.opts || {});
      for (const l of looks) for (const k of Object.keys(l.sets || {})) if (k in defs) opts[k] = defs[k];
      if (look) Object.assign(opts, look.sets || {});
      const isFirst = !id || (looks[0] && looks[0].id === id);
      this.setNode(comp, { look: isFirst ? undefined : id, opts });
      this.renderPanel();
    }

    async pickBackground(comp) {
      let got = null;
      try { got = this.opts.pickImage ? await this.opts.pickImage() : null; } catch (e) { got = null; }
      if (!got || !got.bytes) return;
      const path = this.assetPath(got);
      this.addAsset(path, { bytes: got.bytes instanceof Uint8Array ? got.bytes : Uint8Array.from(got.bytes), type: got.type });
      const n = comp.get('node');
      this.setNode(comp, { style: withStyle(n, { 'background-image': 'url("' + path + '")', 'background-size': 'cover', 'background-position': 'center', 'background-repeat': 'no-repeat' }) });
      this.renderPanel();
    }

    // Quick layouts: side by side, the first blocks sharing the width as given.
    quickLayout(comp, shares) {
      const n = comp.get('node');
      this.restoring = true;
      try {
        const kids = () => comp.components().filter((c) => c.get('node'));
        const used = usedIds(this.nodes());
        while (kids().length < shares.length) comp.components().add(this.defOf({ layout: 'blk-box', opts: { dir: 'column', across: 'stretch' }, children: [] }));
        kids().forEach((c, i) => {
          if (i >= shares.length) return;
          const m = c.get('node');
          const st = withStyle(m, { flex: shares[i] + ' 1 0%', width: undefined });
          const next = Object.assign({}, m, { style: st });
          if (!next.id) next.id = nextId(used);
          c.set('node', next);
          this.paint(c);
        });
        const o = Object.assign({}, n.opts || {}, { dir: 'row' });
        comp.set('node', Object.assign({}, n, { opts: o }));
        this.paint(comp);
      } finally { this.restoring = false; }
      this.changed();
      this.renderPanel();
    }

    // The blocks go where the container was; the container goes.
    unwrap(comp) {
      const parent = comp.parent();
      const at = comp.index();
      const kids = comp.components().filter((c) => c.get('node')).map((c) => this.nodeOf(c));
      this.restoring = true;
      try {
        this.editor.select(null);
        comp.remove();
        parent.components().add(kids.map((k) => this.defOf(k)), { at });
      } finally { this.restoring = false; }
      this.changed();
      this.renderPanel();
    }

    // The selected blocks into a new container where the first of them was.
    wrapSelected() {
      const sel = this.editor.getSelectedAll().filter((c) => c.get('node'));
      if (!sel.length) return '';
      const parent = sel[0].parent();
      if (sel.some((c) => c.parent() !== parent)) return 'To put several blocks in one container, pick blocks that are in the same place.';
      sel.sort((a, b) => a.index() - b.index());
      const at = sel[0].index();
      const kids = sel.map((c) => this.nodeOf(c));
      const box = sel.length > 1 ? { layout: 'blk-box', opts: { dir: 'row' }, children: kids } : { layout: 'blk-box', opts: { dir: 'column', across: 'stretch' }, children: kids };
      box.id = nextId(usedIds(this.nodes()));
      let made;
      this.restoring = true;
      try {
        this.editor.select(null);
        for (const c of sel) c.remove();
        made = parent.components().add(this.defOf(box), { at });
      } finally { this.restoring = false; }
      this.changed();
      this.editor.select(Array.isArray(made) ? made[0] : made);
      return '';
    }

    // Pinned: measured from another corner without moving (the current place measured).
    measureFrom(comp, [v, hz]) {
      const el = comp.getView().el;
      const frame = el.offsetParent || el.parentElement;
      const r = el.getBoundingClientRect();
      const f = frame.getBoundingClientRect();
      const cs = frame.ownerDocument.defaultView.getComputedStyle(frame);
      const inner = {
        left: f.left + parseFloat(cs.borderLeftWidth), top: f.top + parseFloat(cs.borderTopWidth),
        right: f.right - parseFloat(cs.borderRightWidth), bottom: f.bottom - parseFloat(cs.borderBottomWidth),
      };
      const pt = (px) => ptText(px * 0.75);
      const patch = { top: undefined, bottom: undefined, left: undefined, right: undefined };
      if (v === 'bottom') patch.bottom = pt(inner.bottom - r.bottom); else patch.top = pt(r.top - inner.top);
      if (hz === 'right') patch.right = pt(inner.right - r.right); else patch.left = pt(r.left - inner.left);
      const st = comp.get('node').style || {};
      if (st.left !== undefined && st.right !== undefined && !st.width) patch.width = pt(r.width);
      this.setStyle(comp, patch);
    }

    // Pinned behind the content over the whole paper: its size from the paper, its top and left in the margins.
    coverPage(comp) {
      const p = this.paper;
      const m = this.margins();
      this.setStyle(comp, {
        position: 'absolute', top: ptText(-m.t * PT_PER_MM), left: ptText(-m.l * PT_PER_MM), right: undefined, bottom: undefined,
        width: p.wPt + 'pt', height: p.hPt + 'pt', 'z-index': '-1',
      });
    }

    // Document mode: a changed description makes the sample again and redraws the blocks.
    docChanged(rerender) {
      if (typeof this.opts.contextFor === 'function') {
        try { const c = this.opts.contextFor(clone(this.doc)); if (c) this.context = c; } catch (e) { /* the old sample stays */ }
      }
      if (typeof B.setDoc === 'function') { try { B.setDoc(this.doc); } catch (e) { /* kept */ } }
      if (this.bodyHandle && typeof this.bodyHandle.update === 'function') { try { this.bodyHandle.update(clone(this.doc)); } catch (e) { /* kept */ } }
      this.paintAll();
      this.refreshCss();
      this.docDirty = true;
      if (rerender) { this.renderTiles(); this.renderPanel(); }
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
      if (this.mode === 'document') {
        out.kind = 'document';
        out.document = clone(this.doc);
        if (out.document && Array.isArray(out.document.fields)) for (const f of out.document.fields) delete f._new;
      }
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
      if (wide) this.dlg.style.setProperty('--lwb-right', 'min(520px, 40vw)');
      else this.dlg.style.removeProperty('--lwb-right');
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
      this.page = typeof B.cleanPage === 'function' ? B.cleanPage(p, this.opts.families) : p;
      this.applyPaper();
      if (finished !== false) this.changed();
    }

    applyPaper() {
      const size = this.paperSize;
      if (this.editor.getDevice() !== size) this.editor.setDevice(size);
      this.fitZoom();
      this.refreshCss();
    }

    // The whole paper width is always in view: where the room between the panels is narrower than
    // the paper, the canvas is drawn smaller. The editor scales its frames' area from its centre and
    // leaves its size at the canvas's, which would cut a paper wider than the room; so the area is
    // scaled from its top left corner and sized to the room divided by the zoom, which leaves the
    // paper centred and the frame as high as the canvas. Everything the builder measures is inside
    // the frame, in the paper's own pixels, so zooming changes none of it.
    fitZoom() {
      if (!this.editor || !this.dlg) return;
      const cv = this.editor.Canvas;
      const box = this.dlg.querySelector('.lwb-canvas');
      const area = cv && typeof cv.getFramesEl === 'function' ? cv.getFramesEl() : null;
      if (!box || !area) return;
      const room = box.clientWidth;
      const high = box.clientHeight;
      if (!room || !high) return;
      const w = this.paper.w + (this.scrollbar || 0);
      const zoom = room >= w ? 1 : Math.max(0.25, (room - 2 * CANVAS_GAP) / w);
      Object.assign(area.style, { transformOrigin: '0 0', width: room / zoom + 'px', height: high / zoom + 'px' });
      if (Math.abs(cv.getZoom() - zoom * 100) > 0.01) cv.setZoom(zoom * 100);
      if (cv.getCoords && (cv.getCoords().x || cv.getCoords().y)) cv.setCoords(0, 0);
      try { this.editor.refresh(); } catch (e) { /* drawn as it is */ }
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

  // ---- the settings panels -------------------------------------------------------------------------

  function field(label, control, cls) {
    return `<label class="lwb-row${cls ? ' ' + cls : ''}"><span>${esc(label)}</span>${control}</label>`;
  }
  function check(label, attrs, on) {
    return `<label class="lwb-row check"><input type="checkbox" ${attrs}${on ? ' checked' : ''}>${esc(label)}</label>`;
  }
  function selectHtml(attrs, choices, value) {
    return `<select ${attrs}>` + choices.map(([v, l]) => `<option value="${esc(v)}"${String(v) === String(value) ? ' selected' : ''}>${esc(l)}</option>`).join('') + '</select>';
  }
  function buttons(attr, choices, value) {
    return '<div class="lwb-choices">' + choices.map(([v, l]) =>
      `<button type="button" class="lwb-btn small" ${attr}="${esc(v)}" aria-pressed="${String(v) === String(value)}">${esc(l)}</button>`).join('') + '</div>';
  }
  function on(host, sel, ev, fn) {
    for (const el of host.querySelectorAll(sel)) el.addEventListener(ev, (e) => fn(el, e));
  }
  // A typed length for spacing and edges: a plain number is points; "auto" where allowed.
  function spaceOf(v, auto, negative) {
    const s = String(v).trim();
    if (!s) return '';
    if (auto && s.toLowerCase() === 'auto') return 'auto';
    const m = /^(-?)(\d+(?:\.\d*)?|\.\d+)(pt|px|mm|cm|in|%)?$/i.exec(s);
    if (!m || (m[1] && !negative)) return null;
    return m[1] + m[2] + (m[3] ? m[3].toLowerCase() : 'pt');
  }
  function ptOf(v) {
    const m = /^(-?\d+(?:\.\d*)?)(pt|px|mm|cm|in)?$/.exec(String(v || '').trim());
    if (!m) return null;
    const n = Number(m[1]);
    return ({ pt: 1, px: 0.75, mm: PT_PER_MM, cm: PT_PER_MM * 10, in: 72 })[m[2] || 'pt'] * n;
  }
  // A colour input's value: the style's colour when it is one the input takes (#rrggbb), else the fallback.
  function hexOr(v, fallback) { return /^#[0-9a-f]{6}$/i.test(v || '') ? v : fallback; }

  function withStyle(n, patch) {
    const st = Object.assign({}, n.style || {});
    for (const k of Object.keys(patch)) {
      if (patch[k] === undefined || patch[k] === '') delete st[k]; else st[k] = patch[k];
    }
    return Object.keys(st).length ? st : undefined;
  }

  const CLASS_MSG = (name) => '“' + name + '” can\'t be a class name here: use letters, digits, - and _, and not blk…, b-… or col.';

  // The "+ Value…" list's options: the values a Text can show, in their groups.
  function valueChoices(b) {
    const groups = (b.mode === 'document' ? B.docValues(b.doc) : B.FIELDS) || [];
    return '<option value="">+ Value…</option>' + groups.map((g) =>
      `<optgroup label="${esc(g.group)}">` + g.values.map((x) => `<option value="${esc(x.value)}">${esc(x.label)}</option>`).join('') + '</optgroup>').join('');
  }

  function sampleWord(b) { return b.mode === 'document' ? 'document' : 'invoice'; }

  function conditionList(b) {
    const settings = b.opts.settings || [];
    try {
      return b.mode === 'document' ? B.docConditions(b.doc, settings) : B.conditionsFor(settings);
    } catch (e) { return []; }
  }

  function optionControl(b, o, v) {
    const a = `data-opt="${esc(o.name)}"`;
    if (o.type === 'bool') return check(o.label, a, !!v);
    if (o.type === 'select') return field(o.label, selectHtml(a, o.choices, v));
    if (o.type === 'docField') {
      const fields = (b.doc && Array.isArray(b.doc.fields) ? b.doc.fields : []).filter((f) => {
        const party = f.type === 'person' || f.type === 'client';
        return o.of === 'party' ? party : o.of === 'text' ? !party : true;
      });
      const choices = (o.none ? [o.none] : []).concat(fields.map((f) => [f.id, f.label || f.id]));
      return field(o.label, selectHtml(a, choices.length ? choices : [['', '(no field)']], v));
    }
    return field(o.label, `<input type="text" ${a} value="${esc(v == null ? '' : v)}">`);
  }

  PANELS.content = function (b, comp, n, host) {
    let h = '<div class="lwb-sec">';
    if (n.kind) {
      const vals = B.optionsOf(n.kind, n.opts);
      const opts = kindOptions(n.kind);
      h += `<h4>${esc(kindLabel(n.kind))}</h4>`;
      h += opts.length ? opts.map((o) => optionControl(b, o, vals[o.name])).join('') : '<p class="lwb-hint">This block has no options.</p>';
    } else if (n.layout === 'blk-text') {
      h += '<h4>Text</h4><p class="lwb-hint">Double-click the text on the page to edit it; its placeholders show while you do, and its "+ Value…" list puts a value in at the caret. The list here adds one at the end.</p>';
      h += field('+ Value…', '<select data-value>' + valueChoices(b) + '</select>');
    } else if (n.layout === 'blk-img') {
      h += '<h4>Image</h4>';
      if (b.opts.pickImage) h += '<button type="button" class="lwb-btn small" data-act="img">Change image…</button>';
      h += field('Width', `<input type="text" data-size="w" placeholder="auto, 120pt, 50%" value="${esc(n.w || '')}">`);
      h += field('Height', `<input type="text" data-size="h" placeholder="auto, 80pt" value="${esc(n.h || '')}">`);
      h += '<div class="lwb-err" data-size-err hidden>Type a size such as 120pt, 40mm or 50%, or leave it empty for the picture\'s own.</div>';
      h += field('In its box', selectHtml('data-fit', [['contain', 'The whole picture'], ['cover', 'Fill the box (cropped)']], n.fit || 'contain'));
    } else {
      h += `<h4>${esc(nodeLabel(n))}</h4>`;
      h += '<p class="lwb-hint">' + (isHolder(n) ? 'Its layout is under Layout.' : 'This element has no content of its own.') + '</p>';
    }
    h += '</div>';
    // Shown
    const conds = conditionList(b);
    const mode = n.shown ? n.shown.mode : 'always';
    h += `<div class="lwb-sec"><h4>Shown</h4>` + field('On the ' + sampleWord(b), selectHtml('data-shown', [['always', 'Always'], ['if', 'Only when'], ['unless', 'Except when']], mode));
    if (n.shown) {
      const gname = { invoice: 'The invoice', document: 'The document', settings: 'This template\'s settings' };
      const groups = [];
      for (const c of conds) {
        let g = groups.find((x) => x.id === c.group);
        if (!g) groups.push(g = { id: c.group, list: [] });
        g.list.push(c);
      }
      const opt = (c) => `<option value="${esc(c.cond)}"${c.cond === n.shown.cond ? ' selected' : ''}>${esc(c.label)}</option>`;
      const body = groups.length > 1 ? groups.map((g) => `<optgroup label="${esc(gname[g.id] || g.id)}">${g.list.map(opt).join('')}</optgroup>`).join('') : conds.map(opt).join('');
      h += field('Condition', `<select data-cond>${body}</select>`);
      h += `<p class="lwb-hint">${b.holds(n.shown) ? 'The sample ' + sampleWord(b) + ' shows it.' : 'The sample ' + sampleWord(b) + ' leaves it out, so it is faded here.'}</p>`;
    }
    h += '</div>';
    // Classes
    h += '<div class="lwb-sec"><h4>Classes</h4>' + field('Classes of your own', `<input type="text" data-classes placeholder="e.g. highlight" value="${esc((n.classes || []).join(' '))}">`) +
      '<div class="lwb-err" data-class-err hidden></div><p class="lwb-hint">Give blocks a class to style them alike: in Look › Styles of its parts (Applies to), or in its CSS.</p></div>';
    host.innerHTML = h;

    const optVal = (el) => el.type === 'checkbox' ? el.checked : el.value;
    on(host, '[data-opt]', 'change', (el) => {
      const name = el.dataset.opt;
      const cur = comp.get('node');
      const opts = Object.assign({}, cur.opts || {}, { [name]: optVal(el) });
      const all = kindOptions(cur.kind);
      const followers = all.filter((o) => o.follows === name);
      if (followers.length) {
        const src = all.find((x) => x.name === name);
        const ch = src && src.choices && src.choices.find((c) => c[0] === opts[name]);
        if (ch) for (const o of followers) opts[o.name] = ch[1];
      }
      b.setNode(comp, { opts });
      if (followers.length) b.renderPanel();
    });
    on(host, 'input[type=text][data-opt]', 'input', (el) => {
      const cur = comp.get('node');
      b.setNode(comp, { opts: Object.assign({}, cur.opts || {}, { [el.dataset.opt]: el.value }) }, { quiet: true });
    });
    on(host, '[data-value]', 'change', (el) => {
      if (!el.value) return;
      const code = B.fieldCode(el.value);
      el.value = '';
      const cur = comp.get('node');
      b.setNode(comp, { content: (cur.content || '') + code });
    });
    on(host, '[data-act=img]', 'click', () => b.pickImageFor(comp, false));
    on(host, '[data-size]', 'change', (el) => {
      const ok = B.lengthOf(el.value) !== null;
      host.querySelector('[data-size-err]').hidden = ok;
      if (ok) b.setNode(comp, { [el.dataset.size]: el.value.trim() || undefined });
    });
    on(host, '[data-fit]', 'change', (el) => b.setNode(comp, { fit: el.value === 'cover' ? 'cover' : undefined }));
    on(host, '[data-shown]', 'change', (el) => {
      const cur = comp.get('node');
      if (el.value === 'always') b.setNode(comp, { shown: undefined });
      else {
        const cond = cur.shown ? cur.shown.cond : (conds[0] && conds[0].cond);
        if (cond) b.setNode(comp, { shown: { mode: el.value, cond } });
      }
      b.renderPanel();
    });
    on(host, '[data-cond]', 'change', (el) => {
      const cur = comp.get('node');
      b.setNode(comp, { shown: { mode: cur.shown.mode, cond: el.value } });
      b.renderPanel();
    });
    const setClasses = (el) => {
      const names = el.value.split(/[\s,]+/).filter(Boolean);
      const bad = names.find((c) => !B.validClass(c));
      const err = host.querySelector('[data-class-err]');
      if (bad) { err.textContent = CLASS_MSG(bad); err.hidden = false; return; }
      err.hidden = true;
      const list = names.filter((c, i) => names.indexOf(c) === i);
      const cur = comp.get('node');
      if (JSON.stringify(list) !== JSON.stringify(cur.classes || [])) b.setNode(comp, { classes: list.length ? list : undefined });
    };
    on(host, '[data-classes]', 'change', setClasses);
    on(host, '[data-classes]', 'keydown', (el, e) => { if (e.key === 'Enter') { e.preventDefault(); setClasses(el); } });
  };

  const ALONG_CH = [['start', 'At the start'], ['center', 'In the centre'], ['end', 'At the end'], ['spread', 'Spread out']];
  const GRID_ALONG_CH = [['start', 'At the start'], ['center', 'In the centre'], ['end', 'At the end'], ['stretch', 'Stretched']];
  const ACROSS_CH = [['start', 'At the start'], ['center', 'In the centre'], ['end', 'At the end'], ['stretch', 'Stretched'], ['baseline', 'On the line of text']];
  const QUICK = [['1:1', 'Two columns'], ['1:1:1', 'Three columns'], ['1:2', 'Narrow + wide'], ['2:1', 'Wide + narrow']];
  const SELF = { start: 'flex-start', center: 'center', end: 'flex-end', stretch: 'stretch', baseline: 'baseline' };

  PANELS.layout = function (b, comp, n, host) {
    const parent = comp.parent();
    const onPage = parent === b.editor.getWrapper();
    const pn = parent && parent.get('node');
    let h = '';
    if (n.layout === 'blk-box') {
      const o = B.boxOpts(n.opts);
      h += '<div class="lwb-sec"><h4>Container</h4>' + field('What it holds sits', selectHtml('data-box="dir"', [['column', 'Stacked'], ['row', 'Side by side'], ['grid', 'In a grid']], o.dir));
      if (o.dir === 'grid') h += field('Columns', `<input type="number" min="1" max="6" step="1" data-box="cols" value="${o.cols}">`);
      h += `<div class="lwb-row"><span>${o.dir === 'column' ? 'Top to bottom' : 'Left to right'}</span>${buttons('data-along', o.dir === 'grid' ? GRID_ALONG_CH : ALONG_CH, o.along)}</div>`;
      h += `<div class="lwb-row"><span>Across</span>${buttons('data-across', ACROSS_CH, o.across)}</div>`;
      h += field('Gap (pt)', `<input type="number" min="0" max="200" step="1" data-box="gap" value="${o.gap}">`);
      if (o.dir === 'row') h += check('Wrap onto new lines', 'data-box="wrap"', o.wrap);
      h += check('Kept on one page when it fits', 'data-box="keep"', o.keep);
      const kids = comp.components().filter((c) => c.get('node'));
      const shares = kids.map((c) => { const m = /^(\d+) 1 0%$/.exec(((c.get('node').style || {}).flex) || ''); return m ? m[1] : null; });
      h += '<div class="lwb-row"><span>Quick layouts</span><div class="lwb-choices">' + QUICK.map(([q, l]) => {
        const parts = q.split(':');
        const pressed = o.dir === 'row' && kids.length === parts.length && parts.every((p, i) => shares[i] === p);
        return `<button type="button" class="lwb-btn small" data-quick="${q}" aria-pressed="${pressed}">${esc(l)}</button>`;
      }).join('') + '</div></div>';
      h += '<button type="button" class="lwb-btn small" data-act="unwrap">Take everything out</button></div>';
    }
    // Place inside a container
    if (pn && isHolder(pn)) {
      const po = pn.layout === 'blk-box' ? B.boxOpts(pn.opts) : { dir: 'row' };
      const st = n.style || {};
      const holderWord = pn.layout === 'blk-box' ? 'container' : 'columns';
      h += '<div class="lwb-sec"><h4>Place</h4>';
      if (po.dir === 'row') {
        const m = /^(\d+) 1 0%$/.exec(st.flex || '');
        const mode = m ? 'fill' : st.flex === '0 0 auto' && st.width ? 'fixed' : (st.width || st.flex) ? 'css' : 'fit';
        h += field('Width in the ' + holderWord, selectHtml('data-wmode', [['fit', 'Fits what it holds'], ['fill', 'Fills the room left'], ['fixed', 'A fixed width']].concat(mode === 'css' ? [['css', 'From CSS: ' + (st.width || st.flex)]] : []), mode));
        if (mode === 'fill') h += field('Share', `<input type="number" min="1" max="12" step="1" data-share value="${m[1]}">`);
        if (mode === 'fixed') h += field('Width (pt, mm or %)', `<input type="text" data-fixed value="${esc(st.width)}">`);
        h += '<p class="lwb-hint">Blocks that fill split the room left by their shares: 1 and 2 make a third and two thirds.</p>';
      } else if (po.dir === 'grid') {
        const m = /^span (\d+)$/.exec(st['grid-column'] || '');
        h += field('Spans columns', `<input type="number" min="1" max="6" step="1" data-span value="${m ? m[1] : 1}">`);
      }
      const self = Object.keys(SELF).find((k) => SELF[k] === st['align-self']) || '';
      h += field('Across', selectHtml('data-self', [['', 'As the ' + holderWord + ' says']].concat(ACROSS_CH), self));
      h += '</div>';
    }
    // Align
    {
      const st = n.style || {};
      const isImg = n.layout === 'blk-img';
      const title = isImg && onPage ? 'Align on the page' : onPage ? 'Align' : 'Align the text';
      let cur = st['text-align'] || '';
      if (isImg && onPage) cur = st['margin-left'] === 'auto' && st['margin-right'] === 'auto' ? 'center' : st['margin-left'] === 'auto' ? 'right' : st['margin-right'] === 'auto' ? 'left' : '';
      h += `<div class="lwb-sec"><h4>${title}</h4>` + buttons('data-align', [['left', 'Left'], ['center', 'Centre'], ['right', 'Right']], cur);
      if (onPage && !isImg) {
        const el = comp.getView() && comp.getView().el;
        const full = !el || el.getBoundingClientRect().width >= el.ownerDocument.body.clientWidth - 1;
        h += `<p class="lwb-hint">${full ? 'Lines up the text inside. To move the whole block as well, give it a width (Look › Styles of its parts › Box).' : 'Moves the block on the page and lines up the text inside.'}</p>`;
      }
      h += '</div>';
    }
    // Position
    const inArea = (() => { for (let c = comp; c && c.get('node'); c = c.parent()) { const x = c.get('node'); if (x.layout === 'blk-box' && x.opts && x.opts.area) return true; } return false; })();
    if (!inArea) {
      const st = n.style || {};
      const pinned = st.position === 'absolute';
      h += '<div class="lwb-sec"><h4>Position</h4>' + buttons('data-pos', [['flow', 'In the flow'], ['pin', 'Pinned']], pinned ? 'pin' : 'flow');
      if (pinned) {
        const v = st.bottom !== undefined && !onPage ? 'bottom' : 'top';
        const hz = st.right !== undefined && st.left === undefined ? 'right' : 'left';
        const corners = [['top left', 'Top left'], ['top right', 'Top right']].concat(onPage ? [] : [['bottom left', 'Bottom left'], ['bottom right', 'Bottom right']]);
        h += field('Measured from', selectHtml('data-corner', corners, v + ' ' + hz));
        const edges = ['top', 'left', 'right'].concat(onPage ? [] : ['bottom']);
        h += '<div class="lwb-inline">' + edges.map((e) => `<label class="lwb-row"><span>${e[0].toUpperCase() + e.slice(1)} (pt)</span><input type="text" data-edge="${e}" value="${esc(st[e] !== undefined ? ptOf(st[e]) !== null ? round2(ptOf(st[e])) : st[e] : '')}"></label>`).join('') + '</div>';
        if (onPage) h += '<p class="lwb-hint">On the page itself the bottom moves with the length of the invoice. To pin it to the foot of every page, put it in the Page footer.</p>';
      }
      if (onPage) h += '<button type="button" class="lwb-btn small" data-act="cover">Cover the whole page</button>';
      h += '</div>';
    }
    // Put in a container
    const many = b.editor.getSelectedAll().filter((c) => c.get('node'));
    h += `<div class="lwb-sec"><button type="button" class="lwb-btn small" data-act="wrap">${many.length > 1 ? 'Put these in a container' : 'Put in a container'}</button><div class="lwb-err" data-wrap-err hidden></div></div>`;
    // Spacing rings
    {
      const doc = b.frameDoc;
      const cs = doc && comp.getView() ? doc.defaultView.getComputedStyle(comp.getView().el) : null;
      const now = (p) => cs ? round2(parseFloat(cs[p]) * 0.75) + 'pt' : '';
      const st = n.style || {};
      const inp = (p) => `<input type="text" data-sp="${p}" value="${esc(st[p] || '')}" placeholder="${esc(now(p.replace(/-(.)/g, (x, c) => c.toUpperCase())))}" aria-label="${p}">`;
      const ring = (k) => `<input type="text" data-sp-all="${k}" placeholder="All" aria-label="${k} all" value="${esc(st[k] || '')}">`;
      const rings = (k, label, inner) => `<div class="lwb-ring"><div class="lab">${label} ${ring(k)}</div><div class="g">` +
        `<span></span>${inp(k + '-top')}<span></span>${inp(k + '-left')}${inner || '<span></span>'}${inp(k + '-right')}<span></span>${inp(k + '-bottom')}<span></span></div></div>`;
      h += '<div class="lwb-sec"><h4>Spacing</h4>' + rings('margin', 'Outside', rings('padding', 'Inside')) +
        '<p class="lwb-hint">In points; "5mm" and "10%" also work, outside also "auto" and negative values. An empty field keeps what the block has.</p></div>';
    }
    host.innerHTML = h;

    const setBox = (patch) => {
      const cur = comp.get('node');
      const o = Object.assign({}, cur.opts || {}, patch);
      b.setNode(comp, { opts: o });
      b.renderPanel();
    };
    on(host, '[data-box]', 'change', (el) => {
      const k = el.dataset.box;
      const cur = B.boxOpts(comp.get('node').opts);
      if (k === 'dir') {
        const patch = { dir: el.value };
        if (el.value === 'column' && cur.across === 'start') patch.across = 'stretch';
        if (el.value === 'grid' && (cur.along === 'start' || cur.along === 'spread')) patch.along = 'stretch';
        if (el.value === 'row') {
          if (cur.along === 'stretch') patch.along = 'start';
          if (cur.across === 'stretch') patch.across = 'start';
        }
        if (el.value === 'column' && (comp.get('node').opts || {}).keep === undefined) patch.keep = false;
        setBox(patch);
      } else if (el.type === 'checkbox') setBox({ [k]: el.checked });
      else {
        const v = Number(el.value);
        const ok = k === 'cols' ? v >= 1 && v <= 6 : v >= 0 && v <= 200;
        if (el.value !== '' && ok) setBox({ [k]: k === 'cols' ? Math.round(v) : v });
      }
    });
    on(host, '[data-along]', 'click', (el) => setBox({ along: el.dataset.along }));
    on(host, '[data-across]', 'click', (el) => setBox({ across: el.dataset.across }));
    on(host, '[data-quick]', 'click', (el) => b.quickLayout(comp, el.dataset.quick.split(':')));
    on(host, '[data-act=unwrap]', 'click', () => b.unwrap(comp));
    const style = (patch) => b.setStyle(comp, patch);
    on(host, '[data-wmode]', 'change', (el) => {
      const cs = comp.getView().el.getBoundingClientRect();
      if (el.value === 'fit') style({ flex: undefined, width: undefined });
      if (el.value === 'fill') style({ flex: '1 1 0%', width: undefined });
      if (el.value === 'fixed') style({ flex: '0 0 auto', width: ptText(cs.width * 0.75) });
    });
    on(host, '[data-share]', 'change', (el) => { const v = Math.round(Number(el.value)); if (v >= 1 && v <= 12) style({ flex: v + ' 1 0%' }); });
    on(host, '[data-fixed]', 'change', (el) => { const v = B.lengthOf(el.value); if (v) style({ width: v }); });
    on(host, '[data-span]', 'change', (el) => { const v = Math.round(Number(el.value)); if (v >= 1 && v <= 6) style({ 'grid-column': v > 1 ? 'span ' + v : undefined }); });
    on(host, '[data-self]', 'change', (el) => style({ 'align-self': SELF[el.value] || undefined }));
    on(host, '[data-align]', 'click', (el) => {
      const a = el.dataset.align;
      const pressed = el.getAttribute('aria-pressed') === 'true';
      const cur = comp.get('node');
      if (cur.layout === 'blk-img' && onPage) {
        const m = pressed ? {} : a === 'center' ? { l: 'auto', r: 'auto' } : a === 'right' ? { l: 'auto', r: '0' } : { l: '0', r: 'auto' };
        style({ 'margin-left': m.l, 'margin-right': m.r });
        return;
      }
      const patch = { 'text-align': pressed ? undefined : a };
      if (onPage) {
        const st = cur.style || {};
        if (st.width || st['max-width']) Object.assign(patch, pressed ? { 'margin-left': undefined, 'margin-right': undefined }
          : a === 'center' ? { 'margin-left': 'auto', 'margin-right': 'auto' } : a === 'right' ? { 'margin-left': 'auto', 'margin-right': '0' } : { 'margin-left': '0', 'margin-right': 'auto' });
      }
      style(patch);
    });
    on(host, '[data-pos]', 'click', (el) => {
      if (el.dataset.pos === 'pin') style({ position: 'absolute', top: '0pt', left: '0pt' });
      else style({ position: undefined, top: undefined, left: undefined, right: undefined, bottom: undefined, width: (comp.get('node').style || {})['z-index'] ? undefined : (comp.get('node').style || {}).width, height: (comp.get('node').style || {})['z-index'] ? undefined : (comp.get('node').style || {}).height, 'z-index': undefined });
    });
    on(host, '[data-edge]', 'change', (el) => {
      const v = spaceOf(el.value, false, true);
      if (v === null) return;
      style({ [el.dataset.edge]: v || undefined });
    });
    on(host, '[data-corner]', 'change', (el) => b.measureFrom(comp, el.value.split(' ')));
    on(host, '[data-act=cover]', 'click', () => b.coverPage(comp));
    on(host, '[data-act=wrap]', 'click', () => {
      const err = b.wrapSelected();
      const e = host.querySelector('[data-wrap-err]');
      if (err && e) { e.textContent = err; e.hidden = false; }
    });
    on(host, '[data-sp]', 'change', (el) => {
      const v = spaceOf(el.value, el.dataset.sp.startsWith('margin'), el.dataset.sp.startsWith('margin'));
      if (v === null || v === '') return;
      style({ [el.dataset.sp]: v });
    });
    on(host, '[data-sp-all]', 'change', (el) => {
      const k = el.dataset.spAll;
      const v = spaceOf(el.value, k === 'margin', k === 'margin');
      if (v === null || v === '') return;
      style({ [k]: v, [k + '-top']: undefined, [k + '-right']: undefined, [k + '-bottom']: undefined, [k + '-left']: undefined });
    });
  };

  const SWATCHES = [['var(--accent)', 'Accent'], ['var(--accent-pale)', 'Pale accent'], ['var(--line)', 'Lines'], ['var(--ink)', 'Text'], ['#FFFFFF', 'White']];
  const STYLE_PROPS = [
    ['Text', [['font-family', 'Font', 'family'], ['font-size', 'Size', 'len'], ['font-weight', 'Weight', [['', ''], ['400', 'Normal'], ['600', 'Semibold'], ['700', 'Bold']]],
      ['font-style', 'Style', [['', ''], ['normal', 'Upright'], ['italic', 'Italic']]], ['color', 'Colour', 'color'],
      ['text-align', 'Alignment', [['', ''], ['left', 'Left'], ['center', 'Centre'], ['right', 'Right'], ['justify', 'Justified']]],
      ['line-height', 'Line height', 'text'], ['letter-spacing', 'Letter spacing', 'len'],
      ['text-transform', 'Case', [['', ''], ['none', 'As typed'], ['uppercase', 'UPPER CASE'], ['lowercase', 'lower case']]]]],
    ['Spacing', [['margin', 'Margin', 'text'], ['padding', 'Padding', 'text']]],
    ['Box', [['background-color', 'Background colour', 'color'], ['border', 'Border', 'text'], ['border-radius', 'Round corners', 'len'],
      ['width', 'Width', 'len'], ['max-width', 'Maximum width', 'len'], ['height', 'Height', 'len'], ['min-height', 'Least height', 'len'], ['opacity', 'Opacity', 'text']]],
    ['Layout', [['display', 'Display', [['', ''], ['block', 'Block'], ['flex', 'Flex'], ['grid', 'Grid'], ['inline-block', 'Inline block'], ['none', 'None']]],
      ['flex-direction', 'Direction', [['', ''], ['row', 'Row'], ['column', 'Column']]],
      ['justify-content', 'Along', [['', ''], ['flex-start', 'Start'], ['center', 'Centre'], ['flex-end', 'End'], ['space-between', 'Spread out']]],
      ['align-items', 'Across', [['', ''], ['flex-start', 'Start'], ['center', 'Centre'], ['flex-end', 'End'], ['stretch', 'Stretched'], ['baseline', 'Baseline']]],
      ['flex-wrap', 'Wrapping', [['', ''], ['nowrap', 'No'], ['wrap', 'Yes']]], ['gap', 'Gap', 'len'],
      ['align-self', 'Its own alignment', [['', ''], ['flex-start', 'Start'], ['center', 'Centre'], ['flex-end', 'End'], ['stretch', 'Stretched']]],
      ['flex-grow', 'Growth', 'text']]],
  ];

  PANELS.look = function (b, comp, n, host) {
    let h = '';
    const looks = n.kind && B.VARIANTS && B.VARIANTS[n.kind];
    if (looks && looks.length) {
      h += '<div class="lwb-sec"><h4>Style</h4><div class="lwb-looks">' + looks.map((l, i) =>
        `<button type="button" class="lwb-look" data-look="${esc(i ? l.id : '')}" aria-pressed="${(i ? l.id : '') === (n.look || '')}">${esc(l.label)}</button>`).join('') +
        '</div><p class="lwb-hint">A ready-made look in the template\'s colours. It may change some of the block\'s options (under Content); what you set below, and your CSS, go on top.</p></div>';
    }
    const st = n.style || {};
    if (n.layout !== 'blk-img') {
      const bw = st['border-width'] || '';
      const bs = st['border-style'] || '';
      const cols = (b.context && b.context.colors) || {};
      const shown = { 'var(--accent)': cols.accent || '#2378D6', 'var(--accent-pale)': cols.accentPale || '#EDF5FE', 'var(--line)': '#DCE3EE', 'var(--ink)': '#16233B', '#FFFFFF': '#FFFFFF' };
      h += '<div class="lwb-sec"><h4>Look</h4><div class="lwb-row"><span>Background colour</span><div class="lwb-choices">' +
        SWATCHES.map(([v, l]) => `<button type="button" class="lwb-swatch" data-bg="${esc(v)}" title="${esc(l)}" aria-label="${esc(l)}" aria-pressed="${st['background-color'] === v}" style="background:${esc(shown[v])}"></button>`).join('') +
        `<input type="color" data-bg-own value="${hexOr(st['background-color'], '#ffffff')}" aria-label="Another colour">` +
        '<button type="button" class="lwb-btn small" data-bg="">None</button></div></div>';
      h += '<div class="lwb-inline">' + field('Border (pt)', `<input type="number" min="0" step="0.5" data-bw value="${esc(ptOf(bw) !== null ? round2(ptOf(bw)) : '')}">`) +
        field('Line', selectHtml('data-bs', [['', 'None'], ['solid', 'Solid'], ['dashed', 'Dashed'], ['dotted', 'Dotted']], bs)) + '</div>';
      if (bs) h += field('Border colour', `<input type="color" data-bc value="${hexOr(st['border-color'], '#DCE3EE')}">`);
      h += field('Rounded corners (pt)', `<input type="number" min="0" step="0.5" data-br value="${esc(ptOf(st['border-radius']) !== null ? round2(ptOf(st['border-radius'])) : '')}">`) + '</div>';
      if (b.opts.pickImage) {
        const bg = /url\(\s*["']?(assets\/[^"')]+)/.exec(st['background-image'] || '');
        h += '<div class="lwb-sec"><h4>Background image</h4>' + `<button type="button" class="lwb-btn small" data-act="bgimg">${bg ? 'Change…' : 'Choose…'}</button>` +
          (bg ? ' <button type="button" class="lwb-btn small" data-act="bgnone">Remove</button>' : '');
        if (bg) {
          const size = st['background-size'] || 'cover';
          const fit = size === 'cover' ? 'cover' : size === 'contain' ? 'contain' : size === '100% 100%' ? 'stretch' : 'own';
          h += field('Fit', selectHtml('data-bgfit', [['cover', 'Fill the block (cropped)'], ['contain', 'Whole picture'], ['stretch', 'Stretch to the block'], ['own', 'A size of my own']], fit));
          if (fit === 'own') h += field('Picture width', `<input type="text" data-bgw value="${esc(size.split(' ')[0])}">`);
          h += field('Anchor', selectHtml('data-bgpos', [['center', 'Centre'], ['top', 'Top'], ['bottom', 'Bottom'], ['left', 'Left'], ['right', 'Right'],
            ['left top', 'Top left'], ['right top', 'Top right'], ['left bottom', 'Bottom left'], ['right bottom', 'Bottom right']], st['background-position'] || 'center'));
        }
        h += '</div>';
      }
    }
    // Styles of its parts
    const parts = n.kind ? b.partsOf(n.kind) : [];
    const part = parts.some((p) => p.sel === b.part) ? b.part : '';
    const applies = b.applies && b.applies.k === n._k ? b.applies.v : 'this';
    const own = (n.classes || []);
    const label = n.kind ? 'block' : layoutLabel(n.layout).toLowerCase();
    const target = b.styleTarget(comp, part, applies);
    h += '<div class="lwb-sec"><h4>Styles of its parts</h4>' +
      field('Part', selectHtml('data-part', [['', 'The whole ' + (n.kind ? 'block' : label)]].concat(parts.map((p) => [p.sel, p.label])), part)) +
      field('Applies to', selectHtml('data-applies', [['this', 'This ' + label + ' only']].concat(n.kind ? [['kind', 'Every ' + kindLabel(n.kind) + ' block']] : [])
        .concat(own.map((c) => ['.' + c, 'Everything with the class .' + c])), applies)) +
      `<p class="lwb-hint">Writes to <code>${esc(target.selector || '#' + (n.id || '…'))}</code></p>`;
    const cur = target.style || {};
    for (const [sector, props] of STYLE_PROPS) {
      h += `<details${sector === 'Text' ? ' open' : ''}><summary>${esc(sector)}</summary>`;
      for (const [p, l, type] of props) {
        const v = cur[p] || '';
        if (Array.isArray(type)) h += field(l, selectHtml(`data-sty="${p}"`, type, v));
        else if (type === 'family') h += field(l, selectHtml(`data-sty="${p}"`, [['', 'As the page']].concat((b.opts.families || ['Invoice Sans']).map((f) => ['"' + f + '"', f])), v));
        else if (type === 'color') h += `<div class="lwb-inline">${field(l, `<input type="color" data-sty="${p}" value="${hexOr(v, '#000000')}">`)}<button type="button" class="lwb-btn small" data-sty-clear="${p}">Clear</button></div>`;
        else h += field(l, `<input type="text" data-sty="${p}" value="${esc(v)}">`);
      }
      h += '</details>';
    }
    h += '</div>';
    host.innerHTML = h;

    const style = (patch) => b.setStyle(comp, patch);
    on(host, '[data-look]', 'click', (el) => b.chooseLook(comp, el.dataset.look));
    on(host, '[data-bg]', 'click', (el) => style({ 'background-color': el.dataset.bg || undefined }));
    on(host, '[data-bg-own]', 'change', (el) => style({ 'background-color': el.value.toUpperCase() }));
    on(host, '[data-bw]', 'change', (el) => {
      const cur2 = comp.get('node').style || {};
      if (el.value === '' || Number(el.value) === 0) style({ 'border-width': undefined, 'border-style': undefined, 'border-color': undefined });
      else style({ 'border-width': Number(el.value) + 'pt', 'border-style': cur2['border-style'] || 'solid', 'border-color': cur2['border-color'] || 'var(--line)' });
    });
    on(host, '[data-bs]', 'change', (el) => {
      const cur2 = comp.get('node').style || {};
      if (!el.value) style({ 'border-width': undefined, 'border-style': undefined, 'border-color': undefined });
      else style({ 'border-style': el.value, 'border-width': cur2['border-width'] || '1pt', 'border-color': cur2['border-color'] || 'var(--line)' });
    });
    on(host, '[data-bc]', 'change', (el) => style({ 'border-color': el.value.toUpperCase() }));
    on(host, '[data-br]', 'change', (el) => style({ 'border-radius': el.value === '' ? undefined : Number(el.value) + 'pt' }));
    on(host, '[data-act=bgimg]', 'click', () => b.pickBackground(comp));
    on(host, '[data-act=bgnone]', 'click', () => style({ 'background-image': undefined, 'background-size': undefined, 'background-position': undefined, 'background-repeat': undefined }));
    on(host, '[data-bgfit]', 'change', (el) => style({ 'background-size': { cover: 'cover', contain: 'contain', stretch: '100% 100%', own: '40%' }[el.value] }));
    on(host, '[data-bgw]', 'change', (el) => { const v = B.lengthOf(el.value); if (v) style({ 'background-size': v }); });
    on(host, '[data-bgpos]', 'change', (el) => style({ 'background-position': el.value }));
    on(host, '[data-part]', 'change', (el) => { b.part = el.value; b.renderPanel(); b.flashTarget(comp); });
    on(host, '[data-applies]', 'change', (el) => { b.applies = { k: n._k, v: el.value }; b.renderPanel(); b.flashTarget(comp); });
    const setSty = (p, v) => b.setStyleAt(comp, part, applies, { [p]: v });
    on(host, '[data-sty]', 'change', (el) => {
      let v = el.value.trim();
      if (el.type === 'text' && /^(font-size|letter-spacing|gap|border-radius)$/.test(el.dataset.sty) && /^-?\d+(\.\d+)?$/.test(v)) v += 'pt';
      setSty(el.dataset.sty, v || undefined);
    });
    on(host, '[data-sty-clear]', 'click', (el) => setSty(el.dataset.styClear, undefined));
  };

  // The rules of custom.css whose selector (without state selectors) matches an element.
  // The rules of custom.css (css, read into `list` once by the caller) that style one of els or something in it.
  function rulesReaching(css, list, els) {
    const out = [];
    for (const r of list) {
      const sel = r.selector.replace(/:{1,2}(hover|focus|active|visited|focus-within|focus-visible|before|after)\b/g, '').trim();
      if (!sel) continue;
      let hit = false;
      for (const el of els) {
        try { if (el.matches(sel) || el.querySelector(sel)) { hit = true; break; } } catch (e) { break; }
      }
      if (hit) out.push({ r, sel, body: css.slice(r.open + 1, r.close) });
    }
    return out;
  }

  PANELS.css = function (b, comp, n, host) {
    const word = n.kind ? 'block' : 'part';
    const el = comp.getView() && comp.getView().el;
    let h = '';
    const css = b.customCss;
    const list = typeof B.cssRules === 'function' ? B.cssRules(css) : [];
    const mine = el ? rulesReaching(css, list, [el]) : [];
    if (!mine.length) h += `<p class="lwb-hint">No rules of custom.css style this ${word} yet.</p>`;
    const doc = b.frameDoc;
    mine.forEach((x, i) => {
      let others = 0;
      try { others = doc ? Array.from(doc.body.querySelectorAll(x.sel)).filter((m) => m !== el && !el.contains(m)).length : 0; } catch (e) { others = 0; }
      const probs = typeof B.cssProblems === 'function' ? B.cssProblems(x.body) : [];
      const decl = x.body.split(';').map((s) => s.trim()).filter(Boolean).join(';\n') + (x.body.trim() ? ';' : '');
      h += `<div class="lwb-rule"><code>${esc(x.r.selector)}</code>` +
        (others ? `<p class="lwb-warn">Also styles ${others} other ${others === 1 ? 'part' : 'parts'} of the page: a change here changes ${others === 1 ? 'it' : 'them'} too.</p>` : '') +
        `<textarea rows="4" data-rule="${i}" spellcheck="false">${esc(decl)}</textarea>` + probs.map((p) => `<div class="lwb-warn">${esc(p.message)}</div>`).join('') + '</div>';
    });
    // The containers around it
    const around = [];
    for (let c = comp.parent(); c && c.get('node'); c = c.parent()) {
      const rs = rulesReaching(css, list, [c.getView().el]).filter((x) => !mine.some((m) => m.r.open === x.r.open));
      if (rs.length) around.push({ c, rs });
    }
    for (const a of around) {
      h += `<div class="lwb-sec"><button type="button" class="lwb-ref-sel lwb-btn small" data-sel-path="${esc(JSON.stringify(b.pathOf(a.c)))}">${esc(nodeLabel(a.c.get('node')))}</button>` +
        a.rs.map((x) => `<div class="lwb-rule"><code>${esc(x.r.selector)}</code><pre>${esc(x.body.trim())}</pre></div>`).join('') + '</div>';
    }
    h += `<button type="button" class="lwb-btn small" data-act="addrule">Add a rule for this ${word}</button>` +
      '<p class="lwb-hint">These are rules of custom.css, as in Template › CSS; a change applies at once. The class names of a block\'s parts are listed there.</p>';
    host.innerHTML = h;
    on(host, '[data-rule]', 'input', (ta) => {
      const x = mine[Number(ta.dataset.rule)];
      const rules = B.cssRules(b.customCss);
      const r = rules.find((y) => y.selector === x.r.selector && y.start === x.r.start) || x.r;
      const body = '\n  ' + ta.value.split('\n').map((s) => s.trim()).filter(Boolean).join('\n  ') + '\n';
      const css = b.customCss.slice(0, r.open + 1) + body + b.customCss.slice(r.close);
      x.r = B.cssRules(css).find((y) => y.start === r.start) || r;
      b.setCustomCss(css);
    });
    on(host, '[data-sel-path]', 'click', (btn) => { const c = b.byPath(JSON.parse(btn.dataset.selPath)); if (c) b.editor.select(c); });
    on(host, '[data-act=addrule]', 'click', () => {
      let cur = comp.get('node');
      if (!cur.id) { b.setNode(comp, { id: nextId(usedIds(b.nodes())) }); cur = comp.get('node'); }
      const css = b.customCss.replace(/\s*$/, '') + '\n\n#' + cur.id + ' {\n  \n}\n';
      b.customCss = css;
      b.refreshCss();
      b.changed();
      b.renderPanel();
      const tas = host.querySelectorAll('[data-rule]');
      if (tas.length) tas[tas.length - 1].focus();
    });
  };

  PANELS['t-page'] = function (b, host) {
    const p = b.page;
    const sample = (b.context && b.context.colors) || {};
    const colorRow = (k, label, sampleHex) => {
      const fixed = p[k];
      return `<div class="lwb-inline">${field(label, `<input type="color" data-pc="${k}" value="${esc(fixed || sampleHex || '#000000')}">`)}` +
        (fixed ? `<button type="button" class="lwb-btn small" data-pc-clear="${k}">${k === 'accent' ? 'Use the issuer\'s' : 'Use the default'}</button>` : `<span class="lwb-hint">${k === 'accent' ? 'The issuer\'s colour' : 'Default'}</span>`) + '</div>';
    };
    const fam = b.opts.families || ['Invoice Sans'];
    let h = '<div class="lwb-sec"><h4>Paper</h4>' + field('Size', selectHtml('data-pg="size"', [['A4', 'A4'], ['Letter', 'Letter']], p.size)) +
      field('Margins (mm)', `<input type="number" min="0" max="100" step="0.5" data-pg="margin" value="${p.margin}">`) +
      '<div class="lwb-sides">' + [['mTop', 'Top'], ['mRight', 'Right'], ['mBottom', 'Bottom'], ['mLeft', 'Left']].map(([k, l]) =>
        field(l, `<input type="number" min="0" max="100" step="0.5" data-pg="${k}" value="${p[k] === '' ? '' : p[k]}" placeholder="${p.margin}">`)).join('') + '</div></div>';
    h += '<div class="lwb-sec"><h4>Text</h4>' + field('Font', selectHtml('data-pg="font"', fam.map((f, i) => [i === 0 && f === 'Invoice Sans' ? '' : f, f]), p.font)) +
      field('Size (pt)', `<input type="number" min="6" max="16" step="0.5" data-pg="fontSize" value="${p.fontSize}">`) +
      field('Line spacing', `<input type="number" min="1" max="2.5" step="0.05" data-pg="lineHeight" value="${p.lineHeight}">`) + '</div>';
    h += '<div class="lwb-sec"><h4>Colours</h4>' + colorRow('accent', 'Accent', sample.accent) + colorRow('text', 'Text', '#16233B') +
      colorRow('labels', 'Labels', '#627089') + colorRow('soft', 'Soft text', '#627089') + colorRow('lines', 'Lines', '#DCE3EE') +
      '<p class="lwb-hint">The blocks use these colours, so a change here reaches every block that uses it. With the issuer\'s colour as the accent, each issuer\'s invoices keep their own.</p>' +
      '<p class="lwb-hint">In CSS: <code>html</code> for the text, <code>--accent</code>, <code>--ink</code>, <code>--grey</code>, <code>--soft</code>, <code>--line</code> for the colours.</p></div>';
    host.innerHTML = h;
    const val = (el) => {
      const k = el.dataset.pg;
      if (k === 'size' || k === 'font') return el.value;
      if (el.value === '' && /^m[A-Z]/.test(k)) return '';
      return Number(el.value);
    };
    on(host, '[data-pg]', 'input', (el) => { if (el.tagName === 'INPUT') b.setPage({ [el.dataset.pg]: val(el) }, false); });
    on(host, '[data-pg]', 'change', (el) => { b.setPage({ [el.dataset.pg]: val(el) }); if (el.tagName === 'SELECT') b.renderPanel(); });
    on(host, '[data-pc]', 'input', (el) => b.setPage({ [el.dataset.pc]: el.value.toUpperCase() }, false));
    on(host, '[data-pc]', 'change', (el) => { b.setPage({ [el.dataset.pc]: el.value.toUpperCase() }); b.renderPanel(); });
    on(host, '[data-pc-clear]', 'click', (el) => { b.setPage({ [el.dataset.pcClear]: '' }); b.renderPanel(); });
  };

  PANELS['t-css'] = function (b, host) {
    host.innerHTML = '<p class="lwb-hint">The template\'s CSS of your own, for anything the other settings don\'t offer: all of custom.css. It loads after the builder\'s styles, so it wins. A block\'s own rules are also under Block › CSS.</p>' +
      '<div class="lwb-code"></div><p class="lwb-warn" data-count></p><div class="lwb-sec lwb-ref"><h4>Class names</h4><p class="lwb-hint">Click a name to add a rule for it.</p><div data-ref></div></div>';
    const box = host.querySelector('.lwb-code');
    const count = host.querySelector('[data-count]');
    const show = (text) => {
      const probs = typeof B.cssProblems === 'function' ? B.cssProblems(text) : [];
      count.textContent = probs.length ? probs.length + (probs.length === 1 ? ' thing' : ' things') + ' the PDF won\'t draw or load, marked in the margin.' : '';
      return probs;
    };
    const withWarnings = (probs) => probs.map((p) => ({ line: p.line, message: p.message, severity: 'warning' }));
    let ta = null;
    const mount = (IC) => {
      if (IC && typeof IC.createState === 'function') {
        try {
          let state = IC.createState(b.customCss, 'custom.css', {
            onChange: (text) => { b.setCustomCss(text); if (b.codeView) IC.showProblems(b.codeView, withWarnings(show(text))); },
            info: () => {
              const colours = (b.context && b.context.colors) || {};
              return {
                data: b.context,
                cssVars: Object.keys(colours).map((k) => ({ name: '--' + k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()), value: String(colours[k]) })),
                files: Object.keys(b.assetUrls).sort(),
              };
            },
          });
          state = IC.withProblems(state, withWarnings(show(b.customCss)));
          b.codeView = IC.mount(box, state);
        } catch (e) { b.codeView = null; }
      }
      if (!b.codeView) {
        ta = root.document.createElement('textarea');
        ta.rows = 16;
        ta.spellcheck = false;
        ta.value = b.customCss;
        ta.setAttribute('aria-label', 'custom.css');
        box.appendChild(ta);
        ta.addEventListener('input', () => { b.setCustomCss(ta.value); show(ta.value); });
        show(b.customCss);
      }
    };
    // The code editor's script is loaded the first time it is needed; the text area only when it
    // cannot be had. A panel left before it arrives is not drawn into.
    if (root.InvoiceCode) mount(root.InvoiceCode);
    else {
      show(b.customCss);
      loadCodeEditor(b.opts).then((IC) => {
        if (box.isConnected) mount(IC);
      });
    }
    // The reference
    const ref = host.querySelector('[data-ref]');
    const R = B.CSS_REFERENCE || {};
    const own = new Set();
    for (const c of b.comps()) for (const k of (c.get('node').classes || [])) own.add(k);
    const partCount = {};
    for (const k of Object.keys(B.PARTS || {})) for (const p of b.partsOf(k)) partCount[p.sel] = (partCount[p.sel] || 0) + 1;
    let h = '';
    const item = (sel, what, key) => `<li><button type="button" data-addsel="${esc(sel)}" data-ref-key="${esc(R[sel] ? sel : key || sel)}">${esc(sel)}</button>${what ? ' <span class="lwb-hint">' + esc(what) + '</span>' : ''}</li>`;
    if (own.size) h += '<h4>Your classes</h4><ul>' + Array.from(own).sort().map((c) => item('.' + c)).join('') + '</ul>';
    h += '<h4>The page</h4><ul>' + item('html', 'the page\'s text') + item(':root', 'the colour variables') + item('.blk', 'every block') + item('.blk-label', 'every label') + '</ul>';
    for (const k of Object.keys(B.KINDS || {})) {
      const info = B.KINDS[k];
      if (info.offer === 'hidden') continue;
      h += `<h4>${esc(info.label)}</h4><ul>` + item('.b-' + k) + b.partsOf(k).map((p) => item(partCount[p.sel] > 1 || !p.sel.startsWith('.') ? '.b-' + k + ' ' + p.sel : p.sel, p.label, p.sel)).join('') + '</ul>';
    }
    h += '<h4>Layout</h4><ul>' + Object.keys(B.LAYOUT || {}).map((l) => item('.' + l, layoutLabel(l))).join('') + item('.blk-pagehead', 'On every page') + item('.blk-footer', 'Page footer') + '</ul>';
    ref.innerHTML = h;
    on(ref, '[data-addsel]', 'click', (btn) => {
      const sel = btn.dataset.addsel;
      const now = R[btn.dataset.refKey];
      const add = '\n\n' + sel + ' {\n  ' + (now ? '/* now: ' + now.replace(/\*\//g, '* /') + ' */\n  ' : '') + '\n}\n';
      const text = b.customCss.replace(/\s*$/, '') + add;
      b.setCustomCss(text);
      if (b.codeView) {
        const len = b.codeView.state.doc.length;
        b.codeView.dispatch({ changes: { from: 0, to: len, insert: text }, selection: { anchor: text.length - 3 } });
        b.codeView.focus();
      } else if (ta) {
        ta.value = text;
        ta.focus();
        ta.setSelectionRange(text.length - 3, text.length - 3);
      }
    });
  };

  // The code editor's script, loaded through the loader the caller passes (options .loadCodeEditor)
  // or else the page's own (ui/app/code-editor.js); resolves to InvoiceCode or null.
  function loadCodeEditor(o) {
    if (root.InvoiceCode) return Promise.resolve(root.InvoiceCode);
    const load = o && typeof o.loadCodeEditor === 'function' ? o.loadCodeEditor : root.loadCodeEditor;
    if (typeof load !== 'function') return Promise.resolve(null);
    return Promise.resolve().then(() => load()).then((IC) => IC || root.InvoiceCode || null, () => null);
  }

  const FIELD_KINDS = [['text', 'Short text'], ['longtext', 'Longer text'], ['date', 'Date'], ['amount', 'Amount'], ['number', 'Number'],
    ['choice', 'A choice'], ['person', 'A person (People)'], ['client', 'A client']];

  PANELS['t-fields'] = function (b, host) {
    const d = b.doc || (b.doc = { title: '', numberFormat: '', fields: [], body: '' });
    if (!Array.isArray(d.fields)) d.fields = [];
    let h = '<div class="lwb-sec"><h4>The document</h4>' +
      field('Title', `<input type="text" data-doc="title" value="${esc(d.title || '')}">`) + '<p class="lwb-hint">what a new document is called; a language pack can translate it</p>' +
      field('Number format', `<input type="text" data-doc="numberFormat" placeholder="e.g. C-{n}/{yyyy}" value="${esc(d.numberFormat || '')}">`) + '<p class="lwb-hint">{n} counts up, {yyyy} the year; empty: no numbers</p>' +
      check('Items with prices or quantities (quotes, delivery notes)', 'data-doc="items"', !!d.items) + '</div>';
    h += '<div class="lwb-sec"><h4>Fields</h4><p class="lwb-hint">what a document of this type asks for</p>';
    d.fields.forEach((f, i) => {
      const party = f.type === 'person' || f.type === 'client';
      h += `<div class="lwb-rule" data-fi="${i}">` + field('Label', `<input type="text" data-f="label" value="${esc(f.label || '')}">`) +
        field('Kind', selectHtml('data-f="type"', FIELD_KINDS, f.type || 'text')) +
        (f.type === 'choice' ? field('Choices', `<textarea rows="3" data-f="options">${esc((f.options || []).join('\n'))}</textarea>`) : '') +
        (party ? '' : field('Filled in with', `<input type="${f.type === 'amount' || f.type === 'number' ? 'number' : 'text'}" data-f="default" value="${esc(f.default == null ? '' : f.default)}">`)) +
        field('Hint', `<input type="text" data-f="hint" value="${esc(f.hint || '')}">`) + check('Needed', 'data-f="required"', !!f.required) +
        `<p class="lwb-hint"><code>fields.${esc(f.id)}</code></p><div class="lwb-choices"><button type="button" class="lwb-btn small" data-fmove="-1">↑</button><button type="button" class="lwb-btn small" data-fmove="1">↓</button><button type="button" class="lwb-btn small" data-fremove>Remove</button></div></div>`;
    });
    h += '<button type="button" class="lwb-btn small" data-act="addfield">+ Add a field</button></div>';
    h += '<div class="lwb-sec"><h4>Standard text</h4><p class="lwb-hint">each new document starts with it; fields show as grey chips</p><div class="lwb-body-editor"></div>' +
      (b.opts.bodyEditor ? '' : `<textarea rows="8" data-doc="body">${esc(d.body || '')}</textarea>`) + '</div>';
    host.innerHTML = h;
    const bodyHost = host.querySelector('.lwb-body-editor');
    if (b.opts.bodyEditor) {
      if (b.bodyHandle) { try { b.bodyHandle.destroy(); } catch (e) { /* gone */ } }
      try { b.bodyHandle = b.opts.bodyEditor(bodyHost, { html: d.body || '', document: clone(d), onChange: (html) => { d.body = html; b.docChanged(false); } }); } catch (e) { b.bodyHandle = null; }
    }
    on(host, '[data-doc]', 'change', (el) => {
      d[el.dataset.doc] = el.type === 'checkbox' ? el.checked : el.value;
      b.docChanged(el.dataset.doc === 'items');
    });
    const fi = (el) => Number(el.closest('[data-fi]').dataset.fi);
    on(host, '[data-f]', 'change', (el) => {
      const f = d.fields[fi(el)];
      const k = el.dataset.f;
      if (k === 'label') {
        f.label = el.value;
        if (f._new) f.id = B.fieldId(el.value, d.fields.filter((x) => x !== f).map((x) => x.id));
      } else if (k === 'required') f.required = el.checked;
      else if (k === 'options') f.options = el.value.split('\n').map((s) => s.trim()).filter(Boolean);
      else if (k === 'default') f.default = el.type === 'number' ? (el.value === '' ? '' : Number(el.value)) : el.value;
      else if (k === 'type') {
        f.type = el.value;
        if (f.type === 'choice' && !(Array.isArray(f.options) && f.options.length)) f.options = ['Yes', 'No'];
      } else f[k] = el.value;
      b.docChanged(true);
    });
    on(host, '[data-fmove]', 'click', (el) => {
      const i = fi(el);
      const j = i + Number(el.dataset.fmove);
      if (j < 0 || j >= d.fields.length) return;
      const [f] = d.fields.splice(i, 1);
      d.fields.splice(j, 0, f);
      b.docChanged(true);
    });
    on(host, '[data-fremove]', 'click', async (el) => {
      const f = d.fields[fi(el)];
      b.asking = true;
      let ok = false;
      try { ok = await ownConfirm('Remove the field "' + (f.label || f.id) + '"?', 'Pieces and text that show it will show nothing.', 'Remove'); } finally { b.asking = false; }
      if (!ok) return;
      d.fields.splice(d.fields.indexOf(f), 1);
      b.docChanged(true);
    });
    on(host, '[data-act=addfield]', 'click', () => {
      d.fields.push({ id: B.fieldId('', d.fields.map((x) => x.id)), type: 'text', label: '', _new: true });
      b.docChanged(true);
    });
  };

  B.open = open;
  // Whether a builder is open with changes not saved (the window's close guard asks then).
  B.dirty = () => {
    if (!current) return false;
    if (!current.isReady) return false;
    try { return current.isDirty(); } catch (e) { return true; }
  };
  B.editorInternals = { cleanProject, cleanMarkup, readNode, projectNodes, PAPER, PT_PER_MM, esc, icon, isHolder, nodeLabel,
    kindOptions, kindDefaults, kindLabel, layoutLabel, clone, ptText, round2, current: () => current };
})(typeof window !== 'undefined' ? window : globalThis);
