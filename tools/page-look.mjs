#!/usr/bin/env node
// Compares the control page's look with another version of it, frame for frame: both pages are
// shown in headless chromium in the same state, their animations (tracking band, halo pulse)
// held at the same moments, and screenshots compared pixel by pixel.
// Usage: node tools/page-look.mjs BEFORE.html [AFTER.html] [--out DIR]
//   e.g. git show REV:page/index.html > /tmp/before.html; node tools/page-look.mjs /tmp/before.html
// Prints, per case and moment, the largest channel difference and how many pixels differ by
// more than 2 and 8 levels; writes both screenshots and an amplified difference into DIR.
import { readFileSync, writeFileSync, mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { buildPage } from './build-page.mjs';
import { fakeBridge, DEFAULT_STATE, deliver } from './fake-bridge.mjs';

const { values: opt, positionals } = parseArgs({ allowPositionals: true, options: { out: { type: 'string' } } });
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const files = [positionals[0], positionals[1] || join(root, 'page', 'index.html')];
if (!positionals[0]) { console.error('usage: node tools/page-look.mjs BEFORE.html [AFTER.html] [--out DIR]'); process.exit(2); }
const dir = mkdtempSync(join(tmpdir(), 'pelmora-look-'));
const out = opt.out || dir;
mkdirSync(out, { recursive: true });
const urls = files.map((f, i) => {
  const p = join(dir, `page${i}.html`);
  writeFileSync(p, buildPage(readFileSync(resolve(f), 'utf8')));
  return pathToFileURL(p).href;
});

// Before any page script: the page clock starts at 0 and is set by the comparison.
function setup() {
  const real = performance.now.bind(performance);
  window.__now = 0;
  performance.now = () => (window.__now !== null ? window.__now : real());
}
// More feedback than the defaults: more echoes on the map to compare.
const STATE = { ...DEFAULT_STATE, fb: 0.45 };
const CASES = [
  { name: 'plugin-728x787', plugin: true, viewport: { width: 728, height: 787 }, scale: 1 },
  { name: 'plugin-1350x1500-dpr2', plugin: true, viewport: { width: 1350, height: 1500 }, scale: 2 },
  { name: 'browser-900x1100', plugin: false, viewport: { width: 900, height: 1100 }, scale: 1 },
  { name: 'plugin-728x787-negative', plugin: true, viewport: { width: 728, height: 787 }, scale: 1, neg: true },
];
// Moments (ms): halo at .85, rising, at 1, falling; band resting, sweeping, near its end.
const MOMENTS = [0, 1000, 2000, 7000, 7800, 8600];

async function shots(browser, url, c) {
  const context = await browser.newContext({ viewport: c.viewport, deviceScaleFactor: c.scale });
  await context.route('**/*', (r) => (/^(file|data):/.test(r.request().url()) ? r.continue() : r.abort()));
  await context.addInitScript(setup);
  if (c.plugin) await context.addInitScript(fakeBridge);
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
  if (c.plugin) {
    await deliver(page, 'state', Object.assign({}, STATE, { neg: !!c.neg }));
    await deliver(page, 'meters', { l: 0.6, r: 0.3, gr: -4, playing: true, time: 61, bpm: 120 });
  } else if (c.neg) await page.click('#negBtn');
  await page.waitForTimeout(1500); // pictures decoded, fit reports done, OSD ticked
  // The same layout in both: a style change after the fonts came lets every control take the
  // loaded face's size (a select can keep the fallback face's), and a resize fits the stage again.
  await page.evaluate(() => { document.getElementById('unit').style.setProperty('--look', '1'); window.dispatchEvent(new Event('resize')); });
  await page.waitForTimeout(300);
  const pngs = [];
  for (const t of MOMENTS) {
    await page.evaluate((ms) => {
      window.__now = ms;
      for (const a of document.getAnimations()) { a.pause(); a.currentTime = ms; }
      // A page that asks for frames only when something is due learns of the new time this way.
      window.dispatchEvent(new Event('resize'));
    }, t);
    await page.evaluate(() => new Promise((r) => { let n = 4; const f = () => (--n ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }));
    pngs.push(await page.screenshot());
  }
  await context.close();
  return pngs;
}

// Compares two PNGs in the browser's own canvas; returns figures and an amplified difference.
async function diff(page, a, b) {
  return page.evaluate(async ([x, y]) => {
    const load = async (b64) => { const i = new Image(); i.src = 'data:image/png;base64,' + b64; await i.decode(); return i; };
    const [ia, ib] = [await load(x), await load(y)];
    const c = document.createElement('canvas');
    c.width = ia.width; c.height = ia.height;
    const g = c.getContext('2d');
    g.drawImage(ia, 0, 0);
    const da = g.getImageData(0, 0, c.width, c.height);
    g.drawImage(ib, 0, 0);
    const db = g.getImageData(0, 0, c.width, c.height);
    let max = 0, over2 = 0, over8 = 0;
    const o = g.createImageData(c.width, c.height);
    for (let i = 0; i < da.data.length; i += 4) {
      const d = Math.max(Math.abs(da.data[i] - db.data[i]), Math.abs(da.data[i + 1] - db.data[i + 1]), Math.abs(da.data[i + 2] - db.data[i + 2]));
      if (d > max) max = d;
      if (d > 2) over2++;
      if (d > 8) over8++;
      o.data[i] = o.data[i + 1] = o.data[i + 2] = Math.min(255, d * 16);
      o.data[i + 3] = 255;
    }
    g.putImageData(o, 0, 0);
    return { max, over2, over8, pixels: da.data.length / 4, png: c.toDataURL('image/png').split(',')[1] };
  }, [a.toString('base64'), b.toString('base64')]);
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
try {
  const tool = await (await browser.newContext()).newPage();
  for (const c of CASES) {
    const [a, b] = [await shots(browser, urls[0], c), await shots(browser, urls[1], c)];
    for (let i = 0; i < MOMENTS.length; i++) {
      const d = await diff(tool, a[i], b[i]);
      const base = join(out, `${c.name}-${MOMENTS[i]}ms`);
      writeFileSync(`${base}-before.png`, a[i]);
      writeFileSync(`${base}-after.png`, b[i]);
      writeFileSync(`${base}-diff.png`, Buffer.from(d.png, 'base64'));
      console.log(`${c.name.padEnd(26)} ${String(MOMENTS[i]).padStart(5)} ms: largest difference ${String(d.max).padStart(3)}, ` +
        `pixels over 2: ${d.over2}, over 8: ${d.over8} (of ${d.pixels})`);
    }
  }
} finally {
  await browser.close();
}
console.log(`screenshots: ${out}`);
