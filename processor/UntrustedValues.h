#pragma once

#include <juce_core/juce_core.h>

namespace pelmora
{
// The framework's conversion of a value read from outside (a stored state's
// attribute, a page payload's member, the settings file) to a number, with the
// same results but without its integer overflow on an exponent of ten digits
// or more. Values that are not text convert as the framework converts them.

// The number at the start of a text, as juce::String::getDoubleValue reads it;
// an exponent too large for any double gives infinity or zero, as a shorter one would.
double readUntrustedNumber (const juce::String& text) noexcept;

// juce::var::operator double.
double untrustedNumber (const juce::var& value) noexcept;
} // namespace pelmora
