// The title bar over the video: logo, product name, the current file's name and the window
// buttons. It is the caption of the player: dragging it moves the main window, a double click
// maximises or restores, and its menu buttons open the main window's menus.
#pragma once

#include "kit/hostwnd.h"
#include "ui/windowdrag.h"

class CMainDlg;

class TopDlg : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit TopDlg(CMainDlg* main);
    void SetFileTitle(const QString& name);
    // Maximise or restore the main window from here (nothing in full screen).
    void MaximiseFromTitleBar();
    void RestoreFromTitleBar();
    // Set by this bar's own maximise / restore requests; the main window's size handling reads and
    // clears it (a maximise or restore from here keeps a user pause).
    bool sizedFromTitleBar = false;
    // True while the main window is being dragged by this bar (the bar stays shown meanwhile).
    bool Dragging() const { return drag_.Pressed(); }

  protected:
    bool OnKeyDown(int vk) override;
    bool OnMouseMove(const QPoint& pos) override;
    bool OnLButtonDown(const QPoint& pos) override;
    bool OnLButtonUp(const QPoint& pos) override;
    bool OnLButtonDblClk(const QPoint& pos) override;

  private:
    CMainDlg* main_;
    velmo::WindowDrag drag_;
};
