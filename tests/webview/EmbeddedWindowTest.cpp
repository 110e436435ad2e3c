// The helper's native window as the user sees it on the X server: where it is on
// the screen after moves, and what it leaves to the components in front of the view.
#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"
#include "webview/EmbeddedWindow.h"

#include <gtest/gtest.h>

using namespace webviewtest;

namespace
{
constexpr uint32_t pageColour = 0x22aa66;   // the test page's background
constexpr uint32_t markerColour = 0xff00ff;

// Shows one colour and counts the presses it gets.
struct Marker : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000 | markerColour)); }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

// The harness window's components and the helper's window, in screen coordinates.
struct Screen
{
    explicit Screen (juce::Component& topToUse) : top (topToUse) {}

    unsigned long topWindow() const
    {
        auto* peer = top.getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    // The helper's window: the child of the embedding's own window inside the top window.
    unsigned long embedded() const
    {
        for (const auto child : probe.children (topWindow()))
            if (const auto inner = probe.children (child); ! inner.empty())
                return inner.front();

        return 0;
    }

    juce::Point<int> onScreen (juce::Component& c, juce::Point<int> p) const
    {
        const auto origin = probe.screenRect (topWindow());
        return juce::Point<int> (origin.x, origin.y) + top.getLocalPoint (&c, p);
    }

    // Whether the helper's window covers exactly the component's area on the screen.
    bool embeddedWindowCovers (juce::Component& c) const
    {
        const auto window = embedded();
        const auto r = probe.screenRect (window);
        const auto origin = onScreen (c, {});
        return window != 0 && r.x == origin.x && r.y == origin.y && r.w == c.getWidth() && r.h == c.getHeight();
    }

    uint32_t colourAt (juce::Component& c, juce::Point<int> p) const
    {
        const auto at = onScreen (c, p);
        const auto pixels = probe.grab ({ at.x, at.y, 1, 1 });
        return pixels.empty() ? 0xffffffffu : pixels.front();
    }

    bool shows (juce::Component& c, juce::Point<int> p, uint32_t colour) const
    {
        return pumpUntil ([&] { return colourAt (c, p) == colour; }, 10000);
    }

    void press (juce::Component& c, juce::Point<int> p) const
    {
        const auto at = onScreen (c, p);
        probe.click (at.x, at.y);
    }

    juce::Component& top;
    ScreenProbe probe;
};
}

TEST (EmbeddedWindow, FollowsEveryMoveOfTheViewAndItsAncestorsWithoutAResize)
{
    PageHarness harness;
    juce::Component holder;
    harness.window.setSize (900, 700);
    harness.window.addAndMakeVisible (holder);
    holder.setBounds (0, 30, 900, 670);
    holder.addAndMakeVisible (*harness.browser);
    harness.browser->setBounds (0, 0, 600, 400);
    ASSERT_TRUE (harness.load());

    Screen screen (harness.window);
    ASSERT_TRUE (screen.probe.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return screen.embeddedWindowCovers (*harness.browser); }));

    struct Move
    {
        const char* what;
        std::function<void()> move;
    };

    const Move moves[] = {
        { "its parent moves up, as the editor does when the standalone's notification bar goes",
          [&] { holder.setTopLeftPosition (0, 0); } },
        { "its parent moves right and down", [&] { holder.setTopLeftPosition (70, 45); } },
        { "the view moves in its parent", [&] { harness.browser->setTopLeftPosition (25, 35); } },
        { "the window moves on the screen", [&] { harness.window.setTopLeftPosition (120, 90); } },
    };

    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.what);
        const auto size = harness.browser->getLocalBounds();
        m.move();
        ASSERT_EQ (harness.browser->getLocalBounds(), size);
        EXPECT_TRUE (pumpUntil ([&] { return screen.embeddedWindowCovers (*harness.browser); }, 10000));
    }
}

TEST (EmbeddedWindow, ComponentsInFrontOfTheViewShowAndTakeThePointer)
{
    PageHarness harness;                         // the view fills a 760 x 560 window
    auto corner = std::make_unique<Marker>();    // in front, like an editor's corner resizer
    Marker behind;                               // behind the view: the page covers it
    harness.window.addAndMakeVisible (*corner);
    corner->setBounds (742, 542, 18, 18);
    harness.window.addAndMakeVisible (behind, 0);
    behind.setBounds (0, 0, 30, 30);
    ASSERT_TRUE (harness.load());

    Screen screen (harness.window);
    auto& view = *harness.browser;
    ASSERT_TRUE (screen.shows (view, { 380, 280 }, pageColour));

    // Drawn through the view's window, with the page right beside it; the one behind stays hidden.
    EXPECT_TRUE (screen.shows (*corner, { 9, 9 }, markerColour));
    EXPECT_TRUE (screen.shows (view, { 735, 550 }, pageColour));
    EXPECT_TRUE (screen.shows (view, { 10, 10 }, pageColour));

    // A press 6 px inside the corner reaches it; one on the page above the other does not reach that.
    screen.press (view, { 10, 10 });
    screen.press (view, { 754, 554 });
    ASSERT_TRUE (pumpUntil ([&] { return corner->presses == 1; }));
    EXPECT_EQ (behind.presses, 0);

    // The window grows and the corner follows it: the cut moves along, the page fills the rest.
    harness.window.setSize (800, 600);
    view.setBounds (harness.window.getLocalBounds());
    corner->setTopLeftPosition (782, 582);
    EXPECT_TRUE (screen.shows (*corner, { 9, 9 }, markerColour));
    EXPECT_TRUE (screen.shows (view, { 751, 551 }, pageColour));
    EXPECT_TRUE (screen.shows (view, { 400, 590 }, pageColour));
    EXPECT_TRUE (screen.shows (view, { 790, 300 }, pageColour));
    screen.press (*corner, { 12, 12 });
    EXPECT_TRUE (pumpUntil ([&] { return corner->presses == 2; }));

    // Hidden, it leaves its place to the page.
    corner->setVisible (false);
    EXPECT_TRUE (screen.shows (view, { 791, 591 }, pageColour));

    // Replaced by a new one elsewhere while shown (as the editor's resizer is when its limits change).
    corner->setVisible (true);
    ASSERT_TRUE (screen.shows (*corner, { 9, 9 }, markerColour));
    corner = std::make_unique<Marker>();
    harness.window.addChildComponent (*corner);
    corner->setBounds (300, 200, 18, 18);
    corner->setVisible (true);
    EXPECT_TRUE (screen.shows (view, { 791, 591 }, pageColour));
    EXPECT_TRUE (screen.shows (*corner, { 9, 9 }, markerColour));
    screen.press (*corner, { 9, 9 });
    EXPECT_TRUE (pumpUntil ([&] { return corner->presses == 1; }));

    // Gone before the view, then the view goes while the other one still stands in front of it.
    corner.reset();
    EXPECT_TRUE (screen.shows (view, { 309, 209 }, pageColour));
    corner = std::make_unique<Marker>();
    harness.window.addAndMakeVisible (*corner);
    corner->setBounds (100, 100, 18, 18);
    harness.browser.reset();
    pumpFor (100);
}

// A window of another X connection stands in for the helper's, embedded in a top window of 300 x 200.
struct StandInScene
{
    StandInScene()
    {
        top.setSize (300, 200);
        top.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        top.setVisible (true);
    }

    std::unique_ptr<pelmora::EmbeddedWindow> embed (unsigned long client)
    {
        auto embedded = std::make_unique<pelmora::EmbeddedWindow> (client);
        top.addAndMakeVisible (*embedded);
        embedded->setBounds (top.getLocalBounds());
        return embedded;
    }

    const ScreenProbe other;
    juce::Component top;
};

// Runs what the message queue holds now: a callback posted last runs after the rest.
static bool runWhatIsQueued()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return *done; });
}

// The framework's embedding answered each change of the embedded window's geometry with a
// callback holding itself; an embedding destroyed before that callback ran left it to run on
// freed memory (a helper dying while its window was being resized). A window of another X
// connection stands in for the helper's; its geometry changes just before the embedding goes,
// with none to a few of the application's messages handled in between.
TEST (EmbeddedWindow, DestroyedJustAfterTheEmbeddedWindowChangedCallsNothingAfterwards)
{
    StandInScene scene;
    ASSERT_TRUE (scene.other.isOpen());
    auto& other = scene.other;

    for (int handled = 0; handled < 6; ++handled)
    {
        SCOPED_TRACE (handled);
        const auto client = other.createWindow (100, 100);

        auto embedded = scene.embed (client);
        ASSERT_TRUE (runWhatIsQueued());

        other.resizeWindow (client, 150 + handled, 120);

        for (int i = 0; i < handled; ++i)
            juce::dispatchNextMessageOnSystemQueue (true);

        embedded.reset();
        ASSERT_TRUE (runWhatIsQueued());
        other.destroyWindow (client);
    }

    EXPECT_TRUE (runWhatIsQueued());
}

// The framework's embedding starts hearing the embedded window's geometry in its constructor, a
// few X round trips before ours stops it: a change made by the client in between reached the
// framework's queue all the same, its answer was posted holding the framework's embedding, and an
// embedding destroyed before that ran left it to run on freed memory (a helper closing just after
// its window arrived). Here the client resizes itself all through the embedding's construction,
// and the embedding's deletion is posted as soon as it is shown.
TEST (EmbeddedWindow, DestroyedAtOnceWhileTheClientResizesItselfCallsNothingAfterwards)
{
    StandInScene scene;

    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE (round);
        RestlessWindow client;
        ASSERT_TRUE (client.isOpen());

        auto* embedded = new pelmora::EmbeddedWindow (client.id());
        client.keepStill();
        scene.top.addAndMakeVisible (*embedded);
        embedded->setBounds (scene.top.getLocalBounds());
        juce::MessageManager::callAsync ([embedded] { delete embedded; });
        ASSERT_TRUE (runWhatIsQueued());
    }

    EXPECT_TRUE (runWhatIsQueued());
}

// The helper's toolkit marks its window as wanting to be shown a little after it names the
// window, so the embedding may first find it unmarked and then hear of the mark. Xlib reads
// what the server sends into a queue of its own during any request that waits for a reply,
// and the framework's loop looks at that queue only when the connection has more to read:
// a notice read during the framework's own requests (here those of a resize) with nothing
// after it would wait for unrelated X traffic, on a quiet display for ever, and the page
// would never show.
TEST (EmbeddedWindow, ShowsAClientThatAsksToBeShownAfterBeingEmbedded)
{
    StandInScene scene;
    ASSERT_TRUE (scene.other.isOpen());
    auto& other = scene.other;

    const auto client = other.createWindow (100, 100);
    other.setXEmbedFlags (client, 0);

    auto embedded = scene.embed (client);
    pumpFor (200);
    ASSERT_FALSE (other.isMapped (client));

    // The notice is on its way to the application when the resize's requests read it.
    other.setXEmbedFlags (client, 1);
    embedded->setBounds (scene.top.getLocalBounds().reduced (10));

    EXPECT_TRUE (pumpUntil ([&] { return other.isMapped (client); }, 10000));

    embedded.reset();
    other.destroyWindow (client);
}

// The client may not size itself: the helper's toolkit now and then resized its window to its
// own default size just after the embedding had sized it, and the page stayed in a corner.
TEST (EmbeddedWindow, KeepsTheComponentsSizeWhenTheClientResizesItself)
{
    StandInScene scene;
    ASSERT_TRUE (scene.other.isOpen());
    auto& other = scene.other;

    const auto client = other.createWindow (100, 100);
    auto embedded = scene.embed (client);

    const auto hasTheComponentsSize = [&]
    {
        const auto r = other.screenRect (client);
        return r.w == 300 && r.h == 200;
    };

    ASSERT_TRUE (pumpUntil (hasTheComponentsSize, 10000));

    for (const auto& [w, h] : { std::pair { 200, 200 }, std::pair { 1, 1 }, std::pair { 640, 480 } })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        other.resizeWindow (client, w, h);
        EXPECT_TRUE (pumpUntil (hasTheComponentsSize, 10000));
    }

    embedded.reset();
    other.destroyWindow (client);
}
