// Snapshots: the picture on screen as a PNG at the video's own size, in the pictures folder.
#pragma once

#include <QString>

class CMainDlg;

namespace velmo {

// $XDG_PICTURES_DIR (else the home folder) + "/Velmo影音".
QString SnapshotFolder();
// The snapshot's file name: the media file's base name, "_" and the picture's time, "_n" for the
// n-th of that name (n > 1), ".png"; the base name is cut, by the bytes of its UTF-8 form and never
// inside a character, so that every name up to "_999" fits 255 bytes.
QString SnapshotName(const QString& mediaPath, double pts, int n);
// Saves the picture of the playing file `playingPath` as "name_00-12-34.567.png" (then "_2", "_3"
// ... instead of overwriting). Returns its path, or empty; a notice on `main` says what happened.
QString SaveSnapshot(CMainDlg* main, const QString& playingPath);

} // namespace velmo
