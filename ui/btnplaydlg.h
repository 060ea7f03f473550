// The centre play button shown over a paused video.
#pragma once

#include "kit/hostwnd.h"

class CMainDlg;

class BtnPlayDlg : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit BtnPlayDlg(CMainDlg* main);
    // Centred on the main window, 100 x 100 (full screen: at the full-screen position).
    void ShowPlayButton();
    void HidePlayButton();
    void SetFullScreenPos(const QPoint& p) { fullScreenPos_ = p; }

  protected:
    bool OnKeyDown(int vk) override;
    bool OnMouseLeave() override;
    bool OnMouseMove(const QPoint& pos) override;

  private:
    CMainDlg* main_;
    QPoint fullScreenPos_;
};
