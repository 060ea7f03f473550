// The per-user data folder and its configuration file "config.ini".
//
// The data folder holds "config.ini", the play history "binary", the folder "res" (the
// background picture) and the folder "log". "config.ini" is read and written with
// private-profile semantics: section and key names match without regard to case, spaces around
// keys and values do not count, and a write changes one key and keeps every other line as it was.
#pragma once

#include <QString>

// $XDG_DATA_HOME (default ~/.local/share) + "/Velmovia/"; always ends with '/'. Empty when no
// home folder can be determined (every file operation then fails quietly).
QString DataDir();

// Creates the data folder, its "res" folder and the default four-line "config.ini" when they are
// missing. An existing "config.ini" is never changed. Returns true when the file exists afterwards.
bool EnsureConfigFile();

// The key's value from "config.ini", or `def` when the file, section or key is missing. Values
// longer than 25999 UTF-16 units are cut to that length.
QString ReadIniString(const QString& section, const QString& key, const QString& def);

// ReadIniString with the default as decimal text, read as an optional sign and the leading
// decimal digits (no digits give 0).
int ReadIniInt(const QString& section, const QString& key, int def);

// Sets the key to the value, creating the section, the key or the file as needed (the data folder
// must exist). Every other line of the file is kept byte for byte. Returns false on failure or
// when the section, key or value could not be stored as one line.
bool WriteIniString(const QString& section, const QString& key, const QString& value);
