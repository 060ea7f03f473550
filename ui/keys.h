// Keys as data: key chords, their names as config.ini's [Keys] section writes them, and the map
// from chords to command names that the one key handler (ui/commands.h) reads.
//
// Pure functions on text (Qt Core only, no window), so that the [Keys] reader can be tested and
// fuzzed alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace velmo {

// A key with its modifiers: the kit's virtual key (kit/events.h numbers: letters and digits as
// their upper-case ASCII codes, F1..F12 = 0x70..0x7B) and Ctrl / Shift / Alt.
struct KeyChord {
    enum : int { kCtrl = 1, kShift = 2, kAlt = 4 };
    int vk = 0;
    int mods = 0;
    bool operator==(const KeyChord& o) const { return vk == o.vk && mods == o.mods; }
    bool operator!=(const KeyChord& o) const { return !(*this == o); }
};

// "Ctrl+Right", "Space", "F1", "s", "Shift + Alt + 5": key and modifier names without regard to
// case, joined by "+". False for anything else (an unknown name, a modifier alone, two keys).
bool ParseKeyChord(const QString& text, KeyChord* out);
// A [Keys] value: chords separated by commas; an empty value is no key at all. False (with the
// reason in *error) when any chord is bad; *out is then left alone.
bool ParseKeyList(const QString& value, std::vector<KeyChord>* out, QString* error = nullptr);
// The chord as [Keys] and the keys overview write it: "Ctrl+Right", "Space", "F1".
QString KeyChordText(const KeyChord& k);

// config.ini's [Keys] lines in file order: name and value (spaces around both trimmed; section
// names without regard to case; lines without "=" come back with `bad` set). At most kMaxLines.
struct KeysLine {
    int line = 0; // 1-based line number in the file
    QString name, value;
    bool bad = false;
};
constexpr int kMaxKeysLines = 1000;
std::vector<KeysLine> ReadKeysSection(const QByteArray& iniText);

// Which command (by name) each chord runs.
class KeyMap {
  public:
    // The command's keys become `keys` (none: unbound); a key another command had moves here.
    void Bind(const QString& command, const std::vector<KeyChord>& keys);
    // Applies the [Keys] lines of config.ini's bytes: a line naming a command of `known` rebinds
    // it; a line with another name, no "=" or a bad key is ignored and described in *problems.
    void ApplyConfig(const QByteArray& iniText, const QStringList& known, QStringList* problems);
    // The command a key press runs: the chord as pressed, else the key without its modifiers (so
    // that a key held with Shift does what it does alone unless the chord has a binding of its
    // own). Empty: none.
    QString Find(const KeyChord& pressed) const;
    std::vector<KeyChord> KeysOf(const QString& command) const;

  private:
    struct Binding {
        QString command;
        KeyChord key;
    };
    std::vector<Binding> bindings_;
};

} // namespace velmo
