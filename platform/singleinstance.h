#pragma once
// One running instance per user. The first instance listens on a local socket (per user, named
// "Velmovia.exe" by default); a later instance hands it one message {kind, bytes} (the copy-data
// kinds: 1 = open the UTF-16 path in the bytes, 2 = activate) and waits for its reply before it
// exits.
#include <QByteArray>
#include <QObject>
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

    // Sends one message to the running instance and waits for its reply (waiting for its socket
    // while it starts). Returns false when no instance answered in time.
    static bool SendToRunning(const QString& name, int32_t kind, const QByteArray& payload,
                              int timeoutMs = 5000, int32_t* reply = nullptr);

    // Largest payload accepted (a path is at most a few hundred bytes).
    static constexpr uint32_t kMaxPayload = 64 * 1024;

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
};

// Whether a folder may hold the socket: a real directory (no symbolic link) owned by this user
// and writable by nobody else; `strict` also refuses any right for group and others.
bool SafeSocketFolder(const QString& dir, bool strict);

} // namespace platform
