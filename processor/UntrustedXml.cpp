#include "processor/UntrustedXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder bodies that keep the interface buildable; the hardened reader replaces them.
namespace pelmora
{
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes)
{
    return juce::parseXML (juce::String::createStringFromData (data, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, int sizeInBytes)
{
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace pelmora
