// Waiting for a state in tests: a condition is polled until it holds or the time is up, so that a
// test never depends on a fixed sleep being long enough.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace testwait {

// Runs this thread's events while waiting (tests that drive windows in their own process).
inline bool PumpUntil(const std::function<bool()>& pred, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs this thread's events for `ms` milliseconds.
inline void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Sleeps `stepMs` between polls (tests that watch another process).
inline bool PollUntil(const std::function<bool()>& pred, int ms, int stepMs = 100) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(stepMs);
    }
    return true;
}

} // namespace testwait
