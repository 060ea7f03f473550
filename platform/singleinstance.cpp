#include "platform/singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

// A folder only this user can change: a real directory (no symbolic link), owned by us, writable
// by nobody else. `strict` also refuses read or search rights for others (our own fallback).
bool SafeSocketFolder(const QString& dir, bool strict) {
    struct stat st;
    if (lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != getuid())
        return false;
    return (st.st_mode & (strict ? 077 : 022)) == 0;
}

namespace {

// The socket lives in the user's runtime folder, so every user has an instance of their own.
// Without one, a folder of our own in /tmp (mode 0700, checked: another user could have made it
// first). Empty when no safe folder exists.
QString ServerPath(const QString& name) {
    if (QDir::isAbsolutePath(name))
        return name;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty() && SafeSocketFolder(dir, false))
        return dir + "/" + name;
    dir = QDir::tempPath() + "/velmo-" + QString::number(getuid());
    mkdir(QFile::encodeName(dir).constData(), 0700);
    if (!SafeSocketFolder(dir, true))
        return QString();
    return dir + "/" + name;
}
} // namespace

// Frame: int32 kind, uint32 byte count, the bytes (little endian); reply: int32.
SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(ServerPath(name)), ownerLock_(QFileInfo(name).fileName() + ".owner") {}

SingleInstance::~SingleInstance() {
    delete server_;
    server_ = nullptr;
    if (lockFd_ >= 0)
        close(lockFd_);
    if (ownerFd_ >= 0)
        close(ownerFd_);
}

bool SingleInstance::Listen() {
    if (server_)
        return true;
    // One owner of the user's files (the play list's history above all), even where the socket
    // folders of two instances differ or none is safe.
    if (ownerFd_ < 0) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
        const QByteArray path = QFile::encodeName(dir + "/" + ownerLock_);
        const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false; // another instance owns the files
        }
        ownerFd_ = fd; // -1: no data folder to lock in; the socket's lock alone decides
    }
    if (name_.isEmpty())
        return true; // no safe place for the socket: run alone, unreachable
    // The lock beside the socket decides who owns the name; it goes with its process. A live
    // instance (even one still starting and not listening yet) holds it, so its socket is never
    // removed; a socket without a lock holder is stale and is taken over.
    const QByteArray lockPath = QFile::encodeName(name_ + ".lock");
    lockFd_ = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        if (ownerFd_ >= 0) { // not the owner after all: the files stay the other one's
            close(ownerFd_);
            ownerFd_ = -1;
        }
        return false; // another instance runs
    }
    QLocalServer::removeServer(name_);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        delete server;
        return true; // first instance, but unreachable
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            s->setProperty("order", ++accepted_);
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            waiting_.removeAll(nullptr);
            while (waiting_.size() >= kMaxPeers) {
                QLocalSocket* oldest = waiting_.takeFirst();
                if (oldest && !oldest->property("done").toBool()) {
                    oldest->setProperty("done", true);
                    oldest->abort();
                    oldest->deleteLater();
                }
            }
            waiting_.append(s);
            QTimer::singleShot(kPeerTimeoutMs, s, [this, s] {
                waiting_.removeAll(s);
                if (s->property("done").toBool())
                    return;
                s->setProperty("done", true);
                s->abort();
                s->deleteLater();
            });
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->property("done").toBool() || s->bytesAvailable() < 8)
                    return;
                QDataStream in(s);
                in.setByteOrder(QDataStream::LittleEndian);
                in.startTransaction();
                qint32 kind = 0;
                quint32 size = 0;
                in >> kind >> size;
                if (size > kMaxPayload) { // not one of ours: drop it
                    s->setProperty("done", true);
                    s->abort();
                    return;
                }
                if (s->bytesAvailable() < qint64(size)) {
                    in.rollbackTransaction();
                    return;
                }
                QByteArray payload(int(size), Qt::Uninitialized);
                if (size > 0)
                    in.readRawData(payload.data(), int(size));
                in.commitTransaction();
                s->setProperty("done", true);
                waiting_.removeAll(s);
                QPointer<QLocalSocket> guard(s);
                auto reply = [guard](int32_t result) {
                    if (!guard || guard->property("replied").toBool())
                        return;
                    guard->setProperty("replied", true);
                    QDataStream out(guard.data());
                    out.setByteOrder(QDataStream::LittleEndian);
                    out << qint32(result);
                    guard->flush();
                    guard->disconnectFromServer();
                };
                if (onDeferredMessage)
                    onDeferredMessage(kind, payload, s->property("order").toULongLong(), reply);
                else
                    reply(onMessage ? onMessage(kind, payload) : 0);
            });
        }
    });
    return true;
}

namespace {
// One message on the wire: kind and payload size (little-endian 32-bit each), then the payload.
QByteArray MessageFrame(int32_t kind, const QByteArray& payload) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << qint32(kind) << quint32(payload.size());
    frame.append(payload);
    return frame;
}
} // namespace

bool SingleInstance::SendToRunning(const QString& name, int32_t kind, const QByteArray& payload,
                                   int timeoutMs, int32_t* reply) {
    if (uint32_t(payload.size()) > kMaxPayload)
        return false;
    const QString path = ServerPath(name);
    if (path.isEmpty())
        return false;
    // The running instance may still be starting: wait for its socket to appear.
    QLocalSocket s;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        s.connectToServer(path);
        if (s.waitForConnected(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        if (clock.elapsed() >= timeoutMs)
            return false;
        s.abort();
        QThread::msleep(20);
    }
    const QByteArray frame = MessageFrame(kind, payload);
    s.write(frame);
    if (!s.waitForBytesWritten(timeoutMs))
        return false;
    while (s.bytesAvailable() < 4)
        if (!s.waitForReadyRead(timeoutMs))
            return false;
    QDataStream in(&s);
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 r = 0;
    in >> r;
    if (reply)
        *reply = r;
    return true;
}

bool SingleInstance::SendAllToRunning(const QString& name, const QList<QPair<int32_t, QByteArray>>& messages,
                                      int timeoutMs) {
    for (const auto& m : messages)
        if (uint32_t(m.second.size()) > kMaxPayload)
            return false;
    const QString path = ServerPath(name);
    if (path.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    auto left = [&] { return int(std::max<qint64>(1, timeoutMs - clock.elapsed())); };
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (const auto& [kind, payload] : messages) {
        auto s = std::make_unique<QLocalSocket>();
        for (;;) { // the running instance may still be starting
            s->connectToServer(path);
            if (s->waitForConnected(left()))
                break;
            if (clock.elapsed() >= timeoutMs)
                return false;
            s->abort();
            QThread::msleep(20);
        }
        s->write(MessageFrame(kind, payload));
        if (!s->waitForBytesWritten(left()))
            return false;
        sockets.push_back(std::move(s));
    }
    for (auto& s : sockets)
        while (s->bytesAvailable() < 4)
            if (!s->waitForReadyRead(left()))
                return false;
    return true;
}

} // namespace platform
