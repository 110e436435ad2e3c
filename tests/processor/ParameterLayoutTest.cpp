/*
 * Pins the parameter layout the host sees: count, order, IDs, names, labels, version hints,
 * defaults, parameter classes, choice lists, skewed ranges, clamping of plain values, and the
 * division-to-beats mapping. The expectedParameters table is read by index, so its order must
 * match getParameters(). Each test builds its own processor, and the static helpers are called
 * without one.
 */
#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"

#include <climits>

namespace
{
// normalisedDefault is on the host's 0–1 scale. For div, index 2 of 8 choices maps to 2/7.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    float normalisedDefault;
};

// Host order, names, labels and normalised defaults.
const ExpectedParameter expectedParameters[] = {
    { "time", "Time", "ms", 0.5f },
    { "fb", "Feedback", "", 0.13f / 1.1f },
    { "hp", "Low Cut", "Hz", 0.421871f },
    { "lp", "High Cut", "Hz", 0.677024f },
    { "res", "Resonance", "dB", 0.3f },
    { "drive", "Heat", "", 0.0f },
    { "wob", "Wobble", "", 0.2f },
    { "mix", "Mix", "", 0.4f },
    { "width", "Width", "", 1.0f },
    { "pan", "Pan", "", 0.5f },
    { "crazy", "Go Crazy", "", 0.0f },
    { "duck", "Ducking", "", 0.0f },
    { "pingpong", "Ping-Pong", "", 1.0f },
    { "sat", "Saturation On", "", 1.0f },
    { "satType", "Saturation Type", "", 0.0f },
    { "agc", "Auto Gain", "", 1.0f },
    { "dryKill", "Kill Dry", "", 0.0f },
    { "bypass", "Bypass", "", 0.0f },
    { "sync", "Sync", "", 1.0f },
    { "div", "Division", "", 2.0f / 7.0f },
};
} // namespace

TEST (ParameterLayout, HostSeesTwentyParametersInOrder)
{
    PelmoraAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Twenty entries here match the twenty rows of expectedParameters that the loop indexes.
    ASSERT_EQ (params.size(), 20);

    for (int i = 0; i < 20; ++i)
    {
        const auto& expected = expectedParameters[i];
        // A failed ASSERT inside the loop returns from the whole test, not just this iteration.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (p->paramID, expected.id);
        // A 100-character limit compares the full names untruncated.
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getLabel(), expected.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_NEAR (p->getDefaultValue(), expected.normalisedDefault, 1e-6);
        // A fresh processor holds each parameter at its default.
        EXPECT_NEAR (p->getValue(), expected.normalisedDefault, 1e-6);
        // The host's list and the value tree must hand out the same object.
        EXPECT_EQ (processor.parameters.getParameter (expected.id), p);
    }
    // Although a "bypass" bool is in the list, it is not offered to the host as the bypass
    // parameter.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ParameterLayout, ParameterClassesAndChoices)
{
    PelmoraAudioProcessor processor;
    for (const char* id : { "pingpong", "sat", "agc", "dryKill", "bypass", "sync" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (id)), nullptr) << id;

    auto* satType = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("satType"));
    auto* div = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("div"));
    ASSERT_NE (satType, nullptr);
    ASSERT_NE (div, nullptr);
    EXPECT_EQ (satType->choices, juce::StringArray ({ "Tape", "Tube", "Fuzz" }));
    EXPECT_EQ (div->choices, juce::StringArray ({ "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" }));
    // The default division is index 2, "1/8".
    EXPECT_EQ (div->getIndex(), 2);

    // The static name lists equal the parameters' choices, so callers can get the names without
    // building a processor.
    EXPECT_EQ (PelmoraAudioProcessor::getSaturationTypeNames(), satType->choices);
    EXPECT_EQ (PelmoraAudioProcessor::getDivisionNames(), div->choices);
}

TEST (ParameterLayout, CentredRangesPutTheCentreAtHalfTravel)
{
    struct Case { const char* id; float at25, centre, at75, skew; };
    const Case cases[] = {
        { "time", 46.72f, 250.0f, 830.27f, 0.3219788f },
        { "hp", 36.36f, 200.0f, 751.89f, 0.2890648f },
        { "lp", 700.57f, 2700.0f, 7963.26f, 0.3406146f },
    };
    PelmoraAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& range = processor.parameters.getParameter (c.id)->getNormalisableRange();
        // The skew puts half travel on the centre. For time over 20–2000 ms: 20 + 1980 ×
        // 0.5^(1/0.32198) ≈ 20 + 1980 × 0.1161 ≈ 250.
        EXPECT_NEAR (range.skew, c.skew, 1e-6);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // The quarter points of time land near 46.72 and 830.27 ms, within 0.01.
        EXPECT_NEAR (range.convertFrom0to1 (0.25f), c.at25, 0.01);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.centre, c.centre * 1e-6);
        EXPECT_NEAR (range.convertFrom0to1 (0.75f), c.at75, 0.01);
    }
}

TEST (ParameterLayout, PlainValuesAreNotQuantisedAndClampToTheRange)
{
    PelmoraAudioProcessor processor;
    struct Case { const char* id; float plain, expected; };
    const Case cases[] = {
        { "time", 250.3f, 250.3f }, { "time", 5000.0f, 2000.0f }, { "time", -3.0f, 20.0f },
        { "fb", 1.1f, 1.1f },       { "res", -6.0f, -6.0f },      { "res", 20.0f, 14.0f },
        { "pan", -1.0f, -1.0f },    { "lp", 100.0f, 400.0f },     { "mix", 0.123f, 0.123f },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.parameters.getParameter (c.id);
        p->setValueNotifyingHost (p->convertTo0to1 (c.plain));
        // A tolerance of 2e-6 relative plus 1e-6 absolute allows 250.3 ± 0.0005, enough to show no
        // interval snapping. Out-of-range values come back at the ends: time 5000 → 2000 and −3 →
        // 20, res 20 → 14, lp 100 → 400.
        EXPECT_NEAR (PelmoraAudioProcessor::getRawParameterValueAsFloat (processor.parameters, c.id),
                     c.expected, std::abs (c.expected) * 2e-6f + 1e-6f) << c.id << " " << c.plain;
    }
}

TEST (ParameterLayout, DivisionBeatsClampTheIndex)
{
    // Indices below 0, including INT_MIN, read as 0 (0.25 beat). Indices above 7, like 1000, read
    // as 7 (2 beats). In range they follow the names: "1/8T" is 1/3 beat, "1/8D" is 0.75.
    const std::pair<int, float> cases[] = { { -1, 0.25f }, { 0, 0.25f }, { 1, 1.0f / 3.0f }, { 2, 0.5f },
                                            { 3, 2.0f / 3.0f }, { 4, 0.75f }, { 5, 1.0f }, { 6, 1.5f },
                                            { 7, 2.0f }, { 8, 2.0f }, { 1000, 2.0f }, { INT_MIN, 0.25f } };
    for (const auto& [index, beats] : cases)
        EXPECT_EQ (PelmoraAudioProcessor::divisionToBeats (index), beats) << index;
}

TEST (ParameterLayout, ParameterIdCarriesVersionHintOne)
{
    // Hint 1 is the same version hint every parameter reports in the layout test.
    const auto id = PelmoraAudioProcessor::makeParameterID ("time");
    EXPECT_EQ (id.getParamID(), "time");
    EXPECT_EQ (id.getVersionHint(), 1);
}
