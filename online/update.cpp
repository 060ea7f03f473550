/*
 * Builds the update dialog texts and the updater's arguments from the process-wide service record,
 * and runs the two update paths: the offer at start-up and the menu command. Both paths read
 * updateAvailable, so the record must be filled (BuildAppInfo, SetVersionInfo, LoadServiceInfo)
 * before either runs; otherwise no offer appears. On OK both reach the updater through
 * LaunchUpdater, which hands versionCode and versionInformation to UpdateUi as two separate
 * arguments.
 */
#include "update.h"

#include "online/service.h"

#include <QRegularExpression>

namespace update {

TipTexts StartupOfferTexts() {
    TipTexts t;
    t.titleName = QStringLiteral("更新");
    t.proText = QStringLiteral("发现新版本，是否立即升级到最新版本?");
    // The start-up offer shows the service's own release notes as one text, while the menu offer
    // below uses three fixed lines.
    t.flushStr1 = service::GetAppInfo().updateMemo;
    t.okText = QStringLiteral("下载更新");
    t.cancelText = QStringLiteral("取消");
    return t;
}

TipTexts MenuOfferTexts() {
    TipTexts t;
    t.titleName = QStringLiteral("更新");
    t.proText = QStringLiteral("发现新版本，是否立即升级到最新版本?");
    t.flushStr1 = QStringLiteral("1、修复预览偶尔导致程序崩溃的问题；");
    t.flushStr2 = QStringLiteral("2、优化程序,提升程序的运行效率；");
    t.flushStr3 = QStringLiteral("3、修复其他累积的bug。");
    t.okText = QStringLiteral("下载更新");
    t.cancelText = QStringLiteral("取消");
    return t;
}

TipTexts NoUpdateTexts() {
    TipTexts t;
    t.titleName = QStringLiteral("提示");
    t.proText = QStringLiteral("当前已是最新版!");
    t.okText = QStringLiteral("确定");
    t.cancelText = QStringLiteral("取消");
    return t;
}

QString UpdaterParameters() {
    const AppInfo& info = service::GetAppInfo();
    return info.versionCode + QLatin1Char(' ') + info.versionInformation;
}

QStringList UpdaterArguments() {
    const AppInfo& info = service::GetAppInfo();
    return {info.versionCode, info.versionInformation};
}

bool UpdaterArgumentsValid(const QStringList& arguments) {
    // Both patterns are anchored and compiled once: "115" passes the code check, "1.1.5" fails it,
    // and "540115001" passes the information check.
    static const QRegularExpression code(QStringLiteral("^[0-9]{1,32}$"));
    static const QRegularExpression information(QStringLiteral("^[0-9A-Za-z-]{1,96}$"));
    return arguments.size() == 2 && code.match(arguments[0]).hasMatch() &&
           information.match(arguments[1]).hasMatch();
}

void LaunchUpdater(UpdateUi& ui) {
    ui.StartUpdater(UpdaterArguments());
}

bool OfferUpdateAtStartup(UpdateUi& ui) {
    if (!service::GetAppInfo().updateAvailable)
        return false;
    // Cancel (2) and a closed dialog (8) both decline, so no updater starts.
    if (ui.ShowTip(StartupOfferTexts()) != kTipOk)
        return false;
    LaunchUpdater(ui);
    return true;
}

void CheckForUpdateCommand(UpdateUi& ui) {
    if (service::GetAppInfo().updateAvailable) {
        if (ui.ShowTip(MenuOfferTexts()) == kTipOk) {
            LaunchUpdater(ui);
            // Exits only after OK; the start-up path returns true instead and leaves ending the
            // process to its caller.
            ui.ExitApp();
        }
        return;
    }
    // The result is ignored, since either button only closes the notice.
    ui.ShowTip(NoUpdateTexts());
}

} // namespace update
