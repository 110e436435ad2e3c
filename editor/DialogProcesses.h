#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pelmora::DialogProcesses
{
/*  The framework's native file chooser on Linux runs the desktop's dialog
    (zenity, kdialog) as a child process. A chooser destroyed while its dialog
    is open kills that process but never waits for it, so it stays defunct
    until the application exits. These two stand in for launching and
    destroying a chooser: launch notes the process the chooser starts, and
    destroy reaps it off the message thread once the chooser has killed it,
    only when the framework has not waited for it itself (a dialog that was
    answered). No other child of the application is ever waited for here.
    Message thread only.
*/

// As juce::FileChooser::launchAsync, noting the dialog process it starts.
void launch (juce::FileChooser& chooser, int flags, std::function<void (const juce::FileChooser&)> callback);

// Destroys the chooser (killing a dialog still open) and reaps its dialog process.
void destroy (std::unique_ptr<juce::FileChooser> chooser);
} // namespace pelmora::DialogProcesses
