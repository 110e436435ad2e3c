// Measures the served control page in our web view as a user meets it (not a test):
// - how soon the page is shown after the view starts (its pixels on the X server);
// - the CPU time of the helper and all its WebKit processes (clock ticks of their
//   /proc/PID/stat, so other load on the machine does not inflate it), idle and with
//   "meters" arriving every 33 ms as the editor sends them while audio runs;
// - how soon a click on the Bypass switch shows on screen (XTest click, then pixels).
// The page runs in plug-in mode with the real bridge; a first "state" comes after "ready".
// Run: build/tests/webview_pagecpu build/page/index.html [seconds=10] [width=728] [height=787]
//      (needs DISPLAY, else starts Xvfb; tools/webview-cpu.sh runs it with audio too)

#include "tests/webview/ScreenProbe.h"
#include "tests/webview/WebViewHarness.h"
#include "tests/webview/XvfbIfNeeded.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

// Marks a phase on the wall clock (epoch seconds), so that a script can match other logs to it.
void mark (const char* phase)
{
    std::printf ("phase %s %.3f\n", phase, std::chrono::duration<double> (std::chrono::system_clock::now().time_since_epoch()).count());
    std::fflush (stdout);
}

using Proc = webviewtest::ProcessEntry;

// The helper (a child of this process) and everything under it.
std::map<int, Proc> helperTree()
{
    const auto all = webviewtest::readProcessTable();
    std::map<int, Proc> tree;
    std::vector<int> todo;

    for (const auto& [pid, p] : all)
        if (p.parent == getpid() && p.name.rfind ("PelmoraWebView", 0) == 0)
            todo.push_back (pid);

    while (! todo.empty())
    {
        const auto pid = todo.back();
        todo.pop_back();

        if (! tree.emplace (pid, all.at (pid)).second)
            continue;

        for (const auto& [child, p] : all)
            if (p.parent == pid)
                todo.push_back (child);
    }

    return tree;
}

} // namespace

namespace webviewtest
{
// The served page in a window, with the bridge on and a probe that reports where the
// Bypass switch is once the fonts are in.
class PageHarnessBase
{
public:
    PageHarnessBase (const std::string& html, int width, int height)
    {
        auto page = html;
        const std::string probe =
            "<script>(function(){function send(){var b=document.getElementById('bypass').getBoundingClientRect();"
            "window.__JUCE__.backend.emitEvent('probe',{x:b.left,y:b.top,w:b.width,h:b.height,"
            "unit:document.getElementById('unit').className,knob:document.getElementById('k-time').className});}"
            "(document.fonts?document.fonts.ready:Promise.resolve()).then(function(){setTimeout(send,500);});})();</script>";
        const auto at = page.rfind ("</body>");
        page.insert (at == std::string::npos ? page.size() : at, probe);
        bytes.resize (page.size());
        std::memcpy (bytes.data(), page.data(), page.size());

        auto options = pelmora::WebBrowserComponent::Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden();

        for (const auto* id : { "ready", "probe", "fit" })
            options = options.withEventListener (id, [this, id] (const juce::var& payload) { events.emplace_back (id, payload); });

        options = options.withResourceProvider ([this] (const juce::String& path) -> std::optional<pelmora::WebBrowserComponent::Resource>
        {
            if (path != "/" && path != "/index.html")
                return std::nullopt;

            return pelmora::WebBrowserComponent::Resource { bytes, "text/html" };
        });

        // At the screen's right edge, away from other windows (the standalone's, when audio runs).
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        window.setBounds (display != nullptr ? juce::jmax (0, display->totalArea.getRight() - width) : 0, 0, width, height);
        start = Clock::now();
        browser = std::make_unique<pelmora::WebBrowserComponent> (options);
        window.addAndMakeVisible (*browser);
        browser->setBounds (window.getLocalBounds());
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        browser->goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());
    }

    std::optional<juce::var> first (const char* id) const
    {
        for (const auto& e : events)
            if (e.first == id)
                return e.second;

        return std::nullopt;
    }

    juce::Component window;
    std::unique_ptr<pelmora::WebBrowserComponent> browser;
    std::vector<std::pair<std::string, juce::var>> events;
    std::vector<std::byte> bytes;
    Clock::time_point start;
    int meterCount = 0;
};
} // namespace webviewtest

namespace
{
// Runs the message loop for a while, sending "meters" every 33 ms when asked.
void run (webviewtest::PageHarnessBase& h, int ms, bool meters)
{
    const auto end = Clock::now() + std::chrono::milliseconds (ms);
    auto next = Clock::now();

    while (Clock::now() < end)
    {
        if (meters && Clock::now() >= next)
        {
            const auto i = ++h.meterCount;
            h.browser->emitEventIfBrowserIsVisible ("meters", webviewtest::object ({
                { "l", 0.5 + 0.45 * std::sin (i / 5.0) }, { "r", 0.5 + 0.45 * std::cos (i / 7.0) },
                { "gr", -6.0 - 6.0 * std::sin (i / 9.0) }, { "playing", true }, { "time", i * 0.033 }, { "bpm", 120.0 } }));
            next += std::chrono::milliseconds (33);
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

juce::var fullState()
{
    return webviewtest::object ({ { "time", 250.0 }, { "fb", 0.13 }, { "hp", 120.0 }, { "lp", 6000.0 }, { "res", 0.0 },
                                  { "drive", 0.0 }, { "wob", 0.2 }, { "mix", 0.4 }, { "width", 1.0 }, { "pan", 0.0 },
                                  { "duck", 0.0 }, { "crazy", 0.0 }, { "mode", "pp" }, { "sat", true }, { "satType", "tape" },
                                  { "agc", true }, { "dryKill", false }, { "bypass", false }, { "sync", true }, { "div", "1/8" },
                                  { "bpm", 120.0 }, { "tint", 0.0 }, { "neg", false } });
}

void reportCpu (const char* label, const std::map<int, Proc>& before, const std::map<int, Proc>& after, double seconds)
{
    const double hz = (double) sysconf (_SC_CLK_TCK);
    long long total = 0;
    std::string parts;

    for (const auto& [pid, p] : after)
    {
        const auto it = before.find (pid);
        const auto ticks = p.ticks - (it != before.end() ? it->second.ticks : 0);
        total += ticks;

        if (ticks > 0)
            parts += " " + p.name + " " + juce::String (100.0 * (double) ticks / hz / seconds, 1).toStdString();
    }

    std::printf ("%s: %.1f %% of one core (helper and WebKit processes;%s)\n", label,
                 100.0 * (double) total / hz / seconds, parts.c_str());
}

// Clicks the Bypass switch a few times; how long until the screen shows each change.
void clicks (webviewtest::PageHarnessBase& h, const webviewtest::ScreenProbe& screen, bool meters)
{
    const auto probe = h.first ("probe");

    if (! probe.has_value())
    {
        std::printf ("click: no probe from the page\n");
        return;
    }

    const auto origin = screen.screenRect ((unsigned long) (juce::pointer_sized_int) h.window.getWindowHandle());
    webviewtest::ScreenProbe::Rect area { origin.x + (int) (double) (*probe)["x"] - 2, origin.y + (int) (double) (*probe)["y"] - 2,
                                          (int) (double) (*probe)["w"] + 4, (int) (double) (*probe)["h"] + 4 };
    std::vector<double> latencies;

    for (int i = 0; i < 6; ++i)
    {
        const auto was = screen.grab (area);
        const auto t = Clock::now();
        screen.click (area.x + area.w / 2, area.y + area.h / 2);
        double shown = -1;

        while (msSince (t) < 5000)
        {
            run (h, 2, meters);

            if (screen.grab (area) != was)
            {
                shown = msSince (t);
                break;
            }
        }

        latencies.push_back (shown);
        run (h, 400, meters);
    }

    std::sort (latencies.begin(), latencies.end());
    std::printf ("click shown after (ms, %s):", meters ? "meters 30/s" : "idle");

    for (const auto l : latencies)
        std::printf (" %.0f", l);

    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s PAGE.html [seconds] [width] [height]\n", argv[0]);
        return 2;
    }

    std::ifstream file (argv[1], std::ios::binary);
    const std::string html ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const int seconds = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 10;
    const int width = argc > 3 ? std::atoi (argv[3]) : 728;
    const int height = argc > 4 ? std::atoi (argv[4]) : 787;

    if (html.empty())
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    webviewtest::quietenGtk();
    webviewtest::ignoreXErrors();
    webviewtest::XvfbIfNeeded xvfb;
    juce::ScopedJuceInitialiser_GUI juce;
    webviewtest::ScreenProbe screen;

    {
        mark ("start");
        webviewtest::PageHarnessBase h (html, width, height);

        // Shown: the window holds the page's many colours, not one plain background.
        double shownMs = -1;
        const auto handle = (unsigned long) (juce::pointer_sized_int) h.window.getWindowHandle();

        while (msSince (h.start) < 20000)
        {
            run (h, 5, false);

            if (webviewtest::distinctColours (screen.grab (screen.screenRect (handle)), 7) >= 40)
            {
                shownMs = msSince (h.start);
                break;
            }
        }

        webviewtest::pumpUntil ([&] { return h.first ("ready").has_value(); }, 20000);
        std::printf ("page shown %.0f ms after the view's start\n", shownMs);

        if (! h.first ("ready").has_value())
        {
            std::fprintf (stderr, "the page sent no \"ready\"\n");
            return 1;
        }

        h.browser->emitEventIfBrowserIsVisible ("state", fullState());

        for (const bool meters : { false, true })
        {
            run (h, 3000, meters); // start-up work and the fit reports settle
            mark (meters ? "meters" : "idle");
            const auto before = helperTree();
            const auto t = Clock::now();
            run (h, seconds * 1000, meters);
            const auto after = helperTree();
            reportCpu (meters ? "meters 30/s" : "idle", before, after, msSince (t) / 1000.0);
            mark ("end");
        }

        if (const auto probe = h.first ("probe"))
            std::printf ("unit \"%s\", Time knob \"%s\"\n", (*probe)["unit"].toString().toRawUTF8(), (*probe)["knob"].toString().toRawUTF8());

        clicks (h, screen, false);
        clicks (h, screen, true);
    }

    return 0;
}
