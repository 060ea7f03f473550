/*
 * Runs the play-list side window: the constructor wires the toggle, the add button and the search
 * box, and AttachPlayList connects the model and creates the adapter that fills the list view. The
 * panel's user data holds its open state and the toggle's user data holds its shown state; both
 * are read back by PanelOpen and by the main window's hover check. Search edits go to the model's
 * Search and EndSearch. For the context menu, ShowContextMenu stores the row under the cursor in
 * contextRow before the popup, and OnMenuCommand later acts on the entry at that row.
 */
#include "ui/listdlg.h"

#include "kit/element.h"
#include "kit/events.h"
#include "kit/listview.h"
#include "kit/menu.h"
#include "player/messages.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "ui/botdlg.h"
#include "ui/dialogs.h"
#include "ui/listadapter.h"
#include "ui/maindlg.h"

#include <QCursor>

namespace {
// Menu command ids: they must match the items' ids in "SMENU:menu_list", since ShowContextMenu
// deletes items by id and OnMenuCommand dispatches on them.
enum {
    ID_OPEN_FILES = 21,
    ID_OPEN_FOLDERS = 22,
    ID_PLAY = 23,
    ID_REMOVE = 24,
    ID_OPEN_LOCATION = 25,
    ID_REMOVE_INVALID = 26,
    ID_CLEAR_ALL = 27,
};
} // namespace

ListDlg::ListDlg(CMainDlg* main) : main_(main) {
    OnCommand("btn_list_sw", [this] { ToggleListPanel(); });
    OnCommand("btn_addfile", [this] { main_->ShowOpenMenu(); });
    OnEvent("edit_search", kit::EventType::EditNotify, [this](kit::Event& e) {
        OnSearchNotify(e.code);
        return true;
    });
}

ListDlg::~ListDlg() {
    // The observer is removed only if AttachPlayList got far enough to add it.
    if (model_)
        model_->RemoveObserver(this);
    // Drops the list view's share of the adapter; the adapter's destructor then removes itself
    // from the model.
    if (auto* lv = FindChildByName2<kit::ListView>("file_listview"))
        lv->SetAdapter(nullptr);
}

void ListDlg::AttachPlayList(ListAdaptDir* model) {
    auto* lv = FindChildByName2<kit::ListView>("file_listview");
    // Without the view or a model, model_ stays null, and the search and menu handlers that need
    // it do nothing.
    if (!lv || !model)
        return;
    model_ = model;
    model_->AddObserver(this);
    adapter_ = std::make_shared<PlayListViewAdapter>(model, lv);
    lv->SetAdapter(adapter_);
    // The view's offset in this window, for hit tests (the panel is laid out while hidden too).
    const int top = lv->mapTo(this, QPoint(0, 0)).y();
    model->listTop = top < 0 ? 92 : top;
}

void ListDlg::ShowToggle(bool on) {
    kit::Element* sw = FindChildByName("btn_list_sw");
    if (!sw)
        return;
    sw->SetAttribute("show", on ? "1" : "0");
    // The hover check in the main window hides the toggle only while this flag says it is shown.
    sw->SetUserData(on ? 1 : 0);
}

bool ListDlg::PanelOpen() const {
    kit::Element* panel = FindChildByName("win_list");
    // A missing panel counts as closed.
    return panel && panel->UserData() != 0;
}

void ListDlg::ToggleListPanel() {
    kit::Element* panel = FindChildByName("win_list");
    kit::Element* sw = FindChildByName("btn_list_sw");
    if (!panel || !sw)
        return;
    if (panel->UserData() != 0) {
        panel->SetAttribute("show", "0");
        panel->SetUserData(0);
        // Code 3 is the list in the main window's ShowPanel, which slides this window out to the
        // right.
        kit::SendMessage(main_, velmo::UM_HIDE_PANEL, 3);
        sw->SetAttribute("skin", "_skin.btn.listshow");
        show(); // the toggle stays reachable at the window's left edge
    } else {
        panel->SetAttribute("show", "1");
        panel->SetUserData(1);
        kit::SendMessage(main_, velmo::UM_SHOW_PANEL, 3);
        sw->SetAttribute("skin", "_skin.btn.listhide");
    }
}

void ListDlg::CloseListPanel() {
    kit::Element* panel = FindChildByName("win_list");
    if (!panel)
        return;
    // A hidden window is not animated or shown; only the panel state and the toggle skin are
    // reset.
    const bool wasShown = isVisible();
    panel->SetAttribute("show", "0");
    panel->SetUserData(0);
    if (wasShown)
        kit::AnimateWindow(this, 10, kit::AW_SLIDE | kit::AW_HIDE | kit::AW_HOR_POSITIVE);
    if (kit::Element* sw = FindChildByName("btn_list_sw"))
        sw->SetAttribute("skin", "_skin.btn.listshow");
    if (wasShown)
        show();
}

void ListDlg::OnClearSearchBox() {
    if (auto* edit = FindChildByName2<kit::EditElement>("edit_search"))
        edit->SetText(QString()); // raises the change notification: EndSearch
}

void ListDlg::OnSearchNotify(int code) {
    auto* edit = FindChildByName2<kit::EditElement>("edit_search");
    if (!edit || !model_)
        return;
    switch (code) {
    case kit::EN_CHANGE: {
        const QString text = edit->EditText();
        if (text.isEmpty())
            model_->EndSearch(); // the full list, the current entry marked again
        else
            model_->Search(text);
        break;
    }
    case kit::EN_SETFOCUS:
        // Full screen takes the input method from the player's windows so that keys reach the
        // shortcuts; typing a search needs it back.
        if (main_->InFullScreen())
            kit::GiveInputMethod(this, kit::ImeContext{true, true});
        break;
    case kit::EN_KILLFOCUS:
        if (main_->InFullScreen())
            kit::TakeInputMethod(this);
        break;
    default:
        break;
    }
}

bool ListDlg::OnKeyDown(int vk) {
    // Keys go to the bottom bar's handler, so the player's shortcuts work while the list has the
    // focus; the key is always consumed.
    main_->Bot()->HandleKey(vk);
    return true;
}

bool ListDlg::OnMouseMove(const QPoint&) {
    // A negative show count means the cursor is hidden, for example by full screen; moving over
    // the list brings it back.
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    return false;
}

bool ListDlg::OnRButtonDown(const QPoint& pos) {
    ShowContextMenu(mapToGlobal(pos));
    return true;
}

void ListDlg::ShowContextMenu(const QPoint& screenPos) {
    kit::Menu menu;
    if (!menu.Load("SMENU:menu_list"))
        return;
    auto* lv = FindChildByName2<kit::ListView>("file_listview");
    // For example, a right click on the search box is outside the view, so contextRow becomes -1
    // and the Play, Remove and Open location items are deleted.
    const bool overList = lv && lv->isVisible() && lv->rect().contains(lv->mapFromGlobal(screenPos));
    contextRow = overList && adapter_ ? adapter_->MenuRow(screenPos) : -1;
    if (contextRow < 0)
        for (int id : {ID_PLAY, ID_REMOVE, ID_OPEN_LOCATION})
            menu.DeleteItem(id);
    menu.TrackPopup(screenPos, this);
}

PlayItem* ListDlg::ContextEntry() const {
    // The row was fixed when the menu opened, so the entry is looked up again; a row that now has
    // no item gives null, and the command does nothing.
    return contextRow >= 0 && model_ ? model_->ItemAt(contextRow) : nullptr;
}

bool ListDlg::OnMenuCommand(int id) {
    switch (id) {
    case ID_OPEN_FILES:
        main_->OpenFilesFlow();
        return true;
    case ID_OPEN_FOLDERS:
        main_->OpenFoldersFlow();
        return true;
    case ID_PLAY:
        if (PlayItem* e = ContextEntry()) {
            model_->PlayEntry(e); // the main window plays what it chose (OnPlayPath)
            model_->Notify();
        }
        return true;
    case ID_REMOVE:
        if (PlayItem* e = ContextEntry()) {
            model_->RemoveItem(e);
            model_->swallowToggle = false; // no row command follows a menu command
            model_->Notify();
        }
        return true;
    case ID_OPEN_LOCATION:
        if (PlayItem* e = ContextEntry())
            main_->OpenFileLocation(e);
        return true;
    case ID_REMOVE_INVALID:
        if (model_) {
            // The tip appears only when at least one entry was removed; the text carries the
            // count.
            const int n = model_->RemoveInvalid();
            if (n > 0)
                velmo::RunTip(main_, velmo::Notice(QStringLiteral("已清空%1个失效文件").arg(n)));
        }
        return true;
    case ID_CLEAR_ALL:
        if (model_)
            model_->ClearAll(); // notifies the view
        return true;
    default:
        return false;
    }
}
