/*
 * Drives an open editor with thousands of page messages carrying random payloads. After each
 * message it checks that the editor's size, the processor's UI scale and tint, and every parameter
 * stay within their ranges. RandomPayloads builds nested vars from a fixed seed, so a failure
 * repeats with the same sequence. The test cycles through the event names in order and runs the
 * editor's timer every seventh message. At the end it checks that no save wrote anything outside
 * the presets folder.
 */
#include "tests/editor/EditorFixture.h"

using namespace editortest;

namespace
{
// Random payloads of every kind the page's messages can carry once parsed,
// with the values that have tripped readers before: non-finite and huge
// numbers, numeric and "nan" texts, names that point outside a folder.
class RandomPayloads
{
public:
    // A fixed seed gives the same payload sequence on every run, so a failing message can be
    // reproduced.
    explicit RandomPayloads (juce::int64 seed) : random (seed) {}

    juce::var value (int depth = 0)
    {
        // Past depth 3 only kinds 0 to 3 are drawn (number, text, boolean, void or undefined).
        // Arrays and objects therefore stop nesting, and the recursion ends after a few levels.
        switch (random.nextInt (depth > 3 ? 4 : 6))
        {
            case 0:  return number();
            case 1:  return text();
            case 2:  return random.nextBool();
            case 3:  return random.nextBool() ? juce::var() : juce::var::undefined();
            case 4:
            {
                juce::Array<juce::var> array;
                for (int i = random.nextInt (4); --i >= 0;)
                    array.add (value (depth + 1));
                return array;
            }
            default: return object (depth);
        }
    }

    juce::var object (int depth = 0)
    {
        static const char* const names[] = { "h", "s", "tint", "neg", "name", "data", "time", "fb", "hp", "lp", "res",
                                              "drive", "wob", "mix", "width", "pan", "duck", "crazy", "mode", "sat",
                                              "satType", "agc", "dryKill", "bypass", "sync", "div", "bpm", "x" };
        auto* o = new juce::DynamicObject();

        // Names are drawn with repeats allowed, and a repeated name overwrites the earlier
        // property, so an object holds between zero and seven distinct members.
        for (int i = random.nextInt (8); --i >= 0;)
            o->setProperty (names[random.nextInt ((int) std::size (names))], value (depth + 1));

        return juce::var (o);
    }

private:
    juce::var number()
    {
        // Mixes the IEEE edge values with numbers near the editor's own limits, such as 0.6 and
        // 1.8 (the scale bounds asserted in the test below).
        const double specials[] = { 0.0, -0.0, 1.0e300, -1.0e300, 5e-324, std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                    4.0e9, -4.0e9, 0.6, 1.8, 400, 2000 };

        switch (random.nextInt (3))
        {
            case 0:  return specials[random.nextInt ((int) std::size (specials))];
            case 1:  return random.nextInt();
            // The scale runs from 10^-4 (nextInt gives 0) to 10^7 (nextInt gives 11), times a
            // factor in [-0.5, 0.5). This spreads plain numbers over eleven orders of magnitude,
            // with both signs.
            default: return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (12) - 4);
        }
    }

    juce::String text()
    {
        const char* const texts[] = { "", " ", "nan", "-inf", "1e999", "0x10", "pp", "PP", "normal", "tube", "FUZZ",
                                      "1/8T", "1/8t", "~", "~root", "..", "../../x", ".", "a/b:c", "A#1", "x.pelmora",
                                      "\xe6\xbc\xa2", "  1.5  ", "true", "false", "?*<>|" };
        return juce::String::fromUTF8 (texts[random.nextInt ((int) std::size (texts))]);
    }

    juce::Random random;
};
} // namespace

TEST_F (EditorTest, RandomPageEventsNeverBreakTheEditorOrTheParameters)
{
    auto& e = open();
    // The launcher drops its callback, so presetLoad never opens a real dialog and never imports
    // anything during the run.
    e.testSeam.launchImportDialog = [] (std::function<void (const juce::File&)>) {};
    RandomPayloads payloads (20240611);

    static const char* const events[] = { "ready", "presetSave", "presetLoad", "presetDelete", "params",
                                          "panic", "ui", "fit", "resize" };

    for (int i = 0; i < 4000; ++i)
    {
        // Nine event names and a period of five are coprime, so every event receives both
        // non-object values and objects over the 4000 messages.
        const auto* id = events[(size_t) i % std::size (events)];
        page (id, i % 5 == 0 ? payloads.value() : payloads.object());

        if (i % 7 == 0)
            tick();

        // These bounds hold after every message, whatever sizes "resize" or "fit" asked for.
        ASSERT_GE (e.getWidth(), 450);
        ASSERT_LE (e.getWidth(), 1350);
        ASSERT_GT (e.getHeight(), 0);
        const auto scale = processor->uiScale.load();
        ASSERT_TRUE (scale >= 0.6f && scale <= 1.8f) << scale;
        ASSERT_TRUE (std::isfinite (processor->uiTint.load()));

        for (auto* parameter : processor->getParameters())
        {
            const auto value = parameter->getValue();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (20) << " " << value;
        }
    }

    // Whatever was saved stayed inside the presets folder.
    EXPECT_EQ (base.getChildFile ("Documents").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
    EXPECT_EQ (base.getChildFile ("Documents/Pelmora Delay").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}
