#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace webviewtest
{
// The web view needs an X display: the one in DISPLAY (xvfb-run, a desktop),
// else a private Xvfb started here for the run.
class XvfbIfNeeded
{
public:
    XvfbIfNeeded()
    {
        const char* display = std::getenv ("DISPLAY");

        if (display != nullptr && *display != 0)
            return;

        // A number well away from 0: JUCE, without DISPLAY, falls back to ":0",
        // so any other JUCE process of the run (a test, a fuzz target) would join
        // a server there and be ended by Xlib when this one goes.
        for (int attempt = 0; attempt < 40 && pid < 0; ++attempt)
            start (300 + (int) ((getpid() + attempt * 37) % 600));
    }

    ~XvfbIfNeeded()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

private:
    // Starts Xvfb on that display and waits until it is ready; on a display in
    // use it ends at once and the pipe closes unwritten.
    void start (int number)
    {
        int fds[2];

        if (pipe (fds) != 0)
            return;

        const auto displayText = ":" + std::to_string (number);
        const auto fdText = std::to_string (fds[1]);
        const char* arguments[] = { "Xvfb", displayText.c_str(), "-displayfd", fdText.c_str(), "-screen", "0",
                                    "1280x1024x24", "-nolisten", "tcp", nullptr };

        if (posix_spawnp (&pid, "Xvfb", nullptr, nullptr, const_cast<char**> (arguments), environ) != 0)
        {
            pid = -1;
            close (fds[0]);
            close (fds[1]);
            return;
        }

        close (fds[1]);
        char buffer[32] = {};
        const auto n = read (fds[0], buffer, sizeof buffer - 1);
        close (fds[0]);

        if (n > 0)
        {
            setenv ("DISPLAY", displayText.c_str(), 1);
            return;
        }

        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
};

// JUCE installs its forgiving X error handlers only inside a JUCE application;
// without them Xlib ends the process on the first harmless error (on a display
// without a window manager, JUCE asks for WM_STATE, an atom no one created).
void ignoreXErrors();

// Without these GTK starts session-bus and accessibility daemons that outlive the run.
inline void quietenGtk()
{
    setenv ("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv ("NO_AT_BRIDGE", "1", 1);
}

} // namespace webviewtest
