// Shared harness of the page tests: Debian's chromium driven by playwright-core, the served
// document generated once per test process, every network request blocked and recorded,
// and (plug-in mode) a recording fake of the native bridge installed before any page script.
import { chromium } from 'playwright-core';
import { mkdtempSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import { buildPage } from '../../tools/build-page.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

let pageUrl = null;
/** file:// URL of the served document (page/index.html with its fonts inlined), built once. */
export function servedPageUrl() {
  if (!pageUrl) {
    const dir = mkdtempSync(join(tmpdir(), 'pelmora-page-'));
    const out = join(dir, 'index.html');
    writeFileSync(out, buildPage(readFileSync(join(ROOT, 'page', 'index.html'), 'utf8')));
    pageUrl = pathToFileURL(out).href;
  }
  return pageUrl;
}

export async function launch() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// Runs in the page before its own script: the bridge that the native side would define.
function fakeBridge() {
  const rec = [];
  const listeners = Object.create(null);
  window.__rec = rec;
  window.__JUCE__ = {
    backend: {
      addEventListener(id, fn) {
        (listeners[id] = listeners[id] || []).push(fn);
        rec.push({ kind: 'listen', id });
        return [id, fn];
      },
      removeEventListener(token) {
        const l = token && listeners[token[0]];
        if (l) { const i = l.indexOf(token[1]); if (i >= 0) l.splice(i, 1); }
      },
      emitEvent(id, payload) {
        rec.push({ kind: 'emit', id, json: JSON.stringify(payload), payload: JSON.parse(JSON.stringify(payload)) });
      },
      // How the native side delivers an event: the id and the payload's JSON text.
      emitByBackend(id, text) {
        const o = JSON.parse(text);
        for (const fn of (listeners[id] || []).slice()) fn(o);
      },
    },
  };
}

function seedStorage(items) {
  // Seeds once per tab, so that a reload sees what the page itself stored.
  if (sessionStorage.getItem('__seeded')) return;
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  sessionStorage.setItem('__seeded', '1');
}

function breakStorage() {
  // Every call throws, and so does reaching the storage object at all.
  for (const m of ['getItem', 'setItem', 'removeItem', 'clear', 'key']) {
    Storage.prototype[m] = function () { throw new DOMException('storage refused', 'SecurityError'); };
  }
  Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new DOMException('storage refused', 'SecurityError'); } });
}

// The page clock under the test's control: window.__now = ms sets it, null gives the real one back.
function fakeClock() {
  const real = performance.now.bind(performance);
  window.__now = null;
  performance.now = () => (window.__now !== null ? window.__now : real());
}

// The fonts' loading signal held back until the test calls window.__fontsReady().
function holdFonts() {
  let release;
  const p = new Promise((r) => { release = r; });
  Object.defineProperty(document.fonts, 'ready', { configurable: true, get: () => p });
  window.__fontsReady = () => release(document.fonts);
}

/**
 * Opens the served page.
 * opts.plugin: install the recording fake bridge (plug-in mode)
 * opts.viewport: {width, height}; opts.storage: items seeded into local storage before the page runs
 * opts.brokenStorage: every storage access throws; opts.css: extra style added before the page runs
 * opts.fakeNow: the page clock is set by the test (window.__now); opts.holdFonts: see holdFonts
 * Returns helpers; call t.close() at the end: it fails when the page tried to reach the network
 * or threw an uncaught error.
 */
export async function openPage(browser, opts = {}) {
  const context = await browser.newContext({ viewport: opts.viewport || { width: 900, height: 1100 } });
  const net = [];
  const errors = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:')) return route.continue();
    net.push(url);
    return route.abort();
  });
  if (opts.storage) await context.addInitScript(seedStorage, opts.storage);
  if (opts.brokenStorage) await context.addInitScript(breakStorage);
  if (opts.plugin) await context.addInitScript(fakeBridge);
  if (opts.fakeNow) await context.addInitScript(fakeClock);
  if (opts.holdFonts) await context.addInitScript(holdFonts);
  if (opts.css) {
    await context.addInitScript((css) => {
      // Added as soon as the parser has made the head, before the page's script runs.
      const st = document.createElement('style');
      st.textContent = css;
      const mo = new MutationObserver(() => {
        if (!document.head) return;
        document.head.appendChild(st);
        mo.disconnect();
      });
      mo.observe(document, { childList: true, subtree: true });
    }, opts.css);
  }
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(servedPageUrl());
  await frames(page, 2);

  return {
    page,
    context,
    net,
    errors,
    /** Everything the page emitted through the bridge, optionally of one id, in order. */
    async emitted(id) {
      const rec = await page.evaluate(() => window.__rec.filter((r) => r.kind === 'emit'));
      return id ? rec.filter((r) => r.id === id) : rec;
    },
    async record() { return page.evaluate(() => window.__rec.slice()); },
    async clearRecord() { await page.evaluate(() => { window.__rec.length = 0; }); },
    /** Delivers an editor-to-page event as the native side does. */
    async deliver(id, payload) {
      await page.evaluate(([i, text]) => window.__JUCE__.backend.emitByBackend(i, text), [id, JSON.stringify(payload)]);
    },
    async frames(n = 1) { await frames(page, n); },
    attr: (sel, name) => page.getAttribute(sel, name),
    text: (sel) => page.textContent(sel),
    async close() {
      await context.close();
      assert.deepEqual(net, [], 'the page tried to reach the network');
      assert.deepEqual(errors, [], 'the page threw');
    },
  };
}

/** Waits for n animation frames of the page. */
export async function frames(page, n = 1) {
  await page.evaluate((k) => new Promise((res) => {
    const step = () => (k-- <= 0 ? res() : requestAnimationFrame(step));
    step();
  }), n);
}

/** A full "state" payload as the editor sends it (23 members, in order), with overrides. */
export function fullState(over = {}) {
  return Object.assign({
    time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
    mode: 'pp', sat: true, satType: 'tape', agc: true, dryKill: false, bypass: false, sync: true, div: '1/8',
    bpm: 120, tint: 0, neg: false,
  }, over);
}

/** A plug-in mode page that has had its first "state", with the record cleared. */
export async function pluginPage(browser, over = {}, opts = {}) {
  const t = await openPage(browser, Object.assign({ plugin: true }, opts));
  await t.deliver('state', fullState(over));
  await t.frames(2);
  await t.clearRecord();
  return t;
}

/** Centre of an element in window coordinates. */
export async function centre(page, sel) {
  const b = await page.locator(sel).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

/**
 * The page's pixels on screen in a rectangle of CSS px (the screenshot, decoded by the page's own
 * canvas): { w, h, px(x, y) -> [r, g, b] }.
 */
export async function screenPixels(page, clip) {
  const png = await page.screenshot({ clip });
  const { w, h, data } = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return { w: c.width, h: c.height, data: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  }, png.toString('base64'));
  return { w, h, px: (x, y) => data.slice((y * w + x) * 4, (y * w + x) * 4 + 3) };
}
