// The command line of the velmo program and the paths of later instances: options, help and
// version, the media paths as local paths, and how gathered paths reach the main window.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class CMainDlg;

namespace velmo {

// The command line as the desktop's programs read it, before anything else (no display is needed
// for --help and --version): "--help"/"-h" and "--version" are answered on standard output;
// "--" ends the options, so that later arguments are paths even when they start with "-"; any
// other argument that starts with "-" (before "--") is an unknown option. "-" alone is a path.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList args; // the path arguments in order, for CommandLinePaths
    QString error;    // Action::Error: the one line for standard error
};
CommandLine ParseCommandLine(const QStringList& args);
QString HelpText();
QString VersionText();
// Exit code of an unknown option.
inline constexpr int kExitUsage = 2;

// The media paths of the command line (arguments after the program's name): one path when there
// is one argument, or when the arguments joined by spaces name an existing file (an unquoted path
// with spaces); otherwise one path per argument. Each is made absolute (LocalPathOf against the
// current folder); what names no local path is left out.
QStringList CommandLinePaths(const QStringList& args);

// A path or URI from outside (command line, MPRIS, a later instance) as the absolute local path
// it names, or empty when it names none: `file:` URIs of this machine are taken, other schemes
// never (the player opens local files only). A relative path is resolved against `baseDir`, and
// refused when `baseDir` is empty. Double quotes around or in the path are dropped.
QString LocalPathOf(const QString& input, const QString& baseDir = QString());

// Hands a message of a later instance to the main window: it comes back from the tray or from
// being minimised and to the front (a later process cannot raise it on X11), then opens the path
// (kind 1) or only shows itself (kind 2).
void DeliverInstanceMessage(CMainDlg* main, int32_t kind, const QByteArray& payload);

// Several paths of later instances, gathered: one path is opened like copy-data kind 1 (played
// as a file, a folder is opened like a dropped one); several are opened like a drop of all of
// them (supported files and folders' files join the list, the first plays).
void DeliverInstancePaths(CMainDlg* main, const QStringList& paths);

// How long a running instance waits for more paths of later instances before opening them
// together (milliseconds after the last one).
inline constexpr int kPathGatherMs = 250;
// How long a later instance waits for the running one to have opened its paths.
inline constexpr int kInstanceReplyMs = 10000;

} // namespace velmo
