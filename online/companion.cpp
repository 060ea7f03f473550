/*
 * Maps tools-menu items to companion tools, builds each tool's install request and sends it
 * through a RunAction the caller supplies, and turns the module's wrapped status texts into label
 * and busy changes. CompanionToolState ties these together. Choose records the current tool and
 * sends its request unless a download is under way. OnStatus runs each report through
 * MapToolStatus with that current tool, so the label shown on completion names it, and then
 * applies the busy change the report carries.
 */
#include "companion.h"

#include "online/endpoints.h"

namespace companion {

const CompanionTool* ToolByNumber(int number) {
    // Rows are in number order, so tool n sits at index n - 1, which is what the lookup below
    // relies on.
    static const CompanionTool kTools[3] = {
        {1, 9, QStringLiteral("批量视频格式转换"), QStringLiteral("Velmo视频格式转换器"),
         QStringLiteral("VelmoConvert"), QStringLiteral("VelmoConvertIns.exe")},
        {2, 10, QStringLiteral("批量视频压缩"), QStringLiteral("Velmo视频压缩软件"),
         QStringLiteral("VelmoShrink"), QStringLiteral("VelmoShrinkIns.exe")},
        {3, 11, QStringLiteral("视频剪切合并"), QStringLiteral("Velmo视频分割合并软件"),
         QStringLiteral("VelmoSplice"), QStringLiteral("VelmoSplice.exe")},
    };
    if (number < 1 || number > 3)
        return nullptr;
    return &kTools[number - 1];
}

int ToolForMenuItem(int menuItem) {
    // Items 9, 10 and 11 map to tools 1, 2 and 3 by subtracting 8; every other item gives 0, which
    // Choose treats as not a tool.
    return menuItem >= 9 && menuItem <= 11 ? menuItem - 8 : 0;
}

InstallRequest InstallRequestFor(int number) {
    InstallRequest r;
    const CompanionTool* tool = ToolByNumber(number);
    if (!tool)
        return r;
    r.action = QStringLiteral("install");
    // The endpoint list is zero-based, so tool 1 asks for URL index 0.
    r.parameter = endpoints::CompanionToolUrl(number - 1);
    r.extra = QStringLiteral("proname:") + tool->productName + QStringLiteral(";configurl:") + tool->folder +
              QStringLiteral("/config.ini");
    return r;
}

void InstallCompanionTool(int number, const RunActionFn& runAction) {
    if (!ToolByNumber(number) || !runAction)
        return;
    const InstallRequest r = InstallRequestFor(number);
    runAction(r.action, r.parameter, r.extra);
}

QString WrapStatus(const QString& moduleText) {
    return QStringLiteral("adStatus('") + moduleText + QStringLiteral("')");
}

QString BusyNotice() {
    return QStringLiteral("请等待下载安装完成");
}

StatusEffect MapToolStatus(const QString& wrapped, int currentTool) {
    StatusEffect e;
    // Only the bare download report sets busy and reopens the menu; a download text with anything
    // after the semicolon falls to the plain download branch below and changes only the label.
    if (wrapped == QLatin1String("adStatus('download;')")) {
        e.busy = StatusEffect::kSet;
        e.reopenMenu = true;
        e.label = QStringLiteral("正在下载");
    } else if (wrapped.contains(QLatin1String("process"))) {
        // The progress value sits between the last ";" and the closing quote.
        const qsizetype semicolon = wrapped.lastIndexOf(QLatin1Char(';'));
        // Example: adStatus('process;45%') puts from just after the last ';' and quote at the
        // closing quote, so the label is 45%. With no ';' from is 0 and the label runs from the
        // start; if the quote is not past from the label is empty.
        const qsizetype quote = wrapped.lastIndexOf(QLatin1Char('\''));
        const qsizetype from = semicolon + 1;
        e.label = quote > from ? wrapped.mid(from, quote - from) : QString();
    } else if (wrapped.contains(QLatin1String("download"))) {
        e.label = QStringLiteral("正在下载");
    } else if (wrapped.contains(QLatin1String("install"))) {
        e.label = QStringLiteral("正在安装");
    } else if (wrapped.contains(QLatin1String("ok"))) {
        e.busy = StatusEffect::kClear;
        const CompanionTool* tool = ToolByNumber(currentTool);
        e.label = tool ? tool->menuLabel : QString();
    } else if (wrapped.startsWith(QLatin1String("adStatus('error;")) &&
               wrapped.endsWith(QLatin1String("')"))) {
        // A failed download or check ends the tool's run: its reason replaces the label, and the
        // tools can be chosen again.
        e.busy = StatusEffect::kClear;
        // The prefix is 16 characters and the closing "')" is 2, so adStatus('error;timeout')
        // yields timeout. The contains checks above run first, so an error text reaches this
        // branch only when it holds none of process, download, install or ok.
        const qsizetype from = qsizetype(sizeof("adStatus('error;") - 1);
        e.label = wrapped.mid(from, wrapped.size() - from - 2);
    } else {
        // Unrecognised reports are shown as they arrive, wrapper included.
        e.label = wrapped;
    }
    return e;
}

CompanionToolState::ChooseResult CompanionToolState::Choose(int menuItem, const RunActionFn& runAction) {
    const int number = ToolForMenuItem(menuItem);
    if (number == 0)
        return kNotATool;
    // The menu item is checked before busy, so a non-tool item gives kNotATool even while a
    // download is running.
    if (busy_)
        return kBusy;
    // Set before the request goes out, so the status reports that follow are mapped to this tool.
    currentTool_ = number;
    InstallCompanionTool(number, runAction);
    return kSent;
}

StatusEffect CompanionToolState::OnStatus(const QString& wrapped) {
    StatusEffect e = MapToolStatus(wrapped, currentTool_);
    // kKeep leaves the flag as it was; only the bare download report sets it, and only ok or an
    // error report clears it.
    if (e.busy == StatusEffect::kSet)
        busy_ = true;
    if (e.busy == StatusEffect::kClear)
        busy_ = false;
    return e;
}

} // namespace companion
