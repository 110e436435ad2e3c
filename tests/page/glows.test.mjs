// The knobs' glows as chromium draws them, measured as the web view's screen tests measure our
// own view (tests/webview/PageLookTest.cpp), against the same numbers (tests/glow-profiles.json),
// so that the two engines agree: the Time knob's halo fades out softly beyond its disc, and a
// small knob's value arc glows, in the normal and the negative look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, pluginPage, screenPixels } from './harness.mjs';

const GLOWS = JSON.parse(readFileSync(new URL('../glow-profiles.json', import.meta.url), 'utf8'));

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The mean colour on a circle about (cx, cy) of radius r (px) between two angles (degrees,
// clockwise from the right), a pixel every half degree.
function ring(shot, cx, cy, r, [a0, a1]) {
  const sum = [0, 0, 0];
  let n = 0;
  for (let a = a0; a <= a1; a += 0.5) {
    const t = a * Math.PI / 180;
    shot.px(Math.floor(cx + r * Math.cos(t)), Math.floor(cy + r * Math.sin(t))).forEach((v, i) => { sum[i] += v; });
    n++;
  }
  return sum.map((v) => v / n);
}
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const brightness = (c) => (c[0] + c[1] + c[2]) / 3;
// Radii in the knob's own units from a to b, one unit apart (half a unit for the small knobs).
const span = ([a, b], step) => Array.from({ length: Math.round((b - a) / step) + 1 }, (_, i) => a + i * step);

// The halo beyond the disc: brightness above the ground at each radius, as a share of that at the
// reference radius (so that the halo's pulse does not count), and that reference itself.
function haloProfile(shot, rect, h) {
  const k = rect.width / h.box, cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  const at = (r) => brightness(ring(shot, cx, cy, r * k, h.angles));
  const ground = mean(span(h.background, 1).map(at));
  const ref = at(h.reference) - ground;
  return { ref, shares: h.radii.map((r) => (at(r) - ground) / ref) };
}
// The glow beside a value arc: how far the colour stands from the ground's (its largest channel
// difference), on average over the band just outside the arc.
function arcGlow(shot, rect, a) {
  const k = rect.width / a.box, cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  const at = (r) => ring(shot, cx, cy, r * k, a.angles);
  const bg = span(a.background, 0.5).map(at);
  const ground = [0, 1, 2].map((i) => mean(bg.map((c) => c[i])));
  return mean(span(a.radii, 0.5).map((r) => Math.max(...at(r).map((v, i) => Math.abs(v - ground[i])))));
}

// The page at the web view tests' size (scale 1), settled, taken while the tracking band rests
// above the unit (it sweeps for 2.7 s of every 9 s): looked at before and after the picture.
const SETTLED = () => document.getElementById('band').style.transform === 'translateY(-60px)' &&
  document.getElementById('k-time').classList.contains('drawn') && document.documentElement.getAnimations().length === 0;
async function settledShot(page) {
  for (;;) {
    await page.waitForFunction(SETTLED, null, { timeout: 60000 });
    const shot = await screenPixels(page, { x: 0, y: 0, width: 750, height: 900 });
    if (await page.evaluate(SETTLED)) return shot;
  }
}

for (const look of ['normal', 'negative']) {
  test(`${look} look: the Time knob's halo fades out beyond its disc and the value arcs glow`, async () => {
    const t = await pluginPage(browser, { neg: look === 'negative' }, { viewport: { width: 750, height: 900 } });
    const { page } = t;
    await page.evaluate(() => document.fonts.ready);
    const shot = await settledShot(page);
    const rect = (id) => page.locator('#' + id).boundingBox();

    const halo = haloProfile(shot, await rect(GLOWS.halo.knob), GLOWS.halo);
    const want = GLOWS.halo.looks[look];
    console.log(`${look} halo: reference ${halo.ref.toFixed(1)}, shares ${halo.shares.map((v) => v.toFixed(3)).join(' ')}`);
    assert.ok(Math.abs(halo.ref) > 40, `no halo beyond the disc (${halo.ref})`);
    halo.shares.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= GLOWS.halo.tolerance,
      `halo at ${GLOWS.halo.radii[i]} units: ${v.toFixed(3)}, expected ${want[i]}`));

    const glow = arcGlow(shot, await rect(GLOWS.arc.knob), GLOWS.arc);
    const wantGlow = GLOWS.arc.looks[look];
    console.log(`${look} arc glow: ${glow.toFixed(2)}`);
    assert.ok(Math.abs(glow - wantGlow) <= GLOWS.arc.tolerance * wantGlow, `arc glow ${glow.toFixed(2)}, expected ${wantGlow}`);
    await t.close();
  });
}
