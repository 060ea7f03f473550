/*
 * Turns mouse input on the title bar into moves of the main window through WindowDrag, and routes
 * its buttons and keys to the main window and the bottom bar. Maximise and restore swap which of
 * btn_max and btn_restore is shown, and a double click reads that state to choose between them.
 */
#include "ui/topdlg.h"

#include "kit/element.h"
#include "kit/winservices.h"
#include "player/player.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/listdlg.h"
#include "ui/maindlg.h"

TopDlg::TopDlg(CMainDlg* main) : main_(main), drag_(main) {
    OnCommand("btn_close", [this] { main_->CloseToTray(); });
    OnCommand("btn_min", [this] { main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE, 0); });
    OnCommand("btn_max", [this] { MaximiseFromTitleBar(); });
    OnCommand("btn_restore", [this] { RestoreFromTitleBar(); });
    OnCommand("btn_more", [this] { main_->Bot()->ShowToolsMenu(); });
    OnCommand("btn_menu", [this] { main_->ShowMainMenu(); });
    OnCommand("file_win", [this] { main_->ShowOpenMenu(); });
}

void TopDlg::SetFileTitle(const QString& name) {
    if (kit::Element* t = FindChildByName("file_title"))
        t->SetText(name);
}

void TopDlg::MaximiseFromTitleBar() {
    if (main_->InFullScreen())
        return;
    // Set before the command is sent, so the size handling it leads to sees a request from the
    // title bar.
    sizedFromTitleBar = true;
    main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE, 0);
    if (kit::Element* b = FindChildByName("btn_max"))
        b->SetAttribute("show", "0");
    if (kit::Element* b = FindChildByName("btn_restore"))
        b->SetAttribute("show", "1");
}

void TopDlg::RestoreFromTitleBar() {
    if (main_->InFullScreen())
        return;
    sizedFromTitleBar = true;
    main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0);
    if (kit::Element* b = FindChildByName("btn_restore"))
        b->SetAttribute("show", "0");
    if (kit::Element* b = FindChildByName("btn_max"))
        b->SetAttribute("show", "1");
}

bool TopDlg::OnKeyDown(int vk) {
    // Keys go to the bottom bar's handler and are always reported as handled.
    main_->Bot()->HandleKey(vk);
    return true;
}

bool TopDlg::OnLButtonDown(const QPoint& pos) {
    // A negative show count means the cursor is hidden; any press, move or release over the bar
    // brings it back.
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    if (!velmo::IsDragSurface(this, pos))
        return false; // the buttons work as usual
    drag_.Press(mapToGlobal(pos));
    // A paused video's play button is hidden for the drag and shown again on release in media
    // mode.
    if (main_->Player()->paused)
        main_->PlayButton()->HidePlayButton();
    return true;
}

bool TopDlg::OnMouseMove(const QPoint& pos) {
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    if (!drag_.Pressed())
        return false;
    // Full screen and a maximised window do not move.
    if (main_->InFullScreen() || main_->IsMaximised())
        return true;
    // Read before Move so the list panel closes only on the first movement of a drag, not on each
    // one.
    const bool wasMoved = drag_.Moved();
    if (drag_.Move(mapToGlobal(pos)) && !wasMoved)
        main_->List()->CloseListPanel();
    return true;
}

bool TopDlg::OnLButtonUp(const QPoint&) {
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    if (!drag_.Pressed())
        return false;
    drag_.Release();
    if (main_->Player()->mediaMode && main_->Player()->paused)
        main_->PlayButton()->ShowPlayButton();
    return true;
}

bool TopDlg::OnLButtonDblClk(const QPoint& pos) {
    if (!velmo::IsDragSurface(this, pos))
        return false;
    // A shown btn_max means the window is not maximised, so the double click maximises; otherwise
    // it restores.
    kit::Element* max = FindChildByName("btn_max");
    if (max && max->IsShown())
        MaximiseFromTitleBar();
    else
        RestoreFromTitleBar();
    return true;
}
