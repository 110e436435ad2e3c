// Knob widget in browser mode: positions, drawing, gestures and typed entry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, centre } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const knob = (key) => `#k-${key}`;
const kval = (key) => `.kwrap:has(#k-${key}) .kval`;
const pos = (t, key) => t.attr(knob(key), 'aria-valuenow');

test('initial knobs: texts, positions and the Time knob', async () => {
  const t = await openPage(browser);
  const want = [
    ['time', '250 ms', '0.548'], ['fb', '13%', '0.118'], ['mix', '40% wet', '0.400'], ['pan', 'C', '0.500'],
    ['drive', '0%', '0.000'], ['crazy', 'OFF', '0.000'], ['res', '0.0 dB', '0.300'], ['wob', '20%', '0.200'],
    ['width', '100%', '1.000'], ['hp', '120 Hz', '0.389'], ['lp', '6.00 kHz', '0.711'],
  ];
  for (const [key, text, n] of want) {
    assert.equal(await t.attr(knob(key), 'aria-valuetext'), text, key);
    assert.equal(await t.text(kval(key)), text, key);
    assert.equal(await pos(t, key), n, key);
  }
  // Order of the rows and the hidden holder.
  const ids = (sel) => t.page.$$eval(sel, (els) => els.map((e) => e.id));
  assert.deepEqual(await ids('#kMain .knob'), ['k-fb', 'k-mix', 'k-pan', 'k-drive', 'k-crazy']);
  assert.deepEqual(await ids('#kMore .knob'), ['k-res', 'k-wob', 'k-width']);
  assert.deepEqual(await ids('#kHidden .knob'), ['k-hp', 'k-lp']);
  assert.equal(await t.page.isVisible('#k-hp'), false);
  assert.equal(await t.attr(knob('fb'), 'role'), 'slider');
  assert.equal(await t.attr(knob('fb'), 'aria-label'), 'Feedback');
  // The picture turns with the value: at 0.548 the group is rotated by 270 * 0.548 - 135 degrees.
  const rot = await t.attr('#k-time .ptr', 'transform');
  const deg = parseFloat(/rotate\(([-\d.]+)/.exec(rot)[1]);
  assert.ok(Math.abs(deg - (270 * Math.log(12.5) / Math.log(100) - 135)) < 0.01, rot);
  assert.match(await t.attr('#k-time image', 'href'), /^data:image\/webp;base64,/);
  // Sharp at the largest scale on a 2x display: 176/200 of the 250 px knob, times 1.8, times 2.
  const size = await t.page.evaluate(async () => {
    const i = new Image();
    i.src = document.querySelector('#k-time image').getAttribute('href');
    await i.decode();
    return [i.naturalWidth, i.naturalHeight];
  });
  assert.ok(size[0] >= 792 && size[1] === size[0], String(size));
  // Once drawn from pictures, the canvas stays upright and the group turns inside it as the live
  // group does: its black pointer dot (72 units from the centre of 270) lies at the value's angle.
  await t.page.waitForFunction(() => document.getElementById('k-time').classList.contains('drawn'));
  // Is the canvas dark at the dot's place for angle d? (Runs in the page.)
  const dotDark = (d) => {
    const c = document.querySelector('#k-time .kglow'), px = c.width, a = d * Math.PI / 180;
    const x = Math.round(px / 2 + 72 * Math.sin(a) * px / 270), y = Math.round(px / 2 - 72 * Math.cos(a) * px / 270);
    return Math.max(...c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)) < 20;
  };
  assert.equal(await t.page.$eval('#k-time .kglow', (e) => e.style.transform), '');
  await t.page.waitForFunction(dotDark, deg);
  assert.equal(await t.page.evaluate(dotDark, deg + 30), false);
  await t.page.focus(knob('time'));
  await t.page.keyboard.press('ArrowUp'); // 0.03 of the turn: 8.1 degrees
  await t.page.waitForFunction(dotDark, deg + 8.1);
  assert.equal(await t.page.evaluate(dotDark, deg - 8.1), false);
  await t.close();
});

test('drawing at the ends and the warning arc of Feedback', async () => {
  const t = await openPage(browser);
  // Heat starts at 0: no arc, pointer at -135 degrees.
  assert.equal(await t.attr('#k-drive .val', 'd'), '');
  assert.equal(await t.attr('#k-drive .ptr', 'transform'), 'rotate(-135 32 32)');
  await t.page.focus(knob('drive'));
  await t.page.keyboard.down('Shift');
  await t.page.keyboard.press('ArrowUp'); // 0.005: above 0.002, the arc shows
  await t.page.keyboard.up('Shift');
  assert.notEqual(await t.attr('#k-drive .val', 'd'), '');
  for (let i = 0; i < 40; i++) await t.page.keyboard.press('ArrowUp');
  assert.equal(await pos(t, 'drive'), '1.000');
  assert.equal(await t.attr('#k-drive .ptr', 'transform'), 'rotate(135 32 32)');
  // Feedback: 1.05 is drawn in the warning colour, exactly 1 is not.
  const stroke = () => t.page.$eval('#k-fb .val', (e) => e.style.stroke);
  for (const [entry, warn] of [['105%', true], ['100%', false], ['1.1', true], ['0.5', false]]) {
    await t.page.dblclick(kval('fb'));
    await t.page.fill(`${kval('fb')} .kin`, entry);
    await t.page.keyboard.press('Enter');
    assert.equal(await stroke(), warn ? 'var(--warn)' : 'var(--copper)', entry);
  }
  await t.close();
});

test('gestures: drag, wheel, keys and double-click', async () => {
  const t = await openPage(browser);
  const { page } = t;
  const c = await centre(page, knob('fb'));
  const drag = async (dy, shift) => {
    await page.mouse.move(c.x, c.y);
    if (shift) await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(c.x + 7, c.y + dy, { steps: 5 });
    await page.mouse.up();
    if (shift) await page.keyboard.up('Shift');
  };
  const cases = [
    ['drag 100 px up', () => drag(-100), '0.718'],
    ['drag 100 px down', () => drag(100), '0.118'],
    ['shift-drag 100 px up', () => drag(-100, true), '0.238'],
    ['wheel up, large delta', async () => { await page.mouse.move(c.x, c.y); await page.mouse.wheel(0, -500); }, '0.263'],
    ['wheel down, small delta', () => page.mouse.wheel(0, 3), '0.238'],
    ['arrow up', () => page.keyboard.press('ArrowUp'), '0.268'],
    ['arrow left', () => page.keyboard.press('ArrowLeft'), '0.238'],
    ['shift arrow right', () => page.keyboard.press('Shift+ArrowRight'), '0.243'],
    ['double-click restores the default', () => page.dblclick(knob('fb')), '0.118'],
    ['drag far beyond the top', () => drag(-400), '1.000'],
    ['drag further at the top', () => drag(-50), '1.000'],
  ];
  await page.mouse.move(c.x, c.y);
  for (const [name, act, want] of cases) {
    if (name.startsWith('arrow') || name.startsWith('shift arrow')) await page.focus(knob('fb'));
    await act();
    assert.equal(await pos(t, 'fb'), want, name);
  }
  assert.equal(await t.text(kval('fb')), '110%');
  // The page did not scroll under the wheel.
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await t.close();
});

test('typed entry: parseEntry cases', async () => {
  const t = await openPage(browser);
  const type = async (key, entry, how = 'Enter') => {
    // The More panel overlays the main knobs: open it only for its own.
    const inMore = ['res', 'wob', 'width'].includes(key);
    await t.page.evaluate((open) => { document.getElementById('more').open = open; }, inMore);
    await t.page.dblclick(kval(key));
    const f = `${kval(key)} .kin`;
    assert.equal(await t.attr(f, 'aria-label'), (await t.attr(knob(key), 'aria-label')) + ' value');
    await t.page.fill(f, entry);
    if (how === 'blur') await t.page.click('.mark'); else await t.page.keyboard.press(how);
    assert.equal(await t.page.locator(f).count(), 0, `the field is gone after ${how} on ${key} ${entry}`);
    return t.attr(knob(key), 'aria-valuetext');
  };
  const cases = [
    ['time', '1.5 s', '1.50 s'], ['time', '1,5s', '1.50 s'], ['time', '250ms', '250 ms'], ['time', '2', '20 ms'],
    ['time', '2 sec', '20 ms'], ['time', '999.6', '1000 ms'], ['time', '9000', '2.00 s'], ['time', '1234', '1.23 s'],
    ['fb', '50', '50%'], ['fb', '0.5', '50%'], ['fb', '2', '2%'], ['fb', '110%', '110%'], ['fb', '200%', '110%'],
    ['fb', 'wet', '110%'],
    ['pan', 'L 30', 'L 30'], ['pan', 'R 30', 'R 30'], ['pan', '-30%', 'L 30'], ['pan', '30', 'R 30'], ['pan', 'C', 'R 30'],
    ['res', '+3.5 dB', '+3.5 dB'], ['res', '-10', '-6.0 dB'], ['res', '1.2.3', '+1.2 dB'],
    ['mix', 'DRY', '40% wet'], ['mix', '0', 'DRY'], ['mix', '100', 'WET'], ['width', '1%', 'MONO'], ['crazy', '0.4%', 'OFF'],
  ];
  for (const [key, entry, want] of cases) assert.equal(await type(key, entry), want, `${key} ${entry}`);
  // Confirming unchanged re-enters the rounded text: 1.23 s stays 1.23 s (1230 ms).
  assert.equal(await type('time', '1.23 s'), '1.23 s');
  // Escape keeps the value; losing focus applies.
  assert.equal(await type('fb', '77', 'Escape'), '110%');
  assert.equal(await type('fb', '77', 'blur'), '77%');
  // Arrow keys typed into the field do not reach the knob.
  await t.page.dblclick(kval('fb'));
  await t.page.keyboard.press('ArrowUp');
  await t.page.keyboard.press('Escape');
  assert.equal(await t.attr(knob('fb'), 'aria-valuetext'), '77%');
  await t.close();
});
