// Reads what the JACK probe recorded from the application and checks it against the processor's
// own output for the same impulses (pelmora-offline): the dry impulse back at once and at the dry
// level, the first echo one delay time after it, later echoes decaying (ping-pong: the second on
// the right, the third on the left).
//
//   node echo-check.mjs exact <recording> <model> <delay frames> <wobble> <probe line>
//     Wobble 0: the recording must equal the model sample for sample from each dry impulse on,
//     and the first echo must start exactly <delay frames> after the dry impulse.
//   node echo-check.mjs wobbled <recording> <model> <delay frames> <wobble> <probe line>
//     The modulation moves the read position by up to (3.5 + 0.25 ms) x Wobble, between
//     samples, so the first echo is fitted as the model's echo (made at Wobble 0) read at a
//     fractional delay: the fit gives the delay to a fraction of a sample and the level.
//
// An impulse whose check fails while the server reported an xrun near it is skipped: a cycle
// that the application missed shifts its timeline against ours. At least one must pass.
import { readFileSync } from 'node:fs';

const [mode, recordingFile, modelFile, delayText, wobbleText, ...probe] = process.argv.slice(2);
const words = probe.join(' ').split(/\s+/);
const rate = Number(words[1]);
const xrunAt = words.indexOf('xruns');
const impulses = words.slice(3, xrunAt).map(Number);
const xruns = words.slice(xrunAt + 1).map(Number);
const load = (f) => { const b = readFileSync(f); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); };
const rec = load(recordingFile), model = load(modelFile);
const L = (x, i) => x[2 * i], R = (x, i) => x[2 * i + 1];
const delay = Math.round(Number(delayText));
const reach = Math.ceil(Number(wobbleText) * (0.0035 + 0.00025) * rate) + 1;
const f6 = (x) => x.toFixed(6);

// The dry impulse: the first sample at the impulse or after it that is clearly not silence.
function dryAt(x, from, limit) {
  for (let i = from; i < from + limit; i++) if (Math.abs(L(x, i)) > 1e-3) return i;
  return -1;
}

function peak(ch, from, count) {
  let p = 0;
  for (let i = from; i < from + count; i++) p = Math.max(p, Math.abs(ch(rec, i)));
  return p;
}

function exactEcho(d, m, problems) {
  let worst = 0, at = 0;
  for (let i = 0; i < 3 * delay + 256; i++) {
    for (const ch of [L, R]) {
      const e = Math.abs(ch(rec, d + i) - ch(model, m + i));
      if (e > worst) { worst = e; at = i; }
    }
  }
  if (worst > 1e-5) problems.push(`the recording differs from the processor by ${worst} at ${at} frames after the dry impulse`);
  // The earlier impulses' tails are still there, far below an echo.
  let onset = -1;
  for (let i = 1; i < 2 * delay && onset < 0; i++) if (Math.abs(L(rec, d + i)) > 1e-4) onset = i;
  if (onset !== delay) problems.push(`first echo ${onset} frames after the dry impulse, not ${delay}`);
  const e1 = peak(L, d + delay, 256), e2 = peak(R, d + 2 * delay, 256), e3 = peak(L, d + 3 * delay, 256);
  if (!(e1 > 0 && e2 < e1 && e3 < e2)) problems.push(`echo peaks do not decay: ${e1}, ${e2}, ${e3}`);
  return `first echo exactly ${onset} frames (${(1000 * onset / rate).toFixed(3)} ms) after the dry impulse;` +
    ` echo peaks ${f6(e1)} (left), ${f6(e2)} (right), ${f6(e3)} (left); largest difference from the processor ${worst.toExponential(2)}`;
}

// The model's echo (integer delay) read between two samples: (1 - f) e[n - k] + f e[n - k - 1].
function wobbledEcho(d, m, problems) {
  const span = 64, echo = (i) => L(model, m + delay + i);
  let best = null;
  for (let k = -reach; k <= reach; k++) {
    let a = 0, b = 0; // least squares for f in y - e0 = f (e1 - e0)
    for (let i = k - 4; i < k + span; i++) {
      const y = L(rec, d + delay + i), e0 = echo(i - k), e1 = echo(i - k - 1);
      a += (e1 - e0) * (e1 - e0); b += (y - e0) * (e1 - e0);
    }
    const f = Math.min(1, Math.max(0, a > 0 ? b / a : 0));
    let err = 0, energy = 0;
    for (let i = k - 4; i < k + span; i++) {
      const y = L(rec, d + delay + i), e = (1 - f) * echo(i - k) + f * echo(i - k - 1);
      err += (y - e) * (y - e); energy += y * y;
    }
    if (!best || err < best.err) best = { k, f, err, energy };
  }
  const fitted = delay + best.k + best.f;
  const rel = best.energy > 0 ? Math.sqrt(best.err / best.energy) : 1;
  if (Math.abs(fitted - delay) > reach) problems.push(`first echo ${fitted.toFixed(2)} frames after the dry impulse, beyond the Wobble's reach`);
  if (!(rel < 0.05)) problems.push(`the first echo does not have the processor's shape and level (residual ${rel.toFixed(4)})`);
  const p1 = peak(L, d + delay + best.k, span), p2 = peak(R, d + 2 * delay - 3 * reach, 6 * reach + span);
  if (!(p2 < p1)) problems.push(`the second echo (${p2}) is not below the first (${p1})`);
  return `first echo ${fitted.toFixed(2)} frames (${(1000 * fitted / rate).toFixed(3)} ms) after the dry impulse,` +
    ` peak ${f6(p1)}, residual against the processor ${(100 * rel).toFixed(2)} %; second echo peak ${f6(p2)}`;
}

let passed = 0;
const failures = [];
for (const impulse of impulses) {
  if (impulse + 3 * delay + 2048 >= rec.length / 2) continue;
  const problems = [];
  let report = '';
  const d = dryAt(rec, impulse, 2048), m = dryAt(model, impulse, 1);
  if (d < 0 || m !== impulse) {
    problems.push(`no dry impulse after frame ${impulse}`);
  } else {
    // One JACK period each way at most: the probe and the application form a cycle in the graph.
    if (d - impulse > 512) problems.push(`the dry impulse came back ${d - impulse} frames late`);
    if (Math.abs(L(rec, d) - L(model, m)) > 1e-6 || Math.abs(R(rec, d) - R(model, m)) > 1e-6) {
      problems.push(`dry level ${f6(L(rec, d))} / ${f6(R(rec, d))}, the processor gives ${f6(L(model, m))}`);
    }
    report = `dry impulse ${d - impulse} frames after it was sent, level ${f6(L(rec, d))}; ` +
      (mode === 'exact' ? exactEcho(d, m, problems) : wobbledEcho(d, m, problems));
  }
  if (!problems.length) {
    passed++;
    console.log(report);
  } else if (xruns.some((x) => x >= impulse - 2048 && x <= impulse + 3 * delay + 2048)) {
    console.log(`impulse at frame ${impulse} skipped: an xrun near it (${problems[0]})`);
  } else {
    failures.push(...problems);
  }
}

if (!passed) failures.push('no impulse passed: every one was disturbed by an xrun, or none was recorded');
for (const f of failures) console.log(`FAIL: ${f}`);
process.exit(failures.length ? 1 : 0);
