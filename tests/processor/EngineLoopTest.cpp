/*
 * Checks the delay loop through the processor's public state and output. Each test builds a fresh
 * Engine, sets parameters in plain values, runs silence or a test signal block by block, then
 * reads a target of a smoothed member (feedback gain, saturation gain), a filter setting, the
 * reported gain reduction, or the processed samples. Parameters are always followed by at least a
 * short run of silence or signal before anything is read, so at least one block has been processed
 * first.
 */
#include "EngineFixture.h"

// What happens inside the loop and at its end: filters, feedback caps, auto gain, limiter, ducking.

namespace
{
// Output windows such as echo + 4000 start after the first echo has arrived, past the filters'
// start-up ring.
constexpr size_t echo = 11025; // 250 ms at 44.1 kHz

// Both channels get the same sine from phase zero, amplitude·sin(2π·hz·i/rate); at 1000 Hz and
// 44.1 kHz one period is 44.1 samples.
Stereo sine (size_t length, float amplitude, double hz, double rate = 44100.0)
{
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return s;
}

Stereo constant (size_t length, float value)
{
    Stereo s (length);
    std::fill (s.left.begin(), s.left.end(), value);
    std::fill (s.right.begin(), s.right.end(), value);
    return s;
}
} // namespace

TEST (EngineLoop, ResonanceMapsToEachFilter)
{
    struct Case
    {
        float res, lowCut, highCut;
    };
    // The bottom, middle and top of the res range. At 0 dB both filters sit at 1/√2 ≈ 0.707107,
    // while the other two points map differently for each filter.
    const Case cases[] = {
        { -6.0f, 0.467181f, 0.354393f },
        { 0.0f, 0.707107f, 0.707107f },
        { 14.0f, 1.859880f, 3.543929f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.res);
        Engine engine;
        engine.set ("res", c.res);
        engine.silence (16);
        EXPECT_NEAR (engine.processor.lowCutFilter.getResonance(), c.lowCut, 1e-6f);
        EXPECT_NEAR (engine.processor.highCutFilter.getResonance(), c.highCut, 1e-6f);
    }
}

TEST (EngineLoop, EachFilterPeaksByItsResonanceAtItsCutoff)
{
    // A sine at the cutoff comes back multiplied by the filter's resonance (the gain
    // of a state-variable filter there); the other filter stands far away.
    struct Case
    {
        const char* name;
        float hp, lp, gain;
    };
    const Case cases[] = { { "low cut", 1000.0f, 18000.0f, 1.859880f }, { "high cut", 20.0f, 1000.0f, 3.543929f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        engine.clean();
        engine.set ("res", 14.0f);
        engine.set ("hp", c.hp);
        engine.set ("lp", c.lp);
        // An hp above 100 Hz marks the low-cut case. The cutoff is read back from the stored
        // parameter, so the sine sits on the value the engine actually uses.
        const float cutoff = c.hp > 100.0f ? engine.value ("hp") : engine.value ("lp");
        auto s = sine (echo + 8000, 0.1f, cutoff);
        engine.run (s);
        // A 1 % tolerance on the expected peak, e.g. 0.1 × 1.859880 ≈ 0.186 ± 0.0019 for the low
        // cut.
        EXPECT_NEAR (peakOf (s.left, echo + 4000, echo + 8000), 0.1f * c.gain, 0.1f * c.gain * 0.01f);
    }
}

TEST (EngineLoop, HighCutStaysBelowTheNyquistLimit)
{
    Engine engine (32000.0);
    engine.set ("lp", 18000.0f);
    engine.silence (16);
    // 14400 Hz is 0.45 × 32000, so an 18 kHz request is lowered to that limit.
    EXPECT_FLOAT_EQ (engine.processor.highCutFilter.getCutoffFrequency(), 14400.0f);
}

TEST (EngineLoop, FeedbackIsCappedWithoutSaturationAndAutoGain)
{
    struct Case
    {
        float fb;
        bool sat, agc;
        float target;
    };
    // Only the case with neither saturation nor auto gain lowers 1.1 to 0.97. A value under the
    // cap, like 0.5, passes unchanged.
    const Case cases[] = {
        { 1.1f, false, false, 0.97f }, { 1.1f, true, false, 1.1f }, { 1.1f, false, true, 1.1f },
        { 1.1f, true, true, 1.1f },    { 0.5f, false, false, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.fb << " sat " << c.sat << " agc " << c.agc);
        Engine engine;
        engine.set ("fb", c.fb);
        engine.set ("sat", c.sat ? 1.0f : 0.0f);
        engine.set ("agc", c.agc ? 1.0f : 0.0f);
        engine.silence (64);
        EXPECT_FLOAT_EQ (engine.processor.feedbackGain.getTargetValue(), c.target);
    }
}

TEST (EngineLoop, FeedbackIsTamedAfterTheHostStopsUnlessGoingCrazy)
{
    Engine engine;
    TestPlayHead head;
    engine.processor.setPlayHead (&head);
    engine.set ("fb", 1.0f);
    // Each call runs 64 samples of silence, so the play head is asked again before the target is
    // read.
    const auto target = [&engine] {
        engine.silence (64);
        return engine.processor.feedbackGain.getTargetValue();
    };

    EXPECT_FLOAT_EQ (target(), 1.0f); // never played: no cap
    head.playing = true;
    EXPECT_FLOAT_EQ (target(), 1.0f);
    head.playing = false;
    // Playing and then stopping holds a feedback of 1 at 0.85, whereas before any play it stayed
    // at 1.
    EXPECT_FLOAT_EQ (target(), 0.85f);
    EXPECT_FLOAT_EQ (target(), 0.85f); // stays through any number of stopped blocks
    engine.processor.panicRequested = true;
    EXPECT_FLOAT_EQ (target(), 0.85f); // a panic does not clear it
    // A setting already below 0.85 is left as set.
    engine.set ("fb", 0.5f);
    EXPECT_FLOAT_EQ (target(), 0.5f);
    engine.set ("fb", 1.0f);
    // Any nonzero Go Crazy, even 0.01, lifts the stopped-host cap.
    engine.set ("crazy", 0.01f);
    EXPECT_FLOAT_EQ (target(), 1.0f);
    engine.set ("crazy", 0.0f);
    EXPECT_FLOAT_EQ (target(), 0.85f);
    head.playing = true;
    EXPECT_FLOAT_EQ (target(), 1.0f);
}

TEST (EngineLoop, AutoGainSettlesAtMinus14dBFS)
{
    Engine engine;
    engine.clean();
    engine.set ("agc", 1.0f);
    // A wet level of 1: a loud sine clipped by the saturator's input clip.
    auto s = sine (echo + 30000, 100.0f, 1000.0);
    engine.run (s);

    // The reduction is reported as negative dB: a wet level of 1 brought down to −14 dBFS.
    EXPECT_NEAR (engine.processor.gainReductionDb.load(), -14.0f, 0.02f);
    // 10^(−14/20) ≈ 0.19953 is the peak over the last 2000 samples, once the gain has settled.
    EXPECT_NEAR (peakOf (s.left, s.size() - 2000), 0.19952624f, 0.001f);
    EXPECT_NEAR (peakOf (s.right, s.size() - 2000), 0.19952624f, 0.001f);

    engine.set ("agc", 0.0f);
    engine.silence (512);
    // Turning auto gain off resets the report to exactly 0 within 512 samples.
    EXPECT_EQ (engine.processor.gainReductionDb.load(), 0.0f);
}

TEST (EngineLoop, AutoGainReportsNothingWithoutReduction)
{
    Engine engine;
    engine.clean();
    engine.set ("agc", 1.0f);
    // 0.05 is about −26 dBFS, below the −14 dB target, so nothing is reduced.
    auto s = sine (echo + 4096, 0.05f, 1000.0);
    engine.run (s);
    EXPECT_EQ (engine.processor.gainReductionDb.load(), 0.0f);
}

TEST (EngineLoop, LimiterSettlesAtMinus1dBFSAndNeverPassesFullScale)
{
    for (float level : { 1.0f, 10.0f })
    {
        SCOPED_TRACE (level);
        Engine engine;
        // With bypass on, the constant input reaches the output limiter directly. The 4096 silent
        // samples let the bypass change settle first.
        engine.set ("bypass", 1.0f);
        engine.silence (4096);

        auto s = constant (22050, level);
        s.left[0] = s.right[0] = 0.1f; // a quiet start, then a sudden jump
        engine.run (s);

        EXPECT_LE (peakOf (s.left), 1.0f);
        EXPECT_LE (peakOf (s.right), 1.0f);
        EXPECT_EQ (s.left[1], std::min (level, 1.0f)); // the jump passes until the envelope catches up
        // 0.8912509 is 10^(−1/20), i.e. −1 dBFS, for an input of 1 as well as 10.
        EXPECT_NEAR (s.left.back(), 0.8912509f, 1e-5f);
        EXPECT_NEAR (s.right.back(), 0.8912509f, 1e-5f);
    }
}

TEST (EngineLoop, DuckingLowersTheWetByTheInputEnvelope)
{
    // The left output from echo + 2000 on, for ducking amounts 0, 0.5 and 1.
    std::vector<float> echoes[3];
    const float amounts[] = { 0.0f, 0.5f, 1.0f };
    for (int i = 0; i < 3; ++i)
    {
        Engine engine;
        engine.clean();
        engine.set ("duck", amounts[i]);
        auto s = sine (echo + 6000, 0.5f, 500.0); // an input envelope above 0.25 all along
        engine.run (s);
        echoes[i].assign (s.left.begin() + (long) echo + 2000, s.left.end());
    }

    // The unducked echo must be loud, or the scaled comparisons below would prove little.
    EXPECT_GT (peakOf (echoes[0]), 0.3f);
    for (size_t j = 0; j < echoes[0].size(); ++j)
    {
        // The comparisons are bit-exact: half the amount gives exactly half the echo, and full
        // ducking gives exact zero.
        EXPECT_EQ (echoes[1][j], 0.5f * echoes[0][j]) << j;
        EXPECT_EQ (echoes[2][j], 0.0f) << j;
    }
}

TEST (EngineLoop, SaturationGainCompensatesTheCurveByGoCrazy)
{
    struct Case
    {
        bool sat;
        float drive, crazy, target;
    };
    const Case cases[] = {
        { true, 0.0f, 0.0f, 0.761594f },  // 1 / slope: full compensation
        { true, 0.0f, 1.0f, 1.0f },       // the raw drive compensation, 1 at Heat 0
        { true, 1.0f, 1.0f, 0.740741f },  // 1 / 1.35
        { false, 0.7f, 0.3f, 1.0f },      // saturation off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "sat " << c.sat << " drive " << c.drive << " crazy " << c.crazy);
        Engine engine;
        engine.set ("sat", c.sat ? 1.0f : 0.0f);
        // Type index 0 is "Tape" in the choice list.
        engine.set ("satType", 0.0f);
        engine.set ("drive", c.drive);
        engine.set ("crazy", c.crazy);
        engine.silence (64);
        EXPECT_NEAR (engine.processor.saturationGain.getTargetValue(), c.target, 1e-6f);
    }
}
