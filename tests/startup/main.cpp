// Runs the start-up tests inside one Qt application with a private data folder; no test waits on
// a real modal dialog or a real message box.
#include "kit/resources.h"
#include "ui/dialogs.h"
#include "ui/startupbox.h"
#include "zhandler/engine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir data;
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    engine_set_log_quiet(1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kit::Init();
    velmo::SetTipRunner([](QWidget*, const velmo::TipText&) { return 2; });
    velmo::SetShellOpenAction([](const QString&) { return true; });
    velmo::SetStartupMessageBox([](const QString&, const QString&) {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
