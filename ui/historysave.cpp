#include "ui/historysave.h"

namespace velmo {

HistoryAutoSave::HistoryAutoSave(ListAdaptDir* list, QObject* parent, int delayMs)
    : QObject(parent), list_(list) {
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { list_->SaveHistory(); });
    list_->AddObserver(this);
}

void HistoryAutoSave::OnDataChanged() {
    // Not restarted by further changes: a steady stream of edits is still saved every second.
    if (!timer_.isActive())
        timer_.start();
}

} // namespace velmo
