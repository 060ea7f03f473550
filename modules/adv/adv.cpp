// adv.so: the advertisement module. It shows no advertising. Its one action is "install" of a
// companion tool (tooldownload.h): one download at a time, on a thread of its own; the status
// texts reach the program through a second thread, in order, so that a program that takes its
// time with a report (a menu open over it) never holds the transfer.
#include "tooldownload.h"
#include "velmo_modules.h"

#include "online/endpoints.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Manager final : public AdvertiseMgr {
  public:
    Manager() : worker_([this] { Work(); }), reporter_([this] { Deliver(); }) {}
    ~Manager() { Stop(); }

    void RunAction(const char16_t* action, const char16_t* parameter, const char16_t*) override {
        const adv::ToolChoice tool = adv::AcceptRequest(QString::fromUtf16(action ? action : u""),
                                                        QString::fromUtf16(parameter ? parameter : u""));
        if (tool.index < 0)
            return; // not ours to do
        {
            std::lock_guard<std::mutex> lock(workMutex_);
            if (busy_ || stopping_)
                return; // one download at a time
            busy_ = true;
            job_ = tool;
        }
        workCv_.notify_all();
    }

    void SetCallback(IBLLAdvertiseMgrInterface* callback) override { callback_.store(callback); }
    void SetUserId(const char16_t*) override {} // no accounts

    // Cancels a download, drops reports not yet delivered and waits for both threads.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(workMutex_);
            stopping_ = true;
        }
        cancel_ = true;
        workCv_.notify_all();
        if (worker_.joinable())
            worker_.join();
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            stopReporter_ = true;
            queue_.clear();
        }
        queueCv_.notify_all();
        if (reporter_.joinable())
            reporter_.join();
    }

  private:
    struct Item {
        bool reveal; // show a file in the file manager instead of a status
        QString text;
        bool progress;
    };

    // The download thread: one job at a time, until Stop.
    void Work() {
        for (;;) {
            adv::ToolChoice tool;
            {
                std::unique_lock<std::mutex> lock(workMutex_);
                workCv_.wait(lock, [this] { return stopping_ || job_.index >= 0; });
                if (stopping_)
                    return;
                tool = job_;
                job_ = adv::ToolChoice();
            }
            Download(tool);
            std::lock_guard<std::mutex> lock(workMutex_);
            busy_ = false;
        }
    }

    void Download(const adv::ToolChoice& tool) {
        adv::DownloadLimits limits;
        limits.caFile = endpoints::DownloadCaFile();
        QString saved;
        const adv::Result r = adv::DownloadTool(
            tool, adv::DownloadFolder(), limits, cancel_,
            [this](const QString& text) {
                Post({false, text, text.contains(QLatin1String("process"))});
            },
            &saved);
        if (r == adv::Result::Ok) {
            // Installers are Windows programs: "install" keeps the verified file and shows it.
            Post({false, QStringLiteral("install;"), false});
            Post({true, saved, false});
            Post({false, QStringLiteral("ok;"), false});
        } else if (r != adv::Result::Cancelled) {
            Post({false, adv::ErrorStatus(r), false});
        }
    }

    void Post(Item item) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (stopReporter_)
                return;
            // A progress report waiting behind another replaces it: only the newest counts.
            if (item.progress && !queue_.empty() && queue_.back().progress)
                queue_.back() = item;
            else
                queue_.push_back(std::move(item));
        }
        queueCv_.notify_all();
    }

    void Deliver() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(queueMutex_);
                queueCv_.wait(lock, [this] { return stopReporter_ || !queue_.empty(); });
                if (stopReporter_)
                    return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            IBLLAdvertiseMgrInterface* cb = callback_.load();
            if (!cb)
                continue;
            const std::u16string text = item.text.toStdU16String();
            if (item.reveal)
                cb->ShowFileInFolder(text.c_str());
            else
                cb->ReportStatus(text.c_str());
        }
    }

    std::atomic<IBLLAdvertiseMgrInterface*> callback_{nullptr};
    std::atomic<bool> cancel_{false};

    std::mutex workMutex_; // guards busy_, stopping_, job_
    std::condition_variable workCv_;
    bool busy_ = false;
    bool stopping_ = false;
    adv::ToolChoice job_;

    std::mutex queueMutex_; // guards queue_, stopReporter_
    std::condition_variable queueCv_;
    std::deque<Item> queue_;
    bool stopReporter_ = false;

    // Last members: they start when everything above exists.
    std::thread worker_;
    std::thread reporter_;
};

std::mutex g_mutex;
Manager* g_manager = nullptr;

} // namespace

extern "C" {

__attribute__((visibility("default"))) AdvertiseMgr* getBLLAdvertiseMgrDLL() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_manager)
        g_manager = new Manager;
    return g_manager;
}

__attribute__((visibility("default"))) void releaseBLLAdvertiseMgrDLL() {
    Manager* m;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m = g_manager;
        g_manager = nullptr;
    }
    delete m;
}

} // extern "C"
