#include "editor/SmallFileReader.h"

#include <gtest/gtest.h>

#include <fstream>

TEST (SmallFileReader, ReadsWhatTheFileHoldsUpToTheBound)
{
    const auto folder = juce::File::createTempFile ("");
    folder.createDirectory();

    struct Case { size_t size; size_t bound; bool read; };
    const Case cases[] = {
        { 0, 0, true },
        { 0, 10, true },
        { 10, 10, true },
        { 11, 10, false },
        { 100000, 1 << 20, true },
        { (1 << 20) + 1, 1 << 20, false },
        // A bound far beyond any memory: only what the file holds is taken.
        { 10, (size_t) 1 << 50, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        std::string bytes (c.size, '\0');

        for (size_t i = 0; i < c.size; ++i)
            bytes[i] = (char) (i * 7);

        const auto file = folder.getChildFile ("f");
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;

        const auto read = pelmora::readSmallRegularFile (file, c.bound);
        ASSERT_EQ (read.has_value(), c.read);

        if (c.read)
            EXPECT_EQ (std::string (static_cast<const char*> (read->getData()), read->getSize()), bytes);
    }

    folder.deleteRecursively();

    // A file that gives no size (the system's own, which are made when read):
    // read on to its end, within the bound.
    const auto maps = pelmora::readSmallRegularFile (juce::File ("/proc/self/maps"), 1 << 20);
    ASSERT_TRUE (maps.has_value());
    EXPECT_GT (maps->getSize(), 4096u); // past the first steps of growing
    EXPECT_TRUE (maps->toString().contains ("[stack]"));
    EXPECT_FALSE (pelmora::readSmallRegularFile (juce::File ("/proc/self/maps"), 1000).has_value());
}
