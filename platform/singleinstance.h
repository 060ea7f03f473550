#pragma once
// One running instance per user. The first instance listens on a local socket (per user, named
// "Velmovia.exe" by default); a later instance hands it one message {kind, bytes} (the copy-data
// kinds: 1 = open the UTF-16 path in the bytes, 2 = activate) and waits for its reply before it
// exits.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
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
    // folder the process runs as the first instance but cannot be reached.
    bool Listen();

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

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
    quint64 accepted_ = 0;
};

// Whether a folder may hold the socket: a real directory (no symbolic link) owned by this user
// and writable by nobody else; `strict` also refuses any right for group and others.
bool SafeSocketFolder(const QString& dir, bool strict);

} // namespace platform
