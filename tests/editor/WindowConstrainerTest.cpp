#include "editor/WindowConstrainer.h"

#include <gtest/gtest.h>

// What the constrainer leaves to a window whose edges are dragged: a window with a title bar
// of 30 px and borders of 4 px, its editor (728 x 787) at 300, 200 on a 1280 x 1024 screen,
// within the editor's limits (450 .. 1350 wide, 487 .. 1460 high) at the aspect 750 / 811.
// What lies right of and below the editor is 976 x 820; the screen less the window's
// decorations is 1272 x 990.
TEST (WindowConstrainer, DraggedEdgesStopWhereTheWindowMeetsTheScreensEdge)
{
    juce::Component editor;
    editor.setBounds (0, 0, 728, 787);

    pelmora::WindowRoom::Placement placement;
    placement.workArea = { 0, 0, 1280, 1024 };
    placement.editor = { 300, 200, 728, 787 };
    placement.decorations = { 30, 4, 4, 4 };
    placement.inWindow = true;

    pelmora::WindowConstrainer constrainer (editor, [&] { return std::optional (placement); });
    constrainer.setSizeLimits (450, 487, 1350, 1460);
    constrainer.setFixedAspectRatio (750.0 / 811);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> request;
        bool top, left, bottom, right;
        juce::Rectangle<int> expected;
    };

    const Case cases[] = {
        // The other axis follows the aspect downwards or rightwards, and stops at the screen's edge too.
        { "the right edge far right", { 0, 0, 1100, 787 }, false, false, false, true, { 0, 0, 758, 820 } },
        { "the bottom edge far down", { 0, 0, 728, 1000 }, false, false, true, false, { 0, 0, 758, 820 } },
        { "the right edge a little", { 0, 0, 740, 787 }, false, false, false, true, { 0, 0, 740, 800 } },
        // Up and left, the room is what lies left of and above the window (957 high).
        { "the top-left corner up and left", { -200, -100, 928, 887 }, true, true, false, false, { -157, -170, 885, 957 } },
        // Placed anew (no edge dragged): no larger than the screen less the decorations.
        { "a new size in place", { 0, 0, 1400, 1500 }, false, false, false, false, { 0, 0, 916, 990 } },
        // The editor's own limits still hold.
        { "the right edge far left", { 0, 0, 100, 787 }, false, false, false, true, { 0, 0, 450, 487 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bounds = c.request;
        constrainer.checkBounds (bounds, editor.getBounds(), {}, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ (bounds.toString(), c.expected.toString());
    }

    // The limits themselves stay the editor's own.
    EXPECT_EQ (constrainer.getMaximumWidth(), 1350);
    EXPECT_EQ (constrainer.getMaximumHeight(), 1460);
}
