// The advertisement module's work: which requests it takes, and the companion-tool download over
// verified https against a loopback server with a test certificate. The last tests load the built
// module itself ("adv.so" beside the test).
#include "platform/modules.h"
#include "testserver.h"
#include "tooldownload.h"
#include "velmo_modules.h"

#include "online/endpoints.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testing_online;

namespace {

// Hashes the exact bytes a test server will send and gives the lowercase hex form the tests put
// into the checksum variable, so only that body verifies.
std::string Sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A private home: the download folder is $HOME/Downloads (no user-dirs file), tool addresses and
// checksums are set per test.
class AdvTest : public ::testing::Test {
  protected:
    // Proxy variables are cleared so requests to loopback go direct. HOME points at a fresh
    // temporary folder, so the download folder under it starts empty in each test. An invalid
    // temporary folder stops the test before any variable is changed.
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(home_.isValid());
        home.Set(home_.path().toUtf8().constData());
        config.Set((home_.path() + "/config").toUtf8().constData());
    }
    QString Downloads() const { return home_.path() + "/Downloads"; }
    // Hidden files are listed too, so the checks that the folder is empty also catch files whose
    // names start with a dot.
    QStringList FilesInDownloads() const {
        return QDir(Downloads()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Tool 1 served at `url` with the checksum of `sha256`.
    void ConfigureTool1(const std::string& url, const std::string& sha256) {
        // Tool 1 is the first tool: Download asks for the address at index 0, and that address is
        // served from these two variables.
        url1.Set(url.c_str());
        sha1.Set(sha256.c_str());
    }

    // Declared before the ScopedEnv members, so the variables are restored before the temporary
    // folder is removed.
    QTemporaryDir home_;
    // Its ctx gives the test servers TLS, and its pemPath, passed as the CA file, makes this one
    // certificate trusted.
    TestCertificate cert_;
    // Every variable a test changes comes back when it ends.
    ScopedEnv home{"HOME"}, config{"XDG_CONFIG_HOME"}, url1{"VELMO_COMPANION_TOOL_URL_1"},
        sha1{"VELMO_COMPANION_TOOL_SHA256_1"}, ca{"VELMO_DOWNLOAD_CA_FILE"};
};

// The result of one download: its result code, each status text in the order the progress callback
// got it, and the path the file was saved to.
struct Outcome {
    adv::Result result;
    QStringList statuses;
    QString saved;
};

// Does what a page's "install" of the first configured address does. The tool address and checksum
// are read from the environment when this is called, so tests can change them between calls. With
// no cancel flag given, the download can only end by itself.
Outcome Download(const adv::DownloadLimits& limits, const std::atomic<bool>* cancel = nullptr) {
    // Static, so the reference handed to DownloadTool stays valid for the whole call.
    static const std::atomic<bool> never{false};
    Outcome r;
    const adv::ToolChoice tool = adv::AcceptRequest("install", endpoints::CompanionToolUrl(0));
    r.result = adv::DownloadTool(
        tool, adv::DownloadFolder(), limits, cancel ? *cancel : never,
        [&](const QString& s) { r.statuses << s; }, &r.saved);
    return r;
}

} // namespace

// Pages reach the module too: only "install" of one of the three configured addresses is taken.
TEST(AdvRequests, OnlyInstallOfAConfiguredAddress) {
    // The last field is the expected tool index, and -1 means refused. The action must match
    // exactly, with the same case. The address must equal a configured one as a whole, so an
    // appended query is refused.
    const struct {
        const char* action;
        QString parameter;
        int index;
    } cases[] = {
        {"install", endpoints::CompanionToolUrl(0), 0},
        {"install", endpoints::CompanionToolUrl(2), 2},
        {"open", endpoints::CompanionToolUrl(0), -1},
        {"Install", endpoints::CompanionToolUrl(0), -1},
        {"", endpoints::CompanionToolUrl(0), -1},
        {"install", endpoints::CompanionToolUrl(0) + "?x=1", -1},
        {"install", "https://evil.example/tools/VelmoConvertIns.exe", -1},
        {"install", "", -1},
    };
    for (const auto& c : cases) {
        const adv::ToolChoice t = adv::AcceptRequest(c.action, c.parameter);
        EXPECT_EQ(t.index, c.index) << c.action << " " << c.parameter.toStdString();
        // Only an accepted choice carries a checksum worth comparing.
        if (c.index >= 0) {
            EXPECT_EQ(t.sha256, endpoints::CompanionToolSha256(c.index));
            EXPECT_TRUE(adv::IsSha256Hex(t.sha256));
        }
    }
    // An accepted choice also carries the file name its download is saved under.
    EXPECT_EQ(adv::AcceptRequest("install", endpoints::CompanionToolUrl(1)).fileName, "VelmoShrinkIns.exe");
}

TEST_F(AdvTest, VerifiedDownloadIsKeptUnderItsNameAndNeverExecutable) {
    const std::string body(300000, 'x');
    TestServer server([&](const HttpRequest&) { return Reply(200, body, "application/octet-stream"); },
                      cert_.ctx);
    ConfigureTool1(server.url("/tools/VelmoConvertIns.exe"), Sha256Hex(body));
    adv::DownloadLimits limits;
    limits.caFile = QString::fromStdString(cert_.pemPath);

    // The first status has nothing after "download;", every later status is a percentage, and the
    // last one is 100%.
    Outcome r = Download(limits);
    ASSERT_EQ(r.result, adv::Result::Ok) << r.statuses.join(" | ").toStdString();
    EXPECT_EQ(r.statuses.value(0), "download;");
    EXPECT_EQ(r.statuses.last(), "download;process;100%");
    for (const QString& s : r.statuses.mid(1))
        EXPECT_TRUE(s.startsWith("download;process;") && s.endsWith("%")) << s.toStdString();
    EXPECT_EQ(r.saved, Downloads() + "/VelmoConvertIns.exe");
    EXPECT_EQ(FilesInDownloads(), QStringList{"VelmoConvertIns.exe"});
    QFile f(r.saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), body);
    // No execute bit is set for any class of user, so the saved installer cannot be started from
    // the folder as it is.
    EXPECT_FALSE(QFileInfo(r.saved).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                     QFileDevice::ExeOther | QFileDevice::ExeUser));
    // Exactly one request shows that the body was fetched once, with no retry.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/tools/VelmoConvertIns.exe");

    // The same file again is kept once; a different file of the user's with that name is not
    // touched: the download gets a free name.
    r = Download(limits);
    // The identical file is already there, so the same path comes back and no copy is added.
    EXPECT_EQ(r.result, adv::Result::Ok);
    EXPECT_EQ(r.saved, Downloads() + "/VelmoConvertIns.exe");
    EXPECT_EQ(FilesInDownloads().size(), 1);
    {
        // Changes the saved file's contents, so the name now holds a file that no longer matches
        // the checksum.
        QFile mine(Downloads() + "/VelmoConvertIns.exe");
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("the user's own file");
    }
    r = Download(limits);
    EXPECT_EQ(r.result, adv::Result::Ok);
    // The download goes to the first free name, with " (2)" before the extension. The file already
    // under the plain name keeps its contents.
    EXPECT_EQ(r.saved, Downloads() + "/VelmoConvertIns (2).exe");
    QFile mine(Downloads() + "/VelmoConvertIns.exe");
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "the user's own file");
}

TEST_F(AdvTest, ChecksumMismatchRemovesTheFileAndSaysSo) {
    // The configured checksum is of a different text than the one served, so verification fails
    // only after the whole body has arrived.
    TestServer server([&](const HttpRequest&) { return Reply(200, "tampered", "application/octet-stream"); },
                      cert_.ctx);
    ConfigureTool1(server.url("/tools/VelmoConvertIns.exe"), Sha256Hex("the real installer"));
    adv::DownloadLimits limits;
    limits.caFile = QString::fromStdString(cert_.pemPath);
    const Outcome r = Download(limits);
    EXPECT_EQ(r.result, adv::Result::Mismatch);
    EXPECT_EQ(server.requests().size(), 1u);
    // On a mismatch the downloaded file is removed, so the folder is empty again.
    EXPECT_TRUE(FilesInDownloads().isEmpty()) << FilesInDownloads().join(",").toStdString();
    // ErrorStatus turns a failure result into the "error;" status text that the program shows.
    EXPECT_EQ(adv::ErrorStatus(r.result), QStringLiteral("error;文件校验失败,已删除"));
}

// A server that stops sending ends the run with the time-out status; nothing is left behind.
TEST_F(AdvTest, StalledServerEndsWithinTheStallLimit) {
    TestServer server(
        [&](const HttpRequest&) {
            HttpReply r;
            // The header promises 100000 bytes but only "partial" is sent. Then stall keeps the
            // connection open with no more data, so only the stall limit can end the transfer.
            r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\npartial";
            r.stall = true;
            return r;
        },
        cert_.ctx);
    ConfigureTool1(server.url("/tools/VelmoConvertIns.exe"), Sha256Hex("x"));
    adv::DownloadLimits limits;
    limits.caFile = QString::fromStdString(cert_.pemPath);
    // With a 2 s stall limit, the 15 s bound only checks that the run ends on that limit rather
    // than carrying on.
    limits.stallSeconds = 2;
    QElapsedTimer clock;
    clock.start();
    const Outcome r = Download(limits);
    EXPECT_EQ(r.result, adv::Result::TimedOut);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(adv::ErrorStatus(r.result), QStringLiteral("error;下载超时"));
    EXPECT_TRUE(FilesInDownloads().isEmpty());
}

// Only verified https: plain http, an untrusted certificate, an error page and a bad checksum
// setting all fail, and no file stays.
TEST_F(AdvTest, UnverifiedOrFailedTransfersKeepNothing) {
    const std::string body = "installer";
    // One TLS server answers 404 on /missing and 200 elsewhere. The plain server gives the same
    // body without TLS.
    TestServer tls(
        [&](const HttpRequest& q) { return q.target == "/missing" ? Reply(404, "no") : Reply(200, body); },
        cert_.ctx);
    TestServer plain([&](const HttpRequest&) { return Reply(200, body); });
    const struct {
        const char* name;
        std::string url;
        std::string sha;
        bool trust;
        adv::Result result;
    } cases[] = {
        {"plain http", plain.url("/tools/x.exe"), Sha256Hex(body), true, adv::Result::Failed},
        {"untrusted certificate", tls.url("/tools/x.exe"), Sha256Hex(body), false, adv::Result::Failed},
        {"error page", tls.url("/missing"), Sha256Hex(body), true, adv::Result::Failed},
        {"no checksum setting", tls.url("/tools/x.exe"), "not-a-checksum", true,
         adv::Result::BadChecksumSetting},
    };
    // Each case reconfigures tool 1 and starts from fresh limits. The CA file is given only when
    // trust is set, so the untrusted case has just the system store, which does not hold the test
    // certificate.
    for (const auto& c : cases) {
        ConfigureTool1(c.url, c.sha);
        adv::DownloadLimits limits;
        // A 3 s connect limit keeps each failing case short.
        limits.connectTimeoutMs = 3000;
        if (c.trust)
            limits.caFile = QString::fromStdString(cert_.pemPath);
        const Outcome r = Download(limits);
        EXPECT_EQ(r.result, c.result) << c.name;
        // Every failure result has a status text to show.
        EXPECT_FALSE(adv::ErrorStatus(r.result).isEmpty()) << c.name;
        EXPECT_TRUE(FilesInDownloads().isEmpty()) << c.name;
    }
    // The plain server must see no request at all, so the refusal comes from the scheme and not
    // from a reply.
    EXPECT_TRUE(plain.requests().empty()); // http is refused before anything is sent
}

// ---- the built module ----

namespace {

// The program's side as the module sees it: records reports and files to show, in order.
class Recorder : public IBLLAdvertiseMgrInterface {
  public:
    // The module passes UTF-16 text; each report is stored as it arrives.
    void ReportStatus(const char16_t* text) override { Add(QString::fromUtf16(text)); }
    // The "show:" prefix keeps shown files apart from statuses in the one ordered list.
    void ShowFileInFolder(const char16_t* path) override { Add("show:" + QString::fromUtf16(path)); }
    // Blocks until an item equal to last has been recorded or ms runs out, and returns the items
    // either way. A time-out then shows up as a failed expectation, not a hang.
    QStringList Wait(const QString& last, int ms = 20000) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return items_.contains(last); });
        return items_;
    }
    // Copies the list under the lock, because reports can arrive from a thread other than the
    // test's.
    QStringList Items() {
        std::lock_guard<std::mutex> lock(m_);
        return items_;
    }

  private:
    // The lock is released before notifying, so a woken waiter can take it at once.
    void Add(const QString& s) {
        {
            std::lock_guard<std::mutex> lock(m_);
            items_ << s;
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    QStringList items_;
};

// Loads "adv" from the test's own folder and gets the manager through the exported getter. On any
// failure mgr stays null and the test prints module.Error().
struct LoadedModule {
    platform::Module module;
    AdvertiseMgr* mgr = nullptr;
    ReleaseAdvertiseMgrFn release = nullptr;
    LoadedModule() {
        // If loading fails, release stays null and the destructor calls nothing.
        if (!module.Load(platform::ModuleFile(platform::ExecutableDir(), "adv")))
            return;
        release = module.Function<ReleaseAdvertiseMgrFn>("releaseBLLAdvertiseMgrDLL");
        auto get = module.Function<GetAdvertiseMgrFn>("getBLLAdvertiseMgrDLL");
        mgr = get ? get() : nullptr;
    }
    // The destructor body runs before the module member is destroyed, so release is called while
    // the library is still loaded.
    ~LoadedModule() {
        if (release)
            release();
    }
};

} // namespace

TEST_F(AdvTest, ModuleInstallsOnlyConfiguredToolsAndReportsInOrder) {
    const std::string body(50000, 'v');
    TestServer server([&](const HttpRequest&) { return Reply(200, body, "application/octet-stream"); },
                      cert_.ctx);
    ConfigureTool1(server.url("/tools/VelmoConvertIns.exe"), Sha256Hex(body));
    // The module gets its CA file through this variable, since no limits are passed to it here.
    ca.Set(cert_.pemPath.c_str());
    // Declared before adv, so it is destroyed after it: the module can call back until it is
    // released.
    Recorder rec; // outlives the module
    LoadedModule adv;
    ASSERT_NE(adv.mgr, nullptr) << adv.module.Error().toStdString();
    adv.mgr->SetCallback(&rec);

    // Requests a page might make: other actions, other addresses.
    const std::u16string url = endpoints::CompanionToolUrl(0).toStdU16String();
    const std::u16string other = QString::fromStdString(server.url("/tools/other.exe")).toStdU16String();
    // Each of these requests must start no transfer and report nothing. The 300 ms wait gives a
    // wrongly started download time to show itself.
    adv.mgr->RunAction(u"open", url.c_str(), u"");
    adv.mgr->RunAction(u"install", other.c_str(), u"");
    adv.mgr->RunAction(u"run", u"/bin/sh", u"-c true");
    adv.mgr->SetUserId(u"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(rec.Items().isEmpty());

    // The extra text goes along with the install; this test checks only the statuses and the saved
    // file.
    adv.mgr->RunAction(u"install", url.c_str(),
                       u"proname:Velmo视频格式转换器;configurl:VelmoConvert/config.ini");
    // Waits for "ok;", the last status of a successful run.
    const QStringList items = rec.Wait("ok;");
    const QString saved = Downloads() + "/VelmoConvertIns.exe";
    ASSERT_GE(items.size(), 4) << items.join(" | ").toStdString();
    EXPECT_EQ(items.first(), "download;");
    // After the download, the module reports install, then asks to show the saved file, then
    // reports ok.
    EXPECT_EQ(items.mid(items.size() - 3), (QStringList{"install;", "show:" + saved, "ok;"}));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(server.requests().size(), 1u);
}

// Releasing the module during a download ends it at once and keeps no partial file.
TEST_F(AdvTest, ReleaseCancelsARunningDownload) {
    TestServer server(
        [&](const HttpRequest&) {
            HttpReply r;
            // The same stalled reply as before, with no stall limit set, so only the release can
            // end the transfer.
            r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\npartial";
            r.stall = true;
            return r;
        },
        cert_.ctx);
    ConfigureTool1(server.url("/tools/VelmoConvertIns.exe"), Sha256Hex("x"));
    ca.Set(cert_.pemPath.c_str());
    Recorder rec;
    QElapsedTimer clock;
    {
        LoadedModule adv;
        ASSERT_NE(adv.mgr, nullptr);
        adv.mgr->SetCallback(&rec);
        adv.mgr->RunAction(u"install", endpoints::CompanionToolUrl(0).toStdU16String().c_str(), u"");
        // Waiting for "download;" and then for the server to log the request makes sure the
        // transfer is under way before the release. The poll gives up after about 2 s (100 × 20
        // ms).
        rec.Wait("download;");
        for (int i = 0; i < 100 && server.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The clock starts just before the scope ends, so elapsed covers only the release.
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 5000);
    // A cancelled run adds no progress and no error after its first status.
    EXPECT_EQ(rec.Items(), QStringList{"download;"});
    EXPECT_TRUE(FilesInDownloads().isEmpty()) << FilesInDownloads().join(",").toStdString();
}
