// The advertisement host: the pages' adClick through the web engine, status reports as copy-data
// kind 0, a report while the window goes, the missing module; the tools menu following the
// module's reports; and the whole road from the menu to a verified file in the download folder
// with the built module and a loopback HTTPS server.
#include "kit/hostwnd.h"
#include "kit/menu.h"
#include "online/endpoints.h"
#include "platform/modules.h"
#include "player/messages.h"
#include "tests/online/testserver.h"
#include "tests/support/companion_steps.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "ui/advhost.h"
#include "ui/botdlg.h"
#include "ui/dialogs.h"
#include "ui/maindlg.h"
#include "ui/startupbox.h"
#include "ui/webengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

using testing_online::HttpRequest;
using testing_online::Reply;
using testing_online::TestCertificate;
using testing_online::TestServer;

namespace {

using testwait::PumpUntil;

void StartWebEngine() {
    static platform::ModuleLoader loader;
    ASSERT_TRUE(velmo::GetWebEngine().Start(loader)) << loader.LastError().toStdString();
}

// The stand-in module's record of calls (tests/ui/fakeadv.cpp).
struct FakeModule {
    platform::Module m;
    FakeModule() { m.Load(platform::ModuleFile(VELMO_FAKE_ADV_DIR, "adv")); }
    QString TakeCalls() {
        auto take = m.Function<int (*)(char16_t*, int)>("fakeAdvTakeCalls");
        char16_t buf[4096];
        const int n = take ? take(buf, 4096) : 0;
        return QString::fromUtf16(buf, n);
    }
    int Reported() {
        auto f = m.Function<int (*)()>("fakeAdvReported");
        return f ? f() : -1;
    }
};

// A window that keeps the copy-data it receives.
class CopyDataWindow : public kit::HostWnd {
  public:
    std::vector<std::pair<intptr_t, QByteArray>> received;

  protected:
    bool OnCopyData(intptr_t kind, const QByteArray& data) override {
        received.emplace_back(kind, data);
        return true;
    }
};

// The main window's part in a click: the user identifier, always empty.
class Owner : public IBLLAdvertiseUI {
  public:
    void BeforeAdClick(CBLLAdvertiseUI* ui) override { ui->Manager()->SetUserId(u""); }
};

} // namespace

TEST(AdvHost, PageClicksReachTheModuleAsTheyCame) {
    StartWebEngine();
    FakeModule fake;
    fake.TakeCalls(); // what earlier tests left
    CopyDataWindow wnd;
    ASSERT_TRUE(wnd.Create("LAYOUT:XML_TIP", nullptr));
    Owner owner;
    auto host = std::make_unique<CBLLAdvertiseUI>(VELMO_FAKE_ADV_DIR);
    host->Attach(&wnd, &owner);
    EXPECT_EQ(fake.TakeCalls(), "SetCallback\n");
    velmo::WebEngine& web = velmo::GetWebEngine();

    const struct {
        const char* script;
        const char* calls;
    } cases[] = {
        // No action: only the user identifier reaches the module.
        {"adClick('', 'https://dl.example/a.exe', 'x')", "SetUserId|\n"},
        {"adClick()", "SetUserId|\n"},
        {"adClick('install', 'https://dl.example/a.exe', 'proname:工具;configurl:A/config.ini')",
         "SetUserId|\nRunAction|install|https://dl.example/a.exe|proname:工具;configurl:A/config.ini\n"},
        // What a page asks for is the module's to judge; the host passes it on as it came.
        {"adClick('open')", "SetUserId|\nRunAction|open||\n"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(web.RunScript(QString::fromUtf8(c.script))) << c.script;
        EXPECT_EQ(fake.TakeCalls(), QString::fromUtf8(c.calls)) << c.script;
    }

    // The binding outlives the host: a click after it has gone reaches nothing.
    host.reset();
    EXPECT_EQ(fake.TakeCalls(), "SetCallback|null\nrelease\n");
    EXPECT_TRUE(web.RunScript("adClick('install', 'https://dl.example/a.exe', '')"));
    EXPECT_EQ(fake.TakeCalls(), "");
}

TEST(AdvHost, StatusArrivesAsCopyDataKindZero) {
    FakeModule fake;
    CopyDataWindow wnd;
    ASSERT_TRUE(wnd.Create("LAYOUT:XML_TIP", nullptr));
    Owner owner;
    CBLLAdvertiseUI host(VELMO_FAKE_ADV_DIR);

    // Before the window is attached a report goes nowhere.
    int before = fake.Reported();
    host.Manager()->RunAction(u"report", u"download;", u"");
    ASSERT_TRUE(PumpUntil([&] { return fake.Reported() == before + 1; }));
    EXPECT_TRUE(wnd.received.empty());

    host.Attach(&wnd, &owner);
    before = fake.Reported();
    host.Manager()->RunAction(u"report", u"download;", u"");
    ASSERT_TRUE(PumpUntil([&] { return fake.Reported() == before + 1; }));
    ASSERT_EQ(wnd.received.size(), 1u);
    EXPECT_EQ(wnd.received[0].first, velmo::CD_AD_STATUS);
    const QString wrapped = QStringLiteral("adStatus('download;')");
    EXPECT_EQ(wnd.received[0].second.size(), (wrapped.size() + 1) * 2); // the terminator included
    EXPECT_EQ(wnd.received[0].second, kit::Utf16Payload(wrapped));
}

// A module thread waiting in ReportStatus while the window goes is let go: the host's release,
// which waits for the module's threads, returns.
TEST(AdvHost, ReportWhileTheWindowGoesReturns) {
    FakeModule fake;
    CopyDataWindow wnd;
    ASSERT_TRUE(wnd.Create("LAYOUT:XML_TIP", nullptr));
    Owner owner;
    auto host = std::make_unique<CBLLAdvertiseUI>(VELMO_FAKE_ADV_DIR);
    host->Attach(&wnd, &owner);
    const int before = fake.Reported();
    host->Manager()->RunAction(u"report", u"download;process;35%", u"");
    QThread::msleep(100); // the module's thread now waits for this (busy) thread
    host.reset();         // the fake module joins its threads in its release
    EXPECT_EQ(fake.Reported(), before + 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(wnd.received.empty());
}

TEST(AdvHostDeathTest, MissingOrIncompleteModuleEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir empty;
    const struct {
        QString dir;
        const char* box;
    } cases[] = {
        {empty.path(), "错误:无法加载adv模块,请重新安装程序"},
        {QStringLiteral(VELMO_FAKE_ADV_NOEXPORT_DIR), "错误:无法获取adv模块的函数,请重新安装程序"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                velmo::SetStartupMessageBox([](const QString& text, const QString& caption) {
                    std::fprintf(stderr, "box: %s / %s\n", text.toUtf8().constData(),
                                 caption.toUtf8().constData());
                });
                CBLLAdvertiseUI host(c.dir);
            },
            ::testing::ExitedWithCode(velmo::kExitModuleMissing), std::string("box: ") + c.box + " / 提示");
    }
}

// ---- the tools menu in the main window ----

namespace {

class ToolsMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        velmo::SetTipRunner([this](QWidget*, const velmo::TipText& t) {
            tips << t.message;
            return 1;
        });
        velmo::SetShowInFolderAction([this](const QString& p) {
            shown << p;
            return true;
        });
        m = GetMainDlg();
        ASSERT_NE(m, nullptr);
        bot = m->Bot();
        // A menu reopened by a report is counted and closed.
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (kit::Menu* menu = kit::Menu::ActiveMenu()) {
                ++reopened;
                menu->Choose(0);
            }
        });
        closer.start();
    }
    void TearDown() override {
        closer.stop();
        BotDlg::InstallCompanionTool() = nullptr;
        velmo::SetTipRunner([](QWidget*, const velmo::TipText&) { return 2; });
        velmo::SetShowInFolderAction([](const QString&) { return true; });
        // Back to the start state of the menu.
        Report("ok;");
    }
    // A report as the module makes it: from a thread of its own, waiting until it is handled.
    void Report(const char* text) {
        std::atomic<bool> done{false};
        const std::u16string t = QString::fromUtf8(text).toStdU16String();
        std::thread th([&] {
            m->Advertise().ReportStatus(t.c_str());
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); })) << text;
        th.join();
    }

    CMainDlg* m = nullptr;
    BotDlg* bot = nullptr;
    QTimer closer;
    int reopened = 0;
    QStringList tips, shown;
};

} // namespace

TEST_F(ToolsMenu, LabelFollowsTheReportsAndBusyRefusesAnotherTool) {
    std::vector<int> sent;
    BotDlg::InstallCompanionTool() = [&](int tool) { sent.push_back(tool); };
    bot->HandleMessage(kit::WM_COMMAND, 9, 0);
    EXPECT_EQ(sent, std::vector<int>{1});

    for (const companion_steps::Step& s : companion_steps::kRun) {
        Report(s.moduleText);
        EXPECT_EQ(bot->toolNames[0],
                  s.label ? QString::fromUtf8(s.label) : QStringLiteral("批量视频格式转换"))
            << s.moduleText;
        EXPECT_EQ(bot->toolDownloadRunning, s.busyAfter) << s.moduleText;
        if (s.reopensMenu) {
            // Another tool while this one runs: the notice, and nothing is sent.
            bot->HandleMessage(kit::WM_COMMAND, 10, 0);
            EXPECT_EQ(tips, QStringList{QStringLiteral("请等待下载安装完成")});
            EXPECT_EQ(sent, std::vector<int>{1});
        }
    }
    EXPECT_EQ(reopened, 1); // the menu popped up again once, at "download;"
    EXPECT_EQ(bot->toolNames[1], QStringLiteral("批量视频压缩"));

    // More text after "download;": downloading, but not the start (no busy flag, no reopening).
    Report("download;later");
    EXPECT_EQ(bot->toolNames[0], QStringLiteral("正在下载"));
    EXPECT_FALSE(bot->toolDownloadRunning);
    EXPECT_EQ(reopened, 1);
}

// A failed run names its reason and frees the menu for another try.
TEST_F(ToolsMenu, FailureShowsTheReasonAndAllowsAnotherTry) {
    std::vector<int> sent;
    BotDlg::InstallCompanionTool() = [&](int tool) { sent.push_back(tool); };
    bot->HandleMessage(kit::WM_COMMAND, 11, 0);
    Report("download;");
    Report("error;下载超时");
    EXPECT_EQ(bot->toolNames[2], QStringLiteral("下载超时"));
    EXPECT_FALSE(bot->toolDownloadRunning);
    bot->HandleMessage(kit::WM_COMMAND, 11, 0);
    EXPECT_EQ(sent, (std::vector<int>{3, 3}));
    EXPECT_TRUE(tips.isEmpty());
}

// The whole road with the built module: the menu's request, the download from a loopback HTTPS
// server, the check, the file shown in the file manager, the label back. Pages asking for other
// actions or addresses get nothing.
TEST_F(ToolsMenu, ChosenToolIsDownloadedVerifiedAndShown) {
    testing_online::ClearProxyEnvironment();
    TestCertificate cert;
    const std::string body(200000, 'i');
    TestServer server([&](const HttpRequest&) { return Reply(200, body, "application/octet-stream"); },
                      cert.ctx);
    QTemporaryDir home;
    ScopedEnv envHome("HOME", home.path().toUtf8().constData());
    ScopedEnv envConfig("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData());
    ScopedEnv envUrl("VELMO_COMPANION_TOOL_URL_1", server.url("/tools/VelmoConvertIns.exe").c_str());
    ScopedEnv envSha("VELMO_COMPANION_TOOL_SHA256_1",
                     QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
                         .toHex()
                         .constData());
    ScopedEnv envCa("VELMO_DOWNLOAD_CA_FILE", cert.pemPath.c_str());

    StartWebEngine();
    velmo::WebEngine& web = velmo::GetWebEngine();
    const QString url = endpoints::CompanionToolUrl(0);
    EXPECT_TRUE(web.RunScript("adClick('open', '" + url + "', '')"));
    EXPECT_TRUE(web.RunScript("adClick('install', '" + QString::fromStdString(server.url("/tools/evil.exe")) +
                              "', '')"));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(bot->toolDownloadRunning);

    bot->HandleMessage(kit::WM_COMMAND, 9, 0);
    ASSERT_TRUE(PumpUntil([&] { return !shown.isEmpty() && !bot->toolDownloadRunning; }, 20000))
        << bot->toolNames[0].toStdString();
    const QString saved = home.path() + "/Downloads/VelmoConvertIns.exe";
    EXPECT_EQ(shown, QStringList{saved});
    EXPECT_TRUE(QFileInfo(saved).isFile());
    EXPECT_EQ(QFileInfo(saved).size(), qint64(body.size()));
    EXPECT_EQ(bot->toolNames[0], QStringLiteral("批量视频格式转换"));
    EXPECT_EQ(reopened, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/tools/VelmoConvertIns.exe");
}
