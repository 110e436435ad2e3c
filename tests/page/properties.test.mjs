// Property-based tests of the page's handlers of the editor's events (plug-in mode): random
// "state", "meters", "presetList" and "presetLoaded" payloads, with members missing, of the wrong
// kind, huge, non-finite-looking or long text with markup. Whatever arrives: nothing throws, every
// knob's value and text stays within its range, no element is made from a string, every "params"
// the page sends is well-formed, and afterwards the page still answers a knob drag correctly.
// PELMORA_PROPERTY_RUNS sets the runs per property (default 150); a failure prints its seed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { launch, pluginPage, centre, fullState } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const RUNS = Number(process.env.PELMORA_PROPERTY_RUNS) || 150;

// Knob ranges, and each value text's form with the number it shows in the knob's own unit.
const KNOBS = {
  time: { min: 20, max: 2000, text: /^(\d+) ms$|^(\d\.\d\d) s$/, scale: [1, 1000] },
  fb: { min: 0, max: 1.1, text: /^(\d+)%$/, scale: [0.01] },
  hp: { min: 20, max: 2000, text: /^(\d+) Hz$|^(\d+\.\d{1,2}) kHz$/, scale: [1, 1000] },
  lp: { min: 400, max: 18000, text: /^(\d+) Hz$|^(\d+\.\d{1,2}) kHz$/, scale: [1, 1000] },
  res: { min: -6, max: 14, text: /^([+-]?\d+\.\d) dB$/, scale: [1] },
  drive: { min: 0, max: 1, text: /^(\d+)%$/, scale: [0.01] },
  wob: { min: 0, max: 1, text: /^(\d+)%$/, scale: [0.01] },
  mix: { min: 0, max: 1, text: /^DRY$|^WET$|^(\d+)% wet$/, scale: [0.01] },
  width: { min: 0, max: 1, text: /^MONO$|^(\d+)%$/, scale: [0.01] },
  pan: { min: -1, max: 1, text: /^C$|^([LR]) (\d+)$/, scale: null },
  crazy: { min: 0, max: 1, text: /^OFF$|^(\d+)%$/, scale: [0.01] },
};
const DIVISIONS = ['1/16', '1/8T', '1/8', '1/4T', '1/8D', '1/4', '1/4D', '1/2'];

// ---- arbitraries ----
const MARKUP = [
  '<img src=x onerror="window.__pwned=1">', '<b data-pwn="1">bold</b>', '"><svg onload="window.__pwned=1">',
  '<script>window.__pwned=1</script>', '</option><option data-pwn>x', '&lt;b&gt;', '<!--', ']]>', '\u2028\u2029', '\\',
];
const markupText = fc.oneof(
  fc.constantFrom(...MARKUP),
  fc.tuple(fc.string({ maxLength: 8 }), fc.constantFrom(...MARKUP), fc.string({ maxLength: 8 })).map((p) => p.join('')),
  fc.constantFrom(...MARKUP).map((m) => m.repeat(2000)),
);
const oddNumber = fc.oneof(
  fc.constantFrom(1e308, -1e308, 5e-324, -0, 2 ** 53 + 1, 1e21, -1e21, 0.1 + 0.2),
  fc.double({ noNaN: true, noDefaultInfinity: true }),
  fc.integer(),
);
const numberLikeText = fc.constantFrom('NaN', 'Infinity', '-Infinity', '1e999', '-1e999', '0x10', ' 12 ', '1,5', '',
  '250ms', 'null', 'undefined', 'true', '[object Object]', '1e308', '-0');
const leaf = fc.oneof(fc.constant(null), fc.boolean(), oddNumber, numberLikeText, markupText, fc.string({ maxLength: 30 }));
const hostile = fc.letrec((tie) => ({
  value: fc.oneof({ depthSize: 'small', withCrossShrink: true }, leaf, leaf, tie('array'), tie('object')),
  array: fc.array(tie('value'), { maxLength: 4 }),
  object: fc.dictionary(fc.oneof(fc.string({ maxLength: 6 }), fc.constantFrom('__proto__', 'constructor', 'data', 'name')),
    tie('value'), { maxKeys: 4 }),
})).value;

// A member that is sometimes right, sometimes anything, sometimes missing (fc.record leaves it out).
const either = (good) => fc.oneof(good, good, hostile);
const record = (members) => fc.record(members, { requiredKeys: [] });
const notAnObject = fc.oneof(fc.constant(null), fc.boolean(), oddNumber, markupText, fc.array(leaf, { maxLength: 3 }));
const payload = (members) => fc.oneof({ withCrossShrink: true }, record(members), record(members), notAnObject);

const knobValues = Object.fromEntries(Object.entries(KNOBS).map(([k, r]) =>
  [k, either(fc.double({ min: r.min - (r.max - r.min), max: r.max + (r.max - r.min), noNaN: true }))]));
const soundFields = {
  ...knobValues,
  duck: either(fc.double({ min: -1, max: 2, noNaN: true })),
  mode: either(fc.constantFrom('pp', 'normal', 'PP', 'Normal', '')),
  sat: either(fc.boolean()), agc: either(fc.boolean()), dryKill: either(fc.boolean()), bypass: either(fc.boolean()),
  sync: either(fc.boolean()),
  satType: either(fc.constantFrom('tape', 'tube', 'fuzz', 'Tube', 'FUZZ', 'none', '')),
  div: either(fc.constantFrom(...DIVISIONS, '', '1/3', null)),
};
const statePayload = payload({
  ...soundFields, bpm: either(fc.double({ min: 1, max: 400, noNaN: true })),
  tint: either(fc.double({ min: -1, max: 2, noNaN: true })), neg: either(fc.boolean()),
});
const metersPayload = payload({
  l: either(fc.double({ min: 0, max: 2, noNaN: true })), r: either(fc.double({ min: 0, max: 2, noNaN: true })),
  gr: either(fc.double({ min: -60, max: 0, noNaN: true })), playing: either(fc.boolean()),
  time: either(fc.double({ min: 0, max: 1e6, noNaN: true })), bpm: either(fc.double({ min: 1, max: 400, noNaN: true })),
});
const presetRecord = either(record({ ...soundFields, bpm: either(fc.double({ min: 1, max: 400, noNaN: true })) }));
const presetName = either(fc.oneof(fc.string({ minLength: 1, maxLength: 40 }), markupText));
const presetItem = either(record({ name: presetName, data: presetRecord }));
const presetListPayload = payload({ items: either(fc.array(presetItem, { maxLength: 6 })) });
const presetLoadedPayload = payload({ name: presetName, data: presetRecord });

const event = fc.oneof(
  statePayload.map((p) => ['state', p]),
  metersPayload.map((p) => ['meters', p]),
  presetListPayload.map((p) => ['presetList', p]),
  presetLoadedPayload.map((p) => ['presetLoaded', p]),
);

// ---- checks inside the page ----

// Every way of turning a string into elements, watched from here on: a call whose text holds
// markup is recorded.
function watchMarkup() {
  window.__fromString = [];
  const note = (how, s) => { if (typeof s === 'string' && /<[a-z!/]/i.test(s)) window.__fromString.push(how); };
  const wrapSetter = (proto, prop) => {
    const d = Object.getOwnPropertyDescriptor(proto, prop);
    Object.defineProperty(proto, prop, { ...d, set(v) { note(prop, v); d.set.call(this, v); } });
  };
  wrapSetter(Element.prototype, 'innerHTML');
  wrapSetter(Element.prototype, 'outerHTML');
  wrapSetter(ShadowRoot.prototype, 'innerHTML');
  const wrapMethod = (proto, name, arg) => {
    const f = proto[name];
    proto[name] = function (...a) { note(name, a[arg]); return f.apply(this, a); };
  };
  wrapMethod(Element.prototype, 'insertAdjacentHTML', 1);
  wrapMethod(Document.prototype, 'write', 0);
  wrapMethod(Document.prototype, 'writeln', 0);
  wrapMethod(Range.prototype, 'createContextualFragment', 0);
  wrapMethod(DOMParser.prototype, 'parseFromString', 0);
}

function pageFacts() {
  const knobs = [...document.querySelectorAll('.knob')].map((el) => ({
    key: el.id.slice(2),
    now: el.getAttribute('aria-valuenow'),
    ariaText: el.getAttribute('aria-valuetext'),
    text: el.parentElement.querySelector('.kval').textContent,
  }));
  return {
    knobs,
    duck: document.getElementById('duck').value,
    duckText: document.getElementById('duckVal').textContent,
    injected: document.querySelectorAll('[data-pwn], img[src="x"], svg[onload], option script').length,
    pwned: window.__pwned === 1,
    fromString: window.__fromString.slice(),
  };
}

// ---- checks in the test ----
function knobShows(key, text) {
  const r = KNOBS[key];
  const m = r.text.exec(text);
  assert.ok(m, `${key} shows "${text}"`);
  let v;
  if (key === 'pan') v = m[1] ? (m[1] === 'L' ? -1 : 1) * Number(m[2]) / 100 : 0;
  else if (m[1] === undefined && m[2] === undefined) return; // a word: DRY, WET, MONO, OFF
  else v = m[1] !== undefined ? Number(m[1]) * r.scale[0] : Number(m[2]) * r.scale[1];
  // The text rounds: allow half a step of its last digit beyond each end.
  const slack = key === 'res' ? 0.05 : key === 'time' ? 5 : key === 'hp' || key === 'lp' ? 50 : 0.005;
  assert.ok(Number.isFinite(v) && v >= r.min - slack && v <= r.max + slack, `${key} shows "${text}", outside its range`);
}

function checkFacts(f) {
  assert.equal(f.knobs.length, Object.keys(KNOBS).length);
  for (const k of f.knobs) {
    const n = Number(k.now);
    assert.ok(/^\d\.\d{3}$/.test(k.now) && n >= 0 && n <= 1, `${k.key} position "${k.now}"`);
    assert.equal(k.ariaText, k.text, `${k.key}: its text and its accessible text differ`);
    knobShows(k.key, k.text);
  }
  assert.ok(Number(f.duck) >= 0 && Number(f.duck) <= 100, `ducking slider at ${f.duck}`);
  assert.match(f.duckText, /^OFF$|^\d{1,3}%$/);
  assert.equal(f.injected, 0, 'an element was made from a payload string');
  assert.equal(f.pwned, false, 'a payload string ran as script');
  assert.deepEqual(f.fromString, [], 'markup was turned into elements');
}

function checkParams(p) {
  const keys = ['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'duck', 'crazy', 'mode', 'sat',
    'satType', 'agc', 'dryKill', 'bypass', 'sync', 'div'];
  assert.deepEqual(Object.keys(p), keys, 'members of "params"');
  for (const [k, r] of Object.entries({ ...KNOBS, duck: { min: 0, max: 1 } })) {
    assert.ok(typeof p[k] === 'number' && Number.isFinite(p[k]) && p[k] >= r.min - 1e-9 && p[k] <= r.max + 1e-9,
      `"params" ${k} = ${JSON.stringify(p[k])}`);
  }
  assert.ok(['pp', 'normal'].includes(p.mode), `"params" mode = ${JSON.stringify(p.mode)}`);
  assert.ok(['tape', 'tube', 'fuzz'].includes(p.satType), `"params" satType = ${JSON.stringify(p.satType)}`);
  for (const k of ['sat', 'agc', 'dryKill', 'bypass', 'sync']) assert.equal(typeof p[k], 'boolean', `"params" ${k}`);
  assert.ok(p.div === '' || DIVISIONS.includes(p.div), `"params" div = ${JSON.stringify(p.div)}`);
  if (p.sync) assert.notEqual(p.div, '', '"params" sync without a division');
}

async function deliverAll(t, events) {
  // Delivered as the native side does: the id and the payload's JSON text, one after another.
  await t.page.evaluate((list) => {
    window.__fromString.length = 0;
    window.__pwned = 0;
    for (const [id, text] of list) window.__JUCE__.backend.emitByBackend(id, text);
  }, events.map(([id, p]) => [id, JSON.stringify(p === undefined ? null : p)]));
}

test('hostile editor events never break the page, its knobs or its "params"', async () => {
  const t = await pluginPage(browser);
  await t.page.evaluate(watchMarkup);
  try {
    await fc.assert(fc.asyncProperty(fc.array(event, { minLength: 1, maxLength: 4 }), async (events) => {
      // Each run starts from the same sound and no user presets, so that a counterexample stands alone.
      await deliverAll(t, [['presetList', { items: [] }], ['state', fullState()], ...events]);
      await t.frames(1); // a preset applied sends its "params" at the next frame
      assert.deepEqual(t.errors, [], 'the page threw');
      checkFacts(await t.page.evaluate(pageFacts));
      // Start-up height reports ("fit") may come at any time; nothing else but "params".
      for (const e of (await t.emitted()).filter((x) => x.id !== 'fit')) {
        assert.equal(e.id, 'params', `the page sent "${e.id}" on its own`);
        checkParams(e.payload);
      }
      await t.clearRecord();
    }), { numRuns: RUNS, seed: process.env.PELMORA_PROPERTY_SEED ? Number(process.env.PELMORA_PROPERTY_SEED) : undefined });

    // Still answering the user: a drag of 50 px up on Feedback moves it by 0.3 of its travel.
    await t.deliver('state', { fb: 0.2, sync: false, time: 300, mode: 'normal', satType: 'tube', sat: true });
    await t.frames(2);
    await t.clearRecord();
    const c = await centre(t.page, '#k-fb');
    await t.page.mouse.move(c.x, c.y);
    await t.page.mouse.down();
    await t.page.mouse.move(c.x, c.y - 25);
    await t.page.mouse.move(c.x, c.y - 50);
    await t.page.mouse.up();
    await t.frames(2);
    const sent = await t.emitted('params');
    assert.ok(sent.length >= 1, 'no "params" after a drag');
    const last = sent[sent.length - 1].payload;
    checkParams(last);
    assert.ok(Math.abs(last.fb - (0.2 / 1.1 + 0.3) * 1.1) < 1e-9, `fb after the drag: ${last.fb}`);
    assert.ok(Math.abs(last.time - 300) < 1e-9, `time after the drag: ${last.time}`);
    assert.equal(last.mode, 'normal');
    assert.equal(last.satType, 'tube');
  } finally {
    await t.close();
  }
});
