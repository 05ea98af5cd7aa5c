// The transient message, the shared dialog and its question, the error text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { startServer, launch, openPage, closePage } from './harness.mjs';

// The colour of one screen pixel, read from a 1 x 1 screenshot (for a single pixel every PNG
// row filter leaves the bytes as they are).
async function pixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  let off = 8;
  const idat = [];
  let colourType = 0;
  while (off < png.length) {
    const len = png.readUInt32BE(off);
    const type = png.toString('latin1', off + 4, off + 8);
    if (type === 'IHDR') colourType = png[off + 8 + 9];
    if (type === 'IDAT') idat.push(png.subarray(off + 8, off + 8 + len));
    off += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const hex = (n) => n.toString(16).padStart(2, '0');
  return colourType === 2 || colourType === 6 ? '#' + hex(raw[1]) + hex(raw[2]) + hex(raw[3]) : null;
}

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

const toastState = (page) => page.evaluate(() => {
  const el = document.getElementById('toast');
  return { text: el.textContent, open: el.matches(':popover-open') };
});

test('toast: shown for 3.6 s; a second message replaces the first and gets its full time', async () => {
  const page = await openPage(browser, server, {});
  await page.clock.install();
  await page.evaluate(() => toast('Invoice saved.'));
  assert.deepEqual(await toastState(page), { text: 'Invoice saved.', open: true });
  await page.clock.runFor(2000);
  await page.evaluate(() => toast('Client deleted.'));
  assert.deepEqual(await toastState(page), { text: 'Client deleted.', open: true });
  await page.clock.runFor(3500); // 5.5 s after the first: the first's timer must not hide the second
  assert.deepEqual(await toastState(page), { text: 'Client deleted.', open: true });
  await page.clock.runFor(200);
  assert.deepEqual(await toastState(page), { text: '', open: false });
  await page.evaluate(() => toast('Again.'));
  await page.evaluate(() => toast(''));
  assert.deepEqual(await toastState(page), { text: '', open: false }, 'an empty text hides it at once');
  await closePage(page);
});

test('toast is drawn above a modal dialog opened before it', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(() => {
    const d = document.createElement('dialog');
    d.id = 'editor';
    d.style.cssText = 'width: 100vw; height: 100vh; max-width: none; max-height: none; margin: 0; padding: 0; border: 0; background: #ff0000';
    document.body.appendChild(d);
    d.showModal();
    toast('Saved while editing.');
  });
  const box = await page.locator('#toast').boundingBox();
  const ink = await page.evaluate(() => getComputedStyle(document.getElementById('toast')).backgroundColor);
  const [r, g, b] = ink.match(/\d+/g).map(Number);
  const want = '#' + [r, g, b].map((n) => n.toString(16).padStart(2, '0')).join('');
  assert.equal(await pixel(page, Math.round(box.x + 3), Math.round(box.y + 3)), want, 'the message is painted over the dialog');
  assert.equal(Math.round(900 - (box.y + box.height)), 24, '24 px above the bottom');
  assert.ok(Math.abs(box.x + box.width / 2 - 660) <= 1, 'centred');
  await closePage(page);
});

test('ask settles once: Cancel false, confirm true, Escape false, a replaced question false', async () => {
  const page = await openPage(browser, server, {});
  const start = (title, dangerous) => page.evaluate(([t, d]) => {
    window.__answer = undefined;
    ask(t, 'Some text.', 'Do it', d).then((v) => { window.__answer = v; });
  }, [title, dangerous]);
  const answer = () => page.waitForFunction(() => window.__answer !== undefined).then(() => page.evaluate(() => window.__answer));

  await start('Cancel me', true);
  assert.equal(await page.locator('#dlg [data-ask="ok"].danger').count(), 1);
  await page.click('#dlg [data-ask="cancel"]');
  assert.equal(await answer(), false);
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);

  await start('Confirm me', false);
  assert.equal(await page.locator('#dlg [data-ask="ok"].primary').count(), 1);
  await page.click('#dlg [data-ask="ok"]');
  assert.equal(await answer(), true);
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);

  await start('Escape me', true);
  await page.keyboard.press('Escape');
  assert.equal(await answer(), false);

  // A question replaced by another settles false; the second still answers on its own.
  const both = await page.evaluate(async () => {
    const first = ask('First', 'x', 'Go', false);
    const second = ask('Second', 'y', 'Go', false);
    await new Promise((r) => setTimeout(r, 20));
    document.querySelector('#dlg [data-ask="ok"]').click();
    return [await first, await second, document.querySelector('#dlg h2').textContent];
  });
  assert.deepEqual(both, [false, true, 'Second']);
  await closePage(page);
});

test('ask answers true at once when confirmed while another dialog is open', async () => {
  const page = await openPage(browser, server, {});
  const r = await page.evaluate(async () => {
    const d = document.createElement('dialog');
    document.body.appendChild(d);
    d.showModal();
    let answer;
    ask('Remove the background?', 'x', 'Remove', true).then((v) => { answer = v; });
    document.querySelector('#dlg [data-ask="ok"]').click();
    await Promise.resolve();
    await Promise.resolve();
    return { answer, other: d.open };
  });
  assert.deepEqual(r, { answer: true, other: true });
  await closePage(page);
});

test('the shared dialog: dlg-cancel closes with "cancel", dlg-close closes, a new dialog replaces the old', async () => {
  const page = await openPage(browser, server, {});
  await page.evaluate(() => openDialog('<form class="dlg-form"><h2>One</h2><button type="button" data-act="dlg-cancel">Cancel</button></form>', 'wide'));
  assert.equal(await page.evaluate(() => document.getElementById('dlg').className), 'wide');
  assert.equal(Math.round((await page.locator('#dlg').boundingBox()).width), 680);
  await page.click('#dlg [data-act="dlg-cancel"]');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('dlg').open, document.getElementById('dlg').returnValue]), [false, 'cancel']);
  await page.evaluate(() => openDialog('<form class="dlg-form"><h2>Two</h2><button type="button" data-act="dlg-close">Close</button></form>'));
  assert.equal(Math.round((await page.locator('#dlg').boundingBox()).width), 440);
  await page.click('#dlg [data-act="dlg-close"]');
  assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false);
  await closePage(page);
});

test('errText: a text as it is, else the message, else "unknown error"', async () => {
  const page = await openPage(browser, server, {});
  const got = await page.evaluate(() => [
    errText('Could not save: disk full'), errText(new Error('Expected file contents.')), errText({ message: 'plain object' }),
    errText(null), errText(undefined), errText({}), errText(42), errText(new Error('')),
  ]);
  assert.deepEqual(got, ['Could not save: disk full', 'Expected file contents.', 'plain object',
    'unknown error', 'unknown error', 'unknown error', 'unknown error', 'unknown error']);
  await closePage(page);
});

test('the icon set holds its 100 icons and draws nothing for unknown names', async () => {
  const page = await openPage(browser, server, {});
  const r = await page.evaluate(() => ({
    n: Object.keys(InvoiceIcons.paths).length,
    x: ico('x'), extra: ico('trash-2', 'big'),
    unknown: [ico('nope'), ico('__proto__'), ico('constructor'), ico('toString')],
  }));
  assert.equal(r.n, 100);
  assert.match(r.x, /^<svg class="ico" viewBox="0 0 24 24"[^>]* aria-hidden="true" focusable="false">/);
  assert.match(r.extra, /^<svg class="ico big"/);
  assert.deepEqual(r.unknown, ['', '', '', '']);
  await closePage(page);
});
