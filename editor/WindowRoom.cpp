#include "editor/WindowRoom.h"

#include "editor/PublishedWorkArea.h"

namespace pelmora::WindowRoom
{
namespace
{
// What lies between the editor and the outside of the top-level component, side by side. A
// framework window (the standalone's among them) is measured by its layout: its title bar and
// borders, and what its content component holds besides the editor (a notification bar). Its
// own size follows its content only once the content is in place, later than the editor hears
// that it is in the window.
juce::BorderSize<int> decorationsAround (const juce::Component& editor, juce::Component& top)
{
    auto* outer = &top;
    juce::BorderSize<int> border;

    if (auto* window = dynamic_cast<juce::ResizableWindow*> (&top))
        if (auto* content = window->getContentComponent(); content != nullptr && (content == &editor || content->isParentOf (&editor)))
        {
            outer = content;
            border = window->getContentComponentBorder();
        }

    const auto area = outer->getLocalArea (&editor, editor.getLocalBounds());

    return { border.getTop() + juce::jmax (0, area.getY()),
             border.getLeft() + juce::jmax (0, area.getX()),
             border.getBottom() + juce::jmax (0, outer->getHeight() - area.getBottom()),
             border.getRight() + juce::jmax (0, outer->getWidth() - area.getRight()) };
}
} // namespace

std::optional<Placement> find (const juce::Component& editor, std::optional<juce::Rectangle<int>> workArea)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto* top = editor.getTopLevelComponent();
    auto* peer = top->getPeer();
    Placement placement;

    if (peer == nullptr)
    {
        if (! workArea.has_value())
            if (auto* main = displays.getPrimaryDisplay())
                workArea = workAreaOf (*main);

        if (! workArea.has_value())
            return std::nullopt;

        placement.workArea = *workArea;
        placement.editor = editor.getLocalBounds() + workArea->getPosition();
        return placement;
    }

    // The frame that a window manager draws around a window of its own title bar is told some
    // time after the window appears, and may be told as none first; until then it counts as none.
    const auto frame = peer->getFrameSizeIfPresent();
    const auto managerDrawsTitleBar = (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0;
    placement.frameKnown = frame && ! (managerDrawsTitleBar && frame->isEmpty());

    placement.inWindow = true;
    placement.editor = editor.getScreenBounds();
    placement.decorations = decorationsAround (editor, *top);

    if (frame)
        placement.decorations = placement.decorations.addedTo (*frame);

    const auto window = placement.decorations.addedTo (placement.editor);

    if (! workArea.has_value())
        if (auto* display = displays.getDisplayForPoint (window.getCentre()))
            workArea = workAreaOf (*display);

    if (! workArea.has_value())
        return std::nullopt;

    placement.workArea = *workArea;
    return placement;
}

juce::Point<int> largestEditorSize (const Placement& placement, Moving moving)
{
    const auto& area = placement.workArea;
    const auto& editor = placement.editor;
    const auto& around = placement.decorations;

    auto width = area.getWidth() - around.getLeftAndRight();
    auto height = area.getHeight() - around.getTopAndBottom();

    if (placement.inWindow)
    {
        if (moving.right && ! moving.left)
            width = juce::jmin (width, area.getRight() - around.getRight() - editor.getX());

        if (moving.left && ! moving.right)
            width = juce::jmin (width, editor.getRight() - around.getLeft() - area.getX());

        if (moving.bottom && ! moving.top)
            height = juce::jmin (height, area.getBottom() - around.getBottom() - editor.getY());

        if (moving.top && ! moving.bottom)
            height = juce::jmin (height, editor.getBottom() - around.getTop() - area.getY());
    }

    return { juce::jmax (0, width), juce::jmax (0, height) };
}

double largestScaleWithin (juce::Point<int> room, int designWidth, int designHeight,
                           double minimumScale, double maximumScale)
{
    const auto fits = juce::jmin (room.x / (double) designWidth, room.y / (double) designHeight);
    return juce::jmax (minimumScale, juce::jmin (maximumScale, fits));
}
} // namespace pelmora::WindowRoom
