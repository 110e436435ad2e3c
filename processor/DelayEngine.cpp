#include "processor/PelmoraAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#pragma GCC diagnostic ignored "-Wpsabi" // the vector types below never cross a non-inlined call

namespace
{
// A host sample that is NaN or infinite is taken as silence: one such sample
// would otherwise circulate in the lines, filters and envelopes for ever.
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// Written so that a NaN lands on the lower bound: no index is ever formed from it.
inline float clampDelay (float delay, float upper) noexcept
{
    if (! (delay >= 1.0f))
        return 1.0f;
    return delay > upper ? upper : delay;
}

// The follow step shared by the three peak envelopes.
inline float follow (float envelope, float level, float attack, float release) noexcept
{
    const float a = level > envelope ? attack : release;
    return (1.0f - a) * level + a * envelope;
}
} // namespace

PelmoraAudioProcessor::ParameterValues
    PelmoraAudioProcessor::fetchParameterValues (juce::AudioProcessorValueTreeState& state)
{
    // Constructed with the parameters, so the first good values are their defaults.
    const auto get = [&state] (const char* id)
    {
        const auto* raw = state.getRawParameterValue (id);
        return ParameterValue { raw, raw->load() };
    };
    return { get ("pingpong"), get ("bypass"), get ("agc"), get ("dryKill"), get ("sync"),
             get ("div"),      get ("sat"),    get ("satType"), get ("drive"), get ("fb"),
             get ("mix"),      get ("width"),  get ("wob"),   get ("crazy"),   get ("pan"),
             get ("duck"),     get ("res"),    get ("hp"),    get ("lp"),      get ("time") };
}

void PelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumOutputChannels() < 2 || numSamples == 0 || delayBufferSize == 0
        || buffer.getNumChannels() < 2)
        return;

    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // Panic silences the echoes; the glides, phases and ducking carry on.
    if (panicRequested.exchange (false))
    {
        std::fill (delayLineLeft.begin(), delayLineLeft.end(), 0.0f);
        std::fill (delayLineRight.begin(), delayLineRight.end(), 0.0f);
        lowCutFilter.reset();
        highCutFilter.reset();
        loopFilterState = {};
        autoGainEnvelope = 0.0f;
        limiterEnvelope = 0.0f;
    }

    // A tempo or time that is not a finite number leaves the last good value.
    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
            {
                const auto tempo = (float) *bpm;
                if (std::isfinite (tempo))
                    hostBpm = tempo;
            }

            hostPlaying = position->getIsPlaying();

            if (const auto seconds = position->getTimeInSeconds())
                if (std::isfinite (*seconds))
                    hostTimeSeconds = *seconds;
        }
    }

    auto& p = parameterValues;
    const bool pingPongOn = p.pingpong.read() > 0.5f;
    const bool bypassOn = p.bypass.read() > 0.5f;
    const bool autoGainOn = p.agc.read() > 0.5f;
    const bool dryKillOn = p.dryKill.read() > 0.5f;
    const bool syncOn = p.sync.read() > 0.5f;
    const int divisionIndex = (int) p.div.read();
    saturationOn = p.sat.read() > 0.5f;
    saturationType = (int) p.satType.read();
    const float drive = p.drive.read();
    const float fb = p.fb.read();
    const float mix = p.mix.read();
    const float width = p.width.read();
    const float wob = p.wob.read();
    const float crazy = p.crazy.read();
    const float pan = p.pan.read();
    duckAmount.setTargetValue (p.duck.read());
    const float res = p.res.read();
    const float hp = p.hp.read();
    const float lp = std::min (p.lp.read(), (float) (0.45 * currentSampleRate));
    const float time = p.time.read();

    float delayTimeMs = time;
    if (syncOn)
    {
        const float bpm = std::max (hostBpm.load(), 20.0f);
        const float x = 60000.0f / bpm * divisionToBeats (divisionIndex);
        delayTimeMs = x < 20.0f ? 20.0f : std::min (x, 2000.0f);
    }

    const float saturationSlope = prepareSaturator (drive);

    float effectiveFeedback = fb;
    if (! saturationOn && ! autoGainOn)
        effectiveFeedback = std::min (0.97f, fb);

    // After the host stops, a runaway loop is tamed unless the user asked for chaos.
    if (hostPlaying.load())
    {
        wasPlaying = true;
        stoppedAfterPlay = false;
    }
    else if (wasPlaying)
    {
        wasPlaying = false;
        stoppedAfterPlay = true;
    }

    if (stoppedAfterPlay && crazy < 0.01f)
        effectiveFeedback = std::min (0.85f, effectiveFeedback);

    lowCutFilter.setCutoffFrequency (hp);
    highCutFilter.setCutoffFrequency (lp);
    lowCutFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, res * 0.6f / 20.0f), 0.1f));
    highCutFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, res / 20.0f), 0.1f));

    const float halfPi = 1.5707964f;
    dryGain.setTargetValue (bypassOn ? 1.0f : (dryKillOn ? 0.0f : std::cos (mix * halfPi)));
    wetGain.setTargetValue (bypassOn ? 0.0f : std::sin (mix * halfPi));
    feedbackGain.setTargetValue (effectiveFeedback);
    widthDirect.setTargetValue ((width + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    panLeft.setTargetValue (std::min (1.0f - pan, 1.0f));
    panRight.setTargetValue (std::min (1.0f + pan, 1.0f));

    // Full compensation of the curve's small-signal gain at Go Crazy 0, the raw drive at 1.
    const float driveCompensation = saturationOn ? 1.0f / (1.0f + 0.35f * drive) : 1.0f;
    const float inverseSlope = 1.0f / saturationSlope;
    saturationGain.setTargetValue (std::pow (driveCompensation / inverseSlope, crazy) * inverseSlope);

    LoopConstants k;
    k.pingPongOn = pingPongOn;
    k.autoGainOn = autoGainOn;
    k.wetCompensation = std::pow (std::sqrt (std::min (4.0f, saturationSlope)), 1.0f - crazy);
    k.targetDelaySamples = (float) ((double) delayTimeMs * 0.001 * currentSampleRate);
    k.delaySmoothingCoeff = 1.0f - std::exp (-1.0f / (float) (0.08 * currentSampleRate));
    k.wowDepth = (float) currentSampleRate * (wob * 0.0035f);
    k.flutterDepth = (float) currentSampleRate * (wob * 0.00025f);
    k.wowIncrementLeft = 0.61 / currentSampleRate;
    k.wowIncrementRight = 0.53 / currentSampleRate;
    k.flutterIncrementLeft = 3.7 / currentSampleRate;
    k.flutterIncrementRight = 4.1 / currentSampleRate;
    k.autoGainThreshold = std::pow (10.0f, -0.7f);
    k.limiterThreshold = std::pow (10.0f, -0.05f);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const LoopPeaks peaks = usePlainSampleLoop ? runPlainSampleLoop (left, right, numSamples, k)
                                               : runFastSampleLoop (left, right, numSamples, k);

    meterLeft = std::max (meterLeft.load() * 0.8f, peaks.blockPeakLeft);
    meterRight = std::max (meterRight.load() * 0.8f, peaks.blockPeakRight);

    if (! autoGainOn)
        gainReductionDb = 0.0f;
    else if (! (peaks.blockMinAutoGain > 0.0f))
        gainReductionDb = -60.0f;
    else
        gainReductionDb = std::max (20.0f * std::log10 (peaks.blockMinAutoGain), -60.0f);
}

float PelmoraAudioProcessor::readDelayInterpolated (const std::vector<float>& line, float delaySamples) const
{
    const int size = delayBufferSize;
    const float delay = clampDelay (delaySamples, (float) (size - 4));

    float position = (float) writePosition - delay;
    while (position < 0.0f)
        position += (float) size;

    // Rounding can land the wrapped position exactly on the length: that reads sample 0.
    const int whole = (int) position;
    const float fraction = position - (float) whole;
    const int tap = whole % size;
    const float first = line[(size_t) tap];
    const float second = line[(size_t) ((tap + 1) % size)];
    return (second - first) * fraction + first;
}

// The sample loop evaluated formula by formula, in the written order and precision.
PelmoraAudioProcessor::LoopPeaks
    PelmoraAudioProcessor::runPlainSampleLoop (float* left, float* right, int numSamples, const LoopConstants& k)
{
    constexpr double twoPi = 6.283185307179586;
    const float upperDelay = (float) (delayBufferSize - 4);
    LoopPeaks peaks;

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = finiteOrZero (left[i]);
        const float inR = finiteOrZero (right[i]);

        smoothedDelayLeft = (k.targetDelaySamples - smoothedDelayLeft) * k.delaySmoothingCoeff + smoothedDelayLeft;
        smoothedDelayRight = (k.targetDelaySamples - smoothedDelayRight) * k.delaySmoothingCoeff + smoothedDelayRight;

        const float modL = (float) std::sin (twoPi * flutterPhaseLeft) * k.flutterDepth
                           + (float) std::sin (twoPi * wowPhaseLeft) * k.wowDepth;
        const float modR = (float) std::sin (twoPi * wowPhaseRight) * k.wowDepth
                           + (float) std::sin (twoPi * flutterPhaseRight) * k.flutterDepth;

        wowPhaseLeft += k.wowIncrementLeft;
        if (wowPhaseLeft >= 1.0) wowPhaseLeft -= 1.0;
        wowPhaseRight += k.wowIncrementRight;
        if (wowPhaseRight >= 1.0) wowPhaseRight -= 1.0;
        flutterPhaseLeft += k.flutterIncrementLeft;
        if (flutterPhaseLeft >= 1.0) flutterPhaseLeft -= 1.0;
        flutterPhaseRight += k.flutterIncrementRight;
        if (flutterPhaseRight >= 1.0) flutterPhaseRight -= 1.0;

        const float delayL = clampDelay (modL + smoothedDelayLeft, upperDelay);
        const float delayR = clampDelay (modR + smoothedDelayRight, upperDelay);

        const float readL = readDelayInterpolated (delayLineLeft, delayL);
        const float readR = readDelayInterpolated (delayLineRight, delayR);

        const float filteredL = highCutFilter.processSample (0, lowCutFilter.processSample (0, readL));
        const float filteredR = highCutFilter.processSample (1, lowCutFilter.processSample (1, readR));

        const float g = saturationGain.getNextValue();
        float wetL = saturate (filteredL) * g;
        float wetR = saturate (filteredR) * g;

        if (k.autoGainOn)
        {
            const float level = std::max (std::abs (wetL), std::abs (wetR));
            autoGainEnvelope = follow (autoGainEnvelope, level, autoGainAttackCoeff, autoGainReleaseCoeff);
            const float a = autoGainEnvelope > k.autoGainThreshold ? k.autoGainThreshold / autoGainEnvelope : 1.0f;
            wetL = wetL * a;
            wetR = wetR * a;
            peaks.blockMinAutoGain = std::min (a, peaks.blockMinAutoGain);
        }

        const float fb = feedbackGain.getNextValue();
        if (k.pingPongOn)
        {
            delayLineLeft[(size_t) writePosition] = (inL + inR) * 0.5f + fb * wetR;
            delayLineRight[(size_t) writePosition] = fb * wetL;
        }
        else
        {
            delayLineLeft[(size_t) writePosition] = fb * wetL + inL;
            delayLineRight[(size_t) writePosition] = fb * wetR + inR;
        }
        if (++writePosition == delayBufferSize)
            writePosition = 0;

        const float d = widthDirect.getNextValue();
        const float x = widthCross.getNextValue();
        const float pl = panLeft.getNextValue();
        const float pr = panRight.getNextValue();
        const float spreadL = (d * wetL + x * wetR) * pl;
        const float spreadR = (d * wetR + x * wetL) * pr;

        duckEnvelope = follow (duckEnvelope, std::max (std::abs (inL), std::abs (inR)), duckAttackCoeff, duckReleaseCoeff);
        const float duckGain = 1.0f - duckAmount.getNextValue() * std::min (4.0f * duckEnvelope, 1.0f);

        const float dry = dryGain.getNextValue();
        const float wet = wetGain.getNextValue();
        const float s = wet * duckGain * k.wetCompensation;
        const float outL = spreadL * s + dry * inL;
        const float outR = spreadR * s + dry * inR;

        limiterEnvelope = follow (limiterEnvelope, std::max (std::abs (outL), std::abs (outR)),
                                  limiterAttackCoeff, limiterReleaseCoeff);
        const float q = limiterEnvelope > k.limiterThreshold ? k.limiterThreshold / limiterEnvelope : 1.0f;
        const float yL = juce::jlimit (-1.0f, 1.0f, q * outL);
        const float yR = juce::jlimit (-1.0f, 1.0f, q * outR);

        left[i] = yL;
        right[i] = yR;
        peaks.blockPeakLeft = std::max (std::abs (yL), peaks.blockPeakLeft);
        peaks.blockPeakRight = std::max (std::abs (yR), peaks.blockPeakRight);
    }

    return peaks;
}

//==============================================================================
// The fast loop: the same formulas, order and precision as the plain loop
// above, arranged differently:
// - a chunk's modulation is computed ahead in one vectorised pass, since the
//   sines depend only on the phases (our own double-precision sine, within
//   about one unit in the last place of the library's, so that their
//   single-precision values agree);
// - the caller keeps each chunk shorter than the shortest delay, so no read of
//   a chunk touches what the chunk writes: reads and filters, then the curve
//   (vectorised, Saturator.cpp), then the rest run as passes over the chunk;
// - the filters run inline on our own copy of their state, with the framework
//   filter's equations and coefficients;
// - left and right ride side by side in vector lanes where they take the same
//   steps, and glides that have settled are read as constants.
// The tests hold it to the plain loop's output.

namespace
{
typedef double Doubles __attribute__ ((vector_size (32)));
typedef float Quad __attribute__ ((vector_size (16)));

// sin (y) for the products y = 6.283185307179586 x of four phases x in [0, 1),
// as the plain loop forms them. Reduced to [0, pi/2] with a two-part pi (the
// subtractions of the high part are exact), then the odd Taylor series to
// y^21, whose remainder there is below 2e-18: within about one unit in the last
// place of the library's sine, so that their single-precision values agree.
__attribute__ ((always_inline)) inline Doubles sinesOfTurns (Doubles phase) noexcept
{
    const double piHigh = 3.141592653589793116;
    const double piLow = 1.2246467991473532e-16;
    const Doubles turn = 6.283185307179586 * phase;
    const auto lowerHalf = turn > piHigh;
    const Doubles y1 = lowerHalf ? (turn - piHigh) - piLow : turn;
    const Doubles y = y1 > 0.5 * piHigh ? (piHigh - y1) + piLow : y1;
    const Doubles y2 = y * y;
    Doubles p = y2 * -1.9572941063391263e-20 + 8.2206352466243297e-18; // -1/21!, 1/19!
    p = p * y2 - 2.8114572543455206e-15;                                 // -1/17!
    p = p * y2 + 7.6471637318198164e-13;                                 //  1/15!
    p = p * y2 - 1.6059043836821613e-10;                                 // -1/13!
    p = p * y2 + 2.5052108385441720e-08;                                 //  1/11!
    p = p * y2 - 2.7557319223985893e-06;                                 // -1/9!
    p = p * y2 + 1.9841269841269841e-04;                                 //  1/7!
    p = p * y2 - 8.3333333333333333e-03;                                 // -1/5!
    p = p * y2 + 1.6666666666666667e-01;                                 //  1/3!
    p = 1.0 - y2 * p;
    const Doubles sine = y * p;
    return lowerHalf ? -sine : sine;
}

// The modulation of both delays over a chunk, from the four phases side by side
// (flutter left, wow left, wow right, flutter right), which it advances. The
// sines depend on nothing else, so they need not wait for the audio. Built
// again for processors with AVX2 (without FMA, so the single-precision sums
// are formed exactly as written), picked at load time.
__attribute__ ((target_clones ("avx2", "default")))
void modulationOfChunk (double* phases, const double* increments, float flutterDepth, float wowDepth,
                        float* modLeft, float* modRight, int count) noexcept
{
    Doubles phase, increment;
    std::memcpy (&phase, phases, sizeof phase);
    std::memcpy (&increment, increments, sizeof increment);
    const Quad depth { flutterDepth, wowDepth, wowDepth, flutterDepth };

    // Two samples at a time, so that the two sines' long chains of dependent
    // steps overlap.
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const Doubles second = phase + increment;
        const Doubles secondWrapped = second >= 1.0 ? second - 1.0 : second;
        const Quad m0 = __builtin_convertvector (sinesOfTurns (phase), Quad) * depth;
        const Quad m1 = __builtin_convertvector (sinesOfTurns (secondWrapped), Quad) * depth;
        modLeft[i] = m0[0] + m0[1];
        modRight[i] = m0[2] + m0[3];
        modLeft[i + 1] = m1[0] + m1[1];
        modRight[i + 1] = m1[2] + m1[3];
        phase = secondWrapped + increment;
        phase = phase >= 1.0 ? phase - 1.0 : phase;
    }
    if (i < count)
    {
        const Quad m = __builtin_convertvector (sinesOfTurns (phase), Quad) * depth;
        modLeft[i] = m[0] + m[1];
        modRight[i] = m[2] + m[3];
        phase += increment;
        phase = phase >= 1.0 ? phase - 1.0 : phase;
    }

    std::memcpy (phases, &phase, sizeof phase);
}

// The framework filter's coefficients, formed exactly as it forms them.
struct FilterCoefficients
{
    float g, gPlusR2, h;

    FilterCoefficients (float cutoff, float resonance, double sampleRate) noexcept
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        const float r2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + r2 * g + g * g));
        gPlusR2 = g + r2;
    }
};

// One step of the framework's TPT state-variable filter, for the left and the
// right channel in the first two lanes; gives high-pass and low-pass.
typedef float Pair __attribute__ ((vector_size (16)));
typedef int PairInts __attribute__ ((vector_size (16)));

inline Pair select (PairInts mask, Pair a, Pair b) noexcept { return mask ? a : b; }
inline Pair abs (Pair x) noexcept { return (Pair) ((PairInts) x & 0x7fffffff); }

struct FilterStep
{
    Pair highPass, lowPass;
};

inline FilterStep filterStep (const FilterCoefficients& c, Pair x, Pair& s1, Pair& s2) noexcept
{
    const Pair yHP = c.h * (x - s1 * c.gPlusR2 - s2);
    const Pair yBP = yHP * c.g + s1;
    s1 = yHP * c.g + yBP;
    const Pair yLP = yBP * c.g + s2;
    s2 = yBP * c.g + yLP;
    return { yHP, yLP };
}

// One of the nine smoothed values as the chunk sees it: drawn sample by sample
// while it moves, its target when none moves.
template <bool settled>
struct SmoothedSource
{
    const float* values;
    float target;

    float operator[] (int i) const noexcept
    {
        if constexpr (settled)
            return target;
        else
            return values[i];
    }
};
} // namespace

void PelmoraAudioProcessor::prepareFastChunk (int numSamples, const LoopConstants& k, bool settled)
{
    auto& s = fastScratch;

    // The phases in the written order of advance; each sample sees them before its own.
    double phases[4] = { flutterPhaseLeft, wowPhaseLeft, wowPhaseRight, flutterPhaseRight };
    const double increments[4] = { k.flutterIncrementLeft, k.wowIncrementLeft, k.wowIncrementRight,
                                   k.flutterIncrementRight };
    modulationOfChunk (phases, increments, k.flutterDepth, k.wowDepth, s.modLeft, s.modRight, numSamples);
    flutterPhaseLeft = phases[0];
    wowPhaseLeft = phases[1];
    wowPhaseRight = phases[2];
    flutterPhaseRight = phases[3];

    // Each smoothed value advances once per sample; when none is moving, the
    // chunk reads their targets directly.
    if (settled)
        return;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>* const values[9] = {
        &saturationGain, &feedbackGain, &widthDirect, &widthCross, &panLeft, &panRight, &duckAmount, &dryGain, &wetGain
    };
    for (int v = 0; v < 9; ++v)
    {
        auto& value = *values[v];
        float* out = s.smoothed[v];
        if (! value.isSmoothing())
            std::fill (out, out + numSamples, value.getTargetValue());
        else
            for (int i = 0; i < numSamples; ++i)
                out[i] = value.getNextValue();
    }
}

template <bool autoGainOn, bool pingPongOn, bool settled>
__attribute__ ((target_clones ("avx2", "default")))
void PelmoraAudioProcessor::runFastChunk (float* leftChannel, float* rightChannel, int numSamples,
                                          const LoopConstants& k, LoopPeaks& peaks)
{
    // The caller keeps every read delay of the chunk longer than the chunk, so no
    // read of the chunk touches a sample that the chunk writes: the reads, the
    // filters and the curve can each run over the whole chunk before the writes.
    // Left and right ride side by side in the lanes of a Pair wherever they
    // take the same steps.
    prepareFastChunk (numSamples, k, settled);
    auto& s = fastScratch;

    // Everything the loops read lives in locals: the line and channel stores
    // could otherwise alias any float member and force reloads every sample.
    float* const __restrict left = leftChannel;
    float* const __restrict right = rightChannel;
    float* const __restrict lineL = delayLineLeft.data();
    float* const __restrict lineR = delayLineRight.data();
    float* const __restrict filteredL = s.filtered;
    float* const __restrict filteredR = s.filtered + numSamples;
    const int size = delayBufferSize;
    const int start = writePosition;

    // The reads at the glided and modulated delays, through the two filters.
    {
        const float sizeF = (float) size;
        const Pair upperDelay = Pair {} + (float) (size - 4);
        const Pair target = Pair {} + k.targetDelaySamples;
        const float glide = k.delaySmoothingCoeff;
        const float* const __restrict modL = s.modLeft;
        const float* const __restrict modR = s.modRight;
        Pair delay { smoothedDelayLeft, smoothedDelayRight };
        int position = start;

        const FilterCoefficients low (lowCutFilter.getCutoffFrequency(), lowCutFilter.getResonance(), currentSampleRate);
        const FilterCoefficients high (highCutFilter.getCutoffFrequency(), highCutFilter.getResonance(), currentSampleRate);
        auto& f = loopFilterState;
        Pair lowS1 { f.lowCutS1[0], f.lowCutS1[1] }, lowS2 { f.lowCutS2[0], f.lowCutS2[1] };
        Pair highS1 { f.highCutS1[0], f.highCutS1[1] }, highS2 { f.highCutS2[0], f.highCutS2[1] };

        for (int i = 0; i < numSamples; ++i)
        {
            delay = (target - delay) * glide + delay;
            Pair d = delay + Pair { modL[i], modR[i] };
            d = select (d >= 1.0f, d, Pair {} + 1.0f); // a NaN lands on 1
            d = select (d > upperDelay, upperDelay, d);

            Pair p = (float) position - d;
            p = select (p < 0.0f, p + sizeF, p); // one turn is enough: the delay is at most the length less 4
            const PairInts whole = __builtin_convertvector (p, PairInts);
            const Pair fraction = p - __builtin_convertvector (whole, Pair);
            // Rounding can land the wrapped position on the length: that reads sample 0.
            const int tapL = whole[0] == size ? 0 : whole[0];
            const int tapR = whole[1] == size ? 0 : whole[1];
            const int nextL = tapL + 1 == size ? 0 : tapL + 1;
            const int nextR = tapR + 1 == size ? 0 : tapR + 1;
            const Pair first { lineL[tapL], lineR[tapR] };
            const Pair second { lineL[nextL], lineR[nextR] };
            const Pair read = (second - first) * fraction + first;

            const Pair y = filterStep (high, filterStep (low, read, lowS1, lowS2).highPass, highS1, highS2).lowPass;
            filteredL[i] = y[0];
            filteredR[i] = y[1];

            position = position + 1 == size ? 0 : position + 1;
        }

        smoothedDelayLeft = delay[0];
        smoothedDelayRight = delay[1];
        f = { { lowS1[0], lowS1[1] }, { lowS2[0], lowS2[1] }, { highS1[0], highS1[1] }, { highS2[0], highS2[1] } };
    }

    // The saturator's curve over both channels at once.
    saturateChunk (s.filtered, s.shaped, 2 * numSamples);

    // Auto gain, line writes, width, pan, ducking, mix and limiter.
    const float* const __restrict shapedL = s.shaped;
    const float* const __restrict shapedR = s.shaped + numSamples;
    const SmoothedSource<settled> satGain { s.smoothed[0], saturationGain.getTargetValue() };
    const SmoothedSource<settled> feedback { s.smoothed[1], feedbackGain.getTargetValue() };
    const SmoothedSource<settled> direct { s.smoothed[2], widthDirect.getTargetValue() };
    const SmoothedSource<settled> cross { s.smoothed[3], widthCross.getTargetValue() };
    const SmoothedSource<settled> panL { s.smoothed[4], panLeft.getTargetValue() };
    const SmoothedSource<settled> panR { s.smoothed[5], panRight.getTargetValue() };
    const SmoothedSource<settled> duck { s.smoothed[6], duckAmount.getTargetValue() };
    const SmoothedSource<settled> dryLevel { s.smoothed[7], dryGain.getTargetValue() };
    const SmoothedSource<settled> wetLevel { s.smoothed[8], wetGain.getTargetValue() };
    const Pair largest = Pair {} + std::numeric_limits<float>::max();

    const float autoGainThreshold = k.autoGainThreshold, limiterThreshold = k.limiterThreshold;
    const float wetCompensation = k.wetCompensation;
    const float agAttack = autoGainAttackCoeff, agRelease = autoGainReleaseCoeff;
    const float limAttack = limiterAttackCoeff, limRelease = limiterReleaseCoeff;
    const float dkAttack = duckAttackCoeff, dkRelease = duckReleaseCoeff;
    const Pair plusOne = Pair {} + 1.0f, minusOne = Pair {} - 1.0f;

    int position = start;
    float agEnvelope = autoGainEnvelope, limEnvelope = limiterEnvelope, dkEnvelope = duckEnvelope;
    Pair peak { peaks.blockPeakLeft, peaks.blockPeakRight };
    float minAutoGain = peaks.blockMinAutoGain;

    for (int i = 0; i < numSamples; ++i)
    {
        Pair wet = Pair { shapedL[i], shapedR[i] } * satGain[i];

        if constexpr (autoGainOn)
        {
            agEnvelope = follow (agEnvelope, std::max (std::abs (wet[0]), std::abs (wet[1])), agAttack, agRelease);
            const float a = agEnvelope > autoGainThreshold ? autoGainThreshold / agEnvelope : 1.0f;
            wet = wet * a;
            minAutoGain = std::min (a, minAutoGain);
        }

        const float fb = feedback[i];
        // A host sample that is NaN or infinite is taken as silence.
        const Pair raw { left[i], right[i] };
        const Pair in = select (abs (raw) <= largest, raw, Pair {});
        if constexpr (pingPongOn)
        {
            lineL[position] = (in[0] + in[1]) * 0.5f + fb * wet[1];
            lineR[position] = fb * wet[0];
        }
        else
        {
            const Pair written = fb * wet + in;
            lineL[position] = written[0];
            lineR[position] = written[1];
        }
        position = position + 1 == size ? 0 : position + 1;

        const Pair swapped = __builtin_shufflevector (wet, wet, 1, 0, 2, 3);
        const Pair spread = (direct[i] * wet + cross[i] * swapped) * Pair { panL[i], panR[i] };

        dkEnvelope = follow (dkEnvelope, std::max (std::abs (in[0]), std::abs (in[1])), dkAttack, dkRelease);
        const float duckGain = 1.0f - duck[i] * std::min (4.0f * dkEnvelope, 1.0f);

        const float mixScale = wetLevel[i] * duckGain * wetCompensation;
        const Pair out = spread * mixScale + dryLevel[i] * in;

        limEnvelope = follow (limEnvelope, std::max (std::abs (out[0]), std::abs (out[1])), limAttack, limRelease);
        const float q = limEnvelope > limiterThreshold ? limiterThreshold / limEnvelope : 1.0f;
        Pair y = q * out;
        y = select (y < -1.0f, minusOne, y);
        y = select (y > 1.0f, plusOne, y);

        left[i] = y[0];
        right[i] = y[1];
        const Pair level = abs (y);
        peak = select (level < peak, peak, level);
    }

    writePosition = position;
    if constexpr (autoGainOn)
        autoGainEnvelope = agEnvelope;
    limiterEnvelope = limEnvelope;
    duckEnvelope = dkEnvelope;
    peaks = { peak[0], peak[1], minAutoGain };
}

PelmoraAudioProcessor::LoopPeaks
    PelmoraAudioProcessor::runFastSampleLoop (float* left, float* right, int numSamples, const LoopConstants& k)
{
    LoopPeaks peaks;
    for (int start = 0; start < numSamples;)
    {
        // The shortest read delay the next samples can see: the glide only moves
        // toward its target, and the modulation stays within its two depths.
        const float shortest = std::min ({ smoothedDelayLeft, smoothedDelayRight, k.targetDelaySamples })
                               - (k.wowDepth + k.flutterDepth) - 1.0f;
        // Written so that no value, NaN included, forms an integer out of range.
        const int safe = shortest > (float) (fastChunkLength + 2) ? fastChunkLength
                         : shortest >= 3.0f                       ? (int) shortest - 2
                                                                  : 1;
        const int n = std::min (safe, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        const bool settled = ! (saturationGain.isSmoothing() || feedbackGain.isSmoothing() || widthDirect.isSmoothing()
                                || widthCross.isSmoothing() || panLeft.isSmoothing() || panRight.isSmoothing()
                                || duckAmount.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing());
        const int variant = (k.autoGainOn ? 4 : 0) + (k.pingPongOn ? 2 : 0) + (settled ? 1 : 0);
        switch (variant)
        {
            case 0: runFastChunk<false, false, false> (l, r, n, k, peaks); break;
            case 1: runFastChunk<false, false, true> (l, r, n, k, peaks); break;
            case 2: runFastChunk<false, true, false> (l, r, n, k, peaks); break;
            case 3: runFastChunk<false, true, true> (l, r, n, k, peaks); break;
            case 4: runFastChunk<true, false, false> (l, r, n, k, peaks); break;
            case 5: runFastChunk<true, false, true> (l, r, n, k, peaks); break;
            case 6: runFastChunk<true, true, false> (l, r, n, k, peaks); break;
            default: runFastChunk<true, true, true> (l, r, n, k, peaks); break;
        }
        start += n;
    }
    return peaks;
}
