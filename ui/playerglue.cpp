// The main window's side of the player: the PlayerHost calls (control bar, overlays, tips, the
// play-state icon) and the window class of the playback surface.
#include "ui/maindlg.h"

#include "kit/element.h"
#include "kit/resources.h"
#include "kit/winservices.h"
#include "player/messages.h"
#include "player/player.h"
#include "ui/botdlg.h"
#include "ui/btnplaydlg.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/listdlg.h"
#include "ui/topdlg.h"

#include <QCursor>
#include <QPainter>

namespace {

// The window icon carries the playing / paused state as a small badge on the logo.
QIcon StateIcon(int state) {
    QIcon logo = kit::Icon("ICON_LOGO");
    // ICON_NONE returns the plain logo.
    if (state == ICON_NONE)
        return logo;
    QIcon badge = kit::Icon(state == ICON_PLAYING ? "ICON:142" : "ICON:144");
    QIcon out;
    // A missing logo pixmap at a size is replaced by a transparent one, so the badge still shows.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm = logo.pixmap(size, size);
        if (pm.isNull()) {
            pm = QPixmap(size, size);
            pm.fill(Qt::transparent);
        }
        QPainter p(&pm);
        // The badge covers 5/8 of the side at the bottom-right. Size 16 gives b 10 and the
        // rectangle (6,6,10,10); size 48 gives b 30.
        const int b = size * 5 / 8;
        badge.paint(&p, QRect(size - b, size - b, b, b));
        // The painter is ended before the pixmap is added, so it is no longer painting on it.
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

} // namespace

// The playback surface: a bare native child window the engine draws into; Qt never paints it.
class SurfaceWidget : public QWidget {
  public:
    // A null paint engine, together with WA_PaintOnScreen, keeps Qt from painting this widget.
    QPaintEngine* paintEngine() const override { return nullptr; }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

void RegisterSurfaceWindowClass() {
    static bool done = false;
    // Later calls return at once, so the handler is registered once per process.
    if (done)
        return;
    done = true;
    kit::RegisterRealWndHandler("ffplay_wnd", [](kit::RealWndElement*) -> QWidget* {
        auto* w = new SurfaceWidget;
        // The surface gets its own native window while its parents stay non-native.
        w->setAttribute(Qt::WA_NativeWindow);
        w->setAttribute(Qt::WA_DontCreateNativeAncestors);
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        w->setAttribute(Qt::WA_NoSystemBackground);
        w->setAttribute(Qt::WA_PaintOnScreen);
        w->setAutoFillBackground(false);
        // Moves over the video reach the player without a button held (bars, list toggle).
        w->setMouseTracking(true);
        return w;
    });
}

void CMainDlg::SetPlayingState() {
    bot_->SetPlayingState();
}
void CMainDlg::SetTimeText(int which, double seconds) {
    bot_->SetTimeText(which, seconds);
}
void CMainDlg::SetProgress(double fraction) {
    bot_->SetProgress(fraction);
}

void CMainDlg::ProgressRange(int* value, int* min, int* max) {
    // Without the slider, all three outputs are 0.
    auto* s = bot_->FindChildByName2<kit::SliderBar>("slider_progress");
    *value = s ? s->Value() : 0;
    *min = s ? s->Min() : 0;
    *max = s ? s->Max() : 0;
}

bool CMainDlg::BlackBordersRemoved() {
    return bot_->blackBordersRemoved;
}
void CMainDlg::ControlBarKeyDown(int vk) {
    bot_->HandleKey(vk);
}
void CMainDlg::MarkCurrentInvalid() {
    // The play thread reports the file it was started with: mark the entry of that request.
    if (adapter_->MarkInvalid(runningEntry_, runningPath_))
        adapter_->Notify(); // the list shows "[失效]" at once
}
void CMainDlg::HidePlayButton() {
    btnPlay_->HidePlayButton();
}

void CMainDlg::SetPlayStateIcon(int state) {
    // The state is kept in playStateIcon as well as shown in the window icon.
    playStateIcon = state;
    setWindowIcon(StateIcon(state));
}

int CMainDlg::ShowTip(QWidget* owner, const QString& message, const QString& line1, const QString& okText,
                      const QString& cancelText, const QString& title) {
    velmo::TipText t;
    t.message = message;
    t.line1 = line1;
    t.okText = okText;
    t.cancelText = cancelText;
    t.title = title;
    return velmo::RunTip(owner, t);
}

void CMainDlg::ShellOpen(const QString& path) {
    velmo::RunShellOpen(path);
}

void CMainDlg::OnVideoMouseMove(const QPoint& p) {
    // Outside media mode, moves over the video change nothing.
    if (!player_->mediaMode)
        return;
    // A negative show count means the cursor is hidden, so it is shown again.
    if (kit::CursorShowCount() < 0)
        kit::ShowCursor(true);
    // The strips where the bars belong (the bars themselves may not have followed a maximise yet).
    if (ControlBarPlace().contains(p)) {
        // A message is sent only when visibility must change, so repeated moves send nothing more.
        // Argument 2 goes with bot_ and argument 1 with top_.
        if (!bot_->isVisible())
            kit::SendMessage(this, velmo::UM_SHOW_PANEL, 2);
    } else if (bot_->isVisible()) {
        kit::SendMessage(this, velmo::UM_HIDE_PANEL, 2);
    }
    bool overTitle = false;
    if (TitleBarPlace().contains(p)) {
        overTitle = true;
        if (!top_->isVisible())
            kit::SendMessage(this, velmo::UM_SHOW_PANEL, 1);
    } else if (top_->isVisible()) {
        kit::SendMessage(this, velmo::UM_HIDE_PANEL, 1);
    }
    // Leaving the button while paused hides it and shows it again.
    if (btnPlay_->isVisible() && btnPlay_->WindowRect().contains(p)) {
        overPlayButton_ = true;
    } else if (overPlayButton_ && player_->paused) {
        overPlayButton_ = false;
        btnPlay_->HidePlayButton();
        btnPlay_->ShowPlayButton();
    }
    overTitle_ = overTitle;
    kit::Element* sw = list_->FindChildByName("btn_list_sw");
    // The toggle shows over the list window except within the title strip. It is hidden only when
    // btn_list_sw exists and has non-zero user data.
    if (!overTitle && list_->WindowRect().contains(p))
        list_->ShowToggle(true);
    else if (sw && sw->UserData() != 0)
        list_->ShowToggle(false);
}

void CMainDlg::OnVideoMouseLeave() {
    if (!player_->mediaMode)
        return;
    // The current cursor position is read. While it is still inside the player window, nothing is
    // hidden.
    const QPoint p = QCursor::pos();
    if (player_->WindowRect().contains(p))
        return;
    // A bar stays when the pointer has moved onto it.
    if (bot_->isVisible() && !bot_->WindowRect().contains(p))
        kit::SendMessage(this, velmo::UM_HIDE_PANEL, 2);
    if (top_->isVisible() && !top_->WindowRect().contains(p))
        kit::SendMessage(this, velmo::UM_HIDE_PANEL, 1);
    if (!list_->WindowRect().contains(p))
        list_->ShowToggle(false);
}

void CMainDlg::OnVideoClick() {
    commands_->Run(velmo::Cmd::Play);
}

void CMainDlg::OnVideoDoubleClick() {
    commands_->Run(velmo::Cmd::FullScreen);
}

void CMainDlg::OnFilesDropped(const QStringList& paths) {
    DropFlow(paths);
}

velmo::NoticeBar& CMainDlg::NoticeWidget() {
    // The notice is created on first use and kept for later notices.
    if (!notice_)
        notice_ = std::make_unique<velmo::NoticeBar>();
    return *notice_;
}

void CMainDlg::ShowNotice(const QString& text, const QString& link, std::function<void()> onLink, int ms) {
    // The notice lies over the player when that is visible, otherwise over the main window.
    QWidget* over = player_ && player_->isVisible() ? static_cast<QWidget*>(player_) : this;
    NoticeWidget().ShowOver(over, text, link, std::move(onLink), ms);
}

bool CMainDlg::TakeNoticeClick(const QPoint& screenPos) {
    // False lets the caller handle the press as usual.
    if (!notice_ || !notice_->isVisible() || !notice_->geometry().contains(screenPos))
        return false;
    notice_->ClickAt(screenPos);
    return true;
}

double CMainDlg::PrepareStart(const QString& path, double duration) {
    return commands_->PrepareStart(path, duration);
}

void CMainDlg::OnPlaybackLeft(const QString& path, double position, double duration) {
    commands_->OnPlaybackLeft(path, position, duration);
}
