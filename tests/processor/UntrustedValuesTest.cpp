#include <gtest/gtest.h>
#include "processor/UntrustedValues.h"

#include <cmath>
#include <limits>

// Texts the framework reads safely give its own numbers, bit for bit.
TEST (UntrustedValues, ReadAsTheFrameworkDoesWhereItIsSafe)
{
    const char* const texts[] = { "0",     "-0",     "250",   " 2.5e2 ", "1e300", "-1e-300", "1e400",  "-1e400",
                                  "1e-400", "nan",   "-inf",  "INF",     "12abc", "abc",     "",       ".5",
                                  "5.",    "+7",     "-",     "1e",      "1e+",   "0x10",    "1e0000000005",
                                  "123456789012345678901234567890", "true" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const juce::var value (text);
        const auto ours = pelmora::untrustedNumber (value);
        const auto framework = (double) value;
        EXPECT_TRUE (ours == framework || (std::isnan (ours) && std::isnan (framework)));
    }

    // Values that are not text convert as the framework converts them.
    for (const juce::var& value : { juce::var (1.5), juce::var (7), juce::var ((juce::int64) 1 << 40), juce::var (true),
                                    juce::var(), juce::var (new juce::DynamicObject()) })
    {
        EXPECT_EQ (pelmora::untrustedNumber (value), (double) value);
    }
}

// Where the framework's own reading overflows an int, the result is the one
// its exponent means: beyond every double, infinity or zero.
TEST (UntrustedValues, ExponentsOfTenDigitsOrMoreAreBeyondEveryDouble)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const struct { const char* text; double expected; } cases[] = {
        { "1e9999999999", inf },         { "-1e9999999999", -inf },     { "1e+99999999999999999999", inf },
        { "1e-9999999999", 0.0 },        { "0e9999999999", inf },       { " 2.5E0000000000009999999999 ", inf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto number = pelmora::readUntrustedNumber (c.text);
        EXPECT_EQ (number, c.expected);
        EXPECT_EQ (std::signbit (number), std::signbit (c.expected));
    }
}
