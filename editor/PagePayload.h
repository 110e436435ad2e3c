#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Reading a page event's payload. A payload that is not an object has no
// members, and a missing member reads as the framework's conversions of an
// empty value: 0, false, the empty text.
namespace PagePayload
{
// juce::var reads the texts "nan" and "inf", and numbers beyond double range,
// as non-finite values, which would pass any clamp: they count as no number, 0.
inline double toNumber (const juce::var& value)
{
    const auto number = (double) value;
    return std::isfinite (number) ? number : 0.0;
}

inline double readNumber (const juce::var& payload, const char* member)
{
    return toNumber (payload.getProperty (member, {}));
}

// Narrowed without overflow: beyond the float range a double has no float value.
inline float toFloat (double number)
{
    constexpr auto limit = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-limit, limit, number);
}

inline bool has (const juce::var& payload, const char* member)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (member);
}
} // namespace PagePayload
