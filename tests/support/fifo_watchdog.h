// FIFOs that stand where a file is expected, and a watchdog for them: an open that blocks on one
// waits for a writer for ever, so when the code under test has not finished after a generous time
// the watchdog opens each FIFO for writing (which lets a blocked reader go on, to an empty read)
// and notes that it had to. A regression then shows as a failed check, never as a hung test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testfifo {

// Makes a FIFO at `path` (an older file there is removed first). True when it exists afterwards.
inline bool Make(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

class Watchdog {
  public:
    // Watches the FIFOs until Done() or the destructor; after `graceSeconds` without Done() it
    // releases every reader blocked on them, again and again until Done().
    explicit Watchdog(std::vector<std::string> fifos, double graceSeconds = 20.0)
        : fifos_(std::move(fifos)), thread_([this, graceSeconds] { Run(graceSeconds); }) {}
    ~Watchdog() { Done(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The code under test has finished. Returns whether the watchdog had to release a reader.
    bool Done() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return fired_;
    }

  private:
    void Run(double graceSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            for (const std::string& f : fifos_) {
                // Succeeds only while someone has the FIFO open (or is blocked opening it) for reading.
                const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fired_ = true;
                    ::close(fd);
                }
            }
        }
    }

    std::vector<std::string> fifos_;
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

} // namespace testfifo
