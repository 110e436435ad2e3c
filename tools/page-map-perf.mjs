#!/usr/bin/env node
// Measures the page's script, style and layout time per animation frame while the echo map
// draws its busiest picture: 64 repeats on screen (feedback 1, auto gain on, 20 ms, open
// filter), meters arriving every 33 ms as in the plug-in. Headless Debian chromium.
// Usage: node tools/page-map-perf.mjs [frames]   (default 600)
import { chromium } from 'playwright-core';
import { mkdtempSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { buildPage } from './build-page.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const FRAMES = Number(process.argv[2]) || 600;

const dir = mkdtempSync(join(tmpdir(), 'pelmora-perf-'));
const file = join(dir, 'index.html');
writeFileSync(file, buildPage(readFileSync(join(ROOT, 'page', 'index.html'), 'utf8')));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1125, height: 1317 } });
await context.route('**/*', (r) => (r.request().url().startsWith('file:') || r.request().url().startsWith('data:') ? r.continue() : r.abort()));
// A minimal bridge, so that the page runs in plug-in mode with meters and the echo-limit bar.
await context.addInitScript(() => {
  const ls = {};
  window.__JUCE__ = { backend: {
    addEventListener(id, fn) { (ls[id] = ls[id] || []).push(fn); },
    removeEventListener() {},
    emitEvent() {},
    emitByBackend(id, text) { for (const fn of ls[id] || []) fn(JSON.parse(text)); },
  } };
});
const page = await context.newPage();
await page.goto(pathToFileURL(file).href);
const send = (id, o) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(o)]);
const BASE = {
  time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
  mode: 'pp', sat: true, satType: 'tape', agc: true, dryKill: false, bypass: false, sync: true, div: '1/8',
  bpm: 120, tint: 0, neg: false,
};
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

// Meters every 33 ms, as the editor sends them, with a moving level and reduction.
await page.evaluate(() => {
  let i = 0;
  window.__meters = setInterval(() => {
    i++;
    window.__JUCE__.backend.emitByBackend('meters', JSON.stringify({
      l: 0.5 + 0.5 * Math.sin(i / 5), r: 0.5 + 0.5 * Math.cos(i / 7), gr: -6 - 6 * Math.sin(i / 9),
      playing: true, time: i * 0.033, bpm: 120,
    }));
  }, 33);
});

const runs = [
  ['defaults (3 repeats)', BASE],
  ['64 repeats (feedback 1, auto gain on, 20 ms, open filter)', Object.assign({}, BASE, { time: 20, fb: 1, hp: 20, lp: 18000, sync: false })],
];
for (const [label, state] of runs) {
  await send('state', state);
  await page.waitForTimeout(500);
  const m0 = await metrics();
  const t0 = Date.now();
  await page.evaluate((n) => new Promise((res) => { const f = () => (n-- <= 0 ? res() : requestAnimationFrame(f)); f(); }), FRAMES);
  const wall = Date.now() - t0;
  const m1 = await metrics();
  const per = (k) => ((m1[k] - m0[k]) * 1000 / FRAMES).toFixed(3);
  console.log(`${label}: ${FRAMES} frames in ${wall} ms`);
  console.log(`  per frame (ms): script ${per('ScriptDuration')}, style ${per('RecalcStyleDuration')}, layout ${per('LayoutDuration')}, all tasks ${per('TaskDuration')}`);
  console.log(`  layouts ${m1.LayoutCount - m0.LayoutCount}, style recalcs ${m1.RecalcStyleCount - m0.RecalcStyleCount}`);
}
await page.screenshot({ path: join(dir, 'map-64.png') });
console.log(`screenshot: ${join(dir, 'map-64.png')}`);
await browser.close();
