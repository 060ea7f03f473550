// Every test program points the service and report addresses at loopback unless the caller or a
// test sets its own: no test reaches the vendor's servers, and a late answer from them (a "newer
// version" offer) cannot open a window in the middle of a test. velmo_add_test links this file
// into every test program; programs the tests start inherit the addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

const char* const kAddressVariables[] = {"VELMO_SERVICE_BASE_URL", "VELMO_REPORT_URL"};

// A loopback port that refuses connections: bound but never listening, and kept for the life of
// the process so that no server takes it meanwhile.
int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 9; // discard: nothing serves it on a test machine
    return ntohs(addr.sin_port);
}

bool IsLoopback(const std::string& url) {
    for (const char* prefix :
         {"http://127.0.0.1:", "https://127.0.0.1:", "http://localhost:", "https://localhost:"})
        if (url.rfind(prefix, 0) == 0)
            return true;
    return false;
}

const bool g_defaults_set = [] {
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    setenv("VELMO_SERVICE_BASE_URL", (base + "/").c_str(), 0);
    setenv("VELMO_REPORT_URL", (base + "/DoLoadLog.php").c_str(), 0);
    return true;
}();

// An address given from outside that is not loopback fails the program before any test runs.
class LoopbackOnly : public testing::Environment {
  public:
    void SetUp() override {
        for (const char* name : kAddressVariables) {
            const char* value = std::getenv(name);
            ASSERT_TRUE(value && IsLoopback(value))
                << name << " is " << (value ? value : "not set") << ": tests reach loopback services only";
        }
    }
};

testing::Environment* const g_loopback_only = testing::AddGlobalTestEnvironment(new LoopbackOnly);

} // namespace
