#include "kit/uithread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kit {
namespace {

struct Call {
    enum State { Queued, Running, Ran, Dropped };
    QObject* target = nullptr;
    std::function<void()> fn;
    State state = Queued;
};
using CallPtr = std::shared_ptr<Call>;

// Every call goes through one queue guarded by one mutex; Qt's event queue only wakes the UI
// thread up (one posted wake-up per call), it carries no data.
class Service {
  public:
    static Service& Get() {
        static Service* s = new Service; // never destroyed: senders may outlive static destruction
        return *s;
    }

    void Attach() {
        std::lock_guard<std::mutex> lock(m_);
        AttachLocked();
    }

    bool IsUiThread() {
        std::lock_guard<std::mutex> lock(m_);
        return AttachLocked() && QThread::currentThread() == uiThread_;
    }

    int Pending() {
        std::lock_guard<std::mutex> lock(m_);
        return int(queue_.size());
    }

    Delivery Submit(QObject* target, std::function<void()> fn, bool wait) {
        std::unique_lock<std::mutex> lock(m_);
        if (!AttachLocked() || (target && RefusedLocked(target)))
            return Delivery::NotDelivered;
        if (wait && QThread::currentThread() == uiThread_) {
            lock.unlock();
            fn();
            return Delivery::Delivered;
        }
        if (loopEnded_)
            return Delivery::NotDelivered;
        if (target)
            WatchLocked(target);
        auto call = std::make_shared<Call>();
        call->target = target;
        call->fn = std::move(fn);
        queue_.push_back(call);
        QMetaObject::invokeMethod(
            app_, [] { Get().RunQueued(); }, Qt::QueuedConnection);
        if (!wait)
            return Delivery::Delivered;
        cv_.wait(lock, [&] { return call->state == Call::Ran || call->state == Call::Dropped; });
        return call->state == Call::Ran ? Delivery::Delivered : Delivery::NotDelivered;
    }

    void Refuse(QObject* target) {
        std::vector<CallPtr> dropped;
        std::lock_guard<std::mutex> lock(m_);
        refused_[target] = WatchLocked(target);
        DropLocked(target, dropped);
    }

  private:
    // Attaches to the running application (once per application). False when there is none or it
    // is being destroyed.
    bool AttachLocked() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || app == goingApp_)
            return false;
        if (app == app_)
            return true;
        app_ = app;
        uiThread_ = app->thread();
        loopEnded_ = false;
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, app, [] { Get().LoopEnded(); }, Qt::DirectConnection);
        QObject::connect(app, &QObject::destroyed, [] { Get().AppDestroyed(); });
        qAddPostRoutine(&Service::AppGoing); // runs first thing in ~QCoreApplication
        return true;
    }

    // Targets are known by address; a guard tells whether the object known at an address still
    // lives (it is cleared only at the very end of the object's destruction, after a widget's
    // children are gone), so an entry never applies to a later object at the same address.
    // Returns the target's guard.
    QPointer<QObject> WatchLocked(QObject* target) {
        QPointer<QObject>& guard = watched_[target];
        if (guard.isNull()) {
            guard = target;
            QObject::connect(target, &QObject::destroyed, [](QObject* o) { Get().TargetGone(o); });
        }
        return guard;
    }

    bool RefusedLocked(QObject* target) {
        auto it = refused_.find(target);
        return it != refused_.end() && !it->second.isNull();
    }

    // UI thread: runs the queued calls in order (a call that runs a local event loop lets the
    // calls behind it run from there).
    void RunQueued() {
        for (;;) {
            CallPtr call;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (queue_.empty())
                    return;
                call = std::move(queue_.front());
                queue_.pop_front();
                call->state = Call::Running;
            }
            call->fn();
            std::function<void()> spent;
            {
                std::lock_guard<std::mutex> lock(m_);
                call->state = Call::Ran;
                spent = std::move(call->fn); // the sender may return as soon as the lock is free
            }
            cv_.notify_all();
        }
    }

    // Drops the queued calls aimed at `target` (every call when null) and wakes their senders.
    // The dropped functions are destroyed by the caller's vector after the lock is released.
    void DropLocked(QObject* target, std::vector<CallPtr>& dropped) {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (!target || (*it)->target == target) {
                (*it)->state = Call::Dropped;
                dropped.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        if (!dropped.empty())
            cv_.notify_all();
    }

    // `destroyed`: a widget emits it before its children are destroyed, so the target stays
    // refused until its guard is cleared. Entries of objects that are gone are forgotten.
    void TargetGone(QObject* target) {
        std::vector<CallPtr> dropped;
        std::lock_guard<std::mutex> lock(m_);
        refused_[target] = watched_[target];
        for (auto* table : {&watched_, &refused_})
            for (auto it = table->begin(); it != table->end();)
                it = it->second.isNull() ? table->erase(it) : std::next(it);
        DropLocked(target, dropped);
    }

    // The application's event loop has ended: nobody may wait for it. The next time the UI thread
    // processes events (a later loop) calls are taken again.
    void LoopEnded() {
        std::vector<CallPtr> dropped;
        std::lock_guard<std::mutex> lock(m_);
        loopEnded_ = true;
        DropLocked(nullptr, dropped);
        QMetaObject::invokeMethod(
            app_, [] { Get().LoopRunsAgain(); }, Qt::QueuedConnection);
    }

    void LoopRunsAgain() {
        std::lock_guard<std::mutex> lock(m_);
        loopEnded_ = false;
    }

    static void AppGoing() {
        Service& s = Get();
        std::vector<CallPtr> dropped;
        std::lock_guard<std::mutex> lock(s.m_);
        s.goingApp_ = s.app_;
        s.app_ = nullptr;
        s.uiThread_ = nullptr;
        s.DropLocked(nullptr, dropped);
    }

    void AppDestroyed() {
        std::lock_guard<std::mutex> lock(m_);
        goingApp_ = nullptr;
    }

    std::mutex m_;
    std::condition_variable cv_;
    QCoreApplication* app_ = nullptr;      // the application attached to
    QCoreApplication* goingApp_ = nullptr; // the application being destroyed
    QThread* uiThread_ = nullptr;
    bool loopEnded_ = false;
    std::deque<CallPtr> queue_;
    std::unordered_map<QObject*, QPointer<QObject>> watched_; // targets whose end the service hears of
    std::unordered_map<QObject*, QPointer<QObject>> refused_; // closing or destroyed targets
};

} // namespace

Delivery RunOnUi(QObject* target, std::function<void()> fn) {
    return Service::Get().Submit(target, std::move(fn), true);
}

Delivery PostToUi(QObject* target, std::function<void()> fn) {
    return Service::Get().Submit(target, std::move(fn), false);
}

bool IsUiThread() {
    return Service::Get().IsUiThread();
}

int PendingUiCalls() {
    return Service::Get().Pending();
}

void RefuseUiCalls(QObject* target) {
    if (target)
        Service::Get().Refuse(target);
}

void AttachUiThread() {
    Service::Get().Attach();
}

} // namespace kit
