/*
 * Keeps resume positions for media files in a JSON file, read on the first Find, Note, Count or
 * Save and then held in memory, newest first. Each entry is tied to the file's size and
 * modification time, so Find answers only while the file on disk still matches them. Note records
 * or drops a position and saves whenever it changed the list. Save first sets a damaged file aside
 * as ".bad", then writes through QSaveFile so that a failed write leaves the old file in place.
 * The counter lastUsed_ only grows, across loading and noting, and orders the entries.
 */
#include "playlist/positions.h"

#include "settings/datadir.h"
#include "settings/privatefiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Use counts start from the clock (ms since the epoch) and stay exact in the file's numbers.
constexpr qint64 kMaxUsed = qint64(1) << 53;

// Only a regular file yields facts; a missing path or a folder makes Find answer -1 and Note
// forget the entry.
bool FileFacts(const QString& path, qint64* size, qint64* mtime) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    *size = fi.size();
    *mtime = fi.lastModified().toMSecsSinceEpoch();
    return true;
}

} // namespace

PositionStore::PositionStore(QString file, qint64 (*now)())
    : file_(std::move(file)), now_(now ? now : &QDateTime::currentMSecsSinceEpoch) {}

QString PositionStore::DefaultPath() {
    const QString dir = DataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("positions.json");
}

void PositionStore::Load() {
    // Runs once per store; later calls, also after Save, keep the in-memory list instead of
    // reading the file again.
    if (loaded_)
        return;
    loaded_ = true;
    entries_.clear();
    damaged_ = false;
    // Without a data folder the store stays empty in memory, and Save returns false.
    if (file_.isEmpty())
        return;
    QByteArray bytes;
    switch (privatefiles::ReadFile(file_, kMaxFileBytes, &bytes)) {
    case privatefiles::ReadResult::Missing:
        return;
    case privatefiles::ReadResult::Refused:
        damaged_ = true; // set aside at the next save, never overwritten
        return;
    case privatefiles::ReadResult::Read:
        break;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    bytes.clear();
    const QJsonValue list = doc.object().value(QStringLiteral("entries"));
    // A parse error, a top-level array, or "entries" that is missing or not an array all leave the
    // store empty and marked damaged.
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !list.isArray()) {
        damaged_ = true;
        return;
    }
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.path = o.value(QStringLiteral("path")).toString();
        // A missing or non-integral size reads as -1 and is rejected below; a bad mtime is kept
        // but never matches FileFacts later.
        e.size = o.value(QStringLiteral("size")).toInteger(-1);
        e.mtime = o.value(QStringLiteral("mtime")).toInteger(-1);
        e.used = o.value(QStringLiteral("used")).toInteger(0);
        e.position = o.value(QStringLiteral("position")).toDouble(-1);
        // Positions that are missing (read as -1), zero, negative, NaN or infinite are dropped.
        if (e.path.isEmpty() || e.size < 0 || !std::isfinite(e.position) || e.position <= 0) {
            damaged_ = true; // keep what is good; the file is set aside at the next save
            continue;
        }
        // A use count this store never writes (the count would run over when counted on from
        // it): the entry goes last.
        if (e.used < 0 || e.used > kMaxUsed) {
            damaged_ = true;
            e.used = 0;
        }
        // Takes the largest count read, so the next Note numbers above every loaded entry even
        // when the clock is behind them.
        lastUsed_ = std::max(lastUsed_, e.used);
        entries_.push_back(e);
    }
    // The newest first, at most kMaxEntries, one entry a file (of several, the newest).
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.used > b.used; });
    QSet<QString> seen;
    // After the stable sort the first entry for a path is its newest, and later ones are removed;
    // counts 5, 9 and 7 for one path keep only 9.
    for (int i = 0; i < entries_.size();) {
        if (seen.contains(entries_[i].path)) {
            damaged_ = true;
            entries_.remove(i);
        } else {
            seen.insert(entries_[i].path);
            ++i;
        }
    }
    if (entries_.size() > kMaxEntries)
        entries_.resize(kMaxEntries);
}

int PositionStore::IndexOf(const QString& path) const {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].path == path)
            return i;
    return -1;
}

double PositionStore::Find(const QString& path) {
    Load();
    const int i = IndexOf(path);
    qint64 size = 0, mtime = 0;
    // Both the size and the mtime must equal the noted ones; a file rewritten with the same size
    // but a newer mtime gives -1.
    if (i < 0 || !FileFacts(path, &size, &mtime))
        return -1;
    const Entry& e = entries_[i];
    return e.size == size && e.mtime == mtime ? e.position : -1;
}

int PositionStore::Count() {
    Load();
    return entries_.size();
}

void PositionStore::Note(const QString& path, double position, double duration) {
    Load();
    const int i = IndexOf(path);
    qint64 size = 0, mtime = 0;
    // With a duration of 600 s, a position of 10 or less, or of 570 or more, is forgotten, while
    // 300 is kept.
    const bool keep = std::isfinite(position) && std::isfinite(duration) && duration > 0 &&
                      position > kMinPlayed && position < kEndFraction * duration &&
                      FileFacts(path, &size, &mtime);
    if (!keep) {
        if (i < 0)
            return;
        entries_.remove(i);
    } else {
        Entry e;
        e.path = path;
        e.size = size;
        e.mtime = mtime;
        e.position = position;
        // A counter that only grows, started from the clock: entries stay in order also when
        // the clock is set back.
        e.used = std::max(now_(), lastUsed_ + 1);
        lastUsed_ = e.used;
        if (i >= 0)
            entries_.remove(i);
        // Prepending keeps the newest first, so trimming to kMaxEntries drops the entries used
        // longest ago.
        entries_.prepend(e);
        if (entries_.size() > kMaxEntries)
            entries_.resize(kMaxEntries);
    }
    Save();
}

bool PositionStore::Save() {
    Load();
    if (file_.isEmpty())
        return false;
    if (damaged_) {
        const QString bad = file_ + QStringLiteral(".bad");
        // An existing ".bad" is removed first because QFile::rename does not replace an existing
        // target. When neither rename nor copy works, damaged_ stays set and the next Save tries
        // again.
        QFile::remove(bad);
        if (QFile::exists(file_) && !QFile::rename(file_, bad) &&
            !(QFileInfo(file_).isFile() && QFile::copy(file_, bad)))
            return false; // the damaged file is never lost
        damaged_ = false;
    }
    QJsonArray list;
    for (const Entry& e : entries_) {
        QJsonObject o;
        o.insert(QStringLiteral("path"), e.path);
        o.insert(QStringLiteral("size"), e.size);
        o.insert(QStringLiteral("mtime"), e.mtime);
        o.insert(QStringLiteral("position"), e.position);
        o.insert(QStringLiteral("used"), e.used);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("entries"), list);
    QSaveFile out(file_);
    // Without a temporary file the write fails instead of going straight into the old file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The rights are set on the temporary file before commit renames it over the old one.
    out.setPermissions(privatefiles::kFileRights);
    if (out.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace velmo
