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

    const auto horizontal = isStretchingLeft || isStretchingRight;
    const auto vertical = isStretchingTop || isStretchingBottom;

    if (const auto placement = findPlacement != nullptr ? findPlacement() : std::nullopt)
    {
        // An edge dragged on one axis changes the other axis too, for the aspect: a window keeps
        // its top-left corner there, so that axis grows right or down. A change that drags no
        // edge may come with a new place for the window: only its size is bounded then.
        const WindowRoom::Moving moving { isStretchingLeft, isStretchingTop,
                                          isStretchingRight || (vertical && ! horizontal),
                                          isStretchingBottom || (horizontal && ! vertical) };
        const auto room = WindowRoom::largestEditorSize (*placement, moving);
        setMaximumSize (juce::jlimit (getMinimumWidth(), maximumWidth, room.x),
                        juce::jlimit (getMinimumHeight(), maximumHeight, room.y));
    }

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
    }
    else
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                 isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
    }

    // The framework centres the axis that follows an edge dragged on the other; the window keeps
    // the edges that are not dragged where they were, as the room above counts on.
    if (horizontal || vertical)
        bounds.setPosition (isStretchingLeft ? previousBounds.getRight() - bounds.getWidth() : previousBounds.getX(),
                            isStretchingTop ? previousBounds.getBottom() - bounds.getHeight() : previousBounds.getY());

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
