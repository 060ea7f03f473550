/*
 * Computes, from the main window's rectangle, where the player's owned windows go, using the
 * header's constants and its Right/Bottom helpers. InnerRect is the base for the idle and media
 * placements and for the media branch of ListRect: it insets by kFrameInset unless the window is
 * maximised. Every function here is pure and keeps no state. FitWindowSize works on the inner size
 * and adds the inset back at the end.
 */
#include "ui/placement.h"

#include <algorithm>
#include <cmath>

namespace velmo {

QRect InnerRect(const QRect& window, bool maximised) {
    if (maximised)
        return window;
    // Example: a window at (100,100) sized 1000x600, not maximised, gives (105,105) sized 990x590.
    return QRect(window.x() + kFrameInset, window.y() + kFrameInset, window.width() - 2 * kFrameInset,
                 window.height() - 2 * kFrameInset);
}

QRect CentredPlayButton(const QRect& window) {
    // The centre uses integer halves. A window at (0,0) sized 1001x600 gives cx 500 and cy 300, so
    // the button is placed at (450,250).
    int cx = (window.x() + Right(window)) / 2, cy = (window.y() + Bottom(window)) / 2;
    return QRect(cx - kPlayButtonSize / 2, cy - kPlayButtonSize / 2, kPlayButtonSize, kPlayButtonSize);
}

bool LimitSizing(int edge, QRect& r) {
    bool changed = false;
    if (r.width() < kMinWidth) {
        // Edges 1, 4 and 7 are the left-side edges. The right side stays put and the left moves,
        // so the width becomes exactly kMinWidth.
        if (edge == 1 || edge == 4 || edge == 7)
            r.setLeft(Right(r) - kMinWidth);
        else
            r.setWidth(kMinWidth);
        changed = true;
    }
    if (r.height() < kMinHeight) {
        // Edges 3, 4 and 5 are the top-side edges. The bottom stays put and the top moves up.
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
    // The player and the play button get empty, hidden slots at the inner top-left.
    p.player = {QRect(in.x(), in.y(), 0, 0), false};
    p.top = {QRect(in.x(), in.y(), in.width(), kTitleBarHeight), false};
    p.bot = {QRect(in.x(), Bottom(in) - kIdleBarHeight, in.width(), kIdleBarHeight), true};
    // The list runs down to the window's bottom rather than the inner bottom. With inner y 105 and
    // window bottom 700, its height is 595.
    p.list = {QRect(Right(in) - kListWidth, in.y(), kListWidth, Bottom(window) - in.y()), true};
    p.btnPlay = {QRect(in.x(), in.y(), 0, 0), false};
    return p;
}

Placement MediaPlacement(const QRect& window, bool maximised, bool paused) {
    QRect in = InnerRect(window, maximised);
    Placement p;
    p.player = {in, true};
    p.top = {QRect(in.x(), in.y(), in.width(), kTitleBarHeight), false};
    p.bot = {QRect(in.x(), Bottom(in) - kMediaBarHeight, in.width(), kMediaBarHeight), false};
    // The list starts kTitleBarHeight above the inner top and ends kMediaBarHeight below the inner
    // bottom, so it is 110 pixels taller than the inner rectangle.
    p.list = {QRect(Right(in) - kListWidth, in.y() - kTitleBarHeight, kListWidth,
                    in.height() + kTitleBarHeight + kMediaBarHeight),
              true};
    // The button is shown only while paused. It is centred on the whole window, which has the same
    // centre as the inner rectangle.
    p.btnPlay = {paused ? CentredPlayButton(window) : QRect(in.x(), in.y(), 0, 0), paused};
    return p;
}

QRect TitleBarRect(const QRect& video, bool panelOpen) {
    // The max keeps the width at 0 when the video is narrower than the panel; a width of 200 gives
    // 0.
    const int w = panelOpen ? std::max(0, video.width() - kListPanelWidth) : video.width();
    return QRect(video.x(), video.y(), w, kTitleBarHeight);
}

FullScreenRects FullScreenPlacement(const QRect& m) {
    FullScreenRects r;
    r.list = QRect(Right(m) - kListWidth, m.y() - kTitleBarHeight, kListWidth,
                   m.height() + kTitleBarHeight + kMediaBarHeight);
    r.top = QRect(m.x(), m.y(), m.width(), kTitleBarHeight);
    r.bot = QRect(m.x(), Bottom(m) - kMediaBarHeight, m.width(), kMediaBarHeight);
    // A 1920x1080 monitor at the origin puts the corner at (910,490).
    r.playButton =
        QPoint(m.x() + m.width() / 2 - kPlayButtonSize / 2, m.y() + m.height() / 2 - kPlayButtonSize / 2);
    return r;
}

QRect ListRect(const QRect& window, bool maximised, bool mediaMode) {
    if (!mediaMode)
        return IdlePlacement(window, maximised).list.rect;
    const int i = maximised ? 0 : kFrameInset;
    // This gives the same rectangle as MediaPlacement's list without building the whole Placement.
    return QRect(Right(window) - i - kListWidth, window.y() + i - kTitleBarHeight, kListWidth,
                 window.height() - 2 * i + kTitleBarHeight + kMediaBarHeight);
}

QSize FitWindowSize(double W, double H, const QSize& window, const QSize& maxClient) {
    // The negated tests also reject NaN.
    if (!(W > 0) || !(H > 0))
        return QSize();
    const double R = W / H;
    const double cw = window.width() - 2 * kFrameInset, ch = window.height() - 2 * kFrameInset;
    // The inner minimum is 790x240.
    const double minW = kMinWidth - 2 * kFrameInset, minH = kMinHeight - 2 * kFrameInset;
    double w, h;
    // The ch > 0 test avoids a division by zero; a client height of zero or less takes the width
    // branch.
    if (ch > 0 && R < cw / ch) { // narrower than the window: keep the height
        w = ch * W / H;
        h = ch;
        if (w < minW) {
            w = minW;
            h = H * minW / W;
        }
    } else { // keep the width
        h = cw * H / W;
        w = cw;
        if (h < minH) {
            h = minH;
            w = W * minH / H;
        }
    }
    // Each side is clamped on its own.
    w = std::min(w, double(maxClient.width()));
    h = std::min(h, double(maxClient.height()));
    const double cand[4][2] = {{std::floor(w), std::floor(h)},
                               {std::floor(w), std::ceil(h)},
                               {std::ceil(w), std::floor(h)},
                               {std::ceil(w), std::ceil(h)}};
    // Example: 1920x1080 in a 1010x610 window gives cw 1000, ch 600 and h 562.5. The candidate
    // values are about +0.0016 for 1000/562 and -0.0016 for 1000/563, so the lowest, 1000x563,
    // wins, and 1010x573 is returned.
    int best = 0;
    double bestValue = 0;
    for (int i = 0; i < 4; ++i) {
        // A candidate with zero height gets 1e9, so it loses to any other.
        const double v = cand[i][1] > 0 ? cand[i][0] / cand[i][1] - R : 1e9;
        if (i == 0 || v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    return QSize(int(cand[best][0]) + 2 * kFrameInset, int(cand[best][1]) + 2 * kFrameInset);
}

} // namespace velmo
