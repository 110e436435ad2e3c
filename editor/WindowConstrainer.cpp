#include "editor/WindowConstrainer.h"

#include <cmath>

namespace pelmora
{
WindowConstrainer::WindowConstrainer (juce::Component& componentToConstrain, FindPlacement placementOfComponent)
    : component (componentToConstrain), findPlacement (std::move (placementOfComponent))
{
}

void WindowConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                     const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                     bool isStretchingBottom, bool isStretchingRight)
{
    // The framework's check reads the maxima in its aspect step too, so for this change they are
    // narrowed to what the screen leaves, and given back afterwards.
    const auto maximumWidth = getMaximumWidth();
    const auto maximumHeight = getMaximumHeight();

    if (const auto placement = findPlacement != nullptr ? findPlacement() : std::nullopt)
    {
        const auto room = WindowRoom::largestEditorSize (*placement, { isStretchingLeft, isStretchingTop,
                                                                       isStretchingRight, isStretchingBottom });
        setMaximumSize (juce::jlimit (getMinimumWidth(), maximumWidth, room.x),
                        juce::jlimit (getMinimumHeight(), maximumHeight, room.y));
    }

    const auto horizontal = isStretchingLeft || isStretchingRight;
    const auto vertical = isStretchingTop || isStretchingBottom;

    if (dragStart.has_value() && horizontal && vertical && getFixedAspectRatio() > 0.0 && ! dragStart->isEmpty())
    {
        // The framework lets the axis that grows lead, so a drag straight left or up left the
        // size as it was. The axis along which the pointer moved most, in proportion to the
        // size along it, leads instead; the other follows the ratio.
        const auto widthMoved = std::abs (bounds.getWidth() - dragStart->getWidth()) / (double) dragStart->getWidth();
        const auto heightMoved = std::abs (bounds.getHeight() - dragStart->getHeight()) / (double) dragStart->getHeight();
        const auto widthLeads = widthMoved >= heightMoved;

        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                 isStretchingTop && ! widthLeads, isStretchingLeft && widthLeads,
                                                 isStretchingBottom && ! widthLeads, isStretchingRight && widthLeads);

        // A one-sided change is centred on the other axis; a corner keeps its opposite corner.
        bounds.setPosition (isStretchingLeft ? previousBounds.getRight() - bounds.getWidth() : previousBounds.getX(),
                            isStretchingTop ? previousBounds.getBottom() - bounds.getHeight() : previousBounds.getY());
    }
    else
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                 isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
    }

    setMaximumSize (maximumWidth, maximumHeight);
}

void WindowConstrainer::resizeStart()
{
    dragStart = component.getBounds();
}

void WindowConstrainer::resizeEnd()
{
    dragStart.reset();
}
} // namespace pelmora
