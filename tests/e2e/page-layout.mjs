// Where elements of the control page lie when it fills a web view of the given size: the page
// in plug-in mode in headless chromium, as the application shows it after its first "state".
// Prints one line per selector: "<selector> <centre x> <centre y>" in the view's pixels.
//   node tests/e2e/page-layout.mjs <width> <height> <selector>...
import { launch, pluginPage } from '../page/harness.mjs';

const [width, height, ...selectors] = process.argv.slice(2);
const browser = await launch();
try {
  const t = await pluginPage(browser, {}, { viewport: { width: Number(width), height: Number(height) } });
  await t.page.evaluate(() => document.fonts.ready);
  await t.frames(2);
  for (const sel of selectors) {
    const b = await t.page.locator(sel).first().boundingBox();
    if (!b) throw new Error(`${sel} is not on the page`);
    console.log(`${sel} ${Math.round(b.x + b.width / 2)} ${Math.round(b.y + b.height / 2)}`);
  }
  await t.context.close();
} finally {
  await browser.close();
}
