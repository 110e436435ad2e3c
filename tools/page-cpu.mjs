#!/usr/bin/env node
// Measures the CPU that headless chromium spends on the control page: the CPU time (clock
// ticks from /proc/PID/stat: user + system, with reaped children) of every process of the
// browser, over a fixed span, idle and with "meters" arriving every 33 ms as in the plug-in.
// CPU time, not a wall-clock share: other work on the machine does not inflate it.
// Each case runs in a browser of its own, launched afresh, so that no other tab counts.
// Usage: node tools/page-cpu.mjs [--seconds 10] [--repeat 3] [--page FILE] [--width 728] [--height 787]
//   --page FILE: measure another document (for a before/after, e.g. a file written with
//   `git show REV:page/index.html`); it is served with its fonts inlined like the real one.
//   --fps: also count animation frames (a frame counter of its own, which costs a little CPU too).
import { readFileSync, writeFileSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { buildPage } from './build-page.mjs';
import { fakeBridge, DEFAULT_STATE, deliver, startMeters } from './fake-bridge.mjs';

const { values: opt } = parseArgs({ options: {
  seconds: { type: 'string', default: '10' }, repeat: { type: 'string', default: '3' },
  page: { type: 'string' }, width: { type: 'string', default: '728' }, height: { type: 'string', default: '787' },
  cases: { type: 'string', default: 'blank,browser,plugin,meters' }, fps: { type: 'boolean', default: false },
} });
const SECONDS = Number(opt.seconds);
const REPEAT = Number(opt.repeat);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = opt.page ? resolve(opt.page) : join(root, 'page', 'index.html');
const dir = mkdtempSync(join(tmpdir(), 'pelmora-cpu-'));
const file = join(dir, 'index.html');
writeFileSync(file, buildPage(readFileSync(src, 'utf8')));
writeFileSync(join(dir, 'blank.html'), '<!doctype html><title>blank</title>');
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// ---- CPU time of a process tree, from /proc ----
function procTable() {
  const t = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let s;
    try { s = readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    // fields after the name: state ppid ... utime(14) stime(15) cutime(16) cstime(17), 1-based from pid
    t.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]) });
  }
  return t;
}
/** CPU ticks per process of the tree under (not including) pid. */
export function treeTicks(pid) {
  const t = procTable();
  const out = new Map();
  const walk = (p) => { for (const [c, e] of t) if (e.ppid === p && !out.has(c)) { out.set(c, e.ticks); walk(c); } };
  walk(pid);
  return out;
}
const HZ = 100; // USER_HZ on Linux
function ticksBetween(a, b) {
  // Processes that ended in between have been reaped into their parent's children ticks.
  let sum = 0;
  for (const [p, v] of b) sum += v - (a.get(p) || 0);
  return sum;
}

async function measure(kind) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: Number(opt.width), height: Number(opt.height) } });
    await context.route('**/*', (r) => (/^(file|data):/.test(r.request().url()) ? r.continue() : r.abort()));
    if (kind === 'plugin' || kind === 'meters') await context.addInitScript(fakeBridge);
    const page = await context.newPage();
    await page.goto(pathToFileURL(kind === 'blank' ? join(dir, 'blank.html') : file).href);
    if (kind === 'plugin' || kind === 'meters') await deliver(page, 'state', DEFAULT_STATE);
    if (kind === 'meters') {
      await startMeters(page, (i) => ({ l: 0.5 + 0.45 * Math.sin(i / 5), r: 0.5 + 0.45 * Math.cos(i / 7),
        gr: -6 - 6 * Math.sin(i / 9), playing: true, time: i * 0.033, bpm: 120 }));
    }
    if (opt.fps) await page.evaluate(() => { window.__frames = 0; const f = () => { window.__frames++; requestAnimationFrame(f); }; requestAnimationFrame(f); });
    const frameCount = () => (opt.fps ? page.evaluate(() => window.__frames) : 0);
    await new Promise((r) => setTimeout(r, 2000)); // start-up work settles
    const f0 = await frameCount();
    const a = treeTicks(process.pid);
    const t0 = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const b = treeTicks(process.pid);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const frames = (await frameCount()) - f0;
    const ticks = ticksBetween(a, b);
    return { ticks, pct: 100 * ticks / HZ / wall, fps: frames / wall };
  } finally {
    await browser.close();
  }
}

const LABEL = { blank: 'blank page', browser: 'browser mode, idle', plugin: 'plug-in mode, idle', meters: 'plug-in mode, meters 30/s' };
console.log(`${src}, ${opt.width} x ${opt.height}, ${SECONDS} s per run, ${REPEAT} runs; CPU time of all browser processes`);
for (const kind of opt.cases.split(',')) {
  const runs = [];
  for (let i = 0; i < REPEAT; i++) runs.push(await measure(kind));
  const pcts = runs.map((r) => r.pct).sort((x, y) => x - y);
  const med = pcts[Math.floor(pcts.length / 2)];
  console.log(`${LABEL[kind].padEnd(28)} % of one core: median ${med.toFixed(1)}  runs ${runs.map((r) => r.pct.toFixed(1)).join(' ')}` +
    (opt.fps ? `  (frames/s ${runs.map((r) => r.fps.toFixed(0)).join(' ')})` : ''));
}
