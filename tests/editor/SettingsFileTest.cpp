/*
 * Checks when the editor writes its settings file and how a saved window scale sizes later
 * editors. Each test opens the fixture's editor, then drives it with setSize, tick and page
 * messages and reads the file's bytes. A size change starts a fifteen-tick countdown, and closing
 * the editor writes only a save that is still pending. A processor that already holds a scale from
 * an earlier editor keeps it over whatever the file says.
 */
#include "tests/editor/EditorFixture.h"

using namespace editortest;

namespace
{
// Reads the raw bytes, so the XML header and the CRLF line ends are compared exactly.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

// The scale 1.2 that a 900 by 973 window gives is stored as a float and printed after widening to
// double, so it reads 1.200000047683716.
const char* const fileFor1_2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PelmoraDelaySettings windowScale2=\"1.200000047683716\"/>\r\n";
} // namespace

TEST_F (EditorTest, SettingsFileIsWrittenFifteenTicksAfterTheLastSizeChange)
{
    auto& e = open();

    e.setSize (1000, 1081);
    // The second change at tick 10 restarts the countdown: 14 ticks after it nothing is on disk,
    // and the 15th tick writes.
    tick (10);
    e.setSize (900, 973);
    tick (14);
    EXPECT_FALSE (settingsFile().exists());
    tick();
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (bytesOf (settingsFile()), fileFor1_2);

    // Once: nothing writes it again while the size stays.
    settingsFile().deleteFile();
    tick (40);
    // Closing with no save pending must not write the file either.
    editor.reset();
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (EditorTest, SettingsFileIsWrittenBeforeThePageIsReady)
{
    // The countdowns run from the first tick; the page has sent nothing yet.
    auto& e = open();
    e.setSize (900, 973);
    // Exactly 15 ticks after the change, with no ready from the page, are enough.
    tick (15);
    EXPECT_EQ (bytesOf (settingsFile()), fileFor1_2);
    EXPECT_TRUE (sent.empty());
}

TEST_F (EditorTest, ClosingWritesOnlyAPendingSave)
{
    {
        SCOPED_TRACE ("closed 5 ticks after a change");
        auto& e = open();
        e.setSize (900, 973);
        tick (5);
        EXPECT_FALSE (settingsFile().exists());
        // Only 5 of the 15 ticks have passed, so closing flushes the pending save.
        editor.reset();
        EXPECT_EQ (bytesOf (settingsFile()), fileFor1_2);
    }
    {
        SCOPED_TRACE ("closed after the save was done");
        settingsFile().deleteFile();
        auto& e = open();
        e.setSize (1000, 1081);
        tick (15);
        ASSERT_TRUE (settingsFile().existsAsFile());
        // The save has already run, so closing has nothing pending and the deleted file stays
        // gone.
        settingsFile().deleteFile();
        editor.reset();
        EXPECT_FALSE (settingsFile().exists());
    }
    {
        SCOPED_TRACE ("closed without a change");
        open();
        tick (3);
        editor.reset();
        EXPECT_FALSE (settingsFile().exists());
    }
}

TEST_F (EditorTest, SavedScaleOpensTheNextEditorsOfAFreshProcessor)
{
    struct Case { int width, height; const char* text; int nextWidth, nextHeight; };
    const Case cases[] = {
        { 900, 973, "1.200000047683716", 900, 973 },
        { 938, 1014, "1.250666618347168", 938, 1014 },
        { 450, 487, "0.6000000238418579", 450, 487 },
        { 1350, 1460, "1.799999952316284", 1350, 1460 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A fresh processor holds no scale yet, so the next editor takes its size from the file
        // written on close.
        processor = std::make_unique<PelmoraAudioProcessor>();
        auto& e = open();
        e.setSize (c.width, c.height);
        editor.reset();
        EXPECT_TRUE (bytesOf (settingsFile()).contains (juce::String ("windowScale2=\"") + c.text + "\""));

        processor = std::make_unique<PelmoraAudioProcessor>();
        auto& next = open();
        EXPECT_EQ (next.getWidth(), c.nextWidth);
        EXPECT_EQ (next.getHeight(), c.nextHeight);
        editor.reset();
    }
}

TEST_F (EditorTest, SecondEditorOpensAtTheFirstOnesScaleWithoutReadingTheFile)
{
    auto& first = open();
    first.setSize (900, 973);
    editor.reset();

    // The file now says 1.5, but the processor kept 1.2 from the first editor, and that value
    // wins.
    writeSettings ("<PelmoraDelaySettings windowScale2=\"1.5\"/>");
    auto& second = open();
    EXPECT_EQ (second.getWidth(), 900);
    EXPECT_EQ (second.getHeight(), 973);
    EXPECT_EQ (processor->uiScale.load(), 1.2f);
}

// The page reports its natural height (807 in WebKitGTK) rather than the default
// 811, so the first start corrects the aspect and, through resized, stores the
// new width's scale and writes the settings file.
TEST_F (EditorTest, FirstStartWithThePagesRealHeightWritesTheSettingsFile)
{
    auto& e = open();
    page ("fit", object ({ { "h", 807 } }));
    // The expected scale 728/750 times the reported 807 is about 783.3, which gives the corrected
    // height 783.
    EXPECT_EQ (e.getHeight(), 783);
    EXPECT_EQ (processor->uiScale.load(), 728.0f / 750.0f);

    // The correction counts as a size change, so the save lands 15 ticks later.
    tick (15);
    EXPECT_EQ (bytesOf (settingsFile()),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<PelmoraDelaySettings windowScale2=\"0.9706666469573975\"/>\r\n");
}
