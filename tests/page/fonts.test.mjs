// The page's two font families carry every symbol that the page shows, so that none comes from a
// fallback font with its own line height (which moved the readouts' ∞ 4 px down): a symbol put
// before a letter leaves the letter where it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, openPage } from './harness.mjs';
import { pageChars } from '../../tools/build-page.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('every symbol the page shows is drawn by the page\'s own fonts, in both families', async () => {
  const page = readFileSync(new URL('../../page/index.html', import.meta.url), 'utf8');
  const symbols = pageChars(page).map((c) => String.fromCodePoint(c));
  for (const s of ['■', '▶', '◀', '▮', '✕', '∞', '·', '−', '…']) assert.ok(symbols.includes(s), s);
  const t = await openPage(browser);
  // VT323 (the transport word, a readout) and Hanken Grotesk (an arrow, the More summary).
  const boxes = await t.page.evaluate((list) => {
    const out = [];
    for (const id of ['osdL', 'rRep', 'psPrev', 'moreSum']) {
      const el = document.getElementById(id);
      for (const s of list) {
        const letterTop = () => {
          const r = document.createRange();
          r.setStart(el.firstChild, el.firstChild.length - 1);
          r.setEnd(el.firstChild, el.firstChild.length);
          return r.getBoundingClientRect().top;
        };
        el.textContent = 'A';
        const alone = letterTop();
        el.textContent = s + 'A';
        out.push({ id, s, family: getComputedStyle(el).fontFamily, moved: letterTop() - alone });
      }
    }
    return out;
  }, symbols);
  for (const b of boxes) assert.ok(Math.abs(b.moved) <= 0.25, `${b.s} in #${b.id} (${b.family}) moves the text by ${b.moved} px`);
  await t.close();
});
