// The layout builder: parsed layout resources, the element kinds by tag, and the building of an
// element tree from layout nodes.
#include "kit/layout_p.h"
#include "kit/listview.h"
#include "kit/resources.h"

#include <QDomDocument>
#include <QHash>

namespace kit {

// The node holds the owner document together with the element.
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
// Each copy gets its own Impl built from the other's. The Qt DOM handles inside are shallow
// references to the same document.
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

// The cache is keyed by the raw bytes, so identical text yields the same parsed document. Failed
// parses are not cached, and they report "line N: message" through error when it is given.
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

// Tags match case-insensitively, and any unknown tag becomes a plain Element.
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

// Attributes from the class style go first, so the node's own attributes override them. "name" is
// then applied ahead of the rest, which follow in attribute-map order. Inner text becomes the
// element's text only when there is no "text" attribute and no child element, and it passes
// through ResolveText.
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
    // A list view builds no children. Its "template" child becomes the row template, and that
    // template's itemHeight, if present, overrides the view's. Every other kind builds its
    // children.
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
    // The real window is created only after attributes and children are applied.
    if (auto* rw = qobject_cast<RealWndElement*>(el))
        rw->CreateRealWindow();
    return el;
}

void LayoutBuilder::BuildChildren(Element* parent, const QDomElement& e) {
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        // "template" nodes are skipped here, since list views consume them in Create.
        if (c.tagName() == "template")
            continue;
        Element* child = Create(c, parent);
        // Each child's visibility follows its shown_ flag, as set by its attributes.
        child->setVisible(child->shown_);
    }
    // RelayoutChildren runs once, after every child exists.
    parent->RelayoutChildren();
}

} // namespace kit
