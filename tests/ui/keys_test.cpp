// The command table and keys as data without a window: key names, the default keys, and what a
// [Keys] section of config.ini does to them (bad lines ignored, each with a line).
#include "ui/commands.h"
#include "ui/keys.h"
#include "ui/keysdlg.h"

#include <gtest/gtest.h>

#include <set>

using velmo::Cmd;
using velmo::KeyChord;

namespace {

constexpr int C = KeyChord::kCtrl, S = KeyChord::kShift, A = KeyChord::kAlt;

TEST(Keys, ChordNamesReadAndWriteBack) {
    const struct {
        const char* text;
        bool ok;
        KeyChord key;
        const char* written; // as written back
    } cases[] = {
        {"Space", true, {0x20, 0}, "Space"},
        {"ctrl+right", true, {0x27, C}, "Ctrl+Right"},
        {" Shift + Alt + 5 ", true, {'5', S | A}, "Shift+Alt+5"},
        {"Alt+Ctrl+s", true, {'S', C | A}, "Ctrl+Alt+S"},
        {"Control+Escape", true, {0x1B, C}, "Ctrl+Esc"},
        {"F1", true, {0x70, 0}, "F1"},
        {"f12", true, {0x7B, 0}, "F12"},
        {"Del", true, {0x2E, 0}, "Delete"},
        {"F13", false, {}, nullptr},
        {"F0", false, {}, nullptr},
        {"F01", false, {}, nullptr},
        {"Ctrl", false, {}, nullptr},        // a modifier alone
        {"Ctrl+Ctrl+A", false, {}, nullptr}, // a modifier twice
        {"A+B", false, {}, nullptr},         // two keys
        {"Ctrl+", false, {}, nullptr},
        {"", false, {}, nullptr},
        {"é", false, {}, nullptr},
        {"Hyper+A", false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting the chord at {-1, -1} makes any write by a failed parse visible, because no
        // real key code or modifier set equals this value.
        KeyChord k{-1, -1};
        ASSERT_EQ(velmo::ParseKeyChord(QString::fromUtf8(c.text), &k), c.ok);
        if (!c.ok) {
            EXPECT_EQ(k, (KeyChord{-1, -1})) << "left alone";
            continue;
        }
        EXPECT_EQ(k, c.key);
        EXPECT_EQ(velmo::KeyChordText(k), QString::fromLatin1(c.written));
        // Round trip: the written form from KeyChordText must parse back to the same chord, so
        // every name it writes must also be accepted on input.
        KeyChord again;
        ASSERT_TRUE(velmo::ParseKeyChord(velmo::KeyChordText(k), &again));
        EXPECT_EQ(again, k);
    }
    // The list starts with one entry so the test can show that an all-blank value clears it rather
    // than leaving it unchanged.
    std::vector<KeyChord> list{{1, 1}};
    QString error;
    EXPECT_TRUE(velmo::ParseKeyList(QStringLiteral("  "), &list, &error));
    EXPECT_TRUE(list.empty()) << "an empty value is no key";
    // "Ctrl+Right" and "ctrl+right" parse to the same chord, and the result keeps it once, in
    // first-seen order, before F5.
    EXPECT_TRUE(velmo::ParseKeyList(QStringLiteral("Ctrl+Right, F5,ctrl+right"), &list, &error));
    EXPECT_EQ(list, (std::vector<KeyChord>{{0x27, C}, {0x74, 0}}));
    EXPECT_FALSE(velmo::ParseKeyList(QStringLiteral("F5,,F6"), &list, &error));
    EXPECT_FALSE(velmo::ParseKeyList(QStringLiteral("F5, Nope"), &list, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Nope"))) << error.toStdString();
    EXPECT_EQ(list.size(), 2u) << "a bad value leaves the list alone";
}

// Every Cmd has one row with a name of its own; rows with keys have keys that read; a key runs one
// command; today's keys run what they always ran.
TEST(Keys, TheTableAndTodaysDefaultKeys) {
    // Each name is collected here so a repeated name fails the insert, and the count is compared
    // with the table size afterwards.
    std::set<QString> names;
    // The loop relies on Cmd values running from 0 to Count - 1, with CommandOf(Cmd(i)) returning
    // the row whose id is i.
    for (int i = 0; i < int(Cmd::Count); ++i) {
        const velmo::Command& c = velmo::CommandOf(Cmd(i));
        EXPECT_EQ(int(c.id), i) << "no row for command " << i;
        EXPECT_TRUE(names.insert(QString::fromLatin1(c.name)).second) << c.name;
        EXPECT_EQ(velmo::FindCommand(QString::fromLatin1(c.name)), &c);
        std::vector<KeyChord> keys;
        // A null keys field means the command has no default key, so only rows that have one are
        // checked for a parseable list.
        if (c.keys) {
            EXPECT_TRUE(velmo::ParseKeyList(QString::fromLatin1(c.keys), &keys)) << c.name;
        }
    }
    EXPECT_EQ(velmo::CommandTable().size(), names.size());

    const velmo::KeyMap keys = velmo::DefaultKeyMap();
    // An empty command means the key runs nothing. Shift+S and S both run snapshot, so one command
    // can hold several default keys.
    const struct {
        KeyChord key;
        const char* command;
    } today[] = {
        {{0x20, 0}, "play_pause"},
        {{0x25, 0}, "seek_back"},
        {{0x27, 0}, "seek_forward"},
        {{0x26, 0}, "volume_up"},
        {{0x28, 0}, "volume_down"},
        {{0x1B, 0}, "leave_fullscreen"},
        {{'C', 0}, "speed_up"},
        {{'X', 0}, "speed_down"},
        {{'Z', 0}, "normal_speed"},
        {{'K', 0}, "keep_speed"},
        {{'R', 0}, "resume"},
        {{'H', 0}, "from_beginning"},
        {{'S', 0}, "snapshot"},
        {{'V', 0}, "next_subtitle"},
        {{'B', 0}, "next_audio"},
        {{0x70, 0}, "keys_overview"},
        {{'S', S}, "snapshot"},
        {{0x27, C}, "seek_forward"},
        {{'Q', 0}, ""},
        {{0x71, 0}, ""},
    };
    for (const auto& t : today)
        EXPECT_EQ(keys.Find(t.key), QString::fromLatin1(t.command))
            << velmo::KeyChordText(t.key).toStdString();
}

// Only commands with a default key list are passed to ApplyConfig as bindable, and the test below
// expects set_speed to be rejected as no command.
QStringList Known() {
    QStringList known;
    for (const velmo::Command& c : velmo::CommandTable())
        if (c.keys)
            known << QString::fromLatin1(c.name);
    return known;
}

TEST(Keys, ConfigRebindsAndIgnoresBadLines) {
    const QByteArray ini = "[App]\n"
                           "seek_forward=F9\n" // another section: not a key binding
                           "[ keys ]\r\n"
                           "Seek_Forward = Ctrl+Right, F8\r\n" // names without case
                           "snapshot=Ctrl+Shift+P\n"
                           "play_pause=\n"         // unbound: Space does nothing
                           "speed_up=F8\n"         // F8 moves from seek_forward to speed_up
                           "volume_up=Ctrl+Nope\n" // bad key: the line is ignored, Up stays
                           "no_such_command=F2\n"
                           "set_speed=F3\n" // takes a value: no key
                           "just some words\n"
                           "; a comment\n"
                           "\n"
                           "[Subtitle]\n"
                           "next_audio=F4\n";
    // Reported line numbers count from the top of the whole file, 1-based, with \r\n endings.
    // Blank and ';' lines, and lines in other sections, produce no problem.
    velmo::KeyMap keys = velmo::DefaultKeyMap();
    QStringList problems;
    keys.ApplyConfig(ini, Known(), &problems);
    // Each line in the section replaces that command's key list. F8 is first given to seek_forward
    // and then to speed_up, and the later line wins. Plain Right and S lose their commands, and F9
    // and F4 from [App] and [Subtitle] stay unbound.
    const struct {
        KeyChord key;
        const char* command;
    } after[] = {
        {{0x27, C}, "seek_forward"},
        {{0x77, 0}, "speed_up"},
        {{0x27, 0}, ""},
        {{'P', C | S}, "snapshot"},
        {{'S', 0}, ""},
        {{0x20, 0}, ""},
        {{0x26, 0}, "volume_up"},
        {{'C', 0}, ""},
        {{0x71, 0}, ""},
        {{0x72, 0}, ""},
        {{0x73, 0}, ""},
        {{0x78, 0}, ""},
        {{'B', 0}, "next_audio"},
    };
    for (const auto& a : after)
        EXPECT_EQ(keys.Find(a.key), QString::fromLatin1(a.command))
            << velmo::KeyChordText(a.key).toStdString();
    ASSERT_EQ(problems.size(), 4) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("config.ini [Keys] line 8: unknown key \"Ctrl+Nope\"")))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains(QStringLiteral("line 9: no command \"no_such_command\"")));
    EXPECT_TRUE(problems[2].contains(QStringLiteral("line 10: no command \"set_speed\"")));
    EXPECT_TRUE(problems[3].contains(QStringLiteral("line 11: no \"=\"")));
}

TEST(Keys, OverviewListsEveryCommandWithItsKeys) {
    velmo::KeyMap keys = velmo::DefaultKeyMap();
    // Bind replaces seek_forward's keys with both arrows, and the overview joins them in this
    // order with "、".
    keys.Bind(QStringLiteral("seek_forward"), {{0x27, 0}, {0x27, C}});
    const auto rows = velmo::KeysOverviewRows(keys);
    // The overview has one row per command, including commands with no keys.
    ASSERT_EQ(rows.size(), int(velmo::CommandTable().size()));
    // A label that is not found yields "(missing)", so a failed lookup shows up as a readable
    // mismatch.
    auto keysOf = [&](const char* label) {
        for (const auto& r : rows)
            if (r.first == QString::fromUtf8(label))
                return r.second;
        return QStringLiteral("(missing)");
    };
    EXPECT_EQ(keysOf("播放 / 暂停"), QStringLiteral("空格"));
    EXPECT_EQ(keysOf("快进 5 秒"), QStringLiteral("右方向键、Ctrl+右方向键"));
    EXPECT_EQ(keysOf("正常速度"), QStringLiteral("Z"));
    EXPECT_EQ(keysOf("快捷键"), QStringLiteral("F1"));
    // A command with no keys is shown as "—" instead of an empty string.
    EXPECT_EQ(keysOf("停止"), QStringLiteral("—"));
}

} // namespace
