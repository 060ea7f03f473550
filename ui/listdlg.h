// The play-list side window at the right edge of the main window: the slide-out panel with the
// list view (filled by PlayListViewAdapter), the search box, the add button and the context menu
// "SMENU:menu_list", and the toggle that opens and closes the panel while the cursor is over it.
#pragma once

#include "kit/hostwnd.h"
#include "kit/winservices.h"
#include "playlist/listadaptdir.h"

#include <memory>

class CMainDlg;
class PlayListViewAdapter;

class ListDlg : public kit::HostWnd, public PlayListObserver {
    Q_OBJECT
  public:
    explicit ListDlg(CMainDlg* main);
    ~ListDlg() override;

    // Attaches the play list to the list view (once, at start-up).
    void AttachPlayList(ListAdaptDir* model);
    PlayListViewAdapter* ViewAdapter() const { return adapter_.get(); }

    void ShowToggle(bool on);
    // Opens or closes the panel with the main window's slide animation.
    void ToggleListPanel();
    // Closes an open panel at once.
    void CloseListPanel();
    bool PanelOpen() const;

    // The context menu at a screen position: works out the row there, then pops up the menu.
    void ShowContextMenu(const QPoint& screenPos);
    // The row the context menu was opened on, -1 when none.
    int contextRow = -1;

    // An add operation ends a running search: the box is emptied, and its handler ends it.
    void OnClearSearchBox() override;

  protected:
    bool OnKeyDown(int vk) override;
    bool OnMouseMove(const QPoint& pos) override;
    bool OnRButtonDown(const QPoint& pos) override;
    bool OnMenuCommand(int id) override;

  private:
    void OnSearchNotify(int code);
    PlayItem* ContextEntry() const;

    CMainDlg* main_;
    ListAdaptDir* model_ = nullptr;
    std::shared_ptr<PlayListViewAdapter> adapter_;
};
