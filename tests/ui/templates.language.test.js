'use strict';
// The placeholder language: parse, fill, escaping and editable spots.
const test = require('node:test');
const assert = require('node:assert/strict');
const T = require('../../ui/templates.js');

const html = (src, ctx) => T.fill(src, ctx).html;

test('htmlEsc escapes the five characters, ampersand first', () => {
  assert.equal(T.htmlEsc('<a href="x">Tom & Jerry\'s</a>'), '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
  assert.equal(T.htmlEsc('&lt;'), '&amp;lt;');
  assert.equal(T.htmlEsc(null), '');
  assert.equal(T.htmlEsc(5), '5');
});

test('values, raw values, comments and printing', () => {
  const ctx = { a: '<b>', n: 0.5, big: 1e21, t: true, f: false, nil: null, obj: { x: 1 }, list: [1, 2], s: 'x' };
  const cases = [
    ['{{a}}|{{{a}}}', '&lt;b&gt;|<b>'],
    ['{{ n }} {{big}} {{t}} {{f}}', '0.5 1e+21 true false'],
    ['[{{nil}}][{{obj}}][{{list}}]', '[][][]'],
    ['a{{! a comment }}b', 'ab'],
    ['a{{!-- has }} inside --}}b', 'ab'],
    ['{{{! raw comment }}}x', 'x'],
    ['text only', 'text only'],
    ['{{this.s}}{{./s}}', 'x'],
    ['{{list.1}}{{list.length}}', '2']
  ];
  for (const [src, want] of cases) assert.equal(html(src, ctx), want, src);
  assert.deepEqual(T.fill(null, {}), { html: '', errors: [], warnings: [], lines: [] });
});

test('truthiness of if and unless', () => {
  const ctx = { empty: [], one: [0], zero: 0, nan: NaN, str0: '0', strF: 'false', obj: {}, es: '', nil: null };
  const cases = [
    ['empty', false], ['one', true], ['zero', false], ['nan', false], ['str0', true],
    ['strF', true], ['obj', true], ['es', false], ['nil', false], ['missing', false]
  ];
  for (const [k, want] of cases) {
    assert.equal(html('{{#if ' + k + '}}y{{else}}n{{/if}}', ctx), want ? 'y' : 'n', 'if ' + k);
    assert.equal(html('{{#unless ' + k + '}}y{{else}}n{{/unless}}', ctx), want ? 'n' : 'y', 'unless ' + k);
  }
  assert.equal(html('{{# if one }}a{{ else }}b{{/ if }}', ctx), 'a');
});

test('each over lists and objects, loop variables and else', () => {
  const ctx = {
    invoice: { number: 'INV-7' },
    items: [{ desc: 'A' }, { desc: 'B' }, { desc: 'C' }],
    map: { x: 1, y: 2 },
    none: [], nothing: {}
  };
  assert.equal(html('{{#each items}}{{desc}} of {{../invoice.number}};{{/each}}', ctx), 'A of INV-7;B of INV-7;C of INV-7;');
  assert.equal(html('{{#each items}}{{invoice.number}}{{/each}}', ctx), 'INV-7INV-7INV-7');
  assert.equal(html('{{#each items}}{{@index}}/{{@number}}/{{@key}}/{{@first}}/{{@last}} {{/each}}', ctx),
    '0/1/0/true/false 1/2/1/false/false 2/3/2/false/true ');
  assert.equal(html('{{#each map}}{{@key}}={{this}}@{{@index}} {{/each}}', ctx), 'x=1@0 y=2@1 ');
  assert.equal(html('{{#each none}}x{{else}}empty {{invoice.number}}{{/each}}', ctx), 'empty INV-7');
  assert.equal(html('{{#each nothing}}x{{else}}none{{/each}}', ctx), 'none');
  assert.equal(html('{{#each invoice.number}}x{{else}}not a list{{/each}}', ctx), 'not a list');
  // nested loops: loop variables are found from the nearest scope outward
  assert.equal(html('{{#each items}}{{#each ../map}}{{@index}}{{../@index}}{{/each}},{{/each}}', ctx), '0010,0111,0212,');
  assert.equal(html('{{#each items}}{{#each ../map}}{{../../invoice.number}}{{/each}}{{/each}}', { ...ctx, items: [1] }), 'INV-7INV-7');
  // ../ at the outermost scope stays there
  assert.equal(html('{{../../invoice.number}}', ctx), 'INV-7');
  // a second else keeps adding to the second branch
  assert.equal(html('{{#if none}}a{{else}}b{{else}}c{{/if}}', ctx), 'bc');
});

test('look-ups: unknown names warn once per line, known first segments do not', () => {
  const ctx = { issuer: { bank: { iban: 'X' }, name: 'Co' } };
  const r = T.fill('{{issuer.bank}}{{issuer.nosuch}}{{issuer.name.first}}\n{{nosuch.x}}{{nosuch.x}}{{#if nosuch.x}}{{/if}}\n{{nosuch.x}}{{@index}}', ctx);
  assert.equal(r.html, '\n\n');
  assert.deepEqual(r.warnings, [
    'Line 2: {{nosuch.x}} is not a known placeholder.',
    'Line 3: {{nosuch.x}} is not a known placeholder.',
    'Line 3: {{@index}} is not a known placeholder.'
  ]);
  assert.deepEqual(T.fill('{{{ }}}', {}).warnings, ['Line 1: {{}} is not a known placeholder.']);
});

test('inherited names are not placeholders', () => {
  const ctx = { words: { constructor: 'Made by' }, items: [] };
  const r = T.fill('{{words.constructor}}|{{toString}}|{{words.hasOwnProperty}}|{{items.length}}|{{__proto__}}|{{constructor.name}}', ctx);
  assert.equal(r.html, 'Made by|||||');
  assert.deepEqual(r.warnings, [
    'Line 1: {{toString}} is not a known placeholder.',
    'Line 1: {{__proto__}} is not a known placeholder.',
    'Line 1: {{constructor.name}} is not a known placeholder.'
  ]);
  const own = JSON.parse('{"__proto__": {"x": "own"}}');
  assert.equal(html('{{__proto__.x}}', own), 'own');
});

test('parse builds a tree of text, value and block nodes', () => {
  const { ast, errors } = T.parse('Hi {{name}}\n{{#each items}}{{{desc}}}{{else}}none{{/each}}');
  assert.deepEqual(errors, []);
  assert.deepEqual(ast, [
    { type: 'text', text: 'Hi ' },
    { type: 'value', path: 'name', raw: false, line: 1 },
    { type: 'text', text: '\n' },
    {
      type: 'block', kind: 'each', path: 'items', line: 2,
      first: [{ type: 'value', path: 'desc', raw: true, line: 2 }],
      second: [{ type: 'text', text: 'none' }]
    }
  ]);
  assert.deepEqual(T.parse(undefined), { ast: [], errors: [] });
});

test('parse errors, with their lines', () => {
  const cases = [
    ['{{#with a}}x', ['Line 1: {{#with}} is not supported. Use #if, #unless or #each.']],
    ['\n{{#each}}', ['Line 2: {{#each}} needs a name, e.g. {{#each items}}.']],
    ['{{#if   }}', ['Line 1: {{#if}} needs a name, e.g. {{#if items}}.']],
    ['a\n\n{{/if}}', ['Line 3: {{/if}} has no matching {{#if}}.']],
    ['{{#if a}}x\n{{/each}}', ['Line 2: {{/each}} closes {{#if}} from line 1.']],
    ['{{else}}', ['Line 1: {{else}} is outside any {{#if}}, {{#unless}} or {{#each}}.']],
    ['x\n{{ }}', ['Line 2: empty {{ }}.']],
    ['{{#if a}}\n{{#each b}}', ['Line 2: {{#each b}} is never closed.', 'Line 1: {{#if a}} is never closed.']],
    ['ok\n{{!-- never closed }}', ['Line 2: a {{!-- comment --}} is never closed.']],
    ['a {{ b and a long text after it', ['Line 1: "{{ b and a long text…" is missing its closing }}.']],
    ['{{{x}} y', ['Line 1: "{{{x}} y…" is missing its closing }}}.']],
    ['{{#if a}}{{ oops', ['Line 1: "{{ oops…" is missing its closing }}.', 'Line 1: {{#if a}} is never closed.']]
  ];
  for (const [src, errors] of cases) assert.deepEqual(T.parse(src).errors, errors, src);
});

test('parsing goes on after errors and fill still returns what was parsed', () => {
  const r = T.fill('{{#nope}}A{{/if}}B\n{{else}}C{{#if x}}D{{/if}}{{ }}E', { x: 1 });
  assert.equal(r.html, 'AB\nCDE');
  assert.deepEqual(r.errors, [
    'Line 1: {{#nope}} is not supported. Use #if, #unless or #each.',
    'Line 1: {{/if}} has no matching {{#if}}.',
    'Line 2: {{else}} is outside any {{#if}}, {{#unless}} or {{#each}}.',
    'Line 2: empty {{ }}.'
  ]);
  // nothing after an unclosed tag is parsed
  assert.equal(T.fill('A{{x\nB {{y}}', { y: 'Y' }).html, 'A');
});

test('a mismatched closing tag closes the open block all the same', () => {
  const r = T.fill('{{#if a}}x{{/each}}y', { a: false });
  assert.equal(r.html, 'y');
  assert.deepEqual(r.errors, ['Line 1: {{/each}} closes {{#if}} from line 1.']);
});

test('deep nesting neither overflows nor loses its place', () => {
  const depth = 20000;
  const src = '{{#if a}}'.repeat(depth) + 'deep' + '{{/if}}'.repeat(depth);
  const r = T.fill(src, { a: 1 });
  assert.equal(r.html, 'deep');
  assert.deepEqual(r.errors, []);
  assert.equal(T.parse('{{#each a}}'.repeat(depth)).errors.length, depth);
});

test('markEditable marks the elements that show issuer fields', () => {
  const cases = [
    ['<div class="n">{{issuer.name}}</div>', '<div class="n" data-ed="issuer.name">{{issuer.name}}</div>'],
    ['<img src="{{issuer.logo}}" alt="x"/>', '<img src="{{issuer.logo}}" alt="x" data-ed="issuer.logo"/>'],
    ['<img src="{{{ issuer.logo }}}">', '<img src="{{{ issuer.logo }}}" data-ed="issuer.logo">'],
    ['<p>{{issuer.email}} · {{ issuer.phone }} · {{issuer.email}}</p>', '<p data-ed="issuer.email issuer.phone">{{issuer.email}} · {{ issuer.phone }} · {{issuer.email}}</p>'],
    ['<p data-ed="x">{{issuer.name}}</p>', '<p data-ed="x">{{issuer.name}}</p>'],
    ['<p>a<br>{{issuer.thanks}}</p>', '<p>a<br>{{issuer.thanks}}</p>'],
    ['<p><b>x</b>{{issuer.tagline}}</p>', '<p><b>x</b>{{issuer.tagline}}</p>'],
    ['<!-- c -->{{issuer.name}}', '<!-- c -->{{issuer.name}}'],
    ['{{issuer.name}}', '{{issuer.name}}'],
    ['<span title="a>b">{{issuer.website}}</span>', '<span title="a>b" data-ed="issuer.website">{{issuer.website}}</span>'],
    ['<span title="a > b" data-x=\'>\'>{{issuer.wordmark}}</span>', '<span title="a > b" data-x=\'>\' data-ed="issuer.wordmark">{{issuer.wordmark}}</span>'],
    ['<a href="mailto:{{issuer.email}}">{{issuer.email}}</a>', '<a href="mailto:{{issuer.email}}" data-ed="issuer.email">{{issuer.email}}</a>'],
    ['<h1>{{issuer.nameX}}{{issuer.bank.name}}</h1>', '<h1>{{issuer.nameX}}{{issuer.bank.name}}</h1>'],
    ['<h1>\n{{issuer.name}}\n</h1>\n<p>{{issuer.thanks}}</p>', '<h1 data-ed="issuer.name">\n{{issuer.name}}\n</h1>\n<p data-ed="issuer.thanks">{{issuer.thanks}}</p>']
  ];
  for (const [src, want] of cases) assert.equal(T.markEditable(src), want, src);
  assert.equal(Object.keys(T.EDITABLE).length, 8);
  assert.equal(T.EDITABLE['issuer.logo'], 'logo');
  assert.equal(T.markEditable(null), '');
});
