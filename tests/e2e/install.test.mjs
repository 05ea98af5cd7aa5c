// Installing and packing: what `cmake --install` puts where, the Debian package's metadata, and
// that the installed and the unpacked portable executables start on their own and draw their
// page, with nothing from the source tree.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir } from './harness.mjs';

const VERSION = '2.6.0';
const APP_ID = 'app.ledgerwick.Ledgerwick';
const ICON_SIZES = [16, 32, 48, 64, 128, 256, 512];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ledgerwick-install-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...opts });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

// Every regular file under `root`, as sorted paths relative to it.
function filesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full));
    }
  };
  walk(root);
  return out.sort();
}

// How many different colours the virtual screen holds in the window's first `rows` rows. Xvfb
// keeps its frame buffer in a file in XWD form (-fbdir): a big-endian header whose first word is
// its own length, a colour map, then the pixels. An empty or white window gives one or two
// colours; a drawn page (sidebar, icons, text) gives many.
function screenColours(fbdir, rows = 600) {
  const file = path.join(fbdir, 'Xvfb_screen0');
  if (!fs.existsSync(file)) return 0;
  const buf = fs.readFileSync(file);
  if (buf.length < 100) return 0;
  const word = (i) => buf.readUInt32BE(i * 4);
  const headerSize = word(0), width = word(4), height = word(5);
  const bitsPerPixel = word(11), bytesPerLine = word(12), colourCount = word(19);
  if (bitsPerPixel !== 32) return 0;
  const start = headerSize + colourCount * 12;
  const seen = new Set();
  for (let y = 0; y < Math.min(rows, height); y += 3) {
    for (let x = 0; x < Math.min(1320, width); x += 3) {
      const at = start + y * bytesPerLine + x * 4;
      if (at + 4 <= buf.length) seen.add(buf.readUInt32LE(at) & 0xffffff);
    }
  }
  return seen.size;
}

// Starts `exe` alone under a virtual screen, with a home folder of its own and the scratch
// folder as working folder, until its page is drawn; returns what it left behind.
async function startUntilDrawn(exe, home) {
  const fbdir = fs.mkdtempSync(path.join(scratch, 'fb-'));
  const child = spawn('xvfb-run', ['-a', '-s', `-screen 0 1400x1000x24 -fbdir ${fbdir}`, exe], {
    cwd: scratch, detached: true, stdio: ['ignore', 'ignore', 'pipe'],
    env: { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, LANG: 'C.UTF-8' },
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  let exited = null;
  child.once('exit', (code) => { exited = code; });
  let colours = 0;
  try {
    for (const until = Date.now() + 45000; Date.now() < until && exited === null; await sleep(250)) {
      colours = screenColours(fbdir);
      if (colours >= 100) break;
    }
  } finally {
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
  }
  return { colours, exited, stderr };
}

describe('installing', () => {
  const prefix = path.join(scratch, 'prefix');

  test('cmake --install puts the executable, the desktop entry, the icons and the metainfo in place', () => {
    run('cmake', ['--install', buildDir, '--prefix', prefix]);
    const expected = [
      'bin/ledgerwick',
      `share/applications/${APP_ID}.desktop`,
      `share/doc/ledgerwick/changelog.gz`,
      `share/doc/ledgerwick/copyright`,
      ...ICON_SIZES.map((n) => `share/icons/hicolor/${n}x${n}/apps/ledgerwick.png`),
      'share/man/man1/ledgerwick.1.gz',
      `share/metainfo/${APP_ID}.metainfo.xml`,
    ].sort();
    assert.deepEqual(filesUnder(prefix), expected);  // the automation build is never installed
    assert.ok(fs.statSync(path.join(prefix, 'bin/ledgerwick')).mode & 0o111);

    run('desktop-file-validate', [path.join(prefix, `share/applications/${APP_ID}.desktop`)]);
    run('appstreamcli', ['validate', '--no-net', path.join(prefix, `share/metainfo/${APP_ID}.metainfo.xml`)]);
    const meta = fs.readFileSync(path.join(prefix, `share/metainfo/${APP_ID}.metainfo.xml`), 'utf8');
    assert.match(meta, /<summary>Portable invoicing app<\/summary>/);
    assert.match(meta, new RegExp(`<release version="${VERSION}"`));
    assert.match(meta, new RegExp(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`));
  });

  test('the installed executable starts on its own and draws its page', async () => {
    const exe = path.join(prefix, 'bin/ledgerwick');
    assert.ok(fs.existsSync(exe), 'installed by the test before');
    const home = fs.mkdtempSync(path.join(scratch, 'home-'));
    const { colours, exited, stderr } = await startUntilDrawn(exe, home);
    assert.equal(exited, null, `the app ended early: ${stderr}`);
    assert.ok(colours >= 100, `the window stayed blank (${colours} colours): ${stderr}`);
  });
});

describe('the Debian package', () => {
  test('names its dependencies, section and description, and holds the installed files', () => {
    const out = path.join(scratch, 'deb');
    run('cpack', ['-G', 'DEB', '-B', out, '--config', path.join(buildDir, 'CPackConfig.cmake')]);
    const deb = path.join(out, `ledgerwick_${VERSION}_amd64.deb`);
    assert.ok(fs.existsSync(deb), 'the package is named ledgerwick_<version>_amd64.deb');
    const field = (name) => run('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'ledgerwick');
    assert.equal(field('Version'), VERSION);
    assert.equal(field('Architecture'), 'amd64');
    assert.equal(field('Section'), 'misc');
    assert.match(field('Description'), /^Portable invoicing app\n .*Ledgerwick keeps/s);
    const depends = field('Depends');
    for (const lib of ['libgtk-4-1', 'libwebkitgtk-6.0-4', 'libsodium23', 'libargon2-1', 'libzip4', 'libc6']) {
      assert.match(depends, new RegExp(`(^|, )${lib.replace(/[.+]/g, '\\$&')}( |,|$)`), `${lib} in ${depends}`);
    }
    const contents = run('dpkg-deb', ['--contents', deb]);
    for (const file of ['./usr/bin/ledgerwick', `./usr/share/applications/${APP_ID}.desktop`,
      './usr/share/icons/hicolor/256x256/apps/ledgerwick.png', `./usr/share/metainfo/${APP_ID}.metainfo.xml`]) {
      assert.ok(contents.includes(file), file);
    }
    assert.ok(!contents.includes('ledgerwick-automation'));
  });
});

describe('the portable archive', () => {
  test('unpacked anywhere, it runs from its folder and keeps its data beside itself', async () => {
    run('cmake', ['--build', buildDir, '--target', 'portable']);
    const name = `ledgerwick-${VERSION}-linux-x86_64`;
    const archive = path.join(buildDir, 'packages', `${name}.tar.gz`);
    const stick = fs.mkdtempSync(path.join(scratch, 'stick-'));
    run('tar', ['-xzf', archive, '-C', stick]);
    const folder = path.join(stick, name);
    assert.deepEqual(filesUnder(folder), [
      `${APP_ID}.desktop`, 'README.txt',
      ...ICON_SIZES.map((n) => `icons/hicolor/${n}x${n}/apps/ledgerwick.png`),
      'ledgerwick',
    ].sort());
    const readme = fs.readFileSync(path.join(folder, 'README.txt'), 'utf8');
    for (const needed of ['GTK 4', 'WebKitGTK 6.0', '~/Documents/Ledgerwick', 'data-location.txt']) {
      assert.ok(readme.includes(needed), needed);
    }

    const home = fs.mkdtempSync(path.join(scratch, 'home-'));
    const { colours, exited, stderr } = await startUntilDrawn(path.join(folder, 'ledgerwick'), home);
    assert.equal(exited, null, `the app ended early: ${stderr}`);
    assert.ok(colours >= 100, `the window stayed blank (${colours} colours): ${stderr}`);
    // Its folder can be written, so that is its data folder: the web view's data lives there
    // and nothing was made in the home folder's Documents.
    assert.ok(fs.statSync(path.join(folder, 'webview-data')).isDirectory());
    assert.ok(!fs.existsSync(path.join(home, 'Documents', 'Ledgerwick')));
  });
});
