// Shows TipDlg (simple and notes layouts), AboutDlg and every window layout side by side for a
// look at the drawing; stays up for the given number of seconds (default 5).
#include "kit/kit.h"
#include "ui/aboutdlg.h"
#include "ui/tipdlg.h"

#include <QApplication>

namespace {
// A few play-list rows: a group with two files, a playing file and an invalid one.
struct SampleRows : kit::ListAdapter {
    // One play-list row's drawing state: depth sets the indent, and the flags pick which markers
    // show.
    struct Row {
        QString name;
        int depth;
        bool group, expanded, playing, invalid;
    };
    QList<Row> rows = {
        {"电影合集", 1, true, true, false, false},
        {"星际穿越.mkv", 2, false, false, true, false},
        {"盗梦空间.mp4", 2, false, false, false, false},
        {"演唱会 现场版 2024 超长的文件名会以省略号结尾.mp4", 1, false, false, false, false},
        {"旧录像.avi", 1, false, false, false, true},
        {"纪录片", 1, true, false, false, false},
    };
    int GetCount() override { return rows.size(); }
    // The element is built from the template only on its first use. After that, every attribute
    // below is set again on each call, so an element reused for another row keeps nothing from the
    // row before.
    void GetView(int i, kit::Element* v, const kit::LayoutNode& t) override {
        if (!v->HasChildElements())
            v->BuildFromTemplate(t);
        const Row& r = rows[i];
        // The left offset is 20 per level of depth: depth 1 gives "20,0,-30,30" and depth 2 gives
        // "40,0,-30,30".
        v->FindChildByName("win_item")->SetAttribute("pos", QString("%1,0,-30,30").arg(20 * r.depth));
        v->FindChildByName("win_expend")->SetAttribute("show", r.group ? "1" : "0");
        v->FindChildByName("btn_fileexpand")
            ->SetAttribute("skin", r.expanded ? "_skin.btn.fileexpand1" : "_skin.btn.fileexpand0");
        // The playing row's name is drawn in blue and every other row's in white, matching the
        // play marker shown just below.
        v->FindChildByName("txt_file")->SetAttribute("colorText", r.playing ? "#008bec" : "#ffffff");
        v->FindChildByName("win_fileplay")->SetAttribute("show", r.playing ? "1" : "0");
        v->FindChildByName("text_error")->SetAttribute("show", r.invalid ? "1" : "0");
        v->FindChildByName("txt_file")->SetText(r.name);
        // The close button is shown on the row at index 2 alone, so its look appears once in the
        // list.
        v->FindChildByName("btn_fileclose")->SetAttribute("show", i == 2 ? "1" : "0");
    }
};
} // namespace
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kit::Init();
    // A first argument that atoi cannot read gives 0 seconds, and the windows close at once. Any
    // second argument other than "dialogs" shows the window layouts.
    const int seconds = argc > 1 ? atoi(argv[1]) : 5;
    const QString which = argc > 2 ? QString(argv[2]) : QString("dialogs");
    // Owns every window made below, so each one is deleted when main returns after the event loop
    // ends.
    std::vector<std::unique_ptr<QWidget>> keep;
    if (which == "dialogs") {
        auto* simple = new TipDlg("文件打开失败", "", "", "", "确定", "取消", "提示");
        simple->Create("LAYOUT:XML_TIP");
        simple->move(20, 20);
        simple->show();
        auto* notes = new TipDlg("发现新版本，是否立即升级到最新版本?", "1、修复预览偶尔导致程序崩溃的问题；",
                                 "2、优化程序,提升程序的运行效率；", "3、修复其他累积的bug。", "下载更新",
                                 "取消", "更新");
        notes->Create("LAYOUT:XML_TIP");
        notes->move(420, 20);
        notes->show();
        auto* about = new AboutDlg;
        about->Create("LAYOUT:XML_ABOUT");
        about->move(20, 290);
        about->show();
        auto* two = new TipDlg("特殊格式kux需要优酷视频播放器支持!", "是否用优酷视频播放器打开", "", "",
                               "确定", "", "提示");
        two->Create("LAYOUT:XML_TIP");
        two->move(470, 290);
        two->show();
        // Ownership passes to keep only after the four dialogs are placed and shown.
        keep.emplace_back(simple);
        keep.emplace_back(notes);
        keep.emplace_back(about);
        keep.emplace_back(two);
    } else {
        // Every window layout, as created (hidden elements stay hidden).
        int y = 0;
        // The five layouts are stored in this order, and the code below reaches them by index 0 to
        // 4, so the list and those indexes must change together.
        for (const char* l : {"LAYOUT:XML_MAINWND", "LAYOUT:XML_TOP", "LAYOUT:XML_BOT", "LAYOUT:XML_LIST",
                              "LAYOUT:XML_BTNPLAY"}) {
            auto* w = new kit::HostWnd;
            w->Create(l);
            keep.emplace_back(w);
        }
        auto* main = static_cast<kit::HostWnd*>(keep[0].get());
        main->move(0, 0);
        main->show();
        auto* top = static_cast<kit::HostWnd*>(keep[1].get());
        top->setGeometry(5, 720, 1090, 40);
        for (const char* n : {"win_slider", "win_time"})
            top->FindChildByName(n);
        top->show();
        auto* bot = static_cast<kit::HostWnd*>(keep[2].get());
        bot->setGeometry(5, 630, 1090, 65);
        bot->show();
        // A second bottom bar with the slider and time shown and its buttons enabled, placed below
        // the as-created one at y 630 for comparison.
        auto* bot2 = new kit::HostWnd;
        bot2->Create("LAYOUT:XML_BOT");
        for (const char* n : {"win_slider", "win_time"})
            bot2->FindChildByName(n)->SetAttribute("show", "1");
        for (const char* n : {"btn_quit", "btn_last", "btn_next", "btn_fullsc", "btn_clearbs"})
            bot2->FindChildByName(n)->SetAttribute("enable", "1");
        // The cast assumes the element named slider_progress is a SliderBar.
        static_cast<kit::SliderBar*>(bot2->FindChildByName("slider_progress"))->SetValue(3300);
        bot2->FindChildByName("btn_play_pause")->SetAttribute("skin", "_skin.btn.pause");
        bot2->setGeometry(5, 770, 1090, 70);
        bot2->show();
        // Appended after the five layouts, at index 5, so the indexes used above and below still
        // hold.
        keep.emplace_back(bot2);
        auto* list = static_cast<kit::HostWnd*>(keep[3].get());
        list->FindChildByName("win_list")->SetAttribute("show", "1");
        list->FindChildByName("btn_list_sw")->SetAttribute("show", "1");
        // The list view takes the sample rows through a shared pointer, and the adapter is not
        // kept anywhere else.
        list->FindChildByName2<kit::ListView>("file_listview")->SetAdapter(std::make_shared<SampleRows>());
        list->setGeometry(1110, 0, 264, 560);
        list->show();
        auto* play = static_cast<kit::HostWnd*>(keep[4].get());
        play->move(1400, 40);
        play->show();
        (void)y;
    }
    // The delay is in milliseconds, so the default of 5 seconds gives 5000 before the event loop
    // exits with 0.
    QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
