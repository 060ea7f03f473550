/*
 * The worker thread and the UI thread share a Shared block through shared_ptr. The worker stores
 * body, result and done under the mutex, notifies the condition variable and then posts any stored
 * late callback to the UI thread. On the UI side, WaitAndApply waits against a deadline counted
 * from construction. OnLateAnswer either posts at once when the answer is in or leaves the
 * callback for the worker. The destructor sets cancel and joins the thread.
 */
#include "ui/servicequery.h"

#include "kit/uithread.h"
#include "online/service.h"

namespace velmo {

ServiceQuery::ServiceQuery(const HttpGetLimits& limits) : shared_(std::make_shared<Shared>()) {
    started_ = std::chrono::steady_clock::now();
    const std::string url = service::ServiceInfoUrl(service::GetAppInfo(), service::MakeNonce());
    std::shared_ptr<Shared> s = shared_;
    HttpGetLimits l = limits;
    // The cancel flag lets the destructor interrupt the transfer.
    l.cancel = &s->cancel;
    thread_ = std::thread([s, url, l] {
        std::string body;
        const int result = HttpGetToString(url, body, l); // whatever arrived is evaluated
        std::function<void()> late;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->body = std::move(body);
            s->result = result;
            s->done = true;
            // late is taken under the same lock as done is set. Either OnLateAnswer sees done and
            // posts the callback, or the worker finds it stored.
            late = std::move(s->late);
        }
        s->cv.notify_all();
        if (late && !s->cancel.load())
            kit::PostToUi(nullptr, late); // refused once the loop has ended
    });
}

ServiceQuery::~ServiceQuery() {
    shared_->cancel = true;
    if (thread_.joinable())
        thread_.join();
}

bool ServiceQuery::WaitAndApply(int budgetMs) {
    std::string body;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // The deadline counts from started_: a 100 ms budget asked for 60 ms after the start waits
        // about 40 ms.
        if (!shared_->cv.wait_until(lock, started_ + std::chrono::milliseconds(budgetMs),
                                    [this] { return shared_->done; }))
            return false;
        body = shared_->body;
    }
    // The reply is applied at most once across repeated calls.
    if (!applied_)
        service::ApplyServiceReply(body, service::GetAppInfo());
    applied_ = true;
    return true;
}

bool ServiceQuery::Succeeded() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A result of 0 is libcurl's success code, and an empty body counts as failure.
    return shared_->done && shared_->result == 0 && !shared_->body.empty();
}

void ServiceQuery::OnLateAnswer(std::function<void()> late) {
    std::shared_ptr<Shared> s = shared_;
    auto apply = [s, late] {
        std::string body;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            body = s->body;
        }
        service::ApplyServiceReply(body, service::GetAppInfo());
        if (late)
            late();
    };
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (shared_->done) {
        lock.unlock();
        // applied_ keeps a later WaitAndApply from applying the reply again.
        applied_ = true;
        kit::PostToUi(nullptr, apply);
        return;
    }
    shared_->late = apply;
    applied_ = true;
}

} // namespace velmo
