/*
 * Reads and writes data-folder files with POSIX calls, checking type and size on the open
 * descriptor rather than on the name. ReadFile opens without blocking, refuses anything that is
 * not a regular file within the cap, and reports each refusal through SayRefused. WriteFile
 * refuses a final link and truncates only once the target is known to be regular. MakeFolder
 * creates missing path components with 0700. Tighten walks a tree and removes group and other
 * rights from the user's own entries. The mutex-guarded set in SayRefused is the only shared
 * state.
 */
#include "settings/privatefiles.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace privatefiles {
namespace {

// One line per file and reason, however often the file is asked for.
void SayRefused(const QByteArray& path, const QByteArray& why) {
    static std::mutex mutex;
    static std::set<QByteArray> said;
    std::lock_guard<std::mutex> lock(mutex);
    // The '\0' separator keeps path "a" with reason "bc" apart from "ab" with "c". The set keeps
    // every distinct pair for the life of the process.
    if (said.insert(path + '\0' + why).second)
        std::fprintf(stderr, "velmo: %s: %s; not read, the program goes on without it\n", path.constData(),
                     why.constData());
}

int TightenOne(const char* path, const struct stat* st, int type, FTW*) {
    // FTW_PHYS reports links as FTW_SL, so links are skipped. Only entries owned by the real user
    // are changed.
    if ((type == FTW_F || type == FTW_D) && st->st_uid == getuid() && (st->st_mode & 077) &&
        (S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
        chmod(path, st->st_mode & 07700);
    // Masking with 07700 keeps the owner and special bits: 0755 becomes 0700 and 0644 becomes
    // 0600.
    return 0; // go on: a file that cannot be changed does not stop the others
}

} // namespace

ReadResult ReadFile(const QString& path, qint64 cap, QByteArray* out) {
    out->clear();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ReadResult::Missing;
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        SayRefused(name, std::strerror(errno));
        return ReadResult::Refused;
    }
    struct stat st;
    QByteArray why;
    // With cap 4096, a 5000-byte file is refused before anything is read.
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size > cap)
        why = "larger than " + QByteArray::number(cap) + " bytes";
    // Read what the file held when it was opened, not what it may grow to meanwhile.
    if (why.isEmpty()) {
        // The size comes from open time, so a file that grows meanwhile is read only up to that
        // size.
        out->resize(qsizetype(st.st_size));
        qsizetype n = 0;
        while (n < out->size()) {
            const ssize_t r = read(fd, out->data() + n, size_t(out->size() - n));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                why = std::strerror(errno);
                break;
            }
            if (r == 0)
                break; // cut meanwhile: what is there
            n += r;
        }
        // If the file shrank during the read, the buffer is trimmed to the bytes actually read.
        out->resize(n);
    }
    close(fd);
    if (!why.isEmpty()) {
        // Callers never see part of a refused file.
        out->clear();
        SayRefused(name, why);
        return ReadResult::Refused;
    }
    return ReadResult::Read;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return false;
    // O_NOFOLLOW fails on a final link. Mode 0600 applies only when the file is created; an
    // existing file keeps its mode.
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // Truncation waits for fstat to confirm a regular file, so a device or FIFO is never
    // truncated.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0;
    for (qsizetype n = 0; ok && n < bytes.size();) {
        const ssize_t r = write(fd, bytes.constData() + n, size_t(bytes.size() - n));
        if (r < 0 && errno == EINTR)
            continue;
        // A write that returns zero counts as a failure, which ends the loop instead of spinning.
        ok = r > 0;
        n += ok ? r : 0;
    }
    // A failed close fails the call even when every write succeeded.
    return close(fd) == 0 && ok;
}

bool MakeFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // The loop checks each prefix ending before a '/', plus the whole path: "/a/b" checks "/a",
    // then "/a/b".
    for (qsizetype i = 1; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/')
            continue;
        const QByteArray part = name.left(i);
        // A component that is an existing file passes here; the final check rejects it. EEXIST
        // covers a folder created by someone else in between.
        if (stat(part.constData(), &st) != 0 && mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // An empty path skips the loop and fails here, because stat("") fails.
    return stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Tighten(const QString& folder) {
    QByteArray name = QFile::encodeName(folder);
    if (name.isEmpty())
        return;
    // A trailing slash makes a data folder that is itself a link count as the folder it names.
    if (!name.endsWith('/'))
        name += '/';
    // 16 caps how many directories nftw holds open at once, not how deep it goes.
    nftw(name.constData(), TightenOne, 16, FTW_PHYS);
}

} // namespace privatefiles
