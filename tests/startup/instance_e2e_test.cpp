// The built program from the outside: a later `velmo` hands its path (or nothing) to the running
// one and ends with 0; a message that comes while the start-up update offer is open is kept and
// played once the main window exists; SIGTERM ends the program like "退出" (history saved, 0).
#include "tests/fixtures/fixtures.h"
#include "tests/online/testserver.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

// Polls every 50 ms.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
    return testwait::PollUntil(pred, ms, 50);
}

QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList VisibleWindowsOf(qint64 pid, const QString& name = ".") {
    const QString out =
        Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", name});
    return out.isEmpty() ? QStringList() : out.split('\n');
}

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

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_online::ClearProxyEnvironment();
        ASSERT_TRUE(data_.isValid() && runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_DATA_HOME", data_.path());
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        env_.insert("SDL_AUDIODRIVER", "dummy");
        env_.insert("VELMO_SERVICE_BASE_URL",
                    QString("http://127.0.0.1:%1/").arg(testing_online::ClosedPort()));
        env_.insert("VELMO_REPORT_URL",
                    QString("http://127.0.0.1:%1/DoLoadLog.php").arg(testing_online::ClosedPort()));
    }
    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.kill();
            first_.waitForFinished(3000);
        }
    }
    void StartFirst() {
        first_.setProcessEnvironment(env_);
        first_.setProcessChannelMode(QProcess::ForwardedChannels);
        first_.start(VELMO_BINARY, {});
        ASSERT_TRUE(first_.waitForStarted(5000));
    }
    // Runs a later instance; its exit code, or -1 when it did not end within 10 s.
    int RunSecond(const QStringList& args, qint64* ms = nullptr) {
        QProcess second;
        second.setProcessEnvironment(env_);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        second.start(VELMO_BINARY, args);
        if (!second.waitForFinished(10000)) {
            second.kill();
            second.waitForFinished(3000);
            return -1;
        }
        if (ms)
            *ms = t.elapsed();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }
    int TerminateFirst() {
        kill(pid_t(first_.processId()), SIGTERM);
        if (!first_.waitForFinished(15000))
            return -1;
        return first_.exitStatus() == QProcess::NormalExit ? first_.exitCode() : -1;
    }
    QString History() const { return data_.path() + "/Velmovia/binary"; }

    QTemporaryDir data_, runtime_;
    QProcessEnvironment env_;
    QProcess first_;
};

} // namespace

TEST_F(Program, LaterInstanceHandsOverItsPathAndSigtermSavesTheHistory) {
    // A file that cannot be played: the hand-over adds it, the open-failure notice opens, and
    // SIGTERM comes while that modal notice is up.
    const QString broken = data_.path() + "/坏 文件.mp4";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a media file");
    }
    StartFirst();
    ASSERT_TRUE(
        WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^Velmo影音$").isEmpty(); }, 20000));

    // With no argument: the first comes to the front, the later one ends with 0.
    EXPECT_EQ(RunSecond({}), 0);
    // A path in double quotes, as one argument: handed over.
    qint64 ms = 0;
    EXPECT_EQ(RunSecond({'"' + broken + '"'}, &ms), 0);
    std::printf("later instance with a path ended after %lld ms\n", static_cast<long long>(ms));
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^提示$").isEmpty(); }, 10000))
        << "no open-failure notice";
    EXPECT_EQ(first_.state(), QProcess::Running);

    // SIGTERM (logout, `kill`): the orderly end with the notice open, history saved, code 0.
    EXPECT_EQ(TerminateFirst(), 0);
    EXPECT_EQ(HistoryPaths(History()), QStringList({broken}));
}

// A later `velmo EMPTY_FOLDER`: the running one shows its modal notice, which waits for the user;
// the later one is answered then and ends with 0 rather than waiting for the notice to go.
TEST_F(Program, LaterInstanceIsAnsweredWhileItsNoticeWaitsForTheUser) {
    const QString empty = data_.path() + "/空 文件夹";
    ASSERT_TRUE(QDir().mkpath(empty));
    StartFirst();
    ASSERT_TRUE(
        WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^Velmo影音$").isEmpty(); }, 20000));
    EXPECT_EQ(RunSecond({empty}), 0);
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^提示$").isEmpty(); }, 10000))
        << "no notice";
    EXPECT_EQ(TerminateFirst(), 0);
}

TEST_F(Program, MessageDuringTheStartupUpdateOfferIsKeptAndPlayed) {
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    testing_online::TestServer service([](const testing_online::HttpRequest&) {
        return testing_online::Reply(200, R"({"errno":"1000","res":{"OlVersion":"999","UpdateMemo":"a,b"}})",
                                     "application/json");
    });
    env_.insert("VELMO_SERVICE_BASE_URL", QString::fromStdString(service.url("/")));
    StartFirst();
    // The offer is the only window of the process; the main window does not exist yet.
    ASSERT_TRUE(WaitUntil([&] { return !VisibleWindowsOf(first_.processId()).isEmpty(); }, 20000));
    EXPECT_TRUE(VisibleWindowsOf(first_.processId(), "^Velmo影音$").isEmpty());

    EXPECT_EQ(RunSecond({clip}), 0);

    // Declined (Esc is the dialog's Cancel): start-up goes on and the kept path plays.
    const QString offer = VisibleWindowsOf(first_.processId()).first();
    Xdotool({"windowfocus", "--sync", offer});
    Xdotool({"key", "--clearmodifiers", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^player$").isEmpty(); }, 15000))
        << "the kept path was not played";
    EXPECT_TRUE(WaitUntil([&] { return HistoryPaths(History()) == QStringList({clip}); }, 5000))
        << "the list change was not saved";
}

TEST_F(Program, SigtermEndsTheProgramWhileAProbeHangs) {
    // A named pipe nobody writes to: opening it blocks the probe in the kernel, where no stop
    // reaches it (like a read on a dead network mount).
    const QString hung = data_.path() + "/hung.mp4";
    ASSERT_EQ(mkfifo(QFile::encodeName(hung).constData(), 0600), 0);
    first_.setProcessEnvironment(env_);
    first_.setProcessChannelMode(QProcess::ForwardedChannels);
    first_.start(VELMO_BINARY, {hung});
    ASSERT_TRUE(first_.waitForStarted(5000));
    ASSERT_TRUE(
        WaitUntil([&] { return !VisibleWindowsOf(first_.processId(), "^Velmo影音$").isEmpty(); }, 20000));
    QThread::msleep(500);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(TerminateFirst(), 0) << "the program did not end";
    std::printf("ended %lld ms after SIGTERM with the probe hanging\n", static_cast<long long>(t.elapsed()));
    EXPECT_EQ(HistoryPaths(History()), QStringList({hung}));
}
