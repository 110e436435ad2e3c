#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Reading members of a page event's payload. A payload that is not an object
// has no members; a missing member reads as the framework's conversions of an
// empty value (0, false, empty text).
namespace PagePayload
{
// The member as a number. juce::var reads "nan" and "inf" texts (and numbers
// beyond double range) as non-finite values, which would pass any clamp: such
// a value counts as no number, 0.
inline double readNumber (const juce::var& payload, const char* member)
{
    const auto value = (double) payload.getProperty (member, {});
    return std::isfinite (value) ? value : 0.0;
}

inline bool has (const juce::var& payload, const char* member)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (member);
}
} // namespace PagePayload
