#include <gtest/gtest.h>

#include "playlist/listadaptdir.h"
#include "testutil.h"

namespace {

class Search : public ::testing::Test {
  protected:
    void SetUp() override {
        m.AddObserver(&obs);
        m.AddFile("/v/intro.mp4");
        m.AddFileGroup("/v/trip", Files("/v/trip", {"beach.mp4", "city.mkv", "beach2.mp4"}));
        m.AddFileGroup("/v/music", Files("/v/music", {"song.mp3", "live.mp3"}));
        m.AddFile("/v/outro.mkv");
        m.PlayEntry(m.ItemAt(2)); // trip/beach.mp4
        m.SetExpanded(m.ItemAt(5), false);
        obs.played.clear();
    }
    ListAdaptDir m;
    RecordingObserver obs;
};

TEST_F(Search, FiltersByNameAndRestoresTheFullList) {
    const QString full =
        "intro.mp4 | [trip]+ |   beach.mp4* |   city.mkv |   beach2.mp4 | [music] | outro.mkv";
    ASSERT_EQ(Rows(m), full);
    struct Case {
        const char* text;
        const char* rows;
    };
    const Case cases[] = {
        // some files of a group: the group, collapsed, with those files only; the current file is
        // found again by path, so its group opens
        {"beach", "[trip]+ |   beach.mp4* |   beach2.mp4"},
        {"mkv", "[trip] | outro.mkv"},
        {"music", "[music]"}, // the group's own name: the whole group, collapsed
        {"MP4", ""},          // case-sensitive
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        m.Search(c.text);
        EXPECT_TRUE(m.SearchActive());
        EXPECT_EQ(Rows(m), QString(c.rows)) << c.text;
    }
    m.Search("music");
    m.SetExpanded(m.ItemAt(0), true);
    EXPECT_EQ(Rows(m), "[music]+ |   song.mp3 |   live.mp3");
    m.EndSearch();
    EXPECT_FALSE(m.SearchActive());
    EXPECT_EQ(Rows(m), full); // the matched group stays collapsed; the current entry highlighted
    EXPECT_EQ(m.CurrentItem()->path, QString("/v/trip/beach.mp4"));
    m.EndSearch(); // no search: nothing happens
    EXPECT_EQ(Rows(m), full);
}

TEST_F(Search, EachSearchFiltersTheFullList) {
    m.Search("beach");
    m.Search("song");
    EXPECT_EQ(Tree(m.Root()->children), "[music: song.mp3]"); // not a filter of the previous result
    EXPECT_EQ(Tree(m.Root()->stash),
              "intro.mp4 | [trip: beach.mp4 city.mkv beach2.mp4] | [music: song.mp3 live.mp3] | outro.mkv");
}

TEST_F(Search, AddingEndsTheSearchFirst) {
    for (bool windowEndsSearch : {true, false}) {
        obs.endSearchOn = windowEndsSearch ? &m : nullptr;
        obs.clearSearchBox = 0;
        m.Search("outro");
        m.AddFile("/v/new.mp4");
        EXPECT_EQ(obs.clearSearchBox, 1);
        EXPECT_FALSE(m.SearchActive());
        EXPECT_TRUE(Rows(m).endsWith("| new.mp4*")) << Rows(m).toStdString();
        EXPECT_EQ(m.VisibleCount(), 8);
        m.RemoveItem(m.ItemAt(7));
    }
    m.Search("x");
    EXPECT_EQ(m.RemoveInvalid(), 7); // ends the search, then finds none of the files on disk
    EXPECT_FALSE(m.SearchActive());
}

TEST_F(Search, RemovalReachesTheFullListReorderingDoesNot) {
    m.Search("beach");
    m.RemoveItem(m.ItemAt(2)); // beach2.mp4 from the result
    m.Search(".m");
    m.MoveItem(m.ItemAt(0), m.ItemAt(m.VisibleCount() - 1), false); // intro after outro
    m.Search("outro");
    m.RemoveItem(m.ItemAt(0)); // a top-level entry
    m.EndSearch();
    EXPECT_EQ(Tree(m.Root()->children),
              "intro.mp4 | [trip: beach.mp4 city.mkv] | [music: song.mp3 live.mp3]");

    // Removing the last matching file of a group removes the group from the full list too.
    for (const char* text : {"live", "song"}) {
        m.Search(text);
        m.SetExpanded(m.ItemAt(0), true);
        m.RemoveItem(m.ItemAt(1));
    }
    m.EndSearch();
    EXPECT_EQ(Tree(m.Root()->children), "intro.mp4 | [trip: beach.mp4 city.mkv]");
}

TEST_F(Search, MoveItemWithinOneLevel) {
    struct Case {
        int source, target;
        bool before;
        const char* tree;
        bool swallow;
    };
    // Rows: 0 intro | 1 [trip] | 2 beach | 3 city | 4 beach2 | 5 [music] | 6 outro
    const Case cases[] = {
        {0, 6, false, "[trip: beach city beach2] | [music: song live] | outro | intro", true},
        {0, 6, true, "[trip: beach city beach2] | [music: song live] | intro | outro", true},
        {6, 0, true, "outro | intro | [trip: beach city beach2] | [music: song live]", true},
        {6, 1, false, "intro | [trip: beach city beach2] | outro | [music: song live]", true},
        {2, 4, false, "intro | [trip: city beach2 beach] | [music: song live] | outro", false},
        {4, 2, true, "intro | [trip: beach2 beach city] | [music: song live] | outro", false},
        {2, 0, true, "intro | [trip: beach city beach2] | [music: song live] | outro", true},  // file -> top
        {0, 3, true, "intro | [trip: beach city beach2] | [music: song live] | outro", true},  // top -> file
        {3, 3, true, "intro | [trip: beach city beach2] | [music: song live] | outro", false}, // itself
    };
    for (const Case& c : cases) {
        ListAdaptDir n;
        n.AddFile("/intro");
        n.AddFileGroup("/trip", Files("/trip", {"beach", "city", "beach2"}));
        n.AddFileGroup("/music", Files("/music", {"song", "live"}));
        n.SetExpanded(n.ItemAt(5), false);
        n.AddFile("/outro");
        n.MoveItem(n.ItemAt(c.source), n.ItemAt(c.target), c.before);
        EXPECT_EQ(Tree(n.Root()->children), QString(c.tree)) << c.source << "->" << c.target;
        EXPECT_EQ(n.swallowAfterMove, c.swallow) << c.source << "->" << c.target;
    }
}

TEST_F(Search, DraggedPlayingEntryStaysCurrent) {
    PlayItem* playing = m.CurrentItem();
    m.MoveItem(m.ItemAt(1), m.ItemAt(6), false); // the group holding the current file, to the end
    EXPECT_EQ(Rows(m),
              "intro.mp4 | [music] | outro.mkv | [trip]+ |   beach.mp4* |   city.mkv |   beach2.mp4");
    EXPECT_EQ(m.CurrentItem(), playing);
    m.MoveItem(m.ItemAt(4), m.ItemAt(6), false); // the file itself, within its group
    EXPECT_EQ(Rows(m),
              "intro.mp4 | [music] | outro.mkv | [trip]+ |   city.mkv |   beach2.mp4 |   beach.mp4*");
    EXPECT_EQ(m.NextItem(), QString());
}

} // namespace

namespace {

TEST(RowEvents, RowCommandTogglesUnlessSwallowed) {
    ListAdaptDir m;
    RecordingObserver obs;
    m.AddObserver(&obs);
    m.AddFile("/a.mp4");
    m.AddFileGroup("/G", Files("/G", {"x.mp4", "y.mp4"}));
    PlayItem* group = m.ItemAt(1);
    obs.changes = 0;
    EXPECT_TRUE(m.RowCommand(group)); // a click closes an open group
    EXPECT_EQ(Rows(m), "a.mp4 | [G]");
    EXPECT_TRUE(m.RowCommand(group));
    EXPECT_EQ(obs.changes, 2);
    EXPECT_TRUE(m.RowCommand(m.ItemAt(0))); // a single file: nothing visible, no notice
    EXPECT_EQ(obs.changes, 2);
    m.forceExpand = true; // the command after a double click leaves the group open
    EXPECT_TRUE(m.RowCommand(group));
    EXPECT_TRUE(group->expanded);
    EXPECT_FALSE(m.forceExpand);

    m.RemoveItem(m.ItemAt(0)); // the close button's click raises a command that does nothing
    EXPECT_FALSE(m.RowCommand(group));
    EXPECT_TRUE(group->expanded);
    EXPECT_TRUE(m.RowCommand(group));
    EXPECT_FALSE(group->expanded);
}

TEST(RowEvents, DragEndMovesThePressedEntry) {
    ListAdaptDir m;
    m.AddFile("/a");
    m.AddFile("/b");
    m.AddFile("/c");
    m.pressedItem = m.ItemAt(0);
    m.EndDrag(m.ItemAt(2), false);
    EXPECT_EQ(Tree(m.Root()->children), "b | c | a");
    EXPECT_EQ(m.pressedItem, nullptr);
    EXPECT_FALSE(m.RowCommand(m.ItemAt(0))); // the release's command is swallowed once
    m.pressedItem = m.ItemAt(1);
    m.EndDrag(m.ItemAt(1), true); // released on itself
    m.EndDrag(m.ItemAt(0), true); // nothing pressed
    EXPECT_EQ(Tree(m.Root()->children), "b | c | a");
}

} // namespace
