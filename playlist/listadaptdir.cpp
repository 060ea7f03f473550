/*
 * Keeps the play list as top-level entries under root_, each a single file or a folder group
 * holding file entries. While a search runs, root_.stash holds the full list and root_.children
 * holds filtered copies. The add methods drop paths that fail PathFits, end any search, then
 * either merge into an existing group with the same folder path or append new entries, and mark
 * one entry as current. Every structural change sets dirty_, so VisibleCount and ItemAt rebuild
 * the flat rows_ table lazily; Notify tells the observers. Before entries are freed, Forget clears
 * currentItem_ and pressedItem when they point into them.
 */
#include "playlist/listadaptdir.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "playlist/mediatypes.h"

namespace {

// The name is the text after the last '/', so "/music/a.mp3" becomes "a.mp3". A file path without
// a slash keeps an empty name.
std::unique_ptr<PlayItem> NewEntry(PlayItem* parent, bool isFolder, const QString& path) {
    auto e = std::make_unique<PlayItem>();
    e->parent = parent;
    e->isFolder = isFolder;
    e->path = path;
    e->name = ListAdaptDir::SplitFilePath(path);
    if (e->name.isEmpty() && isFolder)
        e->name = path; // the file-system root "/" has no last component
    return e;
}

// Drops the paths that do not fit; returns how many were dropped.
int DropUnfit(QStringList& paths) {
    const QStringList& view = paths; // look without detaching a shared list
    // When every path fits, the list is left untouched and 0 comes back.
    if (std::all_of(view.begin(), view.end(), PathFits))
        return 0;
    const int before = paths.size();
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const QString& p) { return !PathFits(p); }),
                paths.end());
    // For example, 5 paths with 2 too long leave 3 paths, and the method returns 2.
    return before - paths.size();
}

} // namespace

ListAdaptDir::ListAdaptDir() {
    root_.expanded = true;
}

ListAdaptDir::~ListAdaptDir() = default;

void ListAdaptDir::AddObserver(PlayListObserver* o) {
    // Null pointers and duplicates are ignored, so each observer is told once per change.
    if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end())
        observers_.push_back(o);
}

void ListAdaptDir::RemoveObserver(PlayListObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void ListAdaptDir::Notify() {
    // A copy: an observer may detach itself while being told.
    const auto observers = observers_;
    for (PlayListObserver* o : observers)
        o->OnDataChanged();
}

void ListAdaptDir::TellCurrentName(const QString& name) {
    const auto observers = observers_;
    for (PlayListObserver* o : observers)
        o->OnCurrentName(name);
}

QString ListAdaptDir::SplitFilePath(const QString& path) {
    // A path ending in '/' or holding no '/' at all yields an empty name, so "/" gives "".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.mid(slash + 1);
}

void ListAdaptDir::EndSearchForAdd() {
    if (!searchActive_)
        return;
    const auto observers = observers_;
    for (PlayListObserver* o : observers)
        o->OnClearSearchBox();
    if (searchActive_)
        EndSearch(); // no search box listening: end it here
}

void ListAdaptDir::Forget(const PlayItem* doomed) {
    // Covers the entry and its direct files, so removing a group also drops a current or pressed
    // file inside it.
    auto inside = [doomed](const PlayItem* p) { return p && (p == doomed || p->parent == doomed); };
    if (inside(currentItem_))
        currentItem_ = nullptr;
    if (inside(pressedItem))
        pressedItem = nullptr;
}

void ListAdaptDir::Erase(PlayItem::List& list, size_t i) {
    // The pointers are cleared before the erase, because the unique_ptr frees the entry.
    Forget(list[i].get());
    list.erase(list.begin() + i);
    dirty_ = true;
}

int ListAdaptDir::TopLevelIndex(const PlayItem* entry) const {
    // Linear search by pointer. Returns -1 for a group file or for an entry that is no longer at
    // the top level.
    const auto& top = root_.children;
    for (size_t i = 0; i < top.size(); ++i)
        if (top[i].get() == entry)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------- adding

int ListAdaptDir::AddFile(const QString& path) {
    // The return value counts refused paths, here 0 or 1.
    if (!PathFits(path))
        return 1;
    EndSearchForAdd();
    // Any top-level entry with the same path is made current instead of a duplicate being added.
    for (const auto& e : root_.children) {
        if (e->path == path) {
            SetCurrent(e.get());
            Notify();
            return 0;
        }
    }
    root_.children.push_back(NewEntry(&root_, false, path));
    PlayItem* e = root_.children.back().get();
    e->current = true;
    SetCurrent(e);
    dirty_ = true;
    Notify();
    return 0;
}

int ListAdaptDir::AddPaths(const QStringList& paths) {
    // Paths are checked on a copy. One remaining path is added as a single file; several become a
    // group.
    QStringList list = paths;
    const int refused = DropUnfit(list);
    if (list.isEmpty())
        return refused;
    if (list.size() == 1)
        return refused + AddFile(list.front());
    const QString& first = list.front();
    const int slash = first.lastIndexOf(QLatin1Char('/'));
    // Files straight under "/" belong to the folder "/", not to a folder with an empty path.
    const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : first.left(slash);
    return refused + AddFileGroup(folder, list);
}

PlayItem* ListAdaptDir::AppendGroup(const QString& folder, const QStringList& files, bool expanded) {
    // Appends without checking length or duplicates, and does not set a current entry; callers
    // filter beforehand.
    root_.children.push_back(NewEntry(&root_, true, folder));
    PlayItem* g = root_.children.back().get();
    g->expanded = expanded;
    g->children.reserve(files.size());
    for (const QString& f : files)
        g->children.push_back(NewEntry(g, false, f));
    dirty_ = true;
    return g;
}

int ListAdaptDir::AddFileGroup(const QString& folder, const QStringList& files) {
    QStringList list = files;
    // A folder that is too long refuses every file, even before DropUnfit runs.
    if (!PathFits(folder))
        return list.size(); // its files cannot fit either
    const int refused = DropUnfit(list);
    if (list.isEmpty())
        return refused;
    EndSearchForAdd();
    // An existing group with this folder path absorbs the files; only otherwise is a new group
    // appended.
    if (MergeIntoGroup(folder, list, true)) {
        Notify();
        return refused;
    }
    PlayItem* g = AppendGroup(folder, list, true);
    // The list is known to be non-empty here, so front() is valid.
    PlayItem* first = g->children.front().get();
    first->current = true;
    SetCurrent(first);
    Notify();
    return refused;
}

bool ListAdaptDir::MergeIntoGroup(const QString& folder, const QStringList& files, bool select) {
    // Only the first top-level group with a matching path is used. Returns false when there is
    // none, so the caller appends.
    for (const auto& e : root_.children) {
        if (e->isFolder && e->path == folder) {
            QStringList list = files;
            DropUnfit(list);
            // MergeInto always returns true, so a found group counts as merged even if every file
            // was dropped.
            return MergeInto(e.get(), list, select);
        }
    }
    return false;
}

bool ListAdaptDir::MergeInto(PlayItem* group, const QStringList& files, bool select) {
    group->expanded = true;
    const int n = int(group->children.size());
    // Files are looked up among the group's first n files only, by their first occurrence.
    QHash<QString, int> known;
    known.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString& p = group->children[i]->path;
        if (!known.contains(p))
            known.insert(p, i);
    }
    // Paths already in the group are reused and the rest are appended in order. When select is
    // set, files[0] becomes current, whether it is an existing entry or a new one. For example, a
    // group holding a, b merged with b, c keeps b and appends c.
    for (int i = 0; i < files.size(); ++i) {
        PlayItem* chosen;
        auto it = known.constFind(files[i]);
        if (it != known.constEnd()) {
            chosen = group->children[*it].get();
        } else {
            group->children.push_back(NewEntry(group, false, files[i]));
            chosen = group->children.back().get();
        }
        if (i == 0 && select)
            SetCurrent(chosen);
    }
    dirty_ = true;
    return true;
}

// The caller's lists are edited in place: trimmed to equal length, cut of unfit paths, emptied
// folders removed, merged lists cleared. Afterwards the first list is restored to the file chosen
// to play.
int ListAdaptDir::AddFolderGroups(QStringList& folders, QList<QStringList>& fileLists, bool select) {
    int refused = 0;
    const int count = std::min(folders.size(), fileLists.size());
    while (folders.size() > count)
        folders.removeLast();
    while (fileLists.size() > count)
        fileLists.removeLast();
    // The walk goes backwards so that removeAt never shifts an index still to be visited.
    for (int i = count - 1; i >= 0; --i) {
        if (!PathFits(folders[i])) {
            refused += fileLists[i].size();
            fileLists[i].clear();
        } else {
            refused += DropUnfit(fileLists[i]);
        }
        if (fileLists[i].isEmpty()) { // emptied by refusals: the folder goes too
            folders.removeAt(i);
            fileLists.removeAt(i);
        }
    }

    EndSearchForAdd();
    // Lists emptied by refusals were removed above, so any remaining front list has a first file.
    const QString firstPath = fileLists.isEmpty() ? QString() : fileLists.front().front();

    // The top-level groups by folder path (the first of each), to merge into.
    QHash<QString, PlayItem*> groups;
    // Walking from the back lets the earliest group with a path write last, so that group wins.
    for (int i = int(root_.children.size()) - 1; i >= 0; --i)
        if (root_.children[i]->isFolder)
            groups[root_.children[i]->path] = root_.children[i].get();
    // Only the first folder's first file becomes current: it is the one the caller plays, whether
    // its folder merges into a group or becomes a new one.
    for (int i = 0; i < folders.size(); ++i) {
        if (fileLists[i].isEmpty())
            continue;
        auto it = groups.constFind(folders[i]);
        // Lists that merged are cleared, so the append loop below skips them.
        if (it != groups.constEnd() && MergeInto(*it, fileLists[i], select && i == 0))
            fileLists[i].clear();
    }

    for (int i = 0; i < folders.size(); ++i) {
        if (fileLists[i].isEmpty())
            continue;
        PlayItem* g = AppendGroup(folders[i], fileLists[i], select && i == 0);
        if (select && i == 0) {
            PlayItem* first = g->children.front().get();
            first->current = true;
            // Only the first appended group can take the selection; select is turned off after it.
            MakeCurrent(first);
            select = false;
        }
    }

    if (!fileLists.isEmpty() && fileLists.front().isEmpty())
        fileLists.front().append(firstPath);
    dirty_ = true;
    Notify();
    return refused;
}

// ---------------------------------------------------------------- current entry and stepping

void ListAdaptDir::MakeCurrent(PlayItem* entry) {
    // Unmarks the previous entry, marks the new one and tells observers its name. This does not
    // call Notify, so each caller does. The entry must not be null.
    hiddenCurrentPath_.clear();
    if (currentItem_ && currentItem_ != entry)
        currentItem_->current = false;
    currentItem_ = entry;
    entry->current = true;
    TellCurrentName(entry->name);
}

void ListAdaptDir::SetCurrent(PlayItem* entry) {
    if (entry)
        MakeCurrent(entry);
}

void ListAdaptDir::ClearCurrent() {
    // The hidden path is dropped even when nothing is current, so a later search cannot reselect
    // it.
    hiddenCurrentPath_.clear();
    if (!currentItem_)
        return;
    currentItem_->current = false;
    currentItem_ = nullptr;
    Notify();
}

void ListAdaptDir::MarkCurrentInvalid() {
    if (currentItem_)
        currentItem_->invalid = true;
}

bool ListAdaptDir::Contains(const PlayItem* entry) const {
    if (!entry)
        return false;
    // Compares pointers only and never dereferences entry, so a freed pointer is safe to test.
    // Both the visible list and the stash are searched, two levels deep.
    for (const PlayItem::List* list : {&root_.children, &root_.stash})
        for (const auto& e : *list) {
            if (e.get() == entry)
                return true;
            for (const auto& f : e->children)
                if (f.get() == entry)
                    return true;
        }
    return false;
}

bool ListAdaptDir::MarkInvalid(PlayItem* entry, const QString& path) {
    // The entry may have been removed since the play request (and its memory reused): only a live
    // entry with the same path is marked.
    if (!Contains(entry) || entry->path != path)
        return false;
    entry->invalid = true;
    return true;
}

// Makes the top-level entry at index current (a group's first file instead of the group, the
// group expanded), notifies and returns its path.
QString ListAdaptDir::ChooseTopLevel(size_t index) {
    // The index must be below root_.children.size(); callers check this.
    PlayItem* e = root_.children[index].get();
    if (e->isFolder) {
        e->expanded = true;
        dirty_ = true;
        // A group without files (possible after loading a damaged history) stands for itself.
        if (!e->children.empty())
            e = e->children.front().get();
    }
    if (currentItem_ && currentItem_ != e)
        currentItem_->current = false;
    MakeCurrent(e);
    Notify();
    return e->path;
}

QString ListAdaptDir::FirstItem() {
    if (root_.children.empty())
        return QString();
    return ChooseTopLevel(0);
}

// Example with the list [A, G{x, y}, B]: from x the next entry is y, from y it is B (entered via
// ChooseTopLevel), and from B it is an empty string.
QString ListAdaptDir::NextItem() {
    PlayItem* cur = currentItem_;
    if (!cur)
        return FirstItem();
    const auto& top = root_.children;
    if (cur->parent == &root_) {
        const int i = TopLevelIndex(cur);
        if (i < 0)
            return FirstItem();
        if (i + 1 == int(top.size())) {
            // At the end the flag is cleared but currentItem_ is kept, so repeated calls keep
            // returning an empty string, and ShowsAsCurrent no longer shows the row.
            cur->current = false;
            Notify();
            return QString();
        }
        return ChooseTopLevel(i + 1);
    }
    PlayItem* group = cur->parent;
    const int gi = TopLevelIndex(group);
    // If the group was removed or emptied, stepping restarts from the first entry.
    if (gi < 0 || group->children.empty())
        return FirstItem();
    // Positions inside a group are found by path, so with duplicate paths the first occurrence
    // decides.
    if (cur->path == group->children.back()->path) {
        if (gi + 1 == int(top.size())) {
            cur->current = false;
            Notify();
            return QString();
        }
        return ChooseTopLevel(gi + 1);
    }
    const auto& files = group->children;
    for (size_t k = 0; k + 1 < files.size(); ++k) {
        if (files[k]->path == cur->path) {
            PlayItem* next = files[k + 1].get();
            cur->current = false;
            MakeCurrent(next);
            Notify();
            return next->path;
        }
    }
    // If the current file's path is no longer in its group, stepping restarts from the first
    // entry.
    return FirstItem();
}

// This mirrors NextItem: before the first group file it steps to the previous top-level entry, and
// before the first entry it returns an empty string.
QString ListAdaptDir::PreviousItem() {
    PlayItem* cur = currentItem_;
    if (!cur)
        return FirstItem();
    if (cur->parent == &root_) {
        const int i = TopLevelIndex(cur);
        if (i < 0)
            return FirstItem();
        if (i == 0) {
            cur->current = false;
            Notify();
            return QString();
        }
        return ChooseTopLevel(i - 1);
    }
    PlayItem* group = cur->parent;
    const int gi = TopLevelIndex(group);
    if (gi < 0 || group->children.empty())
        return FirstItem();
    const auto& files = group->children;
    if (cur->path == files.front()->path) {
        if (gi == 0) {
            cur->current = false;
            Notify();
            return QString();
        }
        return ChooseTopLevel(gi - 1);
    }
    for (size_t k = 1; k < files.size(); ++k) {
        if (files[k]->path == cur->path) {
            PlayItem* prev = files[k - 1].get();
            cur->current = false;
            MakeCurrent(prev);
            Notify();
            return prev->path;
        }
    }
    return FirstItem();
}

bool ListAdaptDir::PlayEntry(PlayItem* entry) {
    if (!entry)
        return false;
    // A group plays its first file; an empty group plays itself.
    if (entry->isFolder) {
        entry->expanded = true;
        dirty_ = true;
        if (!entry->children.empty())
            entry = entry->children.front().get();
    }
    // Notify is skipped when the entry is already shown as current. The play request below is sent
    // either way.
    if (!(entry->current && entry == currentItem_)) {
        SetCurrent(entry);
        Notify();
    }
    const QString path = entry->path;
    const auto observers = observers_;
    for (PlayListObserver* o : observers)
        o->OnPlayPath(path);
    return true;
}

// ---------------------------------------------------------------- removal

bool ListAdaptDir::RemoveItem(PlayItem* entry) {
    // Matching is by kind and path rather than by pointer, so every entry at that level with the
    // same path goes. currentItem_ is dropped when it is a file inside a removed group's path, or
    // a file with the removed file's path.
    if (!entry || !entry->parent)
        return false;
    const bool isFolder = entry->isFolder;
    const QString path = entry->path;
    PlayItem* parent = entry->parent;
    const bool topLevel = parent == &root_;

    if (currentItem_) {
        const PlayItem* cur = currentItem_;
        if ((isFolder && cur->parent && cur->parent->isFolder && cur->parent->path == path) ||
            (!isFolder && !cur->isFolder && cur->path == path))
            currentItem_ = nullptr;
    }

    // During a search the same removal is applied to the full list in the stash. For a file, only
    // the first stash group with the parent's path is searched, its first matching file goes, and
    // the group goes too when it ends up empty.
    if (searchActive_) {
        PlayItem::List& full = root_.stash;
        if (topLevel) {
            for (size_t i = full.size(); i-- > 0;)
                if (full[i]->isFolder == isFolder && full[i]->path == path)
                    Erase(full, i);
        } else {
            for (size_t i = 0; i < full.size(); ++i) {
                PlayItem* g = full[i].get();
                if (g->path != parent->path)
                    continue;
                for (size_t k = 0; k < g->children.size(); ++k) {
                    if (g->children[k]->path == path) {
                        Erase(g->children, k);
                        break;
                    }
                }
                if (g->children.empty())
                    Erase(full, i);
                break;
            }
        }
    }

    PlayItem::List& level = parent->children;
    for (size_t i = level.size(); i-- > 0;)
        if (level[i]->isFolder == isFolder && level[i]->path == path)
            Erase(level, i);
    // `entry` is gone now.
    if (!topLevel && parent->children.empty()) {
        const QString groupPath = parent->path;
        PlayItem::List& top = root_.children;
        for (size_t i = top.size(); i-- > 0;)
            if (top[i]->isFolder && top[i]->path == groupPath)
                Erase(top, i);
    }
    dirty_ = true;
    // The next RowCommand then returns without toggling anything.
    swallowToggle = true;
    return true;
}

// Counting rules: an invalid top-level entry counts 1, even a group; a group whose folder vanished
// counts its files; each dropped group file counts 1. For example, a vanished folder of 3 files
// adds 3.
int ListAdaptDir::RemoveInvalid() {
    EndSearchForAdd();
    int count = 0;
    auto vanished = [](const QString& p) { return !QFileInfo::exists(p); };
    // One pass that keeps the survivors, so a long list of vanished files costs no more than a walk.
    PlayItem::List& top = root_.children;
    PlayItem::List kept;
    kept.reserve(top.size());
    for (auto& slot : top) {
        PlayItem* e = slot.get();
        bool drop = false;
        if (e->invalid) {
            ++count;
            drop = true;
        } else if (vanished(e->path)) {
            count += e->isFolder ? int(e->children.size()) : 1;
            drop = true;
        } else {
            PlayItem::List& files = e->children;
            // w is the write index that compacts the surviving files in place, keeping their
            // order.
            size_t w = 0;
            for (size_t k = 0; k < files.size(); ++k) {
                if (files[k]->invalid || vanished(files[k]->path)) {
                    // Pointers to the file are cleared before it is freed.
                    Forget(files[k].get());
                    files[k].reset();
                    ++count;
                } else {
                    if (w != k)
                        files[w] = std::move(files[k]);
                    ++w;
                }
            }
            files.resize(w);
            drop = e->isFolder && files.empty(); // a group left without files goes, uncounted
        }
        if (drop) {
            Forget(e);
            slot.reset();
        } else {
            kept.push_back(std::move(slot));
        }
    }
    // Files may have gone from groups that stay: the row table must be rebuilt then as well.
    const bool removed = count > 0 || kept.size() != top.size();
    top.swap(kept);
    if (removed) {
        dirty_ = true;
        Notify();
    }
    return count;
}

void ListAdaptDir::ClearAll() {
    root_.children.clear();
    root_.stash.clear();
    currentItem_ = nullptr;
    hiddenCurrentPath_.clear();
    pressedItem = nullptr;
    dirty_ = true;
    Notify();
}

// ---------------------------------------------------------------- rows

void ListAdaptDir::RebuildRows() {
    // Each top-level entry is followed by its files only when it is an expanded group. For
    // example, [A, G{x, y} expanded, H{z} collapsed] gives the rows A, G, x, y, H.
    rows_.clear();
    for (const auto& e : root_.children) {
        rows_.push_back(e.get());
        if (e->isFolder && e->expanded)
            for (const auto& f : e->children)
                rows_.push_back(f.get());
    }
    dirty_ = false;
}

int ListAdaptDir::VisibleCount() {
    if (dirty_)
        RebuildRows();
    return int(rows_.size());
}

PlayItem* ListAdaptDir::ItemAt(int row) {
    if (dirty_)
        RebuildRows();
    // Out-of-range rows, including negative ones, yield null.
    return row >= 0 && size_t(row) < rows_.size() ? rows_[row] : nullptr;
}

void ListAdaptDir::SetExpanded(PlayItem* entry, bool expanded) {
    if (!entry)
        return;
    entry->expanded = expanded;
    dirty_ = true;
}

// Both the flag and currentItem_ must agree. Stale flags, such as those left by RemoveItem or by
// stepping past the end, are cleared here as rows are drawn.
bool ListAdaptDir::ShowsAsCurrent(PlayItem* entry) {
    if (!entry)
        return false;
    if (entry->current && entry == currentItem_)
        return true;
    entry->current = false;
    return false;
}

// ---------------------------------------------------------------- search and reordering

void ListAdaptDir::ReselectByPath(const QString& path) {
    // Only single top-level files and group files are matched, never a group's own path. The first
    // match wins, and its group is expanded so the row is visible.
    currentItem_ = nullptr;
    hiddenCurrentPath_.clear();
    if (path.isEmpty())
        return;
    for (const auto& e : root_.children) {
        if (!e->isFolder) {
            if (e->path == path) {
                MakeCurrent(e.get());
                return;
            }
            continue;
        }
        for (const auto& f : e->children) {
            if (f->path == path) {
                e->expanded = true;
                dirty_ = true;
                MakeCurrent(f.get());
                return;
            }
        }
    }
    // The search result hides the current entry: keep its path so that the next search or the
    // end of the search finds it again.
    hiddenCurrentPath_ = path;
}

void ListAdaptDir::Search(const QString& text) {
    // The current path, or the one hidden by an earlier search, is kept so that it can be
    // reselected in the new result.
    QString remembered = hiddenCurrentPath_;
    if (currentItem_) {
        remembered = currentItem_->path;
        currentItem_->current = false;
    }
    // The first search moves the full list to the stash. Later searches rebuild the result from
    // the stash and discard the previous result.
    if (!searchActive_) {
        searchActive_ = true;
        root_.stash.clear();
        std::swap(root_.children, root_.stash); // the full list goes to the stash
    } else {
        root_.children.clear();
    }
    currentItem_ = nullptr;
    pressedItem = nullptr;

    PlayItem::List& shown = root_.children;
    for (const auto& e : root_.stash) {
        // The match is a case-sensitive substring of the name. A matching entry is shown whole, as
        // a Clone, and the stash original is collapsed too.
        if (e->name.contains(text, Qt::CaseSensitive)) {
            e->expanded = false;
            shown.push_back(e->Clone(&root_));
            continue;
        }
        if (!e->isFolder)
            continue;
        // A group whose own name fails gets a copy holding only its matching files. For example,
        // group "rock" with files "live1" and "studio" searched for "live" shows rock with live1.
        std::unique_ptr<PlayItem> copy;
        for (const auto& f : e->children) {
            if (!f->name.contains(text, Qt::CaseSensitive))
                continue;
            if (!copy) {
                copy = std::make_unique<PlayItem>();
                copy->current = e->current;
                copy->invalid = e->invalid;
                copy->parent = &root_;
                copy->isFolder = true;
                copy->path = e->path;
                copy->name = e->name;
            }
            copy->children.push_back(f->Clone(copy.get()));
        }
        if (copy)
            shown.push_back(std::move(copy));
    }
    ReselectByPath(remembered);
    dirty_ = true;
    Notify();
}

void ListAdaptDir::EndSearch() {
    if (!searchActive_)
        return;
    QString remembered = hiddenCurrentPath_;
    if (currentItem_) {
        remembered = currentItem_->path;
        currentItem_->current = false;
    }
    // The filtered copies go to the stash and stay there until the next Search clears it.
    std::swap(root_.children, root_.stash);
    searchActive_ = false;
    dirty_ = true;
    pressedItem = nullptr;
    ReselectByPath(remembered);
    Notify();
}

void ListAdaptDir::MoveItem(PlayItem* source, PlayItem* target, bool before) {
    if (!source || !target || source == target || !source->parent || !target->parent)
        return;
    const bool sourceTop = source->parent == &root_;
    const bool targetTop = target->parent == &root_;
    // Moves stay within the top level or within one group; anything else is ignored.
    if (sourceTop != targetTop || (!sourceTop && source->parent != target->parent)) {
        swallowAfterMove = true; // across levels or groups nothing moves
        return;
    }
    // swallowAfterMove makes the next RowCommand a no-op.
    if (sourceTop)
        swallowAfterMove = true;
    // The dragged entry itself moves (references to it and to its files stay valid).
    PlayItem::List& level = source->parent->children;
    size_t s = level.size(), t = level.size();
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i].get() == source)
            s = i;
        if (level[i].get() == target)
            t = i;
    }
    if (s == level.size() || t == level.size())
        return;
    std::unique_ptr<PlayItem> moving = std::move(level[s]);
    level.erase(level.begin() + s);
    // The target index is adjusted for the removal. For example, [a, b, c, d] with a moved before
    // c gives s=0 and t=2; after the erase t becomes 1, giving [b, a, c, d].
    if (t > s)
        --t;
    level.insert(level.begin() + (before ? t : t + 1), std::move(moving));
    dirty_ = true;
    Notify();
}

bool ListAdaptDir::RowCommand(PlayItem* entry) {
    // Each one-shot flag is consumed by a single call. If both are set, the second is consumed on
    // the next call.
    if (swallowToggle) {
        swallowToggle = false;
        return false;
    }
    if (swallowAfterMove) {
        swallowAfterMove = false;
        return false;
    }
    if (!entry)
        return false;
    // Any entry toggles, but only a group changes the rows, so only a group notifies. forceExpand
    // turns the toggle into an expand once.
    entry->expanded = !entry->expanded;
    if (forceExpand) {
        forceExpand = false;
        entry->expanded = true;
    }
    if (entry->isFolder) {
        dirty_ = true;
        Notify();
    }
    return true;
}

void ListAdaptDir::EndDrag(PlayItem* target, bool before) {
    // pressedItem is cleared before the checks, so a failed drag leaves no pressed entry behind.
    PlayItem* source = pressedItem;
    pressedItem = nullptr;
    if (!source || !target || target == source)
        return;
    MoveItem(source, target, before);
}
