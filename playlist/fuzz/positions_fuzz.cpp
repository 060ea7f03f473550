// libFuzzer target: "positions.json" as it may be found on disk, read by the position store, saved,
// read again, and a file noted and forgotten.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>

#include "playlist/positions.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

QByteArray Slurp(const QString& path) {
    QFile f(path);
    Check(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

// The clock the store counts uses from: the same on every run, so that the made inputs are too.
qint64 FixedNow() {
    return 1700000000000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velmo::PositionStore;
    // In memory where the system has it: the store's saves wait for the disk otherwise.
    static const QString tmp =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(tmp + QStringLiteral("/positions_fuzz-XXXXXX"));
    // A media file the input can name as "@/clip.mp4": "@/" stands for a folder of the same name on
    // every run (the store compares and hashes the paths it holds). The file, 4 bytes modified at
    // 1700000000000 ms, is put there whole by a rename, so that runs side by side never see it
    // half made.
    static const QString shared = tmp + QStringLiteral("/velmo-positions-fuzz");
    static const QString clip = [] {
        Check(dir.isValid() && QDir().mkpath(shared));
        QFile f(dir.filePath(QStringLiteral("clip.mp4")));
        Check(
            f.open(QIODevice::WriteOnly) && f.write("clip", 4) == 4 && f.flush() &&
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000000), QFileDevice::FileModificationTime));
        f.close();
        const QString path = shared + QStringLiteral("/clip.mp4");
        Check(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) ==
              0);
        return path;
    }();
    const QString file = dir.filePath(QStringLiteral("positions.json"));
    QFile::remove(file + QStringLiteral(".bad"));
    QByteArray input(reinterpret_cast<const char*>(data), int(size));
    input.replace("@/", QFile::encodeName(shared) + '/');
    Put(file, input);

    PositionStore store(file, FixedNow);
    const int count = store.Count();
    Check(count >= 0 && count <= PositionStore::kMaxEntries);
    const bool damaged = store.Damaged();
    Check(store.Save());
    // A damaged file is set aside whole, never lost.
    if (damaged)
        Check(Slurp(file + QStringLiteral(".bad")) == input);

    // What was kept reads back whole and undamaged, and saving it again changes nothing.
    const QByteArray once = Slurp(file);
    PositionStore again(file, FixedNow);
    Check(again.Count() == count && !again.Damaged());
    Check(again.Save() && Slurp(file) == once);

    // Whatever was there, noting a file remembers it, and noting it as finished forgets it.
    again.Note(clip, 60.0, 600.0);
    Check(again.Find(clip) == 60.0 && again.Count() <= PositionStore::kMaxEntries);
    PositionStore reread(file, FixedNow);
    Check(reread.Find(clip) == 60.0);
    reread.Note(clip, 590.0, 600.0);
    Check(reread.Find(clip) == -1 && PositionStore(file, FixedNow).Find(clip) == -1);
    return 0;
}
