// The code editor: its script loads on first use, completion of placeholders, colour variables
// and file names from the sample context, placeholder marks, the layout engine's messages and
// the JSON check as marks, and the editor state (with its undo history) kept over a remount.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, closePage } from './harness.mjs';

let server, browser, page;
const requested = [];
before(async () => {
  server = await startServer();
  browser = await launch();
  page = await openPage(browser, server, { init: () => {}, wait: false });
  page.on('request', (r) => requested.push(new URL(r.url()).pathname));
  await page.reload();
  await page.waitForFunction(() => typeof S === 'object' && S.loaded);
});
after(async () => { if (page) await closePage(page); await browser?.close(); await server?.close(); });

const INFO = {
  data: {
    invoice: { number: '2026-001', paid: false, notes: 'A note that is much longer than thirty-four characters' },
    items: [{ description: 'Design work', quantity: 2 }],
    issuer: { name: 'Alpha', address: { city: 'Leeds' } },
    tags: ['a', 'b'],
  },
  cssVars: [{ name: '--accent', value: '#1F5FBF' }, { name: '--accent-soft', value: '#E8F0FE' }],
  files: ['assets/logo.png', 'fonts/My.ttf'],
};

// Mounts an editor for `text` (cursor at the end, or at "|"), opens completion and gives what is on offer.
async function offered(text, path = 'invoice.html') {
  return page.evaluate(async ({ text, path, info }) => {
    const IC = await loadCodeEditor();
    const at = text.indexOf('|');
    const doc = text.replace('|', '');
    const host = document.createElement('div');
    document.body.appendChild(host);
    let state = IC.createState(doc, path, { info: () => info });
    state = state.update({ selection: { anchor: at < 0 ? doc.length : at } }).state;
    const view = IC.mount(host, state, 0);
    view.focus();
    IC.complete(view);
    const t0 = performance.now();
    while (IC.completionStatus(view.state) === 'pending' && performance.now() - t0 < 2000) await new Promise((r) => setTimeout(r, 10));
    const status = IC.completionStatus(view.state);
    const list = IC.currentCompletions(view.state).map((c) => ({
      label: c.label, detail: c.detail ?? null, section: c.section ? (c.section.name ?? c.section) : null,
    }));
    view.destroy();
    host.remove();
    return { status: status ?? null, list };
  }, { text, path, info: INFO });
}

test('the editor script is not asked for at start, and loads on first use', async () => {
  assert.ok(!requested.includes('/codemirror.min.js'));
  const ok = await page.evaluate(async () => !!(await loadCodeEditor()) && typeof InvoiceCode.createState === 'function');
  assert.equal(ok, true);
  assert.equal(requested.filter((p) => p === '/codemirror.min.js').length, 1);
  assert.equal(await page.evaluate(async () => (await loadCodeEditor()) === window.InvoiceCode), true);
});

test('two braces inside an each block offer the entry, its positions, the data, then blocks', async () => {
  const { status, list } = await offered('{{#each items}}\n  <td>{{');
  assert.equal(status, 'active');
  const labels = list.map((c) => c.label);
  assert.deepEqual(labels.slice(0, 6), ['description', 'quantity', '@number', '@index', '@first', '@last']);
  assert.deepEqual(list.slice(0, 6).map((c) => c.section), Array(6).fill('This entry'));
  assert.equal(list.find((c) => c.label === '@number').detail, 'position from 1');
  const sections = [...new Set(list.map((c) => c.section))];
  assert.deepEqual(sections, ['This entry', 'Invoice data', 'Blocks']);
  assert.deepEqual(list.filter((c) => c.section === 'Blocks').map((c) => c.label), ['#each', '#if', '#unless', 'else', '!']);
  const data = list.filter((c) => c.section === 'Invoice data');
  assert.equal(data.at(-1).label, 'issuer.address.city', 'paths of three parts rank lower');
  assert.equal(data.find((c) => c.label === 'items').detail, 'list (1)');
  assert.equal(data.find((c) => c.label === 'invoice.paid').detail, 'no');
  assert.equal(data.find((c) => c.label === 'invoice.notes').detail, 'A note that is much longer than t\u2026');
  assert.equal(data.find((c) => c.label === 'invoice.number').detail, '2026-001');
  // Outside any each block there is no entry section.
  const plain = await offered('<p>{{');
  assert.equal(plain.list[0].section, 'Invoice data');
  // After #each only lists.
  const lists = await offered('{{#each ');
  assert.deepEqual(lists.list.map((c) => c.label).sort(), ['items', 'tags']);
});

test('a closing block offers the innermost open kind first', async () => {
  const inner = await offered('{{#each items}}{{#if description}}x{{/');
  assert.deepEqual(inner.list.map((c) => c.label), ['if', 'each', 'unless']);
  assert.equal(inner.list[0].detail, 'closes the open {{#if}}');
  assert.equal(inner.list[1].detail, null);
  // A closed if leaves the each innermost.
  const closed = await offered('{{#each items}}{{#if description}}x{{/if}}{{/');
  assert.equal(closed.list[0].label, 'each');
  // Closing an outer each also closes what was opened inside it.
  const none = await offered('{{#each items}}{{#if x}}{{/each}}{{/');
  assert.deepEqual(none.list.map((c) => [c.label, c.detail]), [['if', null], ['each', null], ['unless', null]]);
});

test('"{{#" offers each, if and unless', async () => {
  const { list } = await offered('<p>{{#');
  assert.deepEqual(list.map((c) => [c.label, c.detail]), [
    ['each', 'repeat for each entry of a list'], ['if', 'show when the value is set'], ['unless', 'show when the value is not set'],
  ]);
});

test('colour variables, file paths, the language\'s own, and no tags inside a placeholder', async () => {
  const vars = await offered('.a { color: var(--', 'style.css');
  assert.deepEqual(vars.list.find((c) => c.label === '--accent-soft'), { label: '--accent-soft', detail: '#E8F0FE', section: null });
  for (const text of ['<img src="', '<link href=\'a', '<div style="background: url(']) {
    const files = await offered(text);
    assert.deepEqual(files.list.map((c) => c.label).sort(), text.endsWith("'a") ? ['assets/logo.png'] : INFO.files, text);
  }
  const font = await offered('@font-face { src: url(fonts/', 'style.css');
  assert.deepEqual(font.list.map((c) => c.label), ['fonts/My.ttf']);
  const tags = await offered('<di');
  assert.ok(tags.list.some((c) => c.label === 'div'), 'the HTML language completes tags');
  const inside = await offered('<p>{{ invoice <di');
  assert.equal(inside.list.some((c) => c.label === 'div'), false);
});

// Mounts an editor with the cursor at "|", focused, and goes through `keys`: text typed, "key:"
// and a key pressed, or "open" to wait for the list; gives what is on offer then.
async function afterKeys(text, path, keys) {
  await page.evaluate(async ({ text, path, info }) => {
    const IC = await loadCodeEditor();
    const at = text.indexOf('|');
    const host = document.createElement('div');
    host.id = 'keyhost';
    document.body.appendChild(host);
    const state = IC.createState(text.replace('|', ''), path, { info: () => info });
    window.keyView = IC.mount(host, state.update({ selection: { anchor: at } }).state, 0);
    window.keyView.focus();
  }, { text, path, info: INFO });
  for (const k of keys) {
    if (k.startsWith('key:')) await page.keyboard.press(k.slice(4));
    else if (k === 'open') await page.waitForFunction(() => InvoiceCode.completionStatus(window.keyView.state) === 'active');
    else await page.keyboard.type(k);
  }
  return page.evaluate(async () => {
    const view = window.keyView;
    const t0 = performance.now();
    // Past the library's own waits (typing, 0 here; asking through its own command, 50 ms).
    await new Promise((r) => setTimeout(r, 120));
    while (InvoiceCode.completionStatus(view.state) === 'pending' && performance.now() - t0 < 2000) await new Promise((r) => setTimeout(r, 10));
    const r = { status: InvoiceCode.completionStatus(view.state) ?? null, labels: InvoiceCode.currentCompletions(view.state).map((c) => c.label) };
    view.destroy();
    document.getElementById('keyhost').remove();
    return r;
  });
}

test('asked for (Ctrl+Space), the language offers what typing alone does not; typing "{{" opens the placeholders', async () => {
  for (const [text, path, asked] of [['<p>|</p>', 'invoice.html', '<div'], ['.a { |}', 'style.css', 'color']]) {
    const typed = await afterKeys(text, path, [' ']);
    assert.deepEqual(typed, { status: null, labels: [] }, `typing in ${path}`);
    const keyed = await afterKeys(text, path, ['key:Control+Space']);
    assert.equal(keyed.status, 'active', path);
    assert.ok(keyed.labels.includes(asked), `${path} offers ${asked}`);
  }
  // Asked for, then typed on: the list follows what is typed.
  const all = await afterKeys('.a { |}', 'style.css', ['key:Control+Space', 'open']);
  const on = await afterKeys('.a { |}', 'style.css', ['key:Control+Space', 'open', 'col']);
  assert.ok(on.labels.includes('color') && on.labels.length < all.labels.length, 'narrowed');
  const braces = await afterKeys('{{#each items}}<td>|</td>', 'invoice.html', ['{{']);
  assert.equal(braces.status, 'active');
  assert.deepEqual(braces.labels.slice(0, 3), ['description', 'quantity', '@number']);
});

test('placeholder marks: triple, comment over lines, block and plain', async () => {
  const marks = await page.evaluate(async () => {
    const IC = await loadCodeEditor();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const text = '<p>{{{raw}}} {{! a note\nover lines }} {{#if x}} {{ else }} {{name}}</p>';
    const view = IC.mount(host, IC.createState(text, 'invoice.html', {}), 0);
    const got = [...host.querySelectorAll('.cm-ph, .cm-ph-block, .cm-ph-note')].map((e) => [e.className.split(' ').find((c) => c.startsWith('cm-ph')), e.textContent]);
    view.destroy(); host.remove();
    return got;
  });
  assert.deepEqual(marks, [
    ['cm-ph', '{{{raw}}}'], ['cm-ph-note', '{{! a note'], ['cm-ph-note', 'over lines }}'],
    ['cm-ph-block', '{{#if x}}'], ['cm-ph-block', '{{ else }}'], ['cm-ph', '{{name}}'],
  ]);
});

test('a message about line 12 marks that line from its first character, and going there moves the cursor', async () => {
  const r = await page.evaluate(async () => {
    const IC = await loadCodeEditor();
    const host = document.createElement('div');
    host.style.height = '120px'; host.style.overflow = 'auto';
    document.body.appendChild(host);
    const lines = Array.from({ length: 30 }, (_, i) => (i === 11 ? '    <p>{{bad}}</p>' : `<p>line ${i + 1}</p>`));
    const state = IC.withProblems(IC.createState(lines.join('\n'), 'invoice.html', {}), [
      { line: 12, message: 'Unknown value bad', severity: 'error' }, { line: 99, message: 'Past the end', severity: 'warning' },
      { line: 0, message: 'No line' },
    ]);
    const seen = [];
    CM.forEachDiagnostic(state, (d, from, to) => seen.push({
      line: state.doc.lineAt(from).number, col: from - state.doc.lineAt(from).from, to: to === state.doc.lineAt(from).to,
      severity: d.severity, source: d.source, message: d.message,
    }));
    const view = IC.mount(host, state, 0);
    IC.showProblems(view, [{ line: 3, message: 'Later', severity: 'warning' }]);
    const after = [];
    CM.forEachDiagnostic(view.state, (d, from) => after.push(view.state.doc.lineAt(from).number));
    IC.goToLine(view, 12);
    const head = view.state.selection.main.head;
    const at = { line: view.state.doc.lineAt(head).number, col: head - view.state.doc.lineAt(head).from, focus: view.hasFocus };
    IC.goToLine(view, 500);
    const last = view.state.doc.lineAt(view.state.selection.main.head).number;
    const found = IC.find(host.querySelector('.cm-line')) === view;
    view.destroy(); host.remove();
    return { seen, after, at, last, found };
  });
  assert.deepEqual(r.seen, [
    { line: 12, col: 4, to: true, severity: 'error', source: 'template', message: 'Unknown value bad' },
    { line: 30, col: 0, to: true, severity: 'warning', source: 'template', message: 'Past the end' },
  ]);
  assert.deepEqual(r.after, [3]);
  assert.deepEqual(r.at, { line: 12, col: 0, focus: true });
  assert.equal(r.last, 30);
  assert.equal(r.found, true);
});

test('broken JSON is marked where the parser says, after typing stops', async () => {
  const r = await page.evaluate(async () => {
    const IC = await loadCodeEditor();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const text = '{\n  "name": "Blue",\n  "version": 1.2,,\n}';
    let where = null;
    try { JSON.parse(text); } catch (e) { where = /position (\d+)/.exec(e.message)?.[1]; }
    const view = IC.mount(host, IC.createState('{}', 'template.json', {}), 0);
    view.dispatch({ changes: { from: 0, to: 2, insert: text } });
    await new Promise((ok) => setTimeout(ok, 900));
    const seen = [];
    CM.forEachDiagnostic(view.state, (d, from) => seen.push({ from, severity: d.severity }));
    view.destroy(); host.remove();
    return { seen, where: Number(where) };
  });
  assert.ok(Number.isFinite(r.where));
  assert.deepEqual(r.seen, [{ from: r.where, severity: 'error' }]);
});

test('the set-up: label, spelling off, and the undo history kept over a remount', async () => {
  const r = await page.evaluate(async () => {
    const IC = await loadCodeEditor();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const changes = [], cursors = [];
    let view = IC.mount(host, IC.createState('<p>a</p>', 'pages/Invoice.HTML', {
      onChange: (t) => changes.push(t), onCursor: (l, c) => cursors.push([l, c]),
    }), 0);
    const content = host.querySelector('.cm-content');
    const attrs = ['aria-label', 'spellcheck', 'autocorrect', 'autocapitalize'].map((a) => content.getAttribute(a));
    view.dispatch({ changes: { from: 4, insert: 'bc\nd' }, selection: { anchor: 8 }, userEvent: 'input.type' });
    // What a file tab switch or a redraw does: keep the state, drop the editor, mount again.
    const kept = view.state;
    view.destroy();
    view = IC.mount(host, kept, { top: 0, left: 0 });
    CM.undo(view);
    const text = view.state.doc.toString();
    const tab = kept.tabSize, unit = CM.getIndentUnit(kept);
    view.destroy(); host.remove();
    return { attrs, changes, cursors, text, tab, unit };
  });
  assert.deepEqual(r.attrs, ['pages/Invoice.HTML', 'false', 'off', 'off']);
  assert.deepEqual(r.changes, ['<p>abc\nd</p>', '<p>a</p>']);
  assert.deepEqual(r.cursors[0], [2, 2]);
  assert.equal(r.text, '<p>a</p>');
  assert.equal(r.tab, 2);
  assert.equal(r.unit, 2);
});
