// One node of the play-list tree: the hidden root, top-level single files and folder groups, and
// the files inside groups. Groups never hold groups.
#pragma once

#include <QString>
#include <memory>
#include <vector>

struct PlayItem {
    using List = std::vector<std::unique_ptr<PlayItem>>;

    bool expanded = false;      // a folder group shows its files
    bool current = false;       // drawn highlighted; valid only on ListAdaptDir::CurrentItem()
    bool invalid = false;       // the file failed to open ("[失效]")
    PlayItem* parent = nullptr; // the root for top-level entries, the group for its files
    bool isFolder = false;      // a folder group
    QString path;               // full path of the file or folder
    QString name;               // display name
    List children;              // items held, in list order
    List stash;                 // root only: the unfiltered list while a search is active

    // Same kind and the same path, compared unit by unit.
    bool Equals(const PlayItem& other) const { return isFolder == other.isFolder && path == other.path; }
    // A copy with copies of all children (not of the stash), attached to newParent.
    std::unique_ptr<PlayItem> Clone(PlayItem* newParent) const {
        auto c = std::make_unique<PlayItem>();
        c->expanded = expanded;
        c->current = current;
        c->invalid = invalid;
        c->parent = newParent;
        c->isFolder = isFolder;
        c->path = path;
        c->name = name;
        c->children.reserve(children.size());
        for (const auto& ch : children)
            c->children.push_back(ch->Clone(c.get()));
        return c;
    }
};
