// The HTTP client against servers on loopback.
#include <chrono>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "online/curlhttp.h"
#include "testserver.h"

using namespace testing_online;

namespace {

class HttpTest : public ::testing::Test {
  protected:
    // Proxy variables are cleared so requests to loopback go direct.
    void SetUp() override { ClearProxyEnvironment(); }
};

// libcurl's own text for a code. The queries' last error is expected to equal it exactly.
QString CurlText(CURLcode code) {
    return QString::fromUtf8(curl_easy_strerror(code));
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST_F(HttpTest, ErrorStatusIsACompletedTransfer) {
    TestServer server([](const HttpRequest&) { return Reply(404, "<h1>missing</h1>"); });
    // An empty CA file string adds no trusted certificate. The last argument turns tracing on, as
    // TraceAndWriteGoThroughOverrides shows.
    CCurlHttpQuery query(server.url("/nothing"), "", 2000, 5, false);
    // A 404 still counts as a completed transfer: perform succeeds and the body holds the error
    // page.
    EXPECT_TRUE(query.perform()) << query.LastErrorText().toStdString();
    EXPECT_EQ(query.body(), "<h1>missing</h1>");

    std::string body = "kept:";
    // 0 is CURLE_OK: the HTTP status does not make this call fail.
    EXPECT_EQ(HttpGetToString(server.url("/nothing"), body), 0);
    EXPECT_EQ(body, "kept:<h1>missing</h1>"); // appended, not replaced
}

TEST_F(HttpTest, SecondPerformEmptiesBodyAndSendsDefaultHeadersOnce) {
    int n = 0;
    // The counter makes each reply different, so the second body proves it replaced the first and
    // was not appended to it.
    TestServer server([&n](const HttpRequest&) { return Reply(200, "reply" + std::to_string(++n)); });
    CCurlHttpPost post(server.url("/form"), "", 2000, 5, false);
    post.setPostFields("a=1&b=2");
    ASSERT_TRUE(post.perform());
    EXPECT_EQ(post.body(), "reply1");
    ASSERT_TRUE(post.perform());
    EXPECT_EQ(post.body(), "reply2");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "a=1&b=2");
        EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
        // Counting each default header once per request shows that a second perform on the same
        // handle does not add the headers again.
        EXPECT_EQ(r.CountHeader("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,"
                                "image/apng,*/*;q=0.8"),
                  1);
        EXPECT_EQ(
            r.CountHeader("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like "
                          "Gecko) Chrome/69.0.3497.100 Safari/537.36"),
            1);
    }
    // Equal header counts on both requests show that nothing built up between performs.
    EXPECT_EQ(requests[0].headers.size(), requests[1].headers.size());
}

TEST_F(HttpTest, CertificateVerification) {
    TestCertificate cert;
    TestServer server([](const HttpRequest&) { return Reply(200, "secure"); }, cert.ctx);

    // Not in the system trust store: refused, with libcurl's description as the last error.
    CCurlHttpQuery untrusted(server.url(), "", 2000, 5, false);
    EXPECT_FALSE(untrusted.perform());
    EXPECT_EQ(untrusted.LastErrorText(), CurlText(CURLE_PEER_FAILED_VERIFICATION));
    std::string body;
    EXPECT_EQ(HttpGetToString(server.url(), body), CURLE_PEER_FAILED_VERIFICATION);

    // Trusted through the CA file: accepted.
    CCurlHttpQuery trusted(server.url(), cert.pemPath, 2000, 5, false);
    EXPECT_TRUE(trusted.perform()) << trusted.LastErrorText().toStdString();
    EXPECT_EQ(trusted.body(), "secure");

    // Trusted certificate, but the host name does not match it ("localhost" stays on loopback).
    CCurlHttpQuery wrongHost("https://localhost:" + std::to_string(server.port()) + "/", cert.pemPath, 2000,
                             5, false);
    EXPECT_FALSE(wrongHost.perform());
    EXPECT_EQ(wrongHost.LastErrorText(), CurlText(CURLE_PEER_FAILED_VERIFICATION));
    // The untrusted and wrong-host attempts fail in the handshake, before any request reaches the
    // handler.
    EXPECT_EQ(server.requests().size(), 1u); // only the trusted request got through
}

TEST_F(HttpTest, FailuresCarryCurlDescription) {
    // ClosedPort gives a loopback port that nothing listens on.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    CCurlHttpQuery query(refused, "", 2000, 5, false);
    EXPECT_FALSE(query.perform());
    EXPECT_EQ(query.LastErrorText(), CurlText(CURLE_COULDNT_CONNECT));
    std::string body;
    EXPECT_EQ(HttpGetToString(refused, body), CURLE_COULDNT_CONNECT);
    // Nothing was received, so nothing was appended.
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpTest, TimeOutsBoundAStalledServer) {
    // The server sends part of the body and then goes quiet.
    TestServer server([](const HttpRequest&) {
        HttpReply r;
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
        r.stall = true;
        return r;
    });

    // The defaults are 8 s to connect and 10 s overall.
    EXPECT_EQ(HttpGetLimits().connectTimeoutMs, 8000);
    EXPECT_EQ(HttpGetLimits().timeoutMs, 10000);

    auto start = std::chrono::steady_clock::now();
    std::string body;
    // The two limits are given in declaration order. The stalled transfer ends as a time-out well
    // within 3 s.
    EXPECT_EQ(HttpGetToString(server.url(), body, HttpGetLimits{1000, 400}), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(body, "partial"); // what arrived before the failure stays

    start = std::chrono::steady_clock::now();
    CCurlHttpQuery query(server.url(), "", 1000, 1, false);
    EXPECT_FALSE(query.perform());
    EXPECT_EQ(query.LastErrorText(), CurlText(CURLE_OPERATION_TIMEDOUT));
    EXPECT_EQ(query.body(), "partial");
    EXPECT_LT(SecondsSince(start), 4.0);
}

TEST_F(HttpTest, AnEndlessReplyIsCutAtTheLimit) {
    // 100 MB as the reply: the transfer ends at 64 KiB, with the bytes up to the limit kept.
    const size_t size = 100u << 20;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    reply.resize(reply.size() + size, 'x');
    // The server sends the whole string raw, status line and headers included.
    TestServer server([&](const HttpRequest&) { return HttpReply{reply}; });
    std::string body;
    EXPECT_EQ(HttpGetToString(server.url(), body), CURLE_WRITE_ERROR);
    EXPECT_EQ(body.size(), HttpGetLimits::kMaxReplyBytes);
    // The query class keeps the same cap on its body.
    CCurlHttpQuery query(server.url(), "", 2000, 10, false);
    EXPECT_FALSE(query.perform());
    EXPECT_EQ(query.body().size(), HttpGetLimits::kMaxReplyBytes);
}

TEST_F(HttpTest, CancelEndsAStalledRequest) {
    // The end of the program cancels a start-up request that the server never answers.
    TestServer server([](const HttpRequest&) {
        // Stalled with no bytes at all: the server never answers.
        HttpReply r;
        r.stall = true;
        return r;
    });
    std::atomic<bool> cancel{false};
    HttpGetLimits limits;
    limits.cancel = &cancel;
    // After 200 ms the flag is set, and the transfer aborts with CURLE_ABORTED_BY_CALLBACK long
    // before its time-out.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    std::string body;
    EXPECT_EQ(HttpGetToString(server.url(), body, limits),
              CURLE_ABORTED_BY_CALLBACK); // not the 10 s time-out
    // Joined before cancel and limits go out of scope, because the thread refers to them.
    stopper.join();
}

TEST(UniteBase, TextBuffersGrowByDoubling) {
    // A default-built query starts with room for 260 characters and an empty error text.
    CCurlHttpQuery q;
    EXPECT_EQ(q.lastErrorCapacity(), 260);
    EXPECT_EQ(q.GetLastError()[0], u'\0');

    const struct {
        int length;
        int capacity;
    } cases[] = {{259, 260}, {260, 520}, {600, 1040}, {10, 1040}};
    for (const auto& c : cases) {
        const std::string text(static_cast<size_t>(c.length), 'e');
        q.setLastError("%s", text.c_str());
        EXPECT_EQ(q.lastErrorCapacity(), c.capacity) << c.length;
        EXPECT_EQ(q.LastErrorText(), QString::fromStdString(text)) << c.length;
    }
    q.ClearLastError();
    EXPECT_TRUE(q.LastErrorText().isEmpty());

    // Both spellings write the same buffer; the response buffer is separate.
    q.SetLastError("code %d: %s", 7, "拒绝");
    EXPECT_EQ(q.LastErrorText(), QStringLiteral("code 7: 拒绝"));
    // The response buffer grows by the same rule: 600 characters need 1040.
    q.SetResponse("%s", std::string(600, 'r').c_str());
    EXPECT_EQ(q.responseCapacity(), 1040);
    EXPECT_EQ(q.ResponseText().size(), 600);
    q.clearResponse();
    EXPECT_TRUE(q.ResponseText().isEmpty());
    EXPECT_EQ(q.LastErrorText(), QStringLiteral("code 7: 拒绝"));
}

TEST_F(HttpTest, TraceAndWriteGoThroughOverrides) {
    // Overrides both hooks. onWrite passes the data on to the base, so body() still fills.
    struct Traced : CCurlHttpQuery {
        using CCurlHttpQuery::CCurlHttpQuery;
        std::string headersOut, received;
        int onDebug(int type, const char* data, size_t size) override {
            // CURLINFO_HEADER_OUT carries the request headers that libcurl sent.
            if (type == CURLINFO_HEADER_OUT)
                headersOut.append(data, size);
            return 0;
        }
        size_t onWrite(const char* data, size_t size, size_t count) override {
            received.append(data, size * count);
            return CCurlHttpQuery::onWrite(data, size, count);
        }
    };
    TestServer server([](const HttpRequest&) { return Reply(200, "traced"); });
    // The last argument is true, so onDebug gets the trace.
    Traced q(server.url("/t"), "", 2000, 5, true);
    ASSERT_TRUE(q.perform());
    EXPECT_EQ(q.received, "traced");
    EXPECT_EQ(q.body(), "traced");
    // rfind at position 0 tests a prefix: the trace must start with the request line.
    EXPECT_EQ(q.headersOut.rfind("GET /t HTTP/1.1\r\n", 0), 0u) << q.headersOut;
    EXPECT_NE(q.headersOut.find("User-Agent: Mozilla/5.0"), std::string::npos);

    // Debug off again on the same handle: no more trace.
    q.headersOut.clear();
    // Turns tracing off on the same object, so later performs produce no trace.
    q.setDebug(false);
    ASSERT_TRUE(q.perform());
    EXPECT_TRUE(q.headersOut.empty());
}
