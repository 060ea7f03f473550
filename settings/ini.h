// Private-profile text handling behind "config.ini", on the file's bytes (no file access), so it
// can be tested and fuzzed alone.
#pragma once

#include <QByteArray>
#include <QString>

namespace ini {

// Longest value handed back; longer values are cut to this many UTF-16 units.
constexpr int kMaxValueUnits = 25999;

// Looks the key up in the section. Section and key names match without case, spaces around keys
// and values do not count, and one pair of matching quotes around a value is removed. Returns
// false when the section or key is missing.
bool Lookup(const QByteArray& text, const QString& section, const QString& key, QString* value);

// The text with the key set to the value: the first matching key line is replaced, or a line is
// added at the end of the first matching section, or the section is appended. Every other line
// keeps its bytes. Returns false (and leaves *out alone) when the names or the value cannot be
// written as one line (line breaks, '=' in a key, ']' in a section, empty names).
bool Update(const QByteArray& text, const QString& section, const QString& key, const QString& value,
            QByteArray* out);

} // namespace ini
