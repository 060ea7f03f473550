/*
 * A frameless tooltip-style bar that shows one line of text, with an optional link button, for a
 * set time. ShowOver fills it, sizes it, places it and restarts a single-shot timer that hides it.
 * A click on the link runs the stored callback once, hiding the bar first. Text and LinkText
 * report only what is visible.
 */
#include "ui/notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velmo {

// Together with WA_ShowWithoutActivating, showing the bar leaves focus and window activation where
// they were.
NoticeBar::NoticeBar()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("velmo_notice"));
    setStyleSheet(QStringLiteral("#velmo_notice { background: rgba(20, 20, 20, 220); border-radius: 4px; }"
                                 "QLabel { color: #ffffff; font-size: 14px; }"
                                 "QPushButton { color: #4aa3ff; font-size: 14px; border: none; "
                                 "background: transparent; text-decoration: underline; }"));
    // Needed so a plain QWidget paints the style sheet's background and rounded corners.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    label_ = new QLabel(this);
    link_ = new QPushButton(this);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(label_);
    row->addWidget(link_);
    connect(link_, &QPushButton::clicked, this, [this] { ClickLink(); });
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
}

// Each call replaces the text, the link and the callback; an empty link hides the button.
// adjustSize runs before the move so the size fits the new text. Restarting the timer gives the
// new notice its full time.
void NoticeBar::ShowOver(QWidget* over, const QString& text, const QString& link,
                         std::function<void()> onLink, int ms) {
    label_->setText(text);
    link_->setText(link);
    link_->setVisible(!link.isEmpty());
    onLink_ = std::move(onLink);
    adjustSize();
    QPoint at(24, 24);
    if (over && over->isVisible())
        at = over->mapToGlobal(QPoint(24, 56));
    move(at);
    show();
    raise();
    hide_.start(ms);
}

QString NoticeBar::Text() const {
    return isVisible() ? label_->text() : QString();
}

QString NoticeBar::LinkText() const {
    return isVisible() && link_->isVisible() ? link_->text() : QString();
}

// The screen point is mapped into the button's own rectangle; a point elsewhere, or a hidden
// button, does nothing.
void NoticeBar::ClickAt(const QPoint& screenPos) {
    if (link_->isVisible() && link_->rect().contains(link_->mapFromGlobal(screenPos)))
        ClickLink();
}

// The callback is taken out and cleared before it runs, so it runs at most once. If it shows a new
// notice, that notice keeps its own callback.
bool NoticeBar::ClickLink() {
    if (!isVisible() || !onLink_)
        return false;
    auto run = std::move(onLink_);
    onLink_ = nullptr;
    hide();
    run();
    return true;
}

} // namespace velmo
