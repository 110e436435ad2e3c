#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace pelmora
{
// Reading XML that comes from outside the program (stored plug-in state, the
// editor's settings file). The framework's XmlDocument is not safe for such
// text, so these parse with a hardened parser and build the framework's tree
// from its result. Every refusal returns null; nothing is thrown or logged.

// A whole document given as bytes (UTF-8, with or without a byte-order mark,
// or any encoding the framework's XML writer produces).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes);

// A block in the framework's binary wrapping of XML (AudioProcessor::copyXmlToBinary):
// the same checks of header and length as AudioProcessor::getXmlFromBinary.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, int sizeInBytes);
} // namespace pelmora
