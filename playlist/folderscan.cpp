#include "playlist/folderscan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "playlist/mediatypes.h"

namespace {

struct Scan {
    std::string rootReal;                      // the scanned folder, resolved
    std::vector<std::string> linkRoots;        // where links may lead: home and mounted media
    std::set<std::pair<dev_t, ino_t>> visited; // folders already listed
    FolderGroupList* groups = nullptr;
    const ScanLimits* limits = nullptr;
    ScanReport report;
    int found = 0;
    bool stop = false;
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

// The kernel's pseudo file systems: endless or self-referencing, never media.
bool PseudoFileSystem(const std::string& real) {
    for (const char* p : {"/proc", "/sys", "/dev"})
        if (Inside(real, p))
            return true;
    return false;
}

// A link to a folder may be followed only into the user's home or onto mounted media, and never
// to a folder that holds one of those places (such as "/" or "/home").
bool LinkAllowed(const Scan& scan, const std::string& real) {
    if (real.empty() || PseudoFileSystem(real))
        return false;
    for (const std::string& root : scan.linkRoots)
        if (root != "/" && Inside(real, root))
            return true;
    return false;
}

// True when the name survives decoding and encoding unchanged.
bool Decodable(const std::string& name, QString* decoded) {
    const QByteArray raw = QByteArray::fromStdString(name);
    *decoded = QFile::decodeName(raw);
    return QFile::encodeName(*decoded) == raw;
}

bool Stopped(Scan& scan) {
    if (scan.stop)
        return true;
    if (scan.limits->cancel && scan.limits->cancel->load(std::memory_order_relaxed)) {
        scan.report.cancelled = true;
        scan.stop = true;
    }
    return scan.stop;
}

// Natural name order, as a file manager lists a folder: digits by their value ("2" before "10"),
// letters without regard to case, other scripts (Chinese names) by the collation of the user's
// locale; names the collation finds equal keep their byte order.
void SortByName(std::vector<std::pair<std::string, unsigned char>>& entries) {
    // The C locale (LANG unset, LANG=C) collates by code point and has no numeric mode: take
    // the root collation of the Unicode rules there.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(QFile::decodeName(QByteArray::fromStdString(entries[i].first))),
                          i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : entries[a.second].first < entries[b.second].first;
    });
    std::vector<std::pair<std::string, unsigned char>> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(entries[k.second]));
    entries.swap(sorted);
}

// `poisoned`: the folder's own path did not decode; its files are only counted.
void ScanInto(Scan& scan, const std::string& folder, const QString& qfolder, bool poisoned) {
    if (Stopped(scan))
        return;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if (!scan.visited.insert({st.st_dev, st.st_ino}).second)
        return; // never list a folder twice
    if (PseudoFileSystem(RealPath(folder)))
        return;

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
    SortByName(entries);

    const bool slashEnd = !folder.empty() && folder.back() == '/';
    int group = -1; // index of this folder's group, once its first file is met
    for (const auto& [name, type] : entries) {
        if (Stopped(scan))
            return;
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
        QString qname;
        const bool decodable = Decodable(name, &qname);
        const bool bad = poisoned || !decodable;
        const QString qfull =
            qfolder.endsWith(QLatin1Char('/')) ? qfolder + qname : qfolder + QLatin1Char('/') + qname;
        if (isLink) {
            struct stat ts;
            if (stat(full.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode)) {
                // A link to a folder is followed only out of the scanned tree, to allowed places.
                const std::string real = RealPath(full);
                if (!Inside(real, scan.rootReal) && LinkAllowed(scan, real))
                    ScanInto(scan, full, qfull, bad);
                continue;
            }
        }
        if (isDir) {
            ScanInto(scan, full, qfull, bad);
            continue;
        }
        const bool media = IsSupportedMedia(qfull);
        if (bad) {
            if (media)
                ++scan.report.undecodable;
            continue;
        }
        if (!media)
            continue; // only media paths are kept: a home folder holds millions of other names
        if (scan.found >= scan.limits->maxFiles) {
            scan.report.capped = true;
            scan.stop = true;
            return;
        }
        ++scan.found;
        if (scan.limits->found)
            scan.limits->found->fetch_add(1, std::memory_order_relaxed);
        if (group < 0) {
            group = scan.groups->folders.size();
            scan.groups->folders.append(qfolder);
            scan.groups->files.append(QStringList());
        }
        scan.groups->files[group].append(qfull);
    }
}

} // namespace

void ScanFolder(const QString& folder, FolderGroupList& groups, const ScanLimits& limits,
                ScanReport* report) {
    Scan scan;
    scan.groups = &groups;
    scan.limits = &limits;
    const std::string path = QFile::encodeName(folder).toStdString();
    scan.rootReal = RealPath(path);
    if (!scan.rootReal.empty()) {
        for (const QString& root : {QDir::homePath(), QStringLiteral("/media"), QStringLiteral("/mnt"),
                                    QStringLiteral("/run/media")}) {
            const std::string real = RealPath(QFile::encodeName(root).toStdString());
            if (!real.empty())
                scan.linkRoots.push_back(real);
        }
        ScanInto(scan, path, folder, false);
    }
    if (report) {
        report->undecodable += scan.report.undecodable;
        report->capped = report->capped || scan.report.capped;
        report->cancelled = report->cancelled || scan.report.cancelled;
    }
}

void ScanFolder(const QString& folder, FolderGroupList& groups) {
    ScanLimits unlimited;
    unlimited.maxFiles = std::numeric_limits<int>::max();
    ScanFolder(folder, groups, unlimited, nullptr);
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
