/*
 * Runs the round play button over a paused video: a click hides it and runs Play if the player is
 * paused. It is placed at the full-screen position and kept topmost in full screen, or otherwise
 * centred on the main window; keys go to the bottom bar's handler.
 */
#include "ui/btnplaydlg.h"

#include "kit/winservices.h"
#include "player/player.h"
#include "ui/botdlg.h"
#include "ui/commands.h"
#include "ui/maindlg.h"
#include "ui/placement.h"

BtnPlayDlg::BtnPlayDlg(CMainDlg* main) : main_(main) {
    OnCommand("dlg_btnplay", [this] {
        HidePlayButton();
        if (main_->Player()->paused)
            main_->Commands().Run(velmo::Cmd::Play);
    });
}

void BtnPlayDlg::ShowPlayButton() {
    if (kit::Element* b = FindChildByName("dlg_btnplay")) {
        // Disabling and then enabling the button clears the pressed look left by the last click.
        b->SetAttribute("enable", "0");
        b->SetAttribute("enable", "1");
    }
    if (main_->InFullScreen()) {
        kit::SetTopmost(this, true);
        setGeometry(QRect(fullScreenPos_, QSize(velmo::kPlayButtonSize, velmo::kPlayButtonSize)));
    } else {
        setGeometry(velmo::CentredPlayButton(main_->WindowRect()));
    }
    show();
    kit::RaiseWindow(this);
}

void BtnPlayDlg::HidePlayButton() {
    hide();
}

bool BtnPlayDlg::OnKeyDown(int vk) {
    main_->Bot()->HandleKey(vk);
    return true;
}

bool BtnPlayDlg::OnMouseLeave() {
    // Hiding and showing again while paused with media resets the button's look and places it
    // again.
    if (main_->Player()->paused && main_->Player()->mediaMode && isVisible()) {
        HidePlayButton();
        ShowPlayButton();
    }
    return false;
}

bool BtnPlayDlg::OnMouseMove(const QPoint&) {
    if (kit::CursorShowCount() < 0) // hidden in full screen: any move shows it again
        kit::ShowCursor(true);
    return false;
}
