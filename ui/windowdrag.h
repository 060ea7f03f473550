// Moving the main window by dragging something that is not its caption: the video, the title
// bar over the video. Press remembers where the cursor and the window were; every move gives the
// rectangle the window should take; release says whether it moved. A window whose top went
// above the screen is put back with its top at 0 (same size) by PutTopOnScreen.
//
//   WindowDrag drag;
//   drag.Press(QCursor::pos(), main->frameGeometry());
//   if (auto r = drag.Move(QCursor::pos())) main->move(r->topLeft());
//   const bool moved = drag.Release();
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

namespace velmo {

class WindowDrag {
  public:
    void Press(const QPoint& cursor, const QRect& window) {
        down_ = true;
        moved_ = false;
        last_ = cursor;
        rect_ = window;
    }
    // While pressed: the window's new rectangle when the cursor moved, else nothing.
    std::optional<QRect> Move(const QPoint& cursor) {
        if (!down_ || cursor == last_)
            return std::nullopt;
        rect_.translate(cursor - last_);
        last_ = cursor;
        moved_ = true;
        return rect_;
    }
    // Ends the drag; true when the window was moved.
    bool Release() {
        const bool moved = down_ && moved_;
        down_ = moved_ = false;
        return moved;
    }
    bool Pressed() const { return down_; }
    bool Moved() const { return moved_; }

    // The rectangle with its top put back to 0 when it went above; the same otherwise.
    static QRect PutTopOnScreen(const QRect& r) { return r.y() < 0 ? r.translated(0, -r.y()) : r; }

  private:
    bool down_ = false, moved_ = false;
    QPoint last_;
    QRect rect_;
};

} // namespace velmo
