// The page's tab shortcuts in the real window: keys typed on the X display (through XTest, as a
// keyboard would) go through GTK to the page, which switches and closes its editor tabs; GTK
// neither swallows them nor takes the keyboard away from the page afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { launchApp, makeAppFolder, waitFor } from './harness.mjs';

// Presses each chord ("Control_L+Tab", keysym names joined by "+") on $DISPLAY with XTest.
const XKEYS = `
import ctypes, sys, time
x11 = ctypes.CDLL('libX11.so.6'); xt = ctypes.CDLL('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p; x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong; x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte; x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
d = x11.XOpenDisplay(None)
if not d: sys.exit('cannot open the display')
xt.XTestFakeMotionEvent(d, -1, 600, 400, 0)
for chord in sys.argv[1:]:
    codes = [x11.XKeysymToKeycode(d, x11.XStringToKeysym(k.encode())) for k in chord.split('+')]
    if not all(codes): sys.exit('no key for ' + chord)
    for c in codes: xt.XTestFakeKeyEvent(d, c, 1, 0)
    for c in reversed(codes): xt.XTestFakeKeyEvent(d, c, 0, 0)
    x11.XSync(d, 0)
    time.sleep(0.1)
`;

// The environment of the app started by the driver: its display and X authority.
function appEnvironment(root) {
  const children = new Map();
  for (const p of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(p);
    } catch { /* gone meanwhile */ }
  }
  const todo = [String(root)];
  while (todo.length) {
    const p = todo.pop();
    for (const c of children.get(Number(p)) || []) {
      try {
        if (fs.readFileSync(`/proc/${c}/comm`, 'utf8').startsWith('ledgerwick')) {
          return Object.fromEntries(fs.readFileSync(`/proc/${c}/environ`, 'utf8').split('\0').filter(Boolean)
            .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
        }
      } catch { /* gone meanwhile */ }
      todo.push(c);
    }
  }
  return null;
}

test('Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageUp/PageDown, Ctrl+W and Ctrl+S reach the page in the real window', async () => {
  const folder = makeAppFolder();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-data-'));
  fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
  const invoice = (id, number) => ({ id, issuerId: 'a', number, date: '2026-02-01', due: '2026-02-15', status: 'issued',
    clientId: 'c1', client: { name: 'Northwind' }, currency: 'EUR', taxRate: 0, items: [{ desc: 'Work', qty: 1, rate: 10 }] });
  fs.writeFileSync(path.join(data, 'invoices.json'), JSON.stringify({
    version: 2, issuers: [{ id: 'a', name: 'Alpha' }], clients: [{ id: 'c1', name: 'Northwind' }],
    invoices: [invoice('i1', '1-2026'), invoice('i2', '2-2026'), invoice('i3', '3-2026')],
    documents: [], persons: [], languages: [],
  }, null, 2));
  const app = await launchApp(folder);
  try {
    await waitFor(() => app.run(() => typeof S === 'object' && S.loaded && !S.memory), 20000, 'the page to load');
    const env = appEnvironment(app.driver.pid);
    assert.ok(env && env.DISPLAY, 'the app runs on a display');
    const press = (...chords) => execFileSync('python3', ['-c', XKEYS, ...chords],
      { env: { ...process.env, DISPLAY: env.DISPLAY, XAUTHORITY: env.XAUTHORITY ?? '' } });

    await app.run(() => {
      window.seen = [];
      document.addEventListener('keydown', (e) => {
        if (e.key !== 'Control' && e.key !== 'Shift') seen.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.code}`);
      }, true);
      for (const id of ['i1', 'i2', 'i3']) {
        const inv = S.invoices.find((i) => i.id === id);
        openTab('edit', { id, issuerId: inv.issuerId, issuerSnap: null, number: inv.number, numberTouched: true, clientId: inv.clientId,
          client: inv.client, date: inv.date, due: inv.due, dueTouched: true, currency: 'EUR', currencyTouched: true, taxRate: 0,
          taxTouched: true, items: inv.items.map((x) => ({ ...x })), notes: '', status: inv.status, paidOn: '', createdAt: '',
          language: 'en', languageTouched: true, issuerTouched: false }, false);
      }
    });
    const shown = () => app.run(() => (shownTab() ? shownTab().n : null));
    const seen = () => app.run(() => seen.splice(0));
    assert.equal(await shown(), 3);

    const steps = [
      ['Control_L+Tab', 'Ctrl+Tab', 1],
      ['Control_L+Next', 'Ctrl+PageDown', 2],
      ['Control_L+Prior', 'Ctrl+PageUp', 1],
      ['Control_L+Shift_L+Tab', 'Ctrl+Shift+Tab', 3],
      ['Control_L+Tab', 'Ctrl+Tab', 1],
    ];
    for (const [chord, code, tab] of steps) {
      press(chord);
      await waitFor(async () => (await shown()) === tab, 5000, `${chord} to show tab ${tab}`);
      assert.deepEqual(await seen(), [code], chord);
    }

    press('Control_L+w');
    await waitFor(() => app.run(() => S.tabs.length === 2), 5000, 'Ctrl+W to close the shown tab');
    assert.deepEqual(await seen(), ['Ctrl+KeyW']);
    assert.equal(await shown(), 2, 'the right-hand neighbour shows');

    press('Control_L+s', 'a');
    await waitFor(async () => (await app.run(() => seen.length)) >= 2, 5000, 'Ctrl+S and the next key');
    assert.deepEqual(await seen(), ['Ctrl+KeyS', 'KeyA'], 'Ctrl+S reaches the page and the keyboard stays with it');
    assert.deepEqual(await app.run(() => S.tabs.map((t) => t.n)), [2, 3]);
  } finally {
    await app.quit();
  }
});
