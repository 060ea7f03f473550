// Runs the window tests inside one Qt application with a private data folder.
#include "kit/resources.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir data;
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kit::Init();
    // No test ever waits on a real modal dialog or starts a desktop program.
    velmo::SetTipRunner([](QWidget*, const velmo::TipText&) { return 2; });
    velmo::SetOpenFilesRunner([](QWidget*) { return QStringList(); });
    velmo::SetOpenFoldersRunner([](QWidget*) { return QStringList(); });
    velmo::SetShellOpenAction([](const QString&) { return true; });
    velmo::SetShowInFolderAction([](const QString&) { return true; });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
