// The framework's X declarations (its display, its Xlib entry points) come with its header only
// when asked for before the first JUCE header of this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/PublishedWorkArea.h"

#include <optional>

namespace pelmora
{
namespace
{
// A CARDINAL property of the root window as numbers; empty when it is not there.
std::vector<long> rootCardinals (::Display* display, const char* name, long count)
{
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, name);

    if (atom == None)
        return {};

    auto& xlib = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::GetXProperty property (display, xlib.xDefaultRootWindow (display), atom,
                                                               0, count, false, XA_CARDINAL);

    if (! property.success || property.actualType != XA_CARDINAL || property.actualFormat != 32 || property.data == nullptr)
        return {};

    // Xlib hands 32-bit items as longs.
    const auto* items = reinterpret_cast<const long*> (property.data);
    return { items, items + property.numItems };
}

// The work area of the current desktop (EWMH: four numbers per desktop), in the display's
// physical pixels.
std::optional<juce::Rectangle<int>> publishedWorkArea()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return std::nullopt;

    const auto current = rootCardinals (display, "_NET_CURRENT_DESKTOP", 1);
    const long desktop = current.empty() ? 0 : juce::jlimit (0L, 63L, current.front());
    const auto areas = rootCardinals (display, "_NET_WORKAREA", 4 * (desktop + 1));

    if ((long) areas.size() < 4 * (desktop + 1))
        return std::nullopt;

    const auto* a = areas.data() + 4 * desktop;
    const juce::Rectangle<int> area ((int) a[0], (int) a[1], (int) a[2], (int) a[3]);

    if (area.isEmpty())
        return std::nullopt;

    return area;
}
} // namespace

juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display)
{
    if (const auto published = publishedWorkArea())
    {
        const auto logical = juce::Desktop::getInstance().getDisplays().physicalToLogical (*published, &display);
        const auto free = display.userArea.getIntersection (logical);

        if (! free.isEmpty())
            return free;
    }

    return display.userArea;
}
} // namespace pelmora
