/*
 * Tests the JSON writer in two forms: the default wire form, and the file form from fileFormat
 * (multi-line, decimal-place numbers, raw line separators). The cases cover string escaping, a
 * round trip through JUCE's parser, number spelling, member order, values JSON cannot hold, a var
 * that holds itself, and the stopAfterBytes bound.
 */
#include "webview/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using pelmora::JsonFormat;
using pelmora::JsonWriter;

namespace
{
// Properties are set in the list's order, which the container test expects to see kept in the
// output. The returned var takes ownership of the reference-counted object.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

// In this form the tests expect two blanks of indent per level and U+2028 and U+2029 written raw.
JsonFormat fileFormat()
{
    JsonFormat format;
    format.layout = JsonFormat::Layout::multiLine;
    format.numbers = JsonFormat::Numbers::decimalPlaces;
    format.escapeLineSeparators = false;
    return format;
}
}

TEST (JsonWriter, StringsEscapeQuotesBackslashesAndEveryControlCharacterOnly)
{
    struct Case { const char* utf8; const char* expected; };

    const Case cases[] = {
        { "plain", "\"plain\"" },
        { "a\"b\\c/d'e", "\"a\\\"b\\\\c/d'e\"" },
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { "\x01\a\x1b\x1f", "\"\\u0001\\u0007\\u001b\\u001f\"" },
        { "\x7f", "\"\x7f\"" },
        { "\xe6\xbc\xa2\xe5\xad\x97 caf\xc3\xa9 \xf0\x9f\x8e\xb8", "\"\xe6\xbc\xa2\xe5\xad\x97 caf\xc3\xa9 \xf0\x9f\x8e\xb8\"" },
        { "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "\"a\\u2028b\\u2029c\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (JsonWriter::toUtf8 (juce::String::fromUTF8 (c.utf8)), c.expected);
    }

    // In a file the line separators may stay raw.
    EXPECT_EQ (JsonWriter::toUtf8 (juce::String::fromUTF8 ("a\xe2\x80\xa8"), fileFormat()), "\"a\xe2\x80\xa8\"");
}

TEST (JsonWriter, TextReadsBackUnchanged)
{
    const auto text = juce::String::fromUTF8 ("it's \\ \"q\" \xe6\xbc\xa2\n\xe2\x80\xa8\a\x01 end");
    const auto parsed = juce::JSON::parse (JsonWriter::toString (object ({ { "s", text } })));
    EXPECT_EQ (parsed["s"].toString(), text);
}

TEST (JsonWriter, WireNumbersAreExactAndNonFiniteNumbersAreNull)
{
    struct Case { juce::var value; const char* expected; };

    // Integers and whole doubles print with no fraction. Other doubles get enough digits to read
    // back exactly, so 0.13f widened shows 17 significant digits. Very large and very small values
    // use exponent form, and NaN and the infinities become null.
    const Case cases[] = {
        { 0, "0" },
        { -42, "-42" },
        { (juce::int64) 1099511627776, "1099511627776" },
        { 2.0, "2" },
        { 0.5, "0.5" },
        { (double) 0.13f, "0.12999999523162842" },
        { 1.0e21, "1e+21" },
        { 5e-324, "5e-324" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
        { true, "true" },
        { false, "false" },
        { juce::var(), "null" },
        { juce::var::undefined(), "null" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (JsonWriter::toUtf8 (c.value), c.expected);
    }
}

TEST (JsonWriter, FileNumbersUseFifteenDecimalPlacesWithoutTrailingZeros)
{
    struct Case { juce::var value; const char* expected; };

    // Whole doubles keep ".0" but ints do not. Exponents have at least two digits, as in 1.0e+06.
    const Case cases[] = {
        { 3, "3" },
        { 0.4, "0.4" },
        { 2.0, "2.0" },
        { -120.0, "-120.0" },
        { (double) 0.13f, "0.129999995231628" },
        { 0.0, "0.0" },
        { 1.0e6, "1.0e+06" },
        { 2.5e-6, "2.5e-06" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        // 15 digits would round past the largest double: all digits kept, still finite.
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { -std::numeric_limits<double>::max(), "-1.7976931348623157e+308" },
        { 1.7976931348623149e308, "1.797693134862315e+308" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (JsonWriter::toUtf8 (c.value, fileFormat()), c.expected);
    }
}

TEST (JsonWriter, ContainersKeepMemberOrderInBothLayouts)
{
    const auto value = object ({ { "z", 1 },
                                 { "a", juce::Array<juce::var> { true, object ({ { "b", juce::var() } }) } },
                                 { "empty", juce::var (new juce::DynamicObject()) },
                                 { "none", juce::Array<juce::var>() } });

    // The wire form has no blanks or line breaks anywhere.
    EXPECT_EQ (JsonWriter::toUtf8 (value), "{\"z\":1,\"a\":[true,{\"b\":null}],\"empty\":{},\"none\":[]}");

    // An empty object still opens and closes on separate lines, while an empty array stays [].
    EXPECT_EQ (JsonWriter::toUtf8 (value, fileFormat()),
               "{\n"
               "  \"z\": 1,\n"
               "  \"a\": [\n"
               "    true,\n"
               "    {\n"
               "      \"b\": null\n"
               "    }\n"
               "  ],\n"
               "  \"empty\": {\n"
               "  },\n"
               "  \"none\": []\n"
               "}");
}

TEST (JsonWriter, ValuesJsonCannotHoldBecomeNullAndCyclesEnd)
{
    // Neither a memory block nor a native function has a JSON form.
    juce::MemoryBlock block ("ab", 2);
    EXPECT_EQ (JsonWriter::toUtf8 (juce::var (block)), "null");
    EXPECT_EQ (JsonWriter::toUtf8 (juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }))), "null");

    // A var can hold itself; the text stops at the depth limit and stays valid.
    auto* cyclic = new juce::DynamicObject();
    juce::var holder (cyclic);
    // The object now holds a reference to itself. Removing the property after writing breaks that
    // cycle so the count can drop and the object can be freed.
    cyclic->setProperty ("self", holder);
    const auto text = JsonWriter::toString (holder);
    cyclic->removeProperty ("self");

    const auto parsed = juce::JSON::parse (text);
    EXPECT_TRUE (parsed.isObject());
    EXPECT_TRUE (text.contains ("null"));
}

TEST (JsonWriter, StopsSoonAfterTheBoundAndWritesWholeTextsWithinIt)
{
    // An array of ones 200 levels deep: each one takes a line of 400 blanks.
    juce::var deep = juce::Array<juce::var>();
    for (int i = 0; i < 20000; ++i)
        deep.append (1);
    for (int level = 0; level < 200; ++level)
        deep = juce::Array<juce::var> { deep };

    auto* members = new juce::DynamicObject();
    for (int i = 0; i < 5000; ++i)
        members->setProperty ("m" + juce::String (i), i);

    // Each value exceeds the bound a different way: deep indentation, many short members, and one
    // long run of characters that each need escaping.
    const juce::var values[] = { deep, juce::var (members), juce::String::repeatedString ("\\", 1000000) };

    for (const auto& value : values)
    {
        auto format = fileFormat();
        format.stopAfterBytes = 1000;
        const auto cut = JsonWriter::toUtf8 (value, format);
        EXPECT_GT (cut.size(), 1000u);
        EXPECT_LT (cut.size(), 2000u); // one line past the bound at most

        // A bound that the whole text meets changes nothing.
        const auto whole = JsonWriter::toUtf8 (value, fileFormat());
        // A bound equal to the full length exactly tests the boundary case of meeting the bound
        // rather than passing it.
        format.stopAfterBytes = whole.size();
        EXPECT_EQ (JsonWriter::toUtf8 (value, format), whole);
    }
}
