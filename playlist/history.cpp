#include "playlist/history.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

#include "playlist/listadaptdir.h"
#include "settings/datadir.h"
#include "settings/privatefiles.h"

namespace history {
namespace {

constexpr int kPathOffset = 8;
constexpr int kNameOffset = 8 + 2 * kTextUnits;
constexpr int kRecordsPerBlock = 1024; // about 1 MB per read or write call

// Reads whole records through a block buffer.
class RecordReader {
  public:
    explicit RecordReader(QIODevice& in) : in_(in) {}
    // The next complete record, or nullptr at the end (a partial record counts as the end).
    const char* Next() {
        if (pos_ + kRecordSize > buf_.size()) {
            if (eof_)
                return nullptr;
            buf_.remove(0, pos_);
            pos_ = 0;
            qint64 want = qint64(kRecordSize) * kRecordsPerBlock;
            if (!in_.isSequential())
                want = std::min(want, std::max<qint64>(kRecordSize, in_.bytesAvailable()));
            const int have = buf_.size();
            buf_.resize(have + int(want));
            qint64 got = 0;
            while (got < want) {
                const qint64 n = in_.read(buf_.data() + have + got, want - got);
                if (n <= 0) {
                    eof_ = true;
                    break;
                }
                got += n;
            }
            buf_.resize(have + int(got));
            if (buf_.size() < kRecordSize)
                return nullptr;
        }
        const char* r = buf_.constData() + pos_;
        pos_ += kRecordSize;
        return r;
    }

    // Bytes after the last complete record (a record cut short by the end of the file).
    bool Leftover() const { return buf_.size() > pos_; }

  private:
    QIODevice& in_;
    QByteArray buf_;
    int pos_ = 0;
    bool eof_ = false;
};

// A text field: up to its first zero unit. *terminated tells whether a zero unit was found.
QString ReadText(const char* field, bool* terminated) {
    int n = 0;
    while (n < kTextUnits && (field[2 * n] | field[2 * n + 1]) != 0)
        ++n;
    *terminated = n < kTextUnits;
    QString s(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (int i = 0; i < n; ++i)
        out[i] = qFromLittleEndian<quint16>(field + 2 * i);
#else
    std::memcpy(out, field, size_t(n) * 2);
#endif
    return s;
}

void WriteText(char* field, const QString& text) {
    // The list never holds longer texts; the cut only guards the terminating zero.
    const int n = std::min<int>(text.size(), kTextUnits - 1);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (int i = 0; i < n; ++i)
        qToLittleEndian<quint16>(text[i].unicode(), field + 2 * i);
#else
    std::memcpy(field, text.constData(), size_t(n) * 2);
#endif
}

std::unique_ptr<PlayItem> EntryFrom(const char* rec, PlayItem* parent, bool isFolder, bool* fits) {
    auto e = std::make_unique<PlayItem>();
    e->parent = parent;
    e->isFolder = isFolder;
    bool pathEnds = false, nameEnds = false;
    e->path = ReadText(rec + kPathOffset, &pathEnds);
    e->name = ReadText(rec + kNameOffset, &nameEnds);
    if (!nameEnds)
        e->name.truncate(kTextUnits - 1);
    *fits = pathEnds;
    return e;
}

} // namespace

bool Read(QIODevice& in, PlayItem* root, PlayItem::List* out) {
    RecordReader reader(in);
    PlayItem::List read;
    if (!in.isSequential())
        read.reserve(size_t(in.bytesAvailable() / kRecordSize));
    bool cutShort = false;
    while (const char* rec = reader.Next()) {
        const bool isFolder = rec[0] != 0;
        const qint32 count = qFromLittleEndian<qint32>(rec + 4);
        bool fits = false;
        std::unique_ptr<PlayItem> entry = EntryFrom(rec, root, isFolder, &fits);
        bool cut = false;
        for (qint32 i = 0; i < count; ++i) {
            const char* frec = reader.Next();
            if (!frec) {
                cut = true; // the group is cut short: it goes, the entries before it stay
                break;
            }
            bool fileFits = false;
            std::unique_ptr<PlayItem> file = EntryFrom(frec, entry.get(), false, &fileFits);
            // Only groups hold files; file records after a non-group record are read past.
            if (fileFits && isFolder)
                entry->children.push_back(std::move(file));
        }
        if (cut) {
            cutShort = true;
            break;
        }
        if (fits)
            read.push_back(std::move(entry));
    }
    const bool whole = !cutShort && !reader.Leftover();
    if (out->empty()) {
        out->swap(read);
    } else {
        for (auto& e : read)
            out->push_back(std::move(e));
    }
    return whole;
}

bool Write(QIODevice& out, const PlayItem::List& top) {
    qint64 records = 0;
    for (const auto& e : top)
        records += 1 + (e->isFolder ? qint64(e->children.size()) : 0);
    QByteArray block;
    block.reserve(kRecordSize * int(std::min<qint64>(records, kRecordsPerBlock)));
    auto flush = [&]() {
        if (block.isEmpty())
            return true;
        const bool ok = out.write(block) == block.size();
        block.resize(0);
        return ok;
    };
    auto put = [&](const PlayItem& e, bool asGroup, qint32 count) {
        const int at = block.size();
        block.resize(at + kRecordSize);
        char* rec = block.data() + at;
        std::memset(rec, 0, kRecordSize);
        rec[0] = asGroup ? 1 : 0;
        qToLittleEndian<qint32>(count, rec + 4);
        WriteText(rec + kPathOffset, e.path);
        WriteText(rec + kNameOffset, e.name);
        return block.size() < kRecordSize * kRecordsPerBlock || flush();
    };
    for (const auto& e : top) {
        const qint32 count = e->isFolder ? qint32(e->children.size()) : 0;
        if (!put(*e, e->isFolder, count))
            return false;
        if (e->isFolder)
            for (const auto& f : e->children)
                if (!put(*f, false, 0))
                    return false;
    }
    return flush();
}

} // namespace history

QString ListAdaptDir::HistoryPath() {
    const QString dir = DataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("binary");
}

void ListAdaptDir::LoadHistory() {
    LoadHistoryFrom(HistoryPath());
}

void ListAdaptDir::SaveHistory() {
    SaveHistoryTo(HistoryPath());
}

void ListAdaptDir::LoadHistoryFrom(const QString& file) {
    damagedHistory_.clear();
    QByteArray bytes;
    // As many bytes as the file holds when it is opened; a FIFO or a device (also behind a link)
    // is not read at all.
    const privatefiles::ReadResult read =
        file.isEmpty() ? privatefiles::ReadResult::Missing
                       : privatefiles::ReadFile(file, std::numeric_limits<qint64>::max(), &bytes);
    if (read == privatefiles::ReadResult::Read) {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        if (!history::Read(in, &root_, &root_.children))
            damagedHistory_ = file; // set aside before the next save overwrites it
        dirty_ = true;
    } else if (read == privatefiles::ReadResult::Refused) {
        damagedHistory_ = file; // there but unreadable (rights, I/O, not a file): kept, never overwritten
    }
    Notify();
}

QString ListAdaptDir::DamagedHistoryName(const QString& file) {
    return file + QStringLiteral(".bad");
}

bool ListAdaptDir::SetDamagedHistoryAside(const QString& file) {
    if (damagedHistory_.isEmpty() || damagedHistory_ != file)
        return true;
    if (!QFile::exists(file)) {
        damagedHistory_.clear();
        return true;
    }
    const QString bad = DamagedHistoryName(file);
    const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Only a regular file of its own is changed or copied: never what a link names (say /dev/zero),
    // never a FIFO (a copy would block on it).
    auto plain = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && !info.isSymLink();
    };
    if (plain(bad))
        QFile::setPermissions(bad, rw);
    QFile::remove(bad);
    const bool plainFile = plain(file);
    if (plainFile)
        QFile::setPermissions(file, rw);
    const bool ok = QFile::rename(file, bad) || (plainFile && QFile::copy(file, bad));
    if (ok)
        damagedHistory_.clear();
    return ok;
}

bool ListAdaptDir::SaveHistoryTo(const QString& file) {
    if (file.isEmpty())
        return false;
    // A damaged file read at start-up is kept as "binary.bad"; when that fails nothing is written,
    // so the entries the reader could not use are never lost.
    if (!SetDamagedHistoryAside(file))
        return false;
    const PlayItem::List& list = searchActive_ ? root_.stash : root_.children;
    // Between runs the file is read-only; it is replaced by a complete new file written beside it,
    // so a save that fails halfway keeps the previous history.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner;
    if (QFile::exists(file))
        QFile::setPermissions(file, readOnly | QFileDevice::WriteOwner);
    QSaveFile out(file);
    out.setDirectWriteFallback(false);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok)
        out.setPermissions(privatefiles::kFileRights);
    if (ok && !history::Write(out, list)) {
        out.cancelWriting();
        ok = false;
    }
    if (ok)
        ok = out.commit();
    if (QFile::exists(file))
        QFile::setPermissions(file, readOnly);
    return ok;
}
