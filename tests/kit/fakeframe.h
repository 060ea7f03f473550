#pragma once
// Plays a window manager's part on a display that has none: takes a client window over into a
// frame window of its own, built 1x1 in the corner of the screen as window managers do, and moves
// and sizes both in separate steps. Each step reaches the X server before it returns.
#include <QRect>

struct _XDisplay;

class FakeFrame {
  public:
    explicit FakeFrame(unsigned long client); // reparents the client into a new 1x1 frame at 0,0
    ~FakeFrame();                             // gives the client back to the root window
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;
    bool ok() const { return display_ != nullptr; }

    void ResizeClient(int width, int height);
    void MoveFrame(int x, int y);
    void ResizeFrame(int width, int height);
    // The synthetic configure event a window manager sends to tell the client its place.
    void TellPlace(const QRect& r);

  private:
    _XDisplay* display_ = nullptr;
    unsigned long client_ = 0, frame_ = 0;
    QRect last_;
};
