#include "ui/update.h"

#include "online/service.h"
#include "platform/modules.h"
#include "ui/dialogs.h"
#include "ui/maindlg.h"

namespace velmo {

namespace {
ProgramStarter g_starter;

TipText ToTip(const update::TipTexts& t) {
    TipText tip;
    tip.title = t.titleName;
    tip.message = t.proText;
    tip.line1 = t.flushStr1;
    tip.line2 = t.flushStr2;
    tip.line3 = t.flushStr3;
    tip.okText = t.okText;
    tip.cancelText = t.cancelText;
    return tip;
}

} // namespace

void SetUpdaterStarter(ProgramStarter starter) {
    g_starter = std::move(starter);
}

QString UpdaterPath() {
    return platform::ProgramFile(platform::ExecutableDir(), QStringLiteral("AutoUpdate"));
}

int AppUpdateUi::ShowTip(const update::TipTexts& texts) {
    return RunTip(main_, ToTip(texts));
}

void AppUpdateUi::StartUpdater(const QStringList& arguments) {
    const QString path = UpdaterPath();
    // Values the updater would refuse: it is not started, so the program does not quit for it.
    started_ = update::UpdaterArgumentsValid(arguments) &&
               (g_starter ? g_starter(path, arguments) : platform::StartProgram(path, arguments));
    if (!started_)
        RunTip(main_, Notice(QStringLiteral("无法启动更新程序,请到官网下载最新版本")));
}

void AppUpdateUi::ExitApp() {
    if (main_ && started_) // an updater that did not start: the program goes on
        main_->ExitApp();
}

bool OfferUpdateAtStartup() {
    AppUpdateUi ui(nullptr);
    return update::OfferUpdateAtStartup(ui) && ui.Started();
}

void CheckForUpdateFromMenu(CMainDlg* main) {
    AppUpdateUi ui(main);
    update::CheckForUpdateCommand(ui);
}

void OfferLateUpdate(CMainDlg* main) {
    AppUpdateUi ui(main);
    if (update::OfferUpdateAtStartup(ui) && ui.Started())
        ui.ExitApp();
}

} // namespace velmo
