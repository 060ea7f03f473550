// The keys overview ("快捷键" in the main menu, F1): every command with its keys, in the
// program's dialog look.
#pragma once

#include "kit/hostwnd.h"
#include "ui/keys.h"

#include <QList>
#include <QPair>
#include <functional>

class CMainDlg;

namespace velmo {

// The overview's rows: what the command is called and its keys ("Ctrl+右方向键、F1"; "—" when the
// command has none), in the order of the command table.
QList<QPair<QString, QString>> KeysOverviewRows(const KeyMap& keys);
// A chord as the overview writes it (keys with Chinese names: "空格", "左方向键").
QString KeyChordLabel(const KeyChord& k);

class KeysDlg : public kit::HostDialog {
    Q_OBJECT
  public:
    explicit KeysDlg(const KeyMap& keys);

  protected:
    bool OnInitDialog() override;

  private:
    KeyMap keys_;
};

// Shows the overview modally (owned by the video in full screen). Tests replace the runner.
void ShowKeysOverview(CMainDlg* main, const KeyMap& keys);
void SetKeysOverviewRunner(std::function<void(QWidget* owner, const KeyMap& keys)> runner);

} // namespace velmo
