// Start-up pieces inside one process: the crash module (its boxes, a crash and the report at the
// next start), the web engine's script binding, the update offers and the updater's argument
// list, messages of later instances, the history saved after list changes, and the exit with a
// modal dialog or a module thread's blocking report in flight.
#include "kit/hostwnd.h"
#include "kit/uithread.h"
#include "online/dumpreport.h"
#include "online/service.h"
#include "platform/modules.h"
#include "player/messages.h"
#include "player/player.h"
#include "settings/datadir.h"
#include "tests/fixtures/fixtures.h"
#include "tests/online/testserver.h"
#include "tests/support/scoped_env.h"
#include "ui/botdlg.h"
#include "ui/cmdline.h"
#include "ui/dialogs.h"
#include "ui/historysave.h"
#include "ui/maindlg.h"
#include "ui/servicequery.h"
#include "ui/startup.h"
#include "ui/startupbox.h"
#include "ui/tipdlg.h"
#include "ui/update.h"
#include "ui/webengine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

const QString kBinDir = QStringLiteral(VELMO_BIN_DIR);

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as the loop would
    }
    return done();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the crasher and returns the signal that ended it (0 when it exited).
int RunCrasher(const QString& reportFolder, const char* how) {
    const std::string exe = VELMO_CRASHER, mods = kBinDir.toStdString(), folder = reportFolder.toStdString();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(mods.c_str()),
                    const_cast<char*>(folder.c_str()), const_cast<char*>(how), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    // A crash handler that hangs is a failure of its own: killed after 20 s (SIGKILL).
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 50) {
        if (waited >= 20000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(50 * 1000);
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// After the main window went, the kit ends the application's event loop (as the program wants).
// Let that happen inside a short loop of its own, which also clears the "quit now" state, so a
// later test's dialog loop runs normally.
void SettleAfterMainWindow() {
    QTimer stop; // gone with this function when the kit's own exit came first
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    stop.start(50);
    QCoreApplication::exec();
}

struct Box {
    QString text, caption;
};

} // namespace

TEST(CrashModule, MissingOrIncompleteModuleShowsItsBoxAndStartGoesOn) {
    QTemporaryDir empty;
    struct Case {
        QString dir;
        QString box;
    } cases[] = {
        {empty.path(), "无法加载DLL,catchhelper.dll"},
        {VELMO_NOEXPORT_DIR, "无法获取导出函数,getBLLDumpCatchMgrExportInterface"},
        {VELMO_NULLEXPORT_DIR, "函数返回空,getBLLDumpCatchMgrExportInterface"},
    };
    for (const Case& c : cases) {
        std::vector<Box> boxes;
        velmo::SetStartupMessageBox([&](const QString& t, const QString& cap) { boxes.push_back({t, cap}); });
        platform::ModuleLoader loader(c.dir);
        report::CBLLDumpCatchUpload upload(nullptr);
        EXPECT_EQ(velmo::RegisterCrashObserver(loader, &upload, empty.filePath("r")), nullptr)
            << c.box.toStdString();
        ASSERT_EQ(boxes.size(), 1u) << c.box.toStdString();
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "提示");
    }
    // No data folder (no home): no crash reporting, and no report folder relative to the
    // current one.
    std::vector<Box> boxes;
    velmo::SetStartupMessageBox([&](const QString& t, const QString& cap) { boxes.push_back({t, cap}); });
    platform::ModuleLoader loader(kBinDir);
    report::CBLLDumpCatchUpload upload(nullptr);
    for (const QString& folder : {QString(), QStringLiteral("crash")})
        EXPECT_EQ(velmo::RegisterCrashObserver(loader, &upload, folder), nullptr) << folder.toStdString();
    EXPECT_TRUE(boxes.empty());
    velmo::SetStartupMessageBox([](const QString&, const QString&) {});
}

TEST(CrashModule, CrashWritesPendingReportReRaisesAndNextStartPostsIt) {
    testing_online::ClearProxyEnvironment();
    service::BuildAppInfo();
    service::SetVersionInfo();
    struct Case {
        const char* how;
        int signal;
        const char* text;
    } cases[] = {{"segv", SIGSEGV, "signal 11 (SIGSEGV) at address 0x0"},
                 {"terminate", SIGABRT, "std::terminate"}};
    for (const Case& c : cases) {
        QTemporaryDir folder;
        // The handler lets the default action run: the process dies of the same signal.
        EXPECT_EQ(RunCrasher(folder.path(), c.how), c.signal) << c.how;
        const QByteArray pending = ReadAll(folder.filePath("crash.pending"));
        EXPECT_TRUE(pending.contains(c.text)) << pending.constData();
        EXPECT_TRUE(pending.contains("backtrace:")) << pending.constData();

        // The next start hands it to the uploader, which posts it to the report address.
        testing_online::TestServer server(
            [](const testing_online::HttpRequest&) { return testing_online::Reply(200, "收到"); });
        ScopedEnv reportUrl("VELMO_REPORT_URL", server.url("/DoLoadLog.php").c_str());
        std::vector<Box> boxes;
        report::CBLLDumpCatchUpload upload([&](const QString& cap, const QString& t) {
            boxes.push_back({t, cap});
        });
        platform::ModuleLoader loader(kBinDir);
        DumpCatchMgr* mgr = velmo::RegisterCrashObserver(loader, &upload, folder.path());
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->DeliverPending(), 1);
        EXPECT_EQ(mgr->DeliverPending(), 0); // delivered once
        mgr->Stop();

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const QString body = QString::fromStdString(requests[0].body);
        QStringList keys;
        for (const QString& pair : body.split('&'))
            keys << pair.section('=', 0, 0);
        EXPECT_EQ(keys, QStringList({"exception", "mcode", "uid", "vform"}));
        const QUrlQuery q(body);
        EXPECT_TRUE(q.queryItemValue("exception", QUrl::FullyDecoded).contains(c.text));
        EXPECT_EQ(q.queryItemValue("vform"), service::GetAppInfo().versionInformation);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "提示");
        EXPECT_EQ(boxes[0].text, "收到");
        // An orderly end leaves no pending report behind.
        EXPECT_FALSE(QFile::exists(folder.filePath("crash.pending")));
        EXPECT_FALSE(QFile::exists(folder.filePath("crash.report")));
    }
}

// The report left by the last run goes out on a worker thread: the window thread runs on while
// the endpoint holds the reply, and the reply box comes on the window thread once the reply is in.
// An end while the endpoint still holds it cancels the upload, without a box.
TEST(CrashModule, TheLeftReportIsSentOffTheWindowThread) {
    testing_online::ClearProxyEnvironment();
    service::BuildAppInfo();
    service::SetVersionInfo();
    for (const bool endEarly : {false, true}) {
        SCOPED_TRACE(endEarly ? "ended while the reply is held" : "answered");
        QTemporaryDir folder;
        ASSERT_EQ(RunCrasher(folder.path(), "segv"), SIGSEGV);
        std::atomic<bool> arrived{false}, release{false}, over{false};
        testing_online::TestServer server([&](const testing_online::HttpRequest&) {
            arrived = true;
            for (int i = 0; i < 6000 && !release && !over; ++i) // held until released, 60 s at most
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return testing_online::Reply(200, "收到");
        });
        ScopedEnv reportUrl("VELMO_REPORT_URL", server.url("/DoLoadLog.php").c_str());
        std::vector<Box> boxes;
        bool boxOnUi = false;
        report::CBLLDumpCatchUpload upload(velmo::ReportBoxOnUi([&](const QString& cap, const QString& t) {
            boxOnUi = kit::IsUiThread();
            boxes.push_back({t, cap});
        }));
        platform::ModuleLoader loader(kBinDir);
        DumpCatchMgr* mgr = velmo::RegisterCrashObserver(loader, &upload, folder.path());
        ASSERT_NE(mgr, nullptr);
        {
            velmo::PendingReportDelivery delivery(mgr, &upload);
            EXPECT_TRUE(PumpUntil([&] { return arrived.load(); }, 15000));
            EXPECT_TRUE(boxes.empty());
            if (endEarly) {
                delivery.Stop();
            } else {
                release = true;
                EXPECT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 15000));
            }
        }
        QCoreApplication::processEvents(); // a box posted meanwhile would come now
        over = true;
        mgr->Stop();
        if (endEarly) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxOnUi);
            EXPECT_EQ(boxes[0].caption, "提示");
            EXPECT_EQ(boxes[0].text, "收到");
        }
    }
}

// A handler that cannot finish (here: its report write blocks, on a thread other than the main
// one) still ends the process with the crash signal.
TEST(CrashModule, AHandlerThatHangsStillEndsWithTheSignal) {
    QTemporaryDir folder;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(RunCrasher(folder.path(), "stuck"), SIGSEGV);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(WebEngine, ScriptCallsReachTheBoundFunctionWithTheirArguments) {
    platform::ModuleLoader loader(kBinDir);
    velmo::WebEngine engine;
    ASSERT_TRUE(engine.Start(loader));
    struct Seen {
        velmo::WebEngine* engine;
        std::vector<QStringList> calls;
    } seen{&engine, {}};
    auto handler = [](jsExecState es, void* param) -> jsValue {
        auto* s = static_cast<Seen*>(param);
        s->calls.push_back({s->engine->ArgText(es, 0), s->engine->ArgText(es, 1), s->engine->ArgText(es, 2)});
        return s->engine->Undefined();
    };
    ASSERT_TRUE(engine.BindFunction("adClick", handler, &seen, 1));
    EXPECT_TRUE(engine.RunScript("adClick('install', 'https://x.test/a.exe', '转换工具')"));
    EXPECT_TRUE(engine.RunScript("if (adClick() !== undefined) throw 1; if (adClick.length !== 1) throw 2;"));
    EXPECT_FALSE(engine.RunScript("noSuchFunction()"));
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0], QStringList({"install", "https://x.test/a.exe", "转换工具"}));
    EXPECT_EQ(seen.calls[1], QStringList({"", "", ""}));
    engine.Shutdown();

    // Without the module the program goes on without the engine and binds nothing.
    QTemporaryDir empty;
    platform::ModuleLoader none(empty.path());
    velmo::WebEngine off;
    EXPECT_FALSE(off.Start(none));
    EXPECT_FALSE(off.BindFunction("adClick", handler, &seen, 1));
}

class UpdateOffer : public ::testing::Test {
  protected:
    void SetUp() override {
        service::BuildAppInfo();
        service::SetVersionInfo();
        AppInfo& info = service::GetAppInfo();
        info.updateAvailable = true;
        info.updateMemo = "新功能  \n修复";
        velmo::SetTipRunner([this](QWidget*, const velmo::TipText& t) {
            tips.push_back(t);
            return answers.empty() ? 2 : answers[std::min(tips.size(), answers.size()) - 1];
        });
        velmo::SetUpdaterStarter([this](const QString& path, const QStringList& args) {
            started.push_back({path, args});
            return starts;
        });
    }
    void TearDown() override {
        velmo::SetTipRunner([](QWidget*, const velmo::TipText&) { return 2; });
        velmo::SetUpdaterStarter(nullptr);
        service::GetAppInfo().updateAvailable = false;
    }
    std::vector<velmo::TipText> tips;
    std::vector<int> answers;
    std::vector<std::pair<QString, QStringList>> started;
    bool starts = true;
};

TEST_F(UpdateOffer, AtStartup) {
    answers = {2}; // declined: start-up goes on
    EXPECT_FALSE(velmo::OfferUpdateAtStartup());
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].title, "更新");
    EXPECT_EQ(tips[0].message, "发现新版本，是否立即升级到最新版本?");
    EXPECT_EQ(tips[0].line1, "新功能  \n修复");
    EXPECT_EQ(tips[0].okText, "下载更新");
    EXPECT_EQ(tips[0].cancelText, "取消");
    EXPECT_TRUE(started.empty());

    tips.clear();
    answers = {1}; // accepted: the updater gets exactly the two values, from the program's folder
    EXPECT_TRUE(velmo::OfferUpdateAtStartup());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, platform::ExecutableDir() + "/AutoUpdate");
    EXPECT_EQ(started[0].second, QStringList({"115", "540115001"}));

    tips.clear();
    started.clear();
    starts = false; // the updater does not start: the user is told and the program goes on
    EXPECT_FALSE(velmo::OfferUpdateAtStartup());
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[1].message, "无法启动更新程序,请到官网下载最新版本");

    // Values the updater would refuse: it is not started and the program goes on.
    tips.clear();
    started.clear();
    starts = true;
    const QString information = service::GetAppInfo().versionInformation;
    service::GetAppInfo().versionInformation = "540 115;001";
    answers = {1};
    EXPECT_FALSE(velmo::OfferUpdateAtStartup());
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[1].message, "无法启动更新程序,请到官网下载最新版本");
    service::GetAppInfo().versionInformation = information;

    tips.clear();
    service::GetAppInfo().updateAvailable = false; // nothing newer: no dialog
    EXPECT_FALSE(velmo::OfferUpdateAtStartup());
    EXPECT_TRUE(tips.empty());
}

// "检查更新" while the start-up request is still on its way waits for its answer and shows the
// offer once (not "当前已是最新版!" followed by the start-up offer); after a start-up request that
// failed, the check asks the service itself.
TEST_F(UpdateOffer, FromTheMenuWaitsForTheServiceAnswer) {
    CMainDlg* main = GetMainDlg();
    ASSERT_NE(main, nullptr);
    testing_online::TestServer slow([](const testing_online::HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return testing_online::Reply(200, R"({"errno":"1000","res":{"OlVersion":"999","UpdateMemo":"a"}})",
                                     "application/json");
    });
    ScopedEnv base("VELMO_SERVICE_BASE_URL", slow.url("/").c_str());
    answers = {2};
    for (const bool startupFailed : {false, true}) {
        SCOPED_TRACE(startupFailed ? "start-up request failed" : "start-up request on its way");
        service::GetAppInfo().updateAvailable = false;
        tips.clear();
        std::unique_ptr<velmo::ServiceQuery> query;
        if (startupFailed) {
            const std::string closed =
                "http://127.0.0.1:" + std::to_string(testing_online::ClosedPort()) + "/";
            ScopedEnv off("VELMO_SERVICE_BASE_URL", closed.c_str());
            query = std::make_unique<velmo::ServiceQuery>();
            ASSERT_TRUE(PumpUntil([&] { return query->WaitAndApply(0); }, 5000));
            velmo::FollowStartupRequest(*query, true);
        } else {
            query = std::make_unique<velmo::ServiceQuery>();
            ASSERT_FALSE(query->WaitAndApply(velmo::kServiceBudgetMs));
            velmo::FollowStartupRequest(*query, false);
        }
        velmo::CheckForUpdateFromMenu(main);
        EXPECT_TRUE(tips.empty()) << tips[0].message.toStdString();
        ASSERT_TRUE(PumpUntil([&] { return !tips.empty(); }, 5000));
        PumpUntil([] { return false; }, 300); // nothing else follows
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_EQ(tips[0].line1, "1、修复预览偶尔导致程序崩溃的问题；"); // the menu's offer
        velmo::EndServiceRequests();
    }
}

TEST_F(UpdateOffer, FromTheMenu) {
    CMainDlg* main = GetMainDlg();
    ASSERT_NE(main, nullptr);
    answers = {2};
    velmo::CheckForUpdateFromMenu(main);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].line1, "1、修复预览偶尔导致程序崩溃的问题；");
    EXPECT_EQ(tips[0].line2, "2、优化程序,提升程序的运行效率；");
    EXPECT_EQ(tips[0].line3, "3、修复其他累积的bug。");
    EXPECT_TRUE(started.empty());

    tips.clear();
    service::GetAppInfo().updateAvailable = false;
    velmo::CheckForUpdateFromMenu(main);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].title, "提示");
    EXPECT_EQ(tips[0].message, "当前已是最新版!");
    EXPECT_EQ(tips[0].okText, "确定");

    // Accepted: the updater starts and the application ends through ExitApp.
    tips.clear();
    service::GetAppInfo().updateAvailable = true;
    answers = {1};
    QPointer<CMainDlg> guard(main);
    velmo::CheckForUpdateFromMenu(main);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].second, QStringList({"115", "540115001"}));
    EXPECT_TRUE(PumpUntil([&] { return guard.isNull(); }, 5000));
    SettleAfterMainWindow();
}

TEST(Updater, StartsByAbsolutePathWithAnArgumentListAndNoShell) {
    QTemporaryDir dir;
    const QString updater = dir.filePath("AutoUpdate");
    const QString out = dir.filePath("args.txt");
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + "'\n").toUtf8());
    }
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString hostile = "a b;touch " + dir.filePath("pwned");
    ASSERT_TRUE(platform::StartProgram(updater, {"115", hostile}));
    ASSERT_TRUE(PumpUntil([&] { return ReadAll(out).count('\n') >= 3; }, 5000));
    EXPECT_EQ(ReadAll(out), ("2\n115\n" + hostile + "\n").toUtf8());
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(platform::StartProgram("AutoUpdate", {"115", "540115001"})); // relative: refused
    EXPECT_FALSE(platform::StartProgram(dir.filePath("missing"), {}));
}

TEST(Updater, RealUpdaterRefusesAnythingButTwoVersionValues) {
    for (const QStringList& args : {QStringList{}, QStringList{"115"}, QStringList{"115", "540115001", "x"},
                                    QStringList{"115", "540115001;rm -rf ~"}, QStringList{"-h", "1"}}) {
        QProcess p;
        p.start(platform::ProgramFile(kBinDir, "AutoUpdate"), args);
        ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    }
}

TEST(InstanceMessages, BringTheWindowBackAndPlayThePath) {
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    CMainDlg* main = GetMainDlg();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return main->isVisible(); }, 3000));

    // From the tray (hidden) and minimised: a path comes back quoted, as a shell may pass it.
    for (bool minimised : {false, true}) {
        if (minimised)
            main->showMinimized();
        else
            main->hide();
        QApplication::processEvents();
        velmo::DeliverInstanceMessage(main, velmo::CD_OPEN_PATH, kit::Utf16Payload('"' + clip + '"'));
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(main->isMinimized());
        EXPECT_TRUE(main->Player()->mediaMode);
        EXPECT_TRUE(main->Player()->threadRunning);
        main->Bot()->Stop();
        ASSERT_TRUE(
            PumpUntil([&] { return !main->Player()->threadRunning && !main->Player()->mediaMode; }, 10000));
    }
    // No path: only back to the front, in its idle look.
    main->hide();
    velmo::DeliverInstanceMessage(main, velmo::CD_ACTIVATE, QByteArray());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->Player()->mediaMode);
}

// Paths from outside name local files only: network addresses and file URIs of other hosts are
// refused, file: URIs of this machine are taken, and relative paths are resolved against the
// caller's folder where there is one (the command line), refused where there is none.
TEST(InstanceMessages, OnlyLocalPathsAreTaken) {
    struct Case {
        QString in, base, out;
    } cases[] = {
        {"/m/a b.mp4", "", "/m/a b.mp4"},
        {"\"/m/x.mkv\"", "", "/m/x.mkv"},
        {"/m/../m/./a.mp4", "", "/m/a.mp4"},
        {"file:///m/a%20b.mp4", "", "/m/a b.mp4"},
        {"file:/m/a.mp4", "", "/m/a.mp4"},
        {"file://localhost/m/a.mp4", "", "/m/a.mp4"},
        {"FILE:///m/a.mp4", "", "/m/a.mp4"},
        {"file://otherhost/m/a.mp4", "", ""},
        {"file:a.mp4", "", ""},
        {"http://127.0.0.1:9/a.mp4", "", ""},
        {"rtsp://127.0.0.1/a", "/w", ""},
        {"tcp://127.0.0.1:9", "/w", ""},
        {"data:video/mp4;base64,AAAA", "/w", ""},
        {"clip.mp4", "", ""},
        {"clip.mp4", "/w", "/w/clip.mp4"},
        {"sub/../clip.mp4", "/w", "/w/clip.mp4"},
        {"", "/w", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmo::LocalPathOf(c.in, c.base), c.out)
            << c.in.toStdString() << " in " << c.base.toStdString();

    // The command line: a relative path (existing or not) is made absolute against the current
    // folder, and a network address is left out.
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile(dir.path() + "/a:b.mp4").open(QIODevice::WriteOnly);
    EXPECT_EQ(velmo::CommandLinePaths({"clip.mp4"}), QStringList{dir.path() + "/clip.mp4"});
    EXPECT_EQ(velmo::CommandLinePaths({"a:b.mp4"}), QStringList{dir.path() + "/a:b.mp4"});
    EXPECT_EQ(velmo::CommandLinePaths({"http://127.0.0.1:9/a.mp4", "x.mp3"}),
              QStringList{dir.path() + "/x.mp3"});
    QDir::setCurrent(before);
}

TEST(HistoryAutoSave, ListChangesReachTheFileWithinASecond) {
    const QString file = ListAdaptDir::HistoryPath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    ListAdaptDir list;
    velmo::HistoryAutoSave saver(&list, nullptr, 200);
    ASSERT_EQ(list.AddFile(QString::fromStdString(fixtures::Path("clip3.mp4"))), 0);
    EXPECT_TRUE(PumpUntil([&] { return QFileInfo(file).size() == 1048; }, 3000));
    list.ClearAll();
    EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(file) && QFileInfo(file).size() == 0; }, 3000));
}

TEST(Exit, ModalDialogOpenAtExitIsEndedBeforeItsOwnerGoes) {
    CMainDlg* main = GetMainDlg();
    ASSERT_NE(main, nullptr);
    QPointer<CMainDlg> guard(main);
    QTimer::singleShot(100, main, [main] { main->ExitApp(); }); // e.g. SIGTERM while a notice is up
    int result = 0;
    {
        TipDlg dlg("提示内容", "", "", "", "确定", "取消", "提示");
        result = dlg.DoModal(main);
        EXPECT_FALSE(guard.isNull()); // the owner outlives the dialog's loop
    }
    EXPECT_EQ(result, 8);
    EXPECT_TRUE(PumpUntil([&] { return guard.isNull(); }, 5000));
    SettleAfterMainWindow();
}

TEST(Exit, ModuleThreadsBlockingReportReturnsWhenTheWindowGoes) {
    CMainDlg* main = GetMainDlg();
    ASSERT_NE(main, nullptr);
    QPointer<CMainDlg> guard(main);
    std::atomic<bool> sending{false};
    // The advertisement module's thread reports a status while the program ends.
    auto reporter = std::async(std::launch::async, [&] {
        sending = true;
        kit::SendCopyData(main, velmo::CD_AD_STATUS, kit::Utf16Payload("adStatus('download;')"));
    });
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the sender waits for the UI thread
    main->ExitApp();
    EXPECT_TRUE(PumpUntil([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ(reporter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    SettleAfterMainWindow();
}
