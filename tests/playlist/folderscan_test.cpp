#include <gtest/gtest.h>

#include "testutil.h"
#include <unistd.h>

#include <QDir>
#include <QFile>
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
    QDir().mkpath(tmp.path() + "/r/empty");
    const std::map<QString, QStringList> want = {
        {"r", {".hidden.mkv", "a.mp4", "notes.txt"}},
        {"r/sub", {"b.mp4"}},
        {"r/only/deep", {"c.mp3"}},
    };
    EXPECT_EQ(Groups("r"), want);
    EXPECT_TRUE(Groups("missing").empty());
}

TEST_F(Scan, GroupOrderFollowsTheFirstFileMet) {
    // The order of a listing is the file system's; check the rule against it.
    Touch("r/x/1.mp4");
    Touch("r/2.mp4");
    Touch("r/y/3.mp4");
    FolderGroupList g;
    ScanFolder(tmp.path() + "/r", g);
    QStringList listing =
        QDir(tmp.path() + "/r")
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    QStringList expected;
    for (const QString& e : listing) {
        if (e == "2.mp4") {
            if (!expected.contains("r"))
                expected << "r";
        } else {
            expected << "r/" + e;
        }
    }
    QStringList got;
    for (const QString& f : g.folders)
        got << f.mid(tmp.path().size() + 1);
    EXPECT_EQ(got, expected);
}

TEST_F(Scan, SymbolicLinksNeverLoopOrRepeat) {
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
