// The main window's file flows: open files, open folders and drops (on the main window or on the
// video) go through the supported-type filter and the path-length check into the play list, and
// the first file added starts playing.
#include "ui/maindlg.h"

#include "player/player.h"
#include "playlist/folderscan.h"
#include "playlist/mediatypes.h"
#include "ui/dialogs.h"
#include "ui/folderscanjob.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

void CMainDlg::NothingPlayable() {
    velmo::RunTip(this, velmo::Notice(QStringLiteral("所选项中没有一个支持文件")));
}

// Shows nothing when both counts are zero or less. With only long paths, the headline counts them
// and line1 gives the limit. Once names fail to decode, the headline counts both kinds: 2 long and
// 3 undecodable give 5, followed by the long-path line and the name line. With no long paths the
// name line goes in line1, and value(1) leaves line2 empty.
void CMainDlg::ReportRefused(int refused, int undecodable) {
    if (refused <= 0 && undecodable <= 0)
        return;
    velmo::TipText t;
    if (undecodable <= 0) {
        t = velmo::Notice(QStringLiteral("%1个文件的路径过长，无法加入播放列表").arg(refused));
        t.line1 = QStringLiteral("路径最长为%1个字符").arg(kMaxPathUnits);
    } else {
        t = velmo::Notice(QStringLiteral("%1个文件无法加入播放列表").arg(refused + undecodable));
        QStringList lines;
        if (refused > 0)
            lines << QStringLiteral("%1个文件的路径过长（最长为%2个字符）").arg(refused).arg(kMaxPathUnits);
        lines << QStringLiteral("%1个文件的名称不是有效的文字编码").arg(undecodable);
        t.line1 = lines.value(0);
        t.line2 = lines.value(1);
    }
    velmo::RunTip(this, t);
}

void CMainDlg::ReportScanCapped() {
    velmo::RunTip(this,
                  velmo::Notice(QStringLiteral("文件过多，只加入了前%1个文件").arg(velmo::ScanFileCap())));
}

namespace {
// Takes the paths the play list cannot hold out of the list; returns how many.
int TakeOutLongPaths(QStringList& paths) {
    // The paths that stay keep their order; the count is the size before minus the size after.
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
    // Taken from the whole selection before filtering. A pick of 3 files with only 1 supported
    // still goes in as a group of that folder, while a single pick goes in alone.
    const QString folder = list.size() > 1 ? QFileInfo(list.first()).absolutePath() : QString();
    FilterSupported(list);
    // When nothing is supported, only the generic tip is shown and there is no refused report.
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
    // Reported before playback starts. If every path was too long, nothing is added and this tip
    // is all the user sees.
    ReportRefused(refused);
    if (!list.isEmpty())
        PlayFile(list.first());
}

void CMainDlg::OpenFoldersFlow() {
    const QStringList chosen = velmo::RunOpenFoldersDialog(this);
    if (chosen.isEmpty())
        return;
    FolderGroupList groups;
    ScanReport report;
    QPointer<CMainDlg> self(this);
    // The scan waits in a nested event loop, so the window may be gone when it returns; the guard
    // is checked before any member is touched.
    if (!velmo::ScanFoldersInBackground(this, chosen, groups, report) || !self)
        return; // cancelled: nothing changes
    FilterSupportedGroups(groups);
    // Folders whose file names could not be decoded are reported as that, not as nothing playable.
    if (groups.folders.isEmpty()) {
        if (report.undecodable > 0)
            ReportRefused(0, report.undecodable);
        else
            NothingPlayable();
        return;
    }
    const int refused = adapter_->AddFolderGroups(groups.folders, groups.files, true);
    ReportRefused(refused, report.undecodable);
    if (report.capped)
        ReportScanCapped();
    // A group can come back with no files, so both lists are checked before the first file of the
    // first group is taken.
    if (!groups.files.isEmpty() && !groups.files.first().isEmpty())
        PlayFile(groups.files.first().first());
}

void CMainDlg::DropFlow(const QStringList& paths) {
    FolderGroupList groups;
    ScanReport report;
    QStringList loose, folders;
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir())
            folders << p;
        else
            loose << p;
    }
    // Folders are scanned before anything is added, so cancelling the scan leaves the play list as
    // it was, loose files included.
    if (!folders.isEmpty()) {
        QPointer<CMainDlg> self(this);
        if (!velmo::ScanFoldersInBackground(this, folders, groups, report) || !self)
            return; // cancelled: nothing changes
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
            // Loose files take precedence: the groups get nothingAdded as true only when no loose
            // file went in, and playback picks the first loose file, else the first file of the
            // first group.
            refused += adapter_->AddFolderGroups(groups.folders, groups.files, nothingAdded);
            if (nothingAdded && !groups.files.isEmpty() && !groups.files.first().isEmpty()) {
                toPlay = groups.files.first().first();
                nothingAdded = false;
            }
        }
    }
    ReportRefused(refused, report.undecodable);
    if (report.capped)
        ReportScanCapped();
    if (!toPlay.isEmpty())
        PlayFile(toPlay);
    // The generic tip is shown only when nothing went in and no refusal or undecodable name has
    // been reported already.
    if (nothingAdded && refused == 0 && report.undecodable == 0)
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
