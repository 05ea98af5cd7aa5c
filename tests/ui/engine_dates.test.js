'use strict';
// Dates are local calendar days; these run in a zone with daylight saving.
process.env.TZ = 'Europe/Skopje';
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

test('the test zone really changes its offset on the DST weekends of 2026', () => {
  assert.notEqual(new Date(2026, 2, 28, 12).getTimezoneOffset(), new Date(2026, 2, 30, 12).getTimezoneOffset());
  assert.notEqual(new Date(2026, 9, 24, 12).getTimezoneOffset(), new Date(2026, 9, 26, 12).getTimezoneOffset());
});

test('fmtDate writes English dates and nothing for texts that are not dates', () => {
  const cases = [
    ['2026-09-28', 'Sep 28, 2026'], ['2026-01-05T10:00', 'Jan 5, 2026'], ['2026-12-31', 'Dec 31, 2026'],
    ['0999-02-01', 'Feb 1, 0999'], ['', ''], ['28.09.2026', ''], ['2026-9-28', ''], ['2026-13-01', ''],
    ['2026-00-10', ''], ['2026-05-00', ''], ['2026-05-32', ''], [null, ''], [20260928, ''], [{}, '']
  ];
  for (const [iso, want] of cases) assert.equal(E.fmtDate(iso), want, `fmtDate(${iso})`);
});

test('today is the local calendar day, not the UTC one', () => {
  // 23:30 UTC on New Year's Eve is already the first of January in Skopje.
  assert.equal(E.today(Date.UTC(2026, 11, 31, 23, 30)), '2027-01-01');
  assert.equal(E.today(new Date(2026, 2, 29, 2, 30)), '2026-03-29');
  assert.equal(E.today(Date.UTC(2026, 0, 5, 8)), '2026-01-05');
  assert.match(E.today(), /^\d{4}-\d{2}-\d{2}$/);
});

test('addDays counts calendar days from noon across month ends and DST changes', () => {
  const cases = [
    ['2026-03-28', 2, '2026-03-30'], ['2026-03-29', 1, '2026-03-30'], ['2026-03-30', -2, '2026-03-28'],
    ['2026-10-24', 2, '2026-10-26'], ['2026-10-25', 1, '2026-10-26'], ['2026-10-26', -1, '2026-10-25'],
    ['2026-01-31', 1, '2026-02-01'], ['2026-01-31', 30, '2026-03-02'], ['2028-02-28', 1, '2028-02-29'],
    ['2027-02-28', 1, '2027-03-01'], ['2026-12-31', 1, '2027-01-01'], ['2026-03-01', -1, '2026-02-28'],
    ['2026-05-10', 0, '2026-05-10'], ['2026-05-10', '14', '2026-05-24'], ['2026-05-10', 1.9, '2026-05-11'],
    ['2026-05-10', 365, '2027-05-10'], ['0050-06-15', 1, '0050-06-16'], ['2026-05-10T23:59', 1, '2026-05-11'],
    ['', 14, ''], ['junk', 1, ''], [null, 1, ''], ['2026-05-10', 1e12, '']
  ];
  for (const [s, n, want] of cases) assert.equal(E.addDays(s, n), want, `addDays(${s}, ${n})`);
});

test('statusOf shows overdue only after the due day and never for drafts or paid invoices', () => {
  const now = new Date(2026, 5, 15, 9, 0);
  const cases = [
    [{ status: 'issued', due: '2026-06-14' }, 'overdue'], [{ status: 'issued', due: '2026-06-15' }, 'issued'],
    [{ status: 'issued', due: '2026-06-16' }, 'issued'], [{ status: 'draft', due: '2020-01-01' }, 'draft'],
    [{ status: 'paid', due: '2020-01-01' }, 'paid'], [{ status: 'issued', due: '' }, 'issued'],
    [{ due: '2026-06-01' }, 'overdue'], [{ status: 'weird', due: '2026-06-20' }, 'issued'], [null, 'issued'],
    [{ status: 'issued', due: 20260101 }, 'issued']
  ];
  for (const [inv, want] of cases) assert.equal(E.statusOf(inv, now), want, JSON.stringify(inv));
  // Just after midnight local time the day has changed even though UTC still shows the day before.
  assert.equal(E.statusOf({ status: 'issued', due: '2026-06-14' }, new Date(2026, 5, 15, 0, 30)), 'overdue');
});
