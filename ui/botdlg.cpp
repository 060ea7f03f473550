/*
 * Runs the player's bottom bar: each button and slider is tied to a command of the main window's
 * command runner, and the bar keeps the pause look, the full-screen and sound flags (in its
 * elements' user data) and the two popup menus. The tools menu is loaded once and kept, so
 * UpdateToolStatus can relabel its items 9 to 11 (tools 1 to 3) and reopen it at the saved menuPos
 * while a companion tool downloads.
 */
#include "ui/botdlg.h"

#include "kit/winservices.h"
#include "online/companion.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "ui/btnplaydlg.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/maindlg.h"
#include "ui/timetext.h"

#include <QCursor>

namespace {
// The buttons that make sense only while something plays; SetPlayingState enables them all and
// SetIdleState disables them all.
const char* const kTransport[] = {"btn_quit", "btn_last", "btn_next", "btn_fullsc", "btn_clearbs"};
const QString kToolNames[3] = {QStringLiteral("批量视频格式转换"), QStringLiteral("批量视频压缩"),
                               QStringLiteral("视频剪切合并")};
} // namespace

// Empty unless set, so OnMenuCommand falls back to the main window's advertisement module; being a
// function-local static, it exists before any bar does.
std::function<void(int)>& BotDlg::InstallCompanionTool() {
    static std::function<void(int)> seam;
    return seam;
}

BotDlg::BotDlg(CMainDlg* main) : main_(main) {
    for (int i = 0; i < 3; ++i)
        toolNames[i] = kToolNames[i];
    // Builds one handler per command; each click looks the runner up through main_ at that moment,
    // not when the bar is built.
    const auto run = [this](velmo::Cmd c) { return [this, c] { main_->Commands().Run(c); }; };
    OnCommand("btn_back", run(velmo::Cmd::SeekBack));
    OnCommand("btn_front", run(velmo::Cmd::SeekForward));
    OnCommand("btn_quit", run(velmo::Cmd::Stop));
    OnCommand("btn_volume", run(velmo::Cmd::Mute));
    OnCommand("btn_play_pause", run(velmo::Cmd::Play));
    OnCommand("btn_fullsc", run(velmo::Cmd::FullScreen));
    OnCommand("btn_clearbs", [this] { ShowBlackBorderMenu(); });
    OnCommand("btn_last", run(velmo::Cmd::Previous));
    OnCommand("btn_next", run(velmo::Cmd::Next));
    OnCommand("btn_batch", [this] { ShowToolsMenu(); });
    OnCommand("btn_file", run(velmo::Cmd::OpenFiles));
    OnEvent("slider_volume", kit::EventType::SliderPos, [this](kit::Event& e) {
        VolumeChanged(e.pos);
        return true;
    });
    OnEvent("slider_progress", kit::EventType::SliderPos, [this](kit::Event& e) {
        SeekBySlider(e.pos, e.code == kit::kSliderReleased);
        return true;
    });
}

BotDlg::~BotDlg() = default;

// Shows the time read-out and progress slider, enables the transport buttons, unpauses the player
// and gives the play button its pause look.
void BotDlg::SetPlayingState() {
    El("win_time")->SetAttribute("show", "1");
    El("win_slider")->SetAttribute("show", "1");
    for (const char* n : kTransport)
        El(n)->SetAttribute("enable", "1");
    main_->Player()->SetPaused(false);
    El("btn_play_pause")->SetAttribute("tip", QStringLiteral("暂停"));
    El("btn_play_pause")->SetAttribute("skin", "_skin.btn.pause");
}

void BotDlg::SetIdleState() {
    // Full screen is left through ToggleFullScreen, so the flag, the button's look, the title-bar
    // buttons and the player change together.
    if (Flag(ModeFlag::FullScreen))
        ToggleFullScreen();
    El("win_time")->SetAttribute("show", "0");
    El("win_slider")->SetAttribute("show", "0");
    for (const char* n : kTransport)
        El(n)->SetAttribute("enable", "0");
    main_->Player()->SetPaused(true);
    El("btn_play_pause")->SetAttribute("tip", QStringLiteral("播放"));
    El("btn_play_pause")->SetAttribute("skin", "_skin.btn.play");
}

void BotDlg::TogglePauseLook() {
    player* p = main_->Player();
    // Flips the player's paused flag together with the bar's button, the centre play button and
    // the state icon; the player's own TogglePause is left to the caller.
    if (p->paused) {
        p->SetPaused(false);
        El("btn_play_pause")->SetAttribute("tip", QStringLiteral("暂停"));
        El("btn_play_pause")->SetAttribute("skin", "_skin.btn.pause");
        main_->PlayButton()->HidePlayButton();
        main_->SetPlayStateIcon(ICON_PLAYING);
    } else {
        p->SetPaused(true);
        El("btn_play_pause")->SetAttribute("tip", QStringLiteral("播放"));
        El("btn_play_pause")->SetAttribute("skin", "_skin.btn.play");
        main_->PlayButton()->ShowPlayButton();
        main_->SetPlayStateIcon(ICON_PAUSED);
    }
}

void BotDlg::TogglePlayPause() {
    player* p = main_->Player();
    // With media loaded, only pause is toggled; otherwise the first playlist item is played, and
    // an empty list leaves everything as it is.
    if (p->mediaMode) {
        TogglePauseLook();
        p->TogglePause();
        return;
    }
    const QString first = main_->PlayList()->FirstItem();
    if (first.isEmpty())
        return;
    TogglePauseLook();
    main_->PlayFile(first);
}

void BotDlg::ToggleFullScreen() {
    kit::Element* fs = El("btn_fullsc");
    const bool entering = !Flag(ModeFlag::FullScreen);
    // The flag first: the player's full-screen change and everything it sets off read it.
    SetFlag(ModeFlag::FullScreen, entering);
    fs->SetAttribute("skin", entering ? "_skin.btn.refullsc" : "_skin.btn.fullsc");
    fs->SetAttribute("tip", entering ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
    main_->SetTitleBarSizeButtonsEnabled(!entering);
    // On refusal, the flag, the button's skin and tip and the title-bar size buttons are put back
    // to the state before the call.
    if (!main_->Player()->SetFullScreen(entering)) { // refused: nothing changed after all
        SetFlag(ModeFlag::FullScreen, !entering);
        fs->SetAttribute("skin", entering ? "_skin.btn.fullsc" : "_skin.btn.refullsc");
        fs->SetAttribute("tip", entering ? QStringLiteral("全屏") : QStringLiteral("退出全屏"));
        main_->SetTitleBarSizeButtonsEnabled(entering);
    }
}

void BotDlg::SetTimeText(int which, double seconds) {
    const velmo::TimeParts t = velmo::SplitTime(seconds);
    const char* const play[] = {"play_hour_time", "play_min_time", "play_sec_time"};
    const char* const total[] = {"total_hour_time", "total_min_time", "total_sec_time"};
    // A which of 1 selects the played-time elements; any other value selects the total-time ones.
    const char* const* names = which == 1 ? play : total;
    El(names[0])->SetText(t.hours);
    El(names[1])->SetText(t.minutes);
    El(names[2])->SetText(t.seconds);
    // The read-out's parts sit one after the other at their natural widths.
    El("win_time")->RelayoutChildren();
}

void BotDlg::SetProgress(double f) {
    // Fractions outside 0..1 are ignored. Example: Min 0, Max 1000, f 0.25 gives 0 + 250 = 250;
    // the cast truncates toward zero.
    if (f < 0 || f > 1)
        return;
    auto* s = FindChildByName2<kit::SliderBar>("slider_progress");
    s->SetValue(s->Min() + static_cast<int>((s->Max() - s->Min()) * f));
}

void BotDlg::Stop() {
    main_->Commands().Run(velmo::Cmd::Stop);
}

void BotDlg::Previous() {
    main_->Commands().Run(velmo::Cmd::Previous);
}

void BotDlg::Next() {
    main_->Commands().Run(velmo::Cmd::Next);
}

void BotDlg::MuteToggle() {
    main_->Commands().Run(velmo::Cmd::Mute);
}

void BotDlg::VolumeChanged(int pos) {
    main_->Commands().Run(velmo::Cmd::SetVolume, pos);
}

void BotDlg::SeekBySlider(int pos, bool) {
    // Every seek of the slider is seen through: one the engine drops while another is under way is
    // asked for again, so the place where a drag ends is never lost.
    auto* s = FindChildByName2<kit::SliderBar>("slider_progress");
    // Example: Min 0, Max 1000 and pos 250 seek to 250 / 1000 = 0.25. When the range is zero or
    // less, no seek is run.
    const int range = s->Max() - s->Min();
    if (range > 0)
        main_->Commands().Run(velmo::Cmd::SeekTo, static_cast<double>(pos) / range);
}

bool BotDlg::Flag(ModeFlag f) const {
    // Only a user data of exactly 1 counts as on; 0 and any other value read as off.
    return El(f == ModeFlag::FullScreen ? "btn_fullsc" : "btn_volume")->UserData() == 1;
}

void BotDlg::SetFlag(ModeFlag f, bool on) {
    El(f == ModeFlag::FullScreen ? "btn_fullsc" : "btn_volume")->SetUserData(on ? 1 : 0);
}

int BotDlg::VolumeSliderValue() const {
    return FindChildByName2<kit::SliderBar>("slider_volume")->Value();
}

void BotDlg::ShowVolume(int sliderValue, bool soundOn) {
    FindChildByName2<kit::SliderBar>("slider_volume")->SetValue(sliderValue);
    SetFlag(ModeFlag::SoundOn, soundOn);
    El("btn_volume")->SetAttribute("skin", soundOn ? "_skin.btn.volume1" : "_skin.btn.volume0");
}

// Every key is claimed here, even one the command handler does nothing with.
bool BotDlg::OnKeyDown(int vk) {
    main_->Commands().HandleKey(vk);
    return true;
}

void BotDlg::ShowBlackBorderMenu() {
    // Built fresh on each click: items 7 and 8 are checked as opposites, following
    // blackBordersRemoved.
    kit::Menu m;
    if (!m.Load("SMENU:menu_top"))
        return;
    m.AppendItem(7, QStringLiteral("去除视频黑边"));
    m.AppendItem(8, QStringLiteral("不去除视频黑边"));
    m.CheckItem(7, blackBordersRemoved);
    m.CheckItem(8, !blackBordersRemoved);
    // MenuOpening and MenuClosed bracket TrackPopup, whose own event loop returns only once the
    // menu closes.
    main_->MenuOpening();
    m.TrackPopup(QCursor::pos(), this);
    main_->MenuClosed();
}

void BotDlg::ShowToolsMenu() {
    // Kept after the first load so UpdateToolStatus can relabel and reopen it; a failed load drops
    // it, so the next click tries loading again.
    if (!toolsMenu_) {
        toolsMenu_ = std::make_unique<kit::Menu>();
        if (!toolsMenu_->Load("SMENU:menu_batch")) {
            toolsMenu_.reset();
            return;
        }
    }
    for (int i = 0; i < 3; ++i)
        toolsMenu_->SetItemText(9 + i, toolNames[i]);
    // Saved so that a reopen from UpdateToolStatus shows the menu at the same spot.
    menuPos = QCursor::pos();
    main_->MenuOpening();
    toolsMenu_->TrackPopup(menuPos, this);
    main_->MenuClosed();
}

bool BotDlg::OnMenuCommand(int id) {
    player* p = main_->Player();
    switch (id) {
    case 7:
        // Removing the black borders is refused in full screen or when maximised; the notice is
        // shown and the list window is placed again afterwards.
        if (Flag(ModeFlag::FullScreen) || main_->IsMaximised()) {
            // A refusal with the one button "确定".
            velmo::TipText t =
                velmo::Notice(Flag(ModeFlag::FullScreen) ? QStringLiteral("全屏模式下无法去除屏幕黑边")
                                                         : QStringLiteral("最大化模式下无法去除屏幕黑边"));
            t.cancelText.clear();
            velmo::RunTip(p, t);
            p->RePlaceListWindow();
        } else {
            blackBordersRemoved = true;
            p->FitWindowToVideo();
        }
        return true;
    case 8:
        // Only a change back from removed borders restores the default size; choosing 8 again does
        // nothing.
        if (blackBordersRemoved) {
            blackBordersRemoved = false;
            main_->RestoreDefaultSize();
        }
        return true;
    case 9:
    case 10:
    case 11:
        // While a download runs, every tool request is refused; in full screen the notice is owned
        // by the player window, otherwise by the main window.
        if (toolDownloadRunning) {
            QWidget* owner = Flag(ModeFlag::FullScreen) ? static_cast<QWidget*>(p) : main_;
            velmo::TipText t = velmo::Notice(QStringLiteral("请等待下载安装完成"));
            t.cancelText.clear();
            velmo::RunTip(owner, t);
            p->RePlaceListWindow();
        } else {
            // Item ids 9, 10 and 11 become tools 1, 2 and 3; the seam wins over the advertisement
            // module whenever it is set.
            currentTool = id - 8;
            if (InstallCompanionTool())
                InstallCompanionTool()(currentTool);
            else
                main_->Advertise().InstallCompanionTool(currentTool);
        }
        return true;
    default:
        // Ids other than 7 to 11 are left unhandled and return false.
        return false;
    }
}

void BotDlg::UpdateToolStatus(const QString& t, bool reopen) {
    // One set of rules for the module's status texts: the companion tools' own (online/).
    const companion::StatusEffect effect = companion::MapToolStatus(t, currentTool);
    // The busy flag changes only when the mapped effect sets or clears it; otherwise it keeps its
    // value.
    if (effect.busy == companion::StatusEffect::kSet)
        toolDownloadRunning = true;
    else if (effect.busy == companion::StatusEffect::kClear)
        toolDownloadRunning = false;
    reopen = reopen || effect.reopenMenu;
    const QString& d = effect.label;
    // Labels are stored only for tools 1 to 3, so a status that comes before any request
    // (currentTool 0) changes no label. Example: tool 2 writes toolNames[1] and menu item 10.
    if (currentTool >= 1 && currentTool <= 3) {
        toolNames[currentTool - 1] = d;
        if (toolsMenu_)
            toolsMenu_->SetItemText(8 + currentTool, d);
    }
    if (reopen) {
        // With no menu loaded yet, ShowToolsMenu loads it and opens it at the cursor; otherwise
        // all three labels are refreshed and the menu reopens at menuPos.
        if (!toolsMenu_) {
            ShowToolsMenu();
        } else {
            for (int i = 0; i < 3; ++i)
                toolsMenu_->SetItemText(9 + i, toolNames[i]);
            toolsMenu_->TrackPopup(menuPos, this);
        }
    }
}

bool BotDlg::OnMouseMove(const QPoint&) {
    // A show count below zero means the cursor is hidden, and any move over the bar calls
    // ShowCursor(true).
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    return false;
}
