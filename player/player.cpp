#include "player/player.h"

#include "kit/events.h"
#include "kit/uithread.h"
#include "platform/shell.h"
#include "player/messages.h"
#include "player/probe.h"
#include "player/videomenu.h"
#include "settings/localfiles.h"
#include "zhandler/engine.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

enum { TIMER_PROGRESS = 1, TIMER_CLICK = 2, TIMER_CURSOR = 5 };

// Play threads that have not returned yet. The process waits for them before it ends.
std::mutex g_liveMutex;
std::condition_variable g_liveCv;
int g_live = 0;
std::atomic<int> g_runs{0}, g_maxRuns{0};

} // namespace

player::player(PlayerHost* host) : host_(host) {}

player::~player() = default;

bool player::CreatePlayer(QWidget* owner, int vol) {
    volume = vol;
    return Create("LAYOUT:XML_PLAYER", owner);
}

void AcceptFileDrag(QDropEvent* e) {
    if (e->mimeData()->hasUrls()) {
        e->setDropAction(Qt::LinkAction);
        e->accept();
    }
}

QStringList DroppedFiles(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (!paths.isEmpty()) {
        e->setDropAction(Qt::LinkAction);
        e->accept();
    }
    return paths;
}

void player::dragEnterEvent(QDragEnterEvent* e) {
    AcceptFileDrag(e);
}
void player::dragMoveEvent(QDragMoveEvent* e) {
    AcceptFileDrag(e);
}

void player::dropEvent(QDropEvent* e) {
    const QStringList paths = DroppedFiles(e);
    if (videoMenu_ && videoMenu_->DropSubtitleFiles(paths)) // subtitle files: for the playing video
        return;
    if (!paths.isEmpty())
        host_->OnFilesDropped(paths);
}

bool player::OnRButtonDown(const QPoint&) {
    if (videoMenu_)
        videoMenu_->Popup(QCursor::pos());
    return true;
}

bool player::OnInitDialog() {
    videoMenu_ = std::make_unique<VideoMenu>(this);
    setAcceptDrops(true); // files dropped on the video go to the play list like those on the main window
    // All mouse input over the video goes to this window, not to the surface: a disabled element
    // keeps its native window transparent for input every time the id is read again.
    if (auto* el = FindChildByName2<kit::RealWndElement>("ffwnd")) {
        el->SetAttribute("enable", "0");
        el->NativeId();
    }
    return true;
}

uintptr_t player::Surface() const {
    auto* el = FindChildByName2<kit::RealWndElement>("ffwnd");
    return el ? el->NativeId() : 0;
}

int player::LiveThreads() {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live;
}

bool player::WaitForThreads(int ms) {
    std::unique_lock<std::mutex> lock(g_liveMutex);
    return g_liveCv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_live == 0; });
}

int player::MaxConcurrentRuns() {
    return g_maxRuns.load();
}

QString player::SpecialFormat(const QString& path) {
    int dot = path.lastIndexOf('.');
    QString ext = dot < 0 ? QString() : path.mid(dot + 1).toUpper();
    return (ext == "KUX" || ext == "QSV") ? ext : QString();
}

void player::PlayPath(const QString& path) {
    mediaMode = true;
    if (threadRunning) {
        pendingPath = path;
        RequestEngineStop();
        return;
    }
    host_->SetPlayingState();
    host_->SetPlayStateIcon(ICON_PLAYING);
    if (videoMenu_) {
        videoMenu_->FileChanged();
        videoMenu_->ApplySettings();
        videoMenu_->SetMediaPath(path);
    }
    threadRunning = true;
    stopWanted_ = stopDelivered_ = false;
    ++threadsStarted_;
    playingPath = path;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        ++g_live;
    }
    std::thread([this, path] { PlayThread(path); }).detach();
}

void player::NoteLeft() {
    if (leftNoted_)
        return;
    leftNoted_ = true;
    host_->OnPlaybackLeft(playingPath, lastPosition, duration);
}

void player::RequestEngineStop() {
    if (!threadRunning)
        return;
    if (!stopWanted_ && engine_bridge_has_playback() && !engine_bridge_end_flag()) {
        const double p = engine_get_position();
        if (p > 0)
            lastPosition = p;
    }
    NoteLeft();
    stopWanted_ = true;
    if (engine_request_stop() > 0)
        stopDelivered_ = true;
}

// One play thread per file: probe, run the engine, report. Only the probe and the engine run
// happen on this thread; every other step runs on the user-interface thread.
void player::PlayThread(QString path) {
    QPointer<player> self(this);
    const std::string utf8 = path.toUtf8().toStdString();
    engine_bridge_set_open_failed(0); // a failure belongs to this file only
    const velmo::ProbeResult probe = velmo::ProbeMedia(utf8);
    if (!probe.ok && !velmo::ProbesAborted()) // a probe given up at exit is no bad file
        engine_bridge_set_open_failed(1);
    const double probed = probe.ok ? probe.duration : 0.0;

    bool run = false;
    uintptr_t surface = 0;
    int vol = 60;
    double startFraction = 0.0;
    kit::RunOnUi(this, [&] {
        if (!self)
            return;
        duration = probed;
        videoWidth = probe.videoWidth;
        videoHeight = probe.videoHeight;
        // The read-out belongs to this file from now on: nothing of the last one's length or
        // position stays, also when this one does not open.
        host_->SetTimeText(0, 0);
        host_->SetTimeText(1, 0);
        host_->SetProgress(0);
        // A stop or another file asked for while probing: do not start this one at all.
        if (probed == 0 || stopWanted_)
            return;
        if (host_->BlackBordersRemoved())
            FitWindowToVideo();
        engine_bridge_set_end_flag(0);
        // A pause asked for while the file was probed stays: the engine pauses once it runs.
        pauseOwed_ = paused;
        engine_bridge_set_ui_paused(paused ? 1 : 0);
        surface = Surface();
        firstTick = true;
        lastAudioPos = -1.0;
        stallPos_ = NAN;
        seekBase = -1.0;
        volumeOwed_ = false;
        SetTimer(TIMER_PROGRESS, 200);
        vol = volume;
        lastPosition = 0;
        leftNoted_ = false;
        startFraction = host_->PrepareStart(path, probed);
        run = true;
    });
    if (run) {
        const int now = ++g_runs;
        int seen = g_maxRuns.load();
        while (now > seen && !g_maxRuns.compare_exchange_weak(seen, now)) {
        }
        engine_play_file(utf8.c_str(), surface, startFraction, vol);
        --g_runs;
        kit::RunOnUi(this, [&] {
            if (self)
                self->KillTimer(TIMER_PROGRESS);
        });
    }

    kit::RunOnUi(this, [&] {
        if (!self)
            return;
        if (engine_bridge_open_failed()) {
            host_->MarkCurrentInvalid();
            // Only content another player may take is offered to the desktop: a program or
            // script named like a KUX/QSV file gets the plain open-failure notice.
            const QString special = SpecialFormat(path);
            if (!special.isEmpty() && platform::MayHandOverToDesktop(path)) {
                const bool kux = special == "KUX";
                int r =
                    host_->ShowTip(this,
                                   kux ? QStringLiteral("特殊格式kux需要优酷视频播放器支持!")
                                       : QStringLiteral("特殊格式qsv需要爱奇艺视频播放器支持!"),
                                   kux ? QStringLiteral("是否用优酷视频播放器打开")
                                       : QStringLiteral("是否用爱奇艺视频播放器打开"),
                                   QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("提示"));
                if (r == 1)
                    host_->ShellOpen(path);
            } else {
                kit::SendMessage(host_->MainWindow(), velmo::UM_SHOW_PANEL, 4);
            }
        }
        if (engine_bridge_open_failed())
            leftNoted_ = true; // nothing played: what was remembered stays
        NoteLeft();            // played to its end
        threadRunning = false;
        if (videoMenu_)
            videoMenu_->FileChanged(); // its tracks are gone with it
        stopWanted_ = stopDelivered_ = pauseOwed_ = volumeOwed_ = false;
        settleSeek_ = -1;
        host_->HidePlayButton();
        uintptr_t code = 4;
        if (exitRequested) {
            code = 1;
        } else if (closeRequested) {
            code = 2;
            stopRequested = false;
        } else if (stopRequested) {
            code = 3;
            stopRequested = false;
        }
        kit::SendMessage(host_->MainWindow(), velmo::UM_PLAY_DONE, code);
    });

    std::lock_guard<std::mutex> lock(g_liveMutex);
    --g_live;
    g_liveCv.notify_all();
}

void player::OnTimer(int id) {
    if (id == TIMER_PROGRESS) {
        ProgressTick();
    } else if (id == TIMER_CLICK) {
        KillTimer(TIMER_CLICK);
        if (!doubleClicked_)
            host_->OnVideoClick();
        doubleClicked_ = false;
    } else if (id == TIMER_CURSOR) {
        host_->OnCursorTick();
    }
}

void player::ProgressTick() {
    if (videoMenu_)
        videoMenu_->PollEngineNotice();
    const double D = duration;
    const double P = engine_get_position();
    if (firstTick && D > 0) {
        host_->SetTimeText(0, D);
        firstTick = false;
    }
    if (P > 0 && !engine_bridge_end_flag())
        lastPosition = P;
    if (P >= 0 && D > 0 && P <= D) {
        host_->SetTimeText(1, P);
        host_->SetProgress(P / D);
    }
    // Byte-seek files whose end the demuxer may not report: a sound clock that stands still near
    // the end ends the playback. Only positions of the current seek count (NaN while a seek is
    // under way: the clock then still holds the place before it).
    const double audioPos = engine_get_audio_position();
    if (stallPos_ > 0 && audioPos == stallPos_ && engine_bridge_seek_by_bytes() == 1 && !paused) {
        if (engine_bridge_end_flag()) {
            EndStalledPlayback();
        } else {
            int v = 0, mn = 0, mx = 0;
            host_->ProgressRange(&v, &mn, &mx);
            const int R = mx - mn;
            if (R > 0 && D - D * v / R < 5.0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (engine_get_audio_position() == stallPos_)
                    EndStalledPlayback();
            }
        }
    }
    stallPos_ = audioPos;
    if (!std::isnan(audioPos))
        lastAudioPos = audioPos;
    if (bgPathSet_ && engine_bridge_bg_picture_failed()) {
        engine_bridge_set_bg_picture_failed(0);
        ExtractBackgroundImage();
    }
    // A released slider whose seek the engine dropped (another one was pending): ask again until
    // the engine takes it.
    if (settleSeek_ >= 0) {
        if (--settleTries_ <= 0 || !threadRunning || SeekTaken(settleSeek_))
            settleSeek_ = -1;
    }
    // What the user asked for while the engine was starting up reaches it once its run exists.
    if (pauseOwed_ && engine_bridge_has_playback() && engine_toggle_pause() > 0)
        pauseOwed_ = false;
    if (volumeOwed_ && engine_bridge_has_playback() && engine_set_volume(volume))
        volumeOwed_ = false;
    // A stop sent while the engine was still opening the file found no playback: send it again.
    if (stopWanted_ && !stopDelivered_ && threadRunning) {
        if (engine_request_stop() > 0)
            stopDelivered_ = true;
    }
}

void player::EndStalledPlayback() {
    engine_force_end();
    RequestEngineStop();
}

double player::Step(double delta) {
    double T = delta;
    const double oldBase = seekBase;
    bool baseChanged = false;
    if (engine_bridge_has_playback() && !engine_bridge_end_flag()) {
        const double P = engine_get_master_clock();
        if (!std::isnan(P) && P >= 0) {
            T = P + delta;
        } else if (engine_bridge_seek_by_bytes() == 0 && engine_bridge_seek_target_seconds() >= 0) {
            T = engine_bridge_seek_target_seconds() + delta;
        } else {
            seekBase = (seekBase == -1.0 ? lastAudioPos : seekBase) + delta;
            baseChanged = true;
            T = seekBase;
        }
    }
    const double D = duration;
    if (D > 0 && T >= 0 && T <= D) {
        const double F = T / D;
        if ((delta > 0 && F == 1.0) || (delta < 0 && F == 0.0))
            return -1;
        engine_seek_fraction(F);
        host_->SetTimeText(1, T);
        host_->SetProgress(F);
        return F;
    }
    if (baseChanged)
        seekBase = oldBase;
    return -1;
}

void player::SeekToFraction(double f) {
    if (f <= 1)
        engine_seek_fraction(f);
}

bool player::SeekTaken(double f) {
    EngineStats before{}, after{};
    engine_get_stats(&before);
    engine_seek_fraction(f);
    engine_get_stats(&after);
    return after.seek_requests > before.seek_requests;
}

void player::SeekToFractionAndSettle(double f) {
    settleSeek_ = -1;
    if (f < 0 || f > 1)
        return;
    if (!SeekTaken(f) && duration > 0) {
        settleSeek_ = f;
        settleTries_ = 10;
    }
}

void player::SetVolume(int v) {
    if (v < 0)
        return;
    volume = v;
    // Before the engine's run exists (start-up) the volume is owed and set once it does.
    if (threadRunning)
        volumeOwed_ = !engine_set_volume(v);
}

void player::SetPaused(bool flag) {
    paused = flag;
    engine_bridge_set_ui_paused(flag ? 1 : 0);
}

void player::TogglePause() {
    seekBase = lastAudioPos;
    if (pauseOwed_) { // the pause never reached the engine: resuming is only forgetting it
        pauseOwed_ = false;
        return;
    }
    // An engine still starting up takes no command: a new run starts playing, so the pause is owed
    // and sent once the run exists.
    if (engine_toggle_pause() <= 0 && threadRunning && paused)
        pauseOwed_ = true;
}

void player::SetBackgroundPicture() {
    const QByteArray utf8 = BackgroundImagePath().toUtf8();
    // The engine keeps at most 499 bytes; a cut path would name another file, so a longer one is
    // not handed over (files without video then show a plain black picture).
    if (utf8.isEmpty() || utf8.size() > 499) {
        bgPathSet_ = false;
        return;
    }
    engine_bridge_set_bg_picture_path(utf8.constData());
    bgPathSet_ = true;
}

void player::StartCursorTimer() {
    SetTimer(TIMER_CURSOR, 1000);
}

void player::StopCursorTimer() {
    KillTimer(TIMER_CURSOR);
}

bool player::CursorTimerRunning() const {
    return HasTimer(TIMER_CURSOR);
}

bool player::OnKeyDown(int vk) {
    host_->ControlBarKeyDown(vk);
    return true;
}

bool player::OnMouseMove(const QPoint&) {
    if (buttonDown_)
        host_->OnVideoDrag(QCursor::pos());
    else
        host_->OnVideoMouseMove(QCursor::pos());
    return true;
}

bool player::OnLButtonDown(const QPoint&) {
    noticePress_ = host_->TakeNoticeClick(QCursor::pos());
    if (noticePress_)
        return true; // no button-down: the release and a double click do nothing on the video
    buttonDown_ = true;
    grabMouse();
    host_->OnVideoButtonDown(QCursor::pos());
    return true;
}

bool player::OnLButtonUp(const QPoint&) {
    if (!buttonDown_)
        return true;
    buttonDown_ = false;
    releaseMouse();
    if (!host_->OnVideoButtonUp(QCursor::pos()))
        SetTimer(TIMER_CLICK, 300); // a plain click, unless a double click follows
    return true;
}

bool player::OnLButtonDblClk(const QPoint&) {
    if (std::exchange(noticePress_, false))
        return true; // the first click was the notice's
    doubleClicked_ = true;
    host_->OnVideoDoubleClick();
    return true;
}

bool player::OnMouseLeave() {
    host_->OnVideoMouseLeave();
    return true;
}

bool player::OnClose() {
    host_->OnVideoClose(); // the sound would play on behind a hidden video
    return true;
}
