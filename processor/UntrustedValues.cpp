/*
 * Reads a number from outside text as juce::String::getDoubleValue does, except that a mantissa
 * followed by an exponent of ten or more significant digits returns infinity or zero directly; any
 * other text is passed to the framework.
 */
#include "processor/UntrustedValues.h"

#include <limits>

namespace pelmora
{
double readUntrustedNumber (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    bool digits = false;

    for (; p.isDigit(); ++p)
        digits = true;

    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            digits = true;

    // Without a mantissa digit, an exponent is not scanned at all.
    if (digits && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        // Leading zeros do not count, so "1e0000000005" has one exponent digit and goes to the
        // framework.
        while (*p == '0')
            ++p;

        int exponentDigits = 0;

        for (; p.isDigit(); ++p)
            ++exponentDigits;

        // The framework sums such an exponent in an int, which overflows; its
        // value is beyond any double's range either way.
        if (exponentDigits >= 10)
        {
            // The mantissa's sign is kept: "-2e-1234567890" gives -0.0.
            const auto magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
            return negative ? -magnitude : magnitude;
        }
    }

    return text.getDoubleValue();
}

double untrustedNumber (const juce::var& value) noexcept
{
    return value.isString() ? readUntrustedNumber (value.toString()) : (double) value;
}
} // namespace pelmora
