// The play-list model: the tree of PlayItem entries with the current entry, stepping, removal,
// search, reordering and the history file. The list window and the title bar hear about changes
// through PlayListObserver; nothing here needs a window.
//
// Visible rows: the tree flattened depth-first. Each top-level entry is one row; an expanded
// top-level group is followed by one row per file. Rows are numbered from 0.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "playlist/playitem.h"

class PlayListObserver {
  public:
    virtual ~PlayListObserver() = default;
    // The rows changed: ask again for VisibleCount and the rows.
    virtual void OnDataChanged() {}
    // An entry became current: its name goes to the title bar's "file_title".
    virtual void OnCurrentName(const QString& name) {}
    // An add operation ends a running search: empty the search box "edit_search" (whose handler
    // calls EndSearch). The model ends the search itself if it is still running afterwards.
    virtual void OnClearSearchBox() {}
    // PlayEntry chose a path to play (the main window plays it, or hands it to the running player).
    virtual void OnPlayPath(const QString& path) {}
};

class ListAdaptDir {
  public:
    ListAdaptDir();
    ~ListAdaptDir();
    ListAdaptDir(const ListAdaptDir&) = delete;
    ListAdaptDir& operator=(const ListAdaptDir&) = delete;

    void AddObserver(PlayListObserver* o);
    void RemoveObserver(PlayListObserver* o);

    // The display name of a path: the text after its last '/', empty when there is none.
    static QString SplitFilePath(const QString& path);

    // --- adding. Paths that do not fit the history records (see PathFits) are refused; each
    // add operation returns how many paths it refused (0 when everything was added).
    int AddFile(const QString& path);
    int AddPaths(const QStringList& paths);
    int AddFileGroup(const QString& folder, const QStringList& files);
    // Merges the files into the first top-level group of the folder; false when there is none.
    // The caller notifies the view.
    bool MergeIntoGroup(const QString& folder, const QStringList& files, bool select);
    // One file list per folder. On return the first list starts with the path to play; refused
    // paths are taken out of the lists, and folders whose list is empty out of both lists.
    int AddFolderGroups(QStringList& folders, QList<QStringList>& fileLists, bool select);

    // --- the current entry and stepping. Paths returned empty mean there is nothing to play.
    void SetCurrent(PlayItem* entry);
    void ClearCurrent();
    void MarkCurrentInvalid();
    // Marks the entry a play request was made for, when it is still in the list (shown or stashed
    // by a search) with that path; false otherwise (nothing is marked).
    bool MarkInvalid(PlayItem* entry, const QString& path);
    // True when the entry is in the tree (the shown list or the stash).
    bool Contains(const PlayItem* entry) const;
    QString FirstItem();
    QString NextItem();
    QString PreviousItem();
    bool PlayEntry(PlayItem* entry);

    // --- removal. RemoveItem does not notify the view (its caller does).
    bool RemoveItem(PlayItem* entry);
    int RemoveInvalid();
    void ClearAll();

    // --- rows
    int VisibleCount();
    PlayItem* ItemAt(int row);

    // --- search and reordering
    void Search(const QString& text);
    void EndSearch();
    void MoveItem(PlayItem* source, PlayItem* target, bool before);

    // --- history file ("binary" in the data folder)
    void LoadHistory();
    void SaveHistory();
    // The same on a given file. Save returns false (and keeps any old file whole) on failure.
    // A damaged file keeps the entries read before the damage; the next save first sets the file
    // aside as DamagedHistoryName(file) ("binary.bad"). So does a file that is there but cannot
    // be read (rights, an I/O error); when it cannot be set aside nothing is saved.
    void LoadHistoryFrom(const QString& file);
    bool SaveHistoryTo(const QString& file);
    static QString HistoryPath();
    static QString DamagedHistoryName(const QString& file);

    // --- state for the list view and its window
    PlayItem* Root() { return &root_; }
    const PlayItem* Root() const { return &root_; }
    PlayItem* CurrentItem() const { return currentItem_; }
    bool SearchActive() const { return searchActive_; }
    // Sets an entry's expanded flag and marks the rows for recounting.
    void SetExpanded(PlayItem* entry, bool expanded);
    // True when the entry is drawn as the current one; clears a stale current flag.
    bool ShowsAsCurrent(PlayItem* entry);
    // Tells every observer that the data changed.
    void Notify();

    // The command a click raises on a row: unless a one-shot flag swallows it, the entry's expanded
    // flag flips (or is forced on after a double click) and a group's rows change. Returns true
    // when the command was handled.
    bool RowCommand(PlayItem* entry);
    // The end of a drag that began on pressedItem, released over `target` (none when there is no
    // row there) in its upper (`before`) or lower half. Clears pressedItem.
    void EndDrag(PlayItem* target, bool before);

    // View-side state. pressedItem: the entry under the last left-button press, source of a drag
    // (cleared when that entry goes away). swallowToggle / swallowAfterMove: the next row command
    // is ignored once (set by RemoveItem / MoveItem). forceExpand: the next row command leaves the
    // entry expanded (set by the view after a double click). listTop: the list view's offset in
    // its window, for hit tests. lastViewRow: the last row whose view was filled.
    PlayItem* pressedItem = nullptr;
    bool swallowToggle = false;
    bool swallowAfterMove = false;
    bool forceExpand = false;
    int listTop = 0;
    int lastViewRow = -1;

  private:
    void EndSearchForAdd();
    bool SetDamagedHistoryAside(const QString& file);
    void TellCurrentName(const QString& name);
    void MarkDirty() { dirty_ = true; }
    void RebuildRows();
    // Destroys list[i] after dropping every reference to it or to something it holds.
    void Erase(PlayItem::List& list, size_t i);
    void Forget(const PlayItem* doomed);
    void MakeCurrent(PlayItem* entry); // flag + reference + title, no notification
    QString ChooseTopLevel(size_t index);
    bool MergeInto(PlayItem* group, const QStringList& files, bool select);
    PlayItem* AppendGroup(const QString& folder, const QStringList& files, bool expanded);
    void ReselectByPath(const QString& path);
    int TopLevelIndex(const PlayItem* entry) const;

    PlayItem root_;
    PlayItem* currentItem_ = nullptr;
    bool dirty_ = true;
    bool searchActive_ = false;
    QString damagedHistory_;      // the history file read damaged, until it is set aside
    QString hiddenCurrentPath_;   // the current entry's path while a search result leaves it out
    std::vector<PlayItem*> rows_; // visible rows, rebuilt when dirty_
    std::vector<PlayListObserver*> observers_;
};
