// Moving the main window by dragging something else: the caption strip of the idle main window
// and the title bar over the video. Press remembers where the drag began, Move shifts the window
// by the cursor's travel, Release ends it and puts a window whose top went above the screen's top
// back at 0.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace kit {
class HostWnd;
}

namespace velmo {

class WindowDrag {
  public:
    explicit WindowDrag(QWidget* window = nullptr) : window_(window) {}
    void SetWindow(QWidget* window) { window_ = window; }

    // Positions are in screen coordinates.
    void Press(const QPoint& globalPos);
    // Moves the window when a drag is on and the cursor moved; true when it moved.
    bool Move(const QPoint& globalPos);
    // Ends the drag; true when the window was moved since the press.
    bool Release();

    bool Pressed() const { return pressed_; }
    bool Moved() const { return moved_; }

  private:
    QPointer<QWidget> window_;
    bool pressed_ = false;
    bool moved_ = false;
    QPoint start_;
    QRect startRect_;
};

// True when a press at `pos` (window coordinates) lands on a part of the window that drags it:
// not on a button, an edit, a slider, a list or any element that takes clicks itself.
bool IsDragSurface(kit::HostWnd* wnd, const QPoint& pos);

} // namespace velmo
