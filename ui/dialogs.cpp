/*
 * Puts the real modal dialogs and desktop hand-offs behind replaceable function hooks held in
 * file-local globals. Each Run function calls its hook when one is set, and otherwise the real
 * dialog or platform call. Each Set function stores a hook, and an empty one clears it. Notice
 * fills the text fields that RunTip hands to TipDlg, and OpenFilesFilters builds the filter list
 * the open-file dialog joins into one string.
 */
#include "ui/dialogs.h"

#include "platform/shell.h"
#include "playlist/mediatypes.h"
#include "ui/tipdlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

namespace velmo {

namespace {
// These start empty, and an empty std::function tests false, so the real dialogs and actions are
// used until a hook is set.
TipRunner g_tip;
PathsRunner g_files, g_folders;
PathAction g_shellOpen, g_showInFolder;
} // namespace

TipText Notice(const QString& message) {
    TipText t;
    t.message = message;
    t.okText = QStringLiteral("确定");
    t.cancelText = QStringLiteral("取消");
    t.title = QStringLiteral("提示");
    return t;
}

int RunTip(QWidget* owner, const TipText& t) {
    // A set runner answers in place of the dialog, and its return value is passed on unchanged.
    if (g_tip)
        return g_tip(owner, t);
    TipDlg dlg(t.message, t.line1, t.line2, t.line3, t.okText, t.cancelText, t.title, t.line4);
    return dlg.DoModal(owner);
}

bool InstallQtTranslations() {
    // Parented to qApp, so the application owns it once installed. When loading fails it is
    // deleted here, and no translator is installed.
    auto* qt = new QTranslator(qApp);
    if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

QStringList OpenFilesFilters() {
    // The name filter is matched without regard to case.
    QStringList patterns;
    // Each extension is lower-cased and prefixed with "*.", so a list holding MP4 and mkv gives
    // "*.mp4 *.mkv" in the first filter.
    for (const QString& ext : RecognisedMediaExtensions())
        patterns << QStringLiteral("*.") + ext.toLower();
    return {QStringLiteral("媒体文件 (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All file (*.*)"),
            QStringLiteral("Mp4 file (*.mp4)"),
            QStringLiteral("Avi file (*.avi)"),
            QStringLiteral("Mpeg file (*.mpg)"),
            QStringLiteral("Mov file (*.mov)"),
            QStringLiteral("Flv file (*.flv)")};
}

QStringList RunOpenFilesDialog(QWidget* owner) {
    if (g_files)
        return g_files(owner);
    // Joined with ";;", the separator QFileDialog expects between filters.
    return QFileDialog::getOpenFileNames(owner, QString(), QString(), OpenFilesFilters().join(";;"));
}

QStringList RunOpenFoldersDialog(QWidget* owner) {
    if (g_folders)
        return g_folders(owner);
    // Qt's own dialog lets several folders be chosen once its views allow extended selection.
    QFileDialog dlg(owner);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's widget-based dialog is forced so that the list and tree views searched for below exist
    // as children to change.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // The list view is found by its object name "listView", while every tree view gets the same
    // mode.
    for (auto* view : dlg.findChildren<QListView*>("listView"))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dlg.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cancelling or closing the dialog returns an empty list.
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.selectedFiles();
}

bool RunShellOpen(const QString& path) {
    // A set action replaces the platform call, and its bool is the result either way.
    return g_shellOpen ? g_shellOpen(path) : platform::ShellOpen(path);
}

bool RunShowInFolder(const QString& path) {
    return g_showInFolder ? g_showInFolder(path) : platform::ShowInFolder(path);
}

// An empty runner clears the hook and brings back the real dialog.
void SetTipRunner(TipRunner r) {
    g_tip = std::move(r);
}
void SetOpenFilesRunner(PathsRunner r) {
    g_files = std::move(r);
}
void SetOpenFoldersRunner(PathsRunner r) {
    g_folders = std::move(r);
}
void SetShellOpenAction(PathAction a) {
    g_shellOpen = std::move(a);
}
void SetShowInFolderAction(PathAction a) {
    g_showInFolder = std::move(a);
}

} // namespace velmo
