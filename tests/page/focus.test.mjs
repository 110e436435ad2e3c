// Focus outlines: the keyboard's focus shows the 2 px violet outline, the pointer's never, on the
// knobs (whose press focuses them from script) and on every other control. Measured in pixels
// around the knobs, as the web view test does in our WebKit view, and by the computed style.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, pluginPage, centre, screenPixels } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// At 750 px wide the stage is not scaled, so the outline lies on whole pixels.
const open = () => pluginPage(browser, {}, { viewport: { width: 750, height: 900 } });
const focused = (page) => page.evaluate(() => document.activeElement.id);

// Pixels of the outline's colour (#7F00FF) in the band 1 to 8 px outside an element.
async function outlinePixels(page, sel) {
  const b = await page.locator(sel).boundingBox();
  const x0 = Math.floor(b.x) - 8, y0 = Math.floor(b.y) - 8;
  const w = Math.ceil(b.x + b.width) + 8 - x0, h = Math.ceil(b.y + b.height) + 8 - y0;
  const shot = await screenPixels(page, { x: x0, y: y0, width: w, height: h });
  let n = 0;
  for (let y = 0; y < shot.h; y++) {
    for (let x = 0; x < shot.w; x++) {
      if (x >= 7 && x < w - 7 && y >= 7 && y < h - 7) continue;
      const [r, g, bl] = shot.px(x, y);
      if (Math.abs(r - 127) <= 40 && g <= 50 && bl >= 200) n++;
    }
  }
  return n;
}

test('knobs: a click or a drag focuses without an outline; Tab onto the knob shows it', async () => {
  const t = await open();
  const { page } = t;
  for (const knob of ['#k-time', '#k-fb']) {
    assert.equal(await outlinePixels(page, knob), 0, `${knob}: an outline before anything happened`);
    const c = await centre(page, knob);
    await page.mouse.click(c.x, c.y);
    assert.equal(await focused(page), knob.slice(1));
    await t.frames(2);
    assert.equal(await outlinePixels(page, knob), 0, `${knob}: an outline after a click`);
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 30, { steps: 5 });
    await t.frames(2);
    assert.equal(await outlinePixels(page, knob), 0, `${knob}: an outline during a drag`);
    await page.mouse.up();
    await t.frames(2);
    assert.equal(await outlinePixels(page, knob), 0, `${knob}: an outline after a drag`);
    // Away and back with the keyboard.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), knob.slice(1));
    await t.frames(2);
    assert.ok(await outlinePixels(page, knob) > 150, `${knob}: no outline after Tab`);
    // A press on the knob that has the keyboard's focus hides it.
    await page.mouse.click(c.x, c.y);
    await t.frames(2);
    assert.equal(await outlinePixels(page, knob), 0, `${knob}: an outline after a click on the focused knob`);
  }
  await t.close();
});

test('every control: clicked, no outline; reached by Tab, the outline', async () => {
  const t = await open();
  const { page } = t;
  const outline = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  // Each control, then a Shift+Tab to the one before it and a Tab back.
  for (const sel of ['#osdL', '#psPrev', '#preset', '#psNext', '#mPP', '#bypass', '#k-time', '#divs .chip:nth-child(2)',
    '#k-fb']) {
    await page.click(sel);
    if (sel === '#preset') await page.keyboard.press('Escape');
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), sel), true, sel);
    assert.equal(await outline(), 'none', `${sel} clicked`);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), sel), true, sel);
    assert.equal(await outline(), 'solid', `${sel} by Tab`);
  }
  // The More summary shows the keyboard's focus as white text instead of an outline.
  const colour = () => page.evaluate(() => getComputedStyle(document.getElementById('moreSum')).color);
  await page.click('#moreSum');
  assert.equal(await focused(page), 'moreSum');
  assert.notEqual(await colour(), 'rgb(255, 255, 255)');
  await page.keyboard.press('Escape'); // closes More and gives the summary the focus back
  assert.equal(await focused(page), 'moreSum');
  assert.equal(await colour(), 'rgb(255, 255, 255)');
  // Shift alone (held for fine drags) leaves a pointer's focus without an outline.
  await page.click('#k-fb');
  await page.keyboard.press('Shift');
  assert.equal(await outline(), 'none');
  await t.close();
});
