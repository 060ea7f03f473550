/*
 * Holds the one table of user actions and sends every request through Commands::Run, which checks
 * the entry's needs and value before Act carries it out by calling the main window, the control
 * bar, the player and the engine bridge. Keys reach Run through HandleKey. It looks the chord up
 * in keys_, which holds the table's defaults with config.ini laid over them by LoadKeys, and
 * matches the bound name back to a row. The owned SpeedControl and ResumeControl keep speed and
 * resume state, and PrepareStart and OnPlaybackLeft pass each file's start and exit to them. The
 * video menu section is built from the same table, so its check marks and item states come from
 * Checked and Available.
 */
#include "ui/commands.h"

#include "online/endpoints.h"
#include "player/player.h"
#include "player/videomenu.h"
#include "settings/datadir.h"
#include "ui/botdlg.h"
#include "ui/dialogs.h"
#include "ui/keysdlg.h"
#include "ui/maindlg.h"
#include "ui/resume.h"
#include "ui/snapshot.h"
#include "ui/speed.h"

#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <algorithm>
#include <cstdio>

namespace velmo {

namespace {

// Every user action: name for [Keys], what the keys overview calls it, what it needs, its
// default keys (nullptr: it takes a value and has no key), its item on the video's menu.
const std::vector<Command> kTable = {
    {Cmd::PlayPause, "play_pause", "播放 / 暂停", Needs::File, "Space", nullptr},
    {Cmd::Play, "play", "播放按钮", Needs::Nothing, "", nullptr},
    {Cmd::Stop, "stop", "停止", Needs::File, "", nullptr},
    {Cmd::Previous, "previous", "上一个", Needs::Playback, "", nullptr},
    {Cmd::Next, "next", "下一个", Needs::Playback, "", nullptr},
    {Cmd::SeekBack, "seek_back", "后退 5 秒", Needs::File, "Left", nullptr},
    {Cmd::SeekForward, "seek_forward", "快进 5 秒", Needs::File, "Right", nullptr},
    {Cmd::SeekTo, "seek_to", "跳到进度条上的位置", Needs::Nothing, nullptr, nullptr},
    {Cmd::FromBeginning, "from_beginning", "从头播放", Needs::File, "H", nullptr},
    {Cmd::VolumeUp, "volume_up", "音量加大", Needs::Nothing, "Up", nullptr},
    {Cmd::VolumeDown, "volume_down", "音量减小", Needs::Nothing, "Down", nullptr},
    {Cmd::SetVolume, "set_volume", "音量条", Needs::Nothing, nullptr, nullptr},
    {Cmd::Mute, "mute", "静音 / 取消静音", Needs::Nothing, "", nullptr},
    {Cmd::FullScreen, "fullscreen", "全屏 / 退出全屏", Needs::File, "", nullptr},
    {Cmd::LeaveFullScreen, "leave_fullscreen", "退出全屏", Needs::Nothing, "Esc", nullptr},
    {Cmd::SpeedUp, "speed_up", "播放速度加快一档", Needs::Nothing, "C", nullptr},
    {Cmd::SpeedDown, "speed_down", "播放速度减慢一档", Needs::Nothing, "X", nullptr},
    {Cmd::SetSpeed, "set_speed", "播放速度", Needs::Nothing, nullptr, "播放速度"},
    {Cmd::NormalSpeed, "normal_speed", "正常速度", Needs::Nothing, "Z", "正常速度"},
    {Cmd::KeepSpeed, "keep_speed", "保持当前速度", Needs::Nothing, "K", "保持当前速度"},
    {Cmd::Resume, "resume", "记忆播放位置", Needs::Nothing, "R", "记忆播放位置"},
    {Cmd::Snapshot, "snapshot", "截图", Needs::Nothing, "S", "截图"},
    {Cmd::NextSubtitle, "next_subtitle", "下一个字幕", Needs::Playback, "V", nullptr},
    {Cmd::NextAudio, "next_audio", "下一个音轨", Needs::Playback, "B", nullptr},
    {Cmd::OpenFiles, "open_files", "打开文件", Needs::Nothing, "", nullptr},
    {Cmd::OpenFolders, "open_folders", "打开文件夹", Needs::Nothing, "", nullptr},
    {Cmd::KeysOverview, "keys_overview", "快捷键", Needs::Nothing, "F1", nullptr},
    {Cmd::ShowMainWindow, "show_main_window", "显示主界面", Needs::Nothing, "", nullptr},
    {Cmd::CheckUpdate, "check_update", "检查更新", Needs::Nothing, "", nullptr},
    {Cmd::Tutorial, "tutorial", "软件教程", Needs::Nothing, "", nullptr},
    {Cmd::About, "about", "关于我们", Needs::Nothing, "", nullptr},
    {Cmd::Exit, "exit", "退出", Needs::Nothing, "", nullptr},
};

// config.ini is a small file; more than this is not read for keys.
constexpr qint64 kMaxConfigBytes = 1 << 20;

} // namespace

// Returns the static table itself, so the reference stays valid for the whole run of the program.
const std::vector<Command>& CommandTable() {
    return kTable;
}

// Finds the row by a linear scan of the table. An id with no row falls back to the first row
// (PlayPause) instead of returning a dangling reference.
const Command& CommandOf(Cmd id) {
    for (const Command& c : kTable)
        if (c.id == id)
            return c;
    return kTable.front(); // every Cmd has a row (the command test checks it)
}

// Matches the [Keys] name without regard to case, so play_pause and Play_Pause find the same row.
// It returns null when no row has the name, which HandleKey treats as unbound.
const Command* FindCommand(const QString& name) {
    for (const Command& c : kTable)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Binds each row under its own name, the same name config.ini uses. Rows whose keys is nullptr are
// skipped, and a row is bound only when ParseKeyList accepts its key text.
KeyMap DefaultKeyMap() {
    KeyMap map;
    for (const Command& c : kTable) {
        std::vector<KeyChord> keys;
        if (c.keys && ParseKeyList(QString::fromLatin1(c.keys), &keys))
            map.Bind(QString::fromLatin1(c.name), keys);
    }
    return map;
}

// keys_ starts with the defaults, so keys work before LoadKeys runs. speed_ and resume_ are owned
// here and live as long as this object.
Commands::Commands(CMainDlg* main)
    : main_(main), keys_(DefaultKeyMap()), speed_(std::make_unique<SpeedControl>(main)),
      resume_(std::make_unique<ResumeControl>(main)) {}

Commands::~Commands() = default;

void Commands::LoadKeys() {
    // Starting again from the defaults on every call means a line removed from config.ini stops
    // overriding on the next load. A file that is missing or cannot be opened leaves just the
    // defaults.
    keys_ = DefaultKeyMap();
    QFile f(DataDir() + QStringLiteral("config.ini"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Reads at most kMaxConfigBytes (1 << 20 = 1048576 bytes). A longer file is cut there, and
    // only the keys in that first part apply.
    const QByteArray text = f.read(kMaxConfigBytes);
    QStringList known, problems;
    // Only rows that can have a key are known names, so a [Keys] line naming a value-taking entry
    // such as set_volume is not among them.
    for (const Command& c : kTable)
        if (c.keys) // entries that take a value have no key
            known << QString::fromLatin1(c.name);
    keys_.ApplyConfig(text, known, &problems);
    // Problems only go to standard error; loading carries on and nothing is shown in the window.
    for (const QString& p : problems)
        std::fprintf(stderr, "velmo: %s\n", p.toUtf8().constData());
}

bool Commands::HandleKey(int vk) {
    // The chord uses the modifiers Qt reports as held right now. For example, Ctrl and Shift held
    // with vk Right give mods kCtrl|kShift.
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    KeyChord k{vk, 0};
    if (m & Qt::ControlModifier)
        k.mods |= KeyChord::kCtrl;
    if (m & Qt::ShiftModifier)
        k.mods |= KeyChord::kShift;
    if (m & Qt::AltModifier)
        k.mods |= KeyChord::kAlt;
    return HandleKey(k);
}

bool Commands::HandleKey(const KeyChord& key) {
    const QString name = keys_.Find(key);
    // An empty name means no binding, and a name that no row has also returns false, so the caller
    // can pass the key on.
    const Command* c = name.isEmpty() ? nullptr : FindCommand(name);
    if (!c)
        return false;
    Run(c->id);
    return true;
}

bool Commands::Available(Cmd id) const {
    const player* p = main_->Player();
    // File asks only that the play thread runs, while Playback also asks that the engine bridge
    // has playback. So NextSubtitle stays unavailable while the thread runs without engine
    // playback. Without a player, only Nothing entries are available.
    switch (CommandOf(id).needs) {
    case Needs::Nothing:
        return true;
    case Needs::File:
        return p && p->threadRunning;
    case Needs::Playback:
        return p && p->threadRunning && engine_bridge_has_playback();
    }
    return false;
}

// Only these four entries report a check mark. Mute is checked when the bar exists and its SoundOn
// flag is clear.
bool Commands::Checked(Cmd id) const {
    switch (id) {
    case Cmd::KeepSpeed:
        return speed_->Keep();
    case Cmd::Resume:
        return ResumeControl::Setting();
    case Cmd::Mute:
        return main_->Bot() && !main_->Bot()->Flag(ModeFlag::SoundOn);
    case Cmd::FullScreen:
        return main_->InFullScreen();
    default:
        return false;
    }
}

bool Commands::Run(Cmd id, double value) {
    // The tap sees every request, even ones that would fail the checks below, and a true answer
    // skips them all and reports success.
    if (tap_ && tap_(id, value))
        return true;
    if (!main_->Player() || !main_->Bot() || !Available(id))
        return false;
    // Value-taking rows (keys nullptr) need a finite value. With the NAN default, Run(Cmd::SeekTo)
    // returns false, while Run(Cmd::SeekTo, 0.5) goes on to Act.
    if (CommandOf(id).keys == nullptr && !std::isfinite(value))
        return false; // the entry takes a value
    Act(id, value);
    return true;
}

// Run has already checked that the player and bar exist and that the entry's needs hold, so p and
// bot are used here without null checks.
void Commands::Act(Cmd id, double value) {
    player* p = main_->Player();
    BotDlg* bot = main_->Bot();
    switch (id) {
    case Cmd::PlayPause:
        bot->TogglePlayPause();
        break;
    case Cmd::Play:
        // Play toggles unless media mode is on with no running play thread; in that state the
        // button does nothing here.
        if (!p->mediaMode || p->threadRunning)
            bot->TogglePlayPause(); // idle: the list's first entry
        break;
    case Cmd::Stop:
        p->stopRequested = true;
        p->RequestEngineStop();
        break;
    case Cmd::Previous:
    case Cmd::Next:
        PlayNeighbour(id == Cmd::Next);
        break;
    case Cmd::SeekBack:
        Step(-kSeekStepSeconds);
        break;
    case Cmd::SeekForward:
        Step(kSeekStepSeconds);
        break;
    case Cmd::SeekTo:
        SeekToFraction(value, true);
        break;
    case Cmd::FromBeginning:
        resume_->DropNotice();
        SeekToFraction(0.0, true);
        main_->SetProgress(0.0);
        break;
    case Cmd::VolumeUp:
        // Steps from the slider's position, not from bot->volume, kept within 0..kVolumeMax. For
        // example, at slider 5, VolumeDown gives max(5 - 10, 0) = 0.
        SetVolume(std::min(bot->VolumeSliderValue() + kVolumeStep, kVolumeMax));
        break;
    case Cmd::VolumeDown:
        SetVolume(std::max(bot->VolumeSliderValue() - kVolumeStep, 0));
        break;
    case Cmd::SetVolume:
        // Clamped first, then truncated toward zero: 42.9 becomes 42 and -3 becomes 0.
        SetVolume(static_cast<int>(std::clamp(value, 0.0, double(kVolumeMax))));
        break;
    case Cmd::Mute:
        ToggleMute();
        break;
    case Cmd::FullScreen:
        bot->ToggleFullScreen();
        break;
    case Cmd::LeaveFullScreen:
        // Only leaves full screen and never enters it, so Esc outside full screen does nothing.
        if (main_->InFullScreen())
            bot->ToggleFullScreen();
        break;
    case Cmd::SpeedUp:
        speed_->Step(+1);
        break;
    case Cmd::SpeedDown:
        speed_->Step(-1);
        break;
    case Cmd::NormalSpeed:
        speed_->Set(1.0);
        break;
    case Cmd::SetSpeed:
        // The caller's value goes to speed_->Set unchanged.
        speed_->Set(value);
        break;
    case Cmd::KeepSpeed:
        speed_->ToggleKeep();
        break;
    case Cmd::Resume:
        resume_->Toggle();
        break;
    case Cmd::Snapshot:
        // Cleared first, so LastSnapshot() reads empty whenever this attempt is refused or fails.
        lastSnapshot_.clear();
        // Snapshot's row needs Nothing, so it gets here even when nothing plays, and the user gets
        // a notice instead of a false from Run.
        if (!p->threadRunning || !engine_bridge_has_playback())
            main_->ShowNotice(QStringLiteral("没有正在播放的视频"));
        else
            lastSnapshot_ = SaveSnapshot(main_, p->playingPath);
        break;
    case Cmd::NextSubtitle:
        // Without a video menu the entry does nothing, yet Run still returns true.
        if (p->Menu())
            p->Menu()->NextTrack(ENGINE_TRACK_SUBTITLE);
        break;
    case Cmd::NextAudio:
        if (p->Menu())
            p->Menu()->NextTrack(ENGINE_TRACK_AUDIO);
        break;
    case Cmd::OpenFiles:
        main_->OpenFilesFlow();
        break;
    case Cmd::OpenFolders:
        main_->OpenFoldersFlow();
        break;
    case Cmd::KeysOverview:
        ShowKeysOverview(main_, keys_);
        break;
    case Cmd::ShowMainWindow:
        main_->ShowMainWindow();
        break;
    case Cmd::CheckUpdate:
        // The static CheckForUpdate() hook is called only when it is set; otherwise the entry does
        // nothing.
        if (CMainDlg::CheckForUpdate())
            CMainDlg::CheckForUpdate()();
        break;
    case Cmd::Tutorial:
        // When the shell cannot open the tutorial page, a notice gives the page's address instead,
        // for 8000 ms.
        if (!RunShellOpen(endpoints::TutorialPageUrl())) // no browser (or xdg-open)
            main_->ShowNotice(QStringLiteral("没有可打开网页的浏览器，软件教程在 ") +
                                  endpoints::TutorialPageUrl(),
                              QString(), {}, 8000);
        break;
    case Cmd::About:
        main_->ShowAbout();
        break;
    case Cmd::Exit:
        main_->ExitApp();
        break;
    // Count is not a command; listing it keeps the switch covering every enumerator.
    case Cmd::Count:
        break;
    }
}

// Only the sign of seconds is used: the player's StepBack or StepForward decides the distance and
// returns the new position as a fraction. A negative result emits nothing. For example, 0.25 of a
// 600 s file emits Seeked(150).
void Commands::Step(double seconds) {
    player* p = main_->Player();
    const double f = seconds < 0 ? p->StepBack() : p->StepForward();
    if (f >= 0 && p->duration > 0)
        emit Seeked(f * p->duration);
}

// The time label is set before the range check, so an out-of-range f still changes it (to duration
// * f, or 0 without open playback) but seeks nothing. settle chooses the player's seek that asks
// again for a dropped seek. Seeked fires only with open playback, so f = 0.5 of 3600 s emits 1800.
void Commands::SeekToFraction(double f, bool settle) {
    player* p = main_->Player();
    const bool open = engine_bridge_has_playback() && p->duration >= 0;
    main_->SetTimeText(1, open ? p->duration * f : 0.0);
    if (f < 0 || f > 1)
        return;
    if (settle)
        p->SeekToFractionAndSettle(f); // a seek the engine drops is asked for again
    else
        p->SeekToFraction(f);
    if (open)
        emit Seeked(p->duration * f);
}

// Stores v as the bar's remembered volume, shows sound as off exactly when v is 0, and sets the
// player's volume. The engine is told only when it has playback.
void Commands::SetVolume(int v) {
    BotDlg* bot = main_->Bot();
    bot->volume = v;
    bot->ShowVolume(v, v != 0);
    main_->Player()->SetVolume(v);
    if (engine_bridge_has_playback())
        engine_set_volume(v);
}

// Muting leaves bot->volume as it is and sends 0 to player and engine. Unmuting sends the
// remembered bot->volume back, skipping the player when it is negative and clamping to
// 0..kVolumeMax for the engine. The slider keeps its position either way.
void Commands::ToggleMute() {
    BotDlg* bot = main_->Bot();
    player* p = main_->Player();
    if (bot->Flag(ModeFlag::SoundOn)) {
        bot->ShowVolume(bot->VolumeSliderValue(), false);
        p->SetVolume(0);
        if (engine_bridge_has_playback())
            engine_set_volume(0);
    } else {
        bot->ShowVolume(bot->VolumeSliderValue(), true);
        if (bot->volume >= 0)
            p->SetVolume(bot->volume);
        if (engine_bridge_has_playback())
            engine_set_volume(std::clamp(bot->volume, 0, kVolumeMax));
    }
}

void Commands::PlayNeighbour(bool next) {
    ListAdaptDir* list = main_->PlayList();
    const QString path = next ? list->NextItem() : list->PreviousItem();
    // An empty path means the list has no entry in that direction. Playback then stops through
    // Run, so Stop's own File need still applies and nothing happens when no thread runs.
    if (path.isEmpty()) {
        Run(Cmd::Stop);
        return;
    }
    main_->RequestPlay(path);
}

// Returns PlayState's defaults when the player or bar is missing. path and position are filled
// only in media mode, and position also needs engine playback; a negative engine position reads as
// 0. volume is clamped to 0..kVolumeMax.
PlayState Commands::State() const {
    PlayState s;
    const player* p = main_->Player();
    if (!p || !main_->Bot())
        return s;
    s.mediaMode = p->mediaMode;
    s.paused = p->paused;
    s.running = p->threadRunning;
    s.path = p->mediaMode ? p->playingPath : QString();
    s.duration = p->duration;
    s.position = p->mediaMode && engine_bridge_has_playback() ? std::max(0.0, engine_get_position()) : 0.0;
    s.volume = std::clamp(main_->Bot()->volume, 0, kVolumeMax);
    s.soundOn = main_->Bot()->Flag(ModeFlag::SoundOn);
    s.speed = engine_get_speed();
    return s;
}

void Commands::AddVideoMenuSection(VideoMenu& vm) {
    // The section is a callback, so speeds, check marks and availability are read each time the
    // menu is built. The SetSpeed row becomes a submenu with one item per kSpeedSteps entry,
    // checked only when the engine's speed equals that step exactly.
    vm.AddSection([this](VideoMenu& vm, QMenu* menu) {
        for (const Command& c : kTable) {
            if (!c.menu)
                continue;
            const QString text = QString::fromUtf8(c.menu);
            if (c.id == Cmd::SetSpeed) {
                QMenu* speeds = vm.AddSubMenu(menu, text);
                for (double s : kSpeedSteps)
                    vm.AddItem(
                        speeds, SpeedText(s), [this, s] { Run(Cmd::SetSpeed, s); }, engine_get_speed() == s);
                continue;
            }
            const Cmd id = c.id;
            // Menu clicks go through Run, so the tap and the needs checks apply to them too;
            // Available(id) is passed along with each item.
            vm.AddItem(
                menu, text, [this, id] { Run(id); }, Checked(id), Available(id));
        }
    });
}

// The speed is prepared before the resume lookup. ResumeControl receives a callback that restarts
// through Run(Cmd::FromBeginning).
double Commands::PrepareStart(const QString& path, double duration) {
    speed_->BeforeNewFile();
    return resume_->PrepareStart(path, duration, [this] { Run(Cmd::FromBeginning); });
}

void Commands::OnPlaybackLeft(const QString& path, double position, double duration) {
    // Only forwards; ResumeControl decides what is kept for the file.
    resume_->OnLeft(path, position, duration);
}

} // namespace velmo
