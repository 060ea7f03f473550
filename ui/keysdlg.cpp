/*
 * Builds the keys overview from a KeyMap and shows it. KeyChordLabel swaps the key's part of
 * KeyChordText for a Chinese label where one exists, KeysOverviewRows makes one row per command
 * table entry, and KeysDlg splits those rows into two columns and sets its own height from them.
 * ShowKeysOverview picks the owner, then runs either the runner that tests install or the modal
 * dialog, and in both cases calls RePlaceListWindow at the end.
 */
#include "ui/keysdlg.h"

#include "player/player.h"
#include "ui/commands.h"
#include "ui/maindlg.h"

#include <QFontMetrics>
#include <algorithm>

namespace velmo {

namespace {

// An empty function here means the real dialog is shown.
std::function<void(QWidget*, const KeyMap&)>& Runner() {
    static std::function<void(QWidget*, const KeyMap&)> run;
    return run;
}

} // namespace

QString KeyChordLabel(const KeyChord& k) {
    static const struct {
        int vk;
        const char* label;
    } kLabels[] = {
        {0x20, "空格"},     {0x25, "左方向键"}, {0x27, "右方向键"}, {0x26, "上方向键"},
        {0x28, "下方向键"}, {0x0D, "回车"},     {0x08, "退格"},
    };
    const QString text = KeyChordText(k);
    for (const auto& l : kLabels)
        if (l.vk == k.vk) {
            // Keeps the modifier prefix up to the last "+": "Ctrl+Right" becomes "Ctrl+" followed
            // by the label. Without a "+", lastIndexOf gives -1 and only the label remains.
            const int plus = text.lastIndexOf(QLatin1Char('+'));
            return text.left(plus + 1) + QString::fromUtf8(l.label);
        }
    return text;
}

QList<QPair<QString, QString>> KeysOverviewRows(const KeyMap& keys) {
    QList<QPair<QString, QString>> rows;
    for (const Command& c : CommandTable()) {
        QStringList names;
        for (const KeyChord& k : keys.KeysOf(QString::fromLatin1(c.name)))
            names << KeyChordLabel(k);
        rows.append({QString::fromUtf8(c.label),
                     names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral("、"))});
    }
    return rows;
}

KeysDlg::KeysDlg(const KeyMap& keys) : kit::HostDialog(QStringLiteral("LAYOUT:XML_KEYS")), keys_(keys) {}

bool KeysDlg::OnInitDialog() {
    const QList<QPair<QString, QString>> rows = KeysOverviewRows(keys_);
    // Rounds up, so the first column gets the extra row: 7 rows give half = 4, rows 0 to 3 on the
    // left and 4 to 6 on the right.
    const int half = (rows.size() + 1) / 2;
    QStringList names[2], keys[2];
    for (int i = 0; i < rows.size(); ++i) {
        names[i / half] << rows[i].first;
        keys[i / half] << rows[i].second;
    }
    for (int col = 0; col < 2; ++col) {
        if (kit::Element* e = FindChildByName(QStringLiteral("keys_names%1").arg(col + 1)))
            e->SetText(names[col].join(QLatin1Char('\n')));
        if (kit::Element* e = FindChildByName(QStringLiteral("keys_keys%1").arg(col + 1)))
            e->SetText(keys[col].join(QLatin1Char('\n')));
    }
    // As tall as its rows need: the caption and the rows' top above them, the hint and the button
    // below.
    if (kit::Element* e = FindChildByName(QStringLiteral("keys_names1"))) {
        const int rowsHeight = QFontMetrics(e->font()).lineSpacing() * half;
        // The first name column's top within the dialog, plus its lines, plus 70 for the hint and
        // button. For example, 60 + 20 × 4 + 70 = 210, which is raised to the minimum of 240.
        const int h = e->mapTo(this, QPoint(0, 0)).y() + rowsHeight + 70;
        resize(width(), std::max(h, 240));
    }
    return true;
}

void ShowKeysOverview(CMainDlg* main, const KeyMap& keys) {
    // In full screen the player widget owns the dialog.
    QWidget* owner = main->InFullScreen() ? static_cast<QWidget*>(main->Player()) : main;
    // The runner path skips MenuOpening and MenuClosed, but the list window is still placed again
    // afterwards.
    if (Runner()) {
        Runner()(owner, keys);
    } else {
        KeysDlg dlg(keys);
        main->MenuOpening(); // full screen: the cursor stays visible over the dialog
        dlg.DoModal(owner);
        main->MenuClosed();
    }
    main->Player()->RePlaceListWindow();
}

// Passing an empty function brings back the real dialog.
void SetKeysOverviewRunner(std::function<void(QWidget*, const KeyMap&)> runner) {
    Runner() = std::move(runner);
}

} // namespace velmo
