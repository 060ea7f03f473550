// The built velmo program from the outside, as a user sees it: started with a clip it shows
// moving pictures, returns to idle after the clip, and ends when its window is closed.
#include "tests/fixtures/fixtures.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Ids of the visible windows whose title is exactly `title`.
QStringList VisibleWindows(const QString& title) {
    const QString out = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return out.isEmpty() ? QStringList() : out.split('\n');
}

QRect Geometry(const QString& id) {
    // "WINDOW=..\nX=..\nY=..\nWIDTH=..\nHEIGHT=..\nSCREEN=.."
    const QString out = Xdotool({"getwindowgeometry", "--shell", id});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : out.split('\n')) {
        const QString k = line.section('=', 0, 0), v = line.section('=', 1);
        if (k == "X")
            x = v.toInt();
        if (k == "Y")
            y = v.toInt();
        if (k == "WIDTH")
            w = v.toInt();
        if (k == "HEIGHT")
            h = v.toInt();
    }
    return QRect(x, y, w, h);
}

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QImage Grab(const QRect& r) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s->grabWindow(0, r.x(), r.y(), r.width(), r.height())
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
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                          std::abs(qBlue(pa[x]) - qBlue(pb[x]));
            if (d > 30)
                ++changed;
        }
    }
    return double(changed) / (a.width() * a.height());
}

TEST(VelmoProgram, PlaysAClipReturnsToIdleAndCloses) {
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    QTemporaryDir data, runtime; // a runtime folder of its own: no other velmo takes the path over
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("SDL_AUDIODRIVER", "dummy");
    QProcess velmo;
    velmo.setProcessEnvironment(env);
    velmo.setProcessChannelMode(QProcess::ForwardedChannels);
    velmo.start(VELMO_BINARY, {clip});
    ASSERT_TRUE(velmo.waitForStarted(5000));

    // Media mode: the player window covers the main window.
    ASSERT_TRUE(WaitUntil([] { return !VisibleWindows("player").isEmpty(); }, 20000))
        << "the player window never appeared";
    const QRect video = Geometry(VisibleWindows("player").first());
    ASSERT_GT(video.width(), 300);
    // The middle of the picture, away from the bars and the list window.
    const QRect probe(video.x() + video.width() / 4, video.y() + video.height() / 4, video.width() / 3,
                      video.height() / 2);
    QThread::msleep(700);
    const QImage first = Grab(probe);
    QThread::msleep(1000);
    const QImage second = Grab(probe);
    if (const char* dir = std::getenv("VELMO_E2E_SHOTS")) {
        first.save(QString("%1/e2e_1.png").arg(dir));
        second.save(QString("%1/e2e_2.png").arg(dir));
    }
    EXPECT_GT(ChangedShare(first, second), 0.02) << "the picture did not move";

    // After the clip the window set returns to idle: the player window goes away.
    EXPECT_TRUE(WaitUntil([] { return VisibleWindows("player").isEmpty(); }, 20000))
        << "the player did not return to idle";
    EXPECT_EQ(velmo.state(), QProcess::Running);

    // Close it with the caption's close button (no tray on this display: the program ends).
    const QStringList mains = VisibleWindows(QStringLiteral("Velmo影音"));
    ASSERT_FALSE(mains.isEmpty());
    const QRect main = Geometry(mains.first());
    Xdotool({"mousemove", QString::number(main.x() + main.width() - 5 - 20),
             QString::number(main.y() + 5 + 20), "click", "1"});
    if (!velmo.waitForFinished(10000)) {
        velmo.kill();
        velmo.waitForFinished(3000);
        FAIL() << "the program did not end when its window was closed";
    }
    EXPECT_EQ(velmo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velmo.exitCode(), 0);
}

} // namespace

// The program runs on an X server of its own, so that windows of tests running at the same time
// cannot cover it or take its clicks. Returns the server's process id, or 0 (then the display
// given to the test is used).
pid_t StartOwnXServer() {
    for (int n = 91; n < 140; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(lock.c_str(), F_OK) == 0)
            continue;
        const std::string display = ":" + std::to_string(n);
        const char* args[] = {"Xvfb",         display.c_str(), "-screen", "0",
                              "1920x1080x24", "-nolisten",     "tcp",     nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
            return 0;
        const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 50; ++i) {
            if (access(sock.c_str(), F_OK) == 0) {
                setenv("DISPLAY", display.c_str(), 1);
                return pid;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break; // lost the race for this number
            usleep(100000);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const pid_t xserver = StartOwnXServer();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (xserver > 0) {
        kill(xserver, SIGTERM);
        waitpid(xserver, nullptr, 0);
    }
    return rc;
}
