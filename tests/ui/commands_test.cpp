// The command table in the running window set: keys pressed in every window, rebindings from
// config.ini, MPRIS and the control bar reach the same entries; every seek is reported to MPRIS;
// the video menu's items and the keys overview come from the table.
#include "kit/element.h"
#include "kit/menu.h"
#include "player/player.h"
#include "player/videomenu.h"
#include "playlist/listadaptdir.h"
#include "settings/datadir.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/wait.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/commands.h"
#include "ui/keysdlg.h"
#include "ui/listdlg.h"
#include "ui/maindlg.h"
#include "ui/mpris.h"
#include "ui/topdlg.h"
#include "zhandler/engine.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <vector>

using testwait::PumpUntil;
using velmo::Cmd;
using velmo::KeyChord;

namespace {

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        m = GetMainDlg();
        ASSERT_NE(m, nullptr);
        StopAndWaitIdle();
        m->PlayList()->ClearAll();
    }
    void TearDown() override {
        m->Commands().SetTap(nullptr);
        m->Commands().LoadKeys();
        StopAndWaitIdle();
    }
    void StopAndWaitIdle() {
        if (m->Player()->threadRunning)
            m->Commands().Run(Cmd::Stop);
        ASSERT_TRUE(PumpUntil([&] { return !m->Player()->threadRunning && !m->Player()->mediaMode; }));
    }
    // Records the entries asked for, and carries none of them out.
    std::vector<Cmd>& Tap() {
        m->Commands().SetTap([this](Cmd c, double v) {
            asked.push_back(c);
            values.push_back(v);
            return true;
        });
        return asked;
    }
    std::vector<Cmd> Taken() {
        std::vector<Cmd> out;
        out.swap(asked);
        values.clear();
        return out;
    }

    CMainDlg* m = nullptr;
    std::vector<Cmd> asked;
    std::vector<double> values;
};

// Each key of the default table, pressed in each window of the set, reaches its entry (the windows
// hand their keys to the control bar, which hands them to the one key handler).
TEST_F(Commands, EveryDefaultKeyFromEveryWindowReachesItsCommand) {
    Tap();
    const std::vector<std::pair<const char*, kit::HostWnd*>> windows = {
        {"main", m},         {"title bar", m->Top()},          {"control bar", m->Bot()},
        {"list", m->List()}, {"play button", m->PlayButton()}, {"video", m->Player()},
    };
    int pressed = 0;
    for (const velmo::Command& c : velmo::CommandTable()) {
        std::vector<KeyChord> keys;
        if (!c.keys || !velmo::ParseKeyList(QString::fromLatin1(c.keys), &keys))
            continue;
        for (const KeyChord& k : keys)
            for (const auto& [name, w] : windows) {
                SCOPED_TRACE(std::string(c.name) + " from the " + name);
                w->KeyDown(k.vk);
                EXPECT_EQ(Taken(), std::vector<Cmd>{c.id});
                ++pressed;
            }
    }
    EXPECT_GE(pressed, 16 * 6) << "today's 16 keys at least";
    m->Bot()->KeyDown('Q'); // no command
    EXPECT_TRUE(Taken().empty());
}

// config.ini's [Keys] rebinds when the keys are loaded; bad lines leave the rest working.
TEST_F(Commands, KeysSectionOfTheConfigFileRebinds) {
    const QString path = DataDir() + QStringLiteral("config.ini");
    ASSERT_TRUE(EnsureConfigFile());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n[Keys]\nseek_forward=Ctrl+Right, F8\nsnapshot=\nspeed_up=Ctrl+Nope\nnonsense\n");
    f.close();
    m->Commands().LoadKeys();
    {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
        f.close();
    }
    Tap();
    const struct {
        KeyChord key;
        std::vector<Cmd> runs;
    } cases[] = {
        {{0x27, KeyChord::kCtrl}, {Cmd::SeekForward}},
        {{0x77, 0}, {Cmd::SeekForward}},
        {{0x27, 0}, {}},              // moved to Ctrl+Right
        {{'S', 0}, {}},               // unbound
        {{'C', 0}, {Cmd::SpeedUp}},   // the bad line left the default
        {{0x25, 0}, {Cmd::SeekBack}}, // untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmo::KeyChordText(c.key).toStdString());
        EXPECT_EQ(m->Commands().HandleKey(c.key), !c.runs.empty());
        EXPECT_EQ(Taken(), c.runs);
    }
}

// Each MPRIS call runs the entry the control bar's element runs.
TEST_F(Commands, MprisReachesTheSameCommandsAsTheControlBar) {
    velmo::Mpris mpris;
    Tap();
    kit::HostWnd* bot = m->Bot();
    auto click = [bot](const char* name) {
        return [bot, name] { ASSERT_TRUE(bot->FindChildByName(QString::fromLatin1(name))->FireCommand()); };
    };
    const struct {
        const char* what;
        std::function<void()> mpris, bar;
        Cmd command;
    } cases[] = {
        {"play / pause", [&] { mpris.PlayPause(); }, click("btn_play_pause"), Cmd::Play},
        {"stop", [&] { mpris.Stop(); }, click("btn_quit"), Cmd::Stop},
        {"next", [&] { mpris.Next(); }, click("btn_next"), Cmd::Next},
        {"previous", [&] { mpris.Previous(); }, click("btn_last"), Cmd::Previous},
        {"volume", [&] { mpris.SetVolume(0.5); }, [&] { m->Bot()->VolumeChanged(64); }, Cmd::SetVolume},
        {"raise", [&] { mpris.Raise(); }, [&] { m->HandleMessage(kit::WM_COMMAND, 2, 0); },
         Cmd::ShowMainWindow},
        {"quit", [&] { mpris.Quit(); }, [&] { m->HandleMessage(kit::WM_COMMAND, 3, 0); }, Cmd::Exit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.mpris();
        const std::vector<double> fromMpris = values;
        EXPECT_EQ(Taken(), std::vector<Cmd>{c.command});
        c.bar();
        const std::vector<double> fromBar = values;
        EXPECT_EQ(Taken(), std::vector<Cmd>{c.command});
        if (c.command == Cmd::SetVolume) {
            EXPECT_EQ(fromMpris, fromBar);
        }
    }
    mpris.SetRate(1.5);
    EXPECT_EQ(Taken(), std::vector<Cmd>{Cmd::SetSpeed});
}

// Every seek reaches MPRIS as Seeked with the new position (the slider, the keys, "从头播放"), and
// a Rate of 0 pauses without changing the speed.
TEST_F(Commands, EverySeekIsSeekedAndRateZeroPauses) {
    velmo::Mpris mpris;
    std::vector<qlonglong> seeked;
    QObject::connect(&mpris, &velmo::Mpris::Seeked, [&](qlonglong us) { seeked.push_back(us); });
    const QString a = QString::fromStdString(fixtures::Path("av40.mp4"));
    m->PlayFile(a);
    ASSERT_TRUE(PumpUntil([&] { return m->Player()->threadRunning && engine_get_position() > 0.3; }));
    ASSERT_TRUE(PumpUntil([&] { return m->Player()->duration > 39; }));
    auto* slider = m->Bot()->FindChildByName2<kit::SliderBar>("slider_progress");
    const struct {
        const char* what;
        std::function<void()> act;
        double seconds; // where the seek goes
    } cases[] = {
        {"progress bar click",
         [&] { m->Bot()->SeekBySlider(slider->Min() + (slider->Max() - slider->Min()) / 2); }, 20},
        {"right arrow", [&] { m->Bot()->KeyDown(kit::VK_RIGHT); }, 25},
        {"left arrow", [&] { m->Bot()->KeyDown(kit::VK_LEFT); }, 20},
        {"from the beginning", [&] { m->Bot()->KeyDown('H'); }, 0},
        {"MPRIS SetPosition",
         [&] { mpris.SetPosition(mpris.Metadata()["mpris:trackid"].value<QDBusObjectPath>(), 10000000); },
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seeked.clear();
        c.act();
        ASSERT_EQ(seeked.size(), 1u);
        EXPECT_NEAR(seeked[0] / 1e6, c.seconds, 1.5);
        ASSERT_TRUE(PumpUntil([&] { return std::abs(engine_get_position() - c.seconds) < 1.5; }, 5000))
            << "the engine is at " << engine_get_position();
    }
    m->Commands().Run(Cmd::SetSpeed, 1.25);
    mpris.SetRate(0);
    EXPECT_TRUE(m->Player()->paused);
    EXPECT_EQ(mpris.PlaybackStatus(), QStringLiteral("Paused"));
    EXPECT_EQ(engine_get_speed(), 1.25);
    mpris.SetRate(0); // already paused: stays paused
    EXPECT_TRUE(m->Player()->paused);
    m->Commands().Run(Cmd::NormalSpeed);
}

// The video menu's command items come from the table ("正常速度" among them) and run their entry;
// F1 and the main menu's "快捷键" open the overview, which lists every command.
TEST_F(Commands, VideoMenuItemsAndTheKeysOverview) {
    Tap();
    QStringList items;
    int normal = 0;
    QTimer::singleShot(300, [&] {
        kit::Menu* menu = kit::Menu::ActiveMenu();
        if (!menu)
            return;
        for (QAction* a : menu->Q()->actions())
            if (!a->isSeparator())
                items << a->text();
        for (QAction* a : menu->Q()->actions())
            if (a->text() == QStringLiteral("正常速度"))
                normal = a->data().toInt();
        menu->Choose(normal);
    });
    m->Player()->Menu()->Popup(QPoint(100, 100));
    EXPECT_EQ(items,
              (QStringList{"字幕", "音轨", "播放速度", "正常速度", "保持当前速度", "记忆播放位置", "截图"}));
    EXPECT_EQ(Taken(), std::vector<Cmd>{Cmd::NormalSpeed});

    m->Commands().SetTap(nullptr);
    int shown = 0;
    velmo::SetKeysOverviewRunner([&](QWidget*, const velmo::KeyMap& keys) {
        ++shown;
        EXPECT_EQ(keys.Find({0x20, 0}), QStringLiteral("play_pause"));
    });
    m->Bot()->KeyDown(0x70); // F1
    m->HandleMessage(kit::WM_COMMAND, 16, 0);
    velmo::SetKeysOverviewRunner(nullptr);
    EXPECT_EQ(shown, 2);

    velmo::KeysDlg dlg(m->Commands().Keys());
    ASSERT_TRUE(dlg.Create(QStringLiteral("LAYOUT:XML_KEYS")));
    const QString names =
        dlg.FindChildByName("keys_names1")->Text() + "\n" + dlg.FindChildByName("keys_names2")->Text();
    const QString keys =
        dlg.FindChildByName("keys_keys1")->Text() + "\n" + dlg.FindChildByName("keys_keys2")->Text();
    EXPECT_EQ(names.split('\n').size(), int(velmo::CommandTable().size()));
    EXPECT_EQ(keys.split('\n').size(), int(velmo::CommandTable().size()));
    EXPECT_TRUE(names.contains(QStringLiteral("正常速度")));
    EXPECT_TRUE(keys.contains(QStringLiteral("空格")));
}

} // namespace
