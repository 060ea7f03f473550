// libFuzzer target: the "config.ini" reader and the single-key writer.
#include <cstdint>
#include <cstdlib>

#include "settings/ini.h"

namespace {
void Check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QString value;
    for (const char* key : {"sid", "pid", "fsi"}) {
        if (ini::Lookup(text, QStringLiteral("App"), QString::fromLatin1(key), &value))
            Check(value.size() <= ini::kMaxValueUnits);
    }
    // A key named by the first bytes of the input (letters only) in the section "App".
    QString key;
    for (size_t i = 0; i < size && i < 8 && ((data[i] | 0x20) >= 'a' && (data[i] | 0x20) <= 'z'); ++i)
        key += QChar(data[i]);
    if (key.isEmpty())
        key = QStringLiteral("fsi");

    // After a write the key reads back as written, and writing it again changes nothing.
    QByteArray out;
    Check(ini::Update(text, QStringLiteral("App"), key, QStringLiteral("1"), &out));
    Check(ini::Lookup(out, QStringLiteral("app"), key.toUpper(), &value) && value == QStringLiteral("1"));
    QByteArray twice;
    Check(ini::Update(out, QStringLiteral("App"), key, QStringLiteral("1"), &twice) && twice == out);
    // Other sections keep what they had, and so do the section's other keys.
    QString before, after;
    const bool had = ini::Lookup(text, QStringLiteral("Other"), key, &before);
    Check(ini::Lookup(out, QStringLiteral("Other"), key, &after) == had && before == after);
    for (const char* other : {"sid", "pid", "fsi"}) {
        const QString name = QString::fromLatin1(other);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            continue;
        before.clear();
        after.clear();
        const bool there = ini::Lookup(text, QStringLiteral("App"), name, &before);
        Check(ini::Lookup(out, QStringLiteral("App"), name, &after) == there && before == after);
    }
    return 0;
}
