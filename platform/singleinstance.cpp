#include "platform/singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QVariant>
#include <unistd.h>

namespace platform {

namespace {
// The socket lives in the user's runtime folder, so every user has an instance of their own.
QString ServerPath(const QString& name) {
    if (QDir::isAbsolutePath(name))
        return name;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + "/velmo-" + QString::number(getuid());
    QDir().mkpath(dir);
    return dir + "/" + name;
}

bool Answers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(1000);
}
} // namespace

// Frame: int32 kind, uint32 byte count, the bytes (little endian); reply: int32.
SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(ServerPath(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Listen() {
    if (server_)
        return true;
    // Someone answers: another instance runs.
    if (Answers(name_))
        return false;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        // Nobody answered: a socket left by a crashed instance; take it over.
        QLocalServer::removeServer(name_);
        if (!server->listen(name_)) {
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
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
                QPointer<QLocalSocket> guard(s);
                const qint32 result = onMessage ? onMessage(kind, payload) : 0;
                if (!guard)
                    return;
                QDataStream out(s);
                out.setByteOrder(QDataStream::LittleEndian);
                out << result;
                s->flush();
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::SendToRunning(const QString& name, int32_t kind, const QByteArray& payload,
                                   int timeoutMs, int32_t* reply) {
    if (uint32_t(payload.size()) > kMaxPayload)
        return false;
    QLocalSocket s;
    s.connectToServer(ServerPath(name));
    if (!s.waitForConnected(timeoutMs))
        return false;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << qint32(kind) << quint32(payload.size());
    frame.append(payload);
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

} // namespace platform
