// "sliderbar" elements.
#include "kit/element.h"
#include "kit/resources.h"

#include <QMouseEvent>
#include <QPainter>

namespace kit {

SliderBar::SliderBar(QWidget* parent) : Element(parent) {
    setCursor(Qt::PointingHandCursor);
}

// The raw text is stored in attrs_ before it is applied; for "value", SetValue then overwrites it
// with the clamped number. Attributes apply in the order given. A "value" that comes before "max"
// is clamped to the range at that moment and is not restored when the range grows.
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
    // A max below min collapses the range to min, and the current value is pulled into the new
    // range.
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
    // Without a usable thumb skin the thumb is a 12 px square, or smaller on a bar under 12 px
    // high. A taller skin is scaled down to the bar height keeping its proportions, so a 20×30
    // skin in a 15 px bar becomes 10×15.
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
    // The product is computed in 64 bits so large ranges do not overflow, and an empty range keeps
    // the thumb at the start. With thumbInRail the thumb stays inside the bar: at width 100 with a
    // 10 px thumb, max value gives x 90. Otherwise the thumb is centred on the value and sticks
    // out by half its width (x 95).
    const int off = range > 0 ? int(qint64(value_ - min_) * span / range) : 0;
    const int x = thumbInRail_ ? off : off - t.width() / 2;
    return QRect(x, (height() - t.height()) / 2, t.width(), t.height());
}

int SliderBar::ValueAt(int x) const {
    const QSize t = ThumbSize();
    const int span = thumbInRail_ ? width() - t.width() : width();
    // In rail mode, half the thumb width is subtracted so the value follows the thumb centre. At
    // width 100 with a 10 px thumb and range 0..100, x 50 gives pos 45 and value 45*100/90 = 50.
    // Positions outside the span clamp to the ends, and the division truncates toward min.
    const int pos = thumbInRail_ ? x - t.width() / 2 : x;
    if (span <= 0)
        return min_;
    const qint64 v = min_ + qint64(qBound(0, pos, span)) * (max_ - min_) / span;
    return int(v);
}

void SliderBar::PaintContent(QPainter& p) {
    const QRect thumb = ThumbRect();
    QSize railSize = skin_.isEmpty() ? QSize() : SkinSize(skin_);
    // The rail takes the rail skin's natural height capped at the bar height, or else a third of
    // the bar with at least 2 px.
    int rh = railSize.isValid() && railSize.height() > 0 ? qMin(railSize.height(), height())
                                                         : qMax(2, height() / 3);
    const QRect rail(0, (height() - rh) / 2, width(), rh);
    if (!skin_.isEmpty())
        DrawSkin(p, rail, skin_, 0);
    else
        p.fillRect(rail, QColor(255, 255, 255, 60));
    // The filled part runs from the left edge to the thumb centre.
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
    // Moves that do not change the value send nothing, but a press always fires, even on the
    // current value.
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
    // Other buttons are ignored, so the event goes on to the parent.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragging_ = true;
    MoveTo(e);
    e->accept();
}

void SliderBar::mouseMoveEvent(QMouseEvent* e) {
    // Moves without a held press, such as hover tracking, are passed on.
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
        // Redraws the thumb out of its pushed state.
        update();
        Event ev; // the last value once more: a receiver may have dropped one sent mid-drag
        ev.type = EventType::SliderPos;
        ev.code = kSliderReleased;
        ev.pos = value_;
        ev.screenPos = e->globalPosition().toPoint();
        FireEvent(ev);
        e->accept();
        return;
    }
    e->ignore();
}

} // namespace kit
