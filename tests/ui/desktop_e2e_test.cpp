// The built velmo program on a desktop with a real window manager, as many users run it: openbox
// alone (no compositor: window opacity does nothing there) or openbox with xcompmgr. The test
// starts its own X server, window manager and, with VELMO_DESKTOP=openbox+xcompmgr, the
// compositor. A bare X server stacks windows by map order and hides stacking faults; a window
// manager restacks on every click, minimise and restore.
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
// Xlib after Qt: its macros clash with Qt's names.
#include "tests/support/desktop.h"

namespace {

using testwait::PollUntil;

QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A search stops at the first window that goes away while it runs (tool tips come and go): two
// searches a moment apart, together.
QStringList VisibleWindows(const QString& title) {
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        const QString out = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        for (const QString& id : out.split('\n', Qt::SkipEmptyParts))
            if (!ids.contains(id))
                ids << id;
        if (i == 0)
            QThread::msleep(50);
    }
    return ids;
}

QRect Geometry(const QString& id) {
    const QString out = Xdotool({"getwindowgeometry", "--shell", id});
    int v[4] = {0, 0, 0, 0};
    const char* keys[4] = {"X", "Y", "WIDTH", "HEIGHT"};
    for (const QString& line : out.split('\n'))
        for (int i = 0; i < 4; ++i)
            if (line.section('=', 0, 0) == keys[i])
                v[i] = line.section('=', 1).toInt();
    return QRect(v[0], v[1], v[2], v[3]);
}

// Window ids bottom to top, as the window manager stacks them.
QStringList Stacking() {
    QProcess p;
    p.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    p.waitForFinished(5000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QStringList ids;
    for (const QString& part : out.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids << QString::number(part.trimmed().toULong(nullptr, 16));
    return ids;
}

QRect PlayerRect() {
    const QStringList ids = VisibleWindows("player");
    return ids.isEmpty() ? QRect() : Geometry(ids.first());
}

QImage Grab(const QRect& r) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

double ChangedShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return 0;
    long changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                    std::abs(qBlue(pa[x]) - qBlue(pb[x])) >
                30)
                ++changed;
    }
    return double(changed) / (a.width() * a.height());
}

// Share of pixels that change within a second in the middle of `r` (away from bars and list).
double Movement(const QRect& r, const QString& shotName = QString()) {
    const QRect probe(r.x() + r.width() / 4, r.y() + r.height() / 4, r.width() / 3, r.height() / 2);
    const QImage first = Grab(probe);
    QThread::msleep(1000);
    const QImage second = Grab(probe);
    if (const char* dir = std::getenv("VELMO_E2E_SHOTS"); dir && !shotName.isEmpty())
        Grab(QGuiApplication::primaryScreen()->geometry())
            .save(QString("%1/%2-%3.png").arg(dir, qEnvironmentVariable("VELMO_DESKTOP"), shotName));
    return ChangedShare(first, second);
}

TEST(VelmoOnADesktop, PicturesFullScreenMinimiseAndRestore) {
    const QString clip = QString::fromStdString(fixtures::Path("av40.mp4"));
    QTemporaryDir data, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    // A private runtime folder: the single-instance socket of a program another test started must
    // not take this one's file over.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("SDL_AUDIODRIVER", "dummy");
    QProcess velmo;
    velmo.setProcessEnvironment(env);
    velmo.setProcessChannelMode(QProcess::ForwardedChannels);
    velmo.start(VELMO_BINARY, {clip});
    ASSERT_TRUE(velmo.waitForStarted(5000));
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(3000);
            }
        }
    } ender{velmo};

    // Moving pictures where the main window is: not the idle look of a main window stacked over
    // the video.
    ASSERT_TRUE(PollUntil([] { return !PlayerRect().isEmpty(); }, 20000)) << "no player window";
    QThread::msleep(700);
    const QRect normal = PlayerRect();
    EXPECT_GT(Movement(normal, "1-window"), 0.02) << "the video is not seen";

    // Full screen by a double click on the video, back with Esc.
    const QPoint c = normal.center();
    Xdotool({"mousemove", QString::number(c.x()), QString::number(c.y())});
    Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(PollUntil([&] { return PlayerRect() == screen; }, 5000))
        << "full screen: the player is at " << PlayerRect().x() << "," << PlayerRect().y() << " "
        << PlayerRect().width() << "x" << PlayerRect().height();
    QThread::msleep(500);
    EXPECT_GT(Movement(screen, "2-fullscreen"), 0.02) << "no moving pictures in full screen";
    // The control bar slides in over the full-screen video when the cursor is on its strip.
    Xdotool({"mousemove", QString::number(screen.center().x()), QString::number(screen.bottom() - 10)});
    QString barId;
    EXPECT_TRUE(PollUntil(
        [&] {
            for (const QString& id : VisibleWindows(QStringLiteral("Velmo影音")))
                if (Geometry(id) == QRect(0, screen.bottom() - 69, screen.width(), 70))
                    barId = id;
            return !barId.isEmpty();
        },
        3000))
        << "no control bar in full screen";
    const QStringList order = Stacking();
    EXPECT_GT(order.indexOf(barId), order.indexOf(VisibleWindows("player").value(0)))
        << "the bar is under the video";
    if (const char* dir = std::getenv("VELMO_E2E_SHOTS"))
        Grab(screen).save(
            QString("%1/%2-2-fullscreen-bar.png").arg(dir, qEnvironmentVariable("VELMO_DESKTOP")));
    Xdotool({"mousemove", QString::number(screen.center().x()), QString::number(screen.center().y())});
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(PollUntil([&] { return PlayerRect() == normal; }, 5000)) << "full screen did not end";

    // Minimise and restore through the window manager: the player goes and comes back playing.
    Xdotool({"mousemove", "5", "5"}); // away from the windows and their tool tips
    QThread::msleep(300);
    QString mainId, seen;
    for (const QString& id : VisibleWindows(QStringLiteral("Velmo影音"))) {
        const QRect g = Geometry(id);
        seen += QString(" %1:%2,%3 %4x%5").arg(id).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        if (g.contains(normal))
            mainId = id;
    }
    ASSERT_FALSE(mainId.isEmpty()) << "windows:" << seen.toStdString() << " video " << normal.x() << ","
                                   << normal.y();
    Xdotool({"windowminimize", mainId});
    EXPECT_TRUE(PollUntil([] { return PlayerRect().isEmpty(); }, 5000)) << "minimised, the video stays";
    QThread::msleep(500);
    Xdotool({"windowactivate", mainId}); // as a task bar does
    EXPECT_TRUE(PollUntil([&] { return PlayerRect() == normal; }, 5000)) << "restore shows no video";
    QThread::msleep(700);
    EXPECT_GT(Movement(normal, "3-restored"), 0.02) << "restored, the video does not play";
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char* kind = std::getenv("VELMO_DESKTOP");
    const std::string desktop = kind ? kind : "openbox";
    if (!std::getenv("VELMO_DESKTOP"))
        setenv("VELMO_DESKTOP", desktop.c_str(), 1);
    const std::vector<pid_t> pids = testdesktop::Start(desktop);
    int rc = 0;
    if (pids.size() != testdesktop::Programs(desktop)) {
        fprintf(stderr, "desktop '%s' could not be started (Xvfb, openbox, xcompmgr installed?)\n",
                desktop.c_str());
        rc = 1;
    } else {
        QGuiApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    testdesktop::Stop(pids);
    return rc;
}
