// Resuming where a file was left: the setting (config.ini [App] resume, 0 default / 1), the
// positions kept for it (playlist/positions.h) and the notice with its link "从头播放".
#pragma once

#include "playlist/positions.h"

#include <QString>
#include <functional>
#include <memory>

class CMainDlg;

namespace velmo {

class ResumeControl {
  public:
    explicit ResumeControl(CMainDlg* main) : main_(main) {}

    static bool Setting();
    void Toggle();
    // A file is about to start: where it starts as a fraction of `duration` (0: the beginning);
    // a resumed start shows the notice whose link runs `fromBeginning`.
    double PrepareStart(const QString& path, double duration, std::function<void()> fromBeginning);
    void OnLeft(const QString& path, double position, double duration);
    // The "从头播放" notice is taken away (the file starts again anyway).
    void DropNotice();
    PositionStore& Positions();

  private:
    CMainDlg* main_;
    std::unique_ptr<PositionStore> positions_;
};

} // namespace velmo
