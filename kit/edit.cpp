// "edit" elements.
#include "kit/element.h"
#include "kit/resources.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace kit {

// The line edit does the typing and takes this element's focus. Its text changes are copied into
// `text_` and the stored attribute, and raise EN_CHANGE only when notifyChange is on.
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

// The line edit does not read the element's fields, so this must run again after any colour, font
// or inset change. With no background colour the base stays transparent and the skin painted
// behind shows through.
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

// Edit-only names are stored and applied here; the rest go to Element, after which colour, font or
// background changes are pushed into the line edit.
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
        // Only the exact value "1" turns notification on.
        notifyChange_ = value == "1";
        return true;
    }
    if (name == "inset") {
        attrs_.insert(name, value);
        const QStringList p = value.split(',');
        // Missing parts read as 0; "2,3" gives left 2, top 3, right and bottom 0.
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
    // Setting only on a difference leaves the line edit's cursor and undo history alone when the
    // text is unchanged.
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

void EditElement::PaintContent(QPainter& p) {
    // The text lives in the line edit; painting it here as well would show it twice.
    if (!skin_.isEmpty())
        DrawSkin(p, rect(), skin_, SkinState());
}

void EditElement::resizeEvent(QResizeEvent* e) {
    // The line edit covers the whole element, so it follows every resize; Element's handler then
    // re-places any children.
    edit_->setGeometry(rect());
    Element::resizeEvent(e);
}

// Focus in and out of the line edit become EN_SETFOCUS and EN_KILLFOCUS events. Returning false
// lets the line edit handle the focus event as usual.
bool EditElement::eventFilter(QObject* o, QEvent* e) {
    if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        Event ev;
        ev.type = EventType::EditNotify;
        ev.code = e->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS;
        FireEvent(ev);
    }
    return false;
}

} // namespace kit
