// The velmo program: `velmo [path]`. Opens the main window in idle mode and plays the path given
// on the command line.
#include "kit/hostwnd.h"
#include "kit/resources.h"
#include "online/service.h"
#include "player/player.h"
#include "ui/maindlg.h"
#include "zhandler/engine.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdlib>

int main(int argc, char** argv) {
    // The engine binds its renderer to an X11 window and the window set places top-level windows
    // by screen coordinates: use Qt's X11 platform unless the user chose one.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The engine's diagnostics are for developers: shown only when VELMO_ENGINE_LOG is set.
    if (!std::getenv("VELMO_ENGINE_LOG"))
        engine_set_log_quiet(1);
    // The installation's identity values, from "config.ini" (created when missing).
    service::BuildAppInfo();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmovia"));
    QApplication::setQuitOnLastWindowClosed(false);
    kit::Init();

    service::SetVersionInfo();

    CMainDlg* mainDlg = GetMainDlg();
    if (!mainDlg)
        return 1;
    QObject::connect(mainDlg, &QObject::destroyed, &app, &QCoreApplication::quit);

    // The whole command line is one media path.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    QString path = args.join(QLatin1Char(' '));
    if (!path.isEmpty()) {
        const QString bare = QString(path).remove(QLatin1Char('"'));
        if (QFileInfo::exists(bare))
            path = QFileInfo(bare).absoluteFilePath();
        kit::SendCopyData(mainDlg, kit::CD_OPEN_PATH, kit::Utf16Payload(path));
    }

    const int rc = app.exec();
    player::WaitForThreads(3000);
    return rc;
}
