#include "testserver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testing_online {

// Walks the header block line by line, stepping over each "\r\n"; after a last line without one,
// pos passes the end and the loop stops. Prefixes match case-sensitively, so "Accept" counts both
// "Accept:" and "Accept-Encoding:" lines.
int HttpRequest::CountHeader(const std::string& prefix) const {
    int n = 0;
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos)
            end = headers.size();
        if (headers.compare(pos, prefix.size(), prefix) == 0)
            ++n;
        pos = end + 2;
    }
    return n;
}

std::string HttpRequest::Header(const std::string& name) const {
    // Appending ": " means "Content-Length" cannot match a longer name such as "Content-Length-X".
    // An absent header and an empty value both return an empty string.
    const std::string key = name + ": ";
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos)
            end = headers.size();
        if (headers.compare(pos, key.size(), key) == 0)
            return headers.substr(pos + key.size(), end - pos - key.size());
        pos = end + 2;
    }
    return std::string();
}

HttpReply Reply(int status, const std::string& body, const std::string& contentType) {
    HttpReply r;
    // Content-Length counts bytes of the body, and "Connection: close" matches the server closing
    // every connection after one reply.
    r.bytes = "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Type: " + contentType +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

TestServer::TestServer(Handler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {
    // OpenSSL writes to the socket with plain write(): a client that hung up must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads it back into port_.
    addr.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0) {
        std::perror("test server");
        std::abort();
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, so Run only sees fully initialized members.
    thread_ = std::thread([this] { Run(); });
}

TestServer::~TestServer() {
    // Run checks stop_ every 50 ms, but a Serve in progress can block in a read for up to the
    // 5-second receive timeout before join returns.
    stop_ = true;
    thread_.join();
    close(listenFd_);
}

std::string TestServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> TestServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate while the server thread keeps
    // appending.
    return requests_;
}

void TestServer::Run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval tv{5, 0};
        // Stops a client that never finishes its headers from blocking the thread, and with it the
        // destructor, forever.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Serve(fd);
        close(fd);
    }
}

void TestServer::Serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        // On a failed handshake the request is never recorded; Run still closes the socket.
        if (SSL_accept(ssl) != 1) { // e.g. the client refused the certificate
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
    }
    auto readSome = [&](char* buf, int n) -> int {
        return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(recv(fd, buf, n, 0));
    };
    // Gives up silently on the first failed or zero-length write; MSG_NOSIGNAL keeps plain sends
    // from raising SIGPIPE.
    auto writeAll = [&](const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            const int n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                              : static_cast<int>(send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL));
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    };
    std::string data;
    char buf[4096];
    size_t headerEnd;
    // If the peer closes or times out before the blank line, headerEnd stays npos and nothing is
    // recorded or answered.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = readSome(buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    if (headerEnd != std::string::npos) {
        HttpRequest req;
        const size_t lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1" the method is "GET" and the target is "/a?b=1", the text
        // between the first and last spaces.
        const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // Ends at headerEnd + 2, which keeps the last header's "\r\n" and drops the blank line, so
        // every line ends in "\r\n".
        req.headers = data.substr(lineEnd + 2, headerEnd + 2 - (lineEnd + 2));
        const std::string length = req.Header("Content-Length");
        // A non-numeric Content-Length parses as 0, so no further body is read.
        const size_t want = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        req.body = data.substr(headerEnd + 4);
        // Bytes read together with the headers already start the body; the loop reads more until
        // at least `want` bytes arrive or the peer stops.
        while (req.body.size() < want) {
            const int n = readSome(buf, sizeof buf);
            if (n <= 0)
                break;
            req.body.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the handler runs, so a test sees the request even when the reply
            // stalls.
            requests_.push_back(req);
        }
        const HttpReply reply = handler_(req);
        writeAll(reply.bytes);
        if (reply.stall) {
            // Hold the connection until the client gives up or the server stops.
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                // Data the client sends is read and discarded; a recv of 0 or less means it closed
                // or failed.
                if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                    break;
            }
        }
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

TestCertificate::TestCertificate() {
    // X509 versions count from zero, so 2 makes a v3 certificate, which the extensions below need.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
    // Valid from one hour before now until one day after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer is the subject, so the certificate signs itself; with CA:TRUE, its PEM file can
    // serve a client as the CA file.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    const char* const exts[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                                   {"subjectAltName", "IP:127.0.0.1"},
                                   {"subjectKeyIdentifier", "hash"}};
    for (const auto& e : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    char path[] = "/tmp/velmo-online-cert-XXXXXX";
    // mkstemp only reserves a unique name; the file is reopened with fopen to write the PEM.
    const int fd = mkstemp(path);
    close(fd);
    pemPath = path;
    FILE* f = std::fopen(path, "w");
    PEM_write_X509(f, cert);
    std::fclose(f);

    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to the certificate and key, so the local ones are
    // released here.
    X509_free(cert);
    EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate() {
    SSL_CTX_free(ctx);
    // Deletes the PEM file that the constructor created.
    std::remove(pemPath.c_str());
}

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 picks a free loopback port, read back below.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Bound but never listening: connections are refused. The socket stays open until the process
    // ends, so that no server of this or another test can take the port in the meantime.
    return ntohs(addr.sin_port);
}

void ClearProxyEnvironment() {
    // Both lower- and upper-case spellings are unset, since a library may read either.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(v);
}

} // namespace testing_online
