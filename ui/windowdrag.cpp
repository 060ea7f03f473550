/*
 * Moves a window by the cursor's travel since a press, and decides which points of a HostWnd start
 * such a drag. Release clears the state and reports whether the window moved.
 */
#include "ui/windowdrag.h"

#include "kit/element.h"
#include "kit/hostwnd.h"
#include "kit/listview.h"
#include "kit/winservices.h"

namespace velmo {

void WindowDrag::Press(const QPoint& globalPos) {
    pressed_ = window_ != nullptr;
    moved_ = false;
    start_ = globalPos;
    if (window_)
        startRect_ = kit::ScreenRect(window_);
}

bool WindowDrag::Move(const QPoint& globalPos) {
    // Until the first real move, a cursor still at the press point is not a drag. After that,
    // coming back to the press point moves the window back.
    if (!pressed_ || !window_ || (globalPos == start_ && !moved_))
        return false;
    const QPoint delta = globalPos - start_;
    // The window is placed from its rectangle at the press, not step by step. A press at (100,100)
    // with the window at (50,20) and the cursor now at (130,90) puts the window at (80,10).
    kit::MoveWindow(window_, startRect_.topLeft() + delta);
    moved_ = true;
    return true;
}

bool WindowDrag::Release() {
    if (!pressed_)
        return false;
    const bool wasDrag = moved_;
    pressed_ = false;
    moved_ = false;
    if (window_) {
        const QRect r = kit::ScreenRect(window_);
        if (r.top() < 0)
            kit::MoveWindow(window_, QPoint(r.left(), 0)); // same size, top edge on the screen again
    }
    return wasDrag;
}

bool IsDragSurface(kit::HostWnd* wnd, const QPoint& pos) {
    if (!wnd)
        return false;
    // Walks from the deepest widget under pos up to wnd. Any widget on the way that takes clicks
    // blocks the drag.
    for (QWidget* w = wnd->childAt(pos); w && w != wnd; w = w->parentWidget()) {
        if (qobject_cast<kit::ImageButton*>(w) || qobject_cast<kit::EditElement*>(w) ||
            qobject_cast<kit::SliderBar*>(w) || qobject_cast<kit::ListView*>(w) ||
            qobject_cast<kit::LinkElement*>(w))
            return false;
        if (auto* el = qobject_cast<kit::Element*>(w)) {
            if (el->Attribute("cursor") == QLatin1String("hand") ||
                el->Attribute("clickable") == QLatin1String("1"))
                return false;
        } else if (!w->inherits("kit::Element")) {
            return false; // a plain widget inside an element (an edit's line, a real window)
        }
    }
    return true;
}

} // namespace velmo
