#include "ui/appexit.h"

#include "kit/hostwnd.h"

#include <QApplication>
#include <QDialog>

namespace velmo {

bool EndModalDialogs() {
    bool any = false;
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
