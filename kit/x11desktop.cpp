#include "kit/x11desktop.h"

#include <QGuiApplication>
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

unsigned long TransientFor(QWidget* w) {
    Display* d = QtDisplay();
    if (!d || !w || !w->internalWinId())
        return 0;
    Window owner = None;
    if (!XGetTransientForHint(d, Window(w->internalWinId()), &owner))
        return 0;
    return owner;
}

} // namespace kit
