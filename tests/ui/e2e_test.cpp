// The built velmo program from the outside, as a user sees it: started with a clip it shows
// moving pictures, returns to idle after the clip, and ends when its window is closed.
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"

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

using testwait::PollUntil;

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

QImage Grab(const QRect& r) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The frame number the fixture draws along the top edge of its picture (16 black/white blocks, most
// significant bit first), read from a grab of the player window; -1 when the grab does not show a
// fixture picture (black, the background picture, the idle window, a half-drawn frame).
int FrameNumberOnScreen(const QImage& window) {
    if (window.isNull() || window.width() < 64 || window.height() < 64)
        return -1;
    auto grey = [&](int x, int y) {
        const QRgb p = window.pixel(x, y);
        return (qRed(p) + qGreen(p) + qBlue(p)) / 3;
    };
    // The picture is fitted into the window with black bars; its rows below the strip are never
    // black (a grey ramp from 40 up, a bright bar, a tint).
    const int mid = window.height() / 2;
    int x0 = 0, x1 = window.width() - 1;
    while (x0 < x1 && grey(x0, mid) < 12)
        ++x0;
    while (x1 > x0 && grey(x1, mid) < 12)
        --x1;
    const int w = x1 - x0 + 1;
    if (w < 64)
        return -1;
    const int h = w * 3 / 4; // the fixture's 320x240
    const int y0 = (window.height() - h) / 2;
    if (y0 < 0)
        return -1;
    const int stripRow = y0 + h / 32;
    const double block = w / 16.0;
    int n = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int g = grey(x0 + static_cast<int>((bit + 0.5) * block), stripRow);
        if (g > 60 && g < 190)
            return -1; // neither a black nor a white block
        n = (n << 1) | (g >= 190 ? 1 : 0);
    }
    return n;
}

// Waits for a grab of `r` that shows a fixture picture; its frame number, or -1 after `ms`.
int WaitForFrameNumber(const QRect& r, int ms, QImage* shot) {
    int n = -1;
    const bool found = PollUntil(
        [&] {
            *shot = Grab(r);
            n = FrameNumberOnScreen(*shot);
            return n >= 0;
        },
        ms);
    return found ? n : -1;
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
    ASSERT_TRUE(PollUntil([] { return !VisibleWindows("player").isEmpty(); }, 20000))
        << "the player window never appeared";
    const QRect video = Geometry(VisibleWindows("player").first());
    ASSERT_GT(video.width(), 300);
    // Moving pictures: two grabs some time apart both show the clip's picture (not black, not the
    // background), and the later one a later frame.
    QImage first, second;
    const int n1 = WaitForFrameNumber(video, 10000, &first);
    QThread::msleep(600);
    const int n2 = WaitForFrameNumber(video, 3000, &second);
    if (const char* dir = std::getenv("VELMO_E2E_SHOTS")) {
        first.save(QString("%1/e2e_1.png").arg(dir));
        second.save(QString("%1/e2e_2.png").arg(dir));
    }
    EXPECT_GE(n1, 0) << "no picture of the clip on the screen";
    EXPECT_GT(n2, n1) << "the picture did not move";
    EXPECT_LT(n2, 75); // the clip has 75 frames

    // After the clip the window set returns to idle: the player window goes away.
    EXPECT_TRUE(PollUntil([] { return VisibleWindows("player").isEmpty(); }, 20000))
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
// given to the test is used). Not needed under scripts/with-display.sh, which gives each test a
// private server.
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
    // scripts/with-display.sh (used by ctest) gives the test a private server already.
    const char* given = std::getenv("DISPLAY");
    const char* privateDisplay = std::getenv("VELMO_PRIVATE_DISPLAY");
    const bool isPrivate = given && privateDisplay && std::string(given) == privateDisplay;
    const pid_t xserver = isPrivate ? 0 : StartOwnXServer();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (xserver > 0) {
        kill(xserver, SIGTERM);
        waitpid(xserver, nullptr, 0);
    }
    return rc;
}
