'use strict';
// Pieces the twin definitions share: short ways to write a page in the builder's neutral form
// (blocks, containers, texts), the page settings of a design, and the @font-face rules of a
// design's own families moved to the place a builder template keeps its fonts.
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');

// A block of a kind with its options; `extra` adds id, classes, look, shown, style, setting.
function block(kind, opts, extra) {
  const n = { kind };
  if (opts && Object.keys(opts).length) n.opts = opts;
  return Object.assign(n, extra || {});
}

// A container: `opts` as the Layout tab sets them (dir, along, across, gap, wrap, keep, area,
// cols), its children in order.
function box(name, opts, children, extra) {
  const n = { layout: 'blk-box' };
  if (name) n.name = name;
  if (opts && Object.keys(opts).length) n.opts = opts;
  n.children = children || [];
  return Object.assign(n, extra || {});
}
const row = (name, opts, children, extra) => box(name, Object.assign({ dir: 'row' }, opts), children, extra);
const stack = (name, opts, children, extra) => box(name, Object.assign({ dir: 'column', across: 'stretch' }, opts), children, extra);

// A Text block holding markup of its own (placeholders work there as in any template).
function text(content, extra) {
  return Object.assign({ layout: 'blk-text', content }, extra || {});
}
const shape = (extra) => Object.assign({ layout: 'blk-shape' }, extra || {});
const line = (extra) => Object.assign({ layout: 'blk-rule' }, extra || {});
function image(src, extra) {
  return Object.assign({ layout: 'blk-img', src }, extra || {});
}

// The hand-written design's manifest.
function designMeta(design) {
  return JSON.parse(fs.readFileSync(path.join(root, 'templates', design, 'template.json'), 'utf8'));
}

// A length in points as millimetres, to two decimals at most.
function ptToMm(value) {
  const n = Number(String(value).replace(/pt$/, '')) || 0;
  return Math.round((n * 25.4 / 72) * 100) / 100;
}

// The design's margins ("40pt 44pt 0 44pt") as the Page tab's sides in mm, with no margin at the
// bottom (the footer sits on the page's bottom edge, like the design's).
function pageOf(design, over) {
  const m = designMeta(design).page.margin.split(/\s+/);
  const [top, right, , left] = m.length === 4 ? m : [m[0], m[1] || m[0], m[2] || m[0], m[3] || m[1] || m[0]];
  return Object.assign({
    size: 'A4', margin: ptToMm(top), mTop: ptToMm(top), mRight: ptToMm(right), mBottom: 0, mLeft: ptToMm(left),
  }, over || {});
}

// The design's @font-face rules pointing at "assets/fonts/" instead of "fonts/".
function fontFaces(design) {
  const css = fs.readFileSync(path.join(root, 'templates', design, 'style.css'), 'utf8');
  const faces = css.match(/@font-face\s*\{[^}]*\}/g) || [];
  return faces.map((f) => f.replace(/url\(\s*(["']?)fonts\//, 'url($1assets/fonts/')).join('\n');
}

// What every twin's custom.css starts with: the design's own font faces, the text family (the
// font setting, the design's default when none is chosen), totals as wide as their block, room
// under the items, page lines on one line and the further lines of a description in grey.
function prelude(design) {
  const font = designMeta(design).settings[0].default;
  const faces = fontFaces(design);
  return (faces ? faces + '\n\n' : '') + `html { font-family: var(--font, "${font}"); }\n.b-totals .blk-totals { width: auto; margin-left: 0; }\n.blk.b-items { margin-bottom: 16pt; }\n.blk-pageno { white-space: nowrap; }\n.b-items td.d > div + div { color: var(--grey); font-size: .9em; }`;
}

// The page line of a footer: "Page 1 of 3", hidden on a single page unless the design numbers
// every page.
function pageno(hide, extra, text) {
  return block('pageno', Object.assign({ text: text || 'Page {n} of {N}' }, hide ? {} : { hide: false }), extra);
}

module.exports = { prelude, block, box, row, stack, text, shape, line, image, designMeta, pageOf, pageno };
