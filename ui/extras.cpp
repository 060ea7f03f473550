// Playback speed, resuming where a file was left, and frame snapshots: the main window's functions
// behind their keys, menu items and MPRIS's Rate.
#include "ui/maindlg.h"

#include "player/player.h"
#include "player/videomenu.h"
#include "settings/datadir.h"
#include "ui/dialogs.h"
#include "zhandler/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

// StepPlaybackSpeed moves through these steps, and the menu lists them.
const double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};

// "0.5×", "0.75×", "1.0×", "3.0×".
QString SpeedText(double s) {
    // Formats with two decimals, then drops one trailing zero: 0.75 stays, 1.50 becomes 1.5 and
    // 2.00 becomes 2.0.
    QString t = QString::number(s, 'f', 2);
    if (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t + QStringLiteral("×");
}

// "00-12-34.567" for 754.567 s.
QString TimeName(double seconds) {
    // Rounds to whole milliseconds, with negative times counted as 0, then splits them: 754567 ms
    // gives 0 h, 12 min, 34 s and 567 ms. Hours do not wrap, so 100 h prints three digits.
    const qint64 ms = std::llround(std::max(0.0, seconds) * 1000.0);
    return QStringLiteral("%1-%2-%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

velmo::NoticeBar& CMainDlg::NoticeWidget() {
    // The bar is built on first use.
    if (!notice_)
        notice_ = std::make_unique<velmo::NoticeBar>();
    return *notice_;
}

void CMainDlg::ShowNotice(const QString& text, const QString& link, std::function<void()> onLink, int ms) {
    // The notice goes over the player window while it is visible, otherwise over the main window.
    QWidget* over = player_ && player_->isVisible() ? static_cast<QWidget*>(player_) : this;
    NoticeWidget().ShowOver(over, text, link, std::move(onLink), ms);
}

bool CMainDlg::TakeNoticeClick(const QPoint& screenPos) {
    // True only when a visible notice contains the point; the click is then passed on, so the
    // caller knows it was taken.
    if (!notice_ || !notice_->isVisible() || !notice_->geometry().contains(screenPos))
        return false;
    notice_->ClickAt(screenPos);
    return true;
}

void CMainDlg::SetPlaybackSpeed(double speed) {
    // !(speed > 0) also rejects NaN, which a plain speed <= 0 test would let through.
    if (!(speed > 0))
        return;
    const double now = engine_set_speed(speed);
    // The notice shows the speed the engine returns, not the one asked for.
    ShowNotice(QStringLiteral("播放速度 ") + SpeedText(now));
}

double CMainDlg::PlaybackSpeed() const {
    return engine_get_speed();
}

void CMainDlg::StepPlaybackSpeed(int direction) {
    const double now = engine_get_speed();
    double next = now;
    // The 1e-9 margin stops a speed equal to a step from counting as above or below it. Going up
    // takes the first step above, and going down keeps the last step below. At 1.1, up gives 1.25
    // and down gives 1.0. At 3.0, up finds none, so 3.0 is set again.
    if (direction > 0) {
        for (double s : kSpeeds)
            if (s > now + 1e-9) {
                next = s;
                break;
            }
    } else {
        for (double s : kSpeeds)
            if (s < now - 1e-9)
                next = s;
    }
    SetPlaybackSpeed(next);
}

void CMainDlg::ToggleKeepSpeed() {
    keepSpeed_ = !keepSpeed_;
    ShowNotice(keepSpeed_ ? QStringLiteral("之后的文件保持 %1 播放").arg(SpeedText(engine_get_speed()))
                          : QStringLiteral("之后的文件以 1.0× 播放"));
}

bool CMainDlg::ResumeSetting() {
    // Resume is on only when [App] resume reads exactly 1, and a missing key reads as 0.
    return ReadIniInt(QStringLiteral("App"), QStringLiteral("resume"), 0) == 1;
}

void CMainDlg::ToggleResumeSetting() {
    const bool on = !ResumeSetting();
    EnsureConfigFile();
    WriteIniString(QStringLiteral("App"), QStringLiteral("resume"),
                   on ? QStringLiteral("1") : QStringLiteral("0"));
    ShowNotice(on ? QStringLiteral("记忆播放位置：已开启") : QStringLiteral("记忆播放位置：已关闭"));
}

velmo::PositionStore& CMainDlg::Positions() {
    if (!positions_)
        positions_ = std::make_unique<velmo::PositionStore>(velmo::PositionStore::DefaultPath());
    return *positions_;
}

double CMainDlg::PrepareStart(const QString& path, double duration) {
    // The speed is reset unless it is kept, even when resume is off.
    if (!keepSpeed_)
        engine_set_speed(1.0);
    // Returns 0 when resume is off, the duration is unknown, or the stored position is not
    // strictly inside 0..duration. Otherwise it returns a fraction: a stored 300 s in a 1200 s
    // file gives 0.25, and a notice offers a restart link.
    if (!ResumeSetting() || duration <= 0)
        return 0.0;
    const double pos = Positions().Find(path);
    if (pos <= 0 || pos >= duration)
        return 0.0;
    ShowNotice(
        QStringLiteral("从上次位置继续播放"), QStringLiteral("从头播放"), [this] { RestartFromBeginning(); },
        6000);
    return pos / duration;
}

void CMainDlg::OnPlaybackLeft(const QString& path, double position, double duration) {
    if (ResumeSetting())
        Positions().Note(path, position, duration);
}

void CMainDlg::RestartFromBeginning() {
    // Does nothing without a running play thread. Otherwise it seeks to 0 with the seek that
    // retries, and resets the time label and progress.
    if (!player_->threadRunning)
        return;
    player_->SeekToFractionAndSettle(0.0);
    SetTimeText(1, 0.0);
    SetProgress(0.0);
}

QString CMainDlg::SnapshotFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return QDir(pictures).filePath(QStringLiteral("Velmo影音"));
}

QString CMainDlg::SaveSnapshot() {
    if (!player_->threadRunning || !engine_bridge_has_playback()) {
        ShowNotice(QStringLiteral("没有正在播放的视频"));
        return QString();
    }
    EngineSnapshot shot{};
    // Each of -1, 0 and any other value than 1 gets its own notice; only 1 carries an image in
    // shot.
    const int r = engine_snapshot(&shot);
    if (r == -1) {
        ShowNotice(QStringLiteral("当前文件没有画面，无法截图"));
        return QString();
    }
    if (r != 1) {
        ShowNotice(r == 0 ? QStringLiteral("画面还未显示，请稍后再截图") : QStringLiteral("截图失败"));
        return QString();
    }
    // copy() gives the QImage its own pixels, which it needs because the QImage built on shot.rgb
    // does not copy them, and engine_snapshot_free releases that buffer just below.
    const QImage image = QImage(shot.rgb, shot.width, shot.height, shot.stride, QImage::Format_RGB888).copy();
    const double pts = shot.pts;
    engine_snapshot_free(&shot);
    const QString folder = SnapshotFolder();
    if (image.isNull() || !QDir().mkpath(folder)) {
        ShowNotice(QStringLiteral("截图失败：无法写入 ") + folder);
        return QString();
    }
    // The file's base name is cut to 180 characters and joined with the frame time, as in
    // clip_00-12-34.567.png.
    const QString base =
        QFileInfo(player_->playingPath).completeBaseName().left(180) + QLatin1Char('_') + TimeName(pts);
    // Never over an existing file: the name is taken by creating the file (no overwrite).
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            base + (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".png");
        const QString path = QDir(folder).filePath(name);
        QFile out(path);
        // NewOnly fails when the file exists, and then the next suffix (_2 up to _999) is tried. A
        // failure for any other reason ends the loop. So does a failed PNG save, which removes the
        // partial file first.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (out.exists())
                continue;
            break;
        }
        if (!image.save(&out, "PNG")) {
            out.remove();
            break;
        }
        out.close();
        ShowNotice(
            QStringLiteral("截图已保存：") + name, QStringLiteral("打开文件夹"),
            [this, path] {
                // Without a file manager (or xdg-open) nothing would happen: say where it is.
                if (!velmo::RunShowInFolder(path))
                    ShowNotice(QStringLiteral("没有可打开文件夹的程序，截图在 ") +
                                   QFileInfo(path).absolutePath(),
                               QString(), {}, 8000);
            },
            5000);
        return path;
    }
    ShowNotice(QStringLiteral("截图失败：无法写入 ") + folder);
    return QString();
}

bool CMainDlg::ExtraKey(int vk) {
    // Letter keys arrive as virtual-key codes, and any other key returns false so the caller can
    // handle it.
    switch (vk) {
    case 'C':
        StepPlaybackSpeed(+1);
        return true;
    case 'X':
        StepPlaybackSpeed(-1);
        return true;
    case 'Z':
        SetPlaybackSpeed(1.0);
        return true;
    case 'K':
        ToggleKeepSpeed();
        return true;
    case 'R':
        ToggleResumeSetting();
        return true;
    case 'H':
        // Hides the notice only when its link is the restart link, so other notices stay up.
        if (notice_ && notice_->LinkText() == QStringLiteral("从头播放"))
            notice_->hide();
        RestartFromBeginning();
        return true;
    case 'S':
        SaveSnapshot();
        return true;
    default:
        return false;
    }
}

void CMainDlg::AddVideoMenuItems() {
    VideoMenu* vm = player_ ? player_->Menu() : nullptr;
    // Without a player or its menu no items are added.
    if (!vm)
        return;
    // A tool tip is gone as soon as the menu's closing moves the focus: the notice bar stays.
    vm->SetNoticeShower([this](const QString& text) { ShowNotice(text); });
    // The callback runs when the menu is built, so its check marks show the speed and settings of
    // that moment. A speed item is checked only on exact equality.
    vm->AddSection([this](VideoMenu& vm, QMenu* menu) {
        QMenu* speeds = vm.AddSubMenu(menu, QStringLiteral("播放速度"));
        for (double s : kSpeeds)
            vm.AddItem(
                speeds, SpeedText(s), [this, s] { SetPlaybackSpeed(s); }, PlaybackSpeed() == s);
        vm.AddItem(
            menu, QStringLiteral("保持当前速度"), [this] { ToggleKeepSpeed(); }, KeepSpeed());
        vm.AddItem(
            menu, QStringLiteral("记忆播放位置"), [this] { ToggleResumeSetting(); }, ResumeSetting());
        vm.AddItem(menu, QStringLiteral("截图"), [this] { SaveSnapshot(); });
    });
}
