// The view's processes: a helper that could not be started, a web process that
// stops answering, and what is left of the helper and its engine when the
// component goes.

#include "tests/webview/WebViewHarness.h"
#include "webview/HelperConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace webviewtest;

namespace
{
using Clock = std::chrono::steady_clock;

// The helper ends a web process that has not answered its question for this long.
constexpr int hangSeconds = 10;

// The component starts the helper from a folder of the test's own for the test's life.
class HelperInAFolderOfItsOwn
{
public:
    HelperInAFolderOfItsOwn()
    {
        folder.createDirectory();
        pelmora::HelperConnection::executableForTests = path();
    }

    ~HelperInAFolderOfItsOwn()
    {
        pelmora::HelperConnection::executableForTests = juce::File();
        folder.deleteRecursively();
    }

    juce::File path() const { return folder.getChildFile ("PelmoraWebViewHelper"); }

    static std::string built()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getSiblingFile ("PelmoraWebViewHelper").getFullPathName().toStdString();
    }

private:
    const juce::File folder = juce::File::createTempFile ("");
};

// Members of the process group that have not ended (a zombie has).
std::vector<int> liveGroupMembers (int group)
{
    std::vector<int> result;

    for (const auto& [pid, p] : readProcessTable())
        if (p.group == group && p.state != 'Z' && p.state != 'X')
            result.push_back (pid);

    return result;
}

bool isLive (int pid)
{
    const auto table = readProcessTable();
    const auto found = table.find (pid);
    return found != table.end() && found->second.state != 'Z' && found->second.state != 'X';
}

// Helpers of earlier tests in this process may still be on their way out.
bool noHelperLeft()
{
    return pumpUntil ([] { return childProcesses ("PelmoraWebViewHelper").empty(); }, 10000);
}

// What a test stopped is killed if it fails, so that nothing stopped stays behind.
struct KillOnFailure
{
    ~KillOnFailure()
    {
        if (pid > 0 && ::testing::Test::HasFailure())
            kill (group ? -pid : pid, SIGKILL);
    }

    int pid = 0;
    bool group = false;
};

bool heardBothWays (PageHarness& harness, const char* tag)
{
    harness.received->events.clear();
    harness.emit ("tagged", object ({ { "tag", tag } }));
    harness.emit ("report");
    const auto log = harness.waitFor ("log");
    return log.has_value() && (*log)["tags"].size() >= 1 && (*log)["tags"][(*log)["tags"].size() - 1].toString() == tag;
}
} // namespace

TEST (ViewProcesses, AHelperThatCouldNotBeStartedIsStartedOnALaterTryAndThePageShows)
{
    // Each case leaves the helper's file unusable for the first start (returning a
    // descriptor to close afterwards, or -1), then makes it usable.
    struct Case
    {
        const char* what;
        std::function<int (const std::string& path)> block;
        std::function<void (const std::string& path, int held)> unblock;
    };

    const auto copyBuilt = [] (const std::string& path)
    {
        std::filesystem::copy_file (HelperInAFolderOfItsOwn::built(), path);
    };

    const Case cases[] = {
        { "missing, then put in place (an upgrade)",
          [] (const std::string&) { return -1; },
          [&] (const std::string& path, int) { copyBuilt (path); } },
        { "there, but not executable yet",
          [&] (const std::string& path) { copyBuilt (path); chmod (path.c_str(), 0644); return -1; },
          [] (const std::string& path, int) { chmod (path.c_str(), 0755); } },
        { "still being written",
          [&] (const std::string& path)
          {
              copyBuilt (path);
              return open (path.c_str(), O_WRONLY | O_CLOEXEC); // exec fails while it is open for writing
          },
          [] (const std::string&, int held) { close (held); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (noHelperLeft());

        const HelperInAFolderOfItsOwn helper;
        const auto path = helper.path().getFullPathName().toStdString();
        const auto held = c.block (path);

        // The first start fails within the constructor.
        PageHarness harness;
        EXPECT_TRUE (childProcesses ("PelmoraWebViewHelper").empty());

        c.unblock (path, held);

        ASSERT_TRUE (harness.load (30000));
        EXPECT_TRUE ((bool) harness.received->payloads ("ready").front()["bridgeAtStart"]);
        EXPECT_TRUE (harness.pageSizeBecomes (760, 560));
        EXPECT_TRUE (heardBothWays (harness, "started late"));
    }
}

TEST (ViewProcesses, AWebProcessThatStopsAnsweringIsEndedAndThePageComesBack)
{
    ASSERT_TRUE (noHelperLeft());
    PageHarness harness;
    ASSERT_TRUE (harness.load());

    const auto helpers = childProcesses ("PelmoraWebViewHelper");
    ASSERT_EQ (helpers.size(), 1u);
    const auto webProcesses = childProcesses ("WebKitWebProcess", helpers.front());
    ASSERT_EQ (webProcesses.size(), 1u);

    KillOnFailure cleanup { webProcesses.front() };
    ASSERT_EQ (kill (webProcesses.front(), SIGSTOP), 0);
    const auto stoppedAt = Clock::now();

    // Loaded again once a question has gone unanswered for the hang time (asked every
    // second), with a generous margin for a loaded machine.
    ASSERT_TRUE (pumpUntil ([&] { return harness.received->count ("ready") == 2; }, (hangSeconds + 30) * 1000));

    // Not sooner: a page that is only slow for a while keeps its process.
    EXPECT_GE (Clock::now() - stoppedAt, std::chrono::seconds (hangSeconds - 1));

    // The stopped process was ended, not left behind; the page is shown and heard.
    EXPECT_TRUE (pumpUntil ([&] { return ! isLive (webProcesses.front()); }, 10000));
    EXPECT_TRUE ((bool) harness.received->payloads ("ready").back()["bridgeAtStart"]);
    EXPECT_TRUE (heardBothWays (harness, "after the hang"));
    EXPECT_EQ (childProcesses ("PelmoraWebViewHelper"), helpers);
}

TEST (ViewProcesses, TheHelperAndItsEngineEndWithTheComponentAlsoWhenStopped)
{
    struct Case
    {
        const char* what;
        bool stopHelper, stopWebProcess;
    };

    const Case cases[] = {
        { "running", false, false },
        { "the helper stopped", true, false },
        { "the web process stopped", false, true },
        { "both stopped", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (noHelperLeft());

        auto harness = std::make_unique<PageHarness>();
        ASSERT_TRUE (harness->load());

        const auto helpers = childProcesses ("PelmoraWebViewHelper");
        ASSERT_EQ (helpers.size(), 1u);
        const auto helper = helpers.front();
        KillOnFailure cleanup { helper, true };

        // A group of its own, which the engine's processes joined.
        ASSERT_EQ (getpgid (helper), helper);
        const auto webProcesses = childProcesses ("WebKitWebProcess", helper);
        ASSERT_EQ (webProcesses.size(), 1u);
        const auto members = liveGroupMembers (helper);
        EXPECT_GE (members.size(), 3u); // the helper, its web process and its network process
        EXPECT_NE (std::find (members.begin(), members.end(), webProcesses.front()), members.end());

        if (c.stopWebProcess)
        {
            ASSERT_EQ (kill (webProcesses.front(), SIGSTOP), 0);
        }

        if (c.stopHelper)
        {
            ASSERT_EQ (kill (helper, SIGSTOP), 0);
        }

        harness.reset();

        // Within the grace and a generous margin: nothing of the group runs, and the
        // helper has been reaped.
        EXPECT_TRUE (pumpUntil ([&] { return liveGroupMembers (helper).empty(); }, 20000))
            << liveGroupMembers (helper).size() << " left";
        EXPECT_TRUE (pumpUntil ([&] { return ! processExists (helper); }, 10000));

        for (const auto pid : members)
        {
            EXPECT_FALSE (isLive (pid)) << pid;
        }
    }
}
