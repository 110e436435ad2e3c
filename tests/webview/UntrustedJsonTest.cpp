#include "webview/UntrustedJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using pelmora::parseUntrustedJson;

namespace
{
// Equal in kind and value all the way down: int, int64, double (bit for bit) and
// void are told apart, and members must come in the same order.
::testing::AssertionResult sameVar (const juce::var& a, const juce::var& b, const juce::String& where = "$")
{
    const auto kind = [] (const juce::var& v) -> juce::String
    {
        if (v.isVoid())      return "void";
        if (v.isUndefined()) return "undefined";
        if (v.isBool())      return "bool";
        if (v.isInt())       return "int";
        if (v.isInt64())     return "int64";
        if (v.isDouble())    return "double";
        if (v.isString())    return "string";
        if (v.isArray())     return "array";
        if (v.getDynamicObject() != nullptr) return "object";
        return "other";
    };

    if (kind (a) != kind (b))
        return ::testing::AssertionFailure() << where << ": " << kind (a) << " vs " << kind (b);

    if (a.isDouble())
    {
        const double x = a, y = b;

        if (std::memcmp (&x, &y, sizeof x) != 0 && ! (std::isnan (x) && std::isnan (y)))
            return ::testing::AssertionFailure() << where << ": " << x << " vs " << y;
    }
    else if (a.isArray())
    {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << where << ": " << a.size() << " vs " << b.size() << " elements";

        for (int i = 0; i < a.size(); ++i)
            if (auto r = sameVar (a[i], b[i], where + "[" + juce::String (i) + "]"); ! r)
                return r;
    }
    else if (auto* objectA = a.getDynamicObject())
    {
        const auto& pa = objectA->getProperties();
        const auto& pb = b.getDynamicObject()->getProperties();

        if (pa.size() != pb.size())
            return ::testing::AssertionFailure() << where << ": " << pa.size() << " vs " << pb.size() << " members";

        for (int i = 0; i < pa.size(); ++i)
        {
            if (pa.getName (i) != pb.getName (i))
                return ::testing::AssertionFailure() << where << ": member " << pa.getName (i).toString()
                                                     << " vs " << pb.getName (i).toString();

            if (auto r = sameVar (pa.getValueAt (i), pb.getValueAt (i), where + "." + pa.getName (i).toString()); ! r)
                return r;
        }
    }
    else if (! (a == b) || a.toString() != b.toString())
    {
        return ::testing::AssertionFailure() << where << ": " << a.toString() << " vs " << b.toString();
    }

    return ::testing::AssertionSuccess();
}

juce::var fromBytes (const std::string& bytes)
{
    return parseUntrustedJson (bytes.data(), bytes.size());
}

std::string repeated (const std::string& piece, size_t count)
{
    std::string s;
    s.reserve (piece.size() * count);

    for (size_t i = 0; i < count; ++i)
        s += piece;

    return s;
}
}

// Whatever the framework's parser reads, and how it reads it: both quote kinds,
// its escapes, its leniencies (trailing commas, text after the value, "- 5") and
// its refusals (a bare value at the top, unquoted or single-quoted names).
TEST (UntrustedJson, ReadsEveryOrdinaryTextAsTheFrameworksParserDoes)
{
    const char* const texts[] = {
        "", "   \t\r\n", "{}", "[]", " { } ", "[ ]",
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"({ "time" : 350.5 , "fb" : 0.12999999523162842, "mode" : "pp", "sat" : true, "div" : "1/8T" })",
        "[0, 7, -7, 007, -0, 2147483647, 2147483648, -2147483647, -2147483648, -2147483649]",
        "[9223372036854775807, -9223372036854775807, 1234567890123456789]",
        "[1.5, -1.5, 0.1, 1e3, 1E3, 1e+3, 1e-3, 2.5E-7, 1., 0.000001, 1.7976931348623157e308, 5e-324]",
        "[1e400, -1e400, 0e400, 1e-400, 123456789012345678.9, 0.30000000000000004, - 5, -\t2.5]",
        R"(["plain", 'single', "it's", 'say "hi"', "a\"b", 'a\'b', "\\ \/ \b \f \n \r \t \a"])",
        R"(["\u00e9\u4e2d\u0001", "\q\z", 'é漢字😀', "line
break"])",
        R"({"dup":1,"other":2,"dup":3})",
        "[1,]", R"({"a":1,})", "{} trailing text", "[1] [2]", "[[[[[[[[1]]]]]]]]",
        R"([{"a":[{"b":[{}]}]}])",
        // Refused by the framework, and so here.
        "\"text\"", "1", "true", "null", "'single'", "x", "[1 2]", "[1,,2]", "[,]", "{,}", "[", "{", "[1", "{\"a\":",
        R"({"a"})", R"({"a" 1})", "{a:1}", "{'a':1}", R"({"":1})", R"(["unterminated])", R"(["\u12"])",
        R"(["\u0000"])", R"(["\uzzzz"])", "[tru]", "[nul]", "[fals]", "[truex]", "[1x]", "[1.5x]", "[01a]", "[.5]",
        "[1e]", "[+1]", "[NaN]", "[Infinity]", "[1}", "{\"a\":1]",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto expected = juce::JSON::parse (juce::String::fromUTF8 (text));
        EXPECT_TRUE (sameVar (parseUntrustedJson (juce::String::fromUTF8 (text)), expected));
        EXPECT_TRUE (sameVar (fromBytes (text), expected));
    }
}

// Texts strung together from JSON's pieces at random, mostly malformed: the
// same result every time. Numbers end in a blank, and a '-' is always followed
// by a digit, where the framework's parser would overflow or read past the text.
TEST (UntrustedJson, RandomTextsOfJsonPiecesReadAsTheFrameworksParserDoes)
{
    const char* const pieces[] = { "{", "}", "[", "]", ",", ":", " ", "\n", "\"a\"", "\"b\"", "'c'", "\"\"", "\"\\u00e9\\n\"",
                                   "'\\''", "\"'\"", "'\"'", "0 ", "-2 ", "- 3 ", "2147483648 ", "4.5 ", "1e3 ", "7.e-2 ",
                                   "true", "false", "null", "x", "\\", "\"" };
    juce::Random random (20240611);
    int read = 0;

    for (int i = 0; i < 40000; ++i)
    {
        juce::String text (random.nextBool() ? "[" : "{");

        for (int n = random.nextInt (24); --n >= 0;)
            text << pieces[random.nextInt ((int) std::size (pieces))];

        SCOPED_TRACE (text);
        const auto expected = juce::JSON::parse (text);
        ASSERT_TRUE (sameVar (parseUntrustedJson (text), expected));
        read += expected.isVoid() ? 0 : 1;
    }

    // Enough of them are JSON to count.
    EXPECT_GT (read, 1000);
}

TEST (UntrustedJson, NestingUpToTheLimitReadsAsTheFrameworkDoesAndDeeperIsRefused)
{
    struct Case { std::string open, close; size_t levelsPerPiece; };

    const Case cases[] = { { "[", "]", 1 }, { "{\"a\":", "}", 1 }, { "[{\"k\":'\"',\"v\":", "}]", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.open);
        const auto pieces = (size_t) pelmora::untrustedJsonMaxDepth / c.levelsPerPiece;
        const auto atLimit = repeated (c.open, pieces) + "1" + repeated (c.close, pieces);
        const auto parsed = parseUntrustedJson (juce::String (atLimit));
        EXPECT_TRUE (parsed.isArray() || parsed.isObject());
        EXPECT_TRUE (sameVar (parsed, juce::JSON::parse (juce::String (atLimit))));

        EXPECT_TRUE (parseUntrustedJson (juce::String ("[" + atLimit + "]")).isVoid());
    }
}

// Texts that overflow the framework's parser's recursion: refused, never a crash,
// whichever quotes hide what from a guard that knows only one kind.
TEST (UntrustedJson, NoTextOfAnyShapeExhaustsTheStack)
{
    const auto deep = (size_t) 300000;

    const std::string texts[] = {
        "['\"'," + repeated ("[", deep),
        "[\"'\"," + repeated ("[", deep),
        "['\\'\"'," + repeated ("[", deep),
        "[\"\\\"'\"," + repeated ("[", deep),
        repeated ("[", deep),
        repeated ("[", deep) + repeated ("]", deep),
        repeated ("{\"a\":", deep) + "1" + repeated ("}", deep),
        repeated ("{\"'\":['\"',", deep),
        repeated ("[1,{\"x\":[", deep),
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substr (0, 16));
        EXPECT_TRUE (parseUntrustedJson (juce::String (text)).isVoid());
        EXPECT_TRUE (fromBytes (text).isVoid());
    }

    // Brackets inside a string are text, however many.
    const auto inString = "['" + repeated ("[{", deep) + "']";
    EXPECT_EQ (parseUntrustedJson (juce::String (inString))[0].toString().length(), (int) deep * 2);

    // A preset file of a mebibyte of '['.
    EXPECT_TRUE (fromBytes (std::string (1 << 20, '[')).isVoid());
}

// Where the framework's parser goes wrong (reads past the text, overflows),
// the text is refused or read as the number it denotes.
TEST (UntrustedJson, NumbersTheFrameworkMisreadsAreRefusedOrReadAsTheirValue)
{
    for (const auto* text : { "[-]", "[-", "[- ]", "[-a]", "[-x1]", "{\"a\":-}", "[--1]", "[-.5]" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (parseUntrustedJson (juce::String (text)).isVoid());
    }

    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* text; double expected; };

    const Case cases[] = {
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[100000000000000000000]", 1e20 },
        { "[-100000000000000000000]", -1e20 },
        { "[123456789012345678901234567890.5]", 123456789012345678901234567890.5 },
        { "[1e9999999999]", inf },
        { "[-1e+99999999999999999999]", -inf },
        { "[1e-9999999999]", 0.0 },
        { "[1e00000000000000000005]", 1e5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseUntrustedJson (juce::String (c.text));
        ASSERT_TRUE (parsed.isArray() && parsed.size() == 1);
        EXPECT_TRUE (parsed[0].isDouble());
        EXPECT_EQ ((double) parsed[0], c.expected);
    }

    EXPECT_TRUE (parseUntrustedJson (juce::String ("[" + repeated ("1", 1000001) + "]")).isVoid());
}

TEST (UntrustedJson, BytesMustBeValidUtf8)
{
    struct Case { std::string bytes; bool valid; };

    const Case cases[] = {
        { "[\"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"]", true },
        { "\xef\xbb\xbf[1]", true },                  // a byte-order mark
        { "[\"\x80\"]", false },                      // a lone continuation byte
        { "[\"\xc3\"]", false },                      // a sequence cut short
        { "[1]\xe6\xbc", false },                     // cut short at the very end
        { "[\"\xc0\xaf\"]", false },                  // overlong
        { "[\"\xe0\x80\xaf\"]", false },              // overlong
        { "[\"\xf0\x80\x80\xaf\"]", false },          // overlong
        { "[\"\xed\xa0\x80\"]", false },              // a surrogate
        { "[\"\xf4\x90\x80\x80\"]", false },          // past U+10FFFF
        { "[\"\xf8\x88\x80\x80\x80\"]", false },      // five bytes
        { "[\"\xff\"]", false },
        { "[1] \xfe", false },                        // after the value too
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()));
        const auto parsed = fromBytes (c.bytes);
        EXPECT_EQ (parsed.isArray(), c.valid);
    }

    EXPECT_EQ (fromBytes ("[\"caf\xc3\xa9 \xf0\x9f\x98\x80\"]")[0].toString(), juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\x98\x80"));
}
