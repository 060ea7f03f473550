// Start-up and shutdown of the velmo program, in this order:
//   1. one instance (a later instance hands its path to the first and ends with 0);
//   2. the crash module ("catchhelper" beside the executable) with the report uploader;
//   3. the kit and its resources, the playback surface's window class;
//   4. the web engine ("node");
//   5. the version values and the start-up service request (on a worker thread; the answer is
//      waited for only briefly, see ServiceQuery);
//   6. the start-up update offer (accepted: the updater starts and the program ends with 0);
//   7. the main window, MPRIS and the screensaver inhibitor, the command-line paths (one as
//      copy-data kind 1, several like a drop), messages from later instances that came during
//      start-up, a crash report left by the last run (sent on a worker thread);
//   8. the event loop; then the reverse: web engine, crash module, modules.
#pragma once

#include "online/curlhttp.h"
#include "online/dumpreport.h"
#include "platform/modules.h"
#include "velmo_modules.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// Several paths of later instances, gathered: one path is opened like copy-data kind 1 (played
// as a file, a folder is opened like a dropped one); several are opened like a drop of all of
// them (supported files and folders' files join the list, the first plays).
void DeliverInstancePaths(CMainDlg* main, const QStringList& paths);

// The media paths of the command line (arguments after the program's name): one path when there
// is one argument, or when the arguments joined by spaces name an existing file (an unquoted path
// with spaces); otherwise one path per argument. Each is made absolute (LocalPathOf against the
// current folder); what names no local path is left out.
QStringList CommandLinePaths(const QStringList& args);

// The command line as the desktop's programs read it, before anything else (no display is needed
// for --help and --version): "--help"/"-h" and "--version" are answered on standard output;
// "--" ends the options, so that later arguments are paths even when they start with "-"; any
// other argument that starts with "-" (before "--") is an unknown option. "-" alone is a path.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList args; // the path arguments in order, for CommandLinePaths
    QString error;    // Action::Error: the one line for standard error
};
CommandLine ParseCommandLine(const QStringList& args);
QString HelpText();
QString VersionText();
// Exit code of an unknown option.
inline constexpr int kExitUsage = 2;

// A path or URI from outside (command line, MPRIS, a later instance) as the absolute local path
// it names, or empty when it names none: `file:` URIs of this machine are taken, other schemes
// never (the player opens local files only). A relative path is resolved against `baseDir`, and
// refused when `baseDir` is empty. Double quotes around or in the path are dropped.
QString LocalPathOf(const QString& input, const QString& baseDir = QString());

// How long a running instance waits for more paths of later instances before opening them
// together (milliseconds after the last one).
inline constexpr int kPathGatherMs = 250;
// How long a later instance waits for the running one to have opened its paths.
inline constexpr int kInstanceReplyMs = 10000;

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

// A crash report left by the last run, handed to the observers on a worker thread of its own:
// the upload waits for the report endpoint (up to its time-outs), the window thread does not.
// The upload's boxes belong on the window thread: give it a box function made by ReportBoxOnUi.
class PendingReportDelivery {
  public:
    PendingReportDelivery(DumpCatchMgr* crash, report::CBLLDumpCatchUpload* upload);
    // Stop().
    ~PendingReportDelivery();
    // Cancels an upload still waiting for the endpoint (it ends within about a second, without a
    // box) and waits for the thread.
    void Stop();

  private:
    report::CBLLDumpCatchUpload* upload_;
    std::thread thread_;
};

// A box function for the report upload that shows `show`'s box on the window thread, whichever
// thread calls it; nothing once the event loop has ended.
report::MessageBoxFn ReportBoxOnUi(report::MessageBoxFn show);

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

// Exit code when the advertisement module is missing or incomplete: the advertisement host
// (ui/advhost.h), loaded with the main window, calls EndForMissingModule with its message.
inline constexpr int kExitModuleMissing = 3;
[[noreturn]] void EndForMissingModule(const QString& message);

// Exit code when no X display can be reached (DISPLAY unset or the server not answering).
inline constexpr int kExitNoDisplay = 2;
// Exit code when another instance runs but cannot be reached (it found no safe socket folder).
inline constexpr int kExitInstanceUnreachable = 4;
// True when Xlib can open the display named by DISPLAY.
bool XDisplayReachable();

// The whole program: `velmo [path]`. Returns the process's exit code.
int RunVelmo(int argc, char** argv);

} // namespace velmo
