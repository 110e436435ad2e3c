#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace webviewtest
{
// What a user would see of a window: its pixels on the X server, and clicks as from the
// pointer (XTest). Kept apart from JUCE code, whose names clash with Xlib's macros.
class ScreenProbe
{
public:
    // A connection of its own to the display in DISPLAY.
    ScreenProbe();
    ~ScreenProbe();

    bool isOpen() const { return display != nullptr; }

    // The window's area on the screen (root coordinates).
    struct Rect { int x = 0, y = 0, w = 0, h = 0; };
    Rect screenRect (unsigned long window) const;

    // The window's child windows, bottom to top.
    std::vector<unsigned long> children (unsigned long window) const;

    // The window's ancestor right below the root: the frame a window manager put around it, or
    // the window itself when it has none.
    unsigned long outermost (unsigned long window) const;

    // Whether a window manager runs on the display (it holds the screen's manager selection).
    bool windowManagerRuns() const;

    // Pixels of a screen area as 0xRRGGBB, row by row; empty when it cannot be read.
    std::vector<uint32_t> grab (const Rect& area) const;

    // A left click at a screen point.
    void click (int x, int y) const;

    // The pointer's own steps, for a press, a drag and a release.
    void moveTo (int x, int y) const;
    void press() const;
    void release() const;

    // Gives a window the keyboard focus, as a window manager does when it is clicked.
    void focus (unsigned long window) const;

    // A key press and release, by its X keysym name ("Tab"), Shift held when asked.
    void key (const char* keysymName, bool shift = false) const;

    // A plain window of this connection (a stand-in for another process's), its size changed
    // as its owner would change it, and its end; each waits until the server has done it.
    unsigned long createWindow (int w, int h) const;
    void resizeWindow (unsigned long window, int w, int h) const;
    void destroyWindow (unsigned long window) const;

    // The window's XEmbed information (protocol version 0 and these flags, 1 = mapped), as
    // an embedded client announces whether it wants to be shown; and whether it is mapped.
    void setXEmbedFlags (unsigned long window, long flags) const;
    bool isMapped (unsigned long window) const;

    // Publishes on the root window, as a window manager does, the area that its panels leave
    // free (one desktop, the current one).
    void publishWorkArea (const Rect& area) const;
    void withdrawWorkArea() const;

private:
    void* display = nullptr;
};

// A stand-in for another process's window that resizes itself over and over, on a connection and
// a thread of its own, from its making until it is told to keep still (the window goes with this
// object). Kept going for ever, it would flood the application's X connection with notices.
class RestlessWindow
{
public:
    RestlessWindow();
    ~RestlessWindow();

    bool isOpen() const { return window != 0; }
    unsigned long id() const { return window; }

    // Returns once the last resize has been made.
    void keepStill();

private:
    void* display = nullptr;
    unsigned long window = 0;
    std::atomic<bool> stopping { false };
    std::thread resizer;
};

// The number of different colours among the pixels, sampled every step pixels.
int distinctColours (const std::vector<uint32_t>& pixels, int step = 1);

} // namespace webviewtest
