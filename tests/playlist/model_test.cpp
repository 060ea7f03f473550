#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "playlist/listadaptdir.h"
#include "playlist/mediatypes.h"
#include "testutil.h"

namespace {

class Model : public ::testing::Test {
  protected:
    void SetUp() override { m.AddObserver(&obs); }
    ListAdaptDir m;
    RecordingObserver obs;
};

TEST_F(Model, AddFileMakesCurrentAndNeverDuplicatesTopLevel) {
    EXPECT_EQ(m.AddFile("/v/a.mp4"), 0);
    EXPECT_EQ(m.AddFile("/v/b.mp4"), 0);
    EXPECT_EQ(Rows(m), "a.mp4 | b.mp4*");
    m.AddFile("/v/a.mp4"); // already a top-level entry: made current, nothing added
    EXPECT_EQ(Rows(m), "a.mp4* | b.mp4");
    EXPECT_EQ(obs.titles, QStringList({"a.mp4", "b.mp4", "a.mp4"}));
    EXPECT_EQ(obs.changes, 3);

    m.AddFileGroup("/g", Files("/g", {"x.mp4"}));
    m.AddFile("/g/x.mp4"); // only inside a group: a second, top-level entry
    EXPECT_EQ(Rows(m), "a.mp4 | b.mp4 | [g]+ |   x.mp4 | x.mp4*");
    EXPECT_EQ(m.CurrentItem()->parent, m.Root());
}

TEST_F(Model, AddFileGroupCreatesOrMerges) {
    m.AddFileGroup("/g", Files("/g", {"a.mp4", "b.mp4", "a.mp4"})); // same file twice: two entries
    EXPECT_EQ(Rows(m), "[g]+ |   a.mp4* |   b.mp4 |   a.mp4");
    m.SetExpanded(m.ItemAt(0), false);
    m.AddFile("/other.mp4");
    // Merge: known files are re-used, new ones appended, the group expanded, the first given current.
    m.AddFileGroup("/g", Files("/g", {"c.mp4", "b.mp4", "c.mp4"}));
    EXPECT_EQ(Tree(m.Root()->children), "[g: a.mp4 b.mp4 a.mp4 c.mp4 c.mp4] | other.mp4");
    EXPECT_EQ(Rows(m), "[g]+ |   a.mp4 |   b.mp4 |   a.mp4 |   c.mp4* |   c.mp4 | other.mp4");
    m.AddFileGroup("/g", Files("/g", {"b.mp4"}));
    EXPECT_EQ(m.CurrentItem(), m.ItemAt(2));
    m.AddFileGroup("/g", {}); // nothing
    EXPECT_EQ(m.VisibleCount(), 7);
}

TEST_F(Model, AddPathsUsesFirstFilesFolder) {
    m.AddPaths({});
    EXPECT_EQ(m.VisibleCount(), 0);
    m.AddPaths({"/a/one.mp4"});
    m.AddPaths({"/b/two.mp4", "/c/three.mp4"});
    EXPECT_EQ(Tree(m.Root()->children), "one.mp4 | [b: two.mp4 three.mp4]");
    EXPECT_EQ(m.CurrentItem()->path, QString("/b/two.mp4"));
    // Files straight under "/" group under the folder "/" (an empty path would count as vanished).
    m.AddPaths({"/x.mp4", "/y.mp4"});
    PlayItem* root = m.Root()->children.back().get();
    EXPECT_TRUE(root->isFolder);
    EXPECT_EQ(root->path, QString("/"));
    EXPECT_EQ(root->name, QString("/"));
}

TEST_F(Model, AddFolderGroupsMergesThenAppends) {
    m.AddFileGroup("/b", Files("/b", {"old.mp4"}));
    m.SetExpanded(m.ItemAt(0), false);
    QStringList folders = {"/b", "/c", "/d"};
    QList<QStringList> lists = {Files("/b", {"new.mp4", "old.mp4"}), Files("/c", {"c1.mp4"}),
                                Files("/d", {"d1.mp4"})};
    EXPECT_EQ(m.AddFolderGroups(folders, lists, true), 0);
    // The merged group receives the current file; the new groups stay collapsed.
    EXPECT_EQ(Rows(m), "[b]+ |   old.mp4 |   new.mp4* | [c] | [d]");
    EXPECT_EQ(lists.front(), QStringList({"/b/new.mp4"})); // the file to play is first again

    ListAdaptDir n;
    QStringList f2 = {"/x", "/y"};
    QList<QStringList> l2 = {Files("/x", {"1.mp4"}), Files("/y", {"2.mp4"})};
    n.AddFolderGroups(f2, l2, true);
    EXPECT_EQ(Rows(n), "[x]+ |   1.mp4* | [y]");
    QStringList f3 = {"/z"};
    QList<QStringList> l3 = {Files("/z", {"3.mp4"})};
    n.AddFolderGroups(f3, l3, false); // not selected: the current entry stays
    EXPECT_EQ(Rows(n), "[x]+ |   1.mp4* | [y] | [z]");

    // A later folder of the batch merges into a group: the first folder's file is still the one
    // made current (it is the one that plays), and it stays first in the lists.
    QStringList f4 = {"/w", "/y"};
    QList<QStringList> l4 = {Files("/w", {"w1.mp4"}), Files("/y", {"y2.mp4"})};
    n.AddFolderGroups(f4, l4, true);
    ASSERT_NE(n.CurrentItem(), nullptr);
    EXPECT_EQ(n.CurrentItem()->path, QString("/w/w1.mp4"));
    EXPECT_EQ(l4.front(), QStringList({"/w/w1.mp4"}));
    int marked = 0;
    std::function<void(const PlayItem&)> count = [&](const PlayItem& e) {
        marked += e.current ? 1 : 0;
        for (const auto& c : e.children)
            count(*c);
    };
    count(*n.Root());
    EXPECT_EQ(marked, 1);
}

TEST_F(Model, PathsThatDoNotFitAreRefusedAndCounted) {
    const QString longName = QString(300, 'n') + ".mp4";
    const QString fits = "/" + QString(254, 'f') + ".mp4"; // exactly 259 units
    ASSERT_EQ(fits.size(), kMaxPathUnits);
    EXPECT_EQ(m.AddFile("/v/" + longName), 1);
    EXPECT_EQ(m.AddFile(fits), 0);
    EXPECT_EQ(m.AddPaths({"/v/" + longName, "/v/a.mp4", "/w/" + longName}), 2); // one left: a file
    EXPECT_EQ(m.AddFileGroup("/" + QString(300, 'd'), {"/" + QString(300, 'd') + "/a.mp4"}), 1);
    EXPECT_EQ(m.AddFile(QString("/v/nul") + QChar(0) + ".mp4"), 1);
    EXPECT_EQ(Tree(m.Root()->children), QString(254, 'f') + ".mp4 | a.mp4");

    QStringList folders = {"/" + QString(300, 'd'), "/e"};
    QList<QStringList> lists = {{"/" + QString(300, 'd') + "/a.mp4", "/" + QString(300, 'd') + "/b.mp4"},
                                {"/e/" + longName, "/e/ok.mp4"}};
    EXPECT_EQ(m.AddFolderGroups(folders, lists, true), 3);
    EXPECT_EQ(folders, QStringList({"/e"}));
    EXPECT_EQ(lists, QList<QStringList>({{"/e/ok.mp4"}}));
    EXPECT_EQ(m.CurrentItem()->path, QString("/e/ok.mp4"));
}

TEST_F(Model, StepsThroughFilesAndGroups) {
    EXPECT_EQ(m.NextItem(), QString()); // empty list
    EXPECT_EQ(m.PreviousItem(), QString());
    m.AddFile("/a.mp4");
    m.AddFileGroup("/G", Files("/G", {"b.mp4", "c.mp4"}));
    m.AddFile("/d.mp4");
    m.AddFileGroup("/H", Files("/H", {"e.mp4", "f.mp4"}));
    for (int r : {5, 1})
        m.SetExpanded(m.ItemAt(r), false);
    m.ClearCurrent();
    EXPECT_EQ(Rows(m), "a.mp4 | [G] | d.mp4 | [H]");

    const char* forward[] = {"/a.mp4", "/G/b.mp4", "/G/c.mp4", "/d.mp4", "/H/e.mp4", "/H/f.mp4", "", ""};
    for (const char* want : forward)
        EXPECT_EQ(m.NextItem(), QString(want));
    // The end clears the highlight but keeps the reference: going back starts from there.
    EXPECT_EQ(Rows(m), "a.mp4 | [G]+ |   b.mp4 |   c.mp4 | d.mp4 | [H]+ |   e.mp4 |   f.mp4");
    const char* backward[] = {"/H/e.mp4", "/d.mp4", "/G/b.mp4", "/a.mp4", ""};
    for (const char* want : backward)
        EXPECT_EQ(m.PreviousItem(), QString(want));
    EXPECT_EQ(m.NextItem(), QString("/G/b.mp4")); // from the first entry's cleared mark

    // Into a collapsed group from below lands on its first file and expands it.
    m.SetExpanded(m.ItemAt(1), false);
    m.PlayEntry(m.ItemAt(2)); // d.mp4
    EXPECT_EQ(m.PreviousItem(), QString("/G/b.mp4"));
    EXPECT_TRUE(m.Root()->children[1]->expanded);
}

TEST_F(Model, SteppingFromADuplicateContinuesFromTheFirstCopy) {
    m.AddFile("/before.mp4");
    m.AddFileGroup("/G", Files("/G", {"x.mp4", "y.mp4", "x.mp4", "z.mp4"}));
    m.AddFile("/after.mp4");
    m.PlayEntry(m.ItemAt(4)); // the second x
    EXPECT_EQ(m.NextItem(), QString("/G/y.mp4"));
    m.PlayEntry(m.ItemAt(4));
    EXPECT_EQ(m.PreviousItem(), QString("/before.mp4")) << "as from the first copy, the group's first file";
    m.PlayEntry(m.ItemAt(5)); // z, the last file: next leaves the group
    EXPECT_EQ(m.NextItem(), QString("/after.mp4"));
}

TEST_F(Model, CurrentInvalidAndPlayEntry) {
    m.AddFile("/a.mp4");
    m.MarkCurrentInvalid();
    m.ClearCurrent();
    m.MarkCurrentInvalid(); // nothing current: no effect
    EXPECT_EQ(Rows(m), "a.mp4!");
    m.AddFileGroup("/G", Files("/G", {"b.mp4"}));
    m.SetExpanded(m.ItemAt(1), false);
    ASSERT_TRUE(m.PlayEntry(m.ItemAt(1))); // a group plays its first file and opens
    EXPECT_EQ(Rows(m), "a.mp4! | [G]+ |   b.mp4*");
    EXPECT_EQ(obs.played, QStringList({"/G/b.mp4"}));
    EXPECT_EQ(obs.titles.back(), QString("b.mp4"));
}

// The failure of a play request marks the entry the request was made for, not whatever became
// current meanwhile, and never an entry that took the place of a removed one.
TEST_F(Model, MarkInvalidFindsTheRequestedEntry) {
    m.AddFileGroup("/G", Files("/G", {"a.mp4", "b.mp4"}));
    PlayItem* a = m.ItemAt(1);
    m.PlayEntry(m.ItemAt(2)); // b is current now
    EXPECT_TRUE(m.MarkInvalid(a, "/G/a.mp4"));
    EXPECT_EQ(Rows(m), "[G]+ |   a.mp4! |   b.mp4*");
    EXPECT_FALSE(m.MarkInvalid(a, "/G/other.mp4")); // same place, other path
    PlayItem* b = m.ItemAt(2);
    m.RemoveItem(b);
    EXPECT_FALSE(m.MarkInvalid(b, "/G/b.mp4"));
    EXPECT_FALSE(m.MarkInvalid(nullptr, "/G/b.mp4"));
    // While a search hides it the entry is still found.
    m.Search("zzz");
    EXPECT_FALSE(m.Contains(nullptr));
    EXPECT_TRUE(m.Contains(m.Root()->stash.front()->children.front().get()));
}

TEST_F(Model, RemoveItemCases) {
    m.AddFile("/a.mp4");
    m.AddFileGroup("/G", Files("/G", {"x.mp4", "y.mp4", "x.mp4"}));
    m.AddFileGroup("/H", Files("/H", {"only.mp4"}));
    m.AddFile("/b.mp4");
    // A file listed twice at the same level: both go.
    ASSERT_TRUE(m.RemoveItem(m.ItemAt(2)));
    EXPECT_TRUE(m.swallowToggle);
    EXPECT_EQ(Tree(m.Root()->children), "a.mp4 | [G: y.mp4] | [H: only.mp4] | b.mp4");
    // The only file of a group: the group goes.
    m.PlayEntry(m.ItemAt(4));
    m.pressedItem = m.ItemAt(4);
    m.RemoveItem(m.ItemAt(4));
    EXPECT_EQ(Tree(m.Root()->children), "a.mp4 | [G: y.mp4] | b.mp4");
    EXPECT_EQ(m.CurrentItem(), nullptr);
    EXPECT_EQ(m.pressedItem, nullptr);
    // The group holding the current file: nothing stays current.
    m.PlayEntry(m.ItemAt(2));
    m.RemoveItem(m.ItemAt(1));
    EXPECT_EQ(m.CurrentItem(), nullptr);
    EXPECT_EQ(Tree(m.Root()->children), "a.mp4 | b.mp4");
    EXPECT_EQ(m.NextItem(), QString("/a.mp4"));
    EXPECT_FALSE(m.RemoveItem(nullptr));
}

TEST_F(Model, RemoveInvalidCountsFiles) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    auto touch = [](const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    QDir().mkpath(t + "/live");
    touch(t + "/live/ok.mp4");
    touch(t + "/live/bad.mp4");
    touch(t + "/flagged.mp4");
    touch(t + "/keep.mp4");
    m.AddFileGroup(t + "/gone", Files(t + "/gone", {"1.mp4", "2.mp4", "3.mp4"})); // vanished: 3
    m.AddFileGroup(t + "/live", Files(t + "/live", {"ok.mp4", "bad.mp4", "lost.mp4"}));
    m.PlayEntry(m.ItemAt(6)); // bad.mp4
    m.MarkCurrentInvalid();   // flagged: 1, vanished lost.mp4: 1
    m.AddFile(t + "/flagged.mp4");
    m.MarkCurrentInvalid();         // 1
    m.AddFile(t + "/vanished.mp4"); // 1
    m.AddFile(t + "/keep.mp4");
    m.AddFileGroup(t + "/live2", Files(t + "/live2", {"a.mp4"})); // folder missing: 1
    m.AddFileGroup(t + "/live", Files(t + "/live", {"ok.mp4"}));
    m.PlayEntry(m.ItemAt(4));
    m.MarkCurrentInvalid(); // the flagged file inside a group
    m.AddFileGroup(t, Files(t, {"flagged.mp4", "keep.mp4"}));
    m.AddFile(t);           // the group's own path: the group itself becomes current
    m.MarkCurrentInvalid(); // a flagged group counts 1, whatever it holds

    // /gone 3 + bad 1 + lost 1 + ok (flagged, in group) 1 + flagged 1 + vanished 1 + live2 1 + group 1
    obs.changes = 0;
    EXPECT_EQ(m.RemoveInvalid(), 10);
    EXPECT_EQ(obs.changes, 1);
    EXPECT_EQ(Tree(m.Root()->children), "keep.mp4");
    EXPECT_EQ(m.CurrentItem(), nullptr); // the current entry was among the removed
    EXPECT_EQ(m.RemoveInvalid(), 0);
    EXPECT_EQ(obs.changes, 1);
}

TEST_F(Model, ClearAllLeavesNothing) {
    m.AddFile("/a.mp4");
    m.AddFileGroup("/G", Files("/G", {"b.mp4"}));
    m.ClearAll();
    EXPECT_EQ(m.CurrentItem(), nullptr);
    EXPECT_EQ(m.VisibleCount(), 0);
    EXPECT_EQ(m.NextItem(), QString());
    EXPECT_EQ(m.ItemAt(0), nullptr);
}

// ItemAt and VisibleCount answer from a row index; they must equal a walk of the tree after any
// sequence of operations.
TEST_F(Model, RowIndexMatchesTreeWalk) {
    // Files 0..2 of folders f0..f4 exist on disk, 3, 4 and z do not, f5 is missing: RemoveInvalid
    // takes files out of groups that stay as well as whole entries.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (int f = 0; f < 5; ++f) {
        QDir().mkpath(tmp.path() + QString("/f%1").arg(f));
        for (int i = 0; i < 3; ++i) {
            QFile file(tmp.path() + QString("/f%1/%2.mp4").arg(f).arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    std::mt19937 rng(7);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto walk = [&](int row) -> PlayItem* {
        for (const auto& e : m.Root()->children) {
            if (row-- == 0)
                return e.get();
            if (e->isFolder && e->expanded)
                for (const auto& f : e->children)
                    if (row-- == 0)
                        return f.get();
        }
        return nullptr;
    };
    for (int step = 0; step < 3000; ++step) {
        const QString folder = tmp.path() + QString("/f%1").arg(pick(6));
        const QString file = folder + QString("/%1.mp4").arg(pick(5));
        const int rows = m.VisibleCount();
        switch (pick(14)) {
        case 0:
            m.AddFile(file);
            break;
        case 1:
            m.AddFileGroup(folder, {file, folder + "/z.mp4"});
            break;
        case 2:
            m.NextItem();
            break;
        case 3:
            m.PreviousItem();
            break;
        case 4:
            if (rows)
                m.RemoveItem(m.ItemAt(pick(rows)));
            break;
        case 5:
            if (rows)
                m.SetExpanded(m.ItemAt(pick(rows)), pick(2));
            break;
        case 6:
            if (rows)
                m.PlayEntry(m.ItemAt(pick(rows)));
            break;
        case 7:
            if (rows > 1)
                m.MoveItem(m.ItemAt(pick(rows)), m.ItemAt(pick(rows)), pick(2));
            break;
        case 8:
            m.Search(QString::number(pick(5)));
            break;
        case 9:
            m.EndSearch();
            break;
        case 10: {
            QStringList fs = {folder, tmp.path() + "/n" + QString::number(pick(3))};
            QList<QStringList> ls = {{file}, {fs[1] + "/q.mp4"}};
            m.AddFolderGroups(fs, ls, pick(2));
            break;
        }
        case 11:
            if (pick(20) == 0)
                m.ClearAll();
            break;
        case 12:
            m.MarkCurrentInvalid();
            break;
        case 13:
            if (pick(4) == 0)
                m.RemoveInvalid();
            break;
        }
        const int count = m.VisibleCount();
        for (int r = 0; r <= count; ++r)
            ASSERT_EQ(m.ItemAt(r), walk(r)) << "step " << step << " row " << r;
        // At most one entry is drawn as current, and it is CurrentItem().
        int shown = 0;
        for (int r = 0; r < count; ++r)
            shown += m.ShowsAsCurrent(m.ItemAt(r));
        ASSERT_LE(shown, 1);
        if (m.CurrentItem()) {
            // The reference always points at a live entry of the shown list.
            bool found = false;
            for (int r = 0; r < count && !found; ++r)
                found = m.ItemAt(r) == m.CurrentItem();
            for (const auto& e : m.Root()->children)
                for (const auto& f : e->children)
                    found = found || f.get() == m.CurrentItem();
            ASSERT_TRUE(found) << "step " << step;
        }
    }
}

} // namespace
