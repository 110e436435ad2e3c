/*
 * Checks what the editor pushes to its page, and how it handles the page's panic and ui messages.
 * A fixture subclass readies the page, lets one tick send the first full state and then clears the
 * record of sent messages, so each test counts only what one change causes. The count and last
 * helpers search that record by message id. Nothing goes out before ready, and ready answers at
 * once with the preset list. Each tick after that sends meters, plus a state only when a parameter
 * or the tempo differs from the last state sent.
 */
#include "tests/editor/EditorFixture.h"

using namespace editortest;

namespace
{
// Sets a parameter by its plain value: convertTo0to1 maps it into the normalised range that
// setValueNotifyingHost takes.
void setPlain (PelmoraAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

class StatePushTest : public EditorTest
{
protected:
    // The page is ready and has had its first state; the record starts empty.
    void readyAndFirstState()
    {
        open();
        page ("ready");
        // The first tick after ready sends meters and the first full state; clearing afterwards
        // leaves only what later changes cause.
        tick();
        sent.clear();
    }

    // Counts the messages sent under one id, for example 2 after two ticks that each send meters.
    int count (const char* id) const
    {
        int n = 0;

        for (const auto& e : sent)
            n += e.first == id ? 1 : 0;

        return n;
    }

    // Searches from the back so the newest payload under that id is returned, or an empty var when
    // none was sent.
    juce::var last (const char* id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == id)
                return it->second;

        return {};
    }
};

// Lists an object's member names in stored order, which follows insertion, so the order checks
// mean something; a non-object gives an empty list.
std::vector<juce::String> memberNames (const juce::var& payload)
{
    std::vector<juce::String> names;

    if (auto* o = payload.getDynamicObject())
        for (const auto& member : o->getProperties())
            names.push_back (member.name.toString());

    return names;
}
} // namespace

TEST_F (StatePushTest, NothingIsPushedBeforeReady)
{
    open();
    tick (30);
    EXPECT_TRUE (sent.empty());
}

TEST_F (StatePushTest, ReadyAnswersWithTheListThenEveryTickSendsMetersAndAFirstFullState)
{
    open();
    page ("ready");
    EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });
    // Answering ready also leaves the presets folder in place.
    EXPECT_TRUE (presetsFolder().isDirectory());

    tick();
    // The first tick adds meters and the first full state.
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "meters", "state" }));

    // With nothing changed, later ticks send meters alone.
    tick (3);
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "meters", "state", "meters", "meters", "meters" }));

    // A page that loads again (its web process or its helper died) says "ready" again: the
    // list at once, then meters and the same full state, though nothing changed since.
    const auto firstState = juce::JSON::toString (last ("state"));
    sent.clear();
    // A second ready resets what counts as sent, so the next tick repeats the full state, equal to
    // the first one.
    page ("ready");
    EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });
    tick();
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "meters", "state" }));
    EXPECT_EQ (juce::JSON::toString (last ("state")), firstState);
}

TEST_F (StatePushTest, StateFollowsParametersAndTempoButNotTheLook)
{
    struct Case { const char* name; std::function<void (PelmoraAudioProcessor&)> change; bool sendsState; };
    // Changes are found by comparing values at each tick, not by notifications. Mix moved to 0.9
    // and then to 0.4 between two ticks ends where the last state had it, so nothing is sent. The
    // look (tint, neg) and the meters never trigger a state.
    const Case cases[] = {
        { "a parameter", [] (auto& p) { setPlain (p, "mix", 0.7f); }, true },
        { "the tempo alone", [] (auto& p) { p.hostBpm = 98.0f; }, true },
        { "a NaN tempo, every tick", [] (auto& p) { p.hostBpm = std::numeric_limits<float>::quiet_NaN(); }, true },
        { "tint alone", [] (auto& p) { p.uiTint = 0.8f; }, false },
        { "negative colours alone", [] (auto& p) { p.uiNeg = true; }, false },
        { "meters and transport", [] (auto& p) { p.meterLeft = 0.5f; p.hostPlaying = true; p.hostTimeSeconds = 3.0; }, false },
        { "a change and back between ticks", [] (auto& p) { setPlain (p, "mix", 0.9f); setPlain (p, "mix", 0.4f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = std::make_unique<PelmoraAudioProcessor>();
        readyAndFirstState();

        // Each case starts from a fresh processor and a page already past its first state, so only
        // this change is counted.
        c.change (*processor);
        tick();
        // Meters go out on every tick, whatever changed.
        EXPECT_EQ (count ("meters"), 1);
        EXPECT_EQ (count ("state"), c.sendsState ? 1 : 0);

        // Sent once per change, except a NaN, which never equals itself.
        tick();
        // Only a NaN tempo is sent again, because comparing it with the last state sent never
        // finds them equal; the mix case stays at 1 after both ticks.
        EXPECT_EQ (count ("state"), c.sendsState ? (std::isnan (processor->hostBpm.load()) ? 2 : 1) : 0);
        editor.reset();
    }
}

TEST_F (StatePushTest, RestoredLookAloneSendsNoState)
{
    readyAndFirstState();

    juce::MemoryBlock block;
    processor->uiTint = 0.6f;
    processor->uiNeg = true;
    // Captures a state that holds tint 0.6 and neg, then resets both, so restoring it really
    // changes them.
    processor->getStateInformation (block);
    processor->uiTint = 0.0f;
    processor->uiNeg = false;

    processor->setStateInformation (block.getData(), (int) block.getSize());
    // Two ticks after the restore show that the look alone never triggers a state.
    tick (2);
    EXPECT_EQ (count ("state"), 0);

    // It travels with the next state that something else causes.
    setPlain (*processor, "width", 0.5f);
    // The width change triggers a state, and that state carries the restored look.
    tick();
    ASSERT_EQ (count ("state"), 1);
    EXPECT_EQ ((double) last ("state")["tint"], (double) 0.6f);
    EXPECT_TRUE ((bool) last ("state")["neg"]);
}

TEST_F (StatePushTest, StateCarriesEveryMemberInOrder)
{
    // Values are set before the editor opens, so the first state after ready carries all of them.
    setPlain (*processor, "time", 480.5f);
    setPlain (*processor, "fb", 0.77f);
    setPlain (*processor, "res", -3.25f);
    setPlain (*processor, "pan", -0.4f);
    setPlain (*processor, "pingpong", 0.0f);
    setPlain (*processor, "satType", 2.0f);
    setPlain (*processor, "div", 1.0f);
    setPlain (*processor, "bypass", 1.0f);
    setPlain (*processor, "agc", 0.0f);
    processor->hostBpm = 97.5f;
    processor->uiTint = 0.3f;
    processor->uiNeg = true;

    open();
    page ("ready");
    tick();

    const auto state = last ("state");
    // State::all fixes both the set of members and their order.
    EXPECT_EQ (memberNames (state), std::vector<juce::String> (PageProtocol::State::all.begin(), PageProtocol::State::all.end()));

    // Plain values, widened from single precision, unrounded.
    const auto raw = [this] (const char* id) { return (double) processor->parameters.getRawParameterValue (id)->load(); };

    // Numeric parameters go out as doubles equal to the stored float, unrounded, and never as
    // ints.
    for (const auto* id : PageProtocol::Params::numbers)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ ((double) state[id], raw (id));
        EXPECT_TRUE (state[id].isDouble());
    }

    EXPECT_NEAR ((double) state["time"], 480.5, 1.0e-3);
    EXPECT_NEAR ((double) state["res"], -3.25, 1.0e-6);
    EXPECT_EQ (state["mode"].toString(), "normal");
    EXPECT_EQ (state["sat"], juce::var (true));
    // Choice members are names, by index: satType 2 is fuzz and div 1 is 1/8T.
    EXPECT_EQ (state["satType"].toString(), "fuzz");
    EXPECT_EQ (state["agc"], juce::var (false));
    EXPECT_EQ (state["dryKill"], juce::var (false));
    EXPECT_EQ (state["bypass"], juce::var (true));
    EXPECT_EQ (state["sync"], juce::var (true));
    EXPECT_EQ (state["div"].toString(), "1/8T");
    EXPECT_EQ ((double) state["bpm"], 97.5);
    EXPECT_EQ ((double) state["tint"], (double) 0.3f);
    EXPECT_EQ (state["neg"], juce::var (true));

    // Choice values no valid parameter holds give empty names.
    struct Case { float satType, div; const char* satName; const char* divName; };
    // Raw values are written straight into parameter storage, so they may lie outside any valid
    // choice. Names follow as truncation to an index would, so 2.9 is fuzz and 7.9 is 1/2. Values
    // of 3, 8, negatives, NaN and 1e30 give empty text.
    const Case cases[] = {
        { 0.0f, 7.0f, "tape", "1/2" },
        { 1.0f, 0.0f, "tube", "1/16" },
        { 3.0f, 8.0f, "", "" },
        { -1.0f, -1.0f, "", "" },
        { 2.9f, 7.9f, "fuzz", "1/2" },
        { std::numeric_limits<float>::quiet_NaN(), 1.0e30f, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.satName);
        *processor->parameters.getRawParameterValue ("satType") = c.satType;
        *processor->parameters.getRawParameterValue ("div") = c.div;
        // A fresh ready makes the next tick send a full state whatever changed, so each case's
        // names can be read.
        page ("ready");
        tick();
        EXPECT_EQ (last ("state")["satType"].toString(), c.satName);
        EXPECT_EQ (last ("state")["div"].toString(), c.divName);
    }
}

TEST_F (StatePushTest, MetersCarryTheSharedValues)
{
    readyAndFirstState();
    // Meters carry these shared values as they stand at the tick; no change is needed to send
    // them.
    processor->meterLeft = 0.25f;
    processor->meterRight = 0.75f;
    processor->gainReductionDb = -6.5f;
    processor->hostPlaying = true;
    processor->hostTimeSeconds = 12.345678901;
    processor->hostBpm = 133.0f;
    tick();

    const auto meters = last ("meters");
    // Meters::all fixes the member order, and time stays a full double, 12.345678901 unrounded.
    EXPECT_EQ (memberNames (meters), std::vector<juce::String> (PageProtocol::Meters::all.begin(), PageProtocol::Meters::all.end()));
    EXPECT_EQ ((double) meters["l"], 0.25);
    EXPECT_EQ ((double) meters["r"], 0.75);
    EXPECT_EQ ((double) meters["gr"], -6.5);
    EXPECT_EQ (meters["playing"], juce::var (true));
    EXPECT_EQ ((double) meters["time"], 12.345678901);
    EXPECT_EQ ((double) meters["bpm"], 133.0);
}

TEST_F (StatePushTest, PanicAsksTheProcessorToClear)
{
    open();

    // Any payload, including null and plain text, sets the panic request.
    for (const auto& payload : { emptyObject(), juce::var(), juce::var ("x") })
    {
        processor->panicRequested = false;
        page ("panic", payload);
        EXPECT_TRUE (processor->panicRequested.load());
    }

    // Panic sends nothing back to the page.
    EXPECT_TRUE (sent.empty());
}

TEST_F (StatePushTest, UiStoresTintAndNegativeColours)
{
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* name; juce::var payload; float tint; bool neg; };
    // Tint is stored as given even when out of range (5). NaN text, infinity and values beyond
    // float's range leave it unchanged. Numeric text is parsed, so "0.125" stores 0.125, and neg
    // accepts "true" as text. A non-object payload or an unknown key changes nothing.
    const Case cases[] = {
        { "tint", object ({ { "tint", 0.5 } }), 0.5f, false },
        { "tint out of range, unchanged", object ({ { "tint", 5 } }), 5.0f, false },
        { "negative", object ({ { "neg", true } }), 0.25f, true },
        { "both", object ({ { "tint", 0.75 }, { "neg", true } }), 0.75f, true },
        { "neither", object ({ { "tnt", 0.9 } }), 0.25f, false },
        { "not an object", juce::var (0.9), 0.25f, false },
        { "text nan is ignored", object ({ { "tint", "nan" } }), 0.25f, false },
        { "infinity is ignored", object ({ { "tint", inf } }), 0.25f, false },
        { "beyond single precision is ignored", object ({ { "tint", 1.0e300 } }), 0.25f, false },
        { "numeric text", object ({ { "tint", "0.125" } }), 0.125f, false },
        { "neg as text", object ({ { "neg", "true" } }), 0.25f, true },
        { "neg false", object ({ { "neg", false } }), 0.25f, false },
    };

    open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resetting before each case makes an ignored payload show as 0.25 and false.
        processor->uiTint = 0.25f;
        processor->uiNeg = false;
        page ("ui", c.payload);
        EXPECT_EQ (processor->uiTint.load(), c.tint);
        EXPECT_EQ (processor->uiNeg.load(), c.neg);
    }

    // Ui messages change only the processor and send nothing.
    EXPECT_TRUE (sent.empty());
}
