// Start-up and shutdown of the velmo program. The command line is read first (ui/cmdline.h),
// then, in this order:
//   1. one instance (a later instance hands its path to the first and ends with 0);
//   2. the crash module ("catchhelper" beside the executable) with the report uploader;
//   3. the kit and its resources, the playback surface's window class;
//   4. the web engine ("node");
//   5. the version values and the start-up service request (on a worker thread; the answer is
//      waited for only briefly, see ui/servicequery.h);
//   6. the start-up update offer (accepted: the updater starts and the program ends with 0);
//   7. the main window, MPRIS and the screensaver inhibitor, the command-line paths (one as
//      copy-data kind 1, several like a drop), messages from later instances that came during
//      start-up, a crash report left by the last run (sent on a worker thread);
//   8. the event loop; then the reverse: web engine, crash module, modules.
#pragma once

#include "online/dumpreport.h"
#include "platform/modules.h"
#include "velmo_modules.h"

#include <QString>
#include <thread>

namespace velmo {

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

// Exit code when no X display can be reached (DISPLAY unset or the server not answering).
inline constexpr int kExitNoDisplay = 2;
// Exit code when another instance runs but cannot be reached (it found no safe socket folder).
inline constexpr int kExitInstanceUnreachable = 4;

// The whole program: `velmo [path]`. Returns the process's exit code.
int RunVelmo(int argc, char** argv);

} // namespace velmo
