#include "ui/btnplaydlg.h"

#include "player/player.h"
#include "ui/botdlg.h"
#include "ui/maindlg.h"
#include "ui/placement.h"

BtnPlayDlg::BtnPlayDlg(CMainDlg* main) : main_(main) {
    OnCommand("dlg_btnplay", [this] {
        HidePlayButton();
        if (main_->Player()->paused)
            main_->Bot()->TogglePlayPause();
    });
}

void BtnPlayDlg::ShowPlayButton() {
    if (kit::Element* b = FindChildByName("dlg_btnplay")) {
        b->SetAttribute("enable", "0");
        b->SetAttribute("enable", "1");
    }
    const QRect r = velmo::CentredPlayButton(main_->WindowRect());
    setGeometry(r);
    show();
    raise();
}

void BtnPlayDlg::HidePlayButton() {
    hide();
}

bool BtnPlayDlg::OnKeyDown(int vk) {
    main_->Bot()->HandleKey(vk);
    return true;
}

bool BtnPlayDlg::OnMouseLeave() {
    if (main_->Player()->paused && main_->Player()->mediaMode && isVisible()) {
        HidePlayButton();
        ShowPlayButton();
    }
    return false;
}
