#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/PageProtocol.h"
#include "editor/PagePayload.h"

#include <cstdlib>
#include <limits>

namespace
{
// The scale range in both precisions: resized works in single, the rest in double.
constexpr float minimumScaleFloat = 0.6f;
constexpr float maximumScaleFloat = 1.8f;
constexpr double minimumScale = 0.6;
constexpr double maximumScale = 1.8;
constexpr int minimumWidth = 450;  // design width at the smallest scale
constexpr int maximumWidth = 1350; // and at the largest
constexpr int minimumBaseHeight = 400;
constexpr int maximumBaseHeight = 2000;
constexpr int aspectTolerance = 2;
constexpr int aspectFixDelayTicks = 8;
constexpr int settingsSaveDelayTicks = 15;
constexpr int maximumDeferredAspectFixes = 6;

// How long the first fit waits for a window manager to tell the frame it draws around the
// window (about a second); past that the frame counts as none.
constexpr int frameWaitLimitTicks = 30;
} // namespace

void PelmoraAudioProcessorEditor::resized()
{
    webView.setBounds (0, 0, getWidth(), getHeight());

    // Whoever changed the size, the scale follows the width; both countdowns restart.
    if (initialSizeSet && getWidth() > 0)
    {
        aspectFixCountdown = aspectFixDelayTicks;
        processorRef.uiScale.exchange (juce::jlimit (minimumScaleFloat, maximumScaleFloat, (float) getWidth() / (float) designWidth));
        settingsSaveCountdown = settingsSaveDelayTicks;
    }
}

void PelmoraAudioProcessorEditor::applySizeLimits()
{
    // No ratio while the limits re-fit the current bounds, else the old ratio would bind the re-fit.
    // The limits are set on the constrainer itself: the framework's setResizeLimits takes only its own.
    windowConstrainer.setFixedAspectRatio (0.0);
    windowConstrainer.setSizeLimits (minimumWidth, juce::roundToInt (baseHeight * minimumScale),
                                     maximumWidth, juce::roundToInt (baseHeight * maximumScale));
    setBoundsConstrained (getBounds());
    windowConstrainer.setFixedAspectRatio ((double) designWidth / baseHeight);
}

void PelmoraAudioProcessorEditor::enforceAspectRatio()
{
    const auto target = juce::roundToInt ((double) getWidth() / designWidth * baseHeight);

    if (std::abs (getHeight() - target) <= aspectTolerance)
        return;

    // A height that would take the window past the screen's edge is not taken: the width
    // follows the largest height that fits instead.
    const auto room = roomToGrow();

    if (target > room.y)
    {
        const auto scale = largestScaleWithin (room);
        setSize (juce::roundToInt (scale * designWidth), juce::roundToInt (scale * baseHeight));
    }
    else
    {
        setSize (getWidth(), target);
    }
}

std::optional<pelmora::WindowRoom::Placement> PelmoraAudioProcessorEditor::findPlacement() const
{
    return pelmora::WindowRoom::find (*this, TestSeam::workArea);
}

// The room for the editor to grow to the right and down, its top-left corner staying, as it does
// for the corner resizer, the page's "resize" and a plain change of size.
juce::Point<int> PelmoraAudioProcessorEditor::roomToGrow() const
{
    if (const auto placement = findPlacement())
        return pelmora::WindowRoom::largestEditorSize (*placement, { false, false, true, true });

    return { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() };
}

double PelmoraAudioProcessorEditor::largestScaleWithin (juce::Point<int> room) const
{
    return pelmora::WindowRoom::largestScaleWithin (room, designWidth, baseHeight, minimumScale, maximumScale);
}

// An editor larger than the room takes the largest size that fits, at the aspect; its new
// scale is stored as that of any other change of size.
void PelmoraAudioProcessorEditor::shrinkToFit (juce::Point<int> room)
{
    if (getWidth() <= room.x && getHeight() <= room.y)
        return;

    const auto scale = largestScaleWithin (room);
    setSize (juce::roundToInt (scale * designWidth), juce::roundToInt (scale * baseHeight));
}

// The constructor could count only the editor against the screen. Put in a window on the
// desktop, the editor counts the window's title bar and borders too, before the host places the
// window by its size; where it will stand is not known yet.
void PelmoraAudioProcessorEditor::parentHierarchyChanged()
{
    if (const auto placement = findPlacement(); placement.has_value() && placement->inWindow)
        shrinkToFit (pelmora::WindowRoom::largestEditorSize (*placement, {}));
}

// Once, when the window is up: it may stand partly below or right of the screen's edge (a window
// kept where it was while its editor was replaced), or a window manager may have put a frame
// around it. A window that does not fit where it stands shrinks to what does.
void PelmoraAudioProcessorEditor::fitWithinScreenOnceInWindow()
{
    if (! screenFitPending)
        return;

    const auto placement = findPlacement();

    if (! placement.has_value() || ! placement->inWindow)
        return;

    if (! placement->frameKnown && ++frameWaitTicks < frameWaitLimitTicks)
        return;

    screenFitPending = false;
    shrinkToFit (pelmora::WindowRoom::largestEditorSize (*placement, { false, false, true, true }));
}

void PelmoraAudioProcessorEditor::runCountdowns()
{
    fitWithinScreenOnceInWindow();

    if (settingsSaveCountdown > 0 && --settingsSaveCountdown == 0)
        saveSettings (processorRef.uiScale.load());

    if (aspectFixCountdown > 0 && --aspectFixCountdown == 0 && aspectFixCount < maximumDeferredAspectFixes)
    {
        ++aspectFixCount;
        enforceAspectRatio();
    }
}

void PelmoraAudioProcessorEditor::applyFitFromPage (const juce::var& payload)
{
    ++testSeam.fitsHeard;

    // Clamped as a number before it becomes an integer: converting 1e300 to int is undefined.
    const auto h = (int) juce::jlimit ((double) minimumBaseHeight, (double) maximumBaseHeight,
                                       PagePayload::readNumber (payload, PageProtocol::Fit::h));

    if (h != baseHeight)
    {
        baseHeight = h;
        applySizeLimits();
    }

    enforceAspectRatio();
}

void PelmoraAudioProcessorEditor::applyResizeFromPage (const juce::var& payload)
{
    // Bounded as a drag of the corner is: the window's corner stays within the screen.
    const auto s = juce::jmin (juce::jlimit (minimumScale, maximumScale, PagePayload::readNumber (payload, PageProtocol::Resize::s)),
                               largestScaleWithin (roomToGrow()));

    setSize (juce::roundToInt (s * designWidth), juce::roundToInt (baseHeight * s));
}
