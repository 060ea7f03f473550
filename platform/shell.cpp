/*
 * Hands work to the desktop through Qt: ShellOpen turns text into a QUrl and passes it to
 * QDesktopServices; MayHandOverToDesktop filters files by their content's MIME type; ShowInFolder
 * asks the file manager over the session D-Bus and falls back to opening the folder. Both message
 * boxes force plain text; one is modal on the caller's thread, the other is created on qApp's
 * thread.
 */
#include "platform/shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QUrl>

namespace platform {

static QUrl ToUrl(const QString& s) {
    const QUrl u(s, QUrl::StrictMode);
    // "C:" style or plain paths are files; URLs have a scheme of two or more letters.
    if (u.isValid() && u.scheme().size() > 1 && !QFileInfo(s).isAbsolute())
        return u;
    return QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath());
}

bool ShellOpen(const QString& urlOrPath) {
    // Whitespace-only text is refused, and the trimmed text is what gets converted.
    if (urlOrPath.trimmed().isEmpty())
        return false;
    return QDesktopServices::openUrl(ToUrl(urlOrPath.trimmed()));
}

bool MayHandOverToDesktop(const QString& path) {
    const QFileInfo fi(path);
    // isFile follows links, so symbolic links are refused separately; execute rights refuse any
    // type.
    if (!fi.isFile() || fi.isSymLink() || fi.isExecutable())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fi, QMimeDatabase::MatchContent);
    const QString name = type.name();
    return name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")) ||
           name == QLatin1String("application/octet-stream") || name == QLatin1String("text/plain");
}

bool ShowInFolder(const QString& path) {
    const QFileInfo fi(path);
    if (path.isEmpty())
        return false;
    QDBusMessage msg =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of file URIs and a startup id, which is left empty.
    msg << QStringList{QUrl::fromLocalFile(fi.absoluteFilePath()).toString()} << QString();
    // Blocks up to 3000 ms; an error, a timeout or no file manager service gives a non-reply type
    // and the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absolutePath()));
}

void MessageBox(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    // Texts may come from a server (a report's reply): shown as they are, never as rich text.
    box.setTextFormat(Qt::PlainText);
    // exec runs a local event loop until the box is closed.
    box.exec();
}

void PassiveMessageBox(const QString& text, const QString& caption) {
    // The functor runs in qApp's thread (queued when called from another thread); text and caption
    // are captured by value, so the caller's strings need not outlive the call.
    QMetaObject::invokeMethod(qApp, [text, caption] {
        auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        // Nobody keeps the pointer, so the box deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
}

} // namespace platform
