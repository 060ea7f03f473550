// Which files the play list accepts: a check of the file name's extension against the built-in
// table of formats. The file itself is never opened.
#pragma once

#include <QString>
#include <QStringList>

// Longest path the play list and its history file can hold, in UTF-16 units (the history
// record's text fields have room for 260 units including the terminating zero).
constexpr int kMaxPathUnits = 259;

// True when a path fits the play list: at most kMaxPathUnits units and no zero unit inside.
bool PathFits(const QString& path);

// The text after the last '.' of the whole path (not only of its last component), or an empty
// text when the path has no '.'.
QString FileExtension(const QString& path);

// True when the extension of the path, in upper case, names a recognised format. Paths of any
// length are checked; the add operations refuse the ones that do not fit (see PathFits).
bool IsSupportedMedia(const QString& path);

// The recognised extensions (upper case), in the table's order. For the desktop's MIME types.
QStringList RecognisedMediaExtensions();
