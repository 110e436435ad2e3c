// The editor in a window on the private display (1280 x 1024, its whole area the work area), as
// the standalone shows it: a window of the framework's own title bar and borders, resizable by
// the editor's corner. The window stays within the screen whatever scale it was stored at and
// however its corner is dragged. The pointer and the pixels are the X server's.
#include "editor/PelmoraAudioProcessorEditor.h"
#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace webviewtest;

namespace
{
using Editor = PelmoraAudioProcessorEditor;

constexpr int screenWidth = 1280, screenHeight = 1024;

// What the standalone puts around its editor below the title bar: a bar of the given height above
// it (its "input muted" notification), the whole following the editor's size.
struct BarAbove : juce::Component, private juce::ComponentListener
{
    BarAbove (juce::Component& editorToHold, int barHeight) : editor (editorToHold), bar (barHeight)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        componentMovedOrResized (editor, false, true);
    }

    ~BarAbove() override { editor.removeComponentListener (this); }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        editor.setTopLeftPosition (0, bar);
        setSize (editor.getWidth(), editor.getHeight() + bar);
    }

    juce::Component& editor;
    const int bar;
};

// The processor, its editor with its page and the window around it, at a place on the screen or,
// as the standalone places it, centred by its size once the editor is in it; the editor's
// settings file in a folder of the test's own.
struct EditorWindow
{
    EditorWindow (float storedScale, std::optional<juce::Point<int>> topLeft, int barHeight = 0, bool nativeTitleBar = false)
    {
        folder.createDirectory();
        Editor::TestSeam::applicationDataFolder = folder;
        processor.uiScale = storedScale;
        editor = std::make_unique<Editor> (processor);
        holder = std::make_unique<BarAbove> (*editor, barHeight);
        window.setUsingNativeTitleBar (nativeTitleBar);
        // In the standalone's order: placed, then given its resizable border (which grows it).
        window.setContentNonOwned (holder.get(), true);
        window.setTopLeftPosition (topLeft.value_or (juce::Point<int> ((screenWidth - window.getWidth()) / 2,
                                                                       (screenHeight - window.getHeight()) / 2)));
        window.setResizable (true, false);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.clearContentComponent();
        holder.reset();
        editor.reset();
        Editor::TestSeam::applicationDataFolder = juce::File();
        folder.deleteRecursively();
    }

    unsigned long handle() { return (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle(); }

    // The window as the X server has it, within the screen.
    bool withinTheScreen() const
    {
        const auto r = probe.screenRect ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
        return r.w > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= screenWidth && r.y + r.h <= screenHeight;
    }

    bool xServerAgrees() const
    {
        const auto r = probe.screenRect ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
        return juce::Rectangle<int> (r.x, r.y, r.w, r.h) == window.getScreenBounds();
    }

    // The page is drawn in the editor (its pictures and gradients show many colours) and has
    // told its height, which sets the window's aspect.
    bool pageShown() const
    {
        const auto r = editor->getScreenBounds().reduced (40);
        return editor->testSeam.fitsHeard > 0
               && distinctColours (probe.grab ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() }), 7) > 200;
    }

    // A drag of the editor's corner resizer with the pointer, from 6 px inside the editor's
    // bottom-right corner by the given distance, in steps as a hand makes it; done when the
    // framework has had the release.
    bool dragCorner (int dx, int dy)
    {
        const auto from = editor->getScreenBounds().getBottomRight() - juce::Point<int> (6, 6);
        probe.moveTo (from.x, from.y);
        pumpFor (100);
        probe.press();
        pumpFor (100);

        for (int step = 1; step <= 8; ++step)
        {
            probe.moveTo (from.x + dx * step / 8, from.y + dy * step / 8);
            pumpFor (60);
        }

        probe.release();
        return pumpUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, 10000);
    }

    double ratio() const { return editor->getConstrainer()->getFixedAspectRatio(); }

    const juce::File folder = juce::File::createTempFile ("pelmora-window");
    ScreenProbe probe;
    PelmoraAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<BarAbove> holder;
    juce::DocumentWindow window { "Pelmora Delay", juce::Colours::black, juce::DocumentWindow::closeButton };
};

juce::String describe (juce::Rectangle<int> r) { return r.toString(); }

// A window manager on the test's display (openbox), which puts a frame with its own title bar
// around a window that asks for a native one; ended with the test.
struct WindowManager
{
    WindowManager()
    {
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        const char* arguments[] = { "openbox", "--sm-disable", nullptr };

        if (posix_spawnp (&pid, "openbox", &quiet, nullptr, const_cast<char**> (arguments), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&quiet);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (pid > 0 && ! probe.windowManagerRuns() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ~WindowManager()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    bool runs() const { return pid > 0 && probe.windowManagerRuns(); }

    ScreenProbe probe;
    pid_t pid = -1;
};
} // namespace

// A scale stored on a larger screen (the largest, 1350 x 1460) opens at the largest size whose
// window fits below and right of where the window stands; that scale is the one kept. (The
// standalone's own placement, centred on the screen, is in the end-to-end test.)
TEST (EditorWindow, StoredScaleLargerThanTheScreenOpensWithinIt)
{
    EditorWindow w (1.8f, juce::Point<int> (100, 80));
    ASSERT_TRUE (w.probe.isOpen());

    // The title bar and borders count too, and the window's place: it ends at the screen's bottom.
    ASSERT_TRUE (pumpUntil ([&] { return w.window.getBottom() <= screenHeight; }, 10000)) << describe (w.window.getBounds());
    const auto around = w.window.getHeight() - w.editor->getHeight();
    const auto room = screenHeight - 80 - around;
    EXPECT_EQ (w.window.getBottom(), screenHeight) << describe (w.window.getBounds());
    EXPECT_EQ (w.editor->getHeight(), room);
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (room * 750.0 / 811));
    EXPECT_EQ (w.processor.uiScale.load(), (float) w.editor->getWidth() / 750.0f);

    // So the X server has it, also once the page is there.
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
    EXPECT_TRUE (pumpUntil ([&] { return w.pageShown(); }, 30000));
    EXPECT_TRUE (w.withinTheScreen()) << describe (w.window.getBounds());
}

// A panel along the screen's bottom, whose room the window manager publishes as the work area
// (the framework takes each display's whole area): the stored scale opens at the largest size whose
// window ends at the panel, and a drag of the corner towards the panel stops there.
TEST (EditorWindow, APublishedWorkAreaLeavesThePanelFree)
{
    constexpr int panel = 60;

    struct Panel
    {
        Panel()  { root.publishWorkArea ({ 0, 0, screenWidth, screenHeight - panel }); }
        ~Panel() { root.withdrawWorkArea(); }
        ScreenProbe root;
    } published;
    ASSERT_TRUE (published.root.isOpen());

    EditorWindow w (1.8f, juce::Point<int> (100, 80));
    ASSERT_TRUE (w.probe.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return w.window.getBottom() <= screenHeight - panel; }, 10000)) << describe (w.window.getBounds());
    EXPECT_EQ (w.window.getBottom(), screenHeight - panel) << describe (w.window.getBounds());
    ASSERT_TRUE (pumpUntil ([&] { return w.pageShown(); }, 30000));

    ASSERT_TRUE (w.dragCorner (-200, -200));
    ASSERT_LT (w.window.getBottom(), screenHeight - panel - 100) << describe (w.window.getBounds());
    ASSERT_TRUE (w.dragCorner (0, panel + 300));
    EXPECT_EQ (w.window.getBottom(), screenHeight - panel) << describe (w.window.getBounds());
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
}

// Placed by its size as the standalone places it, centred, with a bar above the editor: the size
// the window has when it is placed already fits, title bar and bar counted, so that it is placed
// at the screen's top; the border it gets afterwards is taken off the editor once it is up.
TEST (EditorWindow, CentredByItsSizeWithABarAboveTheEditorOpensWithinTheScreen)
{
    EditorWindow w (1.8f, std::nullopt, 30);
    ASSERT_TRUE (w.probe.isOpen());
    EXPECT_EQ (w.window.getY(), 0) << describe (w.window.getBounds());

    ASSERT_TRUE (pumpUntil ([&] { return w.window.getBottom() <= screenHeight; }, 10000)) << describe (w.window.getBounds());
    EXPECT_EQ (w.window.getBounds(), w.window.getBounds().withY (0).withHeight (screenHeight));
    EXPECT_EQ (w.editor->getY(), 30);
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (w.editor->getHeight() * 750.0 / 811));
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
    EXPECT_TRUE (pumpUntil ([&] { return w.pageShown(); }, 30000));
    EXPECT_TRUE (w.withinTheScreen()) << describe (w.window.getBounds());
}

// The pointer taken past the screen's bottom-right corner: the window grows until its bottom
// meets the screen's edge, at the fixed aspect, and no further.
TEST (EditorWindow, CornerDragTowardsTheScreensEdgeStopsWithinIt)
{
    EditorWindow w (0.97f, juce::Point<int> (100, 80));
    ASSERT_TRUE (w.probe.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return w.pageShown(); }, 30000));

    const auto corner = w.editor->getScreenBounds().getBottomRight();
    ASSERT_TRUE (w.dragCorner (screenWidth + 100 - corner.x, screenHeight + 100 - corner.y));
    EXPECT_EQ (w.window.getBottom(), screenHeight) << describe (w.window.getBounds());
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (w.editor->getHeight() * w.ratio()));
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
    EXPECT_TRUE (w.withinTheScreen());

    // Again from there: it stays within.
    ASSERT_TRUE (w.dragCorner (60, 60));
    EXPECT_EQ (w.window.getBottom(), screenHeight) << describe (w.window.getBounds());
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
    EXPECT_TRUE (w.withinTheScreen());
}

// Straight left shrinks the window as straight right grows it; so does straight up. The axis
// dragged follows the pointer; the other the aspect.
TEST (EditorWindow, OneAxisDragShrinksTheWindow)
{
    EditorWindow w (0.97f, juce::Point<int> (100, 80));
    ASSERT_TRUE (w.probe.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return w.pageShown(); }, 30000));

    const auto start = w.editor->getBounds();
    ASSERT_TRUE (w.dragCorner (-150, 0));
    EXPECT_EQ (w.editor->getWidth(), start.getWidth() - 150) << describe (w.editor->getBounds());
    EXPECT_EQ (w.editor->getHeight(), juce::roundToInt (w.editor->getWidth() / w.ratio()));
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());

    const auto before = w.editor->getBounds();
    ASSERT_TRUE (w.dragCorner (0, -100));
    EXPECT_EQ (w.editor->getHeight(), before.getHeight() - 100) << describe (w.editor->getBounds());
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (w.editor->getHeight() * w.ratio()));

    // And back out to the right.
    const auto narrow = w.editor->getBounds();
    ASSERT_TRUE (w.dragCorner (200, 0));
    EXPECT_EQ (w.editor->getWidth(), narrow.getWidth() + 200) << describe (w.editor->getBounds());
    EXPECT_EQ (w.editor->getHeight(), juce::roundToInt (w.editor->getWidth() / w.ratio()));
    EXPECT_TRUE (pumpUntil ([&] { return w.xServerAgrees(); }, 10000)) << describe (w.window.getBounds());
}

// With a window manager's frame and title bar around a window of a native title bar, the frame is
// known only some time after the window appears: once it is, the whole window, frame included,
// fits below where it stands.
TEST (EditorWindow, WithAWindowManagersFrameTheWholeWindowFits)
{
    WindowManager manager;
    ASSERT_TRUE (manager.runs()) << "openbox did not start (tools/setup.sh installs it)";

    EditorWindow w (1.8f, juce::Point<int> (100, 80), 0, true);
    ASSERT_TRUE (w.probe.isOpen());

    const auto outer = [&]
    {
        const auto r = w.probe.screenRect (w.probe.outermost (w.handle()));
        return juce::Rectangle<int> (r.x, r.y, r.w, r.h);
    };

    // The window manager's frame and JUCE's knowledge of it agree with the X server.
    const auto settled = [&]
    {
        auto* peer = w.window.getPeer();

        if (peer == nullptr || ! peer->getFrameSizeIfPresent() || peer->getFrameSizeIfPresent()->isEmpty()
            || w.probe.outermost (w.handle()) == w.handle())
            return false;

        return peer->getFrameSizeIfPresent()->addedTo (w.window.getScreenBounds()) == outer();
    };

    const auto screen = juce::Rectangle<int> (0, 0, screenWidth, screenHeight);
    EXPECT_TRUE (pumpUntil ([&] { return settled() && screen.contains (outer()); }, 10000)) << describe (outer());

    // The whole window reaches down to the screen's edge (the page's own height, reported a
    // little later, may take a few pixels off the window's height).
    EXPECT_GT (outer().getHeight(), w.window.getHeight()) << describe (outer());
    EXPECT_GE (outer().getBottom(), screenHeight - 8) << describe (outer());
}
