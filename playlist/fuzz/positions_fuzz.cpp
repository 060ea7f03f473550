// libFuzzer target: "positions.json" as it may be found on disk, read by the position store, then
// saved and read again.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the system has it: the store's saves wait for the disk otherwise.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/positions_fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/positions_fuzz-XXXXXX"));
    // A media file the input can name as "@/clip.mp4" ("@/" stands for the folder): 4 bytes,
    // modified at 1700000000000 ms.
    static const QString clip = [] {
        Check(dir.isValid());
        QFile f(dir.filePath(QStringLiteral("clip.mp4")));
        Check(
            f.open(QIODevice::WriteOnly) && f.write("clip", 4) == 4 && f.flush() &&
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000000), QFileDevice::FileModificationTime));
        return f.fileName();
    }();
    const QString file = dir.filePath(QStringLiteral("positions.json"));
    QFile::remove(file + QStringLiteral(".bad"));
    QByteArray input(reinterpret_cast<const char*>(data), int(size));
    input.replace("@/", dir.path().toUtf8() + '/');
    Put(file, input);

    velmo::PositionStore store(file);
    const int count = store.Count();
    Check(count >= 0 && count <= velmo::PositionStore::kMaxEntries);
    const bool damaged = store.Damaged();
    Check(store.Save());
    // A damaged file is set aside whole, never lost.
    if (damaged)
        Check(Slurp(file + QStringLiteral(".bad")) == input);

    // What was kept reads back whole and undamaged, and saving it again changes nothing.
    const QByteArray once = Slurp(file);
    velmo::PositionStore again(file);
    Check(again.Count() == count && !again.Damaged());
    Check(again.Save() && Slurp(file) == once);

    // Whatever was there, noting a file remembers it, and noting it as finished forgets it.
    again.Note(clip, 60.0, 600.0);
    Check(again.Find(clip) == 60.0 && again.Count() <= velmo::PositionStore::kMaxEntries);
    velmo::PositionStore reread(file);
    Check(reread.Find(clip) == 60.0);
    reread.Note(clip, 590.0, 600.0);
    Check(reread.Find(clip) == -1 && velmo::PositionStore(file).Find(clip) == -1);
    return 0;
}
