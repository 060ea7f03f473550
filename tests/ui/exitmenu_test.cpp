// Quit while a popup menu is open.
#include "kit/menu.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"
#include "ui/maindlg.h"
#include "zhandler/engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

using testwait::PumpUntil;

// Quit (MPRIS, SIGTERM, the tray's "退出") while the video's menu is open and a file plays: the
// menu runs its own loop inside the video's handler, so it closes first and the windows go only
// once that loop has returned (after that exit no file is probed any more: a program of its own).
TEST(ExitWithAMenuOpen, TheMenuClosesFirst) {
    CMainDlg* m = GetMainDlg();
    ASSERT_NE(m, nullptr);
    const QString clip = QString::fromStdString(fixtures::Path("av40.mp4"));
    m->PlayList()->AddFile(clip);
    m->PlayFile(clip);
    ASSERT_TRUE(PumpUntil([&] { return engine_bridge_has_playback() == 1; }));
    ASSERT_NE(m, nullptr);
    QPointer<player> p(m->Player());
    bool menuOpen = false, goneUnderTheMenu = false, leftOpen = false;
    // A stand-in for the user who closes a menu the exit left open.
    QTimer fallback;
    fallback.setSingleShot(true);
    fallback.setInterval(8000);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
        if (kit::Menu* menu = kit::Menu::ActiveMenu()) {
            leftOpen = true;
            menu->Choose(0);
        }
    });
    // While the menu's loop runs the window set must stay.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (kit::Menu::ActiveMenu() && !p)
            goneUnderTheMenu = true;
    });
    QTimer::singleShot(300, m, [&] {
        menuOpen = kit::Menu::ActiveMenu() != nullptr;
        m->ExitApp();
        fallback.start();
        watch.start();
    });
    QTest::mouseClick(m->Player(), Qt::RightButton, {}, QPoint(200, 200));
    EXPECT_TRUE(menuOpen);
    EXPECT_FALSE(goneUnderTheMenu);
    EXPECT_FALSE(leftOpen) << "the menu stayed open";
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ExistingMainDlg() == nullptr;
    }));
    EXPECT_TRUE(player::WaitForThreads(3000));
}

} // namespace
