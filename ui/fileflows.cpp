// The main window's file flows: open files, open folders and drops (on the main window or on the
// video) go through the supported-type filter and the path-length check into the play list, and
// the first file added starts playing.
#include "ui/maindlg.h"

#include "player/player.h"
#include "playlist/folderscan.h"
#include "playlist/mediatypes.h"
#include "ui/dialogs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <algorithm>

void CMainDlg::NothingPlayable() {
    velmo::RunTip(this, velmo::Notice(QStringLiteral("所选项中没有一个支持文件")));
}

void CMainDlg::ReportRefused(int refused) {
    if (refused <= 0)
        return;
    velmo::TipText t = velmo::Notice(QStringLiteral("%1个文件的路径过长，无法加入播放列表").arg(refused));
    t.line1 = QStringLiteral("路径最长为%1个字符").arg(kMaxPathUnits);
    velmo::RunTip(this, t);
}

namespace {
// Takes the paths the play list cannot hold out of the list; returns how many.
int TakeOutLongPaths(QStringList& paths) {
    const int before = paths.size();
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const QString& p) { return !PathFits(p); }),
                paths.end());
    return before - paths.size();
}
} // namespace

void CMainDlg::OpenFilesFlow() {
    QStringList list = velmo::RunOpenFilesDialog(this);
    if (list.isEmpty())
        return;
    const QString folder = list.size() > 1 ? QFileInfo(list.first()).absolutePath() : QString();
    FilterSupported(list);
    if (list.isEmpty()) {
        NothingPlayable();
        return;
    }
    const int refused = TakeOutLongPaths(list);
    if (!list.isEmpty()) {
        if (!folder.isEmpty())
            adapter_->AddFileGroup(folder, list);
        else
            adapter_->AddFile(list.first());
    }
    ReportRefused(refused);
    if (!list.isEmpty())
        PlayFile(list.first());
}

void CMainDlg::OpenFoldersFlow() {
    const QStringList chosen = velmo::RunOpenFoldersDialog(this);
    if (chosen.isEmpty())
        return;
    FolderGroupList groups;
    for (const QString& f : chosen)
        ScanFolder(f, groups);
    FilterSupportedGroups(groups);
    if (groups.folders.isEmpty()) {
        NothingPlayable();
        return;
    }
    const int refused = adapter_->AddFolderGroups(groups.folders, groups.files, true);
    ReportRefused(refused);
    if (!groups.files.isEmpty() && !groups.files.first().isEmpty())
        PlayFile(groups.files.first().first());
}

void CMainDlg::DropFlow(const QStringList& paths) {
    FolderGroupList groups;
    QStringList loose;
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir())
            ScanFolder(p, groups);
        else
            loose << p;
    }
    bool nothingAdded = true;
    int refused = 0;
    QString toPlay;
    if (!loose.isEmpty()) {
        FilterSupported(loose);
        refused += TakeOutLongPaths(loose);
        if (!loose.isEmpty()) {
            adapter_->AddPaths(loose);
            toPlay = loose.first();
            nothingAdded = false;
        }
    }
    if (!groups.folders.isEmpty()) {
        FilterSupportedGroups(groups);
        if (!groups.folders.isEmpty()) {
            refused += adapter_->AddFolderGroups(groups.folders, groups.files, nothingAdded);
            if (nothingAdded && !groups.files.isEmpty() && !groups.files.first().isEmpty()) {
                toPlay = groups.files.first().first();
                nothingAdded = false;
            }
        }
    }
    ReportRefused(refused);
    if (!toPlay.isEmpty())
        PlayFile(toPlay);
    if (nothingAdded && refused == 0)
        NothingPlayable();
}

void CMainDlg::OpenFileLocation(const PlayItem* entry) {
    if (entry)
        velmo::RunShowInFolder(entry->path);
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* e) {
    AcceptFileDrag(e);
}
void CMainDlg::dragMoveEvent(QDragMoveEvent* e) {
    AcceptFileDrag(e);
}

void CMainDlg::dropEvent(QDropEvent* e) {
    const QStringList paths = DroppedFiles(e);
    if (!paths.isEmpty())
        DropFlow(paths);
}
