// The web view on a Wayland desktop, as Debian's default GNOME session runs it:
// a live Wayland compositor in WAYLAND_DISPLAY and the application on its
// XWayland server in DISPLAY. A process of its own, since the whole process
// must live on that desktop.

#include "tests/webview/WebViewHarness.h"
#include "tests/webview/XvfbIfNeeded.h"

#include "tests/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace webviewtest;

namespace
{
// A headless weston with XWayland in a private runtime folder.
class WaylandDesktop
{
public:
    WaylandDesktop()
    {
        char folderTemplate[] = "/tmp/pelmora-wayland-XXXXXX";

        if (mkdtemp (folderTemplate) == nullptr)
            return;

        folder = folderTemplate;
        const auto log = folder + "/weston.log";
        const auto output = folder + "/output.log";
        setenv ("XDG_RUNTIME_DIR", folder.c_str(), 1);

        const std::string logArgument = "--log=" + log;
        const char* arguments[] = { "weston", "--backend=headless-backend.so", "--xwayland", "--socket=wayland-pelmora",
                                    "--idle-time=0", "--no-config", logArgument.c_str(), nullptr };
        // Weston ends with this process, however that ends, and takes XWayland and
        // its shell clients along; what it leaves behind is reaped here.
        prctl (PR_SET_CHILD_SUBREAPER, 1);
        const auto parent = getpid();
        pid = fork();

        if (pid == 0)
        {
            setpgid (0, 0);
            prctl (PR_SET_PDEATHSIG, SIGTERM);

            if (getppid() != parent)
                _exit (1);

            const auto fd = open (output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2 (fd, 1);
            dup2 (fd, 2);
            execvp ("weston", const_cast<char**> (arguments));
            _exit (127);
        }

        // Ready once its Wayland socket exists and it names its X display.
        const std::regex listening ("xserver listening on display (:[0-9]+)");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (pid > 0 && std::chrono::steady_clock::now() < end && waitpid (pid, nullptr, WNOHANG) == 0)
        {
            std::ifstream file (log);
            const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            std::smatch match;
            struct stat info;

            if (std::regex_search (text, match, listening) && stat ((folder + "/wayland-pelmora").c_str(), &info) == 0)
            {
                xDisplay = match[1];
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        if (xDisplay.empty())
            return;

        setenv ("WAYLAND_DISPLAY", "wayland-pelmora", 1);
        setenv ("DISPLAY", xDisplay.c_str(), 1);
        unsetenv ("GDK_BACKEND");
    }

    ~WaylandDesktop()
    {
        // The views leave first, so that none sees its display vanish.
        waitUntil ([] { return childProcesses ("PelmoraWebViewHelper").empty(); });

        if (pid > 0)
        {
            kill (-pid, SIGTERM);

            if (! waitUntil ([] { return waitpid (-1, nullptr, WNOHANG) < 0; }))
                kill (-pid, SIGKILL);

            while (waitpid (-1, nullptr, 0) > 0) {}
        }

        if (! folder.empty())
            juce::File (folder).deleteRecursively();
    }

    bool isRunning() const { return ! xDisplay.empty(); }

    std::string describe() const
    {
        std::ifstream file (folder + "/weston.log");
        return std::string ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    }

private:
    static bool waitUntil (const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    std::string folder, xDisplay;
    pid_t pid = -1;
};

WaylandDesktop* desktop = nullptr;
}

TEST (WebBrowserComponentOnWayland, ThePageLoadsAndFillsTheComponent)
{
    ASSERT_TRUE (desktop != nullptr && desktop->isRunning()) << (desktop != nullptr ? desktop->describe() : "");

    PageHarness harness;
    ASSERT_TRUE (harness.load());

    // Sized by the component: the view is embedded in it, not left on a desktop of its own.
    EXPECT_TRUE (harness.pageSizeBecomes (760, 560)) << "the page last saw " << harness.lastSeenSize;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    quietenGtk();
    ignoreXErrors();

    WaylandDesktop wayland;
    desktop = &wayland;

    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
