// The presets dialog and the preset menu as they look in chromium: the dialog's backdrop is the
// page behind it blurred (no mirrored copies of it under a scaled stage), the list's delete
// buttons take a press on their centre while the list scrolls, and the open menu is drawn in the
// page's dark look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, pluginPage, screenPixels } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const SIZES = [{ width: 450, height: 484 }, { width: 728, height: 783 }];

// Holds the page clock (fakeNow) at a moment when the tracking band rests above the unit, so that
// the band and the halo's pulse stay as they are between two pictures.
async function holdStill(page) {
  for (;;) {
    await page.waitForFunction(() => document.getElementById('band').style.transform === 'translateY(-60px)' &&
      document.getElementById('k-time').classList.contains('drawn'), null, { timeout: 60000 });
    await page.evaluate(() => { window.__now = performance.now(); window.dispatchEvent(new Event('resize')); });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    if (await page.evaluate(() => document.getElementById('band').style.transform === 'translateY(-60px)')) return;
    await page.evaluate(() => { window.__now = null; });
  }
}

// How the dialog's picture differs, over the rectangles (screen px), from the page's picture taken
// before it opened as the backdrop should show it (blurred by 2 CSS px at the stage's scale, under
// rgba(10,4,22,.72)), and from the page so darkened but left sharp: by a level in each channel
// (the engine's own rounding of a translucent colour) and, beyond that, on average.
function backdropDifference(page, beforePng, afterPng, blurPx, rects) {
  return page.evaluate(async ([a, b, blur, areas]) => {
    const load = async (b64) => { const i = new Image(); i.src = 'data:image/png;base64,' + b64; await i.decode(); return i; };
    const [shot0, shot1] = [await load(a), await load(b)];
    const pixels = (draw) => {
      const c = document.createElement('canvas');
      c.width = shot0.width;
      c.height = shot0.height;
      const g = c.getContext('2d');
      draw(g);
      return g.getImageData(0, 0, c.width, c.height).data;
    };
    const backdrop = (px) => pixels((g) => {
      g.filter = px ? `blur(${px}px)` : 'none';
      g.drawImage(shot0, 0, 0);
      g.filter = 'none';
      g.fillStyle = 'rgba(10,4,22,.72)';
      g.fillRect(0, 0, shot0.width, shot0.height);
    });
    const shown = pixels((g) => g.drawImage(shot1, 0, 0));
    const each = (f) => {
      for (const r of areas) {
        for (let y = Math.ceil(r.y0); y < Math.floor(r.y1); y++) {
          for (let x = Math.ceil(r.x0); x < Math.floor(r.x1); x++) f((y * shot0.width + x) * 4);
        }
      }
    };
    const difference = (want) => {
      const offset = [0, 0, 0];
      let n = 0, spread = 0;
      each((i) => { for (let k = 0; k < 3; k++) offset[k] += shown[i + k] - want[i + k]; n++; });
      for (let k = 0; k < 3; k++) offset[k] /= n;
      each((i) => { for (let k = 0; k < 3; k++) spread += Math.abs(shown[i + k] - want[i + k] - offset[k]) / (3 * n); });
      return { offset, spread };
    };
    return { blurred: difference(backdrop(blur)), sharp: difference(backdrop(0)) };
  }, [beforePng.toString('base64'), afterPng.toString('base64'), blurPx, rects]);
}

for (const size of SIZES) {
  test(`the dialog's backdrop at ${size.width} x ${size.height} is the page behind it, blurred, not mirrored`, async () => {
    const t = await pluginPage(browser, {}, { viewport: size, fakeNow: true });
    const { page } = t;
    await page.evaluate(() => document.fonts.ready);
    await holdStill(page);
    const shot0 = await page.screenshot();
    await page.click('#psOpen');
    await t.frames(2);
    const shot1 = await page.screenshot();
    const S = await page.evaluate(() => document.getElementById('unit').getBoundingClientRect().width / 672);
    const unit = await page.locator('#unit').boundingBox();
    const box = await page.locator('.pwbox').boundingBox();
    // Above and below the box, clear of its glow (40 px), inside the unit's rounded border.
    const m = 24 * S, glow = 40 * S;
    const areas = [
      { x0: unit.x + m, x1: unit.x + unit.width - m, y0: unit.y + m, y1: box.y - glow },
      { x0: unit.x + m, x1: unit.x + unit.width - m, y0: box.y + box.height + glow, y1: unit.y + unit.height - m },
    ].filter((r) => r.y1 - r.y0 >= 8);
    assert.ok(areas.length > 0);
    const d = await backdropDifference(page, shot0, shot1, 2 * S, areas);
    console.log(`${size.width} x ${size.height} (scale ${S.toFixed(3)}): against the blurred page off by ` +
      `${d.blurred.offset.map((v) => v.toFixed(2)).join(', ')} levels, beyond them ${d.blurred.spread.toFixed(2)}; ` +
      `against the sharp page ${d.sharp.spread.toFixed(2)}`);
    d.blurred.offset.forEach((v) => assert.ok(Math.abs(v) < 1.5, `not the backdrop's colour: ${d.blurred.offset}`));
    assert.ok(d.blurred.spread < 0.7, `not the page behind, blurred: ${d.blurred.spread.toFixed(2)}`);
    assert.ok(d.sharp.spread > 3 * d.blurred.spread, `as near the sharp page: ${d.sharp.spread.toFixed(2)} against ${d.blurred.spread.toFixed(2)}`);
    await t.close();
  });
}

// With more user presets than the list shows, a press on the centre of a row's "✕" arms it and
// a second one deletes that preset; the list does not move.
test('a delete through a scrolling list, pressed at the button\'s centre', async () => {
  const t = await pluginPage(browser, {}, { viewport: { width: 750, height: 900 } });
  const { page } = t;
  const items = Array.from({ length: 14 }, (_, i) => ({ name: 'Preset ' + String(i + 1).padStart(2, '0'), data: { mix: 0.5 } }));
  await t.deliver('presetList', { items });
  await page.click('#psOpen');
  const list = page.locator('#pwList');
  assert.ok(await list.evaluate((l) => l.scrollHeight > l.clientHeight), 'the list does not scroll');
  await list.evaluate((l) => { l.scrollTop = 120; });
  const centreOf = async (el) => { const b = await el.boundingBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
  for (let round = 0; round < 3; round++) {
    const lb = await list.boundingBox();
    // The first delete button wholly inside the list's box.
    let target = null;
    for (const del of await page.locator('#pwList .del').all()) {
      const b = await del.boundingBox();
      if (b && b.y >= lb.y && b.y + b.height <= lb.y + lb.height) { target = del; break; }
    }
    assert.ok(target);
    const label = await target.getAttribute('aria-label');
    const name = label.slice('Delete '.length);
    const top = await list.evaluate((l) => l.scrollTop);
    await page.mouse.click(...await centreOf(target));
    assert.equal(await target.textContent(), 'Delete?', `${name}: not armed`);
    assert.equal(await list.evaluate((l) => l.scrollTop), top, `${name}: the press scrolled the list`);
    await page.mouse.click(...await centreOf(target));
    assert.deepEqual((await t.emitted('presetDelete')).map((r) => r.payload.name).slice(-1), [name]);
    assert.equal(await page.locator(`#pwList .del[aria-label="${label}"]`).count(), 0);
  }
  await t.close();
});

// The open menu in the page's look, as our web view draws its list: group headings readable on the
// menu's ground (chromium's own list drew them as white bars), the chosen entry white on the
// violet at 20 % (#220545 on the ground) instead of chromium's light blue.
test('the open preset menu follows the page\'s dark look', async () => {
  const t = await pluginPage(browser, {}, { viewport: { width: 750, height: 900 } });
  const { page } = t;
  await t.deliver('presetList', { items: [{ name: 'Mine', data: { mix: 0.5 } }] });
  await page.click('#preset');
  await page.waitForFunction(() => document.getElementById('preset').matches(':open'));
  await t.frames(2);
  // The commonest colour in the box (the ground) and the brightest (the text).
  const colours = async (r) => {
    const { w, h, px } = await screenPixels(page, { x: Math.ceil(r.x), y: Math.ceil(r.y), width: Math.floor(r.width), height: Math.floor(r.height) });
    const count = new Map();
    let brightest = [0, 0, 0];
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const c = px(x, y);
        const key = c.join(',');
        count.set(key, (count.get(key) || 0) + 1);
        if (c[0] + c[1] + c[2] > brightest[0] + brightest[1] + brightest[2]) brightest = c;
      }
    }
    const ground = [...count.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
    return { ground, brightest };
  };
  const near = (c, want, tol) => c.every((v, i) => Math.abs(v - want[i]) <= tol);
  // Each group's heading: the group's box above its first entry.
  for (const label of ['Factory', 'My presets']) {
    const g = await page.locator(`#preset optgroup[label="${label}"]`).boundingBox();
    const first = await page.locator(`#preset optgroup[label="${label}"] option`).first().boundingBox();
    const c = await colours({ x: g.x, y: g.y, width: g.width, height: first.y - g.y });
    assert.ok(near(c.ground, [0x0b, 0x06, 0x16], 2), `${label}: heading on ${c.ground}`);
    assert.ok(c.brightest.every((v) => v >= 180), `${label}: no readable heading text (${c.brightest})`);
  }
  const chosen = await colours(await page.locator('#preset option:checked').boundingBox());
  assert.ok(near(chosen.ground, [0x22, 0x05, 0x45], 2), `the chosen entry on ${chosen.ground}`);
  assert.ok(chosen.brightest.every((v) => v >= 240), `the chosen entry's text ${chosen.brightest}`);
  const other = await colours(await page.locator('#preset option:not(:checked)').first().boundingBox());
  assert.ok(near(other.ground, [0x0b, 0x06, 0x16], 2), `an entry on ${other.ground}`);
  await page.keyboard.press('Escape');
  await t.close();
});
