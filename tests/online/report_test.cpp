// Exception report upload and the companion tools' request and status rules.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "online/companion.h"
#include "online/dumpreport.h"
#include "online/service.h"
#include "settings/datadir.h"
#include "settings/localfiles.h"
#include "tests/support/companion_steps.h"
#include "tests/support/scoped_env.h"
#include "testserver.h"

using namespace testing_online;

namespace {

class ReportTest : public ::testing::Test {
  protected:
    // The data home is pointed at the temporary folder. App info is then built, with version info
    // set last, before any report body is made.
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(home_.isValid());
        setenv("XDG_DATA_HOME", home_.path().toUtf8().constData(), 1);
        service::BuildAppInfo();
        service::SetVersionInfo();
    }

    // Returns a message-box function that records caption and text instead of showing a box, so
    // tests can check what the user would see.
    report::MessageBoxFn Recorder() {
        return [this](const QString& caption, const QString& text) { boxes_.push_back({caption, text}); };
    }
    // The variables the tests change come back as they were.
    ScopedEnv xdg_{"XDG_DATA_HOME"}, reportUrl_{"VELMO_REPORT_URL", nullptr};
    QTemporaryDir home_;
    std::vector<std::pair<QString, QString>> boxes_;
};

} // namespace

TEST_F(ReportTest, UploadKeepsFieldsWholeAndLogsTheReply) {
    // The reply holds non-ASCII text, which is checked byte for byte both in the box and in the
    // log.
    const std::string replyText = "已收到 report #7";
    // An error page is a reply like any other.
    TestServer server([&](const HttpRequest&) { return Reply(500, replyText, "text/plain; charset=utf-8"); });
    // Reports go to the loopback server for this test.
    setenv("VELMO_REPORT_URL", server.url("/DoLoadLog.php").c_str(), 1);
    // The log folder is made in advance; a received reply is written there.
    ASSERT_TRUE(QDir().mkpath(LogDir()));

    report::CBLLDumpCatchUpload upload(Recorder());
    // The one-second margins on each side of the call bound the time stamped into the log's name.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The call returns 1 whether or not the report was sent, as the failure test also shows.
    EXPECT_EQ(upload.OnDumpCaught(nullptr, "access violation a&b=c 地址"), 1);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/DoLoadLog.php");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    const AppInfo& info = service::GetAppInfo();
    // The fields come in a fixed order and are percent-encoded: space as %20, & as %26, = as %3D,
    // non-ASCII as UTF-8 bytes. The description therefore cannot break the form. uid is empty.
    EXPECT_EQ(r.body, "exception=access%20violation%20a%26b%3Dc%20%E5%9C%B0%E5%9D%80&mcode=" +
                          info.machineId.toStdString() + "&uid=&vform=540115001");
    // Decoding the form gives back the exact description.
    const QUrlQuery form(QString::fromStdString(r.body));
    EXPECT_EQ(form.queryItemValue("exception", QUrl::FullyDecoded),
              QStringLiteral("access violation a&b=c 地址"));

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("提示"));
    // The reply text is shown even though the status was 500.
    EXPECT_EQ(boxes_[0].second, QString::fromStdString(replyText));

    const QStringList logs = QDir(LogDir()).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    // The name is fourteen digits, yyyyMMddhhmmss, followed by .log.
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.log$").match(logs[0]).hasMatch()) << logs[0].toStdString();
    const QDateTime stamp = QDateTime::fromString(logs[0].left(14), "yyyyMMddhhmmss");
    QDateTime utc(stamp.date(), stamp.time(), Qt::UTC);
    // The name's time is read as UTC. The lower bound drops its milliseconds, because the name has
    // none.
    EXPECT_TRUE(utc >= before.addMSecs(-before.time().msec()) && utc <= after) << logs[0].toStdString();
    QFile log(LogDir() + logs[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), replyText);
}

// The box speaks the program's language, never the library's English text.
TEST_F(ReportTest, FailureShowsAChineseTextAndWritesNothing) {
    // The closed port makes the connection fail.
    setenv("VELMO_REPORT_URL",
           ("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/DoLoadLog.php").c_str(), 1);
    ASSERT_TRUE(QDir().mkpath(LogDir()));
    report::CBLLDumpCatchUpload upload(Recorder());
    EXPECT_EQ(upload.OnDumpCaught(nullptr, "crash"), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("错误"));
    EXPECT_EQ(boxes_[0].second, report::kReportNotSentText);
    // A report that was not sent leaves no log file.
    EXPECT_TRUE(QDir(LogDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportTest, BodyBeforeVersionInfoAndBadDescription) {
    AppInfo early = service::GetAppInfo();
    early.versionInformation.clear();
    // A description that is not valid UTF-8 gives an empty exception field. With version info
    // cleared, vform is empty as well.
    EXPECT_EQ(report::ReportBody(report::DescriptionText("\xff\xfe bad"), early),
              "exception=&mcode=" + early.machineId.toStdString() + "&uid=&vform=");
    EXPECT_TRUE(report::DescriptionText(nullptr).isEmpty());
}

TEST(CompanionTools, RequestTexts) {
    const struct {
        int menuItem;
        const char* label;
        const char* extra;
        const char* installer;
    } cases[] = {
        {9, "批量视频格式转换", "proname:Velmo视频格式转换器;configurl:VelmoConvert/config.ini",
         "/VelmoConvertIns.exe"},
        {10, "批量视频压缩", "proname:Velmo视频压缩软件;configurl:VelmoShrink/config.ini",
         "/VelmoShrinkIns.exe"},
        {11, "视频剪切合并", "proname:Velmo视频分割合并软件;configurl:VelmoSplice/config.ini",
         "/VelmoSplice.exe"},
    };
    for (const auto& c : cases) {
        // Menu items 9 to 11 map to tools. Item 8 gives 0, and tool 4 does not exist.
        const int tool = companion::ToolForMenuItem(c.menuItem);
        ASSERT_NE(companion::ToolByNumber(tool), nullptr);
        EXPECT_EQ(companion::ToolByNumber(tool)->menuLabel, QString::fromUtf8(c.label));
        std::vector<QStringList> sent;
        // Installing sends one request: the action, an https address ending in the installer's
        // name, and the tool's extra text.
        companion::InstallCompanionTool(tool, [&](const QString& a, const QString& p, const QString& e) {
            sent.push_back({a, p, e});
        });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][0], "install");
        EXPECT_TRUE(sent[0][1].startsWith("https://")) << sent[0][1].toStdString();
        EXPECT_TRUE(sent[0][1].endsWith(QString::fromUtf8(c.installer))) << sent[0][1].toStdString();
        EXPECT_EQ(sent[0][2], QString::fromUtf8(c.extra));
    }
    EXPECT_EQ(companion::ToolForMenuItem(8), 0);
    EXPECT_EQ(companion::ToolByNumber(4), nullptr);
}

TEST(CompanionTools, StatusSequence) {
    companion::CompanionToolState state;
    int requests = 0;
    auto run = [&](const QString&, const QString&, const QString&) { ++requests; };
    // Menu item 10 selects tool 2, and the request is sent.
    EXPECT_EQ(state.Choose(10, run), companion::CompanionToolState::kSent);
    EXPECT_EQ(state.currentTool(), 2);

    // Each step's module text is wrapped as a page would wrap it. A step with no label keeps the
    // chosen tool's menu label.
    for (const companion_steps::Step& s : companion_steps::kRun) {
        const companion::StatusEffect e =
            state.OnStatus(companion::WrapStatus(QString::fromUtf8(s.moduleText)));
        EXPECT_EQ(e.label, s.label ? QString::fromUtf8(s.label) : QStringLiteral("批量视频压缩"))
            << s.moduleText;
        EXPECT_EQ(state.busy(), s.busyAfter) << s.moduleText;
        EXPECT_EQ(e.reopenMenu, s.reopensMenu) << s.moduleText;
    }

    // More text after "download;": no busy flag and no reopening.
    companion::StatusEffect e = state.OnStatus(companion::WrapStatus("download;started"));
    EXPECT_EQ(e.label, QStringLiteral("正在下载"));
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(e.reopenMenu);
    // Anything else shows the whole wrapped text.
    EXPECT_EQ(state.OnStatus(companion::WrapStatus("error 5")).label, "adStatus('error 5')");
    // A failed run names its reason and frees the menu; the earlier rules still come first.
    state.OnStatus(companion::WrapStatus("download;"));
    e = state.OnStatus(companion::WrapStatus("error;下载超时"));
    EXPECT_EQ(e.label, QStringLiteral("下载超时"));
    EXPECT_FALSE(state.busy());
    // "error;install" matches the install rule first, so it shows the installing label.
    EXPECT_EQ(state.OnStatus(companion::WrapStatus("error;install")).label, QStringLiteral("正在安装"));

    // Choosing while busy is refused and sends nothing.
    EXPECT_EQ(state.Choose(9, run), companion::CompanionToolState::kSent);
    state.OnStatus(companion::WrapStatus("download;"));
    EXPECT_EQ(state.Choose(10, run), companion::CompanionToolState::kBusy);
    // The refused choice leaves the current tool at 1 and the request count at 2.
    EXPECT_EQ(state.currentTool(), 1);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(companion::BusyNotice(), QStringLiteral("请等待下载安装完成"));
}
