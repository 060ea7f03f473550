// Playback speed: the speed steps, keeping the speed for the next files, and its notices.
#pragma once

#include <QString>

class CMainDlg;

namespace velmo {

// "0.5×", "0.75×", "1.0×", "3.0×".
QString SpeedText(double speed);

class SpeedControl {
  public:
    explicit SpeedControl(CMainDlg* main) : main_(main) {}

    // The engine clamps to kSpeedMin..kSpeedMax; a notice names the speed in force.
    void Set(double speed);
    double Current() const;
    // One step up (+1) or down (-1) along kSpeedSteps.
    void Step(int direction);
    // Keep the speed for the next files of this run (off: every file starts at 1.0).
    void ToggleKeep();
    bool Keep() const { return keep_; }
    // A new file starts: at 1.0 unless the speed is kept.
    void BeforeNewFile();

  private:
    CMainDlg* main_;
    bool keep_ = false;
};

} // namespace velmo
