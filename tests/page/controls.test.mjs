// Page state and controls in browser mode: the initial document, sync and divisions,
// BPM field, tap tempo, ducking and panic.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const pressed = (t, id) => t.attr(`#${id}`, 'aria-pressed');
const timeText = (t) => t.attr('#k-time', 'aria-valuetext');
const chip = (name) => `#divs .chip[data-div="${name}"]`;
async function setBpm(t, v) {
  await t.page.evaluate((x) => {
    const f = document.getElementById('bpm');
    f.value = x;
    f.dispatchEvent(new Event('change', { bubbles: true }));
  }, v);
  return t.page.inputValue('#bpm');
}

test('initial document: title, pressed set, chips, texts, no network', async () => {
  const t = await openPage(browser);
  const { page } = t;
  assert.equal(await page.title(), 'Pelmora Delay');
  const want = { mPP: 'true', mNormal: 'false', bypass: 'false', negBtn: 'false', satOn: 'true', stTape: 'true',
    stTube: 'false', stFuzz: 'false', sync: 'true', agc: 'true', dryKill: 'false' };
  for (const [id, v] of Object.entries(want)) assert.equal(await pressed(t, id), v, id);
  const chips = await page.$$eval('#divs .chip', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-pressed')]));
  assert.deepEqual(chips, [['1/16', 'false'], ['1/8T', 'false'], ['1/8', 'true'], ['1/4T', 'false'], ['1/8D', 'false'],
    ['1/4', 'false'], ['1/4D', 'false'], ['1/2', 'false']]);
  assert.equal(await t.attr('#divs', 'aria-label'), 'Note division');
  assert.equal(await t.text('#osdL'), '■ STOP');
  assert.equal(await t.text('#duckVal'), 'OFF');
  assert.equal(await page.inputValue('#bpm'), '120');
  assert.equal(await page.isVisible('#grip'), true);
  await page.click('#moreSum');
  assert.equal(await page.isVisible('#tap'), true);
  assert.equal(await page.isVisible('#bpm'), true);
  assert.equal(await page.isVisible('#pwin'), false);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-plugin')), false);
  // The fonts come from the document itself.
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`));
  assert.ok(faces.some((f) => f.includes('VT323')), faces.join());
  assert.ok(faces.some((f) => f.includes('Hanken Grotesk')), faces.join());
  // Every inlined face loads from the document (a request would be blocked and fail close()).
  for (const f of ['400 13px "Hanken Grotesk"', '500 13px "Hanken Grotesk"', '600 13px "Hanken Grotesk"', '20px "VT323"']) {
    const n = await page.evaluate((x) => document.fonts.load(x, 'Ab').then((l) => l.filter((ff) => ff.status === 'loaded').length), f);
    assert.equal(n, 1, f);
  }
  await t.close();
});

test('switches write their pressed state; More opens and closes', async () => {
  const t = await openPage(browser);
  const { page } = t;
  await page.click('#bypass');
  assert.equal(await pressed(t, 'bypass'), 'true');
  await page.click('#mNormal');
  assert.equal(await pressed(t, 'mNormal'), 'true');
  assert.equal(await pressed(t, 'mPP'), 'false');
  assert.equal(await t.text('#moreSum'), 'More +');
  await page.click('#moreSum');
  await page.waitForFunction(() => document.getElementById('moreSum').textContent === 'More −');
  for (const id of ['satOn', 'agc', 'dryKill']) {
    const before = await pressed(t, id);
    await page.click(`#${id}`);
    assert.notEqual(await pressed(t, id), before, id);
  }
  await page.click('#stFuzz');
  assert.deepEqual([await pressed(t, 'stTape'), await pressed(t, 'stTube'), await pressed(t, 'stFuzz')], ['false', 'false', 'true']);
  // Opening More does not change the unit's height.
  const h = await page.$eval('#unit', (e) => e.offsetHeight);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('more').open), false);
  assert.equal(await page.$eval('#unit', (e) => e.offsetHeight), h);
  await page.click('#moreSum');
  await page.click('#moreClose');
  assert.equal(await page.evaluate(() => document.getElementById('more').open), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'moreSum');
  await t.close();
});

test('sync, division chips and the BPM field', async () => {
  const t = await openPage(browser);
  const { page } = t;
  await page.click('#moreSum');
  // Chip while sync is off turns sync on.
  await page.click('#sync');
  assert.equal(await pressed(t, 'sync'), 'false');
  assert.equal(await page.$eval('#divs', (e) => e.classList.contains('off')), true);
  await page.evaluate(() => { document.getElementById('more').open = false; });
  await page.click(chip('1/4D'));
  assert.equal(await pressed(t, 'sync'), 'true');
  assert.equal(await timeText(t), '750 ms');
  await page.click(chip('1/16'));
  assert.equal(await timeText(t), '125 ms');
  assert.equal(await pressed(t, 'sync'), 'true');

  await page.click('#moreSum');
  for (const [entry, shown] of [['300', '240'], ['abc', '120'], ['0', '120'], ['99.5', '99.5'], ['', '120'], ['12', '40']]) {
    assert.equal(await setBpm(t, entry), shown, entry);
  }
  assert.equal(await setBpm(t, '40'), '40');
  await page.evaluate(() => { document.getElementById('more').open = false; });
  await page.click(chip('1/2'));
  assert.equal(await timeText(t), '2.00 s'); // 3000 ms clamped

  // Turning the Time knob while synced drops the division but keeps sync.
  await page.focus('#k-time');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.locator('#divs .chip[aria-pressed="true"]').count(), 0);
  assert.equal(await pressed(t, 'sync'), 'true');
  await page.click('#moreSum');
  await page.click('#sync');
  assert.equal(await pressed(t, 'sync'), 'false');
  await page.click('#sync');
  assert.equal(await pressed(t, 'sync'), 'true');
  assert.equal(await page.getAttribute(chip('1/8'), 'aria-pressed'), 'true');
  await setBpm(t, '120');
  assert.equal(await timeText(t), '250 ms');
  // Double-click on the Time knob restores 250 ms and, synced, clears the division.
  await page.evaluate(() => { document.getElementById('more').open = false; });
  await page.click(chip('1/4'));
  await page.dblclick('#k-time');
  assert.equal(await timeText(t), '250 ms');
  assert.equal(await page.locator('#divs .chip[aria-pressed="true"]').count(), 0);
  await t.close();
});

test('tap tempo', async () => {
  const t = await openPage(browser, { fakeNow: true });
  const { page } = t;
  await page.click('#moreSum');
  const tapAt = async (ms) => { await page.evaluate((x) => { window.__now = x; }, ms); await page.click('#tap'); };
  await tapAt(10000);
  assert.equal(await page.inputValue('#bpm'), '120');
  await tapAt(10500);
  await tapAt(11000);
  assert.equal(await page.inputValue('#bpm'), '120');
  await tapAt(11400); // (1400 / 3) ms per beat: 128.57 rounds to 129
  assert.equal(await page.inputValue('#bpm'), '129');
  // Taps 200 ms apart: 300 bpm, clamped to 240; the synced 1/8 follows.
  await tapAt(20000);
  assert.equal(await page.inputValue('#bpm'), '129', 'a tap after a pause of 2.5 s starts over');
  await tapAt(20200);
  assert.equal(await page.inputValue('#bpm'), '240');
  assert.equal(await timeText(t), '125 ms');
  // A pause of exactly 2.5 s starts over as well.
  await tapAt(22700);
  assert.equal(await page.inputValue('#bpm'), '240');
  await tapAt(23700);
  assert.equal(await page.inputValue('#bpm'), '60');
  await t.close();
});

test('ducking slider', async () => {
  const t = await openPage(browser);
  const { page } = t;
  await page.click('#moreSum');
  const slide = (v) => page.evaluate((x) => {
    const s = document.getElementById('duck');
    s.value = x;
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, v);
  await slide('1');
  assert.equal(await t.text('#duckVal'), '1%');
  assert.equal(await page.$eval('#duck', (e) => e.style.getPropertyValue('--p')), '1%');
  await slide('0');
  assert.equal(await t.text('#duckVal'), 'OFF');
  await slide('64');
  assert.equal(await t.text('#duckVal'), '64%');
  await page.dblclick('#duck');
  assert.equal(await t.text('#duckVal'), 'OFF');
  assert.equal(await page.inputValue('#duck'), '0');
  await t.close();
});

test('panic in browser mode only shows its word', async () => {
  const t = await openPage(browser);
  await t.page.click('#osdL');
  await t.page.waitForFunction(() => document.getElementById('osdL').textContent === '■ CLEAR', null, { timeout: 1000 });
  await t.page.waitForFunction(() => document.getElementById('osdL').textContent !== '■ CLEAR', null, { timeout: 1500 });
  await t.page.focus('#osdL');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => document.getElementById('osdL').textContent === '■ CLEAR', null, { timeout: 1000 });
  await t.close();
});
