// Every window layout loads, holds the elements the windows rely on in their initial state, and
// every skin it names has a picture. With VELMO_SHOT_DIR set, a picture of each window is saved.
#include "kit/kit.h"
#include "tests/kit/qtenv.h"

#include <QDir>
#include <QTest>

namespace {
// One entry per layout: the resource name given to HostWnd::Create, and the element names that
// must each resolve through FindChildByName, with a failure reported as "layout: name".
struct Required {
    const char* layout;
    QStringList names;
};

// This table also serves as the full list of layouts. The first test compares its length with
// kit::LayoutNames(), so a layout added without a row here fails even if the layout loads.
const Required kRequired[] = {
    {"LAYOUT:XML_MAINWND",
     {"win_main", "win_top", "file_win", "logo", "btn_close", "btn_max", "btn_restore", "btn_min", "btn_menu",
      "btn_more", "text_more", "win_file", "btn_addfile", "text_addfile", "btn_addfolder",
      "shellnotifyicon"}},
    {"LAYOUT:XML_TOP",
     {"win_top", "file_win", "logo", "file_title", "btn_close", "btn_max", "btn_restore", "btn_min",
      "btn_menu", "btn_more", "text_more"}},
    {"LAYOUT:XML_BOT",
     {"win_bot",        "win_slider",     "btn_back",      "slider_progress", "btn_front",
      "win_time",       "play_hour_time", "play_min_time", "play_sec_time",   "total_hour_time",
      "total_min_time", "total_sec_time", "btn_quit",      "btn_last",        "btn_play_pause",
      "btn_next",       "btn_volume",     "slider_volume", "btn_fullsc",      "btn_clearbs",
      "btn_batch",      "text_batch",     "btn_file",      "text_file"}},
    {"LAYOUT:XML_LIST",
     {"btn_list_sw", "win_list", "btn_addfile", "edit_search", "btn_search", "img_line", "file_listview"}},
    {"LAYOUT:XML_PLAYER", {"ffwnd"}},
    {"LAYOUT:XML_BTNPLAY", {"dlg_btnplay"}},
    {"LAYOUT:XML_TIP",
     {"title_name", "btn_close", "tip_window", "title_str", "pro_text", "flush_str1", "flush_str2",
      "flush_str3", "flush_str4", "ok_win", "btn_dir_ok", "btn_dir_cancel"}},
    {"LAYOUT:XML_ABOUT", {"title_name", "btn_close", "ui_weburl", "ui_weburlkf", "btn_dir_ok"}},
    {"LAYOUT:XML_KEYS",
     {"title_name", "btn_close", "keys_names1", "keys_keys1", "keys_names2", "keys_keys2", "keys_hint",
      "btn_dir_ok"}},
};

// Initial states the windows read from their layouts.
struct State {
    // Each row creates a fresh window of this layout, so a state read by one row never carries
    // into the next.
    const char* layout;
    const char* name;
    // Expected IsShown, isEnabled and UserData results right after Create, before any window code
    // has touched the element.
    bool shown;
    bool enabled;
    // Compared with UserData(); among these rows only btn_volume expects 1.
    int data;
};
// The same element name may appear under two layouts, as btn_restore does for MAINWND and TOP,
// because each row is checked in its own window.
const State kStates[] = {
    {"LAYOUT:XML_MAINWND", "btn_restore", false, true, 0},
    {"LAYOUT:XML_TOP", "btn_restore", false, true, 0},
    {"LAYOUT:XML_BOT", "win_slider", false, true, 0},
    {"LAYOUT:XML_BOT", "win_time", false, true, 0},
    {"LAYOUT:XML_BOT", "btn_quit", true, false, 0},
    {"LAYOUT:XML_BOT", "btn_last", true, false, 0},
    {"LAYOUT:XML_BOT", "btn_next", true, false, 0},
    {"LAYOUT:XML_BOT", "btn_fullsc", true, false, 0},
    {"LAYOUT:XML_BOT", "btn_clearbs", true, false, 0},
    {"LAYOUT:XML_BOT", "btn_play_pause", true, true, 0},
    {"LAYOUT:XML_BOT", "btn_volume", true, true, 1},
    {"LAYOUT:XML_BOT", "btn_batch", true, true, 0},
    {"LAYOUT:XML_BOT", "btn_file", true, true, 0},
    {"LAYOUT:XML_LIST", "btn_list_sw", false, true, 0},
    {"LAYOUT:XML_LIST", "win_list", false, true, 0},
};
} // namespace

TEST(Layouts, EveryLayoutLoadsWithTheNamedElements) {
    // When the variable is unset or empty, no directory is made and no picture is saved.
    const QString shots = qEnvironmentVariable("VELMO_SHOT_DIR");
    for (const auto& r : kRequired) {
        kit::HostWnd w;
        // ASSERT ends the whole test at the first layout that fails to load, so the layouts after
        // it go unchecked.
        ASSERT_TRUE(w.Create(r.layout)) << r.layout;
        for (const QString& n : r.names)
            EXPECT_NE(w.FindChildByName(n), nullptr) << r.layout << ": " << n.toStdString();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            // The file takes its name from the text after the colon, e.g. "LAYOUT:XML_TOP" is
            // saved as XML_TOP.png in the shot directory.
            w.grab().save(shots + "/" + QString(r.layout).section(':', 1) + ".png");
        }
    }
    // Only the counts are compared, so the table must list each registered layout exactly once.
    EXPECT_EQ(kit::LayoutNames().size(), int(std::size(kRequired)));
}

TEST(Layouts, InitialStatesAndKinds) {
    for (const auto& s : kStates) {
        kit::HostWnd w;
        ASSERT_TRUE(w.Create(s.layout));
        kit::Element* e = w.FindChildByName(s.name);
        ASSERT_NE(e, nullptr) << s.name;
        EXPECT_EQ(e->IsShown(), s.shown) << s.layout << " " << s.name;
        EXPECT_EQ(e->isEnabled(), s.enabled) << s.layout << " " << s.name;
        EXPECT_EQ(e->UserData(), s.data) << s.layout << " " << s.name;
    }
    kit::HostWnd bot;
    ASSERT_TRUE(bot.Create("LAYOUT:XML_BOT"));
    // Both sliders are fetched first so that a null from either one stops the test before the Max
    // and Value reads below.
    auto* progress = bot.FindChildByName2<kit::SliderBar>("slider_progress");
    auto* volume = bot.FindChildByName2<kit::SliderBar>("slider_volume");
    ASSERT_TRUE(progress && volume);
    EXPECT_EQ(progress->Max(), 10000);
    EXPECT_EQ(volume->Max(), 128);
    EXPECT_EQ(volume->Value(), 60);
    // The expected text includes the spaces around the digits, so the layout's value must keep
    // them.
    EXPECT_EQ(bot.FindChildByName("play_min_time")->Text(), " 00 ");

    kit::HostWnd list;
    ASSERT_TRUE(list.Create("LAYOUT:XML_LIST"));
    auto* lv = list.FindChildByName2<kit::ListView>("file_listview");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->ItemHeight(), 31);
    ASSERT_NE(list.FindChildByName2<kit::EditElement>("edit_search"), nullptr);
    // The row template holds the elements the play-list adapter fills.
    kit::Element row;
    // The template is built into a bare Element rather than a ListView row, so the names below
    // come from the template alone, before any adapter fills them.
    row.BuildFromTemplate(lv->RowTemplate());
    for (const char* n : {"list_item", "win_fileplay", "win_item", "win_expend", "btn_fileexpand",
                          "win_alpha", "text_error", "txt_file", "btn_fileclose"})
        EXPECT_NE(row.FindChildByName(n), nullptr) << n;
    EXPECT_EQ(row.FindChildByName("text_error")->Text(), "[失效]");

    kit::HostWnd player;
    ASSERT_TRUE(player.Create("LAYOUT:XML_PLAYER"));
    auto* rw = player.FindChildByName2<kit::RealWndElement>("ffwnd");
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->WndClass(), "ffplay_wnd");
    EXPECT_EQ(player.windowTitle(), "player");

    kit::HostWnd main;
    ASSERT_TRUE(main.Create("LAYOUT:XML_MAINWND"));
    EXPECT_EQ(main.windowTitle(), "Velmo影音");
    // Creating the main layout must, by itself, make this window the one AppMainWindow returns.
    EXPECT_EQ(kit::AppMainWindow(), &main);
    auto* tray = main.FindChildByName2<kit::TrayIconElement>("shellnotifyicon");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->Id(), 8);
    // This names the tray menu that the MenusLoad test loads and reads items from.
    EXPECT_EQ(tray->Attribute("menu"), "SMENU:menu_tray");
}

TEST(Layouts, MenusLoad) {
    // Each menu gets its own Menu object; a load failure is reported with its resource name, and
    // the loop goes on to the next menu.
    for (const char* m : {"SMENU:menu_top", "SMENU:menu_tray", "SMENU:menu_batch", "SMENU:menu_list"}) {
        kit::Menu menu;
        EXPECT_TRUE(menu.Load(m)) << m;
    }
    kit::Menu tray, batch;
    ASSERT_TRUE(tray.Load("SMENU:menu_tray"));
    EXPECT_EQ(tray.ItemText(2), "显示主界面");
    EXPECT_EQ(tray.ItemText(3), "退出");
    ASSERT_TRUE(batch.Load("SMENU:menu_batch"));
    EXPECT_EQ(batch.ItemText(11), "视频剪切合并");
}

TEST(Layouts, EverySkinTheLayoutsNameHasAPicture) {
    // With no skin names there is nothing to compare, so the test is skipped instead of passing on
    // an empty list.
    if (kit::SkinNames().isEmpty())
        GTEST_SKIP() << "the skin table (res/values/skin.xml) is not in this tree yet";
    const QStringList missing = kit::MissingSkins();
    // All missing skins are joined into one message, so a single run lists every gap at once.
    EXPECT_TRUE(missing.isEmpty()) << "missing skins: " << missing.join(", ").toStdString();
    // Each icon resource must give a non-null kit::Icon; EXPECT lets the loop report every failing
    // name.
    for (const char* icon :
         {"ICON_LOGO:16", "ICON_LOGO:24", "ICON_LOGO:30", "ICON_LOGO:32", "ICON:142", "ICON:144"})
        EXPECT_FALSE(kit::Icon(icon).isNull()) << icon;
}
