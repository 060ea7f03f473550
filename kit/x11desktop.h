#pragma once
// What the window set needs to know about and ask of the X11 desktop that Qt does not offer:
// whether a compositing manager runs, and shapes that make a window fully invisible.
// Everything here does nothing (and answers "no compositor") on other platforms.
#include <QRegion>

class QWidget;

namespace kit {

// True while a compositing manager owns the _NET_WM_CM_S<screen> selection: only then do window
// opacity ("alpha") and per-pixel transparency show as such. Asked anew at every call.
bool CompositorRunning();

// Gives the native window of `w` an empty bounding shape: nothing of it is drawn and it takes no
// input, with or without a compositor. `on` false removes the shape (Qt's own mask, if any, has to
// be set again afterwards). Creates the native window if needed.
void SetEmptyShape(QWidget* w, bool on);

// Asks the window manager to keep the window above others (EWMH _NET_WM_STATE_ABOVE), or not;
// for a window not mapped yet the state is set for its mapping. Qt's window flags are left alone:
// changing them can re-create native windows, and the engine draws into one.
void SetKeepAbove(QWidget* w, bool on);

// Raises the window over the others of its layer. Qt's raise() is a plain restack request, which
// some window managers refuse for a window that does not have the focus (openbox keeps the focused
// video over a bar that slid in); this asks through _NET_RESTACK_WINDOW as a pager would, and
// falls back to the plain request.
void RaiseWindow(QWidget* w);

// Makes `w` declare `owner` as its owner (WM_TRANSIENT_FOR) instead of its Qt parent, until called
// with null: window managers keep an owned window above its owner and in its owner's layer (a
// full-screen video sits in a layer of its own with openbox, over every "above" window). Kept
// across hiding and showing (HostWnd writes it again at each show).
void SetOwnerWindow(QWidget* w, QWidget* owner);

// The X11 id of the window `w` is transient for (WM_TRANSIENT_FOR), 0 when none (tests).
unsigned long TransientFor(QWidget* w);

} // namespace kit
