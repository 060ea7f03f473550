// The play history file: a plain sequence of 1048-byte records, no header, count or trailer.
//
//   offset 0    1 byte   folder flag: 1 for a folder group, 0 for a file
//   offset 1    3 bytes  padding (written as zeros, never read)
//   offset 4    int32    file count (little-endian): files that follow a group record, else 0
//   offset 8    520      path, UTF-16LE, 260 units, zero-terminated and zero-filled
//   offset 528  520      display name, same rules
//
// A group record is followed directly by one record per file of the group.
#pragma once

#include <QIODevice>

#include "playlist/playitem.h"

namespace history {

constexpr int kRecordSize = 1048;
constexpr int kTextUnits = 260;

// Reads records from the device into top-level entries appended to `out`, their parent being
// `root`. Returns false when the file is damaged: a trailing partial record is ignored, and when a
// group's file records are cut short that group is dropped while the entries before it are kept. Entries
// whose path field has no terminating zero (a path that would not fit the list) are skipped with their files;
// names without one are cut to 259 units.
bool Read(QIODevice& in, PlayItem* root, PlayItem::List* out);

// Writes the top-level list as records. False when the device refused a write.
bool Write(QIODevice& out, const PlayItem::List& top);

} // namespace history
