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
// Refused: text that is not well-formed XML (expat's checks, invalid UTF-8
// and broken character references included), any document type declaration
// (so no entity can be declared), and nesting or attributes beyond the bounds below.

// Far above any valid document (stored state: 2 levels, settings file: 1) and
// far below the nesting at which the framework's recursive tree code (copies,
// value trees, the writer, destruction) could run short of stack.
constexpr int maxUntrustedXmlDepth = 256;

// Far above any valid element (the stored state's root: 3 of its own), and low
// enough that the framework's tree, which adds each attribute by walking the
// element's list, takes linear time in the length of the text.
constexpr int maxUntrustedXmlAttributes = 256;

// A whole document given as bytes: read as UTF-8 whatever encoding its declaration
// names (the framework's writer writes UTF-8 under any name), with or without a
// byte-order mark; UTF-16 with a byte-order mark.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes);

// A block in the framework's binary wrapping of XML (AudioProcessor::copyXmlToBinary):
// the same checks of header and length as AudioProcessor::getXmlFromBinary, and
// the text ends at its first zero byte as there.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, int sizeInBytes);
} // namespace pelmora
