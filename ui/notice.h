// A passing notice over the video: one line of text and at most one link, in the top-left corner
// of the player, gone after a few seconds. It takes no focus and never blocks the user (unlike the
// modal message dialog); a new notice replaces the one shown.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace velmo {

class NoticeBar : public QWidget {
    Q_OBJECT
  public:
    NoticeBar();
    // Shows `text` (and a link `link` that runs `onLink` and closes the notice) over `over` for
    // `ms` milliseconds.
    void ShowOver(QWidget* over, const QString& text, const QString& link = QString(),
                  std::function<void()> onLink = {}, int ms = 2500);
    QString Text() const;
    QString LinkText() const;
    // Runs the link as a click on it would (tests, keys).
    bool ClickLink();
    // A press at `screenPos` that reached a window below the notice: the link's when it lies on
    // the link.
    void ClickAt(const QPoint& screenPos);

  private:
    QLabel* label_;
    QPushButton* link_;
    std::function<void()> onLink_;
    QTimer hide_;
};

} // namespace velmo
