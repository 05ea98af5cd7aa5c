'use strict';
// The Activity page's vocabulary: the sentence of each log entry, its kind for the filters,
// and the temporary passwords of the Users page.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../ui/engine.js');

const names = { template: (id) => (id === 'user:t1' ? 'Letterhead' : null) };
const entry = (action, target = '', detail = {}, user = { id: 'p-1', name: 'Ann' }) => ({ action, target, detail, user, t: 1700000000 });

test('describeLog: one sentence per action', () => {
  const cases = [
    [entry('signin'), 'Signed in'],
    [entry('signin.recovery'), 'Signed in with the recovery key'],
    [entry('signin.failed'), 'Tried to sign in with a wrong password'],
    [entry('signin.failed', '', {}, { id: 'recovery', name: 'Recovery key' }), 'Tried to sign in with a wrong recovery key'],
    [entry('signout', '', { reason: 'button' }), 'Locked the app'],
    [entry('signout', '', { reason: 'idle' }), 'The app locked after time without use'],
    [entry('signout', '', { reason: 'close' }), 'Closed the app'],
    [entry('signout', '', { reason: 'recovery' }), 'Locked the app after using the recovery key'],
    [entry('signout', '', { reason: 'import' }), 'Signed out by importing a workspace'],
    [entry('signout', '', { reason: 'toString' }), 'Signed out'],
    [entry('signout', '', null), 'Signed out'],
    [entry('export.workspace', 'Ledgerwick workspace 2025-03-14-0930.zip'), 'Exported the whole workspace to Ledgerwick workspace 2025-03-14-0930.zip'],
    [entry('export.readable', 'r.zip'), 'Exported a readable copy to r.zip'],
    [entry('import.workspace', '', { stamp: 'x' }), 'Replaced the data with an imported workspace'],
    [entry('import.workspace', '', { backup: 'backups/before import', files: 4 }), 'Replaced the data with an imported workspace (the previous data is in backups/before import)'],
    [entry('import.data', 'old.zip', { mode: 'replace', invoices: 4 }), 'Replaced the data with old.zip'],
    [entry('import.data', 'a.zip', { mode: 'add', invoices: 3, documents: 0, persons: 0, clients: 1, issuers: 1, templates: 0, pdfs: 2, images: 0 }),
      'Imported a.zip: added 3 invoices, 1 client, 1 issuer, 0 templates'],
    [entry('import.data', 'b.zip', { mode: 'add', invoices: 1, documents: 2, persons: 1, clients: 0, issuers: 2, templates: 1, images: 5 }),
      'Imported b.zip: added 1 invoice, 2 documents, 1 person, 0 clients, 2 issuers, 1 template, 5 images'],
    [entry('password.change'), 'Changed their password'],
    [entry('vault.setup'), 'Switched on protection with passwords'],
    [entry('person.add', 'Ed', { id: 'p-2', role: 'editor', issuers: 'all', rights: {} }), 'Added Ed as editor'],
    [entry('person.add', 'Vi', { role: 'viewer' }), 'Added Vi as viewer'],
    [entry('person.update', 'Ed', { role: 'admin' }), 'Changed the access of Ed (admin)'],
    [entry('person.reset', 'Ed', { id: 'p-2', temporary: true }), 'Gave Ed a temporary password'],
    [entry('person.reset', 'Ann', { id: 'p-1', temporary: false }), 'Set a new password for Ann with the recovery key'],
    [entry('person.remove', 'Ed', { id: 'p-2' }), 'Removed Ed'],
    [entry('recovery.new'), 'Made a new recovery key'],
    [entry('settings.lock', '', { minutes: 30 }), 'Set the app to lock after 30 minutes without use'],
    [entry('settings.lock', '', { minutes: 0 }), 'Turned off locking after time without use'],
    [entry('keys.replace.failed', '', { error: 'disk full' }), 'Replacing keys did not finish: disk full'],
    [entry('keys.replace.failed', '', {}), 'Replacing keys did not finish: unknown error'],
    [entry('keys.replace.skipped', 'data/issuer-1.bin'), 'Set aside a file that could not be re-encrypted: data/issuer-1.bin'],
    [entry('data.save', '', { changed: ['shared', 'issuer:a'], created: [], kept: [], removed: [] }), 'Saved 2 data files'],
    [entry('data.save', '', { changed: ['shared'], kept: [] }), 'Saved 1 data file'],
    [entry('data.save', '', { changed: [], kept: ['issuer:a', 'shared'] }), 'Tried to change without the right: issuer:a, shared'],
    [entry('template.save', 'user:t1'), 'Saved the template Letterhead'],
    [entry('template.delete', 'user:gone'), 'Deleted the template a template that was deleted'],
    [entry('language.add', 'German'), 'Added the language German'],
    [entry('language.edit', 'German'), 'Changed the translation of German'],
    [entry('language.delete', 'German'), 'Removed the language German'],
    [entry('invoice.add', '7-2025', { issuer: 'Acme' }), 'Created invoice 7-2025'],
    [entry('invoice.edit', '7'), 'Changed invoice 7'],
    [entry('invoice.delete', '7'), 'Deleted invoice 7'],
    [entry('invoice.paid', '7'), 'Marked invoice 7 as paid'],
    [entry('invoice.sent', '7'), 'Sent invoice 7'],
    [entry('invoice.pdf', '7'), 'Downloaded the PDF of invoice 7'],
    [entry('document.add', 'Offer 3'), 'Created the document Offer 3'],
    [entry('document.edit', 'Offer 3'), 'Changed the document Offer 3'],
    [entry('document.delete', 'untitled'), 'Deleted the document untitled'],
    [entry('document.pdf', 'Offer 3'), 'Downloaded the PDF of the document Offer 3'],
    [entry('persons.add', 'Bo'), 'Added Bo to People'],
    [entry('persons.edit', 'Bo'), 'Changed the details of Bo in People'],
    [entry('persons.delete', 'Bo'), 'Removed Bo from People'],
    [entry('client.add', 'Globex'), 'Added the client Globex'],
    [entry('client.edit', 'Globex'), 'Changed the client Globex'],
    [entry('client.delete', 'Globex'), 'Deleted the client Globex'],
    [entry('issuer.add', 'Acme'), 'Added the issuer Acme'],
    [entry('issuer.edit', 'Acme'), 'Changed the issuer Acme'],
    [entry('issuer.delete', 'Acme'), 'Deleted the issuer Acme'],
    [entry('issuer.template', 'Acme', { template: 'Modern' }), 'Chose the template Modern for Acme'],
    [entry('issuer.template', 'Acme', {}), 'Chose the template  for Acme'],
    [entry('issuer.design', 'Acme'), 'Customised the invoice design of Acme'],
    [entry('media.add', 'logo.png'), 'Added the image logo.png to the media library'],
    [entry('media.add', ''), 'Added a private image to the media library'],
    [entry('media.edit', 'logo.png'), 'Renamed or tagged the image logo.png'],
    [entry('media.edit'), 'Changed a private image'],
    [entry('media.delete', 'logo.png'), 'Deleted the image logo.png from the media library'],
    [entry('media.delete'), 'Deleted a private image'],
    [entry('media.private'), 'Made an image private'],
    [entry('media.share', 'logo.png'), 'Shared the image logo.png with everyone'],
    [entry('extras.install', 'Pro pack'), 'Installed the extras Pro pack'],
    [entry('media.logos', '', { count: 1 }), 'Moved 1 logo into the media library'],
    [entry('media.logos', '', {}), 'Moved 0 logos into the media library'],
    [entry('something.new', 'X'), 'something.new X'],
    [entry('something.new'), 'something.new'],
    [{ target: 'X' }, 'Unknown action X'],
  ];
  for (const [e, want] of cases) assert.equal(E.describeLog(e, names), want, JSON.stringify(e));
});

test('describeLog and logKind take any shape an entry may have without throwing', () => {
  const odd = [
    null, 7, 'text', [], {}, { action: 5 }, { action: 'data.save', detail: 'x' }, { action: 'data.save', detail: { kept: 'shared' } },
    { action: 'settings.lock', detail: { minutes: 'abc' } }, { action: 'settings.lock', detail: { minutes: '15' } },
    { action: 'import.data', detail: [1, 2] }, { action: 'person.add', target: { toString: 1 }, detail: { role: { a: 1 } } },
    { action: 'signin.failed', user: 'nobody' }, { action: 'template.save', target: 'x' },
  ];
  const got = odd.map((e) => [E.describeLog(e, null), E.logKind(e)]);
  assert.deepEqual(got, [
    ['Unknown action', 'people'], ['Unknown action', 'people'], ['Unknown action', 'people'], ['Unknown action', 'people'],
    ['Unknown action', 'people'], ['Unknown action', 'people'], ['Saved 0 data files', 'files'], ['Saved 0 data files', 'files'],
    ['Turned off locking after time without use', 'people'], ['Set the app to lock after 15 minutes without use', 'people'],
    ['Imported : added 0 invoices, 0 clients, 0 issuers, 0 templates', 'transfer'], ['Added  as ', 'people'],
    ['Tried to sign in with a wrong password', 'signin'], ['Saved the template a template that was deleted', 'templates'],
  ]);
  // A naming helper that throws is treated as one that knows nothing.
  assert.equal(E.describeLog(entry('template.save', 'x'), { template() { throw new Error('no'); } }),
    'Saved the template a template that was deleted');
});

test('LOG_KINDS, logKind and logIn: the Activity filter', () => {
  assert.deepEqual(E.LOG_KINDS.map((k) => [k.id, k.label]), [
    ['all', 'All activity'], ['signin', 'Signing in and out'], ['invoices', 'Invoices'], ['documents', 'Documents'],
    ['clients', 'Clients'], ['persons', 'People'], ['issuers', 'Issuers'], ['templates', 'Templates and languages'],
    ['media', 'Media library'], ['people', 'Users and settings'], ['transfer', 'Exports and imports'],
    ['refused', 'Refused changes'], ['files', 'File saves'],
  ]);
  const kinds = [
    ['signin', 'signin'], ['signin.failed', 'signin'], ['signout', 'signin'], ['password.change', 'signin'],
    ['invoice.paid', 'invoices'], ['client.add', 'clients'], ['document.pdf', 'documents'], ['persons.edit', 'persons'],
    ['issuer.design', 'issuers'], ['template.save', 'templates'], ['language.add', 'templates'], ['media.logos', 'media'],
    ['export.readable', 'transfer'], ['import.data', 'transfer'], ['person.add', 'people'], ['recovery.new', 'people'],
    ['settings.lock', 'people'], ['keys.replace.failed', 'people'], ['vault.setup', 'people'], ['extras.install', 'people'],
    ['invoices.x', 'people'], ['signing', 'people'],
  ];
  for (const [action, kind] of kinds) assert.equal(E.logKind({ action }), kind, action);

  const save = entry('data.save', '', { changed: ['shared'], kept: [] });
  const refused = entry('data.save', '', { changed: [], kept: ['issuer:a'] });
  const list = [entry('signin'), save, refused, entry('invoice.add', '1')];
  const shown = (kind) => list.filter((e) => E.logIn(e, kind));
  assert.deepEqual(shown('files'), [save, refused], 'File saves: exactly the data.save entries');
  assert.deepEqual(shown('all'), [list[0], refused, list[3]], 'All activity: everything but plain file saves');
  assert.deepEqual(shown('refused'), [refused]);
  assert.deepEqual(shown('signin'), [list[0]]);
  assert.deepEqual(shown('invoices'), [list[3]]);
});

test('tempPassword: three groups of four from the alphabet, from the secure source only', () => {
  const crypto = require('node:crypto');
  const shape = /^[abcdefghjkmnpqrstuvwxyz23456789]{4}-[abcdefghjkmnpqrstuvwxyz23456789]{4}-[abcdefghjkmnpqrstuvwxyz23456789]{4}$/;
  const seen = new Set();
  for (let i = 0; i < 200; i++) {
    const pw = E.tempPassword((a) => crypto.getRandomValues(a));
    assert.match(pw, shape);
    seen.add(pw);
  }
  assert.equal(seen.size, 200);

  // Bytes 248 to 255 are dropped; the others pick the character at their value modulo 31.
  const rounds = [[248, 249, 250, 251, 252, 253, 254, 255, 0, 1, 2, 30, 31, 247, 62, 93], [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18]];
  let calls = 0;
  const pw = E.tempPassword((a) => { a.set(rounds[calls++]); return a; });
  assert.equal(pw, 'abc9-a9aa-defg');
  assert.equal(calls, 2, 'a second round of 16 bytes when the first gave too few');

  // A source that never gives a usable byte fails rather than making a weak password.
  assert.throws(() => E.tempPassword((a) => a.fill(255)), /random source/);
});
