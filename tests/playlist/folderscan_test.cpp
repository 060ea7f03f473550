#include <gtest/gtest.h>

#include "testutil.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <map>

#include "playlist/folderscan.h"

namespace {

class Scan : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    void Touch(const QString& rel) {
        const QString p = tmp.path() + "/" + rel;
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void Link(const QString& target, const QString& rel) {
        ASSERT_EQ(symlink(target.toUtf8().constData(), (tmp.path() + "/" + rel).toUtf8().constData()), 0);
    }
    // folder (relative) -> sorted file names
    std::map<QString, QStringList> Groups(const QString& rel) {
        FolderGroupList g;
        ScanFolder(tmp.path() + "/" + rel, g);
        EXPECT_EQ(g.folders.size(), g.files.size());
        std::map<QString, QStringList> out;
        for (int i = 0; i < g.folders.size(); ++i) {
            QStringList names;
            for (const QString& f : g.files[i]) {
                EXPECT_TRUE(f.startsWith(g.folders[i] + "/")) << f.toStdString();
                names << f.mid(g.folders[i].size() + 1);
            }
            names.sort();
            const QString key = g.folders[i].mid(tmp.path().size() + 1);
            EXPECT_EQ(out.count(key), 0u) << "folder listed twice: " << key.toStdString();
            out[key] = names;
        }
        return out;
    }
    QTemporaryDir tmp;
};

TEST_F(Scan, OneGroupPerFolderWithDirectFiles) {
    Touch("r/a.mp4");
    Touch("r/.hidden.mkv");
    Touch("r/notes.txt");
    Touch("r/sub/b.mp4");
    Touch("r/only/deep/c.mp3");
    Touch("r/docs/readme.txt");
    QDir().mkpath(tmp.path() + "/r/empty");
    // Only media paths are kept: a folder of other files makes no group.
    const std::map<QString, QStringList> want = {
        {"r", {".hidden.mkv", "a.mp4"}},
        {"r/sub", {"b.mp4"}},
        {"r/only/deep", {"c.mp3"}},
    };
    EXPECT_EQ(Groups("r"), want);
    EXPECT_TRUE(Groups("missing").empty());
}

// A folder lists in natural name order whatever order the file system returns: digits by value,
// letters without case, Chinese names by the locale's collation (pinyin for zh_CN); groups come in
// the order their first file is met in that order.
TEST_F(Scan, EntriesComeInNaturalNameOrder) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    struct Case {
        const char* folder;
        QStringList names; // in the order expected
    };
    const Case cases[] = {
        {"episodes", {"1.mp4", "2.mp4", "9.mp4", "10.mp4", "11.mp4", "100.mp4"}},
        {"latin", {"a.mkv", "B.mkv", "c 2.mkv", "C 10.mkv", "d.mkv"}},
        {"chinese", {"北京.mp4", "第2集.mp4", "第10集.mp4", "上海.mp4", "中国.mp4"}},
    };
    for (const Case& c : cases) {
        // Created in reverse, so that the creation order is not the answer either.
        for (auto it = c.names.rbegin(); it != c.names.rend(); ++it)
            Touch(QString("%1/%2").arg(c.folder, *it));
        FolderGroupList g;
        ScanFolder(tmp.path() + "/" + c.folder, g);
        ASSERT_EQ(g.files.size(), 1) << c.folder;
        QStringList got;
        for (const QString& f : g.files[0])
            got << f.section('/', -1);
        EXPECT_EQ(got, c.names) << c.folder;
    }
    // The C locale (LANG unset) orders by numbers too.
    QLocale::setDefault(QLocale::c());
    {
        FolderGroupList g;
        ScanFolder(tmp.path() + "/episodes", g);
        ASSERT_EQ(g.files.size(), 1);
        QStringList got;
        for (const QString& f : g.files[0])
            got << f.section('/', -1);
        EXPECT_EQ(got, cases[0].names) << "C locale";
    }
    // Groups: "0 extras" comes first and holds the first file met, then the folder's own files,
    // then "Season 2" before "season 10".
    Touch("r/0 extras/x.mp4");
    Touch("r/5.mp4");
    Touch("r/season 10/1.mp4");
    Touch("r/Season 2/1.mp4");
    Touch("r/z.mp4");
    FolderGroupList g;
    ScanFolder(tmp.path() + "/r", g);
    QStringList got;
    for (const QString& f : g.folders)
        got << f.mid(tmp.path().size() + 1);
    EXPECT_EQ(got, QStringList({"r/0 extras", "r", "r/Season 2", "r/season 10"}));
    ASSERT_EQ(g.files.size(), 4);
    EXPECT_EQ(g.files[1], QStringList({tmp.path() + "/r/5.mp4", tmp.path() + "/r/z.mp4"}));
    QLocale::setDefault(before);
}

TEST_F(Scan, SymbolicLinksNeverLoopOrRepeat) {
    // Links may lead anywhere in the user's home: here the whole test folder.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", tmp.path().toUtf8());
    Touch("r/a.mp4");
    Touch("r/sub/b.mp4");
    Touch("out/c.mp4");
    Touch("out/inner/d.mp4");
    Link(tmp.path() + "/r", "r/sub/up");              // back to the scanned folder
    Link("../sub", "r/sub/again");                    // into the scanned tree
    Link(tmp.path() + "/out", "r/ext");               // out of the tree: followed
    Link(tmp.path() + "/out", "out/inner/self");      // a loop outside the tree
    Link(tmp.path() + "/r", "out/back");              // from outside back into the tree
    Link(tmp.path() + "/r/a.mp4", "r/sub/alias.mp4"); // a link to a file is a file
    Link(tmp.path() + "/nowhere", "r/broken.mp4");    // a dangling link is listed like a file
    const std::map<QString, QStringList> want = {
        {"r", {"a.mp4", "broken.mp4"}},
        {"r/sub", {"alias.mp4", "b.mp4"}},
        {"r/ext", {"c.mp4"}},
        {"r/ext/inner", {"d.mp4"}},
    };
    EXPECT_EQ(Groups("r"), want);
    qputenv("HOME", home);
}

// A dropped folder holding links to "/" or to system folders must not walk the file system: such
// links are not followed; links out of the tree are followed only into the home folder.
TEST_F(Scan, LinksIntoSystemFoldersAreNotFollowed) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", (tmp.path() + "/home").toUtf8());
    Touch("home/r/a.mp4");
    Touch("home/other/b.mp4");
    Touch("elsewhere/c.mp4");
    for (const char* target : {"/", "/proc", "/sys", "/usr", "/etc", "/dev"})
        Link(target, QString("home/r/to") + QString(target).replace('/', '_'));
    Link(tmp.path(), "home/r/up_to_the_home_parent"); // holds the home folder: not followed
    Link(tmp.path() + "/elsewhere", "home/r/elsewhere");
    Link(tmp.path() + "/home/other", "home/r/other");
    const std::map<QString, QStringList> want = {
        {"home/r", {"a.mp4"}},
        {"home/r/other", {"b.mp4"}},
    };
    EXPECT_EQ(Groups("home/r"), want);
    qputenv("HOME", home);
}

TEST_F(Scan, LimitsStopTheScanAndSayWhy) {
    for (int i = 0; i < 5; ++i)
        Touch(QString("m/%1.mp4").arg(i));
    Touch("m/notes.txt");
    Touch("m/sub/x.mkv");
    struct Case {
        const char* what;
        int maxFiles;
        bool cancel;
        int found;
        bool capped, cancelled;
    };
    const Case cases[] = {
        {"under the cap", 6, false, 6, false, false},
        {"at the cap", 3, false, 3, true, false},
        {"cancelled", 100, true, 0, false, true},
    };
    for (const Case& c : cases) {
        std::atomic<bool> cancel{c.cancel};
        std::atomic<int> found{0};
        ScanLimits limits;
        limits.maxFiles = c.maxFiles;
        limits.cancel = &cancel;
        limits.found = &found;
        ScanReport report;
        FolderGroupList g;
        ScanFolder(tmp.path() + "/m", g, limits, &report);
        FilterSupportedGroups(g);
        int kept = 0;
        for (const QStringList& files : g.files)
            kept += files.size();
        EXPECT_EQ(kept, c.found) << c.what;
        EXPECT_EQ(found.load(), c.found) << c.what;
        EXPECT_EQ(report.capped, c.capped) << c.what;
        EXPECT_EQ(report.cancelled, c.cancelled) << c.what;
    }
}

// Names the file-system encoding cannot decode would become other paths (two of them one entry
// that never opens): they are refused and counted, with everything below such a folder.
TEST_F(Scan, UndecodableNamesAreRefusedAndCounted) {
    Touch("u/fine.mp4");
    const QByteArray dir = QFile::encodeName(tmp.path() + "/u/");
    for (const char* raw : {"a\xff.mp4", "a\xfe.mp4", "skip\xff.txt"}) {
        const int fd = ::open((dir + raw).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((dir + "bad\xff").constData(), 0700), 0);
    for (const char* raw : {"bad\xff/one.mp4", "bad\xff/two.mkv"}) {
        const int fd = ::open((dir + raw).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ScanLimits limits;
    ScanReport report;
    FolderGroupList g;
    ScanFolder(tmp.path() + "/u", g, limits, &report);
    FilterSupportedGroups(g);
    ASSERT_EQ(g.files.size(), 1);
    EXPECT_EQ(g.files[0], QStringList{tmp.path() + "/u/fine.mp4"});
    EXPECT_EQ(report.undecodable, 4);
}

TEST_F(Scan, FilterKeepsOrderAndDropsEmptiedGroups) {
    QStringList files = {"/a/1.mp4", "/a/2.txt", "/a/3.MKV", "/a/4"};
    FilterSupported(files);
    EXPECT_EQ(files, QStringList({"/a/1.mp4", "/a/3.MKV"}));

    FolderGroupList g;
    g.folders = {"/a", "/b", "/c"};
    g.files = {{"/a/x.txt"}, {"/b/y.mp3", "/b/z.doc"}, {"/c/w.flv"}};
    FilterSupportedGroups(g);
    EXPECT_EQ(g.folders, QStringList({"/b", "/c"}));
    EXPECT_EQ(g.files, QList<QStringList>({{"/b/y.mp3"}, {"/c/w.flv"}}));
}

} // namespace
