#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace pelmora
{
// How large the editor may be for its window to stay within the work area of the display the
// window is on, counting what the window adds around the editor (title bar, borders, the
// window manager's frame, a notification bar of the host).
namespace WindowRoom
{
// Where the editor stands on the desktop.
struct Placement
{
    juce::Rectangle<int> workArea;        // of the display that holds the window's centre
    juce::Rectangle<int> editor;          // the editor's own area on the screen
    juce::BorderSize<int> decorations;    // what the window adds on each side of the editor
    bool inWindow = false;                // false before the editor is in a window on the desktop
    bool frameKnown = true;               // false while the window manager has not told its frame
};

// The edges of the editor that a change moves; the others stay where they are.
struct Moving
{
    bool left = false, top = false, right = false, bottom = false;
};

// Where the editor's window stands now. Before the editor is in a window on the desktop, the
// main display's work area with nothing around the editor. Nothing when there is no display.
// A work area given here replaces the displays' (for tests).
std::optional<Placement> find (const juce::Component& editor, std::optional<juce::Rectangle<int>> workArea = {});

// The largest editor width and height that keep the window within the work area: the whole
// window no larger than the work area and, once it is in a window, an edge that moves no
// further than the work area's edge on its side while the opposite edge stays. Never below 0.
juce::Point<int> largestEditorSize (const Placement& placement, Moving moving);

// The largest scale, within the range, at which the design size fits the given size; the
// smallest scale when even that does not fit.
double largestScaleWithin (juce::Point<int> room, int designWidth, int designHeight,
                           double minimumScale, double maximumScale);
} // namespace WindowRoom
} // namespace pelmora
