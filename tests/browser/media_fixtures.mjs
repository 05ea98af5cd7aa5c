// Pictures made here and a scripted media library for the page's fake bridge: the seven media
// commands answered from a list kept in the page, every call recorded.
import zlib from 'node:zlib';

// A PNG of w × h pixels whose colour at (x, y) is rgb(x, y); `pad` bytes of an ancillary
// chunk make the file as large as a test needs without changing the picture.
export function png(w, h, rgb = (x, y) => [x * 7 & 255, y * 5 & 255, (x + y) & 255], pad = 0) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    for (let x = 0; x < w; x++) raw.set(rgb(x, y), row + 1 + x * 3);
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    ...(pad ? [chunk('zzPd', Buffer.alloc(pad, 7))] : []), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

export function svg(w, h, fill = '#2378D6') {
  return Buffer.from(`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    `<rect width="${w}" height="${h}" rx="${Math.round(w / 8)}" fill="${fill}"/><circle cx="${w / 2}" cy="${h / 2}" r="${Math.round(h / 4)}" fill="#fff"/></svg>`);
}

const hex = (n) => n.toString(16).padStart(32, '0');

// A record of the library with its bytes (sent to the page as a list of numbers).
export function image(n, bytes, over = {}) {
  const type = over.type ?? (bytes[0] === 0x3c ? 'image/svg+xml' : 'image/png');
  return {
    rec: { id: hex(n), name: `Image ${n}`, type, ext: type === 'image/svg+xml' ? 'svg' : 'png', size: bytes.length,
      w: 0, h: 0, tags: [], by: { id: '', name: '' }, added: 1760000000 + n, private: false, ...over },
    bytes: Array.from(bytes),
  };
}

// The page-side library, run before the page's scripts (page.addInitScript(fakeMedia, cfg)).
// cfg: { images: [image()...], canPrivate, thumbs: {id: bytes}, thumbPut: 'ok' | error text,
//        addFails: {name: error text}, readDelay: ms }.
export function fakeMedia(cfg) {
  const lw = window.__LEDGERWICK__;
  const base = lw.invoke;
  const lib = { images: [], bytes: new Map(), thumbs: new Map(), calls: [], n: 900 };
  window.__media = lib;
  for (const { rec, bytes } of cfg.images || []) { lib.images.push(rec); lib.bytes.set(rec.id, new Uint8Array(bytes)); }
  for (const [id, bytes] of Object.entries(cfg.thumbs || {})) lib.thumbs.set(id, new Uint8Array(bytes));
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const find = (id) => lib.images.find((m) => m.id === id);
  const key = (bytes) => { let h = 0; for (let i = 0; i < bytes.length; i += 97) h = (h * 31 + bytes[i]) >>> 0; return `${h}:${bytes.length}`; };
  const hex = (n) => n.toString(16).padStart(32, '0');
  const answer = {
    media_list: () => ({ images: copy(lib.images), canPrivate: !!cfg.canPrivate, max: 10485760 }),
    media_read: (a) => { const b = lib.bytes.get(a.id); if (!b) throw 'Unknown image.'; return b.slice().buffer; },
    media_thumb: (a) => { if (!find(a.id)) throw 'Unknown image.'; const t = lib.thumbs.get(a.id); return (t ? t.slice() : new Uint8Array(0)).buffer; },
    media_thumb_put: (body, o) => {
      if (cfg.thumbPut && cfg.thumbPut !== 'ok') throw cfg.thumbPut;
      lib.thumbs.set(o.headers['x-id'], new Uint8Array(body));
      return null;
    },
    media_add: (body, o) => {
      const info = JSON.parse(decodeURIComponent(o.headers['x-info']));
      if (cfg.addFails && cfg.addFails[info.name]) throw cfg.addFails[info.name];
      const bytes = new Uint8Array(body);
      const k = key(bytes) + (info.private ? ':p' : '');
      const had = lib.images.find((m) => m.key === k);
      if (had) return { ...copy(had), existed: true };
      const rec = { id: hex(++lib.n), key: k, name: info.name, type: 'image/png', ext: 'png', size: bytes.length, w: info.w, h: info.h,
        tags: info.tags || [], by: { id: '', name: '' }, added: 1770000000 + lib.n, private: info.private === true };
      lib.images.push(rec);
      lib.bytes.set(rec.id, bytes);
      return copy(rec);
    },
    media_update: (a) => {
      const m = find(a.id);
      if (!m) throw 'Unknown image.';
      if (typeof a.patch.name === 'string') m.name = a.patch.name;
      if (Array.isArray(a.patch.tags)) m.tags = a.patch.tags;
      if (typeof a.patch.private === 'boolean' && a.patch.private !== m.private) {
        const moved = { ...m, id: hex(++lib.n), private: a.patch.private };
        lib.images.splice(lib.images.indexOf(m), 1, moved);
        lib.bytes.set(moved.id, lib.bytes.get(m.id));
        return copy(moved);
      }
      return copy(m);
    },
    media_delete: (a) => { const m = find(a.id); if (!m) throw 'Unknown image.'; lib.images.splice(lib.images.indexOf(m), 1); return copy(m); },
  };
  lw.invoke = (cmd, args, opts) => {
    if (!Object.prototype.hasOwnProperty.call(answer, cmd)) return base(cmd, args, opts);
    const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
    lib.calls.push({ cmd, args: raw ? { bytes: args.byteLength } : copy(args ?? null), headers: opts && opts.headers ? copy(opts.headers) : null });
    return new Promise((resolve, reject) => {
      const go = () => { try { resolve(answer[cmd](args, opts || {})); } catch (e) { reject(e); } };
      if (cmd === 'media_read' && cfg.readDelay) setTimeout(go, cfg.readDelay); else go();
    });
  };
}
