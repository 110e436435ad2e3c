// Presets on the page: the record, the factory presets, the merge rule, the menu and its
// arrows, the dialog (save, delete, import) in both modes, and hostile records and names.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, fullState, pluginPage as openPluginPage } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// The default sound as "params" carries it.
const BASE = {
  time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
  mode: 'pp', sat: true, satType: 'tape', agc: true, dryKill: false, bypass: false, sync: true, div: '1/8',
};
// The default state as a record, in key order.
const DEFAULT_RECORD = '{"agc":true,"mode":"pp","time":250,"fb":0.13,"hp":120,"lp":6000,"res":0,"sat":true,' +
  '"satType":"tape","drive":0,"wob":0.2,"mix":0.4,"width":1,"pan":0,"duck":0,"crazy":0,"sync":true,"bpm":120,' +
  '"div":"1/8","dryKill":false}';

const r6 = (v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v);
const round = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, r6(v)]));

const pluginPage = (over, opts) => openPluginPage(browser, over, opts);
async function lastParams(t) {
  await t.frames(2);
  const p = await t.emitted('params');
  return p.length ? round(p[p.length - 1].payload) : null;
}
// Delivers an editor event from its JSON text, so that the test can send what JSON.stringify cannot (1e999).
async function deliverText(t, id, text) {
  await t.page.evaluate(([i, s]) => window.__JUCE__.backend.emitByBackend(i, s), [id, text]);
}
const menu = (page) => page.evaluate(() => {
  const s = document.getElementById('preset');
  return { value: s.value, groups: [...s.querySelectorAll('optgroup')].map((g) => [g.label, [...g.children].map((o) => [o.text, o.value])]) };
});
const stored = (page) => page.evaluate(() => localStorage.getItem('pelmora.userPresets'));
const note = (page) => page.textContent('#pwNote');
async function saveAs(page, name) {
  if (await page.isHidden('#pwin')) await page.click('#psOpen');
  // set the value directly: the field's own limit of 40 would hide the page's cut
  await page.evaluate((n) => { document.getElementById('pwName').value = n; }, name);
  await page.click('#pwSave');
}
const FACTORY = ['Vantrel', 'Dub Room', 'Slapback 57', 'Glass Tennis', 'Burnt Tape', 'Runaway', 'Clean Digital'];

describe('factory presets and the merge rule', () => {
  it('each factory preset sets its sound, ends bypass, keeps tempo and Kill dry', async () => {
    // a sound far from the defaults, bypassed, at 100 bpm with Kill dry on
    const away = {
      time: 1234, fb: 0.9, hp: 50, lp: 9000, res: -3, drive: 0.3, wob: 0.9, mix: 0.8, width: 0.2, pan: 0.5,
      duck: 0.6, crazy: 0.7, mode: 'normal', sat: false, satType: 'fuzz', agc: false, dryKill: true, bypass: true,
      sync: false, div: '1/2', bpm: 100,
    };
    const at100 = (beats) => 60 / 100 * beats * 1000;
    const want = {
      'Vantrel': { time: at100(0.5) },
      'Dub Room': { mode: 'pp', div: '1/4D', time: at100(1.5), mix: 0.5, satType: 'tube', drive: 0.6, hp: 260, lp: 2200, res: 6, wob: 0.35, width: 1 },
      'Slapback 57': { mode: 'normal', sync: false, time: 95, mix: 0.35, satType: 'tube', drive: 0.5, hp: 80, lp: 5000, res: 0, wob: 0.1, width: 0.3 },
      'Glass Tennis': { div: '1/16', time: at100(0.25), mix: 0.45, satType: 'tape', drive: 0.1, hp: 900, lp: 16000, res: 8, wob: 0.05, width: 1 },
      'Burnt Tape': { mode: 'normal', div: '1/4', time: at100(1), mix: 0.5, satType: 'fuzz', drive: 0.85, hp: 200, lp: 3000, res: 3, wob: 0.7, width: 0.7 },
      'Runaway': { div: '1/8', time: at100(0.5), mix: 0.5, satType: 'tape', drive: 0.7, hp: 350, lp: 4200, res: 5, wob: 0.4, width: 1 },
      'Clean Digital': { mode: 'normal', div: '1/8', time: at100(0.5), mix: 0.3, sat: false, hp: 20, lp: 18000, res: 0, wob: 0, width: 1 },
    };
    const t = await pluginPage();
    assert.deepEqual((await menu(t.page)).groups, [['Factory', FACTORY.map((n) => [n, n])]]);
    for (const name of FACTORY) {
      await t.deliver('state', fullState(away));
      await t.frames(2);
      await t.clearRecord();
      await t.page.selectOption('#preset', name);
      const p = await lastParams(t);
      assert.deepEqual(p, round(Object.assign({}, BASE, { dryKill: true }, want[name])), name);
      assert.equal(await t.attr('#bypass', 'aria-pressed'), 'false');
      assert.equal(await t.attr('#dryKill', 'aria-pressed'), 'true');
    }
    // "Slapback 57" keeps the default division, whose chip looks unpressed while sync is off
    await t.page.selectOption('#preset', 'Slapback 57');
    assert.equal(await t.page.evaluate(() => document.getElementById('divs').classList.contains('off')), true);
    await t.close();
  });

  it('browser mode: Vantrel while bypassed at 100 bpm with Kill dry gives the defaults at that tempo', async () => {
    const t = await openPage(browser);
    const { page } = t;
    await page.click('#moreSum');
    await page.fill('#bpm', '100');
    await page.press('#bpm', 'Enter');
    await page.click('#dryKill');
    await page.click('#bypass');
    await page.click('#mNormal');
    await page.selectOption('#preset', 'Clean Digital');
    await page.selectOption('#preset', 'Vantrel');
    assert.equal(await page.inputValue('#bpm'), '100');
    assert.equal(await t.attr('#k-time', 'aria-valuetext'), '300 ms');
    assert.equal(await t.attr('#dryKill', 'aria-pressed'), 'true');
    assert.equal(await t.attr('#bypass', 'aria-pressed'), 'false');
    assert.equal(await t.attr('#mPP', 'aria-pressed'), 'true');
    assert.equal(await t.attr('#satOn', 'aria-pressed'), 'true');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '40% wet');
    assert.equal(await t.text('#rTime'), '1/8 · 300 ms');
    await t.close();
  });
});

describe('menu arrows', () => {
  it('step round both groups, wrapping at either end', async () => {
    const t = await openPage(browser);
    const { page } = t;
    await page.click('#psPrev');
    assert.equal((await menu(page)).value, 'Clean Digital');
    assert.equal(await t.attr('#mNormal', 'aria-pressed'), 'true', 'and it is applied');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '30% wet');
    await page.click('#psNext');
    assert.equal((await menu(page)).value, 'Vantrel');
    await page.click('#psNext');
    assert.equal((await menu(page)).value, 'Dub Room');
    await t.close();

    const u = await openPage(browser, {
      storage: {
        'pelmora.userPresets': JSON.stringify({ beta: { mix: 0.2 }, Alpha: { mix: 0.1 }, 'émile': { mix: 0.9 } }),
        'vantrel.userDefault': JSON.stringify({ mix: 0.6 }),
      },
    });
    const names = (await menu(u.page)).groups.map(([g, o]) => [g, o.map((x) => x[1])]);
    assert.deepEqual(names, [['Factory', ['My Default', ...FACTORY]], ['My presets', ['u:Alpha', 'u:beta', 'u:émile']]]);
    assert.equal((await menu(u.page)).value, 'My Default');
    await u.page.click('#psPrev');
    assert.equal((await menu(u.page)).value, 'u:émile');
    assert.equal(await u.attr('#k-mix', 'aria-valuetext'), '90% wet');
    await u.page.click('#psNext');
    assert.equal((await menu(u.page)).value, 'My Default');
    assert.equal(await u.attr('#k-mix', 'aria-valuetext'), '60% wet');
    await u.close();
  });
});

describe('user default', () => {
  it('browser mode starts on My Default with its sound; plug-in mode only names it', async () => {
    const storage = { 'vantrel.userDefault': JSON.stringify({ mix: 0.9, mode: 'normal' }) };
    const b = await openPage(browser, { storage });
    assert.equal((await menu(b.page)).value, 'My Default');
    assert.equal(await b.attr('#k-mix', 'aria-valuetext'), '90% wet');
    assert.equal(await b.attr('#mNormal', 'aria-pressed'), 'true');
    await b.close();
    const p = await openPage(browser, { plugin: true, storage });
    assert.equal((await menu(p.page)).value, 'My Default');
    assert.equal(await p.attr('#k-mix', 'aria-valuetext'), '40% wet');
    assert.deepEqual(await p.emitted('params'), [], 'nothing is sent before the first state');
    await p.close();
  });

  it('an unreadable or null user default means none', async () => {
    for (const v of ['null', '{bad', '5', '"text"']) {
      const t = await openPage(browser, { storage: { 'vantrel.userDefault': v } });
      assert.equal((await menu(t.page)).value, 'Vantrel', v);
      await t.close();
    }
  });
});

describe('browser mode: save, delete, import', () => {
  it('saves the current sound as a record in key order, without changing the sound', async () => {
    const t = await openPage(browser);
    const { page } = t;
    await page.click('#psOpen');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pwName');
    assert.equal(await page.inputValue('#pwName'), '');
    await page.fill('#pwName', 'Mine');
    await page.press('#pwName', 'Enter');
    assert.equal(await stored(page), '{"Mine":' + DEFAULT_RECORD + '}');
    assert.equal(await note(page), 'Saved Mine');
    assert.equal((await menu(page)).value, 'u:Mine');
    assert.deepEqual(await page.$$eval('#pwList .prow.on .pick', (e) => e.map((x) => x.textContent)), ['Mine']);
    // saving again under the same name replaces it; numbers are rounded to 4 places
    await page.evaluate(() => { document.getElementById('k-mix').focus(); });
    await page.click('#pwClose');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'psOpen');
    await page.locator('#k-mix').focus();
    await page.keyboard.press('ArrowUp'); // +0.03 of the position: 0.43000000000000005
    await saveAs(page, 'Mine');
    const rec = JSON.parse(await stored(page));
    assert.deepEqual(Object.keys(rec), ['Mine']);
    assert.equal(rec.Mine.mix, 0.43);
    assert.equal(await page.inputValue('#pwName'), 'Mine');
    await t.close();
  });

  it('cleans names like the editor\'s file names', async () => {
    const cases = [
      ['  a/b:c  ', 'abc'],
      ['A#1', 'A1'],
      ['x'.repeat(45), 'x'.repeat(40)],
      ['\\/:*?"<>|#@,;^Keep', 'Keep'],
      ['ab ?cd', 'ab cd'],
      [' ?  trailing ', 'trailing'],
      ['x'.repeat(39) + ' yz', 'x'.repeat(39)], // the cut leaves a blank at the end
      ['😀'.repeat(45), '😀'.repeat(40)], // cut by character, not by UTF-16 unit
      ['<b>bold</b>', 'bboldb'],
    ];
    const t = await openPage(browser);
    for (const [typed, name] of cases) {
      await saveAs(t.page, typed);
      assert.equal(await t.page.textContent('#pwNote'), 'Saved ' + name, JSON.stringify(typed));
      assert.ok(Object.keys(JSON.parse(await stored(t.page))).includes(name));
    }
    for (const typed of ['', '   ', '??', ' :/ ']) {
      const before = await stored(t.page);
      await saveAs(t.page, typed);
      assert.equal(await note(t.page), 'Type a name first', JSON.stringify(typed));
      assert.equal(await t.page.evaluate(() => document.activeElement.id), 'pwName');
      assert.equal(await stored(t.page), before);
    }
    await t.close();
  });

  it('names that are also object members are names like any other, shown as text', async () => {
    const t = await openPage(browser);
    const { page } = t;
    const names = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'img src=x onerror=alert(1)'];
    for (const n of names) await saveAs(page, n);
    const m = await menu(page);
    assert.deepEqual(m.groups[1][1].map((o) => o[0]).sort(), names.slice().sort());
    assert.equal(await page.locator('#pwList img').count(), 0);
    await page.click('#pwClose');
    await page.locator('#k-mix').dblclick(); // default 0.4
    await page.selectOption('#preset', 'Clean Digital');
    await page.selectOption('#preset', 'u:__proto__');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '40% wet');
    assert.equal(await t.attr('#mPP', 'aria-pressed'), 'true');
    const again = await openPage(browser, { storage: { 'pelmora.userPresets': await stored(page) } });
    assert.deepEqual((await menu(again.page)).groups[1][1].map((o) => o[0]).sort(), names.slice().sort());
    await again.close();
    await t.close();
  });

  it('deletes with two presses; one press disarms after 2.5 s', async () => {
    const t = await openPage(browser, { storage: { 'pelmora.userPresets': JSON.stringify({ A: { mix: 0.1 }, B: { mix: 0.2 } }) } });
    const { page } = t;
    await page.selectOption('#preset', 'u:A');
    await page.click('#psOpen');
    const delA = page.locator('#pwList .prow').filter({ has: page.locator('.pick', { hasText: /^A$/ }) }).locator('.del');
    assert.equal(await delA.getAttribute('title'), 'Delete A');
    assert.equal(await delA.getAttribute('aria-label'), 'Delete A');
    await delA.click();
    assert.equal(await delA.textContent(), 'Delete?');
    await page.waitForFunction(() => [...document.querySelectorAll('#pwList .del')].every((b) => b.textContent === '✕'), null, { timeout: 6000 });
    assert.ok(JSON.parse(await stored(page)).A, 'one press deletes nothing');
    await delA.click();
    await delA.click();
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))), ['B']);
    assert.equal(await note(page), 'Deleted A');
    assert.equal((await menu(page)).value, 'Vantrel', 'the menu falls back to its first entry');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '10% wet', 'the sound stays');
    await page.locator('#pwList .del').click();
    await page.locator('#pwList .del').click();
    assert.equal(await stored(page), '{}');
    assert.equal(await page.textContent('#pwList .pnote'), 'Nothing saved yet. Name the current sound below and press Save.');
    assert.deepEqual((await menu(page)).groups.map((g) => g[0]), ['Factory']);
    await t.close();
  });

  it('imports a JSON object, or one under "data"; refuses anything else', async () => {
    const t = await openPage(browser);
    const { page } = t;
    await page.click('#psOpen');
    const pick = (name, text) => page.setInputFiles('#psFile', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
    const refused = [
      ['n.json', '5'], ['s.json', '"text"'], ['a.json', '[{"mix":0.5}]'], ['z.json', 'null'], ['t.json', 'true'],
      ['x.json', '{oops'], ['.json', '{"mix":0.5}'], ['.PELMORA', '{"mix":0.5}'], ['d.json', '{"data":7}'],
      ['e.json', '{"data":[1]}'], ['f.json', '{"data":"x"}'], ['empty.json', ''],
    ];
    for (const [name, text] of refused) {
      await page.evaluate(() => { document.getElementById('pwNote').textContent = ''; });
      await pick(name, text);
      await page.waitForFunction(() => document.getElementById('pwNote').textContent !== '');
      assert.equal(await note(page), 'That file is not a preset', name + ' ' + text);
      assert.equal(await stored(page), null);
      assert.equal(await page.inputValue('#psFile'), '', 'the input is cleared');
    }
    await pick('Warm.JSON', JSON.stringify({ data: { mix: 0.9, mode: 'normal' } }));
    await page.waitForFunction(() => document.getElementById('pwNote').textContent === 'Loaded Warm.JSON');
    assert.deepEqual(JSON.parse(await stored(page)), { Warm: { mix: 0.9, mode: 'normal' } });
    assert.equal((await menu(page)).value, 'u:Warm');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '90% wet');
    assert.equal(await t.attr('#mNormal', 'aria-pressed'), 'true');
    // the same file again, and a plain record without a wrapper
    await pick('Warm.JSON', JSON.stringify({ data: { mix: 0.8 } }));
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('pelmora.userPresets')).Warm.mix === 0.8);
    await pick('x.pelmora.pelmora', JSON.stringify({ mix: 0.7, data: null }));
    await page.waitForFunction(() => document.getElementById('pwNote').textContent === 'Loaded x.pelmora.pelmora');
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))).sort(), ['Warm', 'x.pelmora']);
    await t.close();
  });

  it('keeps working when a stored user-preset map is not a map', async () => {
    for (const v of ['5', '[{"mix":1}]', 'null', '{bad', '"text"', 'true']) {
      const t = await openPage(browser, { storage: { 'pelmora.userPresets': v } });
      assert.deepEqual((await menu(t.page)).groups.map((g) => g[0]), ['Factory'], v);
      await saveAs(t.page, 'New');
      assert.deepEqual(Object.keys(JSON.parse(await stored(t.page))), ['New']);
      await t.close();
    }
    // entries that are not records are left out
    const t = await openPage(browser, { storage: { 'pelmora.userPresets': '{"ok":{"mix":0.5},"num":5,"nul":null,"txt":"x"}' } });
    assert.deepEqual((await menu(t.page)).groups[1][1], [['ok', 'u:ok']]);
    await t.close();
  });

  it('works without any storage', async () => {
    const t = await openPage(browser, { brokenStorage: true });
    await saveAs(t.page, 'Kept');
    assert.equal(await note(t.page), 'Saved Kept');
    assert.equal((await menu(t.page)).value, 'u:Kept');
    await t.close();
  });

  it('the dialog closes with Escape, its close button and a press on its backdrop', async () => {
    const t = await openPage(browser);
    const { page } = t;
    await page.click('#psOpen');
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#pwin'));
    await page.click('#psOpen');
    await page.click('#pwClose');
    assert.ok(await page.isHidden('#pwin'));
    await page.click('#psOpen');
    const box = await page.locator('.pwbox').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y - 8);
    assert.ok(await page.isHidden('#pwin'));
    // a pick loads, selects and notes
    await page.click('#psOpen');
    await page.locator('#pwList .pick', { hasText: 'Burnt Tape' }).click();
    assert.equal((await menu(page)).value, 'Burnt Tape');
    assert.equal(await note(page), 'Loaded Burnt Tape');
    assert.equal(await t.attr('#stFuzz', 'aria-pressed'), 'true');
    assert.ok(await page.isVisible('#pwin'));
    await t.close();
  });
});

describe('dialog: focus and long names', () => {
  it('Tab and Shift+Tab stay inside the open dialog; closing gives the focus back to Save / Load', async () => {
    const t = await openPage(browser, { storage: { 'pelmora.userPresets': JSON.stringify({ A: { mix: 0.1 } }) } });
    const { page } = t;
    await page.click('#psOpen');
    const inside = () => page.evaluate(() => document.getElementById('pwin').contains(document.activeElement));
    const seen = new Set();
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await inside(), `Tab ${i + 1} left the dialog`);
      seen.add(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
    }
    for (const id of ['pwClose', 'pwName', 'pwSave', 'pwLoad']) assert.ok(seen.has(id), `${id} reached`);
    await page.focus('#pwClose');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pwLoad', 'Shift+Tab from the first goes round to the last');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'psOpen');
    await t.close();
  });

  it('a long name is cut with an ellipsis; its delete button stays in view and nothing scrolls sideways', async () => {
    const long = 'Imported from a friend with a very long file name that goes on and on and on'.repeat(3);
    const t = await openPage(browser, { storage: { 'pelmora.userPresets': JSON.stringify({ [long]: { mix: 0.1 } }) } });
    const { page } = t;
    await page.click('#psOpen');
    const g = await page.evaluate(() => {
      const list = document.getElementById('pwList').getBoundingClientRect();
      const row = [...document.querySelectorAll('#pwList .prow')].pop();
      const pick = row.querySelector('.pick'), del = row.querySelector('.del').getBoundingClientRect();
      const l = document.getElementById('pwList');
      return { cut: pick.scrollWidth > pick.clientWidth, ellipsis: getComputedStyle(pick).textOverflow, title: pick.title,
        delInside: del.left >= list.left && del.right <= list.right + 0.5, sideways: l.scrollWidth > l.clientWidth };
    });
    assert.deepEqual(g, { cut: true, ellipsis: 'ellipsis', title: long, delInside: true, sideways: false });
    await t.close();
  });
});

describe('plug-in mode: preset events', () => {
  it('save, delete and import go to the editor; storage is never written', async () => {
    const t = await pluginPage();
    const { page } = t;
    await saveAs(page, ' a/b ');
    const saves = await t.emitted('presetSave');
    assert.equal(saves.length, 1);
    assert.equal(saves[0].json, '{"name":"ab","data":' + DEFAULT_RECORD + '}');
    assert.equal(await note(page), 'Saved ab');
    await t.deliver('presetList', { items: [{ name: 'ab', data: JSON.parse(DEFAULT_RECORD) }] });
    assert.equal((await menu(page)).value, 'u:ab');
    const del = page.locator('#pwList .del');
    await del.click();
    await del.click();
    assert.deepEqual((await t.emitted('presetDelete')).map((e) => e.payload), [{ name: 'ab' }]);
    await page.click('#pwLoad');
    assert.deepEqual((await t.emitted('presetLoad')).map((e) => e.json), ['{}']);
    assert.equal(await stored(page), null);
    assert.deepEqual(await t.emitted('params'), [], 'saving and deleting change no sound');
    await t.close();
  });

  it('a save whose answering list lacks the name says it could not save; a listed one stays "Saved"', async () => {
    const t = await pluginPage();
    const { page } = t;
    const rows = () => page.$$eval('#pwList .prow .del', (e) => e.map((x) => x.getAttribute('aria-label')));
    const kept = { name: 'Kept', data: JSON.parse(DEFAULT_RECORD) };
    await saveAs(page, 'Kept');
    assert.equal(await note(page), 'Saved Kept');
    await t.deliver('presetList', { items: [kept] });
    assert.equal(await note(page), 'Saved Kept');
    assert.equal((await menu(page)).value, 'u:Kept');
    // the editor could not write the file (an unusable presets folder): its list lacks the name
    await saveAs(page, '~where did it go');
    await t.deliver('presetList', { items: [kept] });
    assert.equal(await note(page), 'Could not save ~where did it go');
    assert.deepEqual(await rows(), ['Delete Kept'], 'the dialog shows the folder as it is');
    assert.equal((await menu(page)).value, 'Vantrel');
    // answers come in the order of the requests: a delete's list says nothing of the save after it
    const del = page.locator('#pwList .del');
    await del.click();
    await del.click();
    await saveAs(page, 'Next');
    await t.deliver('presetList', { items: [] });
    assert.equal(await note(page), 'Saved Next');
    await t.deliver('presetList', { items: [{ name: 'Next', data: JSON.parse(DEFAULT_RECORD) }] });
    assert.equal(await note(page), 'Saved Next');
    // a list that answers no save (the page's "ready", an import) changes no note
    await t.deliver('presetList', { items: [] });
    assert.equal(await note(page), 'Saved Next');
    await t.close();
  });

  it('"presetList" replaces the user presets and keeps the selection where it can', async () => {
    const t = await pluginPage();
    const { page } = t;
    await t.deliver('presetList', { items: [{ name: 'b', data: { mix: 0.2 } }, { name: 'A', data: [1] }, { name: 'C', data: { mix: 0.3 } }] });
    assert.deepEqual((await menu(page)).groups[1], ['My presets', [['A', 'u:A'], ['b', 'u:b'], ['C', 'u:C']]]);
    await page.selectOption('#preset', 'u:b');
    await t.deliver('presetList', { items: [{ name: 'b', data: { mix: 0.25 } }, { name: '', data: {} }, { name: 'x' }, { name: 'y', data: 5 }, 'junk', null, { data: {} }] });
    const m = await menu(page);
    assert.equal(m.value, 'u:b');
    assert.deepEqual(m.groups[1], ['My presets', [['b', 'u:b']]]);
    // the store filed the preset under another name: the menu no longer finds it
    await t.deliver('presetList', { items: [{ name: 'b2', data: {} }] });
    assert.equal((await menu(page)).value, 'Vantrel');
    for (const bad of [{}, { items: 5 }, { items: null }]) {
      await t.deliver('presetList', bad);
      assert.deepEqual((await menu(page)).groups.map((g) => g[0]), ['Factory']);
    }
    assert.equal(await stored(page), null);
    await t.close();
  });

  it('"presetLoaded" adds, selects and applies the preset, and notes it in an open dialog', async () => {
    const t = await pluginPage();
    const { page } = t;
    await page.click('#psOpen');
    await t.deliver('presetList', { items: [{ name: 'Imp', data: { mix: 0.8, div: '1/4' } }] });
    await t.deliver('presetLoaded', { name: 'Imp', data: { mix: 0.8, div: '1/4' } });
    assert.equal((await menu(page)).value, 'u:Imp');
    assert.equal(await note(page), 'Loaded Imp');
    assert.deepEqual(await page.$$eval('#pwList .prow.on .pick', (e) => e.map((x) => x.textContent)), ['Imp']);
    assert.deepEqual(await lastParams(t), round(Object.assign({}, BASE, { mix: 0.8, div: '1/4', time: 500 })));
    await t.clearRecord();
    for (const bad of [{ name: 'X' }, { data: { mix: 1 } }, { name: '', data: { mix: 1 } }, { name: 'X', data: 5 }, {}]) {
      await t.deliver('presetLoaded', bad);
      assert.equal((await menu(page)).value, 'u:Imp', JSON.stringify(bad));
    }
    assert.deepEqual(await t.emitted('params'), []);
    await t.close();
  });
});

describe('hostile records are sanitised as they load', () => {
  // [record JSON text, what "params" carries beyond the defaults]
  const cases = [
    ['{"sync":false,"time":1e999}', { sync: false, time: 250 }],
    ['{"sync":false,"time":"fast"}', { sync: false, time: 250 }],
    ['{"sync":false,"time":null}', { sync: false, time: 250 }],
    ['{"fb":-1e999}', {}],
    ['{"fb":null,"mix":"0.9"}', {}],
    ['{"hp":-5,"lp":1e9}', { hp: 20, lp: 18000 }],
    ['{"div":"1/5"}', { sync: false, div: '' }],
    ['{"div":null,"time":400}', { sync: false, div: '', time: 400 }],
    ['{"div":["1/4"]}', { sync: false, div: '' }],
    ['{"bpm":1000,"div":"1/4"}', { div: '1/4', time: 250 }],
    ['{"bpm":0,"div":"1/2"}', { div: '1/2', time: 2000 }],
    ['{"bpm":-1e999,"div":"1/4"}', { div: '1/4', time: 500 }],
    ['{"bpm":"fast","div":"1/4"}', { div: '1/4', time: 500 }],
    ['{"mode":"PP"}', {}],
    ['{"mode":5}', {}],
    ['{"mode":"normal"}', { mode: 'normal' }],
    ['{"satType":"Fuzz"}', { satType: 'fuzz' }],
    ['{"satType":"metal"}', {}],
    ['{"satType":{"x":1}}', {}],
    ['{"sync":"yes","div":"1/4"}', { div: '1/4', time: 500 }],
    ['{"agc":"no","sat":0,"dryKill":1,"bypass":true}', {}],
    ['{"__proto__":{"mix":0.9},"constructor":5}', {}],
  ];
  it('plug-in mode: finite numbers, known choices, tempo within 40..240', async () => {
    const t = await pluginPage();
    for (const [text, over] of cases) {
      await t.deliver('state', fullState());
      await t.frames(2);
      await t.clearRecord();
      await deliverText(t, 'presetLoaded', `{"name":"H","data":${text}}`);
      const p = await lastParams(t);
      assert.deepEqual(p, round(Object.assign({}, BASE, over)), text);
      for (const k of Object.keys(p)) if (typeof p[k] === 'number') assert.ok(Number.isFinite(p[k]), text + ' ' + k);
    }
    await t.close();
  });

  it('browser mode: a hostile stored preset loads as its sane part, and the map keeps drawing', async () => {
    const t = await openPage(browser, {
      storage: { 'pelmora.userPresets': '{"H":{"time":1e999,"bpm":0,"div":"1/16","fb":"x","mix":0.7}}' },
    });
    await t.page.selectOption('#preset', 'u:H');
    await t.frames(3);
    assert.equal(await t.page.inputValue('#bpm'), '40');
    assert.equal(await t.attr('#k-time', 'aria-valuetext'), '375 ms');
    assert.equal(await t.attr('#k-fb', 'aria-valuetext'), '13%');
    assert.equal(await t.attr('#k-mix', 'aria-valuetext'), '70% wet');
    assert.deepEqual(await t.page.evaluate(() => ['rTime', 'rRep'].map((i) => document.getElementById(i).textContent)), ['1/16 · 375 ms', '3']);
    await t.close();
  });
});
