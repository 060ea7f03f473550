#pragma once
// Exception reports: the crash module calls the registered observer with a text describing the
// exception; the observer posts it with the installation's identity to the report endpoint,
// writes the endpoint's reply to a log file and shows the reply (or the failure) to the user.
#include <atomic>
#include <functional>
#include <string>

#include <QString>

#include "velmo_modules.h"

struct AppInfo;

namespace report {

// Shows a message box without an owner window: caption "提示" for the reply, "错误" for a failure.
// Called on the crash module's thread; the window layer provides it.
using MessageBoxFn = std::function<void(const QString& caption, const QString& text)>;

// Interface the crash module calls (modules/include/velmo_modules.h). `context` belongs to the
// module; `description` is a NUL-terminated text in the system's code page (UTF-8 on Linux).
using CDumpCatchObserverBase = ::CDumpCatchObserverBase;

// Limits of the report: 8 s to connect, 10 s in all, a reply of at most 64 KiB (a longer one
// fails the request).
inline constexpr int kReportConnectTimeoutMs = 8000;
inline constexpr int kReportTimeoutSec = 10;
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

// What the "错误" box says when the report could not be sent (the library's text goes to standard
// error).
inline const QString kReportNotSentText =
    QStringLiteral("上次异常退出的报告未能发送：无法连接到报告服务器，请检查网络连接。");

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
  public:
    explicit CBLLDumpCatchUpload(MessageBoxFn messageBox);
    // Posts the report to endpoints::ReportUrl() (with the limits above) and returns 1. Touches only
    // read-only fields of the process-wide AppInfo.
    int OnDumpCaught(void* context, const char* description) override;
    virtual ~CBLLDumpCatchUpload();
    // Ends an upload that is still waiting for the endpoint soon, without a box, and makes later
    // ones end at once: the program is ending (callable from any thread).
    void Cancel() { cancelled_ = true; }

  private:
    MessageBoxFn messageBox_;
    std::atomic<bool> cancelled_{false};
};

// The description as text; empty when it is not valid in the system's code page.
QString DescriptionText(const char* description);

// The report body, application/x-www-form-urlencoded: exception, mcode, uid (always empty) and
// vform in this order, each value percent-encoded so that "&" and "=" arrive whole.
std::string ReportBody(const QString& exception, const AppInfo& info);

} // namespace report
