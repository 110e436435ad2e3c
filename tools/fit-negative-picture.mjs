#!/usr/bin/env node
// Fits the colour matrix that the Time knob's photograph takes under the negative look
// (NEG_MATRIX in page/index.html). The look inverts the whole page: invert(1) hue-rotate(180deg)
// saturate(1.15), which keeps hues, inverts lightness and adds saturation. Taken first through the
// matrix, the photograph comes out of that inversion as near to its normal colours as the inverted
// page can show them: its dark, saturated violets lie beyond the inversion's reach (no colour
// inverts to them), so the exact inverse would clip them; the least-squares fit below trades a
// little of each pixel for a mean colour within a few levels of the normal one.
// Fitted to the photograph as both engines show it normally: plain (WebKitGTK ignores the
// picture's CSS filter) and through saturate(.85) contrast(1.05) (chromium).
// Needs Debian's chromium (decodes the picture). Prints the feColorMatrix values.
// Usage: node tools/fit-negative-picture.mjs
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const picture = /const PELMORA = '([^']+)'/.exec(readFileSync(join(root, 'page', 'index.html'), 'utf8'))[1];

// The photograph's pixels inside its clip circle (radius 84 of 200), as 0..1 RGB triples.
async function pixels(filter) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    return await page.evaluate(async ([src, f]) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const n = 176, c = document.createElement('canvas');
      c.width = c.height = n;
      const g = c.getContext('2d');
      g.filter = f;
      g.drawImage(img, 0, 0, n, n);
      const d = g.getImageData(0, 0, n, n).data, out = [];
      for (let y = 0; y < n; y += 2) {
        for (let x = 0; x < n; x += 2) {
          if ((x + 0.5 - n / 2) ** 2 + (y + 0.5 - n / 2) ** 2 > (n / 2 * 0.84) ** 2) continue;
          const k = (y * n + x) * 4;
          out.push([d[k] / 255, d[k + 1] / 255, d[k + 2] / 255]);
        }
      }
      return out;
    }, [picture, filter]);
  } finally {
    await browser.close();
  }
}

// The page's inversion as the CSS filter functions define it (sRGB, clamped after each).
const LUMA = [0.213, 0.715, 0.072];
const clamp01 = (v) => Math.min(1, Math.max(0, v));
const luma = (p) => LUMA[0] * p[0] + LUMA[1] * p[1] + LUMA[2] * p[2];
function invertPage(x) {
  const inv = x.map((v) => 1 - v);
  const l1 = luma(inv);
  const hue = inv.map((v) => clamp01(2 * l1 - v)); // hue-rotate(180deg) is 2L - I
  const l2 = luma(hue);
  return hue.map((v) => clamp01(l2 + 1.15 * (v - l2)));
}

// m: 3 rows of 4 (three factors and an offset), as feColorMatrix applies them, clamped.
const apply = (m, p) => [0, 1, 2].map((i) => clamp01(m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3]));

// Squared error per pixel plus MEAN_WEIGHT times the squared error of the mean colour, both looks.
// The same as invertPage (apply (m, p)) against p, written out: it runs some million times.
const MEAN_WEIGHT = 10;
function cost(m, sets) {
  const [wr, wg, wb] = LUMA;
  let c = 0;
  for (const set of sets) {
    let sq = 0, er = 0, eg = 0, eb = 0;
    for (let i = 0; i < set.length; i += 3) {
      const r = set[i], g = set[i + 1], b = set[i + 2];
      const x0 = 1 - clamp01(m[0] * r + m[1] * g + m[2] * b + m[3]);
      const x1 = 1 - clamp01(m[4] * r + m[5] * g + m[6] * b + m[7]);
      const x2 = 1 - clamp01(m[8] * r + m[9] * g + m[10] * b + m[11]);
      const l1 = wr * x0 + wg * x1 + wb * x2;
      const h0 = clamp01(2 * l1 - x0), h1 = clamp01(2 * l1 - x1), h2 = clamp01(2 * l1 - x2);
      const l2 = wr * h0 + wg * h1 + wb * h2;
      const d0 = clamp01(l2 + 1.15 * (h0 - l2)) - r, d1 = clamp01(l2 + 1.15 * (h1 - l2)) - g, d2 = clamp01(l2 + 1.15 * (h2 - l2)) - b;
      sq += d0 * d0 + d1 * d1 + d2 * d2;
      er += d0; eg += d1; eb += d2;
    }
    const n = set.length / 3;
    c += sq / n + MEAN_WEIGHT * ((er / n) ** 2 + (eg / n) ** 2 + (eb / n) ** 2);
  }
  return c;
}

const looks = [await pixels('none'), await pixels('saturate(.85) contrast(1.05)')];
const sets = looks.map((l) => Float64Array.from(l.flat()));
// From the exact inverse of the page's inversion: 1 - L y + (y - L y) / 1.15.
let m = [];
for (let i = 0; i < 3; i++) {
  for (let j = 0; j < 3; j++) m.push((i === j ? 1 / 1.15 : 0) - LUMA[j] * (1 + 1 / 1.15));
  m.push(1);
}
// Coordinate descent with a shrinking step: the clamping leaves no gradient to follow.
let best = cost(m, sets);
for (let step = 0.02; step > 1e-5;) {
  let better = false;
  for (let k = 0; k < 12; k++) {
    for (const dir of [1, -1]) {
      const t = m.slice();
      t[k] += dir * step;
      const c = cost(t, sets);
      if (c < best) { m = t; best = c; better = true; }
    }
  }
  if (!better) step /= 2;
}

for (const [name, set] of [['plain', looks[0]], ['filtered', looks[1]]]) {
  const mean = [0, 0, 0], normal = [0, 0, 0];
  for (const p of set) {
    const q = invertPage(apply(m, p));
    for (let j = 0; j < 3; j++) { mean[j] += q[j]; normal[j] += p[j]; }
  }
  const f = (s) => s.map((v) => (255 * v / set.length).toFixed(1)).join(', ');
  console.error(`${name}: normal mean (${f(normal)}), negative mean (${f(mean)})`);
}
const r = (v) => String(+v.toFixed(4));
console.log([0, 1, 2].map((i) => [...m.slice(i * 4, i * 4 + 3), 0, m[i * 4 + 3]].map(r).join(' ')).join('  ') + '  0 0 0 1 0');
