// Collecting media files from folders.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The result of a folder scan: folder paths and, for each, the files found directly in it.
struct FolderGroupList {
    QStringList folders;
    QList<QStringList> files; // parallel to folders
};

// Appends to groups every folder under `folder` (at any depth, the folder itself included) that
// directly holds files, in the order their first file is met, with its files in the order the
// file system lists them. Paths are joined with '/'. Symbolic links to folders are followed only
// where they lead outside the scanned tree and to a folder not seen before, so a scan never
// loops. A folder that cannot be listed contributes nothing.
void ScanFolder(const QString& folder, FolderGroupList& groups);

// Removes in place, keeping the order, every path that IsSupportedMedia rejects.
void FilterSupported(QStringList& paths);

// FilterSupported on every group's files, then removes the groups left empty.
void FilterSupportedGroups(FolderGroupList& groups);
