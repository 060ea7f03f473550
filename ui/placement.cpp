#include "ui/placement.h"

namespace velmo {

QRect InnerRect(const QRect& window, bool maximised) {
    if (maximised)
        return window;
    return QRect(window.x() + kFrameInset, window.y() + kFrameInset, window.width() - 2 * kFrameInset,
                 window.height() - 2 * kFrameInset);
}

QRect CentredPlayButton(const QRect& window) {
    int cx = (window.x() + Right(window)) / 2, cy = (window.y() + Bottom(window)) / 2;
    return QRect(cx - kPlayButtonSize / 2, cy - kPlayButtonSize / 2, kPlayButtonSize, kPlayButtonSize);
}

bool LimitSizing(int edge, QRect& r) {
    bool changed = false;
    if (r.width() < kMinWidth) {
        if (edge == 1 || edge == 4 || edge == 7)
            r.setLeft(Right(r) - kMinWidth);
        else
            r.setWidth(kMinWidth);
        changed = true;
    }
    if (r.height() < kMinHeight) {
        if (edge == 3 || edge == 4 || edge == 5)
            r.setTop(Bottom(r) - kMinHeight);
        else
            r.setHeight(kMinHeight);
        changed = true;
    }
    return changed;
}

Placement IdlePlacement(const QRect& window, bool maximised) {
    QRect in = InnerRect(window, maximised);
    Placement p;
    p.player = {QRect(in.x(), in.y(), 0, 0), false};
    p.top = {QRect(in.x(), in.y(), in.width(), kTitleBarHeight), false};
    p.bot = {QRect(in.x(), Bottom(in) - kIdleBarHeight, in.width(), kIdleBarHeight), true};
    p.list = {QRect(Right(window) - kListWidth, window.y(), kListWidth, window.height()), true};
    p.btnPlay = {QRect(in.x(), in.y(), 0, 0), false};
    return p;
}

Placement MediaPlacement(const QRect& window, bool maximised, bool paused) {
    QRect in = InnerRect(window, maximised);
    Placement p;
    p.player = {in, true};
    p.top = {QRect(in.x(), in.y(), in.width(), kTitleBarHeight), false};
    p.bot = {QRect(in.x(), Bottom(in) - kMediaBarHeight, in.width(), kMediaBarHeight), false};
    p.list = {QRect(Right(in) - kListWidth, in.y() - kTitleBarHeight, kListWidth,
                    in.height() + kTitleBarHeight + kMediaBarHeight),
              true};
    p.btnPlay = {paused ? CentredPlayButton(window) : QRect(in.x(), in.y(), 0, 0), paused};
    return p;
}

} // namespace velmo
