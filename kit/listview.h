#pragma once
// Virtual list view ("listview" layout element) and its adapter.
//
// The view asks the adapter for the row count and asks it to fill a row view for each row it
// shows; row views are recycled while scrolling, so GetView must set every state-dependent
// attribute explicitly. The row template is the "template" child node of the listview element.
//
//   class MyAdapter : public kit::ListAdapter {
//       int GetCount() override { return n; }
//       void GetView(int row, kit::Element* view, const kit::LayoutNode& tmpl) override {
//           if (!view->HasChildElements()) view->BuildFromTemplate(tmpl);
//           view->FindChildByName("txt_file")->SetText(...);
//           view->Subscribe(kit::EventType::ItemDbClick, [](kit::Event& e) { ...; return true; });
//       }
//   };
//   auto* lv = host->FindChildByName2<kit::ListView>("file_listview");
//   lv->SetAdapter(std::make_shared<MyAdapter>());
//   adapter->NotifyDataSetChanged();   // the view asks for the count again and refills
//
// Row events (subscribe on the row view; Event::sender is the row view, Event::row its index):
// ItemClick (left down), Command (click released on the same row), ItemDbClick, ItemRClick (right
// down, and left up: a left button released below the last row, after a press on a row, raises it
// on the last row shown, so a drag always ends), ItemHover, ItemLeave.
#include "kit/element.h"

#include <QList>
#include <memory>

class QScrollBar;

namespace kit {

class DataSetObserver {
  public:
    virtual ~DataSetObserver() = default;
    virtual void OnChanged() = 0;     // data changed: re-read count, refill visible rows
    virtual void OnInvalidated() = 0; // data invalid: drop row views and rebuild
};

class ListAdapter {
  public:
    virtual ~ListAdapter() = default;
    virtual int GetCount() = 0;
    virtual void GetView(int row, Element* rowView, const LayoutNode& rowTemplate) = 0;

    void RegisterObserver(DataSetObserver* o);
    void UnregisterObserver(DataSetObserver* o);
    int ObserverCount() const { return observers_.size(); }
    void NotifyDataSetChanged();
    void NotifyDataSetInvalidated();

  private:
    QList<DataSetObserver*> observers_;
};

class ListView : public Element, public DataSetObserver {
    Q_OBJECT
  public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;
    bool SetAttribute(const QString& name, const QString& value) override;

    void SetAdapter(std::shared_ptr<ListAdapter> adapter);
    std::shared_ptr<ListAdapter> Adapter() const { return adapter_; }
    LayoutNode RowTemplate() const { return template_; }
    void SetRowTemplate(const LayoutNode& n) { template_ = n; }

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int h);
    int Count() const { return count_; }

    // Vertical scrolling in pixels of content.
    int ScrollPos() const;
    int ScrollMax() const; // largest scroll position (content height - view height, >= 0)
    void SetScrollPos(int y);
    void EnsureVisible(int row);

    // Height of all rows. Hit tests measure against it: a short list has ScrollMax() 0, yet its
    // rows reach down to ContentHeight().
    int ContentHeight() const { return count_ * itemHeight_; }
    // Row locator: the row at a content offset y (0 = top of the first row), -1 when none.
    int RowAtOffset(int y) const;
    // The last row with a row view on screen, -1 when none.
    int LastShownRow() const;
    int RowTop(int row) const { return row * itemHeight_; }
    // Row under a point in this element's coordinates, -1 when none.
    int RowAt(const QPoint& p) const;

    int SelectedRow() const { return selected_; }
    void SetSelectedRow(int row);
    int HoverRow() const { return hover_; }

    // The row view currently showing `row`, null when the row is not on screen.
    Element* ViewOfRow(int row) const;
    // The row a row view shows, -1 when it shows none (after a change left fewer rows).
    int RowOfView(Element* rowView) const { return ViewRow(rowView); }
    int RowViewCount() const { return views_.size(); } // row views created so far (recycled)

    void OnChanged() override;
    void OnInvalidated() override;

    // A click on a button inside a row also raises the row's Command, after the button's own
    // command (the kit calls this; the row's handler sees Event::row as usual).
    void RaiseRowCommand(Element* rowView);
    void RelayoutChildren() override; // rows are placed by the view, not by positions

  protected:
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void PaintContent(QPainter& p) override;

  private:
    void Refill();
    void UpdateScrollBar();
    int ViewRow(Element* v) const;
    bool RaiseRow(EventType t, Element* view, const QPoint& globalPos);
    void SetHover(int row, const QPoint& globalPos);
    int ContentWidth() const;

    std::shared_ptr<ListAdapter> adapter_;
    LayoutNode template_;
    QScrollBar* bar_ = nullptr;
    int itemHeight_ = 30;
    int count_ = 0;
    int selected_ = -1;
    int hover_ = -1;
    QColor colorHover_ = QColor("#616161");
    QColor colorSelected_ = QColor("#616161");
    QList<Element*> views_; // pool
    QList<int> viewRows_;   // row shown by views_[i], -1 = unused
    Element* pressedView_ = nullptr;
};

} // namespace kit
