// The program's own messages to the main window and its copy-data kinds. The player sends the
// first ones from its play thread; the copy-data kinds are also what a later instance sends over
// its socket and what the advertisement module's status reports arrive as.
#pragma once

#include "kit/events.h"

#include <cstdint>

namespace velmo {

// Messages to the main window (kit::SendMessage; wParam carries the panel or done code).
constexpr unsigned UM_HIDE_PANEL = kit::WM_USER + 1; // 1025
constexpr unsigned UM_SHOW_PANEL = kit::WM_USER + 2; // 1026
constexpr unsigned UM_PLAY_DONE = kit::WM_USER + 3;  // 1027

// Copy-data kinds (kit::CopyData::kind).
constexpr intptr_t CD_AD_STATUS = 0; // UTF-16 text "adStatus('...')" with its terminating zero
constexpr intptr_t CD_OPEN_PATH = 1; // UTF-16 path with its terminating zero
constexpr intptr_t CD_ACTIVATE = 2;  // no data

} // namespace velmo
