#include "playlist/folderscan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "playlist/mediatypes.h"

namespace {

struct Scan {
    std::string rootReal;                      // the scanned folder, resolved
    std::set<std::pair<dev_t, ino_t>> visited; // folders already listed
    FolderGroupList* groups = nullptr;
};

std::string RealPath(const std::string& path) {
    std::string r;
    if (char* p = realpath(path.c_str(), nullptr)) {
        r = p;
        free(p);
    }
    return r;
}

bool Inside(const std::string& path, const std::string& root) {
    if (root.empty())
        return false;
    if (root == "/")
        return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

void ScanInto(Scan& scan, const std::string& folder, const QString& qfolder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if (!scan.visited.insert({st.st_dev, st.st_ino}).second)
        return; // never list a folder twice

    // Read the listing first and close it, so deep trees do not hold one descriptor per level.
    std::vector<std::pair<std::string, unsigned char>> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        entries.emplace_back(d->d_name, d->d_type);
    }
    closedir(dir);

    const bool slashEnd = !folder.empty() && folder.back() == '/';
    int group = -1; // index of this folder's group, once its first file is met
    for (const auto& [name, type] : entries) {
        const std::string full = slashEnd ? folder + name : folder + '/' + name;
        bool isDir = type == DT_DIR;
        bool isLink = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            struct stat ls;
            if (lstat(full.c_str(), &ls) == 0) {
                isDir = S_ISDIR(ls.st_mode);
                isLink = S_ISLNK(ls.st_mode);
            }
        }
        const QString qname = QFile::decodeName(QByteArray::fromStdString(name));
        const QString qfull =
            qfolder.endsWith(QLatin1Char('/')) ? qfolder + qname : qfolder + QLatin1Char('/') + qname;
        if (isLink) {
            struct stat ts;
            if (stat(full.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode)) {
                // A link to a folder is followed only when it leads out of the scanned tree.
                if (!Inside(RealPath(full), scan.rootReal))
                    ScanInto(scan, full, qfull);
                continue;
            }
        }
        if (isDir) {
            ScanInto(scan, full, qfull);
            continue;
        }
        if (group < 0) {
            group = scan.groups->folders.size();
            scan.groups->folders.append(qfolder);
            scan.groups->files.append(QStringList());
        }
        scan.groups->files[group].append(qfull);
    }
}

} // namespace

void ScanFolder(const QString& folder, FolderGroupList& groups) {
    Scan scan;
    scan.groups = &groups;
    const std::string path = QFile::encodeName(folder).toStdString();
    scan.rootReal = RealPath(path);
    if (scan.rootReal.empty())
        return;
    ScanInto(scan, path, folder);
}

void FilterSupported(QStringList& paths) {
    paths.erase(
        std::remove_if(paths.begin(), paths.end(), [](const QString& p) { return !IsSupportedMedia(p); }),
        paths.end());
}

void FilterSupportedGroups(FolderGroupList& groups) {
    const int n = std::min(groups.folders.size(), groups.files.size());
    FolderGroupList kept;
    for (int i = 0; i < n; ++i) {
        FilterSupported(groups.files[i]);
        if (groups.files[i].isEmpty())
            continue;
        kept.folders.append(groups.folders[i]);
        kept.files.append(std::move(groups.files[i]));
    }
    groups = std::move(kept);
}
