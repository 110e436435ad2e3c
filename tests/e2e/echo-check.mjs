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
//     samples, so the first echo is fitted, channel by channel, as the model's first echo read at
//     a fractional delay: the fit gives the delay to a fraction of a sample and the level. The
//     model is the processor with the same settings but Wobble 0 and a Time of 250 ms, where its
//     own echo lies exactly 12000 frames after the dry impulse (the glide starts there): its shape
//     and level are those of any Time. Away from its start, the single-precision glide of the
//     delay stops short of its target once a step is below half a unit in the last place: the
//     echo may lie that much nearer as well.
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
const modelDelay = Math.round(0.25 * rate);
const glideStep = 1 - Math.exp(-1 / (0.08 * rate));
const glideShortfall = Math.ceil(2 ** (Math.floor(Math.log2(Number(delayText))) - 24) / glideStep);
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

// The model's echo (integer delay) read between two samples, plus a constant for the slow tails
// of earlier echoes (modulated otherwise in the application than in the model):
// y[n] = (1 - f) e[n - k] + f e[n - k - 1] + c, fitted by least squares on each channel (the two
// lines have modulations of their own). A channel on which the processor makes no first echo
// (the right one in ping-pong) must stay silent there.
function wobbledEcho(d, m, problems) {
  const span = 48;
  const parts = [];
  let p1 = 0;
  for (const [ch, side] of [[L, 'left'], [R, 'right']]) {
    const echo = (i) => ch(model, m + modelDelay + i);
    let modelPeak = 0, onset = null;
    for (let i = -reach - 16; i < reach + span; i++) modelPeak = Math.max(modelPeak, Math.abs(echo(i)));
    for (let i = -reach - 16; i < reach + span && onset === null; i++) if (Math.abs(echo(i)) > 0.01 * modelPeak) onset = i;
    if (modelPeak < 1e-4) {
      const stray = peak(ch, d + delay - 2 * reach, 4 * reach + span);
      if (stray > 1e-3) problems.push(`an echo (${f6(stray)}) on the ${side}, where the processor makes none`);
      continue;
    }
    let best = null;
    for (let k = -reach - glideShortfall; k <= reach; k++) {
      // Normal equations of y - e0 = f (e1 - e0) + c over the window.
      let sxx = 0, sx = 0, sxy = 0, sy = 0, n = 0;
      const rows = [];
      for (let j = onset - 4; j < onset + span; j++) {
        const i = j + k;
        const y = ch(rec, d + delay + i), e0 = echo(j), e1 = echo(j - 1);
        const x = e1 - e0, r = y - e0;
        sxx += x * x; sx += x; sxy += x * r; sy += r; n++;
        rows.push([x, r, y]);
      }
      const det = sxx * n - sx * sx;
      let f = det !== 0 ? (sxy * n - sx * sy) / det : 0;
      f = Math.min(1, Math.max(0, f));
      const c = (sy - f * sx) / n;
      let err = 0, energy = 0;
      for (const [x, r, y] of rows) { err += (r - f * x - c) ** 2; energy += (y - c) ** 2; }
      if (!best || err < best.err) best = { k, f, err, energy };
    }
    const shift = best.k + best.f; // from the Time, in frames
    const fitted = delay + onset + shift;
    const rel = best.energy > 0 ? Math.sqrt(best.err / best.energy) : 1;
    if (shift > reach || shift < -reach - glideShortfall) {
      problems.push(`first echo on the ${side} ${shift.toFixed(2)} frames from the Time, beyond the Wobble's reach`);
    }
    if (!(rel < 0.05)) problems.push(`the first echo on the ${side} has not the processor's shape and level (residual ${rel.toFixed(4)})`);
    const p = peak(ch, d + delay + onset + best.k - 4, span + 8);
    p1 = Math.max(p1, p);
    parts.push(`${side} at ${fitted.toFixed(2)} frames (${(1000 * fitted / rate).toFixed(3)} ms, ${shift.toFixed(2)} from the` +
      ` Time), peak ${f6(p)}, residual ${(100 * rel).toFixed(2)} %`);
  }
  if (!parts.length) problems.push('no first echo in the processor\'s own output');
  const p2 = Math.max(peak(L, d + 2 * delay - 3 * reach, 6 * reach + span), peak(R, d + 2 * delay - 3 * reach, 6 * reach + span));
  if (!(p2 < p1)) problems.push(`the second echo (${f6(p2)}) is not below the first (${f6(p1)})`);
  return `first echo after the dry impulse: ${parts.join('; ')}; second echo peak ${f6(p2)}`;
}

let passed = 0;
const failures = [];
for (const impulse of impulses) {
  if (impulse + 3 * delay + 4096 >= rec.length / 2) continue;
  const problems = [];
  let report = '';
  const d = dryAt(rec, impulse, 4096), m = dryAt(model, impulse, 1);
  if (d < 0 || m !== impulse) {
    problems.push(`no dry impulse after frame ${impulse}`);
  } else {
    // One JACK period (1024 frames) each way at most: the probe and the application form a
    // cycle in the graph.
    if (d - impulse > 2048) problems.push(`the dry impulse came back ${d - impulse} frames late`);
    // (Wobbled, the earlier impulses' faint tails differ between the application and the model.)
    const dryTolerance = mode === 'exact' ? 1e-6 : 1e-5;
    if (Math.abs(L(rec, d) - L(model, m)) > dryTolerance || Math.abs(R(rec, d) - R(model, m)) > dryTolerance) {
      problems.push(`dry level ${f6(L(rec, d))} / ${f6(R(rec, d))}, the processor gives ${f6(L(model, m))}`);
    }
    report = `dry impulse ${d - impulse} frames after it was sent, level ${f6(L(rec, d))}; ` +
      (mode === 'exact' ? exactEcho(d, m, problems) : wobbledEcho(d, m, problems));
  }
  if (!problems.length) {
    passed++;
    console.log(report);
  } else if (xruns.some((x) => x >= impulse - 4096 && x <= impulse + 3 * delay + 4096)) {
    console.log(`impulse at frame ${impulse} skipped: an xrun near it (${problems[0]})`);
  } else {
    failures.push(...problems);
  }
}

if (!passed) failures.push('no impulse passed: every one was disturbed by an xrun, or none was recorded');
for (const f of failures) console.log(`FAIL: ${f}`);
process.exit(failures.length ? 1 : 0);
