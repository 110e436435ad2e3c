#pragma once

#include "editor/WindowRoom.h"

#include <functional>
#include <optional>

namespace pelmora
{
// The editor's size limits and fixed aspect ratio, kept as the framework's constrainer keeps
// them, with two changes:
// - every change keeps the editor's window within the work area of its display (no larger than
//   the limits allow, and never below the minimum);
// - a drag of the corner resizer is led by the axis along which the pointer moved most since the
//   drag began, so that a drag straight left or up shrinks the window as one right or down grows it.
// A host that sizes its window through the editor's constrainer (the standalone's does) keeps
// its window within the screen too; the corner rule needs the resizer's start of the drag.
class WindowConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    using FindPlacement = std::function<std::optional<WindowRoom::Placement>()>;

    // The component constrained, and where it stands on the desktop, asked at each change.
    WindowConstrainer (juce::Component& componentToConstrain, FindPlacement placementOfComponent);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    // Called by the corner resizer when its drag begins and ends.
    void resizeStart() override;
    void resizeEnd() override;

private:
    juce::Component& component;
    FindPlacement findPlacement;
    std::optional<juce::Rectangle<int>> dragStart;
};
} // namespace pelmora
