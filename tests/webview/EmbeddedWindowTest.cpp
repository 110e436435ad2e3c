// The helper's native window as the user sees it on the X server: where it is on
// the screen after moves, and what it leaves to the components in front of the view.
#include "editor/PelmoraAudioProcessorEditor.h"
#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"
#include "webview/EmbeddedWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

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

//==============================================================================
namespace
{
// The largest difference of the three channels of two 0xRRGGBB colours.
int channelDistance (uint32_t a, uint32_t b)
{
    int most = 0;

    for (const int shift : { 16, 8, 0 })
        most = std::max (most, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));

    return most;
}

std::string hex (uint32_t rgb)
{
    return juce::String::toHexString ((int) rgb).paddedLeft ('0', 6).toUpperCase().toStdString();
}

// The editor as the application shows it, in a look of the page: the real page in our web view and
// the framework's corner resizer in front of it, with its files in a fresh temporary folder.
class EditorOnScreen
{
public:
    EditorOnScreen (bool negative, float tint)
    {
        base.createDirectory();
        Editor::TestSeam::applicationDataFolder = base.getChildFile ("config");
        Editor::TestSeam::documentsFolder = base.getChildFile ("Documents");

        if (const auto* previous = std::getenv ("XDG_DATA_HOME"))
            savedDataHome = previous;

        setenv ("XDG_DATA_HOME", base.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

        processor.uiNeg = negative;
        processor.uiTint = tint;
        editor = std::make_unique<Editor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }

    ~EditorOnScreen()
    {
        editor.reset();
        Editor::TestSeam::applicationDataFolder = juce::File();
        Editor::TestSeam::documentsFolder = juce::File();

        if (savedDataHome.has_value())
            setenv ("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            unsetenv ("XDG_DATA_HOME");

        base.deleteRecursively();
    }

    // The framework's corner resizer, made anew whenever the editor's size limits change.
    juce::Component* resizer() const
    {
        for (auto* c : editor->getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (c) != nullptr)
                return c;

        return nullptr;
    }

    using Editor = PelmoraAudioProcessorEditor;

    const juce::File base = juce::File::createTempFile ("");
    std::optional<std::string> savedDataHome;
    PelmoraAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

// The editor's corner square as the user sees it, against what the resizer draws there: its own
// rendering says which pixels it covers (alpha) and how the editor draws them.
struct CornerLook
{
    uint32_t page = 0;          // the page's colour right beside the square (left of it and above)
    int pageSpread = 255;       // the largest difference among those pixels of the page
    int drawn = 0;              // pixels the resizer covers at least half
    int worstUndrawn = 255;     // where the resizer draws nothing: largest difference from the page
    int worstDrawn = 255;       // where it covers at least half: largest difference from its drawing
    uint32_t undrawnExample = 0, drawnExample = 0, drawnExpected = 0;

    bool pageIsLight() const { return pageSpread <= 6 && ((page >> 16) & 0xff) >= 128 && ((page >> 8) & 0xff) >= 128 && (page & 0xff) >= 128; }

    std::string describe() const
    {
        return "page beside the square #" + hex (page) + " (spread " + std::to_string (pageSpread) + "); where the resizer draws nothing up to "
             + std::to_string (worstUndrawn) + " levels off the page (e.g. #" + hex (undrawnExample) + "); its " + std::to_string (drawn)
             + " drawn pixels up to " + std::to_string (worstDrawn) + " levels off its drawing (e.g. #" + hex (drawnExample)
             + " for #" + hex (drawnExpected) + ")";
    }
};

CornerLook lookAtCorner (juce::Component& editor, juce::Component& corner, const Screen& screen)
{
    CornerLook look;
    const auto area = corner.getBounds();
    const auto rendered = corner.createComponentSnapshot (corner.getLocalBounds());
    const auto editorsOwn = editor.createComponentSnapshot (area);
    const auto at = screen.onScreen (editor, area.getPosition());
    const auto square = screen.probe.grab ({ at.x, at.y, area.getWidth(), area.getHeight() });

    // Six pixels of the page on each side of the square that meets the page.
    auto beside = screen.probe.grab ({ at.x - 6, at.y, 6, area.getHeight() });
    const auto above = screen.probe.grab ({ at.x, at.y - 6, area.getWidth(), 6 });
    beside.insert (beside.end(), above.begin(), above.end());

    if (square.size() != (size_t) (area.getWidth() * area.getHeight()) || beside.empty()
        || rendered.getWidth() != area.getWidth() || editorsOwn.getWidth() != area.getWidth())
        return look;

    long sum[3] = {};

    for (const auto p : beside)
        for (int c = 0; c < 3; ++c)
            sum[c] += (p >> (16 - 8 * c)) & 0xff;

    for (int c = 0; c < 3; ++c)
        look.page |= (uint32_t) ((sum[c] + (long) beside.size() / 2) / (long) beside.size()) << (16 - 8 * c);

    look.pageSpread = 0;

    for (const auto p : beside)
        look.pageSpread = std::max (look.pageSpread, channelDistance (p, look.page));

    look.worstUndrawn = look.worstDrawn = 0;

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto seen = square[(size_t) (y * area.getWidth() + x)];
            const auto alpha = rendered.getPixelAt (x, y).getAlpha();

            if (alpha == 0)
            {
                if (const auto d = channelDistance (seen, look.page); d >= look.worstUndrawn)
                {
                    look.worstUndrawn = d;
                    look.undrawnExample = seen;
                }
            }
            else if (alpha >= 128)
            {
                ++look.drawn;
                const auto expected = editorsOwn.getPixelAt (x, y).getARGB() & 0xffffffu;

                if (const auto d = channelDistance (seen, expected); d >= look.worstDrawn)
                {
                    look.worstDrawn = d;
                    look.drawnExample = seen;
                    look.drawnExpected = expected;
                }
            }
        }
    }

    return look;
}

// A point of the resizer where it draws nothing but takes the pointer, the nearest to its centre.
std::optional<juce::Point<int>> undrawnPointOfTheResizer (juce::Component& corner)
{
    const auto rendered = corner.createComponentSnapshot (corner.getLocalBounds());
    const auto centre = corner.getLocalBounds().getCentre();
    std::optional<juce::Point<int>> best;

    for (int y = 0; y < rendered.getHeight(); ++y)
        for (int x = 0; x < rendered.getWidth(); ++x)
            if (rendered.getPixelAt (x, y).getAlpha() == 0 && corner.hitTest (x, y)
                && (! best.has_value() || centre.getDistanceFrom ({ x, y }) < centre.getDistanceFrom (*best)))
                best = juce::Point<int> (x, y);

    return best;
}
} // namespace

// The editor's corner resizer sits in front of the page, which fills the editor in the helper's
// window. Under a light look of the page (Negative, or the tint dragged light) its square showed
// the editor's own dark background around its lines, a black box in the page's light corner. The
// square now shows the page wherever the resizer draws nothing (within 6 levels a channel of the
// page right beside the square, whose own pixels differ by up to 3 there) and the resizer's drawing
// where it covers a pixel at least half (within 2 levels of the editor's own rendering); a press
// anywhere in its area still reaches it.
TEST (EmbeddedWindow, TheEditorsCornerResizerShowsThePageAroundItsLinesAndTakesThePointer)
{
    struct Look
    {
        const char* name;
        bool negative;
        float tint;
    };

    for (const auto& look : { Look { "Negative", true, 0.0f }, Look { "tint dragged light", false, 0.7f } })
    {
        SCOPED_TRACE (look.name);
        EditorOnScreen shown (look.negative, look.tint);
        ASSERT_NE (shown.resizer(), nullptr);

        Screen screen (*shown.editor);
        ASSERT_TRUE (screen.probe.isOpen());

        // The page is in its look once the corner of the page is light; the editor may still be
        // resized by the page's height, so each look is taken afresh.
        CornerLook seen;
        const auto rightLook = [&]
        {
            auto* corner = shown.resizer();
            seen = corner != nullptr ? lookAtCorner (*shown.editor, *corner, screen) : CornerLook {};
            return seen.pageIsLight() && seen.worstUndrawn <= 6 && seen.worstDrawn <= 2 && seen.drawn >= 20;
        };

        EXPECT_TRUE (pumpUntil (rightLook, 60000)) << seen.describe();
        std::printf ("%s: %s\n", look.name, seen.describe().c_str());

        // A press where the resizer draws nothing, so where the page shows, still takes it: a drag
        // resizes the editor at its fixed aspect (the one of the moment: the page's first report of
        // its height changes it). That report also re-fits the editor's limits, for which the
        // framework makes a new resizer, and a drag begun on the old one goes nowhere: the whole
        // gesture is made again then, up to three times.
        juce::String lastDrag;
        const auto dragResizes = [&]
        {
            auto* corner = shown.resizer();
            const auto start = corner != nullptr ? undrawnPointOfTheResizer (*corner) : std::nullopt;

            if (! start.has_value())
                return false;

            const auto before = shown.editor->getBounds();
            const auto from = screen.onScreen (*corner, *start);
            screen.probe.moveTo (from.x, from.y);
            screen.probe.press();

            for (int step = 1; step <= 6; ++step)
            {
                screen.probe.moveTo (from.x + 10 * step, from.y + 10 * step);
                pumpFor (20);
            }

            screen.probe.release();
            const auto grown = pumpUntil ([&]
            {
                const auto now = shown.editor->getBounds();
                const auto aspect = shown.editor->getConstrainer()->getFixedAspectRatio();
                return now.getWidth() > before.getWidth() && aspect > 0
                    && std::abs (now.getHeight() - now.getWidth() / aspect) <= 1.0
                    && ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); // the release is in
            }, 10000);

            lastDrag = "a press at " + start->toString() + " of the resizer: " + before.toString() + " became "
                     + shown.editor->getBounds().toString();
            return grown;
        };

        auto resized = false;

        for (int attempt = 0; attempt < 3 && ! resized; ++attempt)
            resized = dragResizes();

        EXPECT_TRUE (resized) << lastDrag;
    }
}
