/*
 * Pins down the saturator. prepareSaturator(heat) sets the drive to heat × 14 + 1, stores the
 * curve's peak on [−1, 1] as the norm, and returns the small-signal slope at +0.001. saturate and
 * saturateChunk then clip the input to ±1, shape it with the chosen curve and divide by the norm.
 * Type 0 is a symmetric tanh, type 1 a tanh with a softer, lifted negative half, and every other
 * type an exponential fuzz clipped at ±0.8. With saturation off only the clip remains, and the
 * last test demands bit-equal results from both paths.
 */
#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"

#include <cmath>
#include <vector>

namespace
{
// One row of expectations: switch, curve type, Heat, and the norm and gain prepareSaturator should
// produce.
struct PreparedCase
{
    const char* name;
    bool on;
    int type;
    float heat;
    float norm;
    float gain;
};

// The prepared saturator of each curve: its norm (peak on [-1, 1]) and its
// small-signal gain at +0.001, at Heat 0, 0.5 and 1.
const PreparedCase preparedCases[] = {
    { "Tape, Heat 0", true, 0, 0.0f, 0.761594f, 1.313035f },
    { "Tape, Heat 0.5", true, 0, 0.5f, 0.9999998f, 7.999831f },
    { "Tape, Heat 1", true, 0, 1.0f, 1.0f, 14.998875f },
    { "Tube, Heat 0", true, 1, 0.0f, 0.761594f, 1.313035f },
    { "Tube, Heat 0.5", true, 1, 0.5f, 0.9999998f, 7.999831f },
    { "Tube, Heat 1", true, 1, 1.0f, 1.0f, 14.998875f },
    { "Fuzz, Heat 0", true, 2, 0.0f, 0.997629f, 2.003144f },
    { "Fuzz, Heat 0.5", true, 2, 0.5f, 1.0f, 15.898037f },
    { "Fuzz, Heat 1", true, 2, 1.0f, 1.0f, 29.642879f },
    { "off, Heat 0", false, 0, 0.0f, 1.0f, 1.0f },
    { "off, Heat 0.5", false, 2, 0.5f, 1.0f, 1.0f },
    { "off, Heat 1", false, 1, 1.0f, 1.0f, 1.0f },
};

class SaturatorTest : public ::testing::Test
{
protected:
    // Sets the switch and the type first, because prepareSaturator derives the norm and gain from
    // them.
    float prepare (bool on, int type, float heat)
    {
        processor.saturationOn = on;
        processor.saturationType = type;
        return processor.prepareSaturator (heat);
    }

    PelmoraAudioProcessor processor;
};
} // namespace

TEST_F (SaturatorTest, NormAndSmallSignalGainOfEachCurve)
{
    for (const auto& c : preparedCases)
    {
        SCOPED_TRACE (c.name);
        const float gain = prepare (c.on, c.type, c.heat);
        // The drive is set even with saturation off. At Heat 0 the drive is 1, so Tape's norm is
        // tanh 1 ≈ 0.761594 and its gain is tanh(0.001) / 0.761594 / 0.001 ≈ 1.313035. Fuzz at
        // Heat 0 peaks at (1 − exp(−1.6)) / 0.8 ≈ 0.997629, still below its clip.
        EXPECT_FLOAT_EQ (processor.saturationDrive, c.heat * 14.0f + 1.0f);
        EXPECT_NEAR (processor.saturationNorm, c.norm, 1e-6f);
        // The gain tolerance is relative: 0.02 % of the expected value.
        EXPECT_NEAR (gain, c.gain, c.gain * 2e-4f);
    }
}

TEST_F (SaturatorTest, NormIsTheExactPeakAndTheGainTheExactSlope)
{
    // Tape at Heat 0.5: tanh 8 in single precision, and tanh(0.008) / tanh 8 / 0.001.
    const float gain = prepare (true, 0, 0.5f);
    EXPECT_EQ (processor.saturationNorm, std::tanh (8.0f));
    EXPECT_EQ (gain, std::tanh (8.0f * 0.001f) / std::tanh (8.0f) / 0.001f);
}

TEST_F (SaturatorTest, EveryCurveClipsItsInputToPlusMinusOne)
{
    for (bool on : { true, false })
        for (int type : { 0, 1, 2 })
            for (float heat : { 0.0f, 0.3f, 1.0f })
            {
                SCOPED_TRACE (::testing::Message() << "on " << on << " type " << type << " heat " << heat);
                prepare (on, type, heat);
                // Inputs beyond ±1 must give exactly the value at ±1, because the curve only ever
                // sees the clipped input.
                EXPECT_EQ (processor.saturate (2.0f), processor.saturate (1.0f));
                EXPECT_EQ (processor.saturate (1e30f), processor.saturate (1.0f));
                EXPECT_EQ (processor.saturate (-3.0f), processor.saturate (-1.0f));
                EXPECT_LE (std::abs (processor.saturate (1.0f)), 1.0f);
                EXPECT_LE (std::abs (processor.saturate (-1.0f)), 1.0f);
            }
}

TEST_F (SaturatorTest, SaturationOffOnlyClips)
{
    for (int type : { 0, 1, 2 })
        for (float heat : { 0.0f, 1.0f })
        {
            prepare (false, type, heat);
            EXPECT_EQ (processor.saturate (0.5f), 0.5f);
            EXPECT_EQ (processor.saturate (-0.25f), -0.25f);
            EXPECT_EQ (processor.saturate (1.5f), 1.0f);
            EXPECT_EQ (processor.saturate (-1.5f), -1.0f);
        }
}

TEST_F (SaturatorTest, CurveValuesAtTheEnds)
{
    prepare (true, 0, 0.0f); // Tape: tanh 1 divided by itself
    EXPECT_EQ (processor.saturate (1.0f), 1.0f);
    EXPECT_EQ (processor.saturate (-1.0f), -1.0f);

    prepare (true, 1, 0.0f); // Tube: the softer negative half, no lift at Heat 0
    EXPECT_EQ (processor.saturate (1.0f), 1.0f);
    // 0.85 × tanh(−0.55) ≈ −0.4254, and dividing by the norm tanh 1 ≈ 0.7616 gives −0.5586. The
    // lift term is 0 because k − 1 is 0.
    EXPECT_NEAR (processor.saturate (-1.0f), -0.558621f, 1e-6f);

    prepare (true, 1, 1.0f); // Tube at Heat 1: 0.85 tanh(-8.25) + 0.02
    EXPECT_EQ (processor.saturate (1.0f), 1.0f);
    // At Heat 1 the lift is (15 − 1) × 0.02 / 14 = 0.02 at c² = 1. tanh(−8.25) rounds to −1 in
    // single precision, and the norm is 1.
    EXPECT_NEAR (processor.saturate (-1.0f), -0.83f, 1e-6f);

    prepare (true, 2, 0.0f); // Fuzz: zero maps to zero, full scale to full scale
    EXPECT_EQ (processor.saturate (0.0f), 0.0f);
    EXPECT_NEAR (processor.saturate (1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (processor.saturate (-1.0f), -1.0f, 1e-6f);
}

TEST_F (SaturatorTest, FuzzAtFullHeatIsASquareAboveTheKnee)
{
    prepare (true, 2, 1.0f);
    // With drive 15 the fuzz reaches its 0.8 clip where 1 − exp(−24c) = 0.8, that is at c = ln 5 /
    // 24 ≈ 0.06706. So 0.0671 already gives full scale and 0.06 does not.
    for (float c : { 0.0671f, 0.1f, 0.5f, 1.0f })
    {
        EXPECT_EQ (processor.saturate (c), 1.0f) << c;
        EXPECT_EQ (processor.saturate (-c), -1.0f) << c;
    }
    EXPECT_LT (processor.saturate (0.06f), 1.0f); // below the knee the curve still bends
}

TEST_F (SaturatorTest, TypesOutsideTheListShapeAsFuzz)
{
    prepare (true, 2, 0.4f);
    // The reference outputs of type 2 at Heat 0.4, which every out-of-list type must match
    // exactly, norm included.
    const float fuzzNorm = processor.saturationNorm;
    std::vector<float> fuzz;
    for (float x : { -0.7f, -0.05f, 0.0f, 0.02f, 0.3f, 0.9f })
        fuzz.push_back (processor.saturate (x));

    for (int type : { 3, -1, 1000 })
    {
        SCOPED_TRACE (type);
        prepare (true, type, 0.4f);
        EXPECT_EQ (processor.saturationNorm, fuzzNorm);
        size_t i = 0;
        for (float x : { -0.7f, -0.05f, 0.0f, 0.02f, 0.3f, 0.9f })
            EXPECT_EQ (processor.saturate (x), fuzz[i++]);
    }
}

TEST_F (SaturatorTest, TubeIsAsymmetricAndTapeIsNot)
{
    prepare (true, 0, 0.6f);
    // Tape is odd: negating the input negates the output exactly.
    EXPECT_EQ (processor.saturate (-0.4f), -processor.saturate (0.4f));

    prepare (true, 1, 0.6f);
    // Tube's negative half is softer, so −0.4 comes out smaller in magnitude than 0.4.
    EXPECT_GT (processor.saturate (-0.4f), -processor.saturate (0.4f));
}

// The curves, written out formula by formula with the C library's functions:
// the saturator (and with it both sample loops) must give exactly these values.
TEST_F (SaturatorTest, CurvesEqualTheFormulasWithTheLibraryFunctions)
{
    // The clamp comes before the switch, so off means clip only. Tube's lift scales with (k − 1) /
    // 14, which equals heat. The fuzz is clipped at ±0.8 and rescaled to ±1 before the norm
    // divides.
    const auto formula = [] (float x, bool on, int type, float k, float norm)
    {
        const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        if (! on)
            return c;
        float y;
        if (type == 0)
            y = tanhf (k * c);
        else if (type == 1)
            y = c >= 0.0f ? tanhf (k * c) : 0.85f * tanhf (k * 0.55f * c) + ((k - 1.0f) * 0.02f / 14.0f) * c * c;
        else
        {
            const float s = c < 0.0f ? -1.0f : 1.0f;
            y = (1.0f - expf (-std::abs (k * 1.6f * c))) * s;
            y = y < -0.8f ? -0.8f : (y > 0.8f ? 0.8f : y);
            y = y / 0.8f;
        }
        return y / norm;
    };

    std::vector<float> inputs;
    // 4401 inputs spaced 0.000537 apart cover about ±1.18, past both clip points.
    for (int i = -2200; i <= 2200; ++i)
        inputs.push_back ((float) i * 0.000537f);
    for (float tiny : { 1e-30f, -1e-30f, 1e-7f, -1e-7f, 0.0f, -0.0f })
        inputs.push_back (tiny);
    std::vector<float> chunk (inputs.size());

    for (bool on : { true, false })
        for (int type : { 0, 1, 2, 5 })
            for (float heat : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
            {
                SCOPED_TRACE (::testing::Message() << on << " " << type << " " << heat);
                prepare (on, type, heat);
                const float k = processor.saturationDrive, norm = processor.saturationNorm;
                // ASSERT_EQ stops at the first mismatch, so one broken curve cannot flood the log.
                processor.saturateChunk (inputs.data(), chunk.data(), (int) inputs.size());
                for (size_t i = 0; i < inputs.size(); ++i)
                {
                    const float expected = formula (inputs[i], on, type, k, norm);
                    ASSERT_EQ (processor.saturate (inputs[i]), expected) << inputs[i];
                    ASSERT_EQ (chunk[i], expected) << inputs[i];
                }
            }
}
