#include "editor/DialogProcesses.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelmora::DialogProcesses
{
namespace
{
// The dialog process of one launch: 0 when none was seen. Once the callback has
// run, the framework has waited for the process, and it is no longer ours to reap.
struct Dialog
{
    int pid = 0;
    bool answered = false;
};

// Launched choosers whose dialog is not known to be reaped. An entry whose chooser
// went without destroy (with its editor) stays until a chooser at that address is launched.
std::map<const juce::FileChooser*, std::shared_ptr<Dialog>>& launched()
{
    static std::map<const juce::FileChooser*, std::shared_ptr<Dialog>> dialogs;
    return dialogs;
}

// The children started by this thread that have not been reaped, sorted. The
// framework starts the dialog from the calling thread; the children of other
// threads are never listed. Empty where the system does not list them.
std::vector<int> childrenOfThisThread()
{
    std::vector<int> children;
    const auto path = "/proc/self/task/" + std::to_string (gettid()) + "/children";
    const auto fd = open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return children;

    std::string text;
    char buffer[4096];

    for (ssize_t n; (n = read (fd, buffer, sizeof buffer)) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            break;

        text.append (buffer, (size_t) n);
    }

    close (fd);

    for (const auto* p = text.c_str(); *p != 0;)
    {
        char* end = nullptr;
        const auto pid = std::strtol (p, &end, 10);

        if (end == p)
            break;

        children.push_back ((int) pid);
        p = end;
    }

    std::sort (children.begin(), children.end());
    return children;
}

// The process was killed and nobody else will wait for it; until it is reaped
// here its id cannot pass to another process, so only it can be reaped.
void reapKilledDialog (const std::shared_ptr<Dialog>& dialog)
{
    if (dialog == nullptr || dialog->pid <= 0 || dialog->answered)
        return;

    std::thread ([pid = dialog->pid]
    {
        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
}
} // namespace

void launch (juce::FileChooser& chooser, int flags, std::function<void (const juce::FileChooser&)> callback)
{
    auto dialog = std::make_shared<Dialog>();
    auto& dialogs = launched();
    const auto earlier = dialogs.find (&chooser);
    std::shared_ptr<Dialog> earlierDialog;

    if (earlier != dialogs.end())
    {
        earlierDialog = earlier->second;
        dialogs.erase (earlier);
    }

    const auto before = childrenOfThisThread();

    chooser.launchAsync (flags, [dialog, callback = std::move (callback)] (const juce::FileChooser& c)
    {
        dialog->answered = true;

        if (callback != nullptr)
            callback (c);
    });

    const auto after = childrenOfThisThread();
    std::vector<int> started;
    std::set_difference (after.begin(), after.end(), before.begin(), before.end(), std::back_inserter (started));

    // Exactly one: the dialog. Anything else (no process, a dialog that failed to
    // start, something unexpected) is left alone.
    if (started.size() == 1 && ! dialog->answered)
    {
        dialog->pid = started.front();
        dialogs[&chooser] = dialog;
    }

    // The dialog of a chooser that went without destroy, or of this one launched again
    // while open: either way the framework has killed it without waiting for it.
    reapKilledDialog (earlierDialog);
}

void destroy (std::unique_ptr<juce::FileChooser> chooser)
{
    if (chooser == nullptr)
        return;

    std::shared_ptr<Dialog> dialog;
    auto& dialogs = launched();

    if (const auto found = dialogs.find (chooser.get()); found != dialogs.end())
    {
        dialog = found->second;
        dialogs.erase (found);
    }

    chooser.reset();
    reapKilledDialog (dialog);
}
} // namespace pelmora::DialogProcesses
