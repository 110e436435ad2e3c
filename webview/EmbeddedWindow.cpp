// The framework's X declarations (its display, its Xlib entry points) come with its
// header only when asked for before the first JUCE header of this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "webview/EmbeddedWindow.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

namespace pelmora
{

namespace
{
    ::Display* getDisplay()      { return juce::XWindowSystem::getInstance()->getDisplay(); }
    juce::X11Symbols& xlib()     { return *juce::X11Symbols::getInstance(); }

    // The window that the framework's embedding made the parent of the embedded one
    // (it keeps its own id private); 0 when the embedded window is gone.
    unsigned long findHostWindow (unsigned long embeddedWindow)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (getDisplay() == nullptr
            || xlib().xQueryTree (getDisplay(), embeddedWindow, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            xlib().xFree (children);

        return parent != root ? parent : 0;
    }

    // The framework's embedding answers every ConfigureNotify of the embedded window by posting a
    // callback that holds the embedding itself; one still queued when the component goes (a
    // helper that dies while its window is being resized, a window closed just after a resize)
    // runs on freed memory. So the framework's connection stops listening to the window's own
    // geometry, and the GeometryWatch below hears it instead.
    // The framework starts listening in its constructor, a few round trips before this: what the
    // window sent in between (a client resizing itself as it is embedded) is dropped too. After the
    // sync, everything the server sent before the deselect is in Xlib's queue, and nothing of that
    // kind follows it. Of the window's own events only ConfigureNotify posts a callback; the rest
    // (its property changes, which map it) stay for the framework. Nothing is lost with them: the
    // component is not on the screen yet, so the callbacks would have done nothing, and it gives
    // the embedded window its size once it is.
    void stopFrameworkHearingGeometryOf (unsigned long embeddedWindow)
    {
        auto* display = getDisplay();

        if (display == nullptr)
            return;

        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        XWindowAttributes attributes;

        if (xlib().xGetWindowAttributes (display, embeddedWindow, &attributes) != 0)
            xlib().xSelectInput (display, embeddedWindow, attributes.your_event_mask & ~StructureNotifyMask);

        xlib().xSync (display, False);
        XEvent event;

        while (xlib().xCheckTypedWindowEvent (display, embeddedWindow, ConfigureNotify, &event) != 0)
        {
        }
    }

    /*  Xlib reads what the server sends into a queue of its own during any request that waits
        for a reply or looks for an event (ours, the embedding's, the framework's painting),
        and the framework's loop runs its X callback only when the connection itself has more
        to read. A notice read that way with nothing after it waits for unrelated X traffic:
        the helper's window marking itself to be shown just after it was embedded then stayed
        unmapped, on a quiet display for ever. Once the message being handled is done, a queue
        left with events is handed to the framework's X callback (the event loop's own entry for
        hosts that watch its descriptors), which reads the whole queue in order. One check at a
        time is posted.
    */
    void handOnQueuedEventsSoon()
    {
        static bool posted = false;

        if (posted)
            return;

        posted = juce::MessageManager::callAsync ([]
        {
            posted = false;
            auto* display = getDisplay();

            if (display == nullptr)
                return;

            int fd = -1;

            {
                const juce::XWindowSystemUtilities::ScopedXLock xLock;

                if (xlib().xEventsQueued (display, QueuedAlready) == 0)
                    return;

                fd = xlib().xConnectionNumber (display);
            }

            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        });
    }

    // The framework's embedding gives the native windows the component's area, and leaves its
    // requests in the connection's buffer; sent at once, nothing waits on unrelated X traffic.
    void setEmbeddedBounds (juce::XEmbedComponent& embedding)
    {
        embedding.updateEmbeddedBounds();

        if (getDisplay() != nullptr)
            xlib().xFlush (getDisplay());
    }

    bool serverHasShapes()
    {
        int eventBase = 0, errorBase = 0;
        return XShapeQueryExtension (getDisplay(), &eventBase, &errorBase) != 0;
    }

    // Where a window takes the pointer can be shaped apart from what of it shows since version 1.1.
    bool serverHasInputShapes()
    {
        int major = 0, minor = 0;
        return XShapeQueryVersion (getDisplay(), &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 1));
    }

    /*  The pixels of an area of the native window where the component, drawn there, draws: those
        its own rendering covers at least half. X shapes are whole pixels; a pixel that the
        component covers less is left to the page, whose colour is nearer to what it should be
        there than the view's own background, which the pixel would show with the component's
        drawing over it. Rendered when the component is placed or resized, not at each repaint:
        the shape follows what it draws then.
    */
    juce::RectangleList<int> drawnPixels (juce::Component& c, juce::Rectangle<int> area)
    {
        if (c.isOpaque() || c.getWidth() <= 0)
            return juce::RectangleList<int> (area);

        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, (float) area.getWidth() / (float) c.getWidth());

        if (! image.isValid() || ! image.hasAlphaChannel())
            return juce::RectangleList<int> (area);

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto drawn = [&] (int x, int y) { return pixels.getPixelColour (x, y).getAlpha() >= 128; };
        juce::RectangleList<int> result;

        // One rectangle for each run of drawn pixels in a row.
        for (int y = 0; y < pixels.height; ++y)
        {
            for (int x = 0; x < pixels.width; ++x)
            {
                if (! drawn (x, y))
                    continue;

                const auto start = x;

                while (x < pixels.width && drawn (x, y))
                    ++x;

                result.addWithoutMerging ({ area.getX() + start, area.getY() + y, x - start, 1 });
            }
        }

        result.clipTo (area);
        return result;
    }

    // One kind of the window's shape (ShapeBounding: what of it shows; ShapeInput: where it takes
    // the pointer), left whole or set to rectangles, asked of the server only when it changes.
    class ShapeKind
    {
    public:
        explicit ShapeKind (int kindToUse) : kind (kindToUse) {}

        // Whether a request was made.
        bool apply (unsigned long window, const juce::RectangleList<int>& wanted, juce::Rectangle<int> whole)
        {
            std::vector<juce::Rectangle<int>> rectangles (wanted.begin(), wanted.end());
            const auto isWhole = rectangles.size() == 1 && rectangles.front() == whole;

            if (isWhole ? ! shaped : (shaped && rectangles == last))
                return false;

            if (isWhole)
            {
                // Unshaped, the window keeps its whole area at any size.
                XShapeCombineMask (getDisplay(), window, kind, 0, 0, None, ShapeSet);
            }
            else
            {
                std::vector<XRectangle> xRectangles;

                for (const auto& r : rectangles)
                    xRectangles.push_back ({ (short) r.getX(), (short) r.getY(),
                                             (unsigned short) r.getWidth(), (unsigned short) r.getHeight() });

                XShapeCombineRectangles (getDisplay(), window, kind, 0, 0, xRectangles.data(),
                                         (int) xRectangles.size(), ShapeSet, Unsorted);
            }

            shaped = ! isWhole;
            last = std::move (rectangles);
            return true;
        }

    private:
        const int kind;
        bool shaped = false;
        std::vector<juce::Rectangle<int>> last;
    };
}

//==============================================================================
/*  The embedded window's own changes of geometry, heard on an X connection of its own and
    answered at once, without a callback that could outlive the component. The client may not
    size itself: the helper's toolkit now and then resizes its window to its own default size
    just after the embedding sized it, and the page then stayed small in a corner. Each change
    sets the window back to the component's area (nothing happens when it already has it).
*/
class EmbeddedWindow::GeometryWatch
{
public:
    GeometryWatch (EmbeddedWindow& owner, unsigned long embeddedWindow)
    {
        if (getDisplay() == nullptr)
            return;

        auto* display = xlib().xOpenDisplay (DisplayString (getDisplay()));

        if (display == nullptr)
            return;

        xlib().xSelectInput (display, embeddedWindow, StructureNotifyMask);
        xlib().xFlush (display);
        fd = xlib().xConnectionNumber (display);
        connection = std::make_shared<Connection> (Connection { display, &owner });

        // The loop may still call this once after the watch is gone (it gathers the ready
        // callbacks before calling them, and an earlier one may end the embedding), hence the
        // connection shared with the callback and emptied here.
        juce::LinuxEventLoop::registerFdCallback (fd, [c = connection] (int) { readEvents (*c); });
    }

    ~GeometryWatch()
    {
        if (connection == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        xlib().xCloseDisplay (connection->display);
        *connection = {};
    }

private:
    struct Connection
    {
        ::Display* display = nullptr;
        EmbeddedWindow* owner = nullptr;
    };

    static void readEvents (const Connection& c)
    {
        if (c.display == nullptr)
            return;

        auto changed = false;

        while (xlib().xPending (c.display) > 0)
        {
            XEvent event;
            xlib().xNextEvent (c.display, &event);
            changed = changed || event.type == ConfigureNotify;
        }

        if (changed)
        {
            // The embedding's requests wait for replies on the framework's connection.
            setEmbeddedBounds (*c.owner);
            handOnQueuedEventsSoon();
        }
    }

    std::shared_ptr<Connection> connection;
    int fd = -1;
};

//==============================================================================
/*  Why a shape rather than a native resizer window of our own above the view:
    with the shape, what the user drags is the framework's own resizer, with its
    look, its constrainer (limits, fixed aspect) and the editor's bookkeeping after
    each change, and any other component placed in front of the view works the
    same way. A window of our own would have to redo all of that, and be kept
    above the helper's window as that one is re-created.
*/
class EmbeddedWindow::Tracker final : private juce::ComponentMovementWatcher
{
public:
    Tracker (EmbeddedWindow& ownerToUse, unsigned long embeddedWindow)
        : ComponentMovementWatcher (&ownerToUse),
          owner (ownerToUse),
          host (findHostWindow (embeddedWindow)),
          canShape (host != 0 && serverHasShapes()),
          canShapeInput (canShape && serverHasInputShapes())
    {
        update();
    }

    ~Tracker() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeComponentListener (&frontListener);
    }

private:
    //==========================================================================
    // This component or an ancestor moved or was resized, or it changed window.
    using ComponentMovementWatcher::componentMovedOrResized;
    using ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override
    {
        setEmbeddedBounds (owner);
        update();
        handOnQueuedEventsSoon();
    }

    void componentPeerChanged() override           { update(); handOnQueuedEventsSoon(); }
    void componentVisibilityChanged() override     { update(); }

    void componentParentHierarchyChanged (juce::Component& c) override
    {
        ComponentMovementWatcher::componentParentHierarchyChanged (c);
        update();
    }

    //==========================================================================
    // The components in front and their parents: any change of them reshapes.
    struct FrontListener final : public juce::ComponentListener
    {
        explicit FrontListener (Tracker& t) : tracker (t) {}

        void componentMovedOrResized (juce::Component&, bool, bool) override  { tracker.update(); }
        void componentVisibilityChanged (juce::Component&) override           { tracker.update(); }
        void componentChildrenChanged (juce::Component&) override             { tracker.update(); }
        void componentBeingDeleted (juce::Component& c) override              { tracker.update (&c); }

        Tracker& tracker;
    };

    // The later siblings of this component and of its parent (the view it fills),
    // visible or not, leaving out one that is being deleted.
    std::vector<juce::Component*> componentsInFront (const juce::Component* leavingOut) const
    {
        std::vector<juce::Component*> result;

        for (auto* level : { static_cast<juce::Component*> (&owner), owner.getParentComponent() })
        {
            if (level == nullptr || level->getParentComponent() == nullptr)
                continue;

            const auto& siblings = level->getParentComponent()->getChildren();

            for (auto i = siblings.indexOf (level) + 1; i < siblings.size(); ++i)
                if (siblings[i] != leavingOut)
                    result.push_back (siblings[i]);
        }

        return result;
    }

    void update (const juce::Component* leavingOut = nullptr)
    {
        const auto inFront = componentsInFront (leavingOut);
        listenTo (inFront, leavingOut);
        reshape (inFront);
    }

    void listenTo (const std::vector<juce::Component*>& inFront, const juce::Component* leavingOut)
    {
        std::vector<juce::Component*> wanted (inFront);

        for (auto* level : { static_cast<juce::Component*> (&owner), owner.getParentComponent() })
            if (level != nullptr && level->getParentComponent() != nullptr)
                wanted.push_back (level->getParentComponent());

        const auto isWanted = [&] (juce::Component* c)
        {
            return c != leavingOut && std::find (wanted.begin(), wanted.end(), c) != wanted.end();
        };

        for (auto& c : watched)
            if (c != nullptr && ! isWanted (c.getComponent()))
                c->removeComponentListener (&frontListener);

        watched.erase (std::remove_if (watched.begin(), watched.end(),
                                       [&] (const auto& c) { return c == nullptr || ! isWanted (c.getComponent()); }),
                       watched.end());

        for (auto* c : wanted)
        {
            if (std::find (watched.begin(), watched.end(), c) == watched.end())
            {
                c->addComponentListener (&frontListener);
                watched.emplace_back (c);
            }
        }
    }

    //==========================================================================
    // The native window shows all of its area but what the visible components in front of it
    // draw, so that the page shows around their drawing (a resizer's lines), and takes the pointer
    // in all of its area but theirs. Without separate input shapes, their whole areas are left
    // out of both. Areas are in the window's own pixels, scaled as the framework's embedding
    // scales its bounds.
    void reshape (const std::vector<juce::Component*>& inFront)
    {
        auto* peer = owner.getPeer();

        if (! canShape || peer == nullptr)
            return;

        auto& top = peer->getComponent();
        const auto toWindowPixels = [&] (juce::Rectangle<int> areaInOwner)
        {
            return top.getLocalArea (&owner, areaInOwner) * peer->getPlatformScaleFactor() * top.getDesktopScaleFactor();
        };

        const auto hostArea = toWindowPixels (owner.getLocalBounds());

        if (hostArea.isEmpty())
            return;

        const auto whole = hostArea.withZeroOrigin();
        juce::RectangleList<int> shown (whole), takesPointer (whole);

        for (auto* c : inFront)
        {
            if (! c->isVisible())
                continue;

            const auto area = toWindowPixels (owner.getLocalArea (c->getParentComponent(), c->getBounds())) - hostArea.getPosition();
            takesPointer.subtract (area);
            shown.subtract (canShapeInput ? drawnPixels (*c, area) : juce::RectangleList<int> (area));
        }

        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        const auto inputChanged = canShapeInput && input.apply (host, takesPointer, whole);

        if (bounding.apply (host, shown, whole) || inputChanged)
            xlib().xFlush (getDisplay());
    }

    EmbeddedWindow& owner;
    const unsigned long host;
    const bool canShape, canShapeInput;
    ShapeKind bounding { ShapeBounding }, input { ShapeInput };

    FrontListener frontListener { *this };
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
};

//==============================================================================
EmbeddedWindow::EmbeddedWindow (unsigned long windowId)
    : XEmbedComponent (windowId, true, false)
{
    setOpaque (false);
    stopFrameworkHearingGeometryOf (windowId);
    geometryWatch = std::make_unique<GeometryWatch> (*this, windowId);
    tracker = std::make_unique<Tracker> (*this, windowId);
    handOnQueuedEventsSoon();
}

EmbeddedWindow::~EmbeddedWindow()
{
    tracker.reset();
    geometryWatch.reset();
}

} // namespace pelmora
