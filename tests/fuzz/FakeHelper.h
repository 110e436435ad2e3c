#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace juce
{
// JUCE's own Linux dispatch step; modal loops are compiled out of our build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace fuzz
{
/*  Plays the web view helper's part for a component made in this process.

    Made before the component: the component then starts the stand-in helper
    built beside the fuzz target (ChannelPassingHelper.c), which passes its end
    of the channel here. From then on this object writes what the helper would
    write (lines of JSON) and reads what the component writes to the helper.
*/
class FakeHelper
{
public:
    FakeHelper()
    {
        static std::atomic<int> serial { 0 };
        path = "/tmp/pelmora-fuzz-" + std::to_string (getpid()) + "-" + std::to_string (serial++) + ".sock";
        ::unlink (path.c_str());

        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.c_str(), sizeof address.sun_path - 1);

        if (listener < 0 || ::bind (listener, (sockaddr*) &address, sizeof address) != 0 || ::listen (listener, 1) != 0)
            std::abort();

        ::setenv ("PELMORA_FUZZ_CHANNEL", path.c_str(), 1);
    }

    ~FakeHelper()
    {
        if (channel >= 0)
            ::close (channel);

        ::close (listener);
        ::unlink (path.c_str());
    }

    // After the component is made: takes over the channel from the stand-in helper.
    bool takeChannel (int timeoutMs = 20000)
    {
        pollfd p { listener, POLLIN, 0 };

        if (::poll (&p, 1, timeoutMs) != 1)
            return false;

        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            return false;

        char byte = 0;
        iovec data { &byte, 1 };
        union
        {
            char buffer[CMSG_SPACE (sizeof (int))];
            cmsghdr align;
        } control {};
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;

        const auto received = ::recvmsg (connection, &message, MSG_CMSG_CLOEXEC);
        ::close (connection);
        auto* header = CMSG_FIRSTHDR (&message);

        if (received != 1 || header == nullptr || header->cmsg_type != SCM_RIGHTS)
            return false;

        std::memcpy (&channel, CMSG_DATA (header), sizeof channel);
        return true;
    }

    // Writes bytes as the helper would; the component's reader thread takes them at once.
    void write (const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto n = ::send (channel, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                std::abort(); // the component closed the channel: a finding in itself

            sent += (size_t) n;
        }
    }

    // Runs the message loop and collects the component's lines until the condition holds.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
            {
                pollfd p { channel, POLLIN, 0 };
                ::poll (&p, 1, 1);
            }

            readAvailable();
        }

        return true;
    }

    // Complete lines the component has written, oldest first; the caller may clear it.
    std::vector<std::string> lines;

private:
    void readAvailable()
    {
        char buffer[65536];

        for (;;)
        {
            const auto n = ::recv (channel, buffer, sizeof buffer, MSG_DONTWAIT);

            if (n <= 0)
                break;

            pending.append (buffer, (size_t) n);
        }

        size_t start = 0;

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n', start))
        {
            lines.emplace_back (pending, start, end - start);
            start = end + 1;
        }

        pending.erase (0, start);
    }

    std::string path, pending;
    int listener = -1, channel = -1;
};
} // namespace fuzz
