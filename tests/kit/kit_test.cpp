// Kit behaviour under a real X display: layouts, attributes, events, list view, menus, messages,
// dialogs and animations.
#include "kit/kit.h"
#include "kit/layout_p.h"
#include "kit/x11desktop.h"
#include "tests/kit/fakeframe.h"
#include "tests/kit/modalguard.h"
#include "tests/kit/qtenv.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace kit;

namespace {

// Messages and copy-data kinds of a program using the kit (numbered from WM_USER on).
constexpr unsigned kDoneMsg = WM_USER + 3;
constexpr unsigned kOtherMsg = WM_USER + 2;
constexpr intptr_t kPathKind = 1;
constexpr intptr_t kBareKind = 2;

void ShowAndWait(QWidget* w) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

void Click(QWidget* e) {
    QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
}

void Activate(QWidget* w) {
    QApplication::setActiveWindow(w);
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w, 1000);
}

// A window with one of each element kind, positioned with the expression language.
const char* kTestLayout = R"(<layout size="400,300" margin="5,5,5,5" translucent="1">
  <root>
    <window name="panel" pos="0,0,-0,40" colorBkgnd="#202020" caption="1">
      <imgbtn name="btn_a" pos="10,5" size="30,30" skin="_skin.btn.play"/>
      <imgbtn name="btn_b" pos="[10,5" size="30,30" skin="_skin.btn.quit" data="7"/>
      <imgbtn name="btn_c" pos="-40,5" size="30,30" skin="_skin.btn.close"/>
      <imgbtn name="btn_d" pos="]-50,5" size="30,30" skin="_skin.btn.close"/>
      <text name="txt" pos="50%,0" size="80,40" offset="-0.5,0" colorText="#ffffff">hello</text>
      <imgbtn name="btn_dir_ok" pos="50%+60,5" size="20,20"/>
    </window>
    <sliderbar name="slider" pos="20,60,-20,@10" min="0" max="100" value="10" thumbInRail="1"/>
    <edit name="edit" pos="20,90" size="200,24" notifyChange="1" cueText="搜索"/>
    <window name="hidden" pos="0,-60,-0,-0" colorBkgnd="#303030" show="0"/>
  </root>
</layout>)";

struct TestWnd : HostWnd {
    QList<int> keys;
    QList<int> menuIds;
    QList<QPair<intptr_t, QString>> copies;
    QList<int> timers;
    bool OnKeyDown(int vk) override {
        keys << vk;
        return true;
    }
    bool OnMenuCommand(int id) override {
        menuIds << id;
        return true;
    }
    bool OnCopyData(intptr_t kind, const QByteArray& data) override {
        copies << qMakePair(kind, TextFromUtf16Payload(data));
        return true;
    }
    void OnTimer(int id) override { timers << id; }
    Qt::HANDLE handledOn = nullptr;
    std::atomic<bool> done{false};
    intptr_t OnMessage(unsigned msg, uintptr_t wp, intptr_t, bool& handled) override {
        if (msg != kDoneMsg)
            return 0;
        handled = true;
        handledOn = QThread::currentThreadId();
        QThread::msleep(50);
        done = true;
        return intptr_t(wp) * 10;
    }
};

} // namespace

TEST(KitPositions, ExpressionsResolveAgainstParentAndSiblings) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    // Panel content is the root inset by the 5 px margin: x 5..395.
    struct Case {
        const char* name;
        QRect rect;
    } cases[] = {
        {"panel", QRect(5, 5, 390, 40)},       {"btn_a", QRect(10, 5, 30, 30)},
        {"btn_b", QRect(50, 5, 30, 30)},       // 10 px after btn_a
        {"btn_c", QRect(350, 5, 30, 30)},      // 40 px from the right of 390
        {"btn_d", QRect(300, 5, 30, 30)},      // 50 px before btn_c's left
        {"txt", QRect(155, 0, 80, 40)},        // centred on 50 %
        {"btn_dir_ok", QRect(255, 5, 20, 20)}, // 50 % + 60
        {"slider", QRect(25, 65, 350, 10)},    // "@10": height 10
    };
    for (const auto& c : cases) {
        Element* e = w.FindChildByName(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->geometry(), c.rect) << c.name;
    }
    // Moves with the window's size.
    ShowAndWait(&w);
    w.resize(500, 300);
    QTest::qWait(10);
    EXPECT_EQ(w.FindChildByName("btn_c")->geometry(), QRect(450, 5, 30, 30));
    // Named ids: the dialog buttons are 1 and 2, other names count up from 65536.
    EXPECT_EQ(w.FindChildByName("btn_dir_ok")->Id(), IDOK);
    EXPECT_EQ(NamedId("btn_dir_cancel"), IDCANCEL);
    EXPECT_EQ(NamedId("_name_start"), 65536);
    EXPECT_GT(NamedId("btn_play_pause"), 65536);
    EXPECT_EQ(w.FindChildByName("btn_b")->UserData(), 7);
}

TEST(KitAttributes, ChangeWhatIsShownAndTheInputShape) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    w.move(50, 50);
    ShowAndWait(&w);
    Element* hidden = w.FindChildByName("hidden");
    EXPECT_FALSE(hidden->isVisible());
    const QPoint inside = hidden->geometry().center();
    QTest::qWait(20);
    EXPECT_FALSE(w.InputShape().contains(inside)); // clicks go through where nothing is drawn
    ASSERT_TRUE(hidden->SetAttribute("show", "1"));
    QTest::qWait(20);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_TRUE(w.InputShape().contains(inside));
    EXPECT_TRUE(w.mask().contains(inside));

    // Skin, text, enable and colour by name change the pixels.
    Element* btn = w.FindChildByName("btn_a");
    const QImage before = btn->grab().toImage();
    btn->SetAttribute("skin", "_skin.btn.pause");
    EXPECT_NE(btn->grab().toImage(), before);
    btn->SetAttribute("enable", "0");
    EXPECT_FALSE(btn->isEnabled());
    Element* txt = w.FindChildByName("txt");
    const QImage t1 = txt->grab().toImage();
    txt->SetAttribute("text", "world");
    EXPECT_EQ(txt->Text(), "world");
    EXPECT_NE(txt->grab().toImage(), t1);
    txt->SetAttribute("colorText", "#dd2421");
    EXPECT_EQ(txt->TextColor(), QColor("#dd2421"));
    EXPECT_TRUE(txt->SetAttribute("offset", "0,0"));
    EXPECT_TRUE(txt->SetAttribute("pos", "0,0"));
    EXPECT_EQ(txt->geometry().topLeft(), QPoint(0, 0));
    EXPECT_FALSE(txt->SetAttribute("pos", "1,2,3")); // malformed: refused
    w.FindChildByName("btn_b")->SetUserData(3);
    EXPECT_EQ(w.FindChildByName("btn_b")->UserData(), 3);
}

TEST(KitEvents, CommandsByNameByIdAndKeys) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    ShowAndWait(&w);
    QStringList got;
    w.OnCommand("btn_a", [&] { got << "a"; });
    w.OnCommandId(IDOK, [&] { got << "ok"; });
    // A handler on the element itself runs first and can stop the event.
    w.FindChildByName("btn_b")->Subscribe(EventType::Command, [&](Event& e) {
        got << "b-own:" + e.name;
        return true;
    });
    w.OnCommand("btn_b", [&] { got << "b-table"; });
    Click(w.FindChildByName("btn_a"));
    Click(w.FindChildByName("btn_dir_ok"));
    Click(w.FindChildByName("btn_b"));
    w.FindChildByName("btn_a")->SetAttribute("enable", "0");
    Click(w.FindChildByName("btn_a"));
    EXPECT_EQ(got, QStringList({"a", "ok", "b-own:btn_b"}));

    // Dragging the caption panel (not a button on it) moves the window.
    const QPoint start = w.pos();
    Element* panel = w.FindChildByName("panel");
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(120, 20));
    QMouseEvent drag(QEvent::MouseMove, QPointF(150, 30), panel->mapToGlobal(QPointF(150, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drag);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(w.pos(), start + QPoint(30, 10));
    EXPECT_EQ(got.size(), 3);

    // Keys the focused element does not use arrive as virtual keys.
    Activate(&w);
    w.setFocus();
    QTest::keyClick(&w, Qt::Key_Space);
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Up);
    EXPECT_EQ(w.keys, QList<int>({VK_SPACE, VK_ESCAPE, VK_UP}));

    // Timers by id.
    w.SetTimer(5, 10);
    w.SetTimer(6, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.timers.contains(5) && w.timers.contains(6); }, 5000));
    w.KillTimer(5);
    w.KillTimer(6);
    EXPECT_FALSE(w.HasTimer(5));
}

TEST(KitSlider, ReportsPositionsOnClickAndWhileDragging) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    ShowAndWait(&w);
    auto* s = w.FindChildByName2<SliderBar>("slider");
    ASSERT_NE(s, nullptr);
    QList<int> pos, released; // positions while pressed; the value sent once more on release
    w.OnEvent("slider", EventType::SliderPos, [&](Event& e) {
        (e.code == kSliderReleased ? released : pos) << e.pos;
        return true;
    });
    // A click on the rail jumps there (the thumb stays inside the rail: the far end is max).
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 1, 5));
    ASSERT_EQ(pos.size(), 1);
    EXPECT_EQ(pos.last(), 100);
    EXPECT_EQ(released, QList<int>{100});
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(0, 5));
    EXPECT_EQ(pos.last(), 0);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(s->width() * 3 / 4, 5),
                     s->mapToGlobal(QPointF(s->width() * 3 / 4, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() * 3 / 4, 5));
    ASSERT_GE(pos.size(), 4);
    EXPECT_NEAR(pos[2], 50, 2);
    EXPECT_NEAR(pos.last(), 75, 2);
    EXPECT_EQ(s->Value(), pos.last());
    EXPECT_EQ(released.size(), 3);
    EXPECT_EQ(released.last(), pos.last()); // the drag's last place, once more
    s->SetValue(500);                       // out of range values are clamped, without an event
    EXPECT_EQ(s->Value(), 100);
    EXPECT_EQ(pos.size(), 4);
}

TEST(KitEdit, NotifiesChangeFocusAndKillFocus) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    QList<int> codes;
    w.OnEvent("edit", EventType::EditNotify, [&](Event& e) {
        codes << e.code;
        return true;
    });
    ShowAndWait(&w);
    Activate(&w);
    auto* edit = w.FindChildByName2<EditElement>("edit");
    edit->LineEdit()->setFocus();
    QTest::keyClicks(edit->LineEdit(), "ab");
    w.FindChildByName("btn_a")->setFocusPolicy(Qt::StrongFocus);
    w.FindChildByName("btn_a")->setFocus();
    EXPECT_EQ(codes, QList<int>({EN_SETFOCUS, EN_CHANGE, EN_CHANGE, EN_KILLFOCUS}));
    EXPECT_EQ(edit->EditText(), "ab");
    EXPECT_EQ(edit->LineEdit()->placeholderText(), "搜索");
    // Input method off and on again.
    const ImeContext ctx = TakeInputMethod(&w);
    EXPECT_FALSE(edit->LineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(HasInputMethod(&w));
    GiveInputMethod(&w, ctx);
    EXPECT_TRUE(edit->LineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
}

namespace {
struct BigAdapter : ListAdapter {
    int count = 10000;
    int fills = 0;
    int GetCount() override { return count; }
    void GetView(int row, Element* view, const LayoutNode& tmpl) override {
        ++fills;
        if (!view->HasChildElements())
            view->BuildFromTemplate(tmpl);
        view->SetUserData(row);
        view->FindChildByName("txt_file")->SetText(QString("row %1").arg(row));
        view->FindChildByName("win_fileplay")->SetAttribute("show", row == 3 ? "1" : "0");
        view->Subscribe(EventType::ItemDbClick, [this](Event& e) {
            dbl << e.row;
            return true;
        });
        view->Subscribe(EventType::Command, [this](Event& e) {
            cmds << e.row;
            return false;
        });
        view->FindChildByName("btn_fileclose")->Subscribe(EventType::Command, [this, row](Event&) {
            closed << row;
            return true;
        });
    }
    QList<int> dbl, cmds, closed;
};
} // namespace

// The typed text is drawn once, by the line edit: the element under it paints no copy of it.
TEST(KitEdit, TextIsDrawnOnlyByTheLineEdit) {
    TestWnd w;
    ASSERT_TRUE(w.CreateFromXml(kTestLayout));
    ShowAndWait(&w);
    auto* edit = w.FindChildByName2<EditElement>("edit");
    edit->SetAttribute("colorText", "#ff0000");
    edit->SetText("WWWWWWWW");
    edit->LineEdit()->hide();
    const QImage img = edit->grab().toImage();
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_EQ(red, 0);
    edit->LineEdit()->show();
}

TEST(KitListView, TenThousandRowsScrollWithRecycledViews) {
    HostWnd w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_LIST"));
    w.FindChildByName("win_list")->SetAttribute("show", "1");
    ShowAndWait(&w);
    auto* lv = w.FindChildByName2<ListView>("file_listview");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->ItemHeight(), 31);
    auto a = std::make_shared<BigAdapter>();
    lv->SetAdapter(a);
    EXPECT_EQ(a->ObserverCount(), 1);
    EXPECT_EQ(lv->Count(), 10000);
    const int perPage = lv->height() / 31 + 2;
    EXPECT_LE(lv->RowViewCount(), perPage);
    auto text = [&](int row) { return lv->ViewOfRow(row)->FindChildByName("txt_file")->Text(); };
    EXPECT_EQ(text(0), "row 0");
    EXPECT_TRUE(lv->ViewOfRow(3)->FindChildByName("win_fileplay")->IsShown());

    lv->SetScrollPos(lv->ScrollMax());
    EXPECT_EQ(lv->ScrollMax(), 10000 * 31 - lv->height());
    ASSERT_NE(lv->ViewOfRow(9999), nullptr);
    EXPECT_EQ(text(9999), "row 9999");
    EXPECT_EQ(lv->ViewOfRow(0), nullptr);
    EXPECT_LE(lv->RowViewCount(), perPage); // recycled, not grown
    // A recycled view shows nothing of its previous row.
    lv->SetScrollPos(3 * 31);
    EXPECT_TRUE(lv->ViewOfRow(3)->FindChildByName("win_fileplay")->IsShown());
    EXPECT_FALSE(lv->ViewOfRow(4)->FindChildByName("win_fileplay")->IsShown());

    // Row locator.
    EXPECT_EQ(lv->RowAtOffset(0), 0);
    EXPECT_EQ(lv->RowAtOffset(31 * 9999 + 30), 9999);
    EXPECT_EQ(lv->RowAtOffset(31 * 10000), -1);
    EXPECT_EQ(lv->RowAtOffset(-1), -1);

    // Row events: click gives the row command, double click, the close button's own command.
    lv->SetScrollPos(0);
    const QPoint row2 = lv->ViewOfRow(2)->mapTo(lv, QPoint(60, 15));
    QTest::mouseClick(lv, Qt::LeftButton, {}, row2);
    EXPECT_EQ(a->cmds, QList<int>({2}));
    EXPECT_EQ(lv->SelectedRow(), 2);
    QTest::mouseDClick(lv, Qt::LeftButton, {}, row2);
    EXPECT_EQ(a->dbl, QList<int>({2}));
    Element* close = lv->ViewOfRow(1)->FindChildByName("btn_fileclose");
    close->SetAttribute("show", "1");
    a->cmds.clear();
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(a->closed, QList<int>({1}));
    EXPECT_EQ(a->cmds, QList<int>({1})); // the row's command follows the button's

    // Fewer rows after a change: the view asks again.
    a->count = 2;
    a->NotifyDataSetChanged();
    EXPECT_EQ(lv->Count(), 2);
    EXPECT_EQ(lv->ScrollMax(), 0);
    EXPECT_EQ(lv->ViewOfRow(2), nullptr);
}

// A drag released below the last row of a short list still ends (on the last row shown), and the
// row locator works by content height although such a list cannot scroll.
TEST(KitListView, ReleaseBelowTheLastRowEndsTheDrag) {
    HostWnd w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_LIST"));
    w.FindChildByName("win_list")->SetAttribute("show", "1");
    ShowAndWait(&w);
    auto* lv = w.FindChildByName2<ListView>("file_listview");
    ASSERT_NE(lv, nullptr);
    auto a = std::make_shared<BigAdapter>();
    a->count = 3;
    lv->SetAdapter(a);
    QList<int> ends;
    for (int r = 0; r < 3; ++r)
        lv->ViewOfRow(r)->Subscribe(EventType::ItemRClick, [&](Event& e) {
            ends << e.row;
            return true;
        });
    EXPECT_EQ(lv->ScrollMax(), 0);
    EXPECT_EQ(lv->ContentHeight(), 3 * 31);
    EXPECT_EQ(lv->LastShownRow(), 2);
    EXPECT_EQ(lv->RowAtOffset(2 * 31 + 5), 2);
    EXPECT_EQ(lv->RowAtOffset(3 * 31), -1);

    const QPoint onRow0(60, 15), below(60, 3 * 31 + 40);
    ASSERT_LT(below.y(), lv->height());
    QTest::mousePress(lv, Qt::LeftButton, {}, onRow0);
    QTest::mouseMove(lv, below);
    QTest::mouseRelease(lv, Qt::LeftButton, {}, below);
    EXPECT_EQ(ends, QList<int>({2}));
    // Without a press on a row, a release over no row raises nothing.
    ends.clear();
    QTest::mousePress(lv, Qt::LeftButton, {}, below);
    QTest::mouseRelease(lv, Qt::LeftButton, {}, below);
    EXPECT_TRUE(ends.isEmpty());
}

TEST(KitMenu, CommandReachesOwnerAndItemsChange) {
    TestWnd owner;
    ASSERT_TRUE(owner.Create("LAYOUT:XML_BTNPLAY"));
    Menu m;
    ASSERT_TRUE(m.Load("SMENU:menu_top"));
    EXPECT_EQ(m.ItemCount(), 0);
    m.AppendItem(7, "去除视频黑边");
    m.AppendItem(8, "不去除视频黑边");
    EXPECT_TRUE(m.CheckItem(8, true));
    EXPECT_TRUE(m.IsChecked(8));
    EXPECT_TRUE(m.SetItemText(7, "changed"));
    EXPECT_EQ(m.ItemText(7), "changed");
    // Each step runs once the menu is up; the guard ends the menu if a step fails to.
    auto choose = [](int id) {
        QTimer::singleShot(50, [id] {
            ASSERT_NE(Menu::ActiveMenu(), nullptr);
            Menu::ActiveMenu()->Choose(id);
        });
    };
    auto closeActive = [] {
        if (Menu* active = Menu::ActiveMenu())
            active->Choose(0);
    };
    choose(7);
    {
        ModalGuard guard(closeActive);
        EXPECT_EQ(m.TrackPopup(QPoint(100, 100), &owner), 7);
    }
    EXPECT_EQ(owner.menuIds, QList<int>({7}));
    // Closed without a choice: no command.
    choose(0);
    {
        ModalGuard guard(closeActive);
        EXPECT_EQ(m.TrackPopup(QPoint(100, 100), &owner), 0);
    }
    EXPECT_EQ(owner.menuIds.size(), 1);

    Menu list;
    ASSERT_TRUE(list.Load("SMENU:menu_list"));
    EXPECT_TRUE(list.HasItem(21)); // in the "打开" sub-menu
    for (int id : {23, 24, 25})
        EXPECT_TRUE(list.DeleteItem(id));
    EXPECT_FALSE(list.HasItem(24));
    EXPECT_EQ(list.ItemCount(), 3);
    choose(22);
    {
        ModalGuard guard(closeActive);
        EXPECT_EQ(list.TrackPopup(QPoint(10, 10), &owner), 22);
    }
    EXPECT_EQ(owner.menuIds.last(), 22);
    EXPECT_FALSE(list.Load("SMENU:no_such_menu"));

    // Items with cursor="hand" show the pointing hand; items without it the usual arrow.
    Menu tray;
    ASSERT_TRUE(tray.Load("SMENU:menu_tray"));
    tray.AppendItem(99, "plain");
    QList<Qt::CursorShape> shapes;
    QTimer::singleShot(50, [&] {
        QMenu* q = tray.Q();
        for (QAction* a : q->actions()) {
            if (a->isSeparator())
                continue;
            QTest::mouseMove(q, q->actionGeometry(a).center());
            QTest::qWait(20);
            shapes << q->cursor().shape();
        }
        tray.Choose(0);
    });
    {
        ModalGuard guard(closeActive);
        tray.TrackPopup(QPoint(100, 100), &owner);
    }
    ASSERT_GE(shapes.size(), 2);
    EXPECT_EQ(shapes.first(), Qt::PointingHandCursor);
    EXPECT_EQ(shapes.last(), Qt::ArrowCursor);
}

TEST(KitMessages, SendMessageFromWorkerBlocksUntilHandledOnUiThread) {
    TestWnd w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_BTNPLAY"));
    std::atomic<intptr_t> result{-1};
    std::atomic<bool> doneWhenReturned{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        result = SendMessage(&w, kDoneMsg, 4);
        doneWhenReturned = w.done.load();
        finished = true;
    });
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(result, 40);
    EXPECT_TRUE(doneWhenReturned);
    EXPECT_EQ(w.handledOn, QThread::currentThreadId());
    // On the UI thread it is a direct call.
    w.done = false;
    EXPECT_EQ(SendMessage(&w, kDoneMsg, 1), 10);
    EXPECT_TRUE(w.done);
    EXPECT_EQ(SendMessage(&w, kOtherMsg, 1), 0); // not handled

    // Copy-data: UTF-16 text with its terminating zero; kind 2 without data.
    EXPECT_EQ(SendCopyData(&w, kPathKind, Utf16Payload("/tmp/影音.mp4")), 1);
    EXPECT_EQ(SendCopyData(&w, kBareKind, QByteArray()), 1);
    ASSERT_EQ(w.copies.size(), 2);
    EXPECT_EQ(w.copies[0], qMakePair(intptr_t(1), QString("/tmp/影音.mp4")));
    EXPECT_EQ(w.copies[1], qMakePair(intptr_t(2), QString()));
    EXPECT_EQ(Utf16Payload("ab").size(), 6);
}

TEST(KitDialog, ModalResultsFromButtonsKeysAndClose) {
    struct Case {
        const char* what;
        int expect;
    } cases[] = {
        {"btn_dir_ok", 1}, {"btn_dir_cancel", 2}, {"btn_close", 8}, {"esc", 2}, {"enter", 1}, {"close", 2},
    };
    for (const auto& c : cases) {
        HostDialog dlg("LAYOUT:XML_TIP");
        ModalGuard guard([&] { dlg.EndDialog(-1); });
        QTimer::singleShot(100, [&] {
            Activate(&dlg);
            const QString what = c.what;
            if (what == "esc")
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else if (what == "enter")
                QTest::keyClick(&dlg, Qt::Key_Return);
            else if (what == "close")
                dlg.close();
            else if (Element* e = dlg.FindChildByName(what))
                Click(e);
            else
                ADD_FAILURE() << "no element " << c.what;
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.expect) << c.what;
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST(KitWindowServices, SlideAnimationEndsAtTheRightRectangle) {
    HostWnd w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_BOT"));
    const QRect r(100, 500, 800, 70);
    w.setGeometry(r);
    auto waitEnd = [&] {
        QElapsedTimer t;
        t.start();
        while (IsAnimating(&w) && t.elapsed() < 2000)
            QTest::qWait(5);
        return t.elapsed();
    };
    ASSERT_TRUE(AnimateWindow(&w, 100, AW_SLIDE | AW_VER_NEGATIVE)); // show, sliding up
    EXPECT_TRUE(w.isVisible());                                      // shown at once
    waitEnd();
    EXPECT_EQ(w.geometry(), r);
    EXPECT_EQ(w.Root()->pos(), QPoint(0, 0));
    EXPECT_FALSE(AnimateWindow(&w, 50, AW_SLIDE | AW_VER_NEGATIVE)); // already shown
    // A hide returns at once, without running a loop of its own; the window goes at the end.
    ASSERT_TRUE(AnimateWindow(&w, 100, AW_SLIDE | AW_HIDE | AW_VER_POSITIVE));
    EXPECT_TRUE(w.isVisible());
    EXPECT_GE(waitEnd(), 80);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.geometry(), r);
    EXPECT_EQ(w.Root()->pos(), QPoint(0, 0));
    EXPECT_FALSE(AnimateWindow(&w, 50, AW_SLIDE | AW_HIDE | AW_HOR_POSITIVE)); // already hidden

    // Shown by someone else while sliding out (a file ended, the idle bar comes back): stays shown
    // once the slide's time has passed, with its content in place.
    w.show();
    ASSERT_TRUE(AnimateWindow(&w, 100, AW_SLIDE | AW_HIDE | AW_VER_POSITIVE));
    QTest::qWait(30);
    w.show();
    EXPECT_FALSE(IsAnimating(&w));
    QTest::qWait(200);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Root()->pos(), QPoint(0, 0));
    // Hidden by someone else while sliding in: stays hidden.
    w.hide();
    ASSERT_TRUE(AnimateWindow(&w, 100, AW_SLIDE | AW_VER_NEGATIVE));
    QTest::qWait(30);
    w.hide();
    QTest::qWait(200);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(IsAnimating(&w));
    EXPECT_EQ(w.Root()->pos(), QPoint(0, 0));
    w.show();
    // A show while a hide slides ends the hide: the window stays.
    ASSERT_TRUE(AnimateWindow(&w, 100, AW_SLIDE | AW_HIDE | AW_VER_POSITIVE));
    QTest::qWait(30);
    EXPECT_FALSE(AnimateWindow(&w, 100, AW_SLIDE | AW_VER_NEGATIVE));
    QTest::qWait(150);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(IsAnimating(&w));

    // Monitor geometry, cursor counter, topmost.
    EXPECT_FALSE(MonitorRect(&w).isEmpty());
    EXPECT_TRUE(MonitorRect(&w).contains(MonitorWorkArea(&w)));
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(true), 0);
    w.show();
    SetTopmost(&w, true);
    EXPECT_TRUE(IsTopmost(&w));
    SetTopmost(&w, false);
    EXPECT_FALSE(IsTopmost(&w));
}

// What every X11 desktop needs, compositor or not: owned windows name their owner, a window
// meant to be invisible has no pixels at all, and a translucent window shows only where it draws.
TEST(KitDesktop, OwnedWindowsNameTheirOwnerAndInvisibleMeansNoShape) {
    HostWnd owner, tool, plain;
    ASSERT_TRUE(owner.Create("LAYOUT:XML_MAINWND"));
    ASSERT_TRUE(tool.Create("LAYOUT:XML_BTNPLAY", &owner));
    ASSERT_TRUE(plain.Create("LAYOUT:XML_PLAYER", &owner));
    owner.setGeometry(100, 100, 800, 500);
    tool.setGeometry(400, 300, 100, 100);
    ShowAndWait(&owner);
    ShowAndWait(&tool);
    ShowAndWait(&plain);
    EXPECT_EQ(TransientFor(&tool), owner.winId());
    EXPECT_EQ(TransientFor(&plain), owner.winId());
    EXPECT_EQ(TransientFor(&owner), 0u);

    if (CompositorRunning())
        return; // a compositor runs here: opacity does the work
    owner.SetAttribute("alpha", "1");
    EXPECT_TRUE(owner.HasEmptyShape());
    owner.resize(900, 600); // a relayout keeps it invisible
    QTest::qWait(30);
    EXPECT_TRUE(owner.HasEmptyShape());
    EXPECT_TRUE(owner.InputShape().isEmpty());
    owner.SetAttribute("alpha", "255");
    QTest::qWait(30);
    EXPECT_FALSE(owner.HasEmptyShape());
    EXPECT_FALSE(owner.InputShape().isEmpty());

    // The round play button: its corners are not part of the window.
    QTest::qWait(30);
    EXPECT_TRUE(tool.InputShape().contains(QPoint(50, 50)));
    EXPECT_FALSE(tool.InputShape().contains(QPoint(2, 2)));
    EXPECT_FALSE(tool.InputShape().contains(QPoint(97, 97)));
}

// Without a compositor a pixel shows at full strength or not at all: shadows and soft frames are
// not part of the shape (they would show as solid dark rings and frames), the bodies are.
TEST(KitDesktop, WithoutACompositorShadowsAreLeftOutOfTheShape) {
    if (CompositorRunning())
        return; // a compositor blends here
    HostWnd button, tip;
    ASSERT_TRUE(button.Create("LAYOUT:XML_BTNPLAY"));
    ASSERT_TRUE(tip.Create("LAYOUT:XML_TIP"));
    button.setGeometry(100, 100, 100, 100);
    tip.setGeometry(300, 100, 376, 240);
    ShowAndWait(&button);
    ShowAndWait(&tip);
    QTest::qWait(30);
    // The round button (radius 37) and its shadow ring (to radius 42) round the centre 50,50.
    for (const QPoint p : {QPoint(50, 50), QPoint(50, 15), QPoint(85, 50)})
        EXPECT_TRUE(button.InputShape().contains(p)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(50, 11), QPoint(50, 9), QPoint(89, 50), QPoint(11, 50)})
        EXPECT_FALSE(button.InputShape().contains(p)) << p.x() << "," << p.y();
    // The dialog's body starts 5 px in; its shadow frame is outside the shape.
    for (const QPoint p : {QPoint(1, 120), QPoint(3, 120), QPoint(188, 2), QPoint(372, 120)})
        EXPECT_FALSE(tip.InputShape().contains(p)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(5, 120), QPoint(188, 5), QPoint(370, 234)})
        EXPECT_TRUE(tip.InputShape().contains(p)) << p.x() << "," << p.y();
}

// Windows that lie over a resizable window's edges lend them their outer band: the window over
// its body (inset by the border), and one that reaches past its top and bottom (like a side
// panel). Drags there resize the window by its edge next to them, through its own size limit.
TEST(KitResize, WindowsOverTheEdgesResizeTheirTarget) {
    struct Limited : HostWnd {
        bool OnSizing(Edge, QRect& r) override {
            if (r.width() >= 300)
                return false;
            r.setWidth(300);
            return true;
        }
    };
    const char* frame =
        R"(<layout size="600,400" margin="5,5,5,5" resizable="1"><root colorBkgnd="#203040"/></layout>)";
    const char* body = R"(<layout size="100,100"><root colorBkgnd="#405060"/></layout>)";
    const QRect start(100, 100, 600, 400);
    struct Case {
        const char* what;
        int window;   // 0: the body, 1: the side panel, 2: the window itself
        QPoint press; // in that window
        QPoint by;
        QRect want; // the frame afterwards
    } cases[] = {
        {"body, right edge", 0, {588, 195}, {50, 0}, {100, 100, 650, 400}},
        {"body, bottom-left corner", 0, {1, 388}, {-30, 20}, {70, 100, 630, 420}},
        {"body, top edge", 0, {300, 2}, {0, -25}, {100, 75, 600, 425}},
        {"body, middle: no resize", 0, {300, 200}, {40, 40}, start},
        {"panel, right edge", 1, {98, 235}, {60, 0}, {100, 100, 660, 400}},
        {"panel, right edge above the frame: no resize", 1, {98, 10}, {60, 0}, start},
        {"panel, left edge (inside the frame): no resize", 1, {1, 235}, {60, 0}, start},
        {"body, right edge, down to the frame's limit", 0, {588, 195}, {-400, 0}, {100, 100, 300, 400}},
        // Its own border and as much inside it (the border's shadow may not be shown at all).
        {"the window's border, left edge", 2, {2, 200}, {-30, 0}, {70, 100, 630, 400}},
        {"the window, 8 px in from its bottom", 2, {300, 392}, {0, 20}, {100, 100, 600, 420}},
        {"the window, 12 px in: no resize", 2, {12, 200}, {-30, 0}, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Limited target;
        HostWnd inner, panel;
        ASSERT_TRUE(target.CreateFromXml(frame));
        ASSERT_TRUE(inner.CreateFromXml(body, &target));
        ASSERT_TRUE(panel.CreateFromXml(body, &target));
        target.setGeometry(start);
        inner.setGeometry(start.adjusted(5, 5, -5, -5));
        panel.setGeometry(start.right() - 5 - 99, start.y() - 35, 100, start.height() + 100);
        inner.SetResizeTarget(&target, 5);
        panel.SetResizeTarget(&target, 5);
        ShowAndWait(&target);
        ShowAndWait(&inner);
        ShowAndWait(&panel);
        HostWnd* w = c.window == 0 ? &inner : c.window == 1 ? static_cast<HostWnd*>(&panel) : &target;
        // The pointer's way on the screen (a window that is resized by its left or top edge moves).
        const QPoint from = w->mapToGlobal(c.press);
        QTest::mousePress(w, Qt::LeftButton, {}, c.press);
        EXPECT_EQ(w->EdgeDragging(), c.want != start);
        QTest::mouseMove(w, w->mapFromGlobal(from + c.by / 2));
        QTest::mouseMove(w, w->mapFromGlobal(from + c.by));
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(from + c.by));
        EXPECT_EQ(target.geometry(), c.want);
        EXPECT_FALSE(w->EdgeDragging());
    }
    // A maximised window keeps its size.
    HostWnd target, inner;
    ASSERT_TRUE(target.CreateFromXml(frame));
    ASSERT_TRUE(inner.CreateFromXml(body, &target));
    target.setGeometry(start);
    inner.setGeometry(start.adjusted(5, 5, -5, -5));
    inner.SetResizeTarget(&target, 5);
    target.showMaximized();
    ShowAndWait(&inner);
    const QRect maxed = target.geometry();
    QTest::mousePress(&inner, Qt::LeftButton, {}, QPoint(588, 195));
    EXPECT_FALSE(inner.EdgeDragging());
    QTest::mouseRelease(&inner, Qt::LeftButton, {}, QPoint(588, 195));
    EXPECT_EQ(target.geometry(), maxed);
}

// A window manager takes a window over by reparenting it into a frame window of its own, which it
// builds at 1x1 in the corner of the screen and moves and sizes in steps. Qt derives the frame
// margins from that frame when a configure event arrives and keeps them until the window's
// geometry changes again, so frameGeometry() can stay at the half-built frame's size for good.
// Here the test plays the window manager's part (this program runs without one) with the steps
// that left the player's main window at 1x1 in its corner: the rectangle every placement starts
// from must be where the window really is on the screen.
TEST(KitDesktop, WindowRectIsTheRealPlaceWhileTheWindowManagerBuildsItsFrame) {
    const char* xml = R"(<layout size="600,400"><root colorBkgnd="#305070"/></layout>)";
    HostWnd w;
    ASSERT_TRUE(w.CreateFromXml(xml));
    w.setGeometry(409, 189, 600, 400);
    ShowAndWait(&w);
    const QRect real(409, 189, 602, 400);
    FakeFrame wm(w.winId());
    ASSERT_TRUE(wm.ok());
    wm.ResizeClient(real.width(), real.height()); // the client first, in a frame still 1x1
    QTest::qWait(200);
    wm.MoveFrame(real.x(), real.y());
    wm.TellPlace(real);
    QTest::qWait(200);
    wm.ResizeFrame(real.width(), real.height()); // the frame's size last: the client hears nothing
    QTest::qWait(200);
    EXPECT_EQ(w.geometry(), real);
    EXPECT_EQ(w.WindowRect(), real);
    EXPECT_EQ(ScreenRect(&w), real);
}

// Under a window manager (run with one: kit_kit_openbox). The window manager restacks on every
// click; an owned window must stay above its owner whichever of the two the user clicks, also
// when it was shown before its owner (as the main window's bars and list are at start-up).
TEST(KitUnderWindowManager, OwnedWindowShownFirstStaysAboveItsOwnerOnClicks) {
    const char* ownerXml = R"(<layout size="600,400"><root colorBkgnd="#305070"/></layout>)";
    const char* ownedXml = R"(<layout size="200,100" toolWindow="1"><root colorBkgnd="#c04040"/></layout>)";
    HostWnd owner, owned;
    ASSERT_TRUE(owner.CreateFromXml(ownerXml));
    ASSERT_TRUE(owned.CreateFromXml(ownedXml, &owner));
    owner.setGeometry(100, 100, 600, 400);
    owned.setGeometry(400, 400, 200, 100);
    ShowAndWait(&owned);
    ShowAndWait(&owner);
    RaiseWindow(&owned);
    // Bottom to top, as the window manager stacks its windows.
    auto level = [](QWidget* w) {
        QProcess p;
        p.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        p.waitForFinished(5000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).section('#', 1);
        int at = 0;
        for (const QString& id : out.split(',', Qt::SkipEmptyParts)) {
            if (id.trimmed().toULong(nullptr, 16) == w->winId())
                return at;
            ++at;
        }
        return -1;
    };
    auto above = [&] { return level(&owner) >= 0 && level(&owned) > level(&owner); };
    ASSERT_TRUE(QTest::qWaitFor(above, 3000));
    auto clickAt = [&](QPoint p) {
        QProcess::execute("xdotool",
                          {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
        QTest::qWait(300); // the window manager restacks at once; give it time to do otherwise
    };
    const struct {
        const char* what;
        QPoint at;
    } clicks[] = {
        {"the owner", {200, 200}}, {"the owned window", {500, 450}}, {"the owner again", {300, 300}}};
    for (const auto& c : clicks) {
        clickAt(c.at);
        EXPECT_TRUE(above()) << "after a click on " << c.what << ": owner at level " << level(&owner)
                             << ", owned window at " << level(&owned);
    }
}

TEST(KitRealWindow, HandlerCreatesStableNativeChild) {
    int created = 0;
    RegisterRealWndHandler("ffplay_wnd", [&](RealWndElement* e) {
        ++created;
        EXPECT_EQ(e->WndName(), "mainWindow");
        return new QWidget;
    });
    HostWnd w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_PLAYER"));
    auto* rw = w.FindChildByName2<RealWndElement>("ffwnd");
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(created, 1);
    w.resize(640, 360);
    ShowAndWait(&w);
    const uintptr_t id = rw->NativeId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(rw->RealWindow()->size(), QSize(640, 360));
    w.resize(800, 450);
    w.hide();
    w.show();
    rw->SetAttribute("enable", "0");
    EXPECT_EQ(rw->NativeId(), id);
    EXPECT_EQ(rw->RealWindow()->size(), QSize(800, 450));
    EXPECT_TRUE(rw->RealWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    RegisterRealWndHandler("ffplay_wnd", nullptr);
}

TEST(KitRealWindow, DisabledSurfaceLetsRealClicksReachTheHost) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    struct Host : HostWnd {
        QList<QPoint> downs;
        bool OnLButtonDown(const QPoint& p) override {
            downs << p;
            return true;
        }
    } w;
    ASSERT_TRUE(w.Create("LAYOUT:XML_PLAYER"));
    auto* rw = w.FindChildByName2<RealWndElement>("ffwnd");
    w.setGeometry(100, 100, 320, 240);
    ShowAndWait(&w);
    rw->SetAttribute("enable", "0");
    EXPECT_NE(rw->NativeId(), 0u);
    QTest::qWait(50);
    const QPoint g = w.mapToGlobal(QPoint(160, 120));
    QProcess::execute("xdotool", {"mousemove", QString::number(g.x()), QString::number(g.y()), "click", "1"});
    QElapsedTimer t;
    t.start();
    while (w.downs.isEmpty() && t.elapsed() < 2000)
        QTest::qWait(20);
    ASSERT_EQ(w.downs.size(), 1);
    EXPECT_EQ(w.downs[0], QPoint(160, 120));
}

TEST(KitSkins, StripStatesDifferAndRenderAtTwiceTheScale) {
    ASSERT_NE(Skin("_skin.btn.play").kind, SkinKind::None) << "the skin table is missing";
    const QPixmap n = RenderSkin("_skin.btn.play", QSize(30, 30), 2.0, 0);
    const QPixmap d = RenderSkin("_skin.btn.play", QSize(30, 30), 2.0, 3);
    EXPECT_EQ(n.size(), QSize(60, 60));
    EXPECT_NE(n.toImage(), d.toImage());
    // Unknown skins draw a visible placeholder, not nothing.
    const QImage ph = RenderSkin("_skin.no_such", QSize(20, 20), 1.0).toImage();
    EXPECT_GT(qAlpha(ph.pixel(10, 10)), 0);
    EXPECT_FALSE(HasSkin("_skin.no_such"));
    EXPECT_FALSE(Icon("ICON_LOGO").isNull());
    EXPECT_EQ(IconPixmap("ICON_LOGO:24", 24, 2.0).size(), QSize(48, 48));
}
