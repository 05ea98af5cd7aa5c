'use strict';
// Fonts: the shipped files and their catalogue, font keys, family matching, a template's own
// @font-face rules, unicode-range strings, unbundled families, the frame's face rules and pickFont.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');

globalThis.InvoiceTemplates = require('../../ui/templates.js');
const R = require('../../ui/render.js');
const H = require('./fonts.helpers.js');
const fontkit = require('@pdf-lib/fontkit');

const FACE_NAMES = ['Regular', 'Medium', 'SemiBold', 'Bold', 'Italic', 'BoldItalic'];

test('the vendored fonts: Arimo as the built-in four, six static TrueType faces per family, licences and fonts.json', () => {
  const dir = H.fontsDir();
  const files = fs.readdirSync(dir).sort();
  const want = ['fonts.json', 'OFL.txt', 'OFL-Inter.txt', 'OFL-Roboto.txt', 'OFL-PlusJakartaSans.txt',
    ...['Regular', 'Bold', 'Italic', 'BoldItalic'].map((f) => `Arimo-${f}.ttf`),
    ...['Inter', 'Roboto', 'PlusJakartaSans'].flatMap((fam) => FACE_NAMES.map((f) => `${fam}-${f}.ttf`))].sort();
  assert.deepEqual(files, want);

  const cat = H.catalog();
  assert.equal(typeof cat.note, 'string');
  assert.deepEqual(cat.families.map((f) => [f.family, f.licence]),
    [['Inter', 'OFL-Inter.txt'], ['Roboto', 'OFL-Roboto.txt'], ['Plus Jakarta Sans', 'OFL-PlusJakartaSans.txt']]);
  for (const fam of cat.families) {
    assert.match(fam.version, /\d+\.\d+/, fam.family);
    assert.deepEqual(fam.faces.map((f) => [f.weight, f.style]),
      [[400, 'normal'], [500, 'normal'], [600, 'normal'], [700, 'normal'], [400, 'italic'], [700, 'italic']], fam.family);
    assert.deepEqual(fam.faces.map((f) => f.file), FACE_NAMES.map((n) => fam.family.replace(/\s+/g, '') + '-' + n + '.ttf'));
  }

  for (const name of files.filter((f) => f.endsWith('.ttf'))) {
    const font = fontkit.create(fs.readFileSync(path.join(dir, name)));
    assert.ok(font.directory.tables.glyf && !font.directory.tables.fvar, name + ' is a static TrueType font');
  }
  const arimo = fontkit.create(fs.readFileSync(path.join(dir, 'Arimo-Regular.ttf')));
  for (const ch of 'AzĦőłŁ€Жяα') assert.ok(arimo.hasGlyphForCodePoint(ch.codePointAt(0)), 'Arimo draws ' + ch);
  for (const lic of files.filter((f) => f.endsWith('.txt'))) {
    assert.match(fs.readFileSync(path.join(dir, lic), 'utf8'), /SIL Open Font License/, lic);
  }
});

test('font keys of the built-in family follow the weight, 600 and up being bold', () => {
  const cases = [[400, false, 'IS-400'], [500, false, 'IS-400'], [600, false, 'IS-700'], [700, true, 'IS-700i'],
    [300, true, 'IS-400i'], [900, false, 'IS-700']];
  for (const [w, i, key] of cases) assert.equal(R.builtinKey(w, i), key, `${w} ${i}`);
});

test('unicode-range lists sorted runs, single points without a dash, in capital hex', () => {
  const cases = [
    [[0x41], 'U+41'],
    [[0x43, 0x41, 0x42], 'U+41-43'],
    [[0x20, 0x21, 0x7e, 0x410, 0x411, 0x44f, 0x20ac], 'U+20-21,U+7E,U+410-411,U+44F,U+20AC'],
    [[0x1f600, 0x41, 0x41], 'U+41,U+1F600'],
    [[], ''],
  ];
  for (const [cps, want] of cases) assert.equal(R.unicodeRange(cps), want);
  assert.equal(R.unicodeRange(new Set([10, 11, 12])), 'U+A-C');
});

test('a face rule names the family without double quotes and adds the range last', () => {
  const f = { family: 'Inter', url: 'blob:x/1', weight: 600, style: 'normal' };
  assert.equal(R.faceRule(f), '@font-face{font-family:"Inter";src:url("blob:x/1");font-weight:600;font-style:normal}');
  assert.equal(R.faceRule(f, 'My "Odd" Font', 'U+41-5A'),
    '@font-face{font-family:"My Odd Font";src:url("blob:x/1");font-weight:600;font-style:normal;unicode-range:U+41-5A}');
});

test('families are matched as whole names, in any case', () => {
  const cases = [
    ['body{font-family: Inter, sans-serif}', 'Inter', true],
    ['body{font-family: Interstate}', 'Inter', false],
    ['body{font-family:"Plus Jakarta Sans"}', 'Plus Jakarta Sans', true],
    ['--brand: roboto', 'Roboto', true],
    ['.x-inter{}', 'Inter', false],
    ['inter_2', 'Inter', false],
    ['Roboto-Mono', 'Roboto', false],
    ['Inter', 'Inter', true],
  ];
  for (const [text, fam, want] of cases) assert.equal(R.namesFamily(text, fam), want, `${fam} in ${text}`);
  const b = H.bundle();
  assert.deepEqual(R.usedFamilies(b, 'h1{font-family:Roboto}\n<p style="font-family: Inter">'), ['Inter', 'Roboto']);
  assert.deepEqual(R.usedFamilies(null, 'Inter'), []);
});

function template(files) {
  const f = Object.create(null);
  for (const [p, v] of Object.entries(files)) f[p] = v;
  return { id: 'tpl-fonts', meta: {}, files: f, stamp: '1' };
}

test('template @font-face rules: own files become tf: fonts; missing and WOFF files warn and are refused', () => {
  const display = H.fontFile('Roboto-Bold.ttf');
  const tpl = template({ 'fonts/Display.ttf': display, 'fonts/Display.woff2': new Uint8Array([1, 2, 3]), 'style.css': '' });
  const css = [
    "@font-face { font-family: 'Display'; src: url(\"./fonts/Display.ttf?v=2\") format('truetype'); font-weight: bold; font-style: oblique }",
    '@font-face{font-family:Display;src:url(fonts/Display.ttf);font-weight:300 800}',
    '@font-face{font-family:"Web";src:url(fonts/Display.woff2) format("woff2")}',
    '@font-face{font-family:"Gone";src:url(fonts/Nope.ttf)}',
    '@font-face{font-family:"NoSrc"}',
    'h1{font-family:Display}',
  ].join('\n');
  const warnings = [];
  const out = R.templateFonts(tpl, css, fontkit, (w) => warnings.push(w), (p) => InvoiceTemplates.normPath(p));
  assert.deepEqual(out.fonts.map((f) => [f.family, f.weight, f.style, f.key]),
    [['Display', 700, 'italic', 'tf:fonts/Display.ttf'], ['Display', 300, 'normal', 'tf:fonts/Display.ttf']]);
  assert.equal(out.fonts[0].bytes, display);
  assert.ok(out.fonts[0].cover.has(0x41) && !out.fonts[0].cover.has(0x4e00), 'the character set is read from the file');
  assert.deepEqual(warnings, [
    '"fonts/Display.woff2" is a WOFF font. Use the .ttf or .otf file so it can go into the PDF.',
    'The font file "fonts/Nope.ttf" is not in the template.',
  ]);
  assert.deepEqual(out.families, ['Display', 'Web', 'Gone']);
  assert.deepEqual(out.refused, ['Web', 'Gone']);
  // The refused blocks leave the frame's style text, so the frame cannot lay those words out in a face the PDF lacks.
  assert.ok(!out.styles.includes('woff2') && !out.styles.includes('Nope.ttf'));
  assert.ok(out.styles.includes('fonts/Display.ttf?v=2') && out.styles.includes('h1{font-family:Display}'));
});

test('unbundled families: names from CSS and markup that nobody supplies, first seen first', () => {
  const supplied = new Set(['invoice sans', 'display', 'inter', 'roboto', 'plus jakarta sans']);
  const css = [
    '@font-face{font-family:"Face Only";src:url(x.ttf)}',
    'body{font: italic bold 12px/1.4 Georgia, "Times New Roman", serif}',
    'h1{font-family: var(--brand, "Brand Sans"), INTER, system-ui, ui-rounded, Emoji, -apple-system}',
    'h2{font-family: Inherit} h3{font-family:var(--only)} h4{font-family: 3dfont, \'Display\'}',
    'p{font-size:12px;font-weight:700}',
    'b{font: 110% Menlo}',
  ].join('\n');
  const entry = '<p style="font-family: Georgia, \'Comic Neue\'">font-family: Not CSS</p><span style=\'font:12pt &quot;Quoted Face&quot;\'>y</span>' +
    '<style>em{font-family:Styled}</style>';
  assert.deepEqual(R.unbundledFamilies(css, entry, supplied),
    ['Georgia', 'Times New Roman', 'Brand Sans', '-apple-system', 'Menlo', 'Comic Neue', 'Quoted Face', 'Styled']);
  assert.deepEqual(R.unbundledFamilies('p{font-family:Inter}', '', supplied), []);
  assert.equal(R.unbundledWarning(['Georgia']),
    'Font not in the template: Georgia. It is drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.');
  assert.equal(R.unbundledWarning(['Georgia', 'Menlo']),
    'Fonts not in the template: Georgia, Menlo. They are drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.');
});

function fontsOf(list) {
  return list.map((f) => Object.assign({ style: 'normal', cover: null }, f));
}

test('pickFont: first listed family with fonts, style before weight, ties to the first listed', () => {
  const fonts = fontsOf([
    { family: 'Invoice Sans', weight: 400, key: 'IS-400', base: true },
    { family: 'Invoice Sans', weight: 700, key: 'IS-700', base: true },
    { family: 'Invoice Sans', weight: 400, style: 'italic', key: 'IS-400i', base: true },
    { family: 'Invoice Sans', weight: 700, style: 'italic', key: 'IS-700i', base: true },
    { family: 'Inter', weight: 400, key: 'bf:Inter-400' }, { family: 'Inter', weight: 500, key: 'bf:Inter-500' },
    { family: 'Inter', weight: 600, key: 'bf:Inter-600' }, { family: 'Inter', weight: 700, key: 'bf:Inter-700' },
    { family: 'Inter', weight: 400, style: 'italic', key: 'bf:Inter-400i' }, { family: 'Inter', weight: 700, style: 'italic', key: 'bf:Inter-700i' },
    { family: 'Upright', weight: 300, key: 'tf:fonts/U-300.ttf' }, { family: 'Upright', weight: 500, key: 'tf:fonts/U-500.ttf' },
  ]);
  const cases = [
    ['Inter, sans-serif', '700', 'normal', 'bf:Inter-700'],
    ['Inter, sans-serif', '600', 'normal', 'bf:Inter-600'],
    ['Inter', '800', 'normal', 'bf:Inter-700'],
    ['"Inter"', 'bold', 'italic', 'bf:Inter-700i'],
    ["'inter'", 'normal', 'oblique 10deg', 'bf:Inter-400i'],
    ['Inter', '550', 'normal', 'bf:Inter-500'], // equal distance: the one listed first
    ['Upright', '700', 'italic', 'tf:fonts/U-500.ttf'], // no italic face: nearest upright weight
    ['Upright', '400', 'normal', 'tf:fonts/U-300.ttf'],
    ['Georgia, Inter', '400', 'normal', 'bf:Inter-400'],
    ['Georgia, serif', '600', 'normal', 'IS-700'],
    ['Georgia', '500', 'italic', 'IS-400i'],
    ['', '', '', 'IS-400'],
    ['Invoice Sans', 'weird', 'normal', 'IS-400'],
  ];
  for (const [fam, w, s, key] of cases) assert.equal(R.pickFont(fam, w, s, fonts).key, key, `${fam} ${w} ${s}`);
  // Without a bundle there are no built-in faces: the first font, else the plain built-in key.
  assert.equal(R.pickFont('Georgia', '400', 'normal', fonts.slice(10)).key, 'tf:fonts/U-300.ttf');
  assert.equal(R.pickFont('Georgia', '700', 'italic', []).key, 'IS-400');
});

test('planning a template naming Inter: built-in faces, then Inter under its name with ranges; files by key', async () => {
  const b = H.bundle();
  const tpl = template({ 'style.css': '' });
  const warnings = [];
  const plan = await R.planFonts({ bundle: b, template: tpl, styles: 'body{font-family: Inter, sans-serif}', entry: '<p>x</p>', settings: '', warn: (w) => warnings.push(w) });
  assert.deepEqual(warnings, []);
  assert.deepEqual(b.loads, ['Inter']);
  assert.deepEqual(plan.fonts.map((f) => f.key), ['IS-400', 'IS-700', 'IS-400i', 'IS-700i',
    'bf:Inter-400', 'bf:Inter-500', 'bf:Inter-600', 'bf:Inter-700', 'bf:Inter-400i', 'bf:Inter-700i']);
  assert.deepEqual(Object.keys(plan.files), ['bf:Inter-400', 'bf:Inter-500', 'bf:Inter-600', 'bf:Inter-700', 'bf:Inter-400i', 'bf:Inter-700i']);
  assert.ok(plan.fonts.slice(4).every((f) => f.builtin && f.cover && f.cover.has(0x41)));

  const fam = (rule) => /font-family:"([^"]*)"/.exec(rule)[1];
  const desc = (rule) => /font-weight:(\d+);font-style:(\w+)/.exec(rule).slice(1).join(' ') + (rule.includes('unicode-range') ? ' ranged' : '');
  assert.deepEqual(plan.faces.map((r) => fam(r) + ' ' + desc(r)), [
    'Invoice Sans 400 normal', 'Invoice Sans 700 normal', 'Invoice Sans 400 italic', 'Invoice Sans 700 italic',
    // the built-in family under Inter's name draws what Inter lacks
    'Inter 400 normal', 'Inter 700 normal', 'Inter 400 italic', 'Inter 700 italic',
    'Inter 400 normal ranged', 'Inter 500 normal ranged', 'Inter 600 normal ranged', 'Inter 700 normal ranged',
    'Inter 400 italic ranged', 'Inter 700 italic ranged',
  ]);
  const inter400 = plan.faces[8];
  assert.match(inter400, /unicode-range:U\+0,U\+20-7E,U\+A0-AC,/);
  const url = (r) => /url\("([^"]*)"\)/.exec(r)[1];
  assert.equal(url(plan.faces[5]), plan.fonts[1].url, 'the built-in bold face under Inter');
  assert.equal(url(plan.faces[8]), plan.fonts[4].url);
  assert.equal(R.pickFont('Inter, sans-serif', '600', 'normal', plan.fonts).key, 'bf:Inter-600');
});

test('planning: a whole-name miss loads nothing; a settings value naming a family loads it', async () => {
  const b = H.bundle();
  const plan = await R.planFonts({ bundle: b, template: template({}), styles: 'body{font-family:Interstate}', entry: '', settings: '', warn() {} });
  assert.deepEqual(b.loads, []);
  assert.deepEqual(plan.fonts.map((f) => f.family), ['Invoice Sans', 'Invoice Sans', 'Invoice Sans', 'Invoice Sans', 'Interstate', 'Interstate', 'Interstate', 'Interstate']);
  const plan2 = await R.planFonts({ bundle: b, template: template({}), styles: 'body{font-family:var(--f)}', entry: '', settings: 'Plus Jakarta Sans', warn() {} });
  assert.deepEqual(b.loads, ['Plus Jakarta Sans']);
  assert.ok(plan2.fonts.some((f) => f.key === 'bf:PlusJakartaSans-700i'));
  // Plus Jakarta Sans has no Cyrillic: its ranges leave it to the built-in faces declared before it.
  const pjs = plan2.fonts.find((f) => f.key === 'bf:PlusJakartaSans-400');
  assert.ok(!pjs.cover.has('Ж'.codePointAt(0)) && pjs.cover.has(0x41));
});

test('planning: an unsupplied family warns once and is drawn with the built-in faces in frame and PDF alike', async () => {
  const b = H.bundle();
  const warnings = [];
  const plan = await R.planFonts({ bundle: b, template: template({}), styles: 'h1{font-family:Georgia, Inter}\np{font-family:Georgia}', entry: '', settings: '', warn: (w) => warnings.push(w) });
  assert.deepEqual(warnings, ['Font not in the template: Georgia. It is drawn with Invoice Sans. Add the .ttf files to fonts/ and an @font-face rule to use them.']);
  assert.deepEqual(plan.faces.filter((r) => r.includes('"Georgia"')).length, 4);
  // The frame draws Georgia with the built-in faces, so the PDF must too, not fall through to Inter.
  assert.equal(R.pickFont('Georgia, Inter', '700', 'normal', plan.fonts).key, 'IS-700');
});

test('planning: a template font, a WOFF font in the built-in family, and a failed family fetch', async () => {
  const display = H.fontFile('Roboto-Regular.ttf');
  const tpl = template({ 'fonts/Display.ttf': display, 'fonts/Web.woff': new Uint8Array([0, 1]) });
  const styles = '@font-face{font-family:Display;src:url(fonts/Display.ttf)}@font-face{font-family:Web;src:url(fonts/Web.woff)}h1{font-family:Display}h2{font-family:Web}p{font-family:Roboto}';
  const warnings = [];
  const b = H.bundle({ failLoad: true });
  const plan = await R.planFonts({ bundle: b, template: tpl, styles, entry: '', settings: '', warn: (w) => warnings.push(w) });
  assert.deepEqual(warnings, ['"fonts/Web.woff" is a WOFF font. Use the .ttf or .otf file so it can go into the PDF.']);
  assert.deepEqual(Object.keys(plan.files), ['tf:fonts/Display.ttf']);
  assert.ok(!plan.fonts.some((f) => f.builtin), 'a family whose files cannot be fetched gives no faces');
  assert.equal(R.pickFont('Display', '400', 'normal', plan.fonts).key, 'tf:fonts/Display.ttf');
  assert.equal(R.pickFont('Web', '700', 'normal', plan.fonts).key, 'IS-700');
  assert.equal(plan.faces.filter((r) => r.includes('"Web"')).length, 4);
  assert.ok(!plan.styles.includes('Web.woff'));
  // The template's own face: the built-in face of its weight and style under its name, then its
  // own rule, kept to the characters its file has, so the frame draws the rest in the built-in
  // family as the PDF does.
  const regular = plan.fonts.find((f) => f.key === 'IS-400');
  assert.deepEqual(plan.faces.filter((r) => r.includes('"Display"')), [R.faceRule(regular, 'Display')]);
  const own = /@font-face\{font-family:Display;src:url\(fonts\/Display\.ttf\);unicode-range:([^}]*)\}/.exec(plan.styles);
  assert.ok(own, plan.styles);
  assert.equal(own[1], R.unicodeRange(R.templateFonts(tpl, styles, fontkit, () => {}, (p) => InvoiceTemplates.normPath(p)).fonts[0].cover));
  assert.match(own[1], /^U\+[0-9A-F]/);
  // Each weight and style of a template family gets the nearest built-in face, under its own
  // weight and style; a style the family lacks gets none.
  const three = '@font-face{font-family:D;src:url(fonts/Display.ttf);font-weight:600}@font-face{font-family:D;src:url(fonts/Display.ttf);font-weight:300;font-style:italic}' +
    '@font-face{font-family:D;src:url(fonts/Display.ttf);font-weight:600}';
  const plan3 = await R.planFonts({ bundle: b, template: tpl, styles: three, entry: '', settings: '', warn() {} });
  const url = (key) => plan3.fonts.find((f) => f.key === key).url;
  assert.deepEqual(plan3.faces.filter((r) => r.includes('"D"')), [
    `@font-face{font-family:"D";src:url("${url('IS-700')}");font-weight:600;font-style:normal}`,
    `@font-face{font-family:"D";src:url("${url('IS-400i')}");font-weight:300;font-style:italic}`,
  ]);
  // A rule that gives its own range keeps it.
  const ranged = '@font-face{font-family:Display;src:url(fonts/Display.ttf);unicode-range:U+0-7F}';
  assert.equal(R.templateFonts(tpl, ranged, fontkit, () => {}, (p) => InvoiceTemplates.normPath(p)).styles, ranged);
});

test('without a bundle: no built-in faces, template fonts still count, every other text gets IS-400', async () => {
  const tpl = template({ 'fonts/Display.ttf': H.fontFile('Roboto-Regular.ttf') });
  const plan = await R.planFonts({ bundle: null, template: tpl, styles: '', entry: '<p>x</p>', settings: '', warn() {} });
  assert.deepEqual(plan.fonts, []);
  assert.deepEqual(plan.faces, []);
  assert.equal(R.pickFont('sans-serif', '700', 'normal', plan.fonts).key, 'IS-400');
});

test('the preview family: built-in faces are Invoice Sans, other files get one tplfont name each', () => {
  const a = new Uint8Array([1]), b = new Uint8Array([2]);
  assert.equal(R.previewFamily({ key: 'IS-700', base: true }), 'Invoice Sans');
  const na = R.previewFamily({ key: 'bf:Inter-400', bytes: a, weight: 400, style: 'normal' });
  assert.match(na, /^tplfont-\d+$/);
  assert.equal(R.previewFamily({ key: 'bf:Inter-400i', bytes: a, weight: 400, style: 'italic' }), na);
  const nb = R.previewFamily({ key: 'tf:x.ttf', bytes: b, weight: 400, style: 'normal' });
  assert.notEqual(nb, na);
  assert.equal(Number(nb.split('-')[1]), Number(na.split('-')[1]) + 1);
});
