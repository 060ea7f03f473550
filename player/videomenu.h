// The video's right-click menu, the track keys and the subtitle notices.
//
// The menu is built from sections each time it opens; the first is "字幕" (off, every subtitle
// stream and subtitle file by language and title, "加载字幕文件…"), the second "音轨" (every audio
// track by language, title, codec and channels). More sections (other commands on the video) are
// added with AddSection and come after them, each behind a separator; their items run a function
// when chosen. Keys: V chooses the next subtitle (off after the last), B the next audio track.
// A short notice over the video names each new choice. The choices hold for the next files of the
// run (RunChoices).
//
// Threads: the user-interface thread only. Subtitle files are read on a thread of their own and
// their notice comes back through kit::PostToUi.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "zhandler/engine.h"

class QMenu;
class QWidget;

class VideoMenu {
  public:
    explicit VideoMenu(QWidget* video);

    // A section fills `menu` (the top level of the pop-up) through AddItem / AddSubMenu.
    using Section = std::function<void(VideoMenu& vm, QMenu* menu)>;
    void AddSection(Section s);
    // Adds an item to `menu` that runs `run` when chosen.
    void AddItem(QMenu* menu, const QString& text, std::function<void()> run, bool checked = false,
                 bool enabled = true);
    QMenu* AddSubMenu(QMenu* menu, const QString& title);

    // Pops the menu up at a screen position and runs the chosen item. Returns the item's id (0 none).
    int Popup(const QPoint& screenPos);

    // V / B (kit's virtual key codes). True when the key was one of them.
    bool HandleKey(int vk);
    // The next subtitle (off after the last one) or the next audio track, with a notice.
    void NextTrack(int type);

    // The playing file changes (another one starts, or none plays any more): a menu still open
    // lists the tracks of the file before, so it closes; an item of it chosen all the same does
    // nothing but say so.
    void FileChanged();

    // Dropped files that are all subtitle files (.srt .ass .ssa .vtt) are loaded for the playing
    // video: true. Other drops are not ours: false.
    bool DropSubtitleFiles(const QStringList& paths);
    // Reads the file for the running playback and shows it; a notice says what happened.
    void LoadSubtitleFile(const QString& path);
    // The file being played: "加载字幕文件…" opens in its folder.
    void SetMediaPath(const QString& path) { mediaPath_ = path; }

    // Shows `text` for two seconds near the top-left corner of the video: through the window set's
    // notice bar once one is given (SetNoticeShower), else as a tool tip over the video.
    void Notice(const QString& text);
    void SetNoticeShower(std::function<void(const QString&)> show) { noticeShower_ = std::move(show); }
    QString LastNotice() const { return lastNotice_; }

    // The words the menu shows for a track, e.g. "中文 (chi) · 导演评论 · aac · 2 声道".
    static QString TrackLabel(const EngineTrack& t);
    static QString LanguageName(const QString& tag);
    static bool IsSubtitleFile(const QString& path);

    // Reads "config.ini" [Subtitle] Text (1 default; 0 turns text subtitles off for good) and tells
    // the engine, with the choices of this run to carry over (below). Called before every playback.
    void ApplySettings();

    // What the user chose in this run, for the next files (never stored): subtitles turned off stay
    // off; the language of the subtitle / audio track chosen last goes first where a file has one.
    // A subtitle file loaded by hand stays with its video (it turns subtitles on again).
    struct RunChoices {
        bool subtitlesOff = false;
        QString subtitleLanguage, audioLanguage;
    };
    const RunChoices& Choices() const { return choices_; }

    // Shows the engine's notices (subtitle files cut at the cap, unreadable); the player calls it
    // on its progress timer.
    void PollEngineNotice();

  private:
    void SubtitleSection(QMenu* menu);
    void AudioSection(QMenu* menu);
    void Select(int type, const EngineTrack& t);
    // The track items run only for the file they were listed for.
    std::function<void()> ForThisFile(std::function<void()> run);

    QWidget* video_;
    std::vector<Section> sections_;
    std::map<int, std::function<void()>> actions_;
    int nextId_ = 1;
    QString lastNotice_;
    QString mediaPath_;
    std::function<void(const QString&)> noticeShower_;
    RunChoices choices_;
    int file_ = 0; // counts the files played; a menu's track items belong to one of them
    bool menuOpen_ = false;
};
