// Where the owned windows of the player sit relative to the main window, in screen coordinates.
// Rectangles are (x, y, width, height); "right" and "bottom" below mean x + width and y + height.
#pragma once

#include <QRect>

namespace velmo {

constexpr int kFrameInset = 5;       // margin of the main window's layout
constexpr int kTitleBarHeight = 40;  // title bar over the video
constexpr int kIdleBarHeight = 65;   // control bar in idle mode
constexpr int kMediaBarHeight = 70;  // control bar over the video
constexpr int kListWidth = 264;      // list window
constexpr int kListPanelWidth = 240; // its panel, at the list window's right edge
constexpr int kPlayButtonSize = 100; // centre play button
constexpr int kMinWidth = 800, kMinHeight = 250;

struct Slot {
    QRect rect;
    bool shown = false;
    bool operator==(const Slot& o) const { return rect == o.rect && shown == o.shown; }
};

struct Placement {
    Slot player, top, bot, list, btnPlay;
};

inline int Right(const QRect& r) {
    return r.x() + r.width();
}
inline int Bottom(const QRect& r) {
    return r.y() + r.height();
}

// The main window's rectangle inset by 5 pixels, or the rectangle itself while maximised.
QRect InnerRect(const QRect& window, bool maximised);

// Idle mode: only the control bar along the bottom and the list window at the right edge of the
// inner rectangle, from its top to the window's bottom (its panel then lies between the caption
// strip and the control bar, inside the body).
Placement IdlePlacement(const QRect& window, bool maximised);

// Media mode: the player covers the inner rectangle, the bars lie over it (hidden until hovered),
// the list window's panel covers the right-hand 240 pixels of the video, the play button shows
// centred while paused.
Placement MediaPlacement(const QRect& window, bool maximised, bool paused);

// Keeps a window being resized at 800 x 250 or more, moving the edge that is dragged (edge
// numbers 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
// 8 bottom-right). Returns true when the rectangle was changed.
bool LimitSizing(int edge, QRect& rect);

// The title bar over a video shown in `video` (the inner rectangle, or the monitor in full
// screen): along its top, and while the list panel is open only up to the panel, whose header
// (search box and "+") lies in the same strip.
QRect TitleBarRect(const QRect& video, bool panelOpen);

// The 100 x 100 play button centred on the main window.
QRect CentredPlayButton(const QRect& window);

// Full screen on monitor M: the list window's rectangle (its panel then covers the right edge
// from the top to the bottom of the monitor), the title bar along the top, the control bar along
// the bottom, and the play button's top-left corner at the centre.
struct FullScreenRects {
    QRect list, top, bot;
    QPoint playButton;
};
FullScreenRects FullScreenPlacement(const QRect& monitor);

// Where the list window goes outside full screen: media mode (inset 5, 0 while maximised), or the
// idle placement.
QRect ListRect(const QRect& window, bool maximised, bool mediaMode);

// The main window's size that shows a W x H video without black borders, keeping the window's
// height (narrow videos) or width (wide ones), with an inner size of at least 790 x 240 and at
// most `maxClient` (a maximised window's client area), rounded to the candidate whose aspect ratio
// comes closest from below. An invalid size when W or H is not above 0.
QSize FitWindowSize(double W, double H, const QSize& window, const QSize& maxClient);

} // namespace velmo
