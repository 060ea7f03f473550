// The video's right-click menu and track keys against a real playback of a file with two audio
// tracks and two subtitle tracks (run under Xvfb).
#include "kit/menu.h"
#include "player/videomenu.h"
#include "tests/fixtures/fixtures.h"
#include "tests/kit/qtenv.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

bool Pump(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

int Selected(int type) {
    EngineTrack t[16];
    const int n = std::min(engine_get_tracks(t, 16), 16);
    for (int i = 0; i < n; ++i)
        if (t[i].type == type && t[i].selected)
            return t[i].id;
    return ENGINE_TRACK_OFF;
}

// The texts of the sub-menu titled `title` of `menu`.
QStringList Items(QMenu* menu, const QString& title) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == title)
            for (QAction* b : a->menu()->actions())
                if (!b->isSeparator())
                    out << b->text();
    return out;
}

int IdOf(QMenu* menu, const QString& prefix) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (int id = IdOf(a->menu(), prefix))
                return id;
        } else if (a->text().startsWith(prefix)) {
            return a->data().toInt();
        }
    }
    return 0;
}

TEST(VideoMenu, ListsTracksByLanguageAndSwitchesThem) {
    engine_set_log_quiet(1);
    QWidget video;
    video.resize(640, 360);
    video.show();
    const uintptr_t surface = video.winId();
    ASSERT_TRUE(Pump([&] { return video.isVisible(); }, 2000));
    std::thread play(
        [surface] { engine_play_file(fixtures::Path("tracks.mkv").c_str(), surface, 0.0, 100); });
    ASSERT_TRUE(Pump([] { return engine_get_position() > 0.5; }, 10000));

    VideoMenu vm(&video);
    QStringList subtitles, audio;
    int chinese_audio = 0;
    QTimer::singleShot(300, [&] {
        kit::Menu* m = kit::Menu::ActiveMenu();
        if (!m)
            return;
        subtitles = Items(m->Q(), "字幕");
        audio = Items(m->Q(), "音轨");
        chinese_audio = IdOf(m->Q(), "中文 (chi) · aac");
        m->Choose(chinese_audio);
    });
    vm.Popup(QPoint(100, 100));
    EXPECT_EQ(subtitles,
              (QStringList{"关闭字幕", "英语 (eng) · subrip", "中文 (chi) · ass（默认）", "加载字幕文件…"}));
    EXPECT_EQ(audio, (QStringList{"英语 (eng) · aac · 2 声道", "中文 (chi) · aac · 2 声道"}));
    EXPECT_NE(chinese_audio, 0);
    EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_AUDIO) == 2; }, 5000));
    EXPECT_EQ(vm.LastNotice(), "音轨：中文 (chi) · aac · 2 声道");

    // V: the next subtitle after the chosen (default) one is off; B: the next audio track.
    EXPECT_TRUE(vm.HandleKey('V'));
    EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == ENGINE_TRACK_OFF; }, 5000));
    EXPECT_EQ(vm.LastNotice(), "字幕：关闭");
    EXPECT_TRUE(vm.HandleKey('V'));
    EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == 3; }, 5000));
    EXPECT_TRUE(vm.HandleKey('B'));
    EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_AUDIO) == 1; }, 5000));
    EXPECT_FALSE(vm.HandleKey('X'));

    // A dropped subtitle file is loaded for the video; other drops are not the menu's.
    const std::string srt = fixtures::MediaDir() + "/videomenu_test_drop.zh.srt";
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:09,000\n你好\n\n";
    EXPECT_FALSE(vm.DropSubtitleFiles({QString::fromStdString(srt), "/tmp/film.mp4"}));
    EXPECT_TRUE(vm.DropSubtitleFiles({QString::fromStdString(srt)}));
    EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == ENGINE_SUBTITLE_FILE_BASE; }, 5000));
    EXPECT_TRUE(Pump([&] { return vm.LastNotice() == "字幕：videomenu_test_drop.zh.srt"; }, 5000));

    engine_request_stop();
    while (!Pump([] { return !engine_bridge_has_playback(); }, 100))
        engine_request_stop();
    play.join();
}

} // namespace
