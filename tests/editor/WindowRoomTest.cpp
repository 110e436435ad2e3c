/*
 * Tests the two functions of WindowRoom. largestEditorSize takes a Placement (the work area, the
 * editor's bounds on screen, the window's decorations and whether the editor is in a window yet)
 * and the edges being dragged, and gives the largest editor width and height that keep the window
 * inside the work area. largestScaleWithin gives the largest scale in a range at which a base size
 * fits a given room. Each test runs a table of named cases, and SCOPED_TRACE names the case that
 * fails.
 */
#include "editor/WindowRoom.h"

#include <gtest/gtest.h>

namespace
{
using namespace pelmora::WindowRoom;

// Turns the point into text, so that a failed EXPECT_EQ prints both sizes as readable "width x
// height".
juce::String describe (juce::Point<int> p) { return juce::String (p.x) + " x " + juce::String (p.y); }
} // namespace

// A window with a title bar of 30 px and borders of 4 px around the editor, on a 1280 x 1024
// display with a 1920 x 1080 one to its right.
TEST (WindowRoom, LargestEditorSizeKeepsTheWindowWithinTheWorkArea)
{
    const juce::Rectangle<int> first (0, 0, 1280, 1024), second (1280, 0, 1920, 1080);
    // BorderSize takes top, left, bottom, right, so around is a 30 px title bar with 4 px borders.
    const juce::BorderSize<int> around (30, 4, 4, 4), none;
    // Going by the case names, corner moves the bottom and right edges, topLeft moves the top and
    // left, and inPlace moves none.
    const Moving corner { false, false, true, true }, inPlace {}, topLeft { true, true, false, false };

    struct Case
    {
        const char* name;
        juce::Rectangle<int> area, editor;
        juce::BorderSize<int> decorations;
        bool inWindow;
        Moving moving;
        juce::Point<int> expected;
    };

    // A worked case for "further in": 1280 - 304 - 4 = 972 wide, and 1024 - 230 - 4 = 790 high.
    const Case cases[] = {
        { "not in a window yet: the whole work area", first, { 0, 0, 728, 787 }, none, false, corner, { 1280, 1024 } },
        { "at the work area's top left", first, { 4, 30, 728, 787 }, around, true, corner, { 1272, 990 } },
        { "further in: what lies right of and below it", first, { 304, 230, 728, 787 }, around, true, corner, { 972, 790 } },
        { "re-fitted in place: the work area less the window's decorations", first, { 304, 230, 728, 787 }, around, true, inPlace, { 1272, 990 } },
        { "its top and left edges moving: what lies left of and above it", first, { 304, 230, 728, 787 }, around, true, topLeft, { 1028, 987 } },
        { "on the second display", second, { 1384, 80, 728, 787 }, around, true, corner, { 1812, 996 } },
        { "partly above and left of the work area: no more than the work area", first, { -100, -20, 728, 787 }, around, true, corner, { 1272, 990 } },
        { "its corner past the work area's edge: none", first, { 1300, 1100, 728, 787 }, around, true, corner, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Placement placement;
        placement.workArea = c.area;
        placement.editor = c.editor;
        placement.decorations = c.decorations;
        placement.inWindow = c.inWindow;
        EXPECT_EQ (describe (largestEditorSize (placement, c.moving)), describe (c.expected));
    }
}

TEST (WindowRoom, LargestScaleWithinTheRangeThatFits)
{
    struct Case
    {
        const char* name;
        juce::Point<int> room;
        double expected;
    };

    const Case cases[] = {
        { "fits at the largest scale", { 100000, 100000 }, 1.8 },
        { "exactly the largest size", { 1350, 1460 }, 1.8 },
        { "a 1600 x 1200 screen: its height decides", { 1600, 1200 }, 1200.0 / 811 },
        { "a 1366 x 768 laptop", { 1366, 768 }, 768.0 / 811 },
        { "a screen on its side: its width decides", { 1000, 1600 }, 1000.0 / 750 },
        { "smaller than the smallest size: the smallest scale", { 400, 300 }, 0.6 },
        { "only its height below the smallest", { 1280, 480 }, 0.6 },
        { "no room at all", { 0, 0 }, 0.6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each axis gives a scale (room / 750, room / 811), the smaller one decides, and the
        // result is held to 0.6 .. 1.8. For 1600 x 1200: 2.13 against 1.48, so 1.48.
        const auto scale = largestScaleWithin (c.room, 750, 811, 0.6, 1.8);
        EXPECT_DOUBLE_EQ (scale, c.expected);

        // The size at that scale fits, whenever the smallest size does.
        if (c.expected > 0.6)
        {
            // Rounding the scaled size must not push it past the room; for example, 1200 / 811 *
            // 811 rounds to exactly 1200.
            EXPECT_LE (juce::roundToInt (scale * 750), c.room.x);
            EXPECT_LE (juce::roundToInt (scale * 811), c.room.y);
        }
    }
}
