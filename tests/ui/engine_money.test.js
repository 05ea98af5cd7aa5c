'use strict';
// Reading typed numbers, rounding to cents, writing money and forming totals.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

test('num reads typed numbers and gives 0 for anything unreadable', () => {
  const cases = [
    [null, 0], [undefined, 0], ['', 0], ['abc', 0], [Infinity, 0], [-Infinity, 0], [NaN, 0],
    ['Infinity', 0], ['1e999', 0], [' 12 ', 12], ['-3,5', -3.5], ['1.5e2', 150], ['2,5,1', 2.5],
    ['1 234,50', 1234.5], ['1\u00a0234,50', 1234.5], ['1\u202f234.5', 1234.5], ['1\t2\n3', 123],
    ['12,5 %', 12.5], ['1,234.50', 1.234], ['.5', 0.5], ['5.', 5], ['+7', 7], ['1.5e', 1.5],
    ['1e-2x', 0.01], ['--1', 0], ['-', 0], ['€ 5', 0], [42, 42], [-0, 0], [true, 0], [false, 0],
    [{}, 0], [[], 0], [['7'], 7], [{ toString: 'x' }, 0], [10n, 10]
  ];
  for (const [v, want] of cases) assert.equal(Object.is(E.num(v), want), true, `num(${String(typeof v === 'object' ? JSON.stringify(v) : v)}) = ${E.num(v)}, want ${want}`);
});

test('round2 rounds to cents with halves upward and keeps non-finite amounts out', () => {
  const cases = [
    [1.005, 1.01], [-1.005, -1], [0.1 + 0.2, 0.3], [2.675, 2.68], [1.234, 1.23], [-2.5, -2.5],
    [-0.004, 0], [0, 0], [123456789.995, 123456790], [Infinity, 0], [-Infinity, 0], [NaN, 0],
    [1e200 * 1e200, 0], [1e307, 1e307], [-1e307, -1e307]
  ];
  for (const [x, want] of cases) assert.ok(Object.is(E.round2(x), want), `round2(${x}) = ${E.round2(x)}, want ${want}`);
});

test('fmtNum groups thousands with spaces and keeps the sign of tiny negatives', () => {
  const cases = [
    [[1234567.891], '1 234 567.89'], [[-0.001], '-0.00'], [[0], '0.00'], [[-0], '0.00'],
    [[999.995], '1 000.00'], [[1.005], '1.00'], [[100, 0], '100'], [[1234.5, 0], '1 235'],
    [[123], '123.00'], [[1234], '1 234.00'], [[-1234567], '-1 234 567.00'], [[0.125, 2], '0.13'],
    [[1e21, 2], '1 000 000 000 000 000 000 000.00'], [[-1e22, 0], '-10 000 000 000 000 000 000 000'],
    [['1 234,5'], '1 234.50'], [[NaN], '0.00'], [[undefined], '0.00'], [[5, 3], '5.000']
  ];
  for (const [args, want] of cases) assert.equal(E.fmtNum(...args), want, `fmtNum(${args.join(', ')})`);
});

test('money writes the symbol before or the code after the amount', () => {
  const cases = [
    [[1234.5, 'EUR'], '\u20ac 1 234.50'], [[-5, 'CHF'], '-5.00 CHF'], [[1500, 'GBP', true], '\u00a3 1 500'],
    [[2.5, 'USD', true], '$ 2.50'], [[0, 'MKD'], '0.00 MKD'], [[10, 'BGN'], '10.00 BGN'],
    [[10, ''], '10.00 '], [[10], '10.00 '], [[10, 'constructor'], '10.00 constructor'],
    [[10, '__proto__'], '10.00 __proto__'], [[1.999, 'EUR', true], '\u20ac 2'], [['12,5', 'USD'], '$ 12.50']
  ];
  for (const [args, want] of cases) assert.equal(E.money(...args), want, `money(${args.join(', ')})`);
});

test('qtyText and pctText drop decimals only for whole numbers', () => {
  assert.deepEqual([E.qtyText(3), E.qtyText(2.5), E.qtyText(1000), E.pctText(20), E.pctText(7.75), E.pctText('18')],
    ['3', '2.50', '1 000', '20', '7.75', '18']);
});

test('the offered currencies and their symbols', () => {
  assert.deepEqual(E.CURRENCIES, ['EUR', 'USD', 'GBP', 'CHF', 'MKD', 'BGN']);
  assert.deepEqual(E.CURRENCY_SYMBOLS, { EUR: '\u20ac', USD: '$', GBP: '\u00a3' });
});

test('calc rounds each line, the subtotal, the tax and the total', () => {
  const cases = [
    { inv: { items: [{ qty: 1, rate: 0.1 }, { qty: 1, rate: 0.2 }], taxRate: 0 }, subtotal: 0.3, tax: 0, total: 0.3, amounts: [0.1, 0.2] },
    { inv: { items: [{ desc: 'Work', qty: 3, rate: 33.333 }], taxRate: 20 }, subtotal: 100, tax: 20, total: 120, amounts: [100] },
    { inv: { items: [{ qty: '2,5', rate: '1 000' }], taxRate: '18 %' }, subtotal: 2500, tax: 450, total: 2950, amounts: [2500] },
    { inv: { items: [{ qty: 1, rate: 0.005 }, { qty: 1, rate: 0.005 }], taxRate: 0 }, subtotal: 0.02, tax: 0, total: 0.02, amounts: [0.01, 0.01] },
    { inv: { items: [{ qty: 1, rate: 10.05 }], taxRate: 5 }, subtotal: 10.05, tax: 0.5, total: 10.55, amounts: [10.05] },
    { inv: { items: [{ qty: 1e200, rate: 1e200 }], taxRate: 1e200 }, subtotal: 0, tax: 0, total: 0, amounts: [0] },
    { inv: { items: 'not a list', taxRate: 20 }, subtotal: 0, tax: 0, total: 0, amounts: [] },
    { inv: { items: [null, 7, { qty: 2, rate: 3 }] }, subtotal: 6, tax: 0, total: 6, amounts: [0, 0, 6] },
    { inv: null, subtotal: 0, tax: 0, total: 0, amounts: [] }
  ];
  for (const c of cases) {
    const r = E.calc(c.inv);
    assert.deepEqual([r.subtotal, r.tax, r.total], [c.subtotal, c.tax, c.total], JSON.stringify(c.inv));
    assert.deepEqual(r.items.map((i) => i.amount), c.amounts);
    assert.ok(JSON.stringify(r).indexOf('null') < 0, 'no amount is written as null');
  }
  const r = E.calc({ items: [{ desc: 5, qty: '1', rate: 2, extra: 'x' }], taxRate: 10 });
  assert.deepEqual(r, { items: [{ desc: '5', qty: 1, rate: 2, amount: 2 }], subtotal: 2, taxRate: 10, tax: 0.2, total: 2.2 });
});

test('sums adds totals per currency in first-seen order and never concatenates text', () => {
  const list = [
    { currency: 'USD', total: 100.1 }, { total: 5 }, { currency: 'EUR', total: '1 000,5' },
    { currency: 'USD', total: 0.2 }, { currency: 'MKD' }, null, 'junk', { currency: '__proto__', total: 1 },
    { currency: 'CHF', total: 3 }, { currency: 'constructor', total: 4 }, { currency: 'toString', total: 5 }
  ];
  const m = E.sums(list);
  assert.deepEqual(Object.keys(m), ['USD', 'EUR', 'MKD', '__proto__', 'CHF', 'constructor', 'toString']);
  assert.deepEqual([m.constructor, m.toString], [4, 5]);
  assert.equal(Object.getPrototypeOf(m), Object.prototype);
  assert.equal(m.USD, 100.3);
  assert.equal(m.EUR, 1005.5);
  assert.equal(m.MKD, 0);
  assert.equal(m['__proto__'], 1);
  assert.equal(m.CHF, 3);
  assert.equal(E.sums([{ currency: 7, total: 2 }, { currency: '7', total: 1 }])['7'], 3);
  assert.deepEqual(Object.keys(E.sums('nope')), []);
});

test('showSums joins the currencies and shows zero in the issuer currency when empty', () => {
  assert.equal(E.showSums(E.sums([{ currency: 'EUR', total: 1200 }, { currency: 'USD', total: 300 }])), '\u20ac 1 200.00 + $ 300.00');
  assert.equal(E.showSums(E.sums([]), 'CHF'), '0.00 CHF');
  assert.equal(E.showSums({}), '\u20ac 0.00');
  assert.equal(E.showSums(null, 'USD'), '$ 0.00');
});
