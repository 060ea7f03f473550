// Identity values, signing, the start-up service request and the update offer.
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "online/reply.h"
#include "online/service.h"
#include "online/update.h"
#include "settings/datadir.h"
#include "tests/support/scoped_env.h"
#include "testserver.h"

using namespace testing_online;

namespace {

// Service key exported by the fixture and passed directly to SignParameters; the start-up request
// test also checks that it never appears in the request target.
const char kKey[] = "Xy7kP2qLm9Rt4Wz8Bn3V";

// Each test gets its own data folder and service settings.
class ServiceTest : public ::testing::Test {
  protected:
    // Runs before each test; an ASSERT failure here ends SetUp early and the test body is skipped.
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(home_.isValid());
        // Points XDG_DATA_HOME at this test's temporary folder, so ini files written by one test
        // are never seen by the next.
        setenv("XDG_DATA_HOME", home_.path().toUtf8().constData(), 1);
        setenv("VELMO_SERVICE_KEY", kKey, 1);
        // The app info is one shared object returned by reference, and tests change it, so each
        // test resets it to a default-built AppInfo.
        GetInfo() = AppInfo();
    }
    // Gives a writable reference to the service's AppInfo; UpdateOffers writes updateAvailable and
    // updateMemo through it.
    static AppInfo& GetInfo() { return service::GetAppInfo(); }
    // The variables the tests change come back as they were.
    ScopedEnv xdg_{"XDG_DATA_HOME"}, key_{"VELMO_SERVICE_KEY"}, baseUrl_{"VELMO_SERVICE_BASE_URL", nullptr};
    // Declared after the ScopedEnv members, so it is built after them and destroyed before they
    // restore the variables.
    QTemporaryDir home_;
};

// Parses only the text after the first '?'; with no '?', find gives npos and npos + 1 wraps to 0,
// so the whole target is parsed. A repeated key keeps its last value in the map, while `order`
// lists every occurrence.
std::map<std::string, std::string> Query(const std::string& target,
                                         std::vector<std::string>* order = nullptr) {
    std::map<std::string, std::string> m;
    const QUrlQuery q(QString::fromStdString(target.substr(target.find('?') + 1)));
    // FullyDecoded turns "a%20b%26c%3Dd" back into "a b&c=d", so values compare with their raw
    // form.
    for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) {
        m[k.toStdString()] = v.toStdString();
        if (order)
            order->push_back(k.toStdString());
    }
    return m;
}

} // namespace

// Pins the signature for fixed inputs, which shows that MakeNonce's randomness plays no part in
// SignParameters.
TEST(Signing, KnownSignature) {
    // Given out of order: the signature sorts by key.
    const service::ParamList pairs = {{"version_information", "540115001"},
                                      {"nonce_str", "Ab3dEf6hIj9lMn2pQr5tUv8xYz1bCd4f"},
                                      {"m_id", "0a1b2c3d-4e5f6a7b-8c9d0e1f-2a3b4c5d"},
                                      {"install", "2"}};
    EXPECT_EQ(service::SignParameters(pairs, kKey), "92E534D972062D90F2AD698C45E0D418");
    // A key that differs only in its last character must give a different digest.
    EXPECT_NE(service::SignParameters(pairs, "Xy7kP2qLm9Rt4Wz8Bn3W"), "92E534D972062D90F2AD698C45E0D418");
}

TEST(Signing, NonceShapeAndSpread) {
    std::set<std::string> seen;
    int digits = 0, upper = 0, total = 0;
    // 2000 nonces of 32 characters make 64,000 characters, so a deviation of 0.02 from one third
    // is far outside random noise.
    for (int i = 0; i < 2000; ++i) {
        const std::string n = service::MakeNonce();
        ASSERT_EQ(n.size(), 32u);
        for (char c : n) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << n;
            digits += std::isdigit(static_cast<unsigned char>(c)) != 0;
            upper += std::isupper(static_cast<unsigned char>(c)) != 0;
            ++total;
        }
        seen.insert(n);
    }
    // A set of 2000 entries means no nonce repeated.
    EXPECT_EQ(seen.size(), 2000u);
    // Each class is drawn a third of the time (a plain pick among 62 would give digits 16 %).
    EXPECT_NEAR(double(digits) / total, 1.0 / 3, 0.02);
    EXPECT_NEAR(double(upper) / total, 1.0 / 3, 0.02);
}

// The expected results follow a character-by-character string comparison, not a numeric one. "2"
// beats "115" because '2' > '1', "1110" loses at its third character ('1' < '5'), "1150" wins
// because it is longer and starts with "115", and "" never wins.
TEST(ServiceReply, VersionComparison) {
    const struct {
        const char* ol;
        bool newer;
    } cases[] = {{"116", true}, {"115", false}, {"1150", true}, {"1110", false}, {"2", true}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(service::IsNewerVersion(c.ol, "115"), c.newer) << c.ol;
        AppInfo info;
        info.versionCode = "115";
        // The same case list goes through the full reply path, so parsing must keep OlVersion as
        // text for the comparison above.
        service::ApplyServiceReply(std::string(R"({"errno":"1000","res":{"OlVersion":")") + c.ol + "\"}}",
                                   info);
        EXPECT_EQ(info.updateAvailable, c.newer) << c.ol;
    }
}

// Only errno 1000, written as string or number, with a "res" object holding OlVersion counts as an
// update; a numeric OlVersion is accepted too. Any other errno, a missing or non-object "res",
// text after the JSON, a top-level array, HTML, an empty body or undecodable bytes leave
// updateAvailable false.
TEST(ServiceReply, ErrnoAndGarbage) {
    const struct {
        const char* body;
        bool update;
    } cases[] = {
        {R"({"errno":"1000","res":{"OlVersion":"116"}})", true},
        {R"({"errno":1000,"res":{"OlVersion":"116"}})", true},
        {R"({"errno":"1001","errmsg":"签名错误","res":{"OlVersion":"116"}})", false},
        {R"({"errno":"1000"})", false},
        {R"({"errno":"1000","res":"116"})", false},
        {R"({"errno":"1000","res":{"OlVersion":116}})", true},
        {R"({"errno":"1000","res":{"OlVersion":"116"}} trailing)", false},
        {R"(["errno","1000"])", false},
        {"<html>502 Bad Gateway</html>", false},
        {"", false},
        {"\xff\xfe{", false},
    };
    for (const auto& c : cases) {
        AppInfo info;
        info.versionCode = "115";
        service::ApplyServiceReply(c.body, info);
        EXPECT_EQ(info.updateAvailable, c.update) << c.body;
    }
}

TEST(ServiceReply, MemoCommas) {
    AppInfo info;
    info.versionCode = "115";
    service::ApplyServiceReply(
        R"({"errno":"1000","res":{"OlVersion":"116","UpdateMemo":"修复崩溃,提升速度，更稳定"}})", info);
    EXPECT_EQ(info.updateMemo, QStringLiteral("修复崩溃  \n提升速度，更稳定"));
    // An empty memo keeps the previous one; an update is never taken back.
    service::ApplyServiceReply(R"({"errno":"1000","res":{"OlVersion":"100","UpdateMemo":""}})", info);
    EXPECT_EQ(info.updateMemo, QStringLiteral("修复崩溃  \n提升速度，更稳定"));
    EXPECT_TRUE(info.updateAvailable);
    // Long notes are cut to what the dialog shows.
    std::string many;
    // Fifty items, each ending in an ASCII comma, give far more lines than the limit. MemoText
    // keeps kMemoMaxLines lines, so one fewer newline, and appends the ellipsis.
    for (int i = 0; i < 50; ++i)
        many += "第" + std::to_string(i) + "条,";
    EXPECT_EQ(service::MemoText(many).count(QLatin1Char('\n')), service::kMemoMaxLines - 1);
    EXPECT_TRUE(service::MemoText(many).endsWith(QStringLiteral("…")));
    // A single line with no commas is cut by characters instead: kMemoMaxChars characters plus the
    // one-character ellipsis.
    const QString wide = service::MemoText(std::string(100000, 'a'));
    EXPECT_EQ(wide.size(), service::kMemoMaxChars + 1);
}

TEST_F(ServiceTest, IdentityValuesAndFsiWriteBack) {
    service::BuildAppInfo(); // first start: creates config.ini with fsi = 2
    service::SetVersionInfo();
    EXPECT_EQ(GetInfo().installMarker, "2");
    EXPECT_EQ(GetInfo().versionCode, "115");
    // Built from three parts: "540" + versionCode "115" + "001".
    EXPECT_EQ(GetInfo().versionInformation, "540115001");
    EXPECT_EQ(GetInfo().machineId.size(), 35);
    EXPECT_EQ(ReadIniString("App", "fsi", ""), "1");

    // An empty pid still gives the "540" prefix, while sid "123" replaces the trailing "001":
    // "540" + "115" + "123".
    ASSERT_TRUE(WriteIniString("App", "pid", ""));
    ASSERT_TRUE(WriteIniString("App", "sid", "123"));
    service::BuildAppInfo(); // second start
    service::SetVersionInfo();
    EXPECT_EQ(GetInfo().installMarker, "1");
    EXPECT_EQ(GetInfo().versionInformation, "540115123");
    EXPECT_FALSE(GetInfo().updateAvailable);
}

TEST_F(ServiceTest, StartupRequestIsSignedAndEncoded) {
    TestServer server([](const HttpRequest&) {
        return Reply(200, R"({"errno":"1000","errmsg":"","res":{"OlVersion":"116","UpdateMemo":"a,b"}})",
                     "application/json");
    });
    setenv("VELMO_SERVICE_BASE_URL", server.url("/api/").c_str(), 1);
    // The first BuildAppInfo creates the ini file, the pid is written afterwards, and the second
    // BuildAppInfo reads it back; being the second start, the request carries install=1.
    service::BuildAppInfo();
    // The space, '&' and '=' in the pid must arrive as %20, %26 and %3D; an unescaped '&' would
    // split the parameter in two.
    ASSERT_TRUE(WriteIniString("App", "pid", "a b&c=d")); // needs escaping in a URL
    service::BuildAppInfo();
    service::SetVersionInfo();
    service::LoadServiceInfo();

    EXPECT_TRUE(GetInfo().updateAvailable);
    EXPECT_EQ(GetInfo().updateMemo, QStringLiteral("a  \nb"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& target = requests[0].target;
    EXPECT_EQ(target.rfind("/api/Index/UserLogin/DoLoadInfo?install=1&m_id=", 0), 0u) << target;
    EXPECT_NE(target.find("&version_information=a%20b%26c%3Dd115001&nonce_str="), std::string::npos)
        << target;

    std::vector<std::string> order;
    auto q = Query(target, &order);
    // The URL order is not alphabetical (nonce_str sorts before version_information), so the
    // signature's key sorting is separate from how the URL is built.
    EXPECT_EQ(order,
              (std::vector<std::string>{"install", "m_id", "version_information", "nonce_str", "sign"}));
    EXPECT_EQ(q["version_information"], "a b&c=d115001");
    EXPECT_EQ(q["m_id"], GetInfo().machineId.toStdString());
    // Recomputes the signature from the decoded values the server received, which proves sign
    // covers exactly these four parameters.
    EXPECT_EQ(q["sign"], service::SignParameters({{"install", q["install"]},
                                                  {"m_id", q["m_id"]},
                                                  {"nonce_str", q["nonce_str"]},
                                                  {"version_information", q["version_information"]}},
                                                 kKey));
    EXPECT_EQ(target.find(kKey), std::string::npos); // the key itself never travels

    // A second request signs a fresh nonce.
    service::LoadServiceInfo();
    // The second request is at index 1 of the server's log; a new nonce must give a new signature.
    const auto q2 = Query(server.requests().at(1).target);
    EXPECT_NE(q2.at("nonce_str"), q["nonce_str"]);
    EXPECT_NE(q2.at("sign"), q["sign"]);
}

TEST_F(ServiceTest, ServiceDownOrGarbageChangesNothing) {
    service::BuildAppInfo();
    service::SetVersionInfo();
    const AppInfo before = GetInfo();

    TestServer garbage([](const HttpRequest&) {
        HttpReply r;
        // The length is given explicitly because the literal starts with a NUL byte, where a plain
        // char-pointer constructor would stop: 2 control bytes + 15 letters and spaces + 1 final
        // byte = 18.
        r.bytes = std::string("\x00\x01not http at all\xff", 18);
        return r;
    });
    // Sends nothing and keeps the connection open, so the client can only give up through its own
    // limits.
    TestServer stalled([](const HttpRequest&) { return HttpReply{"", true}; });
    // Three failures: a bound port that refuses connections, bytes that are not HTTP, and a silent
    // server.
    const std::string bases[] = {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", garbage.url("/"),
                                 stalled.url("/")};
    for (const std::string& base : bases) {
        setenv("VELMO_SERVICE_BASE_URL", base.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        service::LoadServiceInfo(HttpGetLimits{500, 700});
        // The stalled server would hold the connection until the test server stops, so finishing
        // within 3 seconds shows that the HttpGetLimits passed here bound the wait.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0)
            << base;
        EXPECT_FALSE(GetInfo().updateAvailable) << base;
        EXPECT_EQ(GetInfo().updateMemo, before.updateMemo) << base;
    }
}

namespace {

// Stands in for the dialog and the process: it records each tip shown, returns the preset answer,
// records updater arguments and counts exit requests.
struct FakeUi : update::UpdateUi {
    int answer = update::kTipCancel;
    std::vector<update::TipTexts> shown;
    std::vector<QStringList> started;
    int exits = 0;
    int ShowTip(const update::TipTexts& t) override {
        shown.push_back(t);
        return answer;
    }
    void StartUpdater(const QStringList& args) override { started.push_back(args); }
    void ExitApp() override { ++exits; }
};

} // namespace

TEST_F(ServiceTest, UpdateOffers) {
    service::BuildAppInfo();
    service::SetVersionInfo();
    // The version code and the version information, joined by one space.
    EXPECT_EQ(update::UpdaterParameters(), "115 540115001");

    // No update: nothing at start-up; the menu says the version is current.
    FakeUi none;
    EXPECT_FALSE(update::OfferUpdateAtStartup(none));
    EXPECT_TRUE(none.shown.empty());
    // The menu command always shows a tip, even with no update; here it is the "already latest"
    // notice with only an OK button.
    update::CheckForUpdateCommand(none);
    ASSERT_EQ(none.shown.size(), 1u);
    EXPECT_EQ(none.shown[0].proText, QStringLiteral("当前已是最新版!"));
    EXPECT_EQ(none.shown[0].okText, QStringLiteral("确定"));
    EXPECT_TRUE(none.started.empty());

    GetInfo().updateAvailable = true;
    GetInfo().updateMemo.clear();
    // Declined or closed at start-up: start-up goes on; the menu offers again with fixed lines.
    for (int answer : {int(update::kTipCancel), int(update::kTipClosed)}) {
        FakeUi ui;
        ui.answer = answer;
        EXPECT_FALSE(update::OfferUpdateAtStartup(ui));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].titleName, QStringLiteral("更新"));
        // With the memo cleared, the start-up tip has an empty first line, while the menu tip at
        // index 1 falls back to fixed lines.
        EXPECT_TRUE(ui.shown[0].flushStr1.isEmpty());
        EXPECT_EQ(ui.shown[0].okText, QStringLiteral("下载更新"));
        update::CheckForUpdateCommand(ui);
        ASSERT_EQ(ui.shown.size(), 2u);
        EXPECT_EQ(ui.shown[1].flushStr1, QStringLiteral("1、修复预览偶尔导致程序崩溃的问题；"));
        EXPECT_EQ(ui.shown[1].flushStr3, QStringLiteral("3、修复其他累积的bug。"));
        EXPECT_TRUE(ui.started.empty());
        EXPECT_EQ(ui.exits, 0);
    }

    // Accepted: the updater gets exactly the version code and the version information.
    FakeUi yes;
    yes.answer = update::kTipOk;
    GetInfo().updateMemo = "说明";
    EXPECT_TRUE(update::OfferUpdateAtStartup(yes));
    EXPECT_EQ(yes.shown.at(0).flushStr1, QStringLiteral("说明"));
    ASSERT_EQ(yes.started.size(), 1u);
    // The updater gets two separate arguments, not the single string built by UpdaterParameters.
    EXPECT_EQ(yes.started[0], (QStringList{"115", "540115001"}));
    update::CheckForUpdateCommand(yes);
    EXPECT_EQ(yes.started.size(), 2u);
    // Across the accepted start-up offer and the menu command, the updater starts twice but
    // ExitApp runs once.
    EXPECT_EQ(yes.exits, 1);
}
