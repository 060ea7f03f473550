// The owner-less message box of the start-up (caption "提示"), and the end of the program for a
// module that is missing.
#pragma once

#include <QString>
#include <functional>

namespace velmo {

// Owner-less message boxes of the start-up (caption "提示"); tests replace them. An empty
// function restores the real box.
using StartupBoxFn = std::function<void(const QString& text, const QString& caption)>;
void SetStartupMessageBox(StartupBoxFn box);
void StartupMessageBox(const QString& text, const QString& caption);

// Exit code when the advertisement module is missing or incomplete: the advertisement host
// (ui/advhost.h), loaded with the main window, calls EndForMissingModule with its message.
inline constexpr int kExitModuleMissing = 3;
[[noreturn]] void EndForMissingModule(const QString& message);

} // namespace velmo
