'use strict';
// The shipped document types as the block builder makes them (scripts/make-doctypes from
// scripts/doctypes/<name>.js): builder files that open again without questions, a page and style
// sheet that the builder's writers give byte for byte from the saved project, the document blocks
// they are made of, and the settings their blocks declare being those of the manifest.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const B = require('../../ui/builder.js');

const repo = path.resolve(__dirname, '..', '..');
const packer = require(path.join(repo, 'scripts', 'pack-templates'));
const make = require(path.join(repo, 'scripts', 'make-doctypes'));
const fk = require(path.join(repo, 'node_modules', '@pdf-lib', 'fontkit'));

const NAMES = ['agreement', 'authorization', 'confirmation', 'delivery', 'letter', 'nda', 'quote', 'receipt', 'reminder'];
const NOTE = '{{! Made with the template builder.';

function pkg(name) {
  const raw = packer.packageFiles(path.join(repo, 'templates', 'doc-' + name), fk);
  const files = {};
  for (const [p, bytes] of Object.entries(raw)) files[p] = Buffer.from(bytes).toString('utf8');
  return { files, meta: JSON.parse(files['template.json']), builder: JSON.parse(files['builder.json']) };
}
const withoutNote = (text) => text.slice(text.indexOf('}}\n') + 3);

test('document types: every shipped type has a definition, in the library order', () => {
  assert.deepEqual(make.TYPES, NAMES);
  assert.deepEqual(packer.ORDER.filter((n) => n.startsWith('doc-')), NAMES.map((n) => 'doc-' + n));
  for (const name of NAMES) assert.equal(make.definition(name).type, name);
});

test('document types: made with the builder, so they open in it without questions', () => {
  for (const name of NAMES) {
    const { files, meta, builder } = pkg(name);
    assert.deepEqual(Object.keys(files).sort(), ['builder.json', 'custom.css', 'document.html', 'style.css', 'template.json'], name);
    assert.ok(files['document.html'].startsWith(NOTE), `${name}: the builder's note first`);
    assert.equal(builder.format, 1);
    assert.ok(builder.project && Array.isArray(builder.project.nodes) && builder.project.nodes.length, `${name}: a project to open`);
    assert.equal(builder.html, withoutNote(files['document.html']), `${name}: html is the entry page without the note`);
    assert.equal(builder.css, files['style.css'], `${name}: css is style.css`);
    assert.deepEqual(B.cleanPage(builder.page), builder.page, `${name}: page settings in their clean form`);
    assert.deepEqual([builder.page.size, B.marginsOf(builder.page)], ['A4', '20mm 20mm 14mm 22mm'], name);
    assert.deepEqual([meta.page.size, meta.page.margin], ['A4', B.marginsOf(builder.page)], `${name}: the manifest's page is the builder's`);
    assert.ok(files['style.css'].startsWith(B.STYLE_HEAD) && files['style.css'].includes(B.BASE_CSS), `${name}: style.css is the builder's`);
    assert.ok(files['custom.css'].startsWith(B.CUSTOM_HEAD), `${name}: custom.css starts with its head`);
    assert.ok(files['custom.css'].includes('font-family: var(--font, "Invoice Sans")'), `${name}: the font setting sets the text family`);
  }
});

test('document types: made of the document blocks, items and totals where the type has them', () => {
  const blocks = (html) => new Set([...html.matchAll(/class="blk b-([a-z]+)/g)].map((m) => m[1]));
  for (const name of NAMES) {
    const { files, meta } = pkg(name);
    const html = files['document.html'];
    const kinds = blocks(html);
    for (const k of ['docbody', 'docsign', 'logo', 'name', 'pageno']) assert.ok(kinds.has(k), `${name}: a ${k} block`);
    // The agreements name their parties in the text; the other types show fields of their own.
    assert.equal(kinds.has('field'), name !== 'agreement' && name !== 'nda', `${name}: field blocks`);
    assert.equal(kinds.has('doctitle'), name !== 'letter', `${name}: title and number`);
    assert.equal(kinds.has('items'), !!meta.document.items, `${name}: items`);
    assert.equal(kinds.has('totals'), name === 'quote', `${name}: totals`);
    assert.equal((html.match(/<footer [^>]*class="blk-box blk-footer" data-page="footer"/g) || []).length, 1, `${name}: one page footer`);
    // Every field the page shows is one of the type's.
    for (const m of html.matchAll(/\{\{(?:#if )?(?:fields|labels)\.([A-Za-z]\w*)/g)) {
      assert.ok(meta.document.fields.some((f) => f.id === m[1]), `${name}: field ${m[1]}`);
    }
  }
});

test('document types: the page and style sheet as the builder writes them from the saved project', () => {
  for (const name of NAMES) {
    const { meta, builder } = pkg(name);
    const { nodes, rules } = builder.project;
    const html = B.pageHtml(nodes, { mode: 'document', doc: meta.document });
    assert.equal(html, builder.html, `${name}: the page`);
    assert.equal(B.styleCss({ nodes, rules: rules || [], page: builder.page }), builder.css, `${name}: the style sheet`);
    // What the blocks declare is what the manifest offers besides the font.
    assert.deepEqual(B.declaredSettings(html, 'document'), meta.settings.filter((s) => s.type === 'image'), name);
  }
});

test('document types: the committed files are what scripts/make-doctypes makes from the definitions', () => {
  const note = require(path.join(repo, 'scripts', 'make-twins')).builtNote();
  for (const name of NAMES) {
    const fresh = make.saveDirect(name, make.definition(name));
    const t = make.readType(name);
    assert.equal(note + fresh.html, t.html, `doc-${name}: document.html (run scripts/make-doctypes)`);
    assert.equal(fresh.css, t.css, `doc-${name}: style.css (run scripts/make-doctypes)`);
    assert.equal(fresh.customCss, t.custom, `doc-${name}: custom.css (run scripts/make-doctypes)`);
    assert.ok(make.sameData(fresh.project, t.builder.project), `doc-${name}: builder.json project`);
    assert.deepEqual(fresh.page, t.builder.page, `doc-${name}: builder.json page`);
  }
});

test('document types: the packer gives a type no style sheet it does not have', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'doctype-'));
  try {
    const to = path.join(dir, 'doc-quote');
    fs.mkdirSync(to);
    for (const f of ['document.html', 'template.json', 'custom.css']) fs.copyFileSync(path.join(repo, 'templates', 'doc-quote', f), path.join(to, f));
    assert.deepEqual(Object.keys(packer.packageFiles(to, fk)).sort(), ['custom.css', 'document.html', 'template.json']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
