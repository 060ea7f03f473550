// The built program as the desktop sees it. Each test runs its own session bus (dbus-daemon), so
// the program's MPRIS name and its screensaver calls are the test's alone.
#include "playlist/mediatypes.h"
#include "tests/fixtures/fixtures.h"
#include "tests/online/testserver.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using testwait::PumpUntil;

// The paths in a history file (1048-byte records, UTF-16LE path at offset 8).
QStringList HistoryPaths(const QString& file) {
    QFile f(file);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    for (int at = 0; at + 1048 <= all.size(); at += 1048)
        out << QString::fromUtf16(reinterpret_cast<const char16_t*>(all.constData() + at + 8));
    return out;
}

// A stand-in for the desktop's screensaver: counts the inhibitions that are in force.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    QStringList calls; // "Inhibit" / "UnInhibit" in order
    QSet<uint> active;
  public slots:
    uint Inhibit(const QString&, const QString&) {
        calls << "Inhibit";
        active.insert(++last_);
        return last_;
    }
    void UnInhibit(uint cookie) {
        calls << "UnInhibit";
        active.remove(cookie);
    }

  private:
    uint last_ = 100;
};

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_online::ClearProxyEnvironment();
        ASSERT_TRUE(data_.isValid() && runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A private session bus.
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus_.waitForStarted(5000)) << "dbus-daemon did not start";
        ASSERT_TRUE(PumpUntil([&] { return bus_.canReadLine(); }, 5000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        conn_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "test"));
        ASSERT_TRUE(conn_->isConnected());
        ASSERT_TRUE(
            conn_->registerObject("/org/freedesktop/ScreenSaver", &saver_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(conn_->registerService("org.freedesktop.ScreenSaver"));

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        env_.insert("XDG_DATA_HOME", data_.path());
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        env_.insert("SDL_AUDIODRIVER", "dummy");
        env_.insert("VELMO_SERVICE_BASE_URL",
                    QString("http://127.0.0.1:%1/").arg(testing_online::ClosedPort()));
        env_.insert("VELMO_REPORT_URL",
                    QString("http://127.0.0.1:%1/DoLoadLog.php").arg(testing_online::ClosedPort()));
    }
    void TearDown() override {
        if (velmo_.state() != QProcess::NotRunning) {
            velmo_.kill();
            velmo_.waitForFinished(3000);
        }
        conn_.reset();
        QDBusConnection::disconnectFromBus("test");
        bus_.kill();
        bus_.waitForFinished(3000);
    }

    void Start(const QStringList& args, const QString& program = VELMO_BINARY) {
        velmo_.setProcessEnvironment(env_);
        velmo_.setProcessChannelMode(QProcess::ForwardedChannels);
        velmo_.start(program, args);
        ASSERT_TRUE(velmo_.waitForStarted(5000));
    }
    int RunLater(const QStringList& args, const QString& workingDir = QString()) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setWorkingDirectory(workingDir);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(VELMO_BINARY, args);
        if (!PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
            p.kill();
            p.waitForFinished(3000);
            return -1;
        }
        return p.exitCode();
    }
    // Waits for the program's end while the fake screensaver keeps answering; its exit code or -1.
    int WaitForEnd(int ms) {
        if (!PumpUntil([&] { return velmo_.state() == QProcess::NotRunning; }, ms))
            return -1;
        QCoreApplication::processEvents(); // calls that came just before the end
        return velmo_.exitStatus() == QProcess::NormalExit ? velmo_.exitCode() : -1;
    }

    QVariant Prop(const QString& iface, const QString& name) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmo", "/org/mpris/MediaPlayer2",
                                           "org.freedesktop.DBus.Properties", "Get");
        m << iface << name;
        QDBusMessage r = conn_->call(m, QDBus::Block, 3000);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return QVariant();
        return r.arguments().first().value<QDBusVariant>().variant();
    }
    QVariant PlayerProp(const QString& name) { return Prop("org.mpris.MediaPlayer2.Player", name); }
    QVariantMap Metadata() {
        QVariantMap md;
        const QVariant v = PlayerProp("Metadata");
        if (v.canConvert<QDBusArgument>())
            v.value<QDBusArgument>() >> md;
        return md;
    }
    QString Title() { return Metadata().value("xesam:title").toString(); }
    QDBusMessage Call(const QString& method, const QVariantList& args = {},
                      const QString& iface = "org.mpris.MediaPlayer2.Player") {
        QDBusMessage m = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmo",
                                                        "/org/mpris/MediaPlayer2", iface, method);
        m.setArguments(args);
        return conn_->call(m, QDBus::Block, 3000);
    }
    bool WaitForStatus(const QString& status, int ms = 10000) {
        return PumpUntil([&] { return PlayerProp("PlaybackStatus").toString() == status; }, ms);
    }
    QString History() const { return data_.path() + "/Velmovia/binary"; }

    QTemporaryDir data_, runtime_;
    QProcess bus_, velmo_;
    QString address_;
    std::unique_ptr<QDBusConnection> conn_;
    FakeScreenSaver saver_;
    QProcessEnvironment env_;
};

// Collects the PlaybackStatus values of PropertiesChanged signals.
class StatusSignals : public QObject {
    Q_OBJECT
  public:
    QStringList seen;
  public slots:
    void Changed(const QString& iface, const QVariantMap& changed, const QStringList&) {
        if (iface == "org.mpris.MediaPlayer2.Player" && changed.contains("PlaybackStatus"))
            seen << changed.value("PlaybackStatus").toString();
    }
};

} // namespace

TEST_F(Desktop, MprisDrivesThePlayerAndTheScreensaverFollowsTheVideo) {
    const QString av40 = QString::fromStdString(fixtures::Path("av40.mp4"));
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    StatusSignals signals_;
    ASSERT_TRUE(conn_->connect(QString(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                               "PropertiesChanged", &signals_,
                               SLOT(Changed(QString, QVariantMap, QStringList))));
    // Two files, as a file manager starts the player: both join the list, the first plays.
    Start({av40, clip});
    ASSERT_TRUE(WaitForStatus("Playing", 20000)) << "no MPRIS player, or nothing plays";

    EXPECT_EQ(Prop("org.mpris.MediaPlayer2", "Identity").toString(), QStringLiteral("Velmo影音"));
    EXPECT_EQ(Prop("org.mpris.MediaPlayer2", "DesktopEntry").toString(), "velmo");
    EXPECT_TRUE(Prop("org.mpris.MediaPlayer2", "CanQuit").toBool());
    EXPECT_TRUE(PlayerProp("CanSeek").toBool());
    EXPECT_TRUE(PlayerProp("CanGoNext").toBool());
    const QVariantMap md = Metadata();
    EXPECT_EQ(md.value("xesam:title").toString(), "av40.mp4");
    EXPECT_NEAR(md.value("mpris:length").toLongLong() / 1e6, 40.0, 0.5);
    EXPECT_TRUE(md.value("mpris:trackid").canConvert<QDBusObjectPath>());

    // A playing video holds the screensaver; a pause lets it go, playing again holds it again.
    EXPECT_TRUE(PumpUntil([&] { return saver_.active.size() == 1; }, 3000))
        << saver_.calls.join(',').toStdString();
    Call("PlayPause");
    EXPECT_TRUE(WaitForStatus("Paused", 3000));
    EXPECT_TRUE(PumpUntil([&] { return saver_.active.isEmpty(); }, 3000))
        << saver_.calls.join(',').toStdString();
    Call("PlayPause");
    EXPECT_TRUE(WaitForStatus("Playing", 3000));
    EXPECT_TRUE(PumpUntil([&] { return saver_.active.size() == 1; }, 3000))
        << saver_.calls.join(',').toStdString();
    EXPECT_TRUE(PumpUntil(
        [&] { return signals_.seen.contains("Paused") && signals_.seen.endsWith("Playing"); }, 3000))
        << signals_.seen.join(',').toStdString();

    // Seek 10 s forward through the progress slider's path.
    const qlonglong before = PlayerProp("Position").toLongLong();
    Call("Seek", {QVariant::fromValue(qlonglong(10'000'000))});
    EXPECT_TRUE(PumpUntil([&] { return PlayerProp("Position").toLongLong() >= before + 9'000'000; }, 5000))
        << "position " << PlayerProp("Position").toLongLong() << " after a seek from " << before;

    // Volume: the slider's 0..128 as 0..1.
    QDBusMessage set = QDBusMessage::createMethodCall(
        "org.mpris.MediaPlayer2.velmo", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Set");
    set << "org.mpris.MediaPlayer2.Player"
        << "Volume" << QVariant::fromValue(QDBusVariant(0.25));
    conn_->call(set, QDBus::Block, 3000);
    EXPECT_DOUBLE_EQ(PlayerProp("Volume").toDouble(), 0.25);
    // Values no player could hold: NaN changes nothing, infinities are the ends of the range;
    // seeks at the limits of int64 land at the start or are refused, never wrap.
    for (double v :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        QDBusMessage odd =
            QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmo", "/org/mpris/MediaPlayer2",
                                           "org.freedesktop.DBus.Properties", "Set");
        odd << "org.mpris.MediaPlayer2.Player"
            << "Volume" << QVariant::fromValue(QDBusVariant(v));
        conn_->call(odd, QDBus::Block, 3000);
        EXPECT_DOUBLE_EQ(PlayerProp("Volume").toDouble(), std::isnan(v) ? 0.25 : v > 0 ? 1.0 : 0.0) << v;
        if (!std::isnan(v))
            conn_->call(set, QDBus::Block, 3000);
    }
    Call("Seek", {QVariant::fromValue(std::numeric_limits<qlonglong>::min())});
    EXPECT_TRUE(PumpUntil([&] { return PlayerProp("Position").toLongLong() < 5'000'000; }, 5000));
    Call("SetPosition", {QVariant::fromValue(Metadata().value("mpris:trackid").value<QDBusObjectPath>()),
                         QVariant::fromValue(std::numeric_limits<qlonglong>::max())});
    EXPECT_EQ(Title(), "av40.mp4");
    EXPECT_EQ(PlayerProp("PlaybackStatus").toString(), "Playing");

    // Next: the second file of the command line.
    Call("Next");
    EXPECT_TRUE(PumpUntil([&] { return Title() == "clip3.mp4"; }, 10000)) << Title().toStdString();

    // OpenUri takes local files only: a network address or a relative file URI opens nothing
    // (and connects nowhere), a file URI plays.
    testnet::ConnectionCounter server;
    for (const QString& uri :
         {"http://" + QString::fromStdString(server.HostPort()) + "/a.mp4", QStringLiteral("file:av40.mp4")})
        Call("OpenUri", {uri});
    testwait::Pump(1000);
    EXPECT_EQ(server.Count(), 0);
    EXPECT_EQ(Title(), "clip3.mp4");
    Call("OpenUri", {QUrl::fromLocalFile(av40).toString()});
    EXPECT_TRUE(PumpUntil([&] { return Title() == "av40.mp4"; }, 10000)) << Title().toStdString();

    // Quit ends the program like "退出" and lets the screensaver go.
    Call("Quit", {}, "org.mpris.MediaPlayer2");
    EXPECT_EQ(WaitForEnd(15000), 0);
    EXPECT_TRUE(saver_.active.isEmpty()) << saver_.calls.join(',').toStdString();
    const QStringList history = HistoryPaths(History());
    EXPECT_TRUE(history.contains(av40) && history.contains(clip)) << history.join('\n').toStdString();
}

TEST_F(Desktop, FolderAndSeveralPathsFromTheCommandLineAndALaterInstance) {
    // `velmo FOLDER`: the folder's supported files as a group, the first plays.
    const QString dir = data_.path() + "/影片 folder";
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path("clip3.mp4")), dir + "/a.mp4"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path("audio.mp3")), dir + "/b.mp3"));
    {
        QFile notes(dir + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    Start({dir});
    ASSERT_TRUE(WaitForStatus("Playing", 20000)) << "the folder did not play";
    EXPECT_EQ(Title(), "a.mp4");

    // A later instance with two files (one given relative to its folder): both are handed over,
    // the first of them plays.
    const QString av40 = QString::fromStdString(fixtures::Path("av40.mp4"));
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    EXPECT_EQ(RunLater({av40, clip}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Title() == "av40.mp4"; }, 10000)) << Title().toStdString();
    EXPECT_TRUE(PumpUntil(
        [&] {
            const QStringList h = HistoryPaths(History());
            return h.contains(dir + "/a.mp4") && h.contains(dir + "/b.mp3") && h.contains(av40) &&
                   h.contains(clip) && !h.contains(dir + "/notes.txt");
        },
        5000))
        << HistoryPaths(History()).join('\n').toStdString();

    Call("Quit", {}, "org.mpris.MediaPlayer2");
    EXPECT_EQ(WaitForEnd(15000), 0);
}

TEST_F(Desktop, WithoutADisplayOneLineAndANonZeroExit) {
    const struct {
        const char* display;  // nullptr: unset
        const char* platform; // QT_QPA_PLATFORM; nullptr: unset
        const char* says;
    } cases[] = {{nullptr, nullptr, "DISPLAY is unset"},
                 {":87", nullptr, "DISPLAY=:87 cannot be reached"},
                 // A Wayland session's setting: the player still needs X11 (XWayland).
                 {nullptr, "wayland", "DISPLAY is unset"}};
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    for (const auto& c : cases) {
        QProcessEnvironment env = env_;
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display)
            env.insert("DISPLAY", c.display);
        if (c.platform)
            env.insert("QT_QPA_PLATFORM", c.platform);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(VELMO_BINARY, {clip});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("no X display is available") && err.contains(c.says)) << err.toStdString();
    }
}

// Options as the desktop's programs take them: help and version need no display; an unknown
// option is one line on standard error, in Chinese like the help, and code 2 and starts nothing; after "--" a
// name that starts with "-" is a file to play.
TEST_F(Desktop, CommandLineOptions) {
    const struct {
        QStringList args;
        int code;
        const char* out; // expected in standard output
        const char* err; // expected in the one line of standard error; nullptr: nothing
    } cases[] = {
        {{"--help"}, 0, "--version", nullptr},        {{"-h", "x.mp4"}, 0, "--help", nullptr},
        {{"--version"}, 0, "velmo 1.1.5\n", nullptr}, {{"--frobnicate"}, 2, "", "未知选项 '--frobnicate'"},
        {{"a.mp4", "-x"}, 2, "", "未知选项 '-x'"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env = env_;
        env.remove("DISPLAY"); // none of these may need one
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(VELMO_BINARY, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << what << ": " << err.toStdString();
        EXPECT_TRUE(out.contains(c.out)) << what << ": " << out.toStdString();
        if (c.err) {
            EXPECT_EQ(err.count('\n'), 1) << what << ": " << err.toStdString();
            EXPECT_TRUE(err.contains(c.err)) << what << ": " << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << what << ": " << err.toStdString();
        }
    }

    // `velmo -- -intro.mp4` in the file's folder, handed to the running player: it ends only once
    // the running one has opened the file, so the file is the player's track at once.
    const QString dir = data_.path() + "/dash";
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path("clip3.mp4")), dir + "/-intro.mp4"));
    Start({});
    ASSERT_TRUE(WaitForStatus("Stopped", 20000)) << "no MPRIS player";
    EXPECT_EQ(RunLater({"--", "-intro.mp4"}, dir), 0);
    EXPECT_EQ(Title(), "-intro.mp4") << "the later instance ended before the open";
    EXPECT_TRUE(WaitForStatus("Playing", 10000)) << "the file after -- did not play";
    Call("Quit", {}, "org.mpris.MediaPlayer2");
    EXPECT_EQ(WaitForEnd(15000), 0);
}

TEST_F(Desktop, InstalledTreeValidatesStartsAndPlays) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(VELMO_CMAKE, {"--install", VELMO_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString p = prefix.path();
    EXPECT_EQ(QFileInfo(p + "/bin/velmo").symLinkTarget(),
              QFileInfo(p + "/lib/velmo/velmo").canonicalFilePath());
    for (const char* f :
         {"lib/velmo/catchhelper.so", "lib/velmo/node.so", "lib/velmo/AutoUpdate",
          "share/icons/hicolor/48x48/apps/velmo.png", "share/icons/hicolor/256x256/apps/velmo.png",
          "share/icons/hicolor/scalable/apps/velmo.svg"})
        EXPECT_TRUE(QFileInfo::exists(p + "/" + f)) << f;

    // The desktop entry and the metainfo validate.
    const QString desktop = p + "/share/applications/velmo.desktop";
    const QString metainfo = p + "/share/metainfo/io.github.velmo.Velmo.metainfo.xml";
    const struct {
        const char* tool;
        QStringList args;
    } validators[] = {{"desktop-file-validate", {desktop}},
                      {"appstreamcli", {"validate", "--no-net", metainfo}}};
    for (const auto& v : validators) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(v.tool, v.args);
        ASSERT_TRUE(check.waitForFinished(30000)) << v.tool;
        EXPECT_EQ(check.exitCode(), 0) << v.tool << ": " << check.readAll().toStdString();
    }
    // Every supported file type the desktop knows a MIME type for opens with the player.
    QStringList mime;
    {
        QFile f(desktop);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("MimeType="))
                mime = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
    }
    QMimeDatabase db;
    for (const QString& ext : RecognisedMediaExtensions()) {
        for (const QMimeType& t : db.mimeTypesForFileName("x." + ext.toLower())) {
            if (t.name().startsWith("text/")) // ".ts" is also Qt's translation source
                continue;
            EXPECT_TRUE(mime.contains(t.name())) << ext.toStdString() << " " << t.name().toStdString();
        }
    }

    // The installed program finds its modules and plays (a missing crash module would stop the
    // start-up with a box).
    Start({QString::fromStdString(fixtures::Path("clip3.mp4"))}, p + "/bin/velmo");
    EXPECT_TRUE(WaitForStatus("Playing", 20000)) << "the installed program did not play";
    Call("Quit", {}, "org.mpris.MediaPlayer2");
    EXPECT_EQ(WaitForEnd(15000), 0);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "desktop_test.moc"
