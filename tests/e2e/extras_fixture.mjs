// A test extras package for the real app: a tiny ONNX model written by hand and the runtime
// from onnxruntime-node, which is large, so the tests link it instead of zipping it.
import fs from 'node:fs';
import path from 'node:path';

import { repoRoot } from './harness.mjs';

export const runtime = path.join(repoRoot, 'node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1');

// Protobuf by hand: a model whose mask is the mean of the three colour channels, so a white
// subject on black is found and a black picture has no subject.
function varint(n) {
  const out = [];
  while (n >= 0x80) {
    out.push((n & 0x7f) | 0x80);
    n = Math.floor(n / 128);
  }
  out.push(n);
  return out;
}
const field = (num, bytes) => [...varint((num << 3) | 2), ...varint(bytes.length), ...bytes];
const int = (num, n) => [...varint(num << 3), ...varint(n)];
const text = (s) => Array.from(Buffer.from(s));
export function meanOfChannelsModel() {
  const node = [
    ...field(1, text('input')), ...field(2, text('mask')), ...field(4, text('ReduceMean')),
    ...field(5, [...field(1, text('axes')), ...int(8, 1), ...int(20, 7)]),
    ...field(5, [...field(1, text('keepdims')), ...int(3, 1), ...int(20, 2)]),
  ];
  const tensorType = (shape) => field(2, field(1, [...int(1, 1), ...shape]));
  const dims = field(2, [1, 3, -1, -1].flatMap((d) => field(1, d >= 0 ? int(1, d) : field(2, text('n')))));
  const graph = [
    ...field(1, node), ...field(2, text('mean')),
    ...field(11, [...field(1, text('input')), ...tensorType(dims)]),
    ...field(12, [...field(1, text('mask')), ...tensorType([])]),
  ];
  return new Uint8Array([...int(1, 7), ...field(8, [...field(1, []), ...int(2, 13)]), ...field(7, graph)]);
}

// The background part of a manifest for that model.
export const meanModelBackground = {
  model: 'model.onnx', native: { 'linux-x64': 'lib/libonnxruntime.so.1' }, memoryMb: 1, size: 64,
  mean: [0, 0, 0], std: [1, 1, 1], activation: 'none',
};

// Puts an installed package with the model beside the app in `folder` (a makeAppFolder),
// where the app looks first: as if it had been installed from a zip.
export function placeExtras(folder, manifest) {
  const dir = path.join(folder, 'extras');
  fs.mkdirSync(path.join(dir, 'lib'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'extras.json'), JSON.stringify(manifest));
  fs.writeFileSync(path.join(dir, 'model.onnx'), meanOfChannelsModel());
  fs.symlinkSync(runtime, path.join(dir, 'lib', 'libonnxruntime.so.1'));
  return dir;
}
