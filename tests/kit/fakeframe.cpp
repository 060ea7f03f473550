/*
 * Acts as a window manager on an X display of its own connection: the constructor reparents the
 * client into a new 1x1 frame at the root's corner and maps it, the other calls move or size frame
 * and client separately, each flushed by XSync, and the destructor returns the client to the root.
 */
#include "tests/kit/fakeframe.h"

#include <X11/Xlib.h>

FakeFrame::FakeFrame(unsigned long client) : client_(client) {
    display_ = XOpenDisplay(nullptr);
    // Without a display no frame is made, and the destructor does nothing.
    if (!display_)
        return;
    frame_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XReparentWindow(display_, client_, frame_, 0, 0);
    XMapWindow(display_, frame_);
    XSync(display_, False);
}

FakeFrame::~FakeFrame() {
    if (!display_)
        return;
    // The client goes back at the place last passed to TellPlace, or 0,0 if that never ran.
    XReparentWindow(display_, client_, DefaultRootWindow(display_), last_.x(), last_.y());
    XDestroyWindow(display_, frame_);
    XCloseDisplay(display_);
}

void FakeFrame::ResizeClient(int width, int height) {
    XResizeWindow(display_, client_, width, height);
    XSync(display_, False);
}

void FakeFrame::MoveFrame(int x, int y) {
    XMoveWindow(display_, frame_, x, y);
    XSync(display_, False);
}

void FakeFrame::ResizeFrame(int width, int height) {
    XResizeWindow(display_, frame_, width, height);
    XSync(display_, False);
}

void FakeFrame::TellPlace(const QRect& r) {
    last_ = r;
    XEvent ev{};
    ev.xconfigure.type = ConfigureNotify;
    ev.xconfigure.display = display_;
    // Client as both event and window, so the client hears it as its own configure notice.
    ev.xconfigure.event = ev.xconfigure.window = client_;
    ev.xconfigure.x = r.x();
    ev.xconfigure.y = r.y();
    ev.xconfigure.width = r.width();
    ev.xconfigure.height = r.height();
    XSendEvent(display_, client_, False, StructureNotifyMask, &ev);
    XSync(display_, False);
}
