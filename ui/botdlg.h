// The bottom control bar: transport buttons, time read-out, progress slider, volume, the tools
// menu and the keyboard shortcuts of the whole player.
#pragma once

#include "kit/hostwnd.h"
#include "kit/menu.h"

#include <QString>
#include <functional>
#include <memory>

class CMainDlg;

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

    // Button actions (also reached through the event map).
    void Stop();
    void Previous() { Step(false); }
    void Next() { Step(true); }
    void MuteToggle();
    void VolumeChanged(int pos);
    void SeekBySlider(int pos, bool released = false);
    void ShowBlackBorderMenu();

    bool HandleKey(int vk) { return OnKeyDown(vk); }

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
    void Step(bool forward);
    void SetVolumeEverywhere(int v);
    void SetSoundOn(bool on);
    kit::Element* El(const char* name) const { return FindChildByName(QString::fromLatin1(name)); }

    CMainDlg* main_;
    std::unique_ptr<kit::Menu> toolsMenu_;
};
