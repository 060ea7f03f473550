// Shows TipDlg (simple and notes layouts), AboutDlg and every window layout side by side for a
// look at the drawing; stays up for the given number of seconds (default 5).
#include "kit/kit.h"
#include "ui/aboutdlg.h"
#include "ui/tipdlg.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kit::Init();
    const int seconds = argc > 1 ? atoi(argv[1]) : 5;
    const QString which = argc > 2 ? QString(argv[2]) : QString("dialogs");
    std::vector<std::unique_ptr<QWidget>> keep;
    if (which == "dialogs") {
        auto* simple = new TipDlg("文件打开失败", "", "", "", "确定", "取消", "提示");
        simple->Create("LAYOUT:XML_TIP");
        simple->move(20, 20);
        simple->show();
        auto* notes = new TipDlg("发现新版本，是否立即升级到最新版本?", "1、修复预览偶尔导致程序崩溃的问题；",
                                 "2、优化程序,提升程序的运行效率；", "3、修复其他累积的bug。", "下载更新", "取消", "更新");
        notes->Create("LAYOUT:XML_TIP");
        notes->move(420, 20);
        notes->show();
        auto* about = new AboutDlg;
        about->Create("LAYOUT:XML_ABOUT");
        about->move(20, 290);
        about->show();
        auto* two = new TipDlg("特殊格式kux需要优酷视频播放器支持!", "是否用优酷视频播放器打开", "", "", "确定", "", "提示");
        two->Create("LAYOUT:XML_TIP");
        two->move(470, 290);
        two->show();
        keep.emplace_back(simple);
        keep.emplace_back(notes);
        keep.emplace_back(about);
        keep.emplace_back(two);
    } else {
        // Every window layout, as created (hidden elements stay hidden).
        int y = 0;
        for (const QString& l : {"LAYOUT:XML_MAINWND", "LAYOUT:XML_TOP", "LAYOUT:XML_BOT", "LAYOUT:XML_LIST",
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
        auto* bot2 = new kit::HostWnd;
        bot2->Create("LAYOUT:XML_BOT");
        for (const char* n : {"win_slider", "win_time"})
            bot2->FindChildByName(n)->SetAttribute("show", "1");
        for (const char* n : {"btn_quit", "btn_last", "btn_next", "btn_fullsc", "btn_clearbs"})
            bot2->FindChildByName(n)->SetAttribute("enable", "1");
        static_cast<kit::SliderBar*>(bot2->FindChildByName("slider_progress"))->SetValue(3300);
        bot2->FindChildByName("btn_play_pause")->SetAttribute("skin", "_skin.btn.pause");
        bot2->setGeometry(5, 770, 1090, 70);
        bot2->show();
        keep.emplace_back(bot2);
        auto* list = static_cast<kit::HostWnd*>(keep[3].get());
        list->FindChildByName("win_list")->SetAttribute("show", "1");
        list->FindChildByName("btn_list_sw")->SetAttribute("show", "1");
        list->setGeometry(1110, 0, 264, 560);
        list->show();
        auto* play = static_cast<kit::HostWnd*>(keep[4].get());
        play->move(1400, 40);
        play->show();
        (void)y;
    }
    QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
