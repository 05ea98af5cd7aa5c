// The text of every control the page shows (buttons of every kind, chips, tabs, links, fields'
// text and placeholders) stands out from what is behind it by at least 4.5:1, in the light
// theme and the dark one, on the lists, the editors, a delete confirmation and the Import dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startServer, launch, openPage, closePage, answers } from './harness.mjs';
import { workspace } from './lists_fixture.mjs';
import { png, svg, image, fakeMedia } from './media_fixtures.mjs';

const fflate = createRequire(import.meta.url)('fflate');

let server, browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser?.close(); await server?.close(); });

// Runs in the page: each visible, enabled control's pieces of text with the contrast of their
// colour against the colour behind them. The colour behind is the first opaque background up
// the ancestors with the translucent ones between laid over it; opacity on the way fades the
// text. Colours are read back through a canvas, so any form the style gives is understood.
function audit() {
  const cv = document.createElement('canvas');
  cv.width = cv.height = 1;
  const cx = cv.getContext('2d', { willReadFrequently: true });
  const rgba = (css) => {
    cx.clearRect(0, 0, 1, 1);
    cx.fillStyle = '#000';
    cx.fillStyle = css;
    cx.fillRect(0, 0, 1, 1);
    const d = cx.getImageData(0, 0, 1, 1).data;
    return [d[0], d[1], d[2], d[3] / 255];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  const hex = (c) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

  // The colour behind `el`, and how much the opacity between fades what `el` draws.
  const behind = (el) => {
    const layers = [];
    let fade = 1;
    let base = [255, 255, 255, 1];
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      const bg = rgba(cs.backgroundColor);
      if (bg[3] >= 0.999) { base = bg; break; }
      fade *= Number(cs.opacity);
      if (bg[3] > 0) layers.push([...bg.slice(0, 3), bg[3] * fade]);
    }
    let c = base;
    for (let i = layers.length - 1; i >= 0; i--) c = over(layers[i], c);
    return { bg: c, fade };
  };
  const visible = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) && el.getClientRects().length > 0;

  const SEL = 'button, a[href], [role="button"], [role="tab"], .chip, .link, .linkish, select, textarea, ' +
    'input:not([type="checkbox"]):not([type="radio"]):not([type="color"]):not([type="range"]):not([type="file"]):not([type="hidden"])';
  const found = [];
  const seen = new Set();
  const check = (control, el, text, color) => {
    const { bg, fade } = behind(el);
    const fg = rgba(color);
    const shown = over([...fg.slice(0, 3), fg[3] * fade], bg);
    const key = `${text}|${hex(shown)}|${hex(bg)}`;
    if (seen.has(key)) return;
    seen.add(key);
    found.push({ text: text.slice(0, 40), ratio: Math.round(ratio(shown, bg) * 100) / 100, fg: hex(shown), bg: hex(bg), tag: control.tagName.toLowerCase() + (control.className && typeof control.className === 'string' ? '.' + control.className.trim().split(/\s+/).join('.') : '') });
  };
  // While a modal dialog is open only the dialog is measured: the page behind it sits under the
  // dialog's dimming and cannot be used.
  const root = document.querySelector('dialog[open]:modal') || document;
  for (const control of root.querySelectorAll(SEL)) {
    if (!visible(control) || control.disabled || control.closest('[aria-disabled="true"], fieldset:disabled, [inert]')) continue;
    if (control.parentElement && control.parentElement.closest(SEL)) continue;
    if (control.matches('input, textarea, select')) {
      const value = control.matches('select') ? (control.selectedOptions[0]?.textContent ?? '') : control.value;
      if (value.trim()) check(control, control, value.trim(), getComputedStyle(control).color);
      else if (control.placeholder) check(control, control, control.placeholder, getComputedStyle(control, '::placeholder').color);
      continue;
    }
    const walk = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const text = n.data.trim();
      if (!text || !visible(n.parentElement)) continue;
      // Text hidden for screen readers only is not seen; a drawn page's text is the picture's.
      if (n.parentElement.closest('.sr, svg')) continue;
      check(control, n.parentElement, text, getComputedStyle(n.parentElement).color);
    }
  }
  return found;
}

const images = [
  image(1, svg(120, 60, '#000000'), { name: 'Black logo', tags: ['logo'], w: 120, h: 60 }),
  image(2, png(90, 60, () => [10, 10, 10]), { name: 'Signature', tags: ['signature'], w: 90, h: 60 }),
];

// A firm with invoices in four currencies, a draft among them, clients and documents.
function firm() {
  const ws = workspace({ invoices: 36, clients: 8, documents: 4 });
  ws.issuers[0].logo = 'media:' + (1).toString(16).padStart(32, '0');
  return ws;
}

const encrypted = Array.from(fflate.zipSync({ 'ledgerwick-export.json': fflate.strToU8('{}'),
  'vault.json': fflate.strToU8(JSON.stringify({ format: 'ledgerwick-vault', version: 1, people: [{ name: 'Ann' }] })), 'data/shared.bin': fflate.strToU8('x') }));

// Each screen as a step the page is taken to, in order, in one page per theme, with a text
// that shows the screen was reached among its measured controls.
const SCREENS = [
  ['the Invoices list', 'New invoice', async (page) => { await page.evaluate(() => go('invoices')); }],
  ['an invoice editor', 'Save changes', async (page) => {
    await page.evaluate(() => openInvoice(S.invoices.find((i) => i.status === 'draft').id));
    await page.waitForSelector('#inv-total');
  }],
  ['a new invoice', 'Save invoice', async (page) => { await page.evaluate(() => runAct('new')); await page.waitForSelector('#inv-total'); }],
  ['the Clients list', 'Invoice again', async (page) => { await page.evaluate(() => go('clients')); }],
  ['a delete confirmation', 'Delete client', async (page) => {
    await page.click('[data-act="client-del"]');
    await page.waitForSelector('#dlg[open] .btn.danger');
  }],
  ['the Documents list', 'New document', async (page) => { await page.keyboard.press('Escape'); await page.evaluate(() => go('documents')); }],
  ['a document editor', 'Change', async (page) => {
    await page.evaluate(() => openDoc(S.documents[0].id));
    await page.waitForSelector('#doc-total');
  }],
  ['the Issuers page', 'Studio A', async (page) => { await page.evaluate(() => go('issuers')); }],
  ['the Invoice designs page', 'New template', async (page) => { await page.evaluate(() => go('templates')); }],
  ['the Media page', 'signature', async (page) => {
    await page.evaluate(() => go('media'));
    await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 2);
  }],
  ['the Import dialog of a workspace', 'Replace everything', async (page) => {
    await page.evaluate((b) => readImport(new File([Uint8Array.from(b)], 'w.zip')), encrypted);
    await page.waitForSelector('#im-go.danger');
  }],
];

// The chosen light and dark themes, and the system's dark one (its colours are a copy of the
// chosen dark theme's, kept apart in the style sheet).
for (const [theme, scheme] of [['light', 'light'], ['dark', 'dark'], ['system', 'dark']]) {
  test(`every control's text reaches 4.5:1 in the ${theme} theme (${scheme})`, async () => {
    const page = await openPage(browser, server, {
      storage: { 'ledgerwick.theme': theme },
      bridge: { answers: answers({ load_data: { value: JSON.stringify(firm()) }, save_data: { value: null } }) },
      init: fakeMedia, initArg: { images, canPrivate: true },
    });
    await page.emulateMedia({ colorScheme: scheme });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme === 'system' ? undefined : theme);
    const bodyBg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bodyBg, scheme === 'dark' ? 'rgb(14, 21, 33)' : 'rgb(242, 245, 250)', 'the page wears the theme');
    const bad = [];
    for (const [screen, mark, reach] of SCREENS) {
      await reach(page);
      const found = await page.evaluate(audit);
      assert.ok(found.some((f) => f.text === mark), `${screen}: "${mark}" is among the ${found.length} texts measured`);
      for (const f of found) if (f.ratio < 4.5) bad.push(`${screen}: "${f.text}" ${f.ratio}:1, ${f.fg} on ${f.bg} (${f.tag})`);
    }
    assert.deepEqual(bad, [], `texts below 4.5:1 in the ${theme} theme:\n${bad.join('\n')}`);
    assert.deepEqual(page.errors, []);
    await closePage(page);
  });
}

// The audit itself: a control of known colours is measured as the formula gives, through a
// translucent layer and a faded child; a disabled one is left out.
test('the measure: known pairs, translucent layers and faded text', async () => {
  const page = await openPage(browser, server, {});
  const found = await page.evaluate((fn) => {
    document.getElementById('app').innerHTML = '<div style="background:#000"><div style="background:rgba(255,255,255,.5)">' +
      '<button style="all:unset;color:#fff;background:transparent">half</button></div>' +
      '<button style="all:unset;color:#777;background:#fff">grey</button>' +
      '<button style="all:unset;color:#fff;background:#2378D6">blue <span style="opacity:.5">faint</span></button>' +
      '<button disabled style="color:#eee;background:#fff">off</button>' +
      '<input style="color:#000;background:#fff" placeholder="hint"></div>';
    // eslint-disable-next-line no-new-func
    return new Function(`return (${fn})()`)();
  }, audit.toString());
  const by = Object.fromEntries(found.map((f) => [f.text, f]));
  assert.equal(by.half.bg, '#808080');
  assert.ok(Math.abs(by.half.ratio - 3.95) < 0.05, `white on 50% grey: ${by.half.ratio}`);
  assert.ok(Math.abs(by.grey.ratio - 4.48) < 0.02, `#777 on white: ${by.grey.ratio}`);
  assert.ok(Math.abs(by.blue.ratio - 4.44) < 0.02, `white on #2378D6: ${by.blue.ratio}`);
  assert.ok(by.faint.ratio < 2.5, `half-faded white on blue: ${by.faint.ratio}`);
  assert.ok(!by.off, 'a disabled button is left out');
  assert.ok(by.hint, 'an empty field is measured by its placeholder');
  await closePage(page);
});

// A black logo or signature shows on the Media page in either theme: every colour of the
// checkerboard behind the images, on the cards and in the details dialog, is light.
test('black images stand out on the Media page in both themes', async () => {
  for (const theme of ['light', 'dark']) {
    const page = await openPage(browser, server, {
      hash: 'media', storage: { 'ledgerwick.theme': theme },
      bridge: { answers: answers({ load_data: { value: JSON.stringify(firm()) }, save_data: { value: null } }) },
      init: fakeMedia, initArg: { images, canPrivate: true },
    });
    await page.waitForFunction(() => document.querySelectorAll('.mcard img[src]').length === 2);
    await page.click('.mcard [data-act="media-edit"][aria-label="Details of Signature"]');
    await page.waitForSelector('#dlg[open] .mbig img');
    const backs = await page.evaluate(() => Array.from(document.querySelectorAll('.mthumb, .mbig')).map((el) => {
      const cs = getComputedStyle(el);
      const drawn = [cs.backgroundColor, ...(cs.backgroundImage.match(/rgba?\([^)]*\)/g) || [])].filter((c) => !/,\s*0\)$/.test(c));
      return { cls: el.className, colours: [...new Set(drawn)] };
    }));
    assert.equal(backs.length, 3, `${theme}: two cards and the dialog`);
    const cv = await page.evaluate((list) => {
      const c = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
      const lum = (css) => {
        c.clearRect(0, 0, 1, 1); c.fillStyle = css; c.fillRect(0, 0, 1, 1);
        const [r, g, b] = Array.from(c.getImageData(0, 0, 1, 1).data).slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      return list.map((b) => ({ ...b, against: b.colours.map((x) => Math.round((lum(x) + 0.05) / 0.05 * 10) / 10) }));
    }, backs);
    for (const b of cv) {
      assert.ok(b.colours.length >= 2, `${theme} ${b.cls}: a checkerboard`);
      for (const r of b.against) assert.ok(r >= 10, `${theme} ${b.cls}: black on its backing ${r}:1 (${b.colours.join(', ')})`);
    }
    await closePage(page);
  }
});
