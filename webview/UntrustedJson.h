#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace pelmora
{
// Parsing JSON that comes from outside the program (page messages, preset
// files): the texts juce::JSON::parse accepts, with the same result, but no
// text of any shape or depth can exhaust the stack. A refused text gives an
// undefined var (juce::var()), as JSON::parse does for text it cannot read.
juce::var parseUntrustedJson (const juce::String& text);

// The same for a file's bytes, which must be UTF-8.
juce::var parseUntrustedJson (const void* data, size_t numBytes);
} // namespace pelmora
