#pragma once

#include "webview/WebBrowserComponent.h"
#include "tests/webview/ProcessTable.h"
#include "tests/webview/TestPage.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace juce
{
// JUCE's own Linux dispatch step. Modal loops are compiled out of our build,
// so the tests pump the message queue through this instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace webviewtest
{

// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

// Live child processes of the given one (this one by default) running the given executable name.
inline std::vector<int> childProcesses (const std::string& name, int parentProcess = getpid())
{
    std::vector<int> result;

    for (const auto& [pid, p] : readProcessTable())
        if (p.parent == parentProcess && name.compare (0, p.name.size(), p.name) == 0 && p.state != 'Z')
            result.push_back (pid);

    return result;
}

// Until it is reaped, a process that has ended lives on as a zombie.
inline bool processExists (int pid)
{
    return kill (pid, 0) == 0;
}

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

// Every byte value, zeros included, over a few megabytes.
inline std::vector<std::byte> binaryResource()
{
    std::vector<std::byte> bytes (3 * 1024 * 1024 + 7);

    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (std::byte) ((i * 7 + i / 256) & 0xff);

    return bytes;
}

inline int checksum (const std::vector<std::byte>& bytes)
{
    int64_t sum = 0;

    for (const auto b : bytes)
        sum = (sum * 31 + (int) b) % 1000000007;

    return (int) sum;
}

// Everything the page sent, kept apart from the component so that a test can
// look at it after the component is gone.
struct Received
{
    std::vector<std::pair<juce::String, juce::var>> events;
    std::vector<juce::String> requestedPaths;
    std::vector<std::chrono::steady_clock::time_point> roundTripArrivals;

    int count (const juce::String& id) const
    {
        int n = 0;

        for (const auto& e : events)
            n += e.first == id ? 1 : 0;

        return n;
    }

    std::vector<juce::var> payloads (const juce::String& id) const
    {
        std::vector<juce::var> result;

        for (const auto& e : events)
            if (e.first == id)
                result.push_back (e.second);

        return result;
    }
};

// The test page shown in a window, with a listener recording each page event
// and one answering "rt" at once for the round-trip measure.
class PageHarness
{
public:
    using Options = pelmora::WebBrowserComponent::Options;

    PageHarness() : PageHarness (Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden()) {}

    explicit PageHarness (Options base)
    {
        auto recorder = received;

        for (const auto* id : { "ready", "trickySeen", "trickyFromPage", "seqDone", "fromPage", "log", "fetched",
                                "afterJunk", "multiSeen", "rtResult", "sizeSeen", "storeDone", "leaving", "attemptDone",
                                "opened", "foreign" })
            base = base.withEventListener (id, [recorder, id] (const juce::var& payload)
                                               { recorder->events.emplace_back (id, payload); });

        base = base.withEventListener ("rt", [this, recorder] (const juce::var& payload)
        {
            recorder->roundTripArrivals.push_back (std::chrono::steady_clock::now());
            browser->emitEventIfBrowserIsVisible ("rtBack", payload);
        });

        base = base.withResourceProvider ([recorder] (const juce::String& path)
                                              -> std::optional<pelmora::WebBrowserComponent::Resource>
        {
            recorder->requestedPaths.push_back (path);
            const auto rest = path.fromFirstOccurrenceOf ("/", false, false);

            if (rest == "bytes.bin")
                return pelmora::WebBrowserComponent::Resource { binaryResource(), "application/octet-stream" };

            if (rest.isNotEmpty() && rest != "index.html")
                return std::nullopt;

            const auto* text = reinterpret_cast<const std::byte*> (testPageHtml);
            return pelmora::WebBrowserComponent::Resource { { text, text + std::strlen (testPageHtml) }, "text/html" };
        });

        browser = std::make_unique<pelmora::WebBrowserComponent> (base);
        window.setSize (760, 560);
        window.addAndMakeVisible (*browser);
        browser->setBounds (window.getLocalBounds());
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    ~PageHarness()
    {
        browser.reset();
    }

    // Loads the test page and waits for its "ready".
    bool load (int timeoutMs = 20000)
    {
        browser->goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());
        return pumpUntil ([this] { return received->count ("ready") > 0; }, timeoutMs);
    }

    // The first payload of that id, once it has come.
    std::optional<juce::var> waitFor (const juce::String& id, int timeoutMs = 15000)
    {
        if (! pumpUntil ([&] { return received->count (id) > 0; }, timeoutMs))
            return std::nullopt;

        return received->payloads (id).front();
    }

    void emit (const char* id, const juce::var& payload = juce::var (new juce::DynamicObject()))
    {
        browser->emitEventIfBrowserIsVisible (id, payload);
    }

    // Asks the page for its size until it is w x h: the view follows the component's bounds in its own time.
    bool pageSizeBecomes (int w, int h)
    {
        return pumpUntil ([&]
        {
            received->events.clear();
            emit ("size");

            if (const auto seen = waitFor ("sizeSeen", 2000))
            {
                lastSeenSize = juce::String ((int) (*seen)["w"]) + "x" + juce::String ((int) (*seen)["h"]);
                return (int) (*seen)["w"] == w && (int) (*seen)["h"] == h;
            }

            return false;
        }, 30000); // generous: under a full parallel test run the first layout can take many seconds
    }

    juce::String lastSeenSize = "none"; // what the page last answered, for a failure's message

    juce::Component window;
    std::unique_ptr<pelmora::WebBrowserComponent> browser;
    std::shared_ptr<Received> received = std::make_shared<Received>();
};

} // namespace webviewtest
