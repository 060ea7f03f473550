/*
 * Base widget of the kit. Each element keeps its own layout state and finds its host window,
 * parent and child elements through the Qt parent chain. It lays out its children either as a
 * vertical box or by their placement specs, and `RelayoutChildren` runs from `resizeEvent` only
 * when the size has changed. Each event goes first to the element's own handler for that type and
 * then to the host window. A left press and release inside a clickable element raises a Command
 * event, plus a row command when the element is inside a list.
 */
#include "kit/element.h"

#include "kit/hostwnd.h"
#include "kit/layout_p.h"
#include "kit/listview.h"
#include "kit/resources.h"

#include <QCursor>
#include <QDomElement>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kit {

// Mouse tracking lets enter and leave update the hover state without a button held. Disabled text
// defaults to grey.
Element::Element(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    colorTextDisabled_ = QColor("#9a9a9a");
}

Element::~Element() = default;

// Walks every ancestor widget, not only elements, and returns the nearest host window, or null
// when the element is not yet inside one.
HostWnd* Element::Host() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* h = qobject_cast<HostWnd*>(w))
            return h;
    return nullptr;
}

Element* Element::ParentElement() const {
    return qobject_cast<Element*>(parentWidget());
}

QList<Element*> Element::ChildElements() const {
    QList<Element*> out;
    for (QObject* o : children())
        if (auto* e = qobject_cast<Element*>(o))
            out << e;
    return out;
}

bool Element::HasChildElements() const {
    for (QObject* o : children())
        if (qobject_cast<Element*>(o))
            return true;
    return false;
}

// Direct children are all checked before any subtree is searched, so a direct child beats a deeper
// element with the same name; each subtree is then searched in child order. An empty name matches
// nothing.
Element* Element::FindChildByName(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    const QList<Element*> kids = ChildElements();
    for (Element* e : kids)
        if (e->name_ == name)
            return e;
    for (Element* e : kids)
        if (Element* f = e->FindChildByName(name))
            return f;
    return nullptr;
}

// Same search order as `FindChildByName`; asking for 0 matches any element whose id is 0.
Element* Element::FindChildById(int id) const {
    const QList<Element*> kids = ChildElements();
    for (Element* e : kids)
        if (e->id_ == id)
            return e;
    for (Element* e : kids)
        if (Element* f = e->FindChildById(id))
            return f;
    return nullptr;
}

// Every template attribute except `itemHeight`, `pos` and `size` goes to this row view, since
// those three place the row itself. Each child node becomes a child element that is shown or
// hidden by its show state. The host then installs its filters on the new subtree, and one layout
// pass places it.
void Element::BuildFromTemplate(const LayoutNode& node) {
    const QDomElement e = node.Dom();
    if (e.isNull())
        return;
    // Attributes of the template node other than the row's own placement apply to the row view.
    const QDomNamedNodeMap m = e.attributes();
    for (int i = 0; i < m.count(); ++i) {
        const QDomAttr a = m.item(i).toAttr();
        if (a.name() != "itemHeight" && a.name() != "pos" && a.name() != "size")
            SetAttribute(a.name(), a.value());
    }
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        Element* child = LayoutBuilder::Create(c, this);
        child->setVisible(child->shown_);
    }
    if (HostWnd* h = Host())
        h->InstallFilters(this);
    RelayoutChildren();
}

void Element::Subscribe(EventType type, EventHandler handler) {
    handlers_.insert(type, std::move(handler));
}
void Element::Unsubscribe(EventType type) {
    handlers_.remove(type);
}

// Sender, name and id are filled from the sender only when unset, so a forwarded event keeps its
// origin. The own handler is copied before the call because it may replace itself; if it returns
// true the host is not asked. The `QPointer` skips the host when the handler has destroyed this
// element.
bool Element::FireEvent(Event& ev) {
    if (!ev.sender)
        ev.sender = this;
    if (ev.name.isEmpty())
        ev.name = ev.sender->name_;
    if (ev.id == 0)
        ev.id = ev.sender->id_;
    auto it = handlers_.find(ev.type);
    if (it != handlers_.end() && it.value()) {
        EventHandler h = it.value(); // the handler may replace itself
        if (h(ev))
            return true;
    }
    QPointer<Element> guard(this);
    HostWnd* host = Host();
    return host && guard ? host->DispatchEvent(ev) : false;
}

bool Element::FireCommand() {
    Event ev;
    ev.type = EventType::Command;
    ev.screenPos = QCursor::pos();
    return FireEvent(ev);
}

QRect Element::ContentRect() const {
    return QRect(padLeft_, padTop_, width() - padLeft_ - padRight_, height() - padTop_ - padBottom_);
}

QSize Element::ContentSize() const {
    return NaturalSize();
}

// The skin's size when the skin is set and its size is valid; otherwise 0 by 0.
QSize Element::NaturalSize() const {
    if (!skin_.isEmpty()) {
        const QSize s = SkinSize(skin_);
        if (s.isValid())
            return s;
    }
    return QSize(0, 0);
}

void Element::RelayoutChildren() {
    // Records the size this layout was done for, so `resizeEvent` and a parent's pass can skip
    // work when nothing changed.
    laidOut_ = size();
    const QRect R = ContentRect();
    QRect prev;
    // Vertical box: shown children stack down from the content top. Each is full width unless a
    // pos with two or more coordinates moves its left edge (the width then runs to the right
    // edge), or its own width spec overrides. Height comes from a fixed spec, else
    // height-for-width, else the natural height. With zero margins, an interval of 4 and heights
    // 20 and 30, the children land at y 0 and 24.
    if (layoutKind_ == "vbox") {
        int y = R.top();
        for (Element* c : ChildElements()) {
            if (!c->shown_)
                continue; // hidden children take no space
            int x = R.left(), w = R.width();
            if (c->pos_ && c->pos_->count >= 2) {
                x = EvalCoord(c->pos_->c[0], R.left(), R.width(), R.left(), R.left());
                w = R.right() + 1 - x;
            }
            if (c->pos_ && c->pos_->w.kind != Dim::Unset)
                w = EvalDim(c->pos_->w, c->NaturalSize().width(), R.width());
            int h;
            if (c->pos_ && c->pos_->h.kind != Dim::Unset && c->pos_->h.kind != Dim::Wrap)
                h = EvalDim(c->pos_->h, 0, R.height());
            else if (c->hasHeightForWidth())
                h = c->heightForWidth(w);
            else
                h = c->NaturalSize().height();
            y += c->vmarginTop_;
            c->setGeometry(x, y, w, h);
            y += h + c->vmarginBottom_ + interval_;
        }
        LayoutChanged();
        return;
    }
    // Other layouts: each child is placed from its spec against the content rect and the last
    // shown sibling's rect. Hidden children are placed too but never become that reference.
    for (Element* c : ChildElements()) {
        const QRect r = LayoutBuilder::Place(c, R, prev);
        if (c->geometry() != r)
            c->setGeometry(r);
        // Hidden widgets get their resize event only when shown: place the children now.
        if (c->laidOut_ != r.size())
            c->RelayoutChildren();
        if (c->shown_)
            prev = r; // "[" and "]" refer to the previous shown sibling
    }
    LayoutChanged();
}

void Element::LayoutChanged() {
    if (HostWnd* h = Host())
        h->ScheduleShapeUpdate();
}

// Index passed to `DrawSkin`: disabled (3) outranks pressed (2), which outranks hover (1), then
// normal (0).
int Element::SkinState() const {
    if (!isEnabled())
        return 3;
    if (pushed_)
        return 2;
    if (hover_)
        return 1;
    return 0;
}

void Element::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Alpha below 255 fades the background and content painted here; for example, 128 paints at
    // about half opacity.
    if (alpha_ < 255)
        p.setOpacity(alpha_ / 255.0);
    if (colorBkgnd_.isValid())
        p.fillRect(rect(), colorBkgnd_);
    PaintContent(p);
}

void Element::PaintContent(QPainter& p) {
    if (!skin_.isEmpty())
        DrawSkin(p, rect(), skin_, SkinState());
    if (!text_.isEmpty()) {
        p.setPen(isEnabled() ? colorText_ : colorTextDisabled_);
        p.setFont(font());
        p.drawText(rect(), int(align_), text_);
    }
}

// Only a left press on a clickable element is taken; any other press is ignored so the parent
// widget receives it.
void Element::mousePressEvent(QMouseEvent* e) {
    if (clickable_ && e->button() == Qt::LeftButton) {
        pushed_ = true;
        update();
        e->accept();
        return;
    }
    e->ignore();
}

void Element::mouseReleaseEvent(QMouseEvent* e) {
    // A command fires only on a left release inside the element after a press on it; a release
    // outside just clears the pressed look.
    if (pushed_ && e->button() == Qt::LeftButton) {
        pushed_ = false;
        update();
        e->accept();
        if (rect().contains(e->position().toPoint())) {
            // Inside a list row: the row gets its command too (after the button's own).
            QPointer<Element> rowView;
            QPointer<ListView> list;
            // The row view is the ancestor, possibly this element itself, whose parent is a
            // `ListView`. `QPointer`s are used because the command's handlers may delete the row
            // or the list before the row command is raised.
            for (QWidget* w = this; w && w->parentWidget(); w = w->parentWidget())
                if (auto* lv = qobject_cast<ListView*>(w->parentWidget())) {
                    rowView = qobject_cast<Element*>(w);
                    list = lv;
                    break;
                }
            FireCommand();
            if (list && rowView)
                list->RaiseRowCommand(rowView);
        }
        return;
    }
    e->ignore();
}

void Element::enterEvent(QEnterEvent*) {
    if (!hover_) {
        hover_ = true;
        if (clickable_)
            update();
    }
}

void Element::leaveEvent(QEvent*) {
    // Leaving clears the hover state but not `pushed_`, so a release after dragging back inside
    // still fires the command.
    if (hover_ || pushed_) {
        hover_ = false;
        if (clickable_)
            update();
    }
}

void Element::resizeEvent(QResizeEvent*) {
    // Skips the layout when `RelayoutChildren` already ran for this size, for example when a
    // parent's pass placed this element.
    if (laidOut_ != size())
        RelayoutChildren();
}

void Element::changeEvent(QEvent* e) {
    // Skin state and text colour both depend on the enabled state, so a change needs a repaint.
    if (e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

} // namespace kit
