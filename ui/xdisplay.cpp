// Kept apart from the rest of start-up: Xlib's header defines macros (None, Status, Bool) that
// clash with Qt's names.
#include "ui/xdisplay.h"

#include <X11/Xlib.h>

namespace velmo {

bool XDisplayReachable() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

} // namespace velmo
