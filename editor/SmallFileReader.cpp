#include "editor/SmallFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora
{
// The framework's file reading opens whatever the name designates and reads
// it to its end; here the kind of file is checked on the open descriptor
// first, and the reading stops at the bound.
std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file, size_t maxBytes)
{
    // Non-blocking, so that opening a pipe that no one writes returns at once.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (unsigned long long) info.st_size <= maxBytes)
    {
        juce::MemoryBlock block (maxBytes + 1);
        size_t total = 0;
        bool failed = false;

        while (total <= maxBytes)
        {
            const auto n = ::read (fd, static_cast<char*> (block.getData()) + total, maxBytes + 1 - total);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
                failed = true;

            if (n <= 0)
                break;

            total += (size_t) n;
        }

        if (! failed && total <= maxBytes)
        {
            block.setSize (total);
            result = std::move (block);
        }
    }

    ::close (fd);
    return result;
}
} // namespace pelmora
