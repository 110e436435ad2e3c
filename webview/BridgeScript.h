#pragma once

#include <juce_core/juce_core.h>

namespace pelmora
{

// The page side of the event bridge, injected at document start on every load,
// before any of the page's own scripts: window.__JUCE__.backend.
juce::String getBridgeScript();

// The name under which the page posts its messages (window.webkit.messageHandlers.<name>).
inline constexpr const char* bridgeMessageHandlerName = "__juce__";

} // namespace pelmora
