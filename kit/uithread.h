#pragma once
// The one way from another thread to the user-interface thread (the thread of the
// QCoreApplication):
//
//   kit::RunOnUi(window, [&] { ... });   // runs it there and waits until it has run
//   kit::PostToUi(window, [=] { ... });  // queues it and returns at once
//
// A call aimed at a target (a host window or any other QObject; null for none) runs only while
// the target lives: it is refused when the target is closing (a host window whose destruction has
// begun) or destroyed, and a call still waiting is dropped when the target goes. Once the
// application's event loop has ended (aboutToQuit) or the application is being destroyed, calls
// from other threads are refused and those waiting are dropped, so a sender never waits for a
// loop that will not run again; calls are taken again when the UI thread next processes events
// (a later loop). Calls run in the order they were made.
//
// The hand-over is ordered through the service's own mutex: what the sender wrote before the call
// is visible to the call, and what the call wrote is visible to the sender after RunOnUi returns.
// Never hold, while waiting in RunOnUi, a lock that the UI thread may take.
#include <QObject>
#include <functional>

namespace kit {

enum class Delivery { Delivered, NotDelivered };

// On the UI thread: a direct call. From any other thread: queues `fn` and blocks until it has run
// on the UI thread. NotDelivered when it did not run: no application, the target closing or gone,
// or (from another thread) the event loop ended. `target` must be alive when the call is made; it
// may go at any time after.
Delivery RunOnUi(QObject* target, std::function<void()> fn);

// Queues `fn` to run on the UI thread (from any thread, the UI thread included) and returns at
// once: Delivered when queued (it then runs unless the event loop ends or the target goes first),
// NotDelivered when refused.
Delivery PostToUi(QObject* target, std::function<void()> fn);

// Whether the calling thread is the UI thread (false when there is no application).
bool IsUiThread();

// Calls queued and neither run nor dropped yet.
int PendingUiCalls();

// Calls aimed at `target` are refused from now on, and those waiting are dropped, until it is
// destroyed. A host window does this when its destruction begins.
void RefuseUiCalls(QObject* target);

// Attaches the service to the running application so that it sees the event loop end. kit::Init
// does it; every call of the service does it too.
void AttachUiThread();

} // namespace kit
