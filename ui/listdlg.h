// The play-list side window at the right edge of the main window. Its panel (list view, search,
// context menu) belongs to the list window's own work; here it is placed, shown and hidden, and
// its toggle appears while the cursor is over it.
#pragma once

#include "kit/hostwnd.h"

class CMainDlg;

class ListDlg : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit ListDlg(CMainDlg* main);
    void ShowToggle(bool on);
    void CloseListPanel();

  protected:
    bool OnKeyDown(int vk) override;

  private:
    CMainDlg* main_;
};
