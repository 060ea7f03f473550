#include "ui/startup.h"

#include "kit/hostwnd.h"
#include "kit/resources.h"
#include "kit/uithread.h"
#include "online/dumpreport.h"
#include "online/service.h"
#include "platform/locale.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/singleinstance.h"
#include "player/messages.h"
#include "player/player.h"
#include "settings/datadir.h"
#include "ui/appexit.h"
#include "ui/cmdline.h"
#include "ui/dialogs.h"
#include "ui/historysave.h"
#include "ui/maindlg.h"
#include "ui/mpris.h"
#include "ui/screensaver.h"
#include "ui/servicequery.h"
#include "ui/startupbox.h"
#include "ui/update.h"
#include "ui/webengine.h"
#include "ui/xdisplay.h"
#include "zhandler/engine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSessionManager>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

namespace {

// The session manager's quit and other Quit events of the application take the path of "退出"
// while the main window exists.
class QuitFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Quit && o == qApp) {
            if (CMainDlg* m = ExistingMainDlg()) {
                m->ExitApp();
                return true;
            }
        }
        return false;
    }
};
// Runs `answer` once a modal window opens while it lives (the windows it blocks are told).
class AnswerWhenBlocked : public QObject {
  public:
    explicit AnswerWhenBlocked(std::function<void()> answer) : answer_(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowBlocked && answer_)
            std::exchange(answer_, nullptr)();
        return false;
    }

  private:
    std::function<void()> answer_;
};
} // namespace

DumpCatchMgr* RegisterCrashObserver(platform::ModuleLoader& loader, CDumpCatchObserverBase* observer,
                                    const QString& reportFolder) {
    // Reports go to the data folder only; without one (no home folder) there is no crash
    // reporting rather than a folder relative to wherever the program was started.
    if (!QDir::isAbsolutePath(reportFolder)) {
        std::fprintf(stderr, "velmo: no data folder (no home folder?): crash reports are off\n");
        return nullptr;
    }
    const QString caption = QStringLiteral("提示");
    platform::Module* m = loader.Load(QStringLiteral("catchhelper"));
    if (!m) {
        StartupMessageBox(QStringLiteral("无法加载DLL,catchhelper.dll"), caption);
        return nullptr;
    }
    auto get = m->Function<GetDumpCatchExportFn>("getBLLDumpCatchMgrExportInterface");
    if (!get) {
        StartupMessageBox(QStringLiteral("无法获取导出函数,getBLLDumpCatchMgrExportInterface"), caption);
        return nullptr;
    }
    DumpCatchExport* ex = get();
    DumpCatchMgr* mgr = ex ? ex->GetManager() : nullptr;
    if (!mgr) {
        StartupMessageBox(QStringLiteral("函数返回空,getBLLDumpCatchMgrExportInterface"), caption);
        return nullptr;
    }
    mgr->AddObserver(observer);
    mgr->Start(QFile::encodeName(reportFolder).constData());
    return mgr;
}

// ---- PendingReportDelivery ----

PendingReportDelivery::PendingReportDelivery(DumpCatchMgr* crash, report::CBLLDumpCatchUpload* upload)
    : upload_(upload), thread_([crash] { crash->DeliverPending(); }) {}

PendingReportDelivery::~PendingReportDelivery() {
    Stop();
}

void PendingReportDelivery::Stop() {
    if (!thread_.joinable())
        return;
    upload_->Cancel();
    thread_.join();
}

report::MessageBoxFn ReportBoxOnUi(report::MessageBoxFn show) {
    return [show](const QString& caption, const QString& text) {
        kit::PostToUi(nullptr,
                      [show, caption, text] { show(caption, text); }); // refused once the loop has ended
    };
}

// ---- the program ----

int RunVelmo(int argc, char** argv) {
    // Options first: help and version need no display, and an unknown option starts nothing.
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(rawArgs);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s\n", commandLine.error.toLocal8Bit().constData());
        return kExitUsage;
    case CommandLine::Action::Run:
        break;
    }
    // The engine binds its renderer to an X11 window and the window set places top-level windows
    // by screen coordinates: use Qt's X11 platform (through XWayland in a Wayland session) unless
    // the user chose another one that can work (e.g. "offscreen"; never Wayland's).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform || std::strstr(platform, "wayland"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without an X display Qt would end with a message about its platform plugins: say what is
    // missing instead.
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !XDisplayReachable()) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            std::fprintf(stderr, "velmo: no X display is available (DISPLAY=%s cannot be reached)\n",
                         display);
        else
            std::fprintf(stderr, "velmo: no X display is available (DISPLAY is unset)\n");
        return kExitNoDisplay;
    }
    // The engine's diagnostics are for developers: shown only when VELMO_ENGINE_LOG is set.
    if (!std::getenv("VELMO_ENGINE_LOG"))
        engine_set_log_quiet(1);
    // The installation's identity values, from "config.ini" (created when missing).
    service::BuildAppInfo();
    // Qt sees the program's name only: its own options would take arguments meant as paths.
    static int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Window titles in any locale, also without LANG (see platform/locale.h).
    platform::UseUtf8CharacterType();
    QApplication::setApplicationName(QStringLiteral("Velmovia"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations(); // Qt's own dialogs speak Chinese like the rest

    // The media paths of the command line.
    const QStringList paths = CommandLinePaths(commandLine.args);

    // 1. One instance.
    const QString instanceName = QStringLiteral("Velmovia.exe");
    platform::SingleInstance instance(instanceName);
    if (!instance.Listen()) {
        bool reached = false;
        if (paths.isEmpty())
            reached = platform::SingleInstance::SendToRunning(instanceName, velmo::CD_ACTIVATE, QByteArray());
        // One message per path, in order, all sent before the answers: the running instance
        // opens them together and answers each once they are open.
        QList<QPair<int32_t, QByteArray>> messages;
        for (const QString& p : paths)
            messages.append({velmo::CD_OPEN_PATH, kit::Utf16Payload(p)});
        if (!messages.isEmpty())
            reached = platform::SingleInstance::SendAllToRunning(instanceName, messages, kInstanceReplyMs);
        // Never a second owner of the play list: one that cannot be reached is only named.
        if (!reached) {
            std::fprintf(stderr, "velmo: another instance is running and cannot be reached (no safe "
                                 "folder for its socket); not starting a second one\n");
            return kExitInstanceUnreachable;
        }
        return 0;
    }
    // Messages that come before the main window exists (during the start-up update offer) are
    // kept and delivered when it does. Paths that come one right after the other (a later
    // instance with several paths sends one message each) are gathered and opened together.
    // A path is answered once it has been opened, so that the later instance ends only then;
    // messages kept for later are answered when kept.
    std::vector<std::pair<int32_t, QByteArray>> early;
    std::map<quint64, QString> gathered; // by the order the connections came in
    std::vector<std::function<void(int32_t)>> unanswered;
    QTimer gatherTimer;
    gatherTimer.setSingleShot(true);
    gatherTimer.setInterval(kPathGatherMs);
    QObject::connect(&gatherTimer, &QTimer::timeout, &app, [&gathered, &unanswered] {
        QStringList batch;
        for (const auto& entry : std::exchange(gathered, {}))
            batch << entry.second;
        auto replies =
            std::make_shared<std::vector<std::function<void(int32_t)>>>(std::exchange(unanswered, {}));
        auto answer = [replies] {
            for (auto& reply : std::exchange(*replies, {}))
                reply(1);
        };
        // A modal notice on the way ("所选项中没有一个支持文件") waits for the user: the paths
        // have gone as far as they go without the user, so the later instance is answered then.
        AnswerWhenBlocked blocked(answer);
        if (CMainDlg* m = ExistingMainDlg())
            DeliverInstancePaths(m, batch);
        answer();
    });
    instance.onDeferredMessage = [&early, &gathered, &unanswered,
                                  &gatherTimer](int32_t kind, const QByteArray& payload, quint64 order,
                                                std::function<void(int32_t)> reply) {
        if (kind != velmo::CD_OPEN_PATH && kind != velmo::CD_ACTIVATE) {
            reply(0); // other kinds are not for other processes
            return;
        }
        // Only absolute local paths are taken from other processes.
        if (kind == velmo::CD_OPEN_PATH && LocalPathOf(kit::TextFromUtf16Payload(payload)).isEmpty()) {
            reply(0);
            return;
        }
        CMainDlg* m = ExistingMainDlg();
        if (!m) {
            early.emplace_back(kind, payload);
        } else if (kind == velmo::CD_ACTIVATE) {
            DeliverInstanceMessage(m, kind, payload);
        } else {
            gathered[order] = kit::TextFromUtf16Payload(payload);
            unanswered.push_back(std::move(reply));
            gatherTimer.start();
            return;
        }
        reply(1);
    };

    // SIGTERM, SIGINT and the session manager end the program like "退出".
    bool quitDuringStartup = false;
    platform::QuitSignals quitSignals([&quitDuringStartup](int) {
        if (CMainDlg* m = ExistingMainDlg()) {
            m->ExitApp();
        } else {
            quitDuringStartup = true;
            EndModalDialogs();
        }
    });
    QuitFilter quitFilter;
    app.installEventFilter(&quitFilter);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) {
        if (CMainDlg* m = ExistingMainDlg())
            m->PlayList()->SaveHistory();
    });

    // 2. Crash reporting; the module stays loaded until the end.
    platform::ModuleLoader loader;
    report::CBLLDumpCatchUpload upload(ReportBoxOnUi(
        [](const QString& caption, const QString& text) { platform::PassiveMessageBox(text, caption); }));
    const QString dataDir = DataDir();
    DumpCatchMgr* crash = RegisterCrashObserver(
        loader, &upload, dataDir.isEmpty() ? QString() : dataDir + QStringLiteral("crash"));

    // The version values and the service request, which runs while the kit comes up.
    service::SetVersionInfo();
    ServiceQuery query;

    // 3. The kit and its resources.
    kit::Init();
    // 4. The web engine (the advertisement pages' script binding needs it); without the module
    // the program goes on without it.
    WebEngine& web = GetWebEngine();
    web.Start(loader);

    // 5. and 6. The service's answer, if it is in, and the start-up update offer.
    const bool answered = query.WaitAndApply(kServiceBudgetMs);
    if (answered && !quitDuringStartup && OfferUpdateAtStartup()) {
        web.Shutdown();
        if (crash)
            crash->Stop();
        return 0;
    }
    if (quitDuringStartup) {
        web.Shutdown();
        if (crash)
            crash->Stop();
        return 0;
    }

    // 7. The main window.
    CMainDlg* mainDlg = GetMainDlg();
    if (!mainDlg)
        return 1;
    QObject::connect(mainDlg, &QObject::destroyed, &app, [] { QCoreApplication::exit(0); });
    new HistoryAutoSave(mainDlg->PlayList(), mainDlg);
    FollowStartupRequest(query, answered);
    // Media keys and desktop widgets (MPRIS), and the screensaver held off while a video plays.
    Mpris mpris;
    mpris.Register();
    ScreenSaverInhibitor screensaver;
    if (paths.size() == 1)
        kit::SendCopyData(mainDlg, velmo::CD_OPEN_PATH, kit::Utf16Payload(paths.first()));
    else if (!paths.isEmpty())
        mainDlg->DropFlow(paths);
    QStringList earlyPaths;
    for (const auto& m : early) {
        if (m.first == velmo::CD_OPEN_PATH) {
            earlyPaths << kit::TextFromUtf16Payload(m.second);
        } else if (CMainDlg* main = ExistingMainDlg()) {
            DeliverInstancePaths(main, std::exchange(earlyPaths, QStringList()));
            DeliverInstanceMessage(main, m.first, m.second);
        }
    }
    if (CMainDlg* main = ExistingMainDlg())
        DeliverInstancePaths(main, earlyPaths);
    early.clear();
    // A crash report left by the last run, sent while the window is up; its reply box comes once
    // the event loop runs.
    std::optional<PendingReportDelivery> report;
    if (crash)
        report.emplace(crash, &upload);

    // 8. The event loop, then shutdown in reverse.
    const int rc = app.exec();
    EndServiceRequests();
    screensaver.Release();
    player::WaitForThreads(3000);
    web.Shutdown();
    report.reset();
    if (crash)
        crash->Stop();
    return rc;
}

} // namespace velmo
