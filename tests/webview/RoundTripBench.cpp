// Measures the round trip page -> native -> page over the web view: the page
// emits "rt", a native listener answers with "rtBack" at once, the page times
// each exchange with performance.now() and reports median and 99th percentile.
// Run: build/tests/webview_roundtrip [count]   (needs DISPLAY, else starts Xvfb)

#include "tests/webview/WebViewHarness.h"
#include "tests/webview/XvfbIfNeeded.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const int count = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 1000;

    webviewtest::quietenGtk();
    webviewtest::ignoreXErrors();
    webviewtest::XvfbIfNeeded xvfb;
    juce::ScopedJuceInitialiser_GUI juce;

    int status = 1;
    {
        webviewtest::PageHarness harness;

        if (! harness.load())
        {
            std::fprintf (stderr, "the test page did not load\n");
            return 1;
        }

        // A short warm-up, then the measured run.
        for (const auto n : { 50, count })
        {
            harness.received->events.clear();
            harness.emit ("rtStart", webviewtest::object ({ { "n", n } }));
            const auto result = harness.waitFor ("rtResult", 120000);

            if (! result.has_value())
            {
                std::fprintf (stderr, "no result\n");
                return 1;
            }

            if (n == count)
            {
                std::printf ("round trip page->native->page over %d events: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                             (int) (*result)["count"], (double) (*result)["median"], (double) (*result)["p99"],
                             (double) (*result)["max"]);
                status = 0;
            }
        }
    }

    return status;
}
