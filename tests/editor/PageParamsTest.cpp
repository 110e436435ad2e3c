/*
 * Checks how the editor applies the page's "params" message to the processor's parameters. Each
 * known member is read as a number, a text or a switch, then clamped to its range or matched to a
 * choice name. A parameter is written only when its value really changes, and each write is
 * wrapped in its own begin, set and end gesture. GestureLog listens to every parameter to record
 * that order, and plain reads the value in the parameter's own range. The last test follows what
 * the editor's timer sends afterwards: a page change is counted as already reported, while a
 * payload that is not an object is not.
 */
#include "tests/editor/EditorFixture.h"

using namespace editortest;

namespace
{
// Records each parameter's gestures and changes, in the order they happen.
struct GestureLog : private juce::AudioProcessorParameter::Listener
{
    // The log listens from construction and unregisters in its destructor, so it must not outlive
    // the processor it was given.
    explicit GestureLog (PelmoraAudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    std::vector<juce::String> events;

private:
    juce::String idOf (int index) const
    {
        // The listener callbacks report a position in getParameters(); this turns that position
        // back into the parameter's ID, so the log reads like the page's names.
        return static_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
    }

    // The new value is ignored; only the order of events and the parameter they belong to are
    // recorded.
    void parameterValueChanged (int index, float) override { events.push_back ("set " + idOf (index)); }
    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + idOf (index));
    }

    PelmoraAudioProcessor& processor;
};

float plain (PelmoraAudioProcessor& p, const char* id)
{
    // The raw value lies in the parameter's own range, for example 20 to 2000 for time in the
    // cases below, not in 0 to 1.
    return p.parameters.getRawParameterValue (id)->load();
}

// What the page sends for the processor's defaults.
juce::var defaultsFromPage()
{
    return object ({ { "time", 250 }, { "fb", 0.13 }, { "hp", 120 }, { "lp", 6000 }, { "res", 0 }, { "drive", 0 },
                     { "wob", 0.2 }, { "mix", 0.4 }, { "width", 1 }, { "pan", 0 }, { "duck", 0 }, { "crazy", 0 },
                     { "mode", "pp" }, { "sat", true }, { "satType", "tape" }, { "agc", true }, { "dryKill", false },
                     { "bypass", false }, { "sync", true }, { "div", "1/8" } });
}
} // namespace

TEST_F (EditorTest, ParamsSetEachMemberClampedAndSnapped)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The parameter starts at `before`, so that every case shows.
    struct Case { const char* name; juce::var payload; const char* id; float before, expected; };
    // Worked values: "time" 5000 clamps to the top, 2000, while the text "nan", NaN and "-inf" all
    // fall to the bottom, 20. "mode" is on only for "pp" in that exact case. satType matches any
    // case, and an unknown text falls to choice 0. "div" matches exactly, and a miss keeps the
    // current value. Member names match exactly, so "Mix" and "mix " change nothing.
    const Case cases[] = {
        { "time 5000", object ({ { "time", 5000 } }), "time", 1000.0f, 2000.0f },
        { "time 480.5", object ({ { "time", 480.5 } }), "time", 1000.0f, 480.5f },
        { "time as text", object ({ { "time", "300" } }), "time", 1000.0f, 300.0f },
        { "time text nan", object ({ { "time", "nan" } }), "time", 1000.0f, 20.0f },
        { "time NaN", object ({ { "time", nan } }), "time", 1000.0f, 20.0f },
        { "time text -inf", object ({ { "time", "-inf" } }), "time", 1000.0f, 20.0f },
        { "mix 1e300", object ({ { "mix", 1.0e300 } }), "mix", 0.25f, 1.0f },
        { "mix an object", object ({ { "mix", emptyObject() } }), "mix", 0.25f, 0.0f },
        { "pan -3", object ({ { "pan", -3 } }), "pan", 0.5f, -1.0f },
        { "lp 100", object ({ { "lp", 100 } }), "lp", 9000.0f, 400.0f },
        { "mode pp", object ({ { "mode", "pp" } }), "pingpong", 0.0f, 1.0f },
        { "mode PP", object ({ { "mode", "PP" } }), "pingpong", 1.0f, 0.0f },
        { "mode normal", object ({ { "mode", "normal" } }), "pingpong", 1.0f, 0.0f },
        { "mode empty", object ({ { "mode", "" } }), "pingpong", 1.0f, 0.0f },
        { "satType tube", object ({ { "satType", "tube" } }), "satType", 2.0f, 1.0f },
        { "satType TUBE", object ({ { "satType", "TUBE" } }), "satType", 2.0f, 1.0f },
        { "satType Fuzz", object ({ { "satType", "Fuzz" } }), "satType", 0.0f, 2.0f },
        { "satType x", object ({ { "satType", "x" } }), "satType", 2.0f, 0.0f },
        { "satType empty", object ({ { "satType", "" } }), "satType", 2.0f, 0.0f },
        { "div 1/8T", object ({ { "div", "1/8T" } }), "div", 6.0f, 1.0f },
        { "div 1/2", object ({ { "div", "1/2" } }), "div", 6.0f, 7.0f },
        { "div 1/8t keeps it", object ({ { "div", "1/8t" } }), "div", 6.0f, 6.0f },
        { "div empty keeps it", object ({ { "div", "" } }), "div", 6.0f, 6.0f },
        { "div a number keeps it", object ({ { "div", 3 } }), "div", 6.0f, 6.0f },
        { "sync true with div empty: sync on", object ({ { "sync", true }, { "div", "" } }), "sync", 0.0f, 1.0f },
        { "sync true with div empty: div kept", object ({ { "sync", true }, { "div", "" } }), "div", 6.0f, 6.0f },
        { "bypass true", object ({ { "bypass", true } }), "bypass", 0.0f, 1.0f },
        { "bypass 1", object ({ { "bypass", 1 } }), "bypass", 0.0f, 1.0f },
        { "bypass text false", object ({ { "bypass", "false" } }), "bypass", 1.0f, 0.0f },
        { "bypass missing", object ({ { "sat", true } }), "bypass", 1.0f, 1.0f },
        { "names differing in case", object ({ { "Mix", 0.9 }, { "mix ", 0.9 } }), "mix", 0.25f, 0.25f },
        { "bpm, tint and neg are not read", object ({ { "bpm", 90 }, { "tint", 1 }, { "neg", true } }), "mix", 0.25f, 0.25f },
    };

    open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* parameter = processor->parameters.getParameter (c.id);
        // Each case starts from its own before value, so a result equal to before proves the
        // payload was ignored and not merely equal to what was set.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.before));

        page ("params", c.payload);
        EXPECT_FLOAT_EQ (plain (*processor, c.id), c.expected);

        // Whatever a case sends, every numeric parameter must stay finite, not only the one under
        // test.
        for (const auto* id : PageProtocol::Params::numbers)
            EXPECT_TRUE (std::isfinite (plain (*processor, id)));
    }

    // A "params" message is never answered right away; any report comes only on a later timer
    // tick.
    EXPECT_TRUE (sent.empty());
}

TEST_F (EditorTest, ParamsMakeOneGesturePerRealChangeInThePagesOrder)
{
    open();
    // The log is created after open(), so only changes caused by the page messages below are
    // recorded.
    GestureLog log (*processor);

    // The page's own defaults change nothing and start no gesture.
    page ("params", defaultsFromPage());
    EXPECT_TRUE (log.events.empty());

    // Values that came back through single precision are no change either.
    auto echoed = defaultsFromPage();
    // 0.13f widened to double differs from 0.13 in its low digits. Such an echo of a stored
    // single-precision value must count as no change.
    echoed.getDynamicObject()->setProperty ("fb", (double) 0.13f);
    echoed.getDynamicObject()->setProperty ("hp", (double) plain (*processor, "hp"));
    page ("params", echoed);
    EXPECT_TRUE (log.events.empty());

    // Below 1e-6 on the normalised scale: a small fraction of a millisecond at 250 ms.
    const auto timeBefore = plain (*processor, "time");
    // The stored value stays exactly what it was, not merely close, so the editor skips the write
    // rather than rounding it.
    page ("params", object ({ { "time", 250.00001 } }));
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (plain (*processor, "time"), timeBefore);

    // "fb" already equals the stored value and starts no gesture. The other three changes each get
    // a full begin, set and end in payload order (mix, time, satType), each closed before the next
    // begins.
    page ("params", object ({ { "mix", 0.9 }, { "fb", 0.13 }, { "time", 400 }, { "satType", "fuzz" } }));
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin mix", "set mix", "end mix",
                                                         "begin time", "set time", "end time",
                                                         "begin satType", "set satType", "end satType" }));
}

TEST_F (EditorTest, ParamsCountAsReportedUnlessThePayloadIsNoObject)
{
    open();
    page ("ready");
    tick();
    // The ready message and first tick send the initial state; clearing it leaves only what the
    // later messages cause.
    sent.clear();

    // The page's change does not come back as a state.
    page ("params", object ({ { "mix", 0.9 } }));
    tick();
    // Only meters follows the page's own change: no state is sent back to the page for a value it
    // set itself.
    EXPECT_EQ (sentIds(), std::vector<juce::String> { "meters" });

    // Only mix changed; the whole snapshot was refreshed, host tempo included.
    processor->hostBpm = 100.0f;
    page ("params", object ({ { "width", 0.5 } }));
    tick();
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "meters", "meters" }));
    EXPECT_EQ (plain (*processor, "mix"), 0.9f);
    EXPECT_EQ (plain (*processor, "width"), 0.5f);

    // Equal values still refresh the snapshot: a host change just before is counted as reported.
    processor->parameters.getParameter ("drive")->setValueNotifyingHost (0.5f);
    page ("params", object ({ { "mix", 0.9 } }));
    tick();
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "meters", "meters", "meters" }));

    // A payload that is not an object changes nothing and refreshes nothing.
    GestureLog log (*processor);

    // Drive steps to 0.2, 0.3, 0.4 and 0.5, one per pass, so each pass has a fresh host change
    // that the snapshot has not seen.
    float drive = 0.1f;

    // A number, a text, void and an array: none is an object, so no parameter is written and the
    // snapshot is not refreshed. The next tick then reports the drive change as state.
    for (const auto& payload : { juce::var (0.5), juce::var ("mix"), juce::var(), juce::var (juce::Array<juce::var> { 1 }) })
    {
        sent.clear();
        drive += 0.1f;
        processor->parameters.getParameter ("drive")->setValueNotifyingHost (drive);
        log.events.clear();
        page ("params", payload);
        EXPECT_TRUE (log.events.empty());
        tick();
        EXPECT_EQ (sentIds(), (std::vector<juce::String> { "meters", "state" }));
    }
}
