// The Media page in the real web view on a library of large photos: how long until every card
// shows its picture, on the first visit (no thumbnails stored yet: each photo is read, scaled
// down and its thumbnail stored) and, after a restart, with the stored thumbnails; and how
// often each image's bytes were read. Needs the automation build (scripts/build):
//   node bench/media_page_bench.mjs [photos]        (default 500 photos of about 1 MB)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';

const photos = Number(process.argv[2]) || 500;
const folder = makeAppFolder('ledgerwick-bench-');
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bench-media-'));
fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');

async function started() {
  const app = await launchApp(folder);
  await app.command('POST', '/timeouts', { script: 900000 });
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the page to load');
  return app;
}

// Counts the page's commands, then opens the Media page and waits until every card's picture
// is decoded; answers the time from the click to that moment and the reads per image.
function visit() {
  return started.app.runAsync(async () => {
    const calls = new Map();
    const call = S.local;
    S.local = (cmd, args, opts) => {
      const key = cmd === 'media_read' ? 'read:' + args.id : cmd;
      calls.set(key, (calls.get(key) || 0) + 1);
      return call(cmd, args, opts);
    };
    const t0 = performance.now();
    go('media');
    for (;;) {
      const imgs = [...document.querySelectorAll('.mcard img')];
      if (imgs.length && imgs.every((i) => i.complete && i.naturalWidth > 0)) break;
      if (performance.now() - t0 > 600000) break;
      await new Promise((r) => setTimeout(r, 10));
    }
    const ms = performance.now() - t0;
    S.local = call;
    const reads = [...calls].filter(([k]) => k.startsWith('read:')).map(([, n]) => n);
    return { ms, cards: document.querySelectorAll('.mcard').length, reads: reads.length, mostReads: Math.max(0, ...reads),
      thumbs: calls.get('media_thumb') || 0, stored: calls.get('media_thumb_put') || 0 };
  });
}

try {
  // The library: one photo-like JPEG of about 1 MB made by the web view, each copy made
  // distinct by a comment segment of its own, so every image is a separate file to read.
  let app = await started();
  started.app = app;
  const made = await app.runAsync(async (n) => {
    const w = 2400;
    const h = 1600;
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, '#2b5876');
    grad.addColorStop(1, '#e9a15d');
    g.fillStyle = grad;
    g.fillRect(0, 0, w, h);
    const px = g.getImageData(0, 0, w, h);
    let s = 7;
    for (let i = 0; i < px.data.length; i += 4) {
      s = (s * 1103515245 + 12345) >>> 0;
      const d = ((s >>> 24) - 128) >> 2;
      px.data[i] += d; px.data[i + 1] += d; px.data[i + 2] += d;
    }
    g.putImageData(px, 0, 0);
    let q = 0.9;
    let bytes;
    for (let tries = 0; tries < 8; tries++) {
      const blob = await new Promise((r) => c.toBlob(r, 'image/jpeg', q));
      bytes = new Uint8Array(await blob.arrayBuffer());
      if (bytes.length > 1150000) q -= 0.08; else if (bytes.length < 850000) q = Math.min(0.98, q + 0.04); else break;
    }
    for (let i = 0; i < n; i++) {
      const note = new TextEncoder().encode(`photo ${i}`);
      const copy = new Uint8Array(bytes.length + 4 + note.length);
      copy.set(bytes.subarray(0, 2));
      copy.set([0xff, 0xfe, 0, note.length + 2], 2);
      copy.set(note, 6);
      copy.set(bytes.subarray(2), 6 + note.length);
      const info = encodeURIComponent(JSON.stringify({ w, h, name: `Photo ${i + 1}`, tags: [] }));
      await S.local('media_add', copy, { headers: { 'x-info': info, 'x-day': InvoiceEngine.today() } });
    }
    return { bytes: bytes.length };
  }, photos);
  console.log(`media page: ${photos} photos of 2400 x 1600, ${(made.bytes / 1048576).toFixed(2)} MB each`);

  // First visit: nothing stored yet.
  await app.quit();
  app = await started();
  started.app = app;
  const first = await visit();
  const rss = await app.run(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
  await waitFor(() => fs.existsSync(path.join(data, 'media', 'thumbs')) &&
    fs.readdirSync(path.join(data, 'media', 'thumbs')).length >= photos, 60000, 'every thumbnail stored');
  const kinds = new Set(fs.readdirSync(path.join(data, 'media', 'thumbs')).map((f) => {
    const b = fs.readFileSync(path.join(data, 'media', 'thumbs', f));
    return b.subarray(8, 12).toString('latin1') === 'WEBP' ? 'WebP' : 'PNG';
  }));
  console.log(`  first visit, no thumbnails stored:  every card filled after ${Math.round(first.ms)} ms` +
    ` (${first.cards} cards; ${first.reads} images read, at most ${first.mostReads} time(s) each; ${first.stored} thumbnails stored, ${[...kinds].join('/')})`);
  if (rss) console.log(`  page heap after the first visit: ${Math.round(rss / 1048576)} MB`);

  // After a restart, with the stored thumbnails.
  await app.quit();
  const runs = [];
  for (let i = 0; i < 3; i++) {
    app = await started();
    started.app = app;
    runs.push(await visit());
    await app.quit();
  }
  app = null;
  const ms = runs.map((r) => r.ms).sort((a, b) => a - b);
  console.log(`  thumbnails stored (3 starts):        every card filled after ${ms.map((x) => Math.round(x) + ' ms').join(', ')}` +
    ` (median ${Math.round(ms[1])} ms, target 1500 ms; ${runs[0].thumbs} thumbnails read, ${Math.max(...runs.map((r) => r.reads))} full images read)`);
  started.app = null;
} finally {
  if (started.app) await started.app.quit();
  fs.rmSync(data, { recursive: true, force: true });
  fs.rmSync(folder, { recursive: true, force: true });
}
