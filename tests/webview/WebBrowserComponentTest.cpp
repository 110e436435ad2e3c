#include "tests/webview/WebViewHarness.h"
#include "webview/HelperRestartBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace webviewtest;

namespace
{
const char* const trickyText = "it's a \\ back, a \"quote\", \xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88, a\n"
                               "newline, a\xe2\x80\xa8separator, a\abell";

juce::var trickyPayload()
{
    juce::Array<juce::var> deep { "x", true, false, juce::var() };
    juce::Array<juce::var> list { 1, 2.5, object ({ { "deep", deep } }), juce::Array<juce::var>(),
                                  juce::var (new juce::DynamicObject()) };

    return object ({ { "text", juce::String::fromUTF8 (trickyText) },
                     { "nested", object ({ { "list", list }, { "empty", "" } }) },
                     { "nan", std::numeric_limits<double>::quiet_NaN() },
                     { "inf", std::numeric_limits<double>::infinity() },
                     { "ninf", -std::numeric_limits<double>::infinity() },
                     { "single", (double) 0.13f },
                     { "big", (juce::int64) 1099511627776 },
                     { "neg", -0.5 } });
}
}

TEST (WebBrowserComponent, ThePageHasTheBridgeBeforeItsScriptsAndIsServedFromTheProviderRoot)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    const auto ready = harness.received->payloads ("ready").front();
    EXPECT_TRUE ((bool) ready["bridgeAtStart"]);
    EXPECT_EQ (ready["location"].toString(), pelmora::WebBrowserComponent::getResourceProviderRoot());
    ASSERT_FALSE (harness.received->requestedPaths.empty());
    EXPECT_EQ (harness.received->requestedPaths.front(), "/");
}

TEST (WebBrowserComponent, TheViewFillsTheComponentAndFollowsItsBounds)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    EXPECT_TRUE (harness.pageSizeBecomes (760, 560));
    harness.browser->setBounds (40, 30, 400, 200);
    EXPECT_TRUE (harness.pageSizeBecomes (400, 200));
    harness.browser->setBounds (0, 0, 700, 500);
    EXPECT_TRUE (harness.pageSizeBecomes (700, 500));
}

TEST (WebBrowserComponent, TrickyPayloadsArriveExactlyInBothDirections)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    // Native to page: the page compares with its own literal, non-finite numbers as null.
    harness.emit ("tricky", trickyPayload());
    const auto seen = harness.waitFor ("trickySeen");
    ASSERT_TRUE (seen.has_value());
    EXPECT_TRUE ((bool) (*seen)["ok"]) << (*seen)["json"].toString();

    // Page to native.
    harness.emit ("sendTricky");
    const auto fromPage = harness.waitFor ("trickyFromPage");
    ASSERT_TRUE (fromPage.has_value());
    const auto& p = *fromPage;

    EXPECT_EQ (p["text"].toString(), juce::String::fromUTF8 (trickyText));
    EXPECT_TRUE (p["nan"].isVoid());
    EXPECT_TRUE (p["inf"].isVoid());
    EXPECT_TRUE (p["ninf"].isVoid());
    EXPECT_EQ ((double) p["precise"], 0.1 + 0.2);
    EXPECT_EQ ((juce::int64) p["big"], (juce::int64) 1099511627776);

    const auto list = p["nested"]["list"];
    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), 5);
    EXPECT_EQ ((int) list[0], 1);
    EXPECT_EQ ((double) list[1], 2.5);
    const auto deep = list[2]["deep"];
    ASSERT_EQ (deep.size(), 4);
    EXPECT_EQ (deep[0].toString(), "x");
    EXPECT_TRUE (deep[1].isBool() && (bool) deep[1]);
    EXPECT_TRUE (deep[2].isBool() && ! (bool) deep[2]);
    EXPECT_TRUE (deep[3].isVoid());
    EXPECT_TRUE (list[3].isArray() && list[3].size() == 0);
    EXPECT_TRUE (list[4].isObject());
    EXPECT_TRUE (p["nested"]["empty"].isString());
}

TEST (WebBrowserComponent, ThousandEventBurstsArriveCompleteAndInOrderBothWays)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    for (int i = 0; i < 1000; ++i)
        harness.emit ("seq", object ({ { "i", i } }));

    harness.emit ("seqEnd");
    const auto done = harness.waitFor ("seqDone");
    ASSERT_TRUE (done.has_value());
    EXPECT_EQ ((int) (*done)["count"], 1000);
    EXPECT_TRUE ((bool) (*done)["inOrder"]);

    harness.emit ("burst", object ({ { "n", 1000 } }));
    ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("fromPage") >= 1000; }));
    pumpFor (100);

    const auto arrived = harness.received->payloads ("fromPage");
    ASSERT_EQ (arrived.size(), 1000u);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ ((int) arrived[(size_t) i]["i"], i);
}

TEST (WebBrowserComponent, AnEventEmittedWhileHiddenIsDroppedNotDeliveredLater)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    harness.emit ("tagged", object ({ { "tag", "before" } }));
    harness.browser->setVisible (false);
    harness.emit ("tagged", object ({ { "tag", "hidden" } }));
    pumpFor (50);
    harness.browser->setVisible (true);
    harness.emit ("tagged", object ({ { "tag", "after" } }));
    harness.emit ("report");

    const auto log = harness.waitFor ("log");
    ASSERT_TRUE (log.has_value());
    const auto tags = (*log)["tags"];
    ASSERT_EQ (tags.size(), 2);
    EXPECT_EQ (tags[0].toString(), "before");
    EXPECT_EQ (tags[1].toString(), "after");
}

TEST (WebBrowserComponent, ProviderServesRootAndIndexWithTheirTypeAndFailsOtherPaths)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    juce::Array<juce::var> paths { "/", "/index.html", "/missing.js", "/Index.html", "/sub/index.html" };
    harness.emit ("fetch", object ({ { "paths", paths } }));
    const auto fetched = harness.waitFor ("fetched");
    ASSERT_TRUE (fetched.has_value());
    const auto results = (*fetched)["results"];
    ASSERT_EQ (results.size(), 5);

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (results[i]["path"].toString());
        EXPECT_TRUE ((bool) results[i]["ok"]);
        EXPECT_TRUE (results[i]["type"].toString().startsWith ("text/html")) << results[i]["type"].toString();
        EXPECT_EQ ((int) results[i]["length"], (int) juce::String::fromUTF8 (testPageHtml).length());
    }

    for (int i = 2; i < 5; ++i)
    {
        SCOPED_TRACE (results[i]["path"].toString());
        EXPECT_TRUE ((bool) results[i]["failed"]);
    }

    const auto& requested = harness.received->requestedPaths;
    EXPECT_TRUE (std::find (requested.begin(), requested.end(), "/missing.js") != requested.end());
    EXPECT_TRUE (std::find (requested.begin(), requested.end(), "/sub/index.html") != requested.end());
}

TEST (WebBrowserComponent, BinaryResourcesArriveIntact)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    harness.emit ("fetch", object ({ { "paths", juce::Array<juce::var> { "/bytes.bin" } } }));
    const auto fetched = harness.waitFor ("fetched");
    ASSERT_TRUE (fetched.has_value());
    const auto result = (*fetched)["results"][0];
    const auto expected = binaryResource();

    EXPECT_TRUE ((bool) result["ok"]);
    EXPECT_EQ (result["type"].toString(), "application/octet-stream");
    EXPECT_EQ ((int) result["length"], (int) expected.size());
    EXPECT_EQ ((int) result["sum"], checksum (expected));
}

TEST (WebBrowserComponent, MalformedOrUnlistenedPageMessagesAreDropped)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    harness.emit ("junk");
    ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("afterJunk") >= 2; }));
    pumpFor (200);

    // Only the two messages with eventId and payload reach the listener; the payload is passed as it is.
    const auto calls = harness.received->payloads ("afterJunk");
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].toString(), "not an object");
    EXPECT_EQ ((int) calls[1]["good"], 1);
}

TEST (WebBrowserComponent, ListenersOfOneIdRunInRegistrationOrderOnBothSides)
{
    std::vector<int> order;
    auto options = PageHarness::Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden()
                       .withEventListener ("multiSeen", [&] (const juce::var&) { order.push_back (1); })
                       .withEventListener ("other", [&] (const juce::var&) { order.push_back (99); })
                       .withEventListener ("multiSeen", [&] (const juce::var&) { order.push_back (2); });
    PageHarness harness (options);
    ASSERT_TRUE (harness.load());

    harness.emit ("multi");
    const auto seen = harness.waitFor ("multiSeen");
    ASSERT_TRUE (seen.has_value());

    // The page: a removed listener does not run, a throwing one does not stop the next.
    const auto calls = (*seen)["calls"];
    ASSERT_EQ (calls.size(), 2);
    EXPECT_EQ (calls[0].toString(), "first");
    EXPECT_EQ (calls[1].toString(), "second");

    // Native: the options' two listeners in order, then the harness's recorder.
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
}

TEST (WebBrowserComponent, WithoutNativeIntegrationThePageHasNoBridge)
{
    auto probe = std::make_shared<bool> (false);
    auto options = PageHarness::Options().withResourceProvider ([probe] (const juce::String&)
                                                                    -> std::optional<pelmora::WebBrowserComponent::Resource>
    {
        *probe = true;
        const std::string page = "<script>document.title = typeof window.__JUCE__;</script>";
        const auto* bytes = reinterpret_cast<const std::byte*> (page.data());
        return pelmora::WebBrowserComponent::Resource { { bytes, bytes + page.size() }, "text/html" };
    });

    pelmora::WebBrowserComponent browser (options);
    browser.goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());
    EXPECT_TRUE (pumpUntil ([&] { return *probe; }));
    // Nothing to hear from such a page; emitting to it must be harmless all the same.
    browser.emitEventIfBrowserIsVisible ("state", object ({ { "a", 1 } }));
    pumpFor (200);
}

TEST (WebBrowserComponent, DestroyingItWithMessagesInFlightCallsNothingAfterwards)
{
    auto harness = std::make_unique<PageHarness>();
    ASSERT_TRUE (harness->load());
    const auto received = harness->received;

    // Page-to-native events and requests are in flight as the component goes.
    harness->emit ("burst", object ({ { "n", 1000 } }));
    juce::Array<juce::var> paths;

    for (int i = 0; i < 50; ++i)
        paths.add ("/index.html");

    harness->emit ("fetch", object ({ { "paths", paths } }));
    ASSERT_TRUE (pumpUntil ([&] { return received->count ("fromPage") > 0; }));

    const auto helpers = childProcesses ("PelmoraWebViewHelper");
    harness->browser.reset();
    const auto eventsAtDestruction = received->events.size();
    const auto requestsAtDestruction = received->requestedPaths.size();

    pumpFor (1000);
    EXPECT_EQ (received->events.size(), eventsAtDestruction);
    EXPECT_EQ (received->requestedPaths.size(), requestsAtDestruction);

    // The helper leaves once its channel closes.
    EXPECT_FALSE (helpers.empty());
    EXPECT_TRUE (pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").empty(); }, 5000));
}

TEST (WebBrowserComponent, DestroyingItBeforeThePageHasLoadedCallsNothing)
{
    auto received = std::make_shared<Received>();
    {
        PageHarness harness;
        received = harness.received;
        harness.browser->goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());
        harness.emit ("tricky", trickyPayload());
    }
    const auto requests = received->requestedPaths.size();
    pumpFor (1000);
    EXPECT_EQ (received->requestedPaths.size(), requests);
    EXPECT_TRUE (received->events.empty());
}

TEST (WebBrowserComponent, AKilledHelperIsReplacedAndThePageComesBackAndIsHeard)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());
    harness.emit ("tagged", object ({ { "tag", "first helper" } }));

    // Helpers of earlier tests in this process may still be on their way out.
    ASSERT_TRUE (pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").size() == 1; }, 5000));
    const auto first = childProcesses ("PelmoraWebViewHelper").front();
    ASSERT_EQ (kill (first, SIGKILL), 0);

    // Before the new helper can start: sent to the dead one, and not replayed to the next.
    for (int i = 0; i < 100; ++i)
        harness.emit ("tagged", object ({ { "tag", "while gone" } }));

    harness.window.setSize (500, 400);
    harness.browser->setBounds (harness.window.getLocalBounds());

    // Reaped while the component lives, not left a zombie until it goes.
    EXPECT_TRUE (pumpUntil ([&] { return ! processExists (first); }, 10000));

    // A new helper shows the page again; its "ready" reaches the same listeners.
    ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("ready") == 2; }, 30000));
    const auto helpers = childProcesses ("PelmoraWebViewHelper");
    ASSERT_EQ (helpers.size(), 1u);
    EXPECT_NE (helpers.front(), first);
    EXPECT_TRUE ((bool) harness.received->payloads ("ready").back()["bridgeAtStart"]);

    // Its window is embedded and follows the component as before.
    EXPECT_TRUE (harness.pageSizeBecomes (500, 400));
    harness.browser->setBounds (0, 0, 450, 300);
    EXPECT_TRUE (harness.pageSizeBecomes (450, 300));

    // Heard both ways, and nothing of what went to the dead helper arrives.
    harness.emit ("tagged", object ({ { "tag", "second helper" } }));
    harness.emit ("report");
    const auto log = harness.waitFor ("log");
    ASSERT_TRUE (log.has_value());
    ASSERT_EQ ((*log)["tags"].size(), 1);
    EXPECT_EQ ((*log)["tags"][0].toString(), "second helper");
}

TEST (WebBrowserComponent, WithoutKeepLoadedAHiddenBrowserDropsItsPageAndLoadsItAgainWhenShown)
{
    PageHarness harness (PageHarness::Options().withNativeIntegrationEnabled());
    ASSERT_TRUE (harness.load());

    harness.browser->setVisible (false);
    pumpFor (300);
    EXPECT_EQ (harness.received->count ("ready"), 1);
    harness.browser->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return harness.received->count ("ready") == 2; }));
}

//==============================================================================
// WebKit's data folder: the user's own, named after the user-data folder option,
// under the desktop's data folder.
namespace
{
// The desktop's data folder ($XDG_DATA_HOME) in a fresh temporary folder for one test,
// and a user-data folder option naming a folder that exists nowhere.
class DataHome
{
public:
    DataHome()
    {
        base.createDirectory();

        if (const auto* previous = std::getenv ("XDG_DATA_HOME"))
            saved = previous;

        setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    }

    ~DataHome()
    {
        if (saved.has_value())
            setenv ("XDG_DATA_HOME", saved->c_str(), 1);
        else
            unsetenv ("XDG_DATA_HOME");

        base.deleteRecursively();
    }

    PageHarness::Options options() const
    {
        return PageHarness::Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden()
                   .withWinWebView2Options (PageHarness::Options::WinWebView2()
                                                .withUserDataFolder (optionFolder)
                                                .withBackgroundColour (juce::Colour (0xff0e061c))
                                                .withStatusBarDisabled());
    }

    const juce::File base = juce::File::createTempFile ("");
    const juce::File dataHome = base.getChildFile ("data"); // missing: the helper makes it
    const juce::File optionFolder = juce::File::createTempFile ("");
    const juce::File viewFolder = dataHome.getChildFile (optionFolder.getFileName());

private:
    std::optional<std::string> saved;
};

struct stat statusOf (const juce::File& file)
{
    struct stat status {};
    lstat (file.getFullPathName().toRawUTF8(), &status);
    return status;
}

// What a page stores in one engine, as the next engine (after the first has gone) reads it back.
juce::var storedAcrossTwoEngines (const PageHarness::Options& options)
{
    {
        PageHarness first (options);

        if (! first.load() || ! first.received->payloads ("ready").front()["stored"].isVoid())
            return "first engine: not loaded, or found something stored";

        first.emit ("store", object ({ { "value", "kept" } }));

        if (! first.waitFor ("storeDone").has_value())
            return "first engine: not stored";
    }

    // The first engine is gone before the second starts: what is read comes from the folder.
    if (! pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").empty(); }, 5000))
        return "the first engine did not go";

    PageHarness second (options);

    if (! second.load())
        return "second engine: not loaded";

    return second.received->payloads ("ready").front()["stored"];
}
} // namespace

TEST (WebBrowserComponent, TheDataFolderIsTheUsersOwnAndKeepsThePagesLocalStorage)
{
    const DataHome home;
    EXPECT_EQ (storedAcrossTwoEngines (home.options()).toString(), "kept");

    // Made, with its missing parent, under the desktop's data folder: the user's, 0700.
    ASSERT_TRUE (home.viewFolder.isDirectory());
    const auto status = statusOf (home.viewFolder);
    EXPECT_EQ (status.st_uid, geteuid());
    EXPECT_EQ (status.st_mode & 07777, 0700u);

    // The option's own path is not used.
    EXPECT_FALSE (home.optionFolder.exists());
}

TEST (WebBrowserComponent, AFolderOthersCouldReadOrChangeIsNotUsedAndNothingIsKept)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& folder, const juce::File& elsewhere)> make;
        bool used;     // used (made private) rather than refused
        unsigned mode; // the folder's mode afterwards (a link's own: 0777)
    };

    const auto makeWithMode = [] (mode_t mode)
    {
        return [mode] (const juce::File& folder, const juce::File&)
        {
            return mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0
                   && chmod (folder.getFullPathName().toRawUTF8(), mode) == 0;
        };
    };

    const Case cases[] = {
        { "another user's", [] (const juce::File& folder, const juce::File&)
          {
              return mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0
                     && chown (folder.getFullPathName().toRawUTF8(), 54321, 54321) == 0;
          }, false, 0700 },
        { "writable by all", makeWithMode (0777), false, 0777 },
        { "writable by its group", makeWithMode (0770), false, 0770 },
        { "a link to a folder of ours", [] (const juce::File& folder, const juce::File& elsewhere)
          {
              return elsewhere.createDirectory() && chmod (elsewhere.getFullPathName().toRawUTF8(), 0700) == 0
                     && symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()) == 0;
          }, false, 0777 },
        // Ours, readable by others but not writable: made private and used.
        { "ours, readable by all", makeWithMode (0755), true, 0700 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (std::string (c.what) == "another user's" && geteuid() != 0)
        {
            std::printf ("(not checked: %s folder, which only root can make)\n", c.what);
            continue;
        }

        const DataHome home;
        const auto elsewhere = home.base.getChildFile ("elsewhere");
        ASSERT_TRUE (home.dataHome.createDirectory());
        ASSERT_TRUE (c.make (home.viewFolder, elsewhere)) << strerror (errno);
        const auto before = statusOf (home.viewFolder);

        const auto stored = storedAcrossTwoEngines (home.options());

        const auto after = statusOf (home.viewFolder);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_EQ (after.st_mode & 07777, c.mode);

        if (c.used)
        {
            EXPECT_EQ (stored.toString(), "kept");
        }
        else
        {
            // The page worked, but nothing was kept, and nothing was written there.
            EXPECT_TRUE (stored.isVoid()) << stored.toString();
            juce::Array<juce::File> entries;
            (S_ISLNK (before.st_mode) ? elsewhere : home.viewFolder)
                .findChildFiles (entries, juce::File::findFilesAndDirectories, false);
            EXPECT_TRUE (entries.isEmpty()) << entries[0].getFullPathName();
        }
    }
}

//==============================================================================
// Only our own pages: a page elsewhere gets no bridge and is not heard, and our
// page cannot take the view elsewhere.
namespace
{
// Tells by every means it might have whether it was heard, then asks our
// provider for a path naming what it saw of the bridge.
const char* const foreignPageHtml = R"HTML(<!doctype html><script>
var here = String(window.location.href);
if (window.__JUCE__) window.__JUCE__.backend.emitEvent('foreign', { via: 'bridge', location: here });
try { window.webkit.messageHandlers.__juce__.postMessage(JSON.stringify({ eventId: 'foreign', payload: { via: 'handler', location: here } })); } catch (e) {}
new Image().src = 'juce://juce.backend/foreign-probe/' + typeof window.__JUCE__;
</script>)HTML";

juce::String foreignDataUrl()
{
    return "data:text/html," + juce::URL::addEscapeChars (foreignPageHtml, false);
}

// An address on this machine where nothing listens.
juce::String closedPortUrl()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

bool requested (const Received& received, const juce::String& prefix)
{
    for (const auto& path : received.requestedPaths)
        if (path.startsWith (prefix))
            return true;

    return false;
}
}

TEST (WebBrowserComponent, APageNotOursGetsNoBridgeAndIsNotHeard)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    harness.browser->goToURL (foreignDataUrl());
    ASSERT_TRUE (pumpUntil ([&] { return requested (*harness.received, "/foreign-probe/"); }));

    // Its messages came before its request and were dropped.
    EXPECT_TRUE (requested (*harness.received, "/foreign-probe/undefined"));
    EXPECT_EQ (harness.received->count ("foreign"), 0);

    // Our page, loaded again, is heard as before.
    harness.received->events.clear();
    ASSERT_TRUE (harness.load());
    EXPECT_TRUE ((bool) harness.received->payloads ("ready").front()["bridgeAtStart"]);
}

TEST (WebBrowserComponent, OurPageCannotTakeTheViewElsewhere)
{
    const juce::TemporaryFile file (".html");
    ASSERT_TRUE (file.getFile().replaceWithText (foreignPageHtml));

    PageHarness harness;
    ASSERT_TRUE (harness.load());
    const auto root = pelmora::WebBrowserComponent::getResourceProviderRoot();

    struct Attempt { const char* event; juce::String url; };

    const Attempt attempts[] = {
        { "navigate", foreignDataUrl() },
        { "navigate", juce::URL (file.getFile()).toString (false) },
        { "navigate", closedPortUrl() },
        { "frame", foreignDataUrl() },
        { "frame", juce::URL (file.getFile()).toString (false) },
        { "openWindow", foreignDataUrl() },
        { "openWindow", root },
    };

    for (const auto& attempt : attempts)
    {
        SCOPED_TRACE (juce::String (attempt.event) + " " + attempt.url.substring (0, 60));
        harness.received->events.clear();
        harness.emit (attempt.event, object ({ { "url", attempt.url } }));

        const auto done = harness.waitFor ("attemptDone");
        ASSERT_TRUE (done.has_value());
        EXPECT_EQ ((*done)["location"].toString(), root);
        EXPECT_EQ (harness.received->count ("leaving"), 0);

        for (const auto& opened : harness.received->payloads ("opened"))
            EXPECT_FALSE ((bool) opened["opened"]);
    }

    // Nothing elsewhere was heard or fetched anything, and our page is heard as before.
    EXPECT_EQ (harness.received->count ("foreign"), 0);
    EXPECT_FALSE (requested (*harness.received, "/foreign-probe/"));
    harness.emit ("tagged", object ({ { "tag", "still ours" } }));
    harness.emit ("report");
    const auto log = harness.waitFor ("log");
    ASSERT_TRUE (log.has_value());
    EXPECT_EQ ((*log)["tags"][0].toString(), "still ours");
    EXPECT_EQ (harness.received->count ("ready"), 0);
}

//==============================================================================
// The page always comes back; these wait out the limits' minute (a CTest timeout of their own).
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits until the condition holds, at the latest until then.
bool pumpUntilTime (const std::function<bool()>& condition, Clock::time_point limit)
{
    return pumpUntil (condition, (int) std::chrono::duration_cast<milliseconds> (limit - Clock::now()).count());
}
} // namespace

TEST (WebBrowserComponentOverAMinute, AWebProcessKilledOftenComesBackAtOnceThreeTimesAMinuteThenOnceTheMinuteHasPassed)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    // Helpers of earlier tests in this process may still be on their way out.
    ASSERT_TRUE (pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").size() == 1; }, 5000));
    const auto helper = childProcesses ("PelmoraWebViewHelper").front();
    std::vector<Clock::time_point> killed, back;

    for (int crash = 1; crash <= 5; ++crash)
    {
        SCOPED_TRACE (crash);
        const auto webProcesses = childProcesses ("WebKitWebProcess", helper);
        ASSERT_FALSE (webProcesses.empty());

        for (const auto pid : webProcesses)
            kill (pid, SIGKILL);

        killed.push_back (Clock::now());

        // The first three are loaded again at once; the fourth and fifth wait until a
        // minute has passed since the reload three before them, and then come (with a
        // generous limit for a loaded machine).
        const auto limit = crash <= 3 ? killed.back() + seconds (20) : back[(size_t) crash - 4] + seconds (60 + 20);
        ASSERT_TRUE (pumpUntilTime ([&] { return harness.received->count ("ready") == crash + 1; }, limit));
        back.push_back (Clock::now());

        if (crash > 3)
            EXPECT_GE (back.back() - killed[(size_t) crash - 4], seconds (60));

        // Loaded again with its bridge, and heard both ways.
        EXPECT_TRUE ((bool) harness.received->payloads ("ready").back()["bridgeAtStart"]);
        harness.emit ("tagged", object ({ { "tag", "after crash" } }));
        harness.emit ("report");
        ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("log") == crash; }));
        EXPECT_EQ (harness.received->payloads ("log").back()["tags"][0].toString(), "after crash");
    }

    // All the while one helper: the web view layer mended it by itself.
    EXPECT_EQ (childProcesses ("PelmoraWebViewHelper"), std::vector<int> { helper });
}

TEST (WebBrowserComponentOverAMinute, AHelperThatKeepsDyingIsStartedAgainWithABackOffWithinItsBudgetAndTheNextComesOnceOneIsEarned)
{
    PageHarness harness;
    ASSERT_TRUE (harness.load());
    ASSERT_TRUE (pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").size() == 1; }, 5000));

    // Each helper is killed as soon as it is seen, as one that dies at once would.
    std::vector<int> seen { childProcesses ("PelmoraWebViewHelper").front() };
    std::vector<Clock::time_point> killed;
    const auto budget = pelmora::HelperRestartBudget::restarts;

    for (int restart = 1; restart <= budget + 1; ++restart)
    {
        SCOPED_TRACE (restart);
        ASSERT_EQ (kill (seen.back(), SIGKILL), 0);
        killed.push_back (Clock::now());

        // Within the budget after 0.5 s, doubling; beyond it once a restart is earned,
        // a minute after the first death.
        const auto backOff = milliseconds (restart <= budget ? 500 << std::min (restart - 1, 4) : 0);
        const auto earliest = restart <= budget ? killed.back() + backOff : killed.front() + seconds (60);
        int next = -1;

        ASSERT_TRUE (pumpUntilTime ([&]
        {
            for (const auto pid : childProcesses ("PelmoraWebViewHelper"))
                if (std::find (seen.begin(), seen.end(), pid) == seen.end())
                    next = pid;

            return next > 0;
        }, earliest + seconds (20)));

        // Never sooner (a timer may round its period down by a millisecond or so).
        EXPECT_GE (Clock::now() + milliseconds (20), earliest);
        seen.push_back (next);
    }

    // The last one is left alone: the page comes back.
    ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("ready") == 2; }, 30000));
    EXPECT_EQ (childProcesses ("PelmoraWebViewHelper"), std::vector<int> { seen.back() });
}
