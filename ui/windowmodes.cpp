// The window modes of the player group: full screen, fitting the window to the video, the list
// window's place in each mode, clicks and drags on the video, cursor hiding in full screen.
//
// Full screen never re-parents or re-flags the player window (that would re-create the native
// window the engine draws into): the player becomes a frameless window at the monitor's
// rectangle kept above the others, and the bars, the list and the play button are raised over it.
#include "kit/element.h"
#include "kit/winservices.h"
#include "player/player.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/listdlg.h"
#include "ui/maindlg.h"
#include "ui/topdlg.h"

#include <QCursor>

namespace {
template <class... W> std::array<QWidget*, sizeof...(W)> Windows(W*... w) {
    return {static_cast<QWidget*>(w)...};
}
} // namespace

bool CMainDlg::SetFullScreenMode(bool on) {
    if (!initialised || !player_)
        return false;
    const auto six = Windows(player_, this, bot_, top_, list_, btnPlay_);
    if (on) {
        for (size_t i = 0; i < six.size(); ++i)
            fullScreen_.ime[i] = kit::TakeInputMethod(six[i]); // keys reach the shortcuts
        fullScreen_.player = player_->WindowRect();
        LendResizeEdges(false);
        lastCursor_ = QCursor::pos();
        const QRect M = kit::MonitorRect(player_);
        kit::SetTopmost(player_, true);
        player_->setGeometry(M);
        player_->show();
        const velmo::FullScreenRects r = velmo::FullScreenPlacement(M);
        fullScreen_.list = r.list;
        top_->setGeometry(r.top);
        kit::SetTopmost(top_, true);
        top_->hide();
        bot_->setGeometry(r.bot);
        kit::SetTopmost(bot_, true);
        bot_->hide();
        list_->setGeometry(r.list);
        kit::SetTopmost(list_, true);
        list_->show();
        btnPlay_->SetFullScreenPos(r.playButton);
        kit::SetTopmost(btnPlay_, true);
        if (player_->paused)
            btnPlay_->ShowPlayButton();
        // The windows over the video name it as their owner while it fills the screen: window
        // managers keep owned windows above their owner, also in a full-screen layer.
        for (QWidget* w : Windows(top_, bot_, list_, btnPlay_))
            kit::SetOwnerWindow(w, player_);
        kit::BringToForeground(player_);
        RaiseOverlays();
        player_->StartCursorTimer();
        return true;
    }
    for (size_t i = 0; i < six.size(); ++i)
        kit::GiveInputMethod(six[i], fullScreen_.ime[i]);
    player_->StopCursorTimer();
    while (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    LendResizeEdges(true);
    kit::SetTopmost(player_, false);
    for (QWidget* w : Windows(top_, bot_, list_, btnPlay_)) {
        kit::SetTopmost(w, false);
        kit::SetOwnerWindow(w, player_->mediaMode ? player_ : nullptr);
    }
    const QRect S =
        fullScreen_.player.isValid() ? fullScreen_.player : velmo::InnerRect(WindowRect(), IsMaximised());
    player_->setGeometry(S);
    player_->show();
    top_->setGeometry(S.x(), S.y(), S.width(), velmo::kTitleBarHeight);
    top_->show();
    bot_->setGeometry(S.x(), velmo::Bottom(S) - velmo::kMediaBarHeight, S.width(), velmo::kMediaBarHeight);
    bot_->show();
    list_->setGeometry(velmo::Right(S) - velmo::kListWidth, S.y() - velmo::kTitleBarHeight, velmo::kListWidth,
                       S.height() + velmo::kTitleBarHeight + velmo::kMediaBarHeight);
    list_->show();
    if (player_->paused && player_->mediaMode)
        btnPlay_->ShowPlayButton();
    RaiseOverlays();
    return true;
}

bool CMainDlg::FitMainWindowToVideo(double width, double height) {
    if (!initialised || IsMaximised() || InFullScreen())
        return false;
    const QRect work = kit::MonitorWorkArea(this);
    const QSize size = velmo::FitWindowSize(width, height, WindowRect().size(), work.size());
    if (!size.isValid())
        return false;
    setGeometry(QRect(WindowRect().topLeft(), size));
    show();
    return true;
}

void CMainDlg::PlaceListWindow() {
    if (!initialised || !list_)
        return;
    if (InFullScreen()) {
        list_->setGeometry(fullScreen_.list);
        kit::SetTopmost(list_, true);
    } else {
        list_->setGeometry(velmo::ListRect(WindowRect(), IsMaximised(), player_->mediaMode));
    }
    list_->show();
    list_->raise();
}

void CMainDlg::OnVideoButtonDown(const QPoint& p) {
    drag_.Press(p);
    if (InFullScreen())
        list_->setGeometry(fullScreen_.list);
    else
        list_->setGeometry(velmo::ListRect(WindowRect(), IsMaximised(), player_->mediaMode));
    if (player_->paused)
        btnPlay_->HidePlayButton();
}

void CMainDlg::OnVideoDrag(const QPoint& p) {
    if (InFullScreen() || IsMaximised())
        return;
    const bool first = !drag_.Moved();
    if (drag_.Move(p) && first)
        list_->CloseListPanel();
}

bool CMainDlg::OnVideoButtonUp(const QPoint&) {
    const bool dragged = drag_.Release(); // a top above the screen goes back to 0
    if (dragged && player_->paused && player_->mediaMode)
        btnPlay_->ShowPlayButton();
    return dragged;
}

void CMainDlg::OnCursorTick() {
    const QPoint p = QCursor::pos();
    // A resting cursor goes away over the video only: over the bars, the list and the play
    // button (where the user aims) it stays.
    bool overSet = false;
    for (kit::HostWnd* w : {static_cast<kit::HostWnd*>(top_), static_cast<kit::HostWnd*>(bot_),
                            static_cast<kit::HostWnd*>(list_), static_cast<kit::HostWnd*>(btnPlay_)})
        if (w->isVisible() && w->WindowRect().contains(p) &&
            (!w->IsTranslucent() || w->InputShape().contains(w->mapFromGlobal(p))))
            overSet = true;
    if (overSet && kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    if (p == lastCursor_ && kit::CursorShowCount() >= 0 && !overSet) {
        kit::ShowCursor(false);
        list_->ShowToggle(false);
    }
    lastCursor_ = p;
}

void CMainDlg::OnVideoClose() {
    CloseToTray();
}

void CMainDlg::MenuOpening() {
    if (!player_->mediaMode || !InFullScreen())
        return;
    player_->StopCursorTimer();
    while (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
}

void CMainDlg::MenuClosed() {
    if (player_->mediaMode && InFullScreen()) {
        lastCursor_ = QCursor::pos();
        player_->StartCursorTimer();
    }
}
