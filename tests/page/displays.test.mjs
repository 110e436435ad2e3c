// The page's displays: echo map, readouts, level meters, echo-limit bar, loop-filter curve
// with its dots, and the OSD line. Pixels are read back from the canvases.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, fullState, pluginPage as openPluginPage } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// One pixel of a canvas at CSS coordinates, as [r, g, b, a].
async function px(page, id, x, y) {
  return page.evaluate(([i, cx, cy]) => {
    const c = document.getElementById(i);
    const k = c.width / c.clientWidth;
    return Array.from(c.getContext('2d').getImageData(Math.floor(cx * k), Math.floor(cy * k), 1, 1).data);
  }, [id, x, y]);
}
const isWhite = (p) => p[0] > 235 && p[1] > 235 && p[2] > 235;
const isDark = (p) => p[0] + p[1] + p[2] < 200;
const near = (p, rgb, tol = 6) => rgb.every((v, i) => Math.abs(p[i] - v) <= tol);

async function readouts(page) {
  return page.evaluate(() => ['rMode', 'rTime', 'rRep', 'rTail'].map((i) => document.getElementById(i).textContent));
}
const pluginPage = (over, opts) => openPluginPage(browser, over, opts);
async function lastParams(t) {
  const p = await t.emitted('params');
  return p.length ? p[p.length - 1].payload : null;
}

describe('echo map and readouts', () => {
  it('draws the default repeats where the model puts them, and nothing elsewhere', async () => {
    const t = await openPage(browser);
    const { page } = t;
    assert.deepEqual(await readouts(page), ['PING-PONG', '1/8 · 250 ms', '3', '0.8 s']);
    const W = await page.evaluate(() => document.getElementById('map').clientWidth);
    // span 2 s: X(t) = 18 + t / 2 * (W - 48); top 6, bottom 60, centre 33, half height 23
    const X = (s) => 18 + s / 2 * (W - 48);
    assert.ok(isWhite(await px(page, 'map', X(0.25), 12)), 'first repeat, full height, left side (above the centre)');
    assert.ok(isWhite(await px(page, 'map', X(0.25), 31)));
    assert.ok(isDark(await px(page, 'map', X(0.25), 45)), 'first repeat is on the left side only');
    assert.ok(isWhite(await px(page, 'map', X(0.5), 34.5)), 'second repeat, right side, level 0.1168');
    assert.ok(isDark(await px(page, 'map', X(0.5), 20)));
    assert.ok(isDark(await px(page, 'map', X(0.5), 40)), 'second repeat is 2.7 px high');
    for (const y of [12, 50]) assert.ok(isDark(await px(page, 'map', X(1), y)), 'no fourth repeat at 1 s');
    // the dry bar at 0 s, over the whole height
    assert.ok(near(await px(page, 'map', 17, 12), [0xc9, 0xc9, 0xc9]));
    assert.ok(near(await px(page, 'map', 17, 54), [0xc9, 0xc9, 0xc9]));
    // browser mode: meter tracks only
    assert.ok(near(await px(page, 'map', W - 14, 50), [0x2a, 0x14, 0x50]));
    assert.ok(near(await px(page, 'map', W - 6, 50), [0x2a, 0x14, 0x50]));
    await t.close();
  });

  it('caps every level at 1 and stops at 64 repeats', async () => {
    // feedback 1.1 with auto gain on and saturation off: levels grow but are shown at 1
    const t = await pluginPage({ time: 20, fb: 1.1, sat: false, hp: 20, lp: 18000, sync: false });
    const { page } = t;
    await t.frames(2);
    const W = await page.evaluate(() => document.getElementById('map').clientWidth);
    const X = (s) => 18 + s / 2 * (W - 48);
    assert.ok(isWhite(await px(page, 'map', X(1.26), 12)), '63rd repeat at full height, left');
    assert.ok(isWhite(await px(page, 'map', X(1.28), 55)), '64th repeat at full height, right');
    for (const y of [12, 55]) assert.ok(!isWhite(await px(page, 'map', X(1.3) + 1, y)), 'no 65th repeat');
    assert.deepEqual((await readouts(page)).slice(2), ['∞', 'endless']);
    await t.close();
  });

  it('readouts follow mode, sync, feedback and the effective feedback rule', async () => {
    const t = await pluginPage();
    const cases = [
      [{ fb: 0 }, ['PING-PONG', '1/8 · 250 ms', '1', '0.3 s']],
      [{ mode: 'normal', sync: false, time: 300 }, ['NORMAL', '300 ms', '3', '0.9 s']],
      [{ sync: true, div: '1/4' }, ['PING-PONG', '1/4 · 500 ms', '3', '1.5 s']],
      // feedback 1.1 with saturation and auto gain off is held at 0.97: a finite tail
      [{ fb: 1.1, sat: false, agc: false }, ['PING-PONG', '1/8 · 250 ms', '41', '10.3 s']],
      [{ fb: 1.1, sat: true, agc: false }, ['PING-PONG', '1/8 · 250 ms', '∞', 'endless']],
      [{ fb: 1.1, sat: false, agc: true }, ['PING-PONG', '1/8 · 250 ms', '∞', 'endless']],
      [{ fb: 0.99, sat: false, agc: true }, ['PING-PONG', '1/8 · 250 ms', '∞', 'endless']],
      [{ time: 2000, fb: 0, sync: false }, ['PING-PONG', '2.00 s', '1', '2.0 s']],
    ];
    for (const [over, want] of cases) {
      await t.deliver('state', fullState(over));
      assert.deepEqual(await readouts(t.page), want, JSON.stringify(over));
    }
    await t.close();
  });

  it('survives a grid without a usable tempo', async () => {
    // a tempo of 0 or NaN can never make the grid step zero (the frame loop would hang)
    const t = await pluginPage();
    await t.page.evaluate(() => window.__JUCE__.backend.emitByBackend('meters', '{"l":0,"r":0,"gr":0,"playing":false,"time":0,"bpm":1e999}'));
    await t.frames(3);
    assert.equal(await t.text('#rMode'), 'PING-PONG');
    await t.close();
  });
});

describe('meters and echo limit', () => {
  it('level meters show 48 dB of peak level, red above -1 dBFS', async () => {
    const t = await pluginPage();
    const { page } = t;
    const W = await page.evaluate(() => document.getElementById('map').clientWidth);
    const track = [0x2a, 0x14, 0x50], warn = [0xff, 0x3d, 0x7f], ink = [0xc9, 0xc9, 0xc9];
    await t.deliver('meters', { l: 1, r: 0.891, gr: 0, playing: false, time: 0, bpm: 120 });
    await t.frames(2);
    assert.ok(near(await px(page, 'map', W - 14, 8), warn), 'full scale fills the left meter in the warning colour');
    assert.ok(near(await px(page, 'map', W - 14, 59), warn));
    assert.ok(near(await px(page, 'map', W - 6, 8), ink), '-1.0024 dB fills almost all of the right one, normal colour');
    assert.ok(near(await px(page, 'map', W - 6, 6.5), track), '... but not its top');
    await t.deliver('meters', { l: 0.00398, r: 0, gr: 0, playing: false, time: 0, bpm: 120 });
    await t.frames(2);
    assert.ok(near(await px(page, 'map', W - 14, 59), track), '-48 dB shows nothing');
    assert.ok(near(await px(page, 'map', W - 6, 59), track), 'silence shows nothing');
    // Meters alone redraw only their columns: the echo picture and the meters stay as a full redraw draws them.
    const picture = () => page.evaluate(() => { const c = document.getElementById('map'); return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(); });
    for (const l of [0.9, 0.02, 0.5]) {
      await t.deliver('meters', { l, r: l / 2, gr: 0, playing: true, time: 1, bpm: 120 });
      await t.frames(2);
    }
    const shown = await picture();
    await t.deliver('state', fullState({ mix: 0.41 })); // a value the map does not show: nothing is redrawn
    await t.frames(2);
    assert.equal(await picture(), shown);
    await page.setViewportSize({ width: 901, height: 1100 }); // a new size: all drawn afresh
    await page.setViewportSize({ width: 900, height: 1100 });
    await t.frames(3);
    assert.equal(await picture(), shown, 'meters over the kept picture equal a full redraw');
    assert.ok(isWhite(await px(page, 'map', 18 + 0.25 / 2 * (W - 48), 12)), 'the first repeat is still there');
    await t.close();
  });

  it('frames are asked for only when something is to be drawn', async () => {
    // Reduced motion: no pulse and no band, so an idle page has nothing to draw.
    const t = await pluginPage();
    const { page } = t;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await t.frames(3);
    await page.evaluate(() => {
      const raf = window.requestAnimationFrame.bind(window);
      window.__asked = 0;
      window.__frames = (n) => new Promise((res) => { const f = () => (--n ? raf(f) : res()); raf(f); });
      window.requestAnimationFrame = (f) => { window.__asked++; return raf(f); };
    });
    // Start-up still asks for a few (the fit report after the fonts, and once more a moment
    // later); then an idle page asks for none: 30 frames in a row without one.
    let quiet = false;
    for (let i = 0; i < 40 && !quiet; i++) {
      quiet = await page.evaluate(async () => {
        window.__asked = 0;
        await window.__frames(30);
        return window.__asked === 0;
      });
    }
    assert.ok(quiet, 'no frame while idle');
    const W = await page.evaluate(() => document.getElementById('map').clientWidth);
    await t.deliver('meters', { l: 1, r: 0, gr: -9, playing: false, time: 0, bpm: 120 });
    await page.evaluate(() => window.__frames(2));
    assert.ok(near(await px(page, 'map', W - 14, 30), [0xff, 0x3d, 0x7f]), 'the meter drawn on the next frame');
    assert.equal(await t.text('#grVal'), '-9.0 dB');
    // The same meters again (silence, transport at rest): nothing to draw, no frame.
    const askedBefore = await page.evaluate(() => window.__asked);
    for (let i = 0; i < 5; i++) await t.deliver('meters', { l: 1, r: 0, gr: -9, playing: false, time: 0, bpm: 120 });
    await page.evaluate(() => window.__frames(5));
    assert.equal(await page.evaluate(() => window.__asked), askedBefore, 'no frame for unchanged meters');
    // A knob turned by the keyboard: the map follows on the next frame.
    const before = await readouts(page);
    const map = () => page.evaluate(() => document.getElementById('map').toDataURL());
    const shown = await map();
    await page.focus('#k-time');
    await page.keyboard.press('ArrowUp');
    await page.evaluate(() => window.__frames(2));
    assert.notDeepEqual(await readouts(page), before);
    assert.notEqual(await map(), shown, 'the map drawn again for the new time');
    const asked = await page.evaluate(() => window.__asked);
    await page.evaluate(() => window.__frames(30));
    assert.equal(await page.evaluate(() => window.__asked), asked, 'and nothing more once drawn');
    await t.close();
  });

  it('echo-limit bar fills 18 dB from the right and reads the reduction', async () => {
    const t = await pluginPage();
    const cases = [[-9, 50, '-9.0 dB'], [-0.04, 0.04 / 18 * 100, '0.0 dB'], [-30, 100, '-30.0 dB'], [undefined, 0, '0.0 dB'], [0, 0, '0.0 dB']];
    for (const [gr, width, text] of cases) {
      await t.deliver('meters', { l: 0, r: 0, gr, playing: false, time: 0, bpm: 120 });
      await t.frames(2);
      const w = await t.page.evaluate(() => document.getElementById('grBar').style.width);
      assert.ok(Math.abs(parseFloat(w) - width) < 1e-6, `gr ${gr}: width ${w}`);
      assert.equal(await t.text('#grVal'), text);
    }
    await t.close();
  });

  it('browser mode keeps the echo-limit bar empty', async () => {
    const t = await openPage(browser);
    await t.frames(3);
    assert.equal(await t.text('#grVal'), '0.0 dB');
    assert.ok(!(parseFloat(await t.page.evaluate(() => document.getElementById('grBar').style.width)) > 0));
    await t.close();
  });
});

describe('echo map gestures', () => {
  async function drag(page, dx, shift = false) {
    const b = await page.locator('#map').boundingBox();
    const x = b.x + 100, y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    if (shift) await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(x + dx / 2, y);
    await page.mouse.move(x + dx, y);
    await page.mouse.up();
    if (shift) await page.keyboard.up('Shift');
  }

  it('a sideways drag scales the delay time from the press, and clears the division', async () => {
    const t = await pluginPage();
    const cases = [[115.5, false, 500], [-115.5, false, 125], [462, true, 500], [1000, false, 2000], [-1000, false, 20]];
    for (const [dx, shift, want] of cases) {
      await t.deliver('state', fullState());
      await drag(t.page, dx, shift);
      await t.frames(2);
      const p = await lastParams(t);
      assert.ok(Math.abs(p.time - want) < want * 0.002, `drag ${dx}${shift ? ' with Shift' : ''}: ${p.time}`);
      assert.equal(p.sync, false);
      assert.equal(p.div, '');
    }
    assert.equal(await t.attr('#sync', 'aria-pressed'), 'true', 'sync stays on');
    assert.equal(await t.page.locator('#divs [aria-pressed="true"]').count(), 0, 'no chip pressed');
    await t.close();
  });

  it('each wheel step changes the time by e^0.05, whatever its size', async () => {
    const t = await openPage(browser);
    const { page } = t;
    const b = await page.locator('#map').boundingBox();
    await page.mouse.move(b.x + 200, b.y + 30);
    const cases = [[-100, '263 ms'], [100, '250 ms'], [3, '238 ms'], [-1, '250 ms']];
    for (const [dy, want] of cases) {
      await page.mouse.wheel(0, dy);
      await t.frames(1);
      assert.equal(await t.attr('#k-time', 'aria-valuetext'), want, `wheel ${dy}`);
    }
    assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page did not scroll');
    await t.close();
  });
});

describe('loop-filter curve', () => {
  async function openMore(t) {
    await t.page.click('#moreSum');
    await t.frames(3);
    return t.page.evaluate(() => {
      const c = document.getElementById('fcurve');
      const r = c.getBoundingClientRect();
      return { W: c.clientWidth, H: c.clientHeight, left: r.left, top: r.top, width: r.width, height: r.height };
    });
  }
  const share = (f) => Math.log(f / 20) / Math.log(1000);

  it('is drawn once the More panel opens, with its fill under the response', async () => {
    const t = await openPage(browser);
    const g = await openMore(t);
    const { page } = t;
    const x2k = share(2000) * g.W;
    // at 2 kHz the response is +0.45 dB: the line at 18 % of the height, the fill below it
    const fill = await px(page, 'fcurve', x2k, 40);
    assert.ok(near(fill, [127, 0, 255], 3) && Math.abs(fill[3] - 41) <= 2, `fill at 2 kHz: ${fill}`);
    assert.equal((await px(page, 'fcurve', x2k, 4))[3], 0, 'nothing above the curve');
    assert.equal((await px(page, 'fcurve', g.W - 2, 30))[3], 0, 'the high cut has pulled the curve down at 20 kHz');
    assert.equal((await px(page, 'fcurve', 2, 40))[3], 0, 'the low cut has pulled it down at 20 Hz');
    // the Low cut dot: 120 Hz at 0 dB (18 % of the height)
    assert.ok(isWhite(await px(page, 'fcurve', share(120) * g.W, 0.18 * g.H)));
    // the High cut dot: 6 kHz, also at 0 dB
    assert.ok(isWhite(await px(page, 'fcurve', share(6000) * g.W, 0.18 * g.H)));
    await t.close();
  });

  describe('dots', () => {
    async function press(page, g, f, { moveTo, button = 'left' } = {}) {
      const y = g.top + g.height / 2;
      await page.mouse.move(g.left + share(f) * g.width, y);
      await page.mouse.down({ button });
      if (moveTo !== undefined) await page.mouse.move(g.left + share(moveTo) * g.width, y, { steps: 3 });
      await page.mouse.up({ button });
    }
    // the knobs store the value of their log position, so 120 may come back as 119.99999999999997
    const r6 = (v) => Math.round(v * 1e6) / 1e6;
    const cutoffs = async (t) => { await t.frames(2); const p = await lastParams(t); return p && [r6(p.hp), r6(p.lp)]; };

    it('a press away from both dots moves the nearer one to the pointer at once', async () => {
      const t = await pluginPage();
      const g = await openMore(t);
      await press(t.page, g, 1000); // nearer to High cut (6 kHz) than to Low cut (120 Hz) on the log scale
      const [hp, lp] = await cutoffs(t);
      assert.equal(hp, 120);
      assert.ok(Math.abs(lp / 1000 - 1) < 0.03, `high cut ${lp}`);
      await press(t.page, g, 60);
      const [hp2] = await cutoffs(t);
      assert.ok(Math.abs(hp2 / 60 - 1) < 0.03, `low cut ${hp2}`);
      await t.close();
    });

    it('keep the high cut at least 1.25 times the low cut', async () => {
      const cases = [
        // [state, dot pressed at, dragged to, expected [hp, lp]]
        [{ lp: 500 }, 120, 20000, [400, 500]], // Low cut stops at 0.8 x 500
        [{ hp: 2000 }, 6000, 20, [2000, 2500]], // High cut stops at 1.25 x 2000
        [{ lp: 18000 }, 120, 20000, [2000, 18000]], // Low cut's own top
        [{}, 6000, 20, [120, 400]], // High cut's own bottom
        [{}, 6000, 20000, [120, 18000]],
        [{}, 120, 20, [20, 6000]],
      ];
      const t = await pluginPage();
      const g = await openMore(t);
      for (const [over, at, to, want] of cases) {
        await t.deliver('state', fullState(over));
        await t.frames(2);
        await press(t.page, g, at, { moveTo: to });
        assert.deepEqual(await cutoffs(t), want, JSON.stringify(over) + ` ${at} -> ${to}`);
        await t.clearRecord();
      }
      await t.close();
    });

    it('a double-click resets the nearer dot to its default, without the spacing rule', async () => {
      const t = await pluginPage();
      const g = await openMore(t);
      await t.deliver('state', fullState({ hp: 2000, lp: 2500 }));
      await t.frames(2);
      await t.page.mouse.dblclick(g.left + share(2600) * g.width, g.top + g.height / 2);
      assert.deepEqual(await cutoffs(t), [2000, 6000]);
      await t.deliver('state', fullState({ hp: 1500, lp: 1900 }));
      await t.frames(2);
      await t.page.mouse.dblclick(g.left + share(1400) * g.width, g.top + g.height / 2);
      assert.deepEqual(await cutoffs(t), [120, 1900]);
      await t.close();
    });

    it('ignores presses of other buttons and starts no tint drag', async () => {
      const t = await pluginPage();
      const g = await openMore(t);
      await press(t.page, g, 1000, { button: 'right' });
      await press(t.page, g, 1000, { button: 'middle' });
      await t.frames(2);
      assert.equal(await lastParams(t), null);
      await press(t.page, g, 3000, { moveTo: 8000 });
      await t.frames(2);
      assert.deepEqual((await t.emitted()).map((e) => e.id).filter((id) => id !== 'params'), [], 'no "ui" tint event');
      await t.close();
    });
  });
});

describe('OSD', () => {
  const osd = (page) => page.evaluate(() => [document.getElementById('osdL').textContent, document.getElementById('osdR').textContent]);
  // Waits for the next OSD tick: blank both texts, which the tick writes again as they differ.
  const tick = async (page) => {
    await page.evaluate(() => { for (const id of ['osdL', 'osdR']) document.getElementById(id).textContent = ''; });
    await page.waitForFunction(() => document.getElementById('osdL').textContent && document.getElementById('osdR').textContent, null, { timeout: 5000 });
  };

  it('starts with the markup texts, then ticks the counter', async () => {
    const t = await openPage(browser);
    const html = await t.page.evaluate(() => document.getElementById('osdR').textContent);
    assert.equal(html, 'SP\u00a0 0:00:00');
    const width = () => t.page.evaluate(() => document.getElementById('osdR').getBoundingClientRect().width);
    const before = await width();
    await tick(t.page);
    assert.equal(await width(), before, 'the counter keeps its width at its first tick');
    assert.deepEqual(await osd(t.page), ['■ STOP', 'SP\u00a0 0:00:00']);
    await t.close();
  });

  it('neither the preset bar nor the tape counter moves as the words change', async () => {
    const t = await pluginPage();
    const { page } = t;
    const where = () => page.evaluate(() => [document.querySelector('.psbar').getBoundingClientRect().left,
      document.getElementById('osdR').getBoundingClientRect().left]);
    const start = await where();
    const m = (o) => Object.assign({ l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 120 }, o);
    for (const [meters, state, word] of [[m({}), {}, '■ STOP'], [m({ playing: true, time: 1 }), {}, '▶ PLAY'],
      [m({ time: 1 }), { bypass: true }, '▮▮ PAUSE'], [m({ time: 1 }), { bypass: false }, '■ CLEAR']]) {
      await t.deliver('state', fullState(state));
      await t.deliver('meters', meters);
      if (word === '■ CLEAR') await page.click('#osdL');
      await tick(page);
      assert.equal((await osd(page))[0], word);
      assert.deepEqual(await where(), start, word);
    }
    await t.close();
  });

  it('the pause form keeps its blinking bars from tick to tick', async () => {
    const t = await openPage(browser);
    await t.page.click('#bypass');
    await t.page.waitForFunction(() => document.querySelector('#osdL .blink'));
    await t.page.evaluate(() => { document.querySelector('#osdL .blink').dataset.first = '1'; });
    await t.page.waitForFunction(() => document.getAnimations().some((a) => a.animationName === 'osdblink' && a.currentTime > 600));
    assert.equal(await t.page.evaluate(() => document.querySelector('#osdL .blink').dataset.first), '1');
    await t.close();
  });

  it('shows the panic word for 700 ms after a click on the transport word', async () => {
    const t = await openPage(browser, { fakeNow: true });
    const { page } = t;
    await page.evaluate(() => { window.__now = 10000; });
    await page.click('#osdL');
    await tick(page);
    assert.equal((await osd(page))[0], '■ CLEAR');
    await page.evaluate(() => { window.__now = 10699; });
    await tick(page);
    assert.equal((await osd(page))[0], '■ CLEAR');
    await page.evaluate(() => { window.__now = 10700; });
    await tick(page);
    assert.equal((await osd(page))[0], '■ STOP');
    await t.close();
  });

  it('shows the blinking pause while bypassed', async () => {
    const t = await openPage(browser);
    await t.page.click('#bypass');
    await tick(t.page);
    assert.equal((await osd(t.page))[0], '▮▮ PAUSE');
    assert.equal(await t.page.evaluate(() => document.querySelector('#osdL .blink').textContent), '▮▮');
    await t.close();
  });

  it('plug-in mode: transport word and tape counter from the meters', async () => {
    const t = await pluginPage();
    const m = (o) => Object.assign({ l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 120 }, o);
    const cases = [
      [m({ playing: true, time: 3725.9 }), ['▶ PLAY', 'SP\u00a0 1:02:05']],
      [m({ playing: false, time: 59.99 }), ['■ STOP', 'SP\u00a0 0:00:59']],
      [m({ playing: false, time: 36000 }), ['■ STOP', 'SP\u00a0 10:00:00']],
      [m({ time: -5 }), ['■ STOP', 'SP\u00a0 0:00:00']],
      [{ l: 0, r: 0 }, ['■ STOP', 'SP\u00a0 0:00:00']],
    ];
    for (const [meters, want] of cases) {
      await t.deliver('meters', meters);
      await tick(t.page);
      assert.deepEqual(await osd(t.page), want, JSON.stringify(meters));
    }
    // running wins over the pause form
    await t.deliver('state', fullState({ bypass: true }));
    await t.deliver('meters', m({ playing: true }));
    await tick(t.page);
    assert.equal((await osd(t.page))[0], '▶ PLAY');
    await t.deliver('meters', m({ playing: false }));
    await tick(t.page);
    assert.equal((await osd(t.page))[0], '▮▮ PAUSE');
    await t.close();
  });
});
