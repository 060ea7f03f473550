// Saves the play history soon after the list changes (at most one save a second), so that a crash
// or a power cut loses at most the last second of edits. The save is the model's own atomic one.
#pragma once

#include "playlist/listadaptdir.h"

#include <QObject>
#include <QTimer>

namespace velmo {

class HistoryAutoSave : public QObject, public PlayListObserver {
    Q_OBJECT
  public:
    // Observes `list` until the parent goes; make it a child of the list's owner.
    HistoryAutoSave(ListAdaptDir* list, QObject* parent, int delayMs = 1000);
    void OnDataChanged() override;
    bool Pending() const { return timer_.isActive(); }

  private:
    ListAdaptDir* list_;
    QTimer timer_;
};

} // namespace velmo
