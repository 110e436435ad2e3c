// Measures the round trip page -> native -> page over the web view: the page
// emits "rt", a native listener answers with "rtBack" at once, the page times
// each exchange with performance.now() (which WebKit rounds to whole
// milliseconds) and reports median and 99th percentile. The native side times
// the same cycles with a fine clock: the span between two successive "rt"
// arrivals is one full page -> native -> page -> native cycle, so those spans
// are the round trips at microsecond resolution.
// Run: build/tests/webview_roundtrip [count]   (needs DISPLAY, else starts Xvfb)

#include "tests/webview/WebViewHarness.h"
#include "tests/webview/XvfbIfNeeded.h"

#include <algorithm>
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
            harness.received->roundTripArrivals.clear();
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
                auto& arrivals = harness.received->roundTripArrivals;
                std::vector<double> spans;

                for (size_t i = 1; i < arrivals.size(); ++i)
                    spans.push_back (std::chrono::duration<double, std::milli> (arrivals[i] - arrivals[i - 1]).count());

                std::sort (spans.begin(), spans.end());
                const auto at = [&] (double q) { return spans[juce::jmin (spans.size() - 1, (size_t) (q * (double) spans.size()))]; };

                if (! spans.empty())
                    std::printf ("same cycles timed natively over %d spans: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                                 (int) spans.size(), at (0.5), at (0.99), spans.back());

                status = 0;
            }
        }
    }

    return status;
}
