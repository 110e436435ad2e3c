#include "webview/UntrustedJson.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace pelmora
{

namespace
{
    using CharPointer = juce::String::CharPointerType;

    // Each integer digit past the 18th adds one to the framework's int exponent;
    // this keeps that sum far from overflowing.
    constexpr size_t maxNumberLength = 1000000;

    /*  The grammar of juce::JSON::parse, step by step, with an explicit stack in
        place of its recursion. A guard in front of the framework's parser would
        not do: besides recursing once per level, that parser takes any character
        after a '-' for a digit (reading past the end of the text when there is
        none) and overflows a signed integer on integers of over 19 digits and on
        exponents of over 9, all of which a guard could only refuse, valid JSON
        among them. Strings and fractional numbers are read by the framework's
        own code, so every value comes out as the framework makes it.
    */
    class Parser
    {
    public:
        explicit Parser (CharPointer text) : p (text) {}

        juce::var parse()
        {
            skipWhitespace();
            const auto first = *p;

            // An empty text reads as nothing, as it does in the framework.
            if ((first != '{' && first != '[') || ! open (first == '{'))
                return {};

            ++p;

            juce::var value;

            for (;;)
            {
                // The start of an element of the innermost container, or its end.
                auto& container = stack.back();
                bool ended = false;

                if (container.isObject)
                {
                    skipWhitespace();
                    const auto start = p;
                    const auto c = p.getAndAdvance();

                    if (c == '}')
                    {
                        ended = true;
                    }
                    else
                    {
                        juce::var name;
                        p = start;

                        if (c != '"' || juce::JSON::parseQuotedString (p, name).failed() || name.toString().isEmpty())
                            return {};

                        container.name = juce::Identifier (name.toString());
                        skipWhitespace();

                        if (p.getAndAdvance() != ':')
                            return {};
                    }
                }
                else
                {
                    skipWhitespace();

                    if (matchIf (']'))
                        ended = true;
                    else if (p.isEmpty())
                        return {};
                }

                if (ended)
                {
                    value = close();

                    if (stack.empty())
                        return value;
                }
                else
                {
                    skipWhitespace();
                    const auto c = *p;

                    if (c == '{' || c == '[')
                    {
                        ++p;

                        if (! open (c == '{'))
                            return {};

                        continue;
                    }

                    if (! readScalar (value))
                        return {};
                }

                // A finished value: into its container, then on to the next element.
                for (;;)
                {
                    add (std::move (value));
                    skipWhitespace();

                    if (matchIf (','))
                        break;

                    if (! matchIf (stack.back().isObject ? '}' : ']'))
                        return {};

                    value = close();

                    if (stack.empty())
                        return value;
                }
            }
        }

    private:
        struct Container
        {
            juce::var value;
            juce::Identifier name; // of the member whose value is being read
            bool isObject;
        };

        bool open (bool isObject)
        {
            if ((int) stack.size() >= untrustedJsonMaxDepth)
                return false;

            stack.push_back ({ isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>()),
                               {}, isObject });
            return true;
        }

        juce::var close()
        {
            auto value = std::move (stack.back().value);
            stack.pop_back();
            return value;
        }

        void add (juce::var&& value)
        {
            auto& container = stack.back();

            if (container.isObject)
                container.value.getDynamicObject()->setProperty (container.name, std::move (value));
            else
                container.value.getArray()->add (std::move (value));
        }

        bool readScalar (juce::var& value)
        {
            const auto start = p;

            switch (p.getAndAdvance())
            {
                case '"':
                case '\'':
                    p = start;
                    return juce::JSON::parseQuotedString (p, value).wasOk();

                case '-':
                    skipWhitespace();
                    return p.isDigit() && readNumber (true, value);

                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    p = start;
                    return readNumber (false, value);

                case 't': value = true;    return matchString ("rue");
                case 'f': value = false;   return matchString ("alse");
                case 'n': value = juce::var(); return matchString ("ull");

                default:
                    return false;
            }
        }

        // From the first digit: an integer as the framework reads it (int or int64,
        // by size), or, with a fraction or exponent or too large, a double.
        bool readNumber (bool isNegative, juce::var& value)
        {
            const auto start = p;
            int64_t magnitude = 0;
            bool tooLarge = false;

            for (;;)
            {
                const auto last = p;
                const auto c = p.getAndAdvance();
                const auto digit = (int) c - '0';

                if (digit >= 0 && digit < 10)
                {
                    if (magnitude > (std::numeric_limits<int64_t>::max() - digit) / 10)
                        tooLarge = true;
                    else if (! tooLarge)
                        magnitude = magnitude * 10 + digit;

                    continue;
                }

                if (c == 'e' || c == 'E' || c == '.')
                {
                    p = start;
                    return readDouble (isNegative, value);
                }

                if (! (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0))
                    return false;

                if (tooLarge)
                {
                    p = start;

                    if (! readDouble (isNegative, value))
                        return false;
                }
                else
                {
                    const auto signedValue = isNegative ? -magnitude : magnitude;
                    value = (magnitude >> 31) != 0 ? juce::var ((juce::int64) signedValue) : juce::var ((int) signedValue);
                }

                p = last;
                return true;
            }
        }

        // The framework's reader, where its own arithmetic cannot overflow: an
        // exponent of ten digits or more gives infinity or zero as it would, and a
        // number of over a million characters is refused.
        bool readDouble (bool isNegative, juce::var& value)
        {
            auto q = p;
            size_t length = 0;
            int exponentDigits = 0;
            bool negativeExponent = false;

            const auto skipDigits = [&]
            {
                while (q.isDigit())
                    ++q, ++length;
            };

            skipDigits();

            if (*q == '.')
            {
                ++q, ++length;
                skipDigits();
            }

            if (*q == 'e' || *q == 'E')
            {
                ++q;
                negativeExponent = *q == '-';

                if (*q == '-' || *q == '+')
                    ++q;

                while (*q == '0')
                    ++q;

                for (; q.isDigit(); ++q)
                    ++exponentDigits;
            }

            if (length > maxNumberLength)
                return false;

            double number = 0;

            if (exponentDigits >= 10)
            {
                number = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
                p = q;
            }
            else
            {
                number = juce::CharacterFunctions::readDoubleValue (p);
            }

            value = isNegative ? -number : number;
            return true;
        }

        void skipWhitespace()        { p = p.findEndOfWhitespace(); }

        bool matchIf (char c)
        {
            if (*p != (juce::juce_wchar) c)
                return false;

            ++p;
            return true;
        }

        bool matchString (const char* text)
        {
            while (*text != 0)
                if (! matchIf (*text++))
                    return false;

            return true;
        }

        CharPointer p;
        std::vector<Container> stack;
    };

    // Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
    // which the framework's CharPointer_UTF8::isValidString does not check.
    bool isValidUtf8 (const unsigned char* s, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto c = s[i];

            if (c < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

            if (c >= 0xc2 && c <= 0xdf)       extra = 1;
            else if (c == 0xe0)               { extra = 2; low = 0xa0; }
            else if (c == 0xed)               { extra = 2; high = 0x9f; }
            else if (c >= 0xe1 && c <= 0xef)  extra = 2;
            else if (c == 0xf0)               { extra = 3; low = 0x90; }
            else if (c == 0xf4)               { extra = 3; high = 0x8f; }
            else if (c >= 0xf1 && c <= 0xf3)  extra = 3;
            else                              return false;

            if (size - i <= extra || s[i + 1] < low || s[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((s[i + k] & 0xc0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }
}

juce::var parseUntrustedJson (const juce::String& text)
{
    return Parser (text.getCharPointer()).parse();
}

juce::var parseUntrustedJson (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*> (data);

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (bytes, numBytes))
        return {};

    return parseUntrustedJson (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) numBytes));
}

} // namespace pelmora
