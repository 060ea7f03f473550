// Start-up and shutdown of the velmo program, in this order:
//   1. one instance (a later instance hands its path to the first and ends with 0);
//   2. the crash module ("catchhelper" beside the executable) with the report uploader;
//   3. the kit and its resources, the playback surface's window class;
//   4. the web engine ("node");
//   5. the version values and the start-up service request (on a worker thread; the answer is
//      waited for only briefly, see ServiceQuery);
//   6. the start-up update offer (accepted: the updater starts and the program ends with 0);
//   7. the main window, the command-line path as copy-data kind 1, messages from later instances
//      that came during start-up, a crash report left by the last run;
//   8. the event loop; then the reverse: web engine, crash module, modules.
#pragma once

#include "online/curlhttp.h"
#include "platform/modules.h"
#include "velmo_modules.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CMainDlg;

namespace velmo {

// Hands a message of a later instance to the main window: it comes back from the tray or from
// being minimised and to the front (a later process cannot raise it on X11), then opens the path
// (kind 1) or only shows itself (kind 2).
void DeliverInstanceMessage(CMainDlg* main, int32_t kind, const QByteArray& payload);

// Owner-less message boxes of the start-up (caption "提示"); tests replace them. An empty
// function restores the real box.
using StartupBoxFn = std::function<void(const QString& text, const QString& caption)>;
void SetStartupMessageBox(StartupBoxFn box);
void StartupMessageBox(const QString& text, const QString& caption);

// Loads "catchhelper" through `loader`, registers `observer` and starts catching with the
// pending report in `reportFolder`. On failure one of the three boxes ("无法加载DLL,catchhelper.dll",
// "无法获取导出函数,getBLLDumpCatchMgrExportInterface", "函数返回空,getBLLDumpCatchMgrExportInterface")
// and null: the program goes on without crash reporting.
DumpCatchMgr* RegisterCrashObserver(platform::ModuleLoader& loader, CDumpCatchObserverBase* observer,
                                    const QString& reportFolder);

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

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::string body;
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

// Exit code when the advertisement module is missing or incomplete: the advertisement host
// (ui/advhost.h), loaded with the main window, calls EndForMissingModule with its message.
inline constexpr int kExitModuleMissing = 3;
[[noreturn]] void EndForMissingModule(const QString& message);

// The whole program: `velmo [path]`. Returns the process's exit code.
int RunVelmo(int argc, char** argv);

} // namespace velmo
