/*
 * Checks the processor's lifecycle without running any audio. It covers what a new instance
 * reports and holds, what prepareToPlay allocates and derives from the sample rate, what a second
 * prepare clears and what it keeps, that releaseResources leaves the delay lines allocated, which
 * bus layouts are accepted, and that the factory builds this processor. The tests read engine
 * members directly. rampSteps and smoothedValues measure each smoother's ramp length without
 * disturbing the processor.
 */
#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"

#include <cmath>

namespace
{
using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Takes the smoother by value, so counting moves only the copy. Raising the target by 1 starts a
// ramp, and the loop counts getNextValue calls until it ends; that count is the ramp length in
// samples set by the last reset. The 1,000,000 cap keeps a smoother that never settles from
// hanging the test.
int rampSteps (Smoothed smoothed)
{
    smoothed.setTargetValue (smoothed.getTargetValue() + 1.0f);
    int steps = 0;
    while (smoothed.isSmoothing() && steps < 1000000)
    {
        smoothed.getNextValue();
        ++steps;
    }
    return steps;
}

// The nine smoothed members; a smoothed member is covered by the ramp check only if it is listed
// here.
std::vector<Smoothed*> smoothedValues (PelmoraAudioProcessor& p)
{
    return { &p.dryGain, &p.wetGain, &p.feedbackGain, &p.widthDirect, &p.widthCross,
             &p.saturationGain, &p.panLeft, &p.panRight, &p.duckAmount };
}
} // namespace

TEST (ProcessorLifecycle, FreshProcessor)
{
    // No prepareToPlay has run, so these are the constructor's values: empty delay lines, size 0
    // and the 44100 default rate.
    PelmoraAudioProcessor p;
    EXPECT_EQ (p.getName(), "Pelmora Delay");
    EXPECT_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // An index past the single program still gives an empty name.
    EXPECT_EQ (p.getProgramName (7), "");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.hostBpm.load(), 120.0f);
    EXPECT_EQ (p.meterLeft.load(), 0.0f);
    EXPECT_EQ (p.meterRight.load(), 0.0f);
    EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (p.uiScale.load(), 0.0f);
    EXPECT_EQ (p.uiTint.load(), 0.0f);
    EXPECT_FALSE (p.uiNeg.load());
    EXPECT_FALSE (p.panicRequested.load());
    EXPECT_EQ (p.delayBufferSize, 0);
    EXPECT_TRUE (p.delayLineLeft.empty());
    EXPECT_EQ (p.currentSampleRate, 44100.0);
    EXPECT_TRUE (p.saturationOn);
    EXPECT_EQ (p.saturationDrive, 1.0f);
    EXPECT_EQ (p.saturationNorm, 1.0f);

    // Program calls are accepted and ignored.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    // Buses: one stereo input and one stereo output, both enabled.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST (ProcessorLifecycle, PrepareSetsSizesCoefficientsAndRamps)
{
    // Each row holds the sample rate, the block size passed to prepareToPlay, the expected line
    // length, the starting delay in samples and the ramp length in samples.
    struct Case { double rate; int block; int size; float delay; int ramp; };
    // The sizes fit rate × 4.5 + 8, e.g. 48000 × 4.5 + 8 = 216008. The delay is a quarter second
    // (44100 / 4 = 11025) and the ramp 30 ms (96000 × 0.03 = 2880). A block size of 0 must still
    // prepare.
    const Case cases[] = {
        { 44100.0, 512, 198458, 11025.0f, 1323 },
        { 48000.0, 0, 216008, 12000.0f, 1440 },
        { 96000.0, 256, 432008, 24000.0f, 2880 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PelmoraAudioProcessor p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p.currentSampleRate, c.rate);
        EXPECT_EQ (p.delayBufferSize, c.size);
        ASSERT_EQ ((int) p.delayLineLeft.size(), c.size);
        ASSERT_EQ ((int) p.delayLineRight.size(), c.size);
        EXPECT_TRUE (std::all_of (p.delayLineLeft.begin(), p.delayLineLeft.end(), [] (float s) { return s == 0.0f; }));
        EXPECT_EQ (p.writePosition, 0);
        EXPECT_EQ (p.smoothedDelayLeft, c.delay);
        EXPECT_EQ (p.smoothedDelayRight, c.delay);
        for (auto* s : smoothedValues (p))
        {
            // Every smoother gets the same ramp length and starts at 0.
            EXPECT_EQ (rampSteps (*s), c.ramp);
            EXPECT_EQ (s->getCurrentValue(), 0.0f);
        }

        // Gives a one-pole coefficient exp(−1 / samples) computed in single precision. The exact
        // EXPECT_EQ below requires prepareToPlay to compute it the same way.
        const auto coefficient = [&] (double samples) { return expf (-1.0f / (float) samples); };
        EXPECT_EQ (p.autoGainAttackCoeff, coefficient (c.rate * 0.002));
        EXPECT_EQ (p.autoGainReleaseCoeff, coefficient (c.rate * 0.18));
        EXPECT_EQ (p.limiterAttackCoeff, coefficient (c.rate * 0.001));
        EXPECT_EQ (p.limiterReleaseCoeff, coefficient (c.rate * 0.1));
        EXPECT_EQ (p.duckAttackCoeff, coefficient (c.rate * 0.005));
        EXPECT_EQ (p.duckReleaseCoeff, coefficient (c.rate * 0.25));
    }

    PelmoraAudioProcessor at48;
    at48.prepareToPlay (48000.0, 0);
    // Worked values at 48 kHz: 2 ms is 96 samples, and exp(−1/96) ≈ 0.9896374. 1 ms is 48 samples,
    // giving ≈ 0.9793822. 250 ms is 12000 samples, giving ≈ 0.9999167.
    EXPECT_NEAR (at48.autoGainAttackCoeff, 0.9896374f, 1e-7);
    EXPECT_NEAR (at48.limiterAttackCoeff, 0.9793822f, 1e-7);
    EXPECT_NEAR (at48.duckReleaseCoeff, 0.9999167f, 1e-7);
    EXPECT_EQ (at48.lowCutFilter.getType(), juce::dsp::StateVariableTPTFilterType::highpass);
    EXPECT_EQ (at48.highCutFilter.getType(), juce::dsp::StateVariableTPTFilterType::lowpass);
}

TEST (ProcessorLifecycle, SecondPrepareResetsTheEngineAndKeepsSharedValues)
{
    PelmoraAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Stand-in for a running engine: echoes, envelopes, phases, targets, shared values.
    p.delayLineLeft[100] = 0.5f;
    p.delayLineRight[200] = -0.5f;
    p.writePosition = 1234;
    p.smoothedDelayLeft = 99.0f;
    p.autoGainEnvelope = p.limiterEnvelope = p.duckEnvelope = 0.3f;
    p.wowPhaseLeft = p.wowPhaseRight = p.flutterPhaseLeft = p.flutterPhaseRight = 0.4;
    p.wetGain.setTargetValue (0.7f);
    p.dryGain.setTargetValue (0.2f);
    p.wasPlaying = true;
    p.saturationType = 2;
    p.saturationDrive = 5.0f;
    p.hostBpm = 133.0f;
    p.meterLeft = 0.5f;
    p.uiTint = 0.25f;
    p.uiScale = 1.2f;
    p.uiNeg = true;
    p.panicRequested = true;

    // Re-preparing at a new rate must resize both lines to the 48 kHz length and refill them with
    // zeros.
    p.prepareToPlay (48000.0, 256);

    EXPECT_EQ ((int) p.delayLineLeft.size(), 216008);
    EXPECT_TRUE (std::all_of (p.delayLineLeft.begin(), p.delayLineLeft.end(), [] (float s) { return s == 0.0f; }));
    EXPECT_TRUE (std::all_of (p.delayLineRight.begin(), p.delayLineRight.end(), [] (float s) { return s == 0.0f; }));
    EXPECT_EQ (p.writePosition, 0);
    EXPECT_EQ (p.smoothedDelayLeft, 12000.0f);
    EXPECT_EQ (p.autoGainEnvelope, 0.0f);
    EXPECT_EQ (p.limiterEnvelope, 0.0f);
    EXPECT_EQ (p.duckEnvelope, 0.0f);
    EXPECT_EQ (p.wowPhaseLeft, 0.0);
    EXPECT_EQ (p.flutterPhaseRight, 0.0);

    // Smoothed values jump to the targets the last block set: no glide after a re-prepare.
    EXPECT_EQ (p.wetGain.getCurrentValue(), 0.7f);
    EXPECT_EQ (p.dryGain.getCurrentValue(), 0.2f);
    EXPECT_FALSE (p.wetGain.isSmoothing());

    // The play flag, saturation settings, host tempo, meter, look values and a pending panic
    // request all survive the re-prepare.
    EXPECT_TRUE (p.wasPlaying);
    EXPECT_EQ (p.saturationType, 2);
    EXPECT_EQ (p.saturationDrive, 5.0f);
    EXPECT_EQ (p.hostBpm.load(), 133.0f);
    EXPECT_EQ (p.meterLeft.load(), 0.5f);
    EXPECT_EQ (p.uiTint.load(), 0.25f);
    EXPECT_EQ (p.uiScale.load(), 1.2f);
    EXPECT_TRUE (p.uiNeg.load());
    EXPECT_TRUE (p.panicRequested.load());
}

TEST (ProcessorLifecycle, ReleaseResourcesKeepsTheLines)
{
    PelmoraAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.delayLineLeft[10] = 0.25f;
    // Both the length and the contents of the lines must stay.
    p.releaseResources();
    EXPECT_EQ ((int) p.delayLineLeft.size(), p.delayBufferSize);
    EXPECT_EQ (p.delayLineLeft[10], 0.25f);
}

TEST (ProcessorLifecycle, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Only a stereo output is accepted, fed by a stereo or a mono input. A disabled input, a mono
    // or disabled output, or 5.1 on either side is refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    PelmoraAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The streamed descriptions name the pair that failed.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorLifecycle, FactoryMakesAProcessor)
{
    // The unique_ptr owns what the factory returns, and the dynamic_cast checks its concrete type.
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    EXPECT_NE (dynamic_cast<PelmoraAudioProcessor*> (made.get()), nullptr);
}
