// The video's right-click menu and track keys against a real playback of a file with two audio
// tracks and two subtitle tracks (run under Xvfb).
#include "kit/menu.h"
#include "player/videomenu.h"
#include "tests/fixtures/fixtures.h"
#include "tests/kit/qtenv.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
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

// Shows the window the engine draws into; its native id, 0 when it did not come up.
uintptr_t ShowVideo(QWidget& video) {
    video.resize(640, 360);
    video.show();
    const uintptr_t surface = video.winId();
    return Pump([&] { return video.isVisible(); }, 2000) ? surface : 0;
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
    const uintptr_t surface = ShowVideo(video);
    ASSERT_TRUE(surface);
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

// Plays `path` on `surface` like the player does (the menu's settings and carried choices told to
// the engine first), runs `during` once it plays, then stops it.
void PlayWhile(VideoMenu& vm, uintptr_t surface, const std::string& path,
               const std::function<void()>& during) {
    vm.ApplySettings();
    std::thread play([surface, path] { engine_play_file(path.c_str(), surface, 0.0, 100); });
    EXPECT_TRUE(Pump([] { return engine_get_position() > 0.5; }, 10000)) << path;
    during();
    engine_request_stop();
    while (!Pump([] { return !engine_bridge_has_playback(); }, 100))
        engine_request_stop();
    play.join();
}

// Chooses the menu item whose text starts with `prefix`, as a click would.
void Choose(VideoMenu& vm, const QString& prefix) {
    int id = 0;
    QTimer::singleShot(300, [&] {
        if (kit::Menu* m = kit::Menu::ActiveMenu()) {
            id = IdOf(m->Q(), prefix);
            m->Choose(id);
        }
    });
    vm.Popup(QPoint(100, 100));
    EXPECT_NE(id, 0) << prefix.toStdString();
}

bool AnyFileTrack() {
    EngineTrack t[16];
    const int n = std::min(engine_get_tracks(t, 16), 16);
    for (int i = 0; i < n; ++i)
        if (t[i].is_file)
            return true;
    return false;
}

TEST(VideoMenu, ChoicesCarryToTheNextFilesOfTheRun) {
    engine_set_log_quiet(1);
    struct Reset {
        ~Reset() { engine_set_track_preferences(0, nullptr, nullptr); }
    } reset;
    QWidget video;
    const uintptr_t surface = ShowVideo(video);
    ASSERT_TRUE(surface);
    // The next file: the same tracks under another name, with no subtitle file beside it.
    const std::string dir = fixtures::MediaDir() + "/videomenu_test_next";
    std::filesystem::create_directories(dir);
    const std::string next = dir + "/next.mkv", hand = dir + "/loaded_by_hand.srt";
    std::filesystem::copy_file(fixtures::Path("tracks.mkv"), next,
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(hand) << "1\n00:00:00,000 --> 00:00:09,000\n你好\n\n";

    VideoMenu vm(&video);
    // First file: a subtitle file loaded by hand, then Chinese sound and English subtitles chosen.
    PlayWhile(vm, surface, fixtures::Path("tracks.mkv"), [&] {
        vm.LoadSubtitleFile(QString::fromStdString(hand));
        EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == ENGINE_SUBTITLE_FILE_BASE; }, 5000));
        Choose(vm, "中文 (chi) · aac");
        EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_AUDIO) == 2; }, 5000));
        Choose(vm, "英语 (eng) · subrip");
        EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == 3; }, 5000));
    });
    // Second file: both languages chosen at the start (by themselves the first sound track and the
    // default subtitle would play); the file loaded by hand stayed with the first video.
    // "加载字幕文件…" opens in the video's folder, where subtitle files usually are.
    int audio = -100, subtitle = -100;
    bool file_listed = true;
    QString dialogFolder;
    vm.SetMediaPath(QString::fromStdString(next));
    PlayWhile(vm, surface, next, [&] {
        audio = Selected(ENGINE_TRACK_AUDIO);
        subtitle = Selected(ENGINE_TRACK_SUBTITLE);
        file_listed = AnyFileTrack();
        Choose(vm, "关闭字幕");
        EXPECT_TRUE(Pump([] { return Selected(ENGINE_TRACK_SUBTITLE) == ENGINE_TRACK_OFF; }, 5000));
        QTimer::singleShot(600, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
                    dialogFolder = dlg->directory().absolutePath();
                    dlg->reject();
                }
        });
        Choose(vm, "加载字幕文件");
    });
    EXPECT_EQ(audio, 2);
    EXPECT_EQ(subtitle, 3);
    EXPECT_FALSE(file_listed);
    EXPECT_EQ(dialogFolder, QString::fromStdString(dir));
    // Third file: turned off in the second, off here too (its Chinese track would be shown).
    int tracks = 0;
    subtitle = -100;
    PlayWhile(vm, surface, fixtures::Path("asssub.mkv"), [&] {
        tracks = engine_get_tracks(nullptr, 0);
        subtitle = Selected(ENGINE_TRACK_SUBTITLE);
    });
    EXPECT_GT(tracks, 1);
    EXPECT_EQ(subtitle, ENGINE_TRACK_OFF);
}

// A menu still open when the playing file changes lists the tracks of the file before: it closes,
// and a track item of it that is chosen all the same only says so.
TEST(VideoMenu, AMenuOpenWhenTheFileChangesClosesAndItsTrackItemsSaySo) {
    engine_set_log_quiet(1);
    QWidget video;
    const uintptr_t surface = ShowVideo(video);
    ASSERT_TRUE(surface);
    VideoMenu vm(&video);
    PlayWhile(vm, surface, fixtures::Path("tracks.mkv"), [&] {
        const int audio = Selected(ENGINE_TRACK_AUDIO);
        bool stillOpen = true;
        QTimer::singleShot(300, [&] {
            vm.FileChanged();
            stillOpen = kit::Menu::ActiveMenu() && kit::Menu::ActiveMenu()->Q()->isVisible();
            if (stillOpen) // the fault: close it here, so that the test fails rather than hangs
                kit::Menu::ActiveMenu()->Choose(0);
        });
        EXPECT_EQ(vm.Popup(QPoint(100, 100)), 0);
        EXPECT_FALSE(stillOpen);

        int other = 0;
        QTimer::singleShot(300, [&] {
            kit::Menu* m = kit::Menu::ActiveMenu();
            if (!m)
                return;
            other = IdOf(m->Q(), audio == 1 ? "中文 (chi) · aac" : "英语 (eng) · aac");
            vm.FileChanged(); // the next file starts as the click comes in
            m->Choose(other);
        });
        EXPECT_EQ(vm.Popup(QPoint(100, 100)), other);
        EXPECT_NE(other, 0);
        EXPECT_EQ(vm.LastNotice(), "播放的文件已更换，请重新打开菜单选择");
        Pump([] { return false; }, 300);
        EXPECT_EQ(Selected(ENGINE_TRACK_AUDIO), audio) << "a track of the file before was chosen";
    });
}

} // namespace
