// The video's right-click menu, the track keys and the subtitle notices.
#include "player/videomenu.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QToolTip>
#include <QWidget>
#include <thread>
#include <vector>

#include "kit/events.h"
#include "kit/menu.h"
#include "kit/uithread.h"
#include "settings/datadir.h"

namespace {

// Asks the engine for its tracks through a fixed buffer of 64 and keeps only the given type. The
// count the engine returns can be larger than the buffer, so the resize clamps it: a file
// reporting 70 tracks keeps the first 64. The order the engine gives is kept, and NextTrack steps
// through it.
std::vector<EngineTrack> Tracks(int type) {
    std::vector<EngineTrack> all(64);
    const int n = engine_get_tracks(all.data(), static_cast<int>(all.size()));
    all.resize(std::min<int>(n, static_cast<int>(all.size())));
    std::vector<EngineTrack> out;
    for (const auto& t : all)
        if (t.type == type)
            out.push_back(t);
    return out;
}

} // namespace

// Sections run in the order they were added: subtitles first, then audio, then whatever later
// AddSection calls bring.
VideoMenu::VideoMenu(QWidget* video) : video_(video) {
    AddSection([](VideoMenu& vm, QMenu* m) { vm.SubtitleSection(m); });
    AddSection([](VideoMenu& vm, QMenu* m) { vm.AudioSection(m); });
}

void VideoMenu::AddSection(Section s) {
    sections_.push_back(std::move(s));
}

// Each item gets a fresh id, stored in the action's data and as the key into actions_, which is
// how Popup finds the function to run. An unchecked item is not made checkable at all. `run` may
// be empty (as for "（无音轨）"); Popup skips empty functions.
void VideoMenu::AddItem(QMenu* menu, const QString& text, std::function<void()> run, bool checked,
                        bool enabled) {
    QAction* a = menu->addAction(text);
    const int id = nextId_++;
    a->setData(id);
    if (checked) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    a->setEnabled(enabled);
    actions_[id] = std::move(run);
}

QMenu* VideoMenu::AddSubMenu(QMenu* menu, const QString& title) {
    auto* sub = new QMenu(title, menu); // owned by the menu; the style sheet and font carry over
    sub->setFont(menu->font());
    // The menu look's fixed width is for short commands; track names need more room.
    sub->setStyleSheet(QStringLiteral("QMenu{min-width:200px;max-width:560px;}"));
    // The sub-menu's action also takes an id, so ids stay unique across the whole pop-up. There is
    // no entry for it in actions_, so its id runs nothing.
    QAction* a = menu->addMenu(sub);
    a->setData(nextId_++);
    return sub;
}

// The menu is rebuilt on every call: actions_ is cleared and ids restart at 1, so an id means
// something only for this pop-up, and 0 stays free for "nothing chosen".
int VideoMenu::Popup(const QPoint& screenPos) {
    kit::Menu m;
    m.Load("SMENU:menu_top"); // the program's menu look; its items (if any) are replaced
    m.Q()->clear();
    actions_.clear();
    nextId_ = 1;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (i > 0)
            m.Q()->addSeparator();
        sections_[i](*this, m.Q());
    }
    // menuOpen_ is true only while TrackPopup blocks. FileChanged reads it to close the open menu
    // with Choose(0).
    menuOpen_ = true;
    const int id = m.TrackPopup(screenPos, nullptr);
    menuOpen_ = false;
    auto it = actions_.find(id);
    if (it != actions_.end() && it->second)
        it->second();
    return id;
}

// Raising file_ makes every function from ForThisFile that captured the earlier value refuse to
// run.
void VideoMenu::FileChanged() {
    ++file_;
    if (menuOpen_)
        if (kit::Menu* m = kit::Menu::ActiveMenu())
            m->Choose(0);
}

// The file counter is captured when the menu is built. For example, items built while file_ is 3
// show a notice instead of acting once FileChanged has raised it to 4.
std::function<void()> VideoMenu::ForThisFile(std::function<void()> run) {
    return [this, file = file_, run = std::move(run)] {
        if (file != file_) {
            Notice(QStringLiteral("播放的文件已更换，请重新打开菜单选择"));
            return;
        }
        run();
    };
}

void VideoMenu::SubtitleSection(QMenu* menu) {
    QMenu* sub = AddSubMenu(menu, QStringLiteral("字幕"));
    const std::vector<EngineTrack> tracks = Tracks(ENGINE_TRACK_SUBTITLE);
    // "关闭字幕" is shown checked exactly when no subtitle stream is selected. Both it and "加载字幕文件…"
    // are disabled without playback.
    bool any_selected = false;
    for (const auto& t : tracks)
        any_selected = any_selected || t.selected;
    const bool running = engine_bridge_has_playback();
    AddItem(sub, QStringLiteral("关闭字幕"), ForThisFile([this] {
                EngineTrack off{};
                off.id = ENGINE_TRACK_OFF;
                Select(ENGINE_TRACK_SUBTITLE, off);
            }),
            !any_selected, running);
    if (!tracks.empty())
        sub->addSeparator();
    for (const auto& t : tracks)
        AddItem(sub, TrackLabel(t), ForThisFile([this, t] { Select(ENGINE_TRACK_SUBTITLE, t); }), t.selected);
    sub->addSeparator();
    AddItem(sub, QStringLiteral("加载字幕文件…"), ForThisFile([this] {
                // Subtitle files usually lie beside the video.
                const QString folder =
                    mediaPath_.isEmpty() ? QString() : QFileInfo(mediaPath_).absolutePath();
                const QString path =
                    QFileDialog::getOpenFileName(video_, QStringLiteral("加载字幕文件"), folder,
                                                 QStringLiteral("字幕文件 (*.srt *.ass *.ssa *.vtt)"));
                if (!path.isEmpty())
                    LoadSubtitleFile(path);
            }),
            false, running);
}

void VideoMenu::AudioSection(QMenu* menu) {
    QMenu* sub = AddSubMenu(menu, QStringLiteral("音轨"));
    const std::vector<EngineTrack> tracks = Tracks(ENGINE_TRACK_AUDIO);
    if (tracks.empty())
        AddItem(sub, QStringLiteral("（无音轨）"), nullptr, false, false);
    for (const auto& t : tracks)
        AddItem(sub, TrackLabel(t), ForThisFile([this, t] { Select(ENGINE_TRACK_AUDIO, t); }), t.selected);
}

// Nothing is recorded or announced unless the engine accepts the choice. Turning subtitles off
// keeps subtitleLanguage, so a later file still prefers that language once subtitles are turned on
// again.
void VideoMenu::Select(int type, const EngineTrack& t) {
    if (!engine_select_track(type, t.id))
        return;
    const QString language = QString::fromUtf8(t.language).trimmed();
    if (type == ENGINE_TRACK_AUDIO) {
        choices_.audioLanguage = language;
    } else if (t.id == ENGINE_TRACK_OFF) {
        choices_.subtitlesOff = true;
    } else {
        choices_.subtitlesOff = false;
        choices_.subtitleLanguage = language;
    }
    if (type == ENGINE_TRACK_AUDIO)
        Notice(QStringLiteral("音轨：") + TrackLabel(t));
    else if (t.id == ENGINE_TRACK_OFF)
        Notice(QStringLiteral("字幕：关闭"));
    else
        Notice(QStringLiteral("字幕：") + TrackLabel(t));
}

// `current` is the last selected index, or -1 when none is. With three subtitles: from index 2,
// next is 3, so subtitles turn off; from off, next is 0. Audio wraps instead: from index 2 of 3, 3
// % 3 gives 0.
void VideoMenu::NextTrack(int type) {
    const std::vector<EngineTrack> tracks = Tracks(type);
    if (tracks.empty()) {
        Notice(type == ENGINE_TRACK_AUDIO ? QStringLiteral("没有其他音轨") : QStringLiteral("没有字幕"));
        return;
    }
    int current = -1;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].selected)
            current = static_cast<int>(i);
    const int next = current + 1;
    if (type == ENGINE_TRACK_SUBTITLE && next >= static_cast<int>(tracks.size())) {
        EngineTrack off{};
        off.id = ENGINE_TRACK_OFF;
        Select(type, off); // after the last subtitle: off; the next key starts again at the first
        return;
    }
    Select(type, tracks[static_cast<size_t>(next) % tracks.size()]);
}

// V and B are reported as handled even without playback, so the key is taken either way.
bool VideoMenu::HandleKey(int vk) {
    if (vk != 'V' && vk != 'B')
        return false;
    if (engine_bridge_has_playback())
        NextTrack(vk == 'V' ? ENGINE_TRACK_SUBTITLE : ENGINE_TRACK_AUDIO);
    return true;
}

bool VideoMenu::IsSubtitleFile(const QString& path) {
    const QString s = QFileInfo(path).suffix().toLower();
    return s == "srt" || s == "ass" || s == "ssa" || s == "vtt";
}

// Either every path is a subtitle file or none is loaded and false is returned. A valid drop with
// no playback still returns true, with a notice.
bool VideoMenu::DropSubtitleFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return false;
    for (const QString& p : paths)
        if (!IsSubtitleFile(p))
            return false;
    if (!engine_bridge_has_playback()) {
        Notice(QStringLiteral("字幕文件只能在播放视频时加载"));
        return true;
    }
    for (const QString& p : paths)
        LoadSubtitleFile(p);
    return true;
}

// The QPointer lets the worker thread see whether the video widget was destroyed before it
// finished. The path and name are copied for the thread.
void VideoMenu::LoadSubtitleFile(const QString& path) {
    QPointer<QWidget> video(video_);
    const std::string p = path.toStdString();
    const QString name = QFileInfo(path).fileName();
    // Reading and converting a large file takes a moment: not on this thread.
    std::thread([this, video, p, name] {
        // The notice is taken right after the load, so any note the engine made about this file
        // (for example, that it was cut at the cap) ends up in the same message.
        const int id = engine_add_subtitle_file(p.c_str());
        char notice[256];
        const size_t n = engine_take_notice(notice, sizeof notice);
        QString text = id >= 0 ? QStringLiteral("字幕：") + name : QStringLiteral("无法加载字幕：") + name;
        if (n > 0)
            text += QStringLiteral("（") + QString::fromUtf8(notice) + QStringLiteral("）");
        if (video)
            kit::PostToUi(video, [this, text, id] {
                if (id >= 0)
                    choices_.subtitlesOff = false; // shown now: subtitles are on again
                Notice(text);
            });
    }).detach();
}

// lastNotice_ is updated even when nothing can be shown. A notice shower, once set, replaces the
// tool tip entirely. The tool tip appears only over a visible video, 24 pixels in from its corner,
// for 2500 ms.
void VideoMenu::Notice(const QString& text) {
    lastNotice_ = text;
    if (noticeShower_) {
        noticeShower_(text);
        return;
    }
    if (!video_ || !video_->isVisible())
        return;
    const QPoint at = video_->mapToGlobal(QPoint(24, 24));
    QToolTip::showText(at, text, video_, QRect(), 2500);
}

void VideoMenu::PollEngineNotice() {
    char notice[256];
    if (engine_take_notice(notice, sizeof notice) > 0)
        Notice(QString::fromUtf8(notice));
}

void VideoMenu::ApplySettings() {
    // The key defaults to 1, and any non-zero value turns text subtitles on.
    engine_set_text_subtitles(ReadIniInt(QStringLiteral("Subtitle"), QStringLiteral("Text"), 1) != 0);
    engine_set_track_preferences(choices_.subtitlesOff ? 1 : 0,
                                 choices_.subtitleLanguage.toUtf8().constData(),
                                 choices_.audioLanguage.toUtf8().constData());
}

// The lookup uses the trimmed, lower-case tag. An empty tag or "und" gives "未知语言". Any other
// unknown tag is returned exactly as passed in, neither trimmed nor lowered.
QString VideoMenu::LanguageName(const QString& tag) {
    const QString t = tag.trimmed().toLower();
    static const std::map<QString, QString> names = {
        {"chi", "中文"},      {"zho", "中文"},       {"zh", "中文"},          {"chs", "简体中文"},
        {"sc", "简体中文"},   {"zh-cn", "简体中文"}, {"zh-hans", "简体中文"}, {"简体", "简体中文"},
        {"cht", "繁体中文"},  {"tc", "繁体中文"},    {"zh-tw", "繁体中文"},   {"zh-hant", "繁体中文"},
        {"繁体", "繁体中文"}, {"eng", "英语"},       {"en", "英语"},          {"jpn", "日语"},
        {"ja", "日语"},       {"kor", "韩语"},       {"ko", "韩语"},          {"fre", "法语"},
        {"fra", "法语"},      {"fr", "法语"},        {"ger", "德语"},         {"deu", "德语"},
        {"de", "德语"},       {"spa", "西班牙语"},   {"es", "西班牙语"},      {"rus", "俄语"},
        {"ru", "俄语"},       {"ita", "意大利语"},   {"it", "意大利语"},      {"por", "葡萄牙语"},
        {"pt", "葡萄牙语"},   {"tha", "泰语"},       {"th", "泰语"},          {"vie", "越南语"},
        {"vi", "越南语"},     {"ara", "阿拉伯语"},   {"ar", "阿拉伯语"},
    };
    auto it = names.find(t);
    if (it != names.end())
        return it->second;
    if (t.isEmpty() || t == "und")
        return QStringLiteral("未知语言");
    return tag;
}

QString VideoMenu::TrackLabel(const EngineTrack& t) {
    QStringList parts;
    const QString lang = QString::fromUtf8(t.language);
    QString head = LanguageName(lang);
    // The raw tag is added in brackets only when it was translated: "chi" gives "中文 (chi)", an
    // unknown "xx" stays "xx", and an empty tag gives "未知语言" alone.
    if (!lang.isEmpty() && head != lang)
        head += QStringLiteral(" (") + lang + QStringLiteral(")");
    parts << head;
    if (t.title[0])
        parts << QString::fromUtf8(t.title);
    // Audio shows codec and channel count (when above 0). A subtitle from a file shows "外部文件". An
    // embedded subtitle shows its codec, marked "（图形）" unless it is text.
    if (t.type == ENGINE_TRACK_AUDIO) {
        parts << QString::fromUtf8(t.codec);
        if (t.channels > 0)
            parts << QStringLiteral("%1 声道").arg(t.channels);
    } else if (t.is_file) {
        parts << QStringLiteral("外部文件");
    } else {
        parts << QString::fromUtf8(t.codec) + (t.is_text ? QString() : QStringLiteral("（图形）"));
    }
    QString label = parts.join(QStringLiteral(" · "));
    // The default and forced marks are appended after the join, without the " · " separator.
    if (t.is_default)
        label += QStringLiteral("（默认）");
    if (t.is_forced)
        label += QStringLiteral("（强制）");
    return label;
}
