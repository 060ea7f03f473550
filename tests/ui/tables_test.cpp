// The window set's pure rules, as tables: where the owned windows sit in each mode, the fit to the
// video, the limits of a resize, and the time read-out. No display is needed.
#include "ui/placement.h"
#include "ui/timetext.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

namespace {

TEST(TimeText, HoursMinutesSeconds) {
    struct Case {
        double s;
        const char *h, *m, *sec;
    } cases[] = {{3725.9, "01", "02", "05"},
                 {36000, "10", "00", "00"},
                 {360000, "100", "00", "00"},
                 {0, "00", "00", "00"},
                 {59.99, "00", "00", "59"}};
    for (const Case& c : cases) {
        velmo::TimeParts t = velmo::SplitTime(c.s);
        EXPECT_EQ(t.hours, c.h) << c.s;
        EXPECT_EQ(t.minutes, c.m) << c.s;
        EXPECT_EQ(t.seconds, c.sec) << c.s;
    }
}

TEST(Placement, IdleAndMediaTables) {
    const QRect win(100, 50, 1100, 700);
    struct Case {
        bool maxed;
        QRect inner;
    } cases[] = {{false, QRect(105, 55, 1090, 690)}, {true, QRect(100, 50, 1100, 700)}};
    for (const Case& c : cases) {
        const QRect in = c.inner;
        const int W = in.width(), H = in.height(), r = in.x() + W, b = in.y() + H;
        velmo::Placement idle = velmo::IdlePlacement(win, c.maxed);
        EXPECT_FALSE(idle.player.shown);
        EXPECT_EQ(idle.player.rect.size(), QSize(0, 0));
        EXPECT_FALSE(idle.top.shown);
        EXPECT_FALSE(idle.btnPlay.shown);
        EXPECT_EQ(idle.bot, (velmo::Slot{QRect(in.x(), b - 65, W, 65), true}));
        // Inside the body on the right (the panel does not run over the window's border).
        EXPECT_EQ(idle.list, (velmo::Slot{QRect(r - 264, in.y(), 264, 750 - in.y()), true}));

        velmo::Placement media = velmo::MediaPlacement(win, c.maxed, false);
        EXPECT_EQ(media.player, (velmo::Slot{in, true}));
        EXPECT_EQ(media.top, (velmo::Slot{QRect(in.x(), in.y(), W, 40), false}));
        EXPECT_EQ(media.bot, (velmo::Slot{QRect(in.x(), b - 70, W, 70), false}));
        EXPECT_EQ(media.list, (velmo::Slot{QRect(r - 264, in.y() - 40, 264, H + 110), true}));
        EXPECT_FALSE(media.btnPlay.shown);
        velmo::Placement paused = velmo::MediaPlacement(win, c.maxed, true);
        EXPECT_EQ(paused.btnPlay, (velmo::Slot{QRect(600, 350, 100, 100), true}));
    }
}

TEST(Placement, MinimumTrackingSizeMovesTheDraggedEdge) {
    struct Case {
        int edge;
        QRect in, out;
    } cases[] = {
        {1, QRect(300, 100, 700, 600), QRect(200, 100, 800, 600)}, // left
        {2, QRect(300, 100, 700, 600), QRect(300, 100, 800, 600)}, // right
        {3, QRect(300, 100, 900, 200), QRect(300, 50, 900, 250)},  // top
        {6, QRect(300, 100, 900, 200), QRect(300, 100, 900, 250)}, // bottom
        {4, QRect(300, 100, 700, 200), QRect(200, 50, 800, 250)},  // top-left
        {8, QRect(300, 100, 700, 200), QRect(300, 100, 800, 250)}, // bottom-right
        {8, QRect(300, 100, 900, 300), QRect(300, 100, 900, 300)}, // large enough
    };
    for (const Case& c : cases) {
        QRect r = c.in;
        EXPECT_EQ(velmo::LimitSizing(c.edge, r), c.in != c.out) << c.edge;
        EXPECT_EQ(r, c.out) << c.edge;
    }
}

TEST(Placement, FitToVideoTable) {
    const QSize work(1920, 1050); // a maximised window's client area
    struct Case {
        double W, H;
        QSize window, out;
    } cases[] = {
        {1920, 1080, {1100, 700}, {1100, 624}}, // wide: keeps the width, 613.125 rounded up
        {720, 1280, {1100, 700}, {800, 1060}},  // portrait: 790 wide at least, height cut to the area
        {640, 480, {1100, 700}, {930, 700}},    // 4:3 keeps the height
        {2350, 1000, {1100, 700}, {1100, 474}}, // 2.35:1, 463.83 rounded up
        {1920, 200, {1100, 700}, {1930, 250}},  // very wide: 240 high at least, width cut to the area
        {0, 1080, {1100, 700}, {}},             // nothing probed: no fit
        {1920, 0, {1100, 700}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmo::FitWindowSize(c.W, c.H, c.window, work), c.out) << c.W << "x" << c.H;
}

TEST(Placement, FullScreenAndListRects) {
    const velmo::FullScreenRects fs = velmo::FullScreenPlacement(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(fs.list, QRect(1656, -40, 264, 1190));
    EXPECT_EQ(fs.top, QRect(0, 0, 1920, 40));
    EXPECT_EQ(fs.bot, QRect(0, 1010, 1920, 70));
    EXPECT_EQ(fs.playButton, QPoint(910, 490));
    const QRect win(100, 50, 1100, 700);
    EXPECT_EQ(velmo::ListRect(win, false, true), QRect(1200 - 5 - 264, 50 + 5 - 40, 264, 700 - 10 + 110));
    EXPECT_EQ(velmo::ListRect(win, true, true), QRect(1200 - 264, 50 - 40, 264, 700 + 110));
    EXPECT_EQ(velmo::ListRect(win, false, false), QRect(1200 - 5 - 264, 55, 264, 695)); // idle
    // The title bar stops where an open list panel begins: the panel's header shares its strip.
    EXPECT_EQ(velmo::TitleBarRect(QRect(105, 55, 1090, 690), false), QRect(105, 55, 1090, 40));
    EXPECT_EQ(velmo::TitleBarRect(QRect(105, 55, 1090, 690), true), QRect(105, 55, 850, 40));
    EXPECT_EQ(velmo::TitleBarRect(QRect(0, 0, 1920, 1080), true), QRect(0, 0, 1680, 40));
}

} // namespace
