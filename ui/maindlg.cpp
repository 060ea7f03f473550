#include "ui/maindlg.h"

#include "kit/element.h"
#include "kit/winservices.h"
#include "player/messages.h"
#include "player/player.h"
#include "player/probe.h"
#include "player/videomenu.h"
#include "settings/localfiles.h"
#include "ui/aboutdlg.h"
#include "ui/appexit.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/listdlg.h"
#include "ui/topdlg.h"
#include "zhandler/engine.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

using velmo::Placement;

namespace {

enum { TIMER_LIST_TOGGLE = 4 };

// How long ExitApp waits for a play thread before it ends the program without it.
constexpr int kExitWaitMs = 5000;
bool g_exitTimerStarted = false;

CMainDlg* g_main = nullptr;

} // namespace

CMainDlg* ExistingMainDlg() {
    return g_main;
}

CMainDlg* GetMainDlg() {
    if (g_main)
        return g_main;
    RegisterSurfaceWindowClass();
    g_main = new CMainDlg;
    if (!g_main->Create("LAYOUT:XML_MAINWND", QApplication::activeWindow())) {
        delete g_main;
        g_main = nullptr;
        return nullptr;
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        g_main->move(avail.center() - QPoint(g_main->width() / 2, g_main->height() / 2));
    }
    g_main->showNormal();
    g_main->PlaceOwnedWindows();
    return g_main;
}

CMainDlg::CMainDlg() : commands_(std::make_unique<velmo::Commands>(this)) {
    OnCommand("btn_close", [this] { CloseToTray(); });
    OnCommand("btn_min", [this] { HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE, 0); });
    OnCommand("btn_max", [this] { HandleMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE, 0); });
    OnCommand("btn_restore", [this] { HandleMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0); });
    OnCommand("btn_menu", [this] { ShowMainMenu(); });
    OnCommand("btn_addfolder", [this] { commands_->Run(velmo::Cmd::OpenFolders); });
    OnCommand("btn_addfile", [this] { commands_->Run(velmo::Cmd::OpenFiles); });
    OnCommand("btn_more", [this] { bot_->ShowToolsMenu(); });
    OnCommand("file_win", [this] { ShowOpenMenu(); });
    OnEvent("shellnotifyicon", kit::EventType::TrayLeftDown, [this](kit::Event&) {
        commands_->Run(velmo::Cmd::ShowMainWindow);
        return true;
    });
}

CMainDlg::~CMainDlg() {
    if (adapter_)
        adapter_->RemoveObserver(this);
    // The owned windows go with the main window.
    delete btnPlay_;
    delete list_;
    delete bot_;
    delete top_;
    delete player_;
    if (g_main == this)
        g_main = nullptr;
}

bool CMainDlg::OnInitDialog() {
    initialised = true;
    setMinimumSize(velmo::kMinWidth, velmo::kMinHeight);
    const QRect R = WindowRect();
    const Placement idle = velmo::IdlePlacement(R, false);

    top_ = new TopDlg(this);
    top_->Create("LAYOUT:XML_TOP", this);
    top_->setGeometry(R.x() + 5, R.y() + 5, R.width() - 10, 35);
    top_->hide();

    player_ = new player(this);
    player_->CreatePlayer(this, 60);
    player_->setGeometry(velmo::InnerRect(R, false));
    player_->hide();
    player_->SetBackgroundPicture();
    if (VideoMenu* vm = player_->Menu()) {
        // A tool tip is gone as soon as the menu's closing moves the focus: the notice bar stays.
        vm->SetNoticeShower([this](const QString& text) { ShowNotice(text); });
        commands_->AddVideoMenuSection(*vm);
    }
    commands_->LoadKeys();

    setAcceptDrops(true); // dropped files and folders go to the play list

    bot_ = new BotDlg(this);
    bot_->Create("LAYOUT:XML_BOT", this);
    bot_->setGeometry(idle.bot.rect);
    bot_->show();

    list_ = new ListDlg(this);
    list_->Create("LAYOUT:XML_LIST", this);
    list_->setGeometry(idle.list.rect);
    list_->show();
    if (kit::Element* panel = list_->FindChildByName("win_list"))
        panel->SetAttribute("show", "0");

    btnPlay_ = new BtnPlayDlg(this);
    btnPlay_->Create("LAYOUT:XML_BTNPLAY", this);
    btnPlay_->hide();

    adapter_ = std::make_unique<ListAdaptDir>();
    adapter_->AddObserver(this);
    list_->AttachPlayList(adapter_.get());
    adapter_->LoadHistory();

    EnsureBackgroundImage();
    LendResizeEdges(true);

    // A click on the main window or the video lets the window manager raise it over the bars: put
    // the windows that lie over the video back on top.
    for (kit::HostWnd* w : {static_cast<kit::HostWnd*>(this), static_cast<kit::HostWnd*>(player_)})
        connect(w, &kit::HostWnd::Activated, this, [this] {
            if (player_->mediaMode)
                RaiseOverlays();
        });

    if (auto* tray = FindChildByName2<kit::TrayIconElement>("shellnotifyicon"))
        tray->ShowIcon(true);
    SetTimer(TIMER_LIST_TOGGLE, 100);
    // Status reports of the advertisement module come to this window from now on; pages reach it
    // through adClick.
    adv_.Attach(this, this);
    return true;
}

void CMainDlg::BeforeAdClick(CBLLAdvertiseUI* ui) {
    if (ui->Manager())
        ui->Manager()->SetUserId(u"");
}

// ---------------------------------------------------------------------------------------------
// Window state and placement

bool CMainDlg::IsMaximised() const {
    kit::Element* restore = FindChildByName("btn_restore");
    return (restore && restore->IsShown()) || isMaximized();
}

bool CMainDlg::InFullScreen() const {
    return bot_ && bot_->Flag(ModeFlag::FullScreen);
}

void CMainDlg::RestoreDefaultSize() {
    setGeometry(QRect(WindowRect().topLeft(), QSize(1100, 700)));
    show();
}

void CMainDlg::SetTitleBarSizeButtonsEnabled(bool on) {
    for (const char* n : {"btn_max", "btn_restore"})
        if (kit::Element* b = top_->FindChildByName(n))
            b->SetAttribute("enable", on ? "1" : "0");
}

void CMainDlg::ApplyPlacement(const Placement& p, bool includeBar, bool includePlayButton) {
    auto put = [](QWidget* w, const velmo::Slot& s) {
        if (s.rect.width() > 0 && s.rect.height() > 0)
            w->setGeometry(s.rect);
        if (s.shown)
            w->show();
        else
            w->hide();
    };
    // Over a shown video the bars, the list and the play button name it as their owner: window
    // managers keep owned windows above their owner, also when the user clicks the video.
    for (QWidget* w : {static_cast<QWidget*>(top_), static_cast<QWidget*>(bot_), static_cast<QWidget*>(list_),
                       static_cast<QWidget*>(btnPlay_)})
        kit::SetOwnerWindow(w, p.player.shown ? player_ : nullptr);
    put(player_, p.player);
    if (p.player.shown)
        kit::SetTopmost(player_, false);
    put(top_, p.top);
    if (includeBar)
        put(bot_, p.bot);
    put(list_, p.list);
    if (includePlayButton) {
        if (p.btnPlay.shown)
            btnPlay_->ShowPlayButton();
        else
            btnPlay_->HidePlayButton();
    }
    RaiseOverlays();
}

void CMainDlg::RaiseOverlays() {
    // The bars, the list and the play button lie over the video.
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(top_), static_cast<QWidget*>(bot_),
                       static_cast<QWidget*>(btnPlay_)})
        if (w->isVisible())
            kit::RaiseWindow(w);
}

void CMainDlg::LendResizeEdges(bool on) {
    for (kit::HostWnd* w : {static_cast<kit::HostWnd*>(player_), static_cast<kit::HostWnd*>(top_),
                            static_cast<kit::HostWnd*>(bot_), static_cast<kit::HostWnd*>(list_)})
        w->SetResizeTarget(on ? this : nullptr, velmo::kFrameInset);
}

void CMainDlg::PlaceOwnedWindows() {
    if (!initialised || !player_)
        return;
    const bool maxed = IsMaximised();
    if (player_->mediaMode)
        ApplyPlacement(velmo::MediaPlacement(WindowRect(), maxed, player_->paused), true, true);
    else
        ApplyPlacement(velmo::IdlePlacement(WindowRect(), maxed), true, true);
}

void CMainDlg::OnSize(kit::SizeType type, const QSize&) {
    HandleSize(type);
}

void CMainDlg::HandleSize(kit::SizeType type) {
    if (!initialised || !player_)
        return;
    const kit::SizeType previous = lastSizeType_;
    lastSizeType_ = type;
    if (player_->mediaMode) {
        if (type == kit::SizeType::Minimized) {
            if (!player_->paused) {
                bot_->TogglePauseLook();
                btnPlay_->HidePlayButton();
                player_->TogglePause();
            }
        } else if (player_->paused && !top_->sizedFromTitleBar && previous == kit::SizeType::Minimized) {
            bot_->TogglePauseLook();
            player_->TogglePause();
        } else {
            top_->sizedFromTitleBar = false;
        }
    } else {
        SetAttribute("alpha", "255");
    }
    if (InFullScreen())
        return;
    if (type == kit::SizeType::Minimized) {
        // The owned windows go away with their owner and come back when it is restored. The
        // player is minimised rather than hidden: hiding it would unmap the surface the engine
        // draws into, and the engine's renderer would stay blank after the restore.
        for (QWidget* w : {static_cast<QWidget*>(top_), static_cast<QWidget*>(bot_),
                           static_cast<QWidget*>(list_), static_cast<QWidget*>(btnPlay_)})
            w->hide();
        if (player_->isVisible())
            player_->showMinimized();
        return;
    }
    const bool maxed = type == kit::SizeType::Maximized;
    for (kit::HostWnd* h : {static_cast<kit::HostWnd*>(this), static_cast<kit::HostWnd*>(top_)}) {
        if (kit::Element* b = h->FindChildByName("btn_restore"))
            b->SetAttribute("show", maxed ? "1" : "0");
        if (kit::Element* b = h->FindChildByName("btn_max"))
            b->SetAttribute("show", maxed ? "0" : "1");
    }
    if (player_->mediaMode) {
        Placement media = velmo::MediaPlacement(WindowRect(), maxed, player_->paused);
        // A bar whose edge resizes the window keeps the mouse until the button is released.
        media.top.shown = top_->EdgeDragging();
        media.bot.shown = bot_->EdgeDragging();
        ApplyPlacement(media, true, true);
        if (list_->PanelOpen())
            list_->CloseListPanel();
    } else {
        ApplyPlacement(velmo::IdlePlacement(WindowRect(), maxed), true, true);
    }
}

void CMainDlg::OnMove(const QPoint&) {
    HandleMove();
}

void CMainDlg::HandleMove() {
    if (!initialised || !player_ || InFullScreen() || isMinimized())
        return;
    if (player_->mediaMode) {
        Placement media = velmo::MediaPlacement(WindowRect(), IsMaximised(), player_->paused);
        media.top.shown = top_->Dragging() || top_->EdgeDragging(); // the bar being dragged keeps the mouse
        media.bot.shown = bot_->EdgeDragging();
        ApplyPlacement(media, true, false);
    } else {
        ApplyPlacement(velmo::IdlePlacement(WindowRect(), false), true, false);
    }
}

bool CMainDlg::OnSizing(kit::Edge e, QRect& r) {
    return velmo::LimitSizing(static_cast<int>(e), r);
}

void CMainDlg::OnTimer(int id) {
    if (id == TIMER_LIST_TOGGLE)
        ListToggleHoverCheck();
}

void CMainDlg::ListToggleHoverCheck() {
    if (!player_ || player_->mediaMode || !list_)
        return;
    kit::Element* sw = list_->FindChildByName("btn_list_sw");
    if (!sw)
        return;
    if (list_->isVisible() && list_->WindowRect().contains(QCursor::pos()))
        list_->ShowToggle(true);
    else if (sw->UserData() != 0)
        list_->ShowToggle(false);
}

// ---------------------------------------------------------------------------------------------
// Message protocol

intptr_t CMainDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t, bool& handled) {
    handled = true;
    switch (msg) {
    case velmo::UM_HIDE_PANEL:
        ShowPanel(static_cast<int>(wParam), false);
        return 0;
    case velmo::UM_SHOW_PANEL:
        if (wParam == 4) {
            MenuOpening(); // full screen: the cursor stays visible over the notice
            velmo::RunTip(player_, velmo::Notice(QStringLiteral("文件打开失败")));
            MenuClosed();
            player_->RePlaceListWindow();
        } else {
            ShowPanel(static_cast<int>(wParam), true);
        }
        return 0;
    case velmo::UM_PLAY_DONE:
        switch (wParam) {
        case 1:
            ExitApp();
            break;
        case 2:
            ReturnToIdle();
            CloseToTray();
            break;
        case 3:
            ReturnToIdle();
            break;
        default:
            Advance();
            break;
        }
        return 0;
    default:
        handled = false;
        return 0;
    }
}

void CMainDlg::ShowPanel(int code, bool show) {
    // A window manager may map a window that does not take the focus below the focused one (the
    // video): a bar that slides in is raised over it.
    const auto in = [](QWidget* w, int ms, unsigned flags) {
        if (kit::AnimateWindow(w, ms, flags))
            kit::RaiseWindow(w);
    };
    // A bar slides in where it belongs now: a maximise or restore may have come while it was
    // hidden, or before the window system told where the window went.
    if (show && player_->mediaMode && (code == 1 || code == 2)) {
        kit::HostWnd* bar = code == 1 ? static_cast<kit::HostWnd*>(top_) : static_cast<kit::HostWnd*>(bot_);
        const QRect place = code == 1 ? TitleBarPlace() : ControlBarPlace();
        if (!kit::IsAnimating(bar) && bar->WindowRect() != place)
            bar->setGeometry(place);
    }
    switch (code) {
    case 1:
        if (show)
            in(top_, 100, kit::AW_SLIDE | kit::AW_VER_POSITIVE);
        else
            kit::AnimateWindow(top_, 100, kit::AW_SLIDE | kit::AW_HIDE | kit::AW_VER_NEGATIVE);
        break;
    case 2:
        if (show)
            in(bot_, 200, kit::AW_SLIDE | kit::AW_VER_NEGATIVE);
        else if (player_->mediaMode)
            kit::AnimateWindow(bot_, 100, kit::AW_SLIDE | kit::AW_HIDE | kit::AW_VER_POSITIVE);
        break;
    case 3:
        if (show)
            in(list_, 150, kit::AW_SLIDE | kit::AW_HOR_NEGATIVE);
        else
            kit::AnimateWindow(list_, 200, kit::AW_SLIDE | kit::AW_HIDE | kit::AW_HOR_POSITIVE);
        break;
    default:
        break;
    }
}

QRect CMainDlg::TitleBarPlace() const {
    const QRect video =
        InFullScreen() ? kit::MonitorRect(player_) : velmo::InnerRect(WindowRect(), IsMaximised());
    return velmo::TitleBarRect(video, list_->PanelOpen());
}

QRect CMainDlg::ControlBarPlace() const {
    if (InFullScreen())
        return velmo::FullScreenPlacement(kit::MonitorRect(player_)).bot;
    return velmo::MediaPlacement(WindowRect(), IsMaximised(), false).bot.rect;
}

void CMainDlg::RequestPlay(const QString& path) {
    // The current entry is the one the request is for (every flow makes it current first).
    PlayItem* entry = adapter_->CurrentItem();
    if (entry && entry->path != path)
        entry = nullptr;
    if (player_->threadRunning) {
        pendingEntry_ = entry; // played when the running thread has ended
    } else {
        runningEntry_ = entry;
        runningPath_ = path;
        pendingEntry_ = nullptr;
    }
    player_->PlayPath(path);
}

void CMainDlg::PlayFile(const QString& path) {
    RequestPlay(path);
    SetAttribute("alpha", "1");
    if (kit::Element* t = FindChildByName("win_top"))
        t->SetAttribute("show", "0");
    const QRect R = WindowRect();
    const bool maxed = IsMaximised();
    const Placement media = velmo::MediaPlacement(R, maxed, false);
    if (maxed)
        bot_->setGeometry(R.x(), R.y() + R.height() - 70, R.width(), 70);
    if (maxed)
        bot_->hide();
    ApplyPlacement(media, false, false);
}

void CMainDlg::Advance() {
    if (!player_->pendingPath.isEmpty()) {
        const QString path = player_->pendingPath;
        player_->pendingPath.clear();
        PlayItem* entry = pendingEntry_;
        pendingEntry_ = nullptr;
        player_->PlayPath(path);
        runningEntry_ = entry;
        runningPath_ = path;
        return;
    }
    const QString next = adapter_->NextItem();
    if (!next.isEmpty())
        RequestPlay(next);
    else
        HandleMessage(velmo::UM_PLAY_DONE, 3, 0);
}

void CMainDlg::ReturnToIdle() {
    player_->mediaMode = false;
    player_->pendingPath.clear(); // a stop while switching files drops the waiting file too
    SetAttribute("alpha", "255");
    bot_->SetIdleState();
    kit::SetTopmost(player_, false);
    player_->hide();
    top_->hide();
    btnPlay_->HidePlayButton();
    if (kit::Element* t = FindChildByName("win_top"))
        t->SetAttribute("show", "1");
    const Placement idle = velmo::IdlePlacement(WindowRect(), IsMaximised());
    ApplyPlacement(idle, true, false);
    adapter_->ClearCurrent();
    SetPlayStateIcon(ICON_NONE);
}

void CMainDlg::CloseToTray() {
    if (player_->threadRunning) {
        player_->closeRequested = true;
        player_->RequestEngineStop();
        return;
    }
    player_->closeRequested = false;
    // Without an icon in a tray there would be no way back to a hidden window: end the program.
    auto* tray = FindChildByName2<kit::TrayIconElement>("shellnotifyicon");
    if (!tray || !tray->IconVisible()) {
        ExitApp();
        return;
    }
    showMinimized();
    for (QWidget* w :
         {static_cast<QWidget*>(player_), static_cast<QWidget*>(top_), static_cast<QWidget*>(bot_),
          static_cast<QWidget*>(list_), static_cast<QWidget*>(btnPlay_)})
        w->hide();
    hide();
}

void CMainDlg::ShowMainWindow() {
    if (isVisible()) {
        if (isMinimized())
            showNormal();
    } else {
        showNormal();
        SetAttribute("alpha", "255");
        player_->hide();
        top_->hide();
        PlaceOwnedWindows();
    }
    kit::BringToForeground(this);
}

void CMainDlg::ExitApp() {
    if (player_->threadRunning) {
        player_->exitRequested = true;
        velmo::AbortProbes(); // a probe of a slow or hung source must not hold the exit
        player_->RequestEngineStop();
        velmo::EndModalDialogs(); // a notice the play thread waits on would hold it too
        // A play thread that no stop reaches (a read hanging on a dead mount) must not keep the
        // program: after a while end the event loop without it. The windows stay (the thread may
        // still reach its player), the history is saved.
        if (!g_exitTimerStarted) {
            g_exitTimerStarted = true;
            QTimer::singleShot(kExitWaitMs, this, [this] {
                if (!player_->threadRunning)
                    return;
                adapter_->SaveHistory();
                for (QWidget* w : {static_cast<QWidget*>(player_), static_cast<QWidget*>(top_),
                                   static_cast<QWidget*>(bot_), static_cast<QWidget*>(list_),
                                   static_cast<QWidget*>(btnPlay_), static_cast<QWidget*>(this)})
                    w->hide();
                QCoreApplication::exit(0);
            });
        }
        return;
    }
    // A modal dialog still open (About, a notice, an update offer) runs its own loop and is a child
    // of a window freed below: end it first, and finish once its loop has returned.
    if (velmo::EndModalDialogs()) {
        QTimer::singleShot(0, this, [this] { ExitApp(); });
        return;
    }
    adapter_->SaveHistory();
    KillTimer(TIMER_LIST_TOGGLE);
    for (QWidget* w :
         {static_cast<QWidget*>(player_), static_cast<QWidget*>(top_), static_cast<QWidget*>(bot_),
          static_cast<QWidget*>(list_), static_cast<QWidget*>(btnPlay_)})
        w->hide();
    hide();
    if (g_main == this)
        g_main = nullptr;
    deleteLater();
}

bool CMainDlg::OnCopyData(intptr_t kind, const QByteArray& data) {
    if (kind == velmo::CD_AD_STATUS) {
        const QString text = kit::TextFromUtf16Payload(data);
        const bool downloadStarted = text == QStringLiteral("adStatus('download;')");
        if (downloadStarted)
            bot_->toolDownloadRunning = true;
        bot_->UpdateToolStatus(text, downloadStarted);
        return true;
    }
    if (kind == velmo::CD_ACTIVATE) {
        if (!player_->mediaMode) {
            SetAttribute("alpha", "255");
            player_->hide();
            top_->hide();
            btnPlay_->HidePlayButton();
        }
        return true;
    }
    QString path = kit::TextFromUtf16Payload(data);
    path.remove(QLatin1Char('"'));
    if (path.isEmpty())
        return true;
    if (QFileInfo(path).isDir()) { // a folder on the command line is opened like a dropped one
        DropFlow({path});
        return true;
    }
    if (adapter_->AddFile(path) > 0) {
        ReportRefused(1); // not in the list: not played either
        return true;
    }
    PlayFile(path);
    kit::SetTopmost(player_, true);
    kit::SetTopmost(player_, false);
    RaiseOverlays();
    player_->RePlaceListWindow();
    return true;
}

bool CMainDlg::OnMenuCommand(int id) {
    using velmo::Cmd;
    static const struct {
        int id;
        Cmd command;
    } kItems[] = {
        {2, Cmd::ShowMainWindow}, {3, Cmd::Exit},       {4, Cmd::CheckUpdate},  {5, Cmd::Tutorial},
        {6, Cmd::About},          {14, Cmd::OpenFiles}, {15, Cmd::OpenFolders}, {16, Cmd::KeysOverview},
    };
    for (const auto& item : kItems)
        if (item.id == id) {
            commands_->Run(item.command);
            return true;
        }
    return id >= 2 && id <= 16;
}

void CMainDlg::ShowAbout() {
    AboutDlg about;
    about.DoModal(InFullScreen() ? static_cast<QWidget*>(player_) : this);
    player_->RePlaceListWindow();
}

bool CMainDlg::OnClose() {
    CloseToTray();
    return true;
}

bool CMainDlg::OnKeyDown(int vk) {
    bot_->HandleKey(vk);
    return true;
}

// ---------------------------------------------------------------------------------------------
// PlayListObserver

void CMainDlg::OnCurrentName(const QString& name) {
    if (top_)
        top_->SetFileTitle(name);
}

void CMainDlg::OnPlayPath(const QString& path) {
    if (player_->mediaMode)
        RequestPlay(path);
    else
        PlayFile(path);
}
