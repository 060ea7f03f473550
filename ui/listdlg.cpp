#include "ui/listdlg.h"

#include "ui/botdlg.h"
#include "ui/maindlg.h"

ListDlg::ListDlg(CMainDlg* main) : main_(main) {}

void ListDlg::ShowToggle(bool on) {
    kit::Element* sw = FindChildByName("btn_list_sw");
    if (!sw)
        return;
    sw->SetAttribute("show", on ? "1" : "0");
    sw->SetUserData(on ? 1 : 0);
}

void ListDlg::CloseListPanel() {
    kit::Element* panel = FindChildByName("win_list");
    if (!panel)
        return;
    panel->SetAttribute("show", "0");
    panel->SetUserData(0);
    if (kit::Element* sw = FindChildByName("btn_list_sw"))
        sw->SetAttribute("skin", "_skin.btn.listshow");
}

bool ListDlg::OnKeyDown(int vk) {
    main_->Bot()->HandleKey(vk);
    return true;
}
