#include "EngineFixture.h"

// Echo placement: where the first echo lands, synced delay times, and the glide.

namespace
{
// The response of the two loop filters, wide open, to an impulse of the given height.
std::vector<float> filteredImpulse (double sampleRate, float height, size_t length)
{
    juce::dsp::StateVariableTPTFilter<float> lowCut, highCut;
    const juce::dsp::ProcessSpec spec { sampleRate, 512, 2 };
    lowCut.prepare (spec);
    highCut.prepare (spec);
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCut.setCutoffFrequency (20.0f);
    highCut.setCutoffFrequency (std::min (18000.0f, (float) (0.45 * sampleRate)));
    lowCut.setResonance (0.70710677f);
    highCut.setResonance (0.70710677f);

    std::vector<float> out (length);
    for (size_t i = 0; i < length; ++i)
        out[i] = highCut.processSample (0, lowCut.processSample (0, i == 0 ? height : 0.0f));
    return out;
}

// Runs one block and infers, from how far the one-pole glide moved, the delay it glides to (ms).
float glideTargetMs (Engine& engine, int blockSize = 4096)
{
    const double rate = engine.processor.currentSampleRate;
    const double start = engine.processor.smoothedDelayLeft;
    engine.silence (blockSize, blockSize);
    const double end = engine.processor.smoothedDelayLeft;
    const double coeff = 1.0f - std::exp (-1.0f / (float) (0.08 * rate));
    const double remaining = std::pow (1.0 - coeff, blockSize);
    if (end == start)
        return (float) (start / rate * 1000.0);
    return (float) ((end - start * remaining) / (1.0 - remaining) / rate * 1000.0);
}
} // namespace

TEST (EngineTiming, ImpulseLandsAt250MillisecondsToTheSample)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Engine engine (rate);
        engine.clean();
        // 250 ms is stored as 249.999985, a glide target less than half a step
        // of single precision below the prepared quarter second: it stays put.
        ASSERT_NEAR (engine.value ("time"), 250.0f, 1e-4f);

        const size_t echoAt = (size_t) (0.25 * rate); // 11025 and 12000
        Stereo s (echoAt + 2000);
        s.left[0] = s.right[0] = 0.5f;
        engine.run (s);

        // Silence up to the echo (Kill dry, no wet before it), then the filtered impulse.
        EXPECT_EQ (peakOf (s.left, 0, echoAt), 0.0f);
        EXPECT_EQ (peakOf (s.right, 0, echoAt), 0.0f);
        EXPECT_GT (std::abs (s.left[echoAt]), 0.1f);
        EXPECT_GT (std::abs (s.right[echoAt]), 0.1f);

        const auto expected = filteredImpulse (rate, 0.5f, 64);
        for (size_t j = 0; j < expected.size(); ++j)
        {
            EXPECT_NEAR (s.left[echoAt + j], expected[j], 1e-6f) << j;
            EXPECT_NEAR (s.right[echoAt + j], expected[j], 1e-6f) << j;
        }
    }
}

TEST (EngineTiming, SyncedDelayFollowsTempoAndDivisionWithinClamps)
{
    struct Case
    {
        double bpm;
        int division;
        float expectedMs;
    };
    const Case cases[] = {
        { 120.0, 2, 250.0f },        // "1/8" at 120 bpm
        { 90.0, 3, 444.44446f },     // "1/4T": two thirds of a beat
        { 20.0, 7, 2000.0f },        // "1/2" at 20 bpm is 6000 ms, clamped
        { 800.0, 0, 20.0f },         // "1/16" at 800 bpm is 18.75 ms, raised
        { 0.0, 5, 2000.0f },         // tempo 0 counts as 20 bpm: 3000 ms, clamped
        { -40.0, 0, 750.0f },        // below 20 counts as 20: "1/16" is 750 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.bpm << " bpm, division " << c.division);
        Engine engine;
        TestPlayHead head;
        head.bpm = c.bpm;
        engine.processor.setPlayHead (&head);
        engine.set ("sync", 1.0f);
        engine.set ("div", (float) c.division);
        engine.set ("wob", 0.0f);
        EXPECT_NEAR (glideTargetMs (engine), c.expectedMs, 0.05f);
        EXPECT_EQ (engine.processor.hostBpm.load(), (float) c.bpm);
    }
}

TEST (EngineTiming, WithoutATempoTheLastOneStays)
{
    Engine engine;
    engine.set ("sync", 1.0f);
    engine.set ("div", 5.0f); // "1/4"
    EXPECT_NEAR (glideTargetMs (engine), 500.0f, 0.05f); // no play head: 120 bpm

    TestPlayHead head;
    head.bpm = 100.0;
    engine.processor.setPlayHead (&head);
    EXPECT_NEAR (glideTargetMs (engine), 600.0f, 0.05f);

    head.hasBpm = false;
    EXPECT_NEAR (glideTargetMs (engine), 600.0f, 0.05f);
    head.givesPosition = false;
    EXPECT_NEAR (glideTargetMs (engine), 600.0f, 0.05f);
    EXPECT_EQ (engine.processor.hostBpm.load(), 100.0f);
}

TEST (EngineTiming, FreeTimeIgnoresTheTempo)
{
    Engine engine;
    TestPlayHead head;
    head.bpm = 60.0;
    engine.processor.setPlayHead (&head);
    engine.set ("sync", 0.0f);
    engine.set ("time", 700.0f);
    EXPECT_NEAR (glideTargetMs (engine), engine.value ("time"), 0.05f);
}

TEST (EngineTiming, TimeChangeGlidesAsAn80MillisecondOnePole)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Engine engine (rate);
        engine.set ("sync", 0.0f);
        engine.set ("time", 250.0f);
        engine.silence (4096);
        const float start = engine.processor.smoothedDelayLeft;
        ASSERT_EQ (start, (float) (0.25 * rate));

        engine.set ("time", 500.0f);
        const double target = 0.5 * rate;
        const double tau = 0.08 * rate;

        // One sample covers the fraction 1 - exp(-1/tau) of the way: a bend, not a jump.
        engine.silence (1);
        EXPECT_NEAR (engine.processor.smoothedDelayLeft - start, (target - start) * (1.0 - std::exp (-1.0 / tau)), 1e-2);

        int done = 1;
        for (int k : { 100, 1000, (int) tau, 3 * (int) tau })
        {
            engine.silence (k - done, 64);
            done = k;
            const double expected = target - (target - start) * std::exp (-k / tau);
            // Single-precision steps drift by a few parts in 1e5 of the distance.
            EXPECT_NEAR (engine.processor.smoothedDelayLeft, expected, 1e-4 * (target - start)) << k;
            EXPECT_EQ (engine.processor.smoothedDelayRight, engine.processor.smoothedDelayLeft);
        }
    }
}
