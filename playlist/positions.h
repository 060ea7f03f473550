// Remembered play positions ("resume where you left off"): the file "positions.json" in the data
// folder, beside the history (whose format it leaves alone).
//
//   {"version": 1, "entries": [{"path": "...", "size": 123, "mtime": 1700000000000,
//                               "position": 612.4, "used": 1700000000000}, ...]}
//
// An entry counts only while the file still has the size and modification time (ms since the
// epoch) it had when it was noted: a file replaced by another of the same name starts from the
// beginning. At most kMaxEntries are kept; the one used longest ago goes first. The file is
// written whole beside the old one and renamed over it; a file that cannot be read as this format
// is set aside as "positions.json.bad" at the next save and the store starts empty. A file with
// entries this store never writes (damaged ones, two for one path, a use count out of its range) is
// set aside the same way and keeps only its good entries, the newest of each path.
#pragma once

#include <QString>
#include <QVector>

namespace velmo {

class PositionStore {
  public:
    static constexpr int kMaxEntries = 1000;
    static constexpr double kMinPlayed = 10.0;        // seconds played before a position counts
    static constexpr double kEndFraction = 0.95;      // stopping after this part counts as finished
    static constexpr qint64 kMaxFileBytes = 64 << 20; // a larger file counts as damaged

    // `now` gives the clock the use counts start from (ms since the epoch); by default the
    // system's.
    explicit PositionStore(QString file, qint64 (*now)() = nullptr);
    // DataDir() + "positions.json" (empty without a data folder).
    static QString DefaultPath();

    // The remembered position (seconds) of the file as it is on disk now, or -1.
    double Find(const QString& path);
    // Notes where playback of `path` left off: remembers `position` when it is past kMinPlayed and
    // before kEndFraction of `duration`, otherwise forgets the file. Saves when something changed.
    void Note(const QString& path, double position, double duration);
    // Writes the file; false when it could not be written (the old file is then kept).
    bool Save();
    int Count();
    // True when the file read last was damaged (it is set aside at the next save).
    bool Damaged() const { return damaged_; }

  private:
    struct Entry {
        QString path;
        qint64 size = 0, mtime = 0, used = 0;
        double position = 0;
    };
    void Load();
    int IndexOf(const QString& path) const;

    QString file_;
    qint64 (*now_)();
    QVector<Entry> entries_;
    bool loaded_ = false, damaged_ = false;
    qint64 lastUsed_ = 0;
};

} // namespace velmo
