#include "tests/editor/EditorFixture.h"

#include <sys/stat.h>

using namespace editortest;

namespace
{
struct InitialSizeCase
{
    const char* name;
    float storedScale;      // the processor's uiScale before the editor opens
    const char* settings;   // the settings file's text, or null for no file
    int width, height;
    float scaleAfter;
};

juce::String settingsWith (const char* attributeValue, const char* tag = "PelmoraDelaySettings")
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + tag + " windowScale2=\"" + attributeValue
           + "\"/>\n";
}
} // namespace

TEST_F (EditorTest, InitialSizeFollowsTheProcessorsScaleElseTheSettingsFile)
{
    const auto scale125 = settingsWith ("1.25");
    const auto otherTag = settingsWith ("1.5", "SomethingElse");
    const auto notANumber = settingsWith ("abc");
    const auto nan = settingsWith ("nan");
    const auto inf = settingsWith ("inf");
    const auto huge = settingsWith ("1e300");
    const auto beyondDouble = settingsWith ("1e9999999999");
    const auto three = settingsWith ("3");
    const auto half = settingsWith ("0.5");
    const auto noAttribute = juce::String ("<PelmoraDelaySettings/>");

    const InitialSizeCase cases[] = {
        { "unset, no file", 0.0f, nullptr, 728, 787, 0.97f },
        { "restored 1.5 (1216.5 rounds to even)", 1.5f, nullptr, 1125, 1216, 1.5f },
        { "restored 2.5", 2.5f, nullptr, 1350, 1460, 1.8f },
        { "restored 0.3", 0.3f, nullptr, 450, 487, 0.6f },
        { "restored 1.5 beats the file", 1.5f, scale125.toRawUTF8(), 1125, 1216, 1.5f },
        { "file 1.25", 0.0f, scale125.toRawUTF8(), 938, 1014, 1.25f },
        { "file with another root tag", 0.0f, otherTag.toRawUTF8(), 1125, 1216, 1.5f },
        { "file without the attribute", 0.0f, noAttribute.toRawUTF8(), 728, 787, 0.97f },
        { "file abc reads as 0", 0.0f, notANumber.toRawUTF8(), 450, 487, 0.6f },
        { "file 3", 0.0f, three.toRawUTF8(), 1350, 1460, 1.8f },
        { "file 0.5", 0.0f, half.toRawUTF8(), 450, 487, 0.6f },
        { "file nan counts as missing", 0.0f, nan.toRawUTF8(), 728, 787, 0.97f },
        { "file inf counts as missing", 0.0f, inf.toRawUTF8(), 728, 787, 0.97f },
        { "file 1e300", 0.0f, huge.toRawUTF8(), 1350, 1460, 1.8f },
        { "file beyond every double counts as missing", 0.0f, beyondDouble.toRawUTF8(), 728, 787, 0.97f },
        { "not XML at all", 0.0f, "windowScale2=1.5", 728, 787, 0.97f },
        { "empty file", 0.0f, "", 728, 787, 0.97f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();

        if (c.settings != nullptr)
            writeSettings (c.settings);

        processor->uiScale = c.storedScale;
        auto& e = open();

        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_EQ (processor->uiScale.load(), c.scaleAfter);

        editor.reset();
    }
}

// Text that is not well-formed XML is refused whole, however much of it looks right.
TEST_F (EditorTest, MalformedSettingsFileReadsAsMissing)
{
    const char* const texts[] = {
        "<PelmoraDelaySettings windowScale2=\"1.5\"",
        "<PelmoraDelaySettings windowScale2=\"1.5\"></Other>",
        "<PelmoraDelaySettings windowScale2=\"1.5\"/><Second/>",
        "\xff\xfe<PelmoraDelaySettings windowScale2=\"1.5\"/>\xc3",
        "<PelmoraDelaySettings windowScale2=\"1.5\"/>\xc3\x28",
        "<!DOCTYPE a [<!ENTITY e \"1.5\">]><PelmoraDelaySettings windowScale2=\"&e;\"/>",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithData (text, std::strlen (text));

        auto& e = open();
        EXPECT_EQ (e.getWidth(), 728);
        EXPECT_EQ (processor->uiScale.load(), 0.97f);
        editor.reset();
        processor->uiScale = 0.0f;
    }
}

TEST_F (EditorTest, SettingsFileThatIsNoPlainFileReadsAsMissing)
{
    const auto path = settingsFile().getFullPathName();
    settingsFile().getParentDirectory().createDirectory();

    // A pipe no one writes would block a plain open and read; a folder has no text.
    ASSERT_EQ (mkfifo (path.toRawUTF8(), 0600), 0);
    EXPECT_EQ (open().getWidth(), 728);
    editor.reset();
    settingsFile().deleteFile();

    settingsFile().createDirectory();
    processor->uiScale = 0.0f;
    EXPECT_EQ (open().getWidth(), 728);
    EXPECT_EQ (processor->uiScale.load(), 0.97f);
}

TEST_F (EditorTest, SettingsFolderThatCannotBeCreatedLeavesTheWindowWorking)
{
    // A folder below a plain file can never be created, not even by root.
    const auto blocker = base.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    Editor::TestSeam::applicationDataFolder = blocker.getChildFile ("config");

    auto& e = open();
    EXPECT_EQ (e.getWidth(), 728);

    e.setSize (900, 973);
    tick (20);
    EXPECT_EQ (processor->uiScale.load(), 1.2f);
    editor.reset();
    EXPECT_TRUE (blocker.existsAsFile());
}

TEST_F (EditorTest, ConstructionTouchesNeitherScaleNorCountdowns)
{
    processor->uiScale = 0.0f;
    auto& e = open();

    EXPECT_EQ (processor->uiScale.load(), 0.97f); // not 728 / 750
    tick (40);
    EXPECT_EQ (e.getHeight(), 787);
    EXPECT_FALSE (settingsFile().exists());

    editor.reset();
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (EditorTest, EveryNewSizeSetsTheScaleFromTheWidth)
{
    struct Case { int width, height; float scale; };
    const Case cases[] = {
        { 450, 487, 0.6f },
        { 1350, 1460, 1.8f },
        { 900, 973, 1.2f },
        { 1000, 1100, 1000.0f / 750.0f },
        { 300, 200, 0.6f },   // a host may set any size directly
        { 2000, 2200, 1.8f },
    };

    auto& e = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        e.setSize (c.width, c.height);
        EXPECT_EQ (processor->uiScale.load(), c.scale);
        EXPECT_EQ (e.getWidth(), c.width);
    }

    // A width of 0 leaves the scale alone and arms nothing.
    e.setSize (1000, 1081);
    tick (15);
    settingsFile().deleteFile();
    e.setSize (0, 0);
    EXPECT_EQ (processor->uiScale.load(), 1000.0f / 750.0f);
    tick (20);
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (EditorTest, ResizeEventSetsTheScaleWithinItsRange)
{
    struct Case { const char* name; juce::var payload; int width, height; float scale; };
    const Case cases[] = {
        { "1.5", object ({ { "s", 1.5 } }), 1125, 1216, 1.5f },
        { "5", object ({ { "s", 5 } }), 1350, 1460, 1.8f },
        { "numeric text", object ({ { "s", "1.2" } }), 900, 973, 1.2f },
        { "empty object", emptyObject(), 450, 487, 0.6f },
        { "not an object", juce::var (1.5), 450, 487, 0.6f },
        { "text nan", object ({ { "s", "nan" } }), 450, 487, 0.6f },
        { "infinity", object ({ { "s", std::numeric_limits<double>::infinity() } }), 450, 487, 0.6f },
        { "text -inf", object ({ { "s", "-inf" } }), 450, 487, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& e = open();
        e.setSize (1000, 1081);

        page ("resize", c.payload);
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_EQ (processor->uiScale.load(), c.scale);

        editor.reset();
    }
}

TEST_F (EditorTest, FitEventSetsBaseHeightLimitsAndRatio)
{
    struct Case
    {
        const char* name;
        juce::var h;
        int minHeight, maxHeight;
        double ratio;
        int height; // at width 728
    };

    const auto none = juce::var::undefined();
    const Case cases[] = {
        { "807, the page's natural height", 807, 484, 1453, 750.0 / 807, 783 },
        { "300", 300, 240, 720, 1.875, 388 },
        { "5000", 5000, 1200, 3600, 0.375, 1941 },
        { "811.9 reads as 811", 811.9, 487, 1460, 750.0 / 811, 787 },
        { "812, within 2 px at this width", 812, 487, 1462, 750.0 / 812, 787 },
        { "1e300", 1.0e300, 1200, 3600, 0.375, 1941 },
        { "-1e300", -1.0e300, 240, 720, 1.875, 388 },
        { "text nan", "nan", 240, 720, 1.875, 388 },
        { "text inf", "inf", 240, 720, 1.875, 388 },
        { "missing", none, 240, 720, 1.875, 388 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& e = open();
        page ("fit", c.h.isUndefined() ? emptyObject() : object ({ { "h", c.h } }));

        const auto* constrainer = e.getConstrainer();
        EXPECT_EQ (constrainer->getMinimumWidth(), 450);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1350);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minHeight);
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maxHeight);
        EXPECT_EQ (constrainer->getFixedAspectRatio(), c.ratio);
        EXPECT_EQ (e.getWidth(), 728);
        EXPECT_EQ (e.getHeight(), c.height);

        editor.reset();
    }

    // A payload that is not an object reads as no height.
    auto& e = open();
    page ("fit", juce::var ("811"));
    EXPECT_EQ (e.getConstrainer()->getFixedAspectRatio(), 1.875);
}

TEST_F (EditorTest, FitAtTheSameHeightOnlyCorrectsTheAspect)
{
    auto& e = open();

    // A host set a size beyond the limits directly; re-applied limits would pull the width to 1350.
    e.setSize (1400, 1500);
    page ("fit", object ({ { "h", 811 } }));
    EXPECT_EQ (e.getWidth(), 1400);
    EXPECT_EQ (e.getHeight(), 1514); // 1400 / 750 * 811 = 1513.9

    // Within 2 pixels of the target nothing moves.
    e.setSize (1000, 1083);
    page ("fit", object ({ { "h", 811 } }));
    EXPECT_EQ (e.getHeight(), 1083);
}

TEST_F (EditorTest, DeferredAspectFixComesEightTicksAfterTheLastChange)
{
    struct Case { int height, heightAfter; };
    const Case cases[] = { { 1100, 1081 }, { 1084, 1081 }, { 1083, 1083 }, { 1079, 1079 }, { 1078, 1081 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        processor->uiScale = 0.97f;
        auto& e = open();
        e.setSize (1000, c.height);
        EXPECT_EQ (processor->uiScale.load(), 1000.0f / 750.0f);

        tick (7);
        EXPECT_EQ (e.getHeight(), c.height);
        tick();
        EXPECT_EQ (e.getHeight(), c.heightAfter);
        EXPECT_EQ (e.getWidth(), 1000);

        editor.reset();
    }

    // A burst of changes: one fix, counted from the last change.
    auto& e = open();
    e.setSize (1000, 1100);
    tick (5);
    e.setSize (1010, 1100);
    tick (7);
    EXPECT_EQ (e.getHeight(), 1100);
    tick();
    EXPECT_EQ (e.getHeight(), 1092); // 1010 / 750 * 811 = 1092.2
}

TEST_F (EditorTest, AtMostSixDeferredAspectFixesPerEditor)
{
    // Bursts already on target use one fix each; a burst whose fix resized uses
    // two (the fix's own size change arms the countdown once more).
    struct Case { const char* name; int onTargetBursts, correctedBursts; };
    const Case cases[] = { { "six on target", 6, 0 }, { "three corrected", 0, 3 }, { "four on target, one corrected", 4, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->uiScale = 0.97f; // not the last case's scale
        auto& e = open();

        for (int i = 0; i < c.onTargetBursts; ++i)
        {
            e.setSize (i % 2 == 0 ? 1000 : 1010, i % 2 == 0 ? 1081 : 1092);
            tick (8);
        }

        for (int i = 0; i < c.correctedBursts; ++i)
        {
            e.setSize (1000, 1100);
            tick (16);
            EXPECT_EQ (e.getHeight(), 1081);
        }

        // The next burst gets no correction, however long the timer runs.
        e.setSize (1000, 1100);
        tick (40);
        EXPECT_EQ (e.getHeight(), 1100);

        // The page's fit still corrects at once: its direct call is not counted.
        page ("fit", object ({ { "h", 811 } }));
        EXPECT_EQ (e.getHeight(), 1081);

        editor.reset();
    }
}

namespace
{
// A drag of the corner resizer as the framework's resizer makes it: the press tells the
// constrainer, each move asks for the editor's bounds at the press grown by the pointer's
// distance from it (the bottom and right edges moving), the release tells the constrainer.
void dragCorner (Editor& e, int dx, int dy, int steps = 6)
{
    auto* constrainer = e.getConstrainer();
    const auto start = e.getBounds();
    constrainer->resizeStart();

    for (int i = 1; i <= steps; ++i)
        constrainer->setBoundsForComponent (&e, start.withSize (start.getWidth() + dx * i / steps, start.getHeight() + dy * i / steps),
                                            false, false, true, true);

    constrainer->resizeEnd();
}
} // namespace

// Before the editor is in a window, its work area is the main display's.
TEST_F (EditorTest, InitialSizeIsTheLargestThatFitsTheWorkArea)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> workArea;
        float storedScale;
        int width, height;
        float scaleAfter;
    };

    const Case cases[] = {
        { "1.2 fits", { 0, 0, 1600, 1200 }, 1.2f, 900, 973, 1.2f },
        { "1.8 on 1600 x 1200: its height decides", { 0, 0, 1600, 1200 }, 1.8f, 1110, 1200, (float) (1200.0 / 811) },
        { "1.5 on 1600 x 1200 (1216 high) neither", { 0, 0, 1600, 1200 }, 1.5f, 1110, 1200, (float) (1200.0 / 811) },
        { "1.8 on a 1366 x 768 laptop", { 0, 0, 1366, 768 }, 1.8f, 710, 768, (float) (768.0 / 811) },
        { "1.8 on a screen on its side: its width decides", { 0, 0, 1000, 1600 }, 1.8f, 1000, 1081, (float) (1000.0 / 750) },
        { "a display right of the main one", { 1280, 0, 1600, 1200 }, 1.8f, 1110, 1200, (float) (1200.0 / 811) },
        { "smaller than the smallest size: the smallest", { 0, 0, 400, 300 }, 1.0f, 450, 487, 0.6f },
        { "0.6 stays 0.6 when nothing fits", { 0, 0, 400, 300 }, 0.6f, 450, 487, 0.6f },
        { "unset: the settings file's default fits", { 0, 0, 1280, 1024 }, 0.0f, 728, 787, 0.97f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Editor::TestSeam::workArea = c.workArea;
        processor->uiScale = c.storedScale;
        auto& e = open();

        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_EQ (processor->uiScale.load(), c.scaleAfter);

        editor.reset();
    }

    // A stored scale too large for the settings file's screen opens at the largest that fits too.
    Editor::TestSeam::workArea = juce::Rectangle<int> (0, 0, 1366, 768);
    writeSettings (settingsWith ("1.8"));
    processor->uiScale = 0.0f;
    EXPECT_EQ (open().getHeight(), 768);
}

// The page's "resize" and the deferred aspect fix grow the window no further than the screen
// leaves; the window keeps its aspect.
TEST_F (EditorTest, ResizeEventAndAspectFixStayWithinTheWorkArea)
{
    Editor::TestSeam::workArea = juce::Rectangle<int> (0, 0, 1600, 1100);
    auto& e = open();

    page ("resize", object ({ { "s", 1.8 } }));
    EXPECT_EQ (e.getWidth(), 1017); // 1100 / 811 * 750 = 1017.3
    EXPECT_EQ (e.getHeight(), 1100);
    EXPECT_EQ (processor->uiScale.load(), 1017.0f / 750.0f);

    page ("resize", object ({ { "s", 1.2 } }));
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 973);

    // A host's size whose width would need a height past the screen: the largest that fits.
    e.setSize (1100, 1000);
    tick (8);
    EXPECT_EQ (e.getWidth(), 1017);
    EXPECT_EQ (e.getHeight(), 1100);

    // One whose height fits is corrected as ever.
    e.setSize (1000, 1050);
    tick (8);
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 1081);
}

// The framework's constrainer let the axis that grows lead a corner drag, so that a drag
// straight left or up left the size as it was. The axis along which the pointer moved most
// leads; the other follows the aspect; the top-left corner stays.
TEST_F (EditorTest, CornerDragIsLedByTheAxisThePointerMovedMost)
{
    struct Case
    {
        const char* name;
        int dx, dy;
        int width, height;
    };

    const Case cases[] = {
        { "straight left", -100, 0, 628, 679 },
        { "straight up", 0, -100, 635, 687 },
        { "straight right", 100, 0, 828, 895 },
        { "straight down", 0, 100, 820, 887 },
        { "left and a little down", -100, 30, 628, 679 },
        { "up and a little right", 20, -100, 635, 687 },
        { "left past the smallest size", -600, 0, 450, 487 },
        { "up past the smallest size", 0, -600, 450, 487 },
        { "right past the largest size", 1000, 0, 1350, 1460 },
        { "not at all", 0, 0, 728, 787 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->uiScale = 0.97f;
        auto& e = open();
        ASSERT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 728, 787));

        dragCorner (e, c.dx, c.dy);
        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));

        editor.reset();
    }
}

TEST_F (EditorTest, CornerDragStopsAtTheWorkArea)
{
    Editor::TestSeam::workArea = juce::Rectangle<int> (0, 0, 1000, 900);
    auto& e = open();

    dragCorner (e, 500, 500);
    EXPECT_EQ (e.getWidth(), 832); // 900 * 750 / 811 = 832.3
    EXPECT_EQ (e.getHeight(), 900);

    dragCorner (e, 500, 0);
    EXPECT_EQ (e.getHeight(), 900);

    // Back inside, the limits of the window's own hold again.
    dragCorner (e, -1000, 0);
    EXPECT_EQ (e.getWidth(), 450);
    EXPECT_EQ (e.getHeight(), 487);
}
