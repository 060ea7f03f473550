/*
 * Thin X11 calls on the display Qt already uses: compositor detection, an empty bounding shape,
 * the keep-above state, restacking, and transient-for hints. Each function takes the display from
 * QtDisplay and returns early when it is null, that is, when there is no application or the
 * platform is not X11. The calls that change window state end with XFlush, so the requests reach
 * the server without waiting for Qt's event loop.
 */
#include "kit/x11desktop.h"

#include <QGuiApplication>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace kit {
namespace {

Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool CompositorRunning() {
    Display* d = QtDisplay();
    if (!d)
        return false;
    // The EWMH compositing-manager selection is per screen, for example _NET_WM_CM_S0 for screen
    // 0; a selection owner means a compositor is running.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    const Atom sel = XInternAtom(d, name.constData(), False);
    return sel != None && XGetSelectionOwner(d, sel) != None;
}

void SetEmptyShape(QWidget* w, bool on) {
    Display* d = QtDisplay();
    if (!d || !w)
        return;
    const Window id = Window(w->winId());
    int ev = 0, err = 0;
    if (!XShapeQueryExtension(d, &ev, &err))
        return;
    if (on)
        XShapeCombineRectangles(d, id, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(d, id, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(d);
}

void SetKeepAbove(QWidget* w, bool on) {
    Display* d = QtDisplay();
    if (!d || !w)
        return;
    const Window id = Window(w->winId());
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    XWindowAttributes attrs;
    // A mapped window's state can only be changed by a client message to the root window; an
    // unmapped one relies on the property written below.
    if (XGetWindowAttributes(d, id, &attrs) && attrs.map_state != IsUnmapped) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = id;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        e.xclient.data.l[1] = long(above);
        e.xclient.data.l[3] = 1; // from an application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    // The property as well: read when the window is mapped next, and by IsTopmost's readers.
    Atom* atoms = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    QList<Atom> list;
    // Reads up to 64 atoms and keeps every one except ABOVE, then appends ABOVE again when on.
    // Other states are preserved and ABOVE appears at most once.
    if (XGetWindowProperty(d, id, state, 0, 64, False, XA_ATOM, &type, &format, &n, &rest, &data) ==
            Success &&
        data) {
        atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (atoms[i] != above)
                list << atoms[i];
        XFree(data);
    }
    if (on)
        list << above;
    XChangeProperty(d, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                    int(list.size()));
    XFlush(d);
}

void RaiseWindow(QWidget* w) {
    if (!w)
        return;
    w->raise();
    Display* d = QtDisplay();
    // Qt's raise always happens; the restack request is sent only for a visible window that
    // already has a native window, since internalWinId does not create one.
    if (!d || !w->internalWinId() || !w->isVisible())
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(w->internalWinId());
    e.xclient.message_type = XInternAtom(d, "_NET_RESTACK_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // source: a pager (the user's own wish)
    e.xclient.data.l[1] = None;
    e.xclient.data.l[2] = Above;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

void SetOwnerWindow(QWidget* w, QWidget* owner) {
    if (!w)
        return;
    w->setProperty("kitOwner", QVariant::fromValue(static_cast<QObject*>(owner)));
    // Without an explicit owner, the top-level window of the parent becomes the transient-for
    // target; with neither, the hint is deleted.
    QWidget* real = owner ? owner : w->parentWidget() ? w->parentWidget()->window() : nullptr;
    Display* d = QtDisplay();
    if (!d)
        return;
    // winId() creates the native window if it does not exist yet, unlike the internalWinId used by
    // TransientFor.
    const Window id = Window(w->winId());
    if (real)
        XSetTransientForHint(d, id, Window(real->winId()));
    else
        XDeleteProperty(d, id, XA_WM_TRANSIENT_FOR);
    XFlush(d);
}

unsigned long TransientFor(QWidget* w) {
    Display* d = QtDisplay();
    if (!d || !w || !w->internalWinId())
        return 0;
    Window owner = None;
    // Returns 0 when there is no native window or the hint is absent.
    if (!XGetTransientForHint(d, Window(w->internalWinId()), &owner))
        return 0;
    return owner;
}

} // namespace kit
