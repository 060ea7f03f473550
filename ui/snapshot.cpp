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

// Snapshots of one picture get "_2" up to this; a name with it still fits kMaxNameBytes.
constexpr int kMaxSnapshotsOfAName = 999;
// Longest file name, in bytes, of the usual Linux file systems (NAME_MAX).
constexpr int kMaxNameBytes = 255;

// The longest start of `text` whose UTF-8 form has at most `bytes` bytes, cut between characters.
QString LeftUtf8(const QString& text, int bytes) {
    int used = 0, i = 0;
    while (i < text.size()) {
        const char32_t c = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                                   QChar::isLowSurrogate(text[i + 1].unicode())
                               ? QChar::surrogateToUcs4(text[i], text[i + 1])
                               : text[i].unicode();
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        i += c >= 0x10000 ? 2 : 1;
    }
    return text.left(i);
}

} // namespace

QString SnapshotName(const QString& mediaPath, double pts, int n) {
    const QString time = QLatin1Char('_') + TimeName(pts);
    const QString png = QStringLiteral(".png");
    const int room =
        kMaxNameBytes - int((time + QStringLiteral("_%1").arg(kMaxSnapshotsOfAName) + png).size());
    return LeftUtf8(QFileInfo(mediaPath).completeBaseName(), room) + time +
           (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + png;
}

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
    // Never over an existing file: the name is taken by creating the file (no overwrite).
    for (int n = 1; n <= kMaxSnapshotsOfAName; ++n) {
        const QString name = SnapshotName(playingPath, pts, n);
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
            [main, path] {
                // Without a file manager (or xdg-open) nothing would happen: say where it is.
                if (!RunShowInFolder(path))
                    main->ShowNotice(QStringLiteral("没有可打开文件夹的程序，截图在 ") +
                                         QFileInfo(path).absolutePath(),
                                     QString(), {}, 8000);
            },
            5000);
        return path;
    }
    main->ShowNotice(QStringLiteral("截图失败：无法写入 ") + folder);
    return QString();
}

} // namespace velmo
