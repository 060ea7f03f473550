/*
 * Builds and runs popup menus on QMenu, either from menu resources or from code. A look of
 * colours, sizes and font becomes a style sheet applied to the top menu and each sub-menu. Each
 * action's data carries its integer id, and each menu's triggered signal records the chosen id.
 * TrackPopup returns that id after the modal exec and sends it to the owner as WM_COMMAND. Lookups
 * by id search the whole tree, sub-menus included. A file-wide pointer marks the menu being
 * tracked and is restored on return.
 */
#include "kit/menu.h"

#include "kit/hostwnd.h"
#include "kit/resources.h"

#include <QAction>
#include <QDomElement>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace kit {

namespace {
// The menu inside TrackPopup, or null when none. It is restored to the previous value on exit, so
// nested popups unwind in order.
Menu* g_active = nullptr;

// Default look, used unless the resource's root attributes override it.
struct Look {
    int itemHeight = 30;
    int width = 0;
    int maxWidth = 0;
    int iconMargin = 4;
    int textMargin = 8;
    QFont font;
    QColor bkgnd = QColor("#26272b");
    QColor text = QColor("#e8e8e8");
    QColor selBkgnd = QColor("#dd2421");
    QColor selText = QColor("#ffffff");
    QColor disabled = QColor("#7a7a7a");
    int alpha = 255;
};

QString StyleSheet(const Look& l) {
    // Left padding reserves room for the icon and indicator: with defaults, 8 + 4 + 14 = 26px.
    // Right padding is 8 + 8 = 16px.
    QString s = QString("QMenu{background:%1;color:%2;border:1px solid rgba(255,255,255,28);padding:4px 0px;}"
                        "QMenu::item{height:%3px;padding:0px %4px 0px %5px;background:transparent;}"
                        "QMenu::item:selected{background:%6;color:%7;}"
                        "QMenu::item:disabled{color:%8;}"
                        "QMenu::separator{height:1px;background:rgba(255,255,255,36);margin:3px 8px;}"
                        "QMenu::indicator{width:12px;height:12px;left:6px;}"
                        "QMenu::right-arrow{width:8px;height:8px;}")
                    .arg(l.bkgnd.name(), l.text.name())
                    .arg(l.itemHeight)
                    .arg(l.textMargin + 8)
                    .arg(l.textMargin + l.iconMargin + 14)
                    .arg(l.selBkgnd.name(), l.selText.name(), l.disabled.name());
    // A fixed width sets both min and max width. maxWidth applies only when width is 0.
    if (l.width > 0)
        s += QString("QMenu{min-width:%1px;max-width:%1px;}").arg(l.width);
    else if (l.maxWidth > 0)
        s += QString("QMenu{max-width:%1px;}").arg(l.maxWidth);
    return s;
}

QAction* FindAction(QMenu* m, int id) {
    // Depth-first search in action order. A plain action or a sub-menu's own action matches on its
    // id before that sub-menu's contents are searched, and the first match wins.
    for (QAction* a : m->actions()) {
        if (!a->isSeparator() && a->data().toInt() == id && !a->menu())
            return a;
        if (a->menu() && a->data().toInt() == id)
            return a;
        if (a->menu())
            if (QAction* f = FindAction(a->menu(), id))
                return f;
    }
    return nullptr;
}
// Items with cursor="hand" show the pointing hand while the mouse is over them.
class HandCursor : public QObject {
  public:
    using QObject::QObject;
    // Only mouse moves and leaves are examined. The filter always returns false, so the menu still
    // handles the event. The cursor is changed only when the wanted shape differs from the current
    // one.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::MouseMove && e->type() != QEvent::Leave)
            return false;
        auto* m = static_cast<QMenu*>(o);
        // A Leave event yields no action, so the cursor is reset.
        QAction* a = e->type() == QEvent::MouseMove
                         ? m->actionAt(static_cast<QMouseEvent*>(e)->position().toPoint())
                         : nullptr;
        const bool hand = a && a->isEnabled() && a->property("kitHand").toBool();
        if (hand != (m->cursor().shape() == Qt::PointingHandCursor)) {
            if (hand)
                m->setCursor(Qt::PointingHandCursor);
            else
                m->unsetCursor();
        }
        return false;
    }
};
} // namespace

struct Menu::Impl {
    QMenu* menu = nullptr;
    Look look;
    // Id of the last triggered action, or 0 when none.
    int chosen = 0;
    // Sub-menus are created without a parent, and Impl deletes them along with the top menu.
    QList<QMenu*> owned; // sub-menus

    ~Impl() {
        qDeleteAll(owned);
        delete menu;
    }
    QMenu* NewMenu() {
        auto* m = new QMenu;
        m->setFont(look.font);
        m->setStyleSheet(StyleSheet(look));
        m->setWindowFlag(Qt::FramelessWindowHint);
        m->setAttribute(Qt::WA_TranslucentBackground, false);
        // Opacity is set only below full alpha. For example, alpha 128 gives about 0.5.
        if (look.alpha < 255)
            m->setWindowOpacity(look.alpha / 255.0);
        // Every menu made here writes its triggered action's id into the same chosen field.
        QObject::connect(m, &QMenu::triggered, m, [this](QAction* a) { chosen = a->data().toInt(); });
        m->installEventFilter(new HandCursor(m));
        return m;
    }
    void Fill(QMenu* m, const QDomElement& parent) {
        for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName().toLower();
            if (tag == "sep" || tag == "separator") {
                m->addSeparator();
                continue;
            }
            if (tag != "item")
                continue;
            const int id = e.attribute("id").toInt();
            // The "text" attribute wins. Otherwise the inner text is used, but only when the item
            // has no child elements.
            const QString text = ResolveText(
                e.attribute("text", e.firstChildElement().isNull() ? e.text().trimmed() : QString()));
            // An item with child items becomes a sub-menu, filled recursively. Its action still
            // carries the id and the hand flag.
            if (!e.firstChildElement("item").isNull()) {
                QMenu* sub = NewMenu();
                sub->setTitle(text);
                owned << sub;
                Fill(sub, e);
                QAction* a = m->addMenu(sub);
                a->setData(id);
                a->setProperty("kitHand", e.attribute("cursor") == "hand");
            } else {
                QAction* a = m->addAction(text);
                a->setData(id);
                a->setProperty("kitHand", e.attribute("cursor") == "hand");
                // Only the value "1" counts, for both check and disable.
                if (e.attribute("check") == "1") {
                    a->setCheckable(true);
                    a->setChecked(true);
                }
                if (e.attribute("disable") == "1")
                    a->setEnabled(false);
            }
        }
    }
};

Menu::Menu() : d(std::make_unique<Impl>()) {
    Init();
    // Uses the same default font as Load's fallback.
    d->look.font = ParseFont("face:微软雅黑,size:14", DefaultFont());
    d->menu = d->NewMenu();
}

Menu::~Menu() {
    // Clears the active pointer only when it points at this menu.
    if (g_active == this)
        g_active = nullptr;
}

bool Menu::Load(const QString& resName) {
    // A name without a colon gets the "SMENU:" prefix.
    const QString res = resName.contains(':') ? resName : "SMENU:" + resName;
    const QByteArray xml = LoadResource(res);
    if (xml.isEmpty())
        return false;
    QDomDocument doc;
    if (!doc.setContent(xml))
        return false;
    const QDomElement root = doc.documentElement();
    Look l;
    l.font = ParseFont(root.attribute("font", "face:微软雅黑,size:14"), DefaultFont());
    l.itemHeight = root.attribute("itemHeight", "30").toInt();
    // Items may ask for their own height; the menu uses the tallest.
    for (QDomElement e = root.firstChildElement("item"); !e.isNull(); e = e.nextSiblingElement("item"))
        l.itemHeight = qMax(l.itemHeight, e.attribute("height", "0").toInt());
    l.width = root.attribute("width", "0").toInt();
    l.maxWidth = root.attribute("maxWidth", "0").toInt();
    l.iconMargin = root.attribute("iconMargin", "4").toInt();
    l.textMargin = root.attribute("textMargin", "8").toInt();
    l.alpha = root.attribute("alpha", "255").toInt();
    auto color = [&](const char* attr, QColor& c) {
        if (root.hasAttribute(attr)) {
            const QColor v = ParseColor(root.attribute(attr));
            if (v.isValid())
                c = v;
        }
    };
    color("colorBkgnd", l.bkgnd);
    color("colorText", l.text);
    color("colorSelBkgnd", l.selBkgnd);
    color("colorSelText", l.selText);
    color("colorTextDisable", l.disabled);
    // The old menus are destroyed only after loading and parsing succeed. An empty or unparsable
    // resource returns false earlier and leaves the current menu in place.
    qDeleteAll(d->owned);
    d->owned.clear();
    delete d->menu;
    d->look = l;
    d->menu = d->NewMenu();
    d->Fill(d->menu, root);
    return true;
}

void Menu::AppendItem(int id, const QString& text) {
    // Items added in code go to the top-level menu, without the hand-cursor flag.
    QAction* a = d->menu->addAction(text);
    a->setData(id);
}

void Menu::AppendSeparator() {
    d->menu->addSeparator();
}

bool Menu::SetItemText(int id, const QString& text) {
    QAction* a = FindAction(d->menu, id);
    if (!a)
        return false;
    a->setText(text);
    return true;
}

QString Menu::ItemText(int id) const {
    QAction* a = FindAction(d->menu, id);
    return a ? a->text() : QString();
}

bool Menu::CheckItem(int id, bool checked) {
    QAction* a = FindAction(d->menu, id);
    if (!a)
        return false;
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}

bool Menu::IsChecked(int id) const {
    QAction* a = FindAction(d->menu, id);
    return a && a->isChecked();
}

bool Menu::EnableItem(int id, bool enabled) {
    QAction* a = FindAction(d->menu, id);
    if (!a)
        return false;
    a->setEnabled(enabled);
    return true;
}

bool Menu::DeleteItem(int id) {
    QAction* a = FindAction(d->menu, id);
    if (!a)
        return false;
    // Remove from whichever menu holds it.
    QList<QMenu*> menus = d->owned;
    menus.prepend(d->menu);
    for (QMenu* m : menus)
        if (m->actions().contains(a)) {
            m->removeAction(a);
            break;
        }
    a->deleteLater();
    return true;
}

bool Menu::HasItem(int id) const {
    return FindAction(d->menu, id) != nullptr;
}

int Menu::ItemCount() const {
    // Counts top-level actions only, including separators and sub-menu entries.
    return d->menu->actions().size();
}

int Menu::TrackPopup(const QPoint& screenPos, HostWnd* owner) {
    // Reset so that a menu dismissed without a choice returns 0.
    d->chosen = 0;
    Menu* prev = g_active;
    g_active = this;
    // QPointer becomes null if the owner is destroyed during the modal exec, and then no command
    // is sent.
    QPointer<HostWnd> own(owner);
    d->menu->exec(screenPos);
    g_active = prev;
    const int id = d->chosen;
    // Id 0 means nothing was chosen, so it is never forwarded.
    if (id != 0 && own)
        own->HandleMessage(WM_COMMAND, uintptr_t(id), 0);
    return id;
}

QMenu* Menu::Q() const {
    return d->menu;
}

Menu* Menu::ActiveMenu() {
    return g_active;
}

void Menu::Choose(int id) {
    // An unknown id becomes 0, so TrackPopup then reports no choice.
    d->chosen = HasItem(id) ? id : 0;
    d->menu->close();
}

} // namespace kit
