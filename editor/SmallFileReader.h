#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace pelmora
{
// Reads a whole regular file of at most maxBytes, taking only the memory that
// the file needs. Anything else gives nothing: a missing file, a folder, a
// device or pipe (which could block or never end), a file larger than the bound
// (also one that grows past it while it is read), a read error.
std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file, size_t maxBytes);
} // namespace pelmora
