// MPRIS 2 on the session bus ("org.mpris.MediaPlayer2.velmo", object /org/mpris/MediaPlayer2):
// media keys and desktop widgets see what plays and drive the player through the same commands
// as the control bar, the keys and the menus (ui/commands.h: play/pause, stop, previous/next,
// seeking, volume, speed, show, "退出"). The state is read through the commands every 250 ms;
// changes go out as PropertiesChanged signals, and every seek of the player (slider, keys, "从头
// 播放", MPRIS itself) as Seeked. A Rate of 0 pauses. Everything runs on the UI thread.
#pragma once

#include "ui/commands.h"

#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class CMainDlg;

namespace velmo {

// True when the desktop session has a bus: DBUS_SESSION_BUS_ADDRESS is set, or the user bus
// socket $XDG_RUNTIME_DIR/bus exists. Without one, D-Bus would start a bus of its own through
// X11 ("autolaunch"), which outlives the program: the player then goes without.
bool SessionBusAvailable();

class Mpris : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.velmo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    Mpris();
    ~Mpris() override;

    // Takes the service name on the session bus (another instance's name taken: the name with
    // ".instance<pid>"); false when there is no session bus.
    bool Register();

    // ---- what the adaptors read (from the main window, when it exists) ----
    QString PlaybackStatus() const; // "Playing", "Paused" or "Stopped"
    QVariantMap Metadata() const;
    qlonglong Position() const; // microseconds
    double Volume() const;      // 0..1 (the volume slider's 0..128)
    bool HasMedia() const;
    static QStringList SupportedMimeTypes();

    // ---- what they do ----
    void PlayPause();
    void Play();
    void Pause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& track, qlonglong positionUs);
    void OpenUri(const QString& uri);
    void SetVolume(double v);
    double Rate() const; // the playback speed
    void SetRate(double rate);
    void Raise();
    void Quit();

  signals:
    void Seeked(qlonglong positionUs);

  private:
    void Poll();
    // Runs a command on the main window, when it exists.
    bool Run(Cmd command, double value = NAN);
    PlayState State() const;
    // Passes the main window's seeks on as Seeked (once it exists).
    void FollowSeeks();
    void SeekToSeconds(double seconds);
    QDBusObjectPath TrackId() const;
    // Follows the player's file: a new file is a new track id.
    void SyncTrack() const;

    QTimer poll_;
    QVariantMap last_; // the properties as last sent
    mutable QString trackPath_;
    mutable int trackNumber_ = 0;
    bool registered_ = false;
    QPointer<CMainDlg> seeksOf_;
};

} // namespace velmo
