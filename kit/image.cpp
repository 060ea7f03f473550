// "img" elements.
#include "kit/element.h"
#include "kit/resources.h"

#include <QPainter>

namespace kit {

// "src" and "icon" both set the same source, which NaturalSize and PaintContent read. A repaint
// follows because the drawn image depends on it. Other names go to the base element.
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
        // For an icon source, the size is the number after the last colon. For example,
        // "ICON:app:48" gives 48x48. A source with no colon past index 0, such as "ICON_X", gives
        // 32.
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
    // skin_ takes precedence over src_. Enabled elements draw skin state 0 and disabled ones state
    // 3.
    const QString skin = skin_.isEmpty() ? src_ : skin_;
    if (!skin.isEmpty())
        DrawSkin(p, rect(), skin, isEnabled() ? 0 : 3);
}

} // namespace kit
