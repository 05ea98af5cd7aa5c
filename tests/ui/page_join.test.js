'use strict';
// The shipped page is built from the shell ui/index.html and the application module's files in
// ui/app/, joined in the order of ui/app/order.txt. These tests read the list themselves and
// check the built page against their own join, then the joiner's refusals.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repo = path.resolve(__dirname, '..', '..');
const ui = path.join(repo, 'ui');
const crypto = require('node:crypto');
const { joinPage, pagePolicy } = require(path.join(repo, 'scripts', 'join-page'));

const listed = () => fs.readFileSync(path.join(ui, 'app', 'order.txt'), 'utf8')
  .split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
const read = (name) => fs.readFileSync(path.join(ui, 'app', name));

test('the list names every style sheet and script of ui/app once, and each stays small', () => {
  const names = listed();
  const onDisk = fs.readdirSync(path.join(ui, 'app')).filter((f) => /\.(js|css)$/.test(f)).sort();
  assert.deepEqual([...names].sort(), onDisk);
  assert.equal(new Set(names).size, names.length);
  for (const n of names) {
    const text = read(n).toString('utf8');
    assert.ok(text.endsWith('\n'), `${n} ends without a line break`);
    assert.ok(text.split('\n').length - 1 <= 800, `${n} is longer than 800 lines`);
  }
});

test('the built /index.html is byte for byte the shell with the listed files in order', () => {
  const names = listed();
  const shell = fs.readFileSync(path.join(ui, 'index.html'), 'utf8');
  const part = (ext) => Buffer.concat(names.filter((n) => n.endsWith(ext)).map(read)).toString('utf8');
  const [beforeCss, afterCss] = shell.split('<!-- app:css -->\n');
  const [middle, tail] = afterCss.split('<!-- app:js -->\n');
  const joined = beforeCss + part('.css') + middle + part('.js') + tail;
  // The policy line allows exactly the page's two inline scripts, by the hashes of their text.
  const hashes = [...joined.matchAll(/<script>([\s\S]*?)<\/script>/g)]
    .map((m) => crypto.createHash('sha256').update(m[1]).digest('base64'));
  assert.equal(hashes.length, 2);
  const [head, rest] = joined.split('<!-- app:csp -->\n');
  const expected = Buffer.from(head + `<meta http-equiv="Content-Security-Policy" content="${pagePolicy(hashes)}">\n` + rest, 'utf8');

  const built = path.join(repo, 'build', 'assets', 'index.html');
  assert.ok(fs.existsSync(built), 'build/assets/index.html is missing: run scripts/build');
  assert.ok(fs.readFileSync(built).equals(expected), 'build/assets/index.html is not the join of the sources: run scripts/build');
  assert.ok(joinPage(ui).equals(expected));
  assert.equal(fs.existsSync(path.join(repo, 'build', 'assets', 'app')), false, 'ui/app/ is shipped on its own');

  // One page: the shell's early theme script and one inline application script, one style sheet.
  const page = expected.toString('utf8');
  assert.equal(page.match(/<script>/g).length, 2);
  assert.equal(page.match(/<style>/g).length, 1);
  assert.ok(!/<script>\s*<!--|app:(css|js|csp)/.test(page));
  assert.ok(page.indexOf('http-equiv="Content-Security-Policy"') < page.indexOf('<script'), 'the policy comes before any script');
  // Every file the page names is one the build ships.
  for (const [, src] of page.matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="([^"]+)"/g)) {
    assert.ok(fs.existsSync(path.join(repo, 'build', 'assets', src)), `${src} is named by the page but not shipped`);
  }
  // The shell carries no application code of its own.
  assert.ok(shell.split('\n').length < 80, 'ui/index.html holds more than the shell');
});

test('the joiner refuses a list that does not match the folder or a shell without its slots', () => {
  const SHELL = '<!-- app:csp -->\n<style>\n<!-- app:css -->\n</style>\n<script>\n<!-- app:js -->\n</script>\n';
  const policy = (js) => `<meta http-equiv="Content-Security-Policy" content="${pagePolicy([crypto.createHash('sha256').update(js).digest('base64')])}">\n`;
  const cases = [
    { name: 'joins in list order', list: 'b.css\na.js\n# note\n\nb.js\n', files: { 'a.js': 'A\n', 'b.js': 'B\n', 'b.css': 'C\n' },
      page: policy('\nA\nB\n') + '<style>\nC\n</style>\n<script>\nA\nB\n</script>\n' },
    { name: 'unlisted file', list: 'a.js\n', files: { 'a.js': 'A\n', 'b.js': 'B\n' }, error: /b\.js is not listed/ },
    { name: 'listed twice', list: 'a.js\na.js\n', files: { 'a.js': 'A\n' }, error: /lists "a\.js" twice/ },
    { name: 'listed, missing', list: 'a.js\nz.js\n', files: { 'a.js': 'A\n' }, error: /ENOENT/ },
    { name: 'outside the folder', list: '../a.js\n', files: { 'a.js': 'A\n' }, error: /not a \.js or \.css file/ },
    { name: 'another kind', list: 'a.txt\n', files: {}, error: /not a \.js or \.css file/ },
    { name: 'no final line break', list: 'a.js\n', files: { 'a.js': 'A' }, error: /must end with a line break/ },
    { name: 'slot missing', list: 'a.js\n', files: { 'a.js': 'A\n' }, shell: '<script>\n</script>\n', error: /"<!-- app:css -->" exactly once/ },
    { name: 'no policy slot', list: 'a.js\n', files: { 'a.js': 'A\n' }, shell: SHELL.replace('<!-- app:csp -->\n', ''), error: /"<!-- app:csp -->" exactly once/ },
    { name: 'slot twice', list: 'a.js\n', files: { 'a.js': 'A\n' }, shell: SHELL + '<!-- app:js -->\n', error: /"<!-- app:js -->" exactly once/ },
  ];
  for (const c of cases) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-join-'));
    try {
      fs.mkdirSync(path.join(dir, 'app'));
      fs.writeFileSync(path.join(dir, 'index.html'), c.shell ?? SHELL);
      fs.writeFileSync(path.join(dir, 'app', 'order.txt'), c.list);
      for (const [n, t] of Object.entries(c.files)) fs.writeFileSync(path.join(dir, 'app', n), t);
      if (c.error) assert.throws(() => joinPage(dir), c.error, c.name);
      else assert.equal(joinPage(dir).toString('utf8'), c.page, c.name);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});

test('no two files of the application module declare the same top-level name', () => {
  // The files are joined into one script, where a second declaration silently replaces the first.
  const seen = new Map();
  const clashes = [];
  for (const name of listed().filter((n) => n.endsWith('.js'))) {
    const text = read(name).toString('utf8');
    for (const m of text.matchAll(/^(?:async\s+)?(?:function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm)) {
      if (seen.has(m[1])) clashes.push(`${m[1]} in ${seen.get(m[1])} and ${name}`);
      else seen.set(m[1], name);
    }
  }
  assert.deepEqual(clashes, []);
});
