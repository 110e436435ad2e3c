/*
 * Pins down the stored-state format and its restore. getStateInformation writes a four-byte magic,
 * a little-endian text length, the XML text and a trailing zero byte. setStateInformation reads
 * such a block back into the parameters and the three look values. The helpers build blocks with
 * any length field, snapshot everything a restore may change, move a processor off its defaults
 * and detect whether a block changed anything. The tests cover exact round trips, whole refusal of
 * malformed or hostile blocks, how single values are read, clamped or defaulted, which foreign
 * content survives, and that the engine's running state is left alone.
 */
#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"

#include <cmath>
#include <map>

namespace
{
// The exact text a fresh processor saves: the three look attributes, then one PARAM per parameter
// in id order. Float values are widened to double, so fb 0.13 is written as 0.1299999952316284.
const char* const freshText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PelmoraDelay uiTint=\"0.0\" uiScale=\"0.0\" uiNeg=\"0\">"
    "<PARAM id=\"agc\" value=\"1.0\"/><PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"crazy\" value=\"0.0\"/>"
    "<PARAM id=\"div\" value=\"2.0\"/><PARAM id=\"drive\" value=\"0.0\"/><PARAM id=\"dryKill\" value=\"0.0\"/>"
    "<PARAM id=\"duck\" value=\"0.0\"/><PARAM id=\"fb\" value=\"0.1299999952316284\"/>"
    "<PARAM id=\"hp\" value=\"120.0000228881836\"/><PARAM id=\"lp\" value=\"6000.0\"/>"
    "<PARAM id=\"mix\" value=\"0.4000000059604645\"/><PARAM id=\"pan\" value=\"0.0\"/>"
    "<PARAM id=\"pingpong\" value=\"1.0\"/><PARAM id=\"res\" value=\"0.0\"/><PARAM id=\"sat\" value=\"1.0\"/>"
    "<PARAM id=\"satType\" value=\"0.0\"/><PARAM id=\"sync\" value=\"1.0\"/>"
    "<PARAM id=\"time\" value=\"249.9999847412109\"/><PARAM id=\"width\" value=\"1.0\"/>"
    "<PARAM id=\"wob\" value=\"0.2000000029802322\"/></PelmoraDelay>";

// Builds a block in the stored layout from raw text. It writes the magic getStateInformation uses,
// a length field that can disagree with the text, the text itself and one zero byte, so the result
// is always the text size + 9 bytes. The integers are appended in the machine's byte order.
juce::MemoryBlock wrap (const std::string& text, int lengthField)
{
    juce::MemoryBlock block;
    const juce::uint32 magic = 0x21324356;
    block.append (&magic, 4);
    block.append (&lengthField, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

juce::MemoryBlock wrap (const std::string& text) { return wrap (text, (int) text.size()); }

// Everything a restore may change: the 20 plain values and the three look values.
struct Snapshot
{
    // Plain, not normalised, values keyed by parameter id.
    std::map<juce::String, float> values;
    float tint = 0, scale = 0;
    bool neg = false;
    // Floats are compared exactly, so a round trip may not move any value by even one step.
    bool operator== (const Snapshot& o) const
    {
        return values == o.values && tint == o.tint && scale == o.scale && neg == o.neg;
    }
};

Snapshot snapshot (PelmoraAudioProcessor& p)
{
    Snapshot s;
    for (auto* param : p.getParameters())
    {
        // Each parameter is read through its id, giving one map entry per parameter.
        const auto id = static_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        s.values[id] = PelmoraAudioProcessor::getRawParameterValueAsFloat (p.parameters, id);
    }
    s.tint = p.uiTint;
    s.scale = p.uiScale;
    s.neg = p.uiNeg;
    return s;
}

void setPlain (PelmoraAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    // Converts through the parameter's own range, so a plain value such as 480.5 lands where a
    // host sending it would put it.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A processor away from its defaults, so that both "kept" and "reset" show.
void moveAway (PelmoraAudioProcessor& p)
{
    // Each value here differs from its default (time 250, fb 0.13, res 0, pan 0, satType 0, div 2,
    // bypass 0, sync 1), so both resetting and keeping it show in a snapshot.
    setPlain (p, "time", 480.5f);
    setPlain (p, "fb", 0.77f);
    setPlain (p, "res", -3.25f);
    setPlain (p, "pan", -0.4f);
    setPlain (p, "satType", 2.0f);
    setPlain (p, "div", 6.0f);
    setPlain (p, "bypass", 1.0f);
    setPlain (p, "sync", 0.0f);
    p.uiTint = 0.5f;
    p.uiScale = 0.97f;
    p.uiNeg = true;
}

std::string stateText (PelmoraAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    // Drops the 8-byte header and the trailing zero byte, leaving only the XML text.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

float plain (PelmoraAudioProcessor& p, const char* id)
{
    return PelmoraAudioProcessor::getRawParameterValueAsFloat (p.parameters, id);
}

// Restores the block into a processor away from its defaults: true when nothing changed.
bool restoreChangesNothing (const juce::MemoryBlock& block)
{
    PelmoraAudioProcessor p;
    moveAway (p);
    const auto before = snapshot (p);
    // The whole parameter tree is compared as well, so an attribute or child added by a refused
    // block also counts as a change.
    const auto treeBefore = p.parameters.copyState();
    p.setStateInformation (block.getData(), (int) block.getSize());
    return snapshot (p) == before && p.parameters.copyState().isEquivalentTo (treeBefore);
}

std::string repeat (const std::string& s, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += s;
    return result;
}
} // namespace

TEST (StoredState, FreshBlockByteForByte)
{
    PelmoraAudioProcessor p;
    juce::MemoryBlock block;
    // Pre-filled so the size check below shows that getStateInformation replaces the contents
    // rather than appending to them.
    block.append ("old content", 11);
    p.getStateInformation (block);

    const std::string text (freshText);
    ASSERT_EQ (block.getSize(), text.size() + 9);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The length field is little-endian and counts only the text, not the header or the trailing
    // zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (std::string ((const char*) bytes + 8, text.size()), text);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    juce::MemoryBlock again;
    p.getStateInformation (again);
    // Saving twice gives identical bytes.
    EXPECT_EQ (block, again);
}

TEST (StoredState, LookValuesAreWrittenAsWidenedDoubles)
{
    PelmoraAudioProcessor p;
    p.uiTint = 0.5f;
    p.uiScale = 0.97f;
    p.uiNeg = true;
    // 0.97f widened to double prints as 0.9700000286102295, while 0.5 is exact in both types.
    EXPECT_NE (stateText (p).find ("<PelmoraDelay uiTint=\"0.5\" uiScale=\"0.9700000286102295\" uiNeg=\"1\">"),
               std::string::npos);
}

TEST (StoredState, RoundTripIntoANewProcessorIsExact)
{
    PelmoraAudioProcessor first;
    moveAway (first);
    juce::MemoryBlock block;
    first.getStateInformation (block);

    PelmoraAudioProcessor second;
    second.setStateInformation (block.getData(), (int) block.getSize());
    // Every plain value and look value must match exactly, and the copy must then save to the same
    // bytes.
    EXPECT_TRUE (snapshot (first) == snapshot (second));

    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (block, again);
}

// On the skewed ranges some values moved again at every reload (up to five
// times) before the restore settled them.
TEST (StoredState, ARestoredStateSavesAsItCameAndRestoresToItself)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PelmoraDelay>";
    PelmoraAudioProcessor reference;

    for (const char* id : { "time", "hp", "lp", "fb" })
    {
        const auto& range = reference.parameters.getParameter (id)->getNormalisableRange();
        int moved = 0;

        for (int i = 0; i <= 400; ++i)
        {
            // Takes 401 evenly spaced plain values across the full range, written with 7 decimal
            // places.
            const auto value = range.start + (range.end - range.start) * (float) i / 400.0f;
            const auto text = juce::String ((double) value, 7).toStdString();
            const auto block = wrap (head + "<PARAM id=\"" + id + "\" value=\"" + text + "\"/></PelmoraDelay>");

            PelmoraAudioProcessor first;
            first.setStateInformation (block.getData(), (int) block.getSize());
            juce::MemoryBlock saved;
            first.getStateInformation (saved);

            PelmoraAudioProcessor second;
            second.setStateInformation (saved.getData(), (int) saved.getSize());
            juce::MemoryBlock savedAgain;
            second.getStateInformation (savedAgain);

            // A value whose saved text changes when it is restored and saved again counts as
            // moved.
            moved += saved == savedAgain ? 0 : 1;
            // The first restore must also land within a relative 1e-6 of the written value.
            EXPECT_NEAR (plain (first, id), value, std::abs (value) * 1e-6f) << id << " " << text;
        }

        EXPECT_EQ (moved, 0) << id;
    }

    // The parameter's default, once written, settles in one restore.
    const auto block = wrap (head + "<PARAM id=\"hp\" value=\"120.0\"/></PelmoraDelay>");
    PelmoraAudioProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    const auto first = stateText (p);
    // The written 120.0 saves as 120.0000610351562, unlike the fresh default's 120.0000228881836.
    EXPECT_NE (first.find ("<PARAM id=\"hp\" value=\"120.0000610351562\"/>"), std::string::npos) << first;
}

TEST (StoredState, BadAndOddBlocks)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string valid = head + "<PelmoraDelay uiTint=\"0.25\" uiScale=\"1.5\" uiNeg=\"1\">"
                                     "<PARAM id=\"fb\" value=\"0.5\"/></PelmoraDelay>";

    enum class Outcome { unchanged, accepted };
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        Outcome outcome;
    };

    // Only the header is left: a length field and no text.
    juce::MemoryBlock eightBytes = wrap (valid);
    eightBytes.setSize (8);
    juce::MemoryBlock badMagic = wrap (valid);
    static_cast<char*> (badMagic.getData())[0] = 'X';
    // The length field claims 5000 bytes beyond the text, and the cases below expect this block to
    // be accepted.
    juce::MemoryBlock longField = wrap (valid, (int) valid.size() + 5000);

    // Refused here: a zero, negative (0x80000010 read as a signed int) or text-cutting length, an
    // absent or altered magic, text that is not XML, and a root other than PelmoraDelay. The root
    // name matches without regard to case.
    const Case cases[] = {
        { "empty", juce::MemoryBlock(), Outcome::unchanged },
        { "eight bytes", eightBytes, Outcome::unchanged },
        { "bad magic", badMagic, Outcome::unchanged },
        { "length zero", wrap (valid, 0), Outcome::unchanged },
        { "length negative", wrap (valid, (int) 0x80000010u), Outcome::unchanged },
        { "length past the data", longField, Outcome::accepted },
        { "length cuts the text", wrap (valid, (int) valid.find ("value=\"0.5")), Outcome::unchanged },
        { "not XML", wrap ("this is not xml <"), Outcome::unchanged },
        { "settings root", wrap (head + "<PelmoraDelaySettings windowScale2=\"1.0\"/>"), Outcome::unchanged },
        { "other root", wrap (head + "<Something uiTint=\"0.25\"/>"), Outcome::unchanged },
        { "lower-case root", wrap (head + "<pelmoradelay uiTint=\"0.25\" uiScale=\"1.5\" uiNeg=\"1\">"
                                          "<PARAM id=\"fb\" value=\"0.5\"/></pelmoradelay>"),
          Outcome::accepted },
        { "valid", wrap (valid), Outcome::accepted },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Refusal is checked against both the snapshot and the parameter tree.
        if (c.outcome == Outcome::unchanged)
        {
            EXPECT_TRUE (restoreChangesNothing (c.block));
        }
        else
        {
            PelmoraAudioProcessor p;
            moveAway (p);
            const auto before = snapshot (p);
            p.setStateInformation (c.block.getData(), (int) c.block.getSize());
            EXPECT_EQ (p.uiTint.load(), 0.25f);
            EXPECT_EQ (p.uiScale.load(), 1.5f);
            EXPECT_TRUE (p.uiNeg.load());
            // The block names only fb, so every other value must keep what moveAway set.
            EXPECT_EQ (plain (p, "fb"), 0.5f);
            // Parameters the block does not mention keep their values.
            EXPECT_EQ (plain (p, "time"), before.values.at ("time"));
            EXPECT_EQ (plain (p, "satType"), 2.0f);
            EXPECT_EQ (plain (p, "bypass"), 1.0f);
        }
    }
}

// Blocks that crashed, hung or were misread by the framework's XML reader. Each
// is refused whole: the current state stays.
TEST (StoredState, HostileBlocksAreRefused)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string root = "<PelmoraDelay uiTint=\"0.25\" uiScale=\"1.5\" uiNeg=\"1\">";
    const std::string param = "<PARAM id=\"fb\" value=\"0.5\"/>";
    const std::string end = "</PelmoraDelay>";
    // A valid block with something put in before its parameter.
    const auto valid = [&] (const std::string& inside) { return head + root + inside + param + end; };
    // Puts the text in a Note attribute, so the malformed bytes or references sit inside an
    // otherwise valid block.
    const auto withNote = [&] (const std::string& text) { return valid ("<Note text=\"" + text + "\"/>"); };

    // Ten chained entities, each made of ten references to the previous one, so l9 would expand to
    // 10^9 copies of l0.
    std::string laughs = head + "<!DOCTYPE PelmoraDelay [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeat ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
    laughs += "]>" + root + "<Note text=\"&l9;\"/>" + param + end;

    struct Case { const char* name; std::string text; };
    // Every block must be refused whole. The cases include recursive and exponential entities,
    // very deep nesting, malformed UTF-8, broken or out-of-range character references, a second
    // XML declaration, and long runs of unclosed end tags or bare ampersands.
    const Case cases[] = {
        { "entity recursion", head + "<!DOCTYPE PelmoraDelay [<!ENTITY a \"x&a;\">]><PelmoraDelay uiTint=\"&a;\"/>" },
        { "billion laughs", laughs },
        { "nesting of 50,000 levels", valid (repeat ("<a>", 50000) + repeat ("</a>", 50000)) },
        { "UTF-8: lone continuation byte", withNote ("\x80") },
        { "UTF-8: overlong form", withNote ("\xC0\xAF") },
        { "UTF-8: encoded surrogate", withNote ("\xED\xA0\x80") },
        { "UTF-8: beyond U+10FFFF", withNote ("\xF4\x90\x80\x80") },
        { "UTF-8: text ends inside a sequence", head + root + param + "<Note text=\"\xF0\x9F\x98" },
        { "reference: &#x;", withNote ("&#x;") },
        { "reference: &#x without a semicolon", withNote ("&#x41") },
        { "reference: text ends after &#x", head + root + param + "&#x" },
        { "reference: surrogate", withNote ("&#xD800;") },
        { "reference: beyond U+10FFFF", withNote ("&#x110000;") },
        { "reference: zero", withNote ("&#0;") },
        { "second declaration inside", valid (head) },
        { "second declaration before the root", head + head + root + param + end },
        { "end tags never closed, deeply nested", head + root + repeat ("<a>", 20000) + repeat ("</", 500000) },
        { "ampersands that start no reference", head + root + param + repeat ("&", 1000000) + end },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each text gets a correct header, so only the XML decides the outcome.
        EXPECT_TRUE (restoreChangesNothing (wrap (c.text)));
    }
}

TEST (StoredState, ParameterValuesFromTheBlock)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PelmoraDelay>";
    struct Case { const char* child; const char* id; float expected; };
    // The id matches on any element, not only PARAM. Finite values beyond the range clamp to the
    // nearer end, and non-finite results fall back to the default, including text that overflows
    // double. Unreadable text reads as 0.
    const Case cases[] = {
        { "<PARAM id=\"time\" value=\"333.5\"/>", "time", 333.5f },
        { "<PARAM id=\"time\"/>", "time", 250.0f },                      // no value: default
        { "<PARAM id=\"time\" value=\"99999\"/>", "time", 2000.0f },     // clamped
        { "<PARAM id=\"res\" value=\"-40\"/>", "res", -6.0f },
        { "<PARAM id=\"time\" value=\"nan\"/>", "time", 250.0f },        // non-finite: default
        { "<PARAM id=\"fb\" value=\"inf\"/>", "fb", 0.13f },
        { "<PARAM id=\"fb\" value=\"-inf\"/>", "fb", 0.13f },
        { "<PARAM id=\"time\" value=\"1e300\"/>", "time", 2000.0f },  // beyond float: still the nearer end
        { "<PARAM id=\"time\" value=\"-1e300\"/>", "time", 20.0f },
        { "<PARAM id=\"fb\" value=\"1e39\"/>", "fb", 1.1f },
        { "<PARAM id=\"time\" value=\"1e9999999999\"/>", "time", 250.0f }, // beyond every double: non-finite
        { "<PARAM id=\"fb\" value=\"5e-9999999999\"/>", "fb", 0.0f },
        { "<PARAM id=\"fb\" value=\"garbage\"/>", "fb", 0.0f },          // unreadable text reads as 0
        { "<Other id=\"pan\" value=\"0.5\"/>", "pan", 0.5f },             // any tag with a parameter id binds
        { "<PARAM id=\"satType\" value=\"7\"/>", "satType", 2.0f },
        { "<PARAM id=\"div\" value=\"3.9\"/>", "div", 4.0f },     // a choice snaps to the nearest index
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.child);
        PelmoraAudioProcessor p;
        moveAway (p);
        const auto block = wrap (head + c.child + "</PelmoraDelay>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        // The tolerance scales with the expected value, so cases expecting 0 must match exactly.
        EXPECT_NEAR (plain (p, c.id), c.expected, std::abs (c.expected) * 1e-6f);
        // Whatever the input, no parameter may end up non-finite.
        for (auto& [id, value] : snapshot (p).values)
            EXPECT_TRUE (std::isfinite (value)) << id;
    }
}

TEST (StoredState, LookValuesFromTheBlock)
{
    struct Case { const char* attributes; float tint; float scale; bool neg; };
    // Unlike parameters, look values absent from the block reset: an empty list turns moveAway's
    // 0.5, 0.97 and true into 0, 0 and false. Non-finite or oversized numbers become 0, and a
    // number is read past leading spaces, stopping at trailing junk. uiNeg is true for true or yes
    // in any case, or for a nonzero number.
    const Case cases[] = {
        { "", 0.0f, 0.0f, false },
        { "uiTint=\"0.75\" uiScale=\"1.25\" uiNeg=\"true\"", 0.75f, 1.25f, true },
        { "uiNeg=\"YES\"", 0.0f, 0.0f, true },
        { "uiNeg=\"  True  \"", 0.0f, 0.0f, true },
        { "uiNeg=\"2\"", 0.0f, 0.0f, true },
        { "uiNeg=\"false\"", 0.0f, 0.0f, false },
        { "uiNeg=\"no\"", 0.0f, 0.0f, false },
        { "uiNeg=\"0\"", 0.0f, 0.0f, false },
        { "uiNeg=\"\"", 0.0f, 0.0f, false },
        { "uiTint=\"nan\" uiScale=\"inf\"", 0.0f, 0.0f, false },
        { "uiTint=\"-inf\" uiScale=\"1e300\"", 0.0f, 0.0f, false },
        { "uiTint=\"abc\" uiScale=\" 1.5x\"", 0.0f, 1.5f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        PelmoraAudioProcessor p;
        moveAway (p);
        const auto block = wrap (std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PelmoraDelay ")
                                 + c.attributes + "/>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.uiTint.load(), c.tint);
        EXPECT_EQ (p.uiScale.load(), c.scale);
        EXPECT_EQ (p.uiNeg.load(), c.neg);
    }
}

TEST (StoredState, ForeignAttributesAndChildrenSurvive)
{
    PelmoraAudioProcessor p;
    const auto block = wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PelmoraDelay host=\"x\" uiNeg=\"1\" "
                             "uiTint=\"0.5\" extra=\"7\"><Note text=\"keep me\" value=\"inf\"/>"
                             "<PARAM id=\"unknown\" value=\"3\"/><PARAM id=\"wob\" value=\"0.5\"/></PelmoraDelay>");
    // The block carries foreign root attributes, a Note child with a non-finite value and a PARAM
    // with an unknown id. uiTint is then changed before the save.
    p.setStateInformation (block.getData(), (int) block.getSize());
    p.uiTint = 0.25f;

    const auto text = stateText (p);
    // Existing look attributes are overwritten in place; the missing one is appended.
    EXPECT_NE (text.find ("<PelmoraDelay host=\"x\" uiNeg=\"1\" uiTint=\"0.25\" extra=\"7\" uiScale=\"0.0\">"
                          "<Note text=\"keep me\" value=\"inf\"/><PARAM id=\"unknown\" value=\"3\"/>"
                          "<PARAM id=\"wob\" value=\"0.5\"/>"),
               std::string::npos)
        << text;
    // Parameters the block lacked follow, appended with their values.
    EXPECT_NE (text.find ("<PARAM id=\"time\" value=\"249.9999847412109\"/>"), std::string::npos);
}

TEST (StoredState, RestoreLeavesTheEngineRunning)
{
    PelmoraAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.delayLineLeft[5] = 0.5f;
    p.writePosition = 17;
    p.panicRequested = true;
    p.meterLeft = 0.3f;
    p.hostBpm = 90.0f;

    PelmoraAudioProcessor source;
    moveAway (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    // The restore touches only parameters and look values: the delay line, write position, panic
    // flag, meter and tempo keep what was set above.
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (p.delayLineLeft[5], 0.5f);
    EXPECT_EQ (p.writePosition, 17);
    EXPECT_TRUE (p.panicRequested.load());
    EXPECT_EQ (p.meterLeft.load(), 0.3f);
    EXPECT_EQ (p.hostBpm.load(), 90.0f);
    // time comes from source's block, which shows the parameters were applied.
    EXPECT_EQ (plain (p, "time"), plain (source, "time"));
}
