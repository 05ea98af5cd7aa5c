// First paint of the shipped binary on screen, without WebDriver: the app starts on a
// virtual screen whose frame buffer is a file (Xvfb -fbdir), and the screen is read every
// few milliseconds from the moment the process is spawned. Data: a plain folder of 5,000
// invoices. Prints, over the starts (the first, which creates the web view's storage, is
// left out), the medians of:
//   window   the first frame in which the window shows at all
//   painted  the first frame in which the page has drawn (text and colours: many colours):
//            the start screen's shell, before its list is filled
//   node bench/first_paint_bench.mjs [starts, default 10] [binary, default build/ledgerwick]
//     [other binary]
// Given two binaries (a copy of an earlier build, to compare), their starts take turns.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { shippedBinary } from '../tests/e2e/harness.mjs';
import { writeWorkspace } from './workspace_fixture.mjs';

const starts = Number(process.argv[2]) || 10;
const binaries = process.argv.length > 3 ? process.argv.slice(3, 5) : [shippedBinary];
const WIDTH = 1400;
const HEIGHT = 1000;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

// A free display number: one with no X socket.
function freeDisplay() {
  for (let n = 200; n < 400; n++) {
    if (!fs.existsSync(`/tmp/.X11-unix/X${n}`) && !fs.existsSync(`/tmp/.X${n}-lock`)) return n;
  }
  throw new Error('no free display');
}

// Reads the frame buffer file of Xvfb (XWD format): the pixels as 32-bit words.
class FrameBuffer {
  constructor(file) {
    this.fd = fs.openSync(file, 'r');
    const head = Buffer.alloc(100);
    fs.readSync(this.fd, head, 0, 100, 0);
    const size = head.readUInt32BE(0);
    this.width = head.readUInt32BE(16);
    this.height = head.readUInt32BE(20);
    this.stride = head.readUInt32BE(48);
    const colours = head.readUInt32BE(76);
    this.offset = size + colours * 12;
    this.bytes = Buffer.alloc(this.stride * this.height);
  }
  // The number of distinct colours on a grid of every 4th pixel, and a checksum of them.
  look() {
    fs.readSync(this.fd, this.bytes, 0, this.bytes.length, this.offset);
    const colours = new Set();
    let sum = 0;
    for (let y = 0; y < this.height; y += 4) {
      const row = y * this.stride;
      for (let x = 0; x < this.width; x += 4) {
        const v = this.bytes.readUInt32LE(row + x * 4) & 0xffffff;
        if (colours.size < 64) colours.add(v);
        sum = (sum * 31 + v) >>> 0;
      }
    }
    return { colours: colours.size, sum };
  }
  close() { fs.closeSync(this.fd); }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-paint-bench-'));
const fbdir = path.join(scratch, 'fb');
fs.mkdirSync(fbdir);
const display = freeDisplay();
const xvfb = spawn('Xvfb', [`:${display}`, '-screen', '0', `${WIDTH}x${HEIGHT}x24`, '-fbdir', fbdir, '-nolisten', 'tcp', '-br'],
  { stdio: 'ignore' });
try {
  for (let i = 0; i < 100 && !fs.existsSync(`/tmp/.X11-unix/X${display}`); i++) await sleep(50);
  const screen = new FrameBuffer(path.join(fbdir, 'Xvfb_screen0'));
  const blank = screen.look();

  const data = path.join(scratch, 'data');
  writeWorkspace(data, { count: 5000 });
  const apps = binaries.map((binary, i) => {
    const app = path.join(scratch, `app${i}`);
    fs.mkdirSync(app);
    fs.copyFileSync(binary, path.join(app, 'ledgerwick'));
    fs.chmodSync(path.join(app, 'ledgerwick'), 0o755);
    fs.writeFileSync(path.join(app, 'data-location.txt'), data + '\n');
    return app;
  });

  const rows = binaries.map(() => []);
  for (let run = 0; run <= starts; run++) {
    for (let side = 0; side < apps.length; side++) {
      const which = run % 2 === 0 ? side : apps.length - 1 - side;
      const t0 = performance.now();
      const child = spawn(path.join(apps[which], 'ledgerwick'), [], {
        stdio: 'ignore', env: { ...process.env, DISPLAY: `:${display}`, WAYLAND_DISPLAY: '' },
      });
      const row = { window: NaN, painted: NaN };
      while (performance.now() - t0 < 20000) {
        const now = performance.now() - t0;
        const frame = screen.look();
        if (Number.isNaN(row.window) && frame.sum !== blank.sum) row.window = now;
        if (frame.colours >= 16) { row.painted = now; break; }
        await sleep(2);
      }
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      for (let i = 0; i < 100 && screen.look().sum !== blank.sum; i++) await sleep(20);
      if (run > 0) rows[which].push(row);
      console.log(`  start ${run}${run === 0 ? ' (first, left out)' : ''} of ${path.basename(binaries[which])}: window ${Math.round(row.window)} ms, painted ${Math.round(row.painted)} ms`);
    }
  }
  screen.close();
  binaries.forEach((binary, i) => {
    const fmt = (key) => `${Math.round(median(rows[i].map((r) => r[key])))} ms (min ${Math.round(Math.min(...rows[i].map((r) => r[key])))}, max ${Math.round(Math.max(...rows[i].map((r) => r[key])))})`;
    console.log(`first paint of ${binary} with 5,000 invoices over ${rows[i].length} starts (spawn = 0, screen read every few ms):`);
    console.log(`  window shown  median ${fmt('window')}`);
    console.log(`  page painted  median ${fmt('painted')}`);
  });
} finally {
  xvfb.kill('SIGTERM');
  await sleep(200);
  fs.rmSync(scratch, { recursive: true, force: true });
}
