/*
 * Drives and inspects an X display through a connection of its own: reads window geometry and the
 * window tree, grabs root-window pixels, fakes pointer and key input with XTest, and creates,
 * resizes and labels plain windows and root properties. Each query or action first checks that the
 * connection opened, and otherwise does nothing or returns an empty or default result. Calls that
 * change server state end in XSync, so the change exists on the server when they return, while
 * input calls end in XFlush, which only sends the requests. RestlessWindow opens a second
 * connection and keeps resizing one window from a thread until keepStill or its destructor stops
 * it.
 */
#include "tests/webview/ScreenProbe.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace webviewtest
{
// The connection is held as void* so the header needs no Xlib; this casts it back at each use.
static Display* dpy (void* d) { return static_cast<Display*> (d); }

ScreenProbe::ScreenProbe() : display (XOpenDisplay (nullptr)) {}

ScreenProbe::~ScreenProbe()
{
    if (display != nullptr)
        XCloseDisplay (dpy (display));
}

ScreenProbe::Rect ScreenProbe::screenRect (unsigned long window) const
{
    Rect r;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;

    if (display == nullptr || ! XGetGeometry (dpy (display), window, &root, &x, &y, &w, &h, &border, &depth))
        return r;

    // XGetGeometry gives x and y relative to the parent, so the window's own origin is mapped into
    // root coordinates to get a screen position.
    XTranslateCoordinates (dpy (display), window, root, 0, 0, &r.x, &r.y, &child);
    r.w = (int) w;
    r.h = (int) h;
    return r;
}

std::vector<unsigned long> ScreenProbe::children (unsigned long window) const
{
    std::vector<unsigned long> result;
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;

    if (display == nullptr || ! XQueryTree (dpy (display), window, &root, &parent, &list, &count))
        return result;

    // The list belongs to Xlib, so it is copied out before being freed.
    result.assign (list, list + count);

    if (list != nullptr)
        XFree (list);

    return result;
}

unsigned long ScreenProbe::outermost (unsigned long window) const
{
    if (display == nullptr)
        return window;

    // Climbs one parent per pass until the next step would reach the root, giving the top-level
    // window, such as a window manager's frame, that holds the start window.
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;

        if (! XQueryTree (dpy (display), window, &root, &parent, &list, &count))
            return window;

        if (list != nullptr)
            XFree (list);

        if (parent == 0 || parent == root)
            return window;

        window = parent;
    }
}

bool ScreenProbe::windowManagerRuns() const
{
    // A window manager for screen 0 announces itself by owning the WM_S0 selection, so no owner
    // means none runs.
    return display != nullptr
           && XGetSelectionOwner (dpy (display), XInternAtom (dpy (display), "WM_S0", False)) != None;
}

std::vector<uint32_t> ScreenProbe::grab (const Rect& area) const
{
    std::vector<uint32_t> pixels;

    if (display == nullptr || area.w <= 0 || area.h <= 0)
        return pixels;

    auto* image = XGetImage (dpy (display), DefaultRootWindow (dpy (display)), area.x, area.y,
                             (unsigned) area.w, (unsigned) area.h, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) (area.w * area.h));

    // Rows are stored one after another, so pixel (x, y) lands at index y * w + x; with w = 3,
    // pixel (1, 2) is index 7.
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            pixels.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);

    XDestroyImage (image);
    return pixels;
}

void ScreenProbe::click (int x, int y) const
{
    if (display == nullptr)
        return;

    // Screen -1 means the current screen; the motion puts the pointer at root coordinates, then
    // button 1 goes down and up.
    XTestFakeMotionEvent (dpy (display), -1, x, y, CurrentTime);
    XTestFakeButtonEvent (dpy (display), 1, True, CurrentTime);
    XTestFakeButtonEvent (dpy (display), 1, False, CurrentTime);
    XFlush (dpy (display));
}

void ScreenProbe::moveTo (int x, int y) const
{
    if (display == nullptr)
        return;

    XTestFakeMotionEvent (dpy (display), -1, x, y, CurrentTime);
    XFlush (dpy (display));
}

void ScreenProbe::press() const
{
    if (display == nullptr)
        return;

    XTestFakeButtonEvent (dpy (display), 1, True, CurrentTime);
    XFlush (dpy (display));
}

void ScreenProbe::release() const
{
    if (display == nullptr)
        return;

    XTestFakeButtonEvent (dpy (display), 1, False, CurrentTime);
    XFlush (dpy (display));
}

void ScreenProbe::focus (unsigned long window) const
{
    if (display == nullptr)
        return;

    XSetInputFocus (dpy (display), window, RevertToParent, CurrentTime);
    XFlush (dpy (display));
}

void ScreenProbe::key (const char* keysymName, bool shift) const
{
    if (display == nullptr)
        return;

    // A name XStringToKeysym does not know gives NoSymbol, and then no usable keycode.
    const auto code = XKeysymToKeycode (dpy (display), XStringToKeysym (keysymName));
    const auto shiftCode = XKeysymToKeycode (dpy (display), XK_Shift_L);

    // Shift is held around the key's press and release so the shifted symbol is typed.
    if (shift)
        XTestFakeKeyEvent (dpy (display), shiftCode, True, CurrentTime);

    XTestFakeKeyEvent (dpy (display), code, True, CurrentTime);
    XTestFakeKeyEvent (dpy (display), code, False, CurrentTime);

    if (shift)
        XTestFakeKeyEvent (dpy (display), shiftCode, False, CurrentTime);

    XFlush (dpy (display));
}

// Counts distinct values among every step-th pixel, with a step below 1 taken as 1; pixels {5, 5,
// 7, 9, 7} with step 2 sample 5, 7, 7 and give 2.
int distinctColours (const std::vector<uint32_t>& pixels, int step)
{
    std::vector<uint32_t> sample;

    for (size_t i = 0; i < pixels.size(); i += (size_t) std::max (1, step))
        sample.push_back (pixels[i]);

    std::sort (sample.begin(), sample.end());
    return (int) (std::unique (sample.begin(), sample.end()) - sample.begin());
}

unsigned long ScreenProbe::createWindow (int w, int h) const
{
    if (display == nullptr)
        return 0;

    // The window is created unmapped, at the root's top-left corner, with no border.
    const auto window = XCreateSimpleWindow (dpy (display), DefaultRootWindow (dpy (display)), 0, 0,
                                             (unsigned int) w, (unsigned int) h, 0, 0, 0);
    XSync (dpy (display), False);
    return window;
}

void ScreenProbe::resizeWindow (unsigned long window, int w, int h) const
{
    if (display == nullptr)
        return;

    XResizeWindow (dpy (display), window, (unsigned int) w, (unsigned int) h);
    XSync (dpy (display), False);
}

void ScreenProbe::destroyWindow (unsigned long window) const
{
    if (display == nullptr)
        return;

    XDestroyWindow (dpy (display), window);
    XSync (dpy (display), False);
}

void ScreenProbe::setXEmbedFlags (unsigned long window, long flags) const
{
    if (display == nullptr)
        return;

    const auto atom = XInternAtom (dpy (display), "_XEMBED_INFO", False);
    // _XEMBED_INFO holds a version followed by the flags; the version written is 0.
    const long info[] = { 0, flags };
    XChangeProperty (dpy (display), window, atom, atom, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (info), 2);
    XSync (dpy (display), False);
}

void ScreenProbe::publishWorkArea (const Rect& area) const
{
    if (display == nullptr)
        return;

    const auto root = DefaultRootWindow (dpy (display));
    // Four cardinals give one desktop's work area, and the current desktop is set to 0 so that
    // entry is the one in force.
    const long values[] = { area.x, area.y, area.w, area.h };
    const long current = 0;
    XChangeProperty (dpy (display), root, XInternAtom (dpy (display), "_NET_WORKAREA", False), XA_CARDINAL, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (values), 4);
    XChangeProperty (dpy (display), root, XInternAtom (dpy (display), "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (&current), 1);
    XSync (dpy (display), False);
}

void ScreenProbe::withdrawWorkArea() const
{
    if (display == nullptr)
        return;

    XDeleteProperty (dpy (display), DefaultRootWindow (dpy (display)), XInternAtom (dpy (display), "_NET_WORKAREA", False));
    XSync (dpy (display), False);
}

bool ScreenProbe::isMapped (unsigned long window) const
{
    XWindowAttributes attributes;
    // Any state other than IsUnmapped counts, so a window that is mapped but hidden by an unmapped
    // ancestor also returns true.
    return display != nullptr && XGetWindowAttributes (dpy (display), window, &attributes) != 0
        && attributes.map_state != IsUnmapped;
}

RestlessWindow::RestlessWindow() : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (dpy (display), DefaultRootWindow (dpy (display)), 0, 0, 100, 100, 0, 0, 0);
    XSync (dpy (display), False);

    // Only this thread uses the connection until it is joined. Each size differs from the last
    // (an unchanged size may send no notice), and each waits for the server, so that the notices
    // come steadily rather than in one burst.
    resizer = std::thread ([this]
    {
        for (unsigned int i = 0; ! stopping; ++i)
        {
            XResizeWindow (dpy (display), window, 100 + i % 64, 100 + i % 48);
            XSync (dpy (display), False);
        }
    });
}

// Once this returns, no resize is in flight; calling it again finds the thread no longer joinable
// and just returns.
void RestlessWindow::keepStill()
{
    stopping = true;

    if (resizer.joinable())
        resizer.join();
}

RestlessWindow::~RestlessWindow()
{
    if (display == nullptr)
        return;

    // The thread uses both the window and the connection, so it is stopped before either is
    // destroyed or closed.
    keepStill();
    XDestroyWindow (dpy (display), window);
    XCloseDisplay (dpy (display));
}

} // namespace webviewtest
