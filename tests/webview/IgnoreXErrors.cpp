#include "tests/webview/XvfbIfNeeded.h"

// Apart from the rest: Xlib's macros (None, Bool, Status) clash with C++ headers.
#include <X11/Xlib.h>

void webviewtest::ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
