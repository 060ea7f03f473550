// Single instance over a local socket, module loading by absolute path, the quit signals; shell
// helpers refuse empty input.
#include "kit/hostwnd.h"
#include "platform/modules.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/singleinstance.h"
#include "tests/kit/qtenv.h"
#include "tests/support/scoped_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Id128 gives the UUID as 32 hex digits without braces or dashes, so every test gets a fresh
// socket name and leftover files from earlier runs cannot collide with it.
QString UniqueName() {
    return "velmo-test-" + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs the UI event loop until `done` or 5 s.
void Pump(const std::atomic<bool>& done) {
    // Each round processes events for at most 10 ms, so the loop notices the flag soon after the
    // worker sets it; at the 5 s limit it returns quietly and the caller's later checks report the
    // failure.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

TEST(SingleInstance, SecondInstanceHandsItsPathToTheFirst) {
    const QString name = UniqueName();
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    QList<QPair<int, QString>> got;
    // The handler's return value travels back to the sender as its reply, which is why `reply` is
    // checked against 1 below.
    first.onMessage = [&](int32_t kind, const QByteArray& bytes) {
        got << qMakePair(int(kind), kit::TextFromUtf16Payload(bytes));
        return 1;
    };
    platform::SingleInstance second(name);
    EXPECT_FALSE(second.Listen()); // the name is taken

    std::atomic<bool> done{false};
    bool sentPath = false, sentActivate = false;
    int32_t reply = 0;
    // The sends run on a worker because the first instance's handler runs only while this thread
    // processes events in Pump; sending from here would wait for a reply that nothing can produce.
    std::thread t([&] {
        // A path with non-ASCII characters and a space checks that the UTF-16 payload survives the
        // round trip unchanged.
        sentPath = platform::SingleInstance::SendToRunning(name, 1, kit::Utf16Payload("/媒体/a b.mp4"), 5000,
                                                           &reply);
        // Kind 2 with an empty payload and no reply pointer must arrive as an empty QString, after
        // the first message.
        sentActivate = platform::SingleInstance::SendToRunning(name, 2, QByteArray());
        done = true;
    });
    Pump(done);
    t.join();
    EXPECT_TRUE(sentPath);
    EXPECT_TRUE(sentActivate);
    EXPECT_EQ(reply, 1);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], qMakePair(1, QString("/媒体/a b.mp4")));
    EXPECT_EQ(got[1], qMakePair(2, QString()));
}

TEST(SingleInstance, OversizedFrameIsDroppedAndNoInstanceMeansNoDelivery) {
    const QString name = UniqueName();
    // Nobody listens yet, so the send must fail within its 300 ms limit rather than wait.
    EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 1, QByteArray("x"), 300));
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    int calls = 0;
    first.onMessage = [&](int32_t, const QByteArray&) {
        ++calls;
        return 1;
    };
    std::atomic<bool> done{false};
    bool delivered = true;
    std::thread t([&] {
        // A peer that claims a huge payload is cut off without calling the handler.
        QLocalSocket s;
        s.connectToServer(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name);
        if (s.waitForConnected(2000)) {
            const char frame[] = {1, 0, 0, 0, 0, 0, 0, 0x10}; // kind 1, 256 MiB
            // Only the header is written and no payload bytes follow, so the server has to reject
            // the frame on its claimed length alone.
            s.write(frame, sizeof frame);
            s.waitForBytesWritten(1000);
            // Counts as delivered only if the server sends back at least four bytes, as much as an
            // int32_t reply, within 500 ms.
            delivered = s.waitForReadyRead(500) && s.bytesAvailable() >= 4;
        }
        done = true;
    });
    Pump(done);
    t.join();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(calls, 0);
    // A payload of 70 × 1024 = 71680 bytes is refused as well, so a well-formed but too-large
    // message fails on the sending side.
    EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 1, QByteArray(70 * 1024, 'a'), 300));
}

TEST(SingleInstance, SilentPeersAreCutOffAndKeepNobodyOut) {
    const QString name = UniqueName();
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    int calls = 0;
    first.onMessage = [&](int32_t, const QByteArray&) {
        ++calls;
        return 1;
    };
    const QString path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name;
    // Four more connections than the limit, so at least four must be cut off immediately.
    const int silent = platform::SingleInstance::kMaxPeers + 4;
    std::atomic<bool> done{false};
    std::atomic<int> cutAtOnce{0}, cutLater{0};
    bool delivered = false;
    std::thread t([&] {
        // All sockets live and are used only on this worker; their blocking waits need no event
        // loop.
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        for (int i = 0; i < silent; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(path);
            peers.back()->waitForConnected(2000);
        }
        // A real message still comes through while they wait.
        int32_t reply = 0;
        // The silent peers still hold their connections here, so this checks that they do not
        // block a real message.
        delivered =
            platform::SingleInstance::SendToRunning(name, 2, QByteArray(), 5000, &reply) && reply == 1;
        QElapsedTimer clock;
        clock.start();
        std::vector<bool> seen(peers.size());
        // Watches for up to three peer time-outs; each unseen peer gets 10 ms per round to notice
        // that the server hung up.
        while (clock.elapsed() < platform::SingleInstance::kPeerTimeoutMs * 3) {
            for (size_t i = 0; i < peers.size(); ++i) {
                if (seen[i])
                    continue;
                peers[i]->waitForReadyRead(10); // notices the hang-up
                if (peers[i]->state() != QLocalSocket::UnconnectedState)
                    continue;
                seen[i] = true;
                (clock.elapsed() < platform::SingleInstance::kPeerTimeoutMs / 2 ? cutAtOnce : cutLater)++;
            }
            if (std::count(seen.begin(), seen.end(), true) == silent)
                break;
        }
        done = true;
    });
    QElapsedTimer t0;
    t0.start();
    // Up to 15 s instead of Pump's 5 s, because the worker may spend three peer time-outs watching
    // after its connects and the send.
    while (!done && t0.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(calls, 1);
    // Peers beyond the limit are cut off at once, the others at their time-out.
    EXPECT_GE(cutAtOnce.load(), silent - platform::SingleInstance::kMaxPeers);
    // Every silent peer must be cut off within the watching window, one way or the other.
    EXPECT_EQ(cutAtOnce + cutLater, silent);
}

namespace {
QString RuntimePath(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name;
}

// Leaves a socket file behind with nobody listening, as a killed instance does.
void LeaveStaleSocket(const QString& path) {
    // The socket is bound and then closed without unlink, so its file stays on disk while connects
    // to it are refused.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    // addr is zero-filled and at most size − 1 bytes are copied, so sun_path always stays
    // terminated; a longer path would be cut short.
    std::strncpy(addr.sun_path, p.constData(), sizeof addr.sun_path - 1);
    // An ASSERT here only returns from this helper, so the caller checks afterwards that the file
    // exists.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(fd, 1);
    close(fd);
}
} // namespace

TEST(SingleInstance, StaleSocketIsTakenOverLiveOwnerIsNot) {
    // A socket left by a dead instance: the next one takes the name over and is reachable.
    const QString name = UniqueName();
    LeaveStaleSocket(RuntimePath(name));
    ASSERT_TRUE(QFile::exists(RuntimePath(name)));
    // The stale file accepts no connection, so the send fails within 200 ms.
    EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 2, QByteArray(), 200));
    {
        platform::SingleInstance first(name);
        // Listen succeeds even though a socket file already exists at the path, because nobody is
        // behind it.
        EXPECT_TRUE(first.Listen());
        int got = 0;
        first.onMessage = [&](int32_t kind, const QByteArray&) { return got = kind; };
        std::atomic<bool> done{false};
        bool sent = false;
        std::thread t([&] {
            sent = platform::SingleInstance::SendToRunning(name, 2, QByteArray());
            done = true;
        });
        Pump(done);
        t.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(got, 2);
    }

    // An instance that holds the name but does not listen yet (still starting): a later one
    // neither removes its socket nor becomes first, and its message waits for the socket.
    const QString name2 = UniqueName();
    // An exclusive non-blocking flock on the .lock file beside the socket path makes this process
    // hold the name without a listening socket.
    const int lock =
        open(QFile::encodeName(RuntimePath(name2) + ".lock").constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    platform::SingleInstance late(name2);
    // The lock is held, so this instance must not take the name or remove anything.
    EXPECT_FALSE(late.Listen());
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread t([&] {
        // The 3000 ms limit has to cover the 300 ms sleep plus the time the owner needs to start
        // listening.
        sent = platform::SingleInstance::SendToRunning(name2, 1, kit::Utf16Payload("/a.mp4"), 3000);
        done = true;
    });
    // Lets the send start while no socket exists yet.
    QThread::msleep(300);
    // Closing the descriptor releases its flock.
    close(lock); // the starting instance gives the name up ...
    platform::SingleInstance owner(name2);
    ASSERT_TRUE(owner.Listen()); // ... and the next owner listens
    QString got;
    // The handler may be set after Listen, because messages are handled only while Pump processes
    // events.
    owner.onMessage = [&](int32_t, const QByteArray& b) {
        got = kit::TextFromUtf16Payload(b);
        return 1;
    };
    Pump(done);
    t.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, "/a.mp4");
}

TEST(SingleInstance, SocketFolderMustBeOursAndClosed) {
    QTemporaryDir dir;
    const QString d = dir.filePath("f");
    ASSERT_EQ(mkdir(QFile::encodeName(d).constData(), 0700), 0);
    struct Case {
        mode_t mode;
        bool strict, safe;
    } cases[] = {{0700, true, true},  {0700, false, true},  {0750, true, false},
                 {0755, false, true}, {0770, false, false}, {0777, false, false}};
    for (const Case& c : cases) {
        // The same folder is changed in place for each case, so the cases run in table order.
        chmod(QFile::encodeName(d).constData(), c.mode);
        EXPECT_EQ(platform::SafeSocketFolder(d, c.strict), c.safe) << std::oct << c.mode << " " << c.strict;
    }
    // The target is made 0700 again, so the link below is refused only for being a link.
    chmod(QFile::encodeName(d).constData(), 0700);
    const QString link = dir.filePath("link");
    ASSERT_EQ(symlink(QFile::encodeName(d).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(platform::SafeSocketFolder(link, true)); // a link could point anywhere
    EXPECT_FALSE(platform::SafeSocketFolder(dir.filePath("missing"), true));
}

// Without a safe socket folder the first instance cannot be reached, but it still owns the user's
// files: a second one is refused instead of running beside it.
TEST(SingleInstance, NoSafeSocketFolderStillMeansOneOwner) {
    QTemporaryDir dir;
    const QString runtime = dir.filePath("run"), tmp = dir.filePath("tmp");
    const QString ours = tmp + "/velmo-" + QString::number(getuid());
    // Qt's runtime location falls back to runtime-<user name> under the temporary folder when
    // XDG_RUNTIME_DIR is not usable, so that folder is made unsafe too.
    const QString qtFallback = tmp + "/runtime-" + QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    for (const QString& d : {runtime, tmp, ours, qtFallback}) {
        ASSERT_EQ(mkdir(QFile::encodeName(d).constData(), 0700), 0);
        // chmod runs after mkdir because mkdir's mode is reduced by the umask, while chmod sets
        // 0777 exactly.
        chmod(QFile::encodeName(d).constData(), 0777); // writable by everyone: not safe
    }
    ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData());
    // TMPDIR moves Qt's temporary folder, and with it the fallbacks above, into this test's
    // directory.
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp).constData());
    // Keeps whatever the instances write in the data location inside the temporary directory.
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")).constData());
    const QString name = UniqueName();
    {
        platform::SingleInstance first(name);
        ASSERT_TRUE(first.Listen());
        // The first becomes owner but has no socket anyone could reach.
        EXPECT_FALSE(first.Reachable());
        platform::SingleInstance second(name);
        EXPECT_FALSE(second.Listen());
        // With no socket, a send fails within 300 ms instead of reaching the owner.
        EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 2, QByteArray(), 300));
    }
    // first and second are destroyed at the end of the block above, so ownership has been given
    // up.
    platform::SingleInstance next(name); // the first has ended: the next one owns the files
    EXPECT_TRUE(next.Listen());
}

TEST(Modules, OnlyByAbsolutePath) {
    platform::Module m;
    // libc.so.6 is already loaded in this process, so a failure here shows that a bare name is not
    // looked up through the search path.
    EXPECT_FALSE(m.Load("libc.so.6")); // the search path is never used
    EXPECT_FALSE(m.IsLoaded());
    QTemporaryDir empty;
    // The folder is empty, so loading "node" finds no file, returns null and leaves error text
    // behind.
    platform::ModuleLoader loader(empty.path());
    EXPECT_EQ(loader.Load("node"), nullptr);
    EXPECT_FALSE(loader.LastError().isEmpty());
    // Module files get ".so" appended to their name; program files get no extension.
    EXPECT_EQ(platform::ModuleFile("/opt/velmo", "catchhelper"), "/opt/velmo/catchhelper.so");
    EXPECT_EQ(platform::ProgramFile("/opt/velmo", "AutoUpdate"), "/opt/velmo/AutoUpdate");
}

TEST(QuitSignals, TermAndIntArriveOnTheUiThread) {
    std::vector<int> got;
    bool onUi = true;
    {
        platform::QuitSignals quit([&](int sig) {
            got.push_back(sig);
            onUi = onUi && QThread::currentThread() == qApp->thread();
        });
        // The signal comes from another thread, but the handler must still run on the UI thread
        // while events are processed.
        std::thread([] { kill(getpid(), SIGTERM); }).join();
        QElapsedTimer t;
        t.start();
        while (got.empty() && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Exactly one SIGTERM arrived, and nothing more after the first QuitSignals was destroyed at
    // the end of the block.
    ASSERT_EQ(got, std::vector<int>({SIGTERM}));
    EXPECT_TRUE(onUi);
    // A second QuitSignals, made after the first is gone, must install its handling again; raise
    // delivers SIGINT to this thread.
    platform::QuitSignals again([&](int sig) { got.push_back(sig); });
    raise(SIGINT);
    QElapsedTimer t;
    t.start();
    while (got.size() < 2 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(got, std::vector<int>({SIGTERM, SIGINT}));
}

TEST(Shell, EmptyInputOpensNothing) {
    EXPECT_FALSE(platform::ShellOpen(""));
    EXPECT_FALSE(platform::ShowInFolder(""));
}

// What a KUX/QSV file the player cannot open may be handed to the desktop as: judged by content.
TEST(Shell, OnlyMediaLikeContentIsHandedOver) {
    QTemporaryDir dir;
    QByteArray pe("MZ");
    // 2 + 0x3a = 0x3c bytes, so the four-byte value 0x40 lands at offset 0x3c and the "PE"
    // signature at offset 0x40, where that value points.
    pe.append(0x3a, '\0');
    pe.append("\x40\0\0\0PE\0\0", 8);
    pe.append(512, '\x90');
    QByteArray ts;
    for (int i = 0; i < 20; ++i)
        ts.append('\x47').append(187, '\x11');
    QByteArray unknown;
    for (int i = 0; i < 4096; ++i)
        unknown.append(char((i * 131 + 7) & 0xff));
    // A real ELF executable taken from the system, read in full for the elf.kux case.
    QFile elfSource("/bin/true");
    ASSERT_TRUE(elfSource.open(QIODevice::ReadOnly));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool handedOver;
        QFile::Permissions extra = {};
    } cases[] = {
        {"pe.qsv", pe, false},
        {"script.kux", "#!/bin/sh\necho hello\n", false},
        {"entry.qsv", "[Desktop Entry]\nType=Application\nName=x\nExec=xterm\n", false},
        {"elf.kux", elfSource.readAll(), false},
        {"archive.qsv", QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10).append(200, '\0'), false},
        {"stream.qsv", ts, true},
        {"real.kux", unknown, true},
        {"notes.kux", "plain words\n", true},
        {"runnable.qsv", ts, false, QFile::ExeOwner},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // setPermissions replaces the whole set, so every case is owner read-write only plus its
        // extra flags; the runnable case adds owner execute to stream content that is otherwise
        // accepted.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | c.extra);
        EXPECT_EQ(platform::MayHandOverToDesktop(path), c.handedOver) << c.name;
    }
    const QString fifo = dir.filePath("fifo.qsv");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A non-regular file with an accepted extension is refused, as is a path that does not exist.
    EXPECT_FALSE(platform::MayHandOverToDesktop(fifo));
    EXPECT_FALSE(platform::MayHandOverToDesktop(dir.filePath("missing.kux")));
}

// A server's reply in a message box stays plain text: no markup, no live links.
TEST(Shell, MessageBoxShowsPlainText) {
    const QString text = "<a href=\"https://example.invalid/\">点这里</a> <b>bold</b>";
    // Starts as rich text so that the check fails if the box is never found.
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    // MessageBox below blocks in its own modal loop; this zero-time timer fires inside that loop,
    // looks for the box for up to 5 s, reads it and accepts it so the call returns.
    QTimer::singleShot(0, [&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    });
    platform::MessageBox(nullptr, text, "提示");
    EXPECT_EQ(format, Qt::PlainText);
    // The text must come back unchanged, markup included, rather than being escaped or stripped.
    EXPECT_EQ(shown, text);
}

// A box that comes while the user works with the program (a crash report's answer over a playing
// video) leaves the keyboard where it is: not modal, not activated, and the call does not wait.
TEST(Shell, PassiveMessageBoxLeavesTheKeyboardToTheWindow) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // The window must be active first so the test can check that it stays active after the box
    // appears.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    // The call returns without waiting, so the box is searched for only afterwards.
    platform::PassiveMessageBox("上次异常退出的报告未能发送", "错误");
    QMessageBox* box = nullptr;
    QElapsedTimer t;
    t.start();
    while (!box && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A non-modal box never becomes activeModalWidget, so top-level widgets are searched for a
        // visible QMessageBox.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
    }
    ASSERT_NE(box, nullptr);
    // Gives any delayed activation or modality 200 ms to take effect before the checks.
    QTest::qWait(200);
    EXPECT_EQ(box->windowTitle(), "错误");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    // Closes the box so it does not stay open into later tests.
    box->close();
}
