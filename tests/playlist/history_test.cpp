#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>

#include "playlist/history.h"
#include "playlist/listadaptdir.h"
#include "settings/datadir.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/scoped_env.h"
#include "testutil.h"

namespace {

QByteArray Record(bool folder, qint32 count, const QString& path, const QString& name) {
    QByteArray r(history::kRecordSize, '\0');
    r[0] = folder ? 1 : 0;
    qToLittleEndian<qint32>(count, r.data() + 4);
    for (int i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(path[i].unicode(), r.data() + 8 + 2 * i);
    for (int i = 0; i < name.size(); ++i)
        qToLittleEndian<quint16>(name[i].unicode(), r.data() + 528 + 2 * i);
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        file = tmp.path() + "/binary";
    }
    QString Load(const QByteArray& bytes) {
        WriteAll(file, bytes);
        ListAdaptDir m;
        RecordingObserver obs;
        m.AddObserver(&obs);
        m.LoadHistoryFrom(file);
        EXPECT_EQ(obs.changes, 1);
        return Tree(m.Root()->children);
    }
    QTemporaryDir tmp;
    QString file;
};

TEST_F(History, RoundTripIsByteExact) {
    ListAdaptDir m;
    m.AddFile("/v/one.mp4");
    m.AddFileGroup("/v/trip", Files("/v/trip", {"a.mp4", "b.mkv", "c.mp3"}));
    m.AddFile("/v/两.mp4");
    ASSERT_TRUE(m.SaveHistoryTo(file));
    const QByteArray expected =
        Record(false, 0, "/v/one.mp4", "one.mp4") + Record(true, 3, "/v/trip", "trip") +
        Record(false, 0, "/v/trip/a.mp4", "a.mp4") + Record(false, 0, "/v/trip/b.mkv", "b.mkv") +
        Record(false, 0, "/v/trip/c.mp3", "c.mp3") + Record(false, 0, "/v/两.mp4", "两.mp4");
    const QByteArray bytes = ReadAll(file);
    EXPECT_EQ(bytes.size(), 6288);
    EXPECT_TRUE(bytes == expected);
    // Between runs the file is read-only.
    EXPECT_EQ(QFile::permissions(file) &
                  (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              0);

    ListAdaptDir back;
    back.LoadHistoryFrom(file);
    EXPECT_EQ(Rows(back), "one.mp4 | [trip] | 两.mp4"); // collapsed, nothing current
    EXPECT_EQ(back.CurrentItem(), nullptr);
    back.SetExpanded(back.ItemAt(1), true);
    EXPECT_EQ(back.ItemAt(2)->parent, back.ItemAt(1));
    ASSERT_TRUE(back.SaveHistoryTo(file)); // over the read-only file of the previous save
    EXPECT_TRUE(ReadAll(file) == expected);
}

TEST_F(History, EmptyListGivesEmptyFile) {
    ListAdaptDir m;
    ASSERT_TRUE(m.SaveHistoryTo(file));
    EXPECT_EQ(QFileInfo(file).size(), 0);
    EXPECT_EQ(Load(QByteArray()), "");
}

TEST_F(History, DamagedFiles) {
    const QByteArray a = Record(false, 0, "/a.mp4", "a.mp4");
    const QByteArray g = Record(true, 2, "/g", "g") + Record(false, 0, "/g/1.mp4", "1.mp4") +
                         Record(false, 0, "/g/2.mp4", "2.mp4");
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* tree;
    };
    const Case cases[] = {
        {"partial record ignored", a + g + a.left(1000), "a.mp4 | [g: 1.mp4 2.mp4]"},
        // The entries before a group cut short are kept (the file is set aside, see below).
        {"group cut short", a + g.left(2 * history::kRecordSize + 10), "a.mp4"},
        {"group cut at a record edge", a + g.left(2 * history::kRecordSize), "a.mp4"},
        {"group of 0 files", Record(true, 0, "/e", "e") + a, "[e: ] | a.mp4"},
        {"negative count", Record(true, -5, "/e", "e") + a, "[e: ] | a.mp4"},
        {"huge count", a + Record(true, 0x7fffffff, "/e", "e") + a, "a.mp4"},
        {"stored name shown as stored", Record(false, 0, "/x/real.mp4", "shown"), "shown"},
        {"padding and file records' own fields ignored",
         [&] {
             QByteArray b = g;
             b[1] = 'x';
             b[history::kRecordSize] = 7;
             b[history::kRecordSize + 4] = 9;
             return b;
         }(),
         "[g: 1.mp4 2.mp4]"},
        // A path with no terminating zero would not fit the list: skipped with its files.
        {"unterminated path", Record(false, 0, QString(260, 'p'), "p") + a, "a.mp4"},
        {"unterminated group path", Record(true, 1, QString(260, 'p'), "p") + a + a, "a.mp4"},
        {"files after a non-group record", Record(false, 1, "/f.mp4", "f.mp4") + a + a, "f.mp4 | a.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.bytes), QString(c.tree)) << c.what;

    // An unterminated name is cut so that it can be written back.
    WriteAll(file, Record(false, 0, "/n.mp4", QString(260, 'n')));
    ListAdaptDir m;
    m.LoadHistoryFrom(file);
    ASSERT_EQ(m.VisibleCount(), 1);
    EXPECT_EQ(m.ItemAt(0)->name.size(), 259);
}

TEST_F(History, EmptyGroupFromFileCanBeStepped) {
    WriteAll(file, Record(true, 0, "/e", "e") + Record(false, 0, "/a.mp4", "a.mp4"));
    ListAdaptDir m;
    m.LoadHistoryFrom(file);
    EXPECT_EQ(m.NextItem(), QString("/e")); // the group stands for itself
    EXPECT_EQ(m.NextItem(), QString("/a.mp4"));
    EXPECT_EQ(m.PreviousItem(), QString("/e"));
    EXPECT_TRUE(m.PlayEntry(m.ItemAt(0)));
}

TEST_F(History, SaveWhileSearchingWritesTheFullList) {
    ListAdaptDir m;
    m.AddFile("/a.mp4");
    m.AddFile("/b.mkv");
    m.Search("mkv");
    ASSERT_TRUE(m.SaveHistoryTo(file));
    EXPECT_EQ(Load(ReadAll(file)), "a.mp4 | b.mkv");
}

TEST_F(History, FailedSaveKeepsTheOldFile) {
    ListAdaptDir m;
    m.AddFile("/old.mp4");
    ASSERT_TRUE(m.SaveHistoryTo(file));
    const QByteArray old = ReadAll(file);

    // A save that fails halfway: the new content is larger than the file size limit allows.
    for (int i = 0; i < 3000; ++i)
        m.AddFile(QString("/new%1.mp4").arg(i));
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = m.SaveHistoryTo(file);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ReadAll(file) == old);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"binary"}));

    // A file that cannot be created: nothing written, false.
    EXPECT_FALSE(m.SaveHistoryTo(tmp.path() + "/missing/binary"));
}

// One bad count field must not cost the whole history: the entries before it survive the next
// save, and the damaged file is kept beside the new one as "binary.bad".
TEST_F(History, DamagedFileIsSetAsideBeforeTheNextSave) {
    const QByteArray a = Record(false, 0, "/a.mp4", "a.mp4");
    const QByteArray b = Record(false, 0, "/b.mp4", "b.mp4");
    const QByteArray damaged = a + b + Record(true, 99, "/g", "g") + Record(false, 0, "/g/1.mp4", "1.mp4");
    const QString bad = file + ".bad";
    EXPECT_EQ(ListAdaptDir::DamagedHistoryName(file), bad);
    for (const QByteArray& older : {QByteArray(), QByteArray("an older bad file")}) {
        if (!older.isEmpty())
            WriteAll(bad, older);
        WriteAll(file, damaged);
        ListAdaptDir m;
        m.LoadHistoryFrom(file);
        EXPECT_EQ(Tree(m.Root()->children), "a.mp4 | b.mp4");
        m.AddFile("/c.mp4");
        ASSERT_TRUE(m.SaveHistoryTo(file));
        EXPECT_TRUE(ReadAll(bad) == damaged);
        EXPECT_TRUE(ReadAll(file) == a + b + Record(false, 0, "/c.mp4", "c.mp4"));
        // Set aside once: a second save replaces only the history.
        ASSERT_TRUE(m.SaveHistoryTo(file));
        EXPECT_TRUE(ReadAll(bad) == damaged);
    }
    // A trailing partial record is damage as well; an intact file is never set aside.
    QFile::remove(bad);
    WriteAll(file, a + a.left(100));
    {
        ListAdaptDir m;
        m.LoadHistoryFrom(file);
        ASSERT_TRUE(m.SaveHistoryTo(file));
        EXPECT_TRUE(ReadAll(bad) == a + a.left(100));
    }
    QFile::remove(bad);
    WriteAll(file, a + b);
    ListAdaptDir m;
    m.LoadHistoryFrom(file);
    ASSERT_TRUE(m.SaveHistoryTo(file));
    EXPECT_FALSE(QFile::exists(bad));
}

// A history that is there but cannot be read is set aside like a damaged one, never overwritten.
// Root reads every file, so then the load and save run in a child that has become "nobody".
TEST_F(History, UnreadableFileIsSetAsideNotOverwritten) {
    const QByteArray old = Record(false, 0, "/old.mp4", "old.mp4");
    WriteAll(file, old);
    QFile::setPermissions(file, QFileDevice::WriteOwner); // no read right for anybody
    const bool root = getuid() == 0;
    auto loadAndSave = [&] {
        ListAdaptDir m;
        m.LoadHistoryFrom(file);
        m.AddFile("/new.mp4");
        return m.SaveHistoryTo(file);
    };
    if (root) {
        ASSERT_EQ(chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
        ASSERT_EQ(chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        const pid_t child = fork();
        if (child == 0) {
            const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && loadAndSave();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_TRUE(loadAndSave());
    }
    QFile::setPermissions(file + ".bad", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(ReadAll(file + ".bad") == old);
    EXPECT_TRUE(ReadAll(file) == Record(false, 0, "/new.mp4", "new.mp4"));
}

// A history that is no file: a FIFO (whose open would hold the start for ever) or a link to
// /dev/zero (endless records). Nothing is read, the list starts empty, and the next save sets it
// aside as "binary.bad" (it stays as it was) before writing a real file, read-only and private.
TEST_F(History, FifoOrDeviceIsNotReadAndSetAside) {
    const QByteArray name = QFile::encodeName(file);
    struct Case {
        const char* what;
        bool fifo;
    } cases[] = {{"FIFO", true}, {"link to /dev/zero", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        QFile::remove(file + ".bad");
        ASSERT_EQ(c.fifo ? mkfifo(name, 0600) : symlink("/dev/zero", name), 0);
        testfifo::Watchdog watchdog(c.fifo ? std::vector<std::string>{name.toStdString()}
                                           : std::vector<std::string>{});
        ListAdaptDir m;
        m.LoadHistoryFrom(file);
        EXPECT_EQ(m.Root()->children.size(), 0u);
        m.AddFile("/a.mp4");
        ASSERT_TRUE(m.SaveHistoryTo(file));
        EXPECT_FALSE(watchdog.Done());
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(file + ".bad").constData(), &st), 0);
        EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        ASSERT_EQ(lstat(name, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0400u);
        EXPECT_TRUE(ReadAll(file) == Record(false, 0, "/a.mp4", "a.mp4"));
    }
}

TEST_F(History, DataFolderFile) {
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path().toUtf8().constData());
    EXPECT_EQ(ListAdaptDir::HistoryPath(), tmp.path() + "/Velmovia/binary");
    {
        ListAdaptDir m;
        m.AddFile("/a.mp4");
        m.SaveHistory(); // no data folder yet: nothing written
        EXPECT_FALSE(QFile::exists(ListAdaptDir::HistoryPath()));
        ASSERT_TRUE(EnsureConfigFile());
        m.SaveHistory();
    }
    ListAdaptDir m;
    m.LoadHistory();
    EXPECT_EQ(Tree(m.Root()->children), "a.mp4");
}

} // namespace
