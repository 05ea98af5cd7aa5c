// A large workspace export made quickly: stored (not deflated) entries of pseudo-random,
// incompressible bytes, like the PDFs that make most of a real one. The same bytes can be
// written to a file here and rebuilt in the page, so a test can send the page a few numbers
// instead of a gigabyte.
import fs from 'node:fs';
import zlib from 'node:zlib';

// The entries of a workspace zip of about `mib` MiB: a vault.json, a sealed data file and
// PDFs of 2 MiB each under "Invoices".
export function bigWorkspaceEntries(mib) {
  const vault = JSON.stringify({ format: 'ledgerwick-vault', version: 1, people: [{ name: 'Ann' }] });
  const entries = [{ name: 'vault.json', text: vault }, { name: 'data/shared.bin', text: 'sealed' }];
  const pdfs = Math.max(1, Math.round(mib / 2));
  for (let i = 0; i < pdfs; i++) {
    entries.push({ name: `Invoices/INV-${String(i).padStart(5, '0')}.pdf`, size: 2 << 20, seed: i + 1 });
  }
  return entries;
}

// Writes the zip of `entries` through `put(bytes)`, taking each entry's CRC-32 from
// `crcOf(index, bytes)`. Self-contained: its source is also run in the page.
export function writeStoredZip(entries, crcOf, put) {
  const utf8 = new TextEncoder();
  const bytesOf = (entry) => {
    if (entry.text !== undefined) return utf8.encode(entry.text);
    const words = new Uint32Array(entry.size >>> 2);
    let x = entry.seed >>> 0 || 1;
    for (let i = 0; i < words.length; i++) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      words[i] = x;
    }
    return new Uint8Array(words.buffer);
  };
  const header = (size) => { const b = new Uint8Array(size); return [b, new DataView(b.buffer)]; };
  const central = [];
  let offset = 0;
  entries.forEach((entry, index) => {
    const data = bytesOf(entry);
    const name = utf8.encode(entry.name);
    const crc = crcOf(index, data) >>> 0;
    const [local, l] = header(30 + name.length);
    l.setUint32(0, 0x04034b50, true); l.setUint16(4, 20, true); l.setUint16(6, 0x800, true);
    l.setUint32(14, crc, true); l.setUint32(18, data.length, true); l.setUint32(22, data.length, true);
    l.setUint16(26, name.length, true);
    local.set(name, 30);
    const [dir, d] = header(46 + name.length);
    d.setUint32(0, 0x02014b50, true); d.setUint16(4, 20, true); d.setUint16(6, 20, true);
    d.setUint16(8, 0x800, true); d.setUint32(16, crc, true); d.setUint32(20, data.length, true);
    d.setUint32(24, data.length, true); d.setUint16(28, name.length, true);
    d.setUint32(42, offset, true);
    dir.set(name, 46);
    central.push(dir);
    put(local); put(data);
    offset += local.length + data.length;
  });
  const start = offset;
  for (const dir of central) { put(dir); offset += dir.length; }
  const [end, e] = header(22);
  e.setUint32(0, 0x06054b50, true); e.setUint16(8, entries.length, true);
  e.setUint16(10, entries.length, true); e.setUint32(12, offset - start, true);
  e.setUint32(16, start, true);
  put(end);
  return offset + 22;
}

// Writes the zip of `entries` to `file`; answers its CRCs, which let the page rebuild it.
export function writeBigZipFile(file, entries) {
  const fd = fs.openSync(file, 'w');
  const crcs = [];
  try {
    writeStoredZip(entries, (i, data) => (crcs[i] = zlib.crc32(data)), (bytes) => fs.writeSync(fd, bytes));
  } finally {
    fs.closeSync(fd);
  }
  return crcs;
}

// Page-side source: rebuilds the zip in place in one Uint8Array kept in `window.__bigZip`,
// and answers its size.
export const rebuildInPage = `(entries, crcs) => {
  const writeStoredZip = ${writeStoredZip.toString()};
  const utf8 = new TextEncoder();
  let size = 22;
  for (const e of entries) {
    const name = utf8.encode(e.name).length;
    size += 76 + 2 * name + (e.text !== undefined ? utf8.encode(e.text).length : e.size);
  }
  const all = new Uint8Array(size);
  let at = 0;
  writeStoredZip(entries, (i) => crcs[i], (bytes) => { all.set(bytes, at); at += bytes.length; });
  window.__bigZip = all;
  return at;
}`;
