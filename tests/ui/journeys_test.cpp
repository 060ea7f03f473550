// Journeys: the built velmo program used as a person uses it, on a desktop of its own (Xvfb and
// openbox; with VELMO_DESKTOP=openbox+xcompmgr also the compositor), driven with real input
// (xdotool). After every action the runner waits until the window set has settled (no map, move,
// resize, restack or shape change for a while: slides and timers are over) and only then reads
// what a person sees: which windows are mapped, where, and which lies over which; whether the
// list's toggle and panel show; whether the picture moves; the playing file, its state and time
// (MPRIS, as a desktop widget shows them); the list's rows (the history file, saved within a second
// of a change). A failed step saves a picture of the screen in the test's output folder
// (VELMO_JOURNEY_OUT, else journeys/ beside the test program); VELMO_JOURNEY_SHOTS=1 saves one
// after every step and prints the windows.
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <libavutil/log.h>
}

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "tests/support/desktop.h"
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testwait::PollUntil;

Display* g_dpy = nullptr;
QString g_bus; // the private session bus
std::unique_ptr<QDBusConnection> g_conn;

int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0; // a window that went away between two requests
}

// ---------------------------------------------------------------- what the X server says

QByteArray Prop(Window w, const char* name, Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    QByteArray out;
    if (XGetWindowProperty(g_dpy, w, XInternAtom(g_dpy, name, False), 0, 4096, False, type, &actual, &format,
                           &n, &after, &data) == Success &&
        data) {
        out = QByteArray(reinterpret_cast<const char*>(data),
                         int(n * (format == 32 ? sizeof(long) : format / 8)));
        XFree(data);
    }
    return out;
}

struct Win {
    Window id = 0;
    QRect rect; // on the screen
    bool mapped = false;
    QRegion shape; // where it takes input, in window coordinates
    bool operator==(const Win& o) const {
        return id == o.id && rect == o.rect && mapped == o.mapped && shape == o.shape;
    }
    bool Takes(const QPoint& screen) const { return mapped && shape.contains(screen - rect.topLeft()); }
};

// The player's windows by role (the layout's name: XML_MAINWND, XML_BOT, XML_LIST, XML_PLAYER,
// XML_TOP, XML_BTNPLAY) and the window manager's stacking of the managed windows.
struct State {
    std::map<QString, Win> win;
    std::vector<Window> stacking; // bottom to top
    bool operator==(const State& o) const { return win == o.win && stacking == o.stacking; }
    Win W(const char* role) const {
        auto it = win.find(role);
        return it == win.end() ? Win() : it->second;
    }
    int Level(const char* role) const {
        const Window id = W(role).id;
        for (size_t i = 0; i < stacking.size(); ++i)
            if (stacking[i] == id)
                return int(i);
        return -1;
    }
    bool Over(const char* upper, const char* lower) const {
        return Level(lower) >= 0 && Level(upper) > Level(lower);
    }
    QString Describe() const {
        QString s;
        for (const auto& [role, w] : win)
            s += QString("\n      %1%2 at %3,%4 %5x%6, level %7")
                     .arg(role, w.mapped ? QString() : QString(" (unmapped)"))
                     .arg(w.rect.x())
                     .arg(w.rect.y())
                     .arg(w.rect.width())
                     .arg(w.rect.height())
                     .arg(Level(role.toLatin1().constData()));
        return s;
    }
};

void Collect(Window w, long pid, State& st, int depth) {
    const QByteArray role = Prop(w, "WM_WINDOW_ROLE", XA_STRING);
    if (!role.isEmpty()) {
        const QByteArray p = Prop(w, "_NET_WM_PID", XA_CARDINAL);
        if (p.size() < int(sizeof(long)) || *reinterpret_cast<const long*>(p.constData()) != pid)
            return;
        XWindowAttributes a;
        if (!XGetWindowAttributes(g_dpy, w, &a))
            return;
        Win v;
        v.id = w;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(g_dpy, w, DefaultRootWindow(g_dpy), 0, 0, &x, &y, &child);
        v.rect = QRect(x, y, a.width, a.height);
        v.mapped = a.map_state == IsViewable;
        // Input reaches a window where both its bounding shape (what it draws) and its input shape
        // lie.
        for (const int kind : {ShapeBounding, ShapeInput}) {
            QRegion part;
            int count = 0, ordering = 0;
            if (XRectangle* r = XShapeGetRectangles(g_dpy, w, kind, &count, &ordering)) {
                for (int i = 0; i < count; ++i)
                    part += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
                XFree(r);
            }
            v.shape = kind == ShapeBounding ? part : v.shape & part;
        }
        st.win[QString::fromLatin1(role.constData()).trimmed()] = v;
        return;
    }
    if (depth >= 2) // the root, the window manager's frames, the clients
        return;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(g_dpy, w, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        Collect(children[i], pid, st, depth + 1);
    if (children)
        XFree(children);
}

State Snapshot(long pid) {
    State st;
    XSync(g_dpy, False);
    Collect(DefaultRootWindow(g_dpy), pid, st, 0);
    const QByteArray list = Prop(DefaultRootWindow(g_dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto* ids = reinterpret_cast<const long*>(list.constData());
    for (size_t i = 0; i < list.size() / sizeof(long); ++i)
        st.stacking.push_back(Window(ids[i]));
    return st;
}

QRect Screen() {
    return QRect(0, 0, DisplayWidth(g_dpy, DefaultScreen(g_dpy)), DisplayHeight(g_dpy, DefaultScreen(g_dpy)));
}

// The screen as shown (the root window holds what the compositor paints, where one runs).
QImage Grab(const QRect& r) {
    XImage* img =
        XGetImage(g_dpy, DefaultRootWindow(g_dpy), r.x(), r.y(), r.width(), r.height(), AllPlanes, ZPixmap);
    if (!img)
        return QImage();
    QImage out = QImage(reinterpret_cast<const uchar*>(img->data), img->width, img->height,
                        img->bytes_per_line, QImage::Format_RGB32)
                     .copy();
    XDestroyImage(img);
    return out;
}

// Share of the pixels of the middle of `r` (away from bars and list) that change within `ms`.
double Movement(const QRect& r, int ms = 500) {
    const QRect probe(r.x() + r.width() / 4, r.y() + r.height() / 4, r.width() / 3, r.height() / 2);
    const QImage a = Grab(probe);
    QThread::msleep(ms);
    const QImage b = Grab(probe);
    if (a.isNull() || a.size() != b.size())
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

void Xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(5000);
}

// ---------------------------------------------------------------- one journey

class Journey {
  public:
    Journey() {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_DATA_HOME", home_.path() + "/share");
        env_.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        // A runtime folder of its own: the single-instance socket of another test's player must
        // not take this one's paths.
        QDir().mkpath(home_.path() + "/run");
        QFile::setPermissions(home_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert("XDG_RUNTIME_DIR", home_.path() + "/run");
        env_.insert("DBUS_SESSION_BUS_ADDRESS", g_bus);
        env_.insert("SDL_AUDIODRIVER", "dummy");
    }
    ~Journey() {
        if (velmo_.state() != QProcess::NotRunning) {
            Call("Quit", "org.mpris.MediaPlayer2");
            if (!velmo_.waitForFinished(5000)) {
                velmo_.kill();
                velmo_.waitForFinished(3000);
            }
        }
        // The next journey's player must not meet this one's bus name.
        EXPECT_TRUE(PollUntil(
            [] { return !g_conn->interface()->isServiceRegistered("org.mpris.MediaPlayer2.velmo").value(); },
            3000, 50))
            << "timed out waiting for the player's bus name to go";
    }
    QString Dir() const { return home_.path(); }
    // For the player to be started (a setup's choice, e.g. the engine's output path).
    void SetEnv(const QString& name, const QString& value) { env_.insert(name, value); }

    void Start(const QStringList& args) {
        velmo_.setProcessEnvironment(env_);
        velmo_.setProcessChannelMode(QProcess::ForwardedChannels);
        velmo_.start(QStringLiteral(VELMO_BINARY), args);
        velmo_.waitForStarted(5000);
    }
    // A later `velmo ARGS`: its exit code, -1 when it did not end within 15 s.
    int RunLater(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VELMO_BINARY), args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished(3000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The process's state as of now (without an event loop QProcess learns of an end only when
    // asked to wait).
    bool Running() const {
        velmo_.waitForFinished(0);
        return velmo_.state() == QProcess::Running;
    }
    // How the player ended, when it has.
    QString Ended() const {
        if (Running())
            return {};
        return velmo_.exitStatus() == QProcess::CrashExit
                   ? QString("velmo crashed (%1)").arg(velmo_.errorString())
                   : QString("velmo ended with %1").arg(velmo_.exitCode());
    }

    // Waits until nothing of the window set has changed for `quietMs` (at most `maxMs`) and keeps
    // that state for the checks.
    const State& Settle(int quietMs = 400, int maxMs = 8000) {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        State last = Snapshot(velmo_.processId());
        while (total.elapsed() < maxMs) {
            QThread::msleep(40);
            State now = Snapshot(velmo_.processId());
            if (!(now == last)) {
                last = std::move(now);
                quiet.restart();
            } else if (quiet.elapsed() >= quietMs) {
                break;
            }
        }
        state_ = std::move(last);
        return state_;
    }
    const State& S() const { return state_; }
    // Settles again and again until `pred` holds for the settled state, up to `ms`.
    bool SettleUntil(const std::function<bool(const State&)>& pred, int ms) {
        return PollUntil([&] { return pred(Settle(250)); }, ms, 20);
    }

    void Move(const QPoint& p) { Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }
    void Click(const QPoint& p) {
        Move(p);
        QThread::msleep(60);
        Xdotool({"click", "1"});
    }
    void DoubleClick(const QPoint& p) {
        Move(p);
        QThread::msleep(60);
        Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    }
    void Key(const QString& key) { Xdotool({"key", "--clearmodifiers", key}); }
    void RightClick(const QPoint& p) {
        Move(p);
        QThread::msleep(60);
        Xdotool({"click", "3"});
    }
    // A popup menu of the player is on the screen: an override-redirect window of the root without
    // a role of the window set that is no tool tip (a notice).
    bool MenuShown() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        bool shown = false;
        XSync(g_dpy, False);
        if (!XQueryTree(g_dpy, DefaultRootWindow(g_dpy), &root, &parent, &children, &n))
            return false;
        const Atom tip = XInternAtom(g_dpy, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
        for (unsigned int i = 0; i < n && !shown; ++i) {
            const QByteArray p = Prop(children[i], "_NET_WM_PID", XA_CARDINAL);
            if (p.size() < int(sizeof(long)) ||
                *reinterpret_cast<const long*>(p.constData()) != velmo_.processId())
                continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(g_dpy, children[i], &a) || a.map_state != IsViewable ||
                !a.override_redirect || !Prop(children[i], "WM_WINDOW_ROLE", XA_STRING).isEmpty())
                continue;
            const QByteArray types = Prop(children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
            const auto* t = reinterpret_cast<const long*>(types.constData());
            bool isTip = false;
            for (size_t k = 0; k < types.size() / sizeof(long); ++k)
                isTip = isTip || Atom(t[k]) == tip;
            shown = !isTip;
        }
        if (children)
            XFree(children);
        return shown;
    }
    // Ends the player as the session does at logout.
    void Terminate() { ::kill(pid_t(velmo_.processId()), SIGTERM); }
    // Waits up to `ms` for the player to end: true when it ended with 0.
    bool EndsWith0(int ms) {
        return PollUntil([&] { return !Running(); }, ms, 50) && velmo_.exitStatus() == QProcess::NormalExit &&
               velmo_.exitCode() == 0;
    }

    // MPRIS, what a desktop widget shows: the playing file, the state and the time.
    QString PlayState() { return PlayerProp("PlaybackStatus").toString(); }
    QString Title() {
        QVariantMap md;
        const QVariant v = PlayerProp("Metadata");
        if (v.canConvert<QDBusArgument>())
            v.value<QDBusArgument>() >> md;
        return md.value("xesam:title").toString();
    }
    qlonglong PositionUs() { return PlayerProp("Position").toLongLong(); }
    void Call(const QString& method, const QString& iface = "org.mpris.MediaPlayer2.Player") {
        QDBusMessage m = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmo",
                                                        "/org/mpris/MediaPlayer2", iface, method);
        g_conn->call(m, QDBus::Block, 3000);
    }
    // The list's rows (groups and files) as the history file holds them, in list order.
    QStringList Rows() const {
        QFile f(home_.path() + "/share/Velmovia/binary");
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        constexpr int kRecord = 1048, kPath = 8;
        for (int at = 0; at + kRecord <= all.size(); at += kRecord)
            out << QString::fromUtf16(reinterpret_cast<const char16_t*>(all.constData() + at + kPath));
        return out;
    }

    // The list window's toggle (at its left edge, 40 % down) and its panel, by the input shape.
    QPoint TogglePoint() const {
        const QRect l = state_.W("XML_LIST").rect;
        return QPoint(l.x() + 12, l.y() + int(l.height() * 0.4) + 32);
    }
    QPoint PanelPoint() const {
        const QRect l = state_.W("XML_LIST").rect;
        return QPoint(l.x() + 140, l.y() + l.height() / 2);
    }
    bool ToggleShown() const { return state_.W("XML_LIST").Takes(TogglePoint()); }
    bool PanelShown() const { return state_.W("XML_LIST").Takes(PanelPoint()); }
    // Hovers the list window's left edge until its toggle shows.
    bool HoverToggle() {
        Settle();
        for (int i = 0; i < 3; ++i) {
            Move(TogglePoint() + QPoint(i, 0));
            if (SettleUntil([&](const State&) { return ToggleShown(); }, 2000))
                return true;
        }
        return false;
    }

    void Shot(const QString& file) const { Grab(Screen()).save(file); }

  private:
    QVariant PlayerProp(const QString& name) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmo", "/org/mpris/MediaPlayer2",
                                           "org.freedesktop.DBus.Properties", "Get");
        m << QString("org.mpris.MediaPlayer2.Player") << name;
        QDBusMessage r = g_conn->call(m, QDBus::Block, 2000);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return QVariant();
        return r.arguments().first().value<QDBusVariant>().variant();
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    mutable QProcess velmo_;
    State state_;
};

// ---------------------------------------------------------------- steps

// A step acts and then checks; it returns what is wrong, empty when all is as it should be.
using Check = std::function<QString(Journey&)>;
struct Step {
    const char* what;
    Check run;
};
struct JourneyDef {
    const char* name;
    std::function<QStringList(Journey&)> setup; // makes the media, returns the command line
    std::vector<Step> steps;
};

QString Fail(const QString& why, const Journey& j) {
    const QString ended = j.Ended();
    return why + (ended.isEmpty() ? QString() : " (" + ended + ")") + "\n    windows:" + j.S().Describe();
}

QString Copy(const char* fixture, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::copy(QString::fromStdString(fixtures::Path(fixture)), to);
    return to;
}

// The idle look: the main window with its control bar at the bottom and the list window at the
// right edge of its body (inside the 5-px border), both above it; no video window.
QString IdleLook(Journey& j) {
    const State& s = j.Settle();
    const Win main = s.W("XML_MAINWND"), bot = s.W("XML_BOT"), list = s.W("XML_LIST");
    if (!main.mapped)
        return Fail("the main window is not mapped", j);
    if (!bot.mapped || !main.rect.contains(bot.rect) || bot.rect.bottom() < main.rect.bottom() - 10)
        return Fail("no control bar at the bottom of the main window", j);
    if (!list.mapped || list.rect.right() != main.rect.right() - 5 || list.rect.y() != main.rect.y() + 5)
        return Fail("no list window at the right edge of the main window's body", j);
    if (s.W("XML_PLAYER").mapped)
        return Fail("the video window is still mapped", j);
    if (!s.Over("XML_BOT", "XML_MAINWND"))
        return Fail("the control bar lies under the main window", j);
    if (!s.Over("XML_LIST", "XML_MAINWND"))
        return Fail("the list window lies under the main window", j);
    return {};
}

// A video plays: the file named `title` plays, its picture moves, and the windows over the video
// (the list, and what else shows) lie over it, the video over the main window.
QString Playing(Journey& j, const QString& title) {
    if (!PollUntil([&] { return j.PlayState() == "Playing" && j.Title() == title; }, 20000, 100))
        return Fail(QString("not playing %1 (state %2, file %3)").arg(title, j.PlayState(), j.Title()), j);
    const State& s = j.Settle();
    const Win player = s.W("XML_PLAYER");
    if (!player.mapped)
        return Fail("no video window", j);
    if (!s.W("XML_MAINWND").rect.contains(player.rect) && player.rect != Screen())
        return Fail("the video lies outside the main window", j);
    if (Movement(player.rect) < 0.02)
        return Fail("the picture does not move", j);
    if (!s.Over("XML_PLAYER", "XML_MAINWND"))
        return Fail("the video lies under the main window", j);
    for (const char* over : {"XML_LIST", "XML_BOT", "XML_TOP", "XML_BTNPLAY"})
        if (s.W(over).mapped && !s.Over(over, "XML_PLAYER"))
            return Fail(QString("%1 lies under the video").arg(over), j);
    return {};
}

// Opens the list panel with its toggle (and closes it again): the toggle stays reachable.
QString ToggleOpens(Journey& j, bool closeAgain) {
    if (!j.HoverToggle())
        return Fail("hovering the list window's edge shows no toggle", j);
    j.Click(j.TogglePoint());
    if (!j.SettleUntil([&](const State&) { return j.PanelShown(); }, 3000))
        return Fail("the toggle did not open the panel", j);
    if (!closeAgain)
        return {};
    j.Click(j.TogglePoint());
    if (!j.SettleUntil([&](const State&) { return !j.PanelShown(); }, 3000))
        return Fail("the toggle did not close the panel", j);
    if (!j.S().W("XML_LIST").mapped)
        return Fail("the list window went with the panel", j);
    return {};
}

// The control bar over a video: the cursor on the bottom strip of `video` slides it in.
QString BarOverVideo(Journey& j, const QRect& video) {
    j.Move(QPoint(video.center().x(), video.bottom() - 10));
    if (!j.SettleUntil(
            [&](const State& s) {
                const Win bot = s.W("XML_BOT");
                return bot.mapped && bot.rect.bottom() == video.bottom() &&
                       bot.rect.width() == video.width() && s.Over("XML_BOT", "XML_PLAYER");
            },
            4000))
        return Fail("no control bar over the bottom of the video", j);
    return {};
}

// ---------------------------------------------------------------- the picture as shown

// Where a 320 x 240 picture (the fixtures' clips) is drawn in `area`: the largest 4:3 rectangle,
// centred.
QRect PictureIn(const QRect& area) {
    int h = area.height(), w = h * 4 / 3 / 2 * 2;
    if (w > area.width()) {
        w = area.width();
        h = w * 3 / 4 / 2 * 2;
    }
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

// Share of the pixels of `r` on the screen that are black (every channel below 24). No pixel of
// the clips' pattern under its top strip is: the letterbox bars and an undrawn window are.
double BlackShare(const QRect& r) {
    const QImage img = Grab(r.intersected(Screen()));
    if (img.isNull() || img.width() * img.height() == 0)
        return 1;
    long black = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qRed(line[x]) < 24 && qGreen(line[x]) < 24 && qBlue(line[x]) < 24)
                ++black;
    }
    return double(black) / (img.width() * img.height());
}

// The picture in the video window `video` is drawn all over (below the clip's strip of frame
// bits at its top), and round the play button, where it shows, nothing is black: neither the
// button's corners nor a ring round it.
QString PictureDrawn(Journey& j, const QRect& video) {
    const QRect pic = PictureIn(video);
    const QRect body =
        pic.adjusted(pic.width() / 20, pic.height() / 8, -pic.width() / 20, -pic.height() / 20);
    if (const double b = BlackShare(body); b > 0.01)
        return Fail(QString("the picture is not drawn: %1 % of it is black").arg(int(b * 100)), j);
    const Win button = j.S().W("XML_BTNPLAY");
    if (button.mapped) {
        const QRect r = button.rect;
        for (const QRect corner :
             {QRect(r.x(), r.y(), 10, 10), QRect(r.right() - 9, r.y(), 10, 10),
              QRect(r.x(), r.bottom() - 9, 10, 10), QRect(r.right() - 9, r.bottom() - 9, 10, 10)})
            if (BlackShare(corner) > 0.05)
                return Fail(QString("black corners round the play button at %1,%2").arg(r.x()).arg(r.y()), j);
        // The shadow ring between the button's radius 37 and 42 round its centre.
        const QRect ring = r.adjusted(8, 8, -8, -8);
        long black = 0;
        for (int a = 0; a < 32; ++a) {
            const double t = a * M_PI / 16;
            const QPoint p = r.topLeft() + QPoint(50 + int(std::lround(39.5 * std::cos(t))),
                                                  50 + int(std::lround(39.5 * std::sin(t))));
            if (ring.contains(p) && BlackShare(QRect(p, QSize(1, 1))) > 0)
                ++black;
        }
        if (black > 2)
            return Fail(QString("a black ring round the play button (%1 of 32 points)").arg(black), j);
    }
    return {};
}

// Parks the pointer where no bar, toggle or list shows (off the window set; in full screen over the
// video's left part), then lets the set settle.
void PointerAway(Journey& j) {
    const QRect video = j.S().W("XML_PLAYER").rect;
    // Over the video's middle first: the bars go when the pointer leaves their strips there.
    j.Move(QPoint(video.x() + video.width() / 3, video.center().y()));
    QThread::msleep(150);
    if (video != Screen())
        j.Move(QPoint(3, Screen().height() - 3));
    j.Settle();
}

// A drag with the left button, from `from` by `by`, with the window set settled at its start.
void Drag(Journey& j, const QPoint& from, const QPoint& by) {
    j.Move(from);
    j.Settle(300, 3000);
    j.Move(from); // the pointer where the press goes, also when a bar slid in meanwhile
    QThread::msleep(60);
    Xdotool({"mousedown", "1"});
    QThread::msleep(80);
    const QPoint mid = from + by / 2, to = from + by;
    Xdotool({"mousemove", QString::number(mid.x()), QString::number(mid.y())});
    QThread::msleep(80);
    Xdotool({"mousemove", QString::number(to.x()), QString::number(to.y())});
    QThread::msleep(120);
    Xdotool({"mouseup", "1"});
}

// Drags every edge and corner of the video (a bar slides in over the top and bottom ones and
// takes the drag), or in the idle look of the main window's body: the main window follows by the
// drag's distance, the video fills its body.
QString EdgeDrags(Journey& j, bool video = true) {
    struct Case {
        const char* what;
        double fx, fy; // where on the video: 0 left / top edge, 1 right / bottom edge, else a share
        QPoint by;
    } cases[] = {
        {"right edge", 1, 0.5, {60, 0}},       {"bottom-right corner", 1, 1, {-50, -40}},
        {"left edge", 0, 0.5, {-40, 0}},       {"top edge", 0.3, 0, {0, -30}},
        {"top-left corner", 0, 0, {20, 20}},   {"bottom edge", 0.3, 1, {0, 30}},
        {"top-right corner", 1, 0, {-30, 25}}, {"bottom-left corner", 0, 1, {25, -20}},
    };
    for (const Case& c : cases) {
        const QRect main = j.Settle().W("XML_MAINWND").rect;
        const QRect area = video ? j.S().W("XML_PLAYER").rect : main.adjusted(5, 5, -5, -5);
        const auto at = [](double f, int lo, int len) {
            return f == 0 ? lo + 1 : f == 1 ? lo + len - 2 : lo + int(len * f);
        };
        const QPoint from(at(c.fx, area.x(), area.width()), at(c.fy, area.y(), area.height()));
        QRect want = main;
        if (c.fx == 0)
            want.setLeft(main.left() + c.by.x());
        if (c.fx == 1)
            want.setRight(main.right() + c.by.x());
        if (c.fy == 0)
            want.setTop(main.top() + c.by.y());
        if (c.fy == 1)
            want.setBottom(main.bottom() + c.by.y());
        Drag(j, from, c.by);
        if (!j.SettleUntil([&](const State& s) { return s.W("XML_MAINWND").rect == want; }, 4000))
            return Fail(QString("a drag at the %1 by %2,%3: the window is not %4,%5 %6x%7")
                            .arg(c.what)
                            .arg(c.by.x())
                            .arg(c.by.y())
                            .arg(want.x())
                            .arg(want.y())
                            .arg(want.width())
                            .arg(want.height()),
                        j);
        if (video &&
            !j.SettleUntil(
                [&](const State& s) { return s.W("XML_PLAYER").rect == want.adjusted(5, 5, -5, -5); }, 3000))
            return Fail(
                QString("after the drag at the %1 the video does not fill the window's body").arg(c.what), j);
    }
    return {};
}

// The title bar over the top of `video`: the pointer on the top strip slides it in, along the
// video's top and as wide as it (`width` when less), its buttons on the screen.
QString TitleBarOver(Journey& j, const QRect& video, int width = -1) {
    if (width < 0)
        width = video.width();
    PointerAway(j);
    j.Move(QPoint(video.x() + video.width() / 3, video.y() + 12));
    if (!j.SettleUntil(
            [&](const State& s) {
                const Win top = s.W("XML_TOP");
                return top.mapped && top.rect.topLeft() == video.topLeft() && top.rect.width() == width;
            },
            4000))
        return Fail(QString("no title bar along the top of the video at %1,%2 %3 wide")
                        .arg(video.x())
                        .arg(video.y())
                        .arg(width),
                    j);
    if (!Screen().contains(j.S().W("XML_TOP").rect))
        return Fail("the title bar's buttons are off the screen", j);
    return {};
}

// Clicks the title bar's maximise or restore button (both at 80 to 40 px from its right end).
void ClickSizeButton(Journey& j) {
    const QRect t = j.S().W("XML_TOP").rect;
    j.Click(QPoint(t.right() - 60, t.y() + 20));
}

// A paused picture through size changes: paused by a click, shrunk and grown, full screen and
// back; the picture is drawn again each time.
std::vector<Step> PausedPictureSteps() {
    return {
        {"paused by a click: the picture stays, the play button has no dark ring",
         [](Journey& j) {
             const QRect video = j.S().W("XML_PLAYER").rect;
             j.Click(QPoint(video.x() + video.width() / 3, video.center().y()));
             if (!PollUntil([&] { return j.PlayState() == "Paused"; }, 3000, 50))
                 return Fail("a click on the video did not pause", j);
             PointerAway(j);
             if (!j.SettleUntil([](const State& s) { return s.W("XML_BTNPLAY").mapped; }, 3000))
                 return Fail("no play button over the paused video", j);
             return PictureDrawn(j, video);
         }},
        {"paused, shrunk and grown: the picture is drawn again at each size",
         [](Journey& j) {
             for (const QSize size : {QSize(900, 600), QSize(1300, 800), QSize(1000, 650)}) {
                 const Win main = j.S().W("XML_MAINWND");
                 const QRect oldButton = j.S().W("XML_BTNPLAY").rect;
                 Xdotool({"windowsize", QString::number(main.id), QString::number(size.width()),
                          QString::number(size.height())});
                 if (!j.SettleUntil(
                         [&](const State& s) {
                             return s.W("XML_MAINWND").rect.size() == size &&
                                    s.W("XML_PLAYER").rect ==
                                        s.W("XML_MAINWND").rect.adjusted(5, 5, -5, -5) &&
                                    s.W("XML_BTNPLAY").mapped;
                         },
                         5000))
                     return Fail(QString("not resized to %1x%2 with the video and its play button")
                                     .arg(size.width())
                                     .arg(size.height()),
                                 j);
                 const QRect video = j.S().W("XML_PLAYER").rect;
                 if (QString e = PictureDrawn(j, video); !e.isEmpty())
                     return QString("at %1x%2: ").arg(size.width()).arg(size.height()) + e;
                 const QRect old = oldButton.intersected(PictureIn(video));
                 if (!old.isEmpty() && !j.S().W("XML_BTNPLAY").rect.intersects(old) && BlackShare(old) > 0.02)
                     return Fail("a black square where the play button was", j);
             }
             return j.PlayState() == "Paused" ? QString() : Fail("the resizes changed the playback", j);
         }},
        {"paused, full screen by a double click and back with Esc: the picture each time",
         [](Journey& j) {
             const QRect before = j.S().W("XML_PLAYER").rect;
             j.DoubleClick(QPoint(before.x() + before.width() / 3, before.center().y()));
             if (!j.SettleUntil([&](const State& s) { return s.W("XML_PLAYER").rect == Screen(); }, 6000))
                 return Fail("no full screen", j);
             PointerAway(j);
             if (QString e = PictureDrawn(j, Screen()); !e.isEmpty())
                 return "full screen: " + e;
             j.Move(Screen().center() + QPoint(0, 80));
             j.Key("Escape");
             if (!j.SettleUntil([&](const State& s) { return s.W("XML_PLAYER").rect == before; }, 6000))
                 return Fail("Esc did not end full screen", j);
             PointerAway(j);
             if (QString e = PictureDrawn(j, before); !e.isEmpty())
                 return "after full screen: " + e;
             return j.PlayState() == "Paused" ? QString() : Fail("full screen changed the playback", j);
         }},
    };
}

std::vector<JourneyDef> AllJourneys() {
    std::vector<JourneyDef> all;

    all.push_back({"FolderToItsEndAndTheListToggle",
                   [](Journey& j) {
                       Copy("clip3.mp4", j.Dir() + "/影片/a.mp4");
                       return QStringList{j.Dir() + "/影片"};
                   },
                   {
                       {"the folder's file plays", [](Journey& j) { return Playing(j, "a.mp4"); }},
                       {"played to its end: the idle look with its control bar",
                        [](Journey& j) {
                            if (!PollUntil([&] { return j.PlayState() == "Stopped"; }, 15000, 100))
                                return Fail("the file did not end", j);
                            return IdleLook(j);
                        }},
                       {"the toggle opens the panel with the group and its file, and closes it",
                        [](Journey& j) {
                            if (QString e = ToggleOpens(j, true); !e.isEmpty())
                                return e;
                            const QStringList want{j.Dir() + "/影片", j.Dir() + "/影片/a.mp4"};
                            if (j.Rows() != want)
                                return Fail("rows: " + j.Rows().join(", "), j);
                            return IdleLook(j);
                        }},
                       {"away and back to the edge: the toggle opens the panel again",
                        [](Journey& j) {
                            const QRect m = j.S().W("XML_MAINWND").rect;
                            j.Move(QPoint(m.x() + 150, m.y() + m.height() / 2));
                            j.Settle();
                            return ToggleOpens(j, false);
                        }},
                   }});

    all.push_back(
        {"PlayingResizeFullScreenSecondFileMinimise",
         [](Journey& j) { return QStringList{Copy("av40.mp4", j.Dir() + "/a.mp4")}; },
         {
             {"the file plays", [](Journey& j) { return Playing(j, "a.mp4"); }},
             {"resized while playing: the list stays, its toggle and panel work",
              [](Journey& j) {
                  const Win main = j.S().W("XML_MAINWND");
                  Xdotool({"windowsize", QString::number(main.id), "900", "620"});
                  if (!j.SettleUntil(
                          [&](const State& s) { return s.W("XML_MAINWND").rect.size() != main.rect.size(); },
                          4000))
                      return Fail("the main window kept its size", j);
                  if (!j.S().W("XML_LIST").mapped)
                      return Fail("the list window went with the resize", j);
                  if (QString e = ToggleOpens(j, true); !e.isEmpty())
                      return e;
                  return Playing(j, "a.mp4");
              }},
             {"full screen by a double click, the control bar over it, back with Esc, the list toggle",
              [](Journey& j) {
                  const QRect before = j.S().W("XML_PLAYER").rect;
                  j.DoubleClick(before.center());
                  if (!j.SettleUntil([&](const State& s) { return s.W("XML_PLAYER").rect == Screen(); },
                                     6000))
                      return Fail("no full screen", j);
                  if (Movement(Screen()) < 0.02)
                      return Fail("no moving picture in full screen", j);
                  if (QString e = BarOverVideo(j, Screen()); !e.isEmpty())
                      return e;
                  j.Move(Screen().center() + QPoint(0, 50));
                  j.Key("Escape");
                  if (!j.SettleUntil([&](const State& s) { return s.W("XML_PLAYER").rect == before; }, 6000))
                      return Fail("Esc did not end full screen", j);
                  if (QString e = ToggleOpens(j, false); !e.isEmpty())
                      return e;
                  return Playing(j, "a.mp4");
              }},
             {"a second velmo FILE while the list is open plays it and lists it",
              [](Journey& j) {
                  const QString b = Copy("av40.mp4", j.Dir() + "/b.mp4");
                  if (const int rc = j.RunLater({b}); rc != 0)
                      return Fail(QString("the later velmo ended with %1").arg(rc), j);
                  if (QString e = Playing(j, "b.mp4"); !e.isEmpty())
                      return e;
                  if (!PollUntil([&] { return j.Rows().contains(j.Dir() + "/b.mp4"); }, 3000, 100))
                      return Fail("no row for the handed-over file: " + j.Rows().join(", "), j);
                  return QString();
              }},
             {"minimised and restored while playing: the video comes back moving",
              [](Journey& j) {
                  const Win main = j.S().W("XML_MAINWND");
                  const QRect video = j.S().W("XML_PLAYER").rect;
                  j.Move(QPoint(5, 5));
                  Xdotool({"windowminimize", QString::number(main.id)});
                  if (!j.SettleUntil([](const State& s) { return !s.W("XML_PLAYER").mapped; }, 5000))
                      return Fail("minimised, the video window stays", j);
                  const qlonglong at = j.PositionUs();
                  Xdotool({"windowactivate", QString::number(main.id)}); // as a task bar does
                  if (!j.SettleUntil([&](const State& s) { return s.W("XML_PLAYER").rect == video; }, 6000))
                      return Fail("restored, no video window where it was", j);
                  if (QString e = Playing(j, "b.mp4"); !e.isEmpty())
                      return e;
                  if (j.PositionUs() <= at)
                      return Fail("restored, the time does not go on", j);
                  return QString();
              }},
         }});

    all.push_back(
        {"ClickOnEachWindowKeepsTheSet",
         [](Journey& j) {
             Copy("av40.mp4", j.Dir() + "/a.mp4");
             return QStringList();
         },
         {
             {"the idle look", [](Journey& j) { return IdleLook(j); }},
             {"a click on the main window's empty area",
              [](Journey& j) {
                  const QRect m = j.S().W("XML_MAINWND").rect;
                  j.Click(QPoint(m.x() + m.width() / 3, m.y() + m.height() / 2));
                  return IdleLook(j);
              }},
             {"a click on the caption strip",
              [](Journey& j) {
                  const QRect m = j.S().W("XML_MAINWND").rect;
                  j.Click(QPoint(m.x() + m.width() / 2, m.y() + 20));
                  return IdleLook(j);
              }},
             {"a click on the list window below its toggle",
              [](Journey& j) {
                  const QRect l = j.S().W("XML_LIST").rect;
                  j.Click(QPoint(l.x() + 12, l.y() + int(l.height() * 0.4) + 120));
                  return IdleLook(j);
              }},
             {"a click on the control bar's empty area",
              [](Journey& j) {
                  const QRect b = j.S().W("XML_BOT").rect;
                  j.Click(QPoint(b.x() + 20, b.center().y()));
                  return IdleLook(j);
              }},
             {"a click on the open list panel",
              [](Journey& j) {
                  if (QString e = ToggleOpens(j, false); !e.isEmpty())
                      return e;
                  j.Click(j.PanelPoint());
                  if (QString e = IdleLook(j); !e.isEmpty())
                      return e;
                  return j.PanelShown() ? QString() : Fail("the panel closed", j);
              }},
             {"a video: a click on it pauses and keeps the list and bar over it",
              [](Journey& j) {
                  if (const int rc = j.RunLater({j.Dir() + "/a.mp4"}); rc != 0)
                      return Fail(QString("the later velmo ended with %1").arg(rc), j);
                  if (QString e = Playing(j, "a.mp4"); !e.isEmpty())
                      return e;
                  const QRect video = j.S().W("XML_PLAYER").rect;
                  j.Click(QPoint(video.x() + video.width() / 3, video.center().y()));
                  if (!PollUntil([&] { return j.PlayState() == "Paused"; }, 3000, 50))
                      return Fail("a click on the video did not pause", j);
                  if (!j.SettleUntil([](const State& s) { return s.W("XML_BTNPLAY").mapped; }, 3000))
                      return Fail("no play button over the paused video", j);
                  for (const char* over : {"XML_LIST", "XML_BTNPLAY"})
                      if (!j.S().Over(over, "XML_PLAYER"))
                          return Fail(QString("%1 lies under the video").arg(over), j);
                  return BarOverVideo(j, video);
              }},
             {"a click on the control bar and on the title bar keeps them over the video",
              [](Journey& j) {
                  const QRect video = j.S().W("XML_PLAYER").rect;
                  const QRect b = j.S().W("XML_BOT").rect;
                  j.Click(QPoint(b.x() + b.width() / 2 + 150, b.bottom() - 6));
                  j.Settle();
                  if (!j.S().Over("XML_BOT", "XML_PLAYER") || !j.S().Over("XML_LIST", "XML_PLAYER"))
                      return Fail("after a click on the control bar a window lies under the video", j);
                  j.Move(QPoint(video.x() + video.width() / 3, video.y() + 12));
                  if (!j.SettleUntil([](const State& s) { return s.W("XML_TOP").mapped; }, 4000))
                      return Fail("no title bar over the top of the video", j);
                  const QRect t = j.S().W("XML_TOP").rect;
                  j.Click(QPoint(t.x() + t.width() / 3, t.center().y()));
                  j.Settle();
                  for (const char* over : {"XML_TOP", "XML_LIST", "XML_BTNPLAY"})
                      if (!j.S().Over(over, "XML_PLAYER"))
                          return Fail(
                              QString("after a click on the title bar %1 lies under the video").arg(over), j);
                  return j.PlayState() == "Paused" ? QString() : Fail("the clicks changed the playback", j);
              }},
         }});

    // Quit while the video's right-click menu is open: by MPRIS (a media key, a desktop widget) and
    // by SIGTERM (logout). The menu closes and the player ends with 0.
    for (const bool signal : {false, true}) {
        all.push_back({signal ? "SigtermWithTheVideoMenuOpen" : "MprisQuitWithTheVideoMenuOpen",
                       [](Journey& j) { return QStringList{Copy("av40.mp4", j.Dir() + "/a.mp4")}; },
                       {
                           {"the file plays", [](Journey& j) { return Playing(j, "a.mp4"); }},
                           {"a right click on the video opens its menu",
                            [](Journey& j) {
                                j.RightClick(j.S().W("XML_PLAYER").rect.center());
                                if (!PollUntil([&] { return j.MenuShown(); }, 4000, 50))
                                    return Fail("no menu over the video", j);
                                j.Settle();
                                return QString();
                            }},
                           {signal ? "SIGTERM with the menu open ends the player with 0"
                                   : "MPRIS Quit with the menu open ends the player with 0",
                            [signal](Journey& j) {
                                if (signal)
                                    j.Terminate();
                                else
                                    j.Call("Quit", "org.mpris.MediaPlayer2");
                                return j.EndsWith0(15000) ? QString() : Fail("no end with 0 within 15 s", j);
                            }},
                       }});
    }

    // The same on the OpenGL output (the desktop here has no GPU: its software rasteriser).
    {
        std::vector<Step> steps{
            {"the file plays on the OpenGL output", [](Journey& j) { return Playing(j, "a.mp4"); }}};
        for (const Step& s : PausedPictureSteps())
            steps.push_back(s);
        all.push_back({"PausedResizeOnTheOpenGLOutput",
                       [](Journey& j) {
                           j.SetEnv("VELMO_VIDEO_OUTPUT", "gl");
                           return QStringList{Copy("av40.mp4", j.Dir() + "/a.mp4")};
                       },
                       steps});
    }

    {
        std::vector<Step> steps{{"the file plays", [](Journey& j) { return Playing(j, "a.mp4"); }}};
        for (const Step& s : PausedPictureSteps())
            steps.push_back(s);
        const std::vector<Step> rest{
            {"paused: every edge and corner of the video resizes the window",
             [](Journey& j) {
                 if (QString e = EdgeDrags(j); !e.isEmpty())
                     return e;
                 PointerAway(j);
                 return PictureDrawn(j, j.S().W("XML_PLAYER").rect);
             }},
            {"playing: every edge and corner of the video resizes the window",
             [](Journey& j) {
                 const QRect button = j.S().W("XML_BTNPLAY").rect;
                 j.Click(button.center());
                 if (!PollUntil([&] { return j.PlayState() == "Playing"; }, 3000, 50))
                     return Fail("the play button did not resume", j);
                 if (QString e = EdgeDrags(j); !e.isEmpty())
                     return e;
                 return Playing(j, "a.mp4");
             }},
            {"maximised from the title bar while playing: no frame, the title bar at the screen's top",
             [](Journey& j) {
                 const QRect video = j.S().W("XML_PLAYER").rect;
                 if (QString e = TitleBarOver(j, video); !e.isEmpty())
                     return e;
                 ClickSizeButton(j);
                 if (!j.SettleUntil(
                         [](const State& s) {
                             return s.W("XML_MAINWND").rect == Screen() && s.W("XML_PLAYER").rect == Screen();
                         },
                         6000))
                     return Fail("maximised, the video does not fill the screen", j);
                 if (QString e = TitleBarOver(j, Screen()); !e.isEmpty())
                     return "maximised: " + e;
                 return Playing(j, "a.mp4");
             }},
            {"restored from the title bar: the title bar follows the window at once",
             [](Journey& j) {
                 ClickSizeButton(j);
                 if (!j.SettleUntil([](const State& s) { return s.W("XML_MAINWND").rect != Screen(); }, 6000))
                     return Fail("the restore button did not restore", j);
                 const QRect main = j.Settle().W("XML_MAINWND").rect;
                 const QRect video = main.adjusted(5, 5, -5, -5);
                 if (j.S().W("XML_PLAYER").rect != video)
                     return Fail("restored, the video does not fill the window's body", j);
                 if (QString e = TitleBarOver(j, video); !e.isEmpty())
                     return "restored: " + e;
                 return Playing(j, "a.mp4");
             }},
            {"with the list panel open the title bar ends where the panel's header begins",
             [](Journey& j) {
                 PointerAway(j);
                 if (QString e = ToggleOpens(j, false); !e.isEmpty())
                     return e;
                 const QRect video = j.S().W("XML_PLAYER").rect;
                 if (QString e = TitleBarOver(j, video, video.width() - 240); !e.isEmpty())
                     return e;
                 // The header's search box takes the pointer, nothing lies over it.
                 const QPoint search(video.right() - 240 + 120, video.y() + 20);
                 const State& s = j.Settle();
                 if (!s.W("XML_LIST").Takes(search) || s.W("XML_TOP").Takes(search))
                     return Fail("the panel's search box is covered", j);
                 // The pointer away, the toggle goes and the picture shows where it was.
                 const QRect l = s.W("XML_LIST").rect;
                 const QRect toggle(l.x(), l.y() + int(l.height() * 0.4), 24, 64);
                 PointerAway(j);
                 if (j.ToggleShown() || BlackShare(toggle) > 0.05)
                     return Fail("the list toggle, or a black rectangle, stays where it was", j);
                 return j.PanelShown() ? QString() : Fail("the panel closed", j);
             }},
        };
        steps.insert(steps.end(), rest.begin(), rest.end());
        all.push_back({"PausedResizeMaximiseAndEdgeDrags",
                       [](Journey& j) { return QStringList{Copy("av40.mp4", j.Dir() + "/a.mp4")}; }, steps});
    }

    all.push_back({"IdleEdgeDrags",
                   [](Journey&) { return QStringList(); },
                   {
                       {"the idle look", [](Journey& j) { return IdleLook(j); }},
                       {"every edge and corner of the main window's body resizes it",
                        [](Journey& j) {
                            if (QString e = EdgeDrags(j, false); !e.isEmpty())
                                return e;
                            return IdleLook(j);
                        }},
                   }});

    all.push_back({"NumberedFilesPlayInOrder",
                   [](Journey& j) {
                       const QString dir = j.Dir() + "/episodes";
                       QDir().mkpath(dir);
                       for (int i = 10; i >= 1; --i) // made last to first
                           fixtures::WriteClip(QString("%1/%2.mp4").arg(dir).arg(i).toStdString(), 160, 120,
                                               25, 0.6);
                       return QStringList{dir};
                   },
                   {
                       {"1, 2, ... 10 play in that order and the list shows them so",
                        [](Journey& j) {
                            QStringList seen;
                            QElapsedTimer t;
                            t.start();
                            while (t.elapsed() < 40000) {
                                const QString title = j.Title();
                                if (!title.isEmpty() && (seen.isEmpty() || seen.last() != title))
                                    seen << title;
                                if (seen.size() > 1 && j.PlayState() == "Stopped")
                                    break;
                                QThread::msleep(30);
                            }
                            QStringList want;
                            for (int i = 1; i <= 10; ++i)
                                want << QString("%1.mp4").arg(i);
                            if (seen != want)
                                return Fail("played: " + seen.join(", "), j);
                            QStringList rows;
                            for (const QString& r : j.Rows())
                                rows << r.section('/', -1);
                            if (rows != QStringList{"episodes"} + want)
                                return Fail("rows: " + rows.join(", "), j);
                            return IdleLook(j);
                        }},
                   }});
    return all;
}

QString OutputDir() {
    const QString base = qEnvironmentVariableIsEmpty("VELMO_JOURNEY_OUT")
                             ? QString(VELMO_JOURNEY_OUT)
                             : qEnvironmentVariable("VELMO_JOURNEY_OUT");
    return base + "/" + qEnvironmentVariable("VELMO_DESKTOP");
}

class Journeys : public ::testing::TestWithParam<int> {};

TEST_P(Journeys, Run) {
    const JourneyDef def = AllJourneys()[GetParam()];
    Journey j;
    const QStringList args = def.setup(j);
    QElapsedTimer clock;
    clock.start();
    j.Start(args);
    // Started: its main window shows (the first step reads a settled set from there on).
    const bool shown = j.SettleUntil([](const State& s) { return s.W("XML_MAINWND").mapped; }, 20000);
    const QString out = OutputDir() + "/" + def.name;
    QDir(out).removeRecursively(); // pictures of an earlier run would mislead
    const bool every = !qEnvironmentVariableIsEmpty("VELMO_JOURNEY_SHOTS");
    int n = 0;
    for (const Step& step : def.steps) {
        ++n;
        const QString why = !j.Running() ? j.Ended()
                            : !shown     ? QString("no main window within 20 s of the start")
                                         : step.run(j);
        const QString shot = QString("%1/%2.png").arg(out).arg(n);
        if (!why.isEmpty() || every) {
            QDir().mkpath(out);
            j.Shot(shot);
        }
        if (!why.isEmpty()) {
            ADD_FAILURE() << def.name << ", step " << n << " (" << step.what << "): " << why.toStdString()
                          << "\n    screen: " << shot.toStdString();
            return; // later steps build on this one
        }
        std::printf("  %s %d. %s (%.1f s)%s\n", def.name, n, step.what, clock.elapsed() / 1000.0,
                    every ? qPrintable(j.S().Describe()) : "");
        std::fflush(stdout);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, Journeys, ::testing::Range(0, int(AllJourneys().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(AllJourneys()[info.param].name);
                         });

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!std::getenv("VELMO_DESKTOP"))
        setenv("VELMO_DESKTOP", "openbox", 1);
    const std::string desktop = std::getenv("VELMO_DESKTOP");
    av_log_set_level(AV_LOG_ERROR); // the clips written for a journey say nothing
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const std::vector<pid_t> pids = testdesktop::Start(desktop);
    if (pids.size() == testdesktop::Programs(desktop)) {
        g_dpy = XOpenDisplay(nullptr);
        XSetErrorHandler(IgnoreXErrors);
    }
    QProcess bus;
    int rc = 1;
    if (!g_dpy) {
        std::fprintf(stderr, "desktop '%s' could not be started (Xvfb, openbox, xcompmgr installed?)\n",
                     desktop.c_str());
    } else {
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (bus.waitForStarted(5000) && bus.waitForReadyRead(5000)) {
            g_bus = QString::fromUtf8(bus.readLine()).trimmed();
            g_conn = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(g_bus, "journeys"));
        }
        if (!g_conn || !g_conn->isConnected())
            std::fprintf(stderr, "no private session bus (dbus-daemon installed?)\n");
        else
            rc = RUN_ALL_TESTS();
        g_conn.reset();
        QDBusConnection::disconnectFromBus("journeys");
        bus.kill();
        bus.waitForFinished(3000);
    }
    if (g_dpy)
        XCloseDisplay(g_dpy);
    testdesktop::Stop(pids);
    return rc;
}
