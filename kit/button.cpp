// "imgbtn" / "button" elements.
#include "kit/element.h"
#include "kit/resources.h"

#include <QPainter>

namespace kit {

ImageButton::ImageButton(QWidget* parent) : Element(parent) {
    clickable_ = true;
    align_ = Qt::AlignCenter;
    colorText_ = QColor("#ffffff");
}

// The skin's size wins when it is known; otherwise text width plus 16 by line height plus 8, so 40
// by 14 of text gives 56 by 22.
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
        // Text is drawn on one line, whatever the alignment.
        p.drawText(rect(), int(align_) | Qt::TextSingleLine, text_);
    }
}

} // namespace kit
