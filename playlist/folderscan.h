// Collecting media files from folders.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

// The result of a folder scan: folder paths and, for each, the files found directly in it.
struct FolderGroupList {
    QStringList folders;
    QList<QStringList> files; // parallel to folders
};

// Most supported media files one scan (one drop, one folder choice) may add.
constexpr int kMaxScanFiles = 10000;

// Bounds of a scan that may run off the user-interface thread.
struct ScanLimits {
    int maxFiles = kMaxScanFiles;              // supported media files; the scan stops there
    const std::atomic<bool>* cancel = nullptr; // checked between entries
    std::atomic<int>* found = nullptr;         // progress: raised by 1 per supported media file
};

struct ScanReport {
    int undecodable = 0;    // media files refused: a name not valid in the file-system encoding
    bool capped = false;    // stopped at maxFiles
    bool cancelled = false; // stopped by the cancel flag
};

// Appends to groups every folder under `folder` (at any depth, the folder itself included) that
// directly holds supported media files (IsSupportedMedia; no other path is kept), in the order
// their first such file is met, each folder's entries (files and sub-folders) taken in natural name
// order: digits by value ("2" before "10"), case-insensitive, other names by the collation of the
// user's locale (QLocale()), as a file manager lists them. Paths are joined with '/'. A folder that
// cannot be listed contributes nothing.
//
// Symbolic links to folders are followed only where they lead out of the scanned tree, to a folder
// not seen before (so a scan never loops), inside the user's home folder or on mounted media
// (/media, /mnt, /run/media); a link into system folders ("/", /proc, /usr ...) is never followed.
// The kernel's pseudo file systems (/proc, /sys, /dev) are never listed, even when "/" itself is
// scanned. A name that the file-system encoding cannot decode would turn into a different path
// (two such files could merge into one entry that never opens): such files, and everything below
// such a folder, are left out and counted in the report when they look like media.
void ScanFolder(const QString& folder, FolderGroupList& groups, const ScanLimits& limits,
                ScanReport* report = nullptr);
void ScanFolder(const QString& folder, FolderGroupList& groups);

// Removes in place, keeping the order, every path that IsSupportedMedia rejects.
void FilterSupported(QStringList& paths);

// FilterSupported on every group's files, then removes the groups left empty.
void FilterSupportedGroups(FolderGroupList& groups);
