'use strict';
// The page's rights: what a signed-in person is offered, the refusal sentences and the access texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const all = (v) => Object.fromEntries(E.RIGHTS.map((r) => [r, v]));
const ADMIN = { admin: true, canWrite: true, role: 'admin', rights: all(true) };
const EDITOR = { admin: false, canWrite: true, role: 'editor', rights: E.defaultRights('editor') };
const VIEWER = { admin: false, canWrite: false, role: 'viewer', rights: { ...all(true) } };
const BARE_VIEWER = { admin: false, canWrite: false, role: 'viewer', rights: all(false) };
// An admin by role who holds no admin key is no admin: the rights object decides.
const KEYLESS_ADMIN = { admin: false, canWrite: true, role: 'admin', rights: { ...all(false), sendInvoices: true } };

test('the constants: eight rights, three roles, the viewer right and every action need', () => {
  assert.deepEqual([...E.RIGHTS], ['deleteInvoices', 'editIssued', 'manageClients', 'manageIssuers', 'manageTemplates',
    'manageMedia', 'exportData', 'sendInvoices']);
  assert.deepEqual([...E.RIGHT_ORDER].sort(), [...E.RIGHTS].sort());
  assert.deepEqual(Object.keys(E.ROLES), ['admin', 'editor', 'viewer']);
  assert.equal(E.ROLES.viewer.about, 'Sees the invoices of their issuers and downloads PDFs. Changes nothing.');
  assert.deepEqual([...E.VIEWER_RIGHTS], ['exportData']);
  assert.equal(Object.keys(E.NEEDS).length, 95);
  const byNeed = {};
  for (const [act, need] of Object.entries(E.NEEDS)) byNeed[need] = (byNeed[need] || 0) + 1;
  assert.deepEqual(byNeed, { write: 34, deleteInvoices: 3, sendInvoices: 2, manageClients: 5, manageIssuers: 15,
    manageTemplates: 24, manageMedia: 1, exportData: 1, admin: 10 });
  assert.deepEqual(E.defaultRights('admin'), all(true));
  assert.deepEqual(E.defaultRights('editor'), { ...all(false), manageClients: true, sendInvoices: true, manageMedia: true });
  assert.deepEqual(E.defaultRights('viewer'), all(false));
  assert.deepEqual(E.defaultRights('__proto__'), all(false));
});

test('needFor: the table, the studio mode switch, and names that are no action', () => {
  const cases = [
    ['save', undefined, 'write'], ['send', undefined, 'sendInvoices'], ['protect', undefined, 'admin'],
    ['data-export', undefined, 'exportData'], ['data-import', undefined, 'admin'], ['lock', undefined, ''],
    // The document editor's and the lock screen's actions by their own names.
    ['doc-refresh', undefined, 'write'], ['doc-clear', undefined, ''], ['lk-recovery-in', undefined, ''],
    ['my-password', undefined, ''], ['media-batch-bg', undefined, 'write'], ['doc-party-refresh', undefined, ''],
    ['st-mode', 'customise', 'manageIssuers'], ['st-mode', 'code', 'manageTemplates'], ['st-mode', 'preview', ''],
    ['constructor', undefined, ''], ['__proto__', undefined, ''], ['toString', undefined, ''], [undefined, undefined, ''],
  ];
  for (const [act, v, want] of cases) assert.equal(E.needFor(act, v), want, String(act));
  assert.equal(E.invoiceNeed(null), 'write');
  assert.equal(E.invoiceNeed({ status: 'draft' }), 'write');
  assert.equal(E.invoiceNeed({ status: 'issued' }), 'editIssued');
  assert.equal(E.invoiceNeed({ status: 'paid' }), 'editIssued');
  assert.equal(E.documentNeed(undefined), 'write');
  assert.equal(E.documentNeed({ status: 'draft' }), 'write');
  assert.equal(E.documentNeed({ status: 'final' }), 'editIssued');
});

test('can: every role against every kind of need', () => {
  const needs = ['', 'write', 'admin', 'exportData', 'sendInvoices', 'editIssued', 'manageClients'];
  const rows = [
    // person, then the answer for each need above
    [null, [true, true, true, true, true, true, true]],
    [ADMIN, [true, true, true, true, true, true, true]],
    [EDITOR, [true, true, false, false, true, false, true]],
    // A viewer holding every right may still only use the viewer rights: they cannot write.
    [VIEWER, [true, false, false, true, false, false, false]],
    [BARE_VIEWER, [true, false, false, false, false, false, false]],
    [KEYLESS_ADMIN, [true, true, false, false, true, false, false]],
    // Rights that are not the boolean true do not count.
    [{ canWrite: true, rights: { sendInvoices: 'yes', exportData: 1 } }, [true, true, false, false, false, false, false]],
    [{ canWrite: true, rights: null }, [true, true, false, false, false, false, false]],
  ];
  for (const [person, want] of rows) {
    assert.deepEqual(needs.map((n) => E.can(person, n)), want, JSON.stringify(person));
  }
});

test('whyNot: the three refusals', () => {
  assert.equal(E.whyNot(EDITOR, 'admin'), 'Only an admin can do that.');
  assert.equal(E.whyNot(VIEWER, 'admin'), 'Only an admin can do that.');
  assert.equal(E.whyNot(VIEWER, 'write'), 'You can view this data, not change it.');
  assert.equal(E.whyNot(BARE_VIEWER, 'sendInvoices'), 'You can view this data, not change it.');
  assert.equal(E.whyNot(BARE_VIEWER, 'exportData'),
    "You don't have the right to do that (export data). An admin can give it to you.");
  assert.equal(E.whyNot({ ...EDITOR, rights: { ...EDITOR.rights, sendInvoices: false } }, 'sendInvoices'),
    "You don't have the right to do that (send invoices). An admin can give it to you.");
  assert.equal(E.whyNot(EDITOR, 'editIssued'),
    "You don't have the right to do that (change issued and paid invoices and final documents). An admin can give it to you.");
  // A need without a label is named as it is, in lower case.
  assert.equal(E.whyNot(EDITOR, 'Teleport'), "You don't have the right to do that (teleport). An admin can give it to you.");
  assert.equal(E.whyNot(EDITOR, 'constructor'), "You don't have the right to do that (constructor). An admin can give it to you.");
});

test('accessText and canText', () => {
  const list = [{ id: 'a', name: 'Acme Ltd' }, { id: 'b', name: 'Bee' }, { id: '__proto__', name: 'Proto' }];
  const cases = [
    ['admin', ['a'], 'All issuers'],
    ['editor', 'all', 'All issuers'],
    ['editor', ['b', 'a'], 'Bee, Acme Ltd'],
    ['viewer', ['a', 'gone'], 'Acme Ltd, an issuer that was deleted'],
    ['editor', ['__proto__'], 'Proto'],
    ['editor', [], 'No issuers yet'],
    ['editor', 5, 'No issuers yet'],
  ];
  for (const [role, issuers, want] of cases) assert.equal(E.accessText(role, issuers, list), want, JSON.stringify(issuers));
  assert.equal(E.accessText('editor', ['a'], null), 'an issuer that was deleted');

  assert.equal(E.canText('admin', {}), 'Everything');
  assert.equal(E.canText('editor', E.defaultRights('editor')),
    'Make invoices and change drafts, send invoices, change and delete clients and people, add and change shared images');
  assert.equal(E.canText('editor', { exportData: true, deleteInvoices: true, unknown: true }),
    'Make invoices and change drafts, delete invoices and documents, export data');
  // A viewer's text names only the rights a viewer can use.
  assert.equal(E.canText('viewer', all(true)), 'View invoices and download PDFs, export data');
  assert.equal(E.canText('viewer', null), 'View invoices and download PDFs');
});
