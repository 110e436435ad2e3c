/*
 * Asks GIO's g_file_trash to trash the file's path and returns whether it succeeded, freeing the
 * error and the GFile reference either way.
 */
#include "editor/MoveToTrash.h"

#include <gio/gio.h>

namespace pelmora
{
bool moveFileToTrash (const juce::File& file)
{
    auto* gioFile = g_file_new_for_path (file.getFullPathName().toRawUTF8());
    GError* error = nullptr;
    const auto moved = g_file_trash (gioFile, nullptr, &error) != FALSE;

    if (error != nullptr)
        g_error_free (error);

    g_object_unref (gioFile);
    return moved;
}
} // namespace pelmora
