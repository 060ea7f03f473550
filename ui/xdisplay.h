// Whether an X display can be reached, asked before Qt starts.
#pragma once

namespace velmo {

// True when Xlib can open the display named by DISPLAY.
bool XDisplayReachable();

} // namespace velmo
