#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace pelmora
{

/*  Another process's X window (the web view helper's GtkPlug) shown in this
    component through the framework's XEmbedComponent, with two things the
    framework's embedding lacks:

    - The native window follows this component's place on the screen at every
      move, of this component or of any of its ancestors, as it follows its size.
      The framework moves it only when this component's own bounds change, so an
      ancestor that moves (a host's layout, the standalone's notification bar
      going away) left it behind.
    - Components in front of it, or in front of the view it fills (its parent's
      later siblings, such as an editor's corner resizer), stay visible and take
      the pointer: the native window's shape leaves out what they draw, so that the
      page shows around it (a resizer's lines on the page's own colour), and its
      input shape leaves out their whole areas. A native window covers whatever
      the framework draws beneath it.

    - The native window keeps the component's size: the embedded client may not
      size itself.

    It paints nothing itself, so that the view's own background shows wherever
    the native window is not. One object embeds one window id; a new window (a
    restarted helper) gets a new object.
*/
class EmbeddedWindow : public juce::XEmbedComponent
{
public:
    explicit EmbeddedWindow (unsigned long windowId);
    ~EmbeddedWindow() override;

protected:
    void paint (juce::Graphics&) override {}

private:
    class GeometryWatch;
    class Tracker;
    std::unique_ptr<GeometryWatch> geometryWatch;
    std::unique_ptr<Tracker> tracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedWindow)
};

} // namespace pelmora
