// Plug-in mode with a recording fake bridge: start-up, "params" coalescing, "state",
// "meters", "ui", "panic", the fit report and the stage fit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, pluginPage, fullState, centre } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const PARAM_KEYS = ['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'duck', 'crazy', 'mode', 'sat',
  'satType', 'agc', 'dryKill', 'bypass', 'sync', 'div'];
const near = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;
// What the page emitted, less the start-up "fit" reports whose timing the tests do not hold.
const sentBack = async (t) => (await t.emitted()).filter((r) => r.id !== 'fit');

test('start-up: listeners before one "ready"; no "params" before the first "state"', async () => {
  const t = await openPage(browser, { plugin: true });
  const { page } = t;
  // Past the start-up: its later "fit" report (300 ms after the script) has gone out.
  await page.waitForFunction(() => window.__rec.some((r) => r.id === 'fit'));
  const rec = await t.record();
  const ready = rec.findIndex((r) => r.kind === 'emit' && r.id === 'ready');
  assert.ok(ready >= 0);
  assert.equal(rec.filter((r) => r.id === 'ready').length, 1);
  assert.equal(rec[ready].json, '{}');
  const listened = rec.slice(0, ready).filter((r) => r.kind === 'listen').map((r) => r.id).sort();
  assert.deepEqual(listened, ['meters', 'presetList', 'presetLoaded', 'state']);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-plugin')), true);
  for (const id of ['#tap', '#grip', '.bpmf']) assert.equal(await page.isVisible(id), false, id);
  // Controls before the first "state" send nothing.
  await page.click('#bypass');
  await page.focus('#k-fb');
  await page.keyboard.press('ArrowUp');
  await page.click('#divs .chip[data-div="1/4"]');
  await t.frames(3);
  assert.equal((await t.emitted('params')).length, 0);
  // The first "state" overwrites P, and is not echoed.
  await t.deliver('state', fullState({ mix: 0.7, bypass: false, fb: 0.25, div: '1/16' }));
  await t.frames(3);
  assert.equal((await t.emitted('params')).length, 0);
  assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '70% wet');
  assert.equal(await t.attr('#bypass', 'aria-pressed'), 'false');
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '125 ms');
  await t.close();
});

test('several changes in one frame send one "params" with 20 members in order', async () => {
  const t = await pluginPage(browser);
  const { page } = t;
  await page.evaluate(() => {
    const k = document.getElementById('k-fb');
    for (let i = 0; i < 5; i++) k.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    document.getElementById('bypass').click();
    document.getElementById('stTube').click();
  });
  await t.frames(3);
  const sent = await t.emitted('params');
  assert.equal(sent.length, 1);
  assert.deepEqual(Object.keys(JSON.parse(sent[0].json)), PARAM_KEYS);
  const p = sent[0].payload;
  assert.ok(near(p.fb, 0.13 + 0.15 * 1.1), String(p.fb));
  assert.equal(p.bypass, true);
  assert.equal(p.satType, 'tube');
  assert.equal(p.sync, true);
  assert.equal(p.div, '1/8');
  assert.ok(near(p.time, 250));
  assert.equal(p.mode, 'pp');
  assert.equal(typeof p.sat, 'boolean');

  // A drag over several frames: at most one "params" per frame, the last one with the final value.
  await t.clearRecord();
  const c = await centre(page, '#k-mix');
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - 50, { steps: 10 });
  await page.mouse.up();
  await t.frames(2);
  const drag = await t.emitted('params');
  assert.ok(drag.length >= 1 && drag.length <= 10, String(drag.length));
  assert.ok(near(drag.at(-1).payload.mix, 0.7));
  await t.close();
});

test('"state": applied without echo; switches, sync, duck, tint and negative', async () => {
  const t = await pluginPage(browser);
  const { page } = t;
  await t.deliver('state', fullState({
    time: 480, fb: 1.05, mix: 0.5, pan: -0.3, mode: 'normal', sat: false, satType: '', agc: false, dryKill: true,
    bypass: true, sync: false, div: '1/4', duck: 0.004, tint: 0.5, neg: true, bpm: 99.6,
  }));
  await t.frames(3);
  assert.deepEqual(await sentBack(t), [], 'nothing sent back');
  const pr = async (id) => t.attr(`#${id}`, 'aria-pressed');
  assert.deepEqual(await Promise.all(['mNormal', 'mPP', 'satOn', 'agc', 'dryKill', 'bypass', 'sync', 'stTape'].map(pr)),
    ['true', 'false', 'false', 'false', 'true', 'true', 'false', 'true']);
  assert.equal(await page.locator('#divs .chip[aria-pressed="true"]').count(), 0, 'sync off clears the division');
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '480 ms');
  assert.equal(await t.attr('#k-pan', 'aria-valuetext'), 'L 30');
  assert.equal(await page.$eval('#k-fb .val', (e) => e.style.stroke), 'var(--warn)');
  assert.equal(await t.text('#duckVal'), 'OFF');
  assert.equal(await page.inputValue('#duck'), '0');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--pg2')), 'rgb(133,121,136)');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('neg')), true);
  assert.equal(await page.inputValue('#bpm'), '100');
  // A later press of Sync picks 1/8, not the division the state carried; at 100 bpm: 300 ms.
  await page.click('#moreSum');
  await page.click('#sync');
  await t.frames(2);
  const p = (await t.emitted('params')).at(-1).payload;
  assert.equal(p.sync, true);
  assert.equal(p.div, '1/8');
  assert.ok(near(p.time, 300, 1e-6));
  assert.equal(p.satType, 'tape');
  // Missing knob fields and switch fields: values stay, switches read as off.
  await t.clearRecord();
  await t.deliver('state', { mix: null, sync: true, div: '' });
  assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '50% wet');
  assert.equal(await t.attr('#agc', 'aria-pressed'), 'false');
  assert.equal(await page.getAttribute('#divs .chip[data-div="1/8"]', 'aria-pressed'), 'true');
  // A malformed state neither throws nor leaves the page mute.
  await t.deliver('state', 'nonsense');
  await page.click('#dryKill');
  await t.frames(2);
  assert.equal((await t.emitted('params')).length, 1);
  await t.close();
});

test('a send asked for before a "state" goes out after it with the applied values', async () => {
  const t = await pluginPage(browser);
  const { page } = t;
  await page.evaluate(() => {
    document.getElementById('bypass').click();
    window.__JUCE__.backend.emitByBackend('state', JSON.stringify({ ...JSON.parse('{}'), time: 400, sync: false, bypass: false, mix: 0.9 }));
  });
  await t.frames(3);
  const sent = await t.emitted('params');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].payload.bypass, false);
  assert.ok(near(sent[0].payload.mix, 0.9));
  assert.ok(near(sent[0].payload.time, 400, 1e-9));
  assert.equal(sent[0].payload.div, '');
  await t.close();
});

test('Time knob while synced sends sync off and an empty division; ducking double-click sends', async () => {
  const t = await pluginPage(browser);
  const { page } = t;
  await page.focus('#k-time');
  await page.keyboard.press('ArrowUp');
  await t.frames(2);
  let p = (await t.emitted('params')).at(-1).payload;
  assert.equal(p.sync, false);
  assert.equal(p.div, '');
  assert.equal(await t.attr('#sync', 'aria-pressed'), 'true');
  await page.click('#moreSum');
  await page.evaluate(() => { const s = document.getElementById('duck'); s.value = '40'; s.dispatchEvent(new Event('input')); });
  await t.frames(2);
  assert.ok(near((await t.emitted('params')).at(-1).payload.duck, 0.4));
  await page.dblclick('#duck');
  await t.frames(2);
  p = (await t.emitted('params')).at(-1).payload;
  assert.equal(p.duck, 0);
  await t.close();
});

test('"meters": tempo follows the host without sending', async () => {
  const t = await openPage(browser, { plugin: true });
  await t.deliver('state', fullState());
  await t.frames(2);
  await t.clearRecord();
  const meters = (bpm) => ({ l: 0.5, r: 0.25, gr: -3, playing: true, time: 12.5, bpm });
  await t.deliver('meters', meters(119.6));
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '250 ms');
  await t.deliver('meters', meters(121.4));
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '248 ms');
  await t.deliver('meters', meters(0));
  await t.deliver('meters', 'nonsense');
  await t.frames(3);
  assert.equal(await t.attr('#k-time', 'aria-valuetext'), '248 ms');
  assert.deepEqual(await sentBack(t), []);
  // The synced time follows the host: 60 / 121 * 0.5 s.
  await t.page.click('#bypass');
  await t.frames(2);
  assert.ok(near((await t.emitted('params'))[0].payload.time, 30000 / 121, 1e-9));
  await t.close();
});

test('"ui", "panic": negative and tint are sent and stored; plug-in mode never reads "pelmora.neg"', async () => {
  const t = await openPage(browser, { plugin: true, storage: { 'pelmora.neg': '1', 'pelmora.tint': '0.25' } });
  const { page } = t;
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('neg')), false);
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--pg2')), 'rgb(74,64,82)');
  await t.clearRecord();
  await page.click('#negBtn');
  assert.deepEqual((await t.emitted('ui')).map((r) => r.json), ['{"neg":true}']);
  assert.equal(await page.evaluate(() => localStorage.getItem('pelmora.neg')), '1');
  await page.click('#osdL');
  assert.deepEqual((await t.emitted('panic')).map((r) => r.json), ['{}']);
  await t.close();
});

test('tint gesture wins over a "state" that arrives during it', async () => {
  const t = await pluginPage(browser);
  const { page } = t;
  const pg2 = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--pg2'));
  const spot = await page.evaluate(() => {
    const u = document.getElementById('unit').getBoundingClientRect();
    const m = document.getElementById('map').getBoundingClientRect();
    return { x: u.left + 8, y: m.top + 20 };
  });
  assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).id, spot), 'unit');
  // Drag: the page scale S is the stage's scale here.
  const S = await page.evaluate(() => parseFloat(/scale\(([\d.]+)/.exec(document.getElementById('stage').style.transform)[1]));
  await page.mouse.move(spot.x, spot.y);
  await page.mouse.down();
  await page.mouse.move(spot.x + 80 * S, spot.y, { steps: 3 });
  await t.deliver('state', fullState({ tint: 0, mix: 0.6 }));
  assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '60% wet');
  await page.mouse.up();
  const ui = await t.emitted('ui');
  assert.equal(ui.length, 1);
  assert.ok(Math.abs(ui[0].payload.tint - 0.25) < 0.01, ui[0].json);
  assert.equal(await pg2(), 'rgb(74,64,82)');
  // Wheel: a state before the 300 ms save keeps the user's tint; the save then sends it.
  await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: x, clientY: y, bubbles: true, cancelable: true })), spot);
  await t.deliver('state', fullState({ tint: 0 }));
  await page.waitForFunction(() => window.__rec.filter((r) => r.kind === 'emit' && r.id === 'ui').length >= 2);
  const ui2 = await t.emitted('ui');
  assert.equal(ui2.length, 2);
  assert.ok(Math.abs(ui2[1].payload.tint - (ui[0].payload.tint + 0.12)) < 1e-9, ui2[1].json);
  // Afterwards a state sets the tint again.
  await t.deliver('state', fullState({ tint: 0 }));
  assert.equal(await pg2(), 'rgb(14,6,28)');
  await t.close();
});

test('fit report: one "fit" per change above 1 px, after 300 ms and when the fonts are ready', async () => {
  for (const [second, want] of [[879, [878]], [880, [878, 880]]]) {
    const t = await openPage(browser, { plugin: true, holdFonts: true, css: '#unit{height:854px!important}' });
    const { page } = t;
    // The 300 ms report comes first (the fonts' signal is held), then the fonts' one.
    await page.waitForFunction(() => window.__rec.some((r) => r.id === 'fit'));
    assert.deepEqual((await t.emitted('fit')).map((r) => r.payload.h), [878]);
    await page.evaluate((h) => { document.getElementById('unit').style.setProperty('height', `${h - 24}px`, 'important'); }, second);
    await page.evaluate(() => window.__fontsReady());
    await t.frames(3);
    assert.deepEqual((await t.emitted('fit')).map((r) => r.payload.h), want);
    // Opening More and resizing the window report nothing.
    await page.click('#moreSum');
    await page.setViewportSize({ width: 700, height: 700 });
    await t.frames(3);
    assert.equal((await t.emitted('fit')).length, want.length);
    await t.close();
  }
});

test('stage fit at several window sizes', async () => {
  const cases = [
    [{ width: 1125, height: 1317 }, 1.5, 0, 0],
    [{ width: 1000, height: 500 }, 0.5695, 286.4, 0],
    [{ width: 100, height: 100 }, 0.3, 0, 0],
  ];
  const t = await openPage(browser, { plugin: true, viewport: cases[0][0], css: '#unit{height:854px!important}' });
  const { page } = t;
  for (const [vp, scale, left, top] of cases) {
    await page.setViewportSize(vp);
    await t.frames(2);
    const st = await page.$eval('#stage', (e) => [parseFloat(/scale\(([\d.]+)/.exec(e.style.transform)[1]), parseFloat(e.style.left), parseFloat(e.style.top), e.offsetHeight, e.offsetWidth]);
    assert.equal(st[0], scale, JSON.stringify(vp));
    assert.ok(Math.abs(st[1] - left) < 0.06, `left ${st[1]}`);
    assert.ok(Math.abs(st[2] - top) < 0.06, `top ${st[2]}`);
    assert.deepEqual(st.slice(3), [878, 750]);
  }
  const scroll = await page.evaluate(() => [document.documentElement.scrollHeight <= innerHeight || getComputedStyle(document.body).overflow === 'hidden']);
  assert.deepEqual(scroll, [true]);
  await t.close();
});

test('small windows: the narrow browser layout stays out of the plug-in; the stage keeps its height', async () => {
  const fits = (t) => t.page.waitForFunction(() => window.__rec.filter((r) => r.id === 'fit').length >= 1).then(() => t.emitted('fit'));
  const wide = await openPage(browser, { plugin: true, viewport: { width: 900, height: 1100 } });
  const h = (await fits(wide)).at(-1).payload.h;
  await wide.close();
  const t = await openPage(browser, { plugin: true, viewport: { width: 450, height: 487 } });
  const { page } = t;
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => window.__rec.filter((r) => r.id === 'fit').length >= 1);
  await t.frames(2);
  const stage = () => page.evaluate(() => {
    const s = document.getElementById('stage'), r = s.getBoundingClientRect(), u = document.getElementById('unit');
    return { top: r.top, left: r.left, width: r.width, height: r.height, laidOut: s.offsetHeight,
      pad: getComputedStyle(u).paddingLeft, knob: document.getElementById('k-time').offsetWidth };
  });
  assert.ok((await t.emitted('fit')).every((r) => r.payload.h === h), 'the same height as in a wide window');
  let st = await stage();
  assert.deepEqual([st.laidOut, st.pad, st.knob], [h, '28px', 250]);
  const S = Math.min(450 / 750, 487 / h);
  assert.ok(Math.abs(st.width - 750 * S) < 0.1 && Math.abs(st.top - (487 - h * S) / 2) < 0.1, JSON.stringify(st));
  await page.setViewportSize({ width: 1350, height: 487 });
  await t.frames(2);
  st = await stage();
  assert.equal(st.laidOut, h);
  assert.ok(Math.abs(st.top) < 0.1 && Math.abs(st.height - 487) < 0.1, 'the stage fills the window\'s height: ' + JSON.stringify(st));
  assert.ok(Math.abs(st.left - (1350 - st.width) / 2) < 0.1);
  await t.close();
});
