// Folder scans of the file flows, off the user-interface thread: the window stays responsive, a
// scan that takes long shows a notice with the number of files found so far and a "取消" button,
// and one scan adds at most kMaxScanFiles media files.
#pragma once

#include "playlist/folderscan.h"

#include <QStringList>

class QWidget;

namespace velmo {

// Scans the folders one after the other (the cap counts over all of them) into `groups`. Returns
// false when the user cancelled (the groups are then empty) or `owner` went away meanwhile.
bool ScanFoldersInBackground(QWidget* owner, const QStringList& folders, FolderGroupList& groups,
                             ScanReport& report);

// Tests: how long a scan runs before its notice shows (default 500 ms), and the file cap.
void SetScanNoticeDelay(int ms);
void SetScanFileCap(int files);
int ScanFileCap();

} // namespace velmo
