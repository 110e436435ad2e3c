// JSON text from outside (page messages, preset files): the depth-safe reader
// must never crash, whatever the text, and must read every text that the
// framework's parser can read safely exactly as that parser does, down to the
// kind of each value (a number read as an integer stays one: preset files
// keep it so). The framework's parser is asked only about texts it reads
// safely: shallow ones, which cannot exhaust its stack, without integers of
// more than 18 digits, which overflow its integer reading.

#include "tests/fuzz/FuzzJuce.h"
#include "webview/UntrustedJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
bool same (const juce::var& a, const juce::var& b)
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

    if (a.isArray() || b.isArray())
    {
        if (! (a.isArray() && b.isArray()) || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! same (a[i], b[i]))
                return false;

        return true;
    }

    auto* x = a.getDynamicObject();
    auto* y = b.getDynamicObject();

    if (x == nullptr || y == nullptr)
        return x == y;

    const auto& p = x->getProperties();
    const auto& q = y->getProperties();

    if (p.size() != q.size())
        return false;

    for (int i = 0; i < p.size(); ++i)
        if (p.getName (i) != q.getName (i) || ! same (p.getValueAt (i), q.getValueAt (i)))
            return false;

    return true;
}

bool isSafeForTheFramework (const uint8_t* data, size_t size)
{
    int openings = 0, digits = 0;

    for (size_t i = 0; i < size; ++i)
    {
        openings += data[i] == '[' || data[i] == '{';
        digits = data[i] >= '0' && data[i] <= '9' ? digits + 1 : 0;

        if (digits > 18)
            return false;
    }

    return openings <= 64;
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

    if (! isSafeForTheFramework (data, size))
        return 0;

    fuzz::check (same (fromText, juce::JSON::parse (text)), "a text is read otherwise than the framework reads it");

    // A file's bytes read as its text does, where they are plain UTF-8.
    const bool plainUtf8 = std::memchr (data, 0, size) == nullptr
                           && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size)
                           && ! (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf);

    if (plainUtf8)
        fuzz::check (same (fromBytes, fromText), "a file's bytes are read otherwise than the same text");

    return 0;
}
