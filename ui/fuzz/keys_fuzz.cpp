// libFuzzer target: config.ini's [Keys] section and the key names of its values.
#include <cstdint>
#include <cstdlib>

#include "ui/keys.h"

namespace {
void Check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    using velmo::KeyChord;
    velmo::KeyMap keys;
    keys.Bind(QStringLiteral("play_pause"), {{0x20, 0}});
    keys.Bind(QStringLiteral("seek_forward"), {{0x27, 0}});
    keys.Bind(QStringLiteral("snapshot"), {{'S', 0}});
    const QStringList known = {QStringLiteral("play_pause"), QStringLiteral("seek_forward"),
                               QStringLiteral("snapshot"), QStringLiteral("speed_up")};
    QStringList problems;
    keys.ApplyConfig(text, known, &problems);

    // Every value that reads writes back to the same chords; every bound key runs one command, the
    // one that lists it.
    int lines = 0;
    for (const velmo::KeysLine& l : velmo::ReadKeysSection(text)) {
        ++lines;
        std::vector<KeyChord> chords;
        if (l.bad || !velmo::ParseKeyList(l.value, &chords))
            continue;
        for (const KeyChord& k : chords) {
            KeyChord again;
            Check(velmo::ParseKeyChord(velmo::KeyChordText(k), &again) && again == k);
        }
    }
    Check(lines <= velmo::kMaxKeysLines && problems.size() <= lines);
    for (const QString& name : known)
        for (const KeyChord& k : keys.KeysOf(name))
            Check(keys.Find(k) == name);

    // The whole input as one value.
    std::vector<KeyChord> chords;
    if (velmo::ParseKeyList(QString::fromUtf8(text), &chords))
        for (const KeyChord& k : chords)
            Check(k.vk != 0 && (k.mods & ~(KeyChord::kCtrl | KeyChord::kShift | KeyChord::kAlt)) == 0);
    return 0;
}
