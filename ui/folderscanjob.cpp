#include "ui/folderscanjob.h"

#include "kit/element.h"
#include "kit/hostwnd.h"
#include "kit/winservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace velmo {
namespace {

int g_noticeDelay = 500;
int g_fileCap = kMaxScanFiles;

// The notice of a long scan: the message dialog's layout, shown without a modal loop of its own
// (the scan's wait is the loop), with only its cancel button.
class ScanNotice : public kit::HostWnd {
  public:
    explicit ScanNotice(std::atomic<bool>* cancel) : cancel_(cancel) {
        OnCommand("btn_dir_cancel", [this] { Cancel(); });
        OnCommand("btn_close", [this] { Cancel(); });
    }
    void SetCount(int n) {
        if (kit::Element* e = FindChildByName("flush_str1"))
            e->SetText(QStringLiteral("已找到%1个文件").arg(n));
    }

  protected:
    bool OnInitDialog() override {
        auto set = [this](const char* name, const QString& text) {
            if (kit::Element* e = FindChildByName(QString::fromLatin1(name)))
                e->SetText(text);
        };
        set("title_name", QStringLiteral("提示"));
        set("pro_text", QStringLiteral("正在扫描文件夹…"));
        set("btn_dir_cancel", QStringLiteral("取消"));
        if (kit::Element* ok = FindChildByName("btn_dir_ok"))
            ok->SetAttribute("show", "0");
        if (kit::Element* cancel = FindChildByName("btn_dir_cancel"))
            cancel->SetAttribute("pos", "50%-50,2"); // the one button, centred
        if (kit::Element* pad = FindChildByName("tip_window"))
            pad->SetAttribute("padding", "19");
        SetCount(0);
        return true;
    }
    bool OnClose() override {
        Cancel();
        return true;
    }
    bool OnKeyDown(int vk) override {
        if (vk == kit::VK_ESCAPE)
            Cancel();
        return true;
    }

  private:
    void Cancel() { cancel_->store(true); }
    std::atomic<bool>* cancel_;
};

// While a scan runs, user input reaches only its notice: no second drop, no flow, no close of the
// window the scan reports to (its wait is a nested event loop).
class InputBlocker : public QObject {
  public:
    explicit InputBlocker(const std::unique_ptr<ScanNotice>* notice) : notice_(notice) {
        qApp->installEventFilter(this);
    }
    ~InputBlocker() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::Close: {
            auto* w = qobject_cast<QWidget*>(obj);
            const ScanNotice* notice = notice_->get();
            if (w && notice && (w == notice || notice->isAncestorOf(w)))
                return false;
            if (ev->type() == QEvent::Close)
                ev->ignore();
            return w != nullptr || ev->type() == QEvent::Close;
        }
        default:
            return false;
        }
    }

  private:
    const std::unique_ptr<ScanNotice>* notice_;
};

} // namespace

void SetScanNoticeDelay(int ms) {
    g_noticeDelay = ms < 0 ? 500 : ms;
}
void SetScanFileCap(int files) {
    g_fileCap = files <= 0 ? kMaxScanFiles : files;
}
int ScanFileCap() {
    return g_fileCap;
}

bool ScanFoldersInBackground(QWidget* owner, const QStringList& folders, FolderGroupList& groups,
                             ScanReport& report) {
    // Shared with the worker; it outlives this call only if the worker does, which it never does
    // (joined below).
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<int> found{0};
        std::atomic<bool> done{false};
        FolderGroupList groups;
        ScanReport report;
    };
    auto shared = std::make_shared<Shared>();
    const int cap = g_fileCap;
    std::thread worker([shared, folders, cap] {
        for (const QString& f : folders) {
            ScanLimits limits;
            limits.maxFiles = cap - shared->found.load();
            limits.cancel = &shared->cancel;
            limits.found = &shared->found;
            ScanFolder(f, shared->groups, limits, &shared->report);
            if (shared->report.capped || shared->report.cancelled)
                break;
        }
        shared->done.store(true);
    });

    QPointer<QWidget> guard(owner);
    std::unique_ptr<ScanNotice> notice;
    auto showNotice = [&] {
        if (notice || (shared->done.load() && g_noticeDelay > 0))
            return;
        notice = std::make_unique<ScanNotice>(&shared->cancel);
        if (!notice->Create("LAYOUT:XML_TIP", guard.data())) {
            notice.reset();
            return;
        }
        notice->setWindowModality(Qt::ApplicationModal); // no second drop or flow meanwhile
        if (guard)
            notice->move(kit::ScreenRect(guard).center() - notice->rect().center());
        notice->show();
    };
    if (g_noticeDelay == 0)
        showNotice();

    InputBlocker blocker(&notice);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!guard)
            shared->cancel.store(true); // the window went away: nothing to add to
        if (shared->done.load()) {
            loop.quit();
            return;
        }
        if (!notice && clock.elapsed() >= g_noticeDelay)
            showNotice();
        if (notice)
            notice->SetCount(shared->found.load());
    });
    poll.start(30);
    loop.exec(); // until the worker is done (at the first tick when it already is)
    poll.stop();
    worker.join();
    notice.reset();

    // A cancel that came while the scan was finishing still means "add nothing".
    if (shared->cancel.load() || !guard) {
        report.cancelled = true;
        return false;
    }
    groups.folders += shared->groups.folders;
    groups.files += shared->groups.files;
    report.undecodable += shared->report.undecodable;
    report.capped = report.capped || shared->report.capped;
    return true;
}

} // namespace velmo
