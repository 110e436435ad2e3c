#include "editor/SmallFileReader.h"

#include <algorithm>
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
        // Room for what the file holds now and one byte more, which tells a
        // file that grew since (or one that reports no size, as some system
        // files do) from one that ended: such a file is read on, to the bound.
        juce::MemoryBlock block ((size_t) info.st_size + 1);
        size_t total = 0;
        bool failed = false;

        for (;;)
        {
            if (total == block.getSize())
            {
                if (total > maxBytes)
                    break;

                block.setSize (std::min (std::max (total * 2, (size_t) 4096), maxBytes + 1));
            }

            const auto n = ::read (fd, static_cast<char*> (block.getData()) + total, block.getSize() - total);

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
