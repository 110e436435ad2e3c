// The native side as the measuring tools stand it in for, so that the control page runs in
// plug-in mode: a bridge whose events the tool delivers, the state the editor first sends, and
// "meters" every 33 ms as the editor sends them while audio runs.

// Run in the page before its scripts (context.addInitScript(fakeBridge)): it must stand alone.
export function fakeBridge() {
  const listeners = {};
  window.__JUCE__ = { backend: {
    addEventListener(id, fn) { (listeners[id] = listeners[id] || []).push(fn); return [id, fn]; },
    removeEventListener() {},
    emitEvent() {},
    emitByBackend(id, text) { const o = JSON.parse(text); for (const fn of listeners[id] || []) fn(o); },
  } };
}

// The defaults, as the editor's first "state" carries them.
export const DEFAULT_STATE = {
  time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
  mode: 'pp', sat: true, satType: 'tape', agc: true, dryKill: false, bypass: false, sync: true, div: '1/8',
  bpm: 120, tint: 0, neg: false,
};

// Delivers one event to the page as the native side does: the id and the payload's JSON text.
export function deliver(page, id, payload) {
  return page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(payload)]);
}

// Starts "meters" in the page every 33 ms; `levels(i)` (run in the page, standing alone) gives
// the i-th payload.
export function startMeters(page, levels) {
  return page.evaluate((source) => {
    const next = (0, eval)(`(${source})`);
    let i = 0;
    setInterval(() => window.__JUCE__.backend.emitByBackend('meters', JSON.stringify(next(++i))), 33);
  }, levels.toString());
}
