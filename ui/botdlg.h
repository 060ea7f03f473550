// The bottom control bar: transport buttons, time read-out, progress slider, volume, the tools
// menu and the keyboard shortcuts of the whole player.
#pragma once

#include "kit/hostwnd.h"
#include "kit/menu.h"

#include <QString>
#include <functional>
#include <memory>

class CMainDlg;

// The mode flags of the window set, kept in the user data of the bar's elements (other code reads
// them there): full screen in btn_fullsc (1 = on), sound in btn_volume (1 = on, 0 = muted).
enum class ModeFlag { FullScreen, SoundOn };

class BotDlg : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit BotDlg(CMainDlg* main);
    ~BotDlg() override;

    void SetPlayingState();
    void SetIdleState();
    void TogglePlayPause();
    void TogglePauseLook();
    void ToggleFullScreen();
    void SetTimeText(int which, double seconds);
    void SetProgress(double fraction);
    void ShowToolsMenu();
    void UpdateToolStatus(const QString& status, bool reopen);

    // The buttons and sliders: each runs its command (ui/commands.h).
    void Stop();
    void Previous();
    void Next();
    void MuteToggle();
    void VolumeChanged(int pos);
    void SeekBySlider(int pos, bool released = false);
    void ShowBlackBorderMenu();

    // Keys of every window come here and go to the one key handler.
    bool HandleKey(int vk) { return OnKeyDown(vk); }

    // The one accessor of the mode flags.
    bool Flag(ModeFlag f) const;
    void SetFlag(ModeFlag f, bool on);
    // The volume slider and the sound button as the volume commands leave them.
    int VolumeSliderValue() const;
    void ShowVolume(int sliderValue, bool soundOn);

    // ---- state ----
    int volume = 60; // remembered volume, restored on unmute
    bool blackBordersRemoved = false;
    QPoint menuPos;
    QString toolNames[3];
    int currentTool = 0;
    bool toolDownloadRunning = false;

    // Launching or installing a companion tool (1..3); while empty, the request goes to the main
    // window's advertisement module. Tests replace it.
    static std::function<void(int tool)>& InstallCompanionTool();

  protected:
    bool OnKeyDown(int vk) override;
    bool OnMenuCommand(int id) override;
    bool OnMouseMove(const QPoint& pos) override;

  private:
    kit::Element* El(const char* name) const { return FindChildByName(QString::fromLatin1(name)); }

    CMainDlg* main_;
    std::unique_ptr<kit::Menu> toolsMenu_;
};
