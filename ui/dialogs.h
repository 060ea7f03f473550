// The modal dialogs and desktop hand-offs of the window set, behind one seam each, so that tests
// can answer them without a real modal dialog: the message dialog (TipDlg), the open-file and
// folder dialogs, opening a file with its program and showing a file in the file manager.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace velmo {

struct TipText {
    QString message, line1, line2, line3, okText, cancelText, title, line4;
};

// A notice with the title "提示" and the buttons "确定" / "取消".
TipText Notice(const QString& message);

using TipRunner = std::function<int(QWidget* owner, const TipText& text)>;
using PathsRunner = std::function<QStringList(QWidget* owner)>;
using PathAction = std::function<bool(const QString& path)>;

// Loads Qt's own Simplified Chinese translations (Debian's qt6-translations-l10n) into the
// application, so that Qt's standard dialogs and the edit boxes' menus speak the program's
// language. False when they are not installed: those texts stay English.
bool InstallQtTranslations();

// The open-file dialog's filters: the supported media files first, then the single formats.
QStringList OpenFilesFilters();

// Runs TipDlg modally; 1 OK, 2 Cancel, 8 closed.
int RunTip(QWidget* owner, const TipText& text);
// The open-file dialog: the chosen files (full paths, in the dialog's order), empty if cancelled.
QStringList RunOpenFilesDialog(QWidget* owner);
// The folder picker: the chosen folders, empty if cancelled.
QStringList RunOpenFoldersDialog(QWidget* owner);
bool RunShellOpen(const QString& path);
bool RunShowInFolder(const QString& path);

// Replacements (tests). An empty function restores the real dialog or action.
void SetTipRunner(TipRunner runner);
void SetOpenFilesRunner(PathsRunner runner);
void SetOpenFoldersRunner(PathsRunner runner);
void SetShellOpenAction(PathAction action);
void SetShowInFolderAction(PathAction action);

} // namespace velmo
