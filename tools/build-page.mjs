#!/usr/bin/env node
// Writes the served control page: page/index.html with its fonts inlined as
// @font-face rules (woff2 data URIs), so the page never asks a font server for anything.
// Usage: node tools/build-page.mjs <out.html>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'package.json'));

const FACES = [
  { pkg: '@fontsource/hanken-grotesk', family: 'Hanken Grotesk', file: 'hanken-grotesk', weights: [400, 500, 600] },
  { pkg: '@fontsource/vt323', family: 'VT323', file: 'vt323', weights: [400] },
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

export function fontFaceCss() {
  const rules = [];
  for (const f of FACES) {
    const dir = pkgDir(f.pkg);
    for (const w of f.weights) {
      const data = readFileSync(join(dir, 'files', `${f.file}-latin-${w}-normal.woff2`)).toString('base64');
      const range = latinRange(dir, f.file, w);
      rules.push(
        `@font-face{font-family:'${f.family}';font-style:normal;font-weight:${w};font-display:swap;` +
        `src:url(data:font/woff2;base64,${data}) format('woff2')` +
        (range ? `;unicode-range:${range}` : '') + '}');
    }
  }
  return rules.join('\n');
}

export function buildPage(srcHtml) {
  const at = srcHtml.indexOf('</title>');
  if (at < 0) throw new Error('page has no </title>');
  const cut = at + '</title>'.length;
  return srcHtml.slice(0, cut) + '\n<style id="fonts">\n' + fontFaceCss() + '\n</style>' + srcHtml.slice(cut);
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
