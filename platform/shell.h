#pragma once
// Desktop services: opening URLs and files with the user's programs, showing a file in the file
// manager, and a plain modal message box for use before the kit is up.
#include <QString>

class QWidget;

namespace platform {

// Opens a URL ("https://...") or a local file with the desktop's default program (the shell's
// "open"). Never builds a command line from the text. Returns false when nothing could open it.
bool ShellOpen(const QString& urlOrPath);

// Whether a local file that the player cannot play may be handed to the desktop's program for its
// type: judged by its content, never by its name. Sound, pictures of motion, plain text and
// unknown binary data may; programs, scripts, desktop entries, shared objects, archives and every
// other known type may not, nor a file with execute rights or anything but a regular file.
bool MayHandOverToDesktop(const QString& path);

// Shows a file selected in the file manager (org.freedesktop.FileManager1.ShowItems over D-Bus);
// falls back to opening the containing folder.
bool ShowInFolder(const QString& path);

// Modal message box with an OK button and the given caption ("提示"). Returns when closed. The
// text is plain text, whatever it holds (no markup, no links).
void MessageBox(QWidget* owner, const QString& text, const QString& caption);

// The same box without an owner, not modal and shown without taking the keyboard: for news that
// comes while the user is busy with the program (a crash report's answer over a playing video).
// Returns at once (from any thread: the box is shown on the UI thread); it goes when closed.
void PassiveMessageBox(const QString& text, const QString& caption);

} // namespace platform
