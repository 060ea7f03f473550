// The player host window: carries the playback surface, runs one play thread per file, probes
// the file, drives the control bar's read-out from a 200 ms timer and tells the main window how
// each playback ended.
//
// Threads: every member function runs on the user-interface thread. The play thread only probes
// the file and runs the engine; each of its other steps is handed to the user-interface thread
// with kit::RunOnUi and waits there until it has run (like a synchronous window message), so the
// fields below are touched by the user-interface thread only. A step that is not delivered (the
// player window is going, or the event loop has ended) is skipped: the thread then ends without
// starting the engine or reporting.
#pragma once

#include "kit/hostwnd.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>

class VideoMenu;

// What the player needs from the rest of the window set (the main window, the control bar, the
// play list, the centre play button and the message dialog). The main window implements it.
class PlayerHost {
  public:
    virtual ~PlayerHost() = default;
    virtual kit::HostWnd* MainWindow() = 0; // receiver of UM_SHOW_PANEL / UM_PLAY_DONE
    // control bar
    virtual void SetPlayingState() = 0;
    virtual void SetTimeText(int which, double seconds) = 0;
    virtual void SetProgress(double fraction) = 0;
    virtual void ProgressRange(int* value, int* min, int* max) = 0;
    virtual bool BlackBordersRemoved() = 0;
    virtual void ControlBarKeyDown(int vk) = 0;
    // play list
    virtual void MarkCurrentInvalid() = 0;
    // centre play button
    virtual void HidePlayButton() = 0;
    // window-state indicator (playing / paused / none)
    virtual void SetPlayStateIcon(int state) = 0;
    // a modal notice owned by `owner`; returns 1 OK, 2 Cancel, 8 closed
    virtual int ShowTip(QWidget* owner, const QString& message, const QString& line1, const QString& okText,
                        const QString& cancelText, const QString& title) = 0;
    // opens a file with the desktop's program for its type
    virtual void ShellOpen(const QString& path) = 0;
    // The window modes: bars over the video, the centre play button, dragging, full screen.
    virtual void OnVideoMouseMove(const QPoint& screenPos) {}
    virtual void OnVideoMouseLeave() {}
    virtual void OnVideoClick() {}
    virtual void OnVideoDoubleClick() {}
    virtual void OnVideoButtonDown(const QPoint& screenPos) {}
    // A press on the video where a passing notice lies over it (the window manager may stack the
    // notice under the video after a raise): the notice's, not the video's; true when taken.
    virtual bool TakeNoticeClick(const QPoint& screenPos) { return false; }
    virtual void OnVideoDrag(const QPoint& screenPos) {}
    // Button released after a press on the video; true when the press dragged the window.
    virtual bool OnVideoButtonUp(const QPoint& screenPos) { return false; }
    virtual void OnCursorTick() {} // full screen, every second
    virtual void OnVideoClose() {} // Alt+F4 / the window manager's close on the video
    virtual bool SetFullScreenMode(bool on) { return false; }
    virtual bool FitMainWindowToVideo(double width, double height) { return false; }
    virtual void PlaceListWindow() {}
    // Files and folders dropped on the video.
    virtual void OnFilesDropped(const QStringList& paths) {}
    // A file is about to start (speed, resume): returns where it starts as a fraction of
    // `duration` (0: the beginning).
    virtual double PrepareStart(const QString& path, double duration) { return 0.0; }
    // The playback of `path` is left (stop, another file, close, quit, or its end): `position` is
    // the last position read (seconds), once per file.
    virtual void OnPlaybackLeft(const QString& path, double position, double duration) {}
};

// Drag and drop of local files (file URLs) onto a window of the player: accepts the drag with the
// link action, and gives the dropped paths in order (empty when the data holds no local file).
void AcceptFileDrag(class QDropEvent* e);
QStringList DroppedFiles(class QDropEvent* e);

enum PlayStateIcon { ICON_NONE = 0, ICON_PLAYING = 1, ICON_PAUSED = 2 };

class player : public kit::HostWnd {
    Q_OBJECT
  public:
    explicit player(PlayerHost* host);
    ~player() override;

    // Builds the window from "LAYOUT:XML_PLAYER" (owned by `owner`) and starts with `volume`.
    bool CreatePlayer(QWidget* owner, int volume = 60);

    void PlayPath(const QString& path);
    // 5-second steps; return the fraction sought to, or -1 when nothing was done.
    double StepForward() { return Step(+5.0); }
    double StepBack() { return Step(-5.0); }
    void SeekToFraction(double f);
    // The same, and seeks again on the next progress ticks while the engine dropped it (a seek
    // still pending drops a new one): the end of a slider drag.
    void SeekToFractionAndSettle(double f);
    void SetVolume(int v);
    void SetPaused(bool flag);
    void TogglePause();
    void SetBackgroundPicture();
    // Tells the running engine to stop (new play request, stop, close, exit, stalled end). A stop
    // that finds the engine still starting up is sent again on the next progress tick.
    void RequestEngineStop();

    // Window modes, carried out by the main window (PlayerHost). false: refused / nothing done.
    bool SetFullScreen(bool on) { return host_->SetFullScreenMode(on); }
    bool FitWindowToVideo() { return host_->FitMainWindowToVideo(videoWidth, videoHeight); }
    void RePlaceListWindow() { host_->PlaceListWindow(); }
    // Cursor hiding in full screen (timer 5, every second).
    void StartCursorTimer();
    void StopCursorTimer();
    bool CursorTimerRunning() const;

    // The playback surface: native id of the real window of element "ffwnd".
    uintptr_t Surface() const;

    // ---- state (user-interface thread) ----
    bool threadRunning = false;
    bool mediaMode = false;
    bool exitRequested = false, closeRequested = false, stopRequested = false;
    QString pendingPath;
    int volume = 60;
    bool firstTick = false;
    bool paused = true;
    double videoWidth = 0, videoHeight = 0;
    double lastAudioPos = -1.0;
    double seekBase = -1.0;
    double duration = 0;

    // The file of the running (or last) play thread, and its last position read (seconds).
    QString playingPath;
    double lastPosition = 0;
    // Play threads started so far, and the most engine runs ever seen at the same time.
    int threadsStarted() const { return threadsStarted_; }
    static int MaxConcurrentRuns();
    // Threads not yet fully returned (the process waits for 0 before it ends).
    static int LiveThreads();
    static bool WaitForThreads(int ms);

    // Special-format offers handled by the play thread: the upper-case extension, or "".
    static QString SpecialFormat(const QString& path);

    // The video's right-click menu (subtitles, audio tracks; player/videomenu.h). Other commands on
    // the video add their sections to it.
    VideoMenu* Menu() const { return videoMenu_.get(); }

  protected:
    bool OnInitDialog() override;
    bool OnKeyDown(int vk) override;
    void OnTimer(int id) override;
    bool OnMouseMove(const QPoint& pos) override;
    bool OnLButtonDown(const QPoint& pos) override;
    bool OnLButtonUp(const QPoint& pos) override;
    bool OnLButtonDblClk(const QPoint& pos) override;
    bool OnMouseLeave() override;
    bool OnRButtonDown(const QPoint& pos) override;
    bool OnClose() override;
    void dragEnterEvent(class QDragEnterEvent* e) override;
    void dragMoveEvent(class QDragMoveEvent* e) override;
    void dropEvent(class QDropEvent* e) override;

  private:
    void PlayThread(QString path);
    void ProgressTick();
    double Step(double delta);
    void EndStalledPlayback();
    // Asks the engine to seek to `f`; true when it took the request (not dropped for a pending one).
    bool SeekTaken(double f);

    PlayerHost* host_;
    bool stopWanted_ = false;    // a stop was asked for the running thread
    bool stopDelivered_ = false; // ... and the engine took it
    bool bgPathSet_ = false;
    int threadsStarted_ = 0;
    bool buttonDown_ = false;
    bool doubleClicked_ = false;
    bool noticePress_ = false; // the last press went to a notice lying over the video
    double settleSeek_ = -1;   // fraction a released slider asked for, until the position is there
    int settleTries_ = 0;
    bool pauseOwed_ = false;  // paused while the engine started up: it still has to pause
    bool volumeOwed_ = false; // volume changed while the engine started up: not set yet
    double stallPos_ = NAN;   // sound position at the last tick (NaN: none valid for the current seek)
    std::unique_ptr<VideoMenu> videoMenu_;
    bool leftNoted_ = true; // OnPlaybackLeft was called for the running file
    void NoteLeft();
};
