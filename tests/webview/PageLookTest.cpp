// The served control page as our web view (WebKitGTK) shows it to a user: its pixels on the
// X server, worked with real pointer and key input (XTest). These are the faults that the page
// tests in chromium cannot see: the engine's own focus rules, the filters it honours, the fonts
// it falls back to.

#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
using webviewtest::ScreenProbe;

// Added to the page for the test: where its elements are and what has the focus, answered two
// frames after the question, so that what the answer describes has been painted.
constexpr const char* probeScript = R"JS(<script>
(function () {
  var B = window.__JUCE__.backend;
  function box(r) { return { x: r.left, y: r.top, w: r.width, h: r.height }; }
  B.addEventListener('probe', function (p) {
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      var a = document.activeElement, root = document.documentElement, out = {
        n: p.n, focus: a && a.id ? a.id : '', outline: a ? getComputedStyle(a).outlineStyle : '',
        neg: root.classList.contains('neg'), settled: root.getAnimations().length === 0,
        drawn: document.getElementById('k-time').classList.contains('drawn'),
        fonts: document.fonts.status, rects: {} };
      (p.ids || []).forEach(function (id) { out.rects[id] = box(document.getElementById(id).getBoundingClientRect()); });
      // The text of a readout's value, one box per character.
      (p.chars || []).forEach(function (id) {
        var t = document.getElementById(id).firstChild, list = [];
        for (var i = 0; t && i < t.length; i++) {
          var r = document.createRange();
          r.setStart(t, i); r.setEnd(t, i + 1);
          list.push(box(r.getBoundingClientRect()));
        }
        out.rects[id + ':chars'] = list;
      });
      B.emitEvent('probed', out);
    }); });
  });
})();
</script>)JS";

std::string servedPage()
{
    std::ifstream file (PELMORA_BUILT_PAGE, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto page = text.str();
    const auto at = page.rfind ("</body>");
    page.insert (at == std::string::npos ? page.size() : at, probeScript);
    return page;
}

juce::var defaultState (bool negative = false, double feedback = 0.13)
{
    return webviewtest::object ({ { "time", 250.0 }, { "fb", feedback }, { "hp", 120.0 }, { "lp", 6000.0 }, { "res", 0.0 },
                                  { "drive", 0.0 }, { "wob", 0.2 }, { "mix", 0.4 }, { "width", 1.0 }, { "pan", 0.0 },
                                  { "duck", 0.0 }, { "crazy", 0.0 }, { "mode", "pp" }, { "sat", true }, { "satType", "tape" },
                                  { "agc", true }, { "dryKill", false }, { "bypass", false }, { "sync", true }, { "div", "1/8" },
                                  { "bpm", 120.0 }, { "tint", 0.0 }, { "neg", negative } });
}

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

// The served page in plug-in mode at the stage's own size (scale 1, so that a 2 px outline is
// two whole pixels), with its first "state" given, its fonts in and the Time knob's pictures drawn.
class ServedPage
{
public:
    explicit ServedPage (const juce::var& state = defaultState())
    {
        const auto page = servedPage();
        bytes.resize (page.size());
        std::memcpy (bytes.data(), page.data(), page.size());

        auto options = pelmora::WebBrowserComponent::Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden();

        for (const auto* id : { "ready", "probed" })
            options = options.withEventListener (id, [this, id] (const juce::var& payload) { events.emplace_back (id, payload); });

        options = options.withResourceProvider ([this] (const juce::String& path) -> std::optional<pelmora::WebBrowserComponent::Resource>
        {
            if (path != "/" && path != "/index.html")
                return std::nullopt;

            return pelmora::WebBrowserComponent::Resource { bytes, "text/html" };
        });

        browser = std::make_unique<pelmora::WebBrowserComponent> (options);
        window.setBounds (0, 0, 750, 900);
        window.addAndMakeVisible (*browser);
        browser->setBounds (window.getLocalBounds());
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        browser->goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());

        loaded = webviewtest::pumpUntil ([this] { return count ("ready") > 0; }, 30000);

        if (loaded)
        {
            // No window manager here: the window gets the keyboard focus as one would give it, and
            // a click in the page's empty margin (above the stage) gives the view its own.
            screen.focus ((unsigned long) (juce::pointer_sized_int) window.getWindowHandle());
            window.toFront (true);
            browser->emitEventIfBrowserIsVisible ("state", state);
            loaded = until ([] (const juce::var& p) { return (bool) p["drawn"] && p["fonts"].toString() == "loaded"; });
            const auto origin = screen.screenRect ((unsigned long) (juce::pointer_sized_int) window.getWindowHandle());
            screen.click (origin.x + 2, origin.y + 2);
            probe();
        }
    }

    int count (const char* id) const
    {
        int n = 0;

        for (const auto& e : events)
            n += e.first == id ? 1 : 0;

        return n;
    }

    // The page's answer about these elements (and the character boxes of these).
    juce::var probe (std::initializer_list<const char*> ids = {}, std::initializer_list<const char*> chars = {})
    {
        juce::Array<juce::var> idList, charList;

        for (const auto* id : ids)
            idList.add (juce::String (id));

        for (const auto* id : chars)
            charList.add (juce::String (id));

        const auto n = ++asked;
        browser->emitEventIfBrowserIsVisible ("probe", webviewtest::object ({ { "n", n }, { "ids", idList }, { "chars", charList } }));
        juce::var answer;
        webviewtest::pumpUntil ([&]
        {
            for (const auto& e : events)
                if (e.first == "probed" && (int) e.second["n"] == n)
                    answer = e.second;

            return ! answer.isVoid();
        }, 20000);
        return answer;
    }

    // Asks until the answer satisfies the condition; generous, for a loaded machine.
    bool until (const std::function<bool (const juce::var&)>& condition, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (std::chrono::steady_clock::now() < end)
            if (const auto p = probe(); ! p.isVoid() && condition (p))
                return true;

        return false;
    }

    // An element's box on the screen, grown by a margin on every side.
    ScreenProbe::Rect onScreen (const juce::var& rect, int grow = 0) const
    {
        const auto origin = screen.screenRect ((unsigned long) (juce::pointer_sized_int) window.getWindowHandle());
        const auto x0 = (int) std::floor ((double) rect["x"]) - grow, y0 = (int) std::floor ((double) rect["y"]) - grow;
        const auto x1 = (int) std::ceil ((double) rect["x"] + (double) rect["w"]) + grow;
        const auto y1 = (int) std::ceil ((double) rect["y"] + (double) rect["h"]) + grow;
        return { origin.x + x0, origin.y + y0, x1 - x0, y1 - y0 };
    }

    // Pixels of the focus outline's colour (#7F00FF) in the band where the outline of an
    // element would lie (2 px wide, 3 px outside it; a little more on each side).
    int outlinePixels (const char* id)
    {
        const auto r = probe ({ id })["rects"][id];
        const auto outer = onScreen (r, 8), inner = onScreen (r, 1);
        const auto pixels = screen.grab (outer);
        int n = 0;

        for (int y = 0; y < outer.h; ++y)
            for (int x = 0; x < outer.w; ++x)
            {
                const auto sx = outer.x + x, sy = outer.y + y;

                if (sx >= inner.x && sx < inner.x + inner.w && sy >= inner.y && sy < inner.y + inner.h)
                    continue;

                const auto p = pixels[(size_t) (y * outer.w + x)];
                const int red = (int) (p >> 16) & 0xff, green = (int) (p >> 8) & 0xff, blue = (int) p & 0xff;
                n += std::abs (red - 127) <= 40 && green <= 50 && blue >= 200 ? 1 : 0;
            }

        return n;
    }

    // The mean colour of the Time knob's photograph: a disc of 80 % of its radius about its centre.
    Rgb pictureMean()
    {
        const auto r = onScreen (probe ({ "k-time" })["rects"]["k-time"]);
        const auto pixels = screen.grab (r);
        const double cx = r.w / 2.0, cy = r.h / 2.0, radius = 0.8 * 84.0 / 200.0 * r.w;
        Rgb sum;
        int n = 0;

        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                if (std::hypot (x + 0.5 - cx, y + 0.5 - cy) <= radius)
                {
                    const auto p = pixels[(size_t) (y * r.w + x)];
                    sum.r += (p >> 16) & 0xff;
                    sum.g += (p >> 8) & 0xff;
                    sum.b += p & 0xff;
                    ++n;
                }

        return { sum.r / n, sum.g / n, sum.b / n };
    }

    // The vertical centre of the text's ink in these character boxes (screen y), its pixels
    // weighted by how far they stand out from the dark ground.
    double inkCentre (const juce::Array<juce::var>& boxes)
    {
        double sum = 0, weighted = 0;

        for (const auto& box : boxes)
        {
            const auto r = onScreen (box, 3);
            const auto pixels = screen.grab (r);

            for (int y = 0; y < r.h; ++y)
                for (int x = 3; x < r.w - 3; ++x)
                {
                    const auto p = pixels[(size_t) (y * r.w + x)];
                    const auto w = std::max (0.0, (double) (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0 - 60.0);
                    sum += w;
                    weighted += w * (r.y + y + 0.5);
                }
        }

        return sum > 0 ? weighted / sum : 0.0;
    }

    void pressAt (const juce::var& rect) const
    {
        const auto r = onScreen (rect);
        screen.moveTo (r.x + r.w / 2, r.y + r.h / 2);
        screen.press();
    }

    ScreenProbe screen;
    juce::Component window;
    std::unique_ptr<pelmora::WebBrowserComponent> browser;
    std::vector<std::pair<std::string, juce::var>> events;
    std::vector<std::byte> bytes;
    int asked = 0;
    bool loaded = false;
};

std::string describe (const Rgb& c)
{
    return "(" + std::to_string ((int) std::lround (c.r)) + ", " + std::to_string ((int) std::lround (c.g)) + ", "
           + std::to_string ((int) std::lround (c.b)) + ")";
}

} // namespace

// Pressed, clicked or dragged with the pointer, a knob takes the focus without an outline;
// reached with Tab, it shows one.
TEST (ServedPageLook, FocusByThePointerShowsNoOutlineFocusByTabDoes)
{
    ServedPage page;
    ASSERT_TRUE (page.loaded);
    ASSERT_TRUE (page.screen.isOpen());

    for (const auto* knob : { "k-time", "k-fb" })
    {
        SCOPED_TRACE (knob);
        const auto rect = page.probe ({ knob })["rects"][knob];
        ASSERT_EQ (page.outlinePixels (knob), 0) << "an outline before anything happened";

        // A click.
        page.pressAt (rect);
        page.screen.release();
        ASSERT_TRUE (page.until ([&] (const juce::var& p) { return p["focus"].toString() == knob; }));
        EXPECT_EQ (page.outlinePixels (knob), 0) << "an outline after a click";

        // A drag upwards, held, then released.
        const auto r = page.onScreen (rect);
        page.pressAt (rect);

        for (int step = 1; step <= 5; ++step)
        {
            page.screen.moveTo (r.x + r.w / 2, r.y + r.h / 2 - 6 * step);
            webviewtest::pumpFor (20);
        }

        page.probe();
        EXPECT_EQ (page.outlinePixels (knob), 0) << "an outline during a drag";
        page.screen.release();
        page.probe();
        EXPECT_EQ (page.outlinePixels (knob), 0) << "an outline after a drag";

        // Away with Tab and back with Shift+Tab: keyboard focus, outlined.
        page.screen.key ("Tab");
        ASSERT_TRUE (page.until ([&] (const juce::var& p) { return p["focus"].toString() != knob; }));
        page.screen.key ("Tab", true);
        ASSERT_TRUE (page.until ([&] (const juce::var& p) { return p["focus"].toString() == knob; }));
        EXPECT_TRUE (page.until ([&] (const juce::var&) { return page.outlinePixels (knob) > 150; }))
            << "no outline after Tab: " << page.outlinePixels (knob) << " pixels";

        // A press on the knob that has keyboard focus hides its outline.
        page.pressAt (rect);
        page.screen.release();
        page.probe();
        EXPECT_EQ (page.outlinePixels (knob), 0) << "an outline after a click on the focused knob";
    }
}

// The other controls: clicked, no outline; reached with the keyboard, the outline.
TEST (ServedPageLook, ClickedControlsShowNoOutline)
{
    ServedPage page;
    ASSERT_TRUE (page.loaded);

    const auto click = [&] (const char* id)
    {
        page.pressAt (page.probe ({ id })["rects"][id]);
        page.screen.release();
        ASSERT_TRUE (page.until ([&] (const juce::var& p) { return p["focus"].toString() == id; }));
    };

    // Each control and the one before it in the tab order, whose click does nothing that matters
    // here. (The preset menu opens the engine's own list, which takes the pointer and keyboard; the
    // page tests in chromium click it.)
    for (const auto& [id, before] : std::vector<std::pair<const char*, const char*>> {
             { "osdL", "" }, { "psPrev", "osdL" }, { "mPP", "mNormal" }, { "bypass", "mPP" },
             { "k-mix", "k-fb" } })
    {
        SCOPED_TRACE (id);
        click (id);
        EXPECT_EQ (page.probe()["outline"].toString(), "none");

        if (*before == 0)
            continue;

        click (before);
        page.screen.key ("Tab");
        ASSERT_TRUE (page.until ([&] (const juce::var& p) { return p["focus"].toString() == id; }));
        EXPECT_EQ (page.probe()["outline"].toString(), "solid");
    }
}

// Under the negative look the Time knob's photograph keeps its colours: its mean colour stays
// within a few levels of the normal look's (the inverted page cannot show its darkest saturated
// violets exactly). WebKitGTK ignored the CSS filter meant to keep them, and drew three of the
// knob's four pictures, the negative ones among them, before the photograph inside had loaded.
TEST (ServedPageLook, NegativeKeepsThePhotographsColours)
{
    ServedPage page;
    ASSERT_TRUE (page.loaded);
    ASSERT_TRUE (page.until ([] (const juce::var& p) { return (bool) p["settled"]; }));
    const auto normal = page.pictureMean();

    // The Negative switch, pressed as a user would.
    page.pressAt (page.probe ({ "negBtn" })["rects"]["negBtn"]);
    page.screen.release();
    ASSERT_TRUE (page.until ([] (const juce::var& p) { return (bool) p["neg"] && (bool) p["settled"] && (bool) p["drawn"]; }));
    const auto negative = page.pictureMean();
    std::printf ("Time knob picture, mean colour: normal %s, negative %s\n", describe (normal).c_str(), describe (negative).c_str());
    // Here the fit leaves blue about 7 levels low, and two looks taken at different moments of
    // the halo's pulse differ by up to about 1.5 levels more.
    EXPECT_NEAR (negative.r, normal.r, 10.0);
    EXPECT_NEAR (negative.g, normal.g, 10.0);
    EXPECT_NEAR (negative.b, normal.b, 10.0);
}

// The readout row's ∞ is drawn by the page's own font: its character box is that of its row's
// figures (a fallback font's taller box pushed it 4 px down), and its ink stands where the
// donor font puts it against the figures (0.7 px below their centre at this size).
TEST (ServedPageLook, InfinityStandsWithTheRowsFigures)
{
    ServedPage page (defaultState (false, 1.0)); // feedback 1: endless repeats
    ASSERT_TRUE (page.loaded);
    const auto p = page.probe ({}, { "rRep", "rTime" });
    const auto* infinity = p["rects"]["rRep:chars"].getArray();
    const auto* time = p["rects"]["rTime:chars"].getArray(); // "1/8 · 250 ms"
    ASSERT_TRUE (infinity != nullptr && time != nullptr);
    ASSERT_EQ (infinity->size(), 1);
    ASSERT_EQ (time->size(), 12);

    const auto& box = infinity->getReference (0);
    const auto& figure = time->getReference (6);
    EXPECT_NEAR ((double) box["y"], (double) figure["y"], 0.5);
    EXPECT_NEAR ((double) box["h"], (double) figure["h"], 0.5);

    juce::Array<juce::var> figures;

    for (const int i : { 6, 7, 8 })
        figures.add (time->getReference (i));

    const auto offset = page.inkCentre (*infinity) - page.inkCentre (figures);
    std::printf ("the ∞'s ink centre lies %.2f px below the figures' (250)\n", offset);
    EXPECT_NEAR (offset, 0.7, 1.0);
}
