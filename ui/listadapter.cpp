#include "ui/listadapter.h"

#include "kit/element.h"

PlayListViewAdapter::PlayListViewAdapter(ListAdaptDir* model, kit::ListView* view)
    : model_(model), view_(view) {
    model_->AddObserver(this);
}

PlayListViewAdapter::~PlayListViewAdapter() {
    model_->RemoveObserver(this);
}

int PlayListViewAdapter::GetCount() {
    return model_->VisibleCount();
}

PlayItem* PlayListViewAdapter::EntryOf(kit::Element* rowView) {
    return rowView ? reinterpret_cast<PlayItem*>(rowView->UserData()) : nullptr;
}

void PlayListViewAdapter::GetView(int row, kit::Element* v, const kit::LayoutNode& tmpl) {
    if (!v->HasChildElements())
        v->BuildFromTemplate(tmpl);
    PlayItem* e = model_->ItemAt(row);
    model_->lastViewRow = row;
    v->SetUserData(reinterpret_cast<intptr_t>(e));
    Subscribe(v);
    if (!e)
        return;
    auto set = [v](const char* name, const char* attr, const QString& value) {
        if (kit::Element* el = v->FindChildByName(QString::fromLatin1(name)))
            el->SetAttribute(QString::fromLatin1(attr), value);
    };
    // Every state-dependent attribute is set on every fill: row views are recycled.
    const int depth = e->parent == model_->Root() ? 1 : 2;
    set("win_item", "pos", QStringLiteral("%1,0,-30,30").arg(20 * depth));
    set("win_expend", "show", e->children.empty() ? "0" : "1");
    set("btn_fileexpand", "skin", e->expanded ? "_skin.btn.fileexpand1" : "_skin.btn.fileexpand0");
    set("win_alpha", "size", e->expanded ? "4,2" : "6,2");
    const bool current = model_->ShowsAsCurrent(e);
    set("txt_file", "colorText", current ? "#008bec" : "#ffffff");
    set("win_fileplay", "show", current ? "1" : "0");
    set("text_error", "show", e->invalid ? "1" : "0");
    set("btn_fileclose", "show", view_ && view_->HoverRow() == row ? "1" : "0");
    if (kit::Element* item = v->FindChildByName("win_item"))
        item->SetTip(e->name);
    if (kit::Element* name = v->FindChildByName("txt_file"))
        name->SetText(e->name);
}

void PlayListViewAdapter::Subscribe(kit::Element* v) {
    // Subscribing again replaces the handler: recycled views keep one of each.
    v->Subscribe(kit::EventType::ItemClick, [this](kit::Event& ev) {
        model_->pressedItem = EntryOf(ev.sender);
        return false; // the view still selects the row
    });
    v->Subscribe(kit::EventType::Command,
                 [this](kit::Event& ev) { return model_->RowCommand(EntryOf(ev.sender)); });
    v->Subscribe(kit::EventType::ItemDbClick, [this](kit::Event& ev) {
        if (model_->PlayEntry(EntryOf(ev.sender)))
            model_->forceExpand = true;
        return true;
    });
    v->Subscribe(kit::EventType::ItemRClick, [this](kit::Event& ev) {
        EndDragAt(ev.screenPos);
        return false;
    });
    v->Subscribe(kit::EventType::ItemHover, [](kit::Event& ev) {
        if (kit::Element* b = ev.sender->FindChildByName("btn_fileclose"))
            b->SetAttribute("show", "1");
        return false;
    });
    v->Subscribe(kit::EventType::ItemLeave, [](kit::Event& ev) {
        if (kit::Element* b = ev.sender->FindChildByName("btn_fileclose"))
            b->SetAttribute("show", "0");
        return false;
    });
    if (kit::Element* close = v->FindChildByName("btn_fileclose")) {
        close->Subscribe(kit::EventType::Command, [this, v, close](kit::Event&) {
            PlayItem* e = EntryOf(v);
            if (!e)
                return true;
            model_->RemoveItem(e);
            if (model_->Root()->children.empty())
                close->SetAttribute("show", "0");
            model_->Notify();
            // The row's command follows the button's only while the view still shows a row; when
            // the removal left it without one, the flag that would swallow that command goes now.
            if (view_ && view_->RowOfView(v) < 0)
                model_->swallowToggle = false;
            return true;
        });
    }
}

int PlayListViewAdapter::ContentY(const QPoint& screenPos) const {
    return view_->mapFromGlobal(screenPos).y() + view_->ScrollPos();
}

PlayListViewAdapter::Hit PlayListViewAdapter::DragHit(const QPoint& screenPos) const {
    Hit h;
    if (!view_ || view_->ContentHeight() <= 0)
        return h;
    const int y = qBound(0, ContentY(screenPos), view_->ContentHeight() - 1);
    h.row = view_->RowAtOffset(y);
    h.offset = h.row < 0 ? 0 : y - view_->RowTop(h.row);
    return h;
}

int PlayListViewAdapter::MenuRow(const QPoint& screenPos) const {
    if (!view_)
        return -1;
    const int y = ContentY(screenPos);
    if (y < view_->ScrollPos() || y >= view_->ContentHeight())
        return -1;
    const int row = view_->RowAtOffset(y);
    return row > model_->lastViewRow ? -1 : row;
}

void PlayListViewAdapter::EndDragAt(const QPoint& screenPos) {
    if (!model_->pressedItem)
        return;
    const Hit h = DragHit(screenPos);
    PlayItem* target = model_->ItemAt(h.row);
    if (!target)
        target = model_->ItemAt(model_->lastViewRow);
    // Below the last row the position was clamped into it: its lower part, so "after".
    PlayItem* source = model_->pressedItem;
    model_->EndDrag(target, h.offset < kBeforeHeight);
    // The kit raises a row command only for a release on the pressed row; after a drag onto another
    // row none follows, so the one-shot flag meant for it must not swallow the next click.
    if (target && target != source)
        model_->swallowAfterMove = false;
    // The selected row was the pressed one: the selection goes with the entry to its new row.
    if (view_ && target && target != source)
        for (int row = 0; row < model_->VisibleCount(); ++row)
            if (model_->ItemAt(row) == source)
                view_->SetSelectedRow(row);
}
