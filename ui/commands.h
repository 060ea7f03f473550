// Every user action of the player, one named entry each, and the one key handler.
//
// Keys (from every window: they are forwarded to the control bar, which hands them here), the
// control bar's buttons and sliders, the menus (title bar, video right-click, tray), the notices'
// links and MPRIS all run the entries through Commands::Run; none of them acts on another window's
// elements. An entry says what it needs (a file playing, or nothing), its default keys, and, for
// the video's right-click menu, its item. Limits (speed steps and bounds, seek and volume steps)
// are below, once; the engine clamps to the same bounds (zhandler/engine.h).
//
// A new command is one row of the table in commands.cpp plus its action.
//
// Threads: the user-interface thread only.
#pragma once

#include "ui/keys.h"
#include "zhandler/engine.h"

#include <QObject>
#include <QString>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

class CMainDlg;
class QMenu;
class VideoMenu;

namespace velmo {

// ---- limits ----
constexpr double kSpeedMin = ENGINE_SPEED_MIN;
constexpr double kSpeedMax = ENGINE_SPEED_MAX;
constexpr double kSpeedSteps[] = {kSpeedMin, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, kSpeedMax};
constexpr double kSeekStepSeconds = 5.0;
constexpr int kVolumeMax = ENGINE_VOLUME_MAX;
constexpr int kVolumeStep = 10;

enum class Cmd {
    PlayPause, // pause / resume the playing file
    Play,      // the play button: pause / resume, or in idle the list's first entry
    Stop,
    Previous,
    Next,
    SeekBack,      // 5 s
    SeekForward,   // 5 s
    SeekTo,        // value: fraction 0..1 of the duration
    FromBeginning, // the playing file from its start
    VolumeUp,
    VolumeDown,
    SetVolume, // value: 0..kVolumeMax
    Mute,      // sound off / on
    FullScreen,
    LeaveFullScreen,
    SpeedUp,
    SpeedDown,
    NormalSpeed,
    SetSpeed, // value: speed
    KeepSpeed,
    Resume, // remember play positions on / off
    Snapshot,
    NextSubtitle,
    NextAudio,
    OpenFiles,
    OpenFolders,
    KeysOverview,
    ShowMainWindow, // back from the tray or from being minimised
    CheckUpdate,
    Tutorial,
    About,
    Exit,
    Count // not a command: the number of them (new commands go above)
};

enum class Needs {
    Nothing,
    File,     // a file plays (its play thread runs)
    Playback, // the engine has the file open
};

struct Command {
    Cmd id;
    const char* name;  // config.ini [Keys] name
    const char* label; // what the keys overview calls it
    Needs needs;
    const char* keys; // default keys ("Ctrl+Right, F1"); "" none; nullptr: takes a value, no key
    const char* menu; // its item on the video's right-click menu, or nullptr
};

const std::vector<Command>& CommandTable();
const Command& CommandOf(Cmd id);
const Command* FindCommand(const QString& name);
// The default keys of the table.
KeyMap DefaultKeyMap();

// What MPRIS and the overview read.
struct PlayState {
    bool mediaMode = false; // a file is open in the window set (playing, paused or finishing)
    bool paused = true;
    bool running = false; // its play thread runs
    QString path;
    double duration = 0; // seconds
    double position = 0; // seconds
    int volume = 60;     // the remembered volume, 0..kVolumeMax
    bool soundOn = true;
    double speed = 1.0;
};

class SpeedControl;
class ResumeControl;

class Commands : public QObject {
    Q_OBJECT
  public:
    explicit Commands(CMainDlg* main);
    ~Commands() override;

    // Runs the entry (value: for SeekTo, SetVolume, SetSpeed). False when it needs a file and none
    // plays, or the value is no value for it.
    bool Run(Cmd id, double value = NAN);
    bool Available(Cmd id) const;
    // On / off entries (their menu items carry a check mark).
    bool Checked(Cmd id) const;
    // Tests watch which entries are asked for: while set, every Run goes to `tap` first, and an
    // answer of true stops it there (nothing is carried out).
    void SetTap(std::function<bool(Cmd id, double value)> tap) { tap_ = std::move(tap); }

    // The one key handler: the command bound to the chord runs. True when one was bound.
    bool HandleKey(const KeyChord& key);
    // The same with the modifiers of the key event being handled.
    bool HandleKey(int vk);
    // Defaults, then config.ini's [Keys]; bad lines are ignored with a line on standard error.
    void LoadKeys();
    const KeyMap& Keys() const { return keys_; }
    void SetKeys(const KeyMap& keys) { keys_ = keys; }

    PlayState State() const;

    // The entries that have an item on the video's right-click menu, as a section of it.
    void AddVideoMenuSection(VideoMenu& menu);

    // Called by the player's host: a file is about to start (speed, resume; returns where it
    // starts as a fraction), and a file was left.
    double PrepareStart(const QString& path, double duration);
    void OnPlaybackLeft(const QString& path, double position, double duration);

    SpeedControl& Speed() { return *speed_; }
    ResumeControl& Resume() { return *resume_; }
    // The file of the last snapshot saved, empty when the last one failed.
    QString LastSnapshot() const { return lastSnapshot_; }

  signals:
    // Every seek (slider, keys, buttons, from the beginning, MPRIS): the position sought to.
    void Seeked(double seconds);

  private:
    void Act(Cmd id, double value);
    void SeekToFraction(double f, bool settle);
    void Step(double seconds);
    void SetVolume(int v);
    void ToggleMute();
    void PlayNeighbour(bool next);

    CMainDlg* main_;
    KeyMap keys_;
    std::unique_ptr<SpeedControl> speed_;
    std::unique_ptr<ResumeControl> resume_;
    QString lastSnapshot_;
    std::function<bool(Cmd, double)> tap_;
};

} // namespace velmo
