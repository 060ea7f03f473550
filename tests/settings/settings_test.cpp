#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "settings/datadir.h"
#include "settings/ini.h"
#include "settings/localfiles.h"
#include "settings/privatefiles.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/scoped_env.h"

namespace {

// Each test gets its own empty XDG data folder; the variable is restored afterwards.
class DataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("XDG_DATA_HOME", tmp_.path().toUtf8());
    }
    QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteAll(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    ScopedEnv xdg_{"XDG_DATA_HOME"};
    QTemporaryDir tmp_;
};

TEST_F(DataFolder, DataDirFollowsXdgAndHome) {
    EXPECT_EQ(DataDir(), tmp_.path() + "/Velmovia/");
    qputenv("XDG_DATA_HOME", "relative/path"); // relative values are ignored
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(DataDir(), QString("/home/someone/.local/share/Velmovia/"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DataDir(), QString("/home/someone/.local/share/Velmovia/"));
}

TEST_F(DataFolder, FirstStartCreatesFoldersAndDefaultFileOnce) {
    qputenv("XDG_DATA_HOME", (tmp_.path() + "/not/yet").toUtf8()); // parents missing too
    ASSERT_TRUE(EnsureConfigFile());
    EXPECT_TRUE(QFileInfo(DataDir() + "res").isDir());
    EXPECT_FALSE(QFileInfo(DataDir() + "log").exists());
    const QString ini = DataDir() + "config.ini";
    EXPECT_EQ(ReadAll(ini), QByteArray("[App]\r\nsid = 001\r\npid = 540\r\nfsi = 2\r\n"));
    EXPECT_EQ(ReadIniInt("App", "fsi", 1), 2);
    ASSERT_TRUE(WriteIniString("App", "fsi", "1"));
    EXPECT_EQ(ReadIniInt("App", "fsi", 1), 1);
    ASSERT_TRUE(EnsureConfigFile()); // an existing file is never changed
    EXPECT_EQ(ReadAll(ini), QByteArray("[App]\r\nsid = 001\r\npid = 540\r\nfsi=1\r\n"));
    QFile::remove(ini);
    ASSERT_TRUE(EnsureConfigFile()); // deleted between runs: recreated with "fsi = 2"
    EXPECT_EQ(ReadIniInt("App", "fsi", 1), 2);
}

TEST_F(DataFolder, ReadsDefaultsWhenFileSectionOrKeyMissing) {
    EXPECT_EQ(ReadIniString("App", "sid", "001"), QString("001")); // no file at all
    EXPECT_EQ(ReadIniInt("App", "fsi", 7), 7);
    ASSERT_TRUE(EnsureConfigFile());
    EXPECT_EQ(ReadIniString("Other", "sid", "d"), QString("d"));
    EXPECT_EQ(ReadIniString("App", "nokey", "d"), QString("d"));
    EXPECT_FALSE(WriteIniString("App", "bad\nkey", "1"));
    EXPECT_FALSE(WriteIniString("App", "key", "two\r\nlines"));
}

TEST_F(DataFolder, WriteCreatesFileWhenFolderExists) {
    QDir().mkpath(DataDir());
    ASSERT_TRUE(WriteIniString("App", "sid", "123"));
    EXPECT_EQ(ReadIniString("App", "sid", "001"), QString("123"));
    EXPECT_EQ(ReadAll(DataDir() + "config.ini"), QByteArray("[App]\r\nsid=123\r\n"));
}

// The permission bits of a path itself (a link is not followed), or -1.
int Mode(const QString& path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A "config.ini" the program cannot take whole: a FIFO (an open of it would hold the start for
// ever), a link to /dev/zero (endless), a file over 1 MiB. Each is refused: the defaults are read,
// nothing is written over it, and it is left as it was.
TEST_F(DataFolder, ConfigThatIsNoPlainFileIsLeftAloneAndDefaultsAreUsed) {
    ASSERT_TRUE(EnsureConfigFile());
    const QString ini = DataDir() + "config.ini";
    const QByteArray name = QFile::encodeName(ini);
    const QByteArray big = "[App]\r\nsid = 123\r\nfsi = 5\r\n" + QByteArray((1 << 20) - 20, ';');
    struct Case {
        const char* what;
        bool fifo;
        std::function<bool()> make;
        std::function<bool()> same;
    } cases[] = {
        {"FIFO", true, [&] { return mkfifo(name, 0600) == 0; },
         [&] {
             struct stat st;
             return lstat(name, &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"link to /dev/zero", false, [&] { return symlink("/dev/zero", name) == 0; },
         [&] { return QFileInfo(ini).symLinkTarget() == "/dev/zero"; }},
        {"over 1 MiB", false,
         [&] {
             WriteAll(ini, big);
             return QFileInfo(ini).size() > (1 << 20);
         },
         [&] { return ReadAll(ini) == big; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ini);
        ASSERT_TRUE(c.make());
        testfifo::Watchdog watchdog(c.fifo ? std::vector<std::string>{name.toStdString()}
                                           : std::vector<std::string>{});
        EXPECT_TRUE(EnsureConfigFile());
        EXPECT_EQ(ReadIniString("App", "sid", "001"), QString("001"));
        EXPECT_EQ(ReadIniInt("App", "fsi", 1), 1);
        EXPECT_FALSE(WriteIniString("App", "fsi", "1"));
        EXPECT_FALSE(watchdog.Done());
        EXPECT_TRUE(c.same());
    }
    QFile::remove(ini);
    WriteAll(ini, big.left(1 << 20)); // 1 MiB itself is read
    EXPECT_EQ(ReadIniString("App", "sid", "001"), QString("123"));
}

// A file written into the data folder (a log) replaces the content of a regular file of its own
// or is created 0600; a FIFO (opened without blocking) or a link there is refused and left as it is.
TEST_F(DataFolder, WritesGoOnlyToRegularFilesOfTheirOwn) {
    const QString target = tmp_.path() + "/elsewhere.txt", file = tmp_.path() + "/file.log",
                  link = tmp_.path() + "/link.log", fifo = tmp_.path() + "/fifo.log";
    WriteAll(target, "not ours");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const mode_t oldMask = umask(022);
    EXPECT_TRUE(privatefiles::WriteFile(file, "a longer first text"));
    EXPECT_TRUE(privatefiles::WriteFile(file, "second"));
    umask(oldMask);
    EXPECT_EQ(ReadAll(file), QByteArray("second"));
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_FALSE(privatefiles::WriteFile(link, "x"));
    EXPECT_EQ(ReadAll(target), QByteArray("not ours"));
    EXPECT_FALSE(privatefiles::WriteFile(fifo, "x"));
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

// Everything in the data folder is the user's alone: new folders 0700 and files 0600 whatever the
// umask, and what an older version left open to others is closed at the next start (the history
// stays read-only between runs; a link is not followed out of the folder).
TEST_F(DataFolder, FoldersAndFilesAreTheUsersAlone) {
    const mode_t oldMask = umask(022);
    qputenv("XDG_DATA_HOME", (tmp_.path() + "/new/share").toUtf8());
    ASSERT_TRUE(EnsureConfigFile());
    ASSERT_TRUE(WriteIniString("App", "fsi", "1"));
    ASSERT_TRUE(ExtractBackgroundImage());
    ASSERT_TRUE(QDir().mkpath(LogDir()));
    ASSERT_TRUE(WriteLogFile("reply"));
    const QString log = LogDir() + QDir(LogDir()).entryList(QDir::Files).value(0);
    const QString dir = DataDir();
    for (const QString& folder : {tmp_.path() + "/new", tmp_.path() + "/new/share", dir, dir + "res"})
        EXPECT_EQ(Mode(folder), 0700) << folder.toStdString();
    for (const QString& file : {dir + "config.ini", BackgroundImagePath(), log})
        EXPECT_EQ(Mode(file), 0600) << file.toStdString();

    const QString outside = tmp_.path() + "/outside.txt", history = dir + "binary";
    WriteAll(outside, "not ours");
    WriteAll(history, "");
    ASSERT_TRUE(QFile::link(outside, dir + "link"));
    struct Old {
        QString path;
        int mode, fixed;
    } old[] = {{dir, 0755, 0700},
               {dir + "res", 0775, 0700},
               {LogDir(), 0755, 0700},
               {dir + "config.ini", 0644, 0600},
               {BackgroundImagePath(), 0666, 0600},
               {log, 0644, 0600},
               {history, 0444, 0400},
               {outside, 0644, 0644}};
    for (const Old& o : old)
        ASSERT_EQ(chmod(QFile::encodeName(o.path).constData(), mode_t(o.mode)), 0);
    umask(oldMask);
    ASSERT_TRUE(EnsureConfigFile());
    for (const Old& o : old)
        EXPECT_EQ(Mode(o.path), o.fixed) << o.path.toStdString();
}

// Lookups on a file's text: case, spaces, quotes, empty values, sections.
TEST(Ini, LookupTable) {
    const QByteArray text =
        "\xEF\xBB\xBF; comment\r\nsid=outside\r\n[ app ]\r\n  SID  =  123  \r\npid =\r\n"
        "q = \"quoted value\"\r\nflag\r\n[Other]\r\nfsi=9\r\n[APP]\r\nfsi = x5\r\nsid=second\r\n";
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"App", "sid", true, "123"},        {"APP", "Sid", true, "123"}, {"App", "pid", true, ""},
        {"App", "q", true, "quoted value"}, {"App", "flag", true, ""},   {"App", "fsi", true, "x5"},
        {"Other", "fsi", true, "9"},        {"Other", "sid", false, ""}, {"Missing", "sid", false, ""},
        {"App", "none", false, ""},
    };
    for (const Case& c : cases) {
        QString v;
        EXPECT_EQ(ini::Lookup(text, c.section, c.key, &v), c.found) << c.section << "/" << c.key;
        if (c.found) {
            EXPECT_EQ(v, QString(c.value)) << c.section << "/" << c.key;
        }
    }
    QString big;
    ASSERT_TRUE(ini::Lookup("[a]\nk=" + QByteArray(30000, 'x'), "a", "k", &big));
    EXPECT_EQ(big.size(), ini::kMaxValueUnits);
}

TEST(Ini, UpdateKeepsEveryOtherLine) {
    struct Case {
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    const Case cases[] = {
        // replace in place, other lines byte for byte
        {"; c\r\n[App]\r\nsid = 001\r\n  FSI = 2  \r\n\r\n", "app", "fsi", "1",
         "; c\r\n[App]\r\nsid = 001\r\nfsi=1\r\n\r\n"},
        // new key after the section's last entry, before blank lines and the next section
        {"[App]\r\nsid=1\r\n\r\n[B]\r\nx=1\r\n", "App", "pid", "540",
         "[App]\r\nsid=1\r\npid=540\r\n\r\n[B]\r\nx=1\r\n"},
        // last line without a break; LF files stay LF
        {"[App]\nsid=1", "App", "fsi", "1", "[App]\nsid=1\nfsi=1\n"},
        // a last line ended by a lone carriage return
        {"[App]\r", "App", "fsi", "1", "[App]\r\r\nfsi=1\r\n"},
        // new section appended
        {"[B]\r\nx=1", "App", "fsi", "1", "[B]\r\nx=1\r\n[App]\r\nfsi=1\r\n"},
        {"", "App", "fsi", "1", "[App]\r\nfsi=1\r\n"},
        // only the first section of the name gets the new key
        {"[App]\nsid=1\n[B]\n[app]\nq=1\n", "App", "fsi", "1", "[App]\nsid=1\nfsi=1\n[B]\n[app]\nq=1\n"},
        // bytes that are not UTF-8 elsewhere survive
        {"[X]\r\nk=\xff\xfe\r\n[App]\r\nfsi=2\r\n", "App", "fsi", "1",
         "[X]\r\nk=\xff\xfe\r\n[App]\r\nfsi=1\r\n"},
    };
    for (const Case& c : cases) {
        QByteArray out;
        ASSERT_TRUE(ini::Update(c.before, c.section, c.key, c.value, &out)) << c.before.constData();
        EXPECT_EQ(out, c.after) << c.before.constData();
    }
}

TEST(ReadIniIntText, SignAndLeadingDigits) {
    QTemporaryDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path().toUtf8().constData());
    QDir().mkpath(DataDir());
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"2", 2},
                          {"-12abc", -12},
                          {"+7", 7},
                          {"abc", 0},
                          {"", 0},
                          {" 42 ", 42},
                          {"99999999999", INT_MAX},
                          {"-99999999999", INT_MIN}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteIniString("App", "n", c.text));
        EXPECT_EQ(ReadIniInt("App", "n", 5), c.value) << c.text;
    }
}

TEST_F(DataFolder, BackgroundPictureIsACompleteBitmap) {
    const QByteArray bmp = BackgroundImageBytes();
    ASSERT_EQ(bmp.size(), 1429734);
    EXPECT_TRUE(bmp.startsWith("BM"));
    auto le32 = [&](int off) {
        return quint32(uchar(bmp[off])) | quint32(uchar(bmp[off + 1])) << 8 |
               quint32(uchar(bmp[off + 2])) << 16 | quint32(uchar(bmp[off + 3])) << 24;
    };
    EXPECT_EQ(le32(2), 1429734u);
    EXPECT_EQ(le32(18), 690u);     // width
    EXPECT_EQ(le32(22), 690u);     // height
    EXPECT_EQ(uchar(bmp[28]), 24); // bits per pixel
    EXPECT_EQ(le32(30), 0u);       // uncompressed
    // A real picture: dark corners and many distinct colours (not a flat fill).
    EXPECT_LT(uchar(bmp[54]), 0x40);
    QSet<quint32> colours;
    for (int i = 54; i + 3 <= bmp.size(); i += 3 * 37)
        colours.insert(le32(i) & 0xffffff);
    EXPECT_GT(colours.size(), 50);
}

TEST_F(DataFolder, BackgroundPictureExtractedWhenMissingOrShort) {
    const QString path = BackgroundImagePath();
    EXPECT_EQ(path, DataDir() + "res/imgbg.bmp");
    ASSERT_TRUE(EnsureBackgroundImage()); // first start: folder and file appear
    EXPECT_EQ(ReadAll(path), BackgroundImageBytes());

    struct Case {
        int size;
        bool replaced;
    };
    for (const Case c : {Case{1000, true}, Case{1382399, true}, Case{1382400, false}}) {
        WriteAll(path, QByteArray(c.size, 'z'));
        ASSERT_TRUE(EnsureBackgroundImage());
        EXPECT_EQ(QFileInfo(path).size(), c.replaced ? 1429734 : c.size) << c.size;
    }
    ASSERT_TRUE(ExtractBackgroundImage()); // unconditional
    EXPECT_EQ(QFileInfo(path).size(), 1429734);
}

TEST_F(DataFolder, LogFiles) {
    EXPECT_EQ(LogFileName(QDateTime(QDate(987, 3, 4), QTime(5, 6, 7), Qt::UTC)),
              QString("09870304050607.log"));
    EXPECT_EQ(LogFileName(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58), Qt::UTC)),
              QString("20261231235958.log"));
    EXPECT_EQ(LogFileName(QDateTime(QDate(2027, 1, 1), QTime(1, 0, 0), Qt::OffsetFromUTC, 3600)),
              QString("20270101000000.log"));

    EXPECT_FALSE(WriteLogFile("lost")); // the log folder is never created by the program
    ASSERT_TRUE(QDir().mkpath(LogDir()));
    // Two reports within one second leave one file with the second report's bytes; retry when the
    // second ticks over between the writes.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const QString& f : QDir(LogDir()).entryList(QDir::Files))
            QFile::remove(LogDir() + f);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(WriteLogFile("first report"));
        ASSERT_TRUE(WriteLogFile("second"));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        if (before.toSecsSinceEpoch() != after.toSecsSinceEpoch())
            continue;
        const QStringList files = QDir(LogDir()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0], LogFileName(before));
        EXPECT_EQ(ReadAll(LogDir() + files[0]), QByteArray("second"));
        return;
    }
    FAIL() << "clock kept ticking over";
}

} // namespace
