#include "ui/snapshot.h"

#include "ui/dialogs.h"
#include "ui/maindlg.h"
#include "zhandler/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// "00-12-34.567" for 754.567 s.
QString TimeName(double seconds) {
    const qint64 ms = std::llround(std::max(0.0, seconds) * 1000.0);
    return QStringLiteral("%1-%2-%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QString SnapshotFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return QDir(pictures).filePath(QStringLiteral("Velmo影音"));
}

QString SaveSnapshot(CMainDlg* main, const QString& playingPath) {
    EngineSnapshot shot{};
    const int r = engine_snapshot(&shot);
    if (r == -1) {
        main->ShowNotice(QStringLiteral("当前文件没有画面，无法截图"));
        return QString();
    }
    if (r != 1) {
        main->ShowNotice(r == 0 ? QStringLiteral("画面还未显示，请稍后再截图") : QStringLiteral("截图失败"));
        return QString();
    }
    const QImage image = QImage(shot.rgb, shot.width, shot.height, shot.stride, QImage::Format_RGB888).copy();
    const double pts = shot.pts;
    engine_snapshot_free(&shot);
    const QString folder = SnapshotFolder();
    if (image.isNull() || !QDir().mkpath(folder)) {
        main->ShowNotice(QStringLiteral("截图失败：无法写入 ") + folder);
        return QString();
    }
    const QString base =
        QFileInfo(playingPath).completeBaseName().left(180) + QLatin1Char('_') + TimeName(pts);
    // Never over an existing file: the name is taken by creating the file (no overwrite).
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            base + (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".png");
        const QString path = QDir(folder).filePath(name);
        QFile out(path);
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
        main->ShowNotice(
            QStringLiteral("截图已保存：") + name, QStringLiteral("打开文件夹"),
            [path] { RunShowInFolder(path); }, 5000);
        return path;
    }
    main->ShowNotice(QStringLiteral("截图失败：无法写入 ") + folder);
    return QString();
}

} // namespace velmo
