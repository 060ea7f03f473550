// Ends a modal loop (a menu's, a dialog's) that a step run from a timer was meant to end. When the
// step fails (an ASSERT returns from the timer's callback early, a null element), the loop would
// otherwise run until the time-out of the whole test program; the guard ends it after `ms` with
// `end` and records a failure, so that the test goes on and reports what went wrong.
#pragma once

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

class ModalGuard {
  public:
    explicit ModalGuard(std::function<void()> end, int ms = 5000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [end] {
            ADD_FAILURE() << "a modal loop was still running after its step: ended by the guard";
            end();
        });
        timer_.start(ms);
    }

  private:
    QTimer timer_;
};
