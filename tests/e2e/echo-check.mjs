// Reads what the JACK probe recorded from the application and checks it against the processor's
// own output for the same impulses (pelmora-offline): the dry impulse back at once and at the dry
// level, the first echo 250 ms after it, later echoes decaying.
//
//   node echo-check.mjs exact <recording> <model> <probe line>
//     Wobble 0: the delay is exactly 12000 samples; the recording must equal the model sample for
//     sample from each dry impulse on.
//   node echo-check.mjs wobbled <recording> <model> <probe line>
//     The defaults (Wobble 0.2): the modulation moves the read position by up to 36 samples and
//     between samples, so the first echo is fitted as the model's echo (made at Wobble 0) read
//     at a fractional delay: the fit gives the delay to a fraction of a sample and the level.
import { readFileSync } from 'node:fs';

const [mode, recordingFile, modelFile, ...probe] = process.argv.slice(2);
const words = probe.join(' ').split(/\s+/);
const rate = Number(words[1]);
const xrunAt = words.indexOf('xruns');
const impulses = words.slice(3, xrunAt).map(Number);
const xruns = words.slice(xrunAt + 1).map(Number);
const load = (f) => { const b = readFileSync(f); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); };
const rec = load(recordingFile), model = load(modelFile);
const L = (x, i) => x[2 * i], R = (x, i) => x[2 * i + 1];
const delay = Math.round(0.25 * rate); // the default time: 250 ms (synced 1/8 at 120 bpm)
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
const f6 = (x) => x.toFixed(6);

// The dry impulse: the first sample at the impulse or after it that is clearly not silence.
function dryAt(x, from, limit) {
  for (let i = from; i < from + limit; i++) if (Math.abs(L(x, i)) > 1e-3) return i;
  return -1;
}

let checked = 0;
for (const impulse of impulses) {
  if (impulse + 3 * delay + 512 >= rec.length / 2) continue;
  // A cycle missed by the application shifts its timeline against ours: such an impulse tells nothing.
  if (xruns.some((x) => x >= impulse - 1024 && x <= impulse + 3 * delay + 1024)) {
    console.log(`impulse at frame ${impulse} skipped: the server reported an xrun near it`);
    continue;
  }
  checked++;
  const d = dryAt(rec, impulse, 2048), m = dryAt(model, impulse, 1);
  check(d >= 0, `no dry impulse after frame ${impulse}`);
  if (d < 0) continue;
  // One JACK period each way at most: the probe and the application form a cycle in the graph.
  check(d - impulse <= 512, `the dry impulse came back ${d - impulse} frames late`);
  check(m === impulse, 'the model has no dry impulse at its frame');
  check(Math.abs(L(rec, d) - L(model, m)) < 1e-6 && Math.abs(R(rec, d) - R(model, m)) < 1e-6,
    `dry level ${f6(L(rec, d))} / ${f6(R(rec, d))}, the processor gives ${f6(L(model, m))}`);
  console.log(`dry impulse ${d - impulse} frames after it was sent, level ${f6(L(rec, d))}`);

  if (mode === 'exact') {
    let worst = 0, at = 0;
    for (let i = 0; i < 3 * delay + 256; i++) {
      for (const ch of [L, R]) {
        const e = Math.abs(ch(rec, d + i) - ch(model, m + i));
        if (e > worst) { worst = e; at = i; }
      }
    }
    check(worst < 1e-6, `the recording differs from the processor by ${worst} at ${at} frames after the dry impulse`);
    let onset = -1;
    for (let i = 1; i < 2 * delay && onset < 0; i++) if (Math.abs(L(rec, d + i)) > 1e-7) onset = i;
    check(onset === delay, `first echo ${onset} frames after the dry impulse, not ${delay}`);
    const peak = (ch, from) => { let p = 0; for (let i = from; i < from + 256; i++) p = Math.max(p, Math.abs(ch(rec, d + i))); return p; };
    const e1 = peak(L, delay), e2 = peak(R, 2 * delay), e3 = peak(L, 3 * delay);
    check(e1 > 0 && e2 < e1 && e3 < e2, `echo peaks do not decay: ${e1}, ${e2}, ${e3}`);
    console.log(`first echo exactly ${onset} frames (${(1000 * onset / rate).toFixed(3)} ms) after the dry impulse;` +
      ` echo peaks ${f6(e1)} (left), ${f6(e2)} (right), ${f6(e3)} (left); largest difference from the processor ${worst}`);
  } else {
    // The model's echo (integer delay) mixed from two neighbours: (1 - f) e[n - k] + f e[n - k - 1].
    const reach = Math.ceil(0.2 * 0.0035 * rate + 0.2 * 0.00025 * rate) + 1;
    const span = 64, echo = (i) => L(model, m + delay + i);
    let best = null;
    for (let k = -reach; k <= reach; k++) {
      let a = 0, b = 0, c = 0; // least squares for f in y - e0 = f (e1 - e0)
      for (let i = k - 4; i < k + span; i++) {
        const y = L(rec, d + delay + i), e0 = echo(i - k), e1 = echo(i - k - 1);
        a += (e1 - e0) * (e1 - e0); b += (y - e0) * (e1 - e0);
      }
      const f = Math.min(1, Math.max(0, a > 0 ? b / a : 0));
      let err = 0;
      for (let i = k - 4; i < k + span; i++) {
        const y = L(rec, d + delay + i), e = (1 - f) * echo(i - k) + f * echo(i - k - 1);
        err += (y - e) * (y - e); c += y * y;
      }
      if (!best || err < best.err) best = { k, f, err, energy: c };
    }
    const fitted = delay + best.k + best.f;
    const rel = Math.sqrt(best.err / best.energy);
    check(Math.abs(fitted - delay) <= reach,
      `first echo ${fitted.toFixed(2)} frames after the dry impulse, beyond the Wobble's reach`);
    check(rel < 0.05, `the first echo does not have the processor's shape and level (residual ${rel.toFixed(4)})`);
    let p1 = 0, p2 = 0;
    for (let i = 0; i < span; i++) p1 = Math.max(p1, Math.abs(L(rec, d + delay + best.k + i)));
    for (let i = -2 * reach; i < 2 * reach + span; i++) p2 = Math.max(p2, Math.abs(R(rec, d + 2 * delay + i)));
    check(p2 < p1, `the second echo (${p2}) is not below the first (${p1})`);
    console.log(`first echo ${fitted.toFixed(2)} frames (${(1000 * fitted / rate).toFixed(3)} ms) after the dry impulse,` +
      ` peak ${f6(p1)}, residual against the processor ${(100 * rel).toFixed(2)} %; second echo peak ${f6(p2)}`);
  }
}

check(checked > 0, 'every impulse was disturbed by an xrun: the machine is too busy to tell');
if (failures.length) {
  for (const f of failures) console.log(`FAIL: ${f}`);
  process.exit(1);
}
