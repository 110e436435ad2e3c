#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace pelmora
{
// Parsing JSON that comes from outside the program (page messages, preset
// files): the texts juce::JSON::parse accepts, with the same result, but no
// text of any shape or depth can exhaust the stack. A refused text gives an
// undefined var (juce::var()), as JSON::parse does for text it cannot read.
//
// Refused besides what JSON::parse refuses: arrays and objects nested deeper
// than untrustedJsonMaxDepth, a '-' not followed by a digit, and a number of
// over a million characters. An integer too large for 64 bits, or an exponent
// of ten digits or more, reads as the double it denotes (the framework's own
// reading of those overflows).
juce::var parseUntrustedJson (const juce::String& text);

// The same for a file's bytes, which must be UTF-8 (a leading byte-order mark
// is skipped, as juce::File::loadFileAsString does); invalid UTF-8 is refused.
juce::var parseUntrustedJson (const void* data, size_t numBytes);

// The deepest nesting read: far beyond any event or preset the program writes,
// and shallow enough that copying or destroying the result (recursive in the
// framework) costs little stack.
inline constexpr int untrustedJsonMaxDepth = 256;
} // namespace pelmora
