// Look in browser mode: tint gestures, negative colours, zoom with the grip, their storage,
// and a storage that refuses every call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, screenPixels } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const stored = (t, k) => t.page.evaluate((key) => localStorage.getItem(key), k);
const pg2 = (t) => t.page.evaluate(() => document.documentElement.style.getPropertyValue('--pg2'));
const bg1 = (t) => t.page.evaluate(() => document.getElementById('unit').style.getPropertyValue('--bg1'));
// A point of the unit's empty space: its left padding, level with the echo map.
async function emptySpot(page) {
  const p = await page.evaluate(() => {
    const u = document.getElementById('unit').getBoundingClientRect();
    const m = document.getElementById('map').getBoundingClientRect();
    return { x: u.left + 10, y: m.top + 20 };
  });
  assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).id, p), 'unit');
  return p;
}
const wheelAt = (page, p, dy, mode = 0) => page.evaluate(({ x, y, dy, mode }) => {
  document.elementFromPoint(x, y).dispatchEvent(new WheelEvent('wheel', { deltaY: dy, deltaMode: mode, clientX: x, clientY: y, bubbles: true, cancelable: true }));
}, { x: p.x, y: p.y, dy, mode });

test('tint: drag, wheel, limits and storage', async () => {
  const t = await openPage(browser);
  const { page } = t;
  assert.equal(await pg2(t), 'rgb(14,6,28)');
  const p = await emptySpot(page);
  // 160 px to the right at scale 1: +0.5.
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + 160, p.y, { steps: 4 });
  assert.equal(await page.$eval('#unit', (e) => e.classList.contains('tinting')), true);
  assert.equal(await stored(t, 'pelmora.tint'), null, 'nothing stored during the drag');
  await page.mouse.up();
  assert.equal(await stored(t, 'pelmora.tint'), '0.5');
  assert.equal(await pg2(t), 'rgb(133,121,136)');
  assert.equal(await bg1(t), 'rgb(94,45,99)');
  // One wheel step of 100 px down: -0.12; of 3 lines: -0.0576; saved 300 ms after the last step.
  // Both steps in one go, so that the save's timer cannot run between them however loaded the machine.
  await page.evaluate(({ x, y }) => {
    const at = document.elementFromPoint(x, y);
    for (const [dy, mode] of [[100, 0], [3, 1]]) at.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, deltaMode: mode, clientX: x, clientY: y, bubbles: true, cancelable: true }));
  }, p);
  assert.equal(await stored(t, 'pelmora.tint'), '0.5');
  await page.waitForFunction(() => localStorage.getItem('pelmora.tint') !== '0.5');
  assert.ok(Math.abs(Number(await stored(t, 'pelmora.tint')) - 0.3224) < 1e-9);
  // Never beyond 0..1; a press without movement still stores.
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x - 30, p.y + 400, { steps: 3 });
  await page.mouse.up();
  assert.equal(await stored(t, 'pelmora.tint'), '0');
  await page.evaluate(() => localStorage.removeItem('pelmora.tint'));
  await page.mouse.click(p.x, p.y);
  assert.equal(await stored(t, 'pelmora.tint'), '0');
  // Presses on controls do not tint.
  await page.mouse.move(p.x, p.y);
  const c = await page.locator('#divs .chip').first().boundingBox();
  await page.mouse.move(c.x + 3, c.y + 3);
  await page.mouse.down();
  await page.mouse.move(c.x + 300, c.y - 100, { steps: 3 });
  await page.mouse.up();
  assert.equal(await pg2(t), 'rgb(14,6,28)');
  // The stored tint comes back at start.
  await page.evaluate(() => localStorage.setItem('pelmora.tint', '0.25'));
  await page.reload();
  assert.equal(await pg2(t), 'rgb(74,64,82)');
  await t.close();
});

test('negative colours and their storage', async () => {
  const t = await openPage(browser);
  const { page } = t;
  const neg = () => page.evaluate(() => document.documentElement.classList.contains('neg'));
  await page.click('#negBtn');
  assert.equal(await neg(), true);
  assert.equal(await t.attr('#negBtn', 'aria-pressed'), 'true');
  assert.equal(await stored(t, 'pelmora.neg'), '1');
  await page.reload();
  assert.equal(await neg(), true);
  assert.equal(await t.attr('#negBtn', 'aria-pressed'), 'true');
  await page.click('#negBtn');
  assert.equal(await stored(t, 'pelmora.neg'), '0');
  await page.reload();
  assert.equal(await neg(), false);
  await t.close();
});

// The mean colour of the Time knob's photograph on screen: a disc of 80 % of its radius.
async function photoMean(page) {
  const b = await page.locator('#k-time').boundingBox();
  const shot = await screenPixels(page, b);
  const r = 0.8 * 84 / 200 * shot.w, sum = [0, 0, 0];
  let n = 0;
  for (let y = 0; y < shot.h; y++) {
    for (let x = 0; x < shot.w; x++) {
      if (Math.hypot(x + 0.5 - shot.w / 2, y + 0.5 - shot.h / 2) > r) continue;
      shot.px(x, y).forEach((v, i) => { sum[i] += v; });
      n++;
    }
  }
  return sum.map((v) => v / n);
}

test('negative colours: the Time knob\'s photograph keeps its colours', async () => {
  const t = await openPage(browser);
  const { page } = t;
  const settled = () => page.waitForFunction(() => document.getElementById('k-time').classList.contains('drawn') &&
    document.documentElement.getAnimations().length === 0);
  await settled();
  const normal = await photoMean(page);
  await page.click('#negBtn');
  await settled();
  await t.frames(2);
  const negative = await photoMean(page);
  // Within a few levels: the inverted page cannot show the photograph's darkest violets exactly.
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(negative[i] - normal[i]) <= 8, `mean colour ${negative} against ${normal}`);
  await t.close();
});

test('zoom: stored size, window limit, grip drag, double-click and keys', async () => {
  const t = await openPage(browser, { viewport: { width: 800, height: 900 }, storage: { 'pelmora.size': '1.5' } });
  const { page } = t;
  const s = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--s'));
  assert.equal(await s(), '1.067');
  assert.equal(await t.attr('#grip', 'aria-valuenow'), '107');
  assert.equal(await t.attr('#grip', 'aria-valuetext'), '107%');
  assert.equal(await stored(t, 'pelmora.size'), '1.5', 'the clamp at start is not saved');
  await page.setViewportSize({ width: 1400, height: 900 });
  await t.frames(2);
  assert.equal(await s(), '1.067', 'never grows back by itself');
  await page.setViewportSize({ width: 700, height: 900 });
  await t.frames(2);
  assert.equal(await s(), '0.928');

  await page.setViewportSize({ width: 1400, height: 900 });
  await page.dblclick('#grip');
  assert.equal(await s(), '1.000');
  assert.equal(await stored(t, 'pelmora.size'), '1');
  const g = await page.locator('#grip').boundingBox();
  await page.mouse.move(g.x + 10, g.y + 10);
  await page.mouse.down();
  await page.mouse.move(g.x + 46, g.y + 10, { steps: 4 });
  await page.mouse.up();
  assert.equal(await s(), '1.100');
  assert.equal(await stored(t, 'pelmora.size'), '1.1');
  await page.focus('#grip');
  await page.keyboard.press('ArrowDown');
  assert.ok(Math.abs(Number(await stored(t, 'pelmora.size')) - 1.05) < 1e-9);
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowUp');
  assert.equal(await s(), '1.800');
  assert.equal(await stored(t, 'pelmora.size'), '1.8');
  for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowLeft');
  assert.equal(await s(), '0.600');
  await t.close();
});

test('narrow window: unit padding, radius and centred knob rows', async () => {
  const t = await openPage(browser, { viewport: { width: 540, height: 900 } });
  const st = await t.page.$eval('#unit', (e) => { const c = getComputedStyle(e); return [c.paddingLeft, c.paddingRight, c.borderTopLeftRadius]; });
  assert.deepEqual(st, ['16px', '16px', '22px']);
  assert.equal(await t.page.$eval('#kMain', (e) => getComputedStyle(e).justifyContent), 'center');
  assert.equal(await t.page.$eval('#k-time', (e) => e.offsetWidth), 210);
  await t.close();
});

test('Escape in More closes it and gives the focus back to its summary', async () => {
  const t = await openPage(browser);
  const { page } = t;
  await page.click('#moreSum');
  await page.focus('#k-res');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('more').open), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'moreSum');
  await t.close();
});

test('a storage that throws on every call leaves the page working', async () => {
  const t = await openPage(browser, { brokenStorage: true });
  const { page } = t;
  assert.equal(await pg2(t), 'rgb(14,6,28)');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--s')), '1.000');
  await page.click('#negBtn');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('neg')), true);
  await page.click('#negBtn');
  const p = await emptySpot(page);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + 64, p.y, { steps: 2 });
  await page.mouse.up();
  assert.equal(await pg2(t), 'rgb(62,52,71)');
  // The wheel's save, 300 ms later, reaches for the storage (and is refused).
  await page.evaluate(() => Object.defineProperty(window, 'localStorage', { configurable: true, get() {
    window.__storageTries = (window.__storageTries || 0) + 1;
    throw new DOMException('storage refused', 'SecurityError');
  } }));
  await wheelAt(page, p, 10);
  await page.waitForFunction(() => window.__storageTries >= 1);
  await page.focus('#grip');
  await page.keyboard.press('ArrowUp');
  assert.equal(await t.attr('#grip', 'aria-valuenow'), '105');
  await page.click('#divs .chip[data-div="1/4"]');
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '500 ms');
  await page.focus('#k-fb');
  await page.keyboard.press('ArrowUp');
  assert.equal(await t.attr('#k-fb', 'aria-valuetext'), '16%');
  await t.close(); // also fails on any uncaught error
});
