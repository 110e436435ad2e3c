#!/usr/bin/env node
// Measures the control page's main-thread cost per animation frame in headless chromium:
// script time, layouts and style recalculations (Chrome DevTools Protocol metrics) and
// canvas bitmap resizes, over 600 frames, idle and while a knob is dragged, in browser
// mode and in plug-in mode (a fake bridge delivering "meters" every 33 ms).
// Usage: node tools/page-perf.mjs [frames]
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { buildPage } from './build-page.mjs';
import { fakeBridge, DEFAULT_STATE, deliver, startMeters } from './fake-bridge.mjs';

const FRAMES = Number(process.argv[2]) || 600;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dir = mkdtempSync(join(tmpdir(), 'pelmora-perf-'));
const file = join(dir, 'index.html');
writeFileSync(file, buildPage(readFileSync(join(root, 'page', 'index.html'), 'utf8')));
const URL = pathToFileURL(file).href;

function instrument() {
  // Counts canvas bitmap resizes (writes of width or height).
  window.__canvasResizes = 0;
  for (const prop of ['width', 'height']) {
    const d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, prop);
    Object.defineProperty(HTMLCanvasElement.prototype, prop, {
      configurable: true,
      get() { return d.get.call(this); },
      set(v) { window.__canvasResizes++; d.set.call(this, v); },
    });
  }
}
async function metrics(cdp) {
  const { metrics: m } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(m.map((x) => [x.name, x.value]));
}

async function run(browser, plugin, drag) {
  const context = await browser.newContext({ viewport: { width: 900, height: 1000 } });
  await context.route('**/*', (r) => (r.request().url().startsWith('file:') ? r.continue() : r.abort()));
  await context.addInitScript(instrument);
  if (plugin) await context.addInitScript(fakeBridge);
  const page = await context.newPage();
  await page.goto(URL);
  if (plugin) {
    await deliver(page, 'state', DEFAULT_STATE);
    await startMeters(page, (i) => ({ l: 0.5 + 0.4 * Math.sin(i * 0.033 * 7), r: 0.4, gr: -2, playing: true, time: i * 0.033, bpm: 120 }));
  }
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  await page.evaluate(() => { window.__frames = 0; const f = () => { window.__frames++; requestAnimationFrame(f); }; requestAnimationFrame(f); window.__canvasResizes = 0; });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const box = await page.locator('#k-mix').boundingBox();
  const x = box.x + box.width / 2;
  let y = box.y + box.height / 2;
  if (drag) { await page.mouse.move(x, y); await page.mouse.down(); }
  const f0 = await page.evaluate(() => window.__frames);
  const m0 = await metrics(cdp);
  let dir = -1;
  for (;;) {
    const f = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(window.__frames))));
    if (f - f0 >= FRAMES) break;
    if (drag) {
      y += dir * 2;
      if (Math.abs(y - (box.y + box.height / 2)) > 120) dir = -dir;
      await page.mouse.move(x, y);
    }
  }
  const m1 = await metrics(cdp);
  const frames = (await page.evaluate(() => window.__frames)) - f0;
  if (drag) await page.mouse.up();
  const resizes = await page.evaluate(() => window.__canvasResizes);
  await context.close();
  const d = (k) => m1[k] - m0[k];
  return {
    mode: `${plugin ? 'plug-in' : 'browser'} ${drag ? 'knob drag' : 'idle'}`,
    frames,
    scriptMsPerFrame: +(1000 * d('ScriptDuration') / frames).toFixed(3),
    taskMsPerFrame: +(1000 * d('TaskDuration') / frames).toFixed(3),
    layoutsPerFrame: +(d('LayoutCount') / frames).toFixed(3),
    styleRecalcsPerFrame: +(d('RecalcStyleCount') / frames).toFixed(3),
    canvasResizes: resizes,
  };
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu',
  '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
try {
  const rows = [];
  for (const plugin of [false, true]) for (const drag of [false, true]) rows.push(await run(browser, plugin, drag));
  console.table(rows);
} finally {
  await browser.close();
}
