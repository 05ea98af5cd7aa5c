// InvoiceCode: the page's glue around the code editor. It sets editors up for a template's files
// (language by file name, placeholder marks, completion from the sample invoice, the layout
// engine's messages as marks) and gives the page a few small operations on them.
(function () {
  'use strict';
  const C = CM;
  const { EditorState, EditorView, RangeSetBuilder, Decoration, ViewPlugin, keymap, tags: t } = C;

  // Syntax colours in the page's code colours.
  const colours = C.HighlightStyle.define([
    { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: 'var(--code-comment)', fontStyle: 'italic' },
    { tag: [t.tagName, t.standard(t.tagName)], color: 'var(--code-tag)' },
    { tag: [t.attributeName, t.propertyName, t.definition(t.propertyName)], color: 'var(--code-attr)' },
    { tag: [t.string, t.attributeValue, t.special(t.string)], color: 'var(--code-string)' },
    { tag: [t.number, t.unit, t.bool, t.null, t.atom, t.color], color: 'var(--code-number)' },
    { tag: [t.keyword, t.controlKeyword, t.modifier, t.operatorKeyword], color: 'var(--code-keyword)' },
    { tag: [t.className, t.labelName], color: 'var(--code-class)' },
    { tag: [t.variableName, t.definition(t.variableName)], color: 'var(--code-var)' },
    { tag: [t.bracket, t.punctuation, t.separator, t.angleBracket, t.squareBracket, t.paren, t.brace], color: 'var(--code-punct)' },
    { tag: t.meta, color: 'var(--code-comment)' },
    { tag: t.invalid, color: 'var(--crit)' },
  ]);

  const look = EditorView.theme({
    '&': { fontSize: '13px', color: 'var(--code-var)', backgroundColor: 'transparent' },
    '.cm-scroller': { fontFamily: 'ui-monospace, "JetBrains Mono", "DejaVu Sans Mono", monospace', lineHeight: '1.55' },
    // The page's own menus use .cm-line for their separators; an editor line is a line of text.
    '.cm-line': { height: 'auto', background: 'transparent', margin: '0', padding: '0 4px 0 6px' },
    '.cm-activeLine': { backgroundColor: 'var(--code-active)' },
    '.cm-activeLineGutter': { backgroundColor: 'var(--code-active)' },
    '.cm-gutters': { backgroundColor: 'transparent', color: 'var(--code-comment)', borderRight: '1px solid var(--line)' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': { backgroundColor: 'var(--code-sel)' },
    '.cm-selectionMatch': { backgroundColor: 'var(--code-match)' },
    '.cm-searchMatch': { backgroundColor: 'var(--code-match)' },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'var(--code-find)' },
    '.cm-tooltip-autocomplete ul': { maxHeight: '16em' },
    '.cm-tooltip': { backgroundColor: 'var(--surface)', color: 'var(--ink)', border: '1px solid var(--line)' },
    '.cm-lintRange-error': { backgroundImage: 'none', textDecoration: 'underline wavy var(--crit)', textUnderlineOffset: '3px' },
    '.cm-lintRange-warning': { backgroundImage: 'none', textDecoration: 'underline wavy var(--warn)', textUnderlineOffset: '3px' },
    '.cm-ph': { color: 'var(--code-ph)', backgroundColor: 'var(--code-ph-bg)', borderRadius: '3px' },
    '.cm-ph-block': { color: 'var(--code-ph)', backgroundColor: 'var(--code-ph-bg)', fontWeight: '700', borderRadius: '3px' },
    '.cm-ph-note': { color: 'var(--code-comment)', fontStyle: 'italic' },
  });

  // Placeholder marks: triple braces, comments (possibly over several lines), double braces.
  const PH = /\{\{\{[^{}]*\}\}\}|\{\{![\s\S]*?\}\}|\{\{[^{}]*\}\}/g;
  const markNote = Decoration.mark({ class: 'cm-ph-note' });
  const markBlock = Decoration.mark({ class: 'cm-ph-block' });
  const markPlain = Decoration.mark({ class: 'cm-ph' });
  function placeholderKind(s) {
    if (/^\{\{!/.test(s)) return 'comment';
    if (/^\{\{\{/.test(s)) return 'triple';
    if (/^\{\{\s*(?:[#/]|else\b)/.test(s)) return 'block';
    return 'plain';
  }
  function placeholderMarks(doc) {
    const b = new RangeSetBuilder();
    const text = doc.toString();
    PH.lastIndex = 0;
    for (let m; (m = PH.exec(text));) {
      const k = placeholderKind(m[0]);
      b.add(m.index, m.index + m[0].length, k === 'comment' ? markNote : k === 'block' ? markBlock : markPlain);
    }
    return b.finish();
  }
  const placeholders = ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = placeholderMarks(view.state.doc); }
    update(u) { if (u.docChanged) this.decorations = placeholderMarks(u.state.doc); }
  }, { decorations: (v) => v.decorations });

  // ---- completion -------------------------------------------------------------------------

  const BLOCK_KINDS = ['if', 'each', 'unless'];
  const PLACEHOLDER_AT_END = /\{\{\{?\s*([#/]?)\s*(?:(if|unless|each)\s+)?([\w@./]*)$/;

  // The each, if and unless blocks open at `pos`, outermost first.
  function openBlocks(text) {
    const stack = [];
    const re = /\{\{\s*([#/])\s*(each|if|unless)\b([^}]*)\}\}/g;
    for (let m; (m = re.exec(text));) {
      if (m[1] === '#') { stack.push({ kind: m[2], path: m[3].trim() }); continue; }
      for (let i = stack.length - 1; i >= 0; i--) {
        if (stack[i].kind === m[2]) { stack.length = i; break; }
      }
    }
    return stack;
  }

  function valueText(v) {
    const s = String(v);
    return s.length > 34 ? s.slice(0, 33) + '\u2026' : s;
  }

  // Every path of `data` (nested objects joined with "."): lists and plain values.
  function dataPaths(data, prefix, out) {
    out = out || [];
    if (!data || typeof data !== 'object') return out;
    for (const key of Object.keys(data)) {
      const v = data[key];
      const p = prefix ? prefix + '.' + key : key;
      if (Array.isArray(v)) out.push({ path: p, list: true, detail: 'list (' + v.length + ')' });
      else if (v && typeof v === 'object') dataPaths(v, p, out);
      else if (typeof v === 'boolean') out.push({ path: p, detail: v ? 'yes' : 'no', bool: true });
      else out.push({ path: p, detail: v == null ? '' : valueText(v) });
    }
    return out;
  }

  function lookUp(data, path) {
    let v = data;
    for (const part of String(path).replace(/^this\.?/, '').split('.').filter(Boolean)) {
      if (v == null || typeof v !== 'object') return undefined;
      v = v[part];
    }
    return v;
  }

  // The first entry of the innermost open each block's list, looked up in the data or, for a
  // nested each, in the entry of the block around it.
  function eachEntry(stack, data) {
    const eaches = stack.filter((b) => b.kind === 'each');
    if (!eaches.length) return { open: false };
    let scope = data;
    for (const b of eaches) {
      let list = lookUp(scope, b.path);
      if (!Array.isArray(list) && scope !== data) list = lookUp(data, b.path);
      scope = Array.isArray(list) ? list[0] : undefined;
    }
    return { open: true, entry: scope };
  }

  const SECTION_ENTRY = { name: 'This entry', rank: 0 };
  const SECTION_DATA = { name: 'Invoice data', rank: 1 };
  const SECTION_BLOCKS = { name: 'Blocks', rank: 2 };

  // Opening completion on request. The library's own command waits a fixed 50 ms before it asks
  // the source; opened the way typing opens it, the source is asked after the typing delay set
  // below (none), so the list is there at once. The request is remembered on the state until the
  // text or the selection changes, so the language's own completion answers as it does when asked
  // for (tags in plain text, properties with nothing typed yet).
  const TYPING_DELAY = 0;
  const askEffect = C.StateEffect.define();
  const asked = C.StateField.define({
    create: () => false,
    update(v, tr) {
      if (tr.effects.some((e) => e.is(askEffect))) return true;
      return tr.docChanged || tr.selection ? false : v;
    },
  });
  function openCompletion(view) {
    view.dispatch({ effects: askEffect.of(null), userEvent: 'input.type' });
    return true;
  }
  // The library's completion keys, with this way of opening it.
  const completionKeys = C.completionKeymap.map((b) => (b.run === C.startCompletion ? { ...b, run: openCompletion } : b));

  function reopen(label) {
    return (view, completion, from, to) => {
      view.dispatch({ changes: { from, to, insert: label + ' ' }, selection: { anchor: from + label.length + 1 } });
      setTimeout(() => openCompletion(view), 0);
    };
  }

  function placeholderOptions(ctx, m, info) {
    const sign = m[1], keyword = m[2], typed = m[3];
    const from = ctx.pos - typed.length;
    const stack = openBlocks(ctx.state.doc.sliceString(0, ctx.pos));
    if (sign === '/') {
      const inner = stack.length ? stack[stack.length - 1].kind : null;
      const kinds = inner ? [inner, ...BLOCK_KINDS.filter((k) => k !== inner)] : BLOCK_KINDS;
      return {
        from,
        options: kinds.map((k, i) => ({
          label: k, type: 'keyword', boost: 50 - i,
          detail: k === inner ? 'closes the open {{#' + inner + '}}' : undefined,
        })),
        validFor: /^\w*$/,
      };
    }
    if (sign === '#' && !keyword) {
      return {
        from,
        options: [
          { label: 'each', detail: 'repeat for each entry of a list', type: 'keyword', boost: 3, apply: reopen('each') },
          { label: 'if', detail: 'show when the value is set', type: 'keyword', boost: 2, apply: reopen('if') },
          { label: 'unless', detail: 'show when the value is not set', type: 'keyword', boost: 1, apply: reopen('unless') },
        ],
        validFor: /^\w*$/,
      };
    }
    const data = info && info.data;
    const options = [];
    if (!keyword && !sign) {
      const each = eachEntry(stack, data);
      if (each.open) {
        const e = each.entry;
        if (e && typeof e === 'object' && !Array.isArray(e)) {
          for (const p of dataPaths(e)) {
            options.push({ label: p.path, detail: p.detail, type: p.list ? 'list' : 'property', section: SECTION_ENTRY, boost: 20 });
          }
        } else if (e !== undefined) {
          options.push({ label: 'this', detail: e == null ? '' : valueText(e), type: 'variable', section: SECTION_ENTRY, boost: 20 });
        }
        [['@number', 'position from 1'], ['@index', 'position from 0'], ['@first', 'first entry'], ['@last', 'last entry']]
          .forEach(([label, detail], i) => options.push({ label, detail, type: 'variable', section: SECTION_ENTRY, boost: 4 - i }));
      }
    }
    for (const p of dataPaths(data)) {
      if (keyword === 'each' && !p.list) continue;
      options.push({
        label: p.path, detail: p.detail, type: p.list ? 'list' : 'property', section: SECTION_DATA,
        boost: p.path.split('.').length >= 3 ? -1 : 0,
      });
    }
    if (!keyword && !sign) {
      [['#each', 'repeat'], ['#if', 'optional part'], ['#unless', 'opposite of #if'], ['else', undefined], ['!', 'comment']]
        .forEach(([label, detail], i) => options.push({ label, detail, type: 'keyword', section: SECTION_BLOCKS, boost: 5 - i }));
    }
    return { from, options, validFor: /^[\w@./]*$/ };
  }

  function templateSource(getInfo) {
    return async (ctx) => {
      const before = ctx.state.doc.sliceString(Math.max(0, ctx.pos - 300), ctx.pos);
      const open = before.lastIndexOf('{{');
      const inPlaceholder = open >= 0 && before.indexOf('}}', open) < 0;
      if (inPlaceholder) {
        const m = PLACEHOLDER_AT_END.exec(before.slice(open));
        if (!m) return null;
        let info = null;
        try { info = getInfo ? getInfo() : null; } catch { info = null; }
        return placeholderOptions(ctx, m, info);
      }
      let m = /var\(\s*(-[\w-]*)?$/.exec(before);
      if (m) {
        let info = null;
        try { info = getInfo ? getInfo() : null; } catch { info = null; }
        const vars = (info && info.cssVars) || [];
        return {
          from: ctx.pos - (m[1] || '').length,
          options: vars.map((v) => ({ label: v.name, detail: String(v.value), type: 'variable' })),
          validFor: /^[\w-]*$/,
        };
      }
      m = /(?:\b(?:src|href)\s*=\s*["']|url\(\s*["']?)([^"'()\s]*)$/.exec(before);
      if (m) {
        let info = null;
        try { info = getInfo ? getInfo() : null; } catch { info = null; }
        const files = (info && info.files) || [];
        return {
          from: ctx.pos - m[1].length,
          options: files.map((f) => ({ label: f, type: 'text' })),
          validFor: /^[^"'()\s]*$/,
        };
      }
      // The language's own completion (tags, attributes, properties).
      const own = !ctx.explicit && ctx.state.field(asked, false) ? new C.CompletionContext(ctx.state, ctx.pos, true, ctx.view) : ctx;
      for (const src of ctx.state.languageDataAt('autocomplete', ctx.pos)) {
        const fn = typeof src === 'function' ? src : C.completeFromList(src);
        const r = await fn(own);
        if (r) return r;
      }
      return null;
    };
  }

  // ---- problems ---------------------------------------------------------------------------

  function diagnostics(doc, problems) {
    const out = [];
    for (const p of problems || []) {
      const n = Math.floor(Number(p && p.line));
      if (!(n >= 1)) continue;
      const line = doc.line(Math.min(n, doc.lines));
      const lead = /^\s*/.exec(line.text)[0].length;
      out.push({
        from: line.from + Math.min(lead, line.length), to: line.to,
        severity: p.severity === 'warning' ? 'warning' : 'error',
        message: String(p.message ?? ''), source: 'template',
      });
    }
    return out;
  }

  // ---- set-up -----------------------------------------------------------------------------

  function language(path) {
    const p = String(path || '').toLowerCase();
    if (p.endsWith('.css')) return [C.css()];
    if (p.endsWith('.json')) return [C.json(), C.linter(C.jsonParseLinter(), { delay: 300 })];
    if (p.endsWith('.html') || p.endsWith('.htm')) return [C.html({ autoCloseTags: true })];
    return [];
  }

  function createState(text, path, options) {
    const o = options || {};
    return EditorState.create({
      doc: String(text ?? ''),
      extensions: [
        C.lineNumbers(),
        C.highlightActiveLineGutter(),
        C.highlightSpecialChars(),
        C.history(),
        C.foldGutter(),
        C.drawSelection(),
        C.dropCursor(),
        EditorState.allowMultipleSelections.of(true),
        C.indentOnInput(),
        C.syntaxHighlighting(colours),
        C.bracketMatching(),
        C.closeBrackets(),
        C.autocompletion({
          override: [templateSource(o.info)], icons: false, activateOnTyping: true,
          activateOnTypingDelay: TYPING_DELAY, defaultKeymap: false,
        }),
        asked,
        C.Prec.highest(keymap.of(completionKeys)),
        C.rectangularSelection(),
        C.crosshairCursor(),
        C.highlightActiveLine(),
        C.highlightSelectionMatches(),
        C.lintGutter(),
        C.search(),
        EditorState.tabSize.of(2),
        C.indentUnit.of('  '),
        keymap.of([
          ...C.closeBracketsKeymap, ...C.defaultKeymap, ...C.searchKeymap, ...C.historyKeymap,
          ...C.foldKeymap, ...C.lintKeymap, C.indentWithTab,
        ]),
        language(path),
        placeholders,
        look,
        EditorView.contentAttributes.of({
          'aria-label': String(path ?? ''), spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off',
        }),
        EditorView.updateListener.of((u) => {
          if (u.docChanged && o.onChange) o.onChange(u.state.doc.toString());
          if ((u.docChanged || u.selectionSet || u.focusChanged) && o.onCursor) {
            const head = u.state.selection.main.head;
            const line = u.state.doc.lineAt(head);
            o.onCursor(line.number, head - line.from + 1);
          }
        }),
      ],
    });
  }

  function mount(host, state, scroll) {
    const view = new EditorView({ state, parent: host });
    const top = typeof scroll === 'number' ? scroll : (scroll && scroll.top) || 0;
    const left = (scroll && typeof scroll === 'object' && scroll.left) || 0;
    if (top || left) {
      requestAnimationFrame(() => { view.scrollDOM.scrollTop = top; view.scrollDOM.scrollLeft = left; });
    }
    return view;
  }

  function withProblems(state, problems) {
    return state.update(C.setDiagnostics(state, diagnostics(state.doc, problems))).state;
  }

  function showProblems(view, problems) {
    view.dispatch(C.setDiagnostics(view.state, diagnostics(view.state.doc, problems)));
  }

  function goToLine(view, n) {
    const doc = view.state.doc;
    const k = Math.min(Math.max(1, Math.floor(Number(n)) || 1), doc.lines);
    const line = doc.line(k);
    view.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
    view.focus();
  }

  function find(el) {
    if (!el) return null;
    const host = el.closest ? (el.closest('.cm-editor') || el) : el;
    return EditorView.findFromDOM(host) || null;
  }

  window.InvoiceCode = {
    createState, mount, withProblems, showProblems, goToLine, find,
    complete: (view) => openCompletion(view),
    completionStatus: (state) => C.completionStatus(state),
    currentCompletions: (state) => C.currentCompletions(state),
    // For the page's tests and tools: what a placeholder's text is marked as, and the open blocks.
    placeholderKind, openBlocks,
  };
})();
