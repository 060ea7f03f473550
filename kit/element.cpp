#include "kit/element.h"

#include "kit/hostwnd.h"
#include "kit/layout_p.h"
#include "kit/listview.h"
#include "kit/menu.h"
#include "kit/resources.h"

#include <QApplication>
#include <QDomDocument>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTextOption>
#include <QWindow>

namespace kit {

// ---------------------------------------------------------------- LayoutNode

struct LayoutNode::Impl {
    QDomDocument doc;
    QDomElement e;
};

LayoutNode::LayoutNode() : d(std::make_unique<Impl>()) {}
LayoutNode::LayoutNode(const QDomElement& e) : d(std::make_unique<Impl>()) {
    d->doc = e.ownerDocument();
    d->e = e;
}
LayoutNode::~LayoutNode() = default;
LayoutNode::LayoutNode(const LayoutNode& o) : d(std::make_unique<Impl>(*o.d)) {}
LayoutNode& LayoutNode::operator=(const LayoutNode& o) {
    *d = *o.d;
    return *this;
}
bool LayoutNode::IsNull() const {
    return d->e.isNull();
}
QString LayoutNode::Tag() const {
    return d->e.tagName();
}
QString LayoutNode::Attr(const QString& n, const QString& def) const {
    return d->e.attribute(n, def);
}
QDomElement LayoutNode::Dom() const {
    return d->e;
}

// ---------------------------------------------------------------- positions

bool ParseCoord(const QString& text, Coord& out) {
    QString t = text.trimmed();
    out = Coord();
    bool ok = true;
    if (t.isEmpty())
        return false;
    if (t[0] == '[' || t[0] == ']' || t[0] == '@') {
        out.kind = t[0] == '[' ? Coord::PrevNear : t[0] == ']' ? Coord::PrevFar : Coord::Size;
        const QString rest = t.mid(1);
        out.v = rest.isEmpty() ? 0 : rest.toDouble(&ok);
        return ok;
    }
    const int pc = t.indexOf('%');
    if (pc >= 0) {
        out.kind = Coord::Percent;
        out.v = t.left(pc).toDouble(&ok);
        const QString rest = t.mid(pc + 1).trimmed();
        if (ok && !rest.isEmpty())
            out.off = rest.toInt(&ok);
        return ok;
    }
    if (t[0] == '-') {
        out.kind = Coord::FromEnd;
        out.v = t.mid(1).toDouble(&ok);
        return ok;
    }
    out.v = t.toDouble(&ok);
    return ok;
}

bool ParsePos(const QString& text, PosSpec& spec) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    for (int i = 0; i < parts.size(); ++i)
        if (!ParseCoord(parts[i], spec.c[i]))
            return false;
    spec.count = parts.size();
    return true;
}

static bool ParseDim(const QString& text, Dim& d) {
    const QString t = text.trimmed();
    bool ok = true;
    if (t == "-1" || t == "wrap") {
        d.kind = Dim::Wrap;
    } else if (t == "full" || t == "-2") {
        d.kind = Dim::Full;
    } else if (t.endsWith('%')) {
        d.kind = Dim::Percent;
        d.v = t.left(t.size() - 1).toDouble(&ok);
    } else {
        d.kind = Dim::Fixed;
        d.v = t.toDouble(&ok);
    }
    return ok;
}

bool ParseSize(const QString& text, PosSpec& spec) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2)
        return false;
    return ParseDim(parts[0], spec.w) && ParseDim(parts[1], spec.h);
}

int EvalCoord(const Coord& c, int start, int len, int prevFar, int prevNear) {
    switch (c.kind) {
    case Coord::Abs:
        return start + int(c.v);
    case Coord::FromEnd:
        return start + len - int(c.v);
    case Coord::Percent:
        return start + int(len * c.v / 100.0) + c.off;
    case Coord::PrevNear:
        return prevFar + int(c.v);
    case Coord::PrevFar:
        return prevNear + int(c.v);
    case Coord::Size:
        return start + int(c.v);
    }
    return start;
}

static int EvalDim(const Dim& d, int natural, int full) {
    switch (d.kind) {
    case Dim::Fixed:
        return int(d.v);
    case Dim::Full:
        return full;
    case Dim::Percent:
        return int(full * d.v / 100.0);
    case Dim::Wrap:
    case Dim::Unset:
        return natural;
    }
    return natural;
}

QRect LayoutBuilder::Place(Element* child, const QRect& R, const QRect& prev) {
    const PosSpec* s = child->pos_.get();
    PosSpec none;
    if (!s)
        s = &none;
    const QSize nat = child->NaturalSize();
    const int prevRight = prev.isNull() ? R.left() : prev.x() + prev.width();
    const int prevBottom = prev.isNull() ? R.top() : prev.y() + prev.height();
    const int prevLeft = prev.isNull() ? R.left() : prev.x();
    const int prevTop = prev.isNull() ? R.top() : prev.y();
    if (s->count == 4) {
        const int x1 = EvalCoord(s->c[0], R.left(), R.width(), prevRight, prevLeft);
        const int y1 = EvalCoord(s->c[1], R.top(), R.height(), prevBottom, prevTop);
        const int x2 = s->c[2].kind == Coord::Size
                           ? x1 + int(s->c[2].v)
                           : EvalCoord(s->c[2], R.left(), R.width(), prevRight, prevLeft);
        const int y2 = s->c[3].kind == Coord::Size
                           ? y1 + int(s->c[3].v)
                           : EvalCoord(s->c[3], R.top(), R.height(), prevBottom, prevTop);
        return QRect(x1, y1, qMax(0, x2 - x1), qMax(0, y2 - y1));
    }
    if (s->count == 2) {
        const int w = EvalDim(s->w, nat.width(), R.width());
        const int h = EvalDim(s->h, nat.height(), R.height());
        int x = EvalCoord(s->c[0], R.left(), R.width(), prevRight, prevLeft);
        int y = EvalCoord(s->c[1], R.top(), R.height(), prevBottom, prevTop);
        x += int(s->offX * w);
        y += int(s->offY * h);
        return QRect(x, y, qMax(0, w), qMax(0, h));
    }
    // No position: fill the parent, or take the given size at the top-left.
    if (s->w.kind == Dim::Unset && s->h.kind == Dim::Unset)
        return R;
    return QRect(R.topLeft(),
                 QSize(EvalDim(s->w, nat.width(), R.width()), EvalDim(s->h, nat.height(), R.height())));
}

QDomElement ParseLayoutXml(const QByteArray& xml, QString* error) {
    // Parsed layouts are kept for the process (list views build rows from their templates).
    static QHash<QByteArray, QDomDocument> cache;
    auto it = cache.find(xml);
    if (it != cache.end())
        return it->documentElement();
    QDomDocument doc;
    QString msg;
    int line = 0;
    if (!doc.setContent(xml, &msg, &line)) {
        if (error)
            *error = QString("line %1: %2").arg(line).arg(msg);
        return QDomElement();
    }
    cache.insert(xml, doc);
    return doc.documentElement();
}

// ---------------------------------------------------------------- builder

static Element* NewElement(const QString& tag, QWidget* parent) {
    const QString t = tag.toLower();
    if (t == "text")
        return new TextElement(parent);
    if (t == "img" || t == "icon")
        return new ImageElement(parent);
    if (t == "imgbtn" || t == "button")
        return new ImageButton(parent);
    if (t == "link")
        return new LinkElement(parent);
    if (t == "sliderbar")
        return new SliderBar(parent);
    if (t == "edit")
        return new EditElement(parent);
    if (t == "listview")
        return new ListView(parent);
    if (t == "realwnd")
        return new RealWndElement(parent);
    if (t == "shellnotifyicon")
        return new TrayIconElement(parent);
    return new Element(parent); // window, root, panel
}

void LayoutBuilder::Apply(Element* el, const QDomElement& e) {
    const QString cls = e.attribute("class");
    if (!cls.isEmpty()) {
        const auto style = StyleClass(cls);
        for (auto it = style.begin(); it != style.end(); ++it)
            el->SetAttribute(it.key(), it.value());
    }
    const QDomNamedNodeMap m = e.attributes();
    // "name" first so that the named id is known when "id" is absent.
    if (e.hasAttribute("name"))
        el->SetAttribute("name", e.attribute("name"));
    for (int i = 0; i < m.count(); ++i) {
        const QDomAttr a = m.item(i).toAttr();
        if (a.name() == "name")
            continue;
        el->SetAttribute(a.name(), a.value());
    }
    if (!e.hasAttribute("text") && e.firstChildElement().isNull()) {
        const QString inner = e.text().trimmed();
        if (!inner.isEmpty())
            el->SetText(ResolveText(inner));
    }
}

Element* LayoutBuilder::Create(const QDomElement& e, QWidget* parent) {
    Element* el = NewElement(e.tagName(), parent);
    Apply(el, e);
    if (auto* lv = qobject_cast<ListView*>(el)) {
        const QDomElement t = e.firstChildElement("template");
        if (!t.isNull()) {
            lv->SetRowTemplate(LayoutNode(t));
            if (t.hasAttribute("itemHeight"))
                lv->SetItemHeight(t.attribute("itemHeight").toInt());
        }
    } else {
        BuildChildren(el, e);
    }
    if (auto* rw = qobject_cast<RealWndElement*>(el))
        rw->CreateRealWindow();
    return el;
}

void LayoutBuilder::BuildChildren(Element* parent, const QDomElement& e) {
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == "template")
            continue;
        Element* child = Create(c, parent);
        child->setVisible(child->shown_);
    }
    parent->RelayoutChildren();
}

// ---------------------------------------------------------------- Element

Element::Element(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    colorTextDisabled_ = QColor("#9a9a9a");
}

Element::~Element() = default;

static Qt::Alignment HAlign(const QString& v) {
    if (v == "center" || v == "middle")
        return Qt::AlignHCenter;
    if (v == "right")
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

static bool ParseBool(const QString& v) {
    return v == "1" || v == "true";
}

static int ParseIdValue(const QString& v) {
    const QString u = v.trimmed().toUpper();
    if (u == "IDOK")
        return IDOK;
    if (u == "IDCANCEL")
        return IDCANCEL;
    if (u == "IDCLOSE")
        return IDCLOSE;
    return v.toInt();
}

bool Element::SetAttribute(const QString& name, const QString& value) {
    attrs_.insert(name, value);
    const QString n = name;
    bool geometry = false;
    if (n == "name") {
        name_ = value;
        setObjectName(value);
        if (id_ == 0)
            id_ = NamedId(value);
    } else if (n == "id") {
        id_ = ParseIdValue(value);
    } else if (n == "data") {
        userData_ = value.toLongLong();
    } else if (n == "show" || n == "visible") {
        SetShown(ParseBool(value));
        return true;
    } else if (n == "enable") {
        setEnabled(ParseBool(value));
        if (!isEnabled())
            pushed_ = hover_ = false;
    } else if (n == "skin") {
        skin_ = value;
        geometry = true;
    } else if (n == "colorBkgnd") {
        colorBkgnd_ = ParseColor(value);
    } else if (n == "colorText") {
        colorText_ = ParseColor(value);
    } else if (n == "colorTextDisable") {
        colorTextDisabled_ = ParseColor(value);
    } else if (n == "alpha") {
        alpha_ = qBound(0, value.toInt(), 255);
    } else if (n == "text") {
        SetText(ResolveText(value));
        return true;
    } else if (n == "tip") {
        SetTip(ResolveText(value));
    } else if (n == "pos") {
        auto s = std::make_unique<PosSpec>(pos_ ? *pos_ : PosSpec());
        if (!ParsePos(value, *s))
            return false;
        pos_ = std::move(s);
        geometry = true;
    } else if (n == "size") {
        auto s = std::make_unique<PosSpec>(pos_ ? *pos_ : PosSpec());
        if (!ParseSize(value, *s))
            return false;
        pos_ = std::move(s);
        geometry = true;
    } else if (n == "offset") {
        if (!pos_)
            pos_ = std::make_unique<PosSpec>();
        const QStringList p = value.split(',');
        pos_->offX = p.value(0).toDouble();
        pos_->offY = p.value(1).toDouble();
        geometry = true;
    } else if (n == "padding") {
        const QStringList p = value.split(',');
        if (p.size() == 1) {
            padLeft_ = padRight_ = padBottom_ = 0;
            padTop_ = p[0].toInt();
        } else if (p.size() == 2) {
            padLeft_ = padRight_ = p[0].toInt();
            padTop_ = p[1].toInt();
            padBottom_ = 0;
        } else if (p.size() == 4) {
            padLeft_ = p[0].toInt();
            padTop_ = p[1].toInt();
            padRight_ = p[2].toInt();
            padBottom_ = p[3].toInt();
        } else {
            return false;
        }
        RelayoutChildren();
        LayoutChanged();
        return true;
    } else if (n == "margin-y") {
        vmarginTop_ = vmarginBottom_ = value.toInt();
        geometry = true;
    } else if (n == "layout") {
        layoutKind_ = value;
        geometry = true;
    } else if (n == "interval") {
        interval_ = value.toInt();
        geometry = true;
    } else if (n == "cursor") {
        if (value == "hand") {
            setCursor(Qt::PointingHandCursor);
            if (!name_.isEmpty() || id_ != 0)
                clickable_ = true;
        } else {
            unsetCursor();
        }
    } else if (n == "caption") {
        // Pressing this element (where no child takes the click) moves the window.
    } else if (n == "clickable") {
        clickable_ = ParseBool(value);
    } else if (n == "font") {
        setFont(ParseFont(value, font()));
        geometry = true;
    } else if (n == "align") {
        align_ = (align_ & Qt::AlignVertical_Mask) | HAlign(value);
    } else if (n == "valign") {
        align_ = (align_ & Qt::AlignHorizontal_Mask) | (value == "top"      ? Qt::AlignTop
                                                        : value == "bottom" ? Qt::AlignBottom
                                                                            : Qt::AlignVCenter);
    } else if (n == "dotted" || n == "ellipsis") {
        ellipsis_ = ParseBool(value);
    } else if (n == "multiLines") {
        multiLine_ = ParseBool(value);
        geometry = true;
    } else if (n == "class") {
        class_ = value;
    } else if (n == "focusable" || n == "msgTransparent" || n == "display" || n == "hideTip") {
        if (n == "msgTransparent")
            setAttribute(Qt::WA_TransparentForMouseEvents, ParseBool(value));
    } else {
        // Unknown attributes are kept (Attribute() returns them) but change nothing.
        return false;
    }
    if (geometry) {
        if (auto* p = ParentElement())
            p->RelayoutChildren();
        LayoutChanged();
    }
    update();
    return true;
}

QString Element::Attribute(const QString& name) const {
    return attrs_.value(name);
}

void Element::SetText(const QString& text) {
    text_ = text;
    attrs_.insert("text", text);
    if (auto* p = ParentElement(); p && (!p->layoutKind_.isEmpty() || !pos_ || pos_->w.kind == Dim::Unset))
        p->RelayoutChildren();
    update();
}

void Element::SetTip(const QString& tip) {
    attrs_.insert("tip", tip);
    setToolTip(tip);
}

void Element::SetShown(bool on) {
    const bool changed = shown_ != on;
    shown_ = on;
    attrs_.insert("show", on ? "1" : "0");
    setVisible(on);
    if (!on)
        hover_ = pushed_ = false;
    if (changed) {
        if (auto* p = ParentElement(); p && p->layoutKind_ == "vbox")
            p->RelayoutChildren();
        LayoutChanged();
    }
}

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

QSize Element::NaturalSize() const {
    if (!skin_.isEmpty()) {
        const QSize s = SkinSize(skin_);
        if (s.isValid())
            return s;
    }
    return QSize(0, 0);
}

void Element::RelayoutChildren() {
    laidOut_ = size();
    const QRect R = ContentRect();
    QRect prev;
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
    if (pushed_ && e->button() == Qt::LeftButton) {
        pushed_ = false;
        update();
        e->accept();
        if (rect().contains(e->position().toPoint())) {
            // Inside a list row: the row gets its command too (after the button's own).
            QPointer<Element> rowView;
            QPointer<ListView> list;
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
    if (hover_ || pushed_) {
        hover_ = false;
        if (clickable_)
            update();
    }
}

void Element::resizeEvent(QResizeEvent*) {
    if (laidOut_ != size())
        RelayoutChildren();
}

void Element::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- text

static int TextFlags(Qt::Alignment a, bool multi) {
    return int(a) | (multi ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine));
}

QSize TextElement::NaturalSize() const {
    const QFontMetrics fm(font());
    if (text_.isEmpty())
        return QSize(0, fm.height());
    return QSize(fm.horizontalAdvance(text_) + 2, fm.height());
}

int TextElement::heightForWidth(int w) const {
    const QFontMetrics fm(font());
    if (text_.isEmpty() || !multiLine_)
        return fm.height();
    const QRect r = fm.boundingRect(QRect(0, 0, qMax(1, w), 100000),
                                    TextFlags(align_, true) | Qt::TextWrapAnywhere, text_);
    return qMax(fm.height(), r.height());
}

void TextElement::PaintContent(QPainter& p) {
    if (!skin_.isEmpty())
        DrawSkin(p, rect(), skin_, 0);
    if (text_.isEmpty())
        return;
    p.setPen(isEnabled() ? colorText_ : colorTextDisabled_);
    p.setFont(font());
    const QFontMetrics fm(font());
    if (!multiLine_) {
        const QString t = ellipsis_ ? fm.elidedText(text_, Qt::ElideRight, width()) : text_;
        p.drawText(rect(), TextFlags(align_, false), t);
        return;
    }
    // Several lines: wrap, and end the last line that fits with an ellipsis.
    QTextOption opt(align_ & Qt::AlignHorizontal_Mask);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QRect r = fm.boundingRect(rect(), TextFlags(align_, true) | Qt::TextWrapAnywhere, text_);
    if (r.height() <= height() || !ellipsis_) {
        p.drawText(rect(), TextFlags(align_, true) | Qt::TextWrapAnywhere, text_);
        return;
    }
    const int lines = qMax(1, height() / fm.lineSpacing());
    QString rest = text_;
    int y = 0;
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        int n = rest.size();
        while (n > 1 && fm.horizontalAdvance(rest.left(n)) > width())
            --n;
        QString line = rest.left(n);
        rest = rest.mid(n);
        if (i == lines - 1 && !rest.isEmpty())
            line = fm.elidedText(line + rest, Qt::ElideRight, width());
        p.drawText(QRect(0, y, width(), fm.lineSpacing()),
                   int(align_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

// ---------------------------------------------------------------- image

bool ImageElement::SetAttribute(const QString& name, const QString& value) {
    if (name == "src" || name == "icon") {
        attrs_.insert(name, value);
        src_ = value;
        update();
        return true;
    }
    return Element::SetAttribute(name, value);
}

QSize ImageElement::NaturalSize() const {
    if (src_.startsWith("ICON_") || src_.startsWith("ICON:")) {
        const int c = src_.lastIndexOf(':');
        const int s = c > 0 ? src_.mid(c + 1).toInt() : 32;
        return QSize(s, s);
    }
    return Element::NaturalSize();
}

void ImageElement::PaintContent(QPainter& p) {
    if (!src_.isEmpty() && (src_.startsWith("ICON_") || src_.startsWith("ICON:"))) {
        const qreal dpr = devicePixelRatioF();
        const int s = qMin(width(), height());
        p.drawPixmap(QRect(0, 0, s, s), IconPixmap(src_, s, dpr));
        return;
    }
    const QString skin = skin_.isEmpty() ? src_ : skin_;
    if (!skin.isEmpty())
        DrawSkin(p, rect(), skin, isEnabled() ? 0 : 3);
}

// ---------------------------------------------------------------- image button

ImageButton::ImageButton(QWidget* parent) : Element(parent) {
    clickable_ = true;
    align_ = Qt::AlignCenter;
    colorText_ = QColor("#ffffff");
}

QSize ImageButton::NaturalSize() const {
    const QSize s = Element::NaturalSize();
    if (!s.isEmpty())
        return s;
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text_) + 16, fm.height() + 8);
}

void ImageButton::PaintContent(QPainter& p) {
    if (!skin_.isEmpty())
        DrawSkin(p, rect(), skin_, SkinState());
    if (!text_.isEmpty()) {
        p.setPen(isEnabled() ? colorText_ : colorTextDisabled_);
        p.setFont(font());
        p.drawText(rect(), int(align_) | Qt::TextSingleLine, text_);
    }
}

// ---------------------------------------------------------------- link

LinkElement::LinkElement(QWidget* parent) : TextElement(parent) {
    clickable_ = true;
    setCursor(Qt::PointingHandCursor);
    colorText_ = QColor("#1e78d5");
}

void LinkElement::PaintContent(QPainter& p) {
    QFont f = font();
    if (hover_)
        f.setUnderline(true);
    p.setFont(f);
    p.setPen(colorText_);
    const QFontMetrics fm(f);
    p.drawText(rect(), TextFlags(align_, false),
               ellipsis_ ? fm.elidedText(text_, Qt::ElideRight, width()) : text_);
}

// ---------------------------------------------------------------- slider

SliderBar::SliderBar(QWidget* parent) : Element(parent) {
    setCursor(Qt::PointingHandCursor);
}

bool SliderBar::SetAttribute(const QString& name, const QString& value) {
    if (name == "min" || name == "max" || name == "value" || name == "thumbInRail" || name == "thumbSkin" ||
        name == "posSkin") {
        attrs_.insert(name, value);
        if (name == "min")
            SetRange(value.toInt(), max_);
        else if (name == "max")
            SetRange(min_, value.toInt());
        else if (name == "value")
            SetValue(value.toInt());
        else if (name == "thumbInRail")
            thumbInRail_ = value == "1";
        else if (name == "thumbSkin")
            thumbSkin_ = value;
        else
            posSkin_ = value;
        update();
        return true;
    }
    return Element::SetAttribute(name, value);
}

void SliderBar::SetRange(int mn, int mx) {
    min_ = mn;
    max_ = qMax(mn, mx);
    value_ = qBound(min_, value_, max_);
    update();
}

void SliderBar::SetValue(int v) {
    value_ = qBound(min_, v, max_);
    attrs_.insert("value", QString::number(value_));
    update();
}

QSize SliderBar::ThumbSize() const {
    QSize s = thumbSkin_.isEmpty() ? QSize() : SkinSize(thumbSkin_);
    if (!s.isValid() || s.isEmpty())
        s = QSize(qMin(12, height()), qMin(12, height()));
    if (s.height() > height())
        s.scale(s.width(), height(), Qt::KeepAspectRatio);
    return s;
}

QRect SliderBar::ThumbRect() const {
    const QSize t = ThumbSize();
    const int span = thumbInRail_ ? width() - t.width() : width();
    const int range = max_ - min_;
    const int off = range > 0 ? int(qint64(value_ - min_) * span / range) : 0;
    const int x = thumbInRail_ ? off : off - t.width() / 2;
    return QRect(x, (height() - t.height()) / 2, t.width(), t.height());
}

int SliderBar::ValueAt(int x) const {
    const QSize t = ThumbSize();
    const int span = thumbInRail_ ? width() - t.width() : width();
    const int pos = thumbInRail_ ? x - t.width() / 2 : x;
    if (span <= 0)
        return min_;
    const qint64 v = min_ + qint64(qBound(0, pos, span)) * (max_ - min_) / span;
    return int(v);
}

void SliderBar::PaintContent(QPainter& p) {
    const QRect thumb = ThumbRect();
    QSize railSize = skin_.isEmpty() ? QSize() : SkinSize(skin_);
    int rh = railSize.isValid() && railSize.height() > 0 ? qMin(railSize.height(), height())
                                                         : qMax(2, height() / 3);
    const QRect rail(0, (height() - rh) / 2, width(), rh);
    if (!skin_.isEmpty())
        DrawSkin(p, rail, skin_, 0);
    else
        p.fillRect(rail, QColor(255, 255, 255, 60));
    const QRect filled(0, rail.top(), thumb.center().x(), rh);
    if (!posSkin_.isEmpty())
        DrawSkin(p, filled, posSkin_, 0);
    else
        p.fillRect(filled, QColor("#dd2421"));
    if (!thumbSkin_.isEmpty())
        DrawSkin(p, thumb, thumbSkin_, dragging_ ? 2 : hover_ ? 1 : isEnabled() ? 0 : 3);
    else {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(thumb);
    }
}

void SliderBar::MoveTo(QMouseEvent* e) {
    const int v = ValueAt(int(e->position().x()));
    if (v == value_ && e->type() != QEvent::MouseButtonPress)
        return;
    SetValue(v);
    Event ev;
    ev.type = EventType::SliderPos;
    ev.pos = value_;
    ev.screenPos = e->globalPosition().toPoint();
    FireEvent(ev);
}

// A press anywhere on the rail, thumb included, reports the position under the mouse; dragging
// reports every change.
void SliderBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragging_ = true;
    MoveTo(e);
    e->accept();
}

void SliderBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        e->ignore();
        return;
    }
    MoveTo(e);
    e->accept();
}

void SliderBar::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) {
        dragging_ = false;
        update();
        e->accept();
        return;
    }
    e->ignore();
}

// ---------------------------------------------------------------- edit

EditElement::EditElement(QWidget* parent) : Element(parent) {
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->installEventFilter(this);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    colorText_ = QColor("#000000");
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
        text_ = t;
        attrs_.insert("text", t);
        if (notifyChange_) {
            Event ev;
            ev.type = EventType::EditNotify;
            ev.code = EN_CHANGE;
            FireEvent(ev);
        }
    });
    ApplyStyle();
}

void EditElement::ApplyStyle() {
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, colorText_);
    pal.setColor(QPalette::Base, colorBkgnd_.isValid() ? colorBkgnd_ : QColor(Qt::transparent));
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, cueColor_);
    pal.setColor(QPalette::Highlight, QColor("#dd2421"));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    edit_->setAutoFillBackground(false);
    edit_->setPalette(pal);
    edit_->setFont(font());
    edit_->setTextMargins(insetL_, insetT_, insetR_, insetB_);
}

bool EditElement::SetAttribute(const QString& name, const QString& value) {
    if (name == "cueText") {
        attrs_.insert(name, value);
        edit_->setPlaceholderText(ResolveText(value));
        return true;
    }
    if (name == "cueColor") {
        attrs_.insert(name, value);
        cueColor_ = ParseColor(value);
        ApplyStyle();
        return true;
    }
    if (name == "notifyChange") {
        attrs_.insert(name, value);
        notifyChange_ = value == "1";
        return true;
    }
    if (name == "inset") {
        attrs_.insert(name, value);
        const QStringList p = value.split(',');
        insetL_ = p.value(0).toInt();
        insetT_ = p.value(1).toInt();
        insetR_ = p.value(2).toInt();
        insetB_ = p.value(3).toInt();
        ApplyStyle();
        return true;
    }
    if (name == "text") {
        SetText(ResolveText(value));
        return true;
    }
    const bool r = Element::SetAttribute(name, value);
    if (name == "colorText" || name == "font" || name == "colorBkgnd")
        ApplyStyle();
    return r;
}

void EditElement::SetText(const QString& text) {
    if (edit_->text() != text)
        edit_->setText(text);
    text_ = text;
    attrs_.insert("text", text);
}

QString EditElement::EditText() const {
    return edit_->text();
}

void EditElement::SetInputMethodEnabled(bool on) {
    edit_->setAttribute(Qt::WA_InputMethodEnabled, on);
}

void EditElement::resizeEvent(QResizeEvent* e) {
    edit_->setGeometry(rect());
    Element::resizeEvent(e);
}

bool EditElement::eventFilter(QObject* o, QEvent* e) {
    if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        Event ev;
        ev.type = EventType::EditNotify;
        ev.code = e->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS;
        FireEvent(ev);
    }
    return false;
}

// ---------------------------------------------------------------- real window

namespace {
QHash<QString, RealWndFactory>& Factories() {
    static QHash<QString, RealWndFactory> f;
    return f;
}
} // namespace

void RegisterRealWndHandler(const QString& wndClass, RealWndFactory factory) {
    Factories().insert(wndClass, std::move(factory));
}

static void PassInputThrough(QWidget* real, bool enabled) {
    real->setEnabled(enabled);
    real->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    // Native window: an empty input shape sends the clicks to the host window beneath.
    if (QWindow* h = real->windowHandle())
        h->setFlag(Qt::WindowTransparentForInput, !enabled);
}

RealWndElement::RealWndElement(QWidget* parent) : Element(parent) {}

RealWndElement::~RealWndElement() {
    delete real_.data();
}

void RealWndElement::CreateRealWindow() {
    if (real_)
        return;
    QWidget* w = nullptr;
    auto it = Factories().find(WndClass());
    if (it != Factories().end() && it.value())
        w = it.value()(this);
    if (!w)
        w = new QWidget;
    w->setParent(this);
    w->setAttribute(Qt::WA_NativeWindow);
    w->setAttribute(Qt::WA_DontCreateNativeAncestors);
    // The engine draws into it; Qt must not paint over it.
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->setAutoFillBackground(false);
    w->setObjectName(WndName());
    w->setGeometry(rect());
    PassInputThrough(w, isEnabled());
    w->show();
    real_ = w;
}

uintptr_t RealWndElement::NativeId() const {
    if (!real_)
        return 0;
    const uintptr_t id = uintptr_t(real_->winId());
    PassInputThrough(real_, isEnabled());
    return id;
}

void RealWndElement::resizeEvent(QResizeEvent* e) {
    if (real_)
        real_->setGeometry(rect());
    Element::resizeEvent(e);
}

void RealWndElement::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && real_) {
        // A disabled surface leaves all mouse input to the host window.
        PassInputThrough(real_, isEnabled());
    }
    Element::changeEvent(e);
}

// ---------------------------------------------------------------- tray icon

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
            if (!FireEvent(ev))
                PopupMenu(ev.screenPos);
        }
    });
}

TrayIconElement::~TrayIconElement() = default;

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
        if (name == "showIcon")
            ShowIcon(value == "1");
        return true;
    }
    if (name == "show" || name == "visible") // the element itself never takes space
        return true;
    return Element::SetAttribute(name, value);
}

bool TrayIconElement::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIconElement::ShowIcon(bool on) {
    if (!on) {
        tray_->hide();
        return true;
    }
    if (!IsAvailable())
        return false;
    tray_->show();
    return true;
}

void TrayIconElement::PopupMenu(const QPoint& screenPos) {
    const QString m = Attribute("menu");
    if (m.isEmpty())
        return;
    Menu menu;
    if (!menu.Load(m))
        return;
    menu.TrackPopup(screenPos, Host());
}

} // namespace kit
