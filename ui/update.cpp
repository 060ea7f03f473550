#include "ui/update.h"

#include "online/service.h"
#include "platform/modules.h"
#include "ui/dialogs.h"
#include "ui/maindlg.h"
#include "ui/servicequery.h"

#include <memory>
#include <utility>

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

namespace {
// The service request the menu's check relies on: the start-up one, or the menu's own after it
// failed. While one is on its way the check waits for it (within its own time-outs).
enum class Request { None, InFlight, Failed, Answered };
Request g_request = Request::None;
bool g_menuWaiting = false;
std::unique_ptr<ServiceQuery> g_ownQuery;

void RunMenuCheck() {
    AppUpdateUi ui(ExistingMainDlg());
    update::CheckForUpdateCommand(ui);
}

// A request ended; true when a waiting menu check took its answer.
bool RequestEnded(bool succeeded) {
    g_request = succeeded ? Request::Answered : Request::Failed;
    if (!std::exchange(g_menuWaiting, false))
        return false;
    if (ExistingMainDlg())
        RunMenuCheck();
    return true;
}
} // namespace

void FollowStartupRequest(ServiceQuery& query, bool answered) {
    g_menuWaiting = false;
    g_ownQuery.reset();
    if (answered) {
        g_request = query.Succeeded() ? Request::Answered : Request::Failed;
        return;
    }
    g_request = Request::InFlight;
    query.OnLateAnswer([&query] {
        // A menu check that waited for this answer shows it; the start-up offer would repeat it.
        if (!RequestEnded(query.Succeeded()))
            if (CMainDlg* m = ExistingMainDlg())
                OfferLateUpdate(m);
    });
}

void CheckForUpdateFromMenu(CMainDlg* main) {
    if (g_request == Request::InFlight) {
        g_menuWaiting = true;
        return;
    }
    if (g_request == Request::Failed) {
        // The start-up request got no answer: ask again, and check when the answer is in.
        g_request = Request::InFlight;
        g_menuWaiting = true;
        g_ownQuery = std::make_unique<ServiceQuery>();
        g_ownQuery->OnLateAnswer([] {
            const bool ok = g_ownQuery && g_ownQuery->Succeeded();
            RequestEnded(ok);
        });
        return;
    }
    AppUpdateUi ui(main);
    update::CheckForUpdateCommand(ui);
}

void EndServiceRequests() {
    g_ownQuery.reset();
    g_menuWaiting = false;
    g_request = Request::None;
}

void OfferLateUpdate(CMainDlg* main) {
    AppUpdateUi ui(main);
    if (update::OfferUpdateAtStartup(ui) && ui.Started())
        ui.ExitApp();
}

} // namespace velmo
