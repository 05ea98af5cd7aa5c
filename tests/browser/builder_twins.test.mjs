// The "-blocks" twins in the real builder: each opens from its saved project without the
// changed-files question (builder.json holds its entry page and style sheet), and saving it
// unchanged gives its entry page and style.css byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { ROOT } from './harness.mjs';

const twins = createRequire(import.meta.url)(path.join(ROOT, 'scripts', 'make-twins'));

let session;
before(async () => { session = await twins.browserSession(); });
after(async () => { await session?.close(); });

test('every twin opens from its project and saves unchanged, byte for byte', async () => {
  const note = twins.builtNote();
  assert.equal(twins.DESIGNS.length, 21);
  for (const design of twins.DESIGNS) {
    const dir = path.join(ROOT, 'templates', design + '-blocks');
    const entry = fs.readFileSync(path.join(dir, 'invoice.html'), 'utf8');
    const style = fs.readFileSync(path.join(dir, 'style.css'), 'utf8');
    const custom = fs.readFileSync(path.join(dir, 'custom.css'), 'utf8');
    const stored = JSON.parse(fs.readFileSync(path.join(dir, 'builder.json'), 'utf8'));
    // What the builder page compares before opening: no question is asked.
    assert.equal(note + stored.html, entry, `${design}-blocks: builder.json html is the entry page`);
    assert.equal(stored.css, style, `${design}-blocks: builder.json css is style.css`);

    const o = twins.openOptions(design, twins.definition(design), stored.project);
    o.customCss = custom;
    o.page = stored.page;
    const { saved } = await twins.saveInBrowser(session, o);
    assert.equal(note + saved.html, entry, `${design}-blocks: the entry page`);
    assert.equal(saved.css, style, `${design}-blocks: style.css`);
    assert.equal(saved.customCss, custom, `${design}-blocks: custom.css kept as it is`);
    assert.deepEqual(saved.page, stored.page, `${design}-blocks: the page settings`);
    assert.deepEqual(saved.project, stored.project, `${design}-blocks: the project`);
    const meta = JSON.parse(fs.readFileSync(path.join(dir, 'template.json'), 'utf8'));
    assert.equal(saved.pageMeta.margin, meta.page.margin, `${design}-blocks: the margins`);
    const declared = meta.settings.filter((s) => s.id === 'signatureImage' || s.id === 'stamp');
    assert.deepEqual(saved.settings, declared, `${design}-blocks: the settings its blocks declare`);
  }
  assert.deepEqual(session.page.errors, []);
});
