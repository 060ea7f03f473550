/*
 * Keeps the resume setting in the ini file and a PositionStore created on first use. It offers a
 * restart through the main window's notice. PrepareStart runs before a file starts and OnLeft when
 * playback leaves it; both do nothing while the setting is off. DropNotice hides only the notice
 * whose link is kFromBeginning.
 */
#include "ui/resume.h"

#include "settings/datadir.h"
#include "ui/maindlg.h"

namespace velmo {

namespace {
const QString kFromBeginning = QStringLiteral("从头播放");
}

bool ResumeControl::Setting() {
    // Any value other than 1, including a missing key, means off.
    return ReadIniInt(QStringLiteral("App"), QStringLiteral("resume"), 0) == 1;
}

void ResumeControl::Toggle() {
    const bool on = !Setting();
    EnsureConfigFile();
    WriteIniString(QStringLiteral("App"), QStringLiteral("resume"),
                   on ? QStringLiteral("1") : QStringLiteral("0"));
    main_->ShowNotice(on ? QStringLiteral("记忆播放位置：已开启") : QStringLiteral("记忆播放位置：已关闭"));
}

PositionStore& ResumeControl::Positions() {
    if (!positions_)
        positions_ = std::make_unique<PositionStore>(PositionStore::DefaultPath());
    return *positions_;
}

double ResumeControl::PrepareStart(const QString& path, double duration,
                                   std::function<void()> fromBeginning) {
    if (!Setting() || duration <= 0)
        return 0.0;
    const double pos = Positions().Find(path);
    // Positions of 0 or less, or at or past the end, start from the beginning. Example: 30 of 120
    // seconds returns 0.25.
    if (pos <= 0 || pos >= duration)
        return 0.0;
    main_->ShowNotice(QStringLiteral("从上次位置继续播放"), kFromBeginning, std::move(fromBeginning), 6000);
    return pos / duration;
}

void ResumeControl::OnLeft(const QString& path, double position, double duration) {
    if (Setting())
        Positions().Note(path, position, duration);
}

void ResumeControl::DropNotice() {
    NoticeBar& n = main_->NoticeWidget();
    // Matching the link text leaves other notices shown.
    if (n.LinkText() == kFromBeginning)
        n.hide();
}

} // namespace velmo
