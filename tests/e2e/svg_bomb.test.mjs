// A "billion laughs" SVG in the real app: planted in the media library and as an issuer's kept
// logo by something other than the app, it is listed but never drawn, and the page answers;
// added again, it is refused with the store's sentence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';
import { png } from '../browser/media_fixtures.mjs';

// Ten levels of ten: drawn, it would grow to 10^9 copies of "lol".
function laughs() {
  let defs = '<!ENTITY lol "lol">';
  for (let i = 1; i <= 9; i++) defs += `<!ENTITY lol${i} "${`&lol${i === 1 ? '' : i - 1};`.repeat(10)}">`;
  return Buffer.from(`<?xml version="1.0"?>\n<!DOCTYPE svg [${defs}]>\n` +
    '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><text y="20">&lol9;</text></svg>');
}

const REFUSED = 'That SVG declares entities of its own, which the app does not draw. Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.';

test('a planted billion-laughs SVG is listed, not drawn, and refused when added; the page keeps answering', async () => {
  const bomb = laughs();
  assert.ok(bomb.length < 1024, `${bomb.length} bytes`);
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-svg-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const logo = 'data:image/svg+xml;base64,' + bomb.toString('base64');
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify({ version: 2,
    issuers: [{ id: 's', name: 'Harbour', logo, template: { id: 'builtin:classic' } }],
    clients: [], invoices: [], documents: [], persons: [], languages: [] }));
  const bombId = 'b'.repeat(32), fineId = 'f'.repeat(32);
  const fine = png(30, 20);
  fs.mkdirSync(path.join(data, 'media'));
  fs.writeFileSync(path.join(data, 'media', bombId + '.svg'), bomb);
  fs.writeFileSync(path.join(data, 'media', fineId + '.png'), fine);
  const rec = (id, name, ext, type, size) => ({ id, name, ext, type, size, w: 0, h: 0, tags: [], by: { id: '', name: '' }, added: 1760000000 });
  fs.writeFileSync(path.join(data, 'media', 'library.json'), JSON.stringify({ images: [
    rec(bombId, 'Laughs', 'svg', 'image/svg+xml', bomb.length), rec(fineId, 'Fine', 'png', 'image/png', fine.length)] }));

  const app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 20000, 'the page to load');
    assert.deepEqual(await app.invoke('media_read', { id: bombId }), { rejected: REFUSED });

    await app.run(() => go('media'));
    await waitFor(() => app.run(() => document.querySelectorAll('.mcard img[src], .mcard img.missing').length === 2), 10000, 'both cards');
    const t0 = Date.now();
    const path1 = await app.invoke('data_path', {});
    assert.ok(path1.value && Date.now() - t0 < 2000, `answered after ${Date.now() - t0} ms`);
    const cards = await app.run(() => [...document.querySelectorAll('.mcard img')].map((i) => ({ src: i.hasAttribute('src'), title: i.title })));
    assert.deepEqual(cards.filter((c) => !c.src), [{ src: false, title: REFUSED }]);

    await app.run(() => { openIssuer('s'); return true; });
    await waitFor(() => app.run(() => !!document.getElementById('logo-box')), 10000, 'the issuer editor');
    assert.equal(await app.run(() => document.getElementById('logo-box').textContent), 'This SVG logo is not drawn: it declares entities of its own.');
    // The preview leaves it out with the reason and is drawn.
    await waitFor(() => app.run(() => !!document.querySelector('#iss-pv svg.paper')), 20000, 'the preview');
    assert.ok((await app.run(() => document.getElementById('iss-pv-info').textContent)).includes(REFUSED));

    const added = await app.invoke('media_add', { __bytes: Array.from(bomb) }, { headers: { 'x-info': '{}', 'x-day': '2026-03-14' } });
    assert.deepEqual(added, { rejected: REFUSED });
    const t1 = Date.now();
    await app.invoke('data_path', {});
    assert.ok(Date.now() - t1 < 2000, `answered after ${Date.now() - t1} ms`);
  } finally {
    await app.quit();
  }
});
