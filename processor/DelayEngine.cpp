// The delay engine: what processBlock does once per block, and the sample
// loop evaluated formula by formula. The fast loop (FastSampleLoop.cpp) gives
// the same output bit for bit.

#include "processor/PelmoraAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// A host sample that is NaN or infinite is taken as silence: one such sample
// would otherwise circulate in the lines, filters and envelopes for ever.
inline float finiteOrZero (float x) noexcept
{
    // Replacing only the non-finite sample keeps every finite value exactly as the host sent it.
    return std::isfinite (x) ? x : 0.0f;
}

// Written so that a NaN lands on the lower bound: no index is ever formed from it.
inline float clampDelay (float delay, float upper) noexcept
{
    // Any delay below one sample, and NaN, returns 1; the upper bound is the caller's, size minus
    // 4 in this file.
    if (! (delay >= 1.0f))
        return 1.0f;
    return delay > upper ? upper : delay;
}

// The follow step shared by the three peak envelopes.
inline float follow (float envelope, float level, float attack, float release) noexcept
{
    // A one-pole follower: the attack coefficient when the level rises above the envelope, the
    // release coefficient otherwise. A coefficient nearer 1 moves more slowly; for example,
    // envelope 0, level 1 and attack 0.9 give 0.1.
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
    // Denormals are flushed for the block, so decaying feedback tails do not fall into slow
    // denormal arithmetic.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Both sample loops write channels 0 and 1, so a block without two channels, an empty block or
    // an unallocated delay line passes through untouched.
    if (getTotalNumOutputChannels() < 2 || numSamples == 0 || delayBufferSize == 0
        || buffer.getNumChannels() < 2)
        return;

    // With a mono input, left is copied into right, so the stereo loop sees the same signal on
    // both sides.
    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // Panic silences the echoes; the glides, phases and ducking carry on.
    if (panicRequested.exchange (false))
    {
        // The exchange clears the flag, so each request clears the state once. The glides, wow and
        // flutter phases and the duck envelope are kept.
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
        // Without a position from the host, the last tempo, play state and time stay as they were.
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
    // Switch parameters count as on above 0.5; choice parameters are truncated to an index.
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
    // The high cut is capped at 0.45 of the sample rate, below Nyquist; at 44100 Hz that is 19845
    // Hz.
    const float lp = std::min (p.lp.read(), (float) (0.45 * currentSampleRate));
    const float time = p.time.read();

    float delayTimeMs = time;
    if (syncOn)
    {
        // The tempo is floored at 20 BPM and the synced time is clamped to 20 to 2000 ms; at 120
        // BPM a one-beat division gives 500 ms.
        const float bpm = std::max (hostBpm.load(), 20.0f);
        const float x = 60000.0f / bpm * divisionToBeats (divisionIndex);
        delayTimeMs = x < 20.0f ? 20.0f : std::min (x, 2000.0f);
    }

    const float saturationSlope = prepareSaturator (drive);

    float effectiveFeedback = fb;
    // With neither saturation nor auto gain on, feedback is capped at 0.97; with either on, the
    // set value passes unchanged.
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
    // Resonance in dB scales a Q of 0.7071 (the low cut takes 60% of it) with a floor of 0.1; res
    // 6 gives about 1.41 for the high cut and 1.07 for the low cut.
    lowCutFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, res * 0.6f / 20.0f), 0.1f));
    highCutFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, res / 20.0f), 0.1f));

    const float halfPi = 1.5707964f;
    // Equal-power crossfade: at mix 0.5 dry and wet are both about 0.707. Bypass forces dry 1 and
    // wet 0, and dry kill sets dry to 0.
    dryGain.setTargetValue (bypassOn ? 1.0f : (dryKillOn ? 0.0f : std::cos (mix * halfPi)));
    wetGain.setTargetValue (bypassOn ? 0.0f : std::sin (mix * halfPi));
    feedbackGain.setTargetValue (effectiveFeedback);
    // At width 1 direct is 1 and cross is 0, leaving the sides as they are; at width 0 both are
    // 0.5, which gives mono.
    widthDirect.setTargetValue ((width + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    // Pan only lowers the far side: pan 0.5 gives left 0.5 and right 1.
    panLeft.setTargetValue (std::min (1.0f - pan, 1.0f));
    panRight.setTargetValue (std::min (1.0f + pan, 1.0f));

    // Full compensation of the curve's small-signal gain at Go Crazy 0, the raw drive at 1.
    const float driveCompensation = saturationOn ? 1.0f / (1.0f + 0.35f * drive) : 1.0f;
    const float inverseSlope = 1.0f / saturationSlope;
    // The result is driveCompensation^crazy times slope^(crazy−1), moving geometrically from
    // 1/slope at crazy 0 to driveCompensation at crazy 1. Slope 2, compensation 0.5 and crazy 0.5
    // give 0.5.
    saturationGain.setTargetValue (std::pow (driveCompensation / inverseSlope, crazy) * inverseSlope);

    LoopConstants k;
    k.pingPongOn = pingPongOn;
    k.autoGainOn = autoGainOn;
    // The wet boost is at most 2, the square root of the slope capped at 4; it fades to 1 as crazy
    // reaches 1.
    k.wetCompensation = std::pow (std::sqrt (std::min (4.0f, saturationSlope)), 1.0f - crazy);
    // At 48 kHz, 500 ms is 24000 samples. The glide coefficient gives a one-pole with an 80 ms
    // time constant.
    k.targetDelaySamples = (float) ((double) delayTimeMs * 0.001 * currentSampleRate);
    k.delaySmoothingCoeff = 1.0f - std::exp (-1.0f / (float) (0.08 * currentSampleRate));
    // At wob 1 and 48 kHz, wow swings 168 samples and flutter 12. The left and right rates differ,
    // so the two sides drift apart.
    k.wowDepth = (float) currentSampleRate * (wob * 0.0035f);
    k.flutterDepth = (float) currentSampleRate * (wob * 0.00025f);
    k.wowIncrementLeft = 0.61 / currentSampleRate;
    k.wowIncrementRight = 0.53 / currentSampleRate;
    k.flutterIncrementLeft = 3.7 / currentSampleRate;
    k.flutterIncrementRight = 4.1 / currentSampleRate;
    // The auto-gain threshold is about 0.2 (−14 dB) and the limiter threshold about 0.891 (−1 dB).
    k.autoGainThreshold = std::pow (10.0f, -0.7f);
    k.limiterThreshold = std::pow (10.0f, -0.05f);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const LoopPeaks peaks = usePlainSampleLoop ? runPlainSampleLoop (left, right, numSamples, k)
                                               : runFastSampleLoop (left, right, numSamples, k);

    // Meters fall by a factor of 0.8 per block and jump up to a new peak at once.
    meterLeft = std::max (meterLeft.load() * 0.8f, peaks.blockPeakLeft);
    meterRight = std::max (meterRight.load() * 0.8f, peaks.blockPeakRight);

    // A block minimum that is not positive, NaN included, reads as −60 dB; the dB value is floored
    // there too.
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

    // Example: size 1000, writePosition 10 and delay 25.5 give −15.5, which wraps to 984.5, then
    // the mean of taps 984 and 985.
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

        // Each side glides toward the target delay separately, one step per sample.
        smoothedDelayLeft = (k.targetDelaySamples - smoothedDelayLeft) * k.delaySmoothingCoeff + smoothedDelayLeft;
        smoothedDelayRight = (k.targetDelaySamples - smoothedDelayRight) * k.delaySmoothingCoeff + smoothedDelayRight;

        const float modL = (float) std::sin (twoPi * flutterPhaseLeft) * k.flutterDepth
                           + (float) std::sin (twoPi * wowPhaseLeft) * k.wowDepth;
        const float modR = (float) std::sin (twoPi * wowPhaseRight) * k.wowDepth
                           + (float) std::sin (twoPi * flutterPhaseRight) * k.flutterDepth;

        // The increments are far below 1, so one subtraction keeps each phase in [0, 1).
        wowPhaseLeft += k.wowIncrementLeft;
        if (wowPhaseLeft >= 1.0) wowPhaseLeft -= 1.0;
        wowPhaseRight += k.wowIncrementRight;
        if (wowPhaseRight >= 1.0) wowPhaseRight -= 1.0;
        flutterPhaseLeft += k.flutterIncrementLeft;
        if (flutterPhaseLeft >= 1.0) flutterPhaseLeft -= 1.0;
        flutterPhaseRight += k.flutterIncrementRight;
        if (flutterPhaseRight >= 1.0) flutterPhaseRight -= 1.0;

        // Modulation is added before the clamp, so a deep wob at a short delay still stays at
        // least one sample.
        const float delayL = clampDelay (modL + smoothedDelayLeft, upperDelay);
        const float delayR = clampDelay (modR + smoothedDelayRight, upperDelay);

        const float readL = readDelayInterpolated (delayLineLeft, delayL);
        const float readR = readDelayInterpolated (delayLineRight, delayR);

        // Channel indexes 0 and 1 keep separate filter states; the low cut runs before the high
        // cut.
        const float filteredL = highCutFilter.processSample (0, lowCutFilter.processSample (0, readL));
        const float filteredR = highCutFilter.processSample (1, lowCutFilter.processSample (1, readR));

        const float g = saturationGain.getNextValue();
        float wetL = saturate (filteredL) * g;
        float wetR = saturate (filteredR) * g;

        if (k.autoGainOn)
        {
            const float level = std::max (std::abs (wetL), std::abs (wetR));
            autoGainEnvelope = follow (autoGainEnvelope, level, autoGainAttackCoeff, autoGainReleaseCoeff);
            // Above the threshold the wet is scaled to hold the envelope at it. This happens
            // before the feedback write, so it bounds the loop too.
            const float a = autoGainEnvelope > k.autoGainThreshold ? k.autoGainThreshold / autoGainEnvelope : 1.0f;
            wetL = wetL * a;
            wetR = wetR * a;
            peaks.blockMinAutoGain = std::min (a, peaks.blockMinAutoGain);
        }

        const float fb = feedbackGain.getNextValue();
        if (k.pingPongOn)
        {
            // Ping-pong feeds the mono input only into the left line and crosses the wet signal
            // between sides, so echoes alternate. Otherwise each side feeds itself.
            delayLineLeft[(size_t) writePosition] = (inL + inR) * 0.5f + fb * wetR;
            delayLineRight[(size_t) writePosition] = fb * wetL;
        }
        else
        {
            delayLineLeft[(size_t) writePosition] = fb * wetL + inL;
            delayLineRight[(size_t) writePosition] = fb * wetR + inR;
        }
        // The write position advances after the write, so the next sample's one-sample delay reads
        // this value.
        if (++writePosition == delayBufferSize)
            writePosition = 0;

        const float d = widthDirect.getNextValue();
        const float x = widthCross.getNextValue();
        const float pl = panLeft.getNextValue();
        const float pr = panRight.getNextValue();
        const float spreadL = (d * wetL + x * wetR) * pl;
        const float spreadR = (d * wetR + x * wetL) * pr;

        duckEnvelope = follow (duckEnvelope, std::max (std::abs (inL), std::abs (inR)), duckAttackCoeff, duckReleaseCoeff);
        // The envelope follows the dry input: from 0.25 up the duck is full, so at duck amount 1
        // the wet is silenced.
        const float duckGain = 1.0f - duckAmount.getNextValue() * std::min (4.0f * duckEnvelope, 1.0f);

        const float dry = dryGain.getNextValue();
        const float wet = wetGain.getNextValue();
        const float s = wet * duckGain * k.wetCompensation;
        const float outL = spreadL * s + dry * inL;
        const float outR = spreadR * s + dry * inR;

        limiterEnvelope = follow (limiterEnvelope, std::max (std::abs (outL), std::abs (outR)),
                                  limiterAttackCoeff, limiterReleaseCoeff);
        // The limiter scales above −1 dB; the hard clip to ±1 catches what the attack lets
        // through.
        const float q = limiterEnvelope > k.limiterThreshold ? k.limiterThreshold / limiterEnvelope : 1.0f;
        const float yL = juce::jlimit (-1.0f, 1.0f, q * outL);
        const float yR = juce::jlimit (-1.0f, 1.0f, q * outR);

        left[i] = yL;
        right[i] = yR;
        // The peaks are taken from the final output, after the limiter and the clip.
        peaks.blockPeakLeft = std::max (std::abs (yL), peaks.blockPeakLeft);
        peaks.blockPeakRight = std::max (std::abs (yR), peaks.blockPeakRight);
    }

    return peaks;
}
