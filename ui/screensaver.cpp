/*
 * A 500 ms timer, started only when a session bus is connected, drives Poll. Poll compares
 * VideoPlaying with wanted_ and calls Inhibit or UnInhibit only on a change. Inhibit is
 * asynchronous and guarded by pending_, and its reply stores the cookie in cookie_. A reply that
 * arrives after wanted_ went false is released at once. Release, also run by the destructor, stops
 * polling and releases with a blocking call.
 */
#include "ui/screensaver.h"

#include "player/player.h"
#include "ui/maindlg.h"
#include "ui/mpris.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmo {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor() {
    poll_.setInterval(500);
    connect(&poll_, &QTimer::timeout, this, &ScreenSaverInhibitor::Poll);
    if (SessionBusAvailable() && QDBusConnection::sessionBus().isConnected())
        poll_.start();
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    Release();
}

bool ScreenSaverInhibitor::VideoPlaying() {
    CMainDlg* m = ExistingMainDlg();
    if (!m)
        return false;
    const player* p = m->Player();
    // Sound without a picture has zero width or height, so it does not count.
    return p->mediaMode && p->threadRunning && !p->paused && p->videoWidth > 0 && p->videoHeight > 0;
}

void ScreenSaverInhibitor::Poll() {
    const bool want = VideoPlaying();
    // Only transitions cause D-Bus calls.
    if (want == wanted_)
        return;
    wanted_ = want;
    if (want)
        Inhibit();
    else
        UnInhibit();
}

void ScreenSaverInhibitor::Inhibit() {
    // No second request starts while one is held or under way.
    if (held_ || pending_)
        return;
    QDBusMessage msg = Call(QStringLiteral("Inhibit"));
    msg << QStringLiteral("velmo") << QStringLiteral("Playing a video");
    pending_ = true;
    // The call times out after 2000 ms. The watcher is parented to this object and deletes itself
    // when finished.
    auto* w = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, 2000), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        pending_ = false;
        QDBusPendingReply<uint32_t> r = *w;
        if (r.isError())
            return; // no screensaver service: nothing to hold
        cookie_ = r.value();
        held_ = true;
        if (!wanted_) // stopped meanwhile
            UnInhibit();
    });
}

void ScreenSaverInhibitor::UnInhibit(bool wait) {
    if (!held_)
        return;
    // held_ is cleared before the call, so a second UnInhibit sends nothing.
    held_ = false;
    QDBusMessage msg = Call(QStringLiteral("UnInhibit"));
    msg << cookie_;
    if (wait)
        QDBusConnection::sessionBus().call(msg, QDBus::Block, 1000);
    else
        QDBusConnection::sessionBus().asyncCall(msg);
}

void ScreenSaverInhibitor::Release() {
    poll_.stop();
    // With wanted_ false, an Inhibit reply still due releases itself.
    wanted_ = false;
    UnInhibit(true);
}

} // namespace velmo
