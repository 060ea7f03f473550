// Custom window messages of the player window set and the copy-data kinds.
// Every report to the main window travels as one of these, sent synchronously.
#pragma once

namespace velmo {

constexpr unsigned WM_USER_BASE = 0x0400;  // first private message number

constexpr unsigned UM_HIDE_PANEL = WM_USER_BASE + 1;  // 1025
constexpr unsigned UM_SHOW_PANEL = WM_USER_BASE + 2;  // 1026
constexpr unsigned UM_PLAY_DONE = WM_USER_BASE + 3;   // 1027

// wParam of UM_HIDE_PANEL / UM_SHOW_PANEL
enum PanelCode { PANEL_TITLE = 1, PANEL_CONTROL = 2, PANEL_LIST = 3, PANEL_OPEN_FAILED = 4 };

// wParam of UM_PLAY_DONE: why the play thread ended
enum PlayDoneCode { DONE_EXIT = 1, DONE_CLOSE = 2, DONE_STOP = 3, DONE_ADVANCE = 4 };

// dwData of the copy-data message
enum CopyDataKind { CD_AD_STATUS = 0, CD_OPEN_PATH = 1, CD_ACTIVATE = 2 };

}  // namespace velmo
