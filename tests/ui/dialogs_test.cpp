// TipDlg and AboutDlg: texts, layouts, padding rule and result codes.
#include "kit/kit.h"
#include "online/endpoints.h"
#include "tests/kit/modalguard.h"
#include "tests/kit/qtenv.h"
#include "ui/aboutdlg.h"
#include "ui/dialogs.h"
#include "ui/tipdlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Returns a placeholder naming the element when it is absent, so a missing element fails the
// comparison with a readable value instead of dereferencing null.
QString TextOf(kit::HostWnd& w, const char* name) {
    kit::Element* e = w.FindChildByName(name);
    return e ? e->Text() : QString("<missing %1>").arg(name);
}

// ASSERT_NE in a void helper returns only from this helper on null. The click lands on the
// element's centre in its own coordinates.
void Click(kit::Element* e) {
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
}

// Runs the dialog modally and clicks the named element once it is up.
int RunAndClick(kit::HostDialog& dlg, const char* name) {
    // The timer fires 80 ms later, inside the event loop DoModal runs, so the click reaches a
    // shown dialog. The guard's callback ends the dialog with -1, a code none of the buttons here
    // return.
    QTimer::singleShot(80, &dlg, [&dlg, name] { Click(dlg.FindChildByName(name)); });
    ModalGuard guard([&dlg] { dlg.EndDialog(-1); });
    return dlg.DoModal(nullptr);
}
} // namespace

// The constructor's texts land as checked here: the first in pro_text, the next three in
// flush_str1 to flush_str3, the fifth and sixth on the buttons and the seventh in title_name. With
// no eighth text, flush_str4 stays hidden.
TEST(TipDlg, TextsLandInTheirElements) {
    TipDlg d("消息", "第一行", "第二行", "", "下载更新", "取消", "更新");
    ASSERT_TRUE(d.Create("LAYOUT:XML_TIP"));
    EXPECT_EQ(TextOf(d, "title_name"), "更新");
    EXPECT_EQ(TextOf(d, "pro_text"), "消息");
    EXPECT_EQ(TextOf(d, "flush_str1"), "第一行");
    EXPECT_EQ(TextOf(d, "flush_str2"), "第二行");
    EXPECT_EQ(TextOf(d, "flush_str3"), "");
    EXPECT_EQ(TextOf(d, "title_str"), ""); // never filled
    EXPECT_EQ(TextOf(d, "btn_dir_ok"), "下载更新");
    EXPECT_EQ(TextOf(d, "btn_dir_cancel"), "取消");
    EXPECT_FALSE(d.FindChildByName("flush_str4")->IsShown());
}

// Padding follows how many of message, first and second line are filled: none gives 32, one 26,
// two 19, three 13. For example, {"", "a", ...} fills one and expects 26. A third or fourth line
// switches to the notes layout: padding "20,-25", a left-aligned message and flush_str4 shown.
TEST(TipDlg, PaddingRuleAndNotesLayout) {
    struct Case {
        const char* msg;
        const char* l1;
        const char* l2;
        const char* l3;
        const char* l4;
        const char* padding;
        bool notes;
    } cases[] = {
        {"m", "", "", "", "", "26", false},   // a message alone
        {"m", "a", "", "", "", "19", false},  // one more line
        {"m", "a", "b", "", "", "13", false}, // two more lines
        {"", "a", "", "", "", "26", false},   // two of the three empty
        {"", "", "", "", "", "32", false},    // nothing at all
        {"m", "a", "b", "c", "", "20,-25", true}, {"m", "", "", "", "d", "20,-25", true},
    };
    for (const auto& c : cases) {
        TipDlg d(c.msg, c.l1, c.l2, c.l3, "确定", "取消", "提示", c.l4);
        ASSERT_TRUE(d.Create("LAYOUT:XML_TIP"));
        // Names the failing case by its five texts joined with slashes, e.g. "m/a/b//" for the
        // third case.
        SCOPED_TRACE(std::string(c.msg) + "/" + c.l1 + "/" + c.l2 + "/" + c.l3 + "/" + c.l4);
        EXPECT_EQ(d.FindChildByName("tip_window")->Attribute("padding"), c.padding);
        EXPECT_EQ(d.NotesLayout(), c.notes);
        EXPECT_EQ(d.FindChildByName("flush_str4")->IsShown(), c.notes);
        EXPECT_EQ(d.FindChildByName("pro_text")->Attribute("align"), c.notes ? "left" : "center");
        EXPECT_EQ(TextOf(d, "flush_str3"), c.l3);
        // flush_str4 is compared only in the notes layout, since the other cases leave it hidden.
        if (c.notes) {
            EXPECT_EQ(TextOf(d, "flush_str4"), c.l4);
        }
    }
    // A short notice sits in the middle of the text column.
    TipDlg d("文件打开失败", "", "", "", "确定", "取消", "提示");
    ASSERT_TRUE(d.Create("LAYOUT:XML_TIP"));
    d.show();
    // Real geometry exists only once the window is exposed, so the centring check waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const int column = d.FindChildByName("tip_window")->height();
    const QRect msg = d.FindChildByName("pro_text")->geometry();
    // The message centre may stray a quarter of the column from its middle: a 200 px column
    // accepts centres from 50 to 150.
    EXPECT_NEAR(msg.center().y(), column / 2, column / 4);
}

// The dialog is built with an empty cancel text. Ok, cancel and close return 1, 2 and 8. After
// DoModal the cancel button is still shown, enabled and blank.
TEST(TipDlg, ResultCodesAndEmptyCancelStillShown) {
    struct Case {
        const char* element;
        int result;
    } cases[] = {{"btn_dir_ok", 1}, {"btn_dir_cancel", 2}, {"btn_close", 8}};
    for (const auto& c : cases) {
        TipDlg d("当前已是最新版!", "", "", "", "确定", "", "提示");
        EXPECT_EQ(RunAndClick(d, c.element), c.result) << c.element;
        kit::Element* cancel = d.FindChildByName("btn_dir_cancel");
        EXPECT_TRUE(cancel->IsShown());
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_EQ(cancel->Text(), "");
    }
}

TEST(AboutDlg, VersionLinksOpenTheBrowserAndLeaveTheBoxOpen) {
    QStringList opened;
    // Replaces the browser call with a recorder; it is set back to nullptr at the end of the test.
    AboutDlg::SetUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    AboutDlg d;
    bool stillRunning = false;
    // Both links are clicked in one callback. stillRunning is sampled before the OK click, proving
    // that neither link ended the modal loop.
    QTimer::singleShot(80, &d, [&] {
        Click(d.FindChildByName("ui_weburl"));
        Click(d.FindChildByName("ui_weburlkf"));
        stillRunning = d.IsRunning() && d.isVisible();
        Click(d.FindChildByName("btn_dir_ok"));
    });
    {
        // The braces release the guard as soon as DoModal returns, before the text checks.
        ModalGuard guard([&d] { d.EndDialog(-1); });
        EXPECT_EQ(d.DoModal(nullptr), 1);
    }
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(opened, QStringList({endpoints::ProductPageUrl(), endpoints::CustomerServicePageUrl()}));
    EXPECT_EQ(TextOf(d, "txt_ver"), "1.1.5");
    EXPECT_EQ(TextOf(d, "ui_weburl"), endpoints::ProductPageUrl());
    EXPECT_EQ(TextOf(d, "ui_weburlkf"), "点击连接客服");
    EXPECT_EQ(TextOf(d, "title_name"), "关于Velmo影音");

    AboutDlg closeBox;
    EXPECT_EQ(RunAndClick(closeBox, "btn_close"), 8);
    AboutDlg::SetUrlOpener(nullptr);
}

// The folder dialog as the user meets it (every other test replaces it): two folders picked with
// Ctrl+click in Qt's own dialog both come back.
TEST(OpenFoldersDialog, SeveralFoldersChosenWithCtrlClickComeBack) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // "b" is created but never clicked, so the result must hold exactly the two folders picked.
    for (const char* name : {"第1集", "b", "c"})
        ASSERT_TRUE(QDir(tmp.path()).mkdir(name));
    // The reason starts as "did not come up" and is cleared only just before the final click. Any
    // early return, including no dialog found, leaves a message for the assertion after the dialog
    // returns.
    QString failure = "the dialog did not come up";
    QTimer::singleShot(100, [&] {
        QFileDialog* dlg = nullptr;
        // Keeps the last visible QFileDialog among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dlg = d;
        if (!dlg)
            return;
        // Any step that fails ends the dialog, so that the test goes on and says why.
        struct Reject {
            QFileDialog* d;
            QString& failure;
            // Runs on every return path of the callback and rejects only when a failure is set, so
            // RunOpenFoldersDialog returns and the test can report why.
            ~Reject() {
                if (!failure.isEmpty())
                    d->reject();
            }
        } reject{dlg, failure};
        dlg->setDirectory(tmp.path());
        auto* view = dlg->findChild<QListView*>("listView");
        if (!view) {
            failure = "no list view";
            return;
        }
        // Scans only the rows directly under the view's root. It returns an invalid index when no
        // row shows that text.
        auto indexOf = [&](const QString& name) {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                const QModelIndex i = view->model()->index(r, 0, view->rootIndex());
                if (i.data().toString() == name)
                    return i;
            }
            return QModelIndex();
        };
        QElapsedTimer t;
        t.start();
        // The model lists the folder after a delay, so this polls every 20 ms for up to 5 s until
        // both folders appear.
        while ((!indexOf("第1集").isValid() || !indexOf("c").isValid()) && t.elapsed() < 5000)
            QTest::qWait(20);
        const QModelIndex first = indexOf("第1集"), third = indexOf("c");
        if (!first.isValid() || !third.isValid()) {
            failure = "the folders were not listed";
            return;
        }
        // A plain click selects the first folder. The Ctrl+click adds the third without dropping
        // it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(third).center());
        QTest::qWait(50);
        auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
        // Starts from the box's first button, then takes the last one with AcceptRole. A disabled
        // button means the selection was not taken as folders.
        QPushButton* choose = box ? qobject_cast<QPushButton*>(box->buttons().value(0)) : nullptr;
        for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                choose = qobject_cast<QPushButton*>(b);
        if (!choose || !choose->isEnabled()) {
            failure = "no enabled choose button";
            return;
        }
        // Cleared before the click so the Reject destructor does not cancel the accepted dialog.
        failure.clear();
        QTest::mouseClick(choose, Qt::LeftButton);
    });
    QStringList chosen = velmo::RunOpenFoldersDialog(nullptr);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The order of the returned paths is not checked, so both lists are compared sorted. QString
    // sorting puts "c" before "第1集".
    chosen.sort();
    EXPECT_EQ(chosen, QStringList({tmp.filePath("c"), tmp.filePath("第1集")}));
}

// Qt's own open-file dialog speaks Chinese like the rest of the program, and shows the media
// files first.
TEST(OpenFilesDialog, ChineseWithTheMediaFilterFirst) {
    // Qt's translations must be installed before the dialog is built, or its texts stay English.
    ASSERT_TRUE(velmo::InstallQtTranslations()) << "Qt's translations (qt6-translations-l10n) are missing";
    QString filter, cancel, lookIn;
    bool shown = false;
    // For each visible file dialog the callback records the selected filter, the Cancel text and
    // the look-in label, then rejects it. RunOpenFilesDialog therefore returns an empty list.
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg || !dlg->isVisible())
                continue;
            shown = true;
            filter = dlg->selectedNameFilter();
            if (auto* box = dlg->findChild<QDialogButtonBox*>())
                if (QPushButton* b = box->button(QDialogButtonBox::Cancel))
                    cancel = b->text();
            if (auto* label = dlg->findChild<QLabel*>("lookInLabel"))
                lookIn = label->text();
            dlg->reject();
        }
    });
    EXPECT_TRUE(velmo::RunOpenFilesDialog(nullptr).isEmpty());
    ASSERT_TRUE(shown);
    // The selected filter is the default one, so this checks that the media filter comes first and
    // that its label is Chinese.
    EXPECT_TRUE(filter.startsWith("媒体文件 (*.")) << filter.toStdString();
    for (const char* ext : {"*.mp4", "*.mkv", "*.mp3", "*.flv"})
        EXPECT_TRUE(filter.contains(ext)) << ext;
    EXPECT_EQ(cancel, "取消");
    EXPECT_FALSE(lookIn.isEmpty());
    // The label must be translated: non-empty and not Qt's English text.
    EXPECT_NE(lookIn, "Look in:");
}
