#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/PageProtocol.h"
#include "editor/PagePayload.h"

#include <cstdlib>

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
    auto* boundsConstrainer = getConstrainer();

    // No ratio while the limits re-fit the current bounds, else the old ratio would bind the re-fit.
    boundsConstrainer->setFixedAspectRatio (0.0);
    setResizeLimits (minimumWidth, juce::roundToInt (baseHeight * minimumScale),
                     maximumWidth, juce::roundToInt (baseHeight * maximumScale));
    boundsConstrainer->setFixedAspectRatio ((double) designWidth / baseHeight);
}

void PelmoraAudioProcessorEditor::enforceAspectRatio()
{
    const auto target = juce::roundToInt ((double) getWidth() / designWidth * baseHeight);

    if (std::abs (getHeight() - target) > aspectTolerance)
        setSize (getWidth(), target);
}

void PelmoraAudioProcessorEditor::runCountdowns()
{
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
    const auto s = juce::jlimit (minimumScale, maximumScale, PagePayload::readNumber (payload, PageProtocol::Resize::s));

    setSize (juce::roundToInt (s * designWidth), juce::roundToInt (baseHeight * s));
}
