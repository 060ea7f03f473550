#include "ui/cmdline.h"

#include "kit/hostwnd.h"
#include "player/messages.h"
#include "ui/maindlg.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace velmo {

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine cl;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (options && a == QLatin1String("--version")) {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (options && a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            cl.action = CommandLine::Action::Error;
            cl.error = QStringLiteral("velmo: 未知选项 '%1'（velmo --help 列出所有选项）").arg(a);
            return cl;
        } else {
            cl.args << a;
        }
    }
    return cl;
}

QString HelpText() {
    return QStringLiteral("用法: velmo [选项] [--] [文件或文件夹...]\n"
                          "Velmo影音: 播放音频和视频文件。文件和文件夹加入播放列表,第一个开始播放;\n"
                          "播放器已在运行时交给它打开。\n"
                          "\n"
                          "  -h, --help     显示本帮助并退出\n"
                          "      --version  显示版本并退出\n"
                          "  --             其后的参数都是路径(用于以 \"-\" 开头的文件名)\n");
}

QString VersionText() {
    return QStringLiteral("velmo " VELMO_VERSION "\n");
}

QString LocalPathOf(const QString& input, const QString& baseDir) {
    const QString bare = QString(input).remove(QLatin1Char('"'));
    if (bare.isEmpty())
        return QString();
    if (bare.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(bare);
    // A relative path that exists wins over a scheme-like prefix ("a:b.mp4" in the current folder).
    if (!baseDir.isEmpty() && QFileInfo::exists(QDir(baseDir).absoluteFilePath(bare)))
        return QDir::cleanPath(QDir(baseDir).absoluteFilePath(bare));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(bare).hasMatch()) {
        const QUrl url(bare, QUrl::StrictMode);
        // file:/p, file:///p and file://localhost/p; a file URI of another host is not local.
        if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 ||
            !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            return QString();
        const QString local = url.path(QUrl::FullyDecoded);
        if (!local.startsWith(QLatin1Char('/')) || local.contains(QChar(0)))
            return QString();
        return QDir::cleanPath(local);
    }
    if (baseDir.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(baseDir).absoluteFilePath(bare));
}

QStringList CommandLinePaths(const QStringList& args) {
    if (args.isEmpty())
        return {};
    // One argument, or an unquoted path with spaces that names an existing file or folder: one
    // path. Otherwise every argument is a path of its own (the file manager's several files).
    QStringList paths;
    const QString joined = args.join(QLatin1Char(' '));
    if (args.size() == 1 || QFileInfo::exists(QString(joined).remove(QLatin1Char('"'))))
        paths << joined;
    else
        paths = args;
    // Relative paths are made absolute here, since the running instance has another current
    // folder; what names no local path (a network address) is left out.
    for (QString& p : paths)
        p = LocalPathOf(p, QDir::currentPath());
    paths.removeAll(QString());
    return paths;
}

void DeliverInstanceMessage(CMainDlg* main, int32_t kind, const QByteArray& payload) {
    main->ShowMainWindow();
    if (kind == velmo::CD_ACTIVATE)
        kit::SendCopyData(main, velmo::CD_ACTIVATE, QByteArray());
    else
        kit::SendCopyData(main, velmo::CD_OPEN_PATH, payload);
}

void DeliverInstancePaths(CMainDlg* main, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        DeliverInstanceMessage(main, velmo::CD_OPEN_PATH, kit::Utf16Payload(paths.first()));
        return;
    }
    main->ShowMainWindow();
    QStringList bare;
    for (QString p : paths)
        if (!p.remove(QLatin1Char('"')).isEmpty())
            bare << p;
    main->DropFlow(bare);
}

} // namespace velmo
