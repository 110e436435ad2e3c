#include "editor/DialogProcesses.h"
#include "tests/webview/ProcessTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
// This process's children, by process id.
std::map<int, webviewtest::ProcessEntry> children()
{
    auto table = webviewtest::readProcessTable();

    for (auto i = table.begin(); i != table.end();)
        i = i->second.parent == getpid() ? std::next (i) : table.erase (i);

    return table;
}

template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

// A desktop dialog that stays open until it is killed, first on PATH, and the
// working folder put back afterwards (the framework moves it to the dialog's folder).
class WaitingDialogOnPath
{
public:
    WaitingDialogOnPath()
    {
        folder.createDirectory();
        const auto dialog = folder.getChildFile ("zenity");
        dialog.replaceWithText ("#!/bin/sh\nexec sleep 600\n", false, false, "\n");
        dialog.setExecutePermission (true);
        setenv ("PATH", (folder.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~WaitingDialogOnPath()
    {
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        savedDirectory.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("");

private:
    const juce::String savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const juce::File savedDirectory = juce::File::getCurrentWorkingDirectory();
};
} // namespace

TEST (DialogProcesses, ReplacedDialogsAreReapedAndNoOtherChildIsWaitedFor)
{
    const WaitingDialogOnPath dialogs;
    ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable()) << "no zenity or kdialog: the native dialog is not used";

    // A child that other code waits for (as the web view waits for its helper), ended and not yet reaped.
    pid_t other = -1;
    char* arguments[] = { const_cast<char*> ("/bin/true"), nullptr };
    ASSERT_EQ (posix_spawn (&other, "/bin/true", nullptr, nullptr, arguments, environ), 0);
    ASSERT_TRUE (waitUntil ([&] { return children()[other].state == 'Z'; }));

    // Three dialogs opened in a row, each replacing the one before, as the editor does.
    std::unique_ptr<juce::FileChooser> current;

    for (int i = 0; i < 3; ++i)
    {
        auto previous = std::exchange (current, std::make_unique<juce::FileChooser> ("Load", dialogs.folder, "*.pelmora", true));
        pelmora::DialogProcesses::destroy (std::move (previous));
        pelmora::DialogProcesses::launch (*current, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                          [] (const juce::FileChooser&) {});
    }

    const auto dialogsAndZombies = []
    {
        int open = 0, defunct = 0;

        for (const auto& [pid, p] : children())
        {
            open += p.state != 'Z' && p.name == "sleep" ? 1 : 0;
            defunct += p.state == 'Z' ? 1 : 0;
        }

        return std::make_pair (open, defunct);
    };

    // The latest dialog is open; the two it replaced are gone, reaped; the other child
    // is still waiting for whoever waits for it.
    EXPECT_TRUE (waitUntil ([&] { return dialogsAndZombies() == std::make_pair (1, 1); }))
        << dialogsAndZombies().first << " open, " << dialogsAndZombies().second << " defunct";
    EXPECT_EQ (children()[other].state, 'Z');

    // The last one goes the same way.
    pelmora::DialogProcesses::destroy (std::move (current));
    EXPECT_TRUE (waitUntil ([&] { return dialogsAndZombies() == std::make_pair (0, 1); }));

    siginfo_t info {};
    EXPECT_EQ (waitid (P_PID, (id_t) other, &info, WEXITED | WNOHANG), 0);
    EXPECT_EQ (info.si_pid, other);
}
