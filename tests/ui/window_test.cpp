// The player window set in one process: media and idle modes, the control bar, the message
// protocol of the play thread, the file flows and the history.
#include "kit/element.h"
#include "kit/events.h"
#include "kit/winservices.h"
#include "online/endpoints.h"
#include "player/messages.h"
#include "player/player.h"
#include "player/probe.h"
#include "playlist/listadaptdir.h"
#include "playlist/positions.h"
#include "settings/datadir.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/listdlg.h"
#include "ui/maindlg.h"
#include "ui/mpris.h"
#include "ui/placement.h"
#include "ui/resume.h"
#include "ui/snapshot.h"
#include "ui/topdlg.h"
#include "zhandler/engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using velmo::TipText;

namespace {

using testwait::Pump;
using testwait::PumpUntil;

// Waits until the engine's position stands still (the same over two reads 100 ms apart).
bool WaitForSteadyPosition(int ms = 5000) {
    double last = -1;
    return PumpUntil(
        [&] {
            const double now = engine_get_position();
            const bool steady = now > 0 && now == last;
            last = now;
            if (!steady)
                Pump(90);
            return steady;
        },
        ms);
}

// Sound written by SDL's disk driver for the playbacks started while this exists: 16-bit stereo
// at 44.1 kHz (the fixtures' rate), paced by the device.
class DiskSound {
  public:
    explicit DiskSound(const QString& file)
        : file_(file), driver_("SDL_AUDIODRIVER", "disk"),
          out_("SDL_DISKAUDIOFILE", file.toUtf8().constData()) {
        QFile::remove(file);
    }
    qint64 Bytes() const { return QFileInfo(file_).size(); }
    // Waits (serving the user interface) until the device has written `seconds` more of sound.
    bool WaitForMore(double seconds) const {
        const qint64 want = Bytes() + static_cast<qint64>(seconds * kBytesPerSecond);
        return PumpUntil([&] { return Bytes() >= want; }, 10000);
    }
    std::vector<int16_t> Samples() const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        std::vector<int16_t> s(b.size() / 2);
        memcpy(s.data(), b.constData(), s.size() * 2);
        return s;
    }
    // Level of the tone between two byte offsets: the median of the peaks of its 50 ms pieces (a
    // piece with the decoder's start-up overshoot does not move it).
    static int Level(const std::vector<int16_t>& s, qint64 fromByte, qint64 toByte) {
        const size_t piece = 2205 * 2;
        std::vector<int> peaks;
        for (size_t i = fromByte / 4 * 2; i + piece <= std::min(s.size(), size_t(toByte / 2)); i += piece) {
            int peak = 0;
            for (size_t j = i; j < i + piece; ++j)
                peak = std::max(peak, std::abs(static_cast<int>(s[j])));
            peaks.push_back(peak);
        }
        if (peaks.empty())
            return -1;
        std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
        return peaks[peaks.size() / 2];
    }
    static constexpr double kBytesPerSecond = 44100 * 2 * 2;

  private:
    QString file_;
    ScopedEnv driver_, out_;
};

QString Copy(const std::string& fixture, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path(fixture)), to)) << to.toStdString();
    return to;
}

void WriteText(const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a media file\n");
}

QStringList TopLevelPaths(ListAdaptDir* list) {
    QStringList out;
    for (int i = 0; i < list->VisibleCount(); ++i)
        if (PlayItem* it = list->ItemAt(i))
            out << (it->isFolder ? "[G]" : "") + it->path;
    return out;
}

class WindowSet : public ::testing::Test {
  protected:
    void SetUp() override {
        velmo::SetTipRunner([this](QWidget*, const TipText& t) {
            tips << t;
            return tipAnswer;
        });
        velmo::SetShellOpenAction([this](const QString& p) {
            opened << p;
            return true;
        });
        m = GetMainDlg();
        ASSERT_NE(m, nullptr);
        StopAndWaitIdle();
        m->PlayList()->ClearAll();
        p = m->Player();
        bot = m->Bot();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        StopAndWaitIdle();
        velmo::SetOpenFilesRunner([](QWidget*) { return QStringList(); });
        velmo::SetOpenFoldersRunner([](QWidget*) { return QStringList(); });
        // The runners set up above refer to this fixture: later tests (and a play thread still
        // reporting, e.g. an open cut short by a stop) must not reach them once it is gone.
        velmo::SetTipRunner([](QWidget*, const TipText&) { return 2; });
        velmo::SetShellOpenAction([](const QString&) { return true; });
    }
    void StopAndWaitIdle() {
        player* pl = m->Player();
        if (pl->threadRunning)
            bot_()->Stop();
        ASSERT_TRUE(PumpUntil([&] { return !pl->threadRunning && !pl->mediaMode; }))
            << "the window set did not return to idle";
    }
    BotDlg* bot_() { return m->Bot(); }
    bool Playing(const QString& path) {
        return p->threadRunning && p->playingPath == path && engine_bridge_has_playback();
    }
    kit::Element* B(const char* name) { return bot->FindChildByName(name); }
    QStringList TipMessages() const {
        QStringList out;
        for (const TipText& t : tips)
            out << t.message;
        return out;
    }

    CMainDlg* m = nullptr;
    player* p = nullptr;
    BotDlg* bot = nullptr;
    QTemporaryDir dir;
    QList<TipText> tips;
    int tipAnswer = 1;
    QStringList opened;
};

// ---------------------------------------------------------------------------------------------

TEST(Probe, DurationAndUprightPictureSize) {
    struct Case {
        const char* name;
        bool ok;
        double duration;
        double w, h;
    } cases[] = {
        {"clip3.mp4", true, 3.0, 320, 240},   {"rot_m90.mp4", true, 3.0, 240, 320},
        {"rot_180.mp4", true, 3.0, 320, 240}, {"audio.mp3", true, 5.0, 0, 0},
        {"text.mp4", false, 0, 0, 0},         {"empty.mp4", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const velmo::ProbeResult r = velmo::ProbeMedia(fixtures::Path(c.name));
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_NEAR(r.duration, c.duration, 0.15) << c.name;
        EXPECT_EQ(r.videoWidth, c.w) << c.name;
        EXPECT_EQ(r.videoHeight, c.h) << c.name;
    }
    // The probe opens local files only: a network address is refused without a connection.
    testnet::ConnectionCounter server;
    for (const std::string& url : {"http://" + server.HostPort() + "/a.mp4", "tcp://" + server.HostPort(),
                                   "rtsp://" + server.HostPort() + "/a"})
        EXPECT_FALSE(velmo::ProbeMedia(url).ok) << url;
    EXPECT_EQ(server.Count(), 0);
    // Nor a FIFO that a playlist names (it would block the probe's open for ever).
    QTemporaryDir tmp;
    const std::string fifo = tmp.filePath("fifo.ts").toStdString();
    ASSERT_TRUE(testfifo::Make(fifo));
    const QString list = tmp.filePath("list.m3u8");
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nfifo.ts\n#EXT-X-ENDLIST\n");
    f.close();
    testfifo::Watchdog watchdog({fifo});
    EXPECT_FALSE(velmo::ProbeMedia(list.toStdString()).ok);
    EXPECT_FALSE(watchdog.Done());
    EXPECT_EQ(player::SpecialFormat("/a/b.kux"), "KUX");
    EXPECT_EQ(player::SpecialFormat("/a/b.Qsv"), "QSV");
    EXPECT_EQ(player::SpecialFormat("/a.kux/b"), "");
    EXPECT_EQ(player::SpecialFormat("/a/b.mp4"), "");
}

TEST_F(WindowSet, IdleWindowsArePlacedAndTheMinimumHolds) {
    const QRect R = m->WindowRect();
    const velmo::Placement idle = velmo::IdlePlacement(R, false);
    EXPECT_EQ(bot->frameGeometry(), idle.bot.rect);
    EXPECT_TRUE(bot->isVisible());
    EXPECT_EQ(m->List()->frameGeometry(), idle.list.rect);
    EXPECT_TRUE(m->List()->isVisible());
    EXPECT_FALSE(p->isVisible());
    EXPECT_FALSE(m->Top()->isVisible());
    EXPECT_FALSE(m->PlayButton()->isVisible());
    EXPECT_GE(m->minimumWidth(), 800);
    EXPECT_GE(m->minimumHeight(), 250);
    // Transport buttons are disabled while idle; play, volume, tools and open are not.
    for (const char* n : {"btn_quit", "btn_last", "btn_next", "btn_fullsc", "btn_clearbs"})
        EXPECT_FALSE(B(n)->isEnabled()) << n;
    for (const char* n : {"btn_play_pause", "btn_batch", "btn_file"})
        EXPECT_TRUE(B(n)->isEnabled()) << n;
}

TEST_F(WindowSet, PlayFileRunsMediaModeProgressAndReturnsToIdle) {
    const QString clip = Copy("clip3.mp4", dir.filePath("clip3.mp4"));
    m->PlayList()->AddFile(clip);
    m->PlayFile(clip);
    EXPECT_TRUE(p->mediaMode);
    EXPECT_TRUE(p->threadRunning);
    EXPECT_FALSE(p->paused);
    EXPECT_TRUE(B("win_time")->IsShown());
    EXPECT_TRUE(B("win_slider")->IsShown());
    for (const char* n : {"btn_quit", "btn_last", "btn_next", "btn_fullsc", "btn_clearbs"})
        EXPECT_TRUE(B(n)->isEnabled()) << n;
    EXPECT_EQ(B("btn_play_pause")->Attribute("skin"), "_skin.btn.pause");
    EXPECT_EQ(m->playStateIcon, ICON_PLAYING);
    const velmo::Placement media = velmo::MediaPlacement(m->WindowRect(), false, false);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->frameGeometry(), media.player.rect);
    EXPECT_EQ(m->List()->frameGeometry(), media.list.rect);
    EXPECT_FALSE(m->Top()->isVisible());

    ASSERT_TRUE(PumpUntil([&] { return B("total_sec_time")->Text() == "03"; }, 10000));
    EXPECT_EQ(B("total_hour_time")->Text(), "00");
    auto* slider = bot->FindChildByName2<kit::SliderBar>("slider_progress");
    ASSERT_TRUE(PumpUntil([&] { return slider->Value() > 0 && B("play_sec_time")->Text() >= "01"; }, 10000));
    EXPECT_LE(slider->Value(), slider->Max());

    // One entry: at its end the window set returns to idle.
    ASSERT_TRUE(PumpUntil([&] { return !p->mediaMode && !p->threadRunning; }, 15000));
    EXPECT_FALSE(B("win_time")->IsShown());
    EXPECT_FALSE(B("btn_quit")->isEnabled());
    EXPECT_EQ(B("btn_play_pause")->Attribute("skin"), "_skin.btn.play");
    EXPECT_TRUE(p->paused);
    EXPECT_EQ(engine_bridge_ui_paused(), 1);
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(m->PlayList()->CurrentItem(), nullptr);
    EXPECT_EQ(m->playStateIcon, ICON_NONE);
    EXPECT_EQ(bot->frameGeometry(), velmo::IdlePlacement(m->WindowRect(), false).bot.rect);
    EXPECT_TRUE(tips.isEmpty());
}

TEST_F(WindowSet, PauseResumeAndStop) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayList()->AddFile(a);
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.2; }));

    bot->TogglePlayPause();
    EXPECT_TRUE(p->paused);
    EXPECT_EQ(engine_bridge_ui_paused(), 1);
    EXPECT_EQ(B("btn_play_pause")->Attribute("skin"), "_skin.btn.play");
    EXPECT_TRUE(m->PlayButton()->isVisible());
    EXPECT_EQ(m->playStateIcon, ICON_PAUSED);
    // Once the engine has taken the pause the position stands still.
    ASSERT_TRUE(WaitForSteadyPosition()) << "the position never stood still";
    const double frozen = engine_get_position();
    Pump(500);
    EXPECT_EQ(engine_get_position(), frozen);

    bot->TogglePlayPause();
    EXPECT_FALSE(p->paused);
    EXPECT_EQ(engine_bridge_ui_paused(), 0);
    EXPECT_FALSE(m->PlayButton()->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return engine_get_position() > frozen + 0.3; }, 5000));

    bot->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !p->threadRunning && !p->mediaMode; }, 8000));
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(engine_bridge_has_playback(), 0);
}

TEST_F(WindowSet, FiveSecondStepsAndSliderSeek) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
    ASSERT_LT(engine_get_position(), 4.0);
    EXPECT_EQ(p->StepBack(), -1); // before the start: nothing happens

    const double f = p->StepForward();
    EXPECT_GT(f, 5.0 / 40);
    EXPECT_LT(f, 10.0 / 40);
    EXPECT_EQ(B("play_sec_time")->Text().toInt(), static_cast<int>(f * 40));
    ASSERT_TRUE(PumpUntil([&] { return engine_get_position() >= 5.0; }, 5000));

    // The progress slider seeks to its fraction of the duration and shows that time at once.
    auto* slider = bot->FindChildByName2<kit::SliderBar>("slider_progress");
    bot->SeekBySlider(slider->Min() + (slider->Max() - slider->Min()) / 2);
    EXPECT_EQ(B("play_sec_time")->Text(), "20");
    ASSERT_TRUE(PumpUntil([&] { return engine_get_position() >= 19.5; }, 5000));
    EXPECT_LT(engine_get_position(), 25.0);
    ASSERT_TRUE(PumpUntil([&] { return slider->Value() >= slider->Max() / 2 - 200; }, 2000));

    // A drag ends while the engine still works on a seek of the drag: the release's place wins.
    const int range = slider->Max() - slider->Min();
    bot->SeekBySlider(slider->Min() + range / 10);
    bot->SeekBySlider(slider->Min() + range * 8 / 10, true);
    EXPECT_TRUE(PumpUntil([&] { return engine_get_position() >= 31.5 && engine_get_position() < 36; }, 5000))
        << "at " << engine_get_position();
}

TEST_F(WindowSet, NextAndPreviousWalkTheListAndEndInIdle) {
    const QString a = Copy("av40.mp4", dir.filePath("walk/a.mp4"));
    const QString b = Copy("av40.mp4", dir.filePath("walk/b.mp4"));
    const QString c = Copy("av40.mp4", dir.filePath("walk/c.mp4"));
    m->PlayList()->AddFileGroup(dir.filePath("walk"), {a, b, c});
    const int startedBefore = p->threadsStarted();
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));

    struct Step {
        bool next;
        QString expect;
    } steps[] = {{true, b}, {false, a}, {true, b}, {true, c}};
    for (const Step& s : steps) {
        if (s.next)
            bot->Next();
        else
            bot->Previous();
        ASSERT_TRUE(PumpUntil([&] { return Playing(s.expect); })) << s.expect.toStdString();
        EXPECT_EQ(m->PlayList()->CurrentItem()->path, s.expect);
    }
    EXPECT_EQ(p->threadsStarted() - startedBefore, 5);
    EXPECT_EQ(player::MaxConcurrentRuns(), 1);

    bot->Next(); // past the last entry: stop and idle
    ASSERT_TRUE(PumpUntil([&] { return !p->mediaMode && !p->threadRunning; }));
    EXPECT_EQ(m->PlayList()->CurrentItem(), nullptr);
}

TEST_F(WindowSet, PlayRequestWhilePlayingWaitsInPendingPath) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    const QString b = Copy("av40.mp4", dir.filePath("b.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    const int started = p->threadsStarted();
    m->PlayFile(b);
    EXPECT_EQ(p->pendingPath, b);
    EXPECT_EQ(p->threadsStarted(), started); // no second thread while the first runs
    EXPECT_EQ(p->playingPath, a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(b); }));
    EXPECT_TRUE(p->pendingPath.isEmpty());
    EXPECT_EQ(p->threadsStarted(), started + 1);
    EXPECT_EQ(player::MaxConcurrentRuns(), 1);

    // A request made while the thread is still probing waits the same way.
    m->PlayFile(a);
    m->PlayFile(b);
    EXPECT_EQ(p->pendingPath, b);
    ASSERT_TRUE(PumpUntil([&] { return Playing(b) && p->pendingPath.isEmpty(); }));
    EXPECT_EQ(player::MaxConcurrentRuns(), 1);
}

// Also after a file that played: the notice comes over a read-out of zero, not the last length.
TEST_F(WindowSet, UnopenableFileIsMarkedInvalidReportedAndSkipped) {
    const QString bad = dir.filePath("grp/bad.mp4");
    WriteText(bad);
    const QString good = Copy("av40.mp4", dir.filePath("grp/good.mp4"));
    m->PlayList()->AddFileGroup(dir.filePath("grp"), {bad, good});
    const QString before = Copy("av40.mp4", dir.filePath("before.mp4"));
    m->PlayFile(before);
    ASSERT_TRUE(PumpUntil([&] { return B("total_sec_time")->Text() == "40"; }));
    QStringList readOutAtNotice;
    velmo::SetTipRunner([&](QWidget*, const TipText& t) {
        tips << t;
        for (const char* n : {"play_hour_time", "play_min_time", "play_sec_time", "total_hour_time",
                              "total_min_time", "total_sec_time"})
            readOutAtNotice << B(n)->Text();
        return 1;
    });
    m->PlayFile(bad);
    ASSERT_TRUE(PumpUntil([&] { return Playing(good); }));
    ASSERT_EQ(TipMessages(), QStringList{QStringLiteral("文件打开失败")});
    EXPECT_EQ(readOutAtNotice.join(":"), "00:00:00:00:00:00");
    EXPECT_EQ(tips[0].title, QStringLiteral("提示"));
    EXPECT_EQ(tips[0].okText, QStringLiteral("确定"));
    EXPECT_EQ(tips[0].cancelText, QStringLiteral("取消"));
    PlayItem* group = m->PlayList()->ItemAt(0);
    ASSERT_TRUE(group && group->isFolder);
    EXPECT_TRUE(group->children[0]->invalid);
    EXPECT_FALSE(group->children[1]->invalid);
}

TEST_F(WindowSet, KuxAndQsvFilesOfferTheirOwnPlayers) {
    struct Case {
        const char* name;
        int answer;
        const char* message;
        const char* line1;
        bool handedOver;
    } cases[] = {
        {"a.kux", 1, "特殊格式kux需要优酷视频播放器支持!", "是否用优酷视频播放器打开", true},
        {"b.QSV", 2, "特殊格式qsv需要爱奇艺视频播放器支持!", "是否用爱奇艺视频播放器打开", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tips.clear();
        opened.clear();
        const QString path = dir.filePath(c.name);
        WriteText(path);
        m->PlayList()->ClearAll();
        m->PlayList()->AddFile(path);
        tipAnswer = c.answer;
        m->PlayFile(path);
        ASSERT_TRUE(PumpUntil([&] { return !p->threadRunning && !p->mediaMode; }));
        ASSERT_EQ(tips.size(), 1);
        EXPECT_EQ(tips[0].message, QString::fromUtf8(c.message));
        EXPECT_EQ(tips[0].line1, QString::fromUtf8(c.line1));
        EXPECT_EQ(tips[0].title, QStringLiteral("提示"));
        EXPECT_EQ(opened, c.handedOver ? QStringList{path} : QStringList());
        EXPECT_TRUE(m->PlayList()->ItemAt(0)->invalid);
    }
    // A program named like one is neither offered nor handed over: the plain open failure.
    tips.clear();
    opened.clear();
    const QString program = dir.filePath("setup.qsv");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("MZ\x90\0\x03\0\0\0", 8).append(600, '\0'));
    }
    m->PlayList()->ClearAll();
    m->PlayList()->AddFile(program);
    tipAnswer = 1;
    m->PlayFile(program);
    ASSERT_TRUE(PumpUntil([&] { return !p->threadRunning && !p->mediaMode; }));
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0].message, QStringLiteral("文件打开失败"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(m->PlayList()->ItemAt(0)->invalid);
}

TEST_F(WindowSet, VolumeMuteAndKeysAtTheLimits) {
    auto* vol = bot->FindChildByName2<kit::SliderBar>("slider_volume");
    kit::Element* btn = B("btn_volume");
    EXPECT_EQ(vol->Value(), 60);
    EXPECT_EQ(btn->UserData(), 1);

    vol->SetValue(125);
    bot->HandleKey(kit::VK_UP);
    EXPECT_EQ(vol->Value(), 128);
    EXPECT_EQ(p->volume, 128);

    vol->SetValue(5);
    bot->HandleKey(kit::VK_DOWN);
    EXPECT_EQ(vol->Value(), 0);
    EXPECT_EQ(p->volume, 0);
    EXPECT_EQ(btn->UserData(), 0);
    EXPECT_EQ(btn->Attribute("skin"), "_skin.btn.volume0");
    bot->HandleKey(kit::VK_UP);
    EXPECT_EQ(vol->Value(), 10);
    EXPECT_EQ(btn->UserData(), 1);
    EXPECT_EQ(btn->Attribute("skin"), "_skin.btn.volume1");

    // Muting keeps the slider; unmuting restores the remembered volume.
    bot->VolumeChanged(70);
    vol->SetValue(70);
    bot->MuteToggle();
    EXPECT_EQ(btn->UserData(), 0);
    EXPECT_EQ(p->volume, 0);
    EXPECT_EQ(vol->Value(), 70);
    bot->MuteToggle();
    EXPECT_EQ(btn->UserData(), 1);
    EXPECT_EQ(p->volume, 70);

    // The slider at 0 shows muted, moving it up shows sound on.
    bot->VolumeChanged(0);
    EXPECT_EQ(btn->UserData(), 0);
    bot->VolumeChanged(40);
    EXPECT_EQ(btn->UserData(), 1);
    EXPECT_EQ(p->volume, 40);
    bot->VolumeChanged(60);
    vol->SetValue(60);
}

// The volume slider, the volume keys and the mute button change the sound of the running playback,
// not only the button's picture: the level of the written tone follows each step.
TEST_F(WindowSet, VolumeAndMuteDuringPlaybackReachTheSound) {
    auto* vol = bot->FindChildByName2<kit::SliderBar>("slider_volume");
    bot->VolumeChanged(64);
    vol->SetValue(64);
    ASSERT_EQ(B("btn_volume")->UserData(), 1);
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    DiskSound sound(dir.filePath("sound.raw"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.2; }));

    struct Step {
        const char* what;
        std::function<void()> act;
        int volume;
    } steps[] = {
        {"as started", [] {}, 64},
        {"slider to the top", [&] { bot->VolumeChanged(128), vol->SetValue(128); }, 128},
        {"mute", [&] { bot->MuteToggle(); }, 0},
        {"unmute", [&] { bot->MuteToggle(); }, 128},
        {"two volume-down keys", [&] { bot->HandleKey(kit::VK_DOWN), bot->HandleKey(kit::VK_DOWN); }, 108},
    };
    // Byte offsets of the output at each step: what the file holds by then was mixed before it.
    std::vector<qint64> marks;
    for (const Step& s : steps) {
        s.act();
        marks.push_back(sound.Bytes());
        ASSERT_TRUE(sound.WaitForMore(0.5)) << s.what;
    }
    marks.push_back(sound.Bytes());
    StopAndWaitIdle();
    bot->VolumeChanged(60);
    vol->SetValue(60);

    // A change reaches the output within the device's buffer and the file's write buffer.
    const qint64 latency = static_cast<qint64>(0.15 * DiskSound::kBytesPerSecond);
    const std::vector<int16_t> samples = sound.Samples();
    for (size_t i = 0; i < std::size(steps); ++i) {
        const int level = DiskSound::Level(samples, marks[i] + latency, marks[i + 1]);
        if (steps[i].volume == 0)
            EXPECT_EQ(level, 0) << steps[i].what;
        else
            EXPECT_NEAR(level, 16384 * steps[i].volume / 128, 400) << steps[i].what;
    }
}

// A byte-seek file (MPEG-TS): the 5-second steps move the playback both ways, and the file plays to
// its end, where the window set returns to idle (the end is found by the audio clock standing still).
TEST_F(WindowSet, ByteSeekFileStepsAndPlaysToItsEnd) {
    const QString ts = Copy("av15.ts", dir.filePath("a.ts"));
    m->PlayList()->AddFile(ts);
    m->PlayFile(ts);
    ASSERT_TRUE(PumpUntil([&] {
        return Playing(ts) && engine_bridge_seek_by_bytes() == 1 && engine_get_audio_position() > 0.3;
    }));
    EXPECT_NEAR(p->duration, 15.0, 0.3);

    // Byte seeks land near their target, not on it: each step waits for a position from which the
    // next one fits into the file (a step back needs 5 s before it).
    struct Step {
        bool forward;
        double after; // the audio position passes this (forward) or drops below it (back)
    } steps[] = {{true, 5.5}, {false, 3.0}, {true, 4.0}, {true, 9.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.forward ? "forward" : "back");
        const double from = engine_get_audio_position();
        const double f = s.forward ? p->StepForward() : p->StepBack();
        ASSERT_GE(f, 0) << "no step from " << from << " s";
        EXPECT_NEAR(f * 15, from + (s.forward ? 5 : -5), 1.0);
        ASSERT_TRUE(PumpUntil(
            [&] {
                // The next step counts from the master clock, which is valid again a little after
                // the sound has restarted.
                const double pos = engine_get_audio_position();
                const double clock = engine_get_master_clock();
                if (std::isnan(clock) || clock < 0)
                    return false;
                return s.forward ? pos > s.after && clock > s.after - 0.5 : pos > 0 && pos < s.after;
            },
            8000))
            << "the audio position stayed at " << engine_get_audio_position() << " s";
    }

    double last = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            last = std::max(last, engine_get_audio_position());
            return !p->mediaMode && !p->threadRunning;
        },
        20000))
        << "the file did not end";
    EXPECT_GT(last, 14.0) << "ended before the end of the file";
    EXPECT_EQ(engine_bridge_has_playback(), 0);
    EXPECT_EQ(m->PlayList()->CurrentItem(), nullptr);
    EXPECT_FALSE(m->PlayList()->ItemAt(0)->invalid);
    EXPECT_TRUE(tips.isEmpty());
}

// Byte seeks (MPEG-TS) near the end and from the slider: the file plays to its last picture, and
// one slider release makes one seek. The sound position stands still while a seek is under way;
// that must read neither as the end of the file nor as a seek the engine dropped.
TEST_F(WindowSet, ByteSeeksPlayToTheLastPictureWithOneSeekPerRelease) {
    const QString ts = Copy("av15.ts", dir.filePath("b.ts"));
    auto* slider = bot->FindChildByName2<kit::SliderBar>("slider_progress");
    auto release = [&](double f) {
        const int pos = slider->Min() + static_cast<int>((slider->Max() - slider->Min()) * f);
        slider->SetValue(pos);
        bot->SeekBySlider(pos, true);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        long long seeks;
    } cases[] = {
        {"release at 50 %", [&] { release(0.5); }, 1},
        {"release at 90 %", [&] { release(0.9); }, 1},
        {"release at 97 %", [&] { release(0.97); }, 1},
        {"step near the end",
         [&] {
             release(0.6);
             ASSERT_TRUE(PumpUntil([&] {
                 const double clock = engine_get_master_clock();
                 return !std::isnan(clock) && clock > 9.3;
             }));
             ASSERT_GE(p->StepForward(), 0.9);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->PlayFile(ts);
        ASSERT_TRUE(PumpUntil([&] {
            return Playing(ts) && engine_bridge_seek_by_bytes() == 1 && engine_get_audio_position() > 0.3;
        }));
        c.act();
        ASSERT_TRUE(PumpUntil([&] { return !p->threadRunning; }, 20000)) << "the file did not end";
        EngineStats st{};
        engine_get_stats(&st);
        EXPECT_EQ(st.seeks, c.seeks);
        EXPECT_GT(st.played_s, 14.85) << "ended before the last picture";
        StopAndWaitIdle();
    }
}

// A pause, a mute or a minimise made while the engine starts up (the play thread has begun the run,
// the engine has not published it yet) reaches the engine once it runs: the bar is right.
TEST_F(WindowSet, PauseMuteAndMinimiseDuringTheStartUpHold) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    auto* vol = bot->FindChildByName2<kit::SliderBar>("slider_volume");
    bot->VolumeChanged(64);
    vol->SetValue(64);
    enum What { kPause, kMute, kMinimise };
    for (What what : {kPause, kMute, kMinimise}) {
        SCOPED_TRACE(what);
        DiskSound sound(dir.filePath("start.raw"));
        // The start step has run (the probed duration is in) and the engine has no run yet. The
        // engine takes tens of milliseconds from there; a missed moment is tried again.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            p->duration = 0;
            m->PlayFile(a);
            ASSERT_TRUE(PumpUntil([&] { return p->duration > 0 || engine_bridge_has_playback(); }));
            caught = !engine_bridge_has_playback();
            if (!caught)
                StopAndWaitIdle();
        }
        ASSERT_TRUE(caught) << "never saw the engine starting up";
        if (what == kPause)
            bot->TogglePlayPause();
        else if (what == kMute)
            bot->MuteToggle();
        else
            m->HandleSize(kit::SizeType::Minimized);
        ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
        if (what == kMute) {
            ASSERT_TRUE(PumpUntil([&] { return engine_get_position() > 0.2; }));
            const qint64 from = sound.Bytes() + static_cast<qint64>(0.4 * DiskSound::kBytesPerSecond);
            ASSERT_TRUE(sound.WaitForMore(1.0));
            EXPECT_EQ(DiskSound::Level(sound.Samples(), from, sound.Bytes()), 0) << "sound while muted";
            bot->MuteToggle();
        } else {
            EXPECT_TRUE(p->paused);
            Pump(500);
            const double held = engine_get_position();
            Pump(600);
            EXPECT_NEAR(engine_get_position(), held, 0.05) << "the picture runs while the bar shows a pause";
            if (what == kPause)
                bot->TogglePlayPause();
            else
                m->HandleSize(kit::SizeType::Restored);
            EXPECT_FALSE(p->paused);
            EXPECT_TRUE(PumpUntil([&] { return engine_get_position() > held + 0.3; }, 5000));
            if (what == kMinimise) { // the windows go through a real minimise and restore again
                m->showMinimized();
                ASSERT_TRUE(PumpUntil([&] { return m->isMinimized() && p->paused; }, 3000));
                m->showNormal();
                ASSERT_TRUE(
                    PumpUntil([&] { return !m->isMinimized() && !p->paused && p->isVisible(); }, 3000));
            }
        }
        StopAndWaitIdle();
    }
    bot->VolumeChanged(60);
    vol->SetValue(60);
}

TEST_F(WindowSet, IdlePlayButtonStartsTheFirstEntryOnlyWithAList) {
    bot->TogglePlayPause(); // empty list: nothing happens
    EXPECT_FALSE(p->mediaMode);
    EXPECT_FALSE(p->threadRunning);
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayList()->AddFile(a);
    m->PlayList()->ClearCurrent();
    bot->TogglePlayPause();
    EXPECT_TRUE(p->mediaMode);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    EXPECT_FALSE(p->paused);
}

TEST_F(WindowSet, MinimisePausesAndRestoreResumes) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    // Through the window's real state: a restore that keeps the size must be reported too.
    m->showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return m->isMinimized() && p->paused; }, 3000));
    EXPECT_EQ(engine_bridge_ui_paused(), 1);
    EXPECT_FALSE(bot->isVisible());
    m->showNormal();
    ASSERT_TRUE(PumpUntil([&] { return !m->isMinimized() && !p->paused; }, 3000)) << "restore did not resume";
    // (Without a window manager nobody un-minimises the video for real; the desktop test does.)
    EXPECT_TRUE(PumpUntil([&] { return p->isVisible(); }, 3000));
    EXPECT_TRUE(m->List()->isVisible());
    EXPECT_EQ(p->frameGeometry(), velmo::InnerRect(m->WindowRect(), false));
    const double resumed = engine_get_position();
    EXPECT_TRUE(PumpUntil([&] { return engine_get_position() > resumed + 0.3; }, 5000));

    // A pause by hand survives a maximise and restore from the title bar, and a plain resize.
    bot->TogglePlayPause();
    ASSERT_TRUE(p->paused);
    m->Top()->sizedFromTitleBar = true;
    m->HandleSize(kit::SizeType::Maximized);
    EXPECT_TRUE(p->paused);
    m->HandleSize(kit::SizeType::Restored);
    EXPECT_TRUE(p->paused);
    EXPECT_TRUE(m->PlayButton()->isVisible());
}

TEST_F(WindowSet, FullScreenOnAndOffRestoresThePlacement) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.2; }));
    // The surface stays transparent for input once the engine has its id.
    auto* surface = p->FindChildByName2<kit::RealWndElement>("ffwnd");
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->RealWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const uintptr_t surfaceId = p->Surface();

    for (bool maximised : {false, true}) {
        if (maximised) {
            m->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE, 0);
            ASSERT_TRUE(PumpUntil([&] { return m->IsMaximised(); }, 3000));
            Pump(100);
        }
        const QRect playerBefore = p->frameGeometry(), listBefore = m->List()->frameGeometry();
        const QRect M = kit::MonitorRect(p);
        bot->ToggleFullScreen();
        EXPECT_TRUE(m->InFullScreen());
        EXPECT_EQ(B("btn_fullsc")->Attribute("skin"), "_skin.btn.refullsc");
        EXPECT_FALSE(m->Top()->FindChildByName("btn_max")->isEnabled());
        Pump(100);
        EXPECT_EQ(p->frameGeometry(), M);
        EXPECT_TRUE(kit::IsTopmost(p));
        EXPECT_EQ(m->List()->frameGeometry(), velmo::FullScreenPlacement(M).list);
        EXPECT_EQ(m->Top()->frameGeometry(), velmo::FullScreenPlacement(M).top);
        EXPECT_EQ(bot->frameGeometry(), velmo::FullScreenPlacement(M).bot);
        EXPECT_TRUE(p->CursorTimerRunning());
        // The main window's moves leave the full-screen windows alone.
        m->HandleMove();
        EXPECT_EQ(p->frameGeometry(), M);
        // Paused in full screen: the play button sits at the monitor's centre.
        bot->TogglePlayPause();
        EXPECT_EQ(m->PlayButton()->frameGeometry(), QRect(M.center() - QPoint(49, 49), QSize(100, 100)))
            << "play button at " << m->PlayButton()->x() << "," << m->PlayButton()->y();
        bot->TogglePlayPause();

        // Esc leaves full screen; everything is back where it was.
        bot->HandleKey(kit::VK_ESCAPE);
        EXPECT_FALSE(m->InFullScreen());
        Pump(100);
        EXPECT_EQ(p->frameGeometry(), playerBefore) << "maximised: " << maximised;
        EXPECT_EQ(m->List()->frameGeometry(), listBefore);
        EXPECT_FALSE(kit::IsTopmost(p));
        EXPECT_FALSE(p->CursorTimerRunning());
        EXPECT_GE(kit::CursorShowCount(), 0);
        EXPECT_TRUE(m->Top()->FindChildByName("btn_max")->isEnabled());
        EXPECT_EQ(m->IsMaximised(), maximised);
        EXPECT_EQ(p->Surface(), surfaceId) << "the engine's window was re-created";
    }
    m->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !m->isMaximized(); }, 3000));
    m->Top()->FindChildByName("btn_restore")->SetAttribute("show", "0");
    // The next file plays into the same surface (keeping the player above others through Qt's
    // window flags once made the engine's next start crash on its window).
    const QString b = Copy("clip3.mp4", dir.filePath("b.mp4"));
    p->PlayPath(b);
    EXPECT_TRUE(PumpUntil([&] { return Playing(b); }, 8000));
}

TEST_F(WindowSet, FullScreenBarsSlideByHoverAndTheCursorHides) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    bot->ToggleFullScreen();
    ASSERT_TRUE(m->InFullScreen());
    const QRect M = kit::MonitorRect(p);
    TopDlg* top = m->Top();
    m->OnVideoMouseMove(QPoint(M.center().x(), M.bottom() - 10)); // over the control bar's strip
    EXPECT_TRUE(PumpUntil([&] { return bot->isVisible() && !kit::IsAnimating(bot); }, 2000));
    m->OnVideoMouseMove(QPoint(M.center().x(), M.top() + 10)); // over the title bar's strip
    EXPECT_TRUE(PumpUntil([&] { return top->isVisible() && !bot->isVisible(); }, 2000));
    m->OnVideoMouseMove(M.center());
    EXPECT_TRUE(PumpUntil([&] { return !top->isVisible() && !bot->isVisible(); }, 2000));

    // The cursor goes after one to two seconds without a move, and comes back on a move.
    ASSERT_GE(kit::CursorShowCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return kit::CursorShowCount() < 0; }, 2600));
    m->OnVideoMouseMove(M.center());
    EXPECT_GE(kit::CursorShowCount(), 0);
    // A menu keeps it while open and the timer starts again afterwards.
    m->MenuOpening();
    EXPECT_FALSE(p->CursorTimerRunning());
    m->MenuClosed();
    EXPECT_TRUE(p->CursorTimerRunning());

    // Over the title bar the cursor is never hidden: one hidden over the video comes back there,
    // and resting there keeps it.
    const QPoint onTitle(M.center().x(), M.top() + 20);
    m->OnVideoMouseMove(onTitle);
    ASSERT_TRUE(PumpUntil([&] { return top->isVisible() && !kit::IsAnimating(top); }, 2000));
    QCursor::setPos(onTitle);
    ASSERT_TRUE(PumpUntil([&] { return QCursor::pos() == onTitle; }, 2000));
    while (kit::CursorShowCount() >= 0)
        kit::ShowCursor(false); // as if it had gone over the video
    for (int tick = 0; tick < 3; ++tick) {
        m->OnCursorTick();
        EXPECT_GE(kit::CursorShowCount(), 0) << "tick " << tick;
    }
    QCursor::setPos(M.center());
    bot->ToggleFullScreen();
}

TEST_F(WindowSet, ClickPausesAfter300MsDoubleClickGoesFullScreen) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.2; }));
    const QPoint c = p->rect().center();
    QTest::mouseClick(p, Qt::LeftButton, {}, c);
    Pump(150);
    EXPECT_FALSE(p->paused) << "a click waits for a possible double click";
    EXPECT_TRUE(PumpUntil([&] { return p->paused; }, 1000));
    EXPECT_TRUE(m->PlayButton()->isVisible());
    bot->TogglePlayPause();
    ASSERT_FALSE(p->paused);

    // Press, release, double click, release: full screen and no pause.
    QTest::mousePress(p, Qt::LeftButton, {}, c);
    QTest::mouseRelease(p, Qt::LeftButton, {}, c);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(c), QPointF(p->mapToGlobal(c)), Qt::LeftButton,
                    Qt::LeftButton, {});
    QCoreApplication::sendEvent(p, &dbl);
    QTest::mouseRelease(p, Qt::LeftButton, {}, c);
    EXPECT_TRUE(m->InFullScreen());
    Pump(600);
    EXPECT_FALSE(p->paused);
    bot->ToggleFullScreen();
}

TEST_F(WindowSet, DragMovesTheWindowAndATopAboveTheScreenIsPutBack) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    const QRect start = m->WindowRect();
    const QPoint grab = p->frameGeometry().center();
    m->OnVideoButtonDown(grab);
    m->OnVideoDrag(grab + QPoint(30, 40));
    Pump(50);
    EXPECT_EQ(m->WindowRect().topLeft(), start.topLeft() + QPoint(30, 40));
    EXPECT_EQ(p->frameGeometry().topLeft(), m->WindowRect().topLeft() + QPoint(5, 5)); // the video follows
    m->OnVideoDrag(grab + QPoint(30, -start.y() - 100));
    Pump(50);
    EXPECT_LT(m->WindowRect().y(), 0);
    EXPECT_TRUE(m->OnVideoButtonUp(grab)); // a drag, not a click
    Pump(50);
    EXPECT_EQ(m->WindowRect().y(), 0);
    EXPECT_EQ(m->WindowRect().size(), start.size());
    // A press without a move is a click.
    m->OnVideoButtonDown(grab);
    EXPECT_FALSE(m->OnVideoButtonUp(grab));
    m->move(start.topLeft());
}

TEST_F(WindowSet, BlackBorderItemsFitTheWindowAndAreRefusedInFullScreenAndMaximised) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4")); // 320 x 240
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    ASSERT_EQ(m->WindowRect().size(), QSize(1100, 700));
    bot->HandleMessage(kit::WM_COMMAND, 7, 0);
    EXPECT_TRUE(bot->blackBordersRemoved);
    EXPECT_EQ(m->WindowRect().size(), QSize(930, 700));
    // While the flag is set every file start fits the window to that file's picture.
    const QString portrait = Copy("rot_m90.mp4", dir.filePath("portrait.mp4"));
    p->PlayPath(portrait);
    ASSERT_TRUE(PumpUntil([&] { return Playing(portrait); }));
    EXPECT_EQ(m->WindowRect().size(), velmo::FitWindowSize(p->videoWidth, p->videoHeight, QSize(930, 700),
                                                           kit::MonitorWorkArea(m).size()));
    EXPECT_LT(p->videoWidth, p->videoHeight);
    bot->HandleMessage(kit::WM_COMMAND, 8, 0);
    EXPECT_FALSE(bot->blackBordersRemoved);
    EXPECT_EQ(m->WindowRect().size(), QSize(1100, 700));

    struct Refusal {
        bool fullScreen;
        const char* message;
    } refusals[] = {{true, "全屏模式下无法去除屏幕黑边"}, {false, "最大化模式下无法去除屏幕黑边"}};
    for (const Refusal& r : refusals) {
        if (r.fullScreen)
            bot->ToggleFullScreen();
        else
            m->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE, 0);
        ASSERT_TRUE(PumpUntil([&] { return r.fullScreen ? m->InFullScreen() : m->IsMaximised(); }, 3000));
        const QRect before = m->WindowRect();
        tips.clear();
        bot->HandleMessage(kit::WM_COMMAND, 7, 0);
        ASSERT_EQ(tips.size(), 1);
        EXPECT_EQ(tips[0].message, QString::fromUtf8(r.message));
        EXPECT_EQ(tips[0].okText, QStringLiteral("确定"));
        EXPECT_TRUE(tips[0].cancelText.isEmpty());
        EXPECT_FALSE(bot->blackBordersRemoved);
        EXPECT_EQ(m->WindowRect(), before);
        if (r.fullScreen)
            bot->ToggleFullScreen();
        else
            m->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0);
        Pump(100);
    }
    m->Top()->FindChildByName("btn_restore")->SetAttribute("show", "0");
}

TEST_F(WindowSet, PauseDuringTheProbeHoldsAndAltF4OnTheVideoClosesToTheTray) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    m->PlayFile(a);
    bot->TogglePlayPause(); // before the play thread's start step has run
    ASSERT_TRUE(p->paused);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a); }));
    Pump(800);
    EXPECT_TRUE(p->paused);
    EXPECT_EQ(B("btn_play_pause")->Attribute("skin"), "_skin.btn.play");
    const double held = engine_get_position();
    Pump(600);
    EXPECT_NEAR(engine_get_position(), held, 0.05) << "the pause was undone when the engine started";
    bot->TogglePlayPause();
    EXPECT_TRUE(PumpUntil([&] { return engine_get_position() > held + 0.3; }, 5000));

    // Alt+F4 / the window manager's close on the video: the close-to-tray path, not a hidden video.
    p->close();
    EXPECT_TRUE(p->closeRequested);
    EXPECT_TRUE(p->isVisible());
    p->closeRequested = false; // end like a plain stop: this test keeps its main window
    ASSERT_TRUE(PumpUntil([&] { return !p->threadRunning; }, 8000));
}

TEST_F(WindowSet, TrayShowMainWindowBringsTheIdleWindowBack) {
    m->hide();
    ASSERT_FALSE(m->isVisible());
    m->HandleMessage(kit::WM_COMMAND, 2, 0); // "显示主界面"
    EXPECT_TRUE(m->isVisible());
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(bot->isVisible());
    kit::Menu menu;
    ASSERT_TRUE(menu.Load("SMENU:menu_tray"));
    EXPECT_EQ(menu.ItemText(2), QStringLiteral("显示主界面"));
    EXPECT_EQ(menu.ItemText(3), QStringLiteral("退出"));
}

TEST_F(WindowSet, OpenFileAndFolderFlows) {
    const QString a = Copy("clip3.mp4", dir.filePath("one/a.mp4"));
    const QString b = Copy("clip3.mp4", dir.filePath("one/b.mp4"));
    const QString txt = dir.filePath("one/notes.txt");
    WriteText(txt);

    // One file: a top-level entry, played.
    velmo::SetOpenFilesRunner([&](QWidget*) { return QStringList{a}; });
    m->OpenFilesFlow();
    EXPECT_EQ(TopLevelPaths(m->PlayList()), QStringList{a});
    EXPECT_TRUE(p->mediaMode);
    EXPECT_EQ(p->playingPath, a);
    StopAndWaitIdle();

    // Several files (one unsupported): a group named after their folder.
    m->PlayList()->ClearAll();
    velmo::SetOpenFilesRunner([&](QWidget*) { return QStringList{b, txt, a}; });
    m->OpenFilesFlow();
    EXPECT_EQ(TopLevelPaths(m->PlayList()), (QStringList{"[G]" + dir.filePath("one"), b, a}));
    EXPECT_EQ(p->playingPath, b);
    StopAndWaitIdle();

    // Nothing playable: the notice, nothing changes.
    m->PlayList()->ClearAll();
    velmo::SetOpenFilesRunner([&](QWidget*) { return QStringList{txt}; });
    m->OpenFilesFlow();
    EXPECT_EQ(TipMessages(), QStringList{QStringLiteral("所选项中没有一个支持文件")});
    EXPECT_EQ(m->PlayList()->VisibleCount(), 0);
    EXPECT_FALSE(p->mediaMode);

    // A cancelled dialog does nothing.
    tips.clear();
    velmo::SetOpenFilesRunner([&](QWidget*) { return QStringList(); });
    m->OpenFilesFlow();
    EXPECT_TRUE(tips.isEmpty());
    EXPECT_FALSE(p->mediaMode);

    // A folder holding only sub-folders with videos: one group per sub-folder.
    const QString x = Copy("clip3.mp4", dir.filePath("tree/sub1/x.mp4"));
    const QString y = Copy("clip3.mp4", dir.filePath("tree/sub2/y.mp4"));
    velmo::SetOpenFoldersRunner([&](QWidget*) { return QStringList{dir.filePath("tree")}; });
    m->OpenFoldersFlow();
    QStringList rows = TopLevelPaths(m->PlayList());
    EXPECT_TRUE(rows.contains("[G]" + dir.filePath("tree/sub1")));
    EXPECT_TRUE(rows.contains("[G]" + dir.filePath("tree/sub2")));
    EXPECT_FALSE(rows.contains("[G]" + dir.filePath("tree")));
    EXPECT_TRUE(p->playingPath == x || p->playingPath == y);
    StopAndWaitIdle();
}

TEST_F(WindowSet, DropFlows) {
    const QString a = Copy("clip3.mp4", dir.filePath("d1/a.mp4"));
    const QString c = Copy("clip3.mp4", dir.filePath("d2/c.mp4"));
    const QString txt = dir.filePath("d1/readme.txt");
    WriteText(txt);
    const QString deep = Copy("clip3.mp4", dir.filePath("folder/inner/deep.mp4"));
    WriteText(dir.filePath("folder/only.txt"));

    // A text file alone: the notice and no change.
    m->DropFlow({txt});
    EXPECT_EQ(TipMessages(), QStringList{QStringLiteral("所选项中没有一个支持文件")});
    EXPECT_EQ(m->PlayList()->VisibleCount(), 0);
    EXPECT_FALSE(p->mediaMode);

    // Two videos from different folders: one group named after the first one's folder.
    tips.clear();
    m->DropFlow({a, c});
    EXPECT_EQ(TopLevelPaths(m->PlayList()), (QStringList{"[G]" + dir.filePath("d1"), a, c}));
    EXPECT_EQ(p->playingPath, a);
    StopAndWaitIdle();

    // A folder whose own files are unsupported but whose sub-folder holds a video.
    m->PlayList()->ClearAll();
    m->DropFlow({dir.filePath("folder")});
    EXPECT_EQ(TopLevelPaths(m->PlayList()), (QStringList{"[G]" + dir.filePath("folder/inner"), deep}));
    EXPECT_EQ(p->playingPath, deep);
    StopAndWaitIdle();

    // A loose video and a folder: the video plays, the folder's group is added collapsed.
    m->PlayList()->ClearAll();
    m->DropFlow({c, dir.filePath("folder")});
    EXPECT_EQ(p->playingPath, c);
    EXPECT_EQ(TopLevelPaths(m->PlayList()), (QStringList{c, "[G]" + dir.filePath("folder/inner")}));
    StopAndWaitIdle();
    EXPECT_TRUE(tips.isEmpty());

    // A real drop on the main window goes the same way.
    m->PlayList()->ClearAll();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(TopLevelPaths(m->PlayList()), QStringList{a});
    EXPECT_EQ(p->playingPath, a);
    StopAndWaitIdle();
    delete mime;

    // A path longer than the play list can hold is reported, not dropped silently.
    m->PlayList()->ClearAll();
    const QString longPath = "/tmp/" + QString(300, QLatin1Char('x')) + ".mp4";
    m->DropFlow({longPath});
    ASSERT_EQ(tips.size(), 1);
    EXPECT_TRUE(tips[0].message.contains(QStringLiteral("路径过长")));
    EXPECT_EQ(m->PlayList()->VisibleCount(), 0);
    EXPECT_FALSE(p->mediaMode);
}

TEST_F(WindowSet, OpenPathCopyDataRemovesQuotes) {
    const QString a = Copy("clip3.mp4", dir.filePath("q/a.mp4"));
    kit::SendCopyData(m, velmo::CD_OPEN_PATH, kit::Utf16Payload("\"" + a + "\""));
    EXPECT_EQ(TopLevelPaths(m->PlayList()), QStringList{a});
    EXPECT_EQ(p->playingPath, a);
    EXPECT_TRUE(p->mediaMode);
    StopAndWaitIdle();
}

// A path sent by a second instance raises the player window; the video surface's X window must
// survive that (changing Qt's window flags re-created it, and the next playback crashed in SDL).
TEST_F(WindowSet, PlaybackAfterAnOpenPathMessageStarts) {
    const QString a = Copy("clip3.mp4", dir.filePath("q/a.mp4"));
    kit::SendCopyData(m, velmo::CD_OPEN_PATH, kit::Utf16Payload("\"" + a + "\""));
    StopAndWaitIdle();
    m->PlayList()->ClearCurrent();
    bot->TogglePlayPause(); // plays the entry from idle
    EXPECT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.2; }));
}

// A track chosen on the video (key or menu) is named on the notice bar over the video, which a
// closing menu does not take away.
TEST_F(WindowSet, TrackChoiceIsNamedOnTheNoticeBar) {
    const QString a = Copy("tracks.mkv", dir.filePath("t.mkv"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.3; }));
    bot->HandleKey('B');
    EXPECT_TRUE(m->NoticeWidget().Text().startsWith(QStringLiteral("音轨：")));
    EXPECT_TRUE(m->NoticeWidget().isVisible());
    StopAndWaitIdle();
}

// Speed through the keys, the main window's function and MPRIS's Rate; a new file starts at 1.0x
// unless the speed is kept for the run.
TEST_F(WindowSet, PlaybackSpeedKeysMprisRateAndNewFiles) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    const QString b = Copy("clip3.mp4", dir.filePath("b.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
    EXPECT_EQ(engine_get_speed(), 1.0);
    for (double want : {1.25, 1.5, 1.75, 2.0, 3.0, 3.0}) {
        bot->HandleKey('C');
        EXPECT_EQ(engine_get_speed(), want);
    }
    EXPECT_EQ(m->NoticeWidget().Text(), QStringLiteral("播放速度 3.0×"));
    bot->HandleKey('X');
    EXPECT_EQ(engine_get_speed(), 2.0);
    bot->HandleKey('Z');
    EXPECT_EQ(engine_get_speed(), 1.0);
    velmo::Mpris mpris;
    mpris.SetRate(1.5);
    EXPECT_EQ(mpris.Rate(), 1.5);
    EXPECT_EQ(m->NoticeWidget().Text(), QStringLiteral("播放速度 1.5×"));
    for (double bad : {0.0, -1.0, std::nan("")})
        mpris.SetRate(bad);
    EXPECT_EQ(engine_get_speed(), 1.5);

    m->RequestPlay(b);
    ASSERT_TRUE(PumpUntil([&] { return Playing(b); }));
    EXPECT_EQ(engine_get_speed(), 1.0);
    bot->HandleKey('K'); // keep the speed for the run
    m->Commands().Run(velmo::Cmd::SetSpeed, 0.5);
    m->RequestPlay(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
    EXPECT_EQ(engine_get_speed(), 0.5);
    m->Commands().Run(velmo::Cmd::KeepSpeed);
    m->Commands().Run(velmo::Cmd::SetSpeed, 1.0);
}

// With "resume" at its default 0 nothing is remembered; at 1 a file stopped in the middle starts
// there again, with a notice whose link goes back to the start.
TEST_F(WindowSet, ResumeWhereAFileWasLeftWhenTheSettingIsOn) {
    const QString a = Copy("av40.mp4", dir.filePath("a.mp4"));
    const QString positions = velmo::PositionStore::DefaultPath();
    QFile::remove(positions);
    ASSERT_FALSE(velmo::ResumeControl::Setting());
    auto playStopAt = [&](double fraction) {
        m->PlayFile(a);
        ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
        p->SeekToFractionAndSettle(fraction);
        ASSERT_TRUE(PumpUntil([&] { return std::abs(engine_get_position() - fraction * 40) < 1.0; }, 5000));
        StopAndWaitIdle();
    };
    playStopAt(0.5);
    EXPECT_FALSE(QFile::exists(positions)) << "the default keeps no positions";

    m->Commands().Run(velmo::Cmd::Resume);
    EXPECT_TRUE(velmo::ResumeControl::Setting());
    EXPECT_EQ(ReadIniString("App", "resume", ""), "1");
    playStopAt(0.5);
    EXPECT_TRUE(QFile::exists(positions));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
    EXPECT_GT(engine_get_position(), 19.0);
    EXPECT_EQ(m->NoticeWidget().Text(), QStringLiteral("从上次位置继续播放"));
    EXPECT_EQ(m->NoticeWidget().LinkText(), QStringLiteral("从头播放"));
    EXPECT_TRUE(m->NoticeWidget().ClickLink());
    EXPECT_TRUE(PumpUntil([&] { return engine_get_position() > 0 && engine_get_position() < 3.0; }, 5000));
    StopAndWaitIdle(); // stopped near the start: forgotten
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.1; }));
    EXPECT_LT(engine_get_position(), 3.0);
    EXPECT_NE(m->NoticeWidget().Text(), QStringLiteral("从上次位置继续播放"));
    StopAndWaitIdle();
    m->Commands().Run(velmo::Cmd::Resume);
    EXPECT_FALSE(velmo::ResumeControl::Setting());
}

// Snapshots go to the pictures folder under "Velmo影音/", named after the file and the position
// (cut to fit the name limit), never over an earlier one; a sound-only file has no picture to save.
TEST_F(WindowSet, SnapshotsArePngFilesInThePicturesFolder) {
    QTemporaryDir config;
    ScopedEnv cfg("XDG_CONFIG_HOME", config.path().toUtf8().constData());
    const QString pictures = dir.filePath("Bilder");
    QDir().mkpath(pictures);
    {
        QFile dirs(config.filePath("user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write(("XDG_PICTURES_DIR=\"" + pictures + "\"\n").toUtf8());
    }
    ASSERT_EQ(velmo::SnapshotFolder(), pictures + QStringLiteral("/Velmo影音"));
    QStringList shown;
    velmo::SetShowInFolderAction([&](const QString& path) {
        shown << path;
        return true;
    });
    const QString a = Copy("clip3.mp4", dir.filePath("my clip.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return Playing(a) && engine_get_position() > 0.5; }));
    m->Bot()->TogglePlayPause(); // paused
    ASSERT_TRUE(PumpUntil([&] { return p->paused; }));
    // Both snapshots of the same picture: the last one shown before the pause has settled.
    ASSERT_TRUE(WaitForSteadyPosition()) << "the position never stood still";
    m->Commands().Run(velmo::Cmd::Snapshot);
    const QString first = m->Commands().LastSnapshot();
    m->Commands().Run(velmo::Cmd::Snapshot);
    const QString second = m->Commands().LastSnapshot();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(
        QFileInfo(first).fileName().contains(QRegularExpression("^my clip_00-00-0[0-9]\\.[0-9]{3}\\.png$")))
        << first.toStdString();
    EXPECT_EQ(QFileInfo(first).absolutePath(), pictures + QStringLiteral("/Velmo影音"));
    EXPECT_EQ(second, first.left(first.size() - 4) + "_2.png");
    const QImage image(first);
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(m->NoticeWidget().LinkText(), QStringLiteral("打开文件夹"));
    EXPECT_TRUE(m->NoticeWidget().ClickLink());
    EXPECT_EQ(shown, QStringList{second});
    // A click that reaches the video where the notice lies (the window manager may stack it under
    // the video after a raise) is the notice's: its link runs, the video keeps its pause.
    m->Commands().Run(velmo::Cmd::Snapshot);
    const QString third = m->Commands().LastSnapshot();
    auto* link = m->NoticeWidget().findChild<QPushButton*>();
    ASSERT_NE(link, nullptr);
    const QPoint onLink = link->mapToGlobal(link->rect().center()), away = QCursor::pos();
    QCursor::setPos(onLink); // the video reads the pointer's place
    ASSERT_TRUE(PumpUntil([&] { return QCursor::pos() == onLink; }));
    QTest::mouseClick(p, Qt::LeftButton, {}, p->mapFromGlobal(onLink));
    Pump(600);             // past the video's single-click time
    QCursor::setPos(away); // where the other tests expect it
    EXPECT_TRUE(p->paused);
    EXPECT_EQ(shown, QStringList({second, third}));
    // Where nothing can show a folder (no file manager, no xdg-open) the notice says where it is;
    // where nothing opens a web page, the tutorial's address is given the same way.
    velmo::SetShowInFolderAction([](const QString&) { return false; });
    m->Commands().Run(velmo::Cmd::Snapshot);
    ASSERT_FALSE(m->Commands().LastSnapshot().isEmpty());
    EXPECT_TRUE(m->NoticeWidget().ClickLink());
    EXPECT_EQ(m->NoticeWidget().Text(),
              QStringLiteral("没有可打开文件夹的程序，截图在 ") + pictures + QStringLiteral("/Velmo影音"));
    velmo::SetShowInFolderAction([](const QString&) { return true; });
    velmo::SetShellOpenAction([](const QString&) { return false; });
    m->HandleMessage(kit::WM_COMMAND, 5, 0);
    EXPECT_EQ(m->NoticeWidget().Text(),
              QStringLiteral("没有可打开网页的浏览器，软件教程在 ") + endpoints::TutorialPageUrl());
    StopAndWaitIdle();

    // A name fits the file system's 255 bytes with every suffix it can get, whatever the media file
    // is called: the base name is cut by bytes, between characters, never inside one.
    const QString han = QString(83, QChar(0x7247));              // 83 × "片", 3 bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC"); // 🎬, 4 bytes, a surrogate pair
    QString pairs;
    for (int i = 0; i < 70; ++i)
        pairs += emoji;
    struct Case {
        QString base;
        int n;
        QString want; // the base name kept
    } cases[] = {
        {QStringLiteral("my clip"), 1, QStringLiteral("my clip")},
        {QStringLiteral("my clip"), 2, QStringLiteral("my clip")},
        {han, 1, han.left(78)},   // 234 bytes of room: 78 characters
        {han, 999, han.left(78)}, // the same cut for every suffix
        {QString(300, QLatin1Char('a')), 1, QString(234, QLatin1Char('a'))},
        {QStringLiteral("a") + pairs, 1, QStringLiteral("a") + pairs.left(2 * 58)}, // 1 + 58×4 = 233
        {QStringLiteral("ab") + han, 1, QStringLiteral("ab") + han.left(77)},       // 2 + 77×3 = 233
    };
    for (const Case& c : cases) {
        const QString name =
            velmo::SnapshotName(QStringLiteral("/media/") + c.base + QStringLiteral(".mkv"), 754.567, c.n);
        const QString suffix = QStringLiteral("_00-12-34.567") +
                               (c.n > 1 ? QStringLiteral("_%1").arg(c.n) : QString()) +
                               QStringLiteral(".png");
        EXPECT_EQ(name, c.want + suffix) << c.base.toStdString() << " " << c.n;
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name); // no half a character
    }

    const QString sound = Copy("audio.mp3", dir.filePath("sound.mp3"));
    m->PlayFile(sound);
    ASSERT_TRUE(PumpUntil([&] { return Playing(sound) && engine_get_position() > 0.3; }));
    m->Commands().Run(velmo::Cmd::Snapshot);
    EXPECT_EQ(m->Commands().LastSnapshot(), QString());
    EXPECT_EQ(m->NoticeWidget().Text(), QStringLiteral("当前文件没有画面，无法截图"));
}

// The tests below end the main window; the next GetMainDlg() makes a new one. An exit also ends
// every later probe (the program is ending), so the suite runs them in a process of their own, in
// this order, after the others (tests/ui/CMakeLists.txt).
TEST(MainWindowLifetime, HistoryLoadedAtStartAndSavedAtExit) {
    QTemporaryDir d;
    const QString clip = QString::fromStdString(fixtures::Path("clip3.mp4"));
    CMainDlg* m = GetMainDlg();
    ASSERT_NE(m, nullptr);
    m->PlayList()->ClearAll();
    m->PlayList()->AddFile(clip);
    QFile::remove(ListAdaptDir::HistoryPath());
    m->ExitApp();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pump(50);
    EXPECT_EQ(ExistingMainDlg(), nullptr);
    ASSERT_TRUE(QFileInfo::exists(ListAdaptDir::HistoryPath()));
    EXPECT_EQ(QFileInfo(ListAdaptDir::HistoryPath()).size(), 1048);

    CMainDlg* again = GetMainDlg();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->PlayList()->VisibleCount(), 1);
    EXPECT_EQ(again->PlayList()->ItemAt(0)->path, clip);
}

// Closing while a file plays stops the playback first. Without a system tray (this display has
// none) there would be no way back to a hidden window, so the program ends, saving the history.
TEST(MainWindowLifetime, CloseWhilePlayingWithoutTrayEndsTheProgram) {
    if (kit::TrayIconElement::IsAvailable())
        GTEST_SKIP() << "a system tray exists here";
    const QString clip = QString::fromStdString(fixtures::Path("av40.mp4"));
    CMainDlg* m = GetMainDlg();
    ASSERT_NE(m, nullptr);
    m->PlayList()->ClearAll();
    m->PlayList()->AddFile(clip);
    m->PlayFile(clip);
    ASSERT_TRUE(PumpUntil([&] { return engine_bridge_has_playback() == 1; }));
    QFile::remove(ListAdaptDir::HistoryPath());
    m->CloseToTray();
    EXPECT_TRUE(m->Player()->closeRequested);
    EXPECT_EQ(ExistingMainDlg(), m); // the window never closes under a running engine
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ExistingMainDlg() == nullptr;
    }));
    EXPECT_TRUE(player::WaitForThreads(3000));
    EXPECT_EQ(engine_bridge_has_playback(), 0);
    EXPECT_TRUE(QFileInfo::exists(ListAdaptDir::HistoryPath()));
}

// Exit (the menu's "退出") while a file plays: the playback is stopped first, the window set ends
// only once the engine has let go of its window, and the history is saved with the list.
TEST(MainWindowLifetime, ExitWhilePlayingStopsThePlaybackFirst) {
    const QString clip = QString::fromStdString(fixtures::Path("av40.mp4"));
    CMainDlg* m = GetMainDlg();
    ASSERT_NE(m, nullptr);
    m->PlayList()->ClearAll();
    m->PlayList()->AddFile(clip);
    m->PlayFile(clip);
    ASSERT_TRUE(PumpUntil([&] { return engine_bridge_has_playback() == 1; }));
    QFile::remove(ListAdaptDir::HistoryPath());
    m->ExitApp();
    EXPECT_TRUE(m->Player()->exitRequested);
    EXPECT_EQ(ExistingMainDlg(), m); // the window never goes under a running engine
    int playbackWhenGone = -1;
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (ExistingMainDlg() != nullptr)
            return false;
        playbackWhenGone = engine_bridge_has_playback();
        return true;
    }));
    EXPECT_EQ(playbackWhenGone, 0);
    EXPECT_TRUE(player::WaitForThreads(3000));
    ASSERT_TRUE(QFileInfo::exists(ListAdaptDir::HistoryPath()));

    CMainDlg* again = GetMainDlg();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->PlayList()->VisibleCount(), 1);
    EXPECT_EQ(again->PlayList()->ItemAt(0)->path, clip);
}

} // namespace
