#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pelmora
{

/*  The web view helper process and the private channel to it.

    Starts the helper with one end of a socket pair as its channel (stdin from
    /dev/null, stdout to stderr, no other descriptor inherited) and carries
    lines both ways: a writer thread sends, so that a stuck helper never blocks
    the message thread; a reader thread receives and hands complete lines to
    the message thread. Lines and the end of the channel reach the Receiver
    only on the message thread and never after this object is destroyed.
    Destruction closes the channel, on which the helper exits.

    The helper runs in a process group of its own, which WebKit's processes
    join. Once the channel has closed, from either side, the group is ended off
    the message thread (see endHelperProcessGroup): no helper or engine process
    outlives the connection by more than a short grace, nor the application.
*/
class HelperConnection
{
public:
    struct Receiver
    {
        virtual ~Receiver() = default;
        virtual void helperLineReceived (const std::string& line) = 0;
        virtual void helperClosed() = 0;
    };

    // Call on the message thread. If the helper cannot be started, the
    // connection is closed from the start (its process id is -1) and the
    // receiver hears of it.
    HelperConnection (const juce::File& executable, Receiver& receiver);
    ~HelperConnection();

    // Queues one line (without its line end) for the helper; dropped once the channel is closed.
    void send (std::string line);

    int getProcessId() const noexcept { return processId; }

    // Where the component looks for the helper: beside the running executable,
    // or executableForTests when a test has set it (production code never does).
    static juce::File getDefaultExecutable();
    static inline juce::File executableForTests;

private:
    struct Shared;

    void readLoop();
    void writeLoop();

    std::shared_ptr<Shared> shared;
    int channel = -1;
    int processId = -1;
    std::thread reader, writer;

    JUCE_DECLARE_NON_COPYABLE (HelperConnection)
};

} // namespace pelmora
