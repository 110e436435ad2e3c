// JSON text from outside (page messages, preset files): the depth-safe reader
// must never crash, whatever the text, and must read every text that the
// framework's parser can read safely exactly as that parser does, down to the
// kind of each value (a number read as an integer stays one: preset files
// keep it so). The framework's parser is asked only about texts it reads
// safely: shallow ones, which cannot exhaust its stack, without integers of
// more than 18 digits or exponents of more than 8, which overflow its number
// reading (the depth-safe reader gives such exponents 0 or infinity), and without a minus
// sign before anything but a digit (blanks between), from which it makes up a
// number ("-x" reads as -72) where the depth-safe reader refuses the text.

#include "tests/fuzz/FuzzJuce.h"
#include "tests/fuzz/SameValue.h"
#include "webview/UntrustedJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The same value down to the kind of each number.
bool sameLeaf (const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || a.isUndefined() || b.isVoid() || b.isUndefined())
        return a.isVoid() == b.isVoid() && a.isUndefined() == b.isUndefined();

    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && (bool) a == (bool) b;

    if (a.isInt() || b.isInt())
        return a.isInt() && b.isInt() && (int) a == (int) b;

    if (a.isInt64() || b.isInt64())
        return a.isInt64() && b.isInt64() && (juce::int64) a == (juce::int64) b;

    if (a.isDouble() || b.isDouble())
    {
        const auto x = (double) a, y = (double) b;
        return a.isDouble() && b.isDouble() && (std::memcmp (&x, &y, sizeof x) == 0 || (std::isnan (x) && std::isnan (y)));
    }

    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();

    return false;
}

bool same (const juce::var& a, const juce::var& b) { return fuzz::sameValue (a, b, sameLeaf); }

// Judged on the text as the framework's parser sees it (bytes that are not
// UTF-8 vanish from it and may join two runs of digits).
bool isSafeForTheFramework (const juce::String& text)
{
    int openings = 0, digits = 0;
    juce::juce_wchar previous = 0;
    bool inExponent = false, afterMinus = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (afterMinus && ! juce::CharacterFunctions::isWhitespace (c))
        {
            if (! juce::CharacterFunctions::isDigit (c))
                return false;

            afterMinus = false;
        }

        afterMinus = afterMinus || c == '-';

        const bool signOfExponent = (c == '+' || c == '-') && (previous == 'e' || previous == 'E');
        inExponent = c == 'e' || c == 'E' || signOfExponent || (inExponent && juce::CharacterFunctions::isDigit (c));
        previous = c;
        openings += c == '[' || c == '{';
        digits = juce::CharacterFunctions::isDigit (c) ? digits + 1 : 0;

        if (digits > 18 || (inExponent && digits > 8))
            return false;
    }

    return openings <= 64 && ! afterMinus; // a text that ends in a minus, the framework reads on past its end
}
// Well-formed UTF-8 as the standard defines it (no overlong forms, no
// surrogates, nothing above U+10FFFF). The framework's own check lets some
// overlong forms through, which a file reader rightly refuses.
bool isStrictUtf8 (const uint8_t* s, size_t n)
{
    static const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };

    for (size_t i = 0; i < n;)
    {
        const auto c = s[i];
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;

        if (extra == 4 || i + extra >= n)
            return false;

        uint32_t code = extra == 0 ? c : (uint32_t) (c & (0x3f >> extra));

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (s[i + k] & 0x3fu);
        }

        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return -1;

    const auto fromBytes = pelmora::parseUntrustedJson (data, size);
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto fromText = pelmora::parseUntrustedJson (text);

    // Texts reach the reader as well-formed UTF-8 (a page's message, a file's
    // checked bytes); on other bytes the framework's own character reading is
    // not consistent with itself, so only those are compared.
    const bool plainUtf8 = std::memchr (data, 0, size) == nullptr && isStrictUtf8 (data, size)
                           && ! (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf);

    if (! plainUtf8 || ! isSafeForTheFramework (text))
        return 0;

    fuzz::check (same (fromText, juce::JSON::parse (text)), "a text is read otherwise than the framework reads it");

    // A file's bytes read as its text does.
    fuzz::check (same (fromBytes, fromText), "a file's bytes are read otherwise than the same text");
    return 0;
}
