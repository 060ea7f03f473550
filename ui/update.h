// The update offers of the window set: the start-up offer (before the main window exists), the
// main menu's "检查更新", and starting the updater program "AutoUpdate" from the program's own
// folder with its two arguments.
#pragma once

#include "online/update.h"

#include <QString>
#include <QStringList>
#include <functional>

class CMainDlg;
class QWidget;

namespace velmo {
class ServiceQuery;
}

namespace velmo {

// The window layer's side of the update offer: TipDlg (through RunTip), the updater started by
// absolute path with an argument list, CMainDlg::ExitApp. When the updater cannot be started it
// says so ("无法启动更新程序…") and StartUpdater reports false; the program keeps running then.
class AppUpdateUi : public update::UpdateUi {
  public:
    explicit AppUpdateUi(CMainDlg* main = nullptr) : main_(main) {}
    int ShowTip(const update::TipTexts& texts) override;
    void StartUpdater(const QStringList& arguments) override;
    void ExitApp() override;
    bool Started() const { return started_; }

  private:
    CMainDlg* main_;
    bool started_ = false;
};

// Where the updater lies (the executable's folder) and how it is started; tests replace the
// starter. An empty function restores the real one.
using ProgramStarter = std::function<bool(const QString& absolutePath, const QStringList& arguments)>;
void SetUpdaterStarter(ProgramStarter starter);
QString UpdaterPath();

// Start-up: when the service reported a newer version, offer it (no owner). True when the user
// accepted and the updater started: the program then ends with 0 before the main window exists.
bool OfferUpdateAtStartup();

// Main menu item 4 "检查更新": the menu offer, OK → updater and ExitApp; or "当前已是最新版!".
// While the start-up service request is still on its way, the check waits for its answer (the
// request's own time-outs) and shows the result then, instead of the start-up offer; after a
// start-up request that failed it sends a request of its own and checks when that is answered.
void CheckForUpdateFromMenu(CMainDlg* main);

// Start-up: the service request after the first window's short wait (`answered`: it was in).
// An answer that comes later goes to a menu check waiting for it, or else to OfferLateUpdate.
// `query` must outlive the event loop.
void FollowStartupRequest(ServiceQuery& query, bool answered);
// Ends a request of the menu's own and forgets the state (at exit, in tests).
void EndServiceRequests();

// A start-up answer that came after the main window was created: the start-up offer then, owned
// by the main window; OK → updater and ExitApp.
void OfferLateUpdate(CMainDlg* main);

} // namespace velmo
