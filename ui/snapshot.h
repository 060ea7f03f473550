// Snapshots: the picture on screen as a PNG at the video's own size, in the pictures folder.
#pragma once

#include <QString>

class CMainDlg;

namespace velmo {

// $XDG_PICTURES_DIR (else the home folder) + "/Velmo影音".
QString SnapshotFolder();
// Saves the picture of the playing file `playingPath` as "name_00-12-34.567.png" (then "_2", "_3"
// ... instead of overwriting). Returns its path, or empty; a notice on `main` says what happened.
QString SaveSnapshot(CMainDlg* main, const QString& playingPath);

} // namespace velmo
