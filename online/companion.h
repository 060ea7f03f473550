#pragma once
// The three companion tools of the control bar's tools menu ("批量处理"): the table, the install
// request handed to the advertisement module, and the rules that turn the module's status texts
// into the menu label of the tool chosen last.
#include <functional>

#include <QString>

namespace companion {

struct CompanionTool {
    int number;            // 1..3
    int menuItem;          // tools menu item: number + 8
    QString menuLabel;     // "批量视频格式转换", ...
    QString productName;   // "Velmo视频格式转换器", ...
    QString folder;        // "VelmoConvert", ...
    QString installerFile; // last path segment of the download URL
};

// The tool with that number (1..3), or nullptr.
const CompanionTool* ToolByNumber(int number);
// Tool number of a tools menu item (9..11 → 1..3), 0 for other items.
int ToolForMenuItem(int menuItem);

// The request to the advertisement module's RunAction.
struct InstallRequest {
    QString action;    // "install"
    QString parameter; // the tool's download URL (endpoints::CompanionToolUrl)
    QString extra;     // "proname:" + product name + ";configurl:" + folder + "/config.ini"
};
InstallRequest InstallRequestFor(int number);

// The advertisement manager's RunAction (action, parameter, extra), provided by the window layer.
using RunActionFn =
    std::function<void(const QString& action, const QString& parameter, const QString& extra)>;
// Issues the request for the tool; does nothing for an unknown number.
void InstallCompanionTool(int number, const RunActionFn& runAction);

// The module's status text as the program receives it: "adStatus('" + text + "')".
QString WrapStatus(const QString& moduleText);

// What one status report changes.
struct StatusEffect {
    enum Busy { kKeep, kSet, kClear };
    Busy busy = kKeep;
    bool reopenMenu = false; // pop the tools menu up again at its last position
    QString label;           // new label of the current tool's menu item
};
// The rules, checked in this order on the wrapped text: exactly "adStatus('download;')" (busy,
// "正在下载", reopen); containing "process" (the text between the last ";" and the last "'");
// "download" ("正在下载"); "install" ("正在安装"); "ok" (busy cleared, the tool's menu label);
// "error;<reason>" (busy cleared, the reason); anything else (the whole wrapped text).
StatusEffect MapToolStatus(const QString& wrapped, int currentTool);

// The notice shown when a tool is chosen while another is being downloaded or installed.
QString BusyNotice();

// The tools menu's state as the control bar keeps it: busy flag and current tool.
class CompanionToolState {
  public:
    enum ChooseResult { kSent, kBusy, kNotATool };
    // A tools menu item was chosen. When busy: kBusy (the caller shows BusyNotice()) and nothing
    // is sent. Otherwise the tool becomes the current tool and its request is issued.
    ChooseResult Choose(int menuItem, const RunActionFn& runAction);
    // A status report (wrapped text) arrived: updates the busy flag and says what to show.
    StatusEffect OnStatus(const QString& wrapped);

    bool busy() const { return busy_; }
    int currentTool() const { return currentTool_; }

  private:
    bool busy_ = false;
    int currentTool_ = 1;
};

} // namespace companion
