/*
 * Tests PositionStore, which keeps a playback position per film file in a JSON file and gives it
 * back through Find after a restart, with -1 meaning the film starts from the beginning. Each test
 * writes a small film file and notes stops with Note(path, position, length). It then checks Find
 * in the same store, or in a fresh store built on the same JSON path, which shows what reached the
 * disk. The tests cover where a stop is kept or dropped, a film replaced under the same path, and
 * the JSON file being missing, damaged, a FIFO, a link or full. In those cases the unreadable file
 * is moved aside as ".bad" when the next note is saved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "playlist/positions.h"
#include "tests/support/fifo_watchdog.h"

namespace {

using velmo::PositionStore;

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper, but the fatal failure is still
    // recorded against the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing ".bad" file fails the byte
    // comparison instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where a stop leaves a 100 s film, and where the next open starts (-1: the beginning).
TEST(PositionStore, StopPointsDecideWhereTheNextOpenStarts) {
    QTemporaryDir dir;
    const QString film = dir.filePath("film.mp4");
    WriteFile(film, "0123456789");
    struct Case {
        double stop, expect;
    } cases[] = {{5.0, -1}, {10.0, -1}, {50.0, 50.0}, {94.9, 94.9}, {97.0, -1}, {100.0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        {
            PositionStore s(dir.filePath("positions.json"));
            // The stop at 42 comes first, so the -1 cases show that a later stop replaces the
            // saved position instead of leaving 42 behind.
            s.Note(film, 42.0, 100.0); // an earlier stop in the middle
            s.Note(film, c.stop, 100.0);
        }
        // The inner scope has ended, so this store sees only what the first store wrote to the
        // JSON file.
        PositionStore next(dir.filePath("positions.json")); // as after a restart
        EXPECT_DOUBLE_EQ(next.Find(film), c.expect);
    }
}

TEST(PositionStore, AnotherFileUnderTheSameNameStartsFromTheBeginning) {
    QTemporaryDir dir;
    const QString film = dir.filePath("film.mp4");
    WriteFile(film, "0123456789");
    PositionStore s(dir.filePath("positions.json"));
    s.Note(film, 30.0, 100.0);
    EXPECT_DOUBLE_EQ(s.Find(film), 30.0);
    // The rewrite makes the film 20 bytes instead of 10, so the saved entry no longer matches the
    // file on disk.
    WriteFile(film, "another, longer file");
    EXPECT_EQ(s.Find(film), -1);
    QFile::remove(film);
    EXPECT_EQ(s.Find(film), -1);
}

TEST(PositionStore, MissingDamagedAndFullFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath("positions.json");
    const QString film = dir.filePath("film.mp4");
    WriteFile(film, "0123456789");
    {
        // Missing: empty, and the first note writes it.
        PositionStore s(file);
        EXPECT_EQ(s.Count(), 0);
        EXPECT_EQ(s.Find(film), -1);
        s.Note(film, 20.0, 100.0);
        EXPECT_TRUE(QFile::exists(file));
    }
    // The three cases are truncated JSON, bytes that are not text, and a JSON array where an
    // object is expected.
    for (const QByteArray& damaged : {QByteArray("{\"entries\": [{\"path\": \"x\""),
                                      QByteArray("\x00\x01\x02", 3), QByteArray("[1, 2]")}) {
        WriteFile(file, damaged);
        PositionStore s(file);
        EXPECT_EQ(s.Find(film), -1);
        EXPECT_TRUE(s.Damaged());
        s.Note(film, 25.0, 100.0);
        EXPECT_EQ(ReadFile(file + ".bad"), damaged) << "the damaged file is set aside, not lost";
        EXPECT_DOUBLE_EQ(PositionStore(file).Find(film), 25.0);
    }
    {
        // A FIFO (an open would block) or a link to /dev/zero: not read, set aside at the next
        // save as it is; the new file is the user's alone.
        const QByteArray name = QFile::encodeName(file);
        for (const bool fifo : {true, false}) {
            QFile::remove(file);
            QFile::remove(file + ".bad");
            // Both kinds of file sit at the JSON path itself, so the store's constructor meets
            // them first.
            ASSERT_EQ(fifo ? mkfifo(name, 0644) : symlink("/dev/zero", name), 0);
            testfifo::Watchdog watchdog(fifo ? std::vector<std::string>{name.toStdString()}
                                             : std::vector<std::string>{});
            PositionStore s(file);
            EXPECT_EQ(s.Count(), 0);
            EXPECT_TRUE(s.Damaged());
            s.Note(film, 30.0, 100.0);
            EXPECT_FALSE(watchdog.Done());
            struct stat st;
            ASSERT_EQ(lstat(QFile::encodeName(file + ".bad").constData(), &st), 0);
            EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
            ASSERT_EQ(lstat(name, &st), 0);
            // The new file is 0600 even though the FIFO was made 0644, so nothing of the set-aside
            // file's mode carries over.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_DOUBLE_EQ(PositionStore(file).Find(film), 30.0);
        }
    }
    {
        // Full: 1000 entries; a new one drops the one used longest ago.
        QFile::remove(file);
        QStringList films;
        QByteArray json = "{\"version\": 1, \"entries\": [";
        // "used" runs from 1000 for f0 to 999 + kMaxEntries, so f0 is the entry used longest ago
        // and the one a new note must drop.
        for (int i = 0; i < PositionStore::kMaxEntries; ++i) {
            films << dir.filePath(QStringLiteral("f%1.mp4").arg(i));
            WriteFile(films.back(), "x");
            // The mtime is taken from the real file in milliseconds, so every entry matches its
            // film and is loaded rather than ignored.
            const QFileInfo fi(films.back());
            json += QStringLiteral("%1{\"path\": \"%2\", \"size\": 1, \"mtime\": %3, \"position\": 60, "
                                   "\"used\": %4}")
                        .arg(i ? "," : "", films.back())
                        .arg(fi.lastModified().toMSecsSinceEpoch())
                        .arg(1000 + i)
                        .toUtf8();
        }
        WriteFile(file, json + "]}");
        PositionStore s(file);
        EXPECT_EQ(s.Count(), PositionStore::kMaxEntries);
        EXPECT_FALSE(s.Damaged());
        s.Note(film, 70.0, 100.0);
        PositionStore reread(file);
        EXPECT_EQ(reread.Count(), PositionStore::kMaxEntries);
        EXPECT_EQ(reread.Find(films.front()), -1);
        EXPECT_DOUBLE_EQ(reread.Find(films[1]), 60.0);
        EXPECT_DOUBLE_EQ(reread.Find(film), 70.0);
    }
}

// Entries this store never writes (two for one file, a use count at the end of its range): the file
// is set aside, and noting and forgetting the file work as for any other.
TEST(PositionStore, EntriesItNeverWritesAreSetAside) {
    QTemporaryDir dir;
    const QString file = dir.filePath("positions.json");
    const QString film = dir.filePath("film.mp4");
    WriteFile(film, "0123456789");
    const QFileInfo fi(film);
    const QString facts = QStringLiteral("\"path\": \"%1\", \"size\": 10, \"mtime\": %2")
                              .arg(film)
                              .arg(fi.lastModified().toMSecsSinceEpoch());
    struct Case {
        const char* what;
        QString entries;
        double found;
    } cases[] = {
        {"two for one file",
         QStringLiteral("{%1, \"position\": 30, \"used\": 5}, {%1, \"position\": 40, \"used\": 4}")
             .arg(facts),
         30},
        {"the largest use count",
         QStringLiteral("{%1, \"position\": 30, \"used\": 9223372036854775807}").arg(facts), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray json = "{\"version\": 1, \"entries\": [" + c.entries.toUtf8() + "]}";
        WriteFile(file, json);
        PositionStore s(file);
        EXPECT_DOUBLE_EQ(s.Find(film), c.found);
        EXPECT_TRUE(s.Damaged());
        s.Note(film, 50.0, 100.0);
        EXPECT_EQ(ReadFile(file + ".bad"), json);
        EXPECT_DOUBLE_EQ(PositionStore(file).Find(film), 50.0);
        // Per the first test, 97 s of 100 s counts as seen to the end, so the entry is removed
        // from memory and from the saved file.
        s.Note(film, 97.0, 100.0); // seen to the end: forgotten, with no older entry left behind
        EXPECT_EQ(s.Find(film), -1);
        EXPECT_EQ(PositionStore(file).Find(film), -1);
        // Each case's ".bad" check must read only what that case set aside.
        QFile::remove(file + ".bad");
    }
}

} // namespace
