#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/SmallFileReader.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <limits>

namespace
{
const char* const settingsTag = "PelmoraDelaySettings";
const char* const scaleAttribute = "windowScale2";
constexpr float defaultScale = 0.97f;

// Ours is well under a hundred bytes; a larger file is not ours and is not read whole into memory.
constexpr size_t maxSettingsFileBytes = 1 << 20;
} // namespace

juce::File PelmoraAudioProcessorEditor::getSettingsFile()
{
    const auto base = TestSeam::applicationDataFolder != juce::File()
                          ? TestSeam::applicationDataFolder
                          : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    const auto folder = base.getChildFile ("Pelmora Delay");
    folder.createDirectory();
    return folder.getChildFile ("settings.xml");
}

void PelmoraAudioProcessorEditor::saveSettings (float scale)
{
    juce::XmlElement settings (settingsTag);
    settings.setAttribute (scaleAttribute, (double) scale);

    // Written to a temporary file that then replaces the old one: never half-written.
    settings.writeTo (getSettingsFile());
}

float PelmoraAudioProcessorEditor::loadSavedWindowScale()
{
    const auto bytes = pelmora::readSmallRegularFile (getSettingsFile(), maxSettingsFileBytes);

    if (! bytes.has_value())
        return defaultScale;

    // Whatever the root's tag, its attribute counts.
    const auto settings = pelmora::parseUntrustedXml (bytes->getData(), bytes->getSize());

    if (settings == nullptr)
        return defaultScale;

    const auto scale = settings->getDoubleAttribute (scaleAttribute, (double) defaultScale);

    // The framework reads "nan" and "inf" as numbers; such a value counts as missing.
    if (! std::isfinite (scale))
        return defaultScale;

    constexpr auto floatMax = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-floatMax, floatMax, scale);
}
