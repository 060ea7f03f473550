#include "ui/topdlg.h"

#include "ui/botdlg.h"
#include "ui/maindlg.h"

TopDlg::TopDlg(CMainDlg* main) : main_(main) {
    OnCommand("btn_close", [this] { main_->CloseToTray(); });
    OnCommand("btn_min", [this] { main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE, 0); });
    OnCommand("btn_max", [this] {
        if (main_->InFullScreen())
            return;
        sizedFromTitleBar = true;
        main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE, 0);
    });
    OnCommand("btn_restore", [this] {
        if (main_->InFullScreen())
            return;
        sizedFromTitleBar = true;
        main_->HandleMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0);
    });
    OnCommand("btn_more", [this] { main_->Bot()->ShowToolsMenu(); });
}

void TopDlg::SetFileTitle(const QString& name) {
    if (kit::Element* t = FindChildByName("file_title"))
        t->SetText(name);
}

bool TopDlg::OnKeyDown(int vk) {
    main_->Bot()->HandleKey(vk);
    return true;
}
