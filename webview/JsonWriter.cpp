/*
 * Writes a juce::var as JSON into a std::string by recursive descent. appendValue dispatches on
 * the var's type, appendString escapes text and encodes it as UTF-8, and appendNumber formats
 * doubles as the JsonFormat chooses. Every step appends to one output string. Its size is checked
 * against stopAfterBytes at each value, element and string character, so writing stops soon after
 * the bound; once the bound is passed, the closing brackets are left off as well.
 */
#include "webview/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace pelmora
{

namespace
{
    // Writes the low 16 bits of c. Callers pass only values up to 0xffff: controls, surrogates,
    // the line separators and U+FFFD.
    void appendHexEscape (std::string& out, juce::juce_wchar c)
    {
        static constexpr char digits[] = "0123456789abcdef";
        out += "\\u";
        out += digits[(c >> 12) & 0xf];
        out += digits[(c >> 8) & 0xf];
        out += digits[(c >> 4) & 0xf];
        out += digits[c & 0xf];
    }

    // One to four bytes per code point below 0x110000. For example, U+00E9 gives 0xc3 0xa9.
    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        const auto u = (uint32_t) c;

        if (u < 0x80)
        {
            out += (char) u;
        }
        else if (u < 0x800)
        {
            out += (char) (0xc0 | (u >> 6));
            out += (char) (0x80 | (u & 0x3f));
        }
        else if (u < 0x10000)
        {
            out += (char) (0xe0 | (u >> 12));
            out += (char) (0x80 | ((u >> 6) & 0x3f));
            out += (char) (0x80 | (u & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (u >> 18));
            out += (char) (0x80 | ((u >> 12) & 0x3f));
            out += (char) (0x80 | ((u >> 6) & 0x3f));
            out += (char) (0x80 | (u & 0x3f));
        }
    }

    void appendChars (std::string& out, const char* first, const char* last)
    {
        out.append (first, (size_t) (last - first));
    }

    // Removes trailing zeros of a fraction, keeping one digit after the point.
    void trimFraction (std::string& text)
    {
        const auto point = text.find ('.');

        if (point == std::string::npos)
            return;

        auto end = text.size();

        // For example, "1.2500" becomes "1.25", and "3.000" stops at "3.0", so the text still
        // reads as a fraction.
        while (end > point + 2 && text[end - 1] == '0')
            --end;

        text.resize (end);
    }

    void newLineAndIndent (std::string& out, const JsonFormat& format, int depth)
    {
        if (format.layout != JsonFormat::Layout::multiLine)
            return;

        out += format.newLine;
        out.append ((size_t) (depth * format.indentSize), ' ');
    }
}

void JsonWriter::appendString (std::string& out, const juce::String& text, const JsonFormat& format)
{
    out += '"';

    // A long string stops growing soon after the bound, though its closing quote is still written.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && out.size() <= format.stopAfterBytes;)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b";  break;
            case '\f': out += "\\f";  break;
            case '\n': out += "\\n";  break;
            case '\r': out += "\\r";  break;
            case '\t': out += "\\t";  break;

            default:
                if (c < 0x20
                    || (c >= 0xd800 && c <= 0xdfff) // a lone surrogate has no UTF-8 form
                    || ((c == 0x2028 || c == 0x2029) && format.escapeLineSeparators))
                    appendHexEscape (out, c);
                else if (c > 0x10ffff)
                    appendHexEscape (out, 0xfffd);
                else
                    appendUtf8 (out, c);
                break;
        }
    }

    out += '"';
}

void JsonWriter::appendNumber (std::string& out, double number, const JsonFormat& format)
{
    if (! std::isfinite (number))
    {
        out += "null";
        return;
    }

    char buffer[512];

    // Shortest form. For example, 0.1 gives "0.1" and 3.0 gives "3", unlike the decimal-places
    // layout, which writes "3.0".
    if (format.numbers == JsonFormat::Numbers::shortestRoundTrip)
    {
        const auto result = std::to_chars (buffer, buffer + sizeof buffer, number);
        appendChars (out, buffer, result.ptr);
        return;
    }

    // to_chars is locale-independent: a decimal comma can never appear.
    const auto magnitude = std::abs (number);
    std::string text;

    // This also catches -0.0, which compares equal to 0.0.
    if (number == 0.0)
    {
        text = "0.0";
    }
    else if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        const auto result = std::to_chars (buffer, buffer + sizeof buffer, number, std::chars_format::scientific,
                                           format.maxDecimalPlaces);
        std::string mantissaAndExponent (buffer, result.ptr);
        const auto e = mantissaAndExponent.find ('e');
        auto mantissa = mantissaAndExponent.substr (0, e);
        trimFraction (mantissa);
        text = mantissa + mantissaAndExponent.substr (e);

        // Near the largest double, 15 digits round up past it and the text
        // would read back as infinity: such a number keeps all its digits.
        double readBack = 0.0;
        if (std::from_chars (text.data(), text.data() + text.size(), readBack).ec != std::errc()
            || ! std::isfinite (readBack))
        {
            const auto exact = std::to_chars (buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
            text.assign (buffer, exact.ptr);
        }
    }
    else
    {
        // At least one place, so even maxDecimalPlaces 0 gives a fraction. For example, 2.5 gives
        // "2.500000000000000", trimmed to "2.5".
        const auto result = std::to_chars (buffer, buffer + sizeof buffer, number, std::chars_format::fixed,
                                           juce::jmax (1, format.maxDecimalPlaces));
        text.assign (buffer, result.ptr);
        trimFraction (text);
    }

    out += text;
}

void JsonWriter::appendValue (std::string& out, const juce::var& value, const JsonFormat& format, int depth)
{
    // Past the bound nothing more is written, and the enclosing containers skip their closing
    // brackets too.
    if (out.size() > format.stopAfterBytes)
        return;

    // Ends the recursion even for a var that contains itself.
    if (depth > maxDepth)
    {
        out += "null";
        return;
    }

    if (value.isString())
    {
        appendString (out, value.toString(), format);
    }
    else if (value.isBool())
    {
        out += (bool) value ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        char buffer[32];
        const auto result = std::to_chars (buffer, buffer + sizeof buffer, (juce::int64) value);
        appendChars (out, buffer, result.ptr);
    }
    else if (value.isDouble())
    {
        appendNumber (out, (double) value, format);
    }
    else if (auto* array = value.getArray())
    {
        out += '[';

        // The bound is checked before each element, so a huge array stops early.
        for (int i = 0; i < array->size() && out.size() <= format.stopAfterBytes; ++i)
        {
            if (i > 0)
                out += ',';

            newLineAndIndent (out, format, depth + 1);
            appendValue (out, array->getReference (i), format, depth + 1);
        }

        if (out.size() > format.stopAfterBytes)
            return;

        // An empty array stays as "[]".
        if (! array->isEmpty())
            newLineAndIndent (out, format, depth);

        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        const auto separator = format.layout == JsonFormat::Layout::multiLine ? ": " : ":";
        out += '{';

        for (int i = 0; i < properties.size() && out.size() <= format.stopAfterBytes; ++i)
        {
            if (i > 0)
                out += ',';

            newLineAndIndent (out, format, depth + 1);
            // Member names are escaped like any other string.
            appendString (out, properties.getName (i).toString(), format);
            out += separator;
            appendValue (out, *properties.getVarPointerAt (i), format, depth + 1);
        }

        if (out.size() > format.stopAfterBytes)
            return;

        // Even when empty, as the framework's writer lays an object out: its
        // braces on two lines (an empty array's brackets stay together).
        newLineAndIndent (out, format, depth);
        out += '}';
    }
    else
    {
        out += "null";
    }
}

std::string JsonWriter::toUtf8 (const juce::var& value, const JsonFormat& format)
{
    std::string out;
    appendValue (out, value, format);
    return out;
}

juce::String JsonWriter::toString (const juce::var& value, const JsonFormat& format)
{
    const auto text = toUtf8 (value, format);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string JsonWriter::quote (const juce::String& text, const JsonFormat& format)
{
    std::string out;
    appendString (out, text, format);
    return out;
}

} // namespace pelmora
