#include "webview/HelperProcessGroup.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelmora
{

namespace
{
    // How long the helper and WebKit's processes under it have, once the channel has closed, to
    // end by themselves (the helper leaves at once; WebKit's processes notice it has gone and
    // write out what they keep, such as the page's local storage) before what is left is killed.
    constexpr auto groupGrace = std::chrono::seconds (2);

    // True while a process of the group other than a zombie is left. Read from /proc: no call
    // of the system tells a group that holds only an unreaped zombie from one with live members.
    bool groupHasLiveMember (int group)
    {
        bool found = false;

        if (auto* dir = opendir ("/proc"))
        {
            while (! found)
            {
                const auto* entry = readdir (dir);

                if (entry == nullptr)
                    break;

                if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                    continue;

                char path[300], text[512];
                std::snprintf (path, sizeof path, "/proc/%s/stat", entry->d_name);
                const auto fd = open (path, O_RDONLY | O_CLOEXEC);

                if (fd < 0)
                    continue;

                const auto n = read (fd, text, sizeof text - 1);
                close (fd);

                if (n <= 0)
                    continue;

                text[n] = 0;

                // After the name (in parentheses, which it may itself hold): state, parent, group.
                const auto* afterName = std::strrchr (text, ')');
                char state = 0;
                int parent = 0, processGroup = 0;

                if (afterName != nullptr && std::sscanf (afterName + 1, " %c %d %d", &state, &parent, &processGroup) == 3)
                    found = processGroup == group && state != 'Z' && state != 'X';
            }

            closedir (dir);
        }

        return found;
    }

    // The group is killed while its leader is unreaped: until then the leader's id, which
    // names the group, cannot pass to another process.
    void endGroup (int pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + groupGrace;

        while (groupHasLiveMember (pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        kill (-pid, SIGKILL);

        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

    // Helpers being ended, each on a thread of its own so that neither the message thread nor
    // the channel waits for it. When the application exits, it waits for them (each within its
    // grace), so that no helper outlives it.
    class EndingHelpers
    {
    public:
        static void end (int pid)
        {
            static EndingHelpers instance;
            instance.add (pid);
        }

        ~EndingHelpers()
        {
            std::lock_guard<std::mutex> guard (lock);

            for (auto& e : ending)
                e.thread.join();
        }

    private:
        struct Ending
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> done;
        };

        void add (int pid)
        {
            std::lock_guard<std::mutex> guard (lock);

            for (auto i = ending.begin(); i != ending.end();)
            {
                if (! i->done->load())
                {
                    ++i;
                    continue;
                }

                i->thread.join();
                i = ending.erase (i);
            }

            auto done = std::make_shared<std::atomic<bool>> (false);
            ending.push_back ({ std::thread ([pid, done] { endGroup (pid); done->store (true); }), done });
        }

        std::mutex lock;
        std::vector<Ending> ending;
    };
}

void endHelperProcessGroup (int leader)
{
    EndingHelpers::end (leader);
}

} // namespace pelmora
