// The served control page as our web view (WebKitGTK) shows it to a user: its pixels on the
// X server, worked with real pointer and key input (XTest). These are the faults that the page
// tests in chromium cannot see: the engine's own focus rules, the filters it honours, the fonts
// it falls back to.

#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  B.addEventListener('scrollList', function (p) { document.getElementById('pwList').scrollTop = p.top; });
  B.addEventListener('probe', function (p) {
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      var a = document.activeElement, root = document.documentElement, out = {
        n: p.n, focus: a && a.id ? a.id : '', outline: a ? getComputedStyle(a).outlineStyle : '',
        neg: root.classList.contains('neg'), settled: root.getAnimations().length === 0,
        drawn: document.getElementById('k-time').classList.contains('drawn'),
        band: document.getElementById('band').style.transform,
        fonts: document.fonts.status, rects: {}, found: {} };
      (p.ids || []).forEach(function (id) { out.rects[id] = box(document.getElementById(id).getBoundingClientRect()); });
      // Every element that a selector finds: its box, text and label.
      (p.query || []).forEach(function (sel) {
        out.found[sel] = Array.prototype.map.call(document.querySelectorAll(sel), function (e) {
          var b = box(e.getBoundingClientRect());
          b.text = e.textContent; b.label = e.getAttribute('aria-label') || '';
          return b;
        });
      });
      var list = document.getElementById('pwList');
      out.list = { top: list.scrollTop, height: list.scrollHeight, client: list.clientHeight };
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

    double channel (int i) const { return i == 0 ? r : i == 1 ? g : b; }
};

// A picture of the page's window, read at points of the page (scale 1: a CSS px is a pixel).
struct WindowShot
{
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;

    bool empty() const { return pixels.empty(); }

    // The pixel that holds the point.
    Rgb at (double x, double y) const
    {
        const auto px = std::clamp ((int) std::floor (x), 0, w - 1), py = std::clamp ((int) std::floor (y), 0, h - 1);
        const auto p = pixels[(size_t) (py * w + px)];
        return { (double) ((p >> 16) & 0xff), (double) ((p >> 8) & 0xff), (double) (p & 0xff) };
    }
};

// A page rectangle grown by a margin on every side.
juce::var grown (const juce::var& r, double by)
{
    return webviewtest::object ({ { "x", (double) r["x"] - by }, { "y", (double) r["y"] - by },
                                  { "w", (double) r["w"] + 2 * by }, { "h", (double) r["h"] + 2 * by } });
}

// Whether two pictures of the window are the same outside these page rectangles.
bool sameBut (const WindowShot& a, const WindowShot& b, const std::vector<juce::var>& skip)
{
    if (a.w != b.w || a.h != b.h)
        return false;

    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
        {
            const auto skipped = std::any_of (skip.begin(), skip.end(), [&] (const juce::var& r)
            {
                return x + 0.5 >= (double) r["x"] && x + 0.5 < (double) r["x"] + (double) r["w"]
                    && y + 0.5 >= (double) r["y"] && y + 0.5 < (double) r["y"] + (double) r["h"];
            });

            if (! skipped && a.pixels[(size_t) (y * a.w + x)] != b.pixels[(size_t) (y * a.w + x)])
                return false;
        }

    return true;
}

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

        for (const auto* id : { "ready", "probed", "presetDelete" })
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
    juce::var probe (std::initializer_list<const char*> ids = {}, std::initializer_list<const char*> chars = {},
                     std::initializer_list<const char*> query = {})
    {
        juce::Array<juce::var> idList, charList, queryList;

        for (const auto* id : ids)
            idList.add (juce::String (id));

        for (const auto* id : chars)
            charList.add (juce::String (id));

        for (const auto* selector : query)
            queryList.add (juce::String (selector));

        const auto n = ++asked;
        browser->emitEventIfBrowserIsVisible ("probe", webviewtest::object ({ { "n", n }, { "ids", idList }, { "chars", charList },
                                                                            { "query", queryList } }));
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

    // The whole window as the screen shows it, taken while nothing moves: the Time knob's pictures
    // drawn, no transition running and the tracking band resting above the unit (it sweeps for
    // 2.7 s of every 9 s), asked before and after the picture; and the same on the screen twice
    // over, but for the Time knob (its halo pulses) and the presets dialog's box (its caret
    // blinks): the engine now and then shows a change on screen in parts, frames after it.
    // Empty when that does not come within the time given.
    WindowShot settledShot (int timeoutMs = 60000)
    {
        const auto still = [] (const juce::var& p)
        {
            return (bool) p["drawn"] && (bool) p["settled"] && p["band"].toString() == "translateY(-60px)";
        };
        const auto area = screen.screenRect ((unsigned long) (juce::pointer_sized_int) window.getWindowHandle());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        WindowShot last;

        while (std::chrono::steady_clock::now() < end)
        {
            if (! until (still))
                return {};

            WindowShot shot { screen.grab (area), area.w, area.h };
            const auto p = probe ({ "k-time" }, {}, { ".pwbox" });

            if (! still (p))
                continue;

            std::vector<juce::var> moving { grown (p["rects"]["k-time"], 0.2 * (double) p["rects"]["k-time"]["w"] + 8) };

            for (const auto& box : *p["found"][".pwbox"].getArray())
                moving.push_back (grown (box, 4));

            if (! last.empty() && sameBut (last, shot, moving))
                return shot;

            last = std::move (shot);
        }

        return {};
    }

    ScreenProbe screen;
    juce::Component window;
    std::unique_ptr<pelmora::WebBrowserComponent> browser;
    std::vector<std::pair<std::string, juce::var>> events;
    std::vector<std::byte> bytes;
    int asked = 0;
    bool loaded = false;
};

// The knobs' glows measured as tests/page/glows.test.mjs measures chromium's, against the same
// numbers (tests/glow-profiles.json).

// The mean colour on a circle about (cx, cy) of radius r (px) between two angles (degrees,
// clockwise from the right), a pixel every half degree.
Rgb ring (const WindowShot& shot, double cx, double cy, double r, const juce::var& angles)
{
    Rgb sum;
    int n = 0;

    for (double a = (double) angles[0]; a <= (double) angles[1]; a += 0.5)
    {
        const auto t = a * juce::MathConstants<double>::pi / 180.0;
        const auto c = shot.at (cx + r * std::cos (t), cy + r * std::sin (t));
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
        ++n;
    }

    return { sum.r / n, sum.g / n, sum.b / n };
}

// Radii in a knob's own units from a to b, step apart.
std::vector<double> span (const juce::var& range, double step)
{
    std::vector<double> radii;
    const auto a = (double) range[0], b = (double) range[1];

    for (int i = 0; i <= (int) std::lround ((b - a) / step); ++i)
        radii.push_back (a + i * step);

    return radii;
}

struct KnobGeometry
{
    double cx, cy, k; // centre (px) and px per unit of the knob's box
};

KnobGeometry knobGeometry (const juce::var& rect, const juce::var& spec)
{
    return { (double) rect["x"] + (double) rect["w"] / 2, (double) rect["y"] + (double) rect["h"] / 2,
             (double) rect["w"] / (double) spec["box"] };
}

struct HaloProfile
{
    double reference = 0;
    std::vector<double> shares;
};

// The halo beyond the disc: brightness above the ground at each radius, as a share of that at the
// reference radius (so that the halo's pulse does not count), and that reference itself.
HaloProfile haloProfile (const WindowShot& shot, const juce::var& rect, const juce::var& halo)
{
    const auto g = knobGeometry (rect, halo);
    const auto at = [&] (double r)
    {
        const auto c = ring (shot, g.cx, g.cy, r * g.k, halo["angles"]);
        return (c.r + c.g + c.b) / 3;
    };
    double ground = 0;
    const auto background = span (halo["background"], 1.0);

    for (const auto r : background)
        ground += at (r) / (double) background.size();

    HaloProfile profile { at ((double) halo["reference"]) - ground, {} };

    for (const auto& r : *halo["radii"].getArray())
        profile.shares.push_back ((at ((double) r) - ground) / profile.reference);

    return profile;
}

// The glow beside a value arc: how far the colour stands from the ground's (its largest channel
// difference), on average over the band just outside the arc.
double arcGlow (const WindowShot& shot, const juce::var& rect, const juce::var& arc)
{
    const auto g = knobGeometry (rect, arc);
    const auto background = span (arc["background"], 0.5);
    Rgb ground;

    for (const auto r : background)
    {
        const auto c = ring (shot, g.cx, g.cy, r * g.k, arc["angles"]);
        ground = { ground.r + c.r / (double) background.size(), ground.g + c.g / (double) background.size(),
                   ground.b + c.b / (double) background.size() };
    }

    const auto band = span (arc["radii"], 0.5);
    double sum = 0;

    for (const auto r : band)
    {
        const auto c = ring (shot, g.cx, g.cy, r * g.k, arc["angles"]);
        double most = 0;

        for (int i = 0; i < 3; ++i)
            most = std::max (most, std::abs (c.channel (i) - ground.channel (i)));

        sum += most;
    }

    return sum / (double) band.size();
}

// The picture blurred by a Gaussian of this standard deviation (px), each channel apart, the
// edges held; then under a colour of this opacity, as a backdrop is drawn.
WindowShot backdropOf (const WindowShot& shot, double sigma, Rgb tint, double opacity)
{
    const auto radius = (int) std::ceil (3 * sigma);
    std::vector<double> kernel;
    double total = 0;

    for (int i = -radius; i <= radius; ++i)
        total += kernel.emplace_back (std::exp (-i * i / (2 * sigma * sigma)));

    std::vector<std::array<double, 3>> a ((size_t) (shot.w * shot.h)), b (a.size());

    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x)
        {
            const auto c = shot.at (x, y);
            a[(size_t) (y * shot.w + x)] = { c.r, c.g, c.b };
        }

    const auto pass = [&] (const std::vector<std::array<double, 3>>& from, std::vector<std::array<double, 3>>& to, int dx, int dy)
    {
        for (int y = 0; y < shot.h; ++y)
            for (int x = 0; x < shot.w; ++x)
            {
                std::array<double, 3> sum {};

                for (int i = -radius; i <= radius; ++i)
                {
                    const auto sx = std::clamp (x + i * dx, 0, shot.w - 1), sy = std::clamp (y + i * dy, 0, shot.h - 1);
                    const auto& c = from[(size_t) (sy * shot.w + sx)];

                    for (int k = 0; k < 3; ++k)
                        sum[(size_t) k] += c[(size_t) k] * kernel[(size_t) (i + radius)] / total;
                }

                to[(size_t) (y * shot.w + x)] = sum;
            }
    };

    pass (a, b, 1, 0);
    pass (b, a, 0, 1);
    WindowShot out { std::vector<uint32_t> (a.size()), shot.w, shot.h };

    for (size_t i = 0; i < a.size(); ++i)
    {
        uint32_t p = 0;

        for (int k = 0; k < 3; ++k)
        {
            const auto v = tint.channel (k) * opacity + a[i][(size_t) k] * (1 - opacity);
            p = (p << 8) | (uint32_t) std::clamp ((int) std::lround (v), 0, 255);
        }

        out.pixels[i] = p;
    }

    return out;
}

struct Area
{
    double x0, y0, x1, y1;
};

struct Difference
{
    Rgb offset;        // the mean difference of each channel (b less a)
    double spread = 0; // the mean size of what differs beyond that offset
};

// How two pictures differ over the areas: by a level in each channel (such as the engines' own
// rounding of a translucent colour) and beyond that.
Difference differenceOf (const WindowShot& a, const WindowShot& b, const std::vector<Area>& areas)
{
    const auto each = [&] (const std::function<void (const Rgb&, const Rgb&)>& f)
    {
        for (const auto& r : areas)
            for (int y = (int) std::ceil (r.y0); y < (int) std::floor (r.y1); ++y)
                for (int x = (int) std::ceil (r.x0); x < (int) std::floor (r.x1); ++x)
                    f (a.at (x, y), b.at (x, y));
    };
    Difference d;
    int n = 0;
    each ([&] (const Rgb& p, const Rgb& q) { d.offset = { d.offset.r + q.r - p.r, d.offset.g + q.g - p.g, d.offset.b + q.b - p.b }; ++n; });

    if (n == 0)
        return d;

    d.offset = { d.offset.r / n, d.offset.g / n, d.offset.b / n };
    each ([&] (const Rgb& p, const Rgb& q)
    {
        for (int k = 0; k < 3; ++k)
            d.spread += std::abs (q.channel (k) - p.channel (k) - d.offset.channel (k)) / (3.0 * n);
    });
    return d;
}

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

// The knobs' glows as chromium draws them, in the normal and the negative look: the Time knob's
// halo fades out softly beyond its disc (a share of its brightness at each radius, the pulse
// left out) and a small knob's value arc glows. Our view ignored the CSS filters that drew them:
// the halo stopped in a hard bright ring at the disc's rim and the arcs were bare lines.
TEST (ServedPageLook, GlowsAsChromiumDrawsThem)
{
    const auto glows = juce::JSON::parse (juce::File (PELMORA_GLOW_PROFILES));
    const auto& halo = glows["halo"];
    const auto& arc = glows["arc"];
    ASSERT_TRUE (halo.isObject() && arc.isObject());
    ServedPage page;
    ASSERT_TRUE (page.loaded);

    for (const auto* look : { "normal", "negative" })
    {
        SCOPED_TRACE (look);
        const bool negative = std::strcmp (look, "negative") == 0;

        if (negative)
        {
            page.browser->emitEventIfBrowserIsVisible ("state", defaultState (true));
            ASSERT_TRUE (page.until ([] (const juce::var& p) { return (bool) p["neg"]; }));
        }

        const auto shot = page.settledShot();
        ASSERT_FALSE (shot.empty());
        const auto rects = page.probe ({ "k-time", "k-mix" })["rects"];

        const auto profile = haloProfile (shot, rects[halo["knob"].toString().toRawUTF8()], halo);
        const auto* want = halo["looks"][look].getArray();
        ASSERT_TRUE (want != nullptr && want->size() == (int) profile.shares.size());
        std::printf ("%s halo: reference %.1f, shares", look, profile.reference);

        for (const auto v : profile.shares)
            std::printf (" %.3f", v);

        std::printf ("\n");
        EXPECT_GT (std::abs (profile.reference), 40.0) << "no halo beyond the disc";

        for (size_t i = 0; i < profile.shares.size(); ++i)
            EXPECT_NEAR (profile.shares[i], (double) want->getReference ((int) i), (double) halo["tolerance"])
                << "the halo at " << (double) halo["radii"][(int) i] << " units";

        const auto glow = arcGlow (shot, rects[arc["knob"].toString().toRawUTF8()], arc);
        const auto wantGlow = (double) arc["looks"][look];
        std::printf ("%s arc glow: %.2f\n", look, glow);
        EXPECT_NEAR (glow, wantGlow, (double) arc["tolerance"] * wantGlow) << "the glow beside the value arc";
    }
}

// With more user presets than the list shows, a press on the centre of a row's "✕" arms it and a
// second one deletes that preset. Our view drew GTK's overlay scroll bar over the buttons, and
// the press went to the bar: the list jumped to its end and nothing was armed.
TEST (ServedPageLook, DeleteButtonsOfAScrollingListTakeTheirPresses)
{
    ServedPage page;
    ASSERT_TRUE (page.loaded);
    juce::Array<juce::var> items;

    for (int i = 1; i <= 14; ++i)
        items.add (webviewtest::object ({ { "name", "Preset " + juce::String (i).paddedLeft ('0', 2) },
                                          { "data", webviewtest::object ({ { "mix", 0.5 } }) } }));

    page.browser->emitEventIfBrowserIsVisible ("presetList", webviewtest::object ({ { "items", items } }));
    page.pressAt (page.probe ({ "psOpen" })["rects"]["psOpen"]);
    page.screen.release();
    ASSERT_TRUE (page.until ([] (const juce::var& p)
    {
        return (int) p["list"]["client"] > 0 && (int) p["list"]["height"] > (int) p["list"]["client"];
    })) << "no dialog with a list that scrolls";
    page.browser->emitEventIfBrowserIsVisible ("scrollList", webviewtest::object ({ { "top", 120 } }));
    ASSERT_TRUE (page.until ([] (const juce::var& p) { return (int) p["list"]["top"] == 120; }));

    // The button of this label, as the page has it now.
    const auto button = [&] (const juce::String& label) -> juce::var
    {
        for (const auto& b : *page.probe ({}, {}, { "#pwList .del" })["found"]["#pwList .del"].getArray())
            if (b["label"].toString() == label)
                return b;

        return {};
    };

    for (int round = 0; round < 3; ++round)
    {
        // The first delete button wholly inside the list's box.
        const auto p = page.probe ({ "pwList" }, {}, { "#pwList .del" });
        const auto& list = p["rects"]["pwList"];
        juce::var target;

        for (const auto& b : *p["found"]["#pwList .del"].getArray())
            if ((double) b["y"] >= (double) list["y"] && (double) b["y"] + (double) b["h"] <= (double) list["y"] + (double) list["h"])
            {
                target = b;
                break;
            }

        ASSERT_FALSE (target.isVoid());
        const auto label = target["label"].toString();
        const auto name = label.fromFirstOccurrenceOf ("Delete ", false, false);
        SCOPED_TRACE (name.toStdString());
        const auto top = (int) p["list"]["top"];

        page.pressAt (target);
        page.screen.release();
        EXPECT_TRUE (page.until ([&] (const juce::var&) { return button (label)["text"].toString() == "Delete?"; }, 20000))
            << "the press at the button's centre did not arm it";
        EXPECT_EQ ((int) page.probe()["list"]["top"], top) << "the press scrolled the list";

        // The second press, on the armed button (wider now), within its 2.5 s.
        const auto armed = button (label);
        ASSERT_FALSE (armed.isVoid());
        page.pressAt (armed);
        page.screen.release();
        ASSERT_TRUE (webviewtest::pumpUntil ([&]
        {
            for (const auto& e : page.events)
                if (e.first == "presetDelete" && e.second["name"].toString() == name)
                    return true;

            return false;
        }, 20000)) << "no presetDelete";
        EXPECT_TRUE (page.until ([&] (const juce::var&) { return button (label).isVoid(); })) << "the row stayed";
    }
}

// The presets dialog's backdrop is the page behind it blurred by 2 px under rgba(10,4,22,.72):
// above and below the box the screen shows the page as it was before the dialog opened, blurred
// and darkened. Our view drew no backdrop-filter: the page behind stayed sharp.
TEST (ServedPageLook, PresetsDialogBlursThePageBehindIt)
{
    ServedPage page;
    ASSERT_TRUE (page.loaded);
    const auto before = page.settledShot();
    ASSERT_FALSE (before.empty());

    page.pressAt (page.probe ({ "psOpen" })["rects"]["psOpen"]);
    page.screen.release();
    ASSERT_TRUE (page.until ([] (const juce::var& p) { return (int) p["list"]["client"] > 0; })) << "no dialog";
    // The pointer away from the button under the backdrop, which would keep its look under the pointer.
    const auto origin = page.onScreen (webviewtest::object ({ { "x", 0 }, { "y", 0 }, { "w", 1 }, { "h", 1 } }));
    page.screen.moveTo (origin.x + 2, origin.y + 2);
    const auto p = page.probe ({ "unit" }, {}, { ".pwbox" });
    const auto& unit = p["rects"]["unit"];
    const auto& box = p["found"][".pwbox"][0];
    const double ux = unit["x"], uy = unit["y"], uw = unit["w"], uh = unit["h"], by = box["y"], bh = box["h"];
    // Above and below the box, clear of its glow (40 px), inside the unit's rounded border.
    std::vector<Area> areas;

    for (const Area a : { Area { ux + 24, uy + 24, ux + uw - 24, by - 40 }, Area { ux + 24, by + bh + 40, ux + uw - 24, uy + uh - 24 } })
        if (a.y1 - a.y0 >= 8)
            areas.push_back (a);

    ASSERT_FALSE (areas.empty());
    const Rgb tint { 10, 4, 22 };
    const auto blurredPage = backdropOf (before, 2.0, tint, 0.72);
    const auto sharpPage = backdropOf (before, 0.01, tint, 0.72);
    const std::vector<Area> inBox { { ux + uw / 2 - 40, by + bh / 2 - 40, ux + uw / 2 + 40, by + bh / 2 + 40 } };

    const auto backdropDrawn = [] (const auto& blurred, const auto& sharp)
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs (blurred.offset.channel (k)) >= 1.5)
                return false;

        return blurred.spread < 0.7 && sharp.spread > 3 * blurred.spread;
    };

    // The engine shows the dialog some frames after the page has it, and on a loaded machine may
    // show it partly drawn for a while: the screen is read until it shows the box and its
    // backdrop as the page behind blurred, within a generous time, and judged by the last reading.
    bool shown = false;
    auto blurred = differenceOf (blurredPage, before, areas);
    auto sharp = differenceOf (sharpPage, before, areas);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (! (shown && backdropDrawn (blurred, sharp)) && std::chrono::steady_clock::now() < end)
    {
        const auto shot = page.settledShot();
        ASSERT_FALSE (shot.empty());
        const auto change = differenceOf (before, shot, inBox).offset;
        shown = std::abs (change.r) + std::abs (change.g) + std::abs (change.b) >= 10;
        blurred = differenceOf (blurredPage, shot, areas);
        sharp = differenceOf (sharpPage, shot, areas);
    }

    ASSERT_TRUE (shown) << "the screen does not show the dialog";
    std::printf ("the backdrop against the blurred page: off by %.2f, %.2f, %.2f levels, beyond them %.2f; against the sharp page %.2f\n",
                 blurred.offset.r, blurred.offset.g, blurred.offset.b, blurred.spread, sharp.spread);

    for (int k = 0; k < 3; ++k)
        EXPECT_LT (std::abs (blurred.offset.channel (k)), 1.5) << "not the backdrop's colour";

    EXPECT_LT (blurred.spread, 0.7) << "not the page behind, blurred";
    EXPECT_GT (sharp.spread, 3 * blurred.spread) << "as near the sharp page";
}
