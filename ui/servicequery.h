// The start-up service request on a worker thread: the first window waits for its answer only
// briefly, and a later answer is applied when it comes.
#pragma once

#include "online/curlhttp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmo {

// The start-up service request on a worker thread. The UI thread waits for the answer only up
// to a short budget; an answer that comes later is handed to `late` on the UI thread. The reply
// is applied to AppInfo on the UI thread only.
class ServiceQuery {
  public:
    // Starts the request for the record's current values.
    explicit ServiceQuery(const HttpGetLimits& limits = HttpGetLimits());
    // Ends the request (it is cancelled within about a second) and waits for the thread.
    ~ServiceQuery();
    // Waits up to `budgetMs` from the start of the request; true (and the reply applied to
    // AppInfo) when the answer is in.
    bool WaitAndApply(int budgetMs);
    // For an answer that was not in when WaitAndApply gave up: applies it on the UI thread when
    // it comes and calls `late` after it.
    void OnLateAnswer(std::function<void()> late);
    // Once the answer is in (WaitAndApply true, or in `late`): whether the service answered.
    bool Succeeded() const;

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::string body;
        int result = -1;            // libcurl's result code
        std::function<void()> late; // set on the UI thread, taken by the worker when done
        std::atomic<bool> cancel{false};
    };
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::chrono::steady_clock::time_point started_;
    bool applied_ = false;
};

// How long the first window may wait for the service (milliseconds from the request's start).
inline constexpr int kServiceBudgetMs = 100;

} // namespace velmo
