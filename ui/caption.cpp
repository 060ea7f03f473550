// The main window's caption: the main and open menus (opened from the idle caption strip and from
// the title bar over the video) and moving the window by its idle caption strip.
#include "ui/maindlg.h"

#include "kit/element.h"
#include "kit/menu.h"
#include "kit/winservices.h"
#include "player/player.h"
#include "ui/topdlg.h"
#include "ui/update.h"

#include <QCursor>

namespace {

enum {
    ID_CHECK_UPDATE = 4,
    ID_TUTORIAL = 5,
    ID_ABOUT = 6,
    ID_OPEN_FILES = 14,
    ID_OPEN_FOLDERS = 15,
    ID_KEYS = 16,
};
constexpr int kCursorTimer = 5; // the player's cursor-hiding timer in full screen

} // namespace

std::function<void()>& CMainDlg::CheckForUpdate() {
    static std::function<void()> seam = [] {
        if (CMainDlg* main = ExistingMainDlg())
            velmo::CheckForUpdateFromMenu(main);
    };
    return seam;
}

void CMainDlg::ShowMainMenu() {
    const QPoint at = QCursor::pos();
    kit::Menu menu;
    if (!menu.Load("SMENU:menu_top"))
        return;
    menu.AppendItem(ID_CHECK_UPDATE, QStringLiteral("检查更新"));
    menu.AppendItem(ID_TUTORIAL, QStringLiteral("软件教程"));
    menu.AppendItem(ID_KEYS, QStringLiteral("快捷键"));
    menu.AppendItem(ID_ABOUT, QStringLiteral("关于我们"));
    // Disabling and enabling the buttons clears the pressed look of the one that was clicked.
    for (kit::HostWnd* w : {static_cast<kit::HostWnd*>(this), static_cast<kit::HostWnd*>(top_)}) {
        if (kit::Element* b = w ? w->FindChildByName("btn_menu") : nullptr) {
            b->SetAttribute("enable", "0");
            b->SetAttribute("enable", "1");
        }
    }
    const bool fullScreen = player_ && player_->mediaMode && InFullScreen();
    if (fullScreen) {
        player_->KillTimer(kCursorTimer);
        if (kit::CursorShowCount() < 0)
            kit::ShowCursor(true);
    }
    menu.TrackPopup(at, this);
    if (fullScreen && player_)
        player_->SetTimer(kCursorTimer, 1000);
}

void CMainDlg::ShowOpenMenu() {
    const QPoint at = QCursor::pos();
    kit::Menu menu;
    if (!menu.Load("SMENU:menu_top"))
        return;
    menu.AppendItem(ID_OPEN_FILES, QStringLiteral("打开文件"));
    menu.AppendItem(ID_OPEN_FOLDERS, QStringLiteral("打开文件夹"));
    menu.TrackPopup(at, this);
}

bool CMainDlg::OnLButtonDown(const QPoint& pos) {
    kit::Element* caption = FindChildByName("win_top");
    if (!caption || !caption->IsShown() || IsMaximised())
        return false;
    const QRect strip(caption->mapTo(this, QPoint(0, 0)), caption->size());
    // The resize band stays a resize band.
    if (!strip.contains(pos) || InResizeBand(pos) || !velmo::IsDragSurface(this, pos))
        return false;
    captionDrag_.Press(mapToGlobal(pos));
    return true;
}

bool CMainDlg::OnMouseMove(const QPoint& pos) {
    if (!captionDrag_.Pressed())
        return false;
    captionDrag_.Move(mapToGlobal(pos));
    return true;
}

bool CMainDlg::OnLButtonUp(const QPoint&) {
    if (!captionDrag_.Pressed())
        return false;
    captionDrag_.Release();
    return true;
}
