// The list window, its view adapter, the title bar and the menus in the running window set: what
// the rows show, what clicks, double clicks, drags, the search box and the context menu do, the
// menus of the caption and of the title bar, and dragging the main window.
#include "kit/element.h"
#include "kit/listview.h"
#include "kit/menu.h"
#include "kit/winservices.h"
#include "online/endpoints.h"
#include "player/messages.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"
#include "ui/aboutdlg.h"
#include "ui/botdlg.h"
#include "ui/dialogs.h"
#include "ui/folderscanjob.h"
#include "ui/listadapter.h"
#include "ui/listdlg.h"
#include "ui/maindlg.h"
#include "ui/topdlg.h"
#include "zhandler/engine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <set>
#include <unistd.h>

using velmo::TipText;

namespace {

using testwait::PumpUntil;

void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QString CopyClip(const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path("clip3.mp4")), to));
    return to;
}

class ListPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        velmo::SetTipRunner([this](QWidget*, const TipText& t) {
            tips << t;
            return 1;
        });
        velmo::SetShellOpenAction([this](const QString& p) {
            opened << p;
            return true;
        });
        velmo::SetShowInFolderAction([this](const QString& p) {
            shown << p;
            return true;
        });
        m = GetMainDlg();
        ASSERT_NE(m, nullptr);
        StopAndWaitIdle();
        model = m->PlayList();
        model->ClearAll();
        list = m->List();
        lv = list->FindChildByName2<kit::ListView>("file_listview");
        ASSERT_NE(lv, nullptr);
        ASSERT_TRUE(dir.isValid());
        list->show();
        if (!list->PanelOpen())
            list->ToggleListPanel();
        ASSERT_TRUE(PumpUntil([&] { return lv->isVisible() && lv->height() > 100; }));
    }
    void TearDown() override {
        StopAndWaitIdle();
        if (auto* edit = list->FindChildByName2<kit::EditElement>("edit_search"))
            edit->SetText(QString());
        if (list->PanelOpen())
            list->CloseListPanel();
        velmo::SetTipRunner([](QWidget*, const TipText&) { return 2; });
        velmo::SetShellOpenAction([](const QString&) { return true; });
        velmo::SetShowInFolderAction([](const QString&) { return true; });
        velmo::SetOpenFilesRunner([](QWidget*) { return QStringList(); });
        velmo::SetOpenFoldersRunner([](QWidget*) { return QStringList(); });
        CMainDlg::CheckForUpdate() = nullptr;
    }
    void StopAndWaitIdle() {
        player* pl = m->Player();
        if (pl->threadRunning)
            m->Bot()->Stop();
        ASSERT_TRUE(PumpUntil([&] { return !pl->threadRunning && !pl->mediaMode; }));
        // The detached play thread is fully gone too (nothing of it outlives a test).
        ASSERT_TRUE(player::WaitForThreads(3000));
    }
    // Centre of a row in the list view's coordinates (no scrolling).
    QPoint RowPoint(int row, int dy = 15) const { return QPoint(80, row * lv->ItemHeight() + dy); }
    kit::Element* Cell(int row, const char* name) const {
        kit::Element* v = lv->ViewOfRow(row);
        return v ? v->FindChildByName(QString::fromLatin1(name)) : nullptr;
    }
    // Opens a menu with `open`, notes its items and chooses `id` (0: closes it).
    void PopAndChoose(const std::function<void()>& open, int id, QList<int> probe = {}) {
        menuItems.clear();
        bool seen = false;
        QTimer::singleShot(30, [&, id, probe] {
            kit::Menu* menu = kit::Menu::ActiveMenu();
            if (!menu)
                return;
            seen = true;
            for (int i : probe)
                if (menu->HasItem(i))
                    menuItems << i;
            menu->Choose(id);
        });
        open();
        EXPECT_TRUE(seen) << "no menu came up";
    }
    QStringList Rows() {
        QStringList out;
        for (int r = 0; r < model->VisibleCount(); ++r)
            out << model->ItemAt(r)->name;
        return out;
    }

    CMainDlg* m = nullptr;
    ListAdaptDir* model = nullptr;
    ListDlg* list = nullptr;
    kit::ListView* lv = nullptr;
    QTemporaryDir dir;
    QList<TipText> tips;
    QStringList opened, shown;
    QList<int> menuItems;
};

// ---------------------------------------------------------------------------------------------
// Toggle and rows

TEST_F(ListPanel, ToggleOpensAndClosesWithAlternatingSkins) {
    kit::Element* sw = list->FindChildByName("btn_list_sw");
    kit::Element* panel = list->FindChildByName("win_list");
    ASSERT_TRUE(list->PanelOpen());
    for (int i = 0; i < 2; ++i) {
        list->ShowToggle(true);
        QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center());
        EXPECT_FALSE(list->PanelOpen());
        EXPECT_FALSE(panel->IsShown());
        EXPECT_EQ(sw->Attribute("skin"), "_skin.btn.listshow");
        QTest::qWait(400); // the panel's slide-out is over: the toggle stays reachable
        ASSERT_TRUE(list->isVisible());
        QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center());
        EXPECT_TRUE(list->PanelOpen());
        EXPECT_TRUE(panel->IsShown());
        EXPECT_EQ(sw->Attribute("skin"), "_skin.btn.listhide");
    }
    // Closing at once (size changes in media mode, drags).
    list->CloseListPanel();
    EXPECT_FALSE(list->PanelOpen());
    EXPECT_EQ(sw->Attribute("skin"), "_skin.btn.listshow");
    QTest::qWait(100);
    EXPECT_TRUE(list->isVisible());
}

TEST_F(ListPanel, RowsShowDepthExpanderColoursAndMarks) {
    model->AddFile("/v/single.mp4");
    model->AddFileGroup("/v/G", {"/v/G/a.mp4", "/v/G/b.mp4"}); // a current
    model->MarkCurrentInvalid();
    model->AddFileGroup("/v/H", {"/v/H/c.mp4"});
    model->SetExpanded(model->ItemAt(model->VisibleCount() - 2), false); // H collapsed
    model->SetCurrent(model->ItemAt(2));                                 // a
    model->Notify();
    ASSERT_EQ(Rows(), QStringList({"single.mp4", "G", "a.mp4", "b.mp4", "H"}));
    struct Row {
        const char* pos;
        const char* expander;
        const char* arrow;
        const char* spacer;
        const char* colour;
        const char* playing;
        const char* invalid;
    };
    const Row want[] = {
        {"20,0,-30,30", "0", "_skin.btn.fileexpand0", "6,2", "#ffffff", "0", "0"},
        {"20,0,-30,30", "1", "_skin.btn.fileexpand1", "4,2", "#ffffff", "0", "0"},
        {"40,0,-30,30", "0", "_skin.btn.fileexpand0", "6,2", "#008bec", "1", "1"},
        {"40,0,-30,30", "0", "_skin.btn.fileexpand0", "6,2", "#ffffff", "0", "0"},
        {"20,0,-30,30", "1", "_skin.btn.fileexpand0", "6,2", "#ffffff", "0", "0"},
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Cell(r, "win_item")->Attribute("pos"), want[r].pos);
        EXPECT_EQ(Cell(r, "win_expend")->IsShown(), want[r].expander[0] == '1');
        EXPECT_EQ(Cell(r, "btn_fileexpand")->Attribute("skin"), want[r].arrow);
        EXPECT_EQ(Cell(r, "win_alpha")->Attribute("size"), want[r].spacer);
        EXPECT_EQ(Cell(r, "txt_file")->Attribute("colorText").toLower(), want[r].colour);
        EXPECT_EQ(Cell(r, "win_fileplay")->IsShown(), want[r].playing[0] == '1');
        EXPECT_EQ(Cell(r, "text_error")->IsShown(), want[r].invalid[0] == '1');
        EXPECT_EQ(Cell(r, "txt_file")->Text(), Rows()[r]);
        EXPECT_EQ(Cell(r, "win_item")->toolTip(), Rows()[r]);
    }
    // After the end of the list the former entry is drawn plain.
    model->AddFile("/v/last.mp4");
    EXPECT_EQ(model->NextItem(), QString());
    const int last = model->VisibleCount() - 1;
    EXPECT_EQ(Cell(last, "txt_file")->Attribute("colorText").toLower(), "#ffffff");
    EXPECT_FALSE(Cell(last, "win_fileplay")->IsShown());
}

TEST_F(ListPanel, RecycledRowsKeepNoStaleColourOrMark) {
    QStringList files;
    for (int i = 0; i < 200; ++i)
        files << QString("/v/L/%1.mp4").arg(i, 3, 10, QChar('0'));
    model->AddFileGroup("/v/L", files); // 000 current, the group open
    model->SetCurrent(model->ItemAt(3));
    model->MarkCurrentInvalid();
    model->SetCurrent(model->ItemAt(1));
    model->Notify();
    const int perPage = lv->height() / lv->ItemHeight();
    // Something to check: a page of rows, and a list longer than it, so that row views are reused.
    ASSERT_GT(perPage, 3);
    ASSERT_GT(lv->ScrollMax(), 0);
    std::set<int> checked;
    for (int scroll = 0;; scroll = std::min(scroll + lv->ItemHeight() * 7, lv->ScrollMax())) {
        lv->SetScrollPos(scroll);
        for (int r = scroll / lv->ItemHeight(); r < scroll / lv->ItemHeight() + perPage; ++r) {
            if (!lv->ViewOfRow(r))
                continue;
            checked.insert(r);
            SCOPED_TRACE(r);
            EXPECT_EQ(Cell(r, "win_fileplay")->IsShown(), r == 1);
            EXPECT_EQ(Cell(r, "txt_file")->Attribute("colorText").toLower(), r == 1 ? "#008bec" : "#ffffff");
            EXPECT_EQ(Cell(r, "text_error")->IsShown(), r == 3);
            EXPECT_EQ(Cell(r, "win_expend")->IsShown(), r == 0);
            EXPECT_EQ(Cell(r, "txt_file")->Text(), model->ItemAt(r)->name);
        }
        if (scroll == lv->ScrollMax())
            break;
    }
    // Every row was looked at through far fewer views: the marked rows and the last one too.
    EXPECT_EQ(checked.size(), 200u);
    EXPECT_EQ(*checked.rbegin(), 199);
    EXPECT_LE(lv->RowViewCount(), perPage + 2);
    lv->SetScrollPos(0);
}

// ---------------------------------------------------------------------------------------------
// Clicks

TEST_F(ListPanel, ClickDoubleClickAndCloseButton) {
    const QString a = CopyClip(dir.filePath("G/a.mp4"));
    const QString b = CopyClip(dir.filePath("G/b.mp4"));
    model->AddFile(dir.filePath("top.mp4"));
    model->AddFileGroup(dir.filePath("G"), {a, b});
    model->SetExpanded(model->ItemAt(1), false);
    model->ClearCurrent();
    model->Notify();
    ASSERT_EQ(Rows(), QStringList({"top.mp4", "G"}));

    // A click on a group row opens and closes it; on a single file nothing visible changes.
    QTest::mouseClick(lv, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(Rows(), QStringList({"top.mp4", "G", "a.mp4", "b.mp4"}));
    QTest::mouseClick(lv, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(Rows(), QStringList({"top.mp4", "G"}));
    QTest::mouseClick(lv, Qt::LeftButton, {}, RowPoint(0));
    EXPECT_EQ(Rows(), QStringList({"top.mp4", "G"}));

    // A double click on a collapsed group plays its first file and leaves the group open.
    QTest::mouseDClick(lv, Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseRelease(lv, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(Rows(), QStringList({"top.mp4", "G", "a.mp4", "b.mp4"}));
    EXPECT_EQ(model->CurrentItem()->path, a);
    EXPECT_TRUE(m->Player()->mediaMode);
    EXPECT_EQ(m->Player()->playingPath, a);
    EXPECT_FALSE(model->forceExpand);
    StopAndWaitIdle();

    // The close button shows on hover and removes its row's entry, toggling nothing else.
    QTest::mouseMove(lv, RowPoint(1));
    ASSERT_TRUE(PumpUntil([&] { return Cell(1, "btn_fileclose")->IsShown(); }, 2000));
    EXPECT_FALSE(Cell(0, "btn_fileclose")->IsShown());
    kit::Element* close = Cell(1, "btn_fileclose");
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(Rows(), QStringList({"top.mp4"}));
    EXPECT_FALSE(model->swallowToggle);
    // The next click toggles as usual.
    model->AddFileGroup(dir.filePath("G"), {a, b});
    QTest::mouseClick(lv, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(Rows(), QStringList({"top.mp4", "G"}));
    // Removing the last entry hides the button of the recycled row.
    model->RemoveItem(model->ItemAt(1));
    model->swallowToggle = false;
    model->Notify();
    close = Cell(0, "btn_fileclose");
    QTest::mouseMove(lv, RowPoint(0));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(model->VisibleCount(), 0);
    EXPECT_FALSE(close->IsShown());
}

TEST_F(ListPanel, DragReordersIncludingAReleaseBelowTheLastRow) {
    for (const char* n : {"a", "b", "c"})
        model->AddFile(QString("/v/%1.mp4").arg(n));
    model->SetCurrent(model->ItemAt(0));
    model->Notify();
    auto drag = [&](int from, QPoint to) {
        QTest::mousePress(lv, Qt::LeftButton, {}, RowPoint(from));
        QTest::mouseMove(lv, to);
        QTest::mouseRelease(lv, Qt::LeftButton, {}, to);
    };
    drag(0, RowPoint(2, 25)); // lower half of c: after it
    EXPECT_EQ(Rows(), QStringList({"b.mp4", "c.mp4", "a.mp4"}));
    EXPECT_EQ(model->CurrentItem()->name, "a.mp4"); // the playing entry stays current
    ASSERT_GE(lv->SelectedRow(), 0);                // and the highlight goes with it
    EXPECT_EQ(model->ItemAt(lv->SelectedRow())->name, "a.mp4");
    drag(2, RowPoint(0, 5)); // upper half of b: before it
    EXPECT_EQ(Rows(), QStringList({"a.mp4", "b.mp4", "c.mp4"}));
    drag(0, QPoint(80, 3 * lv->ItemHeight() + 60)); // below the last row: after it
    EXPECT_EQ(Rows(), QStringList({"b.mp4", "c.mp4", "a.mp4"}));
    EXPECT_EQ(model->pressedItem, nullptr);
    // After a drag onto another row the next click is a plain click again.
    model->AddFileGroup("/v/G", {"/v/G/x.mp4"});
    model->SetExpanded(model->ItemAt(3), false);
    model->Notify();
    QTest::mouseClick(lv, Qt::LeftButton, {}, RowPoint(3));
    EXPECT_EQ(Rows(), QStringList({"b.mp4", "c.mp4", "a.mp4", "G", "x.mp4"}));
    // A file dragged onto a top-level row stays where it is.
    drag(4, RowPoint(0));
    EXPECT_EQ(Rows(), QStringList({"b.mp4", "c.mp4", "a.mp4", "G", "x.mp4"}));
}

// ---------------------------------------------------------------------------------------------
// Search

TEST_F(ListPanel, SearchFiltersAsTypedAndEmptyBoxRestoresTheCurrentEntry) {
    auto* edit = list->FindChildByName2<kit::EditElement>("edit_search");
    ASSERT_NE(edit, nullptr);
    model->AddFileGroup("/v/G", {"/v/G/cat.mp4", "/v/G/dog.mp4"});
    model->AddFile("/v/cow.mp4");
    model->SetCurrent(model->ItemAt(2)); // dog
    model->Notify();
    QTest::keyClicks(edit->LineEdit(), "c");
    EXPECT_TRUE(model->SearchActive());
    EXPECT_EQ(Rows(), QStringList({"G", "cow.mp4"}));
    QTest::keyClicks(edit->LineEdit(), "a");
    EXPECT_EQ(Rows(), QStringList({"G"}));
    EXPECT_FALSE(Cell(0, "win_fileplay")->IsShown());
    edit->LineEdit()->clear();
    EXPECT_FALSE(model->SearchActive());
    ASSERT_EQ(Rows(), QStringList({"G", "cat.mp4", "dog.mp4", "cow.mp4"}));
    EXPECT_EQ(model->CurrentItem()->name, "dog.mp4");
    EXPECT_TRUE(Cell(2, "win_fileplay")->IsShown());
    EXPECT_EQ(Cell(2, "txt_file")->Attribute("colorText").toLower(), "#008bec");
    // Adding during a search empties the box and adds to the full list.
    edit->SetText("zzz");
    EXPECT_EQ(Rows(), QStringList());
    model->AddFile("/v/new.mp4");
    EXPECT_EQ(edit->EditText(), QString());
    EXPECT_EQ(Rows().size(), 5);
}

TEST_F(ListPanel, SearchBoxTakesTheInputMethodOnlyInFullScreen) {
    auto* edit = list->FindChildByName2<kit::EditElement>("edit_search");
    kit::Element* fs = m->Bot()->FindChildByName("btn_fullsc");
    auto notify = [&](int code) {
        kit::Event ev;
        ev.type = kit::EventType::EditNotify;
        ev.code = code;
        edit->FireEvent(ev);
    };
    // Outside full screen nothing changes.
    notify(kit::EN_KILLFOCUS);
    EXPECT_TRUE(kit::HasInputMethod(list));
    fs->SetUserData(1);
    kit::TakeInputMethod(list); // as entering full screen does
    notify(kit::EN_SETFOCUS);
    EXPECT_TRUE(kit::HasInputMethod(list));
    EXPECT_TRUE(edit->LineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
    notify(kit::EN_KILLFOCUS);
    EXPECT_FALSE(kit::HasInputMethod(list));
    fs->SetUserData(0);
    kit::GiveInputMethod(list, kit::ImeContext{true, true});
}

// ---------------------------------------------------------------------------------------------
// Context menu

TEST_F(ListPanel, ContextMenuItemsAndTheirNotices) {
    const QString live = CopyClip(dir.filePath("live.mp4"));
    model->AddFile(live);
    for (const char* n : {"x", "y", "z"})
        model->AddFile(dir.filePath(QString("gone_%1.mp4").arg(n))); // never on disk
    model->ClearCurrent();
    model->Notify();
    const QList<int> all = {20, 21, 22, 23, 24, 25, 26, 27};
    auto rightClick = [&](QPoint at) {
        return [this, at] { QTest::mousePress(lv, Qt::RightButton, {}, at); };
    };

    // On a row: every item. Below the last row, or outside the list: no 23, 24, 25.
    PopAndChoose(rightClick(RowPoint(1)), 0, all);
    EXPECT_EQ(menuItems, all);
    EXPECT_EQ(list->contextRow, 1);
    PopAndChoose(rightClick(QPoint(80, 4 * lv->ItemHeight() + 20)), 0, all);
    EXPECT_EQ(menuItems, QList<int>({20, 21, 22, 26, 27}));
    EXPECT_EQ(list->contextRow, -1);
    kit::Element* line = list->FindChildByName("img_line");
    PopAndChoose([&] { QTest::mousePress(line, Qt::RightButton, {}, line->rect().center()); }, 0, all);
    EXPECT_EQ(menuItems, QList<int>({20, 21, 22, 26, 27}));

    // 25: the file manager with the row's file.
    PopAndChoose(rightClick(RowPoint(0)), 25);
    EXPECT_EQ(shown, QStringList{live});
    // 23: plays the row.
    PopAndChoose(rightClick(RowPoint(0)), 23);
    EXPECT_TRUE(m->Player()->mediaMode);
    EXPECT_EQ(m->Player()->playingPath, live);
    EXPECT_EQ(model->CurrentItem()->path, live);
    StopAndWaitIdle();
    // 24: removes the row, and the next click is not swallowed.
    PopAndChoose(rightClick(RowPoint(1)), 24);
    EXPECT_EQ(Rows(), QStringList({"live.mp4", "gone_y.mp4", "gone_z.mp4"}));
    EXPECT_FALSE(model->swallowToggle);
    // 26: the vanished files go, with the count in the notice; none left: no notice.
    model->AddFile(dir.filePath("gone_w.mp4"));
    PopAndChoose(rightClick(RowPoint(0)), 26);
    EXPECT_EQ(Rows(), QStringList({"live.mp4"}));
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].message, QStringLiteral("已清空3个失效文件"));
    EXPECT_EQ(tips[0].title, QStringLiteral("提示"));
    EXPECT_EQ(tips[0].okText, QStringLiteral("确定"));
    EXPECT_EQ(tips[0].cancelText, QStringLiteral("取消"));
    PopAndChoose(rightClick(RowPoint(0)), 26);
    EXPECT_EQ(tips.size(), 1);
    // 21, 22: the open flows.
    int files = 0, folders = 0;
    velmo::SetOpenFilesRunner([&](QWidget*) {
        ++files;
        return QStringList();
    });
    velmo::SetOpenFoldersRunner([&](QWidget*) {
        ++folders;
        return QStringList();
    });
    PopAndChoose(rightClick(RowPoint(0)), 21);
    PopAndChoose(rightClick(RowPoint(0)), 22);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(folders, 1);
    // 27: everything goes, the stash of a search too.
    list->FindChildByName2<kit::EditElement>("edit_search")->SetText("live");
    PopAndChoose(rightClick(RowPoint(0)), 27);
    EXPECT_EQ(model->VisibleCount(), 0);
    EXPECT_TRUE(model->Root()->stash.empty());
    EXPECT_EQ(model->CurrentItem(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Title bar, caption and menus

TEST_F(ListPanel, MainAndOpenMenusReachTheirCommands) {
    TopDlg* top = m->Top();
    const QList<int> mainItems = {4, 5, 6}, openItems = {14, 15};
    auto click = [](kit::HostWnd* w, const char* name) {
        return [w, name] {
            kit::Element* b = w->FindChildByName(QString::fromLatin1(name));
            ASSERT_NE(b, nullptr);
            b->FireCommand();
        };
    };
    // 5: the tutorial page from the settings, from the caption and from the title bar.
    for (kit::HostWnd* w : {static_cast<kit::HostWnd*>(m), static_cast<kit::HostWnd*>(top)}) {
        PopAndChoose(click(w, "btn_menu"), 5, mainItems + openItems);
        EXPECT_EQ(menuItems, mainItems);
    }
    EXPECT_EQ(opened, QStringList({endpoints::TutorialPageUrl(), endpoints::TutorialPageUrl()}));
    // 4: nobody has filled the update check: no notice, nothing claimed.
    PopAndChoose(click(top, "btn_menu"), 4);
    EXPECT_TRUE(tips.isEmpty());
    int checks = 0;
    CMainDlg::CheckForUpdate() = [&] { ++checks; };
    PopAndChoose(click(m, "btn_menu"), 4);
    EXPECT_EQ(checks, 1);
    // 6: the About box opens and closes.
    bool aboutSeen = false;
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<AboutDlg*>(w); about && about->IsRunning()) {
                aboutSeen = about->isVisible();
                about->EndDialog(kit::IDOK);
            }
    });
    PopAndChoose(click(top, "btn_menu"), 6);
    EXPECT_TRUE(aboutSeen);
    // The open menu from the caption, the title bar and the list's add button.
    int files = 0, folders = 0;
    velmo::SetOpenFilesRunner([&](QWidget*) {
        ++files;
        return QStringList();
    });
    velmo::SetOpenFoldersRunner([&](QWidget*) {
        ++folders;
        return QStringList();
    });
    PopAndChoose(click(m, "file_win"), 14, mainItems + openItems);
    EXPECT_EQ(menuItems, openItems);
    PopAndChoose(click(top, "file_win"), 15);
    PopAndChoose(click(list, "btn_addfile"), 14);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 1);
    // Closed without a choice: nothing.
    PopAndChoose(click(top, "btn_menu"), 0);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(ListPanel, CaptionAndTitleBarDragTheMainWindowAndTheTopComesBackOnScreen) {
    m->showNormal();
    m->move(300, 200);
    ASSERT_TRUE(PumpUntil([&] { return m->frameGeometry().topLeft() == QPoint(300, 200); }, 3000));
    // The idle caption strip.
    kit::Element* strip = m->FindChildByName("win_top");
    const QPoint grip(400, 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, grip);
    QTest::mouseMove(strip, grip + QPoint(40, 30));
    ASSERT_TRUE(PumpUntil([&] { return m->frameGeometry().topLeft() == QPoint(340, 230); }, 3000));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grip + QPoint(40, 30));
    // A press on a caption button does not drag.
    kit::Element* more = m->FindChildByName("btn_more");
    EXPECT_FALSE(velmo::IsDragSurface(m, more->mapTo(m, more->rect().center())));
    EXPECT_TRUE(velmo::IsDragSurface(m, strip->mapTo(m, grip)));

    // The title bar over the video; dragged above the screen's top, released back at 0.
    TopDlg* top = m->Top();
    top->show();
    kit::Element* bar = top->FindChildByName("win_top");
    const QPoint at(500, 20);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    EXPECT_TRUE(top->Dragging());
    QTest::mouseMove(bar, at + QPoint(-20, -300));
    ASSERT_TRUE(PumpUntil([&] { return m->frameGeometry().topLeft() == QPoint(320, -70); }, 3000));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(-20, -300));
    EXPECT_FALSE(top->Dragging());
    ASSERT_TRUE(PumpUntil([&] { return m->frameGeometry().topLeft() == QPoint(320, 0); }, 3000));
    top->hide();
    m->move(300, 200);
}

TEST_F(ListPanel, TitleBarDoubleClickMaximisesAndRestoresKeepingAPause) {
    const QString clip = CopyClip(dir.filePath("pause.mp4"));
    model->AddFile(clip);
    m->PlayFile(clip);
    player* p = m->Player();
    ASSERT_TRUE(PumpUntil([&] { return p->threadRunning && engine_bridge_has_playback(); }));
    m->Bot()->TogglePlayPause();
    ASSERT_TRUE(p->paused);
    TopDlg* top = m->Top();
    top->show();
    kit::Element* bar = top->FindChildByName("win_top");
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(500, 20));
    ASSERT_TRUE(PumpUntil([&] { return m->isMaximized(); }, 3000));
    EXPECT_TRUE(top->sizedFromTitleBar);
    // The size handling as the window system reports the new size (a bare test display has no
    // window manager to resize the window).
    if (list->PanelOpen())
        list->ToggleListPanel();
    QTest::qWait(400);
    ASSERT_TRUE(list->isVisible());
    m->HandleSize(kit::SizeType::Maximized);
    QTest::qWait(100); // a closed panel is left alone: the list window stays at the edge
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(top->sizedFromTitleBar);
    EXPECT_TRUE(p->paused);
    EXPECT_TRUE(top->FindChildByName("btn_restore")->IsShown());
    top->show();
    bar = top->FindChildByName("win_top");
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(500, 20));
    ASSERT_TRUE(PumpUntil([&] { return !m->isMaximized(); }, 3000));
    EXPECT_TRUE(top->sizedFromTitleBar);
    m->HandleSize(kit::SizeType::Restored);
    EXPECT_FALSE(top->sizedFromTitleBar);
    EXPECT_TRUE(p->paused);
    EXPECT_TRUE(top->FindChildByName("btn_max")->IsShown());
    top->hide();
}

// ---------------------------------------------------------------------------------------------
// Faults mended on the way

// A broken file is still being probed when another file is requested: the failure report marks
// the broken file's entry, not the entry that became current meanwhile.
TEST_F(ListPanel, FailureMarksTheEntryOfTheFailedRequest) {
    const QString bad = dir.filePath("bad.mp4");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a media file");
    }
    const QString good = CopyClip(dir.filePath("good.mp4"));
    model->AddFile(bad);
    m->PlayFile(bad);
    model->AddFile(good);
    m->PlayFile(good);
    player* p = m->Player();
    ASSERT_TRUE(PumpUntil(
        [&] { return p->threadRunning && p->playingPath == good && engine_bridge_has_playback(); }));
    ASSERT_EQ(model->VisibleCount(), 2);
    EXPECT_TRUE(model->ItemAt(0)->invalid);
    EXPECT_FALSE(model->ItemAt(1)->invalid);
    EXPECT_TRUE(Cell(0, "text_error")->IsShown());
}

// A path the list refuses is not played either.
TEST_F(ListPanel, OpenPathThatTheListRefusesIsNotPlayed) {
    const QString tooLong = "/" + QString(300, 'x') + ".mp4";
    kit::SendCopyData(m, velmo::CD_OPEN_PATH, kit::Utf16Payload(tooLong));
    EXPECT_FALSE(m->Player()->mediaMode);
    EXPECT_EQ(model->VisibleCount(), 0);
    ASSERT_EQ(tips.size(), 1);
    EXPECT_TRUE(tips[0].message.contains(QStringLiteral("路径过长")));
}

// The black-border refusals give the one button "确定".
TEST_F(ListPanel, BlackBorderRefusalHasOneButton) {
    m->showMaximized();
    ASSERT_TRUE(PumpUntil([&] { return m->IsMaximised(); }, 3000));
    m->Bot()->HandleMessage(kit::WM_COMMAND, 7, 0);
    m->showNormal();
    ASSERT_TRUE(PumpUntil([&] { return !m->isMaximized(); }, 3000));
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].message, QStringLiteral("最大化模式下无法去除屏幕黑边"));
    EXPECT_EQ(tips[0].okText, QStringLiteral("确定"));
    EXPECT_EQ(tips[0].cancelText, QString());
}

// Folder scans run off the user-interface thread: one drop adds at most the cap, with a notice.
TEST_F(ListPanel, DroppedFolderScanIsCappedWithANotice) {
    for (int i = 0; i < 5; ++i)
        Touch(dir.filePath(QString("many/%1.mp4").arg(i)));
    velmo::SetScanFileCap(3);
    m->DropFlow({dir.filePath("many")});
    velmo::SetScanFileCap(0);
    int added = 0;
    for (const auto& e : model->Root()->children)
        added += int(e->children.size());
    EXPECT_EQ(added, 3);
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].message, QStringLiteral("文件过多，只加入了前3个文件"));
    EXPECT_EQ(tips[0].title, QStringLiteral("提示"));
}

// A long scan shows its notice with the count so far; its "取消" adds nothing and plays nothing.
TEST_F(ListPanel, ScanNoticeCancelAddsNothing) {
    for (int i = 0; i < 3; ++i)
        Touch(dir.filePath(QString("slow/%1.mp4").arg(i)));
    velmo::SetScanNoticeDelay(0);
    bool noticeSeen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* h = qobject_cast<kit::HostWnd*>(w);
            if (!h || !h->isVisible() || !h->LayoutName().contains("XML_TIP"))
                continue;
            noticeSeen = h->FindChildByName("pro_text")->Text() == QStringLiteral("正在扫描文件夹…") &&
                         h->FindChildByName("flush_str1")->Text().startsWith(QStringLiteral("已找到")) &&
                         h->FindChildByName("btn_dir_cancel")->Text() == QStringLiteral("取消");
            // Meanwhile other windows take no input: the main window's close button does nothing.
            kit::Element* close = m->FindChildByName("btn_close");
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
            h->FindChildByName("btn_dir_cancel")->FireCommand();
        }
    });
    m->DropFlow({dir.filePath("slow")});
    velmo::SetScanNoticeDelay(-1);
    EXPECT_TRUE(noticeSeen);
    EXPECT_EQ(ExistingMainDlg(), m);
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(model->VisibleCount(), 0);
    EXPECT_TRUE(tips.isEmpty());
    EXPECT_FALSE(m->Player()->mediaMode);
}

// A media file whose name does not decode is refused and counted in the notice; the others play.
TEST_F(ListPanel, UndecodableFileNamesAreCountedInTheNotice) {
    const QString good = CopyClip(dir.filePath("enc/good.mp4"));
    const QByteArray bad = QFile::encodeName(dir.filePath("enc/")) + "bad\xff.mp4";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    m->DropFlow({dir.filePath("enc")});
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].message, QStringLiteral("1个文件无法加入播放列表"));
    EXPECT_EQ(tips[0].line1, QStringLiteral("1个文件的名称不是有效的文字编码"));
    ASSERT_EQ(model->VisibleCount(), 2); // the group and its one file
    EXPECT_EQ(model->ItemAt(1)->path, good);
    EXPECT_EQ(m->Player()->playingPath, good);
}

} // namespace
