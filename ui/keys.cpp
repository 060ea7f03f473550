/*
 * Turns key chords to and from their [Keys] text, reads the [Keys] lines of config.ini's bytes,
 * and keeps the map from chords to command names. ApplyConfig takes the lines from
 * ReadKeysSection, checks each name against the known commands, parses its value through
 * ParseKeyList and ParseKeyChord (which resolve names with KeyByName and the modifier table), and
 * hands the chords to Bind. Only Bind adds to the binding list, and it first takes the given
 * chords away from every other command, so a chord runs at most one command. KeyChordText writes a
 * chord back in the form the parser reads.
 */
#include "ui/keys.h"

#include <algorithm>

namespace velmo {

namespace {

struct NamedKey {
    const char* name;
    int vk;
};

// Names of the keys the kit delivers besides letters, digits and F1..F12; the first name of a key
// is the one written back.
const NamedKey kNamedKeys[] = {
    {"Space", 0x20},     {"Esc", 0x1B},    {"Escape", 0x1B}, {"Left", 0x25},   {"Right", 0x27},
    {"Up", 0x26},        {"Down", 0x28},   {"Enter", 0x0D},  {"Return", 0x0D}, {"Tab", 0x09},
    {"Backspace", 0x08}, {"Delete", 0x2E}, {"Del", 0x2E},
};

// Reuses NamedKey with vk holding a KeyChord modifier bit; "Control" is read but KeyChordText
// always writes "Ctrl".
const NamedKey kModifiers[] = {
    {"Ctrl", KeyChord::kCtrl},
    {"Control", KeyChord::kCtrl},
    {"Shift", KeyChord::kShift},
    {"Alt", KeyChord::kAlt},
};

// Returns 0 for any name it does not know. A single letter or digit is case-folded, so "s" gives
// 'S'. An F key needs 1 to 12 with no leading zero: "F10" gives 0x70 + 9 = 0x79, while "F01" and
// "F13" give 0.
int KeyByName(const QString& n) {
    if (n.size() == 1) {
        const QChar c = n.at(0).toUpper();
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return c.unicode();
    }
    if (n.size() >= 2 && n.size() <= 3 && (n.at(0) == QLatin1Char('F') || n.at(0) == QLatin1Char('f'))) {
        bool ok = false;
        const int f = n.mid(1).toInt(&ok);
        if (ok && n.at(1) != QLatin1Char('0') && f >= 1 && f <= 12)
            return 0x70 + f - 1;
    }
    for (const NamedKey& k : kNamedKeys)
        if (n.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.vk;
    return 0;
}

// QByteArray::trimmed also strips '\r', so files with CRLF line ends read the same as LF ones.
QByteArray Trimmed(const QByteArray& b) {
    return b.trimmed();
}

} // namespace

bool ParseKeyChord(const QString& text, KeyChord* out) {
    const QStringList parts = text.split(QLatin1Char('+'));
    KeyChord k;
    for (int i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        // An empty part rejects "Ctrl+", "+A" and an empty chord.
        if (p.isEmpty())
            return false;
        if (i + 1 < parts.size()) { // every part but the last is a modifier, each once
            int mod = 0;
            for (const NamedKey& m : kModifiers)
                if (p.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
                    mod = m.vk;
            // Only a known modifier, and each only once, so "Ctrl+Ctrl+A" fails. The last part is
            // always the key, so "Ctrl" alone fails because KeyByName gives 0. For example, "Shift
            // + Alt + 5" gives mods 2|4 = 6 and vk '5'.
            if (mod == 0 || (k.mods & mod))
                return false;
            k.mods |= mod;
        } else {
            k.vk = KeyByName(p);
        }
    }
    if (k.vk == 0)
        return false;
    *out = k;
    return true;
}

bool ParseKeyList(const QString& value, std::vector<KeyChord>* out, QString* error) {
    std::vector<KeyChord> keys;
    // A blank value yields an empty list, which unbinds the command in ApplyConfig.
    if (!value.trimmed().isEmpty()) {
        for (const QString& part : value.split(QLatin1Char(','))) {
            KeyChord k;
            // A stray comma, as in "A,,B" or "A,", is an empty chord and fails the whole list.
            if (!ParseKeyChord(part, &k)) {
                if (error)
                    *error = QStringLiteral("unknown key \"%1\"").arg(part.trimmed().left(40));
                return false;
            }
            // A repeated chord is kept once, so "Space, space" binds a single key.
            if (std::find(keys.begin(), keys.end(), k) == keys.end())
                keys.push_back(k);
        }
    }
    *out = std::move(keys);
    return true;
}

QString KeyChordText(const KeyChord& k) {
    // Modifiers are always written in the order Ctrl, Shift, Alt, whatever order they were read
    // in.
    QString t;
    if (k.mods & KeyChord::kCtrl)
        t += QStringLiteral("Ctrl+");
    if (k.mods & KeyChord::kShift)
        t += QStringLiteral("Shift+");
    if (k.mods & KeyChord::kAlt)
        t += QStringLiteral("Alt+");
    if ((k.vk >= 'A' && k.vk <= 'Z') || (k.vk >= '0' && k.vk <= '9'))
        return t + QChar(k.vk);
    if (k.vk >= 0x70 && k.vk <= 0x7B)
        return t + QStringLiteral("F%1").arg(k.vk - 0x70 + 1);
    // The first table name of a key wins, so 0x1B is written "Esc" and 0x2E is written "Delete".
    for (const NamedKey& n : kNamedKeys)
        if (n.vk == k.vk)
            return t + QLatin1String(n.name);
    // Any other key code is written as lowercase hex of at least two digits, e.g. 0x2D as "0x2d".
    return t + QStringLiteral("0x%1").arg(k.vk, 2, 16, QLatin1Char('0'));
}

std::vector<KeysLine> ReadKeysSection(const QByteArray& text) {
    std::vector<KeysLine> out;
    bool inKeys = false;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Counts every line, blanks and comments included, so the number matches the file's own
        // 1-based lines.
        ++number;
        const QByteArray line = Trimmed(raw);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const int end = line.indexOf(']');
            // Every header line ends or starts the section. "[ Keys ]" counts as [Keys], while
            // "[]" and "[keys" without "]" leave it. A second [Keys] section is read as well.
            inKeys = end > 0 && Trimmed(line.mid(1, end - 1)).toLower() == "keys";
            continue;
        }
        if (!inKeys)
            continue;
        // The cap counts the section's lines, bad ones included, and stops the whole read.
        if (int(out.size()) >= kMaxKeysLines)
            break;
        KeysLine l;
        l.line = number;
        const int eq = line.indexOf('=');
        // A line with no "=" or with nothing before it, such as "=Space", is bad; its first 40
        // bytes stand as the name for the problem text.
        if (eq <= 0) {
            l.bad = true;
            l.name = QString::fromUtf8(line.left(40));
        } else {
            l.name = QString::fromUtf8(Trimmed(line.left(eq)));
            l.value = QString::fromUtf8(Trimmed(line.mid(eq + 1)));
        }
        out.push_back(std::move(l));
    }
    return out;
}

void KeyMap::Bind(const QString& command, const std::vector<KeyChord>& keys) {
    // Removal runs before the appends, so the command's new keys are not taken away again; an
    // empty `keys` just unbinds the command.
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                   [&](const Binding& b) {
                                       return b.command == command ||
                                              std::find(keys.begin(), keys.end(), b.key) != keys.end();
                                   }),
                    bindings_.end());
    for (const KeyChord& k : keys)
        bindings_.push_back({command, k});
}

void KeyMap::ApplyConfig(const QByteArray& iniText, const QStringList& known, QStringList* problems) {
    for (const KeysLine& l : ReadKeysSection(iniText)) {
        const QString where = QStringLiteral("config.ini [Keys] line %1: ").arg(l.line);
        if (l.bad) {
            if (problems)
                *problems << where + QStringLiteral("no \"=\" (ignored)");
            continue;
        }
        // Names are lowercased before the lookup, so entries of `known` must be lowercase to
        // match.
        const QString name = l.name.toLower();
        if (!known.contains(name)) {
            if (problems)
                *problems << where + QStringLiteral("no command \"%1\" (ignored)").arg(l.name.left(40));
            continue;
        }
        std::vector<KeyChord> keys;
        QString error;
        // A value that fails leaves the command's current keys as they were. A later valid line
        // for the same command replaces an earlier one, because Bind drops the command's old keys.
        if (!ParseKeyList(l.value, &keys, &error)) {
            if (problems)
                *problems << where + error + QStringLiteral(" (ignored)");
            continue;
        }
        Bind(name, keys);
    }
}

QString KeyMap::Find(const KeyChord& pressed) const {
    for (const Binding& b : bindings_)
        if (b.key == pressed)
            return b.command;
    // Falls back to the bare key only when the press had modifiers and no binding matched exactly.
    // For example, Shift+Space runs Space's command unless Shift+Space has a binding of its own.
    if (pressed.mods != 0) {
        const KeyChord bare{pressed.vk, 0};
        for (const Binding& b : bindings_)
            if (b.key == bare)
                return b.command;
    }
    return QString();
}

// Returns the keys in the order Bind received them.
std::vector<KeyChord> KeyMap::KeysOf(const QString& command) const {
    std::vector<KeyChord> out;
    for (const Binding& b : bindings_)
        if (b.command == command)
            out.push_back(b.key);
    return out;
}

} // namespace velmo
