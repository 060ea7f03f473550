// libFuzzer target: the history file loader, then the model on what it loaded.
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

#include "playlist/history.h"
#include "playlist/listadaptdir.h"
#include "playlist/mediatypes.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

QByteArray Save(const PlayItem::List& list) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    Check(history::Write(buf, list));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    ListAdaptDir m;
    // A damaged input keeps what was read before the damage; the checks below hold either way.
    history::Read(in, m.Root(), &m.Root()->children);

    // Everything loaded fits a record, and writing then reading gives the same bytes again.
    for (const auto& e : m.Root()->children) {
        Check(PathFits(e->path) && e->name.size() <= kMaxPathUnits && e->parent == m.Root());
        for (const auto& f : e->children)
            Check(PathFits(f->path) && f->parent == e.get());
    }
    const QByteArray once = Save(m.Root()->children);
    Check(once.size() % history::kRecordSize == 0);
    QBuffer again(const_cast<QByteArray*>(&once));
    again.open(QIODevice::ReadOnly);
    ListAdaptDir n;
    Check(history::Read(again, n.Root(), &n.Root()->children));
    Check(Save(n.Root()->children) == once);

    // The model copes with whatever was loaded.
    const int rows = m.VisibleCount();
    for (int r = 0; r < rows; ++r)
        Check(m.ItemAt(r) != nullptr);
    Check(m.ItemAt(rows) == nullptr);
    for (int i = 0; i < 4; ++i)
        m.NextItem();
    m.PreviousItem();
    if (rows > 1)
        m.MoveItem(m.ItemAt(rows - 1), m.ItemAt(0), true);
    m.Search(QStringLiteral("a"));
    if (m.VisibleCount() > 0)
        m.RemoveItem(m.ItemAt(0));
    m.EndSearch();
    m.PlayEntry(m.ItemAt(0));
    m.ClearAll();
    return 0;
}
