#include "ui/appexit.h"

#include "kit/hostwnd.h"
#include "kit/menu.h"

#include <QApplication>
#include <QDialog>

namespace velmo {

bool EndModalDialogs() {
    bool any = false;
    // Popup menus first: a menu opened from a dialog goes before the dialog.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        any = true;
        if (QApplication::activePopupWidget() == popup)
            break; // one that refuses to close is not waited for in a loop here
    }
    if (kit::Menu* menu = kit::Menu::ActiveMenu()) {
        menu->Choose(0); // closed without a choice; its loop returns once control goes back to it
        any = true;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal())
            continue;
        if (auto* host = qobject_cast<kit::HostDialog*>(w)) {
            host->EndDialog(8);
            any = true;
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            dlg->reject();
            any = true;
        }
    }
    return any;
}

} // namespace velmo
