// The real app's process and its memory figures, read from /proc.
import fs from 'node:fs';
import path from 'node:path';

// The app's process: the one running the copy of the test build in `folder`.
export function appPid(folder, exe = 'ledgerwick-automation') {
  const binary = path.join(folder, exe);
  for (const pid of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === binary) return Number(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error(`no running process for ${binary}`);
}

// A figure of /proc/<pid>/status in MiB ("VmHWM", the peak resident size, or "VmRSS").
export function statusMiB(pid, key) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(key + ':'));
  return Number(line.split(/\s+/)[1]) / 1024;
}
