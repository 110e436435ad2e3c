#!/usr/bin/env node
// Writes the served control page: page/index.html with its fonts inlined as
// @font-face rules (woff2 data URIs), so the page never asks a font server for anything.
// The two families lack some symbols that the page shows (■ ▶ ◀ ▮ ✕ ∞); each family also gets
// those from DejaVu, so that no fallback font of the system draws them (with its own size and
// line height, which moved the readouts' ∞ down by 4 px in our web view).
// Usage: node tools/build-page.mjs <out.html>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { inflateSync, deflateSync } from 'node:zlib';
import fonteditor from 'fonteditor-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'package.json'));

// Each family with the font that lends it the symbols it lacks (DejaVu Mono's are narrower).
const FACES = [
  { pkg: '@fontsource/hanken-grotesk', family: 'Hanken Grotesk', file: 'hanken-grotesk', weights: [400, 500, 600],
    donor: { pkg: '@fontsource/dejavu-sans', file: 'dejavu-sans' } },
  { pkg: '@fontsource/vt323', family: 'VT323', file: 'vt323', weights: [400],
    donor: { pkg: '@fontsource/dejavu-mono', file: 'dejavu-mono' } },
];

function pkgDir(pkg) {
  return dirname(require.resolve(`${pkg}/package.json`));
}

// The latin subset's unicode-range as the package declares it, so that the browser
// uses the inlined face only for the characters it holds (the rest falls back).
function latinRange(dir, file, weight) {
  const css = readFileSync(join(dir, `${weight}.css`), 'utf8');
  const block = css.split(`/* ${file}-latin-${weight}-normal */`)[1] || '';
  const m = /unicode-range:\s*([^;]+);/.exec(block);
  return m ? m[1].trim() : null;
}

// The characters of the page's own text (markup, style and script), pictures' data left out.
export function pageChars(html) {
  const text = html.replace(/data:[\w/+.-]+;base64,[A-Za-z0-9+/=]+/g, '');
  return [...new Set(Array.from(text, (c) => c.codePointAt(0)))].filter((c) => c > 0x7e).sort((a, b) => a - b);
}

// fonteditor-core reads and writes WOFF with these (its WOFF2 needs an asynchronous start).
const WOFF = { inflate: (d) => Array.from(inflateSync(Buffer.from(d))), deflate: (d) => Array.from(deflateSync(Buffer.from(d))) };
const readWoff = (file, subset) => fonteditor.Font.create(readFileSync(file), { type: 'woff', subset, ...WOFF }).get();

// A font of the symbols that the face lacks, drawn by its donor in the face's own terms: the same
// units and line metrics (so that it adds no height to a line), scaled and placed so that the
// donor's figures would match the face's (the height of the 0), so each symbol stands against the
// face's figures as it stands against the donor's.
function symbolFont(f, dir, chars) {
  const face = readWoff(join(dir, 'files', `${f.file}-latin-400-normal.woff`), [0x30, ...chars]);
  const have = new Set(face.glyf.flatMap((g) => g.unicode || []));
  const missing = chars.filter((c) => !have.has(c));
  if (!missing.length) return null;
  const donor = readWoff(join(pkgDir(f.donor.pkg), 'files', `${f.donor.file}-latin-400-normal.woff`), [0x30, ...missing]);
  const zero = (t) => t.glyf.find((g) => (g.unicode || []).includes(0x30));
  const [fz, dz] = [zero(face), zero(donor)];
  const k = (fz.yMax - fz.yMin) / (dz.yMax - dz.yMin);
  const dy = fz.yMin - k * dz.yMin;
  donor.glyf = donor.glyf.filter((g) => g !== dz);
  for (const g of donor.glyf) {
    for (const contour of g.contours || []) {
      for (const p of contour) { p.x = Math.round(p.x * k); p.y = Math.round(p.y * k + dy); }
    }
    const pts = (g.contours || []).flat();
    g.advanceWidth = Math.round(g.advanceWidth * k);
    if (!pts.length) continue; // .notdef may be empty
    Object.assign(g, { xMin: Math.min(...pts.map((p) => p.x)), xMax: Math.max(...pts.map((p) => p.x)),
      yMin: Math.min(...pts.map((p) => p.y)), yMax: Math.max(...pts.map((p) => p.y)) });
    g.leftSideBearing = g.xMin;
  }
  donor.head.unitsPerEm = face.head.unitsPerEm;
  Object.assign(donor.hhea, { ascent: face.hhea.ascent, descent: face.hhea.descent, lineGap: face.hhea.lineGap });
  for (const key of ['sTypoAscender', 'sTypoDescender', 'sTypoLineGap', 'usWinAscent', 'usWinDescent', 'fsSelection']) {
    donor['OS/2'][key] = face['OS/2'][key];
  }
  const data = Buffer.from(fonteditor.createFont(donor).write({ type: 'woff', ...WOFF }));
  const range = missing.map((c) => 'U+' + c.toString(16).toUpperCase()).join(',');
  return { data, range };
}

// One rule per weight, as for the family's own faces: a face whose weight is a range would make
// a set of its own, which chromium prefers to the family's single-weight faces for all text.
export function fontFaceCss(chars = []) {
  const rules = [];
  for (const f of FACES) {
    const dir = pkgDir(f.pkg);
    const symbols = symbolFont(f, dir, chars);
    for (const w of f.weights) {
      const data = readFileSync(join(dir, 'files', `${f.file}-latin-${w}-normal.woff2`)).toString('base64');
      const range = latinRange(dir, f.file, w);
      rules.push(
        `@font-face{font-family:'${f.family}';font-style:normal;font-weight:${w};font-display:swap;` +
        `src:url(data:font/woff2;base64,${data}) format('woff2')` +
        (range ? `;unicode-range:${range}` : '') + '}');
      if (symbols) {
        rules.push(
          `@font-face{font-family:'${f.family}';font-style:normal;font-weight:${w};font-display:swap;` +
          `src:url(data:font/woff;base64,${symbols.data.toString('base64')}) format('woff');unicode-range:${symbols.range}}`);
      }
    }
  }
  return rules.join('\n');
}

export function buildPage(srcHtml) {
  const at = srcHtml.indexOf('</title>');
  if (at < 0) throw new Error('page has no </title>');
  const cut = at + '</title>'.length;
  return srcHtml.slice(0, cut) + '\n<style id="fonts">\n' + fontFaceCss(pageChars(srcHtml)) + '\n</style>' + srcHtml.slice(cut);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node tools/build-page.mjs <out.html>');
    process.exit(2);
  }
  const html = buildPage(readFileSync(join(root, 'page', 'index.html'), 'utf8'));
  mkdirSync(dirname(resolve(out)), { recursive: true });
  writeFileSync(out, html);
}
