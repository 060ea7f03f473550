/*
 * Implements a virtual list in which the adapter supplies a row count and fills row views, and the
 * view keeps only enough row Element children to cover its height. Refill is the hub: adapter
 * notifications, scrolling, resizes and item-height changes all end there. It recomputes the
 * count, the scroll range, and which row each pooled view shows. viewRows_ runs parallel to
 * views_, holding each pooled view's row or -1. Mouse handlers turn positions into rows and raise
 * row events on the row views, while selection and hover are painted beneath them as filled bands.
 */
#include "kit/listview.h"

#include "kit/resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace kit {

void ListAdapter::RegisterObserver(DataSetObserver* o) {
    if (o && !observers_.contains(o))
        observers_.append(o);
}

void ListAdapter::UnregisterObserver(DataSetObserver* o) {
    observers_.removeAll(o);
}

void ListAdapter::NotifyDataSetChanged() {
    // Observers are called from a copy, so one may unregister itself during its callback without
    // disturbing the loop.
    const auto copy = observers_;
    for (DataSetObserver* o : copy)
        o->OnChanged();
}

void ListAdapter::NotifyDataSetInvalidated() {
    const auto copy = observers_;
    for (DataSetObserver* o : copy)
        o->OnInvalidated();
}

// Width of the scroll bar, which is also taken off the row width while the bar is visible.
static constexpr int kBarWidth = 8;

ListView::ListView(QWidget* parent) : Element(parent) {
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    bar_->setStyleSheet("QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
                        "QScrollBar::handle:vertical{background:rgba(255,255,255,70);border-radius:3px;min-"
                        "height:24px;margin:0 1px;}"
                        "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,120);}"
                        "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
                        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}");
    // Any change of scroll value re-places the rows through Refill.
    connect(bar_, &QScrollBar::valueChanged, this, [this] { Refill(); });
}

// The adapter is shared and may outlive the view, so the view removes itself from the adapter's
// observers.
ListView::~ListView() {
    if (adapter_)
        adapter_->UnregisterObserver(this);
}

bool ListView::SetAttribute(const QString& name, const QString& value) {
    if (name == "itemHeight") {
        attrs_.insert(name, value);
        SetItemHeight(value.toInt());
        return true;
    }
    if (name == "colorHover" || name == "colorSelected" || name == "colorItemHover" ||
        name == "colorItemSel") {
        attrs_.insert(name, value);
        (name.contains("Hover") ? colorHover_ : colorSelected_) = ParseColor(value);
        update();
        return true;
    }
    // These are only stored. Nothing here acts on them.
    if (name == "sbSkin" || name == "clipClient") {
        attrs_.insert(name, value);
        return true;
    }
    return Element::SetAttribute(name, value);
}

// Changing adapters always drops every row view through OnInvalidated, since those views were
// filled by the previous adapter.
void ListView::SetAdapter(std::shared_ptr<ListAdapter> adapter) {
    if (adapter_)
        adapter_->UnregisterObserver(this);
    adapter_ = std::move(adapter);
    if (adapter_)
        adapter_->RegisterObserver(this);
    OnInvalidated();
}

void ListView::SetItemHeight(int h) {
    // Clamped to at least 1, so the divisions in Refill and RowAtOffset never divide by zero.
    itemHeight_ = qMax(1, h);
    Refill();
}

int ListView::ScrollPos() const {
    return bar_->value();
}
int ListView::ScrollMax() const {
    // For example, 10 rows of 30 in a 200-high view give 300 - 200 = 100.
    return qMax(0, count_ * itemHeight_ - height());
}

void ListView::SetScrollPos(int y) {
    // The value is clamped to [0, ScrollMax]. Refill runs again here because valueChanged does not
    // fire when the value stays the same.
    bar_->setValue(qBound(0, y, ScrollMax()));
    Refill();
}

void ListView::EnsureVisible(int row) {
    if (row < 0 || row >= count_)
        return;
    // Scrolls the least amount needed. A row above the view is brought to the top, and a row below
    // it is brought to the bottom. For example, row 9 with height 30 in a 200-high view has top
    // 270, so the scroll becomes 270 + 30 - 200 = 100.
    const int top = RowTop(row);
    if (top < ScrollPos())
        SetScrollPos(top);
    else if (top + itemHeight_ > ScrollPos() + height())
        SetScrollPos(top + itemHeight_ - height());
}

int ListView::RowAtOffset(int y) const {
    if (y < 0)
        return -1;
    // For example, y = 95 with height 30 is row 3, but only when count_ exceeds 3. Otherwise the
    // result is -1.
    const int r = y / itemHeight_;
    return r < count_ ? r : -1;
}

int ListView::LastShownRow() const {
    int last = -1;
    for (int r : viewRows_)
        last = qMax(last, r);
    return last;
}

int ListView::RowAt(const QPoint& p) const {
    if (!rect().contains(p))
        return -1;
    return RowAtOffset(p.y() + ScrollPos());
}

void ListView::SetSelectedRow(int row) {
    selected_ = row;
    update();
}

Element* ListView::ViewOfRow(int row) const {
    for (int i = 0; i < views_.size(); ++i)
        if (viewRows_[i] == row)
            return views_[i];
    return nullptr;
}

int ListView::ViewRow(Element* v) const {
    const int i = views_.indexOf(v);
    return i < 0 ? -1 : viewRows_[i];
}

void ListView::OnChanged() {
    Refill();
}

void ListView::OnInvalidated() {
    // deleteLater destroys the views only later, so they are hidden now to vanish at once. Pressed
    // and hover state are reset because they may refer to dropped views.
    for (Element* v : views_)
        v->deleteLater();
    for (Element* v : views_)
        v->hide();
    views_.clear();
    viewRows_.clear();
    pressedView_ = nullptr;
    hover_ = -1;
    Refill();
}

int ListView::ContentWidth() const {
    return width() - (bar_->isVisible() ? kBarWidth : 0);
}

void ListView::UpdateScrollBar() {
    const int mx = ScrollMax();
    // Signals are blocked because setRange may clamp the value, and valueChanged would then
    // re-enter Refill in the middle of this update.
    bar_->blockSignals(true);
    bar_->setRange(0, mx);
    bar_->setPageStep(qMax(1, height()));
    bar_->setSingleStep(itemHeight_);
    bar_->blockSignals(false);
    bar_->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
    // The bar is hidden when there is nothing to scroll or when the view itself is not shown.
    bar_->setVisible(mx > 0 && shown_);
}

void ListView::Refill() {
    // A negative count from the adapter is treated as 0.
    count_ = adapter_ ? qMax(0, adapter_->GetCount()) : 0;
    UpdateScrollBar();
    if (selected_ >= count_)
        selected_ = -1;
    const int scroll = ScrollPos();
    // For example, scroll 45, height 100 and item height 30 give first = 1 and last = (45 + 99) /
    // 30 = 4. That is rows 1 to 4, so 4 views are needed.
    int first = scroll / itemHeight_;
    int last = count_ == 0 ? -1 : qMin(count_ - 1, (scroll + qMax(1, height()) - 1) / itemHeight_);
    const int needed = qMax(0, last - first + 1);
    // The pool only grows. Surplus views are hidden and marked -1, not deleted.
    while (views_.size() < needed) {
        auto* v = new Element(this);
        v->hide();
        views_.append(v);
        viewRows_.append(-1);
    }
    const int w = ContentWidth();
    for (int i = 0; i < views_.size(); ++i) {
        Element* v = views_[i];
        if (i < needed) {
            const int row = first + i;
            viewRows_[i] = row;
            // Rows are placed relative to the scroll offset. For example, row 1 at scroll 45
            // starts at 30 - 45 = -15, partly cut off.
            v->setGeometry(0, RowTop(row) - scroll, w, itemHeight_);
            // Every shown view is refilled on each pass, even if it already showed this row. This
            // is why GetView must set all state-dependent attributes.
            if (adapter_)
                adapter_->GetView(row, v, template_);
            v->RelayoutChildren();
            v->SetShown(true);
        } else {
            viewRows_[i] = -1;
            v->SetShown(false);
        }
    }
    // Raised so that row views created later do not cover the bar.
    bar_->raise();
    update();
}

void ListView::RaiseRowCommand(Element* rowView) {
    // Ignored unless the view is in the pool and currently shows a row.
    if (views_.contains(rowView) && ViewRow(rowView) >= 0)
        RaiseRow(EventType::Command, rowView, QCursor::pos());
}

void ListView::RelayoutChildren() {
    // laidOut_ records the laid-out size, so resizeEvent refills only when the size really
    // changed.
    laidOut_ = size();
    Refill();
}

void ListView::resizeEvent(QResizeEvent*) {
    if (laidOut_ != size())
        RelayoutChildren();
}

void ListView::wheelEvent(QWheelEvent* e) {
    // Each 120-unit notch scrolls three rows. For example, a delta of 240 moves up 6 rows, while
    // deltas under 120 give 0 steps.
    const int steps = e->angleDelta().y() / 120;
    SetScrollPos(ScrollPos() - steps * 3 * itemHeight_);
    e->accept();
}

bool ListView::RaiseRow(EventType t, Element* view, const QPoint& globalPos) {
    if (!view)
        return false;
    Event ev;
    ev.type = t;
    ev.sender = view;
    ev.row = ViewRow(view);
    ev.screenPos = globalPos;
    // Returns FireEvent's result, which callers use to tell whether a handler took the event.
    return view->FireEvent(ev);
}

void ListView::SetHover(int row, const QPoint& globalPos) {
    // Events fire only when the row changes, and the old row's ItemLeave comes before the new
    // row's ItemHover. A row with no view on screen gets no event.
    if (row == hover_)
        return;
    if (hover_ >= 0)
        RaiseRow(EventType::ItemLeave, ViewOfRow(hover_), globalPos);
    hover_ = row;
    if (hover_ >= 0)
        RaiseRow(EventType::ItemHover, ViewOfRow(hover_), globalPos);
    update();
}

void ListView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Presses over the scroll-bar strip hit no row.
    const int row = p.x() < ContentWidth() ? RowAt(p) : -1;
    Element* v = row >= 0 ? ViewOfRow(row) : nullptr;
    if (e->button() == Qt::LeftButton) {
        pressedView_ = v;
        // Selection moves only when no ItemClick handler returns true.
        if (v && !RaiseRow(EventType::ItemClick, v, e->globalPosition().toPoint()))
            SetSelectedRow(row);
    } else if (e->button() == Qt::RightButton) {
        if (v)
            RaiseRow(EventType::ItemRClick, v, e->globalPosition().toPoint());
    }
    e->accept();
}

void ListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    const QPoint p = e->position().toPoint();
    const int row = RowAt(p);
    Element* v = row >= 0 ? ViewOfRow(row) : nullptr;
    Element* pressed = pressedView_;
    pressedView_ = nullptr;
    // The row under the button's release gets ItemRClick (ends a drag), the pressed row its command.
    // A release after a press on a row but over no row (below the last one, or outside the view)
    // still ends the drag: the last row shown gets the event.
    if (v)
        RaiseRow(EventType::ItemRClick, v, e->globalPosition().toPoint());
    else if (pressed && views_.contains(pressed))
        RaiseRow(EventType::ItemRClick, ViewOfRow(LastShownRow()), e->globalPosition().toPoint());
    // Command fires only when the release is over the same pooled view that was pressed.
    if (v && v == pressed && views_.contains(v))
        RaiseRow(EventType::Command, v, e->globalPosition().toPoint());
    e->accept();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    const int row = RowAt(e->position().toPoint());
    Element* v = row >= 0 ? ViewOfRow(row) : nullptr;
    pressedView_ = v;
    if (v)
        RaiseRow(EventType::ItemDbClick, v, e->globalPosition().toPoint());
    e->accept();
}

void ListView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    SetHover(p.x() < ContentWidth() ? RowAt(p) : -1, e->globalPosition().toPoint());
    // Ignored so the move also reaches the parent.
    e->ignore();
}

void ListView::leaveEvent(QEvent* e) {
    SetHover(-1, QCursor::pos());
    Element::leaveEvent(e);
}

void ListView::PaintContent(QPainter& p) {
    Element::PaintContent(p);
    const int scroll = ScrollPos();
    auto fill = [&](int row, const QColor& c) {
        if (row >= 0 && row < count_ && c.isValid())
            p.fillRect(QRect(0, RowTop(row) - scroll, ContentWidth(), itemHeight_), c);
    };
    fill(selected_, colorSelected_);
    // The selected band is drawn first. The hover band is drawn only for a different row, so when
    // both fall on one row the selection colour shows.
    if (hover_ != selected_)
        fill(hover_, colorHover_);
}

} // namespace kit
