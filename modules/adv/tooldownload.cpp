/*
 * Downloads one companion tool's installer and keeps it only if it verifies. AcceptRequest turns
 * an outside request into a ToolChoice only when its address is one of the three configured ones.
 * DownloadTool streams the body through libcurl into a temporary ".part" file in the target
 * folder, hashing it on the way. OnWrite and OnProgress share one Transfer and stop the transfer
 * by returning a value libcurl treats as an abort. After the SHA-256 matches, FinalPath picks the
 * name the file takes, and ErrorStatus turns each failure into a status text.
 */
#include "tooldownload.h"

#include "online/companion.h"
#include "online/endpoints.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace adv {
namespace {

// State of one transfer, touched only by the downloading thread (libcurl's callbacks run on it).
struct Transfer {
    QFile* file = nullptr;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    // Checked twice: against the size the server announces (OnProgress) and against the bytes
    // actually received (OnWrite), since a server may announce no size.
    qint64 maxBytes = 0;
    const std::atomic<bool>* cancel = nullptr;
    const StatusFn* status = nullptr;
    // Starts at -1 so that the first known percent, 0 included, is reported.
    int lastPercent = -1;
    bool tooBig = false;
    bool writeFailed = false;
};

// Any return other than size*count makes libcurl abort with a write error; the flag set first
// tells DownloadTool which reason it was.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * count);
    if (t->received + n > t->maxBytes) {
        t->tooBig = true;
        return 0;
    }
    if (t->file->write(data, n) != n) {
        t->writeFailed = true;
        return 0;
    }
    // Hashed only after a complete write, so the digest covers exactly the bytes in the file.
    t->hash.addData(QByteArrayView(data, n));
    t->received += n;
    return size_t(n);
}

// A non-zero return aborts the transfer. This runs regularly even while no data arrives, so
// cancellation is noticed during a stall too.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel->load())
        return 1;
    if (total > t->maxBytes) {
        t->tooBig = true;
        return 1;
    }
    // total stays 0 while the size is unknown, so no percent is reported. Example: 3 MiB of 12 MiB
    // gives 25, and the repeated calls that stay at 25 report nothing new.
    if (total > 0) {
        const int percent = int(now * 100 / total);
        if (percent != t->lastPercent) {
            t->lastPercent = percent;
            (*t->status)(QStringLiteral("download;process;%1%").arg(percent));
        }
    }
    return 0;
}

QByteArray FileSha256(const QString& path) {
    QFile f(path);
    // An empty result never equals a 64-digit digest, so an unreadable file counts as different.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Where the verified file goes: its own name when free or already holding these bytes (then
// `same` is set), else the first free "<base> (n).<ext>".
QString FinalPath(const QString& folder, const QString& fileName, const QByteArray& digestHex, bool* same) {
    *same = false;
    const QString first = folder + QLatin1Char('/') + fileName;
    if (!QFileInfo::exists(first))
        return first;
    // A directory with that name is not a file, so it also leads to a numbered name.
    if (QFileInfo(first).isFile() && FileSha256(first) == digestHex) {
        *same = true;
        return first;
    }
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For "setup.exe" this tries "setup (2).exe" up to "setup (999).exe"; a name with no suffix
    // gets no dot. If all are taken, the empty result becomes CannotSave.
    for (int n = 2; n < 1000; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

} // namespace

ToolChoice AcceptRequest(const QString& action, const QString& parameter) {
    ToolChoice c;
    if (action != QLatin1String("install") || parameter.isEmpty())
        return c;
    // i is 0-based while the tool table is numbered from 1. Only an exact match of the whole
    // address is accepted.
    for (int i = 0; i < 3; ++i) {
        if (parameter == endpoints::CompanionToolUrl(i)) {
            const companion::CompanionTool* tool = companion::ToolByNumber(i + 1);
            c.index = i;
            c.url = parameter;
            c.sha256 = endpoints::CompanionToolSha256(i);
            c.fileName = tool->installerFile;
            return c;
        }
    }
    return c;
}

bool IsSha256Hex(const QString& text) {
    if (text.size() != 64)
        return false;
    for (QChar ch : text)
        if (!ch.isDigit() && !(ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f')))
            return false;
    return true;
}

Result DownloadTool(const ToolChoice& tool, const QString& folder, const DownloadLimits& limits,
                    const std::atomic<bool>& cancel, const StatusFn& status, QString* savedPath) {
    if (tool.index < 0 || tool.fileName.isEmpty())
        return Result::Failed;
    // Without a valid checksum nothing could be verified: nothing is downloaded.
    if (!IsSha256Hex(tool.sha256))
        return Result::BadChecksumSetting;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return Result::CannotSave;
    // It lies in the same folder, so the rename below stays on one file system. Auto-removal
    // deletes it on every early return.
    QTemporaryFile part(folder + QLatin1Char('/') + tool.fileName + QStringLiteral(".XXXXXX.part"));
    if (!part.open())
        return Result::CannotSave;

    status(QStringLiteral("download;"));

    CURL* h = curl_easy_init();
    if (!h)
        return Result::Failed;
    Transfer t;
    t.file = &part;
    t.maxBytes = limits.maxBytes;
    t.cancel = &cancel;
    t.status = &status;
    const QByteArray url = tool.url.toUtf8();
    const QByteArray ca = QFile::encodeName(limits.caFile);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Verified https only, redirects included.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    // libcurl uses no signals for its timeouts, which matters on this worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // A transfer below 1 byte per second for stallSeconds ends as a timeout.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));
    // Turns on the progress callback, which cancellation and the size check rely on.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    const CURLcode rc = curl_easy_perform(h);
    long httpStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &httpStatus);
    curl_easy_cleanup(h);

    // Checked first, so a cancelled run reports Cancelled rather than the error its abort caused.
    if (cancel.load())
        return Result::Cancelled;
    if (t.writeFailed)
        return Result::CannotSave;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return Result::TimedOut;
    // A non-200 status (a 404 page, for one) fails here rather than being saved and hashed.
    if (rc != CURLE_OK || t.tooBig || httpStatus != 200)
        return Result::Failed;
    if (!part.flush())
        return Result::CannotSave;
    const QByteArray digest = t.hash.result().toHex();
    // toHex gives lowercase digits; the configured value is lowered so either case matches.
    if (digest != tool.sha256.toLatin1().toLower())
        return Result::Mismatch; // the partial file goes with `part`

    bool same = false;
    const QString target = FinalPath(folder, tool.fileName, digest, &same);
    if (target.isEmpty())
        return Result::CannotSave;
    // When the same bytes already exist, the temporary file goes with `part` and the existing path
    // is reported.
    if (!same) {
        // A plain download: readable, never executable. Its rights are set and its bytes are on
        // the disk before it takes its name, on the open file, never by a path that could
        // have been swapped since.
        if (fchmod(part.handle(), 0644) != 0 || fsync(part.handle()) != 0)
            return Result::CannotSave;
        if (!part.rename(target))
            return Result::CannotSave;
        // After the rename, auto-removal would delete the kept file.
        part.setAutoRemove(false);
    }
    if (savedPath)
        *savedPath = target;
    return Result::Ok;
}

// Failed and any value not listed fall through to the generic text.
QString ErrorStatus(Result r) {
    switch (r) {
    case Result::Ok:
    case Result::Cancelled:
        return QString();
    case Result::TimedOut:
        return QStringLiteral("error;下载超时");
    case Result::Mismatch:
        return QStringLiteral("error;文件校验失败,已删除");
    case Result::CannotSave:
        return QStringLiteral("error;无法保存文件");
    case Result::BadChecksumSetting:
        return QStringLiteral("error;缺少校验值");
    case Result::Failed:
        break;
    }
    return QStringLiteral("error;下载失败");
}

QString DownloadFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Downloads");
    return dir;
}

} // namespace adv
