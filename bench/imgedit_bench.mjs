// The image editor's heavy operations in the real web view: morph of a 2048 × 2048 mask at
// radius 60 against radius 2 (target: within 1.5×), compose of a 2048 mask with outline, glow
// and shadow, again and with a new outline width, glow or shadow each time (target: 50 ms), and
// encodeWithin of a 4000 × 3000 photo within 10 MB (target: 1.5 s). Needs the automation build (scripts/build):  node bench/imgedit_bench.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, makeAppFolder, waitFor } from '../tests/e2e/harness.mjs';

const folder = makeAppFolder('ledgerwick-bench-');
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-bench-imgedit-'));
fs.writeFileSync(path.join(folder, 'data-location.txt'), data + '\n');
const app = await launchApp(folder);
try {
  await app.command('POST', '/timeouts', { script: 600000 });
  await waitFor(() => app.run(() => typeof S === 'object' && S.loaded), 30000, 'the page to load');
  const r = await app.runAsync(async () => {
    const ed = await loadEditor();
    const { mask: M, effects: F, ops } = ed;
    const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = async (fn, n) => {
      const t = [];
      for (let i = 0; i < n; i++) { const t0 = performance.now(); await fn(i); t.push(performance.now() - t0); }
      return median(t);
    };
    // A mask with a soft blob and noise.
    const n = 2048;
    const a = new Uint8Array(n * n);
    let s = 7;
    for (let y = 0; y < n; y++) for (let x = 0; x < n; x++) {
      s = (s * 1103515245 + 12345) >>> 0;
      const d = Math.hypot(x - 1024, y - 900) / 600;
      a[y * n + x] = d < 1 ? 255 : d < 1.05 ? Math.round((1.05 - d) * 5100) : ((s >>> 24) < 3 ? 255 : 0);
    }
    const morph2 = await time(() => M.morph(a, n, n, 2, true), 5);
    const morph60 = await time(() => M.morph(a, n, n, 60, true), 5);
    const mask = M.newMask(n, n, a);
    // A picture of the same size for the subject.
    const src = document.createElement('canvas');
    src.width = n; src.height = n;
    const g = src.getContext('2d');
    const gr = g.createLinearGradient(0, 0, n, n);
    gr.addColorStop(0, '#2378D6'); gr.addColorStop(1, '#FDE047');
    g.fillStyle = gr; g.fillRect(0, 0, n, n);
    const look = { ...F.LOOK, outline: 12, glow: 20, shadow: 16 };
    // Reading a pixel makes the web view finish the drawing.
    const flush = (r) => r.canvas.getContext('2d').getImageData(0, 0, 1, 1);
    const first = await time(() => flush(F.compose(src, mask, look)), 1);
    const again = await time(() => flush(F.compose(src, mask, look)), 7);
    // A slider moving: each frame a new outline width, so its stamp is made afresh.
    const sliding = await time((i) => flush(F.compose(src, mask, { ...look, outline: 13 + i })), 7);
    // The same with the glow's and then the shadow's slider.
    const glowing = await time((i) => flush(F.compose(src, mask, { ...look, outline: 19, glow: 21 + i })), 7);
    const shading = await time((i) => flush(F.compose(src, mask, { ...look, outline: 19, glow: 27, shadow: 17 + i })), 7);
    // A photo of 4000 × 3000: noise over gradients, as a camera gives.
    const photo = document.createElement('canvas');
    photo.width = 4000; photo.height = 3000;
    const pg = photo.getContext('2d');
    const img = pg.createImageData(4000, 3000);
    let q = 3;
    for (let i = 0; i < img.data.length; i += 4) {
      q = (q * 1664525 + 1013904223) >>> 0;
      const p = i / 4, x = p % 4000, y = (p - x) / 4000;
      img.data[i] = (x / 16 + (q >>> 28)) & 255; img.data[i + 1] = (y / 12 + ((q >>> 20) & 15)) & 255; img.data[i + 2] = ((x + y) / 28 + ((q >>> 12) & 15)) & 255; img.data[i + 3] = 255;
    }
    pg.putImageData(img, 0, 0);
    let enc = null;
    const encode = await time(async () => { enc = await ops.encodeWithin(photo, false, true, 10485760); }, 3);
    return { morph2, morph60, first, again, sliding, glowing, shading, encode, enc: enc && { type: enc.type, w: enc.w, h: enc.h, size: enc.blob.size } };
  });
  if (r && r.rejected) throw new Error(r.rejected);
  const f = (x) => x.toFixed(1) + ' ms';
  console.log(`morph 2048 x 2048, radius 2:  ${f(r.morph2)}`);
  console.log(`morph 2048 x 2048, radius 60: ${f(r.morph60)}  (${(r.morph60 / r.morph2).toFixed(2)}x radius 2; target within 1.5x)`);
  console.log(`compose 2048 mask, outline + glow + shadow: first ${f(r.first)}, again ${f(r.again)}, a new outline width ${f(r.sliding)}, a new glow ${f(r.glowing)}, a new shadow ${f(r.shading)}  (target 50 ms)`);
  console.log(`encodeWithin 4000 x 3000 photo, 10 MB: ${f(r.encode)}  (target 1500 ms) -> ${r.enc.type} ${r.enc.w} x ${r.enc.h}, ${(r.enc.size / 1048576).toFixed(2)} MB`);
} finally {
  await app.quit();
}
