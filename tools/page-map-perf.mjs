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
import { fakeBridge, DEFAULT_STATE, deliver, startMeters } from './fake-bridge.mjs';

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
// The bridge of plug-in mode, so that the page shows meters and the echo-limit bar.
await context.addInitScript(fakeBridge);
const page = await context.newPage();
await page.goto(pathToFileURL(file).href);
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

// Meters every 33 ms, as the editor sends them, with a moving level and reduction.
await startMeters(page, (i) => ({ l: 0.5 + 0.5 * Math.sin(i / 5), r: 0.5 + 0.5 * Math.cos(i / 7),
  gr: -6 - 6 * Math.sin(i / 9), playing: true, time: i * 0.033, bpm: 120 }));

const runs = [
  ['defaults (3 repeats)', DEFAULT_STATE],
  ['64 repeats (feedback 1, auto gain on, 20 ms, open filter)', Object.assign({}, DEFAULT_STATE, { time: 20, fb: 1, hp: 20, lp: 18000, sync: false })],
];
for (const [label, state] of runs) {
  await deliver(page, 'state', state);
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
