#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelmora
{
// The part of the display that the desktop leaves to windows: the display's user area within
// the work area that the window manager publishes (what its panels and docks leave free), where
// one is published and meets the display. The framework gives each display's whole area as its
// user area on X11.
juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display);
} // namespace pelmora
