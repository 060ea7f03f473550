// The main window: hub of the user interface. It owns the player, the title bar, the control bar,
// the list window and the centre play button, keeps them glued to its rectangle, receives every
// report of the window set (UM_* messages and copy-data) and runs the file flows.
// maindlg.cpp: the window, its owned windows and the message map; fileflows.cpp: open files, open
// folders, drops; playerglue.cpp: the PlayerHost calls and the playback surface's window class.
#pragma once

#include "kit/hostwnd.h"
#include "kit/winservices.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "ui/advhost.h"
#include "ui/notice.h"
#include "ui/placement.h"
#include "ui/windowdrag.h"

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class BotDlg;
class TopDlg;
class ListDlg;
class BtnPlayDlg;
class player;
namespace velmo {
class Commands;
}

class CMainDlg : public kit::HostWnd, public PlayerHost, public PlayListObserver, public IBLLAdvertiseUI {
    Q_OBJECT
  public:
    CMainDlg();
    ~CMainDlg() override;

    // ---- owned windows and the play list ----
    player* Player() const { return player_; }
    BotDlg* Bot() const { return bot_; }
    TopDlg* Top() const { return top_; }
    ListDlg* List() const { return list_; }
    BtnPlayDlg* PlayButton() const { return btnPlay_; }
    ListAdaptDir* PlayList() const { return adapter_.get(); }
    // Every user action (ui/commands.h): keys, buttons, menus and MPRIS run them.
    velmo::Commands& Commands() const { return *commands_; }

    // ---- playback (message protocol) ----
    void PlayFile(const QString& path);
    // Every play request goes through here: the list entry it is for is remembered, so that a
    // failure report marks that entry and not whatever is current by then.
    void RequestPlay(const QString& path);
    void CloseToTray();
    void ExitApp();
    void ShowMainWindow();
    // The About dialog, modal (owned by the video in full screen).
    void ShowAbout();

    // ---- file flows (fileflows.cpp) ----
    void OpenFilesFlow();
    void OpenFoldersFlow();
    void DropFlow(const QStringList& paths);
    void OpenFileLocation(const PlayItem* entry);

    // ---- caption: menus and dragging (caption.cpp) ----
    // Main menu (4 "检查更新", 5 "软件教程", 16 "快捷键", 6 "关于我们") and open menu (14 "打开文件",
    // 15 "打开文件夹") at the cursor; their commands come back to OnMenuCommand.
    void ShowMainMenu();
    void ShowOpenMenu();
    // Menu item 4. The start-up code fills it with the update check; while it is empty the item
    // does nothing (it never claims that the program is up to date without asking).
    static std::function<void()>& CheckForUpdate();

    // ---- window state ----
    bool IsMaximised() const;
    bool InFullScreen() const;
    void RestoreDefaultSize();
    void SetTitleBarSizeButtonsEnabled(bool on);
    // Size handling with a size type (the window's own size events come here).
    void HandleSize(kit::SizeType type);
    void HandleMove();
    // Places the owned windows as the current mode wants them.
    void PlaceOwnedWindows();
    // The idle-mode list-toggle hover check of timer 4.
    void ListToggleHoverCheck();

    // ---- PlayerHost (playerglue.cpp) ----
    kit::HostWnd* MainWindow() override { return this; }
    void SetPlayingState() override;
    void SetTimeText(int which, double seconds) override;
    void SetProgress(double fraction) override;
    void ProgressRange(int* value, int* min, int* max) override;
    bool BlackBordersRemoved() override;
    void ControlBarKeyDown(int vk) override;
    void MarkCurrentInvalid() override;
    void HidePlayButton() override;
    void SetPlayStateIcon(int state) override;
    int ShowTip(QWidget* owner, const QString& message, const QString& line1, const QString& okText,
                const QString& cancelText, const QString& title) override;
    void ShellOpen(const QString& path) override;
    void OnVideoMouseMove(const QPoint& screenPos) override;
    void OnVideoMouseLeave() override;
    void OnVideoClick() override;
    void OnVideoDoubleClick() override;
    void OnFilesDropped(const QStringList& paths) override;

    // ---- window modes (windowmodes.cpp) ----
    void OnVideoButtonDown(const QPoint& screenPos) override;
    bool TakeNoticeClick(const QPoint& screenPos) override;
    void OnVideoDrag(const QPoint& screenPos) override;
    bool OnVideoButtonUp(const QPoint& screenPos) override;
    void OnCursorTick() override;
    void OnVideoClose() override;
    bool SetFullScreenMode(bool on) override;
    bool FitMainWindowToVideo(double width, double height) override;
    void PlaceListWindow() override;
    // A popup menu of the bars opens / has closed: in full screen the cursor stays visible while
    // it is open and the hiding timer starts again afterwards.
    void MenuOpening();
    void MenuClosed();
    // The full-screen list rectangle (valid while in full screen).
    QRect FullScreenListRect() const { return fullScreen_.list; }

    // ---- the advertisement module (ui/advhost.h), loaded with the window ----
    CBLLAdvertiseUI& Advertise() { return adv_; }
    void BeforeAdClick(CBLLAdvertiseUI* ui) override;

    // ---- passing notices over the video (playerglue.cpp) ----
    velmo::NoticeBar& NoticeWidget();
    void ShowNotice(const QString& text, const QString& link = QString(), std::function<void()> onLink = {},
                    int ms = 2500);
    // Speed and resume before a file starts, resume when it is left (ui/commands.h).
    double PrepareStart(const QString& path, double duration) override;
    void OnPlaybackLeft(const QString& path, double position, double duration) override;

    // ---- PlayListObserver ----
    void OnCurrentName(const QString& name) override;
    void OnPlayPath(const QString& path) override;

    bool initialised = false;
    int playStateIcon = ICON_NONE;

  protected:
    // The idle caption strip drags the main window (caption.cpp).
    bool OnLButtonDown(const QPoint& pos) override;
    bool OnMouseMove(const QPoint& pos) override;
    bool OnLButtonUp(const QPoint& pos) override;
    bool OnInitDialog() override;
    void OnSize(kit::SizeType type, const QSize& size) override;
    void OnMove(const QPoint& topLeft) override;
    bool OnSizing(kit::Edge edge, QRect& rect) override;
    bool OnClose() override;
    bool OnKeyDown(int vk) override;
    void OnTimer(int id) override;
    bool OnMenuCommand(int id) override;
    bool OnCopyData(intptr_t kind, const QByteArray& data) override;
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;

    // Drops on the main window (fileflows.cpp).
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void ReturnToIdle();
    void Advance();
    void RaiseOverlays();
    // The windows over the main window's edges (the video, the bars, the list) resize it from
    // their outer band too; not in full screen.
    void LendResizeEdges(bool on);
    // Where the title bar and the control bar belong over the video now (window or full screen).
    QRect TitleBarPlace() const;
    QRect ControlBarPlace() const;
    void ApplyPlacement(const velmo::Placement& p, bool includeBar, bool includePlayButton);
    void ShowPanel(int code, bool show);
    // Tips of the file flows (fileflows.cpp).
    // Paths refused for their length, and scanned media files whose names do not decode.
    void ReportRefused(int refused, int undecodable = 0);
    void ReportScanCapped();
    void NothingPlayable();

    player* player_ = nullptr;
    BotDlg* bot_ = nullptr;
    TopDlg* top_ = nullptr;
    ListDlg* list_ = nullptr;
    BtnPlayDlg* btnPlay_ = nullptr;
    std::unique_ptr<ListAdaptDir> adapter_;
    kit::SizeType lastSizeType_ = kit::SizeType::Restored;

    // Window modes (windowmodes.cpp).
    struct {
        QRect player; // the player's rectangle before full screen
        QRect list;   // the list window's rectangle in full screen
        kit::ImeContext ime[6];
    } fullScreen_;
    QPoint lastCursor_;            // at the previous cursor tick
    velmo::WindowDrag drag_{this}; // the video moves the main window
    bool overTitle_ = false, overPlayButton_ = false;
    velmo::WindowDrag captionDrag_{this};
    // The list entries of the running and of the waiting play request (checked before use).
    PlayItem* runningEntry_ = nullptr;
    QString runningPath_;
    PlayItem* pendingEntry_ = nullptr;
    // Loaded when the window is constructed (a missing module ends the program there), released
    // when it is destroyed.
    CBLLAdvertiseUI adv_;
    std::unique_ptr<velmo::Commands> commands_;
    std::unique_ptr<velmo::NoticeBar> notice_;
};

// The main window, created, initialised, centred and shown on first use.
CMainDlg* GetMainDlg();
// The main window if it exists (no creation).
CMainDlg* ExistingMainDlg();
// Registers the playback surface's window class with the kit ("ffplay_wnd"; playerglue.cpp).
void RegisterSurfaceWindowClass();
