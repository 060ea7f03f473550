// Element attributes: the layout attributes every element kind knows, set from the layout or at
// run time by name.
#include "kit/element.h"

#include "kit/layout_p.h"
#include "kit/resources.h"

namespace kit {

// "center" and "middle" both centre and "right" aligns right; anything else, including an empty or
// misspelt word, falls back to left.
static Qt::Alignment HAlign(const QString& v) {
    if (v == "center" || v == "middle")
        return Qt::AlignHCenter;
    if (v == "right")
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Only the exact strings "1" and "true" count as on; "TRUE", "yes" or " 1" read as off.
static bool ParseBool(const QString& v) {
    return v == "1" || v == "true";
}

// The three named ids match after trimming and upper-casing, so " idok " works. Any other value
// goes through `toInt` untrimmed, giving 0 when it is not a plain number.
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

// The raw value is stored first, so `Attribute()` returns it even for an unknown name or a value
// that fails to parse. Returns false for an unknown name and for an unparsable pos, size or
// padding. Names that can change size or placement set `geometry`, which makes the parent re-place
// its children and the host update its shape. Every name that reaches the end also repaints.
bool Element::SetAttribute(const QString& name, const QString& value) {
    attrs_.insert(name, value);
    const QString n = name;
    bool geometry = false;
    if (n == "name") {
        name_ = value;
        setObjectName(value);
        // A name gives a derived id only while no id is set, so an id set earlier keeps its value;
        // a later "id" always overwrites.
        if (id_ == 0)
            id_ = NamedId(value);
    } else if (n == "id") {
        id_ = ParseIdValue(value);
    } else if (n == "data") {
        userData_ = value.toLongLong();
    } else if (n == "show" || n == "visible") {
        SetShown(ParseBool(value));
        // `SetShown` relayouts on its own, and only when the value really changes, so the shared
        // tail is skipped.
        return true;
    } else if (n == "enable") {
        setEnabled(ParseBool(value));
        // A disabled element drops its pressed and hover states so it is not drawn pressed when
        // enabled again.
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
        // Clamped to 0..255; values below 255 become the painter's opacity.
        alpha_ = qBound(0, value.toInt(), 255);
    } else if (n == "text") {
        SetText(ResolveText(value));
        // `SetText` relayouts and repaints on its own, so the shared tail is skipped.
        return true;
    } else if (n == "tip") {
        SetTip(ResolveText(value));
    } else if (n == "pos") {
        // Parsing into a copy leaves the old placement intact when the value is bad. Pos and size
        // share one spec, so setting one keeps the other.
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
        // Missing parts read as 0: "5" gives offset 5,0.
        if (!pos_)
            pos_ = std::make_unique<PosSpec>();
        const QStringList p = value.split(',');
        pos_->offX = p.value(0).toDouble();
        pos_->offY = p.value(1).toDouble();
        geometry = true;
    } else if (n == "padding") {
        const QStringList p = value.split(',');
        // One value sets only the top padding and zeroes the rest. Two are horizontal then top,
        // with bottom zeroed: "4,2" gives left and right 4, top 2, bottom 0. Four are left, top,
        // right, bottom. Three or five parts are refused and the old padding stays.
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
        // Padding moves this element's own content rect, so its children are re-placed rather than
        // its siblings; there is no repaint here.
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
            // The hand cursor makes an element clickable only when a name or id is already set, so
            // the order of attributes matters.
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
        // Keeps the vertical bits and replaces the horizontal ones; valign does the converse, with
        // any word other than top or bottom giving vertical centre.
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
        // Of these four names only msgTransparent has an effect, letting mouse events pass through
        // the element; the others are just stored.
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
    // The parent is re-placed only when new text can change this element's size: the parent lays
    // out as a box, or the element has no placement or no width of its own.
    if (auto* p = ParentElement(); p && (!p->layoutKind_.isEmpty() || !pos_ || pos_->w.kind == Dim::Unset))
        p->RelayoutChildren();
    update();
}

void Element::SetTip(const QString& tip) {
    attrs_.insert("tip", tip);
    setToolTip(tip);
}

void Element::SetShown(bool on) {
    // Store and visibility happen every time, but relayout only on a real change. Only a vbox
    // parent is re-placed, since only there do hidden children give up their space.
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

} // namespace kit
