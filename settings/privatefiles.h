// The data folder's files belong to the user alone and are read with care: folders are 0700 and
// files 0600 (no rights for group or others), and a file is read only when it is a regular file,
// never more than a cap. A FIFO, a device or a link to one (say to /dev/zero) is refused with a
// line on standard error; the caller goes on with its defaults and leaves the file as it is.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace privatefiles {

// Owner read and write: what a new file of the data folder is created with.
inline constexpr QFileDevice::Permissions kFileRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

enum class ReadResult {
    Read,    // *out holds the whole file
    Missing, // there is no such file
    Refused, // there is something, but not a regular file of at most `cap` bytes that could be read
};

// Reads the file at `path` whole, as long as it is a regular file (also behind a link) of at most
// `cap` bytes; it is opened without blocking, so a FIFO never holds the caller. Refusals are said
// on standard error with the path and the reason.
ReadResult ReadFile(const QString& path, qint64 cap, QByteArray* out);

// Writes `bytes` as the whole content of the file at `path`, created 0600 when missing. Only a
// regular file of its own is written: a FIFO, a device or a link there is refused (without
// blocking) and left as it is. True when every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes);

// Creates the folder with 0700, and its missing parents the same way (existing ones are left
// alone). True when it is a folder afterwards.
bool MakeFolder(const QString& path);

// Takes every right of group and others off the folder and the folders and files inside it
// (links are not followed): what an older version left readable is made private.
void Tighten(const QString& folder);

} // namespace privatefiles
