// Helpers shared by the play-list tests.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "playlist/listadaptdir.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Records what the model tells its view.
struct RecordingObserver : PlayListObserver {
    int changes = 0;
    QStringList titles;
    QStringList played;
    int clearSearchBox = 0;
    ListAdaptDir* endSearchOn = nullptr; // when set, emptying the box ends the search like the window
    void OnDataChanged() override { ++changes; }
    void OnCurrentName(const QString& name) override { titles << name; }
    void OnClearSearchBox() override {
        ++clearSearchBox;
        if (endSearchOn)
            endSearchOn->EndSearch();
    }
    void OnPlayPath(const QString& path) override { played << path; }
};

// The visible rows as text: "name" for a top-level file, "[name]" / "[name]+" for a collapsed /
// expanded group, "  name" for a file in a group; "*" marks the entry drawn as current and "!"
// an invalid one.
inline QString Rows(ListAdaptDir& m) {
    QStringList out;
    for (int r = 0; r < m.VisibleCount(); ++r) {
        PlayItem* e = m.ItemAt(r);
        QString s = e->isFolder ? "[" + e->name + "]" + (e->expanded ? "+" : "") : e->name;
        if (e->parent != m.Root())
            s = "  " + s;
        if (m.ShowsAsCurrent(e))
            s += "*";
        if (e->invalid)
            s += "!";
        out << s;
    }
    return out.join(" | ");
}

// The top-level list (shown or stashed) as text, ignoring expansion: "a | [G: x y]".
inline QString Tree(const PlayItem::List& list) {
    QStringList out;
    for (const auto& e : list) {
        if (!e->isFolder) {
            out << e->name;
            continue;
        }
        QStringList files;
        for (const auto& f : e->children)
            files << f->name;
        out << "[" + e->name + ": " + files.join(" ") + "]";
    }
    return out.join(" | ");
}

inline QStringList Files(const QString& folder, const QStringList& names) {
    QStringList out;
    for (const QString& n : names)
        out << folder + "/" + n;
    return out;
}
