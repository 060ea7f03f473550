#pragma once
// One running instance per user. The first instance listens on a local socket (per user, named
// "Velmovia.exe" by default); a later instance hands it one message {kind, bytes} (the copy-data
// kinds: 1 = open the UTF-16 path in the bytes, 2 = activate) and waits for its reply before it
// exits.
#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& name = QStringLiteral("Velmovia.exe"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (it now listens); false when another instance
    // holds the name (a lock file beside the socket, held for the process's life). A socket left
    // behind by a crashed instance is taken over; a live one is never touched. The socket lies
    // in $XDG_RUNTIME_DIR, else in /tmp/velmo-<uid> (mode 0700, owner checked); without a safe
    // folder the process runs as the first instance but cannot be reached (Reachable() false).
    // Ownership of the user's files is decided apart from the socket, by a second lock in the
    // application's data folder: false also when another instance holds that one, so two owners
    // never run, whatever folder each found for its socket.
    bool Listen();

    // Whether later instances can reach this one (false without a safe socket folder).
    bool Reachable() const { return server_ != nullptr; }

    // Handler for messages from later instances, called on the thread that owns this object; its
    // result goes back to the sender.
    std::function<int32_t(int32_t kind, const QByteArray& payload)> onMessage;

    // Instead of onMessage: a handler that answers when it has done the work, possibly later
    // (`reply` may be called once, from the owner's thread; not calling it leaves the sender to
    // its time-out). `order` counts connections in the order they were accepted, so that
    // messages a later instance sends one right after the other keep their order even when
    // their bytes are read in another.
    std::function<void(int32_t kind, const QByteArray& payload, quint64 order,
                       std::function<void(int32_t result)> reply)>
        onDeferredMessage;

    // Sends one message to the running instance and waits for its reply (waiting for its socket
    // while it starts). Returns false when no instance answered in time.
    static bool SendToRunning(const QString& name, int32_t kind, const QByteArray& payload,
                              int timeoutMs = 5000, int32_t* reply = nullptr);

    // Sends several messages, each on a connection of its own opened in order, all before any
    // reply is awaited (the running instance may answer only once it has handled them all), then
    // waits for every reply. Returns false when not every message was answered in time.
    static bool SendAllToRunning(const QString& name, const QList<QPair<int32_t, QByteArray>>& messages,
                                 int timeoutMs = 5000);

    // Largest payload accepted (a path is at most a few hundred bytes).
    static constexpr uint32_t kMaxPayload = 64 * 1024;
    // A peer that has not sent its whole message this long after connecting is cut off, and no
    // more than kMaxPeers peers wait at once (a new one cuts off the one waiting longest), so
    // silent peers can neither pile up nor keep others out. Nothing here blocks the thread.
    static constexpr int kPeerTimeoutMs = 3000;
    static constexpr int kMaxPeers = 8;

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
    quint64 accepted_ = 0;
    QString ownerLock_; // the lock in the data folder, named after the instance name
    int ownerFd_ = -1;
    QList<QPointer<QLocalSocket>> waiting_; // peers whose message is not in yet, oldest first
};

// Whether a folder may hold the socket: a real directory (no symbolic link) owned by this user
// and writable by nobody else; `strict` also refuses any right for group and others.
bool SafeSocketFolder(const QString& dir, bool strict);

} // namespace platform
