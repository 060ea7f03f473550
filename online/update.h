#pragma once
// The update offer: the program learns from the start-up service answer whether a newer version
// is published, offers it in the message dialog and hands the work to the separate updater.
// The dialog, starting the updater and ending the application belong to the window layer, which
// provides them through UpdateUi.
#include <QString>
#include <QStringList>

namespace update {

// Texts for the message dialog (layout "LAYOUT:XML_TIP"), by element name.
struct TipTexts {
    QString titleName;  // title_name
    QString proText;    // pro_text
    QString flushStr1;  // flush_str1
    QString flushStr2;  // flush_str2
    QString flushStr3;  // flush_str3
    QString okText;     // btn_dir_ok
    QString cancelText; // btn_dir_cancel
};

// Results of the message dialog.
enum TipResult { kTipOk = 1, kTipCancel = 2, kTipClosed = 8 };

class UpdateUi {
  public:
    virtual ~UpdateUi() = default;
    // Shows the message dialog modally (owned by the main window when it exists); returns a
    // TipResult.
    virtual int ShowTip(const TipTexts& texts) = 0;
    // Starts the updater program "AutoUpdate" next to the executable with the given arguments
    // (each one argument, no shell). Whether it started is not examined.
    virtual void StartUpdater(const QStringList& arguments) = 0;
    // The main window's exit procedure (playback stopped, history saved, main window destroyed).
    virtual void ExitApp() = 0;
};

TipTexts StartupOfferTexts(); // "更新", the prompt, updateMemo, "下载更新" / "取消"
TipTexts MenuOfferTexts();    // "更新", the prompt, three fixed lines, "下载更新" / "取消"
TipTexts NoUpdateTexts();     // "提示", "当前已是最新版!", "确定" / "取消"

// The updater's parameter text: versionCode, one space, versionInformation ("115 540115001"),
// and the same as an argument list.
QString UpdaterParameters();
QStringList UpdaterArguments();

// Whether the updater takes `arguments`: exactly the version code (digits) and the version
// information (letters, digits and "-", as config.ini's pid and sid). The updater refuses
// anything else, so the program checks before it would quit for an updater that ends at once.
bool UpdaterArgumentsValid(const QStringList& arguments);

// Start-up: when an update is available, offer it; on OK start the updater and return true (the
// start-up sequence then ends the process with code 0). False otherwise.
bool OfferUpdateAtStartup(UpdateUi& ui);

// Menu command "检查更新": the menu offer (OK starts the updater and exits the application) or
// "当前已是最新版!". Asks the service nothing new.
void CheckForUpdateCommand(UpdateUi& ui);

void LaunchUpdater(UpdateUi& ui);

} // namespace update
