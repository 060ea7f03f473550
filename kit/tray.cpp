// "shellnotifyicon" elements: the tray icon.
#include "kit/element.h"
#include "kit/menu.h"
#include "kit/resources.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimerEvent>

namespace kit {

// The icon is a separate QSystemTrayIcon child; the element widget itself stays hidden. Tray
// activations are turned into element events at the cursor position.
TrayIconElement::TrayIconElement(QWidget* parent) : Element(parent) {
    tray_ = new QSystemTrayIcon(this);
    shown_ = false;
    setVisible(false);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        Event ev;
        ev.screenPos = QCursor::pos();
        if (r == QSystemTrayIcon::Trigger) {
            ev.type = EventType::TrayLeftDown;
            FireEvent(ev);
        } else if (r == QSystemTrayIcon::Context) {
            ev.type = EventType::TrayRightDown;
            // The popup from the "menu" attribute appears only when FireEvent returns false for
            // the right click.
            if (!FireEvent(ev))
                PopupMenu(ev.screenPos);
        }
    });
}

TrayIconElement::~TrayIconElement() = default;

// Each recognised attribute is stored in attrs_ so that Attribute() can read it back; PopupMenu
// reads "menu" this way, while aniStart and aniInterval are only stored.
bool TrayIconElement::SetAttribute(const QString& name, const QString& value) {
    if (name == "ico" || name == "icon") {
        attrs_.insert(name, value);
        tray_->setIcon(Icon(value));
        return true;
    }
    if (name == "tip") {
        attrs_.insert(name, value);
        tray_->setToolTip(ResolveText(value));
        return true;
    }
    if (name == "menu" || name == "aniStart" || name == "aniInterval" || name == "showIcon") {
        attrs_.insert(name, value);
        // "1" shows the icon; any other value hides it.
        if (name == "showIcon")
            ShowIcon(value == "1");
        return true;
    }
    // These are accepted and ignored, so they never reach Element::SetAttribute.
    if (name == "show" || name == "visible") // the element itself never takes space
        return true;
    return Element::SetAttribute(name, value);
}

bool TrayIconElement::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// wanted_ is recorded even when the icon cannot be shown yet. Without a tray, the tray is polled
// every 2000 ms through timerEvent and false is returned; hiding the icon cancels the poll.
bool TrayIconElement::ShowIcon(bool on) {
    wanted_ = on;
    if (!on) {
        if (waitTimer_)
            killTimer(waitTimer_);
        waitTimer_ = 0;
        tray_->hide();
        return true;
    }
    if (!IsAvailable()) {
        // The guard keeps repeated calls from starting a second timer.
        if (!waitTimer_)
            waitTimer_ = startTimer(2000);
        return false;
    }
    tray_->show();
    return true;
}

bool TrayIconElement::IconVisible() const {
    return wanted_ && tray_->isVisible() && IsAvailable();
}

void TrayIconElement::timerEvent(QTimerEvent* e) {
    if (e->timerId() != waitTimer_) {
        Element::timerEvent(e);
        return;
    }
    // Returns without killing the timer, so polling continues until a tray exists.
    if (!wanted_ || !IsAvailable())
        return;
    killTimer(waitTimer_);
    waitTimer_ = 0;
    tray_->hide(); // hidden and shown again: the icon docks into the tray that has appeared
    tray_->show();
}

void TrayIconElement::PopupMenu(const QPoint& screenPos) {
    // The menu is loaded afresh from the attribute on every popup; an empty attribute or a failed
    // Load shows nothing.
    const QString m = Attribute("menu");
    if (m.isEmpty())
        return;
    Menu menu;
    if (!menu.Load(m))
        return;
    menu.TrackPopup(screenPos, Host());
}

} // namespace kit
