'use strict';
// A template is outside input: filling it stops with a line-numbered error once its output or
// its work passes the caps, so a runaway template answers at once instead of freezing the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const T = require('../../ui/templates.js');

const ctx = (n) => ({ items: Array.from({ length: n }, (_, i) => ({ desc: 'Line ' + (i + 1) })), invoice: { number: '7' } });

// Six nested loops over the items, one per line: 51^6 passes if nothing stopped it.
const NESTED = ['<table>',
  '{{#each items}}', '{{#each ../items}}', '{{#each ../../items}}', '{{#each ../../../items}}',
  '{{#each ../../../../items}}', '{{#each ../../../../../items}}<tr><td>{{desc}}</td></tr>',
  '{{/each}}{{/each}}{{/each}}{{/each}}{{/each}}{{/each}}', '</table>'].join('\n');

test('six nested loops over 51 lines stop with an error well within a second', () => {
  // Processor time, not wall time: the test runners share the machine.
  const c0 = process.cpuUsage();
  const r = T.fill(NESTED, ctx(51));
  const used = process.cpuUsage(c0);
  const ms = (used.user + used.system) / 1000;
  assert.ok(ms < 1000, 'answered after ' + ms.toFixed(0) + ' ms of processor time');
  assert.equal(r.errors.length, 1);
  assert.match(r.errors[0], /^Line [2-7]: the (filled page passes 8 MiB here|template takes more than 2,000,000 steps to fill), so it was stopped\. Check the \{\{#each\}\} blocks around this line\.$/);
  assert.ok(r.html.length <= T.FILL_LIMITS.output);
});

test('the output cap and the step cap each stop a fill, naming the line', () => {
  const big = { items: ctx(2000).items.map((x) => ({ desc: 'x'.repeat(5000) })) };
  // 2000 x 5000 characters = 10 MB of output from few steps.
  const out = T.fill('<p>\n{{#each items}}\n{{desc}}{{/each}}', big);
  assert.deepEqual(out.errors, ['Line 3: the filled page passes 8 MiB here, so it was stopped. Check the {{#each}} blocks around this line.']);
  assert.ok(out.html.length <= T.FILL_LIMITS.output && out.html.length > T.FILL_LIMITS.output - 5001);
  // Loops that write nothing still count their steps.
  const quiet = T.fill('a\n{{#each items}}{{#each ../items}}{{#if x}}{{/if}}{{/each}}{{/each}}', ctx(2000));
  assert.equal(quiet.errors.length, 1);
  assert.match(quiet.errors[0], /^Line 2: the template takes more than 2,000,000 steps to fill/);
  // Caps may be given; parse errors stay first.
  const small = T.fill('{{/if}}{{#each items}}{{desc}}{{/each}}', ctx(10), { output: 1 << 20, steps: 12 });
  assert.deepEqual(small.errors, ['Line 1: {{/if}} has no matching {{#if}}.',
    'Line 1: the template takes more than 12 steps to fill, so it was stopped. Check the {{#each}} blocks around this line.']);
});

test('an ordinary long invoice stays well inside the caps', () => {
  const r = T.fill('{{#each items}}<tr><td>{{@number}}</td><td>{{desc}}</td><td>{{../invoice.number}}</td></tr>{{/each}}', ctx(5000));
  assert.deepEqual(r.errors, []);
  assert.ok(r.html.includes('<td>5000</td><td>Line 5000</td><td>7</td>'));
});

test('fill tells which line made the elements of its output, for errors found once it is laid out', () => {
  const src = ['<h1>Title</h1>', '{{#each items}}<p>{{desc}}</p>', '{{/each}}<footer><b>end</b> a < b</footer>'].join('\n');
  const r = T.fill(src, ctx(3));
  // h1 from line 1; three p from the loop on line 2; footer and b after the loop (line 3 has no
  // tag of its own: text after a block is told by the last line the filler stood on).
  assert.deepEqual(r.lines, [[0, 1], [1, 2]]);
  const cases = [[0, 1], [1, 2], [3, 2], [5, 2], [99, 2]];
  for (const [index, line] of cases) assert.equal(T.lineOfElement(r.lines, index), line, String(index));
  assert.equal(T.lineOfElement([], 4), 0);
  assert.equal(T.lineOfElement(undefined, 4), 0);
  // A flood of elements from a nested loop points at the loop.
  const flood = T.fill(['<h1>x</h1>', '{{#each items}}{{#each ../items}}', '<p><br></p>{{/each}}{{/each}}'].join('\n'), ctx(50));
  assert.equal(T.lineOfElement(flood.lines, 4000), 2);
});
