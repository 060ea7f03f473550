#pragma once
// The work of the advertisement module: which requests it accepts, and the download of a companion
// tool's installer over verified https into the user's download folder, checked against the
// SHA-256 configured beside the tool's address. Nothing downloaded is ever run.
//
// Status texts (what the program shows in the tools menu):
//   "download;"                 the download starts
//   "download;process;<n>%"     progress, when the size is known (each new whole percent)
//   "install;"                  the file is verified and kept; it is shown in the file manager
//   "ok;"                       done
//   "error;<reason>"            the run ended without a file (ErrorStatus)
#include <QString>
#include <atomic>
#include <functional>

namespace adv {

// A request the module carries out: one of the three companion tools.
struct ToolChoice {
    int index = -1;   // 0..2; -1: not accepted
    QString url;      // the configured address
    QString sha256;   // the configured checksum (as set)
    QString fileName; // the installer's file name from the tool table
};

// Requests come from the program and from pages (adClick), so they are outside input: only the
// action "install" with exactly one of the three configured addresses is accepted; index -1
// otherwise.
ToolChoice AcceptRequest(const QString& action, const QString& parameter);

// 64 hexadecimal digits (either case).
bool IsSha256Hex(const QString& text);

struct DownloadLimits {
    long connectTimeoutMs = 8000;
    long stallSeconds = 30;                // ends a transfer that moves no byte for this long
    long totalSeconds = 1800;              // ends any transfer after this long
    qint64 maxBytes = 512ll * 1024 * 1024; // larger files are refused
    QString caFile;                        // trusted authorities instead of the system store
};

enum class Result { Ok, Failed, TimedOut, Mismatch, CannotSave, BadChecksumSetting, Cancelled };

using StatusFn = std::function<void(const QString& text)>;

// Downloads the tool into `folder` (created when missing). On Ok `savedPath` is the verified file:
// "<folder>/<file name>", or "<base> (n).<ext>" when a different file has that name already (a
// file with the same content is kept as it is). On any other result nothing is left behind.
// `cancel` ends the transfer soon after it becomes true.
Result DownloadTool(const ToolChoice& tool, const QString& folder, const DownloadLimits& limits,
                    const std::atomic<bool>& cancel, const StatusFn& status, QString* savedPath);

// "error;<reason>" for a failed result (empty for Ok and Cancelled).
QString ErrorStatus(Result r);

// The user's download folder (XDG user-dirs, else ~/Downloads).
QString DownloadFolder();

} // namespace adv
