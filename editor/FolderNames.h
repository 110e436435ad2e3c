#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace pelmora
{
// The names of the entries directly in a folder (files, folders, links, all of
// them, hidden ones too), in the order in which the system yields them; none
// when the folder cannot be read. A name that is not valid UTF-8 is left out:
// the framework's strings read and write past their buffers on such bytes, and
// its own folder iterator hands them over unchecked.
std::vector<juce::String> readFolderNames (const juce::File& folder);
} // namespace pelmora
