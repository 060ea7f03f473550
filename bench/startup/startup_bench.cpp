// Start-up time with the service reachable and unreachable: the time from starting `velmo` to
// its first shown window (polled with xdotool), beside the time the start-up request alone takes
// to give up. Run under an X display (scripts/with-display.sh build/bin/startup_bench [runs]).
//
//   reachable       a loopback server that answers at once ("no update")
//   refused         a loopback port nobody listens on
//   no route        http://10.255.255.1/ (no host answers; what the machine's routes make of it)
//   never answers   a loopback server that accepts the connection and never replies
#include "online/curlhttp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A loopback server: answers each request with `reply`, or holds the connection when `stall`.
class Server {
  public:
    Server(bool stall) : stall_(stall) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] { Run(); });
    }
    ~Server() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        for (int c : held_)
            close(c);
    }
    int port() const { return port_; }

  private:
    void Run() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            if (stall_) {
                held_.push_back(c);
                continue;
            }
            char buf[4096];
            recv(c, buf, sizeof buf, 0);
            const std::string body = R"({"errno":"1000","res":{"OlVersion":"115"}})";
            const std::string r = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(c, r.data(), r.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    bool stall_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

bool WindowShown() {
    QProcess p;
    p.start("xdotool", {"search", "--onlyvisible", "--name", QStringLiteral("^Velmo影音$")});
    p.waitForFinished(2000);
    return !p.readAllStandardOutput().trimmed().isEmpty();
}

// Milliseconds from start to the main window shown; -1 when it did not show within 30 s.
double TimeToWindow(const QString& baseUrl) {
    QTemporaryDir data, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("VELMO_SERVICE_BASE_URL", baseUrl);
    env.insert("VELMO_REPORT_URL", QStringLiteral("http://127.0.0.1:%1/DoLoadLog.php").arg(ClosedPort()));
    QProcess velmo;
    velmo.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    velmo.start(VELMO_BINARY, {});
    double ms = -1;
    while (t.elapsed() < 30000) {
        if (WindowShown()) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(5);
    }
    kill(pid_t(velmo.processId()), SIGTERM);
    if (!velmo.waitForFinished(15000))
        velmo.kill();
    velmo.waitForFinished(3000);
    return ms;
}

double RequestAlone(const QString& baseUrl) {
    QElapsedTimer t;
    t.start();
    std::string body;
    HttpGetToString((baseUrl + "Index/UserLogin/DoLoadInfo?install=1").toStdString(), body);
    return double(t.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(v);
    Server answering(false), stalled(true);
    struct Case {
        const char* name;
        QString url;
    } cases[] = {
        {"reachable", QStringLiteral("http://127.0.0.1:%1/").arg(answering.port())},
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())},
        {"no route", QStringLiteral("http://10.255.255.1/")},
        {"never answers", QStringLiteral("http://127.0.0.1:%1/").arg(stalled.port())},
    };
    std::printf("start-up to first shown window, median of %d runs (request alone: one run)\n", runs);
    std::printf("%-15s %14s %14s %18s\n", "service", "window (ms)", "min/max", "request alone (ms)");
    for (const Case& c : cases) {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i)
            v.push_back(TimeToWindow(c.url));
        const double alone = RequestAlone(c.url);
        std::printf("%-15s %14.0f %6.0f/%-7.0f %18.0f\n", c.name, Median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), alone);
        std::fflush(stdout);
    }
    return 0;
}
