/*
 * Publishes the player over MPRIS on the session bus. Two adaptors are attached to one Mpris
 * object and pass D-Bus property reads and method calls on to it. Mpris reads the player's state
 * through the main window's commands and runs commands there, and does nothing while no main
 * window exists. Register exports the object, claims a bus name and starts a 250 ms poll. The poll
 * compares the Player properties with the set it last sent and emits PropertiesChanged for those
 * that differ. Track ids come from a counter that moves on whenever the playing path changes.
 */
#include "ui/mpris.h"

#include "kit/winservices.h"
#include "player/player.h"
#include "playlist/listadaptdir.h"
#include "playlist/mediatypes.h"
#include "ui/cmdline.h"
#include "ui/commands.h"
#include "ui/maindlg.h"
#include "zhandler/engine.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace velmo {

namespace {

// org.mpris.MediaPlayer2: the application.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
  public:
    // Parenting the adaptor to m makes Qt export its properties and slots on the object path m is
    // registered under, and deletes it along with m.
    explicit RootAdaptor(Mpris* m) : QDBusAbstractAdaptor(m), m_(m) {}
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Velmo影音"); }
    QString DesktopEntry() const { return QStringLiteral("velmo"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    // Rebuilt from the recognised extensions on every read of the property.
    QStringList SupportedMimeTypes() const { return Mpris::SupportedMimeTypes(); }
  public slots:
    void Raise() { m_->Raise(); }
    void Quit() { m_->Quit(); }

  private:
    Mpris* m_;
};

// org.mpris.MediaPlayer2.Player: playback.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(bool CanGoNext READ HasMedia)
    Q_PROPERTY(bool CanGoPrevious READ HasMedia)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ HasMedia)
    Q_PROPERTY(bool CanSeek READ HasMedia)
    Q_PROPERTY(bool CanControl READ CanControl)
  public:
    // Relays Mpris::Seeked as this interface's own signal, so the bus sees it on
    // org.mpris.MediaPlayer2.Player.
    explicit PlayerAdaptor(Mpris* m) : QDBusAbstractAdaptor(m), m_(m) {
        connect(m, &Mpris::Seeked, this, &PlayerAdaptor::Seeked);
    }
    QString PlaybackStatus() const { return m_->PlaybackStatus(); }
    double Rate() const { return m_->Rate(); }
    void SetRate(double r) { m_->SetRate(r); }
    double MinimumRate() const { return kSpeedMin; }
    double MaximumRate() const { return kSpeedMax; }
    QVariantMap Metadata() const { return m_->Metadata(); }
    double Volume() const { return m_->Volume(); }
    void SetVolume(double v) { m_->SetVolume(v); }
    qlonglong Position() const { return m_->Position(); }
    // Backs four properties at once: CanGoNext, CanGoPrevious, CanPause and CanSeek all follow
    // media mode.
    bool HasMedia() const { return m_->HasMedia(); }
    bool CanPlay() const { return true; } // from idle: the list's first entry
    bool CanControl() const { return true; }
  public slots:
    void Next() { m_->Next(); }
    void Previous() { m_->Previous(); }
    void Pause() { m_->Pause(); }
    void PlayPause() { m_->PlayPause(); }
    void Stop() { m_->Stop(); }
    void Play() { m_->Play(); }
    void Seek(qlonglong offset) { m_->Seek(offset); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) { m_->SetPosition(track, position); }
    void OpenUri(const QString& uri) { m_->OpenUri(uri); }
  signals:
    void Seeked(qlonglong position);

  private:
    Mpris* m_;
};

} // namespace

// The address variable is checked first. An empty runtime directory is rejected before the path is
// built, so a bare "/bus" is never probed.
bool SessionBusAvailable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// The timer is only started by Register, so an unregistered object never polls. FollowSeeks
// succeeds here only if the main window already exists; Poll and SeekToSeconds try it again later.
Mpris::Mpris() {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &Mpris::Poll);
    FollowSeeks();
}

Mpris::~Mpris() {
    if (registered_)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
}

// seeksOf_ is a QPointer, so it reads null once the window is destroyed, and a later window gets
// connected afresh. The equality check keeps one window from being connected twice, which would
// send every Seeked twice.
void Mpris::FollowSeeks() {
    CMainDlg* m = ExistingMainDlg();
    if (!m || m == seeksOf_)
        return;
    // Seconds become microseconds, with negatives raised to 0: a seek to 12.5 s is sent as
    // 12500000.
    seeksOf_ = m;
    // Every seek, wherever it came from, is a jump desktop widgets must hear of.
    connect(&m->Commands(), &Commands::Seeked, this,
            [this](double seconds) { emit Seeked(qlonglong(std::max(0.0, seconds) * 1e6)); });
}

// False both when there is no main window and when the command itself reports false. The NaN
// default serves commands that take no value.
bool Mpris::Run(Cmd command, double value) {
    CMainDlg* m = ExistingMainDlg();
    return m && m->Commands().Run(command, value);
}

// Without a main window every reader gets a default-constructed state.
PlayState Mpris::State() const {
    CMainDlg* m = ExistingMainDlg();
    return m ? m->Commands().State() : PlayState{};
}

// The object is exported before any name is claimed, and registered_ is set at that point, even if
// neither name is then taken, because the fallback's result is not checked. For example, with pid
// 4321 the fallback name is "org.mpris.MediaPlayer2.velmo.instance4321". The first Poll fills
// last_ and sends the state before the timer takes over.
bool Mpris::Register() {
    if (!SessionBusAvailable())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this))
        return false;
    registered_ = true;
    const QString name = QString::fromLatin1(kServiceName);
    if (!bus.registerService(name))
        bus.registerService(name + QStringLiteral(".instance%1").arg(getpid()));
    Poll();
    poll_.start();
    return true;
}

// The paused flag only counts in media mode; outside it the status is Stopped whatever that flag
// says.
QString Mpris::PlaybackStatus() const {
    const PlayState st = State();
    if (!st.mediaMode)
        return QStringLiteral("Stopped");
    return st.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

bool Mpris::HasMedia() const {
    return State().mediaMode;
}

// Mutable members let the id move on lazily while it is read. A change to a non-empty path bumps
// the counter; a change to empty keeps the number. Playing A, then B, then A again gives ids 1, 2
// and 3.
void Mpris::SyncTrack() const {
    const QString path = State().path;
    if (path != trackPath_) {
        trackPath_ = path;
        if (!path.isEmpty())
            ++trackNumber_;
    }
}

QDBusObjectPath Mpris::TrackId() const {
    SyncTrack();
    if (trackPath_.isEmpty())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/org/velmo/track/%1").arg(trackNumber_));
}

// TrackId must run first, because it brings trackPath_ up to date for the rest. The length is left
// out while the duration is unknown (0 or below).
QVariantMap Mpris::Metadata() const {
    QVariantMap md;
    md.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId())); // syncs the track
    if (trackPath_.isEmpty())
        return md;
    md.insert(QStringLiteral("xesam:title"), ListAdaptDir::SplitFilePath(trackPath_));
    md.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(trackPath_).toString());
    const double d = State().duration;
    if (d > 0)
        md.insert(QStringLiteral("mpris:length"), qlonglong(d * 1e6));
    return md;
}

// Seconds to whole microseconds, truncated: 1.0000005 s becomes 1000000.
qlonglong Mpris::Position() const {
    return qlonglong(State().position * 1e6);
}

// Muting reports 0 whatever the slider says. Otherwise the slider is scaled, so 64 of 128 gives
// 0.5.
double Mpris::Volume() const {
    const PlayState st = State();
    if (!st.soundOn)
        return 0; // muted
    return st.volume / double(kVolumeMax);
}

// Each extension becomes the file name "x.<ext>" so the MIME database's name matching supplies its
// types. An extension may yield several types; text types are dropped, duplicates are skipped, and
// the order of first appearance is kept.
QStringList Mpris::SupportedMimeTypes() {
    QMimeDatabase db;
    QStringList out;
    for (const QString& ext : RecognisedMediaExtensions()) {
        for (const QMimeType& t : db.mimeTypesForFileName(QStringLiteral("x.") + ext.toLower()))
            if (!t.name().startsWith(QLatin1String("text/")) &&
                !out.contains(t.name())) // ".ts" is also a text type
                out << t.name();
    }
    return out;
}

// Play and Pause call this only in the state where it turns playback the way they want.
void Mpris::PlayPause() {
    Run(Cmd::Play); // idle: plays the list's first entry
}

// Starts from idle or resumes from pause. While already playing it does nothing, so a repeated
// Play never pauses.
void Mpris::Play() {
    const PlayState st = State();
    if (!st.mediaMode || st.paused)
        PlayPause();
}

// Idle and paused both stay as they are.
void Mpris::Pause() {
    const PlayState st = State();
    if (st.mediaMode && !st.paused)
        PlayPause();
}

void Mpris::Stop() {
    Run(Cmd::Stop);
}

void Mpris::Next() {
    Run(Cmd::Next);
}

void Mpris::Previous() {
    Run(Cmd::Previous);
}

// The seek goes by fraction of the duration, so a known duration is required: 30 s of 120 s runs
// SeekTo with 0.25. FollowSeeks comes first so the resulting Seeked reaches the bus even when the
// window appeared after the last poll.
void Mpris::SeekToSeconds(double seconds) {
    const PlayState st = State();
    if (!engine_bridge_has_playback() || st.duration <= 0 || !std::isfinite(seconds))
        return;
    FollowSeeks();
    Run(Cmd::SeekTo, std::clamp(seconds / st.duration, 0.0, 1.0)); // Seeked comes from the seek
}

// The offset is relative to the current position. At 100 s, an offset of -120 s targets -20 s and
// seeks to 0. At 110 s of 120 s, +30 s targets 140 s and goes to the next track instead.
void Mpris::Seek(qlonglong offsetUs) {
    const PlayState st = State();
    if (!st.mediaMode)
        return;
    const double target = Position() / 1e6 + offsetUs / 1e6;
    if (st.duration > 0 && target > st.duration) {
        Next(); // past the end: like the next track
        return;
    }
    SeekToSeconds(std::max(0.0, target));
}

// A request naming any id other than the current track's is dropped, so a request meant for the
// previous file never moves the new one. Positions past a known duration are dropped too.
void Mpris::SetPosition(const QDBusObjectPath& track, qlonglong positionUs) {
    const PlayState st = State();
    if (!st.mediaMode || track != TrackId() || positionUs < 0)
        return;
    if (st.duration > 0 && positionUs / 1e6 > st.duration)
        return;
    SeekToSeconds(positionUs / 1e6);
}

void Mpris::OpenUri(const QString& uri) {
    // Absolute local paths and file: URIs only: the player never opens a network address.
    const QString path = LocalPathOf(uri);
    CMainDlg* m = ExistingMainDlg();
    if (!m || path.isEmpty())
        return;
    DeliverInstancePaths(m, {path});
}

// Clamped, then scaled and rounded: 0.5 gives 64, 1.7 gives 128, and infinities clamp to 0 or 1.
void Mpris::SetVolume(double v) {
    if (std::isnan(v)) // no volume at all: nothing to set
        return;
    Run(Cmd::SetVolume, std::lround(std::clamp(v, 0.0, 1.0) * kVolumeMax));
}

double Mpris::Rate() const {
    return State().speed;
}

// A rate of 0 pauses (the speed stays as it was); below 0 or not a number is no rate: ignored.
void Mpris::SetRate(double rate) {
    if (rate == 0)
        Pause();
    else if (rate > 0 && std::isfinite(rate))
        Run(Cmd::SetSpeed, rate);
}

void Mpris::Raise() {
    Run(Cmd::ShowMainWindow);
}

void Mpris::Quit() {
    Run(Cmd::Exit);
}

// FollowSeeks on every tick picks up a main window created after Register. On the first run last_
// has no keys, so every value differs and all of them are sent. Position is not in the comparison;
// position jumps go out as Seeked. The signal carries the interface name, the changed map and an
// empty invalidated list.
void Mpris::Poll() {
    FollowSeeks();
    QVariantMap now;
    now.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    now.insert(QStringLiteral("Metadata"), Metadata());
    now.insert(QStringLiteral("Volume"), Volume());
    now.insert(QStringLiteral("Rate"), Rate());
    const bool media = HasMedia();
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPause", "CanSeek"})
        now.insert(QString::fromLatin1(name), media);
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (last_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    last_ = now;
    if (changed.isEmpty() || !registered_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace velmo

#include "mpris.moc"
