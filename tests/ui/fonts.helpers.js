'use strict';
// Shared by the font and PDF tests: the shipped fonts as scripts/vendor-fonts writes them (built
// once per test process into a temporary folder) and a font bundle made from them.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const repo = path.resolve(__dirname, '..', '..');
let dir = null;

// The folder holding the vendored "fonts/" files.
function fontsDir() {
  if (dir) return dir;
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-fonts-'));
  execFileSync(path.join(repo, 'scripts', 'vendor-fonts'), [out], { stdio: 'pipe' });
  process.on('exit', () => fs.rmSync(out, { recursive: true, force: true }));
  dir = path.join(out, 'fonts');
  return dir;
}

function fontFile(name) {
  return new Uint8Array(fs.readFileSync(path.join(fontsDir(), name)));
}

function catalog() {
  return JSON.parse(fs.readFileSync(path.join(fontsDir(), 'fonts.json'), 'utf8'));
}

// A FontBundle as the page builds it at start, reading from the vendored folder.
function bundle(opts = {}) {
  const fontkit = require(path.join(repo, 'node_modules', '@pdf-lib', 'fontkit'));
  const families = catalog().families;
  const loads = [];
  return {
    fontkit: opts.noFontkit ? null : fontkit,
    regular: fontFile('Arimo-Regular.ttf'),
    bold: fontFile('Arimo-Bold.ttf'),
    italic: opts.noItalic ? null : fontFile('Arimo-Italic.ttf'),
    boldItalic: opts.noItalic ? null : fontFile('Arimo-BoldItalic.ttf'),
    families,
    loads,
    load(name) {
      const fam = families.find((f) => f.family === name);
      if (!fam) return null;
      loads.push(name);
      if (opts.failLoad) return Promise.reject(new Error('fonts/' + name + ' answered 404.'));
      return Promise.resolve(fam.faces.map((f) => ({ weight: f.weight, style: f.style, bytes: fontFile(f.file) })));
    },
  };
}

module.exports = { repo, fontsDir, fontFile, catalog, bundle };
