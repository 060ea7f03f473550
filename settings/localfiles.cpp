/*
 * Builds the background picture's path and the log folder's path under DataDir(), and writes files
 * to both. Each path is empty when DataDir() is empty, and every writer then returns false.
 * EnsureBackgroundImage keeps an existing file of at least kCompletePictureSize bytes and
 * otherwise calls ExtractBackgroundImage. That function copies the embedded resource through
 * QSaveFile. Log files go through privatefiles::WriteFile, and only into a log folder that already
 * exists.
 */
#include "settings/localfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "settings/datadir.h"
#include "settings/privatefiles.h"

namespace {
// Files of at least this size count as a complete picture.
constexpr qint64 kCompletePictureSize = 1382400;
const char kPictureResource[] = ":/velmo/bg/imgbg.bmp";
} // namespace

QString BackgroundImagePath() {
    const QString dir = DataDir();
    // The name is appended directly, so DataDir() is expected to end with a separator.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("res/imgbg.bmp");
}

QString LogDir() {
    const QString dir = DataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("log/");
}

QByteArray BackgroundImageBytes() {
    QFile f(QString::fromLatin1(kPictureResource));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool EnsureBackgroundImage() {
    const QString path = BackgroundImagePath();
    if (path.isEmpty())
        return false;
    QFileInfo fi(path);
    // A folder at the path, or a file even one byte short of the limit, is replaced by a fresh
    // copy.
    if (fi.isFile() && fi.size() >= kCompletePictureSize)
        return true;
    return ExtractBackgroundImage();
}

bool ExtractBackgroundImage() {
    const QString path = BackgroundImagePath();
    if (path.isEmpty())
        return false;
    // The result is not checked: a missing folder makes the QSaveFile open below fail instead.
    privatefiles::MakeFolder(DataDir() + QStringLiteral("res"));
    const QByteArray bytes = BackgroundImageBytes();
    if (bytes.isEmpty())
        return false;
    // Written beside the old file and renamed over it, so the engine never loads half a picture.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(privatefiles::kFileRights);
    // A short write discards the temporary copy, so any earlier file at the path stays as it was.
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QString LogFileName(const QDateTime& when) {
    const QDateTime t = when.toUTC();
    const QDate d = t.date();
    const QTime h = t.time();
    // Zero-padded fields keep the names in time order when sorted as text.
    return QString::asprintf("%04d%02d%02d%02d%02d%02d.log", d.year(), d.month(), d.day(), h.hour(),
                             h.minute(), h.second());
}

bool WriteLogFile(const QByteArray& bytes) {
    const QString dir = LogDir();
    // QFileInfo reports false for a missing folder as well as for a file of that name.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false; // the folder is never created here
    return privatefiles::WriteFile(dir + LogFileName(QDateTime::currentDateTimeUtc()), bytes);
}
