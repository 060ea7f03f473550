#pragma once
// A small HTTP(S) server on 127.0.0.1 for the online tests: one thread, one connection at a time,
// "Connection: close" replies. A handler turns each request into raw reply bytes.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace testing_online {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string headers; // the header lines, each ending in "\r\n"
    std::string body;
    // Number of header lines that start with `prefix` (case-sensitive).
    int CountHeader(const std::string& prefix) const;
    std::string Header(const std::string& name) const; // value of the first "name: value" line
};

struct HttpReply {
    std::string bytes;  // sent as they are
    bool stall = false; // after sending `bytes`, keep the connection open without answering
};

HttpReply Reply(int status, const std::string& body,
                const std::string& contentType = "text/html; charset=utf-8");

class TestServer {
  public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // `tls` (optional, not owned) makes it an HTTPS server.
    explicit TestServer(Handler handler, SSL_CTX* tls = nullptr);
    ~TestServer();
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    std::vector<HttpRequest> requests();

  private:
    void Run();
    void Serve(int fd);

    Handler handler_;
    SSL_CTX* tls_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// A self-signed certificate for 127.0.0.1 only (not "localhost"), made with OpenSSL at run time.
struct TestCertificate {
    TestCertificate();
    ~TestCertificate();
    SSL_CTX* ctx = nullptr; // server context using the certificate
    std::string pemPath;    // the certificate as a PEM file (a CA file for the client)
};

// A loopback port on which nothing listens; it stays reserved (bound) until the process ends.
int ClosedPort();

// Removes proxy variables so that libcurl reaches loopback directly.
void ClearProxyEnvironment();

} // namespace testing_online
