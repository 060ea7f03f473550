// "text" elements.
#include "kit/element.h"
#include "kit/element_p.h"
#include "kit/resources.h"

#include <QPainter>
#include <QTextOption>

namespace kit {

// Combines the alignment with exactly one layout flag, for example AlignLeft with multi true gives
// AlignLeft|TextWordWrap, so callers never pass both wrap modes.
int TextFlags(Qt::Alignment a, bool multi) {
    return int(a) | (multi ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine));
}

// The advance gets 2 pixels of slack; an empty text still reports one line's height, so the
// element keeps its row.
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
    // A 100000-pixel-tall box leaves only the width to constrain wrapping, and qMax(1, w) keeps a
    // zero or negative width from giving an empty box; TextWrapAnywhere breaks over-long words the
    // same way PaintContent draws them.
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
    // Counts the whole lines that fit, never fewer than one: a 50-pixel height with 16-pixel
    // spacing gives 3.
    const int lines = qMax(1, height() / fm.lineSpacing());
    QString rest = text_;
    int y = 0;
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        int n = rest.size();
        // Shrinks the candidate one character at a time until it fits the width, stopping at one
        // character so that every pass consumes text; breaks fall between characters, not words.
        while (n > 1 && fm.horizontalAdvance(rest.left(n)) > width())
            --n;
        QString line = rest.left(n);
        rest = rest.mid(n);
        // On the last line that fits, the leftover text is appended before eliding, so the
        // ellipsis marks exactly where text was dropped.
        if (i == lines - 1 && !rest.isEmpty())
            line = fm.elidedText(line + rest, Qt::ElideRight, width());
        p.drawText(QRect(0, y, width(), fm.lineSpacing()),
                   int(align_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

} // namespace kit
