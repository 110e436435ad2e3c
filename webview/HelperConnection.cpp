/*
 * Starts the helper over a Unix socket pair and carries newline-ended lines both ways. send
 * appends to a shared buffer that the writer thread drains to the socket. The reader thread splits
 * what arrives into lines, queues them in Shared and posts one asynchronous delivery to the
 * message thread. Shared lives in a shared_ptr, so a delivery already posted can still run after
 * the connection is gone, and the destructor clears its receiver so that nothing is reported after
 * that. When the channel ends, the reader hands the process group to endHelperProcessGroup and
 * marks the connection closed; helperClosed follows the last lines.
 */
#include "webview/HelperConnection.h"

#include "webview/HelperProcessGroup.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace pelmora
{

namespace
{
    // The descriptor number the helper finds its channel on, passed to it as --channel-fd.
    constexpr int helperChannelFd = 3;

    // Bounds what waits for a helper that stopped reading: past this the
    // events are dropped rather than held without limit.
    constexpr size_t maxPendingBytes = 64u << 20;

    // Returns the helper's pid or -1. childEnd is closed on every path, since only the parent's
    // own end is kept.
    int spawnHelper (const juce::File& executable, int childEnd)
    {
        // The child's end must sit above the descriptor it is moved to.
        if (childEnd <= helperChannelFd)
        {
            // At 0 or 1 the earlier file actions would overwrite childEnd, and at 3 a dup2 onto
            // itself would keep its close-on-exec flag. The copy made here is at 4 or above and
            // close-on-exec, so only the fd 3 made by dup2 reaches the helper.
            const auto moved = fcntl (childEnd, F_DUPFD_CLOEXEC, helperChannelFd + 1);
            close (childEnd);
            childEnd = moved;

            if (childEnd < 0)
                return -1;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // In the child, stdin reads /dev/null, fd 1 becomes a copy of stderr, the channel lands on
        // fd 3, and every descriptor from 4 up is closed.
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, 2, 1);
        posix_spawn_file_actions_adddup2 (&actions, childEnd, helperChannelFd);
        posix_spawn_file_actions_addclosefrom_np (&actions, helperChannelFd + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);
        // The helper starts with nothing blocked and every signal at its default action, whatever
        // this process blocks or ignores.
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        posix_spawnattr_setsigdefault (&attributes, &allSignals);
        // A process group of its own, which WebKit's processes join, so that the helper and all
        // of the engine can be ended together (endHelperProcessGroup). It also brings the
        // system's own help: a group left without a parent in the session while one of its
        // members is stopped (the application or the helper gone) is hung up and continued.
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        const auto path = executable.getFullPathName().toStdString();
        const auto channelArgument = "--channel-fd=" + std::to_string (helperChannelFd);
        char* arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> (channelArgument.c_str()), nullptr };

        pid_t pid = -1;
        const auto result = posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environ);

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        // The reader sees end of file only once every copy of the child's end is closed, so the
        // parent must not keep one.
        close (childEnd);

        // posix_spawn returns an error number rather than -1, hence the test against 0.
        return result == 0 ? (int) pid : -1;
    }
}

struct HelperConnection::Shared : public std::enable_shared_from_this<Shared>
{
    // Touched on the message thread only.
    Receiver* receiver = nullptr;

    std::mutex lock;
    std::deque<std::string> received;
    // At most one delivery is posted at a time; lines arriving meanwhile join the same queue.
    bool deliveryPending = false;
    bool closed = false;
    bool closedReported = false;

    std::condition_variable wakeWriter;
    std::string outgoing;
    bool stopWriting = false;

    void postDelivery()  // called with lock held
    {
        if (deliveryPending)
            return;

        deliveryPending = true;
        // The lambda's shared_ptr keeps Shared alive until the delivery has run.
        juce::MessageManager::callAsync ([self = shared_from_this()] { self->deliver(); });
    }

    void deliver()
    {
        std::deque<std::string> lines;
        bool reportClose = false;

        {
            std::lock_guard<std::mutex> guard (lock);
            // The queue is emptied under the lock, but the receiver is called without it, so a
            // receiver may call send, which takes the lock.
            lines.swap (received);
            deliveryPending = false;
            reportClose = closed && ! closedReported;
            closedReported = closedReported || reportClose;
        }

        // A receiver may destroy its owner, and with it this connection, from any line.
        for (auto& line : lines)
        {
            // receiver is cleared by the destructor on the message thread, so this check needs no
            // lock.
            if (receiver == nullptr)
                return;

            receiver->helperLineReceived (line);
        }

        if (reportClose && receiver != nullptr)
            receiver->helperClosed();
    }
};

HelperConnection::HelperConnection (const juce::File& executable, Receiver& receiverToUse)
    : shared (std::make_shared<Shared>())
{
    shared->receiver = &receiverToUse;

    int ends[2];

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
    {
        channel = ends[0];
        processId = spawnHelper (executable, ends[1]);
    }

    // processId stays -1 if socketpair or the spawn fails. No threads start then, and the close is
    // reported asynchronously, after the constructor has returned.
    if (processId < 0)
    {
        std::lock_guard<std::mutex> guard (shared->lock);
        shared->closed = true;
        shared->postDelivery();
        return;
    }

    reader = std::thread ([this] { readLoop(); });
    writer = std::thread ([this] { writeLoop(); });
}

HelperConnection::~HelperConnection()
{
    // Cleared first, so that a delivery already posted calls out to no one.
    shared->receiver = nullptr;

    {
        std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopWriting = true;
    }

    shared->wakeWriter.notify_all();

    // Makes a blocked recv or send return, so both threads can be joined.
    if (channel >= 0)
        shutdown (channel, SHUT_RDWR);

    if (reader.joinable())
        reader.join();

    if (writer.joinable())
        writer.join();

    // Closed only after the joins, so neither thread uses a descriptor number the process may
    // reuse.
    if (channel >= 0)
        close (channel);
}

void HelperConnection::send (std::string line)
{
    line += '\n';

    {
        std::lock_guard<std::mutex> guard (shared->lock);

        // The limit counts the new line too: a line that would pass 64 MiB is dropped whole, and
        // the caller is not told.
        if (shared->closed || shared->outgoing.size() + line.size() > maxPendingBytes)
            return;

        shared->outgoing += line;
    }

    shared->wakeWriter.notify_one();
}

void HelperConnection::writeLoop()
{
    std::string chunk;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard (shared->lock);
            shared->wakeWriter.wait (guard, [this] { return shared->stopWriting || ! shared->outgoing.empty(); });

            // On stop, whatever is still queued is dropped.
            if (shared->stopWriting)
                return;

            chunk.clear();
            // The whole queue is taken at once, so the sends below run without the lock while send
            // keeps appending.
            chunk.swap (shared->outgoing);
        }

        for (size_t sent = 0; sent < chunk.size();)
        {
            // MSG_NOSIGNAL: a helper that died must not take the application down with SIGPIPE.
            const auto n = ::send (channel, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                std::lock_guard<std::mutex> guard (shared->lock);
                shared->outgoing.clear();
                return; // the reader sees the channel close and reports it
            }

            sent += (size_t) n;
        }
    }
}

void HelperConnection::readLoop()
{
    std::string pending;
    char buffer[65536];

    for (;;)
    {
        const auto n = recv (channel, buffer, sizeof buffer, 0);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        pending.append (buffer, (size_t) n);

        size_t start = 0;
        std::deque<std::string> lines;

        // The search starts at the bytes just read, because the kept remainder holds no line end.
        // For example, "ab" kept plus "c\nd" read finds the end at index 3, yields "abc" and keeps
        // "d".
        for (auto end = pending.find ('\n', pending.size() - (size_t) n); end != std::string::npos;
             end = pending.find ('\n', start))
        {
            lines.emplace_back (pending, start, end - start);
            start = end + 1;
        }

        pending.erase (0, start);

        if (! lines.empty())
        {
            std::lock_guard<std::mutex> guard (shared->lock);

            for (auto& line : lines)
                shared->received.push_back (std::move (line));

            shared->postDelivery();
        }
    }

    // Reached on end of file or an error, including the destructor's shutdown. The group is ended
    // on a thread of its own, and the call returns at once.
    endHelperProcessGroup (processId);

    std::lock_guard<std::mutex> guard (shared->lock);
    shared->closed = true;
    shared->postDelivery();
}

juce::File HelperConnection::getDefaultExecutable()
{
    if (executableForTests != juce::File())
        return executableForTests;

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("PelmoraWebViewHelper");
}

} // namespace pelmora
