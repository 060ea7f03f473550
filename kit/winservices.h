#pragma once
// Window services the windows of the program use, on X11 through Qt.
#include <QRect>
#include <QString>
#include <cstdint>

#include "kit/x11desktop.h" // RaiseWindow, SetKeepAbove, SetOwnerWindow

class QWidget;

namespace kit {

// Slide show/hide with AnimateWindow flag meanings (AW_SLIDE, AW_HIDE, AW_HOR_POSITIVE ...). The
// window keeps its rectangle; its content slides in from / out to the given side within `ms`
// milliseconds. Returns at once (false when the window is already shown / hidden): a showing
// window is shown at once, a hiding one is hidden at the end. The slide runs on the UI thread's
// event loop, without a loop of its own; showing or hiding the window otherwise, or another slide
// of it, ends the running one at once. Without AW_SLIDE/AW_BLEND it just shows or hides.
bool AnimateWindow(QWidget* w, int ms, unsigned flags);
bool IsAnimating(QWidget* w);

// Topmost on/off without re-creating the native window.
void SetTopmost(QWidget* w, bool on);
bool IsTopmost(QWidget* w);

// A window's rectangle on the screen. For the kit's frameless windows that is the window itself:
// the frame margins Qt reports for them come from the window manager's frame and can be left
// over from the moment it was built (1x1 in the corner of the screen) for as long as the window
// is not moved or resized again.
QRect ScreenRect(const QWidget* w);
// Moves a window so that its ScreenRect starts at `topLeft`.
void MoveWindow(QWidget* w, const QPoint& topLeft);

// Monitor nearest to a window: its full rectangle and its available (maximised client) area.
QRect MonitorRect(QWidget* w);
QRect MonitorWorkArea(QWidget* w);

// Cursor show counter like ShowCursor: each call adds 1 (show) or -1 (hide) to the counter and
// returns it; the cursor is hidden over the program's windows while the counter is negative.
int ShowCursor(bool show);
int CursorShowCount();

// Taking away and giving back a window's input method (full screen keeps keys for shortcuts).
// Take returns a token to give back; taking twice is harmless.
struct ImeContext {
    bool valid = false;
    bool enabled = true;
};
ImeContext TakeInputMethod(QWidget* w);
void GiveInputMethod(QWidget* w, const ImeContext& ctx);
bool HasInputMethod(QWidget* w);

// Brings a window to the front and gives it the focus.
void BringToForeground(QWidget* w);

} // namespace kit
