#include "webview/UntrustedJson.h"

// Placeholder bodies that keep the interface buildable; the depth-safe parser replaces them.
namespace pelmora
{
juce::var parseUntrustedJson (const juce::String& text)
{
    return juce::JSON::parse (text);
}

juce::var parseUntrustedJson (const void* data, size_t numBytes)
{
    return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes));
}
} // namespace pelmora
