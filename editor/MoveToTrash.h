#pragma once

#include <juce_core/juce_core.h>

namespace pelmora
{
// Moves a file to the desktop's trash, with the information that lets the user
// restore it, creating the trash folder when there is none yet. The
// framework's own Linux trash gives up silently without that folder. Returns
// false when the file could not be moved; it then stays where it was.
bool moveFileToTrash (const juce::File& file);
} // namespace pelmora
