// "link" elements.
#include "kit/element.h"
#include "kit/element_p.h"

#include <QPainter>

namespace kit {

// Links start clickable, with a pointing-hand cursor and a blue text colour.
LinkElement::LinkElement(QWidget* parent) : TextElement(parent) {
    clickable_ = true;
    setCursor(Qt::PointingHandCursor);
    colorText_ = QColor("#1e78d5");
}

void LinkElement::PaintContent(QPainter& p) {
    QFont f = font();
    // The text is underlined only while hovered. With ellipsis_ set, text wider than the element
    // is cut with a trailing ellipsis.
    if (hover_)
        f.setUnderline(true);
    p.setFont(f);
    p.setPen(colorText_);
    const QFontMetrics fm(f);
    p.drawText(rect(), TextFlags(align_, false),
               ellipsis_ ? fm.elidedText(text_, Qt::ElideRight, width()) : text_);
}

} // namespace kit
