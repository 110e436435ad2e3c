#include "processor/PelmoraAudioProcessor.h"
#include "processor/VectorMath.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The fast loop: the plain loop's formulas, order and precision (DelayEngine.cpp),
// arranged for speed. The tests hold its output to the plain loop's, bit for bit.
// - The block runs in chunks, each shorter than the shortest delay, so that no
//   read of a chunk touches what the chunk writes: every stage can run over the
//   whole chunk before the next.
// - The modulation of a chunk comes first (the sines depend only on the
//   phases), with single-precision values equal to the library's sines.
// - Reads and filters run sample by sample (the filters' state carries from one
//   sample to the next), left and right side by side, on our own copy of the
//   filters' state with the framework filter's equations and coefficients.
// - The curve runs eight samples at a time (Saturator.cpp).
// - The rest runs eight samples at a time per channel; only the three peak
//   envelopes step sample by sample.
// - Glides that have settled are read as constants, and chunks whose reads
//   cannot meet a clamp or the end of the line skip those checks.

namespace
{
using namespace vector_math;

// The modulation of both delays over a chunk, left and right side by side,
// from the four phases (flutter left, wow left, wow right, flutter right),
// which it advances.
//
// The sines come from a rotation by one sample's phase step, started at each
// chunk from our own accurate sine and cosine, so a sine costs a few products
// instead of a series. Over a chunk the rotated value stays within 2^-40 of
// the library's sine of the phase (its own error, the phase sums' roundings
// and the library's within a unit in the last place add up to about 2e-13
// over 128 samples). The loop keeps only the single-precision rounding: where
// both ends of that interval round to the same float, so does the library's
// value; elsewhere (rarely, and mostly near a zero crossing) the library's
// sine is taken.
struct PhaseRotation
{
    Doubles sine, cosine; // of 2 pi times each phase's increment
};

__attribute__ ((target_clones ("avx2", "default")))
void modulationOfChunk (double* phases, const double* increments, const PhaseRotation& step, float flutterDepth,
                        float wowDepth, float* modulation, int count) noexcept
{
    constexpr double bound = 0x1p-40;

    Doubles phase, increment;
    std::memcpy (&phase, phases, sizeof phase);
    std::memcpy (&increment, increments, sizeof increment);
    const Pair depth { flutterDepth, wowDepth, wowDepth, flutterDepth };

    const Doubles quarter = phase + 0.25;
    Doubles sine = sinesOfTurns (phase);
    Doubles cosine = sinesOfTurns (quarter >= 1.0 ? quarter - 1.0 : quarter);

    for (int i = 0; i < count; ++i)
    {
        const Pair low = __builtin_convertvector (sine - bound, Pair);
        const Pair high = __builtin_convertvector (sine + bound, Pair);
        Pair sines = low;
        const PairInts unsure = low != high;
        if (any (unsure))
            for (int j = 0; j < 4; ++j)
                if (unsure[j])
                    sines[j] = (float) std::sin (6.283185307179586 * phase[j]);

        const Pair m = sines * depth;
        modulation[2 * i] = m[0] + m[1];
        modulation[2 * i + 1] = m[2] + m[3];

        const Doubles nextSine = sine * step.cosine + cosine * step.sine;
        cosine = cosine * step.cosine - sine * step.sine;
        sine = nextSine;
        phase += increment;
        phase = phase >= 1.0 ? phase - 1.0 : phase;
    }

    std::memcpy (phases, &phase, sizeof phase);
}

//==============================================================================
// The reads at the glided and modulated delays, through the two filters.
struct ChunkReads
{
    const float* lineL;
    const float* lineR;
    int size, start;
    float target, glide;
    const float* modulation; // left, right, left, right...
    const FilterCoefficients& low;
    const FilterCoefficients& high;
};

struct ReadState
{
    Pair delay, lowS1, lowS2, highS1, highS2;
};

// `clear`: the caller has made sure that no delay of the chunk meets a clamp
// and no read position wraps around the line.
template <bool glideSettled, bool clear>
__attribute__ ((target_clones ("avx2", "default")))
void readAndFilter (const ChunkReads& r, ReadState& state, float* filteredL, float* filteredR, int count) noexcept
{
    const float* const __restrict lineL = r.lineL;
    const float* const __restrict lineR = r.lineR;
    const float* const __restrict modulation = r.modulation;
    float* const __restrict outL = filteredL;
    float* const __restrict outR = filteredR;
    const int size = r.size;
    const float sizeF = (float) size;
    const Pair upperDelay = Pair {} + (float) (size - 4);
    const Pair target = Pair {} + r.target;
    const float glide = r.glide;
    ReadState s = state;
    Pair position = Pair {} + (float) r.start;
    int index = r.start;

    for (int i = 0; i < count; ++i)
    {
        if constexpr (! glideSettled)
            s.delay = (target - s.delay) * glide + s.delay;
        // Vectors are built from their elements here, not copied into: a wide
        // load from a narrower store just made would stall the loop.
        Pair d = s.delay + Pair { modulation[2 * i], modulation[2 * i + 1] };
        Pair first, second, fraction;
        if constexpr (clear)
        {
            const Pair p = position - d;
            const PairInts taps = __builtin_convertvector (p, PairInts);
            fraction = p - __builtin_convertvector (taps, Pair);
            first = Pair { lineL[taps[0]], lineR[taps[1]] };
            second = Pair { lineL[taps[0] + 1], lineR[taps[1] + 1] };
            position += 1.0f;
        }
        else
        {
            d = select (d >= 1.0f, d, Pair {} + 1.0f); // a NaN lands on 1
            d = select (d > upperDelay, upperDelay, d);
            Pair p = (float) index - d;
            p = select (p < 0.0f, p + sizeF, p); // one turn is enough: the delay is at most the length less 4
            const PairInts taps = __builtin_convertvector (p, PairInts);
            fraction = p - __builtin_convertvector (taps, Pair);
            // Rounding can land the wrapped position on the length: that reads sample 0.
            const int tapL = taps[0] == size ? 0 : taps[0];
            const int tapR = taps[1] == size ? 0 : taps[1];
            const int nextL = tapL + 1 == size ? 0 : tapL + 1;
            const int nextR = tapR + 1 == size ? 0 : tapR + 1;
            first = Pair { lineL[tapL], lineR[tapR] };
            second = Pair { lineL[nextL], lineR[nextR] };
            index = index + 1 == size ? 0 : index + 1;
        }
        const Pair read = (second - first) * fraction + first;

        const Pair y = filterStep (r.high, filterStep (r.low, read, s.lowS1, s.lowS2).highPass, s.highS1, s.highS2).lowPass;
        outL[i] = y[0];
        outR[i] = y[1];
    }
    state = s;
}

//==============================================================================
// Auto gain, line writes, width, pan, ducking, mix and limiter, eight samples
// at a time per channel.

inline Floats load (const float* x, int count) noexcept
{
    Floats v {};
    std::memcpy (&v, x, sizeof (float) * (size_t) count);
    return v;
}

inline void store (float* x, Floats v, int count) noexcept { std::memcpy (x, &v, sizeof (float) * (size_t) count); }

inline Floats abs (Floats x) noexcept { return fromBits ((Ints) x & 0x7fffffff); }

// std::max and std::min as the plain loop calls them.
inline Floats maxOf (Floats a, Floats b) noexcept { return select (a < b, b, a); }
inline Floats minOf (Floats a, Floats b) noexcept { return select (b < a, b, a); }

// One of the nine smoothed values as the chunk sees it: drawn sample by sample
// while it moves, its target when none moves.
template <bool settled>
struct Smoothed
{
    const float* values;
    float target;

    __attribute__ ((always_inline)) Floats at (int i, int count) const noexcept
    {
        if constexpr (settled)
            return broadcast (target);
        else
            return load (values + i, count);
    }
};

// A peak envelope with the plain loop's follow step, worked in the first lane
// of a vector, so that the choice of coefficient is a blend, not a branch that
// the noise of the levels would keep mispredicting.
struct Envelope
{
    float value, attack, release;
};

struct EnvelopeStep
{
    Pair value;
    const Pair attack, release;

    explicit EnvelopeStep (const Envelope& e) noexcept : value { e.value }, attack { e.attack }, release { e.release } {}

    __attribute__ ((always_inline)) float follow (float level) noexcept
    {
        const Pair l { level };
        const Pair a = select (l > value, attack, release);
        value = (1.0f - a) * l + a * value;
        return value[0];
    }
};

template <bool settled>
struct ChunkMix
{
    float* left;
    float* right;
    float* lineL;
    float* lineR;
    int size;
    int position;
    const float* shapedL;
    const float* shapedR;
    Smoothed<settled> satGain, feedback, direct, cross, panL, panR, duck, dry, wet;
    float autoGainThreshold, limiterThreshold, wetCompensation;
    Envelope autoGain, ducking, limiter;
    Floats peakL, peakR, minAutoGain;
};

// Eight samples (or the last few) between the mix and the limiter.
struct Mixed
{
    int i = 0, count = 0;
    Floats outL {}, outR {}, level {};
};

// The three envelopes step sample by sample: auto gain and ducking through the
// group that begins, the limiter through the one before it, so that the three
// chains of dependent steps overlap. `full`: both groups hold eight samples.
template <bool autoGainOn, bool full, bool settled>
__attribute__ ((always_inline)) inline void stepEnvelopes (ChunkMix<settled>& m, int count, Floats autoGainLevel,
                                                           Floats duckLevel, Floats& autoGainEnvelope,
                                                           Floats& duckEnvelope, const Mixed& previous,
                                                           Floats& limiterEnvelope) noexcept
{
    EnvelopeStep autoGain (m.autoGain), ducking (m.ducking), limiter (m.limiter);
    autoGainEnvelope = duckEnvelope = limiterEnvelope = Floats {};
    const int steps = full ? 8 : std::min (8, std::max (count, previous.count));
    for (int j = 0; j < steps; ++j)
    {
        if (full || j < count)
        {
            if constexpr (autoGainOn)
                autoGainEnvelope[j] = autoGain.follow (autoGainLevel[j]);
            duckEnvelope[j] = ducking.follow (duckLevel[j]);
        }
        if (full || j < previous.count)
            limiterEnvelope[j] = limiter.follow (previous.level[j]);
    }
    m.autoGain.value = autoGain.value[0];
    m.ducking.value = ducking.value[0];
    m.limiter.value = limiter.value[0];
}

// The limiter and the clip, into the block.
template <bool settled>
__attribute__ ((always_inline)) inline void finishGroup (ChunkMix<settled>& m, const Mixed& group, Floats envelope) noexcept
{
    const Floats threshold = broadcast (m.limiterThreshold);
    const Floats q = select (envelope > threshold, threshold / envelope, broadcast (1.0f));
    Floats yL = q * group.outL, yR = q * group.outR;
    yL = select (yL < -1.0f, broadcast (-1.0f), select (1.0f < yL, broadcast (1.0f), yL));
    yR = select (yR < -1.0f, broadcast (-1.0f), select (1.0f < yR, broadcast (1.0f), yR));

    store (m.left + group.i, yL, group.count);
    store (m.right + group.i, yR, group.count);
    m.peakL = maxOf (abs (yL), m.peakL);
    m.peakR = maxOf (abs (yR), m.peakR);
}

// Auto gain, line writes, width, pan, ducking and mix for eight samples (or
// the last few) starting at i; the limiter of the group before them.
template <bool autoGainOn, bool pingPongOn, bool full, bool settled>
__attribute__ ((always_inline)) inline Mixed mixGroup (ChunkMix<settled>& m, int i, int count, const Mixed& previous) noexcept
{
    const Floats g = m.satGain.at (i, count);
    Floats wetL = load (m.shapedL + i, count) * g;
    Floats wetR = load (m.shapedR + i, count) * g;

    // A host sample that is NaN or infinite is taken as silence.
    const Floats largest = broadcast (std::numeric_limits<float>::max());
    Floats inL = load (m.left + i, count), inR = load (m.right + i, count);
    inL = select (abs (inL) <= largest, inL, Floats {});
    inR = select (abs (inR) <= largest, inR, Floats {});

    Floats autoGainEnvelope, duckEnvelope, limiterEnvelope;
    stepEnvelopes<autoGainOn, full> (m, count, maxOf (abs (wetL), abs (wetR)), maxOf (abs (inL), abs (inR)),
                                     autoGainEnvelope, duckEnvelope, previous, limiterEnvelope);
    if (previous.count > 0)
        finishGroup (m, previous, limiterEnvelope);

    if constexpr (autoGainOn)
    {
        const Floats threshold = broadcast (m.autoGainThreshold);
        const Floats a = select (autoGainEnvelope > threshold, threshold / autoGainEnvelope, broadcast (1.0f));
        wetL = wetL * a;
        wetR = wetR * a;
        m.minAutoGain = minOf (a, m.minAutoGain);
    }

    const Floats fb = m.feedback.at (i, count);
    Floats writeL, writeR;
    if constexpr (pingPongOn)
    {
        writeL = (inL + inR) * 0.5f + fb * wetR;
        writeR = fb * wetL;
    }
    else
    {
        writeL = fb * wetL + inL;
        writeR = fb * wetR + inR;
    }
    if (m.position + count <= m.size)
    {
        store (m.lineL + m.position, writeL, count);
        store (m.lineR + m.position, writeR, count);
        m.position += count;
    }
    else
    {
        for (int j = 0; j < count; ++j)
        {
            m.lineL[m.position] = writeL[j];
            m.lineR[m.position] = writeR[j];
            m.position = m.position + 1 == m.size ? 0 : m.position + 1;
        }
    }
    if (m.position == m.size)
        m.position = 0;

    const Floats d = m.direct.at (i, count), x = m.cross.at (i, count);
    const Floats spreadL = (d * wetL + x * wetR) * m.panL.at (i, count);
    const Floats spreadR = (d * wetR + x * wetL) * m.panR.at (i, count);

    const Floats duckGain = 1.0f - m.duck.at (i, count) * minOf (4.0f * duckEnvelope, broadcast (1.0f));
    const Floats s = m.wet.at (i, count) * duckGain * m.wetCompensation;
    const Floats dry = m.dry.at (i, count);
    Mixed mixed;
    mixed.i = i;
    mixed.count = count;
    mixed.outL = spreadL * s + dry * inL;
    mixed.outR = spreadR * s + dry * inR;
    mixed.level = maxOf (abs (mixed.outL), abs (mixed.outR));
    return mixed;
}

template <bool autoGainOn, bool pingPongOn, bool settled>
__attribute__ ((target_clones ("avx2", "default")))
void mixChunk (ChunkMix<settled>& m, int count) noexcept
{
    Mixed previous;
    int i = 0;
    if (count >= 8)
    {
        previous = mixGroup<autoGainOn, pingPongOn, false> (m, 0, 8, previous);
        for (i = 8; i + 8 <= count; i += 8)
            previous = mixGroup<autoGainOn, pingPongOn, true> (m, i, 8, previous);
    }
    if (i < count)
        previous = mixGroup<autoGainOn, pingPongOn, false> (m, i, count - i, previous);

    // The last group's limiter.
    EnvelopeStep limiter (m.limiter);
    Floats limiterEnvelope {};
    for (int j = 0; j < previous.count && j < 8; ++j)
        limiterEnvelope[j] = limiter.follow (previous.level[j]);
    m.limiter.value = limiter.value[0];
    finishGroup (m, previous, limiterEnvelope);
}

// The lanes' peaks and smallest gain become the block's.
float largestOf (Floats lanes, float peak) noexcept
{
    for (int j = 0; j < 8; ++j)
        peak = std::max (lanes[j], peak);
    return peak;
}
} // namespace

//==============================================================================
template <bool autoGainOn, bool pingPongOn, bool settled>
void PelmoraAudioProcessor::mixFastChunk (float* left, float* right, int numSamples, const LoopConstants& k,
                                          LoopPeaks& peaks)
{
    auto& s = fastScratch;
    const auto source = [&s] (int v, const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& value)
    { return Smoothed<settled> { s.smoothed[v], value.getTargetValue() }; };

    ChunkMix<settled> m {
        left, right, delayLineLeft.data(), delayLineRight.data(), delayBufferSize, writePosition,
        s.shaped, s.shaped + numSamples,
        source (0, saturationGain), source (1, feedbackGain), source (2, widthDirect), source (3, widthCross),
        source (4, panLeft), source (5, panRight), source (6, duckAmount), source (7, dryGain), source (8, wetGain),
        k.autoGainThreshold, k.limiterThreshold, k.wetCompensation,
        { autoGainEnvelope, autoGainAttackCoeff, autoGainReleaseCoeff },
        { duckEnvelope, duckAttackCoeff, duckReleaseCoeff },
        { limiterEnvelope, limiterAttackCoeff, limiterReleaseCoeff },
        Floats {}, Floats {}, broadcast (1.0f)
    };

    mixChunk<autoGainOn, pingPongOn, settled> (m, numSamples);

    writePosition = m.position;
    autoGainEnvelope = m.autoGain.value;
    duckEnvelope = m.ducking.value;
    limiterEnvelope = m.limiter.value;
    peaks.blockPeakLeft = largestOf (m.peakL, peaks.blockPeakLeft);
    peaks.blockPeakRight = largestOf (m.peakR, peaks.blockPeakRight);
    for (int j = 0; j < 8; ++j)
        peaks.blockMinAutoGain = std::min (m.minAutoGain[j], peaks.blockMinAutoGain);
}

PelmoraAudioProcessor::LoopPeaks
    PelmoraAudioProcessor::runFastSampleLoop (float* left, float* right, int numSamples, const LoopConstants& k)
{
    auto& s = fastScratch;
    LoopPeaks peaks;

    const FilterCoefficients low (lowCutFilter.getCutoffFrequency(), lowCutFilter.getResonance(), currentSampleRate);
    const FilterCoefficients high (highCutFilter.getCutoffFrequency(), highCutFilter.getResonance(), currentSampleRate);
    const ChunkReads reads { delayLineLeft.data(), delayLineRight.data(), delayBufferSize, 0,
                             k.targetDelaySamples, k.delaySmoothingCoeff, s.modulation, low, high };
    auto& f = loopFilterState;
    ReadState state { Pair { smoothedDelayLeft, smoothedDelayRight },
                      Pair { f.lowCutS1[0], f.lowCutS1[1] }, Pair { f.lowCutS2[0], f.lowCutS2[1] },
                      Pair { f.highCutS1[0], f.highCutS1[1] }, Pair { f.highCutS2[0], f.highCutS2[1] } };
    const float depth = k.wowDepth + k.flutterDepth;

    // The phase steps depend only on the sample rate: their rotation is kept.
    static_assert (fastChunkLength <= 128, "the modulation's error bound holds for chunks of up to 128 samples");
    const double increments[4] = { k.flutterIncrementLeft, k.wowIncrementLeft, k.wowIncrementRight,
                                   k.flutterIncrementRight };
    auto& rotation = s.phaseRotation;
    if (std::memcmp (rotation.increments, increments, sizeof increments) != 0)
    {
        for (int j = 0; j < 4; ++j)
        {
            rotation.increments[j] = increments[j];
            rotation.sine[j] = std::sin (6.283185307179586 * increments[j]);
            rotation.cosine[j] = std::cos (6.283185307179586 * increments[j]);
        }
    }
    PhaseRotation step;
    std::memcpy (&step.sine, rotation.sine, sizeof step.sine);
    std::memcpy (&step.cosine, rotation.cosine, sizeof step.cosine);

    for (int start = 0; start < numSamples;)
    {
        // The shortest read delay the next samples can see: the glide only moves
        // toward its target, and the modulation stays within its two depths.
        const float nearest = std::min ({ state.delay[0], state.delay[1], k.targetDelaySamples });
        const float farthest = std::max ({ state.delay[0], state.delay[1], k.targetDelaySamples });
        const float shortest = nearest - depth - 1.0f;
        // Written so that no value, NaN included, forms an integer out of range.
        const int safe = shortest > (float) (fastChunkLength + 2) ? fastChunkLength
                         : shortest >= 3.0f                       ? (int) shortest - 2
                                                                  : 1;
        const int n = std::min (safe, numSamples - start);

        // The phases in the written order of advance; each sample sees them before its own.
        double phases[4] = { flutterPhaseLeft, wowPhaseLeft, wowPhaseRight, flutterPhaseRight };
        modulationOfChunk (phases, increments, step, k.flutterDepth, k.wowDepth, s.modulation, n);
        flutterPhaseLeft = phases[0];
        wowPhaseLeft = phases[1];
        wowPhaseRight = phases[2];
        flutterPhaseRight = phases[3];

        // No clamp and no wrap when every delay lies well inside [1, length - 4]
        // and the reads and writes stay between the line's start and its end.
        const float longest = farthest + depth + 2.0f;
        const bool clear = shortest >= 2.0f && longest < (float) (delayBufferSize - 6)
                           && (float) writePosition >= longest && writePosition + n <= delayBufferSize;
        // A glide whose next step changes nothing stays where it is.
        const Pair glided = (k.targetDelaySamples - state.delay) * k.delaySmoothingCoeff + state.delay;
        const bool glideSettled = glided[0] == state.delay[0] && glided[1] == state.delay[1];
        ChunkReads chunk = reads;
        chunk.start = writePosition;
        float* const filteredL = s.filtered;
        float* const filteredR = s.filtered + n;
        switch ((glideSettled ? 2 : 0) + (clear ? 1 : 0))
        {
            case 0: readAndFilter<false, false> (chunk, state, filteredL, filteredR, n); break;
            case 1: readAndFilter<false, true> (chunk, state, filteredL, filteredR, n); break;
            case 2: readAndFilter<true, false> (chunk, state, filteredL, filteredR, n); break;
            default: readAndFilter<true, true> (chunk, state, filteredL, filteredR, n); break;
        }

        // The saturator's curve over both channels at once.
        saturateChunk (s.filtered, s.shaped, 2 * n);

        // Each smoothed value advances once per sample; when none is moving, the
        // chunk reads their targets directly.
        const bool settled = ! (saturationGain.isSmoothing() || feedbackGain.isSmoothing() || widthDirect.isSmoothing()
                                || widthCross.isSmoothing() || panLeft.isSmoothing() || panRight.isSmoothing()
                                || duckAmount.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing());
        if (! settled)
        {
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>* const values[9] = {
                &saturationGain, &feedbackGain, &widthDirect, &widthCross, &panLeft, &panRight, &duckAmount, &dryGain, &wetGain
            };
            for (int v = 0; v < 9; ++v)
                for (int i = 0; i < n; ++i)
                    s.smoothed[v][i] = values[v]->getNextValue();
        }

        float* l = left + start;
        float* r = right + start;
        switch ((k.autoGainOn ? 4 : 0) + (k.pingPongOn ? 2 : 0) + (settled ? 1 : 0))
        {
            case 0: mixFastChunk<false, false, false> (l, r, n, k, peaks); break;
            case 1: mixFastChunk<false, false, true> (l, r, n, k, peaks); break;
            case 2: mixFastChunk<false, true, false> (l, r, n, k, peaks); break;
            case 3: mixFastChunk<false, true, true> (l, r, n, k, peaks); break;
            case 4: mixFastChunk<true, false, false> (l, r, n, k, peaks); break;
            case 5: mixFastChunk<true, false, true> (l, r, n, k, peaks); break;
            case 6: mixFastChunk<true, true, false> (l, r, n, k, peaks); break;
            default: mixFastChunk<true, true, true> (l, r, n, k, peaks); break;
        }
        start += n;
    }

    smoothedDelayLeft = state.delay[0];
    smoothedDelayRight = state.delay[1];
    f = { { state.lowS1[0], state.lowS1[1] }, { state.lowS2[0], state.lowS2[1] },
          { state.highS1[0], state.highS1[1] }, { state.highS2[0], state.highS2[1] } };
    return peaks;
}
