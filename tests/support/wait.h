// Waiting for a state in tests: a condition is polled until it holds or the time is up, so that a
// test never depends on a fixed sleep being long enough. Every wait says whether the state came:
// check it (ASSERT_TRUE / EXPECT_TRUE, with what was awaited), or a time-out passes unseen and the
// test fails later at an unrelated line. The limits only bound a wait that goes wrong; a test that
// passes never waits for them.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testwait {

inline void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls `cond` every `stepMs` for at most `seconds`, running `between` (when given) between the
// polls; true once it holds.
[[nodiscard]] inline bool WaitFor(const std::function<bool()>& cond, double seconds, int stepMs = 10,
                                  const std::function<void()>& between = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return cond();
        if (between)
            between();
        SleepMs(stepMs);
    }
    return true;
}

} // namespace testwait

#ifdef QT_CORE_LIB
#include <QCoreApplication>

namespace testwait {

// Runs this thread's events while waiting (tests that drive windows in their own process).
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& pred, int ms = 15000) {
    return WaitFor(pred, ms / 1000.0, 5, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// Runs this thread's events for `ms` milliseconds.
inline void Pump(int ms) {
    (void)PumpUntil([] { return false; }, ms);
}

// Sleeps `stepMs` between polls (tests that watch another process, or a thread that must get no
// help from this one's events).
[[nodiscard]] inline bool PollUntil(const std::function<bool()>& pred, int ms, int stepMs = 100) {
    return WaitFor(pred, ms / 1000.0, stepMs);
}

} // namespace testwait
#endif
