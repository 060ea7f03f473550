// The play list's view adapter: fills the rows of the list window's "file_listview" from the model
// (ListAdaptDir) and turns the rows' mouse events into model operations: expand and collapse,
// play on double click, the row's close button, and reordering by drag.
#pragma once

#include "kit/listview.h"
#include "playlist/listadaptdir.h"

#include <QPoint>

class PlayListViewAdapter : public kit::ListAdapter, public PlayListObserver {
  public:
    // Height of a row's upper part: a drag released there puts the entry before the row.
    static constexpr int kBeforeHeight = 16;

    PlayListViewAdapter(ListAdaptDir* model, kit::ListView* view);
    ~PlayListViewAdapter() override;

    int GetCount() override;
    void GetView(int row, kit::Element* rowView, const kit::LayoutNode& rowTemplate) override;
    void OnDataChanged() override { NotifyDataSetChanged(); }

    // The row under a screen position and the offset of the position from that row's top edge.
    struct Hit {
        int row = -1;
        int offset = 0;
    };
    // Drag end: the position clamped into the rows, so it always finds a row when there is one.
    Hit DragHit(const QPoint& screenPos) const;
    // Context menu: -1 above the view's top, past the last row, or after the last row filled.
    int MenuRow(const QPoint& screenPos) const;
    // Ends a drag released at a screen position (the target is the row there, else the last row
    // filled; the upper kBeforeHeight pixels of the row mean "before").
    void EndDragAt(const QPoint& screenPos);

    // The entry a row view shows (its user data).
    static PlayItem* EntryOf(kit::Element* rowView);

  private:
    void Subscribe(kit::Element* rowView);
    int ContentY(const QPoint& screenPos) const;

    ListAdaptDir* model_;
    kit::ListView* view_;
};
