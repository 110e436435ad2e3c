#include "editor/FolderNames.h"

#include <glib.h>

namespace pelmora
{
std::vector<juce::String> readFolderNames (const juce::File& folder)
{
    std::vector<juce::String> names;
    GError* error = nullptr;
    auto* dir = g_dir_open (folder.getFullPathName().toRawUTF8(), 0, &error);

    if (dir == nullptr)
    {
        g_clear_error (&error);
        return names;
    }

    // GLib gives the system's bytes ("." and ".." left out); only checked
    // bytes become a string. Its check refuses overlong forms, surrogates and
    // code points past U+10FFFF as well.
    while (const auto* name = g_dir_read_name (dir))
        if (g_utf8_validate (name, -1, nullptr))
            names.push_back (juce::String::fromUTF8 (name));

    g_dir_close (dir);
    return names;
}
} // namespace pelmora
