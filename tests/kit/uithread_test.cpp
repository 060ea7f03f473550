// The hand-over from worker threads to the UI thread: blocking and queued delivery, and clean
// refusal (no sender left waiting) once the event loop has ended or the target window goes.
#include "kit/hostwnd.h"
#include "kit/uithread.h"
#include "tests/kit/qtenv.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kit;

namespace {

// A message of a program using the kit (numbered from WM_USER on).
constexpr unsigned kDoneMsg = WM_USER + 3;

using testwait::PollUntil;
using testwait::PumpUntil;

// Waits of up to 10 s. PumpUntil lets the UI thread process events meanwhile; PollUntil runs
// nothing on it (a sender that needs the UI thread stays blocked).
constexpr int kWaitMs = 10000;

// A worker thread making calls; `result` is what its body returned.
class Worker {
  public:
    explicit Worker(std::function<intptr_t()> body)
        : thread_([this, body] {
              result = body();
              finished = true;
          }) {}
    ~Worker() {
        // A broken hand-over would leave the worker blocked: give it the UI thread, then join.
        EXPECT_TRUE(PumpUntil([this] { return finished.load(); }, kWaitMs))
            << "timed out waiting for the worker";
        thread_.join();
    }
    [[nodiscard]] bool Finish(bool pump) {
        auto done = [this] { return finished.load(); };
        return pump ? PumpUntil(done, kWaitMs) : PollUntil(done, kWaitMs, 1);
    }
    std::atomic<intptr_t> result{-1};
    std::atomic<bool> finished{false};

  private:
    std::thread thread_;
};

intptr_t Code(Delivery d) {
    return d == Delivery::Delivered ? 1 : 0;
}

struct MessageWnd : HostWnd {
    std::atomic<int> handled{0};
    intptr_t OnMessage(unsigned msg, uintptr_t wp, intptr_t, bool& done) override {
        done = msg == kDoneMsg;
        if (done)
            ++handled;
        return done ? intptr_t(wp) * 10 : 0;
    }
};

} // namespace

TEST(UiThread, WorkerCallsRunOnTheUiThreadBlockingOrQueued) {
    const Qt::HANDLE ui = QThread::currentThreadId();
    ASSERT_TRUE(IsUiThread());

    // Blocking: the worker goes on only after the call ran, and sees what it wrote.
    std::atomic<Qt::HANDLE> ranOn{nullptr};
    int written = 0; // UI thread writes, the worker reads after RunOnUi returned
    std::atomic<int> seen{-1};
    {
        Worker w([&] {
            const Delivery d = RunOnUi(nullptr, [&] {
                ranOn = QThread::currentThreadId();
                written = 42;
            });
            seen = written;
            return Code(d);
        });
        ASSERT_TRUE(w.Finish(true));
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(ranOn.load(), ui);
        EXPECT_EQ(seen, 42);
    }

    // Queued: the worker returns while the UI thread runs nothing; the calls then run in order.
    std::vector<int> order; // UI thread only
    {
        Worker w([&] {
            intptr_t ok = 1;
            for (int i = 0; i < 3; ++i)
                ok &= Code(PostToUi(nullptr, [&order, i] { order.push_back(i); }));
            return ok;
        });
        ASSERT_TRUE(w.Finish(false));
        EXPECT_EQ(w.result, 1);
        EXPECT_TRUE(order.empty());
        EXPECT_EQ(PendingUiCalls(), 3);
        ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }, kWaitMs))
            << "timed out waiting for the three calls";
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(PendingUiCalls(), 0);
    }

    // On the UI thread the blocking form is a direct call; the queued form runs later.
    bool direct = false, later = false;
    EXPECT_EQ(RunOnUi(nullptr, [&] { direct = true; }), Delivery::Delivered);
    EXPECT_TRUE(direct);
    EXPECT_EQ(PostToUi(nullptr, [&] { later = true; }), Delivery::Delivered);
    EXPECT_FALSE(later);
    EXPECT_TRUE(PumpUntil([&] { return later; }, kWaitMs)) << "timed out waiting for the queued call";

    // SendMessage from a worker reaches a live window and returns its result.
    MessageWnd wnd;
    ASSERT_TRUE(wnd.Create(QString()));
    Worker w([&] { return SendMessage(&wnd, kDoneMsg, 4); });
    ASSERT_TRUE(w.Finish(true));
    EXPECT_EQ(w.result, 40);
    EXPECT_EQ(wnd.handled, 1);
}

TEST(UiThread, RefusedAtOnceAfterTheEventLoopEnded) {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    std::atomic<bool> ran{false};
    {
        // No event processing here: a sender that waited for the loop would never finish.
        Worker blocking([&] { return Code(RunOnUi(nullptr, [&] { ran = true; })); });
        ASSERT_TRUE(blocking.Finish(false));
        EXPECT_EQ(blocking.result, 0);
        Worker queued([&] { return Code(PostToUi(nullptr, [&] { ran = true; })); });
        ASSERT_TRUE(queued.Finish(false));
        EXPECT_EQ(queued.result, 0);
        MessageWnd wnd;
        ASSERT_TRUE(wnd.Create(QString()));
        Worker message([&] { return SendMessage(&wnd, kDoneMsg, 4); });
        ASSERT_TRUE(message.Finish(false));
        EXPECT_EQ(message.result, 0);
        EXPECT_EQ(wnd.handled, 0);
        EXPECT_EQ(PendingUiCalls(), 0);
        // The UI thread itself may still call directly; it cannot queue for a loop that ended.
        bool direct = false;
        EXPECT_EQ(RunOnUi(nullptr, [&] { direct = true; }), Delivery::Delivered);
        EXPECT_TRUE(direct);
        EXPECT_EQ(PostToUi(nullptr, [&] { ran = true; }), Delivery::NotDelivered);
    }

    // Once the UI thread processes events again, calls are taken again; none refused runs late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    Worker again([&] { return Code(RunOnUi(nullptr, [&] { ran = true; })); });
    ASSERT_TRUE(again.Finish(true));
    EXPECT_EQ(again.result, 1);
    EXPECT_TRUE(ran);
}

TEST(UiThread, WaitingSenderIsReleasedWhenTheLoopQuits) {
    std::atomic<bool> ran{false};
    std::unique_ptr<Worker> sender;
    bool queued = false;
    QTimer::singleShot(0, qApp, [&] {
        sender = std::make_unique<Worker>([&] { return Code(RunOnUi(nullptr, [&] { ran = true; })); });
        // The call waits in the queue while this handler keeps the UI thread; then the loop quits.
        queued = PollUntil([] { return PendingUiCalls() == 1; }, kWaitMs, 1);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    ASSERT_TRUE(queued);
    ASSERT_TRUE(sender->Finish(false));
    EXPECT_EQ(sender->result, 0);
    EXPECT_EQ(PendingUiCalls(), 0);
    QCoreApplication::processEvents(); // its wake-up finds nothing to run
    EXPECT_FALSE(ran);
}

TEST(UiThread, TargetThatIsClosingOrDestroyedTakesNoCalls) {
    // A waiting sender is released when its target is destroyed: a plain object, a window.
    {
        auto* obj = new QObject;
        std::atomic<bool> ran{false};
        Worker w([&] { return Code(RunOnUi(obj, [&] { ran = true; })); });
        ASSERT_TRUE(PollUntil([] { return PendingUiCalls() == 1; }, kWaitMs, 1))
            << "timed out waiting for the call to be queued";
        delete obj;
        ASSERT_TRUE(w.Finish(false));
        EXPECT_EQ(w.result, 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
    }
    {
        auto* wnd = new MessageWnd;
        ASSERT_TRUE(wnd->Create(QString()));
        Worker w([&] { return SendMessage(wnd, kDoneMsg, 4); });
        ASSERT_TRUE(PollUntil([] { return PendingUiCalls() == 1; }, kWaitMs, 1))
            << "timed out waiting for the call to be queued";
        delete wnd;
        ASSERT_TRUE(w.Finish(false));
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(PendingUiCalls(), 0);
    }
    // Other calls are not touched by a target going.
    {
        auto* obj = new QObject;
        std::atomic<int> ran{0};
        Worker w([&] {
            PostToUi(obj, [&] { ran += 1; });
            PostToUi(nullptr, [&] { ran += 10; });
            return intptr_t(1);
        });
        ASSERT_TRUE(w.Finish(false));
        delete obj;
        ASSERT_TRUE(PumpUntil([&] { return PendingUiCalls() == 0; }, kWaitMs))
            << "timed out waiting for the queue to empty";
        EXPECT_EQ(ran, 10);
    }

    // A window whose destruction has begun (its own part is gone) takes no call, not even a
    // direct one on the UI thread: an object it owns sends to it while it is being destroyed.
    struct Owned : QObject {
        QObject* target = nullptr;
        HostWnd* wnd = nullptr;
        Delivery* direct = nullptr;
        intptr_t* message = nullptr;
        ~Owned() override {
            *direct = RunOnUi(target, [] {});
            *message = SendMessage(wnd, kDoneMsg, 4);
        }
    };
    Delivery direct = Delivery::Delivered;
    intptr_t message = -1;
    auto* wnd = new MessageWnd;
    ASSERT_TRUE(wnd->Create(QString()));
    auto* owned = new Owned;
    owned->target = wnd;
    owned->wnd = wnd;
    owned->direct = &direct;
    owned->message = &message;
    owned->setParent(wnd);
    EXPECT_EQ(SendMessage(wnd, kDoneMsg, 1), 10);
    delete wnd;
    EXPECT_EQ(direct, Delivery::NotDelivered);
    EXPECT_EQ(message, 0);

    // A window made afterwards (often at the same address) takes calls.
    auto* later = new MessageWnd;
    ASSERT_TRUE(later->Create(QString()));
    Worker w([&] { return SendMessage(later, kDoneMsg, 4); });
    ASSERT_TRUE(w.Finish(true));
    EXPECT_EQ(w.result, 40);
    EXPECT_EQ(SendMessage(later, kDoneMsg, 2), 20);
    delete later;
}
