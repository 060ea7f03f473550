// The title bar over the video: logo, product name, the current file's name and the window
// buttons. Dragging the window by it and its menus belong to the window modes.
#pragma once

#include "kit/hostwnd.h"

class CMainDlg;

class TopDlg : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit TopDlg(CMainDlg* main);
    void SetFileTitle(const QString& name);
    // Set by this bar's own maximise / restore buttons; the main window's size handling reads and
    // clears it (a restore from here keeps a user pause).
    bool sizedFromTitleBar = false;

  protected:
    bool OnKeyDown(int vk) override;

  private:
    CMainDlg* main_;
};
