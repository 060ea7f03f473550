/*
 * Routes start-up message boxes through a replaceable function and ends the program when a module
 * is missing.
 */
#include "ui/startupbox.h"

#include "platform/shell.h"

#include <cstdlib>
#include <utility>

namespace velmo {

namespace {
StartupBoxFn g_box;
} // namespace

void SetStartupMessageBox(StartupBoxFn box) {
    g_box = std::move(box);
}

void StartupMessageBox(const QString& text, const QString& caption) {
    if (g_box)
        g_box(text, caption);
    else
        platform::MessageBox(nullptr, text, caption);
}

void EndForMissingModule(const QString& message) {
    StartupMessageBox(message, QStringLiteral("提示"));
    // _Exit skips destructors and atexit handlers.
    std::_Exit(kExitModuleMissing);
}

} // namespace velmo
